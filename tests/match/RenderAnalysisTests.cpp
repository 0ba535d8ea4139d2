// A render measured as it is made: the window of its latest samples, and measures that equal the
// analyses of the whole render bit for bit, however the render is cut and wherever it runs.

#include "MatchFixtures.h"

#include "match/MatchReference.h"
#include "match/RenderAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace
{
using namespace quarna::test;

TEST (RenderWindow, KeepsTheLatestSamplesAsTheyCome)
{
    struct Case { std::int64_t length, history; int block; };

    // Renders shorter than the history and slack (kept whole), windows that move many times, a
    // block that does not divide the length, and one longer than the history.
    for (const auto& c : { Case { 3000, 2048, 512 }, Case { 100000, 2048, 512 }, Case { 100003, 4096, 511 },
                           Case { 200000, 32768, 512 }, Case { 70000, 100, 512 } })
    {
        RenderWindow window;
        window.start (c.length, c.history);
        std::int64_t written = 0;

        while (written < c.length)
        {
            const auto count = (int) std::min<std::int64_t> (c.block, c.length - written);
            const auto [left, right] = window.append (count);

            for (int i = 0; i < count; ++i)
            {
                left[i] = (float) (written + i);
                right[i] = -(float) (written + i);
            }

            written += count;
            ASSERT_EQ (window.end, written);
            ASSERT_LE (window.first, std::max<std::int64_t> (0, written - c.history)) << c.length << " " << c.history;

            // Every held sample is the one written at its place.
            for (std::int64_t p = window.first; p < window.end; p += 97)
            {
                ASSERT_EQ (window.left()[p - window.first], (float) p) << c.length;
                ASSERT_EQ (window.right()[p - window.first], -(float) p) << c.length;
            }
        }

        // The window holds far less than a long render.
        if (c.length > 4 * (c.history + 16384))
        {
            EXPECT_LT ((std::int64_t) window.held(), c.length / 2) << c.length;
        }
    }
}

TEST (RenderWindow, ShortRendersAreKeptWhole)
{
    RenderWindow window;
    window.start (1000, 2048);

    for (int i = 0; i < 2; ++i)
    {
        const auto [left, right] = window.append (500);
        std::fill (left, left + 500, (float) i);
        std::fill (right, right + 500, (float) -i);
    }

    std::vector<float> left, right;
    window.takeAll (left, right);
    ASSERT_EQ (left.size(), 1000u);
    EXPECT_EQ (left[499], 0.0f);
    EXPECT_EQ (left[500], 1.0f);
    EXPECT_EQ (right[999], -1.0f);
}

/** A pair whose reverb rings on after the dry bursts stop, so that it has modulation features and
    onsets, long enough for every analysis window to move on many times. */
const MatchReference& ringingReference (double rate)
{
    static std::map<double, std::unique_ptr<MatchReference>> references;
    auto& reference = references[rate];

    if (reference == nullptr)
    {
        // 2.7 s plus a few samples: the last render block is short.
        const auto dry = makeBurstClip (rate, 2.7 + 123.0 / rate, { 0.05, 0.6, 1.1 }, 0.2);
        reference = std::make_unique<MatchReference>();
        reference->build (dry, renderThroughEngine (dry, knownMatchSettings()));
    }

    return *reference;
}

ReverbSettings candidate()
{
    auto settings = knownMatchSettings();
    settings.decay = 2.6f;
    settings.attackSeconds = 0.2f;
    settings.softStart = 0.3f;
    settings.mix = 1.0f;
    return settings;
}

/** The measures of the whole render, analysed after it was made. */
RenderMeasures measuredWhole (const MatchReference& reference, const ReverbSettings& settings)
{
    ClipData render;
    render.sampleRate = reference.dry.sampleRate;
    renderCandidate (reference.dry, settings, true, render.left, render.right);

    RenderMeasures whole;
    whole.envelopes = reference.analyseRender (render.left.data(), render.right.data());
    whole.thirdRows = computeThirdOctaveBands (render.left.data(), render.right.data(), render.left.size(), render.sampleRate);
    whole.mismatch = modulationMismatch (reference.modulation, render, &whole.peakinessOffsetDb);
    return whole;
}

void expectSameMeasures (const RenderMeasures& streamed, const RenderMeasures& whole, RenderRequest request,
                         const std::string& what)
{
    EXPECT_EQ (streamed.envelopes.frameCount, whole.envelopes.frameCount) << what;

    for (int b = 0; b < BandEnvelopes::numBands; ++b)
    {
        EXPECT_EQ (streamed.envelopes.energy[(size_t) b], whole.envelopes.energy[(size_t) b]) << what << " band " << b;
        EXPECT_EQ (streamed.envelopes.onsetEnergy[(size_t) b], whole.envelopes.onsetEnergy[(size_t) b]) << what << " band " << b;
    }

    if (request.thirdRows)
        EXPECT_EQ (streamed.thirdRows, whole.thirdRows) << what;
    else
        EXPECT_TRUE (streamed.thirdRows.empty()) << what;

    if (request.modulation)
    {
        EXPECT_EQ (streamed.mismatch, whole.mismatch) << what;
        EXPECT_EQ (streamed.peakinessOffsetDb, whole.peakinessOffsetDb) << what;
    }
    else
    {
        EXPECT_TRUE (std::isnan (streamed.mismatch)) << what;
    }
}

TEST (RenderAnalysis, MeasuresAsTheWholeRenderBitForBit)
{
    for (double rate : { 48000.0, 44100.0, 96000.0 })
    {
        const auto& reference = ringingReference (rate);
        ASSERT_FALSE (reference.modulation.peakinessFeatures.empty()) << rate;
        ASSERT_FALSE (reference.modulation.lineFeatures.empty()) << rate;
        ASSERT_FALSE (reference.levels.onsetFrames.empty()) << rate;

        const auto settings = candidate();
        const auto whole = measuredWhole (reference, settings);
        ASSERT_FALSE (std::isnan (whole.mismatch));
        RenderMemory memory;

        for (const auto request : { RenderRequest { false, false }, RenderRequest { true, false },
                                    RenderRequest { false, true }, RenderRequest { true, true } })
        {
            const auto what = std::to_string (rate) + (request.thirdRows ? " rows" : "") + (request.modulation ? " modulation" : "");
            expectSameMeasures (reference.measureRender (settings, true, request, memory), whole, request, what);

            // The window held only a few frames' worth of the render.
            EXPECT_LT (memory.window.held(), reference.dry.left.size() / 2) << what;
        }

        // The same through renderAndAnalyse, with and without memory of its own.
        ThirdOctaveRows rows;
        float mismatch = 0.0f;
        const auto envelopes = reference.renderAndAnalyse (settings, true, &rows, &mismatch);
        EXPECT_EQ (envelopes.energy, whole.envelopes.energy);
        EXPECT_EQ (rows, whole.thirdRows);
        EXPECT_EQ (mismatch, whole.mismatch);
    }
}

TEST (RenderAnalysis, InStretchesOnOtherThreadsAsInOneGo)
{
    // The search cuts renders into stretches and moves them between threads; the analysis goes
    // with the render in its memory and measures the same, wherever the cuts fall.
    const auto& reference = ringingReference (48000.0);
    const auto settings = candidate();
    const auto whole = measuredWhole (reference, settings);
    const auto blocks = PiecewiseRender::blocksIn (reference.dry.left.size());
    const RenderRequest request { true, true };

    const std::vector<std::vector<std::int32_t>> cuts { { blocks }, { 1, blocks }, { blocks / 2, blocks },
                                                        { blocks - 1, blocks }, { 3, 40, 41, 200, blocks } };
    RenderMemory memory;

    for (const auto& ends : cuts)
    {
        memory.analysis.begin (reference, request);
        auto render = std::make_unique<PiecewiseRender> (reference.dry, settings, true, memory, &memory.analysis);

        for (auto end : ends)
            std::thread ([&render, end] { render->renderBlocks (end); }).join();

        render.reset();
        expectSameMeasures (memory.analysis.finish(), whole, request, "cut at " + std::to_string (ends.front()));
    }
}
} // namespace
