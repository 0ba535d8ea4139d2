/*
 * Tests the analysis rings and histories that the audio thread fills for display readers. It
 * covers single and paired scope rings, which keep the newest samples in a power-of-two buffer
 * behind a wrapping write index, and a ducking history that folds samples into one peak-and-gain
 * record per hop. It also covers a pitch history that turns delay changes into cents per frame,
 * the key display filter, and the rate/decay tables behind the pitch weights. Across these,
 * prepare changes only the rate-derived hop state; contents and counters survive it.
 */
#include "engine/AnalysisRings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
// Builds n consecutive values start, start + 1, and so on, so a slot's expected content follows
// from its position in the stream; ramp (4, 1.0f) gives 1, 2, 3, 4.
std::vector<float> ramp (int n, float start = 0.0f)
{
    std::vector<float> values ((size_t) n);
    std::iota (values.begin(), values.end(), start);
    return values;
}
} // namespace

TEST (AnalysisRings, StartWithAPositiveRateAndEmptyCounters)
{
    auto wetMid = std::make_unique<WetMidRing>();
    auto input = std::make_unique<InputRing>();
    auto stereo = std::make_unique<WetStereoRing>();
    auto ducking = std::make_unique<DuckingHistory>();
    auto pitch = std::make_unique<PitchHistory>();

    // Before any prepare every ring reports 48000 Hz, so the hop is already 240 samples and
    // nothing has been counted.
    EXPECT_EQ (wetMid->sampleRate.load(), 48000.0);
    EXPECT_EQ (input->sampleRate.load(), 48000.0);
    EXPECT_EQ (stereo->sampleRate.load(), 48000.0);
    EXPECT_EQ (pitch->sampleRate.load(), 48000.0f);
    EXPECT_EQ (ducking->hopLength, 240);
    EXPECT_EQ (wetMid->blockCount.load(), 0);
    // Unwritten ducking records read as "no ducking", with both gains at 1; slot 17 stands for any
    // slot.
    EXPECT_EQ (ducking->records[17].load().minDuckGain, 1.0f);
    EXPECT_EQ (ducking->records[17].load().maxDuckGain, 1.0f);

    // A rate that is not usable never replaces the positive one.
    pitch->prepare (0.0);
    // The rejected rate leaves the hop derived from 48000 Hz as well.
    EXPECT_EQ (pitch->sampleRate.load(), 48000.0f);
    EXPECT_EQ (pitch->hopLength, 240);
}

TEST (AnalysisRings, ScopeRingPublishesSamplesIndexAndCounters)
{
    auto ring = std::make_unique<WetMidRing>();
    const auto first = ramp (4000, 1.0f);
    const auto second = ramp (200, 10001.0f);

    // One push advances the index by its length and counts as one block, however long it is.
    ring->push (first.data(), 4000);
    EXPECT_EQ (ring->writeIndex.load(), 4000);
    EXPECT_EQ (ring->sampleCount.load(), 4000);
    EXPECT_EQ (ring->blockCount.load(), 1);

    ring->push (second.data(), 200);
    // 4200 & 4095 is 104: the index wraps modulo the ring's 4096 slots, while sampleCount keeps
    // the unwrapped total.
    EXPECT_EQ (ring->writeIndex.load(), (4200 & 4095));
    EXPECT_EQ (ring->sampleCount.load(), 4200);
    EXPECT_EQ (ring->blockCount.load(), 2);

    // The newest sample sits just before the write index, the oldest kept one at it.
    EXPECT_EQ (ring->samples[(ring->writeIndex.load() - 1) & 4095].load(), 10200.0f);
    // Stream sample 104 (zero-based) is the oldest still held. The ramp starts at 1, so it holds
    // 105, which is 4200 - 4096 + 1.
    EXPECT_EQ (ring->samples[ring->writeIndex.load()].load(), 4200.0f - 4096.0f + 1.0f);
    // The second push wrote slots 4000..4095 and 0..103, so slot 3999 still holds the first
    // block's last value.
    EXPECT_EQ (ring->samples[3999].load(), 4000.0f);
}

