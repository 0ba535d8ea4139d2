// The ducking graphs: what the timer watches and copies, the compact readout, the threshold drag
// and its undo step, the scrolling history image against a full rebuild, the captions, and the
// compact views' curves and texts; driven by records written into the processor's ring and by
// the real processor rendering a signal with a side chain.

#include "GraphTesting.h"

#include "visualisers/DuckingGraph.h"
#include "visualisers/GraphHelpers.h"

#include "support/TextRecorder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using quarna::test::mouseAt;
using quarna::test::paintToImage;

namespace
{
class DuckingGraphTest : public ::testing::Test
{
protected:
    DuckingHistory& ring() { return rendering.processor->duckingHistory; }

    /** Records as the audio thread writes them: the records, the index, then the counter. */
    void pushRecords (int n, const std::function<LevelRecord (int)>& make)
    {
        auto& h = ring();

        for (int i = 0; i < n; ++i)
        {
            h.records[h.writeIndex] = make (i);
            h.writeIndex = (h.writeIndex + 1) & DuckingHistory::mask;
        }

        h.recordCount += n;
    }

    void pushRecords (int n, LevelRecord record)
    {
        pushRecords (n, [record] (int) { return record; });
    }

    /** The raw value itself, past the parameter's range and steps, as a host could leave it. */
    void setRaw (const char* id, float value)
    {
        rendering.processor->valueTreeState.getRawParameterValue (id)->store (value);
    }

    void set (const char* id, float value) { rendering.set (id, value); }
    float raw (const char* id) { return rendering.processor->valueTreeState.getRawParameterValue (id)->load(); }

    std::unique_ptr<DuckingGraph> makeGraph (int mode, int width, int height = 142)
    {
        auto graph = std::make_unique<DuckingGraph> (*rendering.processor, mode);
        graph->setSize (width, height);
        return graph;
    }

    quarna::test::RenderingProcessor rendering;
};

/** How two pictures of the same size differ in the columns fromX to toX - 1: the number of
    pixels that differ at all, and the largest difference of a channel.
*/
struct PictureDifference
{
    int pixels = 0;
    int largest = 0;
};

PictureDifference compare (const juce::Image& a, const juce::Image& b, int fromX, int toX)
{
    PictureDifference d;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = fromX; x < toX; ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int largest = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                            std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()));
            d.largest = juce::jmax (d.largest, largest);
            d.pixels += largest > 0 ? 1 : 0;
        }

    return d;
}
} // namespace

