#pragma once

#include "engine/Float4.h"

#include <cstdint>
#include <vector>

/** Sixteen delay rings of equal power-of-two length that share one write position: the late
    lines, their short stages and the tap lines.

    Delay convention of the block operations: during a block of output samples n = 0, 1, ...
    counted from `writeIndex` at the start of the block, the sample at delay d before output
    sample n is rings[k][(writeIndex + n - d) & mask]. The block's own samples are written only
    after it has been read, and the caller advances `writeIndex` after the write.

    Rows are sample-major: row n holds sixteen floats, the sample of time n for lines 0..15.
*/
class DelayLineBank
{
public:
    static constexpr int numRings = 16;

    DelayLineBank() = default;
    DelayLineBank (const DelayLineBank&) = delete;
    DelayLineBank& operator= (const DelayLineBank&) = delete;

    /** Sizes every ring for delays up to `length` samples (power of two of at least length + 4)
        and staggers ring k with the counter's next value; the counter advances sixteen times.
    */
    void allocate (int length, int& staggerCounter);

    /** Silence in every ring and write index 0. */
    void clear() noexcept;

    /** Copies, for each ring, the first min(mask, source mask) + 1 samples, and the source's
        write index.
    */
    void copyFrom (const DelayLineBank& source) noexcept;

    int getLength() const noexcept   { return mask + 1; }

    void advance (int count) noexcept { writeIndex = (writeIndex + count) & mask; }

    /** rings[k][(position + n) & mask] = rows[n * 16 + k] for n < count. Groups of four rows are
        stored as four-sample runs (a 4 x 4 transposition per group of four lines) when the block
        does not wrap; the rest sample by sample through the mask.
    */
    void writeBlock (int position, const float* rows, int count) noexcept;

    /** Six-point Lagrange read of four consecutive output samples of one ring: lane i is ring
        `ring` read at the fractional delay delays[i] (>= 0) for output sample firstSample + i.
        The six nodes lie at delays g - 2 .. g + 3 around the whole part g; f = 0 returns the
        sample at delay g exactly and any polynomial of degree five or less is reproduced.
    */
    Float4 readLagrange4 (int ring, int firstSample, const float* delays) const noexcept;

    /** The wrap-safe node fetch of `readLagrange4`: out[m * lanes + i] =
        rings[ring][(writeIndex + firstSample + i - wholeDelays[i] + 2 - m) & mask], m = 0..5.
    */
    void gatherSix (int ring, int firstSample, const std::int32_t* wholeDelays, int lanes, float* out) const noexcept;

    /** The six Lagrange weights, for node offsets -2..3, at four fractions. */
    static void lagrangeWeights (Float4 f, Float4 (&weights)[6]) noexcept;

    /** Integer tap over a block just written and advanced (the one-sample convention of
        `DelayLine::addTap`): out[n] += gain x rings[ring][writeIndex - count + n - (tap - 1)].
    */
    void addTap (int ring, int tap, float gain, int count, float* out) const noexcept;

    /** Linear read of output sample n at delay d: rings[ring] between delays floor d and
        floor d + 1 (same delay convention as `readLagrange4`).
    */
    float readLinear (int ring, int n, float delay) const noexcept;

    std::vector<float> storage;   // 16 x ring length + 17408 floats
    float* rings[numRings] = {};
    std::int32_t mask = 0;
    std::int32_t writeIndex = 0;
};