TEST (AnalysisRings, ScopeRingKeepsTheNewestSamplesOfABlockLongerThanItself)
{
    auto ring = std::make_unique<WetMidRing>();
    const auto block = ramp (5000);

    // 5000 samples pass through a 4096-slot ring: only the last 4096 survive, and the index ends
    // at 5000 & 4095 = 904.
    ring->push (block.data(), 5000);

    EXPECT_EQ (ring->writeIndex.load(), 5000 & 4095);
    EXPECT_EQ (ring->sampleCount.load(), 5000);
    EXPECT_EQ (ring->blockCount.load(), 1);

    // Walking back 1 to 4096 slots from the index covers the whole ring; with the ramp starting at
    // 0, the sample `back` steps back is 5000 - back.
    for (int back = 1; back <= 4096; ++back)
        ASSERT_EQ (ring->samples[(ring->writeIndex.load() - back) & 4095].load(), (float) (5000 - back)) << back;
}

TEST (AnalysisRings, WetStereoRingKeepsPairsTogether)
{
    auto ring = std::make_unique<WetStereoRing>();
    const auto mid = ramp (300, 1.0f);
    const auto side = ramp (300, -300.0f);

    // 60 blocks of 300 give 18000 samples, which wraps the 16384-slot ring once and leaves the
    // index at 1616.
    for (int block = 0; block < 60; ++block)
        ring->push (mid.data(), side.data(), 300);

    EXPECT_EQ (ring->sampleCount.load(), 18000);
    EXPECT_EQ (ring->writeIndex.load(), 18000 & 16383);

    for (int back = 1; back <= 300; ++back)
    {
        // Mid and side at one slot must come from the same position of the last block, or a reader
        // would pair samples of different times.
        const int slot = (ring->writeIndex.load() - back) & 16383;
        EXPECT_EQ (ring->mid[slot].load(), mid[(size_t) (300 - back)]);
        EXPECT_EQ (ring->side[slot].load(), side[(size_t) (300 - back)]);
    }
}

TEST (AnalysisRings, HopLengthFollowsTheRate)
{
    // The hop is the rate over 200, rounded to nearest: 96000 gives 480, and 100 gives 0.5, which
    // rounds to 1.
    EXPECT_EQ (analysisHopLength (48000.0), 240);
    EXPECT_EQ (analysisHopLength (44100.0), 221);   // lround (220.5)
    EXPECT_EQ (analysisHopLength (96000.0), 480);
    EXPECT_EQ (analysisHopLength (100.0), 1);
}

TEST (AnalysisRings, DuckingHistoryRecordsEachHop)
{
    auto history = std::make_unique<DuckingHistory>();
    // At 48000 Hz the hop is 240: samples 0..239 form hop 0, 240..479 hop 1, 480..719 hop 2 and
    // 720..959 hop 3. The remaining 40 samples wait in the accumulator.
    history->prepare (48000.0);

    std::vector<float> key (1000, 0.0f), dry (1000, 0.0f), wet (1000, 0.0f), gain (1000, 1.0f);
    key[10] = -0.5f;     // hop 0: absolute value counts
    dry[250] = 0.25f;    // hop 1
    wet[500] = 0.75f;    // hop 2
    gain[700] = 0.2f;    // hop 2 (480..719)
    gain[800] = 0.9f;    // hop 3 (720..959)
    // Every gain of hop 3 becomes 0.9, so its minimum and maximum both read 0.9.
    for (int i = 720; i < 960; ++i)
        gain[(size_t) i] = std::min (gain[(size_t) i], 0.9f);

    history->push (key.data(), dry.data(), wet.data(), gain.data(), 1000);

    EXPECT_EQ (history->recordCount.load(), 4);
    EXPECT_EQ (history->writeIndex.load(), 4);
    EXPECT_EQ (history->samplesInHop, 40);

    EXPECT_EQ (history->records[0].load().keyPeak, 0.5f);
    EXPECT_EQ (history->records[0].load().dryPeak, 0.0f);
    EXPECT_EQ (history->records[1].load().dryPeak, 0.25f);
    EXPECT_EQ (history->records[2].load().wetPeak, 0.75f);
    EXPECT_EQ (history->records[2].load().minDuckGain, 0.2f);
    // The rest of hop 2 keeps a gain of 1, so one dip lowers only the minimum.
    EXPECT_EQ (history->records[2].load().maxDuckGain, 1.0f);
    EXPECT_EQ (history->records[3].load().minDuckGain, 0.9f);
    EXPECT_EQ (history->records[3].load().maxDuckGain, 0.9f);
}

