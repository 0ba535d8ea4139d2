/*
 * Builds the 64-entry factory preset bank. Each entry is a category, a name and a callback that
 * sets parameters through a PresetManager::Setter. The values come from five sources: legacy table
 * rows converted in applyFactoryPresetRow, vocal rows set in applyVocalPresetRow, two fixed value
 * lists, and lists built by makeCodeBuiltPresets and applied by applyPresetValues.
 * buildFactoryPresets sets the bank order: Init, the 29 table rows, Vintage Concert Hall, the 7
 * vocal rows, Classic Large Hall, then the 25 code-built presets. Every callback holds its own
 * copy of its row or list, so it can run at any time after the bank is built.
 */
#include "processor/FactoryPresets.h"

#include "processor/LegacyMigration.h"
#include "processor/ValueCurves.h"

#include <cmath>

namespace
{
    // The columns follow FactoryPresetRow's field order. For any model other than 4, the
    // spaceCurve, early, tone and chorus columns are replaced by values from the legacy model
    // functions; the attack column is still used, except for model 3. A nonzero ducking column
    // turns ducking on.
    const FactoryPresetRow tablePresets[] =
    {
        { "Halls", "Concert Hall", 0, 2.8f, 0.85f, 0.9f, 25.0f, 0.34f, 150.0f, 9000.0f, 0.3f, 1.0f, 0.0f, 0.3f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Halls", "Lush Hall Long", 0, 8.0f, 0.9f, 0.9f, 40.0f, 0.19f, 200.0f, 11000.0f, 0.6f, 1.0f, 0.0f, 0.3f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Halls", "Cathedral", 1, 12.0f, 1.0f, 1.0f, 60.0f, 0.1f, 120.0f, 8000.0f, 0.5f, 1.0f, 0.0f, 0.3f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Starting Points", "Lush Hall", 0, 6.0f, 0.8f, 0.9f, 30.0f, 0.22f, 150.0f, 12000.0f, 0.5f, 1.0f, 0.0f, 0.3f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Starting Points", "Dark Hall", 1, 4.5f, 0.85f, 0.9f, 30.0f, 0.17f, 180.0f, 6000.0f, 0.4f, 1.0f, 0.0f, 0.3f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Starting Points", "Bright Hall", 2, 3.5f, 0.8f, 0.9f, 20.0f, 0.33f, 300.0f, 16000.0f, 0.4f, 1.0f, 0.0f, 0.3f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Starting Points", "Void", 3, 15.0f, 1.0f, 1.0f, 0.0f, 0.16f, 200.0f, 12000.0f, 0.7f, 1.0f, 0.0f, 0.35f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Rooms", "Small Room", 2, 0.6f, 0.25f, 1.0f, 5.0f, 0.4f, 200.0f, 12000.0f, 0.1f, 0.9f, 0.0f, 0.25f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Rooms", "Live Room", 0, 1.2f, 0.45f, 0.9f, 12.0f, 0.5f, 200.0f, 12000.0f, 0.2f, 1.0f, 0.0f, 0.23f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Rooms", "Chamber", 0, 1.8f, 0.55f, 0.9f, 15.0f, 0.34f, 250.0f, 10000.0f, 0.3f, 1.0f, 0.0f, 0.25f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Rooms", "Wide Space", 2, 2.2f, 0.7f, 0.9f, 20.0f, 0.36f, 300.0f, 14000.0f, 0.5f, 1.0f, 0.0f, 0.25f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Vocals", "Vocal Shine", 2, 1.8f, 0.6f, 1.0f, 40.0f, 0.37f, 350.0f, 15000.0f, 0.3f, 1.0f, 0.3f, 0.25f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Drums", "Snare Bloom", 2, 1.5f, 0.6f, 1.0f, 10.0f, 0.38f, 400.0f, 13000.0f, 0.2f, 1.0f, 0.0f, 0.25f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Instruments", "Piano Hall", 0, 2.5f, 0.75f, 0.9f, 20.0f, 0.35f, 120.0f, 10000.0f, 0.3f, 1.0f, 0.0f, 0.25f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Instruments", "Pad Wash", 0, 6.0f, 0.9f, 0.9f, 50.0f, 0.17f, 250.0f, 9000.0f, 0.8f, 1.0f, 0.0f, 0.35f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Ambient", "Endless", 0, 25.0f, 1.0f, 0.9f, 80.0f, 0.06f, 200.0f, 9000.0f, 0.8f, 1.0f, 0.0f, 0.35f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Ambient", "Bright Cloud", 2, 12.0f, 0.95f, 0.9f, 40.0f, 0.21f, 400.0f, 18000.0f, 0.9f, 1.0f, 0.0f, 0.35f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Ambient", "Distant", 1, 5.0f, 0.9f, 0.9f, 150.0f, 0.16f, 300.0f, 6000.0f, 0.5f, 1.0f, 0.0f, 0.3f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Ambient", "Slow Bloom", 0, 10.0f, 1.0f, 0.8f, 200.0f, 0.12f, 250.0f, 10000.0f, 0.6f, 1.0f, 0.0f, 0.3f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "FX", "Void Send", 3, 20.0f, 1.0f, 1.0f, 20.0f, 0.13f, 200.0f, 12000.0f, 0.7f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "FX", "Void Grain", 3, 12.0f, 1.0f, 0.3f, 0.0f, 0.23f, 250.0f, 14000.0f, 0.8f, 1.0f, 0.2f, 0.35f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Character", "Dark Bloom", 4, 10.0f, 1.0f, 0.9f, 20.0f, 0.15f, 150.0f, 12000.0f, 0.6f, 1.0f, 0.3f, 0.3f, 0.75f, 600.0f, 0.1f, -0.6f, 0.55f },
        { "Character", "Glass Cloud", 4, 9.0f, 0.9f, 0.9f, 30.0f, 0.32f, 200.0f, 16000.0f, 0.7f, 1.0f, 0.2f, 0.3f, 0.65f, 300.0f, 0.3f, 0.7f, 0.8f },
        { "Character", "Tight Slap Plate", 4, 1.4f, 0.5f, 1.0f, 0.0f, 0.45f, 250.0f, 14000.0f, 0.2f, 1.0f, 0.0f, 0.25f, 0.2f, 0.0f, 1.0f, 0.4f, 0.3f },
        { "Character", "Lead Halo", 4, 7.0f, 0.9f, 0.9f, 45.0f, 0.26f, 250.0f, 12000.0f, 0.6f, 1.0f, 0.3f, 0.3f, 0.6f, 0.0f, 0.35f, 0.2f, 0.65f },
        { "Mix Tools", "Short Ambience", 2, 0.4f, 0.2f, 1.0f, 0.0f, 0.43f, 300.0f, 14000.0f, 0.1f, 1.0f, 0.0f, 0.17f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Mix Tools", "Send: Hall", 0, 3.0f, 0.8f, 0.9f, 20.0f, 0.36f, 250.0f, 12000.0f, 0.4f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Mix Tools", "Send: Room", 2, 1.0f, 0.4f, 1.0f, 10.0f, 0.4f, 250.0f, 12000.0f, 0.2f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
        { "Mix Tools", "Send: Long Tail", 0, 7.0f, 0.9f, 0.9f, 30.0f, 0.18f, 250.0f, 10000.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f },
    };

    // Looked up by exact name, and only for table rows whose model is not 4. A row with no entry
    // here keeps the early amount that legacyModelChorusEarly gives.
    const FactoryEarlyLevel earlyLevels[] =
    {
        { "Concert Hall", 0.6f },
        { "Cathedral", 0.35f },
        { "Small Room", 0.85f },
        { "Live Room", 0.75f },
        { "Chamber", 0.7f },
        { "Wide Space", 0.7f },
        { "Vocal Shine", 0.55f },
        { "Snare Bloom", 0.75f },
        { "Piano Hall", 0.65f },
        { "Pad Wash", 0.25f },
        { "Short Ambience", 0.85f },
        { "Send: Hall", 0.55f },
        { "Send: Room", 0.85f },
    };

    // The columns follow VocalPresetRow's field order. Modulation and chorus are converted with
    // the legacy converters when applied. The two EQ gains are paired with the fixed 300 and 6000
    // band frequencies set in applyVocalPresetRow.
    const VocalPresetRow vocalPresets[] =
    {
        { "Vocal Plate", 1.8f, 0.45f, 1.0f, 20.0f, 0.5f, 250.0f, 12000.0f, -24.0f, 0.0f, 0.4f, 0.4f, 0.0f, 0.22f, -3.0f, 1.5f, 0.0f },
        { "Vocal Room", 0.8f, 0.3f, 1.0f, 8.0f, 0.45f, 200.0f, 12000.0f, -3.0f, 0.0f, 0.2f, 0.3f, 0.0f, 0.15f, 0.0f, 0.0f, 0.0f },
        { "Vocal Chamber", 1.4f, 0.5f, 0.95f, 15.0f, 0.42f, 250.0f, 11000.0f, -6.0f, 0.2f, 0.3f, 0.4f, 0.0f, 0.2f, -2.0f, 0.0f, 0.0f },
        { "Vocal Hall", 2.6f, 0.7f, 0.9f, 60.0f, 0.4f, 300.0f, 11000.0f, -9.0f, 0.4f, 0.45f, 0.55f, 0.0f, 0.24f, -3.0f, 0.0f, 0.0f },
        { "Ballad Hall", 4.0f, 0.85f, 0.9f, 80.0f, 0.32f, 250.0f, 10000.0f, -12.0f, 0.5f, 0.5f, 0.6f, 0.4f, 0.25f, -2.0f, -1.5f, 0.3f },
        { "Backing Vocal Wash", 5.0f, 0.9f, 0.9f, 30.0f, 0.25f, 350.0f, 9000.0f, -18.0f, 0.5f, 0.7f, 0.7f, 0.0f, 0.35f, -3.0f, -2.0f, 0.5f },
        { "Trance Vocal Throw", 6.0f, 0.95f, 0.9f, 100.0f, 0.28f, 300.0f, 12000.0f, -18.0f, 0.5f, 0.6f, 0.65f, 0.8f, 0.3f, -3.0f, 0.0f, 0.3f },
    };

    // Set verbatim in the listed order. Only chorus and mod go through conversion, and that
    // happens here when the array is initialised; every other value is already in the parameter's
    // own units.
    const PresetValue vintageConcertHall[] =
    {
        { "decay", 4.2f },
        { "size", 0.745f },
        { "density", 0.9f },
        { "predelay", 25.0f },
        { "cattack", 100.0f },
        { "cearlydb", 12.0f },
        { "chorus", legacyChorusToPosition (0.5f) },
        { "highs", 0.22f },
        { "highxover", 5880.0f },
        { "lows", 1.3f },
        { "lowxover", 607.0f },
        { "mod", legacyModulationToPosition (0.5f) },
        { "modrate", 0.43f },
        { "lowcut", 20.0f },
        { "highcut", 10000.0f },
        { "highcutslope", 2.0f },
        { "eqlowfreq", 300.0f },
        { "eqlowgain", 0.0f },
        { "eqmidfreq", 2000.0f },
        { "eqmidgain", 4.5f },
        { "eqmidq", 0.4f },
        { "eqhighfreq", 4000.0f },
        { "eqhighgain", -1.5f },
        { "width", 1.0f },
        { "duckon", 0.0f },
        { "mix", 0.3f }
    };

    // Also set verbatim in order, with mod and chorus converted when the array is initialised,
    // like vintageConcertHall.
    const PresetValue classicLargeHall[] =
    {

        { "decay", 2.44209f },
        { "size", 0.344377f },
        { "density", 0.778855f },
        { "predelay", 39.3409f },
        { "highs", 0.388809f },
        { "lows", 0.802852f },
        { "highxover", 3994.41f },
        { "lowxover", 1997.21f },
        { "lowcut", 20.3647f },
        { "lowcutslope", 1.0f },
        { "highcut", 17644.1f },
        { "highcutslope", 0.0f },
        { "mod", legacyModulationToPosition (0.5f) },
        { "modrate", 0.43f },
        { "eqlowfreq", 86.9909f },
        { "eqlowgain", -8.0f },
        { "eqmidfreq", 332.306f },
        { "eqmidgain", -11.0f },
        { "eqmidq", 3.99937f },
        { "eqhighfreq", 1250.65f },
        { "eqhighgain", -4.4f },
        { "eqtilt", 0.0f },
        { "width", 1.0f },
        { "softstart", 0.908096f },
        { "distance", 0.361549f },
        { "duckon", 0.0f },
        { "mix", 0.249741f },
        { "cattack", 230.604f },
        { "cearlydb", -11.2762f },
        { "chorus", legacyChorusToPosition (0.5f) }
    };

    // When raw is false, applyPresetValues runs the "mod" and "chorus" values through the legacy
    // converters; when it is true, they are set as given.
    struct CodeBuiltPreset
    {
        const char* category;
        const char* name;
        bool raw;
        std::vector<PresetValue> values;
    };

    /** Tempo-driven ducking: on, keyed by the tempo, every quarter note, no hold, synced swell. */
    std::vector<PresetValue> withTempoDucking (std::vector<PresetValue> values)
    {
        // The ducking entries go first, so the preset's own values are set after them.
        std::vector<PresetValue> result { { "duckon", 1.0f }, { "duckkey", 2.0f }, { "duckevery", 5.0f },
                                          { "duckhold", 0.0f }, { "duckswellsync", 1.0f } };
        result.insert (result.end(), values.begin(), values.end());
        return result;
    }

    std::vector<CodeBuiltPreset> makeCodeBuiltPresets()
    {
        // Lists leave parameters they do not name to the reset that precedes a factory load.
        // "Lo-Fi Vintage" is the only raw entry: its mod and chorus values are already converted
        // with modDepthToPosition and chorusDepthToPosition.
        return
        {
            { "Drums", "Kick Room", false, { { "decay", 0.5f }, { "size", 0.35f }, { "density", 1.0f }, { "predelay", 0.0f }, { "distance", 0.0f }, { "cearlydb", 3.0f }, { "highs", 0.6f }, { "lows", 0.6f }, { "lowcut", 60.0f }, { "highcut", 8000.0f }, { "bassmono", 150.0f }, { "eqlowfreq", 80.0f }, { "eqlowgain", 3.0f }, { "eqmidfreq", 400.0f }, { "eqmidgain", -5.0f }, { "eqmidq", 1.2f }, { "width", 0.7f }, { "mod", 0.1f }, { "chorus", 0.2f }, { "mix", 0.18f } } },
            { "Drums", "Snare Plate", false, { { "decay", 1.6f }, { "size", 0.5f }, { "density", 1.0f }, { "predelay", 5.0f }, { "distance", 0.0f }, { "cearlydb", -24.0f }, { "highs", 0.7f }, { "lowcut", 250.0f }, { "highcut", 15000.0f }, { "eqmidfreq", 220.0f }, { "eqmidgain", 3.0f }, { "eqmidq", 0.9f }, { "eqhighfreq", 7000.0f }, { "eqhighgain", 2.0f }, { "tame", 0.4f }, { "mod", 0.3f }, { "chorus", 0.3f }, { "mix", 0.25f } } },
            { "Drums", "Trashy Room", false, { { "decay", 0.7f }, { "size", 0.3f }, { "density", 0.25f }, { "predelay", 0.0f }, { "distance", 0.0f }, { "cearlydb", 6.0f }, { "highs", 1.0f }, { "lowcut", 300.0f }, { "highcut", 16000.0f }, { "eqmidfreq", 2500.0f }, { "eqmidgain", 5.0f }, { "eqmidq", 0.8f }, { "width", 0.6f }, { "mod", 0.1f }, { "mix", 0.25f } } },
            { "Drums", "Overhead Air", false, { { "decay", 1.1f }, { "size", 0.55f }, { "density", 1.0f }, { "predelay", 10.0f }, { "distance", 0.0f }, { "cearlydb", -3.0f }, { "highs", 0.9f }, { "lowcut", 600.0f }, { "lowcutslope", 1.0f }, { "highcut", 18000.0f }, { "eqhighfreq", 8000.0f }, { "eqhighgain", 4.0f }, { "tame", 0.3f }, { "mod", 0.25f }, { "mix", 0.18f } } },
            { "Drums", "Big 80s Snare", false, { { "decay", 2.5f }, { "size", 0.9f }, { "density", 1.0f }, { "predelay", 0.0f }, { "distance", 0.0f }, { "cearlydb", 6.0f }, { "highs", 0.6f }, { "lowcut", 300.0f }, { "highcut", 12000.0f }, { "eqmidfreq", 250.0f }, { "eqmidgain", 3.0f }, { "mod", 0.3f }, { "mix", 0.3f } } },
            { "Drums", "Drum Ambience", false, { { "decay", 0.4f }, { "size", 0.25f }, { "density", 1.0f }, { "predelay", 0.0f }, { "distance", 0.0f }, { "cearlydb", 0.0f }, { "highs", 0.5f }, { "lowcut", 250.0f }, { "highcut", 10000.0f }, { "width", 0.8f }, { "mod", 0.1f }, { "chorus", 0.2f }, { "mix", 0.12f } } },
            { "Drums", "Tight Snare Room", false, { { "decay", 0.6f }, { "size", 0.3f }, { "density", 1.0f }, { "predelay", 3.0f }, { "distance", 0.0f }, { "cearlydb", 3.0f }, { "highs", 0.5f }, { "lowcut", 300.0f }, { "highcut", 11000.0f }, { "eqmidfreq", 220.0f }, { "eqmidgain", 2.0f }, { "eqmidq", 0.9f }, { "mod", 0.1f }, { "mix", 0.15f } } },
            { "Drums", "Tom Room", false, { { "decay", 0.9f }, { "size", 0.45f }, { "density", 1.0f }, { "predelay", 5.0f }, { "distance", 0.0f }, { "cearlydb", 0.0f }, { "highs", 0.4f }, { "lows", 1.1f }, { "lowcut", 100.0f }, { "highcut", 8000.0f }, { "bassmono", 150.0f }, { "mod", 0.1f }, { "mix", 0.15f } } },
            { "Drums", "Drum Bus Glue", false, { { "decay", 0.8f }, { "size", 0.4f }, { "density", 1.0f }, { "predelay", 5.0f }, { "distance", 0.0f }, { "cearlydb", -3.0f }, { "highs", 0.4f }, { "lowcut", 200.0f }, { "highcut", 9000.0f }, { "bassmono", 200.0f }, { "eqmidfreq", 400.0f }, { "eqmidgain", -3.0f }, { "mod", 0.15f }, { "mix", 0.1f } } },
            { "Rooms", "Booth", false, { { "decay", 0.3f }, { "size", 0.1f }, { "density", 1.0f }, { "predelay", 0.0f }, { "distance", 0.0f }, { "cearlydb", 0.0f }, { "highs", 0.3f }, { "lowcut", 250.0f }, { "highcut", 8000.0f }, { "width", 0.5f }, { "mod", 0.05f }, { "mix", 0.12f } } },
            { "Rooms", "Small Studio", false, { { "decay", 0.5f }, { "size", 0.2f }, { "density", 1.0f }, { "predelay", 2.0f }, { "distance", 0.0f }, { "cearlydb", 0.0f }, { "highs", 0.45f }, { "lowcut", 200.0f }, { "highcut", 11000.0f }, { "width", 0.8f }, { "mod", 0.1f }, { "mix", 0.15f } } },
            { "Rooms", "Wooden Room", false, { { "decay", 0.8f }, { "size", 0.35f }, { "density", 0.95f }, { "predelay", 5.0f }, { "distance", 0.0f }, { "cearlydb", -3.0f }, { "highs", 0.3f }, { "lows", 1.2f }, { "lowxover", 300.0f }, { "lowcut", 120.0f }, { "highcut", 8000.0f }, { "eqhighfreq", 6000.0f }, { "eqhighgain", -2.0f }, { "mod", 0.15f }, { "mix", 0.18f } } },
            { "Rooms", "Tiled Room", false, { { "decay", 1.0f }, { "size", 0.2f }, { "density", 1.0f }, { "predelay", 0.0f }, { "distance", 0.0f }, { "cearlydb", 3.0f }, { "highs", 0.9f }, { "lowcut", 300.0f }, { "highcut", 15000.0f }, { "eqmidfreq", 2500.0f }, { "eqmidgain", 3.0f }, { "eqmidq", 1.2f }, { "width", 0.7f }, { "mix", 0.15f } } },
            { "Guitar", "Amp Room", false, { { "decay", 0.9f }, { "size", 0.4f }, { "predelay", 6.0f }, { "distance", 0.0f }, { "cearlydb", 0.0f }, { "highs", 0.35f }, { "lowcut", 150.0f }, { "highcut", 6000.0f }, { "eqmidfreq", 800.0f }, { "eqmidgain", 2.0f }, { "width", 0.5f }, { "mod", 0.2f }, { "mix", 0.2f } } },
            { "Guitar", "Slapback Space", false, { { "decay", 0.8f }, { "size", 0.45f }, { "density", 0.35f }, { "predelay", 95.0f }, { "distance", 0.0f }, { "cearlydb", 6.0f }, { "highs", 0.5f }, { "lowcut", 250.0f }, { "highcut", 7000.0f }, { "width", 0.6f }, { "mod", 0.15f }, { "mix", 0.25f } } },
            { "Guitar", "Ambient Swell", false, { { "decay", 9.0f }, { "size", 0.9f }, { "predelay", 20.0f }, { "cattack", 700.0f }, { "cearlydb", -24.0f }, { "highs", 0.3f }, { "lowcut", 300.0f }, { "highcut", 9000.0f }, { "mod", 0.7f }, { "chorus", 0.8f }, { "duckon", 1.0f }, { "ducking", 0.3f }, { "mix", 0.35f } } },
            { "Guitar", "Post-Rock Wall", false, { { "decay", 14.0f }, { "size", 1.0f }, { "density", 1.0f }, { "predelay", 0.0f }, { "distance", 0.8f }, { "highs", 0.25f }, { "lows", 1.2f }, { "lowcut", 200.0f }, { "highcut", 8000.0f }, { "eqmidfreq", 400.0f }, { "eqmidgain", -3.0f }, { "mod", 0.6f }, { "chorus", 0.6f }, { "mix", 0.4f } } },
            { "Bass", "Bass Room", false, { { "decay", 0.6f }, { "size", 0.35f }, { "density", 1.0f }, { "predelay", 10.0f }, { "distance", 0.0f }, { "cearlydb", 0.0f }, { "highs", 0.4f }, { "lowcut", 100.0f }, { "highcut", 5000.0f }, { "bassmono", 200.0f }, { "width", 0.8f }, { "mod", 0.1f }, { "mix", 0.15f } } },
            { "Bass", "Sub-Safe Hall", false, { { "decay", 2.2f }, { "size", 0.7f }, { "predelay", 30.0f }, { "highs", 0.4f }, { "lowcut", 300.0f }, { "lowcutslope", 1.0f }, { "highcut", 10000.0f }, { "bassmono", 300.0f }, { "eqmidfreq", 300.0f }, { "eqmidgain", -3.0f }, { "mix", 0.2f } } },
            { "Bass", "Bass Pump", false, withTempoDucking ({ { "decay", 1.8f }, { "size", 0.6f }, { "predelay", 15.0f }, { "highs", 0.4f }, { "lowcut", 200.0f }, { "bassmono", 200.0f }, { "ducking", 0.9f }, { "duckswellnote", 3.0f }, { "mix", 0.25f } }) },
            { "Instruments", "Warm Strings Hall", false, { { "decay", 3.2f }, { "size", 0.8f }, { "density", 0.95f }, { "predelay", 30.0f }, { "distance", 0.6f }, { "highs", 0.3f }, { "lows", 1.4f }, { "lowxover", 350.0f }, { "lowcut", 60.0f }, { "highcut", 9000.0f }, { "eqhighfreq", 6000.0f }, { "eqhighgain", -2.0f }, { "mod", 0.5f }, { "mix", 0.3f } } },
            { "Character", "Lo-Fi Vintage", true, { { "decay", 2.5f }, { "size", 0.6f }, { "density", 0.7f }, { "lowcut", 400.0f }, { "highcut", 5000.0f }, { "highcutslope", 2.0f }, { "eqmidfreq", 1200.0f }, { "eqmidgain", 4.0f }, { "width", 0.5f }, { "mod", modDepthToPosition (5.3f) }, { "modrate", 2.0f }, { "chorus", chorusDepthToPosition (8.7f) }, { "chorusrate", 2.0f }, { "mix", 0.3f } } },
            { "FX", "Pumping Hall", false, withTempoDucking ({ { "decay", 5.0f }, { "size", 0.85f }, { "highs", 0.3f }, { "lowcut", 250.0f }, { "ducking", 1.0f }, { "duckswellnote", 5.0f }, { "duckcurve", -0.3f }, { "mix", 0.35f } }) },
            { "FX", "Tempo Echo Hall", false, { { "decay", 4.0f }, { "size", 0.9f }, { "density", 0.15f }, { "predelaysync", 1.0f }, { "predelaynote", 9.0f }, { "highs", 0.35f }, { "lowcut", 300.0f }, { "highcut", 9000.0f }, { "mod", 0.4f }, { "mix", 0.3f } } },
            { "FX", "Telephone Space", false, { { "decay", 1.5f }, { "size", 0.5f }, { "lowcut", 700.0f }, { "lowcutslope", 1.0f }, { "highcut", 3000.0f }, { "highcutslope", 1.0f }, { "eqmidfreq", 1500.0f }, { "eqmidgain", 6.0f }, { "eqmidq", 1.0f }, { "width", 0.3f }, { "mix", 0.3f } } }
        };
    }

    float clamp01 (float x) { return juce::jlimit (0.0f, 1.0f, x); }

    // A positive amount turns ducking on with that amount. Zero or a negative amount turns it off
    // and parks the amount at 0.5. For example, Vocal Shine's 0.3 gives duckon 1 and ducking 0.3.
    void setDucking (lkv::PresetManager::Setter& setter, float ducking)
    {
        setter.set ("duckon", ducking > 0.0f ? 1.0f : 0.0f);
        setter.set ("ducking", ducking > 0.0f ? ducking : 0.5f);
    }

    // Rooms get 0 except Wide Space, Short Ambience and Send: Room also get 0, Cathedral gets 1,
    // and every other table preset gets 0.5. For example, Live Room gives 0, Wide Space gives 0.5
    // and Concert Hall gives 0.5.
    float distanceFor (const juce::String& category, const juce::String& name)
    {
        if ((category == "Rooms" && name != "Wide Space") || name == "Short Ambience" || name == "Send: Room")
            return 0.0f;

        return name == "Cathedral" ? 1.0f : 0.5f;
    }
}

//==============================================================================
void applyInitPreset (lkv::PresetManager::Setter&) {}

void applyFactoryPresetRow (const FactoryPresetRow& row, lkv::PresetManager::Setter& setter)
{
    // A scratch settings object used only to feed the legacy conversions; its remaining fields
    // stay at their defaults.
    auto settings = makeDefaultReverbSettings();

    float tone = row.tone, space = row.spaceCurve, early = row.early, chorus = row.chorus;

    // Model 4 rows keep their own columns; every other model takes these four values from the
    // legacy model functions.
    if (row.model != 4)
    {
        early = legacyModelChorusEarly (row.model).first;
        tone = legacyModelTone (row.model);
        space = legacyModelSpaceCurve (row.model);
        chorus = legacyModelChorusAmount (row.model);

        // The first matching name in earlyLevels replaces the legacy early amount, e.g. Chamber
        // (model 0) gets 0.7.
        for (const auto& level : earlyLevels)
            if (juce::String (level.name) == row.name)
            {
                early = level.early;
                break;
            }
    }

    settings.decay = row.decay;
    settings.size = legacySpaceToSize (row.size, space);
    settings.highs = row.highs;
    settings.lowCutHz = row.lowcut;
    settings.highCutHz = row.highcut;

    // This needs settings.size, highs and the cut frequencies to be assigned first; moving this
    // call above those assignments would make it convert from default settings.
    const auto filters = legacyToneToFilters (settings, tone);

    setter.set ("decay", row.decay);
    setter.set ("size", settings.size);
    setter.set ("density", row.density);
    // The size-dependent part runs from 5 at a converted size of 0 to 30 at a size of 1. A row
    // predelay of 25 therefore gives 30 or 55, and the sum is rounded to a whole number.
    setter.set ("predelay", std::round (5.0f * std::pow (6.0f, settings.size) + row.predelay));
    setter.set ("highs", filters.highs);
    setter.set ("lowcut", filters.lowcut);
    setter.set ("highcut", filters.highcut);
    setter.set ("highxover", filters.highxover);
    // Modulation is clamped to 0..1 and doubled to a depth of 0..2 before conversion, so 0.3
    // becomes 0.6 and 1.5 becomes 2.
    setter.set ("mod", modDepthToPosition (2.0f * clamp01 (row.modulation)));
    setter.set ("width", row.width);
    setDucking (setter, row.ducking);
    setter.set ("mix", row.mix);
    // Model 3 rows always get 200 here, whatever their attack column holds.
    setter.set ("cattack", row.model == 3 ? 200.0f : row.attack);
    // The early value is a linear gain; it is stored in decibels.
    setter.set ("cearlydb", gainToDb (early));
    // Uses the same clamp and doubling as the modulation above, applied to the model's or row's
    // chorus amount.
    setter.set ("chorus", chorusDepthToPosition (2.0f * clamp01 (chorus)));
    setter.set ("distance", distanceFor (row.category, row.name));
}

// Sets every listed value in order, with no conversion at this point.
void applyVintageConcertHall (lkv::PresetManager::Setter& setter)
{
    for (const auto& v : vintageConcertHall)
        setter.set (v.id, v.value);
}

// Sets the row's fields directly; only modulation and chorus go through the legacy converters. The
// EQ band frequencies are fixed at 300 and 6000 for every vocal preset.
void applyVocalPresetRow (const VocalPresetRow& row, lkv::PresetManager::Setter& setter)
{
    setter.set ("decay", row.decay);
    setter.set ("size", row.size);
    setter.set ("density", row.density);
    setter.set ("predelay", row.predelay);
    setter.set ("highs", row.highs);
    setter.set ("lowcut", row.lowcut);
    setter.set ("highcut", row.highcut);
    setter.set ("cearlydb", row.cearlydb);
    setter.set ("distance", row.distance);
    setter.set ("mod", legacyModulationToPosition (row.modulation));
    setter.set ("chorus", legacyChorusToPosition (row.chorus));
    setDucking (setter, row.ducking);
    setter.set ("eqlowfreq", 300.0f);
    setter.set ("eqlowgain", row.eqlowgain);
    setter.set ("eqhighfreq", 6000.0f);
    setter.set ("eqhighgain", row.eqhighgain);
    setter.set ("softstart", row.softstart);
    setter.set ("mix", row.mix);
}

// Sets every listed value in order, with no conversion at this point.
void applyClassicLargeHall (lkv::PresetManager::Setter& setter)
{
    for (const auto& v : classicLargeHall)
        setter.set (v.id, v.value);
}

void applyPresetValues (const std::vector<PresetValue>& values, bool raw, lkv::PresetManager::Setter& setter)
{
    for (const auto& v : values)
    {
        auto value = v.value;
        const juce::String id (v.id);

        // Only the ids "mod" and "chorus" are converted, and only when raw is false; all other ids
        // pass through unchanged.
        if (! raw && id == "mod")
            value = legacyModulationToPosition (value);
        else if (! raw && id == "chorus")
            value = legacyChorusToPosition (value);

        setter.set (id, value);
    }
}

//==============================================================================
void addCodeBuiltPresets (std::vector<lkv::PresetManager::FactoryPreset>& bank)
{
    // makeCodeBuiltPresets returns a new temporary vector. Each lambda copies its list and raw
    // flag, so the callbacks stay valid after that vector is gone.
    for (auto& preset : makeCodeBuiltPresets())
    {
        bank.push_back ({ preset.category, preset.name,
                          [values = preset.values, raw = preset.raw] (lkv::PresetManager::Setter& setter)
                          {
                              applyPresetValues (values, raw, setter);
                          } });
    }
}

std::vector<lkv::PresetManager::FactoryPreset> buildFactoryPresets()
{
    std::vector<lkv::PresetManager::FactoryPreset> bank;
    // 64 is the exact bank size: 1 + 29 + 1 + 7 + 1 + 25.
    bank.reserve (64);

    // applyInitPreset sets nothing, so Init leaves every parameter at the default from the reset.
    bank.push_back ({ "Halls", "Init", applyInitPreset });

    for (const auto& row : tablePresets)
        bank.push_back ({ row.category, row.name, [row] (lkv::PresetManager::Setter& s) { applyFactoryPresetRow (row, s); } });

    bank.push_back ({ "Halls", "Vintage Concert Hall", applyVintageConcertHall });

    for (const auto& row : vocalPresets)
        bank.push_back ({ "Vocals", row.name, [row] (lkv::PresetManager::Setter& s) { applyVocalPresetRow (row, s); } });

    bank.push_back ({ "Halls", "Classic Large Hall", applyClassicLargeHall });

    // The code-built presets are appended last, after Classic Large Hall.
    addCodeBuiltPresets (bank);
    return bank;
}
