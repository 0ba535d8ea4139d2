#include "engine/ReverbEngine.h"

#include "engine/CachePrefetch.h"
#include "engine/Float4.h"
#include "engine/Float8.h"
#include "engine/VectorUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// The late reverb: sixteen feedback lines with modulated delays, per-line damping and decay
// gains, a short all-pass stage per line, a lossless 16 x 16 mixing stage and a stereo pick-up.
//
// Per sample, line k is read from its long line at a modulated fractional delay; the read goes to
// the pick-up and through the low and high damping filters; a Schroeder all-pass around the short
// line (coefficient lateCrossMix) follows; then the decay gain, an optional slow rotation between
// lines, the mixing stage and the line input; the result is written back into the long line and
// the all-pass node into the short line.
//
// While calm highs is active a second copy runs on its own lines and states with the same input
// and coefficients, except that the slow modulation moves it only 0.6 as far; the signal path takes
// the highs of the tail from it. During a size crossfade every read blends the old and new lengths
// with a decorrelated cross term so that the power stays constant through the fade.
//
// The network works in chunks no longer than its shortest line less eight samples (at most 32), so
// no read reaches a sample the chunk itself writes.

namespace
{
// sin (2 x the mixing angle at the default density): the rotation depth is relative to it.
const float rotationNormaliser = std::sin (0.59726006f);

constexpr float calmSlowFactor = 0.6f;      // the calm copy's share of the slow modulation
constexpr float readFloor = 40.0f;          // no read is shorter than this (or the line itself)
constexpr float rotationDepthStep = 0.0002f;

const float pickupLeft[16] { 1, 1, 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, -1, -1, -1, -1 };
const float pickupRight[16] { 1, -1, -1, 1, 1, -1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1 };

inline float lineSpread (int k) noexcept
{
    const double x = (k + 1) * 0.618034;
    return (float) (0.6 + 0.8 * (x - std::floor (x)));
}

inline float moveToward (float current, float target, float step) noexcept
{
    if (current < target)
        return std::min (current + step, target);
    if (current > target)
        return std::max (current - step, target);
    return target; // equal, or a NaN on either side
}

inline bool differs (float a, float b) noexcept { return ! (a == b); }

using Row = float[16];
constexpr int chunkRows = 32; // a chunk's padded length never exceeds 32
using LineBlock = float[16][chunkRows];

#if QUARNA_WIDE_KERNELS
// Sixteen rows (or lines) at a time on processors with AVX-512; gives the rows done.
QUARNA_TARGET_AVX512 int rowsToLines16 (const Row* rows, LineBlock& lines, int padded) noexcept
{
    int i = 0;

    for (; i + 16 <= padded; i += 16)
    {
        __m512 x[16];

        for (int n = 0; n < 16; ++n)
            x[n] = _mm512_loadu_ps (rows[i + n]);

        transpose16 (x);

        for (int k = 0; k < 16; ++k)
            _mm512_storeu_ps (lines[k] + i, x[k]);
    }

    return i;
}

QUARNA_TARGET_AVX512 int linesToRows16 (const LineBlock& lines, Row* rows, int padded) noexcept
{
    int i = 0;

    for (; i + 16 <= padded; i += 16)
    {
        __m512 x[16];

        for (int k = 0; k < 16; ++k)
            x[k] = _mm512_loadu_ps (lines[k] + i);

        transpose16 (x);

        for (int n = 0; n < 16; ++n)
            _mm512_storeu_ps (rows[i + n], x[n]);
    }

    return i;
}
#endif

// Sample-major rows (rows 0..padded - 1) into line-major blocks, four rows and four lines per step.
QUARNA_AVX2_CLONES void rowsToLines (const Row* rows, LineBlock& lines, int padded) noexcept
{
    int first = 0;

#if QUARNA_WIDE_KERNELS
    if (hasAvx512())
        first = rowsToLines16 (rows, lines, padded);
#endif

    for (int i = first; i < padded; i += 4)
        for (int k = 0; k < 16; k += 4)
        {
            Float4 a = Float4::load (rows[i] + k), b = Float4::load (rows[i + 1] + k);
            Float4 c = Float4::load (rows[i + 2] + k), d = Float4::load (rows[i + 3] + k);
            Float4::transpose (a, b, c, d);
            a.store (lines[k] + i);
            b.store (lines[k + 1] + i);
            c.store (lines[k + 2] + i);
            d.store (lines[k + 3] + i);
        }
}

QUARNA_AVX2_CLONES void linesToRows (const LineBlock& lines, Row* rows, int padded) noexcept
{
    int first = 0;

#if QUARNA_WIDE_KERNELS
    if (hasAvx512())
        first = linesToRows16 (lines, rows, padded);
#endif

    for (int i = first; i < padded; i += 4)
        for (int k = 0; k < 16; k += 4)
        {
            Float4 a = Float4::load (lines[k] + i), b = Float4::load (lines[k + 1] + i);
            Float4 c = Float4::load (lines[k + 2] + i), d = Float4::load (lines[k + 3] + i);
            Float4::transpose (a, b, c, d);
            a.store (rows[i] + k);
            b.store (rows[i + 1] + k);
            c.store (rows[i + 2] + k);
            d.store (rows[i + 3] + k);
        }
}

// One fractional read of four consecutive samples at delays max(length + offset, floor).
inline Float4 readAt (const DelayLineBank& bank, int ring, int first, Float4 length, Float4 offset, Float4 floor) noexcept
{
    return bank.readLagrange4 (ring, first, Float4::max (length + offset, floor));
}

// A read that crossfades between the old and the new length: R(Do) + w (R(Dn) - R(Do)) +
// x (R(Dn + span) - R(Do + span)), with the cross term taken from older, decorrelated samples.
inline Float4 readFading (const DelayLineBank& bank, int ring, int first, Float4 newLength, Float4 oldLength,
                          Float4 offset, Float4 floor, Float4 span, Float4 w, Float4 x) noexcept
{
    const Float4 n = Float4::max (newLength + offset, floor);
    const Float4 o = Float4::max (oldLength + offset, floor);
    const Float4 rn = bank.readLagrange4 (ring, first, n);
    const Float4 ro = bank.readLagrange4 (ring, first, o);
    const Float4 rns = bank.readLagrange4 (ring, first, n + span);
    const Float4 ros = bank.readLagrange4 (ring, first, o + span);
    return ro + w * (rn - ro) + x * (rns - ros);
}

// Damping, short all-pass and decay gain of a chunk of rows: per line, the low then the high
// damping biquad on the long read, then v = y + c short (the sample for the short line) and
// q = (short - c v) x gain (the line's output). Eight lines per vector, the filter states held in
// registers for the whole chunk; lines 0..7 and 8..15 run in the same loop, so that the
// processor overlaps their two recursions.
struct DampedLines8
{
    Float8 lb0, lb1, lb2, la1, la2, hb0, hb1, hb2, ha1, ha2, g;
    Float8 lz1, lz2, hz1, hz2;

    DampedLines8 (const DampingBank& low, const DampingBank& high, const float* gain, int k) noexcept
        : lb0 (Float8::load (low.b0 + k)), lb1 (Float8::load (low.b1 + k)), lb2 (Float8::load (low.b2 + k)),
          la1 (Float8::load (low.a1 + k)), la2 (Float8::load (low.a2 + k)),
          hb0 (Float8::load (high.b0 + k)), hb1 (Float8::load (high.b1 + k)), hb2 (Float8::load (high.b2 + k)),
          ha1 (Float8::load (high.a1 + k)), ha2 (Float8::load (high.a2 + k)), g (Float8::load (gain + k)),
          lz1 (Float8::load (low.z1 + k)), lz2 (Float8::load (low.z2 + k)),
          hz1 (Float8::load (high.z1 + k)), hz2 (Float8::load (high.z2 + k))
    {
    }

    void step (const float* longRow, const float* shortRow, Float8 c, float* v, float* q) noexcept
    {
        const Float8 x = Float8::load (longRow);
        const Float8 y1 = lb0 * x + lz1;
        lz1 = lb1 * x - la1 * y1 + lz2;
        lz2 = lb2 * x - la2 * y1;
        const Float8 y = hb0 * y1 + hz1;
        hz1 = hb1 * y1 - ha1 * y + hz2;
        hz2 = hb2 * y1 - ha2 * y;

        const Float8 s = Float8::load (shortRow);
        const Float8 node = y + c * s;
        node.store (v);
        ((s - c * node) * g).store (q);
    }

