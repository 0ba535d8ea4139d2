/*
 * Checks the factory bank that the preset manager exposes and what loading each of its presets
 * leaves in the parameters. bankOrder fixes the 64 entries and their categories. Entries 30 to 63
 * are checked value by value against listPresets, after expectedValues has turned every "old(x)"
 * amount into a position. Entries 1 to 29 (Concert Hall to Send: Long Tail) are checked against
 * converted values from the legacy helpers and may touch only tablePresetIds. Further tests cover
 * listener notifications, undo steps, the dirty flag, a locked mix and the order in which a tempo
 * ducking preset writes its values.
 */
#include "processor/FactoryPresets.h"
#include "processor/LegacyMigration.h"
#include "processor/PluginProcessor.h"
#include "processor/ValueCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace
{
    // Expected category and name at each index of manager.factoryPresets. A category may come back
    // later in the list ("Halls" at 0 to 3, then again at 30 and 38), so the order of first
    // appearance is what BankHoldsSixtyFourPresetsInOrder compares.
    const std::pair<const char*, const char*> bankOrder[64] =
    {
        { "Halls", "Init" },
        { "Halls", "Concert Hall" },
        { "Halls", "Lush Hall Long" },
        { "Halls", "Cathedral" },
        { "Starting Points", "Lush Hall" },
        { "Starting Points", "Dark Hall" },
        { "Starting Points", "Bright Hall" },
        { "Starting Points", "Void" },
        { "Rooms", "Small Room" },
        { "Rooms", "Live Room" },
        { "Rooms", "Chamber" },
        { "Rooms", "Wide Space" },
        { "Vocals", "Vocal Shine" },
        { "Drums", "Snare Bloom" },
        { "Instruments", "Piano Hall" },
        { "Instruments", "Pad Wash" },
        { "Ambient", "Endless" },
        { "Ambient", "Bright Cloud" },
        { "Ambient", "Distant" },
        { "Ambient", "Slow Bloom" },
        { "FX", "Void Send" },
        { "FX", "Void Grain" },
        { "Character", "Dark Bloom" },
        { "Character", "Glass Cloud" },
        { "Character", "Tight Slap Plate" },
        { "Character", "Lead Halo" },
        { "Mix Tools", "Short Ambience" },
        { "Mix Tools", "Send: Hall" },
        { "Mix Tools", "Send: Room" },
        { "Mix Tools", "Send: Long Tail" },
        { "Halls", "Vintage Concert Hall" },
        { "Vocals", "Vocal Plate" },
        { "Vocals", "Vocal Room" },
        { "Vocals", "Vocal Chamber" },
        { "Vocals", "Vocal Hall" },
        { "Vocals", "Ballad Hall" },
        { "Vocals", "Backing Vocal Wash" },
        { "Vocals", "Trance Vocal Throw" },
        { "Halls", "Classic Large Hall" },
        { "Drums", "Kick Room" },
        { "Drums", "Snare Plate" },
        { "Drums", "Trashy Room" },
        { "Drums", "Overhead Air" },
        { "Drums", "Big 80s Snare" },
        { "Drums", "Drum Ambience" },
        { "Drums", "Tight Snare Room" },
        { "Drums", "Tom Room" },
        { "Drums", "Drum Bus Glue" },
        { "Rooms", "Booth" },
        { "Rooms", "Small Studio" },
        { "Rooms", "Wooden Room" },
        { "Rooms", "Tiled Room" },
        { "Guitar", "Amp Room" },
        { "Guitar", "Slapback Space" },
        { "Guitar", "Ambient Swell" },
        { "Guitar", "Post-Rock Wall" },
        { "Bass", "Bass Room" },
        { "Bass", "Sub-Safe Hall" },
        { "Bass", "Bass Pump" },
        { "Instruments", "Warm Strings Hall" },
        { "Character", "Lo-Fi Vintage" },
        { "FX", "Pumping Hall" },
        { "FX", "Tempo Echo Hall" },
        { "FX", "Telephone Space" },
    };

    // name, then its values in order ("old(x)": an older amount that the bank converts)
    const std::pair<const char*, const char*> listPresets[] =
    {
        { "Vintage Concert Hall", "decay=4.2 size=0.745 density=0.9 predelay=25 cattack=100 cearlydb=12 chorus=old(0.5) highs=0.22 highxover=5880 lows=1.3 lowxover=607 mod=old(0.5) modrate=0.43 lowcut=20 highcut=10000 highcutslope=2 eqlowfreq=300 eqlowgain=0 eqmidfreq=2000 eqmidgain=4.5 eqmidq=0.4 eqhighfreq=4000 eqhighgain=-1.5 width=1 duckon=0 mix=0.3" },
        { "Classic Large Hall", "decay=2.44209 size=0.344377 density=0.778855 predelay=39.3409 highs=0.388809 lows=0.802852 highxover=3994.41 lowxover=1997.21 lowcut=20.3647 lowcutslope=1 highcut=17644.1 highcutslope=0 mod=old(0.5) modrate=0.43 eqlowfreq=86.9909 eqlowgain=-8 eqmidfreq=332.306 eqmidgain=-11 eqmidq=3.99937 eqhighfreq=1250.65 eqhighgain=-4.4 eqtilt=0 width=1 softstart=0.908096 distance=0.361549 duckon=0 mix=0.249741 cattack=230.604 cearlydb=-11.2762 chorus=old(0.5)" },
        { "Vocal Plate", "decay=1.8 size=0.45 density=1 predelay=20 highs=0.5 lowcut=250 highcut=12000 cearlydb=-24 distance=0 mod=old(0.4) chorus=old(0.4) duckon=0 ducking=0.5 eqlowfreq=300 eqlowgain=-3 eqhighfreq=6000 eqhighgain=1.5 softstart=0 mix=0.22" },
        { "Vocal Room", "decay=0.8 size=0.3 density=1 predelay=8 highs=0.45 lowcut=200 highcut=12000 cearlydb=-3 distance=0 mod=old(0.2) chorus=old(0.3) duckon=0 ducking=0.5 eqlowfreq=300 eqlowgain=0 eqhighfreq=6000 eqhighgain=0 softstart=0 mix=0.15" },
        { "Vocal Chamber", "decay=1.4 size=0.5 density=0.95 predelay=15 highs=0.42 lowcut=250 highcut=11000 cearlydb=-6 distance=0.2 mod=old(0.3) chorus=old(0.4) duckon=0 ducking=0.5 eqlowfreq=300 eqlowgain=-2 eqhighfreq=6000 eqhighgain=0 softstart=0 mix=0.2" },
        { "Vocal Hall", "decay=2.6 size=0.7 density=0.9 predelay=60 highs=0.4 lowcut=300 highcut=11000 cearlydb=-9 distance=0.4 mod=old(0.45) chorus=old(0.55) duckon=0 ducking=0.5 eqlowfreq=300 eqlowgain=-3 eqhighfreq=6000 eqhighgain=0 softstart=0 mix=0.24" },
        { "Ballad Hall", "decay=4 size=0.85 density=0.9 predelay=80 highs=0.32 lowcut=250 highcut=10000 cearlydb=-12 distance=0.5 mod=old(0.5) chorus=old(0.6) duckon=1 ducking=0.4 eqlowfreq=300 eqlowgain=-2 eqhighfreq=6000 eqhighgain=-1.5 softstart=0.3 mix=0.25" },
        { "Backing Vocal Wash", "decay=5 size=0.9 density=0.9 predelay=30 highs=0.25 lowcut=350 highcut=9000 cearlydb=-18 distance=0.5 mod=old(0.7) chorus=old(0.7) duckon=0 ducking=0.5 eqlowfreq=300 eqlowgain=-3 eqhighfreq=6000 eqhighgain=-2 softstart=0.5 mix=0.35" },
        { "Trance Vocal Throw", "decay=6 size=0.95 density=0.9 predelay=100 highs=0.28 lowcut=300 highcut=12000 cearlydb=-18 distance=0.5 mod=old(0.6) chorus=old(0.65) duckon=1 ducking=0.8 eqlowfreq=300 eqlowgain=-3 eqhighfreq=6000 eqhighgain=0 softstart=0.3 mix=0.3" },
        { "Kick Room", "decay=0.5 size=0.35 density=1 predelay=0 distance=0 cearlydb=3 highs=0.6 lows=0.6 lowcut=60 highcut=8000 bassmono=150 eqlowfreq=80 eqlowgain=3 eqmidfreq=400 eqmidgain=-5 eqmidq=1.2 width=0.7 mod=old(0.1) chorus=old(0.2) mix=0.18" },
        { "Snare Plate", "decay=1.6 size=0.5 density=1 predelay=5 distance=0 cearlydb=-24 highs=0.7 lowcut=250 highcut=15000 eqmidfreq=220 eqmidgain=3 eqmidq=0.9 eqhighfreq=7000 eqhighgain=2 tame=0.4 mod=old(0.3) chorus=old(0.3) mix=0.25" },
        { "Trashy Room", "decay=0.7 size=0.3 density=0.25 predelay=0 distance=0 cearlydb=6 highs=1 lowcut=300 highcut=16000 eqmidfreq=2500 eqmidgain=5 eqmidq=0.8 width=0.6 mod=old(0.1) mix=0.25" },
        { "Overhead Air", "decay=1.1 size=0.55 density=1 predelay=10 distance=0 cearlydb=-3 highs=0.9 lowcut=600 lowcutslope=1 highcut=18000 eqhighfreq=8000 eqhighgain=4 tame=0.3 mod=old(0.25) mix=0.18" },
        { "Big 80s Snare", "decay=2.5 size=0.9 density=1 predelay=0 distance=0 cearlydb=6 highs=0.6 lowcut=300 highcut=12000 eqmidfreq=250 eqmidgain=3 mod=old(0.3) mix=0.3" },
        { "Drum Ambience", "decay=0.4 size=0.25 density=1 predelay=0 distance=0 cearlydb=0 highs=0.5 lowcut=250 highcut=10000 width=0.8 mod=old(0.1) chorus=old(0.2) mix=0.12" },
        { "Tight Snare Room", "decay=0.6 size=0.3 density=1 predelay=3 distance=0 cearlydb=3 highs=0.5 lowcut=300 highcut=11000 eqmidfreq=220 eqmidgain=2 eqmidq=0.9 mod=old(0.1) mix=0.15" },
        { "Tom Room", "decay=0.9 size=0.45 density=1 predelay=5 distance=0 cearlydb=0 highs=0.4 lows=1.1 lowcut=100 highcut=8000 bassmono=150 mod=old(0.1) mix=0.15" },
        { "Drum Bus Glue", "decay=0.8 size=0.4 density=1 predelay=5 distance=0 cearlydb=-3 highs=0.4 lowcut=200 highcut=9000 bassmono=200 eqmidfreq=400 eqmidgain=-3 mod=old(0.15) mix=0.1" },
        { "Booth", "decay=0.3 size=0.1 density=1 predelay=0 distance=0 cearlydb=0 highs=0.3 lowcut=250 highcut=8000 width=0.5 mod=old(0.05) mix=0.12" },
        { "Small Studio", "decay=0.5 size=0.2 density=1 predelay=2 distance=0 cearlydb=0 highs=0.45 lowcut=200 highcut=11000 width=0.8 mod=old(0.1) mix=0.15" },
        { "Wooden Room", "decay=0.8 size=0.35 density=0.95 predelay=5 distance=0 cearlydb=-3 highs=0.3 lows=1.2 lowxover=300 lowcut=120 highcut=8000 eqhighfreq=6000 eqhighgain=-2 mod=old(0.15) mix=0.18" },
        { "Tiled Room", "decay=1 size=0.2 density=1 predelay=0 distance=0 cearlydb=3 highs=0.9 lowcut=300 highcut=15000 eqmidfreq=2500 eqmidgain=3 eqmidq=1.2 width=0.7 mix=0.15" },
        { "Amp Room", "decay=0.9 size=0.4 predelay=6 distance=0 cearlydb=0 highs=0.35 lowcut=150 highcut=6000 eqmidfreq=800 eqmidgain=2 width=0.5 mod=old(0.2) mix=0.2" },
        { "Slapback Space", "decay=0.8 size=0.45 density=0.35 predelay=95 distance=0 cearlydb=6 highs=0.5 lowcut=250 highcut=7000 width=0.6 mod=old(0.15) mix=0.25" },
        { "Ambient Swell", "decay=9 size=0.9 predelay=20 cattack=700 cearlydb=-24 highs=0.3 lowcut=300 highcut=9000 mod=old(0.7) chorus=old(0.8) duckon=1 ducking=0.3 mix=0.35" },
        { "Post-Rock Wall", "decay=14 size=1 density=1 predelay=0 distance=0.8 highs=0.25 lows=1.2 lowcut=200 highcut=8000 eqmidfreq=400 eqmidgain=-3 mod=old(0.6) chorus=old(0.6) mix=0.4" },
        { "Bass Room", "decay=0.6 size=0.35 density=1 predelay=10 distance=0 cearlydb=0 highs=0.4 lowcut=100 highcut=5000 bassmono=200 width=0.8 mod=old(0.1) mix=0.15" },
        { "Sub-Safe Hall", "decay=2.2 size=0.7 predelay=30 highs=0.4 lowcut=300 lowcutslope=1 highcut=10000 bassmono=300 eqmidfreq=300 eqmidgain=-3 mix=0.2" },
        { "Bass Pump", "duckon=1 duckkey=2 duckevery=5 duckhold=0 duckswellsync=1 decay=1.8 size=0.6 predelay=15 highs=0.4 lowcut=200 bassmono=200 ducking=0.9 duckswellnote=3 mix=0.25" },
        { "Warm Strings Hall", "decay=3.2 size=0.8 density=0.95 predelay=30 distance=0.6 highs=0.3 lows=1.4 lowxover=350 lowcut=60 highcut=9000 eqhighfreq=6000 eqhighgain=-2 mod=old(0.5) mix=0.3" },
        { "Lo-Fi Vintage", "decay=2.5 size=0.6 density=0.7 lowcut=400 highcut=5000 highcutslope=2 eqmidfreq=1200 eqmidgain=4 width=0.5 mod=0.657948 modrate=2 chorus=0.386032 chorusrate=2 mix=0.3" },
        { "Pumping Hall", "duckon=1 duckkey=2 duckevery=5 duckhold=0 duckswellsync=1 decay=5 size=0.85 highs=0.3 lowcut=250 ducking=1 duckswellnote=5 duckcurve=-0.3 mix=0.35" },
        { "Tempo Echo Hall", "decay=4 size=0.9 density=0.15 predelaysync=1 predelaynote=9 highs=0.35 lowcut=300 highcut=9000 mod=old(0.4) mix=0.3" },
        { "Telephone Space", "decay=1.5 size=0.5 lowcut=700 lowcutslope=1 highcut=3000 highcutslope=1 eqmidfreq=1500 eqmidgain=6 eqmidq=1 width=0.3 mix=0.3" },
    };

// Gives the number alone and leaves any conversion to the caller: "old(0.5)" yields 0.5, taken
// from between the first "(" and the first ")", and "0.657948" yields 0.657948.
float parseExpected (const juce::String& text)
{
    if (text.startsWith ("old("))
        return text.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false).getFloatValue();
    return text.getFloatValue();
}

