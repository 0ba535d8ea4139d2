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
        const int n = staggerCounter++;
        rings[k] = base + (size_t) k * ((size_t) ringLength + ringSpareFloats) + (size_t) (16 * (n % 64));
    }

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
    const int n = std::min (mask, source.mask) + 1;

    for (int k = 0; k < numRings; ++k)
        if (rings[k] != nullptr && source.rings[k] != nullptr)
            std::memcpy (rings[k], source.rings[k], sizeof (float) * (size_t) n);

    writeIndex = source.writeIndex & mask;
}

#if QUARNA_WIDE_KERNELS
namespace
{
// Sixteen rows into sixteen sixteen-sample runs, one per ring (a 16 x 16 transposition), on
// processors with AVX-512: a quarter of the stores of the four-sample runs. (The masked forms of
// the shuffles: GCC's plain forms read an undefined vector.)
QUARNA_TARGET_AVX512 void writeSixteenRows (float* const* rings, int position, const float* rows) noexcept
{
    __m512 r[16], t[16];

    for (int k = 0; k < 16; ++k)
        r[k] = _mm512_loadu_ps (rows + 16 * k);

    for (int k = 0; k < 16; k += 2)
    {
        t[k] = _mm512_maskz_unpacklo_ps (0xFFFF, r[k], r[k + 1]);
        t[k + 1] = _mm512_maskz_unpackhi_ps (0xFFFF, r[k], r[k + 1]);
    }

    for (int k = 0; k < 16; k += 4)
        for (int j = 0; j < 2; ++j)
        {
            const __m512d a = _mm512_castps_pd (t[k + j]), b = _mm512_castps_pd (t[k + j + 2]);
            r[k + 2 * j] = _mm512_castpd_ps (_mm512_maskz_unpacklo_pd (0xFF, a, b));
            r[k + 2 * j + 1] = _mm512_castpd_ps (_mm512_maskz_unpackhi_pd (0xFF, a, b));
        }

    // r[4q + c] now holds, in 128-bit lane l, rows 4q .. 4q + 3 of ring 4l + c.
    for (int q = 0; q < 4; q += 2)
        for (int c = 0; c < 4; ++c)
        {
            t[4 * q + c] = _mm512_maskz_shuffle_f32x4 (0xFFFF, r[4 * q + c], r[4 * (q + 1) + c], _MM_SHUFFLE (2, 0, 2, 0));
            t[4 * (q + 1) + c] = _mm512_maskz_shuffle_f32x4 (0xFFFF, r[4 * q + c], r[4 * (q + 1) + c], _MM_SHUFFLE (3, 1, 3, 1));
        }

    for (int c = 0; c < 4; ++c)
        for (int l = 0; l < 2; ++l)
        {
            // Rings 4 (2m + l) + c gather rows 0..15 from t[c], t[4 + c], t[8 + c], t[12 + c].
            const __m512 low = _mm512_maskz_shuffle_f32x4 (0xFFFF, t[4 * l + c], t[4 * (l + 2) + c], _MM_SHUFFLE (2, 0, 2, 0));
            const __m512 high = _mm512_maskz_shuffle_f32x4 (0xFFFF, t[4 * l + c], t[4 * (l + 2) + c], _MM_SHUFFLE (3, 1, 3, 1));
            _mm512_storeu_ps (rings[4 * l + c] + position, low);
            _mm512_storeu_ps (rings[4 * (l + 2) + c] + position, high);
        }
}
} // namespace
#endif

QUARNA_AVX2_CLONES void DelayLineBank::writeBlock (int position, const float* rows, int count) noexcept
{
    int n = 0;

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
        const int p = writeIndex + firstSample + i - wholeDelays[i] + 2;

        for (int m = 0; m < 6; ++m)
            out[m * lanes + i] = x[(p - m) & mask];
    }
}

void DelayLineBank::addTap (int ring, int tap, float gain, int count, float* out) const noexcept
{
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
    const auto whole = (std::int32_t) delay;
    const float fraction = delay - (float) whole;
    const float* x = rings[ring];
    const float a = x[(writeIndex + n - whole) & mask];
    const float b = x[(writeIndex + n - whole - 1) & mask];
    return a + fraction * (b - a);
}
