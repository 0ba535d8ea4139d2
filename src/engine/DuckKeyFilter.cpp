/*
 * Filters the stereo ducking key and reduces it to a level and a mono signal for the envelope.
 * prepare records the rate and marks the designs stale. Each process call lets designKeyFilter set
 * the on flags and coefficients, then runs the high pass and then the low pass with separate state
 * for each channel.
 */
#include "engine/DuckKeyFilter.h"

#include "engine/BlockScan.h"
#include "engine/KeyFilter.h"

#include <algorithm>
#include <cmath>

void DuckKeyFilter::prepare (double newSampleRate) noexcept
{
    // A rate that is not finite or not positive keeps the previous rate.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    // The -1 sentinels match no cut-off, so the stored designs count as stale.
    lastLowCutHz = lastHighCutHz = -1.0f;
    reset();
}

void DuckKeyFilter::reset() noexcept
{
    highPassLeft = highPassRight = lowPassLeft = lowPassRight = State {};
}

void DuckKeyFilter::process (float lowCutHz, float highCutHz, const float* left, const float* right,
                             float* level, float* mono, int n) noexcept
{
    designKeyFilter (*this, lowCutHz, highCutHz);

    // With both filters off the key bypasses them, and their states keep the values they had.
    if (! highPassOn && ! lowPassOn)
    {
        pairMagnitudes (left, right, level, n);
        pairMeans (left, right, mono, n);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        float l = left[i];
        float r = right[i];

        // Each filter and each channel keeps its own s1/s2 pair, so the channels never share
        // state.
        if (highPassOn)
        {
            l = stepKeyFilter (highPassLeft.s1, highPassLeft.s2, highPassG, l, false);
            r = stepKeyFilter (highPassRight.s1, highPassRight.s2, highPassG, r, false);
        }

        if (lowPassOn)
        {
            l = stepKeyFilter (lowPassLeft.s1, lowPassLeft.s2, lowPassG, l, true);
            r = stepKeyFilter (lowPassRight.s1, lowPassRight.s2, lowPassG, r, true);
        }

        level[i] = std::max (std::abs (l), std::abs (r));
        mono[i] = 0.5f * (l + r);
    }
}
