// The scope analyser: level dots from the ducking history, input frames into the spectrogram and
// the onset detectors, the held wet bands, and how it reads rings that wrap, go back, lose their
// rate or run ahead of it.

#include "GraphTesting.h"
#include "support/LiveSignals.h"

#include "visualisers/GraphHelpers.h"
#include "visualisers/ScopeAnalyser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using quarna::test::graphRate;

/** The analyser on a prepared processor whose rings the test fills as the audio thread would,
    ticking like the editor: every 1536 samples (32 ms) of input, on a clock where input sample
    n was played at clockOrigin + n / 48000 s. */
class ScopeAnalyserTest : public ::testing::Test
{
protected:
    static constexpr double clockOrigin = 100.0;

    QuarnaAudioProcessor& processor() { return *rendering.processor; }

    double now() const { return clockOrigin + (double) written / graphRate; }
    double timeOfSample (std::int64_t n) const { return clockOrigin + (double) n / graphRate; }

    /** Pushes seconds of input (sample index -> value) into the input ring, ticking the
        analyser every 1536 samples. */
    void playInput (double seconds, const std::function<float (std::int64_t)>& signal, bool tick = true)
    {
        std::vector<float> block (512);
        const auto total = (std::int64_t) std::llround (seconds * graphRate);

        for (std::int64_t done = 0; done < total; done += 512)
        {
            for (int i = 0; i < 512; ++i)
                block[(size_t) i] = signal (written + i);

            processor().inputRing.push (block.data(), 512);
            written += 512;

            if (tick && written % 1536 == 0)
                analyser.update (now());
        }
    }

    /** Pushes seconds of a constant ducking key into the ducking history. */
    void playKey (double seconds, float key)
    {
        const int n = (int) std::lround (seconds * graphRate);
        std::vector<float> keys ((size_t) n, key), zeros ((size_t) n, 0.0f), gains ((size_t) n, 1.0f);
        processor().duckingHistory.push (keys.data(), zeros.data(), zeros.data(), gains.data(), n);
    }

    static float silence (std::int64_t) { return 0.0f; }

    quarna::test::RenderingProcessor rendering;
    ScopeAnalyser analyser { *rendering.processor };
    std::int64_t written = 0;
};
} // namespace

//==============================================================================
TEST_F (ScopeAnalyserTest, LevelDotsStandForFortyMillisecondsOfTheKey)
{
    playKey (1.0, 0.0f);
    analyser.readLevelDots (10.0);
    EXPECT_TRUE (analyser.levelDots.empty()) << "a silent key gives no dots";

    playKey (1.0, 0.01f); // -40 dB
    analyser.readLevelDots (11.0);

    ASSERT_EQ (analyser.levelDots.size(), 25u) << "200 records, one dot per 8";

    for (size_t i = 0; i < analyser.levelDots.size(); ++i)
    {
        EXPECT_NEAR (analyser.levelDots[i].value, 5.0f / 45.0f, 1.0e-4f);

        if (i > 0)
        {
            EXPECT_NEAR (analyser.levelDots[i].time - analyser.levelDots[i - 1].time, 0.04, 1.0e-9);
        }
    }

    EXPECT_NEAR (analyser.levelDots.back().time, 11.0 - 1.0 / 200.0, 1.0e-9) << "the newest record is one hop old";

    // Below -45 dB no dot; dots 30 s old are dropped.
    playKey (0.5, 0.005f);
    analyser.readLevelDots (11.5);
    EXPECT_EQ (analyser.levelDots.size(), 25u);
    analyser.readLevelDots (41.0 - 0.02);
    EXPECT_EQ (analyser.levelDots.size(), 1u) << "only the dot younger than 30 s stays";
}

TEST_F (ScopeAnalyserTest, RecordCountersThatWrapOrGoBack)
{
    auto& history = processor().duckingHistory;

    // Just below the 32-bit wrap.
    history.recordCount = std::numeric_limits<std::int32_t>::max() - 40;
    history.writeIndex = (std::numeric_limits<std::int32_t>::max() - 40) & DuckingHistory::mask;
    analyser.reset();
    playKey (0.8, 0.01f); // 160 records across the wrap
    analyser.readLevelDots (5.0);
    EXPECT_EQ (analyser.levelDots.size(), 20u);

    // The history started again (a new prepare): the analysis resets and goes on from there,
    // rather than waiting for the counter to come back.
    history.recordCount = 5000;
    history.writeIndex = 5000 & DuckingHistory::mask;
    analyser.reset();
    playKey (0.4, 0.01f);
    analyser.readLevelDots (6.0);
    EXPECT_EQ (analyser.levelDots.size(), 10u);

    history.recordCount = 0;
    history.writeIndex = 0;
    analyser.readLevelDots (7.0);
    EXPECT_TRUE (analyser.levelDots.empty());
    playKey (0.4, 0.01f);
    analyser.readLevelDots (8.0);
    EXPECT_EQ (analyser.levelDots.size(), 10u);
}

