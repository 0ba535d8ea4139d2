/*
 * Checks a single delay line. allocate picks the smallest power-of-two ring with four spare
 * samples beyond the length, and staggers its start by 64 bytes per index within a page.
 * writeBlock writes with wrap-around and advances writeIndex. readBlock, readLinear, readInteger
 * and addTap read behind it with linear interpolation. The last test builds an all-pass sample by
 * sample from readLinear and write, and requires ReverbEngine::processDiffusers to match it bit
 * for bit in output, write index and ring contents.
 */
#include "engine/DelayLine.h"
#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
    // Writes samples value(i) for i = first .. first + count - 1 as one block.
    template <typename Function>
    void writeSequence (DelayLine& line, int first, int count, Function value)
    {
        std::vector<float> block ((size_t) count);

        for (int i = 0; i < count; ++i)
            block[(size_t) i] = value (first + i);

        line.writeBlock (block.data(), count);
    }

    int pageOffset (const float* p)
    {
        // Gives the byte offset of p within its 4096-byte page.
        return (int) ((std::uintptr_t) p % 4096u);
    }
}

TEST (DelayLine, RingIsTheSmallestPowerOfTwoWithFourSpareSamples)
{
    // For example, 4092 + 4 fits 4096 exactly, while 4093 + 4 needs 8192. Length 0 still gets a
    // ring of 4 samples.
    const struct { int length, ring; } cases[] = {
        { 24941, 32768 }, { 96048, 131072 }, { 4092, 4096 }, { 4093, 8192 }, { 0, 4 }, { 1, 8 },
    };

    for (const auto& c : cases)
    {
        DelayLine line;
        line.allocate (c.length, 0);
        EXPECT_EQ (line.getLength(), c.ring) << "length " << c.length;
        EXPECT_EQ (line.mask, c.ring - 1);
        EXPECT_EQ (line.writeIndex, 0);
        EXPECT_GE (line.data, line.storage.data());
        EXPECT_LE (line.data + line.getLength(), line.storage.data() + line.storage.size());
    }
}

TEST (DelayLine, RingStartsAreStaggeredBySixtyFourBytesModuloAPage)
{
    DelayLine a, b, c;
    a.allocate (1000, 5);
    b.allocate (1000, 6);
    c.allocate (1000, 5 + 64);

    EXPECT_EQ (pageOffset (a.data), 64 * 5);
    EXPECT_EQ (pageOffset (b.data), 64 * 6);
    // Index 69 times 64 is 4416, which is 4096 + 320, so it lands on the same page offset as index
    // 5.
    EXPECT_EQ (pageOffset (c.data), pageOffset (a.data));
}

TEST (DelayLine, BlockWriteWrapsAroundTheRingAndClearZeroes)
{
    DelayLine line;
    line.allocate (12, 0);   // 16 samples
    line.writeIndex = 13;
    // The values 1 to 6 land at positions 13, 14, 15, 0, 1 and 2, and writeIndex ends at (13 + 6)
    // & 15 = 3.
    writeSequence (line, 1, 6, [] (int i) { return (float) i; });

    EXPECT_EQ (line.writeIndex, 3);
    const float expected[] = { 4, 5, 6 };

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (line.data[i], expected[i]);

    EXPECT_EQ (line.data[13], 1.0f);
    EXPECT_EQ (line.data[15], 3.0f);

    line.clear();
    // clear resets writeIndex as well as the samples.
    EXPECT_EQ (line.writeIndex, 0);

    for (int i = 0; i < line.getLength(); ++i)
        EXPECT_EQ (line.data[i], 0.0f);
}

TEST (DelayLine, BlockReadInterpolatesLinearlyOnEitherSideOfTheWrap)
{
    // On a linear ramp the linear read is exact: sample index minus the delay.
    for (int startIndex : { 100, 1020 })
    {
        DelayLine line;
        line.allocate (1000, 0);   // 1024 samples
        // Starting at 1020, the 632 samples written cross the end of the ring.
        line.writeIndex = startIndex & line.mask;
        const int count = 32;
        int t = 0;
        // On the ramp 0.25 * i a linear interpolation is exact, so any mismatch is an indexing
        // error.
        writeSequence (line, 0, 600, [] (int i) { return 0.25f * (float) i; });
        t = 600;
        writeSequence (line, t, count, [] (int i) { return 0.25f * (float) i; });
        t += count;

        for (float delay : { 1.0f, 1.25f, 10.0f, 37.5f, 100.75f })
        {
            float out[count];
            // Starting one past the block's first sample makes delay 1 return the block's own
            // sample n. Delay 10 returns the sample 9 before it.
            line.readBlock (line.writeIndex - count + 1, delay, count, out);

            for (int n = 0; n < count; ++n)
            {
                const float inputIndex = (float) (t - count + n);
                EXPECT_NEAR (out[n], 0.25f * (inputIndex + 1.0f - delay), 1.0e-3f) << "delay " << delay << " n " << n;
            }

            // From the write index before the block, exactly D back.
            line.readBlock (line.writeIndex, delay, 1, out);
            EXPECT_NEAR (out[0], 0.25f * ((float) t - delay), 1.0e-3f);
            // readLinear measures from the current writeIndex, the same as readBlock started
            // there.
            EXPECT_NEAR (line.readLinear (delay), 0.25f * ((float) t - delay), 1.0e-3f);
        }

        // Delay 1 is the newest sample written, input t - 1.
        EXPECT_EQ (line.readInteger (1), 0.25f * (float) (t - 1));
    }
}

