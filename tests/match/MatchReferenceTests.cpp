// The match reference: band masks and floors, onset frames, third-octave masks, and the render of a
// candidate through a fresh engine.

#include "MatchFixtures.h"

#include "engine/ReverbEngine.h"
#include "match/MatchReference.h"
#include "match/MatchSearch.h"
#include "match/MatchWork.h"
#include "match/SearchTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <thread>

namespace
{
using namespace quarna::test;

ClipData silence (double rate, size_t length)
{
    ClipData clip;
    clip.sampleRate = rate;
    clip.left.assign (length, 0.0f);
    clip.right.assign (length, 0.0f);
    return clip;
}

ClipData whiteNoise (double rate, size_t length, unsigned seed = 3)
{
    auto clip = silence (rate, length);
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.2f);

    for (size_t i = 0; i < length; ++i)
    {
        clip.left[i] = noise (random);
        clip.right[i] = noise (random);
    }

    return clip;
}

/** A sine faded in and out over 0.1 s, so that no edge spreads it over the other bands. */
void addSine (ClipData& clip, double hz, float amplitude)
{
    const auto length = clip.left.size();
    const auto fade = 0.1 * clip.sampleRate;

    for (size_t i = 0; i < length; ++i)
    {
        const auto edge = std::min ((double) i, (double) (length - 1 - i));
        const auto gain = edge < fade ? 0.5 - 0.5 * std::cos (M_PI * edge / fade) : 1.0;
        const auto v = (float) (gain * amplitude * std::sin (2.0 * M_PI * hz * (double) i / clip.sampleRate));
        clip.left[i] += v;
        clip.right[i] += v;
    }
}

MatchReference build (const ClipData& dry, const ClipData& reverb)
{
    MatchReference reference;
    reference.build (dry, reverb);
    return reference;
}

double peakOf (const std::vector<double>& values)
{
    return *std::max_element (values.begin(), values.end());
}

TEST (MatchReferenceMasks, BandsFarBelowTheLoudestAreLeftOutButKeepTheirFloors)
{
    const auto dry = whiteNoise (48000.0, 48000);
    auto reverb = silence (48000.0, 48000);

    for (int band = 0; band < 7; ++band)
        addSine (reverb, 62.5 * std::pow (2.0, band), 0.1f);

    addSine (reverb, 8000.0, 1.0e-4f);     // 60 dB below the others
    addSine (reverb, 16000.0, 1.0e-4f);

    const auto reference = build (dry, reverb);
    const auto& levels = reference.levels;

    for (int band = 0; band < 9; ++band)
    {
        EXPECT_EQ (levels.bandMask[(size_t) band], band < 7) << band;
        const auto peak = peakOf (levels.reverbEnvelopes.energy[(size_t) band]);
        EXPECT_GT (peak, 0.0) << band;
        EXPECT_DOUBLE_EQ (levels.bandFloor[(size_t) band], std::pow (10.0, -5.5) * peak) << band;
    }

    EXPECT_TRUE (reference.hasCountableFrames());
    EXPECT_TRUE (reference.hasDrySignal());
}

TEST (MatchReferenceMasks, RatesDecideWhichBandsExist)
{
    // At 22.05 kHz the coarse band 8 has no bins; at 32 kHz third-octave band 24 (upper edge
    // 14254 Hz) lies below 0.49 fs = 15680 Hz and band 25 (17959 Hz) does not.
    {
        const auto noise = whiteNoise (22050.0, 22050);
        const auto reference = build (noise, whiteNoise (22050.0, 22050, 9));
        EXPECT_FALSE (reference.levels.bandMask[8]);
        EXPECT_TRUE (reference.levels.bandMask[7]);
    }
    {
        const auto noise = whiteNoise (32000.0, 32000);
        const auto reference = build (noise, whiteNoise (32000.0, 32000, 9));
        EXPECT_TRUE (reference.thirdMask[24]);
        EXPECT_FALSE (reference.thirdMask[25]);
        EXPECT_TRUE (reference.thirdMask[0]);
        EXPECT_GT (reference.thirdFloor[25], 0.0);
    }
}

