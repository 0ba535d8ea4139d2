/*
 * Checks a bank of 16 random curves. Each curve keeps four points y0 to y3, a phase advanced by
 * its rate every sample, and coefficients c1 to c3. When a phase wraps past 1, the points shift
 * down and a new y3 is drawn from that curve's LCG state. Its coefficients are then recomputed
 * before the sample is output, with coefficientsStale marking the groups to redo. process fills
 * rows of 16 outputs, and step fills one row; the two must agree bit for bit. Further tests cover
 * modulationRateFactor's interpolation on a grid and rotateLineRows' pairwise rotations.
 */
#include "engine/DelayModulatorBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
using Row = DelayModulatorBank::Row;

// The top 24 bits of x are scaled by 2^-23 into [0, 2) and then shifted to [-1, 1).
float uniform (uint32_t x) { return (float) (x >> 8) * (1.0f / 8388608.0f) - 1.0f; }
} // namespace

TEST (DelayModulatorBank, ResetStartsEveryBlockFromItsFixedSeeds)
{
    // reset(b) must give curve 0 y0 = uniform(firstX1[b]) and randomState = firstX4[b].
    const uint32_t firstX1[4] { 1120982980u, 54523026u, 2066055752u, 2067262000u };
    const uint32_t firstX4[4] { 1621898237u, 3241542627u, 1413520081u, 1345201369u };

    for (int b = 0; b < 4; ++b)
    {
        DelayModulatorBank bank;
        bank.reset (b);
        EXPECT_EQ (bank.y0[0], uniform (firstX1[b])) << b;
        EXPECT_EQ (bank.randomState[0], firstX4[b]) << b;
        // Every stale bit is set, so the first process recomputes all the coefficients.
        EXPECT_EQ (bank.coefficientsStale, 0xFFFF);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ (bank.phase[k], k / 16.0f);
    }

    DelayModulatorBank chorus;
    chorus.reset (0);
    EXPECT_NEAR (chorus.y0[0], -0.4780017f, 1e-6f);
}

TEST (DelayModulatorBank, CurvesAreSmoothBoundedAndPassThroughTheirPoints)
{
    DelayModulatorBank bank;
    bank.reset (1);
    for (int k = 0; k < 16; ++k)
        bank.rate[k] = 0.002f * (1.0f + 0.1f * k); // a new point every 300 to 500 samples

    Row out[32];
    float previous[16];
    bool first = true;
    float largestStep = 0.0f, largest = 0.0f;
    int wraps = 0;

    for (int block = 0; block < 400; ++block)
    {
        // Curve 3's state changes only when it wraps. At rate 0.0026 over 12800 samples that is
        // about 33 wraps, and at most one can fall in a 32-sample block.
        const uint32_t before = bank.randomState[3];
        bank.process (out, 32);
        wraps += bank.randomState[3] != before ? 1 : 0;

        for (int n = 0; n < 32; ++n, first = false)
            for (int k = 0; k < 16; ++k)
            {
                largest = std::max (largest, std::abs (out[n][k]));
                if (! first)
                    largestStep = std::max (largestStep, std::abs (out[n][k] - previous[k]));
                previous[k] = out[n][k];
            }
    }

    EXPECT_GT (wraps, 20);
    EXPECT_LT (largest, 1.3f);        // Catmull-Rom overshoots the points only a little
    EXPECT_LT (largestStep, 0.02f);   // no jumps where a segment ends

    // At the start of a segment (t = 0) the curve sits exactly on y1.
    DelayModulatorBank at;
    at.reset (0);
    Row one[1];
    at.process (one, 1); // rates are 0: phases stay at k / 16
    // At t = 0 every term except y1 is multiplied by t, so the output is y1 exactly.
    EXPECT_EQ (one[0][0], at.y1[0]);
}

TEST (DelayModulatorBank, AWrapShiftsThePointsAndRecomputesItsGroupBeforeTheOutput)
{
    DelayModulatorBank bank;
    bank.reset (2);
    Row out[1];
    bank.process (out, 1); // clears the stale bits
    EXPECT_EQ (bank.coefficientsStale, 0);

    const float oldY2 = bank.y2[15], oldY3 = bank.y3[15];
    const uint32_t state = bank.randomState[15];
    bank.rate[15] = 0.1f; // phase 15/16 + 0.1 wraps on the next sample
    bank.process (out, 1);

    EXPECT_EQ (bank.y1[15], oldY2);
    EXPECT_EQ (bank.y2[15], oldY3);
    // This is one step of the curve's LCG, which wraps modulo 2^32.
    EXPECT_EQ (bank.randomState[15], 1664525u * state + 1013904223u);
    EXPECT_EQ (bank.y3[15], uniform (bank.randomState[15]));
    // The phase keeps only the remainder after the wrap, about 0.0375.
    EXPECT_NEAR (bank.phase[15], 15.0f / 16.0f + 0.1f - 1.0f, 1e-6f);
    // c1 comes from the shifted points, so the recompute ran on this sample.
    EXPECT_EQ (bank.c1[15], bank.y2[15] - bank.y0[15]);

    const float t = bank.phase[15];
    // This is the Catmull-Rom evaluation in Horner form, using the new points and coefficients.
    const float expected = bank.y1[15] + 0.5f * t * (bank.c1[15] + t * (bank.c2[15] + t * bank.c3[15]));
    EXPECT_NEAR (out[0][15], expected, 1e-6f);
}

