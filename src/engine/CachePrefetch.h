#pragma once

/** Asks for the cache lines of a run of a power-of-two ring, ring[(first + n) & mask] for
    n = 0 .. count - 1, so that the next block's loads or stores of it do not wait for memory.
    A hint only: nothing is read or written. The engine's rings are touched as dozens of streams
    at once, more than the processor's own prefetcher follows.
*/
template <bool forWriting = false>
inline void prefetchRingRun (const float* ring, int mask, int first, int count) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    for (int offset = 0; offset < count + 16; offset += 16)
        __builtin_prefetch (ring + ((first + offset) & mask), forWriting ? 1 : 0, forWriting ? 2 : 3);
#else
    (void) ring; (void) mask; (void) first; (void) count;
#endif
}