    void storeStates (DampingBank& low, DampingBank& high, int k) const noexcept
    {
        lz1.store (low.z1 + k);
        lz2.store (low.z2 + k);
        hz1.store (high.z1 + k);
        hz2.store (high.z2 + k);
    }
};

QUARNA_AVX2_CLONES void processLineRows (const float (*longRows)[16], const float (*shortRows)[16], int count, DampingBank& low,
                      DampingBank& high, float cross, const float* gain, float (*v)[16], float (*q)[16]) noexcept
{
    const Float8 c = Float8::set1 (cross);
    DampedLines8 first (low, high, gain, 0), second (low, high, gain, 8);

    for (int i = 0; i < count; ++i)
    {
        first.step (longRows[i], shortRows[i], c, v[i], q[i]);
        second.step (longRows[i] + 8, shortRows[i] + 8, c, v[i] + 8, q[i] + 8);
    }

    first.storeStates (low, high, 0);
    second.storeStates (low, high, 8);
}

template <typename V>
struct MixCoefficients
{
    V s, c, u, v, a;
};

template <typename V>
inline MixCoefficients<V> makeCoefficients (float angleSin, float angleCos, float rotationCos, float rotationSin,
                                            float allpass) noexcept
{
    return { V::set1 (angleSin), V::set1 (angleCos), V::set1 (rotationCos), V::set1 (rotationSin), V::set1 (allpass) };
}

// First-order all-pass step: y = a x + s, s <- x - a y.
template <typename V>
inline V allpass (V x, V& state, V a) noexcept
{
    const V y = a * x + state;
    state = x - a * y;
    return y;
}

inline void transposeGroups (Float4& a, Float4& b, Float4& c, Float4& d) noexcept { Float4::transpose (a, b, c, d); }
inline void transposeGroups (Float8& a, Float8& b, Float8& c, Float8& d) noexcept { Float8::transposeHalves (a, b, c, d); }

// Mixes one row of sixteen lines, given as its four groups x0..x3 (lines 4q .. 4q + 3), into
// y0..y3. The all-pass states are four vectors (one per filter A0..A3) whose lanes are the
// positions j. With eight lanes, lanes 4..7 carry a second row (the calm copy) through the same
// operations.
template <typename V>
inline void mixGroups (const MixCoefficients<V>& k, V x0, V x1, V x2, V x3, V* state, V& y0, V& y1, V& y2, V& y3) noexcept
{
    // Levels 1 and 2 work inside each group; with the groups transposed into lanes they become
    // plain vector operations. R(p, r) = (p S - r C, p C + r S).
    transposeGroups (x0, x1, x2, x3); // x0 = x[4q] over q, x1 = x[4q + 1], ...

    const V p0 = x0 * k.s - x1 * k.c, p1 = x0 * k.c + x1 * k.s;
    const V p2 = x2 * k.s - x3 * k.c, p3 = x2 * k.c + x3 * k.s;

    V zL = p1 * k.c + p3 * k.s; // (m, L) = R(p1, p3)
    V zl = p0 * k.c + p2 * k.s; // (h, l) = R(p0, p2)
    V zm = p1 * k.s - p3 * k.c;
    V zh = p0 * k.s - p2 * k.c;
    transposeGroups (zL, zl, zm, zh); // now z_q over the positions j, for q = 0..3
    const V& z0 = zL;
    const V& z1 = zl;
    const V& z2 = zm;
    const V& z3 = zh;

    // Level 3, across groups.
    const V M = z2 * k.s - z3 * k.c, P = z2 * k.c + z3 * k.s;
    const V N = z0 * k.s - z1 * k.c, Q = z0 * k.c + z1 * k.s;

    // Level 4: the all-pass lattice.
    const V t1 = allpass (P, state[0], k.a);
    const V c1 = allpass (-(t1 * k.u) - Q * k.v, state[2], k.a);
    const V r1 = Q * k.u - t1 * k.v;
    const V Vv = r1 * k.v - c1 * k.u, T = r1 * k.u + c1 * k.v;

    const V t2 = allpass (M, state[1], k.a);
    const V c2 = allpass (-(t2 * k.u) - N * k.v, state[3], k.a);
    const V r2 = N * k.u - t2 * k.v;
    const V W = r2 * k.v - c2 * k.u, G = r2 * k.u + c2 * k.v;

    // Level 5: (y[8 + j], y[j]) = R(T, V); (y[12 + j], y[4 + j]) = R(G, W).
    y2 = T * k.s - Vv * k.c;
    y0 = T * k.c + Vv * k.s;
    y3 = G * k.s - W * k.c;
    y1 = G * k.c + W * k.s;
}

// Mixes one row of sixteen lines in place and writes row + input to out.
inline void mixRow (const MixCoefficients<Float4>& k, float* row, const float* input, float* out, Float4* state) noexcept
{
    Float4 y0, y1, y2, y3;
    mixGroups (k, Float4::load (row), Float4::load (row + 4), Float4::load (row + 8), Float4::load (row + 12), state,
               y0, y1, y2, y3);

    y0.store (row);
    y1.store (row + 4);
    y2.store (row + 8);
    y3.store (row + 12);
    (y0 + Float4::load (input)).store (out);
    (y1 + Float4::load (input + 4)).store (out + 4);
    (y2 + Float4::load (input + 8)).store (out + 8);
    (y3 + Float4::load (input + 12)).store (out + 12);
}

// The same for a row and its calm copy at once (the all-pass states of both in `state`, the
// normal copy's in lanes 0..3): both take the same line input.
inline void mixRowPair (const MixCoefficients<Float8>& k, float* row, float* calmRow, const float* input, float* out,
                        float* calmOut, Float8* state) noexcept
{
    Float8 y[4];
    mixGroups (k, Float8::loadHalves (row, calmRow), Float8::loadHalves (row + 4, calmRow + 4),
               Float8::loadHalves (row + 8, calmRow + 8), Float8::loadHalves (row + 12, calmRow + 12), state,
               y[0], y[1], y[2], y[3]);

    for (int g = 0; g < 4; ++g)
    {
        y[g].storeHalves (row + 4 * g, calmRow + 4 * g);
        const Float8 in = Float8::loadHalves (input + 4 * g, input + 4 * g);
        (y[g] + in).storeHalves (out + 4 * g, calmOut + 4 * g);
    }
}

//==============================================================================
// The reads without a size crossfade, eight consecutive samples of one line per vector on
// processors with AVX2. Every lane does exactly the arithmetic of the four-lane read (the same
// operations in the same order, and no fused multiply-add), so both forms give identical results;
// only the number of lanes per instruction differs.

/** Per-line settings of the plain reads of one chunk. */
struct PlainReadLine
{
    float longLength, shortLength, floorLong, floorShort, chorusDepth, shortDepth, slowDepth, longFastDepth;
};

#if QUARNA_WIDE_KERNELS
 #define QUARNA_AVX2_READS 1

#define QUARNA_AVX2 QUARNA_TARGET_AVX2

QUARNA_AVX2 inline __m256 set8 (float x) noexcept { return _mm256_set1_ps (x); }

// Six-point Lagrange read of eight consecutive output samples of one ring (see
// DelayLineBank::readLagrange4 for the weights and the node placement).
QUARNA_AVX2 inline __m256 readLagrange8 (const DelayLineBank& bank, int ring, int firstSample, __m256 delays) noexcept
{
    const __m256i truncated = _mm256_cvttps_epi32 (delays);
    const __m256 f = _mm256_sub_ps (delays, _mm256_cvtepi32_ps (truncated));

    const __m256 one = set8 (1.0f);
    const __m256 a = _mm256_add_ps (f, set8 (2.0f));
    const __m256 b = _mm256_add_ps (f, one);
    const __m256 c = f;
    const __m256 d = _mm256_sub_ps (f, one);
    const __m256 e = _mm256_sub_ps (f, set8 (2.0f));
    const __m256 h = _mm256_sub_ps (f, set8 (3.0f));

    const __m256 ab = _mm256_mul_ps (a, b);
    const __m256 abc = _mm256_mul_ps (ab, c);
    const __m256 abcd = _mm256_mul_ps (abc, d);
    const __m256 eh = _mm256_mul_ps (e, h);
    const __m256 deh = _mm256_mul_ps (d, eh);
    const __m256 cdeh = _mm256_mul_ps (c, deh);

    const __m256 w0 = _mm256_mul_ps (_mm256_mul_ps (b, cdeh), set8 (-1.0f / 120.0f));
    const __m256 w1 = _mm256_mul_ps (_mm256_mul_ps (a, cdeh), set8 (1.0f / 24.0f));
    const __m256 w2 = _mm256_mul_ps (_mm256_mul_ps (ab, deh), set8 (-1.0f / 12.0f));
    const __m256 w3 = _mm256_mul_ps (_mm256_mul_ps (abc, eh), set8 (1.0f / 12.0f));
    const __m256 w4 = _mm256_mul_ps (_mm256_mul_ps (abcd, h), set8 (-1.0f / 24.0f));
    const __m256 w5 = _mm256_mul_ps (_mm256_mul_ps (abcd, e), set8 (1.0f / 120.0f));

    const float* x = bank.rings[ring];
    const __m256i lane0 = _mm256_permutevar8x32_epi32 (truncated, _mm256_setzero_si256());

    if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (truncated, lane0)) == -1)
    {
        const int q = (firstSample + bank.writeIndex - _mm256_cvtsi256_si32 (truncated) + 2) & bank.mask;

        if (q >= 5 && q + 7 <= bank.mask)
        {
            __m256 sum = _mm256_mul_ps (w0, _mm256_loadu_ps (x + q));
            sum = _mm256_add_ps (sum, _mm256_mul_ps (w1, _mm256_loadu_ps (x + q - 1)));
            sum = _mm256_add_ps (sum, _mm256_mul_ps (w2, _mm256_loadu_ps (x + q - 2)));
            sum = _mm256_add_ps (sum, _mm256_mul_ps (w3, _mm256_loadu_ps (x + q - 3)));
            sum = _mm256_add_ps (sum, _mm256_mul_ps (w4, _mm256_loadu_ps (x + q - 4)));
            sum = _mm256_add_ps (sum, _mm256_mul_ps (w5, _mm256_loadu_ps (x + q - 5)));
            return sum;
        }
    }

    // Lanes with different whole delays, or a window that crosses the ring's end.
    alignas (32) std::int32_t whole[8];
    alignas (32) float nodes[6][8];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (whole), truncated);

    for (int i = 0; i < 8; ++i)
    {
        const int p = bank.writeIndex + firstSample + i - whole[i] + 2;

        for (int m = 0; m < 6; ++m)
            nodes[m][i] = x[(p - m) & bank.mask];
    }

    __m256 sum = _mm256_mul_ps (w0, _mm256_load_ps (nodes[0]));
    sum = _mm256_add_ps (sum, _mm256_mul_ps (w1, _mm256_load_ps (nodes[1])));
    sum = _mm256_add_ps (sum, _mm256_mul_ps (w2, _mm256_load_ps (nodes[2])));
    sum = _mm256_add_ps (sum, _mm256_mul_ps (w3, _mm256_load_ps (nodes[3])));
    sum = _mm256_add_ps (sum, _mm256_mul_ps (w4, _mm256_load_ps (nodes[4])));
    sum = _mm256_add_ps (sum, _mm256_mul_ps (w5, _mm256_load_ps (nodes[5])));
    return sum;
}

