#pragma once

#include <cstdint>

/** Ducking settings of one sub-block, in the units the envelope uses. */
struct DuckingParams
{
    float amount = 0.0f;
    float swellStep = 0.0f;
    float curve = 0.0f;
    float curveExponent = 1.0f;
    std::int32_t holdSamples = 0;
    bool noteStartMode = false;
    bool levelMode = false;
    float thresholdDb = -18.0f;
    float ratioFactor = 0.0f;
    float rangeDb = 0.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
};

/** State of the ducking gain: follower, adaptive threshold, hold and swell. `prepare` sets the
    rate-dependent coefficients, `reset` the running state (gain 1, no ducking).
*/
struct DuckingEnvelope
{
    float gain = 1.0f;
    float gainCoefficient = 1.0f;
    float tempoGainCoefficient = 1.0f;
    float follower = 0.0f;
    float followerAttack = 1.0f;
    float followerRelease = 1.0f;
    float depth = 0.0f;
    float heldDepth = 0.0f;
    float swellPosition = 1.0f;
    std::int32_t holdLeft = 0;
    bool keyWasHigh = false;
    bool above = false;
    float peak = 0.0f;
    float peakDecay = 1.0f;
    float slowFollower = 0.0f;
    float slowCoefficient = 1.0f;
    bool armed = true;
    bool idle = false;
    std::int32_t refractory = 0;
    std::int32_t refractoryLength = 0;
    float levelReductionDb = 0.0f;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
};
