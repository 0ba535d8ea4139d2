// The whole search: recovery of known settings and their preset text on a real processor, the
// trim, reproducibility whatever the threads, progress, cancellation, and the searches that
// cannot run (silent clips, errors).
//
// The search renders every candidate through the engine, so the clip pairs here are short and
// at 16 kHz: a search of 1.2 s at 16 kHz costs what a budget of about 60 costs on a 5 s clip at
// 48 kHz, while the panel's budget of 900 lets the search converge.

#include "MatchFixtures.h"
#include "support/SearchGate.h"

#include "match/MatchSearch.h"
#include "match/RenderQueue.h"
#include "match/MatchedPresetText.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace
{
using namespace quarna::test;

constexpr double pairRate = 16000.0;

struct ClipPair
{
    ClipData dry, reverb;
};

/** Two decaying noise bursts, then silence, through the engine with the known settings. */
const ClipPair& recoveryPair()
{
    static const ClipPair pair = []
    {
        ClipPair p;
        p.dry = makeBurstClip (pairRate, 1.2, { 0.05, 0.3 });
        p.reverb = renderThroughEngine (p.dry, knownMatchSettings());
        return p;
    }();

    return pair;
}

/** Too short for a modulation window (2048 samples at 16 kHz): no modulation stage. */
const ClipPair& shortPair()
{
    static const ClipPair pair = []
    {
        ClipPair p;
        p.dry = makeBurstClip (pairRate, 0.125, { 0.005 }, 0.04);
        p.reverb = renderThroughEngine (p.dry, knownMatchSettings());
        return p;
    }();

    return pair;
}

MatchOptions freshInstanceOptions (int threads, int budget, int seed = 1)
{
    MatchOptions options;
    options.startSettings = makeDefaultReverbSettings();
    options.startSettings.kind = 4;
    options.threads = threads;
    options.evaluationBudget = budget;
    options.seed = seed;
    return options;
}

/** What the search renders with the budget, with or without the modulation stage. */
int expectedRenders (int budget, bool modulationStage)
{
    const auto generations = std::max (budget / 20 - 1, 1);
    return 20 + 20 * generations + 156 + (modulationStage ? 132 : 0) + 3 + 2 + (modulationStage ? 1 : 0);
}

bool hasModulationStage (const ClipPair& pair, const MatchOptions& options)
{
    const MatchSearch probe (pair.dry, pair.reverb, options);
    return ! probe.reference.modulation.peakinessFeatures.empty();
}

const ReverbSettings defaultSettings = makeDefaultReverbSettings();

bool identical (const MatchResult& a, const MatchResult& b)
{
    const auto sameFloat = [] (float x, float y) { return std::memcmp (&x, &y, sizeof (float)) == 0; };

    bool same = sameBits (a.settings, b.settings)
             && sameFloat (a.levelOffsetDb, b.levelOffsetDb) && sameFloat (a.differenceDb, b.differenceDb)
             && sameFloat (a.onsetErrorDb, b.onsetErrorDb) && sameFloat (a.modulationError, b.modulationError)
             && sameFloat (a.peakinessOffsetDb, b.peakinessOffsetDb) && a.evaluations == b.evaluations
             && a.cancelled == b.cancelled && a.failed == b.failed;

    for (int k = 0; k < MatchResult::numBands; ++k)
        same = same && sameFloat (a.bandRmsDb[(size_t) k], b.bandRmsDb[(size_t) k])
                    && sameFloat (a.bandMeanDb[(size_t) k], b.bandMeanDb[(size_t) k]);

    return same;
}

//==============================================================================
class MatchedPresetOnAProcessor : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor->valueTreeState.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    float value (const char* id)
    {
        return processor->valueTreeState.getRawParameterValue (id)->load();
    }

    void set (const char* id, float v)
    {
        auto& p = parameter (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 (v));
        p.endChangeGesture();
    }

    std::map<juce::String, float> allValues()
    {
        std::map<juce::String, float> values;

        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values[ranged->getParameterID()] = ranged->getValue();

        return values;
    }

    std::unique_ptr<QuarnaAudioProcessor> processor = std::make_unique<QuarnaAudioProcessor>();
};