/** Runs of consecutive onset frames: each onset records one contiguous run. */
std::vector<std::pair<int, int>> runsOf (const std::vector<std::int32_t>& frames)
{
    std::vector<std::pair<int, int>> runs;

    for (size_t k = 0; k < frames.size(); ++k)
    {
        if (k == 0 || frames[k] != frames[k - 1] + 1)
            runs.push_back ({ frames[k], 0 });

        ++runs.back().second;
    }

    return runs;
}

ClipData clicks (std::initializer_list<double> seconds, double length = 1.0)
{
    auto clip = silence (48000.0, (size_t) (length * 48000.0));

    for (auto t : seconds)
    {
        const auto i = (size_t) std::lround (t * 48000.0);
        clip.left[i] = 0.8f;
        clip.right[i] = -0.8f;
    }

    return clip;
}

TEST (MatchReferenceOnsets, SpacingSpanAndWeights)
{
    const auto reverb = whiteNoise (48000.0, 48000);

    // 100 ms apart: the second click comes within the 200 ms spacing.
    {
        const auto reference = build (clicks ({ 0.2, 0.3 }), reverb);
        const auto runs = runsOf (reference.levels.onsetFrames);
        ASSERT_EQ (runs.size(), 1u);
        EXPECT_EQ (runs[0].second, 61);
    }

    // 300 ms apart: two onsets, each recorded from the frame before it to 59 frames after it,
    // the first 33 frames weighing 2.
    {
        const auto reference = build (clicks ({ 0.2, 0.5 }), reverb);
        const auto& levels = reference.levels;
        const auto runs = runsOf (levels.onsetFrames);
        ASSERT_EQ (runs.size(), 2u);
        EXPECT_EQ (runs[0].second, 61);
        EXPECT_EQ (runs[1].second, 61);
        EXPECT_NEAR (runs[1].first - runs[0].first, 120, 2);      // 300 ms of 2.5 ms frames
        EXPECT_NEAR (runs[0].first + 1, 0.2 / 0.0025, 3);         // the onset is the run's second frame

        ASSERT_EQ (levels.onsetWeights.size(), levels.onsetFrames.size());

        for (size_t k = 0; k < levels.onsetWeights.size(); ++k)
            EXPECT_EQ (levels.onsetWeights[k], (k % 61) < 33 ? 2.0 : 1.0) << k;

        for (int b = 0; b < 9; ++b)
        {
            EXPECT_EQ (levels.dryEnvelopes.onsetEnergy[(size_t) b].size(), levels.onsetFrames.size());
            EXPECT_EQ (levels.reverbEnvelopes.onsetEnergy[(size_t) b].size(), levels.onsetFrames.size());
            EXPECT_EQ (levels.onsetMask[(size_t) b], b >= 3 && levels.bandMask[(size_t) b]) << b;
        }
    }

    // A note at sample 0: the onset is frame 0 and nothing is recorded before it.
    {
        const auto reference = build (clicks ({ 0.0 }), reverb);
        const auto runs = runsOf (reference.levels.onsetFrames);
        ASSERT_EQ (runs.size(), 1u);
        EXPECT_EQ (runs[0].first, 0);
        EXPECT_EQ (runs[0].second, 60);
        EXPECT_EQ (reference.levels.onsetWeights[0], 2.0);
    }

    // A silent dry clip: no onsets, no onset energies, and nothing to render from.
    {
        const auto reference = build (silence (48000.0, 48000), reverb);
        EXPECT_TRUE (reference.levels.onsetFrames.empty());
        EXPECT_TRUE (reference.levels.dryEnvelopes.onsetEnergy[5].empty());

        for (auto on : reference.levels.onsetMask)
            EXPECT_FALSE (on);

        EXPECT_FALSE (reference.hasDrySignal());
        EXPECT_TRUE (reference.hasCountableFrames());
    }
}

