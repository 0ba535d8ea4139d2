#include "match/MatchFft.h"

#include "engine/Float4.h"
#include "match/MatchWork.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && ! defined(QUARNA_FORCE_NO_CLONES)
 #define QUARNA_FFT_AVX2 1
 #include <immintrin.h>
#else
 #define QUARNA_FFT_AVX2 0
#endif

std::vector<ComplexFloat> makeTwiddleTable (int n)
{
    std::vector<ComplexFloat> table;

    if (n < 2)
        return table;

    table.resize ((size_t) n / 2);

    for (int k = 0; k < n / 2; ++k)
    {
        const auto theta = (float) (-2.0 * M_PI * (double) k / (double) n);
        table[(size_t) k] = { std::cos (theta), std::sin (theta) };
    }

    return table;
}

std::vector<float> makeHalfSampleHannWindow (int n)
{
    std::vector<float> window ((size_t) std::max (n, 0));

    for (int i = 0; i < n; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * M_PI * ((double) i + 0.5) / (double) n));

    return window;
}

namespace
{
/** One radix-2 stage for blocks of len = 2 * half >= 4, two butterflies per vector: for each
    k, t = w[k * stride] * x[s + k + half] (the plain complex product, (a c - b d) + (a d + b c) i),
    then x[s + k + half] = x[s + k] - t and x[s + k] = x[s + k] + t. The vector lanes compute
    exactly the scalar products and sums, so the result does not depend on the lane width.
*/
QUARNA_AVX2_CLONES
void butterflyStage (float* x, const float* w, int n, int half, int stride) noexcept
{
    const auto len = 2 * half;
    const auto negateRealParts = Float4::set (-1.0f, 1.0f, -1.0f, 1.0f);

    for (int s = 0; s < n; s += len)
    {
        float* top = x + 2 * s;
        float* bottom = x + 2 * (s + half);

        for (int k = 0; k < half; k += 2)
        {
            const float* w0 = w + 2 * (k * stride);
            const float* w1 = w + 2 * ((k + 1) * stride);

            const auto b = Float4::load (bottom + 2 * k);                        // c0 d0 c1 d1
            const auto bSwapped = Float4::set (bottom[2 * k + 1], bottom[2 * k],
                                               bottom[2 * k + 3], bottom[2 * k + 2]); // d0 c0 d1 c1
            const auto wRe = Float4::set (w0[0], w0[0], w1[0], w1[0]);
            const auto wIm = Float4::set (w0[1], w0[1], w1[1], w1[1]);

            // (a c, a d) + (-(b d), b c): the same two products and one sum per part as the
            // scalar formula; negating a product before adding it is exact.
            const auto t = wRe * b + (wIm * bSwapped) * negateRealParts;

            const auto a = Float4::load (top + 2 * k);
            (a - t).store (bottom + 2 * k);
            (a + t).store (top + 2 * k);
        }
    }
}

#if QUARNA_FFT_AVX2
/** butterflyStage for blocks of len = 2 * half >= 8, four butterflies per vector, the stage's
    twiddles in a row. Each lane computes what butterflyStage's lanes compute: the products
    w.re b and (w.im b_swapped) (-1 or 1), their sum, and a + t and a - t. No multiply-add is
    fused (the target has no FMA). */
__attribute__ ((target ("avx2")))
void butterflyStageAvx2 (float* x, const float* w, int n, int half) noexcept
{
    const auto len = 2 * half;
    const auto negateRealParts = _mm256_setr_ps (-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);

    for (int s = 0; s < n; s += len)
    {
        float* top = x + 2 * s;
        float* bottom = x + 2 * (s + half);

        for (int k = 0; k < half; k += 4)
        {
            const auto b = _mm256_loadu_ps (bottom + 2 * k);                  // c0 d0 c1 d1 ...
            const auto bSwapped = _mm256_permute_ps (b, 0xB1);                // d0 c0 d1 c1 ...
            const auto twiddle = _mm256_loadu_ps (w + 2 * k);
            const auto wRe = _mm256_moveldup_ps (twiddle);
            const auto wIm = _mm256_movehdup_ps (twiddle);

            const auto t = _mm256_add_ps (_mm256_mul_ps (wRe, b), _mm256_mul_ps (_mm256_mul_ps (wIm, bSwapped), negateRealParts));
            const auto a = _mm256_loadu_ps (top + 2 * k);
            _mm256_storeu_ps (bottom + 2 * k, _mm256_sub_ps (a, t));
            _mm256_storeu_ps (top + 2 * k, _mm256_add_ps (a, t));
        }
    }
}

bool processorHasAvx2() noexcept
{
    static const bool has = __builtin_cpu_supports ("avx2") != 0;
    return has;
}
#endif

/** butterflyStage for blocks of four (its twiddles w[0] and w[n / 4] are the same for every
    block), with the same products and sums. */
QUARNA_AVX2_CLONES
void secondStage (float* x, const float* w, int n) noexcept
{
    const auto* w1 = w + 2 * (n / 4);
    const auto negateRealParts = Float4::set (-1.0f, 1.0f, -1.0f, 1.0f);
    const auto wRe = Float4::set (w[0], w[0], w1[0], w1[0]);
    const auto wIm = Float4::set (w[1], w[1], w1[1], w1[1]);

    for (int s = 0; s < n; s += 4)
    {
        float* top = x + 2 * s;
        float* bottom = top + 4;

        const auto b = Float4::load (bottom);
        const auto bSwapped = Float4::set (bottom[1], bottom[0], bottom[3], bottom[2]);
        const auto t = wRe * b + (wIm * bSwapped) * negateRealParts;

        const auto a = Float4::load (top);
        (a - t).store (bottom);
        (a + t).store (top);
    }
}

/** The stage of blocks of two: the twiddle is w[0] = (1, -0), whose product leaves x as it is. */
void firstStage (ComplexFloat* z, int n) noexcept
{
    for (int s = 0; s < n; s += 2)
    {
        const auto a = z[s];
        const auto b = z[s + 1];
        z[s] = { a.real() + b.real(), a.imag() + b.imag() };
        z[s + 1] = { a.real() - b.real(), a.imag() - b.imag() };
    }
}
} // namespace

