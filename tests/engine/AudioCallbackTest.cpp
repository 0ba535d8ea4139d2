/*
 * Drives the whole processor through processBlock with a scripted play head. The tests check that
 * tempo-synced key pulses land on the host grid or run free, that tempos are clamped and kept, and
 * how side chains and mono layouts are routed. They also cover side-chain silence counting,
 * chunking of host blocks, bypass and stop behaviour, and that the analysis rings match a
 * sample-by-sample model. The fixture attaches the play head in its constructor and detaches it in
 * its destructor. Each process call advances the play head afterwards, so the next block's
 * reported position starts where the last one ended.
 */
#include "processor/PluginProcessor.h"
#include "processor/TempoSync.h"

#include "support/ProcessorDriving.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace
{
// The rate and block size prepare() uses unless a test passes others.
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

// A play head that gives what the test asks for: nothing, a tempo only, or a moving position.
class ScriptedPlayHead final : public juce::AudioPlayHead
{
public:
    // Without a position, getPosition returns nothing. An empty bpm or ppq leaves that field out
    // of the report, so tests can give a tempo without a musical position.
    bool givesPosition = true;
    std::optional<double> bpm = 120.0;
    std::optional<double> ppq = 0.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! givesPosition)
            return {};

        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        if (ppq)
            info.setPpqPosition (*ppq);
        info.setIsPlaying (playing);
        return info;
    }

    // Moves the position by the quarter notes the samples last at the current tempo: 512 samples
    // at 120 BPM add 512 × 2 / 48000, about 0.0213. A stopped transport or a missing tempo or
    // position leaves it in place.
    void advance (int samples)
    {
        if (playing && ppq && bpm)
            *ppq += samples * *bpm / 60.0 / fs;
    }
};

class AudioCallbackTest : public ::testing::Test
{
protected:
    AudioCallbackTest()
    {
        processor.setPlayHead (&playHead);
    }

    ~AudioCallbackTest() override
    {
        // The play head is declared after the processor's owner, so it is destroyed first.
        // Detaching it here keeps the processor from holding a dangling pointer while the fixture
        // is torn down.
        processor.setPlayHead (nullptr);
    }

    void set (const char* id, float value) { quarna::test::setParameter (processor, id, value); }

    void setBypass (bool on) { quarna::test::setBypass (processor, on); }

    void useLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out, const juce::AudioChannelSet& sideChain)
    {
        quarna::test::useLayout (processor, in, out, sideChain);
    }

    void prepare (int block = blockSize, double rate = fs)
    {
        // Setting the rate and block size first makes the processor's own rate and size agree with
        // the arguments passed to prepareToPlay.
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        // Advancing after the block means the processor saw the position of the block's first
        // sample.
        playHead.advance (buffer.getNumSamples());
    }

    // Runs silent blocks of the prepared size and gathers the ducking key of each (one chunk
    // per block, so the key buffer holds the whole block afterwards).
    std::vector<float> renderTempoKey (int blocks)
    {
        std::vector<float> key;
        // The buffer has the default block size, so this assumes prepare() was called with it;
        // otherwise a block would not be a single chunk.
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            process (buffer);
            const auto* k = processor.duckKeyBuffer.getReadPointer (0);
            const auto* r = processor.duckKeyBuffer.getReadPointer (1);
            for (int i = 0; i < blockSize; ++i)
            {
                // The pulse key must be identical on both key channels.
                EXPECT_EQ (k[i], r[i]);
                key.push_back (k[i]);
            }
        }
        return key;
    }

    // Where each pulse starts, checking that each lasts `length` samples.
    static std::vector<int> pulseStarts (const std::vector<float>& key, int length = 480)
    {
        std::vector<int> starts;
        for (size_t i = 0; i < key.size(); ++i)
        {
            // A pulse begins at a 1 that follows a 0, or at the very first sample. Only pulses
            // that end inside the key have their length checked; one cut off at the end is not.
            if (key[i] == 1.0f && (i == 0 || key[i - 1] == 0.0f))
            {
                starts.push_back ((int) i);
                size_t end = i;
                while (end < key.size() && key[end] == 1.0f)
                    ++end;
                if (end < key.size())
                {
                    EXPECT_EQ ((int) (end - i), length) << "pulse at " << i;
                }
            }
        }
        return starts;
    }

    void useTempoKey (int everyRow)
    {
        // Key choice 2 with a row index into duckEveryNoteValues, the table that ClampedTempo
        // reads spacings from.
        set ("duckkey", 2.0f);
        set ("duckevery", (float) everyRow);
    }

    std::unique_ptr<QuarnaAudioProcessor> owner = std::make_unique<QuarnaAudioProcessor>();
    QuarnaAudioProcessor& processor = *owner;
    ScriptedPlayHead playHead;
};

