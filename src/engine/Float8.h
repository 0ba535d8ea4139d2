#pragma once

#include "engine/Float4.h"

#include <cstring>

/** Eight floats processed as one vector: for kernels whose lanes are independent (eight curves,
    eight lines or eight consecutive values), so they take half the instructions where the
    processor has 256-bit registers.

    With GCC and Clang it is a generic vector: inside a QUARNA_AVX2_CLONES kernel the AVX2 copy
    uses one 256-bit register and the baseline copy two SSE registers. Elsewhere it is a pair of
    Float4. Every lane does exactly the scalar operation written
    (no fused multiply-add), so results do not depend on the width used. Loads and stores are
    unaligned.
*/
struct Float8
{
#if defined(__GNUC__) || defined(__clang__)
    typedef float Lanes __attribute__ ((vector_size (32)));
    typedef float Half __attribute__ ((vector_size (16)));
    Lanes v;

    static Float8 load (const float* p) noexcept  { Float8 r; std::memcpy (&r.v, p, sizeof (Lanes)); return r; }
    static Float8 set1 (float x) noexcept         { Float8 r; r.v = Lanes {} + x; return r; }
    void store (float* p) const noexcept          { std::memcpy (p, &v, sizeof (Lanes)); }

    friend Float8 operator+ (Float8 a, Float8 b) noexcept { return { a.v + b.v }; }
    friend Float8 operator- (Float8 a, Float8 b) noexcept { return { a.v - b.v }; }
    friend Float8 operator* (Float8 a, Float8 b) noexcept { return { a.v * b.v }; }
    friend Float8 operator- (Float8 a) noexcept           { return { -a.v }; }

    /** Four floats from `lo` in lanes 0..3 and four from `hi` in lanes 4..7. The halves are
        joined in registers: copying them into memory and reading the whole vector back would
        stall on every call (a wide load cannot take its data from two narrower stores).
    */
    static Float8 loadHalves (const float* lo, const float* hi) noexcept
    {
        Half a, b;
        std::memcpy (&a, lo, sizeof (Half));
        std::memcpy (&b, hi, sizeof (Half));
        return { __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7) };
    }

    void storeHalves (float* lo, float* hi) const noexcept
    {
        const Half a = __builtin_shufflevector (v, v, 0, 1, 2, 3);
        const Half b = __builtin_shufflevector (v, v, 4, 5, 6, 7);
        std::memcpy (lo, &a, sizeof (Half));
        std::memcpy (hi, &b, sizeof (Half));
    }

    /** Transposes the 4 x 4 matrix held in lanes 0..3 of the four vectors, and the one in lanes
        4..7, each as Float4::transpose does.
    */
    static void transposeHalves (Float8& r0, Float8& r1, Float8& r2, Float8& r3) noexcept
    {
        typedef int Indices __attribute__ ((vector_size (32)));
 #if defined(__clang__)
  #define QUARNA_SHUFFLE8(a, b, i0, i1, i2, i3, i4, i5, i6, i7) __builtin_shufflevector (a, b, i0, i1, i2, i3, i4, i5, i6, i7)
 #else
  #define QUARNA_SHUFFLE8(a, b, i0, i1, i2, i3, i4, i5, i6, i7) __builtin_shuffle (a, b, Indices { i0, i1, i2, i3, i4, i5, i6, i7 })
 #endif
        const Lanes t0 = QUARNA_SHUFFLE8 (r0.v, r1.v, 0, 8, 1, 9, 4, 12, 5, 13);
        const Lanes t1 = QUARNA_SHUFFLE8 (r0.v, r1.v, 2, 10, 3, 11, 6, 14, 7, 15);
        const Lanes t2 = QUARNA_SHUFFLE8 (r2.v, r3.v, 0, 8, 1, 9, 4, 12, 5, 13);
        const Lanes t3 = QUARNA_SHUFFLE8 (r2.v, r3.v, 2, 10, 3, 11, 6, 14, 7, 15);
        r0.v = QUARNA_SHUFFLE8 (t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
        r1.v = QUARNA_SHUFFLE8 (t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
        r2.v = QUARNA_SHUFFLE8 (t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        r3.v = QUARNA_SHUFFLE8 (t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
 #undef QUARNA_SHUFFLE8
        (void) sizeof (Indices);
    }
#else
    Float4 lo, hi;

    static Float8 load (const float* p) noexcept  { return { Float4::load (p), Float4::load (p + 4) }; }
    static Float8 set1 (float x) noexcept         { return { Float4::set1 (x), Float4::set1 (x) }; }
    void store (float* p) const noexcept          { lo.store (p); hi.store (p + 4); }

    friend Float8 operator+ (Float8 a, Float8 b) noexcept { return { a.lo + b.lo, a.hi + b.hi }; }
    friend Float8 operator- (Float8 a, Float8 b) noexcept { return { a.lo - b.lo, a.hi - b.hi }; }
    friend Float8 operator* (Float8 a, Float8 b) noexcept { return { a.lo * b.lo, a.hi * b.hi }; }
    friend Float8 operator- (Float8 a) noexcept           { return { -a.lo, -a.hi }; }

    static Float8 loadHalves (const float* lo, const float* hi) noexcept { return { Float4::load (lo), Float4::load (hi) }; }
    void storeHalves (float* l, float* h) const noexcept                 { lo.store (l); hi.store (h); }

    static void transposeHalves (Float8& r0, Float8& r1, Float8& r2, Float8& r3) noexcept
    {
        Float4::transpose (r0.lo, r1.lo, r2.lo, r3.lo);
        Float4::transpose (r0.hi, r1.hi, r2.hi, r3.hi);
    }
#endif

    Float8& operator+= (Float8 b) noexcept { return *this = *this + b; }
};