/** The values a list preset should leave, in parameter units (older amounts converted). */
std::vector<std::pair<juce::String, float>> expectedValues (const juce::String& list)
{
    std::vector<std::pair<juce::String, float>> values;
    // Values hold no spaces, so splitting on spaces with no quote characters gives one "id=value"
    // item per token.
    for (const auto& item : juce::StringArray::fromTokens (list, " ", {}))
    {
        const auto id = item.upToFirstOccurrenceOf ("=", false, false);
        const auto text = item.fromFirstOccurrenceOf ("=", false, false);
        auto value = parseExpected (text);

        // In listPresets only mod and chorus are written as "old(...)", so every id other than
        // "mod" goes through the chorus converter. "mod=old(0.5)" becomes ("mod",
        // legacyModulationToPosition (0.5)).
        if (text.startsWith ("old("))
            value = id == "mod" ? legacyModulationToPosition (value) : legacyChorusToPosition (value);

        // Pairs keep the list's order, and an id listed twice would be checked twice.
        values.emplace_back (id, value);
    }
    return values;
}

// gtest builds a new fixture for every test, so each test starts from a freshly constructed
// processor and its defaults.
struct FactoryBankTest : public ::testing::Test
{
    QuarnaAudioProcessor processor;
    lkv::PresetManager& manager = processor.presetManager;

    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.valueTreeState.getParameter (id); }
    // getValue is normalised 0 to 1; converting it through the parameter's own range gives hertz,
    // seconds, decibels and so on, the units that listPresets and the cases table use.
    float realValue (const juce::String& id) { return param (id).convertFrom0to1 (param (id).getValue()); }

    void load (const juce::String& name)
    {
        // A name that is not in the bank fails the test here, and the ASSERT returns from load
        // only, before any preset is loaded.
        const auto index = manager.indexOfFactoryPreset (name);
        ASSERT_GE (index, 0) << name;
        manager.loadFactoryPreset (index);
    }

    /** Parameters that the preset did not name are at their defaults ("freeze" is never touched). */
    void expectOthersAtDefault (const std::set<juce::String>& named, const juce::String& preset)
    {
        for (auto* p : manager.getParameters())
        {
            const auto id = p->getParameterID();
            // "freeze" is skipped for every preset, so whatever it holds never fails this check.
            if (named.count (id) == 0 && id != "freeze")
            {
                // Compared in normalised units against the default, so a skipped reset shows up
                // whatever the parameter's range.
                EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-6f) << preset << ": " << id;
            }
        }
    }
};

