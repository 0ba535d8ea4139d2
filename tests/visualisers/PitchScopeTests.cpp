// The pitch scope: the walk through the lines, the slices' depths, the display's placement and
// glide, the automatic scale, and the tail from the real processor.

#include "GraphTesting.h"

#include "framework/ui/LookAndFeel.h"
#include "visualisers/PitchScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
class PitchScopeTest : public ::testing::Test
{
protected:
    PitchScopeTest()
    {
        scope->setSize (392, 142); // the editor's bounds
        scope->clock = [this] { return now; };

        for (int k = 0; k < 16; ++k)
            history().lineDelays[k] = 0.05f * 48000.0f;
    }

    PitchHistory& history() { return rendering.processor->pitchHistory; }

    /** Frames as the audio thread writes them: the frames, the index, then the counter. */
    void pushFrames (int n, const std::function<float (int line)>& cents, float level = 1.0f)
    {
        auto& h = history();

        for (int i = 0; i < n; ++i)
        {
            PitchFrame frame;

            for (int k = 0; k < 16; ++k)
                frame.cents[k] = cents (k);

            frame.level = level;
            h.frames[h.writeIndex.load()].store (frame);
            h.writeIndex = (h.writeIndex.load() + 1) & PitchHistory::mask;
        }

        h.frameCount += n;
    }

    void pushFrames (int n, float cents, float level = 1.0f)
    {
        pushFrames (n, [cents] (int) { return cents; }, level);
    }

    /** One tick with the frames that arrived meanwhile (in real time: 7 frames take 35 ms), or
        33 ms without any.
    */
    void tick (float cents, float level = 1.0f, int frames = 7)
    {
        now += frames > 0 ? frames / 200.0 : 0.033;
        pushFrames (frames, cents, level);
        scope->timerCallback();
    }

    /** Ticks until the display shows these frames everywhere (4 s and the lag). */
    void settle (float cents, float level = 1.0f)
    {
        pushFrames (1701, cents, level);

        for (int t = 0; t < 5; ++t)
            tick (cents, level);
    }

    float peak() const
    {
        float p = 0.0f;

        for (int c = 0; c < PitchScope::columns; ++c)
            if (scope->columnWeight[(size_t) c] > 0.0f)
                for (int j = 0; j < 16; ++j)
                    p = juce::jmax (p, std::abs (scope->columnCents[(size_t) (c * 16 + j)]));

        return p;
    }

    float cents (int column, int slice) const { return scope->columnCents[(size_t) (column * 16 + slice)]; }

    quarna::test::RenderingProcessor rendering;
    std::unique_ptr<PitchScope> scope = std::make_unique<PitchScope> (*rendering.processor);
    double now = 100.0;
};
} // namespace

TEST_F (PitchScopeTest, Geometry)
{
    EXPECT_EQ (PitchScope::plotArea ({ 0.0f, 0.0f, 392.0f, 141.0f }), juce::Rectangle<float> (10.0f, 8.0f, 372.0f, 113.0f));
    EXPECT_EQ (PitchScope::plotArea ({ 0.0f, 0.0f, 10.0f, 20.0f }), juce::Rectangle<float> (10.0f, 8.0f, 0.0f, 0.0f));

    const juce::Rectangle<float> p (10.0f, 8.0f, 372.0f, 100.0f);
    EXPECT_FLOAT_EQ (scope->centsToY (0.0f, p), 58.0f);
    EXPECT_FLOAT_EQ (scope->centsToY (50.0f, p), 8.0f);
    EXPECT_FLOAT_EQ (scope->centsToY (-80.0f, p), 108.0f) << "clamped to the scale";
}

