#pragma once

// Signals for the live graphs: drum-like hits that the onset detectors and the level dots see.

#include <cmath>
#include <cstdint>

namespace quarna::test
{
/** A drum-like hit starting at sample 0: a 70 Hz body falling in pitch and a noise click, both
    decaying within about 0.2 s; 0 before the hit. The noise is a fixed generator, so every call
    gives the same samples. */
inline float drumHit (std::int64_t n, double rate, float peak = 0.5f)
{
    if (n < 0)
        return 0.0f;

    const double t = (double) n / rate;
    const double body = std::sin (2.0 * 3.14159265358979 * (55.0 * t + 15.0 * 0.05 * (1.0 - std::exp (-t / 0.05)))) * std::exp (-t / 0.12);
    std::uint32_t x = (std::uint32_t) n * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    const double noise = ((double) (x & 0xffff) / 32768.0 - 1.0) * std::exp (-t / 0.015);
    return peak * (float) (0.7 * body + 0.3 * noise);
}

/** Hits every interval seconds from the start, each a drumHit. */
inline float drumLoop (std::int64_t n, double rate, double interval, float peak = 0.5f)
{
    const auto period = (std::int64_t) std::llround (interval * rate);
    return drumHit (n % period, rate, peak);
}
} // namespace quarna::test
