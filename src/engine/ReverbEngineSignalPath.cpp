#include "engine/ReverbEngine.h"

#include "engine/BlockScan.h"
#include "engine/CachePrefetch.h"
#include "engine/Float4.h"
#include "engine/Float8.h"
#include "engine/VectorUnits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// One sub-block of the signal path (1 to 32 stereo samples): de-esser, ducking detector,
// pre-delay, early reflections, input diffusion, attack build-up, distribution into the sixteen
// line inputs and the tap-line bank, soft start, the early mix, the late network and the output
// stage (calm-highs crossover, late shelf, cut filters, EQ, vintage high cut, width, bass mono and
// the mix). It also runs every crossfade that keeps changes of size, distance, pre-delay and
// attack and the switching of the cut filters free of clicks.

namespace
{
constexpr float pi = 3.14159265358979f;
constexpr int maxCount = maxRunSamples; // a sub-block, or a run of them at rest

constexpr float lineSigns[16] { 1, 1, -1, 1, 1, -1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1 };
constexpr float softStartDiffuserTimesMs[3] { 0.71f, 1.37f, 2.29f };
constexpr float softStartDiffuserGain = 0.44f;

inline float smoothStep (float f) noexcept { return f * f * (3.0f - 2.0f * f); }

inline float onePoleCoefficient (float hz, float fs) noexcept
{
    return 1.0f - std::exp (-2.0f * pi * std::min (hz, 0.45f * fs) / fs);
}

// Where each of `taps` taps reads over the block just written: tap t's read for input sample n
// is runs[t][n], blended toward runs[t][n - 1] (the tap reads the sample (index - 1) behind the
// input sample and the one index behind). A run lies in the ring itself unless it would cross the
// ring's start; then it is a copy of the same samples laid out in `unwrapped`, so that every tap
// reads a contiguous run with the same values. The runs are not asked for ahead: each is read
// upward, which the processor's own prefetcher follows, and asking for the next block's runs of
// every tap at once only pushed data the block still needed out of the first-level cache.
using UnwrappedRuns = float[maxCount + 1];

inline void findTapRuns (const DelayLine& line, const std::int32_t* tapIndex, int taps, int count, const float** runs,
                         UnwrappedRuns* unwrapped) noexcept
{
    for (int t = 0; t < taps; ++t)
    {
        const int start = ((line.writeIndex - tapIndex[t]) & line.mask) - count + 1;

        if (start >= 1)
        {
            runs[t] = line.data + start;
            continue;
        }

        for (int j = 0; j <= count; ++j)
            unwrapped[t][j] = line.data[(start - 1 + j) & line.mask];

        runs[t] = unwrapped[t] + 1;
    }
}

// Adds `taps` taps' reads at the consecutive samples from i on to acc, tap after tap, each
// blended by its fraction toward the sample before and times its gain. The fractions and gains
// come as vectors made once per block.
template <typename Vector, int taps>
inline Vector addTapReads (Vector acc, const float* const* runs, const Vector* fraction, const Vector* gain, int i) noexcept
{
    for (int t = 0; t < taps; ++t)
    {
        const Vector a = Vector::load (runs[t] + i);
        const Vector b = Vector::load (runs[t] + i - 1);
        acc += gain[t] * (a + fraction[t] * (b - a));
    }

    return acc;
}

template <int taps>
inline float addTapReads (float acc, const float* const* runs, const float* fraction, const float* gain, int i) noexcept
{
    for (int t = 0; t < taps; ++t)
    {
        const float a = runs[t][i], b = runs[t][i - 1];
        acc += gain[t] * (a + fraction[t] * (b - a));
    }

    return acc;
}

// The tap sums, eight (or four) consecutive samples per vector, then one at a time: out[n] =
// 0 + each tap in turn for `taps` early taps, or sin x (0 + each tap in turn) + cos x dry[n] for
// the build-up taps (blend).
template <int taps, bool blend>
inline void sumTapRuns (const float* const* runs, const float* fraction, const float* gain, float sinTheta,
                        float cosTheta, const float* dry, int count, float* out) noexcept
{
    Float8 fraction8[(std::size_t) taps], gain8[(std::size_t) taps];

    for (int t = 0; t < taps; ++t)
    {
        fraction8[t] = Float8::set1 (fraction[t]);
        gain8[t] = Float8::set1 (gain[t]);
    }

    const Float8 s8 = Float8::set1 (sinTheta), c8 = Float8::set1 (cosTheta);
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        const Float8 acc = addTapReads<Float8, taps> (Float8::set1 (0.0f), runs, fraction8, gain8, i);
        (blend ? s8 * acc + c8 * Float8::load (dry + i) : acc).store (out + i);
    }

    for (; i < count; ++i)
    {
        const float acc = addTapReads<taps> (0.0f, runs, fraction, gain, i);
        out[i] = blend ? sinTheta * acc + cosTheta * dry[i] : acc;
    }
}

#if QUARNA_WIDE_KERNELS
// The same sixteen consecutive samples per vector on processors with AVX-512, each lane with the
// arithmetic above; the last samples of a block that is not a multiple of sixteen take masked
// loads and stores. The taps' fractions and gains stay in registers for the block.
inline __mmask16 firstLanes (int n) noexcept
{
    return (__mmask16) (n >= 16 ? 0xFFFF : (1u << n) - 1u);
}

template <int taps, bool blend>
QUARNA_TARGET_AVX512 void sumTapRuns16 (const float* const* runs, const float* fraction, const float* gain, float sinTheta,
                                        float cosTheta, const float* dry, int count, float* out) noexcept
{
    __m512 fraction16[(std::size_t) taps], gain16[(std::size_t) taps];

    for (int t = 0; t < taps; ++t)
    {
        fraction16[t] = _mm512_set1_ps (fraction[t]);
        gain16[t] = _mm512_set1_ps (gain[t]);
    }

    const __m512 s = _mm512_set1_ps (sinTheta), c = _mm512_set1_ps (cosTheta);

    for (int i = 0; i < count; i += 16)
    {
        const __mmask16 lanes = firstLanes (count - i);
        __m512 acc = _mm512_setzero_ps();

        for (int t = 0; t < taps; ++t)
        {
            const __m512 a = _mm512_maskz_loadu_ps (lanes, runs[t] + i);
            const __m512 b = _mm512_maskz_loadu_ps (lanes, runs[t] + i - 1);
            acc = _mm512_add_ps (acc, _mm512_mul_ps (gain16[t], _mm512_add_ps (a, _mm512_mul_ps (fraction16[t], _mm512_sub_ps (b, a)))));
        }

        if (blend)
            acc = _mm512_add_ps (_mm512_mul_ps (s, acc), _mm512_mul_ps (c, _mm512_maskz_loadu_ps (lanes, dry + i)));

        _mm512_mask_storeu_ps (out + i, lanes, acc);
    }
}
#endif

// Taps 5 group .. 5 group + 4 of one side summed from zero (in tap order) into out, in one pass
// over the block.
QUARNA_AVX2_CLONES void readEarlyTaps (const DelayLine& line, const std::int32_t* tapIndex, const float* tapFraction,
                                       const float* tapGain, int group, int count, float* out) noexcept
{
    const int first = 5 * group;
    const float* runs[5];
    UnwrappedRuns unwrapped[5];
    findTapRuns (line, tapIndex + first, 5, count, runs, unwrapped);

#if QUARNA_WIDE_KERNELS
    if (hasAvx512())
    {
        sumTapRuns16<5, false> (runs, tapFraction + first, tapGain + first, 0.0f, 0.0f, nullptr, count, out);
        return;
    }
#endif

    sumTapRuns<5, false> (runs, tapFraction + first, tapGain + first, 0.0f, 0.0f, nullptr, count, out);
}

// The eight build-up taps of one line over the block just written, summed from zero in tap
// order and blended with the dry input: out = sin x taps + cos x dry, in one pass over the block
// with the sums kept in registers.
QUARNA_AVX2_CLONES void readAttackTaps (const DelayLine& line, const std::int32_t* tapIndex, const float* tapFraction,
                                        const float* tapGain, float sinTheta, float cosTheta, const float* dry,
                                        int count, float* out) noexcept
{
    const float* runs[8];
    UnwrappedRuns unwrapped[8];
    findTapRuns (line, tapIndex, 8, count, runs, unwrapped);

#if QUARNA_WIDE_KERNELS
    if (hasAvx512())
    {
        sumTapRuns16<8, true> (runs, tapFraction, tapGain, sinTheta, cosTheta, dry, count, out);
        return;
    }
#endif

    sumTapRuns<8, true> (runs, tapFraction, tapGain, sinTheta, cosTheta, dry, count, out);
}

// The three signed integer taps of one tap line over the block just written: out[n] = sum of
// sign x ring[k] at x(n - (delay - 1)).
QUARNA_AVX2_CLONES void readTapLine (const DelayLineBank& bank, int ring, const std::int32_t (&delays)[3][16], const float* signs,
                  int count, float* out) noexcept
{
    const float* x = bank.rings[ring];
    int start[3];
    bool contiguous = true;

    for (int t = 0; t < 3; ++t)
    {
        start[t] = ((bank.writeIndex - delays[t][ring]) & bank.mask) - count + 1;
        contiguous = contiguous && start[t] >= 0;
    }

    if (! contiguous)
    {
        std::fill (out, out + count, 0.0f);

        for (int t = 0; t < 3; ++t)
            bank.addTap (ring, delays[t][ring], signs[t], count, out);

        return;
    }

    // The next block's reads of these taps start where this block's end: ask for them now.
    for (int t = 0; t < 3; ++t)
        prefetchRingRun (x, bank.mask, bank.writeIndex - delays[t][ring] + 1, count);

    const Float8 w0 = Float8::set1 (signs[0]), w1 = Float8::set1 (signs[1]), w2 = Float8::set1 (signs[2]);
    int i = 0;

    for (; i + 8 <= count; i += 8)
        (w0 * Float8::load (x + start[0] + i) + w1 * Float8::load (x + start[1] + i) + w2 * Float8::load (x + start[2] + i))
            .store (out + i);

    const Float4 s0 = Float4::set1 (signs[0]), s1 = Float4::set1 (signs[1]), s2 = Float4::set1 (signs[2]);

    for (; i + 4 <= count; i += 4)
        (s0 * Float4::load (x + start[0] + i) + s1 * Float4::load (x + start[1] + i) + s2 * Float4::load (x + start[2] + i))
            .store (out + i);

    for (; i < count; ++i)
        out[i] = signs[0] * x[start[0] + i] + signs[1] * x[start[1] + i] + signs[2] * x[start[2] + i];
}