TEST_F (PitchScopeTest, WalkMatchesGoldenValues)
{
    // The fixed line sequences of two slices.
    const int slice0[] = { 0, 6, 9, 12, 9, 5, 4, 1, 9, 10, 9, 1 };
    const int slice15[] = { 13, 13, 14, 7, 10, 8, 9, 4, 4, 12, 12, 0 };
    PitchScope::LineWalk walk0 (0), walk15 (15);

    for (int n = 0; n < 12; ++n)
    {
        EXPECT_EQ (walk0.next(), slice0[n]) << n;
        EXPECT_EQ (walk15.next(), slice15[n]) << n;
    }

    // Lines of different lengths and steady detunes: every column sums the same walk. Small
    // detunes keep the soft compression out of the way (it scales by 1 - 4e-5 here).
    for (int k = 0; k < 16; ++k)
        history().lineDelays[k] = (0.011f + 0.0023f * (float) k) * 48000.0f;

    rendering.set ("decay", 3.5f);
    settle (0.0f);
    pushFrames (1701, [] (int line) { return 0.01f * (float) (line + 1); });
    tick (0.0f, 1.0f, 0);

    const struct { int slice; double sum; } golden[] = { { 0, 0.0073119693 }, { 5, 0.31453096 }, { 15, 2.6961951 } };

    for (const auto& g : golden)
        for (const int column : { 0, 90, 170 })
            EXPECT_NEAR (cents (column, g.slice), g.sum, g.sum * 2e-4) << g.slice << " " << column;
}

TEST_F (PitchScopeTest, SliceDepthsFollowTheDecayAndFreeze)
{
    EXPECT_NEAR (PitchScope::sliceDepth (0, 3.5f), 0.0080432f, 1e-6f);
    EXPECT_NEAR (PitchScope::sliceDepth (15, 3.5f), 0.8780042f, 1e-5f);
    EXPECT_NEAR (PitchScope::sliceDepth (0, 0.0f), PitchScope::sliceDepth (0, 0.05f), 1e-9f) << "at least 0.05 s";
    EXPECT_NEAR (PitchScope::sliceDepth (0, 1000.0f), 2.298f, 0.001f);

    for (int j = 1; j < 16; ++j)
        EXPECT_EQ (PitchScope::sliceDepth (j, 1000.0f), 4.0f) << j;

    // Through the scope: with equal lines and one steady detune a slice sums depth / length
    // passages, so the freshest and the oldest slice compare as their depths.
    rendering.set ("freeze", 1.0f);
    settle (0.2f);
    EXPECT_NEAR (cents (100, 0) / cents (100, 15), 2.298f / 4.0f, 1e-3f);

    rendering.set ("freeze", 0.0f);
    rendering.set ("decay", 3.5f);
    tick (0.2f);
    EXPECT_NEAR (cents (100, 0) / cents (100, 15), 0.0080432f / 0.8780042f, 1e-4f);
}

TEST_F (PitchScopeTest, FirstTickPlacesTheDisplayFourFramesBehind)
{
    pushFrames (500, 0.0f);
    scope->timerCallback();
    EXPECT_EQ (scope->displayPosition, 499.0 - 4.0);

    // Then it glides at 200 frames a second of real time, following batches of new frames.
    for (int t = 0; t < 30; ++t)
        tick (0.0f, 1.0f, 7);

    EXPECT_NEAR (scope->lagFrames, 8.0, 0.5);
    EXPECT_NEAR (scope->displayPosition, 499.0 + 30 * 7 - scope->lagFrames, 3.0);
}

TEST_F (PitchScopeTest, StoppedHostFreezesThePictureAndResumingJumps)
{
    settle (3.0f);

    // No frames for a quarter of a second: from then on the ticks change nothing.
    for (int t = 0; t < 8; ++t)
        tick (0.0f, 1.0f, 0);

    const auto position = scope->displayPosition;
    const auto columns = scope->columnCents;

    for (int t = 0; t < 10; ++t)
        tick (0.0f, 1.0f, 0);

    EXPECT_EQ (scope->displayPosition, position);
    EXPECT_EQ (scope->columnCents, columns);

    // Frames resume far ahead: the display jumps to them.
    pushFrames (400, 3.0f);
    tick (3.0f);
    EXPECT_NEAR (scope->displayPosition, (double) history().frameCount.load() - 1.0 - scope->lagFrames, 1e-9);
}

TEST_F (PitchScopeTest, CounterThatGoesBackPlacesTheDisplayAnew)
{
    settle (3.0f);

    // The history starts again (cleared by a new prepare): the counter is back near 0.
    history().frameCount = 0;
    history().writeIndex = 0;
    pushFrames (50, 3.0f);
    tick (3.0f);

    EXPECT_EQ (scope->lastFrameCount, 57u);
    EXPECT_EQ (scope->displayPosition, 56.0 - 4.0);
    EXPECT_EQ (scope->lagFrames, 4.0);
}