// The expected starts fix these rows' spacings. Row 5 at 120 BPM is 24000 samples (one quarter),
// row 2 at 90 BPM is 16000 (half a quarter) and row 0 at 150 BPM is 4800 (a quarter of a quarter).
constexpr int everyQuarter = 5, everyEighth = 2, everySixteenth = 0;
} // namespace

//==============================================================================
struct GridCase
{
    double bpm;
    int everyRow;
    double startPpq;
    std::vector<int> expectedStarts;
};

class TempoPulses : public AudioCallbackTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P (TempoPulses, LandOnTheHostGrid)
{
    const auto c = GetParam();
    useTempoKey (c.everyRow);
    playHead.bpm = c.bpm;
    playHead.ppq = c.startPpq;
    prepare();

    // 160 blocks of 512 make 81920 samples, so every expected start fits.
    const auto starts = pulseStarts (renderTempoKey (160));
    EXPECT_EQ (starts, c.expectedStarts);
    EXPECT_EQ (processor.hostBpm.load(), c.bpm);
}

// At 90 BPM a quarter lasts 32000 samples. From ppq 0.1 the boundary at 0.5 is 0.4 quarters, or
// 12800 samples, ahead, and the pulses then follow every 16000. In the third case a position a
// hair under 8 still yields a pulse at sample 0.
INSTANTIATE_TEST_SUITE_P (Positions, TempoPulses, ::testing::Values (
    // 120 BPM, quarter notes from the downbeat: a pulse at once and every 24000 samples.
    GridCase { 120.0, everyQuarter, 0.0, { 0, 24000, 48000, 72000 } },
    // 90 BPM, eighths, starting inside a note: nothing until the boundary at 0.5.
    GridCase { 90.0, everyEighth, 0.1, { 12800, 28800, 44800, 60800, 76800 } },
    // 150 BPM, sixteenths from bar 3 plus a hair before a boundary: that counts as on it.
    GridCase { 150.0, everySixteenth, 8.0 - 1.0e-11, { 0, 4800, 9600, 14400, 19200, 24000, 28800, 33600, 38400,
                                                        43200, 48000, 52800, 57600, 62400, 67200, 72000, 76800, 81600 } }));

TEST_F (AudioCallbackTest, TempoPulsesAreSilentWhileTheTransportStands)
{
    useTempoKey (everySixteenth);
    playHead.playing = false;
    prepare();

    // With the transport stopped, no pulse appears and no grid index is remembered.
    const auto key = renderTempoKey (40);
    EXPECT_TRUE (pulseStarts (key).empty());
    EXPECT_FALSE (processor.lastGridIndex.has_value());
}

TEST_F (AudioCallbackTest, TempoPulsesRunFreeWithoutAPosition)
{
    useTempoKey (everyQuarter);
    playHead.givesPosition = false;
    prepare();

    // 120 BPM before any report: every 24000 samples, continuing from block to block.
    auto key = renderTempoKey (60);

    // A new prepare does not restart the free-running grid.
    prepare();
    const auto more = renderTempoKey (100);
    key.insert (key.end(), more.begin(), more.end());

    EXPECT_EQ (pulseStarts (key), (std::vector<int> { 0, 24000, 48000, 72000 }));
}

struct ClampCase
{
    double reportedBpm, usedBpm;
    int everyRow;
};

class ClampedTempo : public AudioCallbackTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P (ClampedTempo, PlacesPulsesAsAtTheClampedTempo)
{
    const auto c = GetParam();
    useTempoKey (c.everyRow);
    playHead.bpm = c.reportedBpm;
    // Without ppq the play head reports only the tempo, so the pulses' spacing follows the clamped
    // tempo alone.
    playHead.ppq.reset();     // a tempo without a musical position: the grid runs free
    prepare();

    const auto starts = pulseStarts (renderTempoKey (300));
    // A 10 BPM report is used as 20 BPM, so sixteenths fall 0.25 × 3 s × 48000 = 36000 samples
    // apart. At 999 BPM a quarter is about 2882.9 samples.
    const double spacing = duckEveryNoteValues[(size_t) c.everyRow].quarterNotes * 60.0 / c.usedBpm * fs;

    ASSERT_GE (starts.size(), 2u);
    // Comparing each start with k × spacing, rather than with its neighbour, checks that rounding
    // does not drift over 300 blocks.
    for (size_t k = 0; k < starts.size(); ++k)
        EXPECT_NEAR (starts[k], (double) k * spacing, 1.0) << k;
}