//==============================================================================
TEST (DuckingGraphValues, NearlyEqualUsesBothTolerancesAndHoldsForNegativeValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        float a, b;
        bool equal;
    };

    const Case cases[] = {
        { 4.0f, std::nextafter (4.0f, 5.0f), true },            // one step: within FLT_EPSILON relative
        { 4.0f, 4.0f + 4.0f * 2.5f * FLT_EPSILON, false },
        { -18.0f, std::nextafter (-18.0f, 0.0f), true },        // negative values compare by magnitude
        { -18.0f, -18.0f + 18.0f * 3.0f * FLT_EPSILON, false },
        { 0.0f, FLT_MIN * 0.5f, true },                         // the absolute tolerance near zero
        { 0.0f, FLT_MIN * 3.0f, false },
        { inf, inf, true },
        { inf, -inf, false },
        { nan, nan, false },
        { nan, 1.0f, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (nearlyEqual (c.a, c.b, FLT_MIN, FLT_EPSILON), c.equal) << c.a << " " << c.b;
}

TEST (DuckingGraphValues, DuckTimesAndLevelLabels)
{
    EXPECT_EQ (formatDuckTime (999.4f), "999 MS");
    EXPECT_EQ (formatDuckTime (999.6f), "1000 MS");
    EXPECT_EQ (formatDuckTime (1000.0f), "1.00 S");
    EXPECT_EQ (formatDuckTime (1500.0f), "1.50 S");
    EXPECT_EQ (formatDuckTime (0.0f), "0 MS");

    // Halves go to the even neighbour.
    EXPECT_EQ (DuckingGraph::levelLabel (-18.5f), "-18 DB");
    EXPECT_EQ (DuckingGraph::levelLabel (-17.5f), "-18 DB");
    EXPECT_EQ (DuckingGraph::levelLabel (-18.0f), "-18 DB");
    EXPECT_EQ (DuckingGraph::levelLabel (-0.4f), "0 DB");
    EXPECT_EQ (DuckingGraph::levelLabel (-48.0f), "-48 DB");
}

TEST (DuckingGraphValues, TransferCurve)
{
    for (float level = -48.0f; level <= 0.0f; level += 0.5f)
    {
        // A ratio of 1 (or below), a range of 0 (or below) or a threshold at the top: no ducking.
        EXPECT_FLOAT_EQ (duckedLevel (-30.0f, 1.0f, 18.0f, level), level);
        EXPECT_FLOAT_EQ (duckedLevel (-30.0f, 0.5f, 18.0f, level), level);
        EXPECT_FLOAT_EQ (duckedLevel (-30.0f, 4.0f, 0.0f, level), level);
        EXPECT_FLOAT_EQ (duckedLevel (-30.0f, 4.0f, -6.0f, level), level);
        EXPECT_FLOAT_EQ (duckedLevel (0.0f, 20.0f, 48.0f, level), level);
    }

    // Above the threshold the ratio reduces the excess, up to the range.
    EXPECT_FLOAT_EQ (duckedLevel (-24.0f, 4.0f, 18.0f, -12.0f), -21.0f);
    EXPECT_FLOAT_EQ (duckedLevel (-24.0f, 4.0f, 6.0f, -12.0f), -18.0f);
    EXPECT_FLOAT_EQ (duckedLevel (-48.0f, 20.0f, 48.0f, 0.0f), -45.6f);
}

TEST (DuckingGraphValues, TimeShapeGains)
{
    DuckingGraph::TimeShape shape;
    shape.amount = 0.8f;
    shape.holdMs = 100.0f;
    shape.swellMs = 400.0f;
    shape.curve = 0.0f;   // a linear swell
    shape.everyMs = 500.0f;

    // Note end: fully ducked while the note sounds, through the hold, then the swell back.
    EXPECT_FLOAT_EQ (shape.gainAt (-50.0f), 0.2f);
    EXPECT_FLOAT_EQ (shape.gainAt (50.0f), 0.2f);
    EXPECT_FLOAT_EQ (shape.gainAt (300.0f), 0.6f);
    EXPECT_FLOAT_EQ (shape.gainAt (500.0f), 1.0f);
    EXPECT_FLOAT_EQ (shape.gainAt (2000.0f), 1.0f);

    // Note start: nothing is ducked before the note starts.
    shape.noteStart = true;
    EXPECT_FLOAT_EQ (shape.gainAt (-50.0f), 1.0f);
    EXPECT_FLOAT_EQ (shape.gainAt (50.0f), 0.2f);

    // Tempo: every beat starts the duck again; before the event lies the previous beat's tail.
    shape.tempo = true;
    shape.swellMs = 800.0f;
    EXPECT_FLOAT_EQ (shape.gainAt (50.0f), 0.2f);
    EXPECT_FLOAT_EQ (shape.gainAt (-100.0f), shape.gainAt (400.0f));
    EXPECT_FLOAT_EQ (shape.gainAt (550.0f), 0.2f);
    EXPECT_NEAR (shape.gainAt (499.99f), 1.0f - 0.5f * 0.8f, 1e-4f);

    // A swell of no length is over at once.
    shape.swellMs = 0.0f;
    EXPECT_FLOAT_EQ (shape.gainAt (100.0f), 1.0f);
}

TEST (DuckingGraphValues, TempoEndTextsAndHoldText)
{
    DuckingGraph::TimeShape shape;
    shape.w = 216.0f;
    shape.amount = 0.9f;
    shape.curve = 0.5f;
    shape.everyMs = 500.0f;
    shape.tempo = true;

    const auto place = [&shape] (float hold, float swell)
    {
        shape.holdMs = hold;
        shape.swellMs = swell;
        shape.leadMs = 0.18f * shape.span() + 60.0f;
        shape.totalMs = shape.span() + 1.6f * shape.leadMs;
    };

    // Over before the next beat (up to half a millisecond late counts as over).
    place (80.0f, 300.0f);
    EXPECT_EQ (shape.endText(), "BACK AT 380 MS");
    place (100.0f, 400.5f);
    EXPECT_EQ (shape.endText(), "BACK AT 500 MS");

    // Still swelling at the next beat: (499.99 - 80) / 700 of a curve-0.5 swell is 0.84 back,
    // a gain of 1 - 0.16 x 0.9, -1.35 dB.
    place (80.0f, 700.0f);
    EXPECT_EQ (shape.endText(), "UP TO -1 DB BY THE NEXT");

    // Full depth held past the beat.
    shape.amount = 1.0f;
    place (600.0f, 100.0f);
    EXPECT_EQ (shape.endText(), "STILL DOWN AT THE NEXT");

    // Without tempo the end is always the hold plus the swell.
    shape.tempo = false;
    place (600.0f, 900.0f);
    EXPECT_EQ (shape.endText(), "BACK AT 1.50 S");

    // The hold is named only when longer than 1 ms and wider than 50 px.
    place (300.0f, 300.0f);
    EXPECT_EQ (shape.holdText(), "HOLD 300 MS");
    shape.w = 100.0f;
    EXPECT_EQ (shape.holdText(), "");
    shape.w = 1.0e6f;
    place (1.0f, 300.0f);
    EXPECT_EQ (shape.holdText(), "");
    place (0.0f, 300.0f);
    EXPECT_EQ (shape.holdText(), "");
    place (1.5f, 300.0f);
    EXPECT_EQ (shape.holdText(), "HOLD 2 MS");
}

//==============================================================================
TEST_F (DuckingGraphTest, TimeShapeFollowsTheProcessor)
{
    set ("ducking", 0.7f);
    set ("duckhold", 250.0f);
    set ("duckswell", 900.0f);
    set ("duckfrom", 1.0f);

    const auto shape = DuckingGraph::TimeShape::make (*rendering.processor, { 10.0f, 8.0f, 216.0f, 114.0f });
    EXPECT_FALSE (shape.tempo);
    EXPECT_TRUE (shape.noteStart);
    EXPECT_NEAR (shape.amount, 0.7f, 1e-6f);
    EXPECT_NEAR (shape.holdMs, 250.0f, 0.01f);
    EXPECT_NEAR (shape.leadMs, 0.18f * 1150.0f + 60.0f, 0.01f);
    EXPECT_NEAR (shape.totalMs, 1150.0f + 1.6f * shape.leadMs, 0.01f);
    EXPECT_FLOAT_EQ (shape.xAt (-shape.leadMs), 10.0f);
    EXPECT_FLOAT_EQ (shape.xAt (shape.totalMs - shape.leadMs), 226.0f);

    set ("duckkey", 2.0f);
    const auto tempo = DuckingGraph::TimeShape::make (*rendering.processor, { 10.0f, 8.0f, 216.0f, 114.0f });
    EXPECT_TRUE (tempo.tempo);
    EXPECT_FALSE (tempo.noteStart) << "the tempo trigger follows no notes";
    EXPECT_FLOAT_EQ (tempo.span(), tempo.everyMs);
}

TEST_F (DuckingGraphTest, FirstTickRepaintsAndOnlyRealChangesRepaintAgain)
{
    for (const int mode : { 0, 1 })
    {
        auto graph = makeGraph (mode, mode == 1 ? 460 : 236);
        graph->timerCallback();
        EXPECT_EQ (graph->getTimerRepaints(), 1) << "the first tick always repaints, mode " << mode;

        graph->timerCallback();
        EXPECT_EQ (graph->getTimerRepaints(), 1);

        // A step below the relative tolerance is no change; two steps are.
        const float ratio = raw ("duckratio");
        setRaw ("duckratio", std::nextafter (ratio, 100.0f));
        graph->timerCallback();
        EXPECT_EQ (graph->getTimerRepaints(), 1) << mode;

        setRaw ("duckratio", std::nextafter (std::nextafter (std::nextafter (ratio, 100.0f), 100.0f), 100.0f));
        graph->timerCallback();
        EXPECT_EQ (graph->getTimerRepaints(), 2) << mode;

        // The switches always count.
        set ("duckfrom", 1.0f);
        graph->timerCallback();
        EXPECT_EQ (graph->getTimerRepaints(), 3) << mode;
        EXPECT_TRUE (graph->snapshot.noteStart);

        set ("duckkey", 2.0f);
        graph->timerCallback();
        EXPECT_EQ (graph->getTimerRepaints(), 4) << mode;
        EXPECT_FALSE (graph->snapshot.noteStart) << "the tempo trigger follows no notes";

        // The amount counts only while ducking is on.
        set ("ducking", 0.9f);
        graph->timerCallback();
        EXPECT_EQ (graph->getTimerRepaints(), 4) << mode;
        set ("duckon", 1.0f);
        graph->timerCallback();
        EXPECT_EQ (graph->getTimerRepaints(), 5) << mode;
        EXPECT_NEAR (graph->snapshot.amount, 0.9f, 1e-6f);

        set ("duckkey", 0.0f);
        set ("duckfrom", 0.0f);
        set ("duckon", 0.0f);
        setRaw ("duckratio", ratio);
    }
}

TEST_F (DuckingGraphTest, CompactGraphReadsRecordsOnlyWhileDuckingFollowsTheLevel)
{
    auto graph = makeGraph (0, 236);
    graph->timerCallback();
    const auto countAtStart = graph->lastRecordCount;

    for (const auto& [key, from] : { std::pair { 0.0f, 0.0f }, { 0.0f, 1.0f }, { 2.0f, 2.0f } })
    {
        set ("duckkey", key);
        set ("duckfrom", from);
        graph->timerCallback();
        const int repaints = graph->getTimerRepaints();

        pushRecords (20, LevelRecord { 0.5f, 0.5f, 0.5f, 0.25f, 0.5f });
        graph->timerCallback();

        EXPECT_EQ (graph->lastRecordCount, countAtStart) << key << " " << from;
        EXPECT_EQ (graph->keyLevelDb, -100.0f);
        EXPECT_EQ (graph->reductionDb, 0.0f);
        EXPECT_EQ (graph->getTimerRepaints(), repaints) << "no parameter moved";
    }

    // Level from the input: the four newest records.
    set ("duckkey", 0.0f);
    set ("duckfrom", 2.0f);
    graph->timerCallback();
    EXPECT_EQ (graph->lastRecordCount, (std::uint32_t) ring().recordCount.load());
    EXPECT_NEAR (graph->keyLevelDb, -6.0206f, 1e-3f);
    EXPECT_NEAR (graph->reductionDb, 12.0412f, 1e-3f);
}

TEST_F (DuckingGraphTest, CompactLevelReadoutFloorsAndItsThreshold)
{
    set ("duckfrom", 2.0f);
    auto graph = makeGraph (0, 236);
    graph->timerCallback();

    struct Case
    {
        LevelRecord record;
        float keyDb, reductionDb;
    };

    const Case cases[] = {
        { { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f }, -49.0f, 0.0f },     // a silent key
        { { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f }, 0.0f, 96.0f },      // a gain of 0
        { { 1.0e-4f, 0.0f, 0.0f, 1.0e-6f, 1.0f }, -49.0f, 96.0f },
        { { 0.1f, 0.0f, 0.0f, 0.5f, 1.0f }, -20.0f, 6.0206f },
    };

    for (const auto& c : cases)
    {
        pushRecords (4, c.record);
        graph->timerCallback();
        EXPECT_NEAR (graph->keyLevelDb, c.keyDb, 1e-3f);
        EXPECT_NEAR (graph->reductionDb, c.reductionDb, 1e-3f);
    }

    // The loudest key and the lowest gain of the four newest records count.
    pushRecords (4, [] (int i) { return LevelRecord { i == 1 ? 0.5f : 0.01f, 0.0f, 0.0f, i == 2 ? 0.25f : 0.9f, 1.0f }; });
    graph->timerCallback();
    EXPECT_NEAR (graph->keyLevelDb, -6.0206f, 1e-3f);
    EXPECT_NEAR (graph->reductionDb, 12.0412f, 1e-3f);

    // Moves of 0.1 dB or less are not shown.
    const int repaints = graph->getTimerRepaints();
    pushRecords (4, [] (int i) { return LevelRecord { i == 1 ? 0.5f * 1.01f : 0.01f, 0.0f, 0.0f, i == 2 ? 0.25f : 0.9f, 1.0f }; });
    graph->timerCallback();
    EXPECT_EQ (graph->getTimerRepaints(), repaints);
    EXPECT_NEAR (graph->keyLevelDb, -6.0206f, 1e-3f) << "the stored readout stays";

    pushRecords (4, [] (int i) { return LevelRecord { i == 1 ? 0.5f * 1.02f : 0.01f, 0.0f, 0.0f, i == 2 ? 0.25f : 0.9f, 1.0f }; });
    graph->timerCallback();
    EXPECT_EQ (graph->getTimerRepaints(), repaints + 1);
}

TEST_F (DuckingGraphTest, HistoryCopiesTheWindowBehindTheIndexWhenTheCountRunsAhead)
{
    struct Case
    {
        std::int32_t writeIndex;
        std::uint32_t count;
        std::uint32_t endCount;
    };

    const Case cases[] = {
        { 100, 100u + 3u * 2048u, 100u + 3u * 2048u },        // in step
        { 100, 100u + 3u * 2048u + 5u, 100u + 3u * 2048u },   // the counter 5 records ahead
        { 2046, 3u, 0xfffffffeu },                            // ahead across the counter's wrap
        { 0, 2048u * 7u + 2047u, 2048u * 7u },
    };

    for (const auto& c : cases)
    {
        auto& h = ring();

        for (int k = 0; k < DuckingHistory::size; ++k)
            h.records[k] = LevelRecord { (float) k, 0.0f, 0.0f, 1.0f, 1.0f };

        auto graph = makeGraph (1, 460);
        h.writeIndex = c.writeIndex;
        h.recordCount = (std::int32_t) c.count;
        graph->timerCallback();

        EXPECT_EQ (graph->historyEndCount, c.endCount) << c.writeIndex << " " << c.count;
        EXPECT_EQ (graph->lastRecordCount, c.count);
        ASSERT_EQ (graph->history.size(), 800u);
        EXPECT_EQ (graph->history[799].keyPeak, (float) ((c.writeIndex + 2047) & 2047)) << "the newest completed record";
        EXPECT_EQ (graph->history[0].keyPeak, (float) ((c.writeIndex - 800 + 2048) & 2047));

        // It was not showing: the copy is made, but nothing repaints for it.
        EXPECT_EQ (graph->getTimerRepaints(), 1) << "only the first tick's repaint";
    }
}

//==============================================================================
TEST_F (DuckingGraphTest, ThresholdLineSitsOnTheLevelScale)
{
    set ("duckfrom", 2.0f);
    auto graph = makeGraph (1, 460);   // plot 8 .. 122

    for (const auto& [dB, y] : { std::pair { 0.0f, 8.0f }, { -48.0f, 122.0f }, { -24.0f, 65.0f }, { -18.0f, 50.75f } })
    {
        set ("duckthresh", dB);
        EXPECT_NEAR (graph->thresholdLineY(), y, 1e-3f) << dB;
    }

    set ("duckthresh", -18.0f);
    EXPECT_EQ (graph->historyNote(), "LINE = THRESHOLD");
}

TEST_F (DuckingGraphTest, DraggingTheThresholdIsOneUndoStepInHalfDecibels)
{
    set ("duckfrom", 2.0f);
    auto& undo = rendering.processor->undoSupport;
    undo.undoManager.clearUndoHistory();
    auto graph = makeGraph (1, 460);
    ASSERT_FLOAT_EQ (raw ("duckthresh"), -18.0f);

    // Hovering the line shows the resize cursor; a little away it does not.
    graph->mouseMove (mouseAt (*graph, { 200.0f, 53.0f }));
    EXPECT_TRUE (graph->hovering);
    EXPECT_EQ (graph->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    graph->mouseMove (mouseAt (*graph, { 200.0f, 60.0f }));
    EXPECT_FALSE (graph->hovering);
    EXPECT_EQ (graph->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // A press beside the line starts nothing.
    graph->mouseDown (mouseAt (*graph, { 200.0f, 60.0f }));
    EXPECT_FALSE (graph->dragging);
    EXPECT_EQ (undo.getGestureDepth(), 0);

    const juce::Point<float> press { 200.0f, 48.0f };
    graph->mouseDown (mouseAt (*graph, press));
    ASSERT_TRUE (graph->dragging);
    EXPECT_FLOAT_EQ (raw ("duckthresh"), -17.0f) << "(48 - 8) / 114 of 48 dB is -16.84, on the half-dB steps";

    struct Step
    {
        float y, dB;
    };

    // Above the plot 0 dB, below it -48 dB; the x does not matter.
    for (const auto& step : { Step { -40.0f, 0.0f }, Step { 500.0f, -48.0f }, Step { 8.0f + 114.0f * 0.25f, -12.0f },
                              Step { 8.0f + 114.0f * (10.3f / 48.0f), -10.5f }, Step { 8.0f + 114.0f * (10.2f / 48.0f), -10.0f } })
    {
        graph->mouseDrag (mouseAt (*graph, { 900.0f, step.y }, press, 1, true));
        EXPECT_FLOAT_EQ (raw ("duckthresh"), step.dB) << step.y;
    }

    // Leaving during the drag keeps the active style; releasing away from the line ends it.
    graph->mouseExit (mouseAt (*graph, { 900.0f, 300.0f }, press, 1, true));
    EXPECT_TRUE (graph->dragging);
    graph->mouseUp (mouseAt (*graph, { 200.0f, 120.0f }, press, 1, true));
    EXPECT_FALSE (graph->dragging);
    EXPECT_FALSE (graph->hovering);
    EXPECT_EQ (undo.getGestureDepth(), 0);

    // One step takes the whole drag back.
    ASSERT_TRUE (undo.undoManager.canUndo());
    undo.undo();
    EXPECT_FLOAT_EQ (raw ("duckthresh"), -18.0f);
    EXPECT_FALSE (undo.undoManager.canUndo());

    // Released on the line, the resize cursor stays.
    graph->mouseDown (mouseAt (*graph, { 200.0f, 50.0f }));
    graph->mouseUp (mouseAt (*graph, { 200.0f, 50.0f }));
    EXPECT_TRUE (graph->hovering);
    EXPECT_EQ (graph->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
}

TEST_F (DuckingGraphTest, TheLineCannotBeGrabbedWithoutLevelDucking)
{
    auto graph = makeGraph (1, 460);
    auto compact = makeGraph (0, 236);
    bool clicks = true, childClicks = true;
    compact->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks) << "the compact graph takes no clicks";
    EXPECT_FALSE (childClicks);

    for (const auto& [key, from] : { std::pair { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 2.0f, 2.0f } })
    {
        set ("duckkey", key);
        set ("duckfrom", from);
        graph->mouseMove (mouseAt (*graph, { 200.0f, 50.75f }));
        EXPECT_FALSE (graph->hovering);
        EXPECT_EQ (graph->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
        graph->mouseDown (mouseAt (*graph, { 200.0f, 50.75f }));
        EXPECT_FALSE (graph->dragging) << key << " " << from;
        EXPECT_EQ (rendering.processor->undoSupport.getGestureDepth(), 0);
    }
}

TEST_F (DuckingGraphTest, APlotWithoutHeightTakesNoThresholdDrag)
{
    set ("duckfrom", 2.0f);
    auto& undo = rendering.processor->undoSupport;
    undo.undoManager.clearUndoHistory();

    // 28 px high: the plot has no height, the line lies at y 8.
    auto graph = makeGraph (1, 460, 28);
    graph->mouseDown (mouseAt (*graph, { 200.0f, 8.0f }));
    graph->mouseDrag (mouseAt (*graph, { 200.0f, 20.0f }, { 200.0f, 8.0f }, 1, true));
    graph->mouseUp (mouseAt (*graph, { 200.0f, 20.0f }, { 200.0f, 8.0f }, 1, true));
    EXPECT_FALSE (graph->dragging);
    EXPECT_EQ (undo.getGestureDepth(), 0);
    EXPECT_FLOAT_EQ (raw ("duckthresh"), -18.0f);
    EXPECT_FALSE (undo.undoManager.canUndo());

    // Made that small during a drag, the drag goes on without changing the value.
    graph->setSize (460, 142);
    graph->mouseDown (mouseAt (*graph, { 200.0f, 50.75f }));
    ASSERT_TRUE (graph->dragging);
    graph->setSize (460, 20);
    graph->mouseDrag (mouseAt (*graph, { 200.0f, 10.0f }, { 200.0f, 50.75f }, 1, true));
    EXPECT_FLOAT_EQ (raw ("duckthresh"), -18.0f);
    EXPECT_TRUE (std::isfinite (raw ("duckthresh")));
    graph->mouseUp (mouseAt (*graph, { 200.0f, 10.0f }, { 200.0f, 50.75f }, 1, true));
    EXPECT_EQ (undo.getGestureDepth(), 0);
}

TEST_F (DuckingGraphTest, ClosingDuringADragEndsTheGesture)
{
    set ("duckfrom", 2.0f);
    auto graph = makeGraph (1, 460);
    graph->mouseDown (mouseAt (*graph, { 200.0f, 50.75f }));
    graph->mouseDrag (mouseAt (*graph, { 200.0f, 80.0f }, { 200.0f, 50.75f }, 1, true));
    EXPECT_EQ (rendering.processor->undoSupport.getGestureDepth(), 1);

    graph.reset();
    EXPECT_EQ (rendering.processor->undoSupport.getGestureDepth(), 0);
    EXPECT_TRUE (rendering.processor->undoSupport.undoManager.canUndo());
}

//==============================================================================
TEST_F (DuckingGraphTest, ScrolledHistoryMatchesAFullRebuild)
{
    set ("duckon", 1.0f);
    set ("ducking", 1.0f);
    set ("duckfrom", 2.0f);
    set ("duckthresh", -30.0f);

    for (const float scale : { 1.0f, 2.0f })
    {
        auto graph = makeGraph (1, 460);
        juce::Random random (7);

        // The programme: bursts of noise and pauses, so that the traces and the gain move; 6
        // seconds in 33 ms ticks, painted after each as a window would.
        for (int t = 0; t < 180; ++t)
        {
            rendering.render (0.033, [&random] (int, std::int64_t n)
            {
                const bool burst = (n / 9000) % 3 != 2;
                return burst ? 0.5f * (random.nextFloat() - 0.5f) * (float) ((n / 2000) % 4 + 1) : 0.0f;
            });

            graph->timerCallback();
            paintToImage (*graph, scale);
        }

        const auto scrolled = paintToImage (*graph, scale);
        EXPECT_EQ (graph->historyImageBuilds, 1) << "the image was only scrolled and extended";

        auto fresh = makeGraph (1, 460);
        fresh->history = graph->history;
        fresh->historyEndCount = graph->historyEndCount;
        const auto rebuilt = paintToImage (*fresh, scale);
        EXPECT_EQ (fresh->historyImageBuilds, 1);

        // Left of the plot's first device column nothing differs. In that column the scrolled
        // image still holds the record before the window, which a rebuild never drew. Right of
        // it, the records were drawn at sub-pixel positions measured from another scroll origin:
        // the rasteriser's float rounding may move an edge by a level or two in a few pixels.
        const int firstColumn = juce::roundToInt (10.0f * scale);
        EXPECT_EQ (compare (scrolled, rebuilt, 0, firstColumn).pixels, 0) << "scale " << scale;
        const auto difference = compare (scrolled, rebuilt, firstColumn + 1, scrolled.getWidth());
        EXPECT_LE (difference.largest, 2) << "scale " << scale;
        EXPECT_LT (difference.pixels, scrolled.getWidth() * scrolled.getHeight() / 200) << "scale " << scale;

        // More than 800 records unseen, ducking switched off or another size: built afresh.
        rendering.render (4.5, [] (int, std::int64_t) { return 0.1f; });
        graph->timerCallback();
        paintToImage (*graph, scale);
        EXPECT_EQ (graph->historyImageBuilds, 2);

        set ("duckon", 0.0f);
        paintToImage (*graph, scale);
        EXPECT_EQ (graph->historyImageBuilds, 3);
        set ("duckon", 1.0f);

        graph->setSize (400, 142);
        paintToImage (*graph, scale);
        EXPECT_EQ (graph->historyImageBuilds, 4);

        // An unchanged history only draws the image.
        paintToImage (*graph, scale);
        EXPECT_EQ (graph->historyImageBuilds, 4);
    }
}

TEST_F (DuckingGraphTest, TimeViewTextsNeverMeetAndTheOneThatSaysLessGivesWay)
{
    // The compact graph at its size in the editor, its label row measured as the font draws it.
    auto graph = makeGraph (0, 236);
    const auto font = makeUiFont (9.0f, true, 1.0f);
    const float space = measureTextWidth (font, " ");

    auto textsNow = [&]
    {
        quarna::test::TextRecorder recorder;
        recorder.record (*graph, *graph);
        return recorder.texts;
    };

    auto checkRow = [&] (const juce::String& where)
    {
        const auto texts = textsNow();
        const auto shape = DuckingGraph::TimeShape::make (*rendering.processor, { 10.0f, 8.0f, 216.0f, 114.0f });
        bool endShown = false;

        for (size_t i = 0; i < texts.size(); ++i)
        {
            endShown = endShown || texts[i].text == shape.endText();
            EXPECT_TRUE (texts[i].ownerArea.contains (texts[i].ink)) << texts[i].text << " " << where;

            for (size_t j = i + 1; j < texts.size(); ++j)
            {
                const float gap = juce::jmax (texts[i].ink.getX() - texts[j].ink.getRight(), texts[j].ink.getX() - texts[i].ink.getRight());
                EXPECT_GE (gap, space) << texts[i].text << " / " << texts[j].text << " " << where;
            }
        }

        EXPECT_TRUE (endShown) << "the end of the duck is always told " << where;
        return texts;
    };

    set ("duckon", 1.0f);

    // Every spacing of the tempo pulses and every note mode, with short to long holds and swells.
    for (const float from : { 0.0f, 1.0f })
        for (const int key : { 0, 2 })
            for (int every = 0; every < (key == 2 ? 9 : 1); ++every)
                for (const float hold : { 0.0f, 60.0f, 250.0f, 1000.0f })
                    for (const float swell : { 50.0f, 400.0f, 4000.0f })
                    {
                        set ("duckfrom", from);
                        set ("duckkey", (float) key);
                        set ("duckevery", (float) every);
                        set ("duckhold", hold);
                        set ("duckswell", swell);
                        checkRow ("key " + juce::String (key) + " from " + juce::String (from) + " every " + juce::String (every)
                                  + " hold " + juce::String (hold) + " swell " + juce::String (swell));
                    }

    // Which texts stay: the end always, the hold before the event's name.
    struct Case
    {
        const char* name;
        float key, from, every, hold, swell;
        juce::String holdText;              // the hold as the row would name it
        std::vector<juce::String> shown;
    };

    const Case cases[] = {
        // Eighths at 120 BPM: the swell outlasts the beat, and its summary takes the row.
        { "tempo, eighths", 2.0f, 0.0f, 2.0f, 100.0f, 800.0f, "HOLD 100 MS", { "UP TO -3 DB BY THE NEXT" } },
        { "note end, long hold", 0.0f, 0.0f, 0.0f, 1000.0f, 200.0f, "HOLD 1.00 S", { "HOLD 1.00 S", "BACK AT 1.20 S" } },
        { "tempo, whole notes", 2.0f, 0.0f, 8.0f, 1000.0f, 500.0f, "HOLD 1.00 S", { "BEAT", "HOLD 1.00 S", "BACK AT 1.50 S" } },
        { "tempo, quarters", 2.0f, 0.0f, 5.0f, 100.0f, 300.0f, "", { "BEAT", "BACK AT 400 MS" } },
    };

    for (const auto& c : cases)
    {
        set ("duckkey", c.key);
        set ("duckfrom", c.from);
        set ("duckevery", c.every);
        set ("duckhold", c.hold);
        set ("duckswell", c.swell);
        EXPECT_EQ (DuckingGraph::TimeShape::make (*rendering.processor, { 10.0f, 8.0f, 216.0f, 114.0f }).holdText(), c.holdText) << c.name;

        std::vector<juce::String> shown;

        for (const auto& t : checkRow (c.name))
            shown.push_back (t.text);

        EXPECT_EQ (shown, c.shown) << c.name;
    }
}

TEST_F (DuckingGraphTest, HistoryNotes)
{
    auto graph = makeGraph (1, 460);

    struct Case
    {
        float key, from;
        const char* note;
    };

    // A processor that was just prepared has heard no side chain.
    for (const auto& c : { Case { 0.0f, 0.0f, "SHADED = INPUT" }, Case { 1.0f, 1.0f, "NO SIDECHAIN SIGNAL" },
                           Case { 1.0f, 2.0f, "NO SIDECHAIN SIGNAL" }, Case { 2.0f, 2.0f, "SHADED = BEATS" },
                           Case { 0.0f, 2.0f, "LINE = THRESHOLD" } })
    {
        set ("duckkey", c.key);
        set ("duckfrom", c.from);
        EXPECT_EQ (graph->historyNote(), c.note) << c.key << " " << c.from;
    }

    rendering.processor->sideChainSilentSamples = 0;
    set ("duckkey", 1.0f);
    set ("duckfrom", 0.0f);
    EXPECT_EQ (graph->historyNote(), "SHADED = SIDECHAIN");
    set ("duckfrom", 2.0f);
    EXPECT_EQ (graph->historyNote(), "LINE = THRESHOLD");
}

TEST_F (DuckingGraphTest, GraphsFollowTheProcessorWithASideChain)
{
    auto& processor = *rendering.processor;
    quarna::test::useLayout (processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(),
                             juce::AudioChannelSet::stereo());
    processor.prepareToPlay (quarna::test::graphRate, quarna::test::graphBlock);

    set ("duckon", 1.0f);
    set ("ducking", 1.0f);
    set ("duckkey", 1.0f);
    set ("duckfrom", 2.0f);
    set ("duckthresh", -30.0f);

    juce::Component tab;
    tab.setSize (708, 142);
    auto history = makeGraph (1, 460);
    auto compact = makeGraph (0, 236);
    compact->setTopLeftPosition (472, 0);
    tab.addAndMakeVisible (*history);
    tab.addAndMakeVisible (*compact);

    // A quiet input, and a loud side chain in channels 2 and 3.
    const auto render = [&] (double seconds, float sideChainPeak)
    {
        juce::AudioBuffer<float> buffer (4, quarna::test::graphBlock);
        juce::MidiBuffer midi;

        for (int b = 0; b < (int) std::lround (seconds * quarna::test::graphRate / quarna::test::graphBlock); ++b)
        {
            for (int i = 0; i < quarna::test::graphBlock; ++i)
            {
                const float v = (float) std::sin (0.05 * (double) (b * quarna::test::graphBlock + i));
                buffer.setSample (0, i, 0.05f * v);
                buffer.setSample (1, i, 0.05f * v);
                buffer.setSample (2, i, sideChainPeak * v);
                buffer.setSample (3, i, sideChainPeak * v);
            }

            processor.processBlock (buffer, midi);

            if (b % 3 == 2)
            {
                history->timerCallback();
                compact->timerCallback();
            }
        }
    };

    render (2.0, 0.8f);
    paintToImage (tab);

    EXPECT_EQ (history->historyNote(), "LINE = THRESHOLD");
    EXPECT_NEAR (history->history[799].keyPeak, 0.8f, 0.05f) << "the key is the side chain";
    EXPECT_NEAR (history->history[799].dryPeak, 0.05f, 0.01f);
    EXPECT_LT (history->history[799].minDuckGain, 0.5f) << "a loud key ducks";
    EXPECT_NEAR (compact->keyLevelDb, 20.0f * std::log10 (0.8f), 1.0f);
    EXPECT_GT (compact->reductionDb, 6.0f);

    // Quiet for four seconds: no side-chain signal, and the readout at its floor.
    render (4.2, 0.0f);
    EXPECT_EQ (history->historyNote(), "NO SIDECHAIN SIGNAL");
    EXPECT_EQ (compact->keyLevelDb, -49.0f);
    EXPECT_LT (history->history[799].keyPeak, 1.0e-4f);
    const auto picture = paintToImage (tab);
    EXPECT_EQ (picture.getWidth(), 708);
}