//==============================================================================
TEST_F (ScopeAnalyserTest, HeldBandsFallByATickWithoutNewBlocks)
{
    std::vector<float> block (4096);

    for (int i = 0; i < 4096; ++i)
        block[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / graphRate);

    processor().wetMidRing.push (block.data(), 4096);
    analyser.updateBands();

    const int band = (int) (std::max_element (analyser.heldBands.begin(), analyser.heldBands.end()) - analyser.heldBands.begin());
    const float peak = analyser.heldBands[(size_t) band];
    const int expected = (int) std::floor (60.0 * std::log10 (1000.0 / 20.0) / 3.0);
    EXPECT_EQ (band, expected) << "1 kHz lands in its log band";
    EXPECT_GT (analyser.displayBands[(size_t) band], 0.5f);

    for (int tick = 1; tick <= 5; ++tick)
    {
        analyser.updateBands();
        EXPECT_NEAR (analyser.heldBands[(size_t) band], peak - 1.6f * (float) tick, 1.0e-3f);
    }

    EXPECT_NEAR (analyser.displayBands[(size_t) band], juce::jlimit (0.0f, 1.0f, (peak - 8.0f + 72.0f) / 48.0f), 1.0e-5f);

    // A ring whose rate is unusable reads as silence: the hold keeps falling.
    for (const double rate : { 0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e-300, 1.0e300 })
    {
        processor().wetMidRing.sampleRate = rate;
        processor().wetMidRing.push (block.data(), 4096);
        const float before = analyser.heldBands[(size_t) band];
        analyser.updateBands();
        EXPECT_NEAR (analyser.heldBands[(size_t) band], before - 1.6f, 1.0e-3f) << rate;
    }
}

//==============================================================================
TEST_F (ScopeAnalyserTest, SpectrogramFramesEvery512Samples)
{
    playInput (1.0, [] (std::int64_t n) { return 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) n / graphRate); });

    // 48000 samples: frames end at 2048, 2560, ... 47616.
    ASSERT_EQ (analyser.spectrogram.size(), (size_t) ((47616 - 2048) / 512 + 1));
    const auto& last = analyser.spectrogram.back();
    EXPECT_NEAR (last.time, timeOfSample (47616) - 1024.0 / graphRate, 1.0e-9) << "the frame's centre";

    const int loudest = (int) (std::max_element (last.bandDb, last.bandDb + 120) - last.bandDb);
    EXPECT_EQ (loudest, (int) std::floor (120.0 * std::log10 (440.0 / 20.0) / 3.0));
    EXPECT_EQ (last.peakDb, last.bandDb[loudest]);

    // Frames older than 40 s go.
    playInput (41.0, silence);
    EXPECT_LE (analyser.spectrogram.back().time - analyser.spectrogram.front().time, 40.0);
    EXPECT_GT (analyser.spectrogram.back().time - analyser.spectrogram.front().time, 39.9);
}

TEST_F (ScopeAnalyserTest, InputRingWithoutAUsableRateIsSilent)
{
    for (const double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 1.0e-300, 1.0e300 })
    {
        processor().inputRing.sampleRate = rate;
        playInput (0.5, [] (std::int64_t n) { return quarna::test::drumHit (n % 12000, graphRate); });
        analyser.update (now());
        EXPECT_TRUE (analyser.spectrogram.empty()) << rate;
        EXPECT_TRUE (analyser.onsets.empty()) << rate;
    }

    // Back at a usable rate the analysis starts with the new input, not the skipped one.
    processor().inputRing.sampleRate = graphRate;
    analyser.update (now());
    EXPECT_TRUE (analyser.spectrogram.empty());
    playInput (0.1, silence);
    EXPECT_FALSE (analyser.spectrogram.empty());
}

//==============================================================================
TEST_F (ScopeAnalyserTest, AHitAfterSilenceIsOneOnsetAndASecondHitSoonAfterIsNone)
{
    // The first frame that holds the hit ends at the next multiple of 512 and the sound start is
    // placed at that frame's centre, 10.7 to 21.3 ms before the hit. A second hit 50 ms after
    // that onset is inside the 60 ms spacing of every detector.
    const std::int64_t hit = 24000 + 100;
    const std::int64_t frameEnd = (hit / 512 + 1) * 512;
    const std::int64_t onsetSample = frameEnd - 1024;
    const std::int64_t second = onsetSample + 2400;

    playInput (1.5, [&] (std::int64_t n) { return quarna::test::drumHit (n - hit, graphRate) + quarna::test::drumHit (n - second, graphRate); });

    ASSERT_EQ (analyser.onsets.size(), 1u);
    EXPECT_NEAR (analyser.onsets[0].time, timeOfSample (onsetSample), 1.0e-9);
    EXPECT_GT (analyser.onsets[0].value, 0.8f);

    // The same hits 70 ms apart are two onsets.
    analyser.reset();
    const std::int64_t later = written + 24000;
    playInput (1.5, [&] (std::int64_t n) { return quarna::test::drumHit (n - later, graphRate) + quarna::test::drumHit (n - later - 3360, graphRate); });
    EXPECT_EQ (analyser.onsets.size(), 2u);
}

