#pragma once

#include "engine/Float4.h"

/** Kernels written for the processor's wider vector units (AVX2, AVX-512), each compiled for its
    unit alone and chosen at run time by what the processor reports. They exist only where the
    toolchain targets single functions (GCC and Clang on x86) and never in the builds that keep
    only the baseline code (QUARNA_FORCE_NO_CLONES, as the sanitizer builds do). Every lane does the
    scalar arithmetic of the baseline code, in the same order and without fused multiply-adds, so
    the output does not depend on the unit used.
*/
#if QUARNA_FLOAT4_SSE && (defined(__GNUC__) || defined(__clang__)) && ! defined(QUARNA_NO_AVX2_READS) \
    && ! defined(QUARNA_FORCE_NO_CLONES)
 #define QUARNA_WIDE_KERNELS 1
 #include <immintrin.h>

 #define QUARNA_TARGET_AVX2 __attribute__ ((target ("avx2")))
 #define QUARNA_TARGET_AVX512 __attribute__ ((target ("avx512f")))

inline bool hasAvx2() noexcept
{
    static const bool available = __builtin_cpu_supports ("avx2");
    return available;
}

inline bool hasAvx512() noexcept
{
    static const bool available = __builtin_cpu_supports ("avx512f");
    return available;
}

/** Transposes the 16 x 16 matrix whose rows are x[0..15] in place: afterwards x[j] holds what
    was lane j of every row, row i in lane i. (The masked forms of the shuffles: GCC's plain forms
    read an undefined vector.)
*/
QUARNA_TARGET_AVX512 inline __attribute__ ((always_inline)) void transpose16 (__m512 (&x)[16]) noexcept
{
    __m512 t[16];

    for (int k = 0; k < 16; k += 2)
    {
        t[k] = _mm512_maskz_unpacklo_ps (0xFFFF, x[k], x[k + 1]);
        t[k + 1] = _mm512_maskz_unpackhi_ps (0xFFFF, x[k], x[k + 1]);
    }

    for (int k = 0; k < 16; k += 4)
        for (int j = 0; j < 2; ++j)
        {
            const __m512d a = _mm512_castps_pd (t[k + j]), b = _mm512_castps_pd (t[k + j + 2]);
            x[k + 2 * j] = _mm512_castpd_ps (_mm512_maskz_unpacklo_pd (0xFF, a, b));
            x[k + 2 * j + 1] = _mm512_castpd_ps (_mm512_maskz_unpackhi_pd (0xFF, a, b));
        }

    // x[4q + c] now holds, in 128-bit lane l, rows 4q .. 4q + 3 of column 4l + c.
    for (int q = 0; q < 4; q += 2)
        for (int c = 0; c < 4; ++c)
        {
            t[4 * q + c] = _mm512_maskz_shuffle_f32x4 (0xFFFF, x[4 * q + c], x[4 * (q + 1) + c], _MM_SHUFFLE (2, 0, 2, 0));
            t[4 * (q + 1) + c] = _mm512_maskz_shuffle_f32x4 (0xFFFF, x[4 * q + c], x[4 * (q + 1) + c], _MM_SHUFFLE (3, 1, 3, 1));
        }

    // Column 4 (2m + l) + c gathers rows 0..15 from t[c], t[4 + c], t[8 + c], t[12 + c].
    for (int c = 0; c < 4; ++c)
        for (int l = 0; l < 2; ++l)
        {
            x[4 * l + c] = _mm512_maskz_shuffle_f32x4 (0xFFFF, t[4 * l + c], t[4 * (l + 2) + c], _MM_SHUFFLE (2, 0, 2, 0));
            x[4 * (l + 2) + c] = _mm512_maskz_shuffle_f32x4 (0xFFFF, t[4 * l + c], t[4 * (l + 2) + c], _MM_SHUFFLE (3, 1, 3, 1));
        }
}
#else
 #define QUARNA_WIDE_KERNELS 0
#endif