TEST (AnalysisRings, DuckingHistoryWrapsAfter2048Hops)
{
    auto history = std::make_unique<DuckingHistory>();
    history->prepare (48000.0);

    std::vector<float> zeros (240, 0.0f), ones (240, 1.0f), marker (240, 0.0f);
    marker[3] = 0.125f;

    // 2048 hops of 240 samples fill the 2048-record ring exactly, so the index comes back to 0.
    for (int hop = 0; hop < 2048; ++hop)
        history->push (zeros.data(), zeros.data(), zeros.data(), ones.data(), 240);

    EXPECT_EQ (history->recordCount.load(), 2048);
    EXPECT_EQ (history->writeIndex.load(), 0);

    // The 2049th record overwrites slot 0, the oldest.
    history->push (marker.data(), zeros.data(), zeros.data(), ones.data(), 240);

    EXPECT_EQ (history->recordCount.load(), 2049);
    EXPECT_EQ (history->writeIndex.load(), 1);
    EXPECT_EQ (history->records[0].load().keyPeak, 0.125f);
}

TEST (AnalysisRings, PrepareKeepsContentsAndCounters)
{
    auto history = std::make_unique<DuckingHistory>();
    history->prepare (48000.0);
    std::vector<float> values (500, 0.5f);
    // 500 samples at a hop of 240 close two records and leave 20 samples in progress.
    history->push (values.data(), values.data(), values.data(), values.data(), 500);

    // The new rate gives 44100 / 200 = 220.5, rounded to 221. The 20 pending samples are dropped
    // and the accumulator restarts.
    history->prepare (44100.0);

    EXPECT_EQ (history->hopLength, 221);
    EXPECT_EQ (history->samplesInHop, 0);
    EXPECT_EQ (history->recordCount.load(), 2);
    EXPECT_EQ (history->writeIndex.load(), 2);
    EXPECT_EQ (history->records[1].load().keyPeak, 0.5f);
    // The fresh accumulator starts with max 0 and min 1, so the first sample of the next hop sets
    // both gains.
    EXPECT_EQ (history->accumulator.maxDuckGain, 0.0f);
    EXPECT_EQ (history->accumulator.minDuckGain, 1.0f);
}