// Asks for the cache lines that the next chunk's reads of a ring will touch: about `count`
// samples on from this chunk's first read, which sits at `delay` (a hint only; the sixteen
// lines' reads are too many streams for the processor to foresee them all).
inline void prefetchNextReads (const DelayLineBank& bank, int ring, int count, float delay) noexcept
{
    prefetchRingRun (bank.rings[ring], bank.mask, bank.writeIndex + count - (int) delay - 8, count);
}

// The delays of the reads of all sixteen lines over `count` samples (a multiple of 8), per line
// long, short and (with calm highs) the calm copy's long and short. Offsets as in the four-lane
// form: long = chorus + slow + fast, short = slow + fast, the calm copy with 0.6 of the slow parts.
template <bool calm>
using ReadDelays = float[16][calm ? 4u : 2u][chunkRows];

template <bool calm, bool glide>
QUARNA_AVX2 void readDelays8 (const PlainReadLine (&lines)[16], float fastDepth, const LineBlock& A, const LineBlock& B,
                              const LineBlock& C, const LineBlock& chorusDepths, const LineBlock& shortDepths, int count,
                              ReadDelays<calm>& delays) noexcept
{
    const __m256 calmFactor = set8 (calmSlowFactor), fastD = set8 (fastDepth);

    for (int k = 0; k < 16; ++k)
    {
        const PlainReadLine& p = lines[k];
        const __m256 longLength = set8 (p.longLength), shortLength = set8 (p.shortLength);
        const __m256 floorLong = set8 (p.floorLong), floorShort = set8 (p.floorShort);

        for (int i = 0; i < count; i += 8)
        {
            const __m256 a = _mm256_loadu_ps (A[k] + i), b = _mm256_loadu_ps (B[k] + i), c = _mm256_loadu_ps (C[k] + i);
            const __m256 chorusPart = _mm256_mul_ps (glide ? _mm256_loadu_ps (chorusDepths[k] + i) : set8 (p.chorusDepth), a);
            const __m256 slowLong = _mm256_mul_ps (set8 (p.slowDepth), b);
            const __m256 fastLong = _mm256_mul_ps (set8 (p.longFastDepth), c);
            const __m256 slowShort = _mm256_mul_ps (glide ? _mm256_loadu_ps (shortDepths[k] + i) : set8 (p.shortDepth), b);
            const __m256 fastShort = _mm256_mul_ps (fastD, c);

            const __m256 offLong = _mm256_add_ps (_mm256_add_ps (chorusPart, slowLong), fastLong);
            const __m256 offShort = _mm256_add_ps (slowShort, fastShort);
            _mm256_store_ps (delays[k][0] + i, _mm256_max_ps (_mm256_add_ps (longLength, offLong), floorLong));
            _mm256_store_ps (delays[k][1] + i, _mm256_max_ps (_mm256_add_ps (shortLength, offShort), floorShort));

            if (calm)
            {
                const __m256 calmLong = _mm256_add_ps (_mm256_add_ps (chorusPart, _mm256_mul_ps (calmFactor, slowLong)), fastLong);
                const __m256 calmShort = _mm256_add_ps (_mm256_mul_ps (calmFactor, slowShort), fastShort);
                _mm256_store_ps (delays[k][2] + i, _mm256_max_ps (_mm256_add_ps (longLength, calmLong), floorLong));
                _mm256_store_ps (delays[k][3] + i, _mm256_max_ps (_mm256_add_ps (shortLength, calmShort), floorShort));
            }
        }
    }
}

// Asks for the cache lines of the next chunk's reads of line k in each bank (see
// prefetchNextReads), from the delays of this chunk's first sample. Issued line by line as the
// reads go: asked for all at once, the sixty-four streams' requests came in a burst larger than
// the processor keeps in flight, and the reads still waited for memory.
template <bool calm>
inline void prefetchLineReads (const DelayLineBank* const* banks, int k, const ReadDelays<calm>& delays, int count) noexcept
{
    for (int r = 0; r < (calm ? 4 : 2); ++r)
        prefetchNextReads (*banks[r], k, count, delays[k][r][0]);
}

// The reads of all sixteen lines over `count` samples (a multiple of 8): first every read's delay,
// then the reads themselves. Taken line by line, each read would wait on the chain from its
// modulation to its addresses; with the delays worked out beforehand the processor overlaps all
// the reads of the chunk.
template <bool calm, bool glide>
QUARNA_AVX2 void readPlainLines8 (const DelayLineBank& longBank, const DelayLineBank& shortBank,
                                  const DelayLineBank& calmLongBank, const DelayLineBank& calmShortBank,
                                  const PlainReadLine (&lines)[16], float fastDepth, const LineBlock& A, const LineBlock& B,
                                  const LineBlock& C, const LineBlock& chorusDepths, const LineBlock& shortDepths,
                                  int count, LineBlock& longOut, LineBlock& shortOut, LineBlock& calmLongOut,
                                  LineBlock& calmShortOut) noexcept
{
    alignas (64) ReadDelays<calm> delays;
    readDelays8<calm, glide> (lines, fastDepth, A, B, C, chorusDepths, shortDepths, count, delays);

    const DelayLineBank* const banks[4] = { &longBank, &shortBank, &calmLongBank, &calmShortBank };
    LineBlock* const outs[4] = { &longOut, &shortOut, &calmLongOut, &calmShortOut };

    for (int k = 0; k < 16; ++k)
    {
        prefetchLineReads<calm> (banks, k, delays, count);

        for (int r = 0; r < (calm ? 4 : 2); ++r)
            for (int i = 0; i < count; i += 8)
                _mm256_storeu_ps ((*outs[r])[k] + i, readLagrange8 (*banks[r], k, i, _mm256_load_ps (delays[k][r] + i)));
    }
}

//==============================================================================
// The same with sixteen consecutive samples per vector on processors with AVX-512: again the
// very arithmetic of the four-lane read, lane by lane, with half the instructions of the eight-lane
// form (the build never fuses a multiply and an add).

#define QUARNA_AVX512 QUARNA_TARGET_AVX512

QUARNA_AVX512 inline __m512 set16 (float x) noexcept { return _mm512_set1_ps (x); }