// The tap-line pair without a crossfade: left = gain x (0 + the three taps of each even line in
// turn, in line order), right likewise over the odd lines, as readTapLine and the sums over its
// results give. The lines' runs are found first; a line whose run would cross the ring's start is
// summed by readTapLine beforehand and joins the sums in its place.
struct TapLineRuns
{
    const float* runs[16][3];         // each tap's read of the block's first sample; null when wrapped
    const LineRatioRow* rows;         // the taps' signs
    alignas (64) float wrapped[16][maxCount];
};

void findTapLineRuns (const DelayLineBank& bank, const std::int32_t (&delays)[3][16], const LineRatioRow* rows, int count,
                      TapLineRuns& r) noexcept
{
    r.rows = rows;

    for (int k = 0; k < 16; ++k)
    {
        bool contiguous = true;

        for (int t = 0; t < 3; ++t)
        {
            const int start = ((bank.writeIndex - delays[t][k]) & bank.mask) - count + 1;
            r.runs[k][t] = bank.rings[k] + start;
            contiguous = contiguous && start >= 0;
        }

        if (! contiguous)
        {
            readTapLine (bank, k, delays, rows[k].sign, count, r.wrapped[k]);
            r.runs[k][0] = nullptr;
            continue;
        }

        // The next block's reads of these taps start where this block's end: ask for them now.
        for (int t = 0; t < 3; ++t)
            prefetchRingRun (bank.rings[k], bank.mask, bank.writeIndex - delays[t][k] + 1, count);
    }
}

QUARNA_AVX2_CLONES void sumTapLines (const TapLineRuns& r, int count, float gain, float* left, float* right) noexcept
{
    Float8 signs[16][3];

    for (int k = 0; k < 16; ++k)
        for (int t = 0; t < 3; ++t)
            signs[k][t] = Float8::set1 (r.rows[k].sign[t]);

    const Float8 g = Float8::set1 (gain);
    const auto line = [&r, &signs] (int k, int i)
    {
        const auto& x = r.runs[k];
        return x[0] == nullptr ? Float8::load (r.wrapped[k] + i)
                               : signs[k][0] * Float8::load (x[0] + i) + signs[k][1] * Float8::load (x[1] + i)
                                     + signs[k][2] * Float8::load (x[2] + i);
    };
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        Float8 sumLeft = Float8::set1 (0.0f), sumRight = sumLeft;

        for (int k = 0; k < 16; k += 2)
        {
            sumLeft += line (k, i);
            sumRight += line (k + 1, i);
        }

        (sumLeft * g).store (left + i);
        (sumRight * g).store (right + i);
    }

    for (; i < count; ++i)
    {
        float sums[2] = { 0.0f, 0.0f };

        for (int k = 0; k < 16; ++k)
        {
            const auto& x = r.runs[k];
            const float* sign = r.rows[k].sign;
            sums[k % 2] += x[0] == nullptr ? r.wrapped[k][i] : sign[0] * x[0][i] + sign[1] * x[1][i] + sign[2] * x[2][i];
        }

        left[i] = sums[0] * gain;
        right[i] = sums[1] * gain;
    }
}

#if QUARNA_WIDE_KERNELS
// The same sixteen samples per vector on processors with AVX-512 (masked at the block's end).
QUARNA_TARGET_AVX512 inline __attribute__ ((always_inline)) __m512 tapLine16 (const TapLineRuns& r, int k, int i, __mmask16 lanes) noexcept
{
    const auto& x = r.runs[k];

    if (x[0] == nullptr)
        return _mm512_maskz_loadu_ps (lanes, r.wrapped[k] + i);

    const float* sign = r.rows[k].sign;
    __m512 line = _mm512_mul_ps (_mm512_set1_ps (sign[0]), _mm512_maskz_loadu_ps (lanes, x[0] + i));
    line = _mm512_add_ps (line, _mm512_mul_ps (_mm512_set1_ps (sign[1]), _mm512_maskz_loadu_ps (lanes, x[1] + i)));
    return _mm512_add_ps (line, _mm512_mul_ps (_mm512_set1_ps (sign[2]), _mm512_maskz_loadu_ps (lanes, x[2] + i)));
}

QUARNA_TARGET_AVX512 void sumTapLines16 (const TapLineRuns& r, int count, float gain, float* left, float* right) noexcept
{
    const __m512 g = _mm512_set1_ps (gain);

    for (int i = 0; i < count; i += 16)
    {
        const __mmask16 lanes = firstLanes (count - i);
        __m512 sumLeft = _mm512_setzero_ps(), sumRight = _mm512_setzero_ps();

        for (int k = 0; k < 16; k += 2)
        {
            sumLeft = _mm512_add_ps (sumLeft, tapLine16 (r, k, i, lanes));
            sumRight = _mm512_add_ps (sumRight, tapLine16 (r, k + 1, i, lanes));
        }

        _mm512_mask_storeu_ps (left + i, lanes, _mm512_mul_ps (sumLeft, g));
        _mm512_mask_storeu_ps (right + i, lanes, _mm512_mul_ps (sumRight, g));
    }
}
#endif

// The air cascade: stream j passes poles j..0, so later (more distant) reflections lose more highs.
// Both sides in one loop: each pole's recursion waits on itself only, so the two sides' chains
// overlap.
void filterEarlyAir (int count, const float (*streamsLeft)[maxCount], const float (*streamsRight)[maxCount],
                     float* stateLeft, float* stateRight, const float* c, float* outLeft, float* outRight) noexcept
{
    float l0 = stateLeft[0], l1 = stateLeft[1], l2 = stateLeft[2], l3 = stateLeft[3];
    float r0 = stateRight[0], r1 = stateRight[1], r2 = stateRight[2], r3 = stateRight[3];

    for (int i = 0; i < count; ++i)
    {
        l3 += c[3] * (streamsLeft[3][i] - l3);
        r3 += c[3] * (streamsRight[3][i] - r3);
        l2 += c[2] * (streamsLeft[2][i] + l3 - l2);
        r2 += c[2] * (streamsRight[2][i] + r3 - r2);
        l1 += c[1] * (streamsLeft[1][i] + l2 - l1);
        r1 += c[1] * (streamsRight[1][i] + r2 - r1);
        l0 += c[0] * (streamsLeft[0][i] + l1 - l0);
        r0 += c[0] * (streamsRight[0][i] + r1 - r0);
        outLeft[i] = l0;
        outRight[i] = r0;
    }

    stateLeft[0] = l0; stateLeft[1] = l1; stateLeft[2] = l2; stateLeft[3] = l3;
    stateRight[0] = r0; stateRight[1] = r1; stateRight[2] = r2; stateRight[3] = r3;
}

// The early air cascades of the normal and the soft onset together, the four cascades (normal
// left and right, soft left and right) in the four lanes of one vector: each lane does the
// arithmetic of filterEarlyAir, and one chain of recursions stands where two ran one after the
// other. Four samples at a time the streams are turned into per-sample vectors and back.
QUARNA_AVX2_CLONES void filterEarlyAirPairs (int count, const float (*const (&streams)[4])[maxCount], float* const (&states)[4],
                                             const float* normalCoefficients, const float* softCoefficients,
                                             float* const (&out)[4]) noexcept
{
    Float4 c[4], s[4];

    for (int j = 0; j < 4; ++j)
    {
        c[j] = Float4::set (normalCoefficients[j], normalCoefficients[j], softCoefficients[j], softCoefficients[j]);
        s[j] = Float4::set (states[0][j], states[1][j], states[2][j], states[3][j]);
    }

    const auto step = [&c, &s] (const Float4 (&x)[4]) noexcept
    {
        s[3] = s[3] + c[3] * (x[3] - s[3]);
        s[2] = s[2] + c[2] * (x[2] + s[3] - s[2]);
        s[1] = s[1] + c[1] * (x[1] + s[2] - s[1]);
        s[0] = s[0] + c[0] * (x[0] + s[1] - s[0]);
        return s[0];
    };

    int i = 0;

    for (; i + 4 <= count; i += 4)
    {
        Float4 x[4][4]; // [sample][group], lanes the four cascades

        for (int j = 0; j < 4; ++j)
        {
            Float4 a = Float4::load (streams[0][j] + i), b = Float4::load (streams[1][j] + i);
            Float4 cc = Float4::load (streams[2][j] + i), d = Float4::load (streams[3][j] + i);
            Float4::transpose (a, b, cc, d);
            x[0][j] = a;
            x[1][j] = b;
            x[2][j] = cc;
            x[3][j] = d;
        }

        Float4 y0 = step (x[0]), y1 = step (x[1]), y2 = step (x[2]), y3 = step (x[3]);
        Float4::transpose (y0, y1, y2, y3);
        y0.store (out[0] + i);
        y1.store (out[1] + i);
        y2.store (out[2] + i);
        y3.store (out[3] + i);
    }

    for (; i < count; ++i)
    {
        Float4 x[4];

        for (int j = 0; j < 4; ++j)
            x[j] = Float4::set (streams[0][j][i], streams[1][j][i], streams[2][j][i], streams[3][j][i]);

        alignas (16) float y[4];
        step (x).store (y);

        for (int k = 0; k < 4; ++k)
            out[k][i] = y[k];
    }

    for (int j = 0; j < 4; ++j)
    {
        alignas (16) float v[4];
        s[j].store (v);

        for (int k = 0; k < 4; ++k)
            states[k][j] = v[k];
    }
}

// Group streams of one early set: four streams of the twenty taps of one side.
QUARNA_AVX2_CLONES void readEarlyStreams (const DelayLine& line, const std::int32_t* index, const float* fraction, const float* gains,
                       int count, float (*streams)[maxCount]) noexcept
{
    for (int j = 0; j < 4; ++j)
        readEarlyTaps (line, index, fraction, gains, j, count, streams[j]);
}

// One step of state-variable filters side by side, lane by lane the arithmetic of SvfFilter, in
// four lanes (SvfLanes) or eight (SvfLanes8).
template <typename Lanes>
inline Lanes svfStep (Lanes x, Lanes a1, Lanes a2, Lanes a3, Lanes k, Lanes highPass, Lanes& s1, Lanes& s2) noexcept
{
    const Lanes t = x - s2;
    const Lanes band = a1 * s1 + a2 * t;
    const Lanes low = s2 + a2 * s1 + a3 * t;
    s1 = band + band - s1;
    s2 = low + low - s2;
    const Lanes high = x - k * band - low;
    return low + highPass * (high - low);
}