INSTANTIATE_TEST_SUITE_P (Extremes, ClampedTempo, ::testing::Values (
    ClampCase { 10.0, 20.0, everySixteenth },
    ClampCase { 2000.0, 999.0, everyQuarter }));

TEST_F (AudioCallbackTest, TempoPulsesRunFreeWhenTheHostStopsGivingPositions)
{
    useTempoKey (everyQuarter);
    playHead.bpm = 90.0;
    prepare();

    auto key = renderTempoKey (60);
    playHead.givesPosition = false;
    const auto more = renderTempoKey (200);
    key.insert (key.end(), more.begin(), more.end());

    // The free grid keeps the last tempo the host gave: 90 BPM, a quarter every 32000 samples.
    const auto starts = pulseStarts (key);
    std::vector<int> later;
    for (int s : starts)
        if (s > 60 * blockSize)
            later.push_back (s);

    ASSERT_GE (later.size(), 3u);
    // The first gap after the host stops reporting is left unchecked; from the next gap on, each
    // is 32000 samples.
    for (size_t k = 2; k < later.size(); ++k)
        EXPECT_EQ (later[k] - later[k - 1], 32000);
    EXPECT_EQ (processor.hostBpm.load(), 90.0);
}

TEST_F (AudioCallbackTest, OtherTriggersForgetTheGrid)
{
    useTempoKey (everyQuarter);
    prepare();
    renderTempoKey (4);
    ASSERT_TRUE (processor.lastGridIndex.has_value());

    // Switching the key to choice 0 must clear the remembered grid index within one block.
    set ("duckkey", 0.0f);
    renderTempoKey (1);
    EXPECT_FALSE (processor.lastGridIndex.has_value());
}

TEST_F (AudioCallbackTest, HostTempoIsKeptOnlyWhenPositive)
{
    prepare();
    juce::AudioBuffer<float> buffer (2, blockSize);

    // Zero, negative and NaN tempos are ignored, and the last positive tempo stays.
    for (double reported : { 0.0, -5.0, std::nan ("") })
    {
        playHead.bpm = reported;
        buffer.clear();
        process (buffer);
        EXPECT_EQ (processor.hostBpm.load(), 120.0);
    }

    playHead.bpm = 133.0;
    process (buffer);
    EXPECT_EQ (processor.hostBpm.load(), 133.0);

    // A block without any position keeps the last positive tempo too.
    playHead.givesPosition = false;
    process (buffer);
    EXPECT_EQ (processor.hostBpm.load(), 133.0);
}

TEST_F (AudioCallbackTest, HoldAndSwellInNoteValuesFollowTheHostTempo)
{
    set ("duckholdsync", 1.0f);
    set ("duckholdnote", 7.0f);     // 1/8
    set ("duckswellsync", 1.0f);
    set ("duckswellnote", 6.0f);    // 1/4
    prepare();

    for (double bpm : { 120.0, 90.0 })
    {
        playHead.bpm = bpm;
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        process (buffer);

        const auto& s = processor.engine.currentSettings;
        // At 120 BPM a quarter lasts 500 ms: the eighth hold is 250 ms, or 12000 samples at 48
        // kHz, and the swell step is 1 / 24000 per sample.
        const double quarterMs = 60000.0 / bpm;
        EXPECT_NEAR (s.duckHoldMs, 0.5 * quarterMs, 1.0e-3) << bpm;
        EXPECT_NEAR (s.duckSwellMs, quarterMs, 1.0e-3) << bpm;

        const auto params = makeDuckingParams (s, fs);
        EXPECT_EQ (params.holdSamples, (int) (0.5 * quarterMs * 48.0));
        EXPECT_NEAR (params.swellStep, 1.0 / (quarterMs * 48.0), 1.0e-9) << bpm;
    }
}

//==============================================================================
TEST_F (AudioCallbackTest, SideChainFeedsTheKey)
{
    useLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    set ("duckkey", 1.0f);
    prepare();

    // Channels 0 and 1 are the main input and channels 2 and 3 the stereo side chain, which must
    // reach the key unchanged.
    juce::AudioBuffer<float> buffer (4, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        buffer.setSample (0, i, 0.1f);
        buffer.setSample (1, i, 0.2f);
        buffer.setSample (2, i, 0.01f * (float) (i % 7));
        buffer.setSample (3, i, -0.02f * (float) (i % 5));
    }
    process (buffer);

    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_EQ (processor.duckKeyBuffer.getSample (0, i), 0.01f * (float) (i % 7));
        ASSERT_EQ (processor.duckKeyBuffer.getSample (1, i), -0.02f * (float) (i % 5));
    }

    // Channels above the two outputs come out silent.
    EXPECT_EQ (buffer.getMagnitude (2, 0, blockSize), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, blockSize), 0.0f);
}