// The only IDs that a table preset (indices 1 to 29) may leave away from their defaults.
const std::set<juce::String> tablePresetIds { "decay", "size", "density", "predelay", "highs", "lowcut", "highcut",
                                              "highxover", "mod", "width", "duckon", "ducking", "mix", "cattack",
                                              "cearlydb", "chorus", "distance" };
} // namespace

TEST_F (FactoryBankTest, BankHoldsSixtyFourPresetsInOrder)
{
    // The bank's size is unsigned, hence 64u; this ASSERT also keeps the loop below from reading
    // past the end.
    ASSERT_EQ (manager.factoryPresets.size(), 64u);

    juce::StringArray categories;
    for (size_t i = 0; i < 64; ++i)
    {
        EXPECT_EQ (manager.factoryPresets[i].category, bankOrder[i].first) << i;
        EXPECT_EQ (manager.factoryPresets[i].name, bankOrder[i].second) << i;
        // addIfNotAlreadyThere keeps the first appearance of each category, so the 64 entries
        // collapse to the 12 names below in that order.
        categories.addIfNotAlreadyThere (manager.factoryPresets[i].category);
    }

    EXPECT_EQ (categories, (juce::StringArray { "Halls", "Starting Points", "Rooms", "Vocals", "Drums", "Instruments",
                                                "Ambient", "FX", "Character", "Mix Tools", "Guitar", "Bass" }));
}