// Four state-variable filters run side by side, one per lane, each with its own coefficients.
// The same arithmetic as SvfFilter; `highPass` selects per lane (1) the high-pass output, (0) the
// low-pass one.
struct SvfLanes
{
    Float4 a1, a2, a3, k, highPass, s1, s2;
    SvfFilter* filters[4];

    SvfLanes (SvfFilter& f0, SvfFilter& f1, SvfFilter& f2, SvfFilter& f3, Float4 highPassLanes) noexcept
        : filters { &f0, &f1, &f2, &f3 }
    {
        a1 = Float4::set (f0.a1, f1.a1, f2.a1, f3.a1);
        a2 = Float4::set (f0.a2, f1.a2, f2.a2, f3.a2);
        a3 = Float4::set (f0.a3, f1.a3, f2.a3, f3.a3);
        k = Float4::set (f0.k, f1.k, f2.k, f3.k);
        highPass = highPassLanes;
        s1 = Float4::set (f0.s1, f1.s1, f2.s1, f3.s1);
        s2 = Float4::set (f0.s2, f1.s2, f2.s2, f3.s2);
    }

    Float4 step (Float4 x) noexcept { return svfStep (x, a1, a2, a3, k, highPass, s1, s2); }

    void storeStates() noexcept
    {
        alignas (16) float v1[4], v2[4];
        s1.store (v1);
        s2.store (v2);
        for (int i = 0; i < 4; ++i)
        {
            filters[i]->s1 = v1[i];
            filters[i]->s2 = v2[i];
        }
    }
};

// Lanes 2 and 3 moved to lanes 0 and 1 (and kept in 2 and 3).
inline Float4 upperHalf (Float4 x) noexcept
{
#if QUARNA_FLOAT4_SSE
    return { _mm_movehl_ps (x.v, x.v) };
#else
    return Float4::set (x.v[2], x.v[3], x.v[2], x.v[3]);
#endif
}

// (x0 + x1, x2 + x3) in lanes 0 and 1, repeated in lanes 2 and 3.
inline Float4 pairSums (Float4 x) noexcept
{
#if QUARNA_FLOAT4_SSE
    return { _mm_add_ps (_mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (2, 0, 2, 0)), _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (3, 1, 3, 1))) };
#else
    return Float4::set (x.v[0] + x.v[1], x.v[2] + x.v[3], x.v[0] + x.v[1], x.v[2] + x.v[3]);
#endif
}

// Lanes 0 and 1 repeated in lanes 2 and 3.
inline Float4 lowerHalfTwice (Float4 x) noexcept
{
#if QUARNA_FLOAT4_SSE
    return { _mm_movelh_ps (x.v, x.v) };
#else
    return Float4::set (x.v[0], x.v[1], x.v[0], x.v[1]);
#endif
}

// A cut filter of both channels: lanes (second-order L, R, first fourth-order stage L, R) and
// lanes (second fourth-order stage L, R, spare, spare), the steepness blending the two paths.
struct CutLanes
{
    SvfFilter spare[2];
    SvfLanes first, second;

    CutLanes (SvfFilter (&secondOrder)[2], SvfFilter (&fourthOrder)[2][2], float highPass) noexcept
        : first (secondOrder[0], secondOrder[1], fourthOrder[0][0], fourthOrder[1][0], Float4::set1 (highPass)),
          second (fourthOrder[0][1], fourthOrder[1][1], spare[0], spare[1], Float4::set1 (highPass))
    {
    }

    // Filters the pair in lanes 0 and 1 and returns it there.
    Float4 step (Float4 pair, Float4 steep) noexcept
    {
        const Float4 a = first.step (lowerHalfTwice (pair));
        const Float4 b = second.step (upperHalf (a));
        return a + steep * (b - a);
    }

    void storeStates() noexcept
    {
        first.storeStates();
        second.storeStates();
    }
};

// Eight floats from two four-lane vectors (lo in lanes 0..3, hi in 4..7), and back.
inline Float8 joinLanes (Float4 lo, Float4 hi) noexcept
{
    alignas (16) float a[4], b[4];
    lo.store (a);
    hi.store (b);
    return Float8::loadHalves (a, b);
}

inline void splitLanes (Float8 x, Float4& lo, Float4& hi) noexcept
{
    alignas (16) float a[4], b[4];
    x.storeHalves (a, b);
    lo = Float4::load (a);
    hi = Float4::load (b);
}

// Two SvfLanes side by side in eight lanes, each lane with the arithmetic of SvfLanes::step.
struct SvfLanes8
{
    Float8 a1, a2, a3, k, highPass, s1, s2;

    SvfLanes8 (const SvfLanes& lo, const SvfLanes& hi) noexcept
        : a1 (joinLanes (lo.a1, hi.a1)), a2 (joinLanes (lo.a2, hi.a2)), a3 (joinLanes (lo.a3, hi.a3)),
          k (joinLanes (lo.k, hi.k)), highPass (joinLanes (lo.highPass, hi.highPass)),
          s1 (joinLanes (lo.s1, hi.s1)), s2 (joinLanes (lo.s2, hi.s2))
    {
    }

    Float8 step (Float8 x) noexcept { return svfStep (x, a1, a2, a3, k, highPass, s1, s2); }

    void storeStates (SvfLanes& lo, SvfLanes& hi) const noexcept
    {
        splitLanes (s1, lo.s1, hi.s1);
        splitLanes (s2, lo.s2, hi.s2);
    }
};

#if defined(__GNUC__) || defined(__clang__)
 #define QUARNA_LANES8(x, i0, i1, i2, i3, i4, i5, i6, i7) Float8 { __builtin_shufflevector ((x).v, (x).v, i0, i1, i2, i3, i4, i5, i6, i7) }
#else
 #define QUARNA_LANES8(x, i0, i1, i2, i3, i4, i5, i6, i7) Float8 { Float4::set ((x).lo.v[i0], (x).lo.v[i1], (x).lo.v[i2], (x).lo.v[i3]), \
                                                                    Float4::set ((x).hi.v[i4 - 4], (x).hi.v[i5 - 4], (x).hi.v[i6 - 4], (x).hi.v[i7 - 4]) }
#endif

// The low cut of sample i and the high cut of sample i - cutLag in one pass over pairs[cutLag ..
// count - 1] (lanes 0..3 the low cut, 4..7 the high cut), after the low cut of the first cutLag
// samples and before the high cut of the last cutLag: each filter's recursion waits only on
// itself, so the two overlap, and every lane computes what the separate passes would
// (CutLanes::step and the on-off blend). The high cut lags by a few samples so that the low cut's
// result it takes is ready long before it.
constexpr int cutLag = 4;

QUARNA_AVX2_CLONES void cutBothPass (CutLanes& lowCut, CutLanes& highCut, float lowSteep, float highSteep,
                                     bool lowBlends, float lowFrom, float lowStep, bool highBlends, float highFrom,
                                     float highStep, float (*pairs)[4], int count) noexcept
{
    SvfLanes8 first (lowCut.first, highCut.first), second (lowCut.second, highCut.second);
    const Float8 steep = joinLanes (Float4::set1 (lowSteep), Float4::set1 (highSteep));

    for (int i = cutLag; i < count; ++i)
    {
        const int h = i - cutLag;
        const Float8 pair = Float8::loadHalves (pairs[i], pairs[h]);
        const Float8 a = first.step (QUARNA_LANES8 (pair, 0, 1, 0, 1, 4, 5, 4, 5));
        const Float8 b = second.step (QUARNA_LANES8 (a, 2, 3, 2, 3, 6, 7, 6, 7));
        const Float8 filtered = a + steep * (b - a);

        if (! lowBlends && ! highBlends)
        {
            filtered.storeHalves (pairs[i], pairs[h]);
            continue;
        }

        const Float8 amount = joinLanes (Float4::set1 (lowFrom + lowStep * (float) (i + 1)),
                                         Float4::set1 (highFrom + highStep * (float) (h + 1)));
        const Float8 blended = pair + (filtered - pair) * amount;
        Float4 filteredLow, filteredHigh, blendedLow, blendedHigh;
        splitLanes (filtered, filteredLow, filteredHigh);
        splitLanes (blended, blendedLow, blendedHigh);
        (lowBlends ? blendedLow : filteredLow).store (pairs[i]);
        (highBlends ? blendedHigh : filteredHigh).store (pairs[h]);
    }

    first.storeStates (lowCut.first, highCut.first);
    second.storeStates (lowCut.second, highCut.second);
}

#undef QUARNA_LANES8
} // namespace

//==============================================================================
namespace
{
// n samples of an all-pass stage: d = the linear read `length` behind the write index, v = x +
// g d into the line, y = d - g v. In one pass, eight samples per vector, when neither the reads
// nor the writes cross the ring's end; returns false, having done nothing, otherwise. A stage
// shorter than n reads samples it wrote earlier in the pass: with eight or more whole samples of
// delay every vector's reads lie behind the vectors already stored. The reads are those of the
// per-sample form (`sampleForm`: a whole length returns the sample itself) or of the block form
// (DelayLine::readBlock); they differ only for whole lengths, which the block form leaves to the
// caller.
QUARNA_AVX2_CLONES bool allPassInOnePass (DelayLine& line, const float* in, float* out, int n, float length, float gain,
                                          bool sampleForm) noexcept
{
    const float whole = std::floor (length);
    const int wholeSamples = (int) whole;
    const float delayFraction = length - whole;
    const bool exact = ! (delayFraction > 0.0f);

    if (exact && ! sampleForm)
        return false;

    // The older sample of the first read, and the weight of the newer one.
    const int first = (line.writeIndex - wholeSamples - (exact ? 0 : 1)) & line.mask;
    const float fraction = 1.0f - delayFraction;

    if (first + n > line.mask || line.writeIndex + n > line.mask + 1)
        return false;

    const float* x = line.data + first;
    float* written = line.data + line.writeIndex;
    const Float8 f8 = Float8::set1 (fraction), g8 = Float8::set1 (gain);
    int i = 0;

    for (; i + 8 <= n; i += 8)
    {
        const Float8 a = Float8::load (x + i);
        const Float8 d = exact ? a : a + f8 * (Float8::load (x + i + 1) - a);
        const Float8 v = Float8::load (in + i) + g8 * d;
        (d - g8 * v).store (out + i);
        v.store (written + i);
    }

    for (; i < n; ++i)
    {
        const float d = exact ? x[i] : x[i] + fraction * (x[i + 1] - x[i]);
        const float v = in[i] + gain * d;
        out[i] = d - gain * v;
        written[i] = v;
    }

    line.writeIndex = (line.writeIndex + n) & line.mask;
    return true;
}
} // namespace