TEST (MatchReferenceMasks, ASilentReverbClipHasNoFrameThatCounts)
{
    const auto reference = build (whiteNoise (48000.0, 24000), silence (48000.0, 24000));
    EXPECT_FALSE (reference.hasCountableFrames());

    // An empty pair neither.
    const auto empty = build (silence (48000.0, 0), silence (48000.0, 0));
    EXPECT_FALSE (empty.hasCountableFrames());
    EXPECT_EQ (empty.levels.reverbEnvelopes.frameCount, 0);
}

//==============================================================================
ReverbSettings wetSettings (float decay, float softStart, float attack)
{
    auto settings = knownMatchSettings();
    settings.decay = decay;
    settings.softStart = softStart;
    settings.attackSeconds = attack;
    settings.mix = 1.0f;
    return settings;
}

TEST (RenderCandidate, ExactlyAsTheEngineRunsWhateverTheBlocks)
{
    // 12345 samples: 24 blocks of 512 and a last one of 57.
    const auto dry = makeBurstClip (48000.0, 12345.0 / 48000.0, { 0.01 });
    const auto settings = wetSettings (2.0f, 0.3f, 0.05f);

    std::vector<float> left, right;
    renderCandidate (dry, settings, true, left, right);
    ASSERT_EQ (left.size(), dry.left.size());
    ASSERT_EQ (right.size(), dry.right.size());

    // The same engine driven in one call over the whole clip.
    auto engine = std::make_unique<ReverbEngine>();
    engine->prepare (48000.0);
    engine->calmHighsWanted = true;
    applySettingsToEngine (*engine, settings);
    auto l = dry.left, r = dry.right;
    engine->process (l.data(), r.data(), (int) l.size());

    EXPECT_EQ (left, l);
    EXPECT_EQ (right, r);
    EXPECT_NE (left, dry.left);

    // Calm highs off sounds different.
    std::vector<float> calmOffLeft, calmOffRight;
    renderCandidate (dry, settings, false, calmOffLeft, calmOffRight);
    EXPECT_NE (calmOffLeft, left);
}

TEST (RenderCandidate, MemoryHandedOnSoundsLikeFreshMemory)
{
    // Renders in turn through one memory, at two rates (so the buffers change size) and with
    // settings that use every part of the engine, each equal to a render with fresh memory.
    RenderMemory memory;
    const std::tuple<double, float, float, float> cases[] = {
        { 48000.0, 1.5f, 0.0f, 0.0f },
        { 48000.0, 8.0f, 0.8f, 0.4f },
        { 44100.0, 0.5f, 0.2f, 0.0f },
        { 96000.0, 3.0f, 0.0f, 1.2f },
        { 48000.0, 1.5f, 0.0f, 0.0f },
    };

    for (const auto& [rate, decay, softStart, attack] : cases)
    {
        const auto dry = makeBurstClip (rate, 0.4, { 0.02, 0.2 });
        auto settings = wetSettings (decay, softStart, attack);
        settings.freeze = attack > 1.0f;

        std::vector<float> freshLeft, freshRight, handedLeft, handedRight;
        renderCandidate (dry, settings, true, freshLeft, freshRight);
        renderCandidate (dry, settings, true, handedLeft, handedRight, &memory);

        EXPECT_EQ (handedLeft, freshLeft) << rate << " " << decay;
        EXPECT_EQ (handedRight, freshRight) << rate << " " << decay;
        EXPECT_FALSE (memory.delayStorage.empty());
    }
}

