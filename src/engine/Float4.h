#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #define QUARNA_FLOAT4_SSE 1
 #include <emmintrin.h>
#else
 #define QUARNA_FLOAT4_SSE 0
#endif

/** Marks a hot vector kernel to be compiled twice, for the baseline and for processors with
    AVX2, and chosen once at load time. The AVX2 copy runs the same four-lane operations with the
    shorter three-operand encodings; no multiply-add is fused, so both copies compute identical
    results. Only where the toolchain dispatches such clones by itself (GCC on x86-64 ELF).
    Building with QUARNA_FORCE_NO_CLONES defined keeps only the baseline code (for checking that
    both paths give the same output).
*/
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__ELF__)     && ! defined(QUARNA_FORCE_NO_CLONES)
 #define QUARNA_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define QUARNA_AVX2_CLONES
#endif

/** Four floats processed as one vector: the lane type of the engine's sixteen-line code
    (four lines per vector, or four consecutive samples of one line).

    On x86 it is an SSE register; elsewhere a plain array whose loops the compiler vectorises.
    Loads and stores are unaligned: the rings and row blocks it reads are float-aligned only.
*/
struct Float4
{
#if QUARNA_FLOAT4_SSE
    __m128 v;

    static Float4 load (const float* p) noexcept             { return { _mm_loadu_ps (p) }; }
    static Float4 set1 (float x) noexcept                    { return { _mm_set1_ps (x) }; }
    static Float4 set (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
    void store (float* p) const noexcept                     { _mm_storeu_ps (p, v); }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept    { return { _mm_add_ps (a.v, b.v) }; }
    friend Float4 operator- (Float4 a, Float4 b) noexcept    { return { _mm_sub_ps (a.v, b.v) }; }
    friend Float4 operator* (Float4 a, Float4 b) noexcept    { return { _mm_mul_ps (a.v, b.v) }; }
    friend Float4 operator- (Float4 a) noexcept              { return { _mm_xor_ps (a.v, _mm_set1_ps (-0.0f)) }; }
    static Float4 min (Float4 a, Float4 b) noexcept          { return { _mm_min_ps (a.v, b.v) }; }
    static Float4 max (Float4 a, Float4 b) noexcept          { return { _mm_max_ps (a.v, b.v) }; }

    /** Transposes four vectors held as rows of a 4 x 4 matrix. */
    static void transpose (Float4& r0, Float4& r1, Float4& r2, Float4& r3) noexcept
    {
        _MM_TRANSPOSE4_PS (r0.v, r1.v, r2.v, r3.v);
    }
#else
    float v[4];

    static Float4 load (const float* p) noexcept             { return { { p[0], p[1], p[2], p[3] } }; }
    static Float4 set1 (float x) noexcept                    { return { { x, x, x, x } }; }
    static Float4 set (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
    void store (float* p) const noexcept                     { for (int i = 0; i < 4; ++i) p[i] = v[i]; }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept    { Float4 r; for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] + b.v[i]; return r; }
    friend Float4 operator- (Float4 a, Float4 b) noexcept    { Float4 r; for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] - b.v[i]; return r; }
    friend Float4 operator* (Float4 a, Float4 b) noexcept    { Float4 r; for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] * b.v[i]; return r; }
    friend Float4 operator- (Float4 a) noexcept              { Float4 r; for (int i = 0; i < 4; ++i) r.v[i] = -a.v[i]; return r; }
    static Float4 min (Float4 a, Float4 b) noexcept          { Float4 r; for (int i = 0; i < 4; ++i) r.v[i] = b.v[i] < a.v[i] ? b.v[i] : a.v[i]; return r; }
    static Float4 max (Float4 a, Float4 b) noexcept          { Float4 r; for (int i = 0; i < 4; ++i) r.v[i] = a.v[i] < b.v[i] ? b.v[i] : a.v[i]; return r; }

    static void transpose (Float4& r0, Float4& r1, Float4& r2, Float4& r3) noexcept
    {
        Float4 t[4] = { r0, r1, r2, r3 };
        for (int i = 0; i < 4; ++i)
        {
            r0.v[i] = t[i].v[0]; r1.v[i] = t[i].v[1]; r2.v[i] = t[i].v[2]; r3.v[i] = t[i].v[3];
        }
    }
#endif

    Float4& operator+= (Float4 b) noexcept { return *this = *this + b; }
    Float4& operator-= (Float4 b) noexcept { return *this = *this - b; }
    Float4& operator*= (Float4 b) noexcept { return *this = *this * b; }
};