TEST_F (FactoryBankTest, InitLeavesEveryParameterAtItsDefault)
{
    // Moves every parameter at least 0.3 (normalised) away from its default: a default of 0.4 gets
    // 0.8, and a default of 0.5 gets 0.2. A reset that Init skipped would then stand out.
    for (auto* p : manager.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue() < 0.5f ? 0.8f : 0.2f);

    load ("Init");
    expectOthersAtDefault ({ "freeze" }, "Init");
    EXPECT_EQ (manager.getCurrentName(), "Init");
}

TEST_F (FactoryBankTest, InitOnAFreshInstanceMovesNothing)
{
    // Defaults of logarithmic ranges (1000 Hz) come back from a normalised round trip one float
    // step away: set anyway, they would reach the host as edits and the history as a step.
    struct Counter : public juce::AudioProcessorParameter::Listener
    {
        // Counts every value notification from any parameter; gestures are ignored.
        int changes = 0;
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
    } counter;

    // The listener is attached only for the duration of the load, so anything the fixture did
    // earlier is not counted.
    for (auto* p : manager.getParameters())
        p->addListener (&counter);

    load ("Init");

    for (auto* p : manager.getParameters())
        p->removeListener (&counter);

    EXPECT_EQ (counter.changes, 0);
    EXPECT_FALSE (processor.undoSupport.undoManager.canUndo());
    EXPECT_FALSE (manager.dirty.load());
    // EXPECT_EQ rather than EXPECT_NEAR, because the one-float-step drift described above is
    // exactly what must not happen.
    EXPECT_EQ (param ("eqmidfreq").getValue(), param ("eqmidfreq").getDefaultValue());
    EXPECT_EQ (param ("eqmidfreq").getCurrentValueAsText(), "1.0 kHz");

    // Loading it again after another preset moves back; a second load moves nothing again.
    load ("Concert Hall");
    // Cleared so that the canUndo below reflects only the Init load that follows.
    processor.undoSupport.undoManager.clearUndoHistory();
    load ("Init");
    EXPECT_TRUE (processor.undoSupport.undoManager.canUndo());
    processor.undoSupport.undoManager.clearUndoHistory();
    load ("Init");
    // The second Init finds every parameter already at its default, so it must add no step.
    EXPECT_FALSE (processor.undoSupport.undoManager.canUndo());
}