TEST (RenderCandidate, InStretchesOnOtherThreadsExactlyAsInOneGo)
{
    // A render cut into stretches, each rendered on a thread of its own one after the other (as
    // the search shares a batch out), is the render made in one go, wherever the cuts fall.
    const auto dry = makeBurstClip (48000.0, 0.3, { 0.01, 0.15 });    // 29 blocks, the last short
    const auto settings = wetSettings (3.0f, 0.4f, 0.2f);
    const auto blocks = PiecewiseRender::blocksIn (dry.left.size());
    ASSERT_EQ (blocks, 29);

    std::vector<float> left, right;
    renderCandidate (dry, settings, true, left, right);

    const std::vector<std::vector<std::int32_t>> cuts { { 29 }, { 1, 29 }, { 14, 29 }, { 28, 29 },
                                                        { 3, 10, 11, 29 }, { 0, 5, 5, 40 } };
    RenderMemory memory;

    for (const auto& ends : cuts)
    {
        auto render = std::make_unique<PiecewiseRender> (dry, settings, true, memory);

        for (auto end : ends)
            std::thread ([&render, end] { render->renderBlocks (end); }).join();

        render.reset();
        std::vector<float> pieceLeft, pieceRight;
        memory.window.takeAll (pieceLeft, pieceRight);
        EXPECT_EQ (pieceLeft, left) << ends.front();
        EXPECT_EQ (pieceRight, right) << ends.front();
        EXPECT_FALSE (memory.delayStorage.empty());     // the buffers came back
    }
}

TEST (RenderCandidate, AskedToStopItRendersNoFurtherBlock)
{
    // A render polls the cancel before every block, with or without its analysis. At 8 kHz a
    // 512-sample block completes several analysis frames, whose own polls would stop a render
    // only after the block under way. Asked to stop before it starts, a render renders no
    // block; asked once it has rendered three, no fourth.
    const auto dry = makeBurstClip (8000.0, 0.9, { 0.02, 0.25 }, 0.1);
    const auto settings = knownMatchSettings();
    const auto reference = build (dry, renderThroughEngine (dry, settings));
    ASSERT_GT (PiecewiseRender::blocksIn (dry.left.size()), 10);

    for (const std::int64_t allowed : { 0, 3 })
    {
        for (const bool analysed : { false, true })
        {
            SCOPED_TRACE ((analysed ? "analysed, " : "alone, ") + std::to_string (allowed) + " blocks allowed");
            const auto before = matchWork::now().renderBlocks;
            const auto rendered = [before] { return matchWork::now().renderBlocks - before; };
            const std::function<bool()> stop = [&] { return rendered() >= allowed; };
            const CancelCheck cancel (stop);
            RenderMemory memory;
            std::vector<float> left, right;

            if (analysed)
                EXPECT_THROW (reference.renderAndAnalyse (settings, true, nullptr, nullptr, &memory, cancel), MatchCancelled);
            else
                EXPECT_THROW (renderCandidate (dry, settings, true, left, right, &memory, cancel), MatchCancelled);

            EXPECT_EQ (rendered(), allowed);
        }
    }
}

