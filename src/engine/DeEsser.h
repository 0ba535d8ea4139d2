#pragma once

#include <cstdint>

/** Keeps sibilance out of the reverb's input: a dynamic equaliser that dips three regions
    (around 3 kHz, around 6 kHz and above 9 kHz) whenever they stand out from the rest of the
    signal more than they usually do, or jump up faster than the low mids (600 Hz). The
    processed path is delayed by a 0.5 ms look-ahead; reductions reach 24 dB at "tame" 1.

    It starts with a crossfade from the unprocessed signal, and once "tame" is back at 0 and
    the gains have returned to 1 it crossfades to the unprocessed signal and switches itself off.

    `amountTarget` is written by the engine's coefficient refresh; the engine runs the de-esser
    (processSample on every sample) only while it is `active` or the target is above 0.
*/
struct DeEsser
{
    float sampleRate = 48000.0f;

    // Detector band-passes, lanes 0-3 left and 4-7 right, bands 3 kHz, 6 kHz, 11 kHz and
    // 600 Hz; b1 = 0 and b2 = -b0. Each band is two such sections in series.
    float detectorB0[8] = {};
    float detectorA1[8] = {};
    float detectorA2[8] = {};
    float detectorState[4][8] = {};      // section 1 s1, s2, section 2 s1, s2

    float bandEnvelope[4] = {};          // fast envelope of each band's power
    float bandSlowEnvelope[4] = {};      // 150 ms smoothing of bandEnvelope
    float bandPower[4] = {};             // 8 ms smoothing of each band's power
    float bandLongPower[3] = {};         // 3 s smoothing of bandPower
    float broadbandPower = 0.0f;         // 30 ms
    float broadbandLongPower = 0.0f;     // 3 s

    // Reduction filters: band-passes at 3 and 6 kHz and a low-pass at 9 kHz.
    float reductionB0[3] = {};
    float reductionB1[3] = {};
    float reductionB2[3] = {};
    float reductionA1[3] = {};
    float reductionA2[3] = {};
    float reductionState[2][3][2] = {};  // [state][filter][channel]

    float reductionDb[3] = {};
    float gain[3] = { 1.0f, 1.0f, 1.0f };
    float gainTarget[3] = { 1.0f, 1.0f, 1.0f };
    float gainStep[3] = {};

    float delayLeft[128] = {};
    float delayRight[128] = {};
    std::int32_t lookAhead = 24;
    std::int32_t delayIndex = 0;

    float dryMix = 1.0f;                 // share of the unprocessed signal
    float dryMixBlockTarget = 1.0f;
    float dryMixStep = 0.0f;

    // c(0.2 ms), c(20 ms), c(8 ms), c(150 ms), c(30 ms) per sample; c8(3 s), c8(0.5 ms),
    // c8(60 ms), c8(20 ms) per 8-sample block.
    float coefficients[9] = {};

    float smoothedAmount = 0.0f;
    float amountTarget = 0.0f;           // "tame", 0..1
    std::int32_t warmUpBlocks = 0;
    std::int32_t sampleCounter = 0;
    bool active = false;

    /** Designs the filters for the rate, then `reset`. */
    void prepare (double fs) noexcept;

    /** Clears the state; the de-esser is active exactly when the amount target is above 0. */
    void reset() noexcept;

    /** One stereo sample, in place. */
    void processSample (float& left, float& right) noexcept;

    /** n stereo samples in place, for as long as it runs: once it has switched itself off
        the rest passes untouched.
    */
    void processBlock (float* left, float* right, int n) noexcept;

    /** The block step, every 8 samples: reductions, smoothed amount, gain ramps and dry mix. */
    void updateGains() noexcept;

    /** Whether the engine needs to run it: active, or asked to start. */
    bool isRunning() const noexcept { return active || amountTarget > 0.0f; }
};
