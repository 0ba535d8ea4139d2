#include "engine/DuckingEnvelope.h"

#include <cmath>

void DuckingEnvelope::prepare (double sampleRate) noexcept
{
    const auto fs = (float) sampleRate;
    const auto smoothing = [fs] (float seconds) { return 1.0f - std::exp (-1.0f / (seconds * fs)); };

    followerAttack = smoothing (0.005f);
    followerRelease = smoothing (0.03f);
    gainCoefficient = smoothing (0.004f);
    tempoGainCoefficient = smoothing (0.0015f);
    slowCoefficient = smoothing (0.15f);
    peakDecay = std::exp (-1.0f / (0.2f * fs));
    refractoryLength = (std::int32_t) (0.04f * fs);
}

void DuckingEnvelope::reset() noexcept
{
    gain = 1.0f;
    follower = depth = heldDepth = 0.0f;
    swellPosition = 1.0f;
    holdLeft = 0;
    keyWasHigh = above = false;
    peak = slowFollower = 0.0f;
    armed = true;
    idle = false;
    refractory = 0;
    levelReductionDb = 0.0f;
}
