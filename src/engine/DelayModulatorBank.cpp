#include "DelayModulatorBank.h"

#include "engine/EngineRandom.h"
#include "engine/Float4.h"
#include "engine/Float8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Eight curves' samples before a wrap, less two for rounding, from 0 to `wanted`: counted in
// floating point and capped before the conversion, so a tiny rate stays within the integers. A
// curve at rest (rate 0) never wraps.
inline Counts8 samplesBeforeWrap (const float* phase, const float* rate, int wanted) noexcept
{
    Lanes8 p, r;
    std::memcpy (&p, phase, sizeof (p));
    std::memcpy (&r, rate, sizeof (r));
    const Lanes8 zero {}, one = zero + 1.0f, limit = zero + (float) (wanted + 2);
    const auto moving = r > zero;
    Lanes8 steps = (one - p) / (moving ? r : one);
    steps = steps < limit ? steps : limit; // a NaN gives the limit
    steps = steps > zero ? steps : zero;
    const Counts8 counts = __builtin_convertvector (steps, Counts8) - 2;
    return moving ? counts : Counts8 {} + wanted;
}

// The samples all sixteen curves certainly pass without a wrap, at most `wanted`.
inline int samplesBeforeAnyWrap (const float* phase, const float* rate, int wanted) noexcept
{
    const Counts8 a = samplesBeforeWrap (phase, rate, wanted), b = samplesBeforeWrap (phase + 8, rate + 8, wanted);
    const Counts8 m = a < b ? a : b;
    int fewest = wanted;

    for (int k = 0; k < 8; ++k)
        fewest = std::min (fewest, (int) m[k]);

    return std::max (fewest, 0);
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
            // Both halves of the curves in one loop, so that their two running phases (each a
            // chain of additions) advance side by side.
            const Float8 half = Float8::set1 (0.5f);
            Float8 t0 = Float8::load (phase), t1 = Float8::load (phase + 8);
            const Float8 r0 = Float8::load (rate), r1 = Float8::load (rate + 8);
            const Float8 a0 = Float8::load (c1), b0 = Float8::load (c2), c0 = Float8::load (c3), y0v = Float8::load (y1);
            const Float8 a1 = Float8::load (c1 + 8), b1 = Float8::load (c2 + 8), c1v = Float8::load (c3 + 8);
            const Float8 y1v = Float8::load (y1 + 8);

            for (int m = n; m < n + free; ++m)
            {
                t0 += r0;
                t1 += r1;
                (y0v + half * t0 * (a0 + t0 * (b0 + t0 * c0))).store (out[m]);
                (y1v + half * t1 * (a1 + t1 * (b1 + t1 * c1v))).store (out[m] + 8);
            }

            t0.store (phase);
            t1.store (phase + 8);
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

QUARNA_AVX2_CLONES void rotateLineRows (float (*rows)[16], float (*calmRows)[16], const float (*angleRows)[16], int count,
                     float depth) noexcept
{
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
