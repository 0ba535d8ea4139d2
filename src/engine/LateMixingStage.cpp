#include "LateMixingStage.h"

#include "engine/Float4.h"

#include <cmath>
#include <cstring>

namespace
{
struct MixCoefficients
{
    Float4 s, c, u, v, a;
};

inline MixCoefficients makeCoefficients (const LateMixingStage& stage) noexcept
{
    return { Float4::set1 (stage.lateAngleSin), Float4::set1 (stage.lateAngleCos),
             Float4::set1 (stage.lateRotationCos), Float4::set1 (stage.lateRotationSin),
             Float4::set1 (stage.lineAllpassCoefficient) };
}

// First-order all-pass step: y = a x + s, s <- x - a y.
inline Float4 allpass (Float4 x, Float4& state, Float4 a) noexcept
{
    const Float4 y = a * x + state;
    state = x - a * y;
    return y;
}

// Mixes one row of sixteen lines in place and writes row + input to out. The all-pass states are four
// vectors (one per filter A0..A3) whose lanes are the positions j.
inline void mixRow (const MixCoefficients& k, float* row, const float* input, float* out, Float4* state) noexcept
{
    // Levels 1 and 2 work inside each group; with the groups transposed into lanes they become
    // plain vector operations. R(p, r) = (p S - r C, p C + r S).
    Float4 x0 = Float4::load (row), x1 = Float4::load (row + 4), x2 = Float4::load (row + 8), x3 = Float4::load (row + 12);
    Float4::transpose (x0, x1, x2, x3); // x0 = x[4q] over q, x1 = x[4q + 1], ...

    const Float4 p0 = x0 * k.s - x1 * k.c, p1 = x0 * k.c + x1 * k.s;
    const Float4 p2 = x2 * k.s - x3 * k.c, p3 = x2 * k.c + x3 * k.s;

    Float4 zL = p1 * k.c + p3 * k.s; // (m, L) = R(p1, p3)
    Float4 zl = p0 * k.c + p2 * k.s; // (h, l) = R(p0, p2)
    Float4 zm = p1 * k.s - p3 * k.c;
    Float4 zh = p0 * k.s - p2 * k.c;
    Float4::transpose (zL, zl, zm, zh); // now z_q over the positions j, for q = 0..3
    const Float4& z0 = zL;
    const Float4& z1 = zl;
    const Float4& z2 = zm;
    const Float4& z3 = zh;

    // Level 3, across groups.
    const Float4 M = z2 * k.s - z3 * k.c, P = z2 * k.c + z3 * k.s;
    const Float4 N = z0 * k.s - z1 * k.c, Q = z0 * k.c + z1 * k.s;

    // Level 4: the all-pass lattice.
    const Float4 t1 = allpass (P, state[0], k.a);
    const Float4 c1 = allpass (-(t1 * k.u) - Q * k.v, state[2], k.a);
    const Float4 r1 = Q * k.u - t1 * k.v;
    const Float4 V = r1 * k.v - c1 * k.u, T = r1 * k.u + c1 * k.v;

    const Float4 t2 = allpass (M, state[1], k.a);
    const Float4 c2 = allpass (-(t2 * k.u) - N * k.v, state[3], k.a);
    const Float4 r2 = N * k.u - t2 * k.v;
    const Float4 W = r2 * k.v - c2 * k.u, G = r2 * k.u + c2 * k.v;

    // Level 5: (y[8 + j], y[j]) = R(T, V); (y[12 + j], y[4 + j]) = R(G, W).
    const Float4 y2 = T * k.s - V * k.c, y0 = T * k.c + V * k.s;
    const Float4 y3 = G * k.s - W * k.c, y1 = G * k.c + W * k.s;

    y0.store (row);
    y1.store (row + 4);
    y2.store (row + 8);
    y3.store (row + 12);
    (y0 + Float4::load (input)).store (out);
    (y1 + Float4::load (input + 4)).store (out + 4);
    (y2 + Float4::load (input + 8)).store (out + 8);
    (y3 + Float4::load (input + 12)).store (out + 12);
}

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

void LateMixingStage::reset() noexcept
{
    std::memset (mixAllpassState, 0, sizeof (mixAllpassState));
    std::memset (calmMixAllpassState, 0, sizeof (calmMixAllpassState));
}

void LateMixingStage::copyStateToCalm() noexcept
{
    std::memcpy (calmMixAllpassState, mixAllpassState, sizeof (mixAllpassState));
}

void LateMixingStage::advanceAngle() noexcept
{
    lateAngle = lateAngle + (lateAngleTarget - lateAngle) * coefficient20ms;

    if (lateAngle != lateAngleApplied)
    {
        lateAngleApplied = lateAngle;
        lateAngleCos = std::cos (lateAngle);
        lateAngleSin = std::sin (lateAngle);
    }
}

void LateMixingStage::process (bool withCalm, Row* rows, Row* calmRows, const Row* lineInput, int count,
                               Row* data, Row* calmData) noexcept
{
    if (count < 1)
        return;

    const float next = lateAngle + (lateAngleTarget - lateAngle) * coefficient20ms;
    const bool atRest = std::memcmp (&next, &lateAngle, sizeof (float)) == 0 && lateAngle == lateAngleApplied;

    if (! atRest)
        mixLateLines (withCalm, rows, calmRows, lineInput, count, data, calmData);
    else if (withCalm)
        mixLateLinesFixed (rows, calmRows, lineInput, count, data, calmData);
    else
        mixLateLinesFixedNormal (rows, lineInput, count, data);
}

void LateMixingStage::mixLateLines (bool withCalm, Row* rows, Row* calmRows, const Row* lineInput, int count,
                                    Row* data, Row* calmData) noexcept
{
    StateVectors normal (mixAllpassState);
    StateVectors calm (calmMixAllpassState);

    for (int n = 0; n < count; ++n)
    {
        advanceAngle();
        const MixCoefficients k = makeCoefficients (*this);
        mixRow (k, rows[n], lineInput[n], data[n], normal.v);

        if (withCalm)
            mixRow (k, calmRows[n], lineInput[n], calmData[n], calm.v);
    }
}

void LateMixingStage::mixLateLinesFixed (Row* rows, Row* calmRows, const Row* lineInput, int count,
                                         Row* data, Row* calmData) noexcept
{
    StateVectors normal (mixAllpassState);
    StateVectors calm (calmMixAllpassState);
    const MixCoefficients k = makeCoefficients (*this);

    for (int n = 0; n < count; ++n)
    {
        mixRow (k, rows[n], lineInput[n], data[n], normal.v);
        mixRow (k, calmRows[n], lineInput[n], calmData[n], calm.v);
    }
}

void LateMixingStage::mixLateLinesFixedNormal (Row* rows, const Row* lineInput, int count, Row* data) noexcept
{
    StateVectors normal (mixAllpassState);
    const MixCoefficients k = makeCoefficients (*this);

    for (int n = 0; n < count; ++n)
        mixRow (k, rows[n], lineInput[n], data[n], normal.v);
}