QUARNA_AVX512 inline __attribute__ ((always_inline)) __m512 readLagrange16 (const DelayLineBank& bank, int ring, int firstSample, __m512 delays) noexcept
{
    const __m512i truncated = _mm512_maskz_cvttps_epi32 (0xffff, delays);
    const __m512 f = _mm512_sub_ps (delays, _mm512_maskz_cvtepi32_ps (0xffff, truncated));

    const __m512 one = set16 (1.0f);
    const __m512 a = _mm512_add_ps (f, set16 (2.0f));
    const __m512 b = _mm512_add_ps (f, one);
    const __m512 c = f;
    const __m512 d = _mm512_sub_ps (f, one);
    const __m512 e = _mm512_sub_ps (f, set16 (2.0f));
    const __m512 h = _mm512_sub_ps (f, set16 (3.0f));

    const __m512 ab = _mm512_mul_ps (a, b);
    const __m512 abc = _mm512_mul_ps (ab, c);
    const __m512 abcd = _mm512_mul_ps (abc, d);
    const __m512 eh = _mm512_mul_ps (e, h);
    const __m512 deh = _mm512_mul_ps (d, eh);
    const __m512 cdeh = _mm512_mul_ps (c, deh);

    const __m512 w0 = _mm512_mul_ps (_mm512_mul_ps (b, cdeh), set16 (-1.0f / 120.0f));
    const __m512 w1 = _mm512_mul_ps (_mm512_mul_ps (a, cdeh), set16 (1.0f / 24.0f));
    const __m512 w2 = _mm512_mul_ps (_mm512_mul_ps (ab, deh), set16 (-1.0f / 12.0f));
    const __m512 w3 = _mm512_mul_ps (_mm512_mul_ps (abc, eh), set16 (1.0f / 12.0f));
    const __m512 w4 = _mm512_mul_ps (_mm512_mul_ps (abcd, h), set16 (-1.0f / 24.0f));
    const __m512 w5 = _mm512_mul_ps (_mm512_mul_ps (abcd, e), set16 (1.0f / 120.0f));

    const float* x = bank.rings[ring];
    const int whole0 = _mm_cvtsi128_si32 (_mm512_maskz_extracti32x4_epi32 (0xf, truncated, 0));

    if (_mm512_cmpeq_epi32_mask (truncated, _mm512_set1_epi32 (whole0)) == 0xffff)
    {
        const int q = (firstSample + bank.writeIndex - whole0 + 2) & bank.mask;

        if (q >= 5 && q + 15 <= bank.mask)
        {
            __m512 sum = _mm512_mul_ps (w0, _mm512_loadu_ps (x + q));
            sum = _mm512_add_ps (sum, _mm512_mul_ps (w1, _mm512_loadu_ps (x + q - 1)));
            sum = _mm512_add_ps (sum, _mm512_mul_ps (w2, _mm512_loadu_ps (x + q - 2)));
            sum = _mm512_add_ps (sum, _mm512_mul_ps (w3, _mm512_loadu_ps (x + q - 3)));
            sum = _mm512_add_ps (sum, _mm512_mul_ps (w4, _mm512_loadu_ps (x + q - 4)));
            sum = _mm512_add_ps (sum, _mm512_mul_ps (w5, _mm512_loadu_ps (x + q - 5)));
            return sum;
        }
    }

    alignas (64) std::int32_t whole[16];
    alignas (64) float nodes[6][16];
    _mm512_store_si512 (whole, truncated);

    for (int i = 0; i < 16; ++i)
    {
        const int p = bank.writeIndex + firstSample + i - whole[i] + 2;

        for (int m = 0; m < 6; ++m)
            nodes[m][i] = x[(p - m) & bank.mask];
    }

    __m512 sum = _mm512_mul_ps (w0, _mm512_load_ps (nodes[0]));
    sum = _mm512_add_ps (sum, _mm512_mul_ps (w1, _mm512_load_ps (nodes[1])));
    sum = _mm512_add_ps (sum, _mm512_mul_ps (w2, _mm512_load_ps (nodes[2])));
    sum = _mm512_add_ps (sum, _mm512_mul_ps (w3, _mm512_load_ps (nodes[3])));
    sum = _mm512_add_ps (sum, _mm512_mul_ps (w4, _mm512_load_ps (nodes[4])));
    sum = _mm512_add_ps (sum, _mm512_mul_ps (w5, _mm512_load_ps (nodes[5])));
    return sum;
}

// The same reading sixteen samples at a time, the last eight (if any) eight at a time.
template <bool calm, bool glide>
QUARNA_AVX512 void readPlainLines16 (const DelayLineBank& longBank, const DelayLineBank& shortBank,
                                     const DelayLineBank& calmLongBank, const DelayLineBank& calmShortBank,
                                     const PlainReadLine (&lines)[16], float fastDepth, const LineBlock& A,
                                     const LineBlock& B, const LineBlock& C, const LineBlock& chorusDepths,
                                     const LineBlock& shortDepths, int count, LineBlock& longOut, LineBlock& shortOut,
                                     LineBlock& calmLongOut, LineBlock& calmShortOut) noexcept
{
    alignas (64) ReadDelays<calm> delays;
    readDelays8<calm, glide> (lines, fastDepth, A, B, C, chorusDepths, shortDepths, count, delays);

    const DelayLineBank* const banks[4] = { &longBank, &shortBank, &calmLongBank, &calmShortBank };
    LineBlock* const outs[4] = { &longOut, &shortOut, &calmLongOut, &calmShortOut };
    const int wide = count & ~15;

    for (int k = 0; k < 16; ++k)
    {
        prefetchLineReads<calm> (banks, k, delays, count);

        for (int r = 0; r < (calm ? 4 : 2); ++r)
        {
            for (int i = 0; i < wide; i += 16)
                _mm512_storeu_ps ((*outs[r])[k] + i, readLagrange16 (*banks[r], k, i, _mm512_load_ps (delays[k][r] + i)));

            for (int i = wide; i < count; i += 8)
                _mm256_storeu_ps ((*outs[r])[k] + i, readLagrange8 (*banks[r], k, i, _mm256_load_ps (delays[k][r] + i)));
        }
    }
}

//==============================================================================
// The mixing stage at rest with a whole row of sixteen lines per vector (lane 4q + j holds line
// 4q + j). Each lane does the arithmetic of `mixGroups` operation for operation: the levels inside
// a group become shuffles within 128-bit lanes, the level across groups shuffles of whole 128-bit
// lanes, and a difference a x - b y is taken as a x + b (-y), which rounds identically. The
// lattice runs on eight lanes per row, its two arms side by side.

struct MixConstants16
{
    __m512 inGroupEven, inGroupOdd;   // (s, c, s, c) and (-c, s, -c, s) in every group
    __m512 pairFirst, pairSecond;     // (c, c, s, s) and (s, s, -c, -c) in every group
    __m512 acrossFirst, acrossSecond; // s in groups 0 and 1, c in 2 and 3; -c, then s
    __m512 outFirst, outSecond;       // c in groups 0 and 1, s in 2 and 3; s, then -c
    __m512 a, u, v;                   // the lattice's all-pass coefficient and rotation
};

// The angle's sine and cosine, the rotation's cosine and sine, the all-pass coefficient.
struct MixAngles
{
    float s, c, u, v, a;
};

QUARNA_AVX512 inline MixConstants16 makeMixConstants16 (MixAngles k) noexcept
{
    const float s = k.s, c = k.c;
    const __m512 sv = set16 (s), cv = set16 (c), negC = set16 (-c);

    MixConstants16 m;
    m.inGroupEven = _mm512_setr_ps (s, c, s, c, s, c, s, c, s, c, s, c, s, c, s, c);
    m.inGroupOdd = _mm512_setr_ps (-c, s, -c, s, -c, s, -c, s, -c, s, -c, s, -c, s, -c, s);
    m.pairFirst = _mm512_setr_ps (c, c, s, s, c, c, s, s, c, c, s, s, c, c, s, s);
    m.pairSecond = _mm512_setr_ps (s, s, -c, -c, s, s, -c, -c, s, s, -c, -c, s, s, -c, -c);
    m.acrossFirst = _mm512_mask_blend_ps (0xff00, sv, cv);
    m.acrossSecond = _mm512_mask_blend_ps (0xff00, negC, sv);
    m.outFirst = _mm512_mask_blend_ps (0xff00, cv, sv);
    m.outSecond = _mm512_mask_blend_ps (0xff00, sv, negC);
    m.a = set16 (k.a);
    m.u = set16 (k.u);
    m.v = set16 (k.v);
    return m;
}

// (The masked forms of the shuffles: GCC's plain forms read an undefined vector.)
#define QUARNA_IN_GROUPS(x, order) _mm512_maskz_permute_ps (0xffff, x, order)
#define QUARNA_GROUPS(x, y, order) _mm512_maskz_shuffle_f32x4 (0xffff, x, y, order)

