#pragma once

#include <algorithm>
#include <cmath>

/** The two key filters of ducking (the engine's key filter and the displayed key of the
    ducking graph) share one design: a Butterworth high-pass for the low cut and a Butterworth
    low-pass for the high cut, each a topology-preserving state-variable filter.
*/

/** One step of a state-variable filter with damping sqrt(2) (a Butterworth response) and the
    integrator states s1, s2; returns the low-pass output when `lowPass`, else the high-pass.
*/
inline float stepKeyFilter (float& s1, float& s2, float g, float x, bool lowPass) noexcept
{
    constexpr float k = 1.4142135f;
    const float hp = (x - s1 * (g + k) - s2) / (g * (g + k) + 1.0f);
    const float bp = g * hp + s1;
    s1 = bp + g * hp;
    const float lp = g * bp + s2;
    s2 = lp + g * bp;
    return lowPass ? lp : hp;
}

/** Switches the two filters on or off for the cut-offs and redesigns a filter only when its
    cut-off changed. The low cut is on above 20.5 Hz, the high cut below 19999.5 Hz and below
    0.45 fs. `Filter` has sampleRate, lastLowCutHz, lastHighCutHz, highPassG, lowPassG,
    highPassOn and lowPassOn.
*/
template <typename Filter>
void designKeyFilter (Filter& filter, float lowCutHz, float highCutHz) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const double fs = filter.sampleRate;
    const double nyquistLimit = 0.45 * fs;

    filter.highPassOn = lowCutHz > 20.5f;
    filter.lowPassOn = highCutHz < 19999.5f && (double) highCutHz < nyquistLimit && highCutHz > 0.0f;

    // A NaN compares unequal, so it counts as a change.
    if (filter.highPassOn && ! (lowCutHz == filter.lastLowCutHz))
        filter.highPassG = (float) std::tan (pi * std::min ((double) lowCutHz, nyquistLimit) / fs);

    if (filter.lowPassOn && ! (highCutHz == filter.lastHighCutHz))
        filter.lowPassG = (float) std::tan (pi * (double) highCutHz / fs);

    filter.lastLowCutHz = lowCutHz;
    filter.lastHighCutHz = highCutHz;
}
