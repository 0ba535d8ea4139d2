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
    Lanes v;

    static Float8 load (const float* p) noexcept  { Float8 r; std::memcpy (&r.v, p, sizeof (Lanes)); return r; }
    static Float8 set1 (float x) noexcept         { Float8 r; r.v = Lanes {} + x; return r; }
    void store (float* p) const noexcept          { std::memcpy (p, &v, sizeof (Lanes)); }

    friend Float8 operator+ (Float8 a, Float8 b) noexcept { return { a.v + b.v }; }
    friend Float8 operator- (Float8 a, Float8 b) noexcept { return { a.v - b.v }; }
    friend Float8 operator* (Float8 a, Float8 b) noexcept { return { a.v * b.v }; }
#else
    Float4 lo, hi;

    static Float8 load (const float* p) noexcept  { return { Float4::load (p), Float4::load (p + 4) }; }
    static Float8 set1 (float x) noexcept         { return { Float4::set1 (x), Float4::set1 (x) }; }
    void store (float* p) const noexcept          { lo.store (p); hi.store (p + 4); }

    friend Float8 operator+ (Float8 a, Float8 b) noexcept { return { a.lo + b.lo, a.hi + b.hi }; }
    friend Float8 operator- (Float8 a, Float8 b) noexcept { return { a.lo - b.lo, a.hi - b.hi }; }
    friend Float8 operator* (Float8 a, Float8 b) noexcept { return { a.lo * b.lo, a.hi * b.hi }; }
#endif

    Float8& operator+= (Float8 b) noexcept { return *this = *this + b; }
};