// Levels 1 to 3 of a row: the groups of the result are (N, M, Q, P).
QUARNA_AVX512 inline __m512 mixLevels16 (const MixConstants16& m, __m512 row) noexcept
{
    const __m512 even = QUARNA_IN_GROUPS (row, _MM_SHUFFLE (2, 2, 0, 0));
    const __m512 odd = QUARNA_IN_GROUPS (row, _MM_SHUFFLE (3, 3, 1, 1));
    const __m512 p = _mm512_add_ps (_mm512_mul_ps (even, m.inGroupEven), _mm512_mul_ps (odd, m.inGroupOdd)); // p0..p3

    const __m512 first = QUARNA_IN_GROUPS (p, _MM_SHUFFLE (0, 1, 0, 1));  // p1, p0, p1, p0
    const __m512 second = QUARNA_IN_GROUPS (p, _MM_SHUFFLE (2, 3, 2, 3)); // p3, p2, p3, p2
    const __m512 z = _mm512_add_ps (_mm512_mul_ps (first, m.pairFirst), _mm512_mul_ps (second, m.pairSecond)); // groups z0..z3

    const __m512 evenGroups = QUARNA_GROUPS (z, z, _MM_SHUFFLE (2, 0, 2, 0)); // z0, z2, z0, z2
    const __m512 oddGroups = QUARNA_GROUPS (z, z, _MM_SHUFFLE (3, 1, 3, 1));  // z1, z3, z1, z3
    return _mm512_add_ps (_mm512_mul_ps (evenGroups, m.acrossFirst), _mm512_mul_ps (oddGroups, m.acrossSecond));
}

// The lattice on x = (P, M) and y = (Q, N), with the states of (A0, A1) and (A2, A3) in the same
// lanes: gives (T, G) and (V, W) in groups 0 and 1. Groups 2 and 3 carry a second row (the calm
// copy) through the same operations.
QUARNA_AVX512 inline void mixLattice16 (const MixConstants16& m, __m512 x, __m512 y, __m512& first, __m512& second,
                                        __m512& tg, __m512& vw) noexcept
{
    const __m512 t = _mm512_add_ps (_mm512_mul_ps (m.a, x), first);
    first = _mm512_sub_ps (x, _mm512_mul_ps (m.a, t));
    const __m512 negTu = _mm512_castsi512_ps (_mm512_xor_si512 (_mm512_castps_si512 (_mm512_mul_ps (t, m.u)),
                                                                _mm512_set1_epi32 (std::numeric_limits<std::int32_t>::min())));
    const __m512 in = _mm512_sub_ps (negTu, _mm512_mul_ps (y, m.v));
    const __m512 c = _mm512_add_ps (_mm512_mul_ps (m.a, in), second);
    second = _mm512_sub_ps (in, _mm512_mul_ps (m.a, c));
    const __m512 r = _mm512_sub_ps (_mm512_mul_ps (y, m.u), _mm512_mul_ps (t, m.v));
    vw = _mm512_sub_ps (_mm512_mul_ps (r, m.v), _mm512_mul_ps (c, m.u));
    tg = _mm512_add_ps (_mm512_mul_ps (r, m.u), _mm512_mul_ps (c, m.v));
}

// Level 5 from (T, G) and (V, W) in groups `lo` and `lo + 1`: the row (y0, y1, y2, y3).
template <int lo>
QUARNA_AVX512 inline __m512 mixOutput16 (const MixConstants16& m, __m512 tg, __m512 vw) noexcept
{
    constexpr int order = _MM_SHUFFLE (lo + 1, lo, lo + 1, lo);
    return _mm512_add_ps (_mm512_mul_ps (QUARNA_GROUPS (tg, tg, order), m.outFirst),
                          _mm512_mul_ps (QUARNA_GROUPS (vw, vw, order), m.outSecond));
}

// Eight floats from each of two places, as one vector, and back.
QUARNA_AVX512 inline __m512 loadHalves16 (const float* lower, const float* upper) noexcept
{
    const __m512d low = _mm512_maskz_broadcast_f64x4 (0x0f, _mm256_castps_pd (_mm256_loadu_ps (lower)));
    return _mm512_castpd_ps (_mm512_mask_broadcast_f64x4 (low, 0xf0, _mm256_castps_pd (_mm256_loadu_ps (upper))));
}

QUARNA_AVX512 inline void storeHalves16 (__m512 x, float* lower, float* upper) noexcept
{
    _mm512_mask_storeu_ps (lower, 0x00ff, x);
    _mm512_mask_storeu_ps (upper, 0x00ff, _mm512_maskz_shuffle_f32x4 (0xffff, x, x, _MM_SHUFFLE (3, 2, 3, 2)));
}

QUARNA_AVX512 void mixRowsAtRest16 (MixAngles k, float (*rows)[16], const float (*input)[16], int count,
                                    float (*data)[16], float (&state)[4][4]) noexcept
{
    const MixConstants16 m = makeMixConstants16 (k);
    __m512 first = _mm512_maskz_loadu_ps (0x00ff, state[0]), second = _mm512_maskz_loadu_ps (0x00ff, state[2]);

    for (int n = 0; n < count; ++n)
    {
        const __m512 levels = mixLevels16 (m, _mm512_loadu_ps (rows[n]));
        __m512 tg, vw;
        mixLattice16 (m, QUARNA_GROUPS (levels, levels, _MM_SHUFFLE (1, 3, 1, 3)), // P, M
                      QUARNA_GROUPS (levels, levels, _MM_SHUFFLE (0, 2, 0, 2)),    // Q, N
                      first, second, tg, vw);

        const __m512 out = mixOutput16<0> (m, tg, vw);
        _mm512_storeu_ps (rows[n], out);
        _mm512_storeu_ps (data[n], _mm512_add_ps (out, _mm512_loadu_ps (input[n])));
    }

    _mm512_mask_storeu_ps (state[0], 0x00ff, first);
    _mm512_mask_storeu_ps (state[2], 0x00ff, second);
}

// The same for a row and its calm copy, the calm copy's lattice in groups 2 and 3.
QUARNA_AVX512 void mixRowPairsAtRest16 (MixAngles k, float (*rows)[16], float (*calmRows)[16], const float (*input)[16],
                                        int count, float (*data)[16], float (*calmData)[16], float (&state)[4][4],
                                        float (&calmState)[4][4]) noexcept
{
    const MixConstants16 m = makeMixConstants16 (k);
    __m512 first = loadHalves16 (state[0], calmState[0]), second = loadHalves16 (state[2], calmState[2]);

    for (int n = 0; n < count; ++n)
    {
        const __m512 levels = mixLevels16 (m, _mm512_loadu_ps (rows[n]));
        const __m512 calmLevels = mixLevels16 (m, _mm512_loadu_ps (calmRows[n]));
        __m512 tg, vw;
        mixLattice16 (m, QUARNA_GROUPS (levels, calmLevels, _MM_SHUFFLE (1, 3, 1, 3)), // P, M of both
                      QUARNA_GROUPS (levels, calmLevels, _MM_SHUFFLE (0, 2, 0, 2)),    // Q, N of both
                      first, second, tg, vw);

        const __m512 in = _mm512_loadu_ps (input[n]);
        const __m512 out = mixOutput16<0> (m, tg, vw);
        const __m512 calmOut = mixOutput16<2> (m, tg, vw);
        _mm512_storeu_ps (rows[n], out);
        _mm512_storeu_ps (calmRows[n], calmOut);
        _mm512_storeu_ps (data[n], _mm512_add_ps (out, in));
        _mm512_storeu_ps (calmData[n], _mm512_add_ps (calmOut, in));
    }

    storeHalves16 (first, state[0], calmState[0]);
    storeHalves16 (second, state[2], calmState[2]);
}

#undef QUARNA_GROUPS
#undef QUARNA_IN_GROUPS

// Damping, short all-pass and decay gain (as processLineRows) with all sixteen lines in one
// vector, for the normal copy and, in the same loop, the calm copy: the two copies' recursions
// are independent, so the processor overlaps them.
struct DampedLines16
{
    __m512 lb0, lb1, lb2, la1, la2, hb0, hb1, hb2, ha1, ha2, lz1, lz2, hz1, hz2;

    QUARNA_AVX512 DampedLines16 (const DampingBank& low, const DampingBank& high) noexcept
        : lb0 (_mm512_loadu_ps (low.b0)), lb1 (_mm512_loadu_ps (low.b1)), lb2 (_mm512_loadu_ps (low.b2)),
          la1 (_mm512_loadu_ps (low.a1)), la2 (_mm512_loadu_ps (low.a2)),
          hb0 (_mm512_loadu_ps (high.b0)), hb1 (_mm512_loadu_ps (high.b1)), hb2 (_mm512_loadu_ps (high.b2)),
          ha1 (_mm512_loadu_ps (high.a1)), ha2 (_mm512_loadu_ps (high.a2)),
          lz1 (_mm512_loadu_ps (low.z1)), lz2 (_mm512_loadu_ps (low.z2)),
          hz1 (_mm512_loadu_ps (high.z1)), hz2 (_mm512_loadu_ps (high.z2))
    {
    }

