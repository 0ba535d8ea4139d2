#pragma once

#include <cstddef>
#include <cstdint>

/** Sizing and placement shared by `DelayLine` and `DelayLineBank`.

    Every ring is a power of two of at least the longest delay + 4 samples, and keeps 1024 spare
    floats so that its start can be shifted: ring n starts at a byte address whose remainder
    modulo 4096 is 64 x (n mod 64). Rings read at the same offsets in the same sample thus fall
    into different cache sets.
*/
constexpr int ringSpareFloats = 1024;

inline int ringLengthFor (int length) noexcept
{
    int ring = 1;
    const long wanted = (long) (length < 0 ? 0 : length) + 4;

    while (ring < wanted)
        ring <<= 1;

    return ring;
}

/** The first offset (in floats) from `base` whose address modulo 4096 is 64 x (stagger mod 64).
    `base` must be float-aligned; the result is below 1024.
*/
inline std::size_t staggeredOffset (const float* base, int stagger) noexcept
{
    const auto address = (std::uintptr_t) base;
    const std::uintptr_t wanted = 64u * (std::uintptr_t) (((stagger % 64) + 64) % 64);
    const std::uintptr_t shift = (wanted - (address % 4096u) + 4096u) % 4096u;
    return (std::size_t) (shift / sizeof (float));
}