TEST_F (AudioCallbackTest, MonoSideChainFeedsBothKeyChannelsBeforeTheMonoInputIsCopied)
{
    // Mono main input: channel 1 of the host's buffer is the side chain, then the output.
    useLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono());
    set ("duckkey", 1.0f);
    prepare();

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        // Channel 0 is the mono input and channel 1 the mono side chain. The key must be taken
        // before channel 1 is overwritten with the copied input.
        buffer.setSample (0, i, 0.5f);
        buffer.setSample (1, i, 0.001f * (float) i);
    }
    process (buffer);

    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_EQ (processor.duckKeyBuffer.getSample (0, i), 0.001f * (float) i);
        ASSERT_EQ (processor.duckKeyBuffer.getSample (1, i), 0.001f * (float) i);
    }
}

TEST_F (AudioCallbackTest, SideChainSilenceIsCountedAndCapped)
{
    useLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    prepare();
    // After prepare the counter sits at its cap of 1 << 30. The limit is 192000 samples here and
    // 176400 at 44.1 kHz below, four seconds at either rate.
    EXPECT_EQ (processor.sideChainSilentSamples.load(), 1 << 30);
    EXPECT_EQ (processor.sideChainSilenceLimit.load(), 192000);

    juce::AudioBuffer<float> buffer (4, blockSize);
    buffer.clear();
    buffer.setSample (3, 100, 0.01f);
    buffer.setSample (0, 5, 1.0f);    // the main input does not count
    process (buffer);
    // A single side-chain sample above the threshold resets the count, while loud main input does
    // not.
    EXPECT_EQ (processor.sideChainSilentSamples.load(), 0);

    buffer.clear();
    buffer.setSample (2, 7, 1.0e-4f);  // at the threshold still counts as silent
    buffer.setSample (0, 5, 1.0f);
    process (buffer);
    process (buffer);
    // Samples at 1.0e-4 still count as silent, so two blocks add 2 × 512.
    EXPECT_EQ (processor.sideChainSilentSamples.load(), 2 * blockSize);

    processor.sideChainSilentSamples = (1 << 30) - 10;
    process (buffer);
    // 2^30 - 10 + 512 would pass the cap, so the count stops at 2^30.
    EXPECT_EQ (processor.sideChainSilentSamples.load(), 1 << 30);

    // Without a side-chain bus the counter grows as well.
    processor.sideChainSilentSamples = 0;
    useLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled());
    prepare (blockSize, 44100.0);
    EXPECT_EQ (processor.sideChainSilenceLimit.load(), 176400);
    processor.sideChainSilentSamples = 0;
    juce::AudioBuffer<float> stereo (2, blockSize);
    stereo.clear();
    process (stereo);
    EXPECT_EQ (processor.sideChainSilentSamples.load(), blockSize);
}

TEST_F (AudioCallbackTest, TheSideChainDucksTheReverbAndASilentOneDoesNot)
{
    useLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    set ("duckkey", 1.0f);
    set ("duckon", 1.0f);
    set ("ducking", 1.0f);
    prepare();

    const auto lowestGain = [this] (bool sideChainPlays)
    {
        juce::AudioBuffer<float> buffer (4, blockSize);
        juce::Random random (9);
        const int before = processor.duckingHistory.recordCount.load();

        for (int b = 0; b < 40; ++b)
        {
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, (c < 2 || sideChainPlays) ? 0.5f * (random.nextFloat() - 0.5f) : 0.0f);
            process (buffer);
        }

        float lowest = 1.0f;
        const int count = processor.duckingHistory.recordCount.load() - before;
        for (int k = 1; k <= count; ++k)
            lowest = std::min (lowest, processor.duckingHistory.records[(processor.duckingHistory.writeIndex.load() - k) & 2047].load().minDuckGain);
        return lowest;
    };

    // The input plays loudly in both runs; only the side chain decides.
    EXPECT_EQ (lowestGain (false), 1.0f);
    EXPECT_LT (lowestGain (true), 0.05f);
}