TEST_F (MatchedPresetOnAProcessor, RecoversKnownSettingsAndAppliesThemAsOneUndoStep)
{
    const auto& pair = recoveryPair();
    const auto options = freshInstanceOptions (1, 900, 5);
    const auto result = runMatchSearch (pair.dry, pair.reverb, options);

    ASSERT_FALSE (result.cancelled);
    ASSERT_FALSE (result.failed);
    EXPECT_LT (result.differenceDb, 1.5f);
    EXPECT_LT (std::abs (std::log (result.settings.decay / 1.8f)), 0.2f) << result.settings.decay;
    EXPECT_NEAR (result.settings.predelayMs, 40.0f, 10.0f);
    EXPECT_NEAR (result.settings.mix, 0.35f, 0.1f);
    EXPECT_EQ (result.evaluations, expectedRenders (900, hasModulationStage (pair, options)));
    EXPECT_GT (result.elapsedSeconds, 0.0);

    for (int b = 0; b < MatchResult::numBands; ++b)
    {
        if (! std::isnan (result.bandRmsDb[(size_t) b]))
        {
            EXPECT_LT (result.bandRmsDb[(size_t) b], 4.0f) << b;
        }
    }

    // The panel's way: the matched text pasted into the instance, with some settings moved first
    // and the mix locked.
    set ("decay", 9.0f);
    set ("width", 0.4f);
    set ("mix", 0.8f);
    processor->setMixLocked (true);
    processor->undoSupport.undoManager.clearUndoHistory();
    const auto before = allValues();

    const auto text = writeMatchedPresetJson (result.settings, "Matched reverb");
    const auto error = processor->presetManager.pasteFromText (juce::String::fromUTF8 (text.c_str()));
    ASSERT_TRUE (error.isEmpty()) << error;

    int checked = 0;

    for (const auto& entry : getMatchParameterTable())
    {
        const juce::String id (entry.id);

        if (id == "freeze")
            continue;   // presets never carry it

        auto& p = parameter (entry.id);
        const auto wanted = id == "mix" ? 0.8f : p.convertFrom0to1 (p.convertTo0to1 ((float) entry.get (result.settings)));
        EXPECT_NEAR (value (entry.id), wanted, 1.0e-3f * std::max (1.0f, std::abs (wanted))) << entry.id;
        ++checked;
    }

    EXPECT_EQ (checked, 39);
    EXPECT_NEAR (value ("decay"), result.settings.decay, 0.01f);

    // One step back restores every parameter.
    processor->undoSupport.undoManager.undo();
    const auto after = allValues();

    for (const auto& [id, v] : before)
        EXPECT_NEAR (after.at (id), v, 1.0e-6f) << id;

    EXPECT_FALSE (processor->undoSupport.undoManager.canUndo());
}

TEST (MatchSearch, TheSameWhateverTheThreadCount)
{
    const auto& pair = recoveryPair();
    const auto one = runMatchSearch (pair.dry, pair.reverb, freshInstanceOptions (1, 0, 3));
    const auto four = runMatchSearch (pair.dry, pair.reverb, freshInstanceOptions (4, 0, 3));

    // On three, four and eight threads renders of a batch go on in stretches on other threads
    // than the ones they started on.
    const auto three = runMatchSearch (pair.dry, pair.reverb, freshInstanceOptions (3, 0, 3));
    const auto eight = runMatchSearch (pair.dry, pair.reverb, freshInstanceOptions (8, 0, 3));

    // The comparison skips only the padding after the flags: 1 + 3 bytes.
    EXPECT_EQ (std::count (settingsFieldBytes().begin(), settingsFieldBytes().end(), false), 4);

    ASSERT_FALSE (one.failed);
    EXPECT_TRUE (identical (one, four));
    EXPECT_TRUE (identical (one, three));
    EXPECT_TRUE (identical (one, eight));
    EXPECT_EQ (one.evaluations, expectedRenders (0, hasModulationStage (pair, freshInstanceOptions (1, 0))));

    // The seed, on the other hand, decides.
    const auto otherSeed = runMatchSearch (pair.dry, pair.reverb, freshInstanceOptions (2, 0, 4));
    ASSERT_FALSE (otherSeed.failed);
    EXPECT_FALSE (identical (one, otherSeed));
}