void ReverbEngine::processDiffusers (DelayLine& line, const float* in, float* out, int count, float length, float gain) noexcept
{
    if (length < (float) (count + 1))
    {
        // Shorter than the block: the reads of the next (whole length) samples all lie behind
        // samples already written, so the all-pass runs in runs of that many, or in one pass when
        // the runs are at least a vector long.
        const int run = std::max (1, (int) std::floor (length));

        if (run >= 8 && allPassInOnePass (line, in, out, count, length, gain, true))
            return;

        for (int i = 0; i < count; i += run)
        {
            const int n = std::min (run, count - i);

            if (allPassInOnePass (line, in + i, out + i, n, length, gain, true))
                continue;

            float v[maxCount];

            for (int j = 0; j < n; ++j)
            {
                const float d = line.readLinear (length, j);
                v[j] = in[i + j] + gain * d;
                out[i + j] = d - gain * v[j];
            }

            line.writeBlock (v, n);
        }

        return;
    }

    if (allPassInOnePass (line, in, out, count, length, gain, false))
        return;

    float d[maxCount], v[maxCount];
    line.readBlock (line.writeIndex, length, count, d);

    for (int i = 0; i < count; ++i)
    {
        v[i] = in[i] + gain * d[i];
        out[i] = d[i] - gain * v[i];
    }

    line.writeBlock (v, count);
}

void ReverbEngine::processAttackTaps (const AttackTapSet& set, float cosTheta, float sinTheta, int lineIndex,
                                      const float* dry, int count, float* out) const noexcept
{
    if (set.attackSamples <= 0.5f)
    {
        std::copy (dry, dry + count, out);
        return;
    }

    const DelayLine& source = (lineIndex % 2 == 0) ? attackSourceLeft : attackSourceRight;
    const auto& table = attackTapTable();

    readAttackTaps (source, set.tapIndex[lineIndex], set.tapFraction[lineIndex], table.gain[lineIndex], sinTheta,
                    cosTheta, dry, count, out);
}

//==============================================================================
ReverbEngine::SoftStartStep ReverbEngine::beginSoftStart (int count, bool sizeFading, const float* fadeWeights,
                                                          float (*streams)[4][maxRunSamples]) noexcept
{
    const auto& c = currentSettings;
    const auto fs = (float) sampleRate;

    // 1. Activation.
    if (c.softStart > 0.0f && ! softStartActive)
    {
        softStartActive = true;
        softStartMix = 0.0f;
        softStartAmount = 0.0f;
        softStartSamples = 0;
    }

    if (! softStartActive)
        return {};

    // 2. The amount follows the setting at a limited rate.
    const float a0 = softStartAmount;
    const float target = std::clamp (c.softStart, 0.0f, 1.0f);
    const float maxStep = (float) count * softStartStep;
    const float a1 = a0 + std::clamp (target - a0, -maxStep, maxStep);
    softStartAmount = a1;
    const bool moved = a1 != a0;

    // 3. The soft early taps: the early set pulled toward the start.
    if (a1 != softStartTapAmount || sizeScale != softStartTapSize)
    {
        computeEarlyTaps (sizeScale, earlyDistance, earlyProfile.tapTimes, softStartTapIndex, softStartTapFraction, 1.0f - 0.6f * a1);
        softStartTapAmount = a1;
        softStartTapSize = sizeScale;
    }

    std::int32_t index0[2][20], oldIndex1[2][20], oldIndex0[2][20];
    float fraction0[2][20], oldFraction1[2][20], oldFraction0[2][20];

    if (moved)
        computeEarlyTaps (sizeScale, earlyDistance, earlyProfile.tapTimes, index0, fraction0, 1.0f - 0.6f * a0);

    if (sizeFading)
    {
        computeEarlyTaps (sizeScaleOld, earlyDistanceOld, earlyProfileOld.tapTimes, oldIndex1, oldFraction1, 1.0f - 0.6f * a1);

        if (moved)
            computeEarlyTaps (sizeScaleOld, earlyDistanceOld, earlyProfileOld.tapTimes, oldIndex0, oldFraction0, 1.0f - 0.6f * a0);
    }

    // 4. Soft streams, per side.
    const DelayLine* lines[2] = { &earlyLeft, &earlyRight };

    for (int side = 0; side < 2; ++side)
    {
        auto& s = streams[side];
        readEarlyStreams (*lines[side], softStartTapIndex[side], softStartTapFraction[side], earlyProfile.tapGains[side], count, s);

        if (moved)
        {
            float s0[4][maxCount];
            readEarlyStreams (*lines[side], index0[side], fraction0[side], earlyProfile.tapGains[side], count, s0);

            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < count; ++i)
                    s[j][i] = s0[j][i] + (s[j][i] - s0[j][i]) * (float) (i + 1) / (float) count;
        }

        if (sizeFading)
        {
            float old[4][maxCount];
            readEarlyStreams (*lines[side], oldIndex1[side], oldFraction1[side], earlyProfileOld.tapGains[side], count, old);

            if (moved)
            {
                float old0[4][maxCount];
                readEarlyStreams (*lines[side], oldIndex0[side], oldFraction0[side], earlyProfileOld.tapGains[side], count, old0);

                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < count; ++i)
                        old[j][i] = old0[j][i] + (old[j][i] - old0[j][i]) * (float) (i + 1) / (float) count;
            }

            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < count; ++i)
                    s[j][i] = old[j][i] + fadeWeights[i] * (s[j][i] - old[j][i]);
        }
    }

    // 5. The soft air cascade opens with the amount.
    if (a1 != softStartAirAmount)
    {
        for (int k = 0; k < 4; ++k)
        {
            const float f = (1.0f + 2.0f * a1) * airFrequencies[k];
            softStartAirCoefficients[k] = f >= 0.45f * fs ? 1.0f : 1.0f - std::exp (-2.0f * pi * f / fs);
        }

        softStartAirAmount = a1;
    }

    return { true, moved, a0, a1, target };
}

namespace
{
// Lane by lane a where `pick` is all ones, b where it is zero: the bits of the chosen value.
inline Float4 selectLanes (Float4 pick, Float4 a, Float4 b) noexcept
{
#if QUARNA_FLOAT4_SSE
    return { _mm_or_ps (_mm_and_ps (pick.v, a.v), _mm_andnot_ps (pick.v, b.v)) };
#else
    Float4 r;

    for (int i = 0; i < 4; ++i)
    {
        std::uint32_t p, x, y;
        std::memcpy (&p, &pick.v[i], 4);
        std::memcpy (&x, &a.v[i], 4);
        std::memcpy (&y, &b.v[i], 4);
        const std::uint32_t bits = (p & x) | (~p & y);
        std::memcpy (&r.v[i], &bits, 4);
    }

    return r;
#endif
}

// One stage of the four targets in the four lanes of a vector. The four lines of a stage have
// the same ring length and always advance together, so one write index serves all of them; the
// first two targets share one delay and the last two another.
struct SmearLanes
{
    float* data[4] {};
    std::int32_t mask = 0, writeIndex = 0, wholeA = 0, wholeB = 0;
    Float4 fraction, exact;

    // With one whole sample of delay in every lane the reads are the last two samples written,
    // kept here, so that the recursion does not wait on a store and a load at every sample.
    bool oneBehind = false;
    Float4 last, beforeLast;

    // False when the four lines do not share their ring length and write index.
    bool start (DelayLine* const (&lines)[4], const float (&lengths)[4]) noexcept
    {
        mask = lines[0]->mask;
        writeIndex = lines[0]->writeIndex;
        float fractions[4], exactBits[4];

        for (int g = 0; g < 4; ++g)
        {
            if (lines[g]->mask != mask || lines[g]->writeIndex != writeIndex)
                return false;

            const float whole = std::floor (lengths[g]);
            const float delayFraction = lengths[g] - whole;
            const auto w = (std::int32_t) whole;
            auto& pairWhole = g < 2 ? wholeA : wholeB;

            if (g % 2 == 0)
                pairWhole = w;
            else if (w != pairWhole)
                return false;

            data[g] = lines[g]->data;
            fractions[g] = 1.0f - delayFraction;
            const std::uint32_t bits = delayFraction <= 0.0f ? 0xffffffffu : 0u;
            std::memcpy (&exactBits[g], &bits, 4);
        }

        fraction = Float4::load (fractions);
        exact = Float4::load (exactBits);
        oneBehind = wholeA == 1 && wholeB == 1;
        last = read (writeIndex - 1);
        beforeLast = read (writeIndex - 2);
        return true;
    }

    // The samples at index i of the first pair and i - (wholeB - wholeA) of the second.
    Float4 read (std::int32_t i) const noexcept
    {
        const std::int32_t a = i & mask, b = (i + wholeA - wholeB) & mask;
        return Float4::set (data[0][a], data[1][a], data[2][b], data[3][b]);
    }

