#pragma once

#include "processor/ValueCurves.h"

#include <cstdint>
#include <type_traits>

/** Everything the reverb engine needs to know about the sound, in engine units (seconds,
    milliseconds, hertz, decibels, 0..1 positions and flags), already resolved from the
    parameters: switches folded into gains, note-synced times turned into milliseconds and
    choices into flags.

    A plain value: copied freely by the audio callback (one per block), the editor, the
    visualisers and the match search. The member initialisers are the defaults.
*/
struct ReverbSettings
{
    /** Which early level and chorus depth the engine uses: 4 takes `earlyGain` and `chorus`
        from this record; 1, 2 and 3 select three older reverb models; any other value fixed
        middle values. Every record built from the parameters carries 4.
    */
    std::int32_t kind = 0;

    float decay = 6.0f;               // reverb time, s
    float size = 0.674f;              // 0..1
    float density = 0.9f;             // 0..1
    float predelayMs = 30.0f;         // ms
    float highs = 0.22f;              // decay factor above highCrossover
    float lows = 0.5f;                // decay factor below lowCrossover
    float highCrossover = 3000.0f;    // Hz
    float lowCrossover = 500.0f;      // Hz
    float lowCutHz = 150.0f;
    float lowCutSteep = 0.0f;         // 1 for 24 dB/oct
    float highCutHz = 12000.0f;
    float highCutSteep = 0.0f;        // 1 for a steep high cut
    float highCutVintage = 0.0f;      // 1 for the vintage high cut
    float lowCutOn = 1.0f;
    float highCutOn = 1.0f;
    float eqLowFreq = 200.0f;         // Hz
    float eqLowGain = 0.0f;           // dB, 0 while the band is off
    float eqMidFreq = 1000.0f;
    float eqMidGain = 0.0f;
    float eqMidQ = 0.7f;
    float eqHighFreq = 5000.0f;
    float eqHighGain = 0.0f;
    float eqTilt = 0.0f;              // dB
    float modulation = modDepthToPosition (1.0f);   // 0..1 position
    float modRate = 0.43f;            // parameter units (display x 2.25 Hz)
    float chorusRate = 0.43f;         // parameter units (display x 3.33 Hz)
    float width = 1.0f;
    float bassMonoHz = 0.0f;          // 0 = off
    float attackSeconds = 0.0f;
    float duckAmount = 0.0f;          // 0 = no ducking
    float duckHoldMs = 0.0f;
    float duckSwellMs = 800.0f;
    float duckCurveAmount = 0.5f;     // -1..1
    bool duckTempo = false;
    bool duckNoteStart = false;
    bool duckLevel = false;
    float duckThresholdDb = -18.0f;
    float duckRatio = 4.0f;
    float duckAttackMs = 10.0f;
    float duckReleaseMs = 300.0f;
    float duckRangeDb = 18.0f;
    float duckLowCutHz = 20.0f;
    float duckHighCutHz = 20000.0f;
    float tame = 0.0f;                // de-essing, 0..1
    float distance = 0.5f;            // 0..1
    float softStart = 0.0f;           // 0..1
    float mix = 0.31f;                // wet share, 0..1
    bool freeze = false;
    float earlyGain = 0.5f;           // linear, 0.5 = 0 dB
    float chorus = chorusDepthToPosition (1.0f);    // 0..1 position
};

static_assert (std::is_trivially_copyable_v<ReverbSettings>);
static_assert (sizeof (ReverbSettings) == 196, "49 four-byte fields: kind, 46 floats, 2 x 4 flag bytes");

/** The defaults of every field (pure). */
ReverbSettings makeDefaultReverbSettings();

/** Folds the far half of the distance control into attack, soft start and early level, so that
    the engine and the displays see that half as the neutral 0.5. A distance of 0.5 or below
    (or NaN) returns an unchanged copy.
*/
ReverbSettings prepareSettingsBlock (ReverbSettings settings);
