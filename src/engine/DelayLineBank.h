#pragma once

#include "engine/Float4.h"
#include "engine/RingPlacement.h"

#include <cstdint>
#include <vector>

/** Sixteen delay rings of equal power-of-two length that share one write position: the late
    lines, their short stages and the tap lines.

    Delay convention of the block operations: during a block of output samples n = 0, 1, ...
    counted from `writeIndex` at the start of the block, the sample at delay d before output
    sample n is rings[k][(writeIndex + n - d) & mask]. The block's own samples are written only
    after it has been read, and the caller advances `writeIndex` after the write.

    Rows are sample-major: row n holds sixteen floats, the sample of time n for lines 0..15.
*/
class DelayLineBank
{
public:
    static constexpr int numRings = 16;

    DelayLineBank() = default;
    DelayLineBank (const DelayLineBank&) = delete;
    DelayLineBank& operator= (const DelayLineBank&) = delete;

    /** Sizes every ring for delays up to `length` samples (power of two of at least length + 4)
        and staggers ring k with the counter's next value; the counter advances sixteen times.
    */
    void allocate (int length, int& staggerCounter);

    /** Silence in every ring and write index 0. */
    void clear() noexcept;

    /** Copies, for each ring, the first min(mask, source mask) + 1 samples, and the source's
        write index.
    */
    void copyFrom (const DelayLineBank& source) noexcept;

    int getLength() const noexcept   { return mask + 1; }

    void advance (int count) noexcept { writeIndex = (writeIndex + count) & mask; }

    /** rings[k][(position + n) & mask] = rows[n * 16 + k] for n < count. Groups of four rows are
        stored as four-sample runs (a 4 x 4 transposition per group of four lines) when the block
        does not wrap; the rest sample by sample through the mask.
    */
    void writeBlock (int position, const float* rows, int count) noexcept;

    /** Six-point Lagrange read of four consecutive output samples of one ring: lane i is ring
        `ring` read at the fractional delay delays[i] (>= 0) for output sample firstSample + i.
        The six nodes lie at delays g - 2 .. g + 3 around the whole part g; f = 0 returns the
        sample at delay g exactly and any polynomial of degree five or less is reproduced.
    */
    Float4 readLagrange4 (int ring, int firstSample, const float* delays) const noexcept;

    /** The same read with the four delays in a vector. */
    Float4 readLagrange4 (int ring, int firstSample, Float4 delays) const noexcept;

    /** The wrap-safe node fetch of `readLagrange4`: out[m * lanes + i] =
        rings[ring][(writeIndex + firstSample + i - wholeDelays[i] + 2 - m) & mask], m = 0..5.
    */
    void gatherSix (int ring, int firstSample, const std::int32_t* wholeDelays, int lanes, float* out) const noexcept;

    /** The six Lagrange weights, for node offsets -2..3, at four fractions. */
    static void lagrangeWeights (Float4 f, Float4 (&weights)[6]) noexcept;

    /** Integer tap over a block just written and advanced (the one-sample convention of
        `DelayLine::addTap`): out[n] += gain x rings[ring][writeIndex - count + n - (tap - 1)].
    */
    void addTap (int ring, int tap, float gain, int count, float* out) const noexcept;

    /** Linear read of output sample n at delay d: rings[ring] between delays floor d and
        floor d + 1 (same delay convention as `readLagrange4`).
    */
    float readLinear (int ring, int n, float delay) const noexcept;

    RingStorage storage;   // 16 x ring length + 17408 floats
    float* rings[numRings] = {};
    std::int32_t mask = 0;
    std::int32_t writeIndex = 0;
};

// The read is the late network's inner loop: defined here so that it inlines.
inline void DelayLineBank::lagrangeWeights (Float4 f, Float4 (&weights)[6]) noexcept
{
    // L_j(f) over the nodes j = -2..3 is the product of (f - i) for every other node i, over
    // the product of (j - i). Prefix and suffix products share the factors.
    const auto one = Float4::set1 (1.0f);
    const auto a = f + Float4::set1 (2.0f);
    const auto b = f + one;
    const auto c = f;
    const auto d = f - one;
    const auto e = f - Float4::set1 (2.0f);
    const auto h = f - Float4::set1 (3.0f);

    const auto ab = a * b;
    const auto abc = ab * c;
    const auto abcd = abc * d;
    const auto eh = e * h;
    const auto deh = d * eh;
    const auto cdeh = c * deh;

    weights[0] = (b * cdeh) * Float4::set1 (-1.0f / 120.0f);
    weights[1] = (a * cdeh) * Float4::set1 (1.0f / 24.0f);
    weights[2] = (ab * deh) * Float4::set1 (-1.0f / 12.0f);
    weights[3] = (abc * eh) * Float4::set1 (1.0f / 12.0f);
    weights[4] = (abcd * h) * Float4::set1 (-1.0f / 24.0f);
    weights[5] = (abcd * e) * Float4::set1 (1.0f / 120.0f);
}

inline Float4 DelayLineBank::readLagrange4 (int ring, int firstSample, const float* delays) const noexcept
{
    return readLagrange4 (ring, firstSample, Float4::load (delays));
}

inline Float4 DelayLineBank::readLagrange4 (int ring, int firstSample, Float4 delays) const noexcept
{
    alignas (16) std::int32_t whole[4];
    Float4 fraction;

#if QUARNA_FLOAT4_SSE
    const __m128i truncated = _mm_cvttps_epi32 (delays.v);
    _mm_store_si128 (reinterpret_cast<__m128i*> (whole), truncated);
    fraction = { _mm_sub_ps (delays.v, _mm_cvtepi32_ps (truncated)) };
#else
    alignas (16) float d[4], fr[4];
    delays.store (d);

    for (int i = 0; i < 4; ++i)
    {
        whole[i] = (std::int32_t) d[i];
        fr[i] = d[i] - (float) whole[i];
    }

    fraction = Float4::load (fr);
#endif

    Float4 w[6];
    lagrangeWeights (fraction, w);

    const float* x = rings[ring];

#if QUARNA_FLOAT4_SSE
    const bool sameWhole = _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (truncated, _mm_shuffle_epi32 (truncated, 0)))) == 0xF;
#else
    const bool sameWhole = whole[0] == whole[1] && whole[0] == whole[2] && whole[0] == whole[3];
#endif

    if (sameWhole)
    {
        // Fast path: the four lanes' nodes are overlapping runs q - m .. q - m + 3.
        const int q = (firstSample + writeIndex - whole[0] + 2) & mask;

        if (q >= 5 && q + 3 <= mask)
        {
            auto sum = w[0] * Float4::load (x + q);
            sum += w[1] * Float4::load (x + q - 1);
            sum += w[2] * Float4::load (x + q - 2);
            sum += w[3] * Float4::load (x + q - 3);
            sum += w[4] * Float4::load (x + q - 4);
            sum += w[5] * Float4::load (x + q - 5);
            return sum;
        }
    }

    float nodes[6 * 4];
    gatherSix (ring, firstSample, whole, 4, nodes);

    auto sum = w[0] * Float4::load (nodes);

    for (int m = 1; m < 6; ++m)
        sum += w[m] * Float4::load (nodes + 4 * m);

    return sum;
}