TEST_F (PitchScopeTest, ScaleGrowsAtOnceAndShrinksAfterThirtyQuietTicks)
{
    // Equal lines of 50 ms and the default decay: the oldest slice collects about 17.6 times a
    // line's detune.
    settle (2.0f);
    EXPECT_LT (peak(), 50.0f);
    EXPECT_EQ (scope->fullScale(), 50.0f);

    settle (3.5f);
    ASSERT_GT (peak(), 50.0f);
    ASSERT_LT (peak(), 100.0f);
    EXPECT_EQ (scope->fullScale(), 100.0f);

    settle (10.0f);
    ASSERT_GT (peak(), 100.0f);
    EXPECT_EQ (scope->fullScale(), 200.0f);

    // Back to no detune: one step down after 30 ticks, the next after 30 more.
    pushFrames (1701, 0.0f);

    for (int t = 1; t <= 60; ++t)
    {
        tick (0.0f);
        ASSERT_EQ (peak(), 0.0f);
        EXPECT_EQ (scope->fullScale(), t < 30 ? 200.0f : (t < 60 ? 100.0f : 50.0f)) << t;
    }

    // From 200 straight to 200 again in one tick: a peak above 100 skips the middle scale.
    settle (10.0f);
    EXPECT_EQ (scope->fullScale(), 200.0f);
}

TEST_F (PitchScopeTest, SilentTailShowsNothing)
{
    settle (3.0f, 1e-4f); // -80 dB
    EXPECT_EQ (peak(), 0.0f);

    for (const float w : scope->columnWeight)
        ASSERT_EQ (w, 0.0f);

    EXPECT_LT (scope->captionRms(), 0.0) << "the caption reads only TAIL PITCH";

    // Between -60 and -30 dB the columns fade in.
    settle (3.0f, std::pow (10.0f, -45.0f / 20.0f));
    EXPECT_NEAR (scope->columnWeight[100], 0.5f, 0.01f);
}

TEST_F (PitchScopeTest, HistoryWithoutAUsableRateReadsAsSilence)
{
    for (const float rate : { 0.0f, -48000.0f, 1.0e-30f, 1.0e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        settle (3.0f);
        ASSERT_GT (peak(), 0.0f);

        history().sampleRate.store (rate);
        tick (3.0f);

        for (const float w : scope->columnWeight)
            ASSERT_EQ (w, 0.0f) << rate;

        for (const float c : scope->columnCents)
            ASSERT_TRUE (std::isfinite (c)) << rate;

        history().sampleRate.store (48000.0f);
    }
}

TEST_F (PitchScopeTest, TailOfTheProcessorIsDrawn)
{
    // A burst of noise through the real processor with deep modulation: its tail drifts, the
    // columns fill, the caption states a detune, and the traces appear in the plot.
    rendering.set ("mod", 1.0f);
    rendering.set ("decay", 4.0f);
    juce::Random random (7);
    scope->clock = [this] { return now; };

    for (int t = 0; t < 75; ++t)
    {
        const bool burst = t < 15;
        rendering.render (0.033, [&] (int, std::int64_t) { return burst ? 0.5f * (2.0f * random.nextFloat() - 1.0f) : 0.0f; });
        now += 0.033;
        scope->timerCallback();
    }

    int shown = 0;

    for (const float w : scope->columnWeight)
        shown += w > 0.0f ? 1 : 0;

    EXPECT_GT (shown, 60);
    EXPECT_GT (scope->captionRms(), 0.1);
    EXPECT_LT (scope->captionRms(), 200.0);

    const auto image = quarna::test::paintToImage (*scope);
    int coral = 0;

    for (int y = 8; y < 121; ++y)
        for (int x = 10; x < 382; ++x)
            coral += quarna::test::near (image.getPixelAt (x, y), studio::Palette::coral, 40) ? 1 : 0;

    EXPECT_GT (coral, 20);
}