TEST (MatchSearch, TheReverbClipsOwnSettingsMatchItAlmostExactly)
{
    // The last stage, handed the settings the reverb clip was rendered with (fully wet, as every
    // earlier stage leaves them), finds their mix again and measures next to no difference.
    const auto& pair = recoveryPair();
    auto options = freshInstanceOptions (2, 0);
    options.startSettings = knownMatchSettings();
    MatchSearch search (pair.dry, pair.reverb, options);

    auto settings = knownMatchSettings();
    settings.mix = 1.0f;
    search.finish (settings);

    EXPECT_NEAR (settings.mix, 0.35f, 0.01f);
    EXPECT_TRUE (sameBits (search.result.settings, settings));
    EXPECT_LT (search.result.differenceDb, 0.1f);
    EXPECT_NEAR (search.result.levelOffsetDb, 0.0f, 0.1f);

    // Stages A and B score the start point, fully wet, close to nothing too.
    EXPECT_LT (search.scoreCandidate (search.startVector), 0.5);
}

TEST (MatchSearch, WithoutModulationFeaturesTheModulationStageIsSkipped)
{
    const auto& pair = shortPair();
    std::vector<float> reported;
    auto options = freshInstanceOptions (4, 59);
    options.onProgress = [&reported] (float& progress, float&) { reported.push_back (progress); return true; };

    ASSERT_FALSE (hasModulationStage (pair, options));
    const auto result = runMatchSearch (pair.dry, pair.reverb, options);

    ASSERT_FALSE (result.failed);
    EXPECT_EQ (result.evaluations, expectedRenders (59, false));
    EXPECT_TRUE (std::isnan (result.modulationError));
    EXPECT_TRUE (std::isnan (result.peakinessOffsetDb));

    // One generation of stage A (0.75), the two tone passes (0.90, 0.94), the end (1.0).
    EXPECT_EQ (reported, (std::vector<float> { 0.75f, 0.9f, 0.94f, 1.0f }));
}

TEST (MatchSearch, ProgressRunsInOrderAndAFalseReturnOnlyShortensTheFirstStage)
{
    const auto& pair = recoveryPair();
    std::vector<float> reported;
    float lastBest = -1.0f;
    auto options = freshInstanceOptions (3, 900);
    options.onProgress = [&] (float& progress, float& best)
    {
        reported.push_back (progress);
        lastBest = best;
        return reported.size() < 2;     // stage A stops after its second generation
    };

    const auto withStageC = hasModulationStage (pair, options);
    const auto result = runMatchSearch (pair.dry, pair.reverb, options);

    ASSERT_FALSE (result.cancelled);
    ASSERT_FALSE (result.failed);
    EXPECT_EQ (result.evaluations, expectedRenders (900, withStageC) - 20 * 42);
    EXPECT_EQ (lastBest, result.differenceDb);

    ASSERT_GE (reported.size(), 5u);
    EXPECT_FLOAT_EQ (reported[0], 0.75f / 44.0f);
    EXPECT_FLOAT_EQ (reported[1], 2.0f * 0.75f / 44.0f);
    EXPECT_EQ (reported.back(), 1.0f);
    EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
    EXPECT_EQ (reported.size(), 2u + (withStageC ? 10u : 0u) + 3u);
}