    QUARNA_AVX512 inline __attribute__ ((always_inline)) void step (const float* longRow, const float* shortRow, __m512 c,
                                                                     __m512 g, float* v, float* q) noexcept
    {
        const __m512 x = _mm512_loadu_ps (longRow);
        const __m512 y1 = _mm512_add_ps (_mm512_mul_ps (lb0, x), lz1);
        lz1 = _mm512_add_ps (_mm512_sub_ps (_mm512_mul_ps (lb1, x), _mm512_mul_ps (la1, y1)), lz2);
        lz2 = _mm512_sub_ps (_mm512_mul_ps (lb2, x), _mm512_mul_ps (la2, y1));
        const __m512 y = _mm512_add_ps (_mm512_mul_ps (hb0, y1), hz1);
        hz1 = _mm512_add_ps (_mm512_sub_ps (_mm512_mul_ps (hb1, y1), _mm512_mul_ps (ha1, y)), hz2);
        hz2 = _mm512_sub_ps (_mm512_mul_ps (hb2, y1), _mm512_mul_ps (ha2, y));

        const __m512 s = _mm512_loadu_ps (shortRow);
        const __m512 node = _mm512_add_ps (y, _mm512_mul_ps (c, s));
        _mm512_storeu_ps (v, node);
        _mm512_storeu_ps (q, _mm512_mul_ps (_mm512_sub_ps (s, _mm512_mul_ps (c, node)), g));
    }

    QUARNA_AVX512 void storeStates (DampingBank& low, DampingBank& high) const noexcept
    {
        _mm512_storeu_ps (low.z1, lz1);
        _mm512_storeu_ps (low.z2, lz2);
        _mm512_storeu_ps (high.z1, hz1);
        _mm512_storeu_ps (high.z2, hz2);
    }
};

QUARNA_AVX512 void processLineRowPairs16 (const float (*longRows)[16], const float (*shortRows)[16],
                                          const float (*calmLongRows)[16], const float (*calmShortRows)[16], int count,
                                          DampingBank& low, DampingBank& high, DampingBank& calmLow, DampingBank& calmHigh,
                                          float cross, const float* gain, float (*v)[16], float (*q)[16],
                                          float (*calmV)[16], float (*calmQ)[16]) noexcept
{
    const __m512 c = _mm512_set1_ps (cross), g = _mm512_loadu_ps (gain);
    DampedLines16 normal (low, high), calm (calmLow, calmHigh);

    for (int i = 0; i < count; ++i)
    {
        normal.step (longRows[i], shortRows[i], c, g, v[i], q[i]);
        calm.step (calmLongRows[i], calmShortRows[i], c, g, calmV[i], calmQ[i]);
    }

    normal.storeStates (low, high);
    calm.storeStates (calmLow, calmHigh);
}

#undef QUARNA_AVX512
#undef QUARNA_AVX2
#else
 #define QUARNA_AVX2_READS 0
#endif

struct StateVectors
{
    explicit StateVectors (float (&s)[4][4]) noexcept : source (s)
    {
        for (int i = 0; i < 4; ++i)
            v[i] = Float4::load (s[i]);
    }

    ~StateVectors()
    {
        for (int i = 0; i < 4; ++i)
            v[i].store (source[i]);
    }

    float (&source)[4][4];
    Float4 v[4];
};
} // namespace

void ReverbEngine::resetModulators() noexcept
{
    for (int b = 0; b < 4; ++b)
        modulators[b].reset (b);
}

void ReverbEngine::updateModulation (ChorusEarly pair) noexcept
{
    const auto& c = currentSettings;
    const auto fs = (float) sampleRate;
    const float spms = samplesPerMs;

    // The smallest delay set that may be in use bounds every depth. A snap replaces every set by
    // the target's, so the sets of the time before it (or before a reset) do not count.
    const float smin = snapPending ? sizeScaleTarget : std::min ({ sizeScale, sizeScaleTarget, sizeScaleOld });

    if (! modulationDesign.changed ({ c.chorusRate, c.modRate, pair.chorusDepth, c.modulation, lateAngleTarget, smin }))
        return;

    const float cr = std::clamp (c.chorusRate, 0.05f, 3.0f) / 0.43f;
    const float mr = std::clamp (c.modRate, 0.05f, 3.0f) / 0.43f;
    const float ch = modulationRateFactor (chorusRateFactors, cr) * std::clamp (pair.chorusDepth, 0.0f, 32.0f);
    const float md = modulationRateFactor (modulationRateFactors, mr) * modPositionToDepth (c.modulation);

    // The largest relative pitch deviation the slow motion may reach: 1.5 x md cents.
    const float pitch = std::pow (2.0f, 1.5f * md / 1200.0f) - 1.0f;
    const float chorusLimit = std::min (32.0f * spms, 6.0f * ch * (fs / 48000.0f) / cr);
    const float m8 = std::clamp (0.5f * md, 1.0f, 8.0f);
    const float fastUncapped = 6.0f * md * (fs / 48000.0f) / mr;

    fastDepthTarget = std::min (m8 * spms / 2.5f, fastUncapped);
    rotationDepthTarget = std::sin (2.0f * lateAngleTarget) * (0.5f * std::min (ch, 2.0f) / 1.23f) / rotationNormaliser;

    const float e = effectiveSize (smin) * spms;

    for (int k = 0; k < 16; ++k)
    {
        const float f = lineSpread (k);
        const float L = lateLineTimesMs[k];
        const float S = lateShortTimesMs[k];

        chorusRates[k] = 4.0f * cr * f / fs;
        slowRates[k] = 1.8f * mr * f / fs;
        fastRates[k] = 4.0f * mr * f / fs;
        rotationRates[k] = 2.0f * cr * f / fs;

        const float slowMax = pitch / (0.88f * slowRates[k]);
        chorusDepthTarget[k] = std::min (0.7f * L * smin * spms / 1.23f, chorusLimit);

        const float shortRoom = std::max (0.0f, 0.62f * S * e / 1.23f - fastDepthTarget);
        shortDepthTarget[k] = std::min ({ slowMax, 1.5f * m8 * spms / 2.5f, shortRoom });

        const float longRoom = std::max (0.0f, std::min (0.7f * L * smin * spms, 80.0f * spms) / 1.23f - chorusDepthTarget[k]);
        longSlowDepthTarget[k] = std::min (longRoom, slowMax - shortDepthTarget[k]);
        longFastDepthTarget[k] = std::min (longRoom - longSlowDepthTarget[k], fastUncapped - fastDepthTarget);
    }
}

void ReverbEngine::lateReverbNetwork (LateNetworkBlock& block) noexcept
{
    const int count = block.count;

    if (count < 1)
        return;

    float minLength = block.lateLineLengths[0];

    for (int k = 0; k < 16; ++k)
    {
        minLength = std::min ({ minLength, block.lateLineLengths[k], block.lateShortLengths[k] });

        if (block.sizeFading)
            minLength = std::min ({ minLength, block.lateLineLengthsOld[k], block.lateShortLengthsOld[k] });
    }

    int chunk = std::clamp ((int) minLength - 8, 1, 32);

    if (chunk > 4)
        chunk &= ~3;

    for (int offset = 0; offset < count; offset += chunk)
        processLateChunk (block, offset, std::min (count - offset, chunk));
}