TEST_F (FactoryBankTest, ListPresetsSetTheirValuesAndNothingElse)
{
    for (const auto& [name, list] : listPresets)
    {
        load (name);
        std::set<juce::String> named;

        for (const auto& [id, value] : expectedValues (list))
        {
            named.insert (id);
            // The listed number is first snapped into the parameter's legal range before the
            // comparison. The tolerance is relative plus a small floor: 10000 Hz allows about 1.0,
            // and an expected 0 allows 1.0e-5.
            const auto expected = param (id).getNormalisableRange().snapToLegalValue (value);
            EXPECT_NEAR (realValue (id), expected, std::abs (expected) * 1.0e-4f + 1.0e-5f) << name << ": " << id;
        }

        // Everything that this preset's list does not name must be back at its default, even when
        // the previous preset in the loop set it.
        expectOthersAtDefault (named, name);
    }
}

TEST_F (FactoryBankTest, TablePresetsConvertTheOlderControls)
{
    // The tolerances follow the precision of each value: 0.0 on switches, on distance and on Void
    // Send's mix demands an exact landing, while the filter frequencies allow up to 1 Hz.
    struct Expected { const char* preset; const char* id; float value; float tolerance; };
    const Expected cases[] = {
        { "Concert Hall", "size", legacySpaceToSize (0.85f, 0.5f), 1.0e-5f },
        { "Concert Hall", "predelay", 42.0f, 1.0e-3f },
        { "Concert Hall", "highs", 0.34f, 1.0e-5f },
        { "Concert Hall", "lowcut", 150.0f, 1.0e-2f },
        { "Concert Hall", "highcut", 9000.0f, 0.5f },
        { "Concert Hall", "highxover", 3000.0f, 0.05f },
        { "Concert Hall", "cattack", 0.0f, 1.0e-3f },
        { "Concert Hall", "cearlydb", gainToDb (0.6f), 1.0e-4f },
        { "Concert Hall", "distance", 0.5f, 0.0f },
        { "Concert Hall", "mod", modDepthToPosition (0.6f), 1.0e-5f },
        { "Concert Hall", "chorus", chorusDepthToPosition (1.0f), 1.0e-5f },
        { "Concert Hall", "duckon", 0.0f, 0.0f },
        { "Concert Hall", "ducking", 0.5f, 0.0f },
        { "Dark Hall", "highcut", 4500.0f, 0.5f },
        { "Dark Hall", "lowcut", 180.0f, 1.0e-2f },
        { "Dark Hall", "highs", 0.0732f, 1.0e-4f },
        { "Dark Hall", "highxover", 2090.5f, 0.5f },
        { "Dark Hall", "cearlydb", -7.96f, 1.0e-2f },
        { "Bright Hall", "lowcut", 350.0f, 0.05f },
        { "Bright Hall", "highcut", 16000.0f, 1.0f },
        { "Bright Hall", "highs", 0.712f, 1.0e-3f },
        { "Bright Hall", "highxover", 4171.0f, 1.0f },
        { "Void", "size", 1.0f, 1.0e-5f },
        { "Void", "predelay", 30.0f, 1.0e-3f },
        { "Void", "cattack", 200.0f, 1.0e-3f },
        { "Void", "chorus", chorusDepthToPosition (2.0f), 1.0e-5f },
        { "Dark Bloom", "cattack", 600.0f, 1.0e-3f },
        { "Dark Bloom", "cearlydb", gainToDb (0.1f), 1.0e-4f },
        { "Dark Bloom", "chorus", chorusDepthToPosition (1.1f), 1.0e-5f },
        { "Dark Bloom", "duckon", 1.0f, 0.0f },
        { "Dark Bloom", "ducking", 0.3f, 1.0e-6f },
        { "Vocal Shine", "duckon", 1.0f, 0.0f },
        { "Vocal Shine", "ducking", 0.3f, 1.0e-6f },
        { "Vocal Shine", "cearlydb", gainToDb (0.55f), 1.0e-4f },
        { "Void Send", "mix", 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        load (c.preset);
        // Each case loads its preset again, so the cases do not depend on their order.
        EXPECT_NEAR (realValue (c.id), c.value, c.tolerance) << c.preset << ": " << c.id;
    }
}

TEST_F (FactoryBankTest, TablePresetsPlaceTheirRoomsNearAndTheCathedralFar)
{
    // Compared exactly: each of these presets must land on 0, 0.5 or 1 with no rounding left.
    const std::map<juce::String, float> distances {
        { "Small Room", 0.0f }, { "Live Room", 0.0f }, { "Chamber", 0.0f }, { "Short Ambience", 0.0f },
        { "Send: Room", 0.0f }, { "Wide Space", 0.5f }, { "Cathedral", 1.0f }, { "Lush Hall", 0.5f },
    };

    for (const auto& [name, distance] : distances)
    {
        load (name);
        EXPECT_EQ (realValue ("distance"), distance) << name;
    }
}

TEST_F (FactoryBankTest, TablePresetsTouchOnlyTheirOwnControls)
{
    // Loads by index rather than by name, covering every table preset in bankOrder from Concert
    // Hall (1) to Send: Long Tail (29).
    for (size_t i = 1; i <= 29; ++i)
    {
        manager.loadFactoryPreset ((int) i);
        expectOthersAtDefault (tablePresetIds, manager.factoryPresets[i].name);

        // These five come out of conversions in the table presets, so each one must give a finite
        // number.
        for (auto* id : { "predelay", "highs", "highcut", "highxover", "size" })
            EXPECT_TRUE (std::isfinite (realValue (id)));
    }
}

TEST_F (FactoryBankTest, TempoDuckingPresetsSetTheBaseListFirst)
{
    struct Recorder : public juce::AudioProcessorParameter::Listener
    {
        juce::StringArray ids;
        std::vector<juce::RangedAudioParameter*> params;
        // Notifications give only an index, so the ID is found by scanning the recorded
        // parameters; ids ends up holding the order in which the values were written.
        void parameterValueChanged (int index, float) override
        {
            for (auto* p : params)
                if (p->getParameterIndex() == index)
                    ids.add (p->getParameterID());
        }
        void parameterGestureChanged (int, bool) override {}
    } recorder;

    const auto locks = manager.getLockedIds();
    // Builds the same kind of setter with the locked IDs, so that preset.apply can be called twice
    // directly, outside loadFactoryPreset.
    lkv::PresetManager::Setter setter { &processor.valueTreeState, &locks };
    const auto& preset = manager.factoryPresets[(size_t) manager.indexOfFactoryPreset ("Bass Pump")];

    // The setter leaves a value that a parameter already holds alone, so every parameter
    // first takes a value away from the one the preset gives it.
    preset.apply (setter);
    // Sends each parameter to the opposite end from where the preset left it (below 0.5 goes to 1,
    // otherwise to 0), so the second apply has to write every value again.
    for (auto* p : manager.getParameters())
        p->setValueNotifyingHost (p->getValue() < 0.5f ? 1.0f : 0.0f);

    recorder.params = manager.getParameters();
    for (auto* p : recorder.params)
        p->addListener (&recorder);

    preset.apply (setter);

    for (auto* p : recorder.params)
        p->removeListener (&recorder);

    // Five entries at the front plus two at the end are checked, so fewer than seven would leave
    // nothing meaningful to compare.
    ASSERT_GE (recorder.ids.size(), 7);
    // These are the first five items of Bass Pump's list, in the list's own order; they must be
    // written before anything else.
    EXPECT_EQ (juce::StringArray (recorder.ids.begin(), 5), (juce::StringArray { "duckon", "duckkey", "duckevery", "duckhold", "duckswellsync" }));
    // duckswellnote and mix close Bass Pump's list, so they must be the last two writes.
    EXPECT_EQ (recorder.ids[recorder.ids.size() - 2], "duckswellnote");
    EXPECT_EQ (recorder.ids[recorder.ids.size() - 1], "mix");
    // The note must still read the value the list gives it once every other value has been
    // written.
    EXPECT_EQ (realValue ("duckswellnote"), 3.0f);
}

TEST_F (FactoryBankTest, LoFiVintageTakesItsPositionsUnconverted)
{
    load ("Lo-Fi Vintage");
    // Written without "old(...)" in the bank, these positions are taken as they stand, with no
    // legacy conversion.
    EXPECT_NEAR (realValue ("mod"), 0.657948f, 1.0e-5f);
    EXPECT_NEAR (realValue ("chorus"), 0.386032f, 1.0e-5f);
}

TEST_F (FactoryBankTest, NoPresetChangesALockedMix)
{
    // 0.77 is a normalised value that no preset is expected to give; the loop below includes Void
    // Send, which sets mix to 1.0.
    param ("mix").setValueNotifyingHost (0.77f);
    processor.setMixLocked (true);

    for (int i = 0; i < (int) manager.factoryPresets.size(); ++i)
    {
        manager.loadFactoryPreset (i);
        // Compared in normalised units, the same units in which the locked value was set.
        EXPECT_NEAR (param ("mix").getValue(), 0.77f, 1.0e-6f) << manager.factoryPresets[(size_t) i].name;
    }
}

TEST_F (FactoryBankTest, EveryLoadIsOneUndoStep)
{
    manager.loadFactoryPreset (manager.indexOfFactoryPreset ("Cathedral"));
    manager.loadFactoryPreset (manager.indexOfFactoryPreset ("Telephone Space"));

    // The first undo goes back from Telephone Space to Cathedral, whose decay is 12.
    processor.undoSupport.undo();
    EXPECT_NEAR (realValue ("decay"), 12.0f, 1.0e-3f);
    processor.undoSupport.undo();
    // The second undo goes back to what the fresh processor held before any load. After that there
    // is nothing left to undo, so each load must have been exactly one step.
    EXPECT_NEAR (realValue ("decay"), 3.5f, 1.0e-3f);
    EXPECT_FALSE (processor.undoSupport.undoManager.canUndo());
}
