#include "DelayModulatorBank.h"

#include "engine/EngineRandom.h"
#include "engine/Float4.h"
#include "engine/Float8.h"
#include "engine/VectorUnits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

constexpr std::uint32_t DelayModulatorBank::seedBase[4];
constexpr std::uint32_t DelayModulatorBank::seedStep[4];

const float modulationRateGrid[7] { 0.11627907f, 0.23255814f, 0.46511629f, 1.0f, 2.3255813f, 4.6511626f, 6.9767442f };
const float chorusRateFactors[7] { 0.66f, 0.76f, 0.69f, 1.0f, 1.18f, 1.18f, 0.96f };
const float modulationRateFactors[7] { 0.8f, 0.92f, 0.88f, 1.0f, 1.32f, 1.51f, 1.88f };

namespace
{
inline std::uint32_t nextRandom (std::uint32_t x) noexcept
{
    EngineRandom random { x };
    return random.next();
}

inline float uniformBipolar (std::uint32_t x) noexcept { return EngineRandom::bipolar (x); }

#if defined(__GNUC__) || defined(__clang__)
typedef float Lanes8 __attribute__ ((vector_size (32)));
typedef std::int32_t Counts8 __attribute__ ((vector_size (32)));

// The samples all sixteen curves certainly pass without a wrap, less two for rounding, from 0 to
// `wanted`: counted in floating point, eight curves per vector, and capped before the conversion,
// so a tiny rate stays within the integers. A curve at rest (rate 0) never wraps.
inline int samplesBeforeAnyWrap (const float* phase, const float* rate, int wanted) noexcept
{
    const Lanes8 zero {}, one = zero + 1.0f, limit = zero + (float) (wanted + 2);
    Counts8 fewest = Counts8 {} + wanted;

    for (int first = 0; first < 16; first += 8)
    {
        Lanes8 p, r;
        std::memcpy (&p, phase + first, sizeof (p));
        std::memcpy (&r, rate + first, sizeof (r));
        const auto moving = r > zero;
        Lanes8 steps = (one - p) / (moving ? r : one);
        steps = steps < limit ? steps : limit; // a NaN gives the limit
        steps = steps > zero ? steps : zero;
        const Counts8 counts = moving ? __builtin_convertvector (steps, Counts8) - 2 : Counts8 {} + wanted;
        fewest = counts < fewest ? counts : fewest;
    }

    int result = wanted;

    for (int k = 0; k < 8; ++k)
        result = std::min (result, (int) fewest[k]);

    return std::max (result, 0);
}
#else
inline int samplesBeforeAnyWrap (const float* phase, const float* rate, int wanted) noexcept
{
    const float limit = (float) (wanted + 2);
    int fewest = wanted;

    for (int k = 0; k < 16; ++k)
        if (rate[k] > 0.0f)
            fewest = std::min (fewest, (int) std::max (0.0f, std::min ((1.0f - phase[k]) / rate[k], limit)) - 2);

    return std::max (fewest, 0);
}
#endif
} // namespace

void DelayModulatorBank::reset (int blockIndex) noexcept
{
    const int b = std::clamp (blockIndex, 0, 3);

    for (int k = 0; k < 16; ++k)
    {
        std::uint32_t x = seedBase[b] + (std::uint32_t) k * seedStep[b];
        x = nextRandom (x); y0[k] = uniformBipolar (x);
        x = nextRandom (x); y1[k] = uniformBipolar (x);
        x = nextRandom (x); y2[k] = uniformBipolar (x);
        x = nextRandom (x); y3[k] = uniformBipolar (x);
        randomState[k] = x;
        phase[k] = (float) k / 16.0f;
    }

    coefficientsStale = 0xFFFF;
}

