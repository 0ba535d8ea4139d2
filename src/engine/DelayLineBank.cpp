/*
 * Keeps sixteen delay rings in one buffer and moves blocks of samples into and out of them.
 * allocate carves the rings out of the storage with staggered starts and sets the mask that every
 * index goes through. Until it runs, every ring pointer is null, so it must come before any write
 * or read. writeBlock stores sample-major rows into the rings. gatherSix, addTap and readLinear
 * read back relative to the shared writeIndex, which the caller moves with advance after each
 * block.
 */
#include "engine/DelayLineBank.h"

#include "engine/CachePrefetch.h"
#include "engine/RingPlacement.h"
#include "engine/VectorUnits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void DelayLineBank::allocate (int length, int& staggerCounter)
{
    const int ringLength = ringLengthFor (length);
    storage.assign ((size_t) numRings * (size_t) ringLength + 17 * (size_t) ringSpareFloats, 0.0f);

    // Ring k starts 16 x (n_k mod 64) floats after k x (ring + 1024), counted from the first
    // 4096-byte boundary inside the storage.
    float* const base = storage.data() + staggeredOffset (storage.data(), 0);

    for (int k = 0; k < numRings; ++k)
    {
        // The counter is shared across banks and advances once per ring, so successive rings and
        // banks get different offsets within a 64-step cycle.
        const int n = staggerCounter++;
        rings[k] = base + (size_t) k * ((size_t) ringLength + ringSpareFloats) + (size_t) (16 * (n % 64));
    }

    // The mask only wraps indices correctly if the ring length is a power of two: a length of 4096
    // gives mask 4095, and index 4097 & 4095 is 1.
    mask = ringLength - 1;
    writeIndex = 0;
}

void DelayLineBank::clear() noexcept
{
    for (auto* ring : rings)
        if (ring != nullptr)
            std::fill (ring, ring + mask + 1, 0.0f);

    writeIndex = 0;
}

void DelayLineBank::copyFrom (const DelayLineBank& source) noexcept
{
    // With rings of different lengths, only the shorter length is copied, so neither ring is
    // overrun.
    const int n = std::min (mask, source.mask) + 1;

    for (int k = 0; k < numRings; ++k)
        if (rings[k] != nullptr && source.rings[k] != nullptr)
            std::memcpy (rings[k], source.rings[k], sizeof (float) * (size_t) n);

    // Masking keeps the index inside this bank's ring: a source index of 3000 with a mask of 2047
    // becomes 952.
    writeIndex = source.writeIndex & mask;
}

#if QUARNA_WIDE_KERNELS
namespace
{
// Sixteen rows into sixteen sixteen-sample runs, one per ring, on processors with AVX-512: a
// quarter of the stores of the four-sample runs.
QUARNA_TARGET_AVX512 void writeSixteenRows (float* const* rings, int position, const float* rows) noexcept
{
    __m512 x[16];

    for (int n = 0; n < 16; ++n)
        x[n] = _mm512_loadu_ps (rows + 16 * n);

    transpose16 (x);

    for (int k = 0; k < 16; ++k)
        _mm512_storeu_ps (rings[k] + position, x[k]);
}
} // namespace
#endif

QUARNA_AVX2_CLONES void DelayLineBank::writeBlock (int position, const float* rows, int count) noexcept
{
    int n = 0;

    // The vector paths run only when the whole block lies inside the ring. With mask 4095,
    // position 4094 and count 4, the block ends at 4097, so every sample goes through the masked
    // loop, to indices 4094, 4095, 0 and 1.
    if (position >= 0 && position + count - 1 <= mask)
    {
#if QUARNA_WIDE_KERNELS
        if (hasAvx512())
            for (; n + 16 <= count; n += 16)
                writeSixteenRows (rings, position + n, rows + n * numRings);
#endif

        for (; n + 4 <= count; n += 4)
        {
            const float* r = rows + n * numRings;

            // Lines are taken four at a time, which relies on numRings being a multiple of four.
            for (int k = 0; k < numRings; k += 4)
            {
                auto a = Float4::load (r + k);
                auto b = Float4::load (r + numRings + k);
                auto c = Float4::load (r + 2 * numRings + k);
                auto d = Float4::load (r + 3 * numRings + k);
                Float4::transpose (a, b, c, d);
                a.store (rings[k] + position + n);
                b.store (rings[k + 1] + position + n);
                c.store (rings[k + 2] + position + n);
                d.store (rings[k + 3] + position + n);
            }
        }
    }

    for (; n < count; ++n)
    {
        const int p = (position + n) & mask;
        const float* r = rows + n * numRings;

        for (int k = 0; k < numRings; ++k)
            rings[k][p] = r[k];
    }

    // The next block goes on where this one ended: ask for its cache lines now, so that its
    // stores do not wait for them (a hint only; nothing is read or written).
    const int next = (position + count) & mask;

    for (int k = 0; k < numRings; ++k)
        prefetchRingRun<true> (rings[k], mask, next, count);
}

void DelayLineBank::gatherSix (int ring, int firstSample, const std::int32_t* wholeDelays, int lanes, float* out) const noexcept
{
    const float* x = rings[ring];

    for (int i = 0; i < lanes; ++i)
    {
        // Node m sits at delay whole - 2 + m, so the six nodes run from two samples newer to three
        // samples older than the whole delay.
        const int p = writeIndex + firstSample + i - wholeDelays[i] + 2;

        for (int m = 0; m < 6; ++m)
            out[m * lanes + i] = x[(p - m) & mask];
    }
}

void DelayLineBank::addTap (int ring, int tap, float gain, int count, float* out) const noexcept
{
    // start is the oldest sample of the run. With mask 4095, writeIndex 10, tap 3 and count 16,
    // start is 7 - 15 = -8, so the run wraps through indices 4088..4095 and 0..7.
    const int start = ((writeIndex - tap) & mask) - count + 1;
    const float* x = rings[ring];

    if (start >= 0)
    {
        for (int i = 0; i < count; ++i)
            out[i] += gain * x[start + i];

        return;
    }

    for (int i = 0; i < count; ++i)
        out[i] += gain * x[(start + i) & mask];
}

float DelayLineBank::readLinear (int ring, int n, float delay) const noexcept
{
    // Truncation equals floor only for delays of zero or more. A delay of 2.25 gives whole 2 and
    // fraction 0.25, so the result is 0.75 a + 0.25 b.
    const auto whole = (std::int32_t) delay;
    const float fraction = delay - (float) whole;
    const float* x = rings[ring];
    const float a = x[(writeIndex + n - whole) & mask];
    const float b = x[(writeIndex + n - whole - 1) & mask];
    return a + fraction * (b - a);
}
