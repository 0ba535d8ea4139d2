/*
 * Tests the onset detector through prepare, reset and process, reading its public state directly.
 * The helpers classify each band's biquad numerator as high-pass or band-pass, turn the per-sample
 * flags from process into onset indices, and build seeded noise so every run sees the same signal.
 * The tests check band design per sample rate, the state after reset, and that onsets appear only
 * for a level rise, once, on a hop's last sample, and not during the warm-up.
 */
#include "engine/OnsetDetector.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <vector>

namespace
{
// A high-pass numerator has a nonzero middle tap and equal outer taps; a band-pass has a zero
// middle tap and outer taps of opposite sign.
bool isHighPass (const OnsetBand& band) { return band.b1 != 0.0f && band.b0 == band.b2; }
bool isBandPass (const OnsetBand& band) { return band.b1 == 0.0f && band.b2 == -band.b0; }

// The sample indices of every reported onset.
std::vector<int> onsetsIn (OnsetDetector& detector, const std::vector<float>& key)
{
    // The flags are char, not bool, because std::vector<bool> is bit-packed and has no data() that
    // yields a bool array.
    std::vector<char> flags (key.size());
    detector.process (key.data(), (int) key.size(), reinterpret_cast<bool*> (flags.data()));

    std::vector<int> found;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            found.push_back ((int) i);
    return found;
}

std::vector<float> noise (int length, float level, juce::Random& random)
{
    std::vector<float> values ((size_t) length);
    for (auto& v : values)
        v = level * (2.0f * random.nextFloat() - 1.0f);
    return values;
}
} // namespace

TEST (OnsetDetector, BandsTurnIntoHighPassesWhereTheirTopIsOutOfReach)
{
    OnsetDetector detector;

    detector.prepare (48000.0);
    // At 48 kHz a hop is 130 samples, the hop length the later tests assume.
    EXPECT_EQ (detector.hopLength, 130);

    detector.prepare (44100.0);
    for (const auto& band : detector.bands)
        EXPECT_TRUE (isBandPass (band));

    detector.prepare (32000.0);
    EXPECT_TRUE (isBandPass (detector.bands[2]));
    EXPECT_TRUE (isHighPass (detector.bands[3]));

    detector.prepare (22050.0);
    EXPECT_TRUE (isBandPass (detector.bands[1]));
    EXPECT_TRUE (isHighPass (detector.bands[2]));
    EXPECT_TRUE (isHighPass (detector.bands[3]));
    // 10000 Hz is beyond 0.4 fs there: the top band's cut-off is capped at 8820 Hz, so both
    // high-passes differ.
    EXPECT_NE (detector.bands[2].a1, detector.bands[3].a1);
}

TEST (OnsetDetector, ResetStartsFromSilence)
{
    OnsetDetector detector;
    detector.prepare (48000.0);
    detector.needsReset = true;
    detector.latched = true;
    detector.reset();

    EXPECT_NEAR (detector.levelDb[2][31], -140.0f, 1.0e-4f);
    EXPECT_EQ (detector.warmUpHops, 0);
    EXPECT_FALSE (detector.latched);
    EXPECT_FALSE (detector.needsReset);
}

TEST (OnsetDetector, SteadyNoiseNeverReportsAnOnset)
{
    OnsetDetector detector;
    detector.prepare (48000.0);
    juce::Random random (7);

    // One second of noise at a constant level, so no onset is allowed after twenty hops (130 * 20
    // samples).
    const auto key = noise (48000, 0.3f, random);
    const auto found = onsetsIn (detector, key);

    // Only the very start (after the warm-up) may count as a rise out of silence.
    for (int index : found)
        EXPECT_LT (index, 130 * 20) << index;
}

TEST (OnsetDetector, ASixDecibelStepReportsExactlyOnce)
{
    OnsetDetector detector;
    detector.prepare (48000.0);
    juce::Random random (11);

    auto key = noise (130 * 200, 0.1f, random);
    const int step = 130 * 120;   // on a hop boundary
    for (size_t i = (size_t) step; i < key.size(); ++i)
        key[i] *= 2.0f;

    const auto found = onsetsIn (detector, key);
    std::vector<int> afterWarmUp;
    for (int index : found)
        if (index >= 130 * 40)
            afterWarmUp.push_back (index);

    ASSERT_EQ (afterWarmUp.size(), 1u);
    EXPECT_GE (afterWarmUp[0], step);
    // The onset must fall within two hops of the step. The first hop-ending sample at or after
    // 15600 is 15729, since (15729 + 1) % 130 == 0.
    EXPECT_LT (afterWarmUp[0], step + 2 * 130);
    EXPECT_EQ ((afterWarmUp[0] + 1) % 130, 0);   // reported on the sample that ends a hop
}

TEST (OnsetDetector, WarmUpHidesAStrongAttackAfterAReset)
{
    OnsetDetector detector;
    detector.prepare (48000.0);
    juce::Random random (3);

    // Five silent hops followed by ten loud ones make 15 hops, all of which must count as warm-up
    // without any onset being reported.
    auto key = std::vector<float> (130 * 5, 0.0f);
    const auto burst = noise (130 * 10, 0.8f, random);
    key.insert (key.end(), burst.begin(), burst.end());

    EXPECT_TRUE (onsetsIn (detector, key).empty());
    EXPECT_EQ (detector.warmUpHops, 15);
}
