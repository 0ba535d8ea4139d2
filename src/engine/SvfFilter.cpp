/*
 * Clamps f to [10 Hz, 0.45 fs], prewarps it into g = tan(pi f / fs), and fills a1..a3 from g and
 * the filter's k.
 */
#include "engine/SvfFilter.h"

#include <algorithm>
#include <cmath>

float svfCoefficients (SvfFilter& filter, float f, float fs) noexcept
{
    const float pi = 3.14159265358979f;
    const float clamped = std::clamp (f, 10.0f, 0.45f * fs);
    const float g = std::tan (pi * clamped / fs);
    filter.g = g;
    filter.a1 = 1.0f / (1.0f + g * (g + filter.k));
    filter.a2 = g * filter.a1;
    filter.a3 = g * filter.a2;
    return g;
}
