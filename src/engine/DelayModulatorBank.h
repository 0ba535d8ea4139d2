#pragma once

#include <cstdint>

// Sixteen smooth random curves, one per late line, that move the lines' read positions. Each curve is
// a Catmull-Rom cubic through uniformly random points; a curve advances by its rate (cycles of one
// random step per sample) and draws a new point from its own generator whenever its phase wraps. The
// output is sample-major: one row of sixteen values in about -1..1 per sample.
struct DelayModulatorBank
{
    static constexpr int numCurves = 16;
    using Row = float[numCurves];

    float y0[numCurves] {}, y1[numCurves] {}, y2[numCurves] {}, y3[numCurves] {};
    float phase[numCurves] {};
    float rate[numCurves] {};                // phase increment per sample
    std::uint32_t randomState[numCurves] {};
    float c1[numCurves] {}, c2[numCurves] {}, c3[numCurves] {};
    std::uint16_t coefficientsStale = 0xFFFF; // one bit per curve; its group of four is recomputed

    /** Restarts every curve from the fixed seed of the given block (0 chorus, 1 slow, 2 fast,
        3 rotation) at phases 0, 1/16, ..., 15/16, so every reset gives the same motion. */
    void reset (int blockIndex) noexcept;

    /** Advances the curves by count samples and writes one row of sixteen values per sample. */
    void process (Row* out, int count) noexcept;

    /** One sample: advance, draw new points for curves that wrapped, write the row. */
    void step (float* out) noexcept;

    static constexpr std::uint32_t seedBase[4] { 2654435769u, 2111796287u, 1031541069u, 3126707925u };
    static constexpr std::uint32_t seedStep[4] { 2654435769u, 2135587861u, 1374496523u, 625341585u };
};

/** The rate grid of the modulation factor tables, as rate / 0.43 Hz (0.05 to 3 Hz). */
extern const float modulationRateGrid[7];
/** How strongly the chorus is heard at each rate of the grid. */
extern const float chorusRateFactors[7];
/** How strongly the modulation is heard at each rate of the grid. */
extern const float modulationRateFactors[7];

/** Straight-line interpolation of a factor table over the rate grid on log-log axes, with x clamped
    to the grid. */
float modulationRateFactor (const float (&table)[7], float x) noexcept;

/** Rotates each row of sixteen line values (and of calmRows when given, by the same angles) by the
    angles depth x angleRows[n][k]: eight plane rotations between lines j and j + 8, then four between
    t and t + 4 and four between 8 + t and 12 + t. Every step is a rotation, so no row changes energy. */
void rotateLineRows (float (*rows)[16], float (*calmRows)[16], const float (*angleRows)[16], int count,
                     float depth) noexcept;