namespace
{
// `count` samples of the curves, none of them wrapping: both halves of the curves in one loop, so
// that their two running phases (each a chain of additions) advance side by side.
inline void runFreely8 (DelayModulatorBank& bank, DelayModulatorBank::Row* out, int count) noexcept
{
    const Float8 half = Float8::set1 (0.5f);
    Float8 t0 = Float8::load (bank.phase), t1 = Float8::load (bank.phase + 8);
    const Float8 r0 = Float8::load (bank.rate), r1 = Float8::load (bank.rate + 8);
    const Float8 a0 = Float8::load (bank.c1), b0 = Float8::load (bank.c2), c0 = Float8::load (bank.c3), y0v = Float8::load (bank.y1);
    const Float8 a1 = Float8::load (bank.c1 + 8), b1 = Float8::load (bank.c2 + 8), c1v = Float8::load (bank.c3 + 8);
    const Float8 y1v = Float8::load (bank.y1 + 8);

    for (int m = 0; m < count; ++m)
    {
        t0 += r0;
        t1 += r1;
        (y0v + half * t0 * (a0 + t0 * (b0 + t0 * c0))).store (out[m]);
        (y1v + half * t1 * (a1 + t1 * (b1 + t1 * c1v))).store (out[m] + 8);
    }

    t0.store (bank.phase);
    t1.store (bank.phase + 8);
}

#if QUARNA_WIDE_KERNELS
// `count` samples of all sixteen curves in one vector on processors with AVX-512, none of them
// wrapping: each lane's phase and cubic as in the eight-lane loop.
QUARNA_TARGET_AVX512 void runFreely16 (DelayModulatorBank& bank, DelayModulatorBank::Row* out, int count) noexcept
{
    const __m512 half = _mm512_set1_ps (0.5f), rate = _mm512_loadu_ps (bank.rate);
    const __m512 c1 = _mm512_loadu_ps (bank.c1), c2 = _mm512_loadu_ps (bank.c2), c3 = _mm512_loadu_ps (bank.c3);
    const __m512 y1 = _mm512_loadu_ps (bank.y1);
    __m512 t = _mm512_loadu_ps (bank.phase);

    for (int m = 0; m < count; ++m)
    {
        t = _mm512_add_ps (t, rate);
        const __m512 cubic = _mm512_add_ps (c1, _mm512_mul_ps (t, _mm512_add_ps (c2, _mm512_mul_ps (t, c3))));
        _mm512_storeu_ps (out[m], _mm512_add_ps (y1, _mm512_mul_ps (_mm512_mul_ps (half, t), cubic)));
    }

    _mm512_storeu_ps (bank.phase, t);
}
#endif
} // namespace

QUARNA_AVX2_CLONES void DelayModulatorBank::process (Row* out, int count) noexcept
{
    int n = 0;

    while (n < count)
    {
        // Samples that certainly pass without a wrap (with a margin for rounding) run as a plain
        // vector loop; the sample after them takes the full step with the wrap test.
        const int free = coefficientsStale != 0 ? 0 : samplesBeforeAnyWrap (phase, rate, count - n);

        if (free > 0)
        {
#if QUARNA_WIDE_KERNELS
            if (hasAvx512())
                runFreely16 (*this, out + n, free);
            else
#endif
                runFreely8 (*this, out + n, free);

            n += free;
        }

        if (n < count)
            step (out[n++]);
    }
}

void DelayModulatorBank::step (float* out) noexcept
{
    const Float4 half = Float4::set1 (0.5f);

    for (int g = 0; g < 4; ++g)
        (Float4::load (phase + 4 * g) + Float4::load (rate + 4 * g)).store (phase + 4 * g);

    int wrapped = 0;

    for (int k = 0; k < 16; ++k)
        wrapped |= (phase[k] >= 1.0f ? 1 : 0) << k;

    if ((wrapped | coefficientsStale) != 0)
    {
        const int groups = wrapped | coefficientsStale;
        coefficientsStale = 0;

        for (int k = 0; k < 16; ++k)
        {
            if ((wrapped & (1 << k)) == 0)
                continue;

            y0[k] = y1[k];
            y1[k] = y2[k];
            y2[k] = y3[k];
            phase[k] -= 1.0f;
            randomState[k] = nextRandom (randomState[k]);
            y3[k] = uniformBipolar (randomState[k]);
        }

        for (int g = 0; g < 4; ++g)
        {
            if ((groups & (0xF << (4 * g))) == 0)
                continue;

            for (int k = 4 * g; k < 4 * g + 4; ++k)
            {
                c1[k] = y2[k] - y0[k];
                c2[k] = 2.0f * y0[k] - 5.0f * y1[k] + 4.0f * y2[k] - y3[k];
                c3[k] = y3[k] + 3.0f * (y1[k] - y2[k]) - y0[k];
            }
        }
    }

    for (int g = 0; g < 4; ++g)
    {
        const Float4 t = Float4::load (phase + 4 * g);
        const Float4 cubic = Float4::load (c1 + 4 * g)
                           + t * (Float4::load (c2 + 4 * g) + t * Float4::load (c3 + 4 * g));
        (Float4::load (y1 + 4 * g) + half * t * cubic).store (out + 4 * g);
    }
}

