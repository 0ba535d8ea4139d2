#pragma once

/** Biquad in transposed direct form II, normalised so that a0 = 1:
    y = b0 x + z1; z1 <- b1 x - a1 y + z2; z2 <- b2 x - a2 y.
*/
struct BiquadFilter
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    float processSample (float x) noexcept
    {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void processBlock (float* samples, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            samples[i] = processSample (samples[i]);
    }

    void reset() noexcept { z1 = z2 = 0.0f; }
};

/** The RBJ shelf of slope 1 (low shelf when `lowShelf`, else high shelf): `gain` is the linear
    amplitude of the plateau; the frequency is capped at 0.45 fs. States are zeroed.
*/
void designShelfFilter (BiquadFilter& filter, bool lowShelf, float f, float gain, float fs) noexcept;

/** The RBJ peaking filter: `gain` is the linear amplitude at the centre, q is raised to at least
    0.1 and the frequency capped at 0.45 fs. States are zeroed.
*/
void designPeakFilter (BiquadFilter& filter, float f, float gain, float q, float fs) noexcept;

/** |H| at frequency f (single-precision complex arithmetic). */
float biquadMagnitude (const BiquadFilter& filter, float f, float fs) noexcept;
