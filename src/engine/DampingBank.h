#pragma once

#include "engine/BiquadFilter.h"

/** Sixteen biquads stored as arrays, one lane per late line, run four lines per vector.
    Same arithmetic as `BiquadFilter` (transposed direct form II), lane by lane. Every lane
    starts as the identity.
*/
struct DampingBank
{
    static constexpr int numLines = 16;

    alignas (16) float b0[numLines];
    alignas (16) float b1[numLines] = {};
    alignas (16) float b2[numLines] = {};
    alignas (16) float a1[numLines] = {};
    alignas (16) float a2[numLines] = {};
    alignas (16) float z1[numLines] = {};
    alignas (16) float z2[numLines] = {};

    DampingBank() noexcept
    {
        for (auto& b : b0)
            b = 1.0f;
    }

    /** Filters one sample of all sixteen lines in place (row[k] is line k). */
    void processRow (float* row) noexcept;

    /** Stores a design's five coefficients in lane k; the lane's states are untouched. */
    void setLine (int k, const BiquadFilter& design) noexcept
    {
        b0[k] = design.b0; b1[k] = design.b1; b2[k] = design.b2; a1[k] = design.a1; a2[k] = design.a2;
    }

    /** Lane k as a stand-alone biquad (with its states). */
    BiquadFilter getLine (int k) const noexcept
    {
        return { b0[k], b1[k], b2[k], a1[k], a2[k], z1[k], z2[k] };
    }

    void copyCoefficientsFrom (const DampingBank& other) noexcept;

    void resetStates() noexcept;
};