    Float4 step (Float4 x, Float4 gain) noexcept
    {
        const Float4 newer = oneBehind ? last : read (writeIndex - wholeA);
        const Float4 older = oneBehind ? beforeLast : read (writeIndex - wholeA - 1);
        const Float4 d = selectLanes (exact, newer, older + fraction * (newer - older));
        const Float4 v = x + gain * d;
        beforeLast = last;
        last = v;
        float written[4];
        v.store (written);

        for (int g = 0; g < 4; ++g)
            data[g][writeIndex] = written[g];

        writeIndex = (writeIndex + 1) & mask;
        return d - gain * v;
    }
};

// The first `stages` stages of all four targets over n samples, sample by sample, the four
// targets in the lanes of a vector. With a delay under eight samples a stage reads what it wrote
// a few samples before, so it waits on its own recursion at every sample; running the targets
// side by side and the stages interleaved lets the recursions overlap (one call per run of the
// delay's length spent most of its time in the call). Every lane computes what the per-sample
// form does. False, having done nothing, if the lines of a stage do not advance together.
template <int stages>
bool smearShortStages (DelayLine (&lines)[4][3], const float (&lengths)[3][4], float* const (&targets)[4],
                       int first, int n) noexcept
{
    SmearLanes state[(std::size_t) stages];

    for (int k = 0; k < stages; ++k)
    {
        DelayLine* const stageLines[4] = { &lines[0][k], &lines[1][k], &lines[2][k], &lines[3][k] };

        if (! state[k].start (stageLines, lengths[k]))
            return false;
    }

    const Float4 gain = Float4::set1 (softStartDiffuserGain);

    for (int i = first; i < first + n; ++i)
    {
        Float4 y = Float4::set (targets[0][i], targets[1][i], targets[2][i], targets[3][i]);

        for (int k = 0; k < stages; ++k)
            y = state[k].step (y, gain);

        float out[4];
        y.store (out);

        for (int g = 0; g < 4; ++g)
            targets[g][i] = out[g];
    }

    for (int k = 0; k < stages; ++k)
        for (int g = 0; g < 4; ++g)
            lines[g][k].writeIndex = state[k].writeIndex;

    return true;
}

// The soft start's three stages over the four targets (lengths[stage][target]) while the amount
// stands still. Sub-block by sub-block, as they would come one at a time (a run of them at rest
// comes here whole): each piece takes the form its length would. The stages are in series, so
// the shortest (the first ones) run interleaved sample by sample and the rest as blocks.
void smearAtRest (DelayLine (&lines)[4][3], const float (&lengths)[3][4], float* const (&targets)[4], int count) noexcept
{
    for (int first = 0; first < count; first += maxSubBlockSamples)
    {
        const int n = std::min (maxSubBlockSamples, count - first);
        int shortStages = 0;

        while (shortStages < 3
               && std::all_of (lengths[shortStages], lengths[shortStages] + 4,
                               [n] (float length) { return length < 8.0f && length < (float) (n + 1); }))
            ++shortStages;

        const bool shortDone = shortStages == 0
                               || (shortStages == 1   ? smearShortStages<1> (lines, lengths, targets, first, n)
                                   : shortStages == 2 ? smearShortStages<2> (lines, lengths, targets, first, n)
                                                      : smearShortStages<3> (lines, lengths, targets, first, n));

        for (int k = shortDone ? shortStages : 0; k < 3; ++k)
            for (int g = 0; g < 4; ++g)
                ReverbEngine::processDiffusers (lines[g][k], targets[g] + first, targets[g] + first, n,
                                                lengths[k][g], softStartDiffuserGain);
    }
}
} // namespace

void ReverbEngine::finishSoftStart (const SoftStartStep& step, int count, const float* earlyInLeft,
                                    const float* earlyInRight, float* tapLeft, float* tapRight, float* outLeft,
                                    float* outRight) noexcept
{
    const auto fs = (float) sampleRate;
    const float a0 = step.before, a1 = step.after, target = step.target;
    const bool moved = step.moved;

    // 6. Engage target: 40 ms after activation, fully from amounts of 0.03 up.
    softStartSamples = (std::int32_t) std::min ((std::int64_t) softStartSamples + count, (std::int64_t) (1 << 30));
    float engage = 0.0f;

    if ((float) softStartSamples >= 40.0f * samplesPerMs)
        engage = softStartEngageTarget (target, a1);

    // 7. Smear the tap-line pair in place once fully engaged, else copies that are blended in.
    const bool inPlace = softStartMix >= 1.0f && engage >= 1.0f;
    float copyLeft[maxCount], copyRight[maxCount];
    float* smearLeft = tapLeft;
    float* smearRight = tapRight;

    if (! inPlace)
    {
        std::copy (tapLeft, tapLeft + count, copyLeft);
        std::copy (tapRight, tapRight + count, copyRight);
        smearLeft = copyLeft;
        smearRight = copyRight;
    }

    // 8. Short all-pass smearing of the soft early pair and of the tap-line pair.
    float* const targets[4] = { outLeft, outRight, smearLeft, smearRight };

    // A stage's length at an amount; the tap-line pair's stages are 1.13 times as long.
    const auto stageLength = [this] (int k, float amount)
    {
        return std::max (1.0f, softStartDiffuserTimesMs[k] * 2.4f * amount * samplesPerMs);
    };
    const auto stretchOf = [] (int g) { return g >= 2 ? 1.13f : 1.0f; };

    if (! moved)
    {
        float lengths[3][4];

        for (int k = 0; k < 3; ++k)
            for (int g = 0; g < 4; ++g)
                lengths[k][g] = std::max (1.0f, stretchOf (g) * stageLength (k, a1));

        smearAtRest (softStartDiffusers, lengths, targets, count);
    }
    else
    {
        for (int k = 0; k < 3; ++k)
        {
            const float l1 = stageLength (k, a1);
            const float l0 = stageLength (k, a0);

            for (int g = 0; g < 4; ++g)
            {
                const float stretch = stretchOf (g);
                DelayLine& line = softStartDiffusers[g][k];
                float* x = targets[g];

                for (int i = 0; i < count; ++i)
                {
                    const float li = l0 + (l1 - l0) * (float) (i + 1) / (float) count;
                    const float d = line.readLinear (std::max (1.0f, stretch * li));
                    const float v = x[i] + softStartDiffuserGain * d;
                    line.write (v);
                    x[i] = d - softStartDiffuserGain * v;
                }
            }
        }
    }

    // 9. Blend from the normal onset toward the soft one.
    if (! inPlace)
    {
        // Once a step leaves the blend where it is (it has reached what it moves toward), every
        // sample takes it as it stands and the four blends need not wait on it.
        float mix = softStartMix;
        const float next = mix + std::clamp (engage - mix, -shortFadeStep, shortFadeStep);
        const bool settled = std::memcmp (&next, &mix, sizeof (float)) == 0;

        for (int i = 0; i < count; ++i)
        {
            if (! settled)
                mix += std::clamp (engage - mix, -shortFadeStep, shortFadeStep);

            outLeft[i] = earlyInLeft[i] + (outLeft[i] - earlyInLeft[i]) * mix;
            outRight[i] = earlyInRight[i] + (outRight[i] - earlyInRight[i]) * mix;
            tapLeft[i] = tapLeft[i] + (copyLeft[i] - tapLeft[i]) * mix;
            tapRight[i] = tapRight[i] + (copyRight[i] - tapRight[i]) * mix;
        }

        softStartMix = mix;
    }

    // 10. The early lanes' low-pass opens toward 20 kHz as the soft start engages.
    const float q = softStartMix * a1;

    if (q != softStartLowpassAmount || softStartMix <= 0.0f)
    {
        airLowCoefficient = softStartMix > 0.0f
                              ? onePoleCoefficient (airLowFrequency * std::pow (20000.0f / airLowFrequency, q), fs)
                              : airLowCoefficientBase;
        softStartLowpassAmount = q;
    }

    // 11. Deactivation once the setting and the blend are both at 0.
    if (target <= 0.0f && softStartMix <= 0.0f)
    {
        softStartActive = false;

        for (auto& group : softStartDiffusers)
            for (auto& line : group)
                line.clear();

        std::fill (softStartAirStateLeft, softStartAirStateLeft + 4, 0.0f);
        std::fill (softStartAirStateRight, softStartAirStateRight + 4, 0.0f);
        airLowCoefficient = airLowCoefficientBase;
    }
}

//==============================================================================
void ReverbEngine::processSubBlock (float* left, float* right, int count, float* wetMid, float* duckGain,
                                    const float* keyLeft, const float* keyRight, float* wetLevel, float* wetSide) noexcept
{
    LateNetworkBlock& block = lateBlocks[0];
    RunHandoff& h = runHandoff;
    prepareSubBlock (left, right, count, duckGain, keyLeft, keyRight, block, h.switches[0], h.duck, h.earlyPairLeft,
                     h.earlyPairRight);
    lateReverbNetwork (block);
    processOutputStage (block.output, &block.lineOutput[count - 1], &subBlockWetPeak, h.switches[0], h.earlyPairLeft,
                        h.earlyPairRight, h.duck, left, right, count, wetMid, wetLevel, wetSide);
}