TEST (DelayModulatorBank, TwoBanksResetAlikeProduceIdenticalCurves)
{
    DelayModulatorBank a, b;
    a.reset (3);
    b.reset (3);
    for (int k = 0; k < 16; ++k)
        a.rate[k] = b.rate[k] = 0.01f + 0.001f * k;

    Row oa[32], ob[32];
    for (int i = 0; i < 100; ++i)
    {
        a.process (oa, 32);
        b.process (ob, 32);
        // Identical bytes are required, not merely close values.
        ASSERT_EQ (0, std::memcmp (oa, ob, sizeof (oa)));
    }
}

TEST (DelayModulatorBank, TinyAndZeroRatesRunAsStepsOneSampleAtATime)
{
    // A rate so small that the samples left before a wrap do not fit an integer, beside curves that
    // wrap within the block: the block gives what single steps give.
    for (const float tiny : { 1.0e-30f, 1.0e-20f, 1.0e-9f, 0.0f })
    {
        DelayModulatorBank block, single;
        block.reset (1);
        single.reset (1);

        for (int k = 0; k < 16; ++k)
            block.rate[k] = single.rate[k] = 0.01f + 0.002f * (float) k;

        // Only curve 5 gets the tiny rate; the others wrap within a few hundred samples.
        block.rate[5] = single.rate[5] = tiny;
        uint32_t firstState[16];
        // The starting states are saved so the test can tell later which curves have wrapped.
        std::memcpy (firstState, block.randomState, sizeof (firstState));
        Row fromBlock[32], fromSteps[32];

        for (int pass = 0; pass < 20; ++pass)
        {
            block.process (fromBlock, 32);

            for (int n = 0; n < 32; ++n)
                single.step (fromSteps[n]);

            ASSERT_EQ (0, std::memcmp (fromBlock, fromSteps, sizeof (fromBlock))) << "rate " << tiny << ", pass " << pass;
        }

        EXPECT_EQ (0, std::memcmp (block.phase, single.phase, sizeof (block.phase)));
        EXPECT_EQ (block.randomState[5], firstState[5]) << "the tiny rate never wraps";
        EXPECT_NE (block.randomState[4], firstState[4]) << "its neighbours do";
    }
}

TEST (ModulationRateFactor, InterpolatesOnLogLogAxesAndClampsToTheGrid)
{
    // Both tables give a factor of exactly 1 at rate 1, while the two tables give different values
    // at 0.01 and 100.
    EXPECT_FLOAT_EQ (modulationRateFactor (chorusRateFactors, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (modulationRateFactor (modulationRateFactors, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (modulationRateFactor (chorusRateFactors, 0.01f), 0.66f);
    EXPECT_FLOAT_EQ (modulationRateFactor (modulationRateFactors, 0.01f), 0.8f);
    EXPECT_FLOAT_EQ (modulationRateFactor (chorusRateFactors, 100.0f), 0.96f);
    EXPECT_FLOAT_EQ (modulationRateFactor (modulationRateFactors, 100.0f), 1.88f);

    // Halfway between grid points 1.0 and 2.3255813 on a log axis: the geometric mean of the factors.
    const float x = std::sqrt (1.0f * 2.3255813f);
    EXPECT_NEAR (modulationRateFactor (modulationRateFactors, x), std::sqrt (1.0f * 1.32f), 1e-5f);
}

TEST (RotateLineRows, KeepsTheEnergyOfEveryRowAndDoesNothingAtDepthZero)
{
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    Row rows[8], calm[8], angles[8], original[8];
    for (int n = 0; n < 8; ++n)
        for (int k = 0; k < 16; ++k)
        {
            rows[n][k] = calm[n][k] = original[n][k] = dist (rng);
            angles[n][k] = dist (rng);
        }

    rotateLineRows (rows, calm, angles, 8, 0.0f);
    // At depth 0 the rows are left bit-identical.
    EXPECT_EQ (0, std::memcmp (rows, original, sizeof (rows)));

    rotateLineRows (rows, calm, angles, 8, 0.4f);
    EXPECT_NE (0, std::memcmp (rows, original, sizeof (rows)));
    // After the call, calm holds the same values as rows.
    EXPECT_EQ (0, std::memcmp (rows, calm, sizeof (rows)));

    for (int n = 0; n < 8; ++n)
    {
        double before = 0.0, after = 0.0;
        for (int k = 0; k < 16; ++k)
        {
            before += (double) original[n][k] * original[n][k];
            after += (double) rows[n][k] * rows[n][k];
        }
        // Rotations keep each row's sum of squares, here within a relative 2e-5.
        EXPECT_NEAR (after, before, 2e-5 * before);
    }
}

TEST (RotateLineRows, RotatesLinePairsInTheDocumentedOrder)
{
    // Only the angle of line 0 is set: lines 0 and 8 rotate by it; the later steps rotate by zero.
    Row row[1] {}, angle[1] {};
    row[0][0] = 1.0f;
    angle[0][0] = 0.3f;
    // calm may be passed as nullptr.
    rotateLineRows (row, nullptr, angle, 1, 1.0f);
    EXPECT_NEAR (row[0][0], std::cos (0.3f), 1e-6f);
    // The pair (a, b) becomes (a cos - b sin, a sin + b cos). With a = 1 and b = 0 this gives (cos
    // 0.3, sin 0.3).
    EXPECT_NEAR (row[0][8], std::sin (0.3f), 1e-6f);

    // The angle of index 8 rotates lines 0 and 4 after the first step.
    Row row2[1] {}, angle2[1] {};
    row2[0][4] = 1.0f;
    angle2[0][8] = 0.2f;
    rotateLineRows (row2, nullptr, angle2, 1, 1.0f);
    EXPECT_NEAR (row2[0][0], -std::sin (0.2f), 1e-6f);
    EXPECT_NEAR (row2[0][4], std::cos (0.2f), 1e-6f);
}
