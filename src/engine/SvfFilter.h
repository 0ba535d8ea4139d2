#pragma once

/** Trapezoidal (zero-delay feedback) state-variable filter with a fixed damping k = 1/Q.

    One step on x: t3 = x - s2; band = a1 s1 + a2 t3; low = s2 + a2 s1 + a3 t3; s1 <- 2 band - s1;
    s2 <- 2 low - s2. The outputs are combinations of x, band and low (below). `k` is set once by
    the owner (sqrt 2 unless stated); `svfCoefficients` designs g and a1..a3 for a frequency.
*/
struct SvfFilter
{
    float g = 0.0f, k = 1.41421356f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    struct Taps { float band, low; };

    Taps tick (float x) noexcept
    {
        const float t3 = x - s2;
        const float band = a1 * s1 + a2 * t3;
        const float low = s2 + a2 * s1 + a3 * t3;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        return { band, low };
    }

    float processLowPass (float x) noexcept   { return tick (x).low; }
    float processHighPass (float x) noexcept  { const auto t = tick (x); return x - k * t.band - t.low; }
    float processAllPass (float x) noexcept   { return x - 2.0f * k * tick (x).band; }

    /** x - k band - 2 low: a first-order all-pass when k = 2. */
    float processFirstOrderAllPass (float x) noexcept { const auto t = tick (x); return x - k * t.band - 2.0f * t.low; }

    void reset() noexcept { s1 = s2 = 0.0f; }
};

/** Designs the filter for frequency f at rate fs with its own k: g = tan(pi clamp(f, 10,
    0.45 fs) / fs), a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2. States are untouched.
    Returns g.
*/
float svfCoefficients (SvfFilter& filter, float f, float fs) noexcept;
