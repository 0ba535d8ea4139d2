/*
 * Designs RBJ shelf and peaking biquads with every coefficient divided by a0 and the state zeroed,
 * and evaluates a biquad's gain at one frequency.
 */
#include "engine/BiquadFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
    constexpr float twoPi = 6.28318530717959f;
}

void designShelfFilter (BiquadFilter& filter, bool lowShelf, float f, float gain, float fs) noexcept
{
    // The gain floor keeps the square root and the later divisions by a finite; a is the square
    // root of the plateau's linear gain.
    const float a = std::sqrt (std::max (gain, 1.0e-6f));
    const float w = twoPi * std::min (f, 0.45f * fs) / fs;
    const float c = std::cos (w);
    // h is 2·sqrt(a)·alpha for a slope of 1, where alpha = sin(w)/sqrt(2).
    const float h = std::sin (w) * std::sqrt (a) * 1.41421356f;
    // l flips the signs of the (a − 1) and cosine terms, so one set of formulas gives both the low
    // and the high shelf.
    const float l = lowShelf ? 1.0f : -1.0f;

    const float a0 = (a + 1.0f) + l * (a - 1.0f) * c + h;
    filter.b0 = a * ((a + 1.0f) - l * (a - 1.0f) * c + h) / a0;
    filter.b1 = 2.0f * l * a * ((a - 1.0f) - l * (a + 1.0f) * c) / a0;
    filter.b2 = a * ((a + 1.0f) - l * (a - 1.0f) * c - h) / a0;
    filter.a1 = -2.0f * l * ((a - 1.0f) + l * (a + 1.0f) * c) / a0;
    filter.a2 = ((a + 1.0f) + l * (a - 1.0f) * c - h) / a0;
    filter.reset();
}

void designPeakFilter (BiquadFilter& filter, float f, float gain, float q, float fs) noexcept
{
    const float a = std::sqrt (std::max (gain, 1.0e-6f));
    const float w = twoPi * std::min (f, 0.45f * fs) / fs;
    const float alpha = std::sin (w) / (2.0f * std::max (q, 0.1f));
    const float d = 1.0f + alpha / a;
    const float cw = std::cos (w);

    filter.b0 = (1.0f + alpha * a) / d;
    filter.b1 = -2.0f * cw / d;
    filter.b2 = (1.0f - alpha * a) / d;
    filter.a1 = -2.0f * cw / d;
    filter.a2 = (1.0f - alpha / a) / d;
    filter.reset();
}

float biquadMagnitude (const BiquadFilter& filter, float f, float fs) noexcept
{
    const float theta = -twoPi * f / fs;
    // With theta negative, z is e^(−jw), which stands for z^−1, so the lines below evaluate b0 +
    // b1·z^−1 + b2·z^−2 in Horner form.
    const std::complex<float> z (std::cos (theta), std::sin (theta));
    const auto numerator = filter.b0 + z * (filter.b1 + z * filter.b2);
    const auto denominator = 1.0f + z * (filter.a1 + z * filter.a2);
    return std::abs (numerator / denominator);
}