float modulationRateFactor (const float (&table)[7], float x) noexcept
{
    const float xc = std::clamp (x, modulationRateGrid[0], modulationRateGrid[6]);
    int i = 5;

    for (int s = 0; s <= 5; ++s)
        if (xc <= modulationRateGrid[s + 1])
        {
            i = s;
            break;
        }

    const float position = std::log (xc / modulationRateGrid[i]) / std::log (modulationRateGrid[i + 1] / modulationRateGrid[i]);
    return std::exp (std::log (table[i]) + position * (std::log (table[i + 1]) - std::log (table[i])));
}

namespace
{
// Sine and cosine by their Taylor series up to the seventh and eighth powers; the rotation angles
// stay small, and this avoids sixteen library calls per sample. Eight angles per vector.
inline void sineCosine (Float8 theta, Float8& s, Float8& c) noexcept
{
    const Float8 t2 = theta * theta;
    s = theta * (Float8::set1 (1.0f) - t2 * (Float8::set1 (1.0f / 6.0f)
                 - t2 * (Float8::set1 (1.0f / 120.0f) - t2 * Float8::set1 (1.0f / 5040.0f))));
    c = Float8::set1 (1.0f) - t2 * (Float8::set1 (0.5f) - t2 * (Float8::set1 (1.0f / 24.0f)
                 - t2 * (Float8::set1 (1.0f / 720.0f) - t2 * Float8::set1 (1.0f / 40320.0f))));
}

inline void rotatePair (Float4& a, Float4& b, Float4 c, Float4 s) noexcept
{
    const Float4 na = c * a - s * b;
    const Float4 nb = s * a + c * b;
    a = na;
    b = nb;
}

inline void rotateRow (float* row, const Float4 (&c)[4], const Float4 (&s)[4]) noexcept
{
    Float4 x0 = Float4::load (row), x1 = Float4::load (row + 4), x2 = Float4::load (row + 8), x3 = Float4::load (row + 12);
    rotatePair (x0, x2, c[0], s[0]); // lines j and j + 8 by the angles of 0..7
    rotatePair (x1, x3, c[1], s[1]);
    rotatePair (x0, x1, c[2], s[2]); // t and t + 4 by the angles of 8..11
    rotatePair (x2, x3, c[3], s[3]); // 8 + t and 12 + t by the angles of 12..15
    x0.store (row);
    x1.store (row + 4);
    x2.store (row + 8);
    x3.store (row + 12);
}
} // namespace