QUARNA_AVX2_CLONES void ReverbEngine::processLateChunk (LateNetworkBlock& block, int o, int n) noexcept
{
    constexpr int maxRows = chunkRows;
    const int padded = (n + 3) & ~3;
    const bool calm = block.calmHighsActive;
    const bool fading = block.sizeFading;

    // 1. Per-sample glide of the chorus and short depths.
    alignas (16) float chorusRows[maxRows][16];
    alignas (16) float shortRows[maxRows][16];
    bool glide = false;

    for (int k = 0; k < 16; ++k)
        glide = glide || differs (chorusDepth[k], chorusDepthTarget[k]) || differs (shortDepth[k], shortDepthTarget[k]);

    if (glide)
    {
        for (int i = 0; i < n; ++i)
        {
            for (int k = 0; k < 16; ++k)
            {
                chorusDepth[k] = moveToward (chorusDepth[k], chorusDepthTarget[k], modulatorStep);
                shortDepth[k] = moveToward (shortDepth[k], shortDepthTarget[k], modulatorStep);
            }

            std::memcpy (chorusRows[i], chorusDepth, sizeof (chorusDepth));
            std::memcpy (shortRows[i], shortDepth, sizeof (shortDepth));
        }

        for (int i = n; i < padded; ++i)
        {
            std::memcpy (chorusRows[i], chorusRows[n - 1], sizeof (Row));
            std::memcpy (shortRows[i], shortRows[n - 1], sizeof (Row));
        }
    }

    // 2. Rate compensation: while a depth falls its modulator slows in proportion, so that the
    // pitch excursion (depth x rate) never exceeds the target's.
    for (int k = 0; k < 16; ++k)
    {
        modulators[0].rate[k] = chorusDepth[k] > chorusDepthTarget[k]
                                  ? chorusRates[k] * chorusDepthTarget[k] / chorusDepth[k]
                                  : chorusRates[k];

        const float slowNow = longSlowDepth[k] + shortDepth[k];
        const float slowTarget = longSlowDepthTarget[k] + shortDepthTarget[k];
        modulators[1].rate[k] = slowNow > slowTarget ? slowRates[k] * slowTarget / slowNow : slowRates[k];

        const float fastNow = longFastDepth[k] + fastDepth;
        const float fastTarget = longFastDepthTarget[k] + fastDepthTarget;
        modulators[2].rate[k] = fastNow > fastTarget ? fastRates[k] * fastTarget / fastNow : fastRates[k];
    }

    // 3.-5. The chorus and slow curves, the per-chunk glides, then the fast curves.
    alignas (16) float A[maxRows][16], B[maxRows][16], C[maxRows][16];
    modulators[0].process (A, n);
    modulators[1].process (B, n);

    const float chunkStep = (float) n * modulatorStep;
    fastDepth = moveToward (fastDepth, fastDepthTarget, chunkStep);

    for (int k = 0; k < 16; ++k)
    {
        longSlowDepth[k] = moveToward (longSlowDepth[k], longSlowDepthTarget[k], chunkStep);
        longFastDepth[k] = moveToward (longFastDepth[k], longFastDepthTarget[k], chunkStep);
    }

    modulators[2].process (C, n);

    for (int i = n; i < padded; ++i)
    {
        std::memcpy (A[i], A[n - 1], sizeof (Row));
        std::memcpy (B[i], B[n - 1], sizeof (Row));
        std::memcpy (C[i], C[n - 1], sizeof (Row));
    }

    // 6. Analysis values at the chunk's last sample.
    for (int k = 0; k < 16; ++k)
    {
        const int i = n - 1;
        lineChorusOffset[k] = A[i][k] * (glide ? chorusRows[i][k] : chorusDepth[k]);
        lineModulationOffset[k] = B[i][k] * (glide ? shortRows[i][k] : shortDepth[k]) + lineChorusOffset[k] + fastDepth * C[i][k]
                                + B[i][k] * longSlowDepth[k] + C[i][k] * longFastDepth[k];
        lineDelay[k] = block.lateShortLengths[k] + block.lateLineLengths[k];
    }

    // 7. Crossfade weights.
    alignas (16) float fadeW[maxRows], fadeX[maxRows];

    if (fading)
        for (int i = 0; i < padded; ++i)
        {
            const float w = block.fadeWeights[o + std::min (i, n - 1)];
            fadeW[i] = w;
            fadeX[i] = fadePolarity * std::sqrt ((1.0f - w) * w);
        }

    // 8. Line reads, line-major: four consecutive samples of one line per vector.
    alignas (16) LineBlock lineA, lineB, lineC, lineChorus, lineShort;
    rowsToLines (A, lineA, padded);
    rowsToLines (B, lineB, padded);
    rowsToLines (C, lineC, padded);

    if (glide)
    {
        rowsToLines (chorusRows, lineChorus, padded);
        rowsToLines (shortRows, lineShort, padded);
    }

    alignas (16) LineBlock longRead, shortRead, calmLongRead, calmShortRead;
    const Float4 calmFactor = Float4::set1 (calmSlowFactor);
    const Float4 fastD = Float4::set1 (fastDepth);
#if QUARNA_AVX2_READS
    const bool wide = ! fading && hasAvx2();
    const bool widest = wide && hasAvx512();
#endif

#if QUARNA_AVX2_READS
    if (wide)
    {
        PlainReadLine lines[16];

        for (int k = 0; k < 16; ++k)
            lines[k] = { block.lateLineLengths[k], block.lateShortLengths[k],
                         std::min ({ readFloor, block.lateLineLengths[k], block.lateLineLengthsOld[k] }),
                         std::min ({ readFloor, block.lateShortLengths[k], block.lateShortLengthsOld[k] }),
                         chorusDepth[k], shortDepth[k], longSlowDepth[k], longFastDepth[k] };

        const auto read = widest ? (calm ? (glide ? readPlainLines16<true, true> : readPlainLines16<true, false>)
                                         : (glide ? readPlainLines16<false, true> : readPlainLines16<false, false>))
                                 : (calm ? (glide ? readPlainLines8<true, true> : readPlainLines8<true, false>)
                                         : (glide ? readPlainLines8<false, true> : readPlainLines8<false, false>));
        read (lateLines, lateShortLines, calmLateLines, calmLateShortLines, lines, fastDepth, lineA, lineB, lineC,
              lineChorus, lineShort, padded & ~7, longRead, shortRead, calmLongRead, calmShortRead);
    }
#endif

    for (int k = 0; k < 16; ++k)
    {
        const Float4 longNew = Float4::set1 (block.lateLineLengths[k]);
        const Float4 longOld = Float4::set1 (block.lateLineLengthsOld[k]);
        const Float4 shortNew = Float4::set1 (block.lateShortLengths[k]);
        const Float4 shortOld = Float4::set1 (block.lateShortLengthsOld[k]);
        const Float4 floorLong = Float4::set1 (std::min ({ readFloor, block.lateLineLengths[k], block.lateLineLengthsOld[k] }));
        const Float4 floorShort = Float4::set1 (std::min ({ readFloor, block.lateShortLengths[k], block.lateShortLengthsOld[k] }));
        const Float4 slowD = Float4::set1 (longSlowDepth[k]);
        const Float4 chorusD = Float4::set1 (chorusDepth[k]);
        const Float4 shortD = Float4::set1 (shortDepth[k]);
        const Float4 longFastD = Float4::set1 (longFastDepth[k]);

        const float longDiff = std::abs (block.lateLineLengths[k] - block.lateLineLengthsOld[k]);
        const float shortDiff = std::abs (block.lateShortLengths[k] - block.lateShortLengthsOld[k]);
        const Float4 spanLong = Float4::set1 (longDiff <= lateSpanLimitA ? lateSpanA[k] + longDiff : lateSpanA[k]);
        const Float4 spanShort = Float4::set1 (shortDiff <= lateSpanLimitB ? lateSpanB[k] + shortDiff : lateSpanB[k]);
        int start = 0;

#if QUARNA_AVX2_READS
        if (wide)
            start = padded & ~7; // read above
#endif

        for (int i = start; i < padded; i += 4)
        {
            const Float4 a = Float4::load (lineA[k] + i);
            const Float4 b = Float4::load (lineB[k] + i);
            const Float4 c = Float4::load (lineC[k] + i);
            const Float4 chorusPart = (glide ? Float4::load (lineChorus[k] + i) : chorusD) * a;
            const Float4 slowLong = slowD * b;
            const Float4 fastLong = longFastD * c;
            const Float4 slowShort = (glide ? Float4::load (lineShort[k] + i) : shortD) * b;
            const Float4 fastShort = fastD * c;

            const Float4 offLong = chorusPart + slowLong + fastLong;
            const Float4 offShort = slowShort + fastShort;

            if (! fading)
            {
                readAt (lateLines, k, i, longNew, offLong, floorLong).store (longRead[k] + i);
                readAt (lateShortLines, k, i, shortNew, offShort, floorShort).store (shortRead[k] + i);

                if (calm)
                {
                    const Float4 calmLong = chorusPart + calmFactor * slowLong + fastLong;
                    const Float4 calmShort = calmFactor * slowShort + fastShort;
                    readAt (calmLateLines, k, i, longNew, calmLong, floorLong).store (calmLongRead[k] + i);
                    readAt (calmLateShortLines, k, i, shortNew, calmShort, floorShort).store (calmShortRead[k] + i);
                }
            }
            else
            {
                const Float4 w = Float4::load (fadeW + i);
                const Float4 x = Float4::load (fadeX + i);
                readFading (lateLines, k, i, longNew, longOld, offLong, floorLong, spanLong, w, x).store (longRead[k] + i);
                readFading (lateShortLines, k, i, shortNew, shortOld, offShort, floorShort, spanShort, w, x).store (shortRead[k] + i);

                if (calm)
                {
                    const Float4 calmLong = chorusPart + calmFactor * slowLong + fastLong;
                    const Float4 calmShort = calmFactor * slowShort + fastShort;
                    readFading (calmLateLines, k, i, longNew, longOld, calmLong, floorLong, spanLong, w, x).store (calmLongRead[k] + i);
                    readFading (calmLateShortLines, k, i, shortNew, shortOld, calmShort, floorShort, spanShort, w, x).store (calmShortRead[k] + i);
                }
            }
        }
    }

    // 9. Pick-up and outputs.
    for (int i = 0; i < padded; i += 4)
    {
        Float4 left = Float4::load (block.tapLeft + o + i);
        Float4 right = Float4::load (block.tapRight + o + i);
        Float4 calmLeft = left, calmRight = right;

        for (int k = 0; k < 16; ++k)
        {
            const Float4 r = Float4::load (longRead[k] + i);
            left += Float4::set1 (pickupLeft[k]) * r;
            right += Float4::set1 (pickupRight[k]) * r;

            if (calm)
            {
                const Float4 cr = Float4::load (calmLongRead[k] + i);
                calmLeft += Float4::set1 (pickupLeft[k]) * cr;
                calmRight += Float4::set1 (pickupRight[k]) * cr;
            }
        }

        if (! calm)
        {
            calmLeft = left;
            calmRight = right;
        }

        const Float4 m = Float4::load (block.calmMix + o + i);
        Float4 l0 = left, l1 = left + m * (calmLeft - left), r0 = right, r1 = right + m * (calmRight - right);
        Float4::transpose (l0, l1, r0, r1); // four samples of (L, L blended, R, R blended)
        l0.store (block.output[o + i]);
        l1.store (block.output[o + i + 1]);
        r0.store (block.output[o + i + 2]);
        r1.store (block.output[o + i + 3]);
    }

    linesToRows (longRead, block.lineOutput + o, padded);

    alignas (16) float shortRowsRead[maxRows][16];
    linesToRows (shortRead, shortRowsRead, padded);

    alignas (16) float calmShortRowsRead[maxRows][16];

    if (calm)
    {
        linesToRows (calmLongRead, block.calmLineOutput + o, padded);
        linesToRows (calmShortRead, calmShortRowsRead, padded);
    }

    // 10. Damping, short all-pass and decay gain.
    alignas (16) float vRows[maxRows][16], qRows[maxRows][16];
    alignas (16) float calmVRows[maxRows][16], calmQRows[maxRows][16];
#if QUARNA_AVX2_READS
    if (calm && hasAvx512())
    {
        processLineRowPairs16 (block.lineOutput + o, shortRowsRead, block.calmLineOutput + o, calmShortRowsRead, n,
                               lowDamping, highDamping, calmLowDamping, calmHighDamping, lateCrossMix, lineGain, vRows,
                               qRows, calmVRows, calmQRows);
    }
    else
#endif
    {
        processLineRows (block.lineOutput + o, shortRowsRead, n, lowDamping, highDamping, lateCrossMix, lineGain, vRows, qRows);

        if (calm)
            processLineRows (block.calmLineOutput + o, calmShortRowsRead, n, calmLowDamping, calmHighDamping, lateCrossMix,
                             lineGain, calmVRows, calmQRows);
    }

    // 11. Rotation between lines.
    rotationDepth = moveToward (rotationDepth, rotationDepthTarget, (float) n * rotationDepthStep);

    for (int k = 0; k < 16; ++k)
        modulators[3].rate[k] = rotationDepth > rotationDepthTarget
                                  ? rotationRates[k] * rotationDepthTarget / rotationDepth
                                  : rotationRates[k];

    if (rotationDepth > 0.0f)
    {
        alignas (16) float D[maxRows][16];
        modulators[3].process (D, n);
        rotateLineRows (qRows, calm ? calmQRows : nullptr, D, n, rotationDepth);
    }

    // 12. Mixing, plus the line input.
    alignas (16) float data[maxRows][16], calmData[maxRows][16];
    mixLateStage (calm, qRows, calmQRows, block.lineInput + o, n, data, calmData);

    // 13. Write-back.
    lateLines.writeBlock (lateLines.writeIndex, data[0], n);
    lateLines.advance (n);
    lateShortLines.writeBlock (lateShortLines.writeIndex, vRows[0], n);
    lateShortLines.advance (n);

    if (calm)
    {
        calmLateLines.writeBlock (calmLateLines.writeIndex, calmData[0], n);
        calmLateLines.advance (n);
        calmLateShortLines.writeBlock (calmLateShortLines.writeIndex, calmVRows[0], n);
        calmLateShortLines.advance (n);
    }
}