QUARNA_AVX2_CLONES void ReverbEngine::prepareSubBlock (float* left, float* right, int count, float* duckGain,
                                                       const float* keyLeft, const float* keyRight,
                                                       LateNetworkBlock& block, OutputSwitches& switches, float* duck,
                                                       float* earlyPairLeft, float* earlyPairRight) noexcept
{
    const auto& c = currentSettings;
    const float spms = samplesPerMs;

    // 1. Output-stage preparation: the cut filters' on-amounts of this sub-block, bass-mono rest.
    switches.lowOnPrevious = lowCutOnApplied;
    switches.highOnPrevious = highCutOnApplied;
    switches.lowOn = std::clamp (c.lowCutOn, 0.0f, 1.0f);
    switches.highOn = std::clamp (c.highCutOn, 0.0f, 1.0f);
    switches.lowSteep = std::clamp (c.lowCutSteep, 0.0f, 1.0f);
    switches.highSteep = std::clamp (c.highCutSteep, 0.0f, 1.0f);
    lowCutOnApplied = switches.lowOn;
    highCutOnApplied = switches.highOn;

    if (bassMonoAmountTarget == 0.0f && bassMonoAmount < 1.0e-6f && (bassMonoAmount != 0.0f || c.bassMonoHz != 0.0f))
    {
        bassMonoAmount = 0.0f;
        bassMonoMidAllpass.reset();
        bassMonoSideHighPass[0].reset();
        bassMonoSideHighPass[1].reset();
        currentSettings.bassMonoHz = 0.0f;
    }

    // 2. Ducking parameters and the tap-line table.
    const auto duckParams = updateDucking();
    const auto& ratioRows = lineRatioTable();

    // 3. A size or distance change starts its crossfade (a change during one waits for its end).
    const bool sizeFading = startSizeCrossfade();

    // 4. The early air filters glide after a distance change.
    if (earlyProfileFading)
        glideEarlyFilters (sizeFading ? sizeFadeWeight (sizeFade) : 1.0f);

    // 5. Tap-line gains and the calm-highs switch.
    const float tapGain = earlyTapLineGain * 0.088388346f;
    const float tapRatio = earlyTapLineGainOld / earlyTapLineGain;
    updateCalmHighs();
    const bool calmActive = calmHighsActive;

    // 6. Delay sets for the current (and, while fading, the old) size.
    if (sizeScale != tapSize)
    {
        computeLineLengths (sizeScale, tapDelays);
        computeEarlyTaps (sizeScale, earlyDistance, earlyProfile.tapTimes, earlyTapIndex[0], earlyTapFraction[0], 1.0f);
        tapSize = sizeScale;
    }

    if (sizeFading && sizeScaleOld != tapSizeOld)
    {
        computeLineLengths (sizeScaleOld, tapDelaysOld);
        computeEarlyTaps (sizeScaleOld, earlyDistanceOld, earlyProfileOld.tapTimes, earlyTapIndex[1], earlyTapFraction[1], 1.0f);
        tapSizeOld = sizeScaleOld;
    }

    // 7. Attack set: a new length starts a 30 ms crossfade from the old taps.
    if (attackFade >= 1.0f && attackTarget != attackTaps.attackSamples)
    {
        attackTapsOld = attackTaps;
        buildAttackTaps (attackTaps, attackTarget);
        attackFade = 0.0f;
    }

    const bool attackRuns = attackTaps.attackSamples > 0.5f || (attackFade < 1.0f && attackTapsOld.attackSamples > 0.5f);

    // 8. Wet input (the de-esser works on it when it runs).
    float wetLeft[maxCount], wetRight[maxCount];
    std::copy (left, left + count, wetLeft);
    std::copy (right, right + count, wetRight);

    if (deEsser.isRunning())
        deEsser.processBlock (wetLeft, wetRight, count);

    // 9. Ducking, keyed from the side chain or from the input as it arrived.
    const bool keyGiven = keyLeft != nullptr && keyRight != nullptr;
    {
        float level[maxCount], mono[maxCount];
        filterDuckKey (keyGiven ? keyLeft : left, keyGiven ? keyRight : right, level, mono, count);
        processDucking (level, mono, keyGiven, duckParams, duck, count);
    }

    if (duckGain != nullptr)
        std::copy (duck, duck + count, duckGain);

    // 10. Fade weights and the input gains.
    float fadeWeights[maxCount];
    advanceSizeFade (count, fadeWeights);

    if (smootherSettled (wetInputGain, wetInputGainTarget, coefficient20ms)
        && smootherSettled (dryGain, dryGainTarget, coefficient20ms))
    {
        // Settled gains: the same products without the smoothers' chains.
        const float wet = wetInputGain, dry = dryGain;

        for (int i = 0; i < count; ++i)
        {
            wetLeft[i] *= wet;
            wetRight[i] *= wet;
            left[i] *= dry;
            right[i] *= dry;
        }
    }
    else
    {
        // Locals, so the smoothed gains stay in registers across the sample stores.
        float wet = wetInputGain, dry = dryGain;
        const float wetTarget = wetInputGainTarget, dryTarget = dryGainTarget, smoothing = coefficient20ms;

        for (int i = 0; i < count; ++i)
        {
            wet += (wetTarget - wet) * smoothing;
            wetLeft[i] *= wet;
            wetRight[i] *= wet;
            dry += (dryTarget - dry) * smoothing;
            left[i] *= dry;
            right[i] *= dry;
        }

        wetInputGain = wet;
        dryGain = dry;
    }

    // 11. Pre-delay: a block read at rest, a 30 ms crossfade to a new length otherwise.
    float preLeft[maxCount], preRight[maxCount];

    if (preDelayFade >= 1.0f && preDelayCurrent == preDelayTarget)
    {
        preDelayLeft.writeBlock (wetLeft, count);
        preDelayRight.writeBlock (wetRight, count);
        const float delay = std::max (1.0f, preDelayCurrent);
        preDelayLeft.readBlock (preDelayLeft.writeIndex - count + 1, delay, count, preLeft);
        preDelayRight.readBlock (preDelayRight.writeIndex - count + 1, delay, count, preRight);
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            preDelayLeft.write (wetLeft[i]);
            preDelayRight.write (wetRight[i]);

            if (preDelayFade >= 1.0f && preDelayCurrent != preDelayTarget)
            {
                preDelayOld = preDelayCurrent;
                preDelayCurrent = preDelayTarget;
                preDelayFade = 0.0f;
            }

            const float delay = std::max (1.0f, preDelayCurrent);
            preLeft[i] = preDelayLeft.readLinear (delay);
            preRight[i] = preDelayRight.readLinear (delay);

            if (preDelayFade < 1.0f)
            {
                preDelayFade = std::min (1.0f, preDelayFade + shortFadeStep);
                const float blend = smoothStep (preDelayFade);
                const float oldDelay = std::max (1.0f, preDelayOld);
                preLeft[i] = blend * preLeft[i] + (1.0f - blend) * preDelayLeft.readLinear (oldDelay);
                preRight[i] = blend * preRight[i] + (1.0f - blend) * preDelayRight.readLinear (oldDelay);
            }
        }
    }

    // 12. Early reflections: twenty taps per side in four groups, then the air cascade (with the
    // soft start's first part, whose early set reads the same rings).
    float earlyOutLeft[maxCount], earlyOutRight[maxCount];
    float softLeft[maxCount], softRight[maxCount];
    float softStreams[2][4][maxCount];
    SoftStartStep soft;
    {
        earlyLeft.writeBlock (preLeft, count);
        earlyRight.writeBlock (preRight, count);
        const DelayLine* lines[2] = { &earlyLeft, &earlyRight };
        float streamsBoth[2][4][maxCount];

        for (int side = 0; side < 2; ++side)
        {
            auto& streams = streamsBoth[side];
            readEarlyStreams (*lines[side], earlyTapIndex[0][side], earlyTapFraction[0][side], earlyProfile.tapGains[side], count, streams);

            if (sizeFading)
            {
                float old[4][maxCount];
                readEarlyStreams (*lines[side], earlyTapIndex[1][side], earlyTapFraction[1][side], earlyProfileOld.tapGains[side], count, old);

                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < count; ++i)
                        streams[j][i] = old[j][i] + fadeWeights[i] * (streams[j][i] - old[j][i]);
            }
        }

        // The soft start's first part reads its streams from the same rings, so that both air
        // cascades run in one pass.
        soft = beginSoftStart (count, sizeFading, fadeWeights, softStreams);

        if (soft.active)
        {
            const float (*const streams[4])[maxCount] = { streamsBoth[0], streamsBoth[1], softStreams[0], softStreams[1] };
            float* const states[4] = { earlyAirStateLeft, earlyAirStateRight, softStartAirStateLeft, softStartAirStateRight };
            float* const out[4] = { earlyOutLeft, earlyOutRight, softLeft, softRight };
            filterEarlyAirPairs (count, streams, states, earlyAirCoefficients, softStartAirCoefficients, out);
        }
        else
        {
            filterEarlyAir (count, streamsBoth[0], streamsBoth[1], earlyAirStateLeft, earlyAirStateRight,
                            earlyAirCoefficients, earlyOutLeft, earlyOutRight);
        }
    }

    // 13. Input diffusion: four all-passes per side.
    float diffLeft[maxCount], diffRight[maxCount];

    if (! sizeFading)
    {
        processDiffusers (diffusersLeft[0], preLeft, diffLeft, count, diffuserLengthsLeft[0], diffuserGain);
        processDiffusers (diffusersRight[0], preRight, diffRight, count, diffuserLengthsRight[0], diffuserGain);

        for (int k = 1; k < 4; ++k)
        {
            processDiffusers (diffusersLeft[k], diffLeft, diffLeft, count, diffuserLengthsLeft[k], diffuserGain);
            processDiffusers (diffusersRight[k], diffRight, diffRight, count, diffuserLengthsRight[k], diffuserGain);
        }
    }
    else
    {
        // Crossfading form: each read blends the old and new lengths with a decorrelated cross term.
        float spanLeft[4], spanRight[4];

        for (int k = 0; k < 4; ++k)
        {
            const float dl = std::abs (diffuserLengthsLeft[k] - diffuserLengthsOldLeft[k]);
            const float dr = std::abs (diffuserLengthsRight[k] - diffuserLengthsOldRight[k]);
            spanLeft[k] = dl <= lateSpanLimitB ? diffuserSpan[k] + dl : diffuserSpan[k];
            spanRight[k] = dr <= lateSpanLimitB ? diffuserSpan[k] + dr : diffuserSpan[k];
        }

        const float g = diffuserGain;
        const auto stage = [g] (DelayLine& line, float x, float lengthNew, float lengthOld, float span, float w, float cross)
        {
            const float ro = line.readLinear (lengthOld);
            const float m = ro + w * (line.readLinear (lengthNew) - ro)
                          + cross * (line.readLinear (lengthNew + span) - line.readLinear (lengthOld + span));
            const float v = x + g * m;
            line.write (v);
            return m - g * v;
        };

        for (int i = 0; i < count; ++i)
        {
            const float w = fadeWeights[i];
            const float cross = fadePolarity * std::sqrt (w * (1.0f - w));
            float l = preLeft[i], r = preRight[i];

            for (int k = 0; k < 4; ++k)
            {
                l = stage (diffusersLeft[k], l, diffuserLengthsLeft[k], diffuserLengthsOldLeft[k], spanLeft[k], w, cross);
                r = stage (diffusersRight[k], r, diffuserLengthsRight[k], diffuserLengthsOldRight[k], spanRight[k], w, cross);
            }

            diffLeft[i] = l;
            diffRight[i] = r;
        }
    }

    attackSourceLeft.writeBlock (diffLeft, count);
    attackSourceRight.writeBlock (diffRight, count);

    // 14. Attack build-up: sixteen streams of eight jittered taps over the attack time.
    alignas (16) float attackRows[maxCount + 3][16];

    if (attackRuns)
    {
        float blend[maxCount];
        bool fading = false;

        for (int i = 0; i < count; ++i)
        {
            if (attackFade < 1.0f)
            {
                attackFade = std::min (1.0f, attackFade + shortFadeStep);
                blend[i] = smoothStep (attackFade);
                fading = true;
            }
            else
            {
                blend[i] = 1.0f;
            }
        }

        const auto angle = [this] (float a) { return std::min (1.0f, a / (40.0f * samplesPerMs)) * pi / 2.0f; };
        const float thetaNew = angle (attackTaps.attackSamples);
        const float thetaOld = angle (attackTapsOld.attackSamples);
        const float cosNew = std::cos (thetaNew), sinNew = std::sin (thetaNew);
        const float cosOld = std::cos (thetaOld), sinOld = std::sin (thetaOld);

        alignas (16) float streams[16][maxCount + 3];

        for (int k = 0; k < 16; ++k)
        {
            const float* dry = (k % 2 == 0) ? diffLeft : diffRight;
            processAttackTaps (attackTaps, cosNew, sinNew, k, dry, count, streams[k]);

            if (fading)
            {
                float old[maxCount];
                processAttackTaps (attackTapsOld, cosOld, sinOld, k, dry, count, old);

                for (int i = 0; i < count; ++i)
                    streams[k][i] = blend[i] * streams[k][i] + (1.0f - blend[i]) * old[i];
            }

            for (int i = count; i < ((count + 3) & ~3); ++i)
                streams[k][i] = 0.0f;
        }

        for (int i = 0; i < count; i += 4)
            for (int k = 0; k < 16; k += 4)
            {
                Float4 a = Float4::load (streams[k] + i), b = Float4::load (streams[k + 1] + i);
                Float4 cc = Float4::load (streams[k + 2] + i), d = Float4::load (streams[k + 3] + i);
                Float4::transpose (a, b, cc, d);
                a.store (attackRows[i] + k);
                b.store (attackRows[i + 1] + k);
                cc.store (attackRows[i + 2] + k);
                d.store (attackRows[i + 3] + k);
            }
    }

    // 15. Distribution into the line inputs (A) and the tap-line inputs (B). The network's
    // exchange record is engine scratch, so that nothing large is cleared per sub-block.
    alignas (16) float tapInput[maxCount][16];
    const float directTarget = 1.0f - std::min (1.0f, attackTaps.attackSamples / (40.0f * spms));

    // Lines take the left side when even, the right when odd; A = sign x 0.5 x, B = sign (x + direct).
    // Eight lines per vector.
    const float evenPattern[4] { 1.0f, 0.0f, 1.0f, 0.0f }, oddPattern[4] { 0.0f, 1.0f, 0.0f, 1.0f };
    const Float8 evenLanes = Float8::loadHalves (evenPattern, evenPattern), oddLanes = Float8::loadHalves (oddPattern, oddPattern);

    // The directness in a local, and its smoother left out once it has settled, so that no
    // chain runs through the sample loop.
    {
        const bool directSettled = smootherSettled (directness, directTarget, coefficient20ms);
        float d = directness;
        const float smoothing = coefficient20ms;

        for (int i = 0; i < count; ++i)
        {
            if (! directSettled)
                d += (directTarget - d) * smoothing;

            const Float8 direct = evenLanes * Float8::set1 (d * (preLeft[i] - diffLeft[i]))
                                + oddLanes * Float8::set1 (d * (preRight[i] - diffRight[i]));
            const Float8 diffused = evenLanes * Float8::set1 (diffLeft[i]) + oddLanes * Float8::set1 (diffRight[i]);

            for (int k = 0; k < 16; k += 8)
            {
                const Float8 x = attackRuns ? Float8::load (attackRows[i] + k) : diffused;
                const Float8 sign = Float8::load (lineSigns + k);
                (sign * Float8::set1 (0.5f) * x).store (block.lineInput[i] + k);
                (sign * (x + direct)).store (tapInput[i] + k);
            }
        }

        directness = d;
    }

    // 16. Late line lengths of the new and, while fading, the old delay set.
    const float shortScale = effectiveSize (sizeScale);
    const float shortScaleOld = effectiveSize (sizeScaleOld);

    for (int k = 0; k < 16; ++k)
    {
        block.lateLineLengths[k] = 2.0f + lateLineTimesMs[k] * sizeScale * spms;
        block.lateLineLengthsOld[k] = 2.0f + lateLineTimesMs[k] * sizeScaleOld * spms;
        block.lateShortLengths[k] = 1.0f + lateShortTimesMs[k] * shortScale * spms;
        block.lateShortLengthsOld[k] = sizeFading ? 1.0f + lateShortTimesMs[k] * shortScaleOld * spms
                                                  : block.lateShortLengths[k];
    }

    // 17. Tap-line bank: three signed integer taps per line, even lines to the left, odd to the right.
    // Written in full by the sums below (the crossfading form clears what it adds to).
    alignas (64) float tapPairLeft[maxCount], tapPairRight[maxCount];
    tapLines.writeBlock (tapLines.writeIndex, tapInput[0], count);
    tapLines.advance (count);

    if (! sizeFading)
    {
        TapLineRuns runs;
        findTapLineRuns (tapLines, tapDelays, ratioRows.data(), count, runs);

#if QUARNA_WIDE_KERNELS
        if (hasAvx512())
            sumTapLines16 (runs, count, tapGain, tapPairLeft, tapPairRight);
        else
#endif
            sumTapLines (runs, count, tapGain, tapPairLeft, tapPairRight);
    }
    else
    {
        // Crossfading: each line's sum blends its reads of the old and the new tap set.
        std::fill (tapPairLeft, tapPairLeft + count, 0.0f);
        std::fill (tapPairRight, tapPairRight + count, 0.0f);

        for (int k = 0; k < 16; ++k)
        {
            alignas (16) float sum[maxCount], old[maxCount];
            readTapLine (tapLines, k, tapDelays, ratioRows[(size_t) k].sign, count, sum);
            readTapLine (tapLines, k, tapDelaysOld, ratioRows[(size_t) k].sign, count, old);
            float* pair = (k % 2 == 0) ? tapPairLeft : tapPairRight;

            for (int i = 0; i < count; ++i)
            {
                const float o = tapRatio != 1.0f ? old[i] * tapRatio : old[i];
                pair[i] += o + fadeWeights[i] * (sum[i] - o);
            }
        }

        for (int i = 0; i < count; ++i)
        {
            tapPairLeft[i] *= tapGain;
            tapPairRight[i] *= tapGain;
        }
    }

    // 18. Soft start, its second part: its early pair replaces the normal one, the tap-line pair is
    // smeared.
    if (soft.active)
        finishSoftStart (soft, count, earlyOutLeft, earlyOutRight, tapPairLeft, tapPairRight, softLeft, softRight);

    const float* earlySourceLeft = soft.active ? softLeft : earlyOutLeft;
    const float* earlySourceRight = soft.active ? softRight : earlyOutRight;

    // 19. Early mix: level, the right side's all-pass, and the one-pole of the four early lanes.
    const float calmStep = 1.0f / (0.05f * (float) sampleRate);

    // Filter, mix and levels in locals (the sample stores cannot then reach them), the level's
    // smoother left out once it has settled.
    {
        const bool levelSettled = smootherSettled (earlyLevel, earlyLevelTarget, coefficient20ms);
        float level = earlyLevel;
        const float levelTarget = earlyLevelTarget, smoothing = coefficient20ms, airCoefficient = airLowCoefficient;
        float air[4] = { airLowState[0], airLowState[1], airLowState[2], airLowState[3] };
        SvfFilter allpassRight = earlyAllpassRight;
        float calmMix = calmHighsMix;
        const bool calmWanted = calmHighsWanted;

        for (int i = 0; i < count; ++i)
        {
            if (! levelSettled)
                level += (levelTarget - level) * smoothing;

            const float lanes[4] = { level * earlySourceLeft[i],
                                     level * allpassRight.processFirstOrderAllPass (earlySourceRight[i]),
                                     tapPairLeft[i], tapPairRight[i] };

            for (int l = 0; l < 4; ++l)
                air[l] += airCoefficient * (lanes[l] - air[l]);

            earlyPairLeft[i] = air[0];
            earlyPairRight[i] = air[1];
            block.tapLeft[i] = 4.0f * air[2];
            block.tapRight[i] = 4.0f * air[3];

            if ((calmWanted && calmMix < 1.0f) || (! calmWanted && calmMix > 0.0f))
                calmMix = std::clamp (calmMix + (calmWanted ? calmStep : -calmStep), 0.0f, 1.0f);

            block.calmMix[i] = calmMix;
        }

        earlyLevel = level;
        std::copy (air, air + 4, airLowState);
        earlyAllpassRight = allpassRight;
        calmHighsMix = calmMix;
    }

    for (int i = count; i < count + lateBlockPadding; ++i)
        block.tapLeft[i] = block.tapRight[i] = block.calmMix[i] = 0.0f;

    // 20. What the late network needs (it runs next, then the output stage).
    block.count = count;
    block.sizeFading = sizeFading;
    block.calmHighsActive = calmActive;
    std::copy (fadeWeights, fadeWeights + count, block.fadeWeights);

    // 21. Bookkeeping for the next sub-block (neither the network nor the output stage reads it).
    if (sizeFading)
        settingsChanged = true;

    if (! calmHighsWanted && calmHighsMix <= 0.0f)
        calmHighsActive = false;
}

