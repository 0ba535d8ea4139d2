/*
 * Tests the block routines that fold a buffer into a largest magnitude, largest value or smallest
 * value, and the per-sample pair routines for magnitudes and means. Every result is checked bit
 * for bit against a plain sample-by-sample loop over the same shared set of test blocks.
 */
#include "engine/BlockScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Compares bit patterns rather than using ==, so a NaN matches a NaN and -0 differs from +0.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Blocks of every length up to 40 (the vector steps and their tails), with and without NaNs
// at both ends and in the middle, with a start value above and below the samples.
struct Block
{
    std::vector<float> x, y;
};

std::vector<Block> blocks()
{
    // A fixed seed makes every run build the same blocks, so a failing block can be reproduced.
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-2.0f, 2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Block> result;

    for (int n = 0; n <= 40; ++n)
    {
        // The value -1 places no NaN. For n = 0 the other values are also out of range, and for n
        // = 1 all three land on index 0.
        for (int nanAt : { -1, 0, n / 2, n - 1 })
        {
            Block b { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };

            for (int i = 0; i < n; ++i)
            {
                b.x[(size_t) i] = dist (rng);
                b.y[(size_t) i] = dist (rng);
            }

            if (nanAt >= 0 && nanAt < n)
            {
                b.x[(size_t) nanAt] = nan;
                // The NaN in y sits at the mirrored index, so pair routines see NaNs in both
                // inputs at different places.
                b.y[(size_t) (n - 1 - nanAt)] = nan;
            }

            result.push_back (b);
        }
    }

    return result;
}
} // namespace

TEST (BlockScan, FoldsGiveWhatTheSampleBySampleFoldGives)
{
    for (const auto& b : blocks())
    {
        const int n = (int) b.x.size();

        for (float start : { 0.0f, 0.5f, 3.0f })
        {
            float magnitude = start, pair = start, largest = start, smallest = start;

            for (int i = 0; i < n; ++i)
            {
                // std::max returns its first argument when the comparison is false, so a NaN
                // sample leaves the running value unchanged; the routines must match this argument
                // order bit for bit.
                magnitude = std::max (magnitude, std::abs (b.x[(size_t) i]));
                pair = std::max (pair, std::max (std::abs (b.x[(size_t) i]), std::abs (b.y[(size_t) i])));
                largest = std::max (largest, b.x[(size_t) i]);
                smallest = std::min (smallest, b.x[(size_t) i]);
            }

            SCOPED_TRACE (testing::Message() << "length " << n << ", start " << start);
            EXPECT_TRUE (sameBits (largestMagnitude (b.x.data(), n, start), magnitude));
            EXPECT_TRUE (sameBits (largestMagnitude (b.x.data(), b.y.data(), n, start), pair));
            EXPECT_TRUE (sameBits (largestValue (b.x.data(), n, start), largest));
            EXPECT_TRUE (sameBits (smallestValue (b.x.data(), n, start), smallest));
        }
    }
}

TEST (BlockScan, PairMagnitudesAndMeansAreTakenSampleBySample)
{
    for (const auto& b : blocks())
    {
        const int n = (int) b.x.size();
        std::vector<float> magnitudes ((size_t) n), means ((size_t) n);
        pairMagnitudes (b.x.data(), b.y.data(), magnitudes.data(), n);
        pairMeans (b.x.data(), b.y.data(), means.data(), n);

        for (int i = 0; i < n; ++i)
        {
            const float x = b.x[(size_t) i], y = b.y[(size_t) i];
            EXPECT_TRUE (sameBits (magnitudes[(size_t) i], std::max (std::abs (x), std::abs (y)))) << n << " " << i;
            // The exact expression matters: bit equality needs the same rounding as 0.5f * (x +
            // y).
            EXPECT_TRUE (sameBits (means[(size_t) i], 0.5f * (x + y))) << n << " " << i;
        }
    }
}
