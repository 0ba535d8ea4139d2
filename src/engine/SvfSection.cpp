/*
 * Runs an SVF section over a block and designs its targets. designSvfSection turns type,
 * frequency, gain and q into a1..a3 and the output mix m0..m2, then sets one increment per
 * coefficient so that c walks to the targets over rampLength samples. processRunning filters
 * sample by sample while rampCount is positive. After that it either zeroes the states when the
 * section is disabled, or runs the rest of the block with the coefficients and states held in
 * locals.
 */
#include "engine/SvfSection.h"

#include <algorithm>
#include <cmath>

void SvfSection::processRunning (int count, float* samples, bool enabled) noexcept
{
    int i = 0;

    // While the coefficients ramp, one step per sample.
    for (; i < count && rampCount > 0; ++i)
    {
        // The last glide step copies the targets instead of adding once more, so float drift over
        // 32 summed increments never leaves c off target.
        if (--rampCount == 0)
            std::copy (target, target + 6, c);
        else
            for (int j = 0; j < 6; ++j)
                c[j] += increment[j];

        const float x = samples[i];
        const float t = x - s2;
        const float band = c[1] * t + c[0] * s1;
        const float low = s2 + c[1] * s1 + c[2] * t;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        samples[i] = c[3] * x + c[4] * band + c[5] * low;
    }

    if (i == count)
        return;

    if (! enabled)
    {
        // At rest and off: the rest of the block passes unchanged.
        s1 = s2 = 0.0f;
        return;
    }

    // At rest: coefficients and states in registers (the samples could otherwise alias them).
    const float c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4], c5 = c[5];
    float z1 = s1, z2 = s2;

    for (; i < count; ++i)
    {
        const float x = samples[i];
        const float t = x - z2;
        const float band = c1 * t + c0 * z1;
        const float low = z2 + c1 * z1 + c2 * t;
        z1 = 2.0f * band - z1;
        z2 = 2.0f * low - z2;
        samples[i] = c3 * x + c4 * band + c5 * low;
    }

    s1 = z1;
    s2 = z2;
}

void SvfSection::snapToTarget() noexcept
{
    rampCount = 0;
    std::copy (target, target + 6, c);
}

void designSvfSection (SvfSection& section, SvfSectionType type, float f, float gain, float q, float fs) noexcept
{
    const float pi = 3.14159265358979f;
    // a is the square root of the linear gain, floored at 1e-6 so that sqrt and the bell's 1/a
    // stay finite; a*a is the plateau or peak gain.
    const float a = std::sqrt (std::max (gain, 1.0e-6f));
    const float g0 = std::tan (pi * std::clamp (f, 10.0f, 0.45f * fs) / fs);
    float k = 1.41421356f;
    float g, m0, m1, m2;

    switch (type)
    {
        case SvfSectionType::lowShelf:
            g = g0 / std::sqrt (a);
            m0 = 1.0f;
            m1 = k * (a - 1.0f);
            m2 = a * a - 1.0f;
            break;

        case SvfSectionType::bell:
            g = g0;
            k = 1.0f / (a * std::max (q, 0.1f));
            m0 = 1.0f;
            m1 = k * (a * a - 1.0f);
            m2 = 0.0f;
            break;

        case SvfSectionType::highShelf:
        default:
            g = g0 * std::sqrt (a);
            m0 = a * a;
            m1 = k * a * (1.0f - a);
            m2 = 1.0f - a * a;
            break;
    }

    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    const float a3 = g * a2;
    const float targets[6] = { a1, a2, a3, m0, m1, m2 };

    for (int j = 0; j < 6; ++j)
    {
        section.target[j] = targets[j];
        // Increments run from the current c, so a redesign during a glide restarts it from where
        // it is; e.g. a1 going from 1 to 0.5 steps by -0.015625.
        section.increment[j] = (targets[j] - section.c[j]) / (float) SvfSection::rampLength;
    }

    section.rampCount = SvfSection::rampLength;
}