TEST_F (ScopeAnalyserTest, ASteadySineGivesOnlyItsStart)
{
    playInput (0.5, silence);
    playInput (3.0, [] (std::int64_t n) { return 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) n / graphRate); });
    EXPECT_EQ (analyser.onsets.size(), 1u) << "the sound start, and no flux onsets after it";
}

TEST_F (ScopeAnalyserTest, ASubBlockJumpIsTimedAtItsBlocksFirstSample)
{
    // A steady bed keeps the input loud (no sound start); a hit 24 dB above it jumps within one
    // 128-sample sub-block.
    const std::int64_t hit = 48000 + 128 * 7 + 50;
    auto bed = [] (std::int64_t n) { return 0.03f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * (double) n / graphRate); };

    playInput (1.0, bed);
    analyser.onsets.clear();
    playInput (1.0, [&] (std::int64_t n) { return bed (n) + quarna::test::drumHit (n - hit, graphRate); });

    ASSERT_EQ (analyser.onsets.size(), 1u);
    EXPECT_NEAR (analyser.onsets[0].time, timeOfSample (hit - 50), 1.0e-9);
}

TEST_F (ScopeAnalyserTest, AChordChangeAtTheSameLevelIsATonalOnset)
{
    // A chord, then another at the same level: the new partials rise at 300 dB/s (under 6 dB
    // per frame, so the flux does not see them) and the old ones fall as fast once the new
    // chord is nearly up.
    const std::int64_t start = 24000;
    const double change = 2.0;

    auto chord = [] (std::initializer_list<double> notes, double t)
    {
        double v = 0.0;

        for (const double hz : notes)
            v += std::sin (2.0 * juce::MathConstants<double>::pi * hz * t);

        return v;
    };

    auto signal = [&] (std::int64_t n)
    {
        if (n < start)
            return 0.0f;

        const double t = (double) (n - start) / graphRate;
        const double after = t - change;
        const double fadeOld = after < 0.15 ? 1.0 : std::pow (10.0, -300.0 * (after - 0.15) / 20.0);
        const double fadeNew = after < 0.0 ? 0.0 : std::min (1.0, std::pow (10.0, (-60.0 + 300.0 * after) / 20.0));
        return (float) (0.08 * (fadeOld * chord ({ 220.0, 277.2, 329.6 }, t) + fadeNew * chord ({ 293.7, 370.0, 440.0 }, t)));
    };

    playInput (4.5, signal);

    ASSERT_EQ (analyser.onsets.size(), 2u) << "the chord's start and its change";
    EXPECT_NEAR (analyser.onsets[0].time, timeOfSample (start), 0.025) << "the chord's start";

    // The change is placed where the new partial was first seen, within the long frame's reach.
    EXPECT_NEAR (analyser.onsets[1].time, timeOfSample (start) + change, 0.2);
    EXPECT_GT (analyser.onsets[1].value, 0.5f);
}

//==============================================================================
TEST_F (ScopeAnalyserTest, NothingPlayedWhileHiddenIsReplayed)
{
    auto drums = [] (std::int64_t n) { return quarna::test::drumLoop (n, graphRate, 0.25); };

    playInput (1.0, drums);
    EXPECT_GE (analyser.onsets.size(), 3u);

    // Hidden: the editor resets the analyser on every tick while audio goes on.
    for (int tick = 0; tick < 30; ++tick)
    {
        playInput (0.032, drums, false);
        playKey (0.032, 0.5f);
        analyser.reset();
    }

    analyser.update (now());
    EXPECT_TRUE (analyser.onsets.empty());
    EXPECT_TRUE (analyser.levelDots.empty());
    EXPECT_TRUE (analyser.spectrogram.empty());

    const double shownAt = now();
    playInput (1.0, drums);
    ASSERT_FALSE (analyser.onsets.empty());
    EXPECT_GE (analyser.onsets.front().time, shownAt - 2048.0 / graphRate) << "only what played since it showed";
}