TEST (MatchSearch, CancellingDuringTheFirstStageReturnsTheRendersSoFar)
{
    const auto& pair = recoveryPair();
    std::atomic<bool> cancel { false };
    auto options = freshInstanceOptions (2, 900);
    options.onProgress = [&cancel] (float&, float&) { cancel = true; return false; };
    options.shouldCancel = [&cancel] { return cancel.load(); };

    const auto result = runMatchSearch (pair.dry, pair.reverb, options);

    EXPECT_TRUE (result.cancelled);
    EXPECT_FALSE (result.failed);
    EXPECT_EQ (result.evaluations, 40);      // the start population and one generation
    EXPECT_GT (result.elapsedSeconds, 0.0);
    EXPECT_TRUE (sameBits (result.settings, defaultSettings));
    EXPECT_EQ (result.differenceDb, 0.0f);
    EXPECT_TRUE (std::isnan (result.modulationError));

    // A cancel seen by the workers first, in the middle of the first renders: no further
    // candidate is rendered, nor any further block of those under way once each thread has
    // asked. Three threads have six renders under way at most, and all six have started when
    // 20 blocks are rendered, long before the first of them ends (a render is 38 blocks).
    const auto blocksBefore = matchWork::now().renderBlocks;
    const auto blocksSoFar = [blocksBefore] { return matchWork::now().renderBlocks - blocksBefore; };
    auto workers = freshInstanceOptions (3, 900);
    workers.shouldCancel = [&blocksSoFar] { return blocksSoFar() >= 20; };
    const auto early = runMatchSearch (pair.dry, pair.reverb, workers);
    EXPECT_TRUE (early.cancelled);
    EXPECT_EQ (early.evaluations, 6);
    EXPECT_LE (blocksSoFar(), 20 + 3) << "at most one block per thread after the cancel";
}

TEST (MatchSearch, ABatchStartsNoMoreThreadsOrRenderSlotsThanItHasCandidates)
{
    // Forty threads asked for: stage A's batches hold 20 candidates and stage B's 12, so a batch
    // runs on at most 20 or 12 threads, the searching thread among them.
    const auto& pair = shortPair();
    // ThreadSanitizer's runtime starts a thread of its own with the first thread the process
    // starts: let that happen before the count.
    std::thread ([] {}).join();
    const auto threadsBefore = threadsInProcess();
    const SearchGate::Point rendering = [] (const matchWork::Counts& start, const matchWork::Counts& now)
    {
        return now.renderBlocks >= start.renderBlocks + 3;
    };

    for (const auto& [stage, candidates] : { std::pair { matchWork::Stage::explore, 20 }, std::pair { matchWork::Stage::refineOnset, 12 } })
    {
        SearchGate gate (stage, rendering);
        std::atomic<bool> stop { false };
        auto options = freshInstanceOptions (40, 0);
        options.shouldCancel = [&stop] { return stop.load(); };

        std::thread searching ([&] { gate.searchFunction (0) (pair.dry, pair.reverb, options); });
        ASSERT_TRUE (gate.waitUntilHeld());
        const auto batchThreads = threadsInProcess() - threadsBefore;
        stop = true;
        searching.join();

        EXPECT_LE (batchThreads, candidates);
        EXPECT_GT (batchThreads, 1);
    }

    // Nor do the threads beyond the candidates add memory: the renders of forty threads are made
    // in as many slots, holding as much, as those of twenty (stage A's batch size).
    const auto heldMemory = [&pair] (int threads)
    {
        const auto options = freshInstanceOptions (threads, 0);
        MatchSearch search (pair.dry, pair.reverb, options);
        EXPECT_FALSE (search.run().failed);

        std::size_t bytes = 0;

        for (const auto& memory : search.renderMemory)
        {
            bytes += memory.window.bytes();

            for (const auto& line : memory.delayStorage)
                bytes += line.capacity() * sizeof (float);
        }

        return std::pair { search.renderMemory.size(), bytes };
    };

    const auto twenty = heldMemory (20);
    EXPECT_EQ (twenty.first, 20u);
    EXPECT_GT (twenty.second, 0u);
    EXPECT_EQ (heldMemory (40), twenty);
}

