/*
 * Checks a bank of parallel rings that share one storage block. Allocation rounds the length up to
 * a power of two and staggers each ring's start within a page. writeBlock stores interleaved rows,
 * one value per ring per sample, at an explicit start. readLagrange4 returns four consecutive
 * outputs of one ring at fractional delays, using six-point Lagrange interpolation. The tests set
 * writeIndex and fill the rings directly before each read, so a read sees whatever those were last
 * set to. Reads are compared against exact samples at whole delays, against a quintic the
 * interpolator must reproduce, and against a double-precision one-lane formula.
 */
#include "engine/DelayLineBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    // Every loop over rings in these tests runs over all numRings of them.
    constexpr int lines = DelayLineBank::numRings;

    // Fills ring k with value(k, position) at every position.
    template <typename Function>
    void fillRings (DelayLineBank& bank, Function value)
    {
        // Positions 0 to mask inclusive are the whole ring, because its length is mask + 1.
        for (int k = 0; k < lines; ++k)
            for (int p = 0; p <= bank.mask; ++p)
                bank.rings[k][p] = value (k, p);
    }

    // Stores the four-float vector to an array and returns lane i, which must lie in 0 to 3.
    float lane (Float4 v, int i)
    {
        float out[4];
        v.store (out);
        return out[i];
    }

    // The per-lane formula: six nodes around delay g, Lagrange weights in double precision.
    double referenceRead (const DelayLineBank& bank, int ring, int n, float delay)
    {
        // Truncation equals floor here because every delay passed is positive; for example, 10.3
        // gives g = 10 and f ≈ 0.3.
        const auto g = (int) delay;
        const double f = (double) delay - g;
        double sum = 0.0;

        // Node j sits g + j samples behind output n, so the six nodes span delays g - 2 to g + 3
        // around the fraction.
        for (int j = -2; j <= 3; ++j)
        {
            double w = 1.0;

            // This is the Lagrange basis weight of node j. At f = 0 it is 1 for j = 0 and 0 for
            // every other node, so a whole delay returns one sample exactly.
            for (int i = -2; i <= 3; ++i)
                if (i != j)
                    w *= (f - i) / (double) (j - i);

            // The & mask also wraps negative sums into the ring, because the length is a power of
            // two.
            sum += w * bank.rings[ring][(bank.writeIndex + n - g - j) & bank.mask];
        }

        return sum;
    }
}

// The counter starts at 10 and comes back 16 higher. Ring k must start 64 * (10 + k) bytes into a
// 4096-byte page, and each ring must end inside storage.
TEST (DelayLineBank, AllocationStaggersEveryRing)
{
    DelayLineBank bank;
    int counter = 10;
    bank.allocate (2000, counter);

    EXPECT_EQ (counter, 26);
    // The length 2000 rounds up to the next power of two, 2048.
    EXPECT_EQ (bank.getLength(), 2048);

    for (int k = 0; k < lines; ++k)
    {
        EXPECT_EQ ((std::uintptr_t) bank.rings[k] % 4096u, 64u * (std::uintptr_t) (10 + k)) << "ring " << k;
        EXPECT_LE (bank.rings[k] + bank.getLength(), bank.storage.data() + bank.storage.size());
    }
}

TEST (DelayLineBank, LargeStorageStartsOnAHugePageBoundary)
{
    // A bank of 2 MB or more starts on a 2 MB boundary, so that the system can back it with huge
    // pages; a smaller one on a cache line. The rings keep their staggering either way.
    const struct { int length; std::uintptr_t alignment; } cases[] = { { 40000, std::uintptr_t (2) << 20 }, { 2000, 64 } };

    for (const auto& c : cases)
    {
        DelayLineBank bank;
        int counter = 0;
        bank.allocate (c.length, counter);

        EXPECT_EQ ((std::uintptr_t) bank.storage.data() % c.alignment, 0u) << "length " << c.length;

        for (int k = 0; k < lines; ++k)
        {
            // The counter starts at 0 here, so ring k sits 64 * k bytes into its page whatever the
            // storage alignment.
            EXPECT_EQ ((std::uintptr_t) bank.rings[k] % 4096u, 64u * (std::uintptr_t) k) << "ring " << k;
            EXPECT_LE (bank.rings[k] + bank.getLength(), bank.storage.data() + bank.storage.size());
        }

        bank.clear();
        // clear must reach the very last sample of the last ring.
        EXPECT_EQ (bank.rings[lines - 1][bank.getLength() - 1], 0.0f);
    }
}