TEST_F (ScopeAnalyserTest, FallingBehindSkipsToTheNewestFrames)
{
    playInput (0.2, silence);
    const auto framesBefore = analyser.spectrogram.size();

    // The message thread stalled for two seconds: far more than the ring holds.
    playInput (2.0, [] (std::int64_t n) { return quarna::test::drumLoop (n, graphRate, 0.25); }, false);
    analyser.update (now());

    const double ringStart = now() - (double) InputRing::size / graphRate;
    ASSERT_GT (analyser.spectrogram.size(), framesBefore);
    EXPECT_EQ (analyser.spectrogram.size() - framesBefore, (size_t) ((InputRing::size - 2048) / 512 + 1)) << "the frames the ring still holds";
    EXPECT_GE (analyser.spectrogram[framesBefore].time, ringStart) << "no frame from before the ring";

    for (const auto& onset : analyser.onsets)
        EXPECT_GE (onset.time, ringStart);
}

TEST_F (ScopeAnalyserTest, AnInputCounterThatGoesBackResetsTheAnalysis)
{
    playInput (1.0, [] (std::int64_t n) { return quarna::test::drumLoop (n, graphRate, 0.25); });
    EXPECT_FALSE (analyser.onsets.empty());

    // The rings started again from 0.
    processor().inputRing.sampleCount = 0;
    processor().inputRing.writeIndex = 0;
    written = 0;
    analyser.update (now());
    EXPECT_TRUE (analyser.onsets.empty());

    playInput (1.0, [] (std::int64_t n) { return quarna::test::drumLoop (n + 6000, graphRate, 0.25); });
    EXPECT_GE (analyser.onsets.size(), 3u) << "the analysis goes on with the new counter";
}

//==============================================================================
TEST (ScopeAnalyserProcessor, DrumsThroughTheProcessorGiveOnsetsDotsBandsAndFrames)
{
    quarna::test::RenderingProcessor rendering;
    ScopeAnalyser analyser (*rendering.processor);
    const double interval = 0.3;
    double clock = 7.0;

    for (int tick = 0; tick < 75; ++tick) // 2.4 s
    {
        rendering.render (0.032, [&] (int, std::int64_t n) { return quarna::test::drumLoop (n, graphRate, interval); });
        clock += 0.032;
        analyser.update (clock);
    }

    const double start = clock - (double) rendering.position / graphRate;
    int hits = 0;

    for (double hit = 0.0; hit < 2.4 - 0.05; hit += interval)
    {
        ++hits;
        const bool found = std::any_of (analyser.onsets.begin(), analyser.onsets.end(),
                                        [&] (const TimedValue& o) { return std::abs (o.time - (start + hit)) < 0.03; });
        EXPECT_TRUE (found) << "hit at " << hit << " s";
    }

    EXPECT_LE ((int) analyser.onsets.size(), hits + 2) << "about one onset per hit";
    EXPECT_GE (analyser.levelDots.size(), 20u) << "the key is the input: a dot every 40 ms while it plays";
    EXPECT_TRUE (std::any_of (analyser.displayBands.begin(), analyser.displayBands.end(), [] (float b) { return b > 0.3f; }));
    EXPECT_GT (analyser.spectrogram.size(), 200u);
}

TEST (ScopeAnalyserProcessor, ReadsTheRingsWhileTheAudioThreadWritesThem)
{
    // The audio thread renders drums while the message thread polls every ring, as the editor's
    // graphs do; run under the thread sanitizer this shows that the rings are read race-free.
    quarna::test::RenderingProcessor rendering;
    auto& processor = *rendering.processor;
    ScopeAnalyser analyser (processor);
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, quarna::test::graphBlock);
        juce::MidiBuffer midi;
        std::int64_t position = 0;

        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < quarna::test::graphBlock; ++i)
                    buffer.setSample (ch, i, quarna::test::drumLoop (position + i, graphRate, 0.2));

            processor.processBlock (buffer, midi);
            position += quarna::test::graphBlock;
        }
    });

    std::vector<float> wet (4096);
    std::vector<LevelRecord> records (64);
    const auto until = juce::Time::getMillisecondCounterHiRes() + 400.0;
    double now = 0.0;
    float sum = 0.0f;

    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        now += 0.033;
        analyser.update (now);
        copyScopeRing4096 (processor.wetMidRing, wet.data());
        copyLatestLevelRecords (processor.duckingHistory, records.data(), 64);
        const auto w = processor.wetStereoRing.writeIndex.load (std::memory_order_acquire);
        sum += processor.wetStereoRing.mid[(w - 1) & WetStereoRing::mask].load();
        sum += processor.pitchHistory.frames[(processor.pitchHistory.writeIndex.load (std::memory_order_acquire) - 1) & PitchHistory::mask].load().level;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    stop = true;
    audio.join();

    EXPECT_TRUE (std::isfinite (sum));
    EXPECT_FALSE (analyser.spectrogram.empty());
}
