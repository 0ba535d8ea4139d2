#pragma once

// The dry clip of the match benchmarks: silence with decaying noise bursts.

#include "match/ClipFiles.h"

#include <cmath>
#include <random>
#include <vector>

namespace bench
{
/** A stereo clip of `seconds` at the rate: a 0.25 s noise burst (different noise in each channel)
    decaying by 60 dB from each start time, the noise drawn from one generator in start order. */
inline ClipData noiseBursts (double sampleRate, double seconds, const std::vector<double>& starts)
{
    ClipData clip;
    const auto length = (size_t) (seconds * sampleRate);
    clip.sampleRate = sampleRate;
    clip.left.assign (length, 0.0f);
    clip.right.assign (length, 0.0f);

    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 0.25f);
    const auto burst = (size_t) (0.25 * sampleRate);

    for (const auto start : starts)
    {
        const auto first = (size_t) (start * sampleRate);

        for (size_t i = 0; i < burst && first + i < length; ++i)
        {
            const auto envelope = (float) std::pow (10.0, -3.0 * (double) i / (double) burst);
            clip.left[first + i] += envelope * noise (random);
            clip.right[first + i] += envelope * noise (random);
        }
    }

    return clip;
}
} // namespace bench