TEST (MatchSearch, FewerRendersAreUnderWayWhereTheirEnginesHoldMore)
{
    // An engine's delay memory grows with the rate: eleven of them at 192 kHz hold as much as
    // twenty-two at 96 kHz. Seven threads keep two renders each under way up to 96 kHz, and eleven
    // at 192 kHz (a minute at 192 kHz then stays within a gigabyte).
    const struct { double rate; std::int32_t most; } cases[] = {
        { 192000.0, 11 }, { 176400.0, 11 }, { 96000.0, 22 }, { 48000.0, 44 }, { 44100.0, 47 }, { 8000.0, 264 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (MatchSearch::mostRendersUnderWay (c.rate), c.most) << c.rate;
        EXPECT_EQ (RenderQueue (20, 7, 100, MatchSearch::mostRendersUnderWay (c.rate)).slots(), std::min (14, c.most)) << c.rate;
    }
}

//==============================================================================
TEST (MatchSearch, SilentClipsHaveNothingToMatch)
{
    const auto& pair = recoveryPair();
    ClipData silent;
    silent.sampleRate = pairRate;
    silent.left.assign (pair.dry.left.size(), 0.0f);
    silent.right.assign (pair.dry.right.size(), 0.0f);

    // A reverb clip far below anything audible counts as silent too: its energy underflows.
    auto whisper = pair.reverb;
    for (auto* channel : { &whisper.left, &whisper.right })
        for (auto& v : *channel)
            v *= 1.0e-30f;

    const struct { const ClipData& dry; const ClipData& reverb; const char* message; } cases[] = {
        { pair.dry, silent, matchFailure::silentReverb },
        { pair.dry, whisper, matchFailure::silentReverb },
        { silent, pair.reverb, matchFailure::silentDry },
        { silent, silent, matchFailure::silentReverb },
    };

    for (const auto& c : cases)
    {
        bool progressed = false;
        auto options = freshInstanceOptions (2, 900);
        options.onProgress = [&progressed] (float&, float&) { progressed = true; return true; };
        const auto result = runMatchSearch (c.dry, c.reverb, options);

        EXPECT_TRUE (result.failed);
        EXPECT_EQ (result.failure, juce::String (c.message));
        EXPECT_FALSE (result.cancelled);
        EXPECT_EQ (result.evaluations, 0);
        EXPECT_FALSE (progressed);
        EXPECT_TRUE (sameBits (result.settings, defaultSettings));
    }

    // Empty clips likewise.
    const auto empty = runMatchSearch (ClipData(), ClipData(), freshInstanceOptions (1, 0));
    EXPECT_TRUE (empty.failed);
    EXPECT_EQ (empty.failure, juce::String (matchFailure::silentReverb));
}

TEST (MatchSearch, ClipsAtDifferentOrImpossibleRatesAreRefused)
{
    const auto& pair = shortPair();

    for (const auto& [dryRate, reverbRate] : { std::pair { pairRate, 2.0 * pairRate }, std::pair { 0.0, 0.0 },
                                              std::pair { 500.0, 500.0 }, std::pair { (double) NAN, (double) NAN },
                                              std::pair { (double) INFINITY, (double) INFINITY } })
    {
        auto dry = pair.dry;
        auto reverb = pair.reverb;
        dry.sampleRate = dryRate;
        reverb.sampleRate = reverbRate;

        bool progressed = false;
        auto options = freshInstanceOptions (2, 0);
        options.onProgress = [&progressed] (float&, float&) { progressed = true; return true; };
        const auto result = runMatchSearch (dry, reverb, options);

        EXPECT_TRUE (result.failed) << dryRate;
        EXPECT_EQ (result.failure, juce::String (matchFailure::badRates));
        EXPECT_EQ (result.evaluations, 0);
        EXPECT_FALSE (progressed);
    }
}

TEST (MatchSearch, ErrorsEndInAFailedResult)
{
    const auto& pair = shortPair();

    const struct { std::function<void()> raise; const char* message; } cases[] = {
        { [] { throw std::bad_alloc(); }, matchFailure::outOfMemory },
        { [] { throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again)); }, matchFailure::noThreads },
        { [] { throw std::runtime_error ("anything else"); }, matchFailure::unexpected },
    };

    for (const auto& c : cases)
    {
        // Thrown on the searching thread (progress) and on a worker thread (the cancel test, once
        // renders have started: it is also asked before every frame of the analysis before them):
        // on eight threads also while renders wait to go on, or go on on other threads.
        const struct { bool onWorker; int threads; int throwAt; } places[] = {
            { false, 4, 0 }, { true, 4, 30 }, { true, 8, 2 }, { true, 8, 23 }, { true, 8, 30 },
            { true, 8, 300 }, { true, 8, 1500 },
        };

        for (const auto& place : places)
        {
            std::atomic<int> calls { 0 };
            auto options = freshInstanceOptions (place.threads, 59);
            const auto rendersBefore = matchWork::now().rendersStarted;
            const auto rendering = [rendersBefore] { return matchWork::now().rendersStarted > rendersBefore; };

            if (place.onWorker)
                options.shouldCancel = [&] { if (rendering() && ++calls == place.throwAt) c.raise(); return false; };
            else
                options.onProgress = [&] (float&, float&) { c.raise(); return true; };

            const auto result = runMatchSearch (pair.dry, pair.reverb, options);
            EXPECT_TRUE (result.failed) << c.message;
            EXPECT_EQ (result.failure, juce::String (c.message));
            EXPECT_FALSE (result.cancelled);
            EXPECT_GT (result.evaluations, 0);
        }
    }
}