TEST (DelayLineBank, BlockWriteStoresTheSameValuesOnBothPaths)
{
    // Some blocks cross the end of the 1024-sample ring, such as 1022 + 5 and 1010 + 30. Others
    // lie inside it, with counts from 5 to 128.
    const struct { int start, count; } cases[] = { { 1022, 5 }, { 100, 6 }, { 0, 32 }, { 1000, 24 }, { 1010, 30 }, { 7, 128 }, { 3, 21 } };

    for (const auto& c : cases)
    {
        DelayLineBank bank;
        int counter = 0;
        bank.allocate (1000, counter);   // 1024 samples, mask 1023
        std::vector<float> rows ((size_t) (c.count * lines));

        for (int n = 0; n < c.count; ++n)
            for (int k = 0; k < lines; ++k)
                rows[(size_t) (n * lines + k)] = (float) (1000 * k + n + 1);

        bank.writeBlock (c.start, rows.data(), c.count);

        for (int k = 0; k < lines; ++k)
        {
            for (int n = 0; n < c.count; ++n)
                EXPECT_EQ (bank.rings[k][(c.start + n) & bank.mask], (float) (1000 * k + n + 1)) << "start " << c.start;

            // Nothing outside the block was touched.
            EXPECT_EQ (bank.rings[k][(c.start + c.count) & bank.mask], 0.0f);
            // With start 0 this wraps to position 1023, checking the sample just before the block.
            EXPECT_EQ (bank.rings[k][(c.start - 1) & bank.mask], 0.0f);
        }

        // writeBlock writes at the start it is given and leaves writeIndex unchanged.
        EXPECT_EQ (bank.writeIndex, 0);
    }
}

TEST (DelayLineBank, LagrangeReadAtWholeDelaysReturnsTheSamples)
{
    DelayLineBank bank;
    int counter = 0;
    bank.allocate (1000, counter);
    fillRings (bank, [] (int k, int p) { return std::sin (0.37f * (float) p + (float) k); });
    bank.writeIndex = 500;

    const float delays[4] = { 100.0f, 100.0f, 100.0f, 100.0f };

    // first offsets the four outputs from writeIndex. Lane i reads position writeIndex + first + i
    // minus the delay, for example 500 + 28 + 3 - 100 = 431.
    for (int first : { 0, 4, 28 })
    {
        const auto out = bank.readLagrange4 (7, first, delays);

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (lane (out, i), bank.rings[7][(500 + first + i - 100) & bank.mask]);
    }
}

TEST (DelayLineBank, LagrangeReadIsExactOnPolynomialsOfDegreeFive)
{
    // A quintic in the sample index: the six-point interpolation must reproduce it at every
    // fraction. Scaled so that float rounding stays small.
    DelayLineBank bank;
    int counter = 0;
    bank.allocate (1000, counter);
    // Outputs land near positions 255 to 261, where u is about -0.4, so the quintic's values stay
    // small next to float rounding.
    const auto poly = [] (double x) { const double u = (x - 300.0) / 100.0; return 0.5 * u * u * u * u * u - u * u * u + 0.25 * u - 1.0; };
    bank.writeIndex = 0;
    fillRings (bank, [&] (int, int p) { return (float) poly ((double) p); });
    bank.writeIndex = 400;

    for (float f : { 0.0f, 0.125f, 0.5f, 0.77f, 0.999f })
    {
        const float delays[4] = { 150.0f + f, 150.0f + f, 150.0f + f, 150.0f + f };
        const auto out = bank.readLagrange4 (3, 8, delays);

        for (int i = 0; i < 4; ++i)
        {
            const double position = 400.0 + 8 + i - (150.0 + (double) f);
            // The tolerance allows for the samples being stored as float while poly is evaluated
            // in double.
            EXPECT_NEAR (lane (out, i), poly (position), 2.0e-5) << "f " << f;
        }
    }

    // Midpoint of a linear ramp.
    fillRings (bank, [] (int, int p) { return (float) p; });
    // With writeIndex still 400, lane 0 reads 379.5, the midpoint between samples 379 and 380.
    const float half[4] = { 20.5f, 20.5f, 20.5f, 20.5f };
    const auto mid = bank.readLagrange4 (0, 0, half);

    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (lane (mid, i), 400.0f + (float) i - 20.5f);
}

