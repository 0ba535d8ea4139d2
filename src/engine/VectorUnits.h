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
#else
 #define QUARNA_WIDE_KERNELS 0
#endif
