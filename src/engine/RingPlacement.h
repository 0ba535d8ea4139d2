#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__linux__)
 #include <sys/mman.h>
#endif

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

/** Allocator of ring storage. Blocks of 2 MB and more start on a 2 MB boundary and are offered
    to the system as huge pages: a bank's sixty-odd streams each touch another 4 kB page every
    block, more pages than the processor's address cache holds, and its reads then wait for the
    address translation (which no prefetch hides). Smaller blocks are cache-line aligned. A hint
    only: where huge pages are not available, the memory is ordinary memory.
*/
template <typename T>
struct RingAllocator
{
    using value_type = T;

    static constexpr std::size_t hugePage = std::size_t (2) << 20;

    RingAllocator() noexcept = default;

    template <typename U>
    RingAllocator (const RingAllocator<U>&) noexcept {}

    T* allocate (std::size_t n)
    {
        const std::size_t bytes = n * sizeof (T);
        void* p = nullptr;

        if (n > (std::size_t) -1 / sizeof (T) || posix_memalign (&p, bytes >= hugePage ? hugePage : 64, bytes) != 0)
            throw std::bad_alloc();

#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes >= hugePage)
            madvise (p, bytes, MADV_HUGEPAGE);
#endif

        return static_cast<T*> (p);
    }

    void deallocate (T* p, std::size_t) noexcept { std::free (p); }

    template <typename U>
    bool operator== (const RingAllocator<U>&) const noexcept { return true; }

    template <typename U>
    bool operator!= (const RingAllocator<U>&) const noexcept { return false; }
};

/** The storage of a delay line or bank. */
using RingStorage = std::vector<float, RingAllocator<float>>;
