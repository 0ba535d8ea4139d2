#include "engine/BlockScan.h"

#include "engine/Float4.h"

#include <algorithm>
#include <cmath>

// The lane operations below keep std::max's and std::min's treatment of NaN: the running value
// is the second operand of maxps and minps, which return it when the sample is NaN.

namespace
{
#if QUARNA_FLOAT4_SSE
inline __m128 magnitude (__m128 x) noexcept
{
    return _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
}

// Folds sixteen samples a step into four running vectors (independent, so the folds of one
// step do not wait for each other), then the vectors into one with `merge` and its lanes into
// `result` with the scalar `combine`. `step (acc, i)` folds the four samples from i into acc.
// Returns the index of the first sample not folded.
template <typename Step, typename Merge, typename Combine>
int foldBlocks (int n, float& result, Step&& step, Merge&& merge, Combine&& combine) noexcept
{
    __m128 acc[4] = { _mm_set1_ps (result), _mm_set1_ps (result), _mm_set1_ps (result), _mm_set1_ps (result) };
    int i = 0;

    for (; i + 16 <= n; i += 16)
        for (int a = 0; a < 4; ++a)
            acc[a] = step (acc[a], i + 4 * a);

    for (; i + 4 <= n; i += 4)
        acc[0] = step (acc[0], i);

    // The lanes hold no NaN but where `result` was NaN (it then stays NaN in every lane), so the
    // lanes fold in pairs as they would one by one.
    __m128 m = merge (merge (acc[0], acc[1]), merge (acc[2], acc[3]));
    m = merge (m, _mm_movehl_ps (m, m));
    m = merge (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 1, 1, 1)));
    result = combine (result, _mm_cvtss_f32 (m));
    return i;
}
#endif

const auto larger = [] (float a, float b) { return std::max (a, b); };
const auto smaller = [] (float a, float b) { return std::min (a, b); };

#if QUARNA_FLOAT4_SSE
// Lane by lane, the first of two equal values, as std::max and std::min keep it.
const auto largerLanes = [] (__m128 a, __m128 b) { return _mm_max_ps (b, a); };
const auto smallerLanes = [] (__m128 a, __m128 b) { return _mm_min_ps (b, a); };
#endif
} // namespace

float largestMagnitude (const float* x, int n, float start) noexcept
{
    float result = start;
    int i = 0;

#if QUARNA_FLOAT4_SSE
    i = foldBlocks (n, result, [x] (__m128 acc, int k) { return _mm_max_ps (magnitude (_mm_loadu_ps (x + k)), acc); }, largerLanes, larger);
#endif

    for (; i < n; ++i)
        result = std::max (result, std::abs (x[i]));

    return result;
}

float largestMagnitude (const float* x, const float* y, int n, float start) noexcept
{
    float result = start;
    int i = 0;

#if QUARNA_FLOAT4_SSE
    // The pair first, as std::max (|x|, |y|) takes it: a NaN in x hides its y.
    i = foldBlocks (n, result, [x, y] (__m128 acc, int k)
    {
        return _mm_max_ps (_mm_max_ps (magnitude (_mm_loadu_ps (y + k)), magnitude (_mm_loadu_ps (x + k))), acc);
    }, largerLanes, larger);
#endif

    for (; i < n; ++i)
        result = std::max (result, std::max (std::abs (x[i]), std::abs (y[i])));

    return result;
}

float largestValue (const float* x, int n, float start) noexcept
{
    float result = start;
    int i = 0;

#if QUARNA_FLOAT4_SSE
    i = foldBlocks (n, result, [x] (__m128 acc, int k) { return _mm_max_ps (_mm_loadu_ps (x + k), acc); }, largerLanes, larger);
#endif

    for (; i < n; ++i)
        result = std::max (result, x[i]);

    return result;
}

float smallestValue (const float* x, int n, float start) noexcept
{
    float result = start;
    int i = 0;

#if QUARNA_FLOAT4_SSE
    i = foldBlocks (n, result, [x] (__m128 acc, int k) { return _mm_min_ps (_mm_loadu_ps (x + k), acc); }, smallerLanes, smaller);
#endif

    for (; i < n; ++i)
        result = std::min (result, x[i]);

    return result;
}

void pairMagnitudes (const float* x, const float* y, float* out, int n) noexcept
{
    int i = 0;

#if QUARNA_FLOAT4_SSE
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, _mm_max_ps (magnitude (_mm_loadu_ps (y + i)), magnitude (_mm_loadu_ps (x + i))));
#endif

    for (; i < n; ++i)
        out[i] = std::max (std::abs (x[i]), std::abs (y[i]));
}

void pairMeans (const float* x, const float* y, float* out, int n) noexcept
{
    int i = 0;

#if QUARNA_FLOAT4_SSE
    const __m128 half = _mm_set1_ps (0.5f);

    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, _mm_mul_ps (half, _mm_add_ps (_mm_loadu_ps (x + i), _mm_loadu_ps (y + i))));
#endif

    for (; i < n; ++i)
        out[i] = 0.5f * (x[i] + y[i]);
}