TEST (DelayLine, TapReadsFollowTheOneSampleConvention)
{
    DelayLine line;
    line.allocate (60, 3);   // 64 samples
    // 60 samples are written from position 50, so writeIndex ends at 46. The last 20 samples sit
    // at positions 26 to 45.
    line.writeIndex = 50;    // the block and its taps cross the end of the ring
    const auto value = [] (int i) { return (float) (i * i) * 0.01f; };
    writeSequence (line, 0, 40, value);
    writeSequence (line, 40, 20, value);

    const int count = 20;
    const struct { int tap; float fraction; float gain; } taps[] = { { 1, 0.0f, 1.0f }, { 5, 0.5f, -0.5f }, { 30, 0.25f, 2.0f } };

    for (const auto& tap : taps)
    {
        float out[count] = {};
        // Output n pairs with input 40 + n. addTap adds gain times the blend between the sample
        // tap - 1 behind (the newer one) and the sample tap behind (the older one), weighted by
        // fraction.
        line.addTap (tap.tap, tap.fraction, tap.gain, count, out);

        for (int n = 0; n < count; ++n)
        {
            const int input = 40 + n;
            const float newer = value (input - (tap.tap - 1));
            const float older = value (input - tap.tap);
            EXPECT_NEAR (out[n], tap.gain * (newer + tap.fraction * (older - newer)), 1.0e-4f) << "tap " << tap.tap;
        }
    }
}

// An all-pass stage of the engine's diffusers and soft start, however its block is cut and
// wherever the ring's end falls, gives what the stage's definition gives sample by sample: d =
// the linear read `length` behind the write index, v = x + g d written, y = d - g v.
TEST (AllPassStage, BlocksGiveWhatSingleSamplesGiveForEveryLengthAndWrap)
{
    // The lengths mix whole and fractional delays. Some are far shorter than a block, such as 1.0
    // against blocks of 128.
    const float lengths[] { 1.0f, 1.5f, 7.0f, 12.25f, 31.6f, 32.0f, 33.0f, 33.5f, 40.9f, 128.0f, 129.0f, 200.3f };
    const int counts[] { 1, 5, 32, 100, 128 };
    constexpr float gain = 0.44f;
    // A fixed seed and a 32-bit LCG give the same input sequence on every run.
    std::uint32_t seed = 3;

    for (float length : lengths)
        for (int count : counts)
        {
            DelayLine blocks, single;
            blocks.allocate (300, 0);  // a ring of 512: the blocks cross its end again and again
            single.allocate (300, 1);
            std::vector<float> in ((size_t) count), out ((size_t) count), expected ((size_t) count);

            for (int pass = 0; pass < 40; ++pass)
            {
                for (auto& x : in)
                {
                    seed = 1664525u * seed + 1013904223u;
                    // The top 24 bits are scaled into [0, 1) and then shifted to [-0.5, 0.5).
                    x = (float) (seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
                }

                for (int i = 0; i < count; ++i)
                {
                    // d is read before v is written, so the delay is measured from the write index
                    // as it stood before this sample.
                    const float d = single.readLinear (length);
                    const float v = in[(size_t) i] + gain * d;
                    single.write (v);
                    expected[(size_t) i] = d - gain * v;
                }

                ReverbEngine::processDiffusers (blocks, in.data(), out.data(), count, length, gain);
                // memcmp demands identical bits, so any change in the order of the float
                // arithmetic fails this.
                ASSERT_EQ (0, std::memcmp (out.data(), expected.data(), sizeof (float) * (size_t) count))
                    << "length " << length << ", blocks of " << count << ", pass " << pass;
                ASSERT_EQ (blocks.writeIndex, single.writeIndex);
            }

            // 300 + 4 rounds up to a ring of 512, so this compares every stored sample.
            EXPECT_EQ (0, std::memcmp (blocks.data, single.data, sizeof (float) * 512)) << "length " << length;
        }
}