//==============================================================================
TEST_F (AudioCallbackTest, MonoInputFeedsBothOutputsLikeAStereoCopy)
{
    auto stereoOwner = std::make_unique<QuarnaAudioProcessor>();
    auto& stereo = *stereoOwner;
    stereo.setRateAndBufferSizeDetails (fs, blockSize);
    stereo.prepareToPlay (fs, blockSize);

    useLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled());
    prepare();

    juce::AudioBuffer<float> mono (2, blockSize), pair (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);

    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // Two blocks of noise, then silence, so the later blocks compare the reverb tails.
            const float x = b < 2 ? random.nextFloat() - 0.5f : 0.0f;
            mono.setSample (0, i, x);
            // Channel 1 is filled with junk; the mono layout must ignore it and behave as though
            // both channels held x.
            mono.setSample (1, i, 0.9f);   // whatever the host left there
            pair.setSample (0, i, x);
            pair.setSample (1, i, x);
        }

        process (mono);
        stereo.processBlock (pair, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (mono.getSample (c, i), pair.getSample (c, i)) << b << " " << c << " " << i;
    }
    EXPECT_GT (mono.getMagnitude (0, blockSize), 1.0e-4f);   // the tail sounds
}

TEST_F (AudioCallbackTest, MonoOutputIsTheAverageOfTheEnginesPair)
{
    auto stereoOwner = std::make_unique<QuarnaAudioProcessor>();
    auto& stereo = *stereoOwner;
    stereo.setRateAndBufferSizeDetails (fs, blockSize);
    stereo.prepareToPlay (fs, blockSize);

    useLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled());
    prepare();

    juce::AudioBuffer<float> mono (1, blockSize), pair (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (2);

    for (int b = 0; b < 10; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = b < 2 ? random.nextFloat() - 0.5f : 0.0f;
            mono.setSample (0, i, x);
            pair.setSample (0, i, x);
            pair.setSample (1, i, x);
        }

        process (mono);
        stereo.processBlock (pair, midi);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR (mono.getSample (0, i), 0.5f * (pair.getSample (0, i) + pair.getSample (1, i)), 1.0e-7f);
    }
}

