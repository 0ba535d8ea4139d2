#include "engine/ReverbEngine.h"

#include <algorithm>
#include <cmath>

// Placeholder stages: the frame, the coefficients and the crossfade bookkeeping are complete,
// while the signal path between them (pre-delay, early reflections, diffusion, the late
// network, the output filters), the delay modulation and the ducking detector are not built
// yet. Until they are, the engine passes the dry signal at the dry gain, adds no wet signal
// and never ducks. These definitions are replaced by the real stages.

void ReverbEngine::processSubBlock (float* left, float* right, int count, float* wetMid, float* duckGain,
                                    const float* keyLeft, const float* keyRight, float* wetLevel, float* wetSide) noexcept
{
    const bool keyGiven = keyLeft != nullptr && keyRight != nullptr;
    float level[maxSubBlockSamples], mono[maxSubBlockSamples], gains[maxSubBlockSamples];
    float weights[maxSubBlockSamples];

    const auto params = updateDucking();
    const bool sizeFading = startSizeCrossfade();

    if (earlyProfileFading)
        glideEarlyFilters (sizeFading ? sizeFadeWeight (sizeFade) : 1.0f);

    updateCalmHighs();

    filterDuckKey (keyGiven ? keyLeft : left, keyGiven ? keyRight : right, level, mono, count);
    processDucking (level, mono, keyGiven, params, gains, count);

    advanceSizeFade (count, weights);

    for (int i = 0; i < count; ++i)
    {
        wetInputGain += (wetInputGainTarget - wetInputGain) * coefficient20ms;
        dryGain += (dryGainTarget - dryGain) * coefficient20ms;
        left[i] *= dryGain;
        right[i] *= dryGain;

        if (duckGain != nullptr) duckGain[i] = gains[i];
        if (wetMid != nullptr)   wetMid[i] = 0.0f;
        if (wetLevel != nullptr) wetLevel[i] = 0.0f;
        if (wetSide != nullptr)  wetSide[i] = 0.0f;
    }

    subBlockWetPeak = 0.0f;

    if (sizeFading)
        settingsChanged = true;

    if (! calmHighsWanted)
    {
        calmHighsMix = std::max (0.0f, calmHighsMix - (float) count / (0.05f * (float) sampleRate));

        if (calmHighsMix <= 0.0f)
            calmHighsActive = false;
    }
    else
    {
        calmHighsMix = std::min (1.0f, calmHighsMix + (float) count / (0.05f * (float) sampleRate));
    }
}

void ReverbEngine::updateModulation (ChorusEarly) noexcept {}

void ReverbEngine::resetModulators() noexcept {}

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