TEST (AnalysisRings, PitchFramesStepLinearlyTowardsTheNewCents)
{
    auto history = std::make_unique<PitchHistory>();
    history->prepare (48000.0);

    float offsets[16] = {}, delays[16] = {};
    for (int j = 0; j < 16; ++j)
        delays[j] = 1000.0f + (float) j;

    std::vector<float> quiet (240, 0.0f);
    // 240 quiet samples with zero offsets close exactly one frame, at 0 cents.
    history->pushFrames (offsets, delays, quiet.data(), 240);
    ASSERT_EQ (history->frameCount.load(), 1);
    EXPECT_EQ (history->frames[0].load().cents[0], 0.0f);

    // Over the next 1000 samples line 0's delay grows by one sample per sample (the pitch
    // falls to the floor of -1200 cents), line 1's shrinks by half a sample per sample
    // (+702 cents), line 2 stays (0 cents).
    offsets[0] = 1000.0f;
    offsets[1] = -500.0f;
    std::vector<float> levels (1000, 0.1f);
    levels[600] = 0.7f;
    // The 240 samples so far plus these 1000 make 1240: frames close at 480, 720, 960 and 1200,
    // and 40 samples are left over.
    history->pushFrames (offsets, delays, levels.data(), 1000);

    EXPECT_EQ (history->frameCount.load(), 5);
    EXPECT_EQ (history->writeIndex.load(), 5);
    EXPECT_EQ (history->samplesSinceFrame, 40);

    const float up = 1200.0f * std::log2 (1.5f);
    for (int f = 1; f <= 4; ++f)
    {
        const auto frame = history->frames[f].load();
        EXPECT_NEAR (frame.cents[0], -1200.0f * (float) f / 4.0f, 1.0e-3f) << f;
        EXPECT_NEAR (frame.cents[1], up * (float) f / 4.0f, 1.0e-3f) << f;
        EXPECT_EQ (frame.cents[2], 0.0f);
        // Every frame of the push carries the push's peak level of 0.7, even the frame that closes
        // before sample 600.
        EXPECT_EQ (frame.level, 0.7f);
    }

    // The delays passed in are kept per line.
    EXPECT_EQ (history->lineDelays[15].load(), 1015.0f);

    // The 40 samples left over count towards the next frame.
    std::vector<float> more (200, 0.0f);
    // 40 + 200 = 240 closes one frame exactly. The unchanged offsets give 0 cents, and the quiet
    // block gives level 0.
    history->pushFrames (offsets, delays, more.data(), 200);
    EXPECT_EQ (history->frameCount.load(), 6);
    EXPECT_EQ (history->samplesSinceFrame, 0);
    EXPECT_EQ (history->frames[5].load().cents[2], 0.0f);
    EXPECT_EQ (history->frames[5].load().level, 0.0f);
}

TEST (AnalysisRings, KeyDisplayFilterPassesTheKeyWhenBothCutsAreOpen)
{
    KeyDisplayFilter filter;
    // A 20 Hz low cut and a 20000 Hz high cut count as open.
    filter.prepare (48000.0);

    std::vector<float> key (256), shown (256);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = std::sin (0.05f * (float) i) * 0.5f;

    filter.process (20.0f, 20000.0f, key.data(), shown.data(), 256);

    EXPECT_FALSE (filter.highPassOn);
    EXPECT_FALSE (filter.lowPassOn);
    // With both stages off, the output is a bit-for-bit copy and the high-pass state is never
    // touched.
    EXPECT_EQ (shown, key);
    EXPECT_EQ (filter.highPassState[0], 0.0f);
}

TEST (AnalysisRings, KeyDisplayFilterCutsTheKey)
{
    // Feeds half a second of a sine through a fresh filter and takes the peak of the second half
    // only, so the start-up transient does not count.
    const auto levelOf = [] (float lowCut, float highCut, float hz, double fs)
    {
        KeyDisplayFilter filter;
        filter.prepare (fs);
        const int n = (int) fs / 2;
        std::vector<float> key ((size_t) n), shown ((size_t) n);
        for (int i = 0; i < n; ++i)
            key[(size_t) i] = std::sin (2.0f * 3.14159265f * hz * (float) i / (float) fs);
        filter.process (lowCut, highCut, key.data(), shown.data(), n);

        float peak = 0.0f;
        for (int i = n / 2; i < n; ++i)
            peak = std::max (peak, std::abs (shown[(size_t) i]));
        return peak;
    };

    EXPECT_LT (levelOf (500.0f, 20000.0f, 50.0f, 48000.0), 0.02f);   // two octaves under a 12 dB/oct cut
    EXPECT_GT (levelOf (500.0f, 20000.0f, 5000.0f, 48000.0), 0.95f);
    // 8000 Hz lies three octaves above the 1000 Hz high cut; 100 Hz passes both.
    EXPECT_LT (levelOf (20.0f, 1000.0f, 8000.0f, 48000.0), 0.02f);
    EXPECT_GT (levelOf (20.0f, 1000.0f, 100.0f, 48000.0), 0.95f);

    // A high cut at 0.45 fs or above stays off.
    KeyDisplayFilter filter;
    filter.prepare (44100.0);
    float x = 1.0f, y = 0.0f;
    filter.process (20.0f, 19845.0f, &x, &y, 1);
    EXPECT_FALSE (filter.lowPassOn);
    EXPECT_EQ (y, 1.0f);
}