TEST_F (AudioCallbackTest, HostBlocksOfAnyLengthAreProcessedInPreparedChunks)
{
    auto otherOwner = std::make_unique<QuarnaAudioProcessor>();
    auto& other = *otherOwner;
    // Both processors are prepared for 256 samples, so the 1000-sample host block is cut into
    // chunks of that size.
    other.setRateAndBufferSizeDetails (fs, 256);
    other.prepareToPlay (fs, 256);
    prepare (256);

    juce::Random random (4);
    juce::AudioBuffer<float> whole (2, 1000), pieces (2, 1000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            whole.setSample (c, i, random.nextFloat() - 0.5f);
    pieces.makeCopyOf (whole);

    // One block of 1000 samples against blocks of 256, 256, 256 and 232.
    process (whole);
    juce::MidiBuffer midi;
    for (int start = 0; start < 1000; start += 256)
    {
        const int n = std::min (256, 1000 - start);
        // The view refers to a slice of the pieces buffer without copying, so processing it writes
        // into the buffer in place.
        juce::AudioBuffer<float> view (pieces.getArrayOfWritePointers(), 2, start, n);
        other.processBlock (view, midi);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (whole.getSample (c, i), pieces.getSample (c, i)) << c << " " << i;

    EXPECT_EQ (processor.inputRing.sampleCount.load(), 1000);
    // Each of the four chunks counts as one ring block: 256, 256, 256 and 232.
    EXPECT_EQ (processor.inputRing.blockCount.load(), 4);
}

TEST_F (AudioCallbackTest, ABypassedBlockNeverFreezesTheEngine)
{
    set ("freeze", 1.0f);
    setBypass (true);
    prepare();
    // The stored freeze setting stays off while bypassed, even after prepare.
    EXPECT_FALSE (processor.engine.targetSettings.freeze);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    process (buffer);
    EXPECT_FALSE (processor.engine.targetSettings.freeze);

    setBypass (false);
    process (buffer);
    // Once the bypass ends, the same block carries the stored freeze into the engine.
    EXPECT_TRUE (processor.engine.targetSettings.freeze);
}

TEST_F (AudioCallbackTest, StoppingPlaybackCutsTheTailWhenAsked)
{
    for (bool cuts : { true, false })
    {
        auto fresh = std::make_unique<QuarnaAudioProcessor>();
        auto& p = *fresh;
        ScriptedPlayHead head;
        p.setPlayHead (&head);
        p.setRateAndBufferSizeDetails (fs, blockSize);
        p.prepareToPlay (fs, blockSize);
        // The flag is set after prepare, and every run gets its own processor and play head, so
        // the two runs share no state.
        p.bypassFader.stopCutsTail = cuts;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (6);

        for (int b = 0; b < 20; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, b < 10 ? random.nextFloat() - 0.5f : 0.0f);
            p.processBlock (buffer, midi);
        }
        ASSERT_GT (buffer.getMagnitude (0, blockSize), 1.0e-3f);   // the tail rings

        // Stopping the transport is the only change for this block.
        head.playing = false;
        buffer.clear();
        p.processBlock (buffer, midi);

        if (cuts)
        {
            // Down to silence within 10 ms (480 samples), silent for the rest of the chunk, and
            // the next block starts from an empty engine.
            EXPECT_EQ (buffer.getMagnitude (0, 480, blockSize - 480), 0.0f);
            EXPECT_EQ (buffer.getMagnitude (1, 480, blockSize - 480), 0.0f);
            buffer.clear();
            p.processBlock (buffer, midi);
            EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
        }
        else
        {
            EXPECT_GT (buffer.getMagnitude (0, 480, blockSize - 480), 1.0e-3f);
        }

        p.setPlayHead (nullptr);
    }
}

//==============================================================================
TEST_F (AudioCallbackTest, RingsHoldTheKnownInputAndCountEveryChunk)
{
    // A 960-sample block at a prepared size of 480 runs as two chunks. Without a play head, no
    // tempo logic takes part.
    prepare (480);
    processor.setPlayHead (nullptr);

    juce::AudioBuffer<float> buffer (2, 960);
    for (int i = 0; i < 960; ++i)
    {
        buffer.setSample (0, i, 0.001f * (float) i);
        buffer.setSample (1, i, -0.0005f * (float) i);
    }
    const auto input = buffer;

    const auto before = processor.wetMidRing.blockCount.load();
    process (buffer);

    EXPECT_EQ (processor.inputRing.sampleCount.load(), 960);
    EXPECT_EQ (processor.inputRing.blockCount.load(), 2);
    EXPECT_EQ (processor.wetMidRing.blockCount.load(), before + 2);
    EXPECT_EQ (processor.wetStereoRing.sampleCount.load(), 960);
    // With a hop of 240, 960 samples close exactly four ducking records and four pitch frames.
    EXPECT_EQ (processor.duckingHistory.recordCount.load(), 4);
    EXPECT_EQ (processor.pitchHistory.frameCount.load(), 4);

    for (int i = 0; i < 960; ++i)
        ASSERT_EQ (processor.inputRing.samples[i].load(), 0.5f * (input.getSample (0, i) + input.getSample (1, i)));

    // The dry peaks of the ducking history are those of the input.
    EXPECT_EQ (processor.duckingHistory.records[3].load().dryPeak, 0.001f * 959.0f);

    // A new prepare keeps what the rings hold.
    prepare (480, 44100.0);
    EXPECT_EQ (processor.inputRing.sampleCount.load(), 960);
    EXPECT_EQ (processor.inputRing.sampleRate.load(), 44100.0);
    EXPECT_EQ (processor.duckingHistory.recordCount.load(), 4);
    EXPECT_EQ (processor.duckingHistory.hopLength, 221);
}

TEST_F (AudioCallbackTest, RingsStandStillWhileTheEngineIsStopped)
{
    setBypass (true);
    prepare();

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    buffer.setSample (0, 0, 0.5f);
    process (buffer);

    // While bypassed the rings receive nothing, and the block passes dry.
    EXPECT_EQ (processor.inputRing.sampleCount.load(), 0);
    EXPECT_EQ (buffer.getSample (0, 0), 0.5f);   // dry
}

//==============================================================================
namespace
{
struct ParameterChange
{
    // The render loop applies a change only when its position equals a block start, so a position
    // that is not a multiple of the host block is never applied.
    int at;   // sample position, a multiple of every host block length below
    const char* id;
    float value;
};

// Renders the stereo input through a fresh processor that the host prepared for blocks of
// `hostBlock` samples and then drives in blocks of that length, making each change before the
// block that starts at its position. Returns the output, left then right, and whether the engine
// slept at some point.
std::pair<std::vector<float>, bool> renderInHostBlocks (int hostBlock, const juce::AudioBuffer<float>& input,
                                                        const std::vector<ParameterChange>& changes)
{
    auto owner = std::make_unique<QuarnaAudioProcessor>();
    auto& processor = *owner;
    // The decay is set before prepare, so the engine starts with it.
    quarna::test::setParameter (processor, "decay", 0.4f);
    processor.setRateAndBufferSizeDetails (fs, hostBlock);
    processor.prepareToPlay (fs, hostBlock);

    juce::AudioBuffer<float> output;
    output.makeCopyOf (input);
    juce::MidiBuffer midi;
    bool slept = false;

    for (int start = 0; start < output.getNumSamples(); start += hostBlock)
    {
        for (const auto& change : changes)
            if (change.at == start)
                quarna::test::setParameter (processor, change.id, change.value);

        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, hostBlock);
        processor.processBlock (block, midi);
        // The flag records whether the engine was idle after any block.
        slept = slept || processor.engine.idle;
    }

    std::vector<float> samples (output.getReadPointer (0), output.getReadPointer (0) + output.getNumSamples());
    samples.insert (samples.end(), output.getReadPointer (1), output.getReadPointer (1) + output.getNumSamples());
    return { samples, slept };
}
} // namespace

