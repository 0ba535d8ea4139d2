#pragma once

#include <cstdint>

/** The engine's one source of randomness: the 32-bit linear congruential generator
    x <- 1664525 x + 1013904223 (mod 2^32). Every random sequence starts from a fixed seed, so
    every instance and every reset gives the same reverb for the same settings.
*/
struct EngineRandom
{
    std::uint32_t state = 0;

    std::uint32_t next() noexcept
    {
        state = 1664525u * state + 1013904223u;
        return state;
    }

    /** The top 24 bits as a uniform value in 0..1. */
    static float unit (std::uint32_t x) noexcept     { return (float) (x >> 8) * (1.0f / 16777216.0f); }

    /** The top 24 bits as a uniform value in -1..1. */
    static float bipolar (std::uint32_t x) noexcept  { return (float) (x >> 8) * (1.0f / 8388608.0f) - 1.0f; }
};