TEST (AnalysisRings, PitchWeightsInterpolateTheTableLogLinearly)
{
    // Grid points give the table's values; arguments outside the grid take its edge.
    EXPECT_NEAR (interpolateRateDecayTable (modulationPitchWeights, 0.43f, 3.0f), 1.54f, 1.0e-5f);
    EXPECT_NEAR (interpolateRateDecayTable (chorusPitchWeights, 0.05f, 0.6f), 2.15f, 1.0e-5f);
    EXPECT_NEAR (interpolateRateDecayTable (modulationPitchWeights, 10.0f, 100.0f), 0.97f, 1.0e-5f);
    EXPECT_NEAR (interpolateRateDecayTable (modulationPitchWeights, 0.0f, 0.1f), 1.89f, 1.0e-5f);

    // Half-way on the log axis gives the geometric mean.
    const float rate = std::sqrt (0.15f * 0.43f);
    EXPECT_NEAR (interpolateRateDecayTable (modulationPitchWeights, rate, 3.0f), std::sqrt (1.86f * 1.54f), 1.0e-4f);
    // The same holds along the decay axis of the chorus table, between decay points 8 and 20.
    const float decay = std::sqrt (8.0f * 20.0f);
    EXPECT_NEAR (interpolateRateDecayTable (chorusPitchWeights, 1.2f, decay), std::sqrt (1.08f * 1.02f), 1.0e-4f);
}

TEST (AnalysisRings, LinePitchOffsetsWeighModulationAndChorus)
{
    float modulation[16], chorus[16], offsets[16], frozenOffsets[16], longOffsets[16];
    for (int j = 0; j < 16; ++j)
    {
        modulation[j] = 3.0f + (float) j;
        chorus[j] = 1.0f;
    }

    // The expected offset combines the modulation table's weight at rate 0.43 and decay 3 (1.54)
    // with the chorus table's (1.30).
    computeLinePitchOffsets (modulation, chorus, 3.0f, false, 0.43f, 0.43f, offsets);
    EXPECT_NEAR (offsets[0], 1.54f * 2.0f + 1.30f * 1.0f, 1.0e-4f);

    // Frozen, the weights are those of a 20 s decay whatever the decay says.
    computeLinePitchOffsets (modulation, chorus, 3.0f, true, 0.43f, 0.43f, frozenOffsets);
    computeLinePitchOffsets (modulation, chorus, 20.0f, false, 0.43f, 0.43f, longOffsets);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ (frozenOffsets[j], longOffsets[j]);
    // At a 20 s decay the two weights read 1.50 and 1.19.
    EXPECT_NEAR (frozenOffsets[0], 1.50f * 2.0f + 1.19f, 1.0e-4f);
}

TEST (AnalysisRings, SilenceOverASilentRingStoresNothingAndStillCounts)
{
    auto ring = std::make_unique<WetMidRing>();
    std::vector<float> block (512, 0.0f);

    // Silence from the start: the ring already holds zeros, only the index and counters move.
    ring->push (block.data(), 512);
    EXPECT_EQ (ring->writeIndex.load(), 512);
    EXPECT_EQ (ring->sampleCount.load(), 512);
    EXPECT_EQ (ring->blockCount.load(), 1);

    // A sound, then silence: the zeros overwrite it until the whole ring is silent again.
    std::vector<float> sound (512, 0.25f);
    ring->push (sound.data(), 512);

    // Eight blocks of 512 zeros are 4096 samples, enough to overwrite every slot that held the
    // sound.
    for (int i = 0; i < 8; ++i)
        ring->push (block.data(), 512);

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (ring->samples[i].load(), 0.0f) << i;

    // -0 is stored as it is: the ring holds what was written, bit for bit.
    std::vector<float> negativeZero (512, -0.0f);
    ring->push (negativeZero.data(), 512);
    // signbit tells -0 from +0 where == cannot.
    EXPECT_TRUE (std::signbit (ring->samples[(ring->writeIndex.load() - 1) & 4095].load()));
}
