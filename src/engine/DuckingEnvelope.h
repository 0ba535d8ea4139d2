#pragma once

#include <cstdint>

struct ReverbSettings;
struct OnsetDetector;

/** Ducking settings of one sub-block, in the units the envelope uses. */
struct DuckingParams
{
    float amount = 0.0f;               // 0..1; 0 when ducking is off
    float swellStep = 0.0f;            // per-sample advance of the swell
    float curve = 0.0f;                // -1..1: positive recovers early, negative late
    float curveExponent = 1.0f;        // 4 ^ |curve|
    std::int32_t holdSamples = 0;
    bool noteStartMode = false;
    bool levelMode = false;
    float thresholdDb = -18.0f;        // Level mode
    float ratioFactor = 0.0f;          // 1 - 1 / ratio
    float rangeDb = 0.0f;              // largest reduction in Level mode
    float attackCoefficient = 1.0f;    // Level mode gain computer, per sample
    float releaseCoefficient = 1.0f;
};

/** The ducking parameters of a settings record at a sample rate, every field clamped into its
    range (swell 50..16000 ms, hold 0..4000 ms, threshold -48..0 dB, ratio 1..20, range 0..48 dB,
    attack 0.1..200 ms, release 10..4000 ms). A value that is not a number takes the low end.
*/
DuckingParams makeDuckingParams (const ReverbSettings& settings, double sampleRate) noexcept;

/** The swell recovery curve at position x (clamped to 0..1) with the curve's exponent p:
    1 - (1 - x)^p for a curve of 0 or above, x^p below 0. Linear at curve 0.
*/
float swellCurve (float x, float curve, float exponent) noexcept;

/** The swell curve for a curve amount in -1..1 (clamped); the ducking graph draws it. */
float duckCurve (float x, float curve) noexcept;

/** The ducking gain: a key follower with an adaptive threshold and, by mode, a trigger on the
    tempo pulses (Tempo), on note starts (Note start), while the key sounds (Note end), or a
    compressor-style gain computer on the key level (Level). After a trigger the duck holds for
    the hold time and swells back along the curve.

    `prepare` sets the rate-dependent coefficients, `reset` the running state (gain 1).
*/
struct DuckingEnvelope
{
    float gain = 1.0f;
    float gainCoefficient = 1.0f;          // 4 ms
    float tempoGainCoefficient = 1.0f;     // 1.5 ms
    float follower = 0.0f;
    float followerAttack = 1.0f;           // 5 ms
    float followerRelease = 1.0f;          // 30 ms
    float depth = 0.0f;
    float heldDepth = 0.0f;
    float swellPosition = 1.0f;            // 1 = swell finished
    std::int32_t holdLeft = 0;
    bool keyWasHigh = false;
    bool above = false;
    float peak = 0.0f;
    float peakDecay = 1.0f;                // 200 ms
    float slowFollower = 0.0f;
    float slowCoefficient = 1.0f;          // 150 ms
    bool armed = true;
    bool idle = false;
    std::int32_t refractory = 0;
    std::int32_t refractoryLength = 0;     // 40 ms
    float levelReductionDb = 0.0f;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** One sample: the gain for key level x (non-negative). `onset` is the onset detector's
        flag of this sample; the tempo trigger is used when a key is given and `duckTempo` set.
    */
    float processSample (float x, bool onset, bool keyGiven, bool duckTempo, const DuckingParams& params) noexcept;

    /** The gains of one sub-block from the filtered key's level and mono signal. Sleeps (only
        copies the gain) while the amount is 0 and the gain has settled, runs the onset detector
        in Note start mode, and otherwise asks it to start afresh next time.
    */
    void processBlock (const float* level, const float* monoKey, bool keyGiven, bool duckTempo,
                       const DuckingParams& params, OnsetDetector& onsets, float* gainOut, int n) noexcept;
};