#if QUARNA_WIDE_KERNELS
namespace
{
// The same with a whole row of sixteen lines per vector on processors with AVX-512: the sixteen
// angles' series at once, then each level of rotations as x c + x' s' with x' the row's groups
// swapped (the partner of each line) and s' the sines negated where the pair's first line takes
// c x - s x'. A sum is the same whichever way round it is added, and x + (-y) rounds as x - y,
// so every lane gets the bits of rotateRow. (The masked shuffles: GCC's plain forms read an
// undefined vector.)
QUARNA_TARGET_AVX512 inline __m512 negateGroups (__m512 x, __mmask16 lanes) noexcept
{
    return _mm512_castsi512_ps (_mm512_mask_xor_epi32 (_mm512_castps_si512 (x), lanes, _mm512_castps_si512 (x),
                                                       _mm512_set1_epi32 (std::numeric_limits<std::int32_t>::min())));
}

// Both levels of rotations of one row (c1, s1 for lines j and j + 8; c2, s2 for t and t + 4, 8 + t
// and 12 + t).
QUARNA_TARGET_AVX512 inline void rotateRow16 (float* row, __m512 c1, __m512 s1, __m512 c2, __m512 s2) noexcept
{
    __m512 x = _mm512_loadu_ps (row);
    x = _mm512_add_ps (_mm512_mul_ps (c1, x), _mm512_mul_ps (s1, _mm512_maskz_shuffle_f32x4 (0xFFFF, x, x, _MM_SHUFFLE (1, 0, 3, 2))));
    x = _mm512_add_ps (_mm512_mul_ps (c2, x), _mm512_mul_ps (s2, _mm512_maskz_shuffle_f32x4 (0xFFFF, x, x, _MM_SHUFFLE (2, 3, 0, 1))));
    _mm512_storeu_ps (row, x);
}

QUARNA_TARGET_AVX512 void rotateLineRows16 (float (*rows)[16], float (*calmRows)[16], const float (*angleRows)[16], int count,
                                            float depth) noexcept
{
    const __m512 d = _mm512_set1_ps (depth), one = _mm512_set1_ps (1.0f);
    const __m512 sine3 = _mm512_set1_ps (1.0f / 6.0f), sine5 = _mm512_set1_ps (1.0f / 120.0f), sine7 = _mm512_set1_ps (1.0f / 5040.0f);
    const __m512 cosine2 = _mm512_set1_ps (0.5f), cosine4 = _mm512_set1_ps (1.0f / 24.0f);
    const __m512 cosine6 = _mm512_set1_ps (1.0f / 720.0f), cosine8 = _mm512_set1_ps (1.0f / 40320.0f);

    for (int n = 0; n < count; ++n)
    {
        const __m512 theta = _mm512_mul_ps (d, _mm512_loadu_ps (angleRows[n]));
        const __m512 t2 = _mm512_mul_ps (theta, theta);
        const __m512 sinePart = _mm512_sub_ps (sine5, _mm512_mul_ps (t2, sine7));
        const __m512 sine = _mm512_mul_ps (theta, _mm512_sub_ps (one, _mm512_mul_ps (t2, _mm512_sub_ps (sine3, _mm512_mul_ps (t2, sinePart)))));
        const __m512 cosinePart = _mm512_sub_ps (cosine4, _mm512_mul_ps (t2, _mm512_sub_ps (cosine6, _mm512_mul_ps (t2, cosine8))));
        const __m512 cosine = _mm512_sub_ps (one, _mm512_mul_ps (t2, _mm512_sub_ps (cosine2, _mm512_mul_ps (t2, cosinePart))));

        // Lines j and j + 8 by the angles of 0..7; then t and t + 4 by those of 8..11, 8 + t and
        // 12 + t by those of 12..15.
        const __m512 c1 = _mm512_maskz_shuffle_f32x4 (0xFFFF, cosine, cosine, _MM_SHUFFLE (1, 0, 1, 0));
        const __m512 s1 = negateGroups (_mm512_maskz_shuffle_f32x4 (0xFFFF, sine, sine, _MM_SHUFFLE (1, 0, 1, 0)), 0x00FF);
        const __m512 c2 = _mm512_maskz_shuffle_f32x4 (0xFFFF, cosine, cosine, _MM_SHUFFLE (3, 3, 2, 2));
        const __m512 s2 = negateGroups (_mm512_maskz_shuffle_f32x4 (0xFFFF, sine, sine, _MM_SHUFFLE (3, 3, 2, 2)), 0x0F0F);

        rotateRow16 (rows[n], c1, s1, c2, s2);

        if (calmRows != nullptr)
            rotateRow16 (calmRows[n], c1, s1, c2, s2);
    }
}
} // namespace
#endif

QUARNA_AVX2_CLONES void rotateLineRows (float (*rows)[16], float (*calmRows)[16], const float (*angleRows)[16], int count,
                     float depth) noexcept
{
#if QUARNA_WIDE_KERNELS
    if (hasAvx512())
    {
        rotateLineRows16 (rows, calmRows, angleRows, count, depth);
        return;
    }
#endif

    // The rows' angles are one contiguous run of values: their sines and cosines are taken first,
    // eight at a time, for up to 32 rows, then the rows are rotated.
    constexpr int rowsPerPass = 32;
    alignas (32) float sines[rowsPerPass][16], cosines[rowsPerPass][16];
    const Float8 d = Float8::set1 (depth);

    for (int first = 0; first < count; first += rowsPerPass)
    {
        const int rowCount = std::min (rowsPerPass, count - first);
        const float* angles = angleRows[first];

        for (int i = 0; i < 16 * rowCount; i += 8)
        {
            Float8 s, c;
            sineCosine (d * Float8::load (angles + i), s, c);
            s.store (sines[0] + i);
            c.store (cosines[0] + i);
        }

        for (int n = 0; n < rowCount; ++n)
        {
            Float4 c[4], s[4];

            for (int g = 0; g < 4; ++g)
            {
                s[g] = Float4::load (sines[n] + 4 * g);
                c[g] = Float4::load (cosines[n] + 4 * g);
            }

            rotateRow (rows[first + n], c, s);

            if (calmRows != nullptr)
                rotateRow (calmRows[first + n], c, s);
        }
    }
}
