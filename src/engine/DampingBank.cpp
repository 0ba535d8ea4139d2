/*
 * Runs the sixteen lane biquads four lanes per vector in transposed direct form II, updating each
 * lane's z1 and z2 and overwriting the row with the filtered sample, and copies coefficients or
 * clears states lane by lane.
 */
#include "engine/DampingBank.h"

#include "engine/Float4.h"

#include <algorithm>

void DampingBank::processRow (float* row) noexcept
{
    // numLines is 16, a multiple of 4, so the vector loop covers every lane with no remainder.
    for (int k = 0; k < numLines; k += 4)
    {
        const auto x = Float4::load (row + k);
        const auto y = Float4::load (b0 + k) * x + Float4::load (z1 + k);
        const auto nz1 = Float4::load (b1 + k) * x - Float4::load (a1 + k) * y + Float4::load (z2 + k);
        const auto nz2 = Float4::load (b2 + k) * x - Float4::load (a2 + k) * y;
        nz1.store (z1 + k);
        nz2.store (z2 + k);
        y.store (row + k);
    }
}

void DampingBank::copyCoefficientsFrom (const DampingBank& other) noexcept
{
    std::copy (other.b0, other.b0 + numLines, b0);
    std::copy (other.b1, other.b1 + numLines, b1);
    std::copy (other.b2, other.b2 + numLines, b2);
    std::copy (other.a1, other.a1 + numLines, a1);
    std::copy (other.a2, other.a2 + numLines, a2);
}

void DampingBank::resetStates() noexcept
{
    std::fill (z1, z1 + numLines, 0.0f);
    std::fill (z2, z2 + numLines, 0.0f);
}