void fftInPlace (std::vector<ComplexFloat>& buffer, const std::vector<ComplexFloat>& twiddles)
{
    const auto n = (int) buffer.size();

    if (n < 2)
        return;

    matchWork::analysisFrame();
    auto* z = buffer.data();

    // Bit-reversal permutation with a reversed counter.
    for (int i = 1, r = 0; i < n; ++i)
    {
        int bit = n >> 1;

        while ((r & bit) != 0)
        {
            r &= ~bit;
            bit >>= 1;
        }

        r |= bit;

        if (i < r)
            std::swap (z[i], z[r]);
    }

    firstStage (z, n);

    auto* x = reinterpret_cast<float*> (z);
    const auto* w = reinterpret_cast<const float*> (twiddles.data());

    for (int len = 4; len <= n; len <<= 1)
        butterflyStage (x, w, n, len / 2, n / len);
}

void packTwoRealSignals (const float* left, const float* right, std::size_t length, std::int64_t start,
                         const std::vector<float>& window, std::vector<ComplexFloat>& buffer)
{
    const auto n = (std::int64_t) window.size();
    const auto end = start + n;
    const auto* w = window.data();
    auto* z = buffer.data();

    if (start >= 0 && end <= (std::int64_t) length)
    {
        const auto* l = left + start;
        const auto* r = right + start;

        for (std::int64_t i = 0; i < n; ++i)
            z[i] = { w[i] * l[i], w[i] * r[i] };

        return;
    }

    for (std::int64_t i = 0; i < n; ++i)
    {
        const auto p = start + i;

        if (p >= 0 && p < (std::int64_t) length)
            z[i] = { w[i] * left[p], w[i] * right[p] };
        else
            z[i] = { 0.0f, 0.0f };
    }
}

double twoChannelBandEnergy (const ComplexFloat* z, int n, int first, int end) noexcept
{
    double energy = 0.0;

    for (int k = first; k < end; ++k)
        energy += (double) twoChannelBinPower (z, n, k);

    return energy;
}

//==============================================================================
FftPlan::FftPlan (int size)
    : n (std::max (size, 1))
{
    twiddles = makeTwiddleTable (n);
    reversed.resize ((size_t) n);

    // The permutation fftInPlace makes with its reversed counter.
    std::vector<std::int32_t> order ((size_t) n);

    for (std::int32_t i = 0; i < n; ++i)
        order[(size_t) i] = i;

    for (int i = 1, r = 0; i < n; ++i)
    {
        int bit = n >> 1;

        while ((r & bit) != 0)
        {
            r &= ~bit;
            bit >>= 1;
        }

        r |= bit;

        if (i < r)
            std::swap (order[(size_t) i], order[(size_t) r]);
    }

    // order[j] is the input index that lands on j.
    for (std::int32_t j = 0; j < n; ++j)
        reversed[(size_t) order[(size_t) j]] = j;

    for (int len = 8; len <= n; len <<= 1)
        for (int k = 0; k < len / 2; ++k)
            stageTwiddles.push_back (twiddles[(size_t) (k * (n / len))]);
}

void FftPlan::transformWindowed (const float* left, const float* right, std::size_t length, std::int64_t start,
                                 const std::vector<float>& window, ComplexFloat* buffer) const
{
    matchWork::analysisFrame();
    const auto* w = window.data();
    const auto* place = reversed.data();

    if (start >= 0 && start + n <= (std::int64_t) length)
    {
        const auto* l = left + start;
        const auto* r = right + start;

        for (std::int64_t i = 0; i < n; ++i)
            buffer[place[i]] = ComplexFloat (w[i] * l[i], w[i] * r[i]);
    }
    else
    {
        for (std::int64_t i = 0; i < n; ++i)
        {
            const auto p = start + i;
            buffer[place[i]] = p >= 0 && p < (std::int64_t) length ? ComplexFloat (w[i] * left[p], w[i] * right[p])
                                                                   : ComplexFloat (0.0f, 0.0f);
        }
    }

    butterflies (buffer);
}

void FftPlan::butterflies (ComplexFloat* z) const
{
    if (n < 2)
        return;

    firstStage (z, n);

    auto* x = reinterpret_cast<float*> (z);
    const auto* w = reinterpret_cast<const float*> (twiddles.data());

    if (n >= 4)
        secondStage (x, w, n);

#if QUARNA_FFT_AVX2
    if (processorHasAvx2())
    {
        const auto* staged = reinterpret_cast<const float*> (stageTwiddles.data());

        for (int len = 8; len <= n; len <<= 1)
        {
            butterflyStageAvx2 (x, staged, n, len / 2);
            staged += len;      // len / 2 complex values
        }

        return;
    }
#endif

    for (int len = 8; len <= n; len <<= 1)
        butterflyStage (x, w, n, len / 2, n / len);
}