//==============================================================================
// The mixing stage. Every sample the sixteen line outputs are mixed by four levels of 2 x 2
// rotations by one angle (which follows the density), with a lattice of sixteen first-order
// all-passes inside the last level. Every level is orthogonal and each lattice arm is reflection,
// all-pass, reflection, so the stage never changes the energy of the signal, whatever its
// coefficients, while the all-passes make the mixing depend on frequency. Line k = 4q + j belongs
// to group q at position j.

void ReverbEngine::advanceLateAngle() noexcept
{
    lateAngle = lateAngle + (lateAngleTarget - lateAngle) * coefficient20ms;

    if (lateAngle != lateAngleApplied)
    {
        lateAngleApplied = lateAngle;
        lateAngleCos = std::cos (lateAngle);
        lateAngleSin = std::sin (lateAngle);
    }
}

void ReverbEngine::mixLateStage (bool withCalm, LateRow* rows, LateRow* calmRows, const LateRow* lineInput, int count,
                               LateRow* data, LateRow* calmData) noexcept
{
    if (count < 1)
        return;

    const float next = lateAngle + (lateAngleTarget - lateAngle) * coefficient20ms;
    const bool atRest = std::memcmp (&next, &lateAngle, sizeof (float)) == 0 && lateAngle == lateAngleApplied;

    if (! atRest)
    {
        mixLateLines (withCalm, rows, calmRows, lineInput, count, data, calmData);
        return;
    }

#if QUARNA_AVX2_READS
    if (hasAvx512())
    {
        const MixAngles angles { lateAngleSin, lateAngleCos, lateRotationCos, lateRotationSin, lineAllpassCoefficient };

        if (withCalm)
            mixRowPairsAtRest16 (angles, rows, calmRows, lineInput, count, data, calmData, mixAllpassState, calmMixAllpassState);
        else
            mixRowsAtRest16 (angles, rows, lineInput, count, data, mixAllpassState);

        return;
    }
#endif

    if (withCalm)
        mixLateLinesFixed (rows, calmRows, lineInput, count, data, calmData);
    else
        mixLateLinesFixedNormal (rows, lineInput, count, data);
}

QUARNA_AVX2_CLONES void ReverbEngine::mixLateLines (bool withCalm, LateRow* rows, LateRow* calmRows, const LateRow* lineInput, int count,
                                    LateRow* data, LateRow* calmData) noexcept
{
    StateVectors normal (mixAllpassState);
    StateVectors calm (calmMixAllpassState);

    for (int n = 0; n < count; ++n)
    {
        advanceLateAngle();
        const MixCoefficients<Float4> k = makeCoefficients<Float4> (lateAngleSin, lateAngleCos, lateRotationCos, lateRotationSin, lineAllpassCoefficient);
        mixRow (k, rows[n], lineInput[n], data[n], normal.v);

        if (withCalm)
            mixRow (k, calmRows[n], lineInput[n], calmData[n], calm.v);
    }
}

QUARNA_AVX2_CLONES void ReverbEngine::mixLateLinesFixed (LateRow* rows, LateRow* calmRows, const LateRow* lineInput, int count,
                                         LateRow* data, LateRow* calmData) noexcept
{
    // Both copies in one pass, the normal one in lanes 0..3 and the calm one in lanes 4..7.
    Float8 state[4];

    for (int i = 0; i < 4; ++i)
        state[i] = Float8::loadHalves (mixAllpassState[i], calmMixAllpassState[i]);

    const MixCoefficients<Float8> k = makeCoefficients<Float8> (lateAngleSin, lateAngleCos, lateRotationCos, lateRotationSin, lineAllpassCoefficient);

    for (int n = 0; n < count; ++n)
        mixRowPair (k, rows[n], calmRows[n], lineInput[n], data[n], calmData[n], state);

    for (int i = 0; i < 4; ++i)
        state[i].storeHalves (mixAllpassState[i], calmMixAllpassState[i]);
}

QUARNA_AVX2_CLONES void ReverbEngine::mixLateLinesFixedNormal (LateRow* rows, const LateRow* lineInput, int count, LateRow* data) noexcept
{
    StateVectors normal (mixAllpassState);
    const MixCoefficients<Float4> k = makeCoefficients<Float4> (lateAngleSin, lateAngleCos, lateRotationCos, lateRotationSin, lineAllpassCoefficient);

    for (int n = 0; n < count; ++n)
        mixRow (k, rows[n], lineInput[n], data[n], normal.v);
}
