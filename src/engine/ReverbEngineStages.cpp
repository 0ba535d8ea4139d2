#include "engine/ReverbEngine.h"

#include <algorithm>
#include <cmath>

// Placeholder ducking detector: until it is built the engine never ducks (the key is measured
// but the gain stays at the envelope's current value).

DuckingParams ReverbEngine::updateDucking() const noexcept
{
    return {};
}

void ReverbEngine::filterDuckKey (const float* keyLeft, const float* keyRight, float* level, float* mono, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        level[i] = std::max (std::abs (keyLeft[i]), std::abs (keyRight[i]));
        mono[i] = 0.5f * (keyLeft[i] + keyRight[i]);
    }
}

void ReverbEngine::processDucking (const float*, const float*, bool, const DuckingParams&, float* gainOut, int count) noexcept
{
    std::fill (gainOut, gainOut + count, duckingEnvelope.gain);
}