// The engine smooths and refreshes per sub-block of 32 samples, so host blocks that are
// multiples of 32 give the same output sample for sample: through setting glides (the mixing
// angle's and the freeze fade's included), the sleep on silence and the wake-up after it.
TEST (AudioCallbackBlockSize, OutputDoesNotDependOnTheHostBlockLength)
{
    // 320 blocks of 512 samples. Blocks 96 to 287 are silent, 98304 samples long enough to sleep,
    // and noise returns at block 288.
    constexpr int total = 320 * 512;
    juce::AudioBuffer<float> input (2, total);
    juce::Random random (11);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
        {
            // Noise, then a silence long enough to sleep in, then noise again.
            const bool silent = i >= 96 * 512 && i < 288 * 512;
            input.setSample (c, i, silent ? 0.0f : 0.5f * random.nextFloat() - 0.25f);
        }

    // Every position is a multiple of 512, hence of 32, 64 and 128 as well, so each change lands
    // on a block start in every run.
    const std::vector<ParameterChange> changes {
        { 24 * 512, "mix", 0.6f }, { 24 * 512, "eqmidgain", 4.0f }, { 40 * 512, "decay", 0.3f },
        { 56 * 512, "lowcut", 200.0f }, { 64 * 512, "eqtilt", -3.0f }, { 66 * 512, "density", 0.2f },
        { 70 * 512, "freeze", 1.0f }, { 76 * 512, "freeze", 0.0f }, { 296 * 512, "mix", 0.4f } };

    const auto reference = renderInHostBlocks (512, input, changes);
    // Without a sleep in the reference, the sleep and wake-up would go untested.
    ASSERT_TRUE (reference.second) << "the engine never slept";

    for (int hostBlock : { 32, 64, 128 })
    {
        const auto other = renderInHostBlocks (hostBlock, input, changes);
        ASSERT_EQ (other.first.size(), reference.first.size());

        for (size_t i = 0; i < reference.first.size(); ++i)
            ASSERT_EQ (other.first[i], reference.first[i]) << "host blocks of " << hostBlock << ", sample " << i;
    }
}

//==============================================================================
namespace
{
// The rings as the audio thread writes them, modelled sample by sample: what every reader
// expects to find, whatever way the writer copies and folds.
struct RingModel
{
    // Each buffer takes the size of the ring it models, so the model wraps at the same slot.
    std::vector<float> wetMid = std::vector<float> (WetMidRing::size);
    std::vector<float> input = std::vector<float> (InputRing::size);
    std::vector<float> mid = std::vector<float> (WetStereoRing::size), side = std::vector<float> (WetStereoRing::size);
    int wetMidIndex = 0, inputIndex = 0, stereoIndex = 0;
    std::vector<LevelRecord> records = std::vector<LevelRecord> (DuckingHistory::size);
    int recordIndex = 0, recordCount = 0, samplesInHop = 0;
    // The pending hop starts from the same fresh record as the history's accumulator.
    LevelRecord hop = DuckingHistory::freshHop();

    void push (const AnalysisBlocks& b, int n, int hopLength)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto k = (size_t) i;
            wetMid[(size_t) wetMidIndex] = b.wetMid[k];
            wetMidIndex = (wetMidIndex + 1) & WetMidRing::mask;
            input[(size_t) inputIndex] = b.inputMono[k];
            inputIndex = (inputIndex + 1) & InputRing::mask;
            mid[(size_t) stereoIndex] = b.wetMid[k];
            side[(size_t) stereoIndex] = b.wetSide[k];
            stereoIndex = (stereoIndex + 1) & WetStereoRing::mask;