TEST (MatchSearch, ClipsAreTrimmedToTheReverbTailAndHalfASecond)
{
    const double rate = 48000.0;
    ClipData silent;
    silent.sampleRate = rate;
    silent.left.assign (96000, 0.0f);
    silent.right.assign (96000, 0.0f);

    // A silent reverb keeps 50 hops, unless the clips are shorter.
    EXPECT_EQ (MatchSearch::trimmedLength (silent, silent), 24000u);

    ClipData shortSilent = silent;
    shortSilent.left.resize (10000);
    shortSilent.right.resize (10000);
    EXPECT_EQ (MatchSearch::trimmedLength (shortSilent, shortSilent), 10000u);

    // Noise for the first second: its last loud frame, plus half a second.
    auto reverb = makeBurstClip (rate, 3.0, {}, 0.25);
    std::mt19937 random (1);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    for (size_t i = 0; i < 48000; ++i)
        reverb.left[i] = reverb.right[i] = noise (random);

    const auto length = MatchSearch::trimmedLength (silent, reverb);
    EXPECT_EQ (length % 480, 0u);
    EXPECT_GE (length, (size_t) (1.5 * rate));
    EXPECT_LE (length, (size_t) (1.7 * rate));

    // The dry clip is padded or cut to that length, whatever its own.
    auto dry = makeBurstClip (rate, 0.5, { 0.1 });
    const MatchSearch padded (dry, reverb, freshInstanceOptions (1, 0));
    EXPECT_EQ (padded.reference.dry.left.size(), length);
    EXPECT_EQ (padded.reference.dry.right.size(), length);
    EXPECT_EQ (padded.reference.dry.left.back(), 0.0f);

    dry = makeBurstClip (rate, 4.0, { 0.1 });
    const MatchSearch cut (dry, reverb, freshInstanceOptions (1, 0));
    EXPECT_EQ (cut.reference.dry.left.size(), length);
}
} // namespace