TEST (DelayLineBank, StraddlingAndWrappingReadsEqualTheOneLaneFormula)
{
    DelayLineBank bank;
    int counter = 0;
    bank.allocate (1000, counter);
    fillRings (bank, [] (int k, int p) { return std::cos (0.05f * (float) p * (float) (k + 1)) + 0.001f * (float) p; });

    const struct { int writeIndex, first; float delays[4]; } cases[] = {
        { 500, 0, { 99.9f, 100.0f, 100.1f, 100.2f } },    // integer parts differ: gather path
        { 3, 4, { 10.3f, 10.3f, 10.3f, 10.3f } },         // window crosses the start of the ring
        { 1020, 0, { 1.5f, 1.5f, 1.5f, 1.5f } },           // window crosses the end of the ring
        { 1022, 28, { 40.25f, 45.0f, 47.5f, 900.75f } },
    };

    for (const auto& c : cases)
    {
        bank.writeIndex = c.writeIndex;

        for (int ring : { 0, 15 })
        {
            const auto out = bank.readLagrange4 (ring, c.first, c.delays);

            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR (lane (out, i), referenceRead (bank, ring, c.first + i, c.delays[i]), 2.0e-5)
                    << "write index " << c.writeIndex << " lane " << i;
        }
    }
}

TEST (DelayLineBank, WrappedReadEqualsTheSameReadOnARotatedRing)
{
    DelayLineBank a, b;
    int counter = 0;
    a.allocate (60, counter);   // 64 samples
    b.allocate (60, counter);
    const int shift = 20;
    fillRings (a, [] (int k, int p) { return (float) ((p * 7 + k * 3) % 23) - 11.0f; });
    // Position p of b holds position p - 20 of a, so b at writeIndex 21 sees the same window that
    // a sees at writeIndex 1.
    fillRings (b, [&] (int k, int p) { return a.rings[k][(p - shift) & a.mask]; });

    a.writeIndex = 1;            // q = 1 + 0 - 5 + 2 < 5: the wrap-safe path
    b.writeIndex = 1 + shift;    // the same window without a wrap
    const float delays[4] = { 5.3f, 5.3f, 5.3f, 5.3f };
    const auto wrapped = a.readLagrange4 (9, 0, delays);
    const auto straight = b.readLagrange4 (9, 0, delays);

    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (lane (wrapped, i), lane (straight, i));
}

TEST (DelayLineBank, CopyFromTakesTheShorterLengthAndTheSourceWriteIndex)
{
    DelayLineBank longBank, shortBank;
    int counter = 0;
    longBank.allocate (1000, counter);   // 1024
    shortBank.allocate (100, counter);   // 128
    fillRings (longBank, [] (int k, int p) { return (float) (k * 10000 + p); });
    longBank.writeIndex = 77;

    // copyFrom takes only the first 128 samples of each ring, the length of the shorter bank,
    // together with the source's writeIndex.
    shortBank.copyFrom (longBank);
    EXPECT_EQ (shortBank.writeIndex, 77);

    for (int k = 0; k < lines; ++k)
        for (int p = 0; p < 128; ++p)
            ASSERT_EQ (shortBank.rings[k][p], (float) (k * 10000 + p));

    DelayLineBank other;
    other.allocate (1000, counter);
    fillRings (shortBank, [] (int, int) { return 5.0f; });
    other.copyFrom (shortBank);
    EXPECT_EQ (other.rings[4][127], 5.0f);
    // Copying into a longer bank fills only its first 128 samples; position 128 keeps its zero.
    EXPECT_EQ (other.rings[4][128], 0.0f);
}

TEST (DelayLineBank, IntegerTapsReadTheBlockJustWritten)
{
    DelayLineBank bank;
    int counter = 0;
    bank.allocate (100, counter);   // 128
    bank.writeIndex = 120;
    float rows[32 * lines];

    for (int n = 0; n < 32; ++n)
        for (int k = 0; k < lines; ++k)
            rows[n * lines + k] = (float) (n + 1) + 0.5f * (float) k;

    // The 32 samples go to positions 120 to 127 and then 0 to 23. advance then moves writeIndex to
    // (120 + 32) & 127 = 24.
    bank.writeBlock (bank.writeIndex, rows, 32);
    bank.advance (32);

    float out[32] = {};
    bank.addTap (6, 1, 2.0f, 32, out);   // tap 1: the input sample itself

    for (int n = 0; n < 32; ++n)
        EXPECT_EQ (out[n], 2.0f * rows[n * lines + 6]);

    float delayed[32] = {};
    bank.addTap (6, 5, 1.0f, 32, delayed);   // 4 samples behind

    // Outputs before n = 4 reach back past the block into samples that were never written, so they
    // are not checked.
    for (int n = 4; n < 32; ++n)
        EXPECT_EQ (delayed[n], rows[(n - 4) * lines + 6]);

    // Delay 1 is the newest sample, row 31, so 1.5 is the average of rows 31 and 30.
    EXPECT_EQ (bank.readLinear (6, 0, 1.5f), 0.5f * (rows[31 * lines + 6] + rows[30 * lines + 6]));
}