            // Peaks are folded from absolute values and gains by min and max, one sample at a
            // time.
            hop.keyPeak = std::max (hop.keyPeak, std::abs (b.keyFiltered[k]));
            hop.dryPeak = std::max (hop.dryPeak, std::abs (b.inputPeak[k]));
            hop.wetPeak = std::max (hop.wetPeak, std::abs (b.wetLevel[k]));
            hop.minDuckGain = std::min (hop.minDuckGain, b.duckGain[k]);
            hop.maxDuckGain = std::max (hop.maxDuckGain, b.duckGain[k]);

            // The pre-increment closes the hop on its hopLength-th sample: with a hop of 240, the
            // record is stored after samples 0..239.
            if (++samplesInHop >= hopLength)
            {
                records[(size_t) recordIndex] = hop;
                recordIndex = (recordIndex + 1) & DuckingHistory::mask;
                ++recordCount;
                samplesInHop = 0;
                hop = DuckingHistory::freshHop();
            }
        }
    }
};

bool sameFloats (const float* a, const float* b, size_t n)
{
    // memcmp compares bits, so -0 and +0 count as different, as do NaNs with different payloads.
    return std::memcmp (a, b, n * sizeof (float)) == 0;
}

/** The same for the ring's slots, bit for bit. */
bool sameFloats (const RingSlot<float>* a, const float* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        // Each slot is loaded into a local so its bits can be compared with memcmp.
        const float v = a[i].load();

        if (! sameFloats (&v, b + i, 1))
            return false;
    }

    return true;
}
} // namespace

// On noise, while the tail dies away, and on silence once the engine sleeps, the rings hold
// exactly what writing them sample by sample gives: the visualisers see the same data.
TEST_F (AudioCallbackTest, RingsHoldWhatASampleBySampleWriterWritesOnNoiseAndSilence)
{
    set ("decay", 0.4f);
    prepare();
    RingModel model;
    juce::Random random (5);
    juce::AudioBuffer<float> buffer (2, blockSize);
    bool slept = false;

    // 30 blocks of noise, then 270 of silence: the tail dies away and the engine falls asleep.
    for (int block = 0; block < 300; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, block < 30 ? 0.5f * random.nextFloat() - 0.25f : 0.0f);

        process (buffer);
        // The processor was prepared for the default block size, so each block is one chunk and
        // analysisBlocks holds the whole block.
        model.push (processor.analysisBlocks, blockSize, processor.duckingHistory.hopLength);
        slept = slept || processor.engine.idle;

        SCOPED_TRACE (testing::Message() << "block " << block);
        // Whole rings are compared after every block, so slots a chunk did not touch must match as
        // well.
        ASSERT_TRUE (sameFloats (processor.wetMidRing.samples, model.wetMid.data(), model.wetMid.size()));
        ASSERT_TRUE (sameFloats (processor.inputRing.samples, model.input.data(), model.input.size()));
        ASSERT_TRUE (sameFloats (processor.wetStereoRing.mid, model.mid.data(), model.mid.size()));
        ASSERT_TRUE (sameFloats (processor.wetStereoRing.side, model.side.data(), model.side.size()));
        ASSERT_EQ (processor.wetMidRing.writeIndex.load(), model.wetMidIndex);
        ASSERT_EQ (processor.inputRing.writeIndex.load(), model.inputIndex);
        ASSERT_EQ (processor.wetStereoRing.writeIndex.load(), model.stereoIndex);
        ASSERT_EQ (processor.duckingHistory.writeIndex.load(), model.recordIndex);
        ASSERT_EQ (processor.duckingHistory.recordCount.load(), model.recordCount);

        // Every one of the 2048 records is compared field by field, bit for bit.
        for (int r = 0; r < DuckingHistory::size; ++r)
        {
            const auto got = processor.duckingHistory.records[r].load();
            const auto& want = model.records[(size_t) r];
            ASSERT_TRUE (sameFloats (&got.keyPeak, &want.keyPeak, 1) && sameFloats (&got.dryPeak, &want.dryPeak, 1)
                         && sameFloats (&got.wetPeak, &want.wetPeak, 1) && sameFloats (&got.minDuckGain, &want.minDuckGain, 1)
                         && sameFloats (&got.maxDuckGain, &want.maxDuckGain, 1)) << "record " << r;
        }
    }

    EXPECT_TRUE (slept);

    // Asleep, the rings show silence: no wet signal, no input, a ducking gain of 1.
    for (int i = 0; i < blockSize; ++i)
    {
        // The last block ran while asleep, so its analysis shows no wet signal and a ducking gain
        // of 1.
        EXPECT_EQ (processor.analysisBlocks.wetMid[(size_t) i], 0.0f);
        EXPECT_EQ (processor.analysisBlocks.duckGain[(size_t) i], 1.0f);
    }
}