//==============================================================================
QUARNA_AVX2_CLONES void ReverbEngine::processOutputStage (const float (*lateOutput)[4], const float (*lastLineRows)[16], float* wetPeaks,
                                       const OutputSwitches& sw, const float* earlyPairLeft, const float* earlyPairRight,
                                       const float* duck, float* left, float* right, int count,
                                       float* wetMid, float* wetLevel, float* wetSide) noexcept
{
    float outL[maxRunSamples], outR[maxRunSamples];

    // 3. Calm-highs crossover: lows of the normal copy, highs of the blend toward the calm copy,
    // two stages each (lanes: low L, low R, high L, high R).
    // 4. Late shelf, then the early pair.
    // 5. and 6. Cut filters: 12 or 24 dB per octave blended by the steepness, switched on and off by
    // a linear blend across the sub-block; a filter that does not run restarts from silence.
    {
        // Lanes as the network writes them: left, left blended, right, right blended.
        const Float4 crossoverHighLanes = Float4::set (0.0f, 1.0f, 0.0f, 1.0f);
        SvfLanes crossover1 (calmCrossoverLow[0], calmCrossoverHigh[0], calmCrossoverLow[2], calmCrossoverHigh[2], crossoverHighLanes);
        SvfLanes crossover2 (calmCrossoverLow[1], calmCrossoverHigh[1], calmCrossoverLow[3], calmCrossoverHigh[3], crossoverHighLanes);

        const bool lowRuns = sw.lowOn > 0.0f || sw.lowOnPrevious > 0.0f;
        const bool highRuns = sw.highOn > 0.0f || sw.highOnPrevious > 0.0f;
        const bool lowBlends = sw.lowOnPrevious < 1.0f || sw.lowOn < 1.0f;
        const bool highBlends = sw.highOnPrevious < 1.0f || sw.highOn < 1.0f;
        const float lowStep = (sw.lowOn - sw.lowOnPrevious) / (float) count;
        const float highStep = (sw.highOn - sw.highOnPrevious) / (float) count;
        CutLanes lowCut (lowCutSecondOrder, lowCutFourthOrder, 1.0f);
        CutLanes highCut (highCutSecondOrder, highCutFourthOrder, 0.0f);
        const Float4 lowSteep = Float4::set1 (sw.lowSteep), highSteep = Float4::set1 (sw.highSteep);
        alignas (16) float lanes[4];

        // The late shelves of both channels side by side (lanes L, R, L, R).
        const Float4 quarter = Float4::set1 (0.25f);
        const Float4 sb0 = Float4::set (lateShelfLeft.b0, lateShelfRight.b0, lateShelfLeft.b0, lateShelfRight.b0);
        const Float4 sb1 = Float4::set (lateShelfLeft.b1, lateShelfRight.b1, lateShelfLeft.b1, lateShelfRight.b1);
        const Float4 sb2 = Float4::set (lateShelfLeft.b2, lateShelfRight.b2, lateShelfLeft.b2, lateShelfRight.b2);
        const Float4 sa1 = Float4::set (lateShelfLeft.a1, lateShelfRight.a1, lateShelfLeft.a1, lateShelfRight.a1);
        const Float4 sa2 = Float4::set (lateShelfLeft.a2, lateShelfRight.a2, lateShelfLeft.a2, lateShelfRight.a2);
        Float4 sz1 = Float4::set (lateShelfLeft.z1, lateShelfRight.z1, lateShelfLeft.z1, lateShelfRight.z1);
        Float4 sz2 = Float4::set (lateShelfLeft.z2, lateShelfRight.z2, lateShelfLeft.z2, lateShelfRight.z2);

        // A few short passes (crossover and shelf, low cut, high cut) rather than one long one:
        // each pass's recursions are the only chains it waits on and its values stay in
        // registers, so the processor overlaps its samples (the arithmetic is that of one pass per
        // sample).
        alignas (16) float pairs[maxRunSamples][4];

        for (int i = 0; i < count; ++i)
        {
            const Float4 late = quarter * pairSums (crossover2.step (crossover1.step (Float4::load (lateOutput[i]))));
            const Float4 shelved = sb0 * late + sz1;
            sz1 = sb1 * late - sa1 * shelved + sz2;
            sz2 = sb2 * late - sa2 * shelved;
            (shelved + Float4::set (earlyPairLeft[i], earlyPairRight[i], earlyPairLeft[i], earlyPairRight[i])).store (pairs[i]);
        }

        const auto lowCutAt = [&] (int i)
        {
            const Float4 pair = Float4::load (pairs[i]);
            const Float4 filtered = lowCut.step (pair, lowSteep);
            (lowBlends ? pair + (filtered - pair) * Float4::set1 (sw.lowOnPrevious + lowStep * (float) (i + 1)) : filtered).store (pairs[i]);
        };

        const auto highCutAt = [&] (int i)
        {
            const Float4 pair = Float4::load (pairs[i]);
            const Float4 filtered = highCut.step (pair, highSteep);
            (highBlends ? pair + (filtered - pair) * Float4::set1 (sw.highOnPrevious + highStep * (float) (i + 1)) : filtered).store (pairs[i]);
        };

        if (lowRuns && highRuns)
        {
            // Both cuts: the high cut a few samples behind the low cut, in one pass.
            for (int i = 0; i < std::min (cutLag, count); ++i)
                lowCutAt (i);

            cutBothPass (lowCut, highCut, sw.lowSteep, sw.highSteep, lowBlends, sw.lowOnPrevious, lowStep, highBlends,
                         sw.highOnPrevious, highStep, pairs, count);

            for (int i = std::max (0, count - cutLag); i < count; ++i)
                highCutAt (i);
        }
        else if (lowRuns)
        {
            for (int i = 0; i < count; ++i)
                lowCutAt (i);
        }
        else if (highRuns)
        {
            for (int i = 0; i < count; ++i)
                highCutAt (i);
        }

        for (int i = 0; i < count; ++i)
        {
            outL[i] = pairs[i][0];
            outR[i] = pairs[i][1];
        }

        crossover1.storeStates();
        crossover2.storeStates();
        sz1.store (lanes);
        lateShelfLeft.z1 = lanes[0];
        lateShelfRight.z1 = lanes[1];
        sz2.store (lanes);
        lateShelfLeft.z2 = lanes[0];
        lateShelfRight.z2 = lanes[1];

        const auto stopCut = [] (SvfFilter (&second)[2], SvfFilter (&fourth)[2][2])
        {
            for (int c = 0; c < 2; ++c)
            {
                second[c].reset();
                fourth[c][0].reset();
                fourth[c][1].reset();
            }
        };

        if (lowRuns)
            lowCut.storeStates();
        else
            stopCut (lowCutSecondOrder, lowCutFourthOrder);

        if (highRuns)
            highCut.storeStates();
        else
            stopCut (highCutSecondOrder, highCutFourthOrder);
    }

    // 7. EQ sections.
    eqSections[0].processBlock (count, outL, eqSectionEnabled[0]);
    eqSections[1].processBlock (count, outR, eqSectionEnabled[0]);
    eqSections[2].processBlock (count, outL, eqSectionEnabled[1]);
    eqSections[3].processBlock (count, outR, eqSectionEnabled[1]);
    eqSections[4].processBlock (count, outL, eqSectionEnabled[2]);
    eqSections[5].processBlock (count, outR, eqSectionEnabled[2]);
    eqSections[6].processBlock (count, outL, eqSectionEnabled[3]);
    eqSections[7].processBlock (count, outL, eqSectionEnabled[3]);
    eqSections[8].processBlock (count, outR, eqSectionEnabled[3]);
    eqSections[9].processBlock (count, outR, eqSectionEnabled[3]);

    // 8. Vintage high cut, width and bass mono.
    const bool vintageRuns = vintageAmountTarget > 0.0f || vintageAmount > 1.0e-6f;
    const bool bassMonoRuns = bassMonoAmountTarget > 0.0f || bassMonoAmount > 0.0f;

    if (! vintageRuns && vintageAmount != 0.0f)
    {
        vintageAmount = 0.0f;

        for (int s = 0; s < 4; ++s)
        {
            vintageLeft[s].reset();
            vintageRight[s].reset();
        }
    }

    const bool widthSettled = smootherSettled (widthGain, widthGainTarget, coefficient20ms);

    if (! vintageRuns && ! bassMonoRuns && widthSettled)
    {
        // Constant width: a plain vector loop.
        const Float4 half = Float4::set1 (0.5f), halfWidth = Float4::set1 (0.5f * widthGain);
        int i = 0;

        for (; i + 4 <= count; i += 4)
        {
            const Float4 l = Float4::load (outL + i), r = Float4::load (outR + i);
            const Float4 mid = half * (l + r), side = halfWidth * (l - r);
            (mid + side).store (outL + i);
            (mid - side).store (outR + i);
        }

        for (; i < count; ++i)
        {
            const float mid = 0.5f * (outL[i] + outR[i]), side = 0.5f * (outL[i] - outR[i]) * widthGain;
            outL[i] = mid + side;
            outR[i] = mid - side;
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            widthGain += (widthGainTarget - widthGain) * coefficient20ms;
            float l = outL[i], r = outR[i];

            if (vintageRuns)
            {
                vintageAmount += (vintageAmountTarget - vintageAmount) * coefficient20ms;
                float fl = l, fr = r;

                for (int v = 0; v < 4; ++v)
                {
                    fl = vintageLeft[v].processSample (fl);
                    fr = vintageRight[v].processSample (fr);
                }

                l += vintageAmount * (fl - l);
                r += vintageAmount * (fr - r);
            }

            float mid = 0.5f * (l + r);
            float side = 0.5f * (l - r) * widthGain;

            if (bassMonoRuns)
            {
                bassMonoAmount += (bassMonoAmountTarget - bassMonoAmount) * coefficient20ms;
                mid += bassMonoAmount * (bassMonoMidAllpass.processAllPass (mid) - mid);
                const float sideHigh = bassMonoSideHighPass[1].processHighPass (bassMonoSideHighPass[0].processHighPass (side));
                side += bassMonoAmount * (sideHigh - side);
            }

            outL[i] = mid + side;
            outR[i] = mid - side;
        }
    }

    // 9. Peak of each sub-block, including the late lines' last samples, so a tail silent for a
    // moment at the output keeps the engine awake.
    for (int first = 0, s = 0; first < count; first += maxSubBlockSamples, ++s)
    {
        const int n = std::min (maxSubBlockSamples, count - first);
        float peak = 0.0f;

        for (int k = 0; k < 16; ++k)
            peak = std::max (peak, std::abs (lastLineRows[s][k]));

        // NaN samples are passed over, so the order of the two sides does not matter.
        wetPeaks[s] = largestMagnitude (outR + first, n, largestMagnitude (outL + first, n, peak));
    }

    // 10. Analysis outputs of the ducked wet signal.
    for (int i = 0; i < count; ++i)
    {
        if (wetMid != nullptr)   wetMid[i] = 0.5f * (outL[i] + outR[i]) * duck[i];
        if (wetLevel != nullptr) wetLevel[i] = std::max (std::abs (outL[i]), std::abs (outR[i])) * duck[i];
        if (wetSide != nullptr)  wetSide[i] = 0.5f * (outL[i] - outR[i]) * duck[i];
    }

    // 11. Mix into the caller's buffers, which hold the dry signal already.
    if (smootherSettled (wetGain, wetGainTarget, coefficient20ms))
    {
        const Float4 g = Float4::set1 (wetGain);
        int i = 0;

        for (; i + 4 <= count; i += 4)
        {
            const Float4 d = Float4::load (duck + i) * g;
            (Float4::load (left + i) + Float4::load (outL + i) * d).store (left + i);
            (Float4::load (right + i) + Float4::load (outR + i) * d).store (right + i);
        }

        for (; i < count; ++i)
        {
            left[i] += outL[i] * (duck[i] * wetGain);
            right[i] += outR[i] * (duck[i] * wetGain);
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            wetGain += (wetGainTarget - wetGain) * coefficient20ms;
            left[i] += outL[i] * (duck[i] * wetGain);
            right[i] += outR[i] * (duck[i] * wetGain);
        }
    }

}