TEST (MatchReferenceBuild, TheSameWhateverTheThreads)
{
    // The analysis of the pair shares its frames among the search's threads: every envelope,
    // onset, third-octave row and modulation feature comes out the same bits on one thread and
    // on several, and so does the trim.
    const auto dry = makeBurstClip (48000.0, 3.0, { 0.1, 0.9, 1.4 });
    const auto reverb = renderThroughEngine (dry, knownMatchSettings());
    const auto one = build (dry, reverb);

    ASSERT_FALSE (one.levels.onsetFrames.empty());
    ASSERT_FALSE (one.modulation.peakinessFeatures.empty());
    ASSERT_FALSE (one.modulation.lineFeatures.empty());
    const auto trimmed = MatchSearch::trimmedLength (dry, reverb);

    for (const std::int32_t threads : { 2, 3, 8 })
    {
        SCOPED_TRACE (threads);
        MatchReference shared;
        shared.build (dry, reverb, {}, threads);

        for (int b = 0; b < 9; ++b)
        {
            EXPECT_EQ (shared.levels.dryEnvelopes.energy[(size_t) b], one.levels.dryEnvelopes.energy[(size_t) b]) << b;
            EXPECT_EQ (shared.levels.reverbEnvelopes.energy[(size_t) b], one.levels.reverbEnvelopes.energy[(size_t) b]) << b;
            EXPECT_EQ (shared.levels.dryEnvelopes.onsetEnergy[(size_t) b], one.levels.dryEnvelopes.onsetEnergy[(size_t) b]) << b;
            EXPECT_EQ (shared.levels.reverbEnvelopes.onsetEnergy[(size_t) b], one.levels.reverbEnvelopes.onsetEnergy[(size_t) b]) << b;
        }

        EXPECT_EQ (shared.levels.bandMask, one.levels.bandMask);
        EXPECT_EQ (shared.levels.bandFloor, one.levels.bandFloor);
        EXPECT_EQ (shared.levels.onsetFrames, one.levels.onsetFrames);
        EXPECT_EQ (shared.levels.onsetWeights, one.levels.onsetWeights);
        EXPECT_EQ (shared.levels.onsetFloor, one.levels.onsetFloor);
        EXPECT_EQ (shared.dryThirds, one.dryThirds);
        EXPECT_EQ (shared.reverbThirds, one.reverbThirds);
        EXPECT_EQ (shared.thirdMask, one.thirdMask);
        EXPECT_EQ (shared.thirdFloor, one.thirdFloor);

        const auto& features = shared.modulation;
        ASSERT_EQ (features.peakinessFeatures.size(), one.modulation.peakinessFeatures.size());
        ASSERT_EQ (features.lineFeatures.size(), one.modulation.lineFeatures.size());

        for (size_t k = 0; k < features.peakinessFeatures.size(); ++k)
        {
            EXPECT_EQ (features.peakinessFeatures[k].frames, one.modulation.peakinessFeatures[k].frames) << k;
            EXPECT_EQ (features.peakinessFeatures[k].meanPeakToFloorDb, one.modulation.peakinessFeatures[k].meanPeakToFloorDb) << k;
        }

        for (size_t k = 0; k < features.lineFeatures.size(); ++k)
        {
            EXPECT_EQ (features.lineFeatures[k].framePairs, one.modulation.lineFeatures[k].framePairs) << k;
            EXPECT_EQ (features.lineFeatures[k].meanCorrelation, one.modulation.lineFeatures[k].meanCorrelation) << k;
        }

        EXPECT_EQ (features.neededFrames, one.modulation.neededFrames);
        EXPECT_EQ (MatchSearch::trimmedLength (dry, reverb, {}, threads), trimmed);
    }
}

TEST (MatchReferenceRender, AnalysedLikeTheClips)
{
    // A render of the reverb clip's own settings analyses to the reverb clip's envelopes.
    const auto dry = makeBurstClip (48000.0, 0.8, { 0.05, 0.4 });
    const auto settings = knownMatchSettings();
    const auto reverb = renderThroughEngine (dry, settings);
    const auto reference = build (dry, reverb);

    RenderMemory memory;
    ThirdOctaveRows rows;
    float mismatch = -1.0f;
    const auto envelopes = reference.renderAndAnalyse (settings, true, &rows, &mismatch, &memory);

    EXPECT_EQ (envelopes.frameCount, reference.levels.reverbEnvelopes.frameCount);

    for (int b = 0; b < 9; ++b)
    {
        EXPECT_EQ (envelopes.energy[(size_t) b], reference.levels.reverbEnvelopes.energy[(size_t) b]) << b;
        EXPECT_EQ (envelopes.onsetEnergy[(size_t) b], reference.levels.reverbEnvelopes.onsetEnergy[(size_t) b]) << b;
    }

    EXPECT_EQ (rows, reference.reverbThirds);
    EXPECT_FALSE (reference.levels.onsetFrames.empty());

    if (reference.modulation.peakinessFeatures.empty())
        EXPECT_TRUE (std::isnan (mismatch));
    else
        EXPECT_EQ (mismatch, 0.0f);
}
} // namespace
