// The decay-shape graph as a component: view buttons, shape intake, the live layer's place,
// the MAP picture and its colours, captions, the live-data intake, and snapshots.

#include "SnapshotScenes.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/PixelAlignedCache.h"
#include "processor/PluginProcessor.h"
#include "visualisers/ShapeGraph.h"
#include "visualisers/ShapeGraphTheme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** The graph where the editor puts it, in a parent that stands in for the SHAPE tab. */
    struct Tab
    {
        explicit Tab (const TailShape& shape = {}, ShapeGraph::View view = ShapeGraph::lines)
        {
            parent.setSize (700, 180);
            parent.addAndMakeVisible (graph);
            graph.setBounds (12, 8, 676, 164);
            graph.setShape (shape);
            graph.setView (view);
            paint();
        }

        ~Tab()
        {
            if (parent.isOnDesktop())
                parent.removeFromDesktop();
        }

        /** Paints the tab, which brings the graph's cache up to date; returns how many times
            the graph's own paint has run so far. */
        int paint()
        {
            juce::Image image (juce::Image::ARGB, 700, 180, true);
            juce::Graphics g (image);
            parent.paintEntireComponent (g, false);
            return cache().getRenderCount();
        }

        /** Whether something asked the graph to repaint since the last paint. */
        bool repaintPending()
        {
            const int before = cache().getRenderCount();
            return paint() != before;
        }

        lkv::PixelAlignedCache& cache()
        {
            auto* c = dynamic_cast<lkv::PixelAlignedCache*> (graph.getCachedComponentImage());
            EXPECT_NE (c, nullptr) << "the graph paints through the pixel-aligned cache";
            return *c;
        }

        /** A press and a release through the window's peer, as the mouse would send them. */
        void click (juce::Point<float> pressInGraph, juce::Point<float> releaseInGraph)
        {
            if (! parent.isOnDesktop())
            {
                parent.addToDesktop (0);
                parent.setVisible (true);
            }

            auto* peer = parent.getPeer();
            ASSERT_NE (peer, nullptr);
            const auto origin = graph.getPosition().toFloat();
            const auto time = juce::Time::currentTimeMillis() + 1000 * ++clicks;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pressInGraph + origin,
                                    juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, time);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, releaseInGraph + origin,
                                    juce::ModifierKeys(), 0.0f, 0.0f, time + 50);
        }

        std::shared_ptr<studio::Fonts::Shared> fonts = studio::Fonts::Shared::getInstance();
        juce::Component parent;
        ShapeGraph graph;
        int clicks = 0;
    };

    TailShape withBands (float decay = 3.0f)
    {
        TailShape s;
        s.decay = decay;
        s.decayCurve.resize (31);

        for (int i = 0; i < 31; ++i)
            s.decayCurve[(size_t) i] = decay * (1.3f - 0.8f * (float) i / 30.0f);

        return s;
    }

    std::uint64_t hashPixels (const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        std::uint64_t h = 1469598103934665603ULL;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto argb = data.getPixelColour (x, y).getARGB();

                for (int shift = 0; shift < 32; shift += 8)
                    h = (h ^ ((argb >> shift) & 0xffu)) * 1099511628211ULL;
            }

        return h;
    }

    bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 1)
    {
        return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
            && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
            && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
    }
}

//==============================================================================
TEST (ShapeGraph, ViewButtonsSelectOnRelease)
{
    const struct
    {
        ShapeGraph::View start;
        juce::Point<float> press, release;
        ShapeGraph::View after;
        bool changed;
    } cases[] = {
        { ShapeGraph::map,   { 206.0f, 1.0f },   { 206.0f, 1.0f },   ShapeGraph::lines, true },
        { ShapeGraph::map,   { 251.9f, 16.9f },  { 251.9f, 16.9f },  ShapeGraph::lines, true },
        { ShapeGraph::lines, { 252.0f, 1.0f },   { 252.0f, 1.0f },   ShapeGraph::map,   true },
        { ShapeGraph::lines, { 297.9f, 16.0f },  { 297.9f, 16.0f },  ShapeGraph::map,   true },
        { ShapeGraph::lines, { 298.0f, 5.0f },   { 298.0f, 5.0f },   ShapeGraph::lines, false },
        { ShapeGraph::map,   { 220.0f, 17.0f },  { 220.0f, 17.0f },  ShapeGraph::map,   false },
        { ShapeGraph::map,   { 205.9f, 8.0f },   { 205.9f, 8.0f },   ShapeGraph::map,   false },
        { ShapeGraph::lines, { 206.0f, 1.0f },   { 206.0f, 1.0f },   ShapeGraph::lines, false }, // already selected
        { ShapeGraph::lines, { 100.0f, 80.0f },  { 260.0f, 8.0f },   ShapeGraph::map,   true },  // pressed under the live layer
        { ShapeGraph::lines, { 260.0f, 8.0f },   { 260.0f, 40.0f },  ShapeGraph::lines, false }, // dragged off
    };

    for (const auto& c : cases)
    {
        Tab tab ({}, c.start);
        std::vector<ShapeGraph::View> reported;
        tab.graph.onViewChange = [&] (ShapeGraph::View v) { reported.push_back (v); };
        tab.paint();

        tab.click (c.press, c.release);

        const auto where = c.release.toString();
        EXPECT_EQ (tab.graph.view, c.after) << where;
        EXPECT_EQ (reported, c.changed ? std::vector<ShapeGraph::View> { c.after } : std::vector<ShapeGraph::View> {}) << where;
        EXPECT_EQ (tab.repaintPending(), c.changed) << where;
    }
}

TEST (ShapeGraph, SetViewRepaintsWithoutReporting)
{
    Tab tab;
    int reports = 0;
    tab.graph.onViewChange = [&] (ShapeGraph::View) { ++reports; };

    tab.graph.setView (ShapeGraph::map);
    EXPECT_TRUE (tab.repaintPending());
    tab.graph.setView (ShapeGraph::map);
    EXPECT_FALSE (tab.repaintPending());
    EXPECT_EQ (reports, 0);

    tab.graph.onViewChange = nullptr;
    tab.click ({ 210.0f, 8.0f }, { 210.0f, 8.0f });
    EXPECT_EQ (tab.graph.view, ShapeGraph::lines) << "a click without a callback still switches";
}

TEST (ShapeGraph, SetShapeRedrawsOnlyOnAChange)
{
    const auto base = withBands();

    const std::function<void (TailShape&)> changes[] = {
        [] (TailShape& s) { s.decayCurve.back() += 0.01f; },
        [] (TailShape& s) { s.frozen = true; },
        [] (TailShape& s) { s.highCrossoverHz = 3001.0f; },
        [] (TailShape& s) { s.displayDensity = std::numeric_limits<float>::quiet_NaN(); },
        [] (TailShape& s) { s.earlyEnvelope = { 0.5f }; },
    };

    for (size_t i = 0; i < std::size (changes); ++i)
    {
        Tab tab (base, ShapeGraph::map);
        ASSERT_TRUE (tab.graph.mapImage.isValid());

        tab.graph.setShape (base);
        EXPECT_FALSE (tab.repaintPending()) << "an identical shape changes nothing";
        EXPECT_TRUE (tab.graph.mapImage.isValid());

        auto changed = base;
        changes[i] (changed);
        const auto* modelBefore = &tab.graph.buildModel (tab.graph.plotRect);
        const float spanBefore = modelBefore->span;
        tab.graph.setShape (changed);
        EXPECT_FALSE (tab.graph.mapImage.isValid()) << "change " << i << " drops the picture";
        if (i != 3)
        {
            EXPECT_EQ (tab.graph.getShape(), changed);
        }

        EXPECT_TRUE (tab.repaintPending()) << "change " << i;

        if (i == 1)
        {
            EXPECT_NE (tab.graph.buildModel (tab.graph.plotRect).span, spanBefore) << "a frozen shape gets a new model";
        }

        if (i == 3)
        {
            tab.graph.setShape (changed);
            EXPECT_TRUE (tab.repaintPending()) << "a NaN never compares equal";
        }
    }
}

TEST (ShapeGraph, KeepsItsLiveLayerJustAboveItself)
{
    juce::Component parent, below, above;
    parent.setSize (700, 400);
    parent.addAndMakeVisible (below);
    parent.addAndMakeVisible (above);

    ShapeGraph graph;
    EXPECT_EQ (graph.motion.getParentComponent(), nullptr);
    EXPECT_FALSE (graph.motion.isVisible());

    parent.addChildComponent (graph, 1);
    EXPECT_EQ (graph.motion.getParentComponent(), &parent);
    EXPECT_EQ (parent.getIndexOfChildComponent (&graph.motion), 2) << "one above the graph";
    EXPECT_EQ (parent.getIndexOfChildComponent (&above), 3);
    EXPECT_FALSE (graph.motion.isVisible()) << "visible exactly when the graph is";
    EXPECT_EQ (graph.getNumChildComponents(), 0) << "a sibling, not a child";

    graph.setBounds (22, 226, 676, 164);
    EXPECT_EQ (graph.motion.getBounds(), juce::Rectangle<int> (22, 250, 676, 140)) << "the graph below its header";

    graph.setVisible (true);
    EXPECT_TRUE (graph.motion.isVisible());
    graph.setTopLeftPosition (30, 100);
    EXPECT_EQ (graph.motion.getBounds(), juce::Rectangle<int> (30, 124, 676, 140));
    graph.setSize (676, 10);
    EXPECT_EQ (graph.motion.getBounds(), juce::Rectangle<int> (30, 124, 676, 0));
    graph.setVisible (false);
    EXPECT_FALSE (graph.motion.isVisible());

    bool allowsClicksOnChildren = true, allowsClicks = true;
    graph.motion.getInterceptsMouseClicks (allowsClicks, allowsClicksOnChildren);
    EXPECT_FALSE (allowsClicks);
    EXPECT_FALSE (allowsClicksOnChildren);

    // Taken out of its parent, the graph takes its layer along.
    parent.removeChildComponent (&graph);
    EXPECT_EQ (graph.motion.getParentComponent(), nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 2);

    juce::Component other;
    other.addAndMakeVisible (graph);
    EXPECT_EQ (graph.motion.getParentComponent(), &other);
    EXPECT_EQ (other.getIndexOfChildComponent (&graph.motion), 1);
}

TEST (ShapeGraph, ResizeDropsTheModelPictureAndPlot)
{
    Tab tab (withBands(), ShapeGraph::map);
    EXPECT_EQ (tab.graph.plotRect, juce::Rectangle<float> (1.0f, 42.0f, 582.0f, 116.0f));
    EXPECT_EQ (tab.graph.stripRect, juce::Rectangle<float> (591.0f, 25.0f, 84.0f, 138.0f));
    EXPECT_EQ (tab.graph.scaleBarRect, juce::Rectangle<float> (657.0f, 42.0f, 8.0f, 116.0f));
    ASSERT_TRUE (tab.graph.mapImage.isValid());
    EXPECT_EQ (tab.graph.mapImage.getWidth(), 582);
    EXPECT_EQ (tab.graph.mapImage.getHeight(), 116);

    tab.graph.bands.fill (0.5f);
    tab.graph.setSize (400, 120);
    EXPECT_TRUE (tab.graph.plotRect.isEmpty());
    EXPECT_FALSE (tab.graph.mapImage.isValid());
    EXPECT_EQ (tab.graph.bands[10], 0.0f);

    tab.paint();
    EXPECT_EQ (tab.graph.plotRect, juce::Rectangle<float> (1.0f, 42.0f, 306.0f, 72.0f));
    EXPECT_EQ (tab.graph.mapImage.getWidth(), 306);

    tab.graph.setSize (92 + 2, 30);
    tab.paint();
    EXPECT_EQ (tab.graph.plotRect.getWidth(), 0.0f) << "the strip takes the right 92 px";
    EXPECT_EQ (tab.graph.plotRect.getHeight(), 0.0f);
    EXPECT_FALSE (tab.graph.mapImage.isValid());

    tab.graph.setSize (0, 0);
    tab.paint();
}

//==============================================================================
TEST (ShapeGraphMap, ColoursFollowTheCrossovers)
{
    ShapeGraph graph;
    TailShape shape;
    shape.lowCrossoverHz = 250.0f;
    shape.highCrossoverHz = 3000.0f;
    graph.setShape (shape);

    const auto& lows = shapegraph::lowsColour;
    const auto& mids = shapegraph::midsColour;
    const auto& highs = shapegraph::highsColour;

    const struct { float hz; juce::Colour colour; } cases[] = {
        { 20.0f, lows }, { 125.0f, lows }, { 250.0f, lows.interpolatedWith (mids, 0.5f) },
        { 500.0f, mids }, { 1000.0f, mids }, { 1500.0f, mids },
        { 3000.0f, mids.interpolatedWith (highs, 0.5f) }, { 6000.0f, highs }, { 20000.0f, highs },
    };

    for (const auto& c : cases)
        EXPECT_EQ (graph.colourForFrequency (c.hz).getARGB(), c.colour.getARGB()) << c.hz;

    EXPECT_TRUE (sameColour (graph.colourForFrequency (250.0f), juce::Colour (0xff64cbc0), 2)) << "halfway, by eye";
}

TEST (ShapeGraphMap, GrainIsTheSameOnEveryRender)
{
    auto shape = withBands();
    shape.displayDensity = 0.0f;
    shape.earlyDb = -6.0f;
    shape.earlyEnvelope.assign (60, 0.0f);

    for (size_t i = 10; i < 40; ++i)
        shape.earlyEnvelope[i] = 1.0f;

    Tab tab (shape, ShapeGraph::map);
    ASSERT_TRUE (tab.graph.mapImage.isValid());

    // The generator seeded with 11: the first three draws are known, and with no density the
    // grain is 1.3 u^3 + 0.35 of them.
    ASSERT_GE (tab.graph.mapTexture.size(), 3u);
    EXPECT_NEAR (tab.graph.mapTexture[0], 0.3500000012f, 1.0e-7f);
    EXPECT_NEAR (tab.graph.mapTexture[1], 0.3500937981f, 1.0e-7f);
    EXPECT_NEAR (tab.graph.mapTexture[2], 0.3571652279f, 1.0e-7f);

    const auto first = hashPixels (tab.graph.mapImage);
    EXPECT_EQ (first, 2626296390715326211ull) << "golden hash of the picture";

    tab.graph.setSize (500, 100);
    tab.paint();
    tab.graph.setSize (676, 164);
    tab.paint();
    EXPECT_EQ (hashPixels (tab.graph.mapImage), first) << "a render after a resize paints the same grain";
}

TEST (ShapeGraphMap, PixelsMixFromThePanelToTheRowColour)
{
    auto shape = withBands (1.0f);
    Tab tab (shape, ShapeGraph::map);
    const auto& image = tab.graph.mapImage;
    ASSERT_TRUE (image.isValid());
    const int W = image.getWidth(), H = image.getHeight();
    ASSERT_EQ (tab.graph.rowColours.size(), (size_t) H);
    ASSERT_EQ (tab.graph.mapLevel.size(), (size_t) (W * H));

    // Beyond the longest band's -60 dB every pixel is the panel.
    for (int r = 0; r < H; r += 7)
    {
        EXPECT_LE (tab.graph.mapLevel[(size_t) (r * W + W - 1)], -60.0f);
        EXPECT_EQ (image.getPixelAt (W - 1, r).getARGB(), shapegraph::panelColour.getARGB()) << r;
    }

    // With full density the grain is 1 and a pixel's mix is its intensity.
    for (int r = 0; r < H; r += 13)
        for (int c = 0; c < W; c += 61)
        {
            const auto at = (size_t) (r * W + c);
            EXPECT_FLOAT_EQ (tab.graph.mapTexture[at], 1.0f);
            const float expected = std::pow (juce::jlimit (0.0f, 1.0f, (tab.graph.mapLevel[at] + 60.0f) / 60.0f), 1.4f);
            EXPECT_NEAR (tab.graph.mapIntensity[at], expected, 1.0e-5f);
            EXPECT_TRUE (sameColour (image.getPixelAt (c, r), shapegraph::panelColour.interpolatedWith (tab.graph.rowColours[(size_t) r], expected)))
                << c << ", " << r;
        }

    EXPECT_EQ (tab.graph.rowColours.front().getARGB(), tab.graph.colourForFrequency (20.0f * std::pow (1000.0f, 1.0f - 0.5f / (float) H)).getARGB());
    EXPECT_EQ (tab.graph.rowColours.back().getARGB(), shapegraph::lowsColour.getARGB());

    // Frozen: every level at 0 dB and no grain, so every row is its solid colour.
    shape.frozen = true;
    tab.graph.setShape (shape);
    tab.paint();

    for (int r = 0; r < H; r += 5)
        for (int c = 0; c < W; c += 97)
            EXPECT_EQ (tab.graph.mapImage.getPixelAt (c, r).getARGB(), tab.graph.rowColours[(size_t) r].getARGB());
}

TEST (ShapeGraphMap, ColumnsWalkTheWarpedTimeAxis)
{
    Tab tab (withBands(), ShapeGraph::map);
    const auto& m = tab.graph.buildModel (tab.graph.plotRect);
    const auto& times = tab.graph.columnTimes;
    ASSERT_EQ (times.size(), 582u);

    for (size_t c = 0; c < times.size(); c += 29)
    {
        const float centre = (float) c + 1.5f;
        const auto j = (size_t) (std::find (m.times.begin(), m.times.end(), times[c]) - m.times.begin());
        ASSERT_LT (j, m.times.size());
        EXPECT_LE (m.xForTime (m.times[j]), centre + 1.0e-3f) << c;

        if (j + 1 < m.times.size())
        {
            EXPECT_GE (m.xForTime (m.times[j + 1]), centre - 1.0e-3f) << c;
        }
    }

    EXPECT_TRUE (std::is_sorted (times.begin(), times.end()));
}

TEST (ShapeGraphMap, EarlyReflectionsLightenTheirColumns)
{
    auto shape = withBands();
    shape.earlyDb = 0.0f;
    shape.earlyEnvelope.assign (80, 0.0f);

    for (size_t i = 20; i < 60; ++i)
        shape.earlyEnvelope[i] = 1.0f;

    Tab tab (shape, ShapeGraph::map);
    const auto& highlight = tab.graph.earlyHighlight;
    ASSERT_EQ (highlight.size(), 582u);

    float strongest = 0.0f;
    int lit = 0;

    for (size_t c = 0; c < highlight.size(); ++c)
    {
        EXPECT_GE (highlight[c], 0.0f);
        EXPECT_LE (highlight[c], 0.6f);
        strongest = std::max (strongest, highlight[c]);
        lit += highlight[c] > 0.0f ? 1 : 0;

        if (tab.graph.columnTimes[c] < 0.03f + 0.019f || tab.graph.columnTimes[c] > 0.03f + 0.06f)
        {
            EXPECT_EQ (highlight[c], 0.0f) << "only where the early reflections are, " << c;
        }
    }

    EXPECT_GT (lit, 5);
    EXPECT_GT (strongest, 0.3f);
}

TEST (ShapeGraphMap, LevelCurveTableSamplesTheIntensityCurve)
{
    EXPECT_EQ (levelCurveTable (-60.0f), 0.0f);
    EXPECT_EQ (levelCurveTable (-90.0f), 0.0f);
    EXPECT_EQ (levelCurveTable (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (levelCurveTable (0.0f), 1.0f);
    EXPECT_EQ (levelCurveTable (3.0f), 1.0f);
    EXPECT_FLOAT_EQ (levelCurveTable (-30.0f), std::pow (0.5f, 1.4f));
    EXPECT_FLOAT_EQ (levelCurveTable (-0.1f), std::pow (239.0f / 240.0f, 1.4f)) << "0.25 dB steps, rounded down";
    EXPECT_FLOAT_EQ (levelCurveTable (-59.9f), 0.0f);
}

//==============================================================================
TEST (ShapeGraphCaptions, FrequenciesAndTimes)
{
    const struct { float hz; const char* text; } frequencies[] = {
        { 250.0f, "250 Hz" }, { 3000.0f, "3.0 kHz" }, { 12500.0f, "12.5 kHz" }, { 1000.0f, "1.0 kHz" },
        { 100.4f, "100 Hz" }, { 999.4f, "999 Hz" },
    };

    for (const auto& f : frequencies)
        EXPECT_EQ (ShapeGraph::formatFrequency (f.hz), f.text);

    EXPECT_EQ (ShapeGraph::formatSeconds (12.34f), "12.3 s");
    EXPECT_EQ (ShapeGraph::formatSeconds (0.26f), "0.3 s");
    EXPECT_EQ (ShapeGraph::formatSeconds (6.0f), "6.0 s");
}

TEST (ShapeGraphCaptions, TimeGridLabels)
{
    auto labels = [] (double span)
    {
        juce::StringArray out;

        for (const auto& tick : ShapeGraph::timeGridTicks (span))
            out.add (tick.label);

        return out.joinIntoString (" ");
    };

    EXPECT_EQ (labels (6.0), "1s 2s 3s 4s 5s");
    EXPECT_EQ (labels (2.5), "0.5s 1.0s 1.5s 2.0s");
    EXPECT_EQ (labels (25.0), "5s 10s 15s 20s");
    EXPECT_EQ (labels (2.0), "0.5s 1.0s 1.5s");
    EXPECT_EQ (labels (3.0), "0.5s 1.0s 1.5s 2.0s 2.5s");
    EXPECT_EQ (labels (8.1), "2s 4s 6s 8s");
    EXPECT_EQ (labels (20.0), "2s 4s 6s 8s 10s 12s 14s 16s 18s");
}

TEST (ShapeGraphCaptions, DigitsTakeFixedCells)
{
    auto fonts = studio::Fonts::Shared::getInstance();
    const auto bold = shapegraph::boldFont (12.0f);
    const float cell = ShapeGraph::digitCellWidth (bold);

    for (char c = '0'; c <= '9'; ++c)
        EXPECT_GE (cell + 1.0e-4f, bold.getStringWidthFloat (juce::String::charToString (c))) << c;

    const float template00 = ShapeGraph::tabularWidth (bold, "00.0 s");
    EXPECT_FLOAT_EQ (template00, 3.0f * cell + bold.getStringWidthFloat (".") + bold.getStringWidthFloat (" s"));
    EXPECT_FLOAT_EQ (ShapeGraph::tabularWidth (bold, "12.3 s"), template00);
    EXPECT_FLOAT_EQ (ShapeGraph::tabularWidth (bold, "11.1 s"), template00) << "narrow digits take the same cells";
    EXPECT_LT (ShapeGraph::tabularWidth (bold, "0.3 s"), template00);
    EXPECT_EQ (ShapeGraph::tabularWidth (bold, ""), 0.0f);

    const auto legend = makeUiFont (10.0f, true, 1.2f);
    EXPECT_FLOAT_EQ (ShapeGraph::tabularWidth (legend, "LOWS < 1.0 kHz"), ShapeGraph::tabularWidth (legend, "LOWS < 0.0 kHz"))
        << "a low crossover of 1 kHz fits the space reserved for it";
}

TEST (ShapeGraphCaptions, HeaderFollowsTheShapeAndView)
{
    auto fonts = studio::Fonts::Shared::getInstance();

    auto header = [] (const TailShape& shape, ShapeGraph::View view)
    {
        Tab tab (shape, view);
        juce::Image image (juce::Image::ARGB, 676, 18, true);
        juce::Graphics g (image);
        g.setOrigin (-12, -8);
        tab.parent.paintEntireComponent (g, false);
        return image;
    };

    // The selected button's pill and bright text sit under the current view.
    const auto linesHeader = header ({}, ShapeGraph::lines);
    const auto mapHeader = header ({}, ShapeGraph::map);
    EXPECT_TRUE (sameColour (linesHeader.getPixelAt (229, 3), shapegraph::selectedButtonColour, 2));
    EXPECT_FALSE (sameColour (linesHeader.getPixelAt (275, 3), shapegraph::selectedButtonColour, 2));
    EXPECT_TRUE (sameColour (mapHeader.getPixelAt (275, 3), shapegraph::selectedButtonColour, 2));
    EXPECT_FALSE (sameColour (mapHeader.getPixelAt (229, 3), shapegraph::selectedButtonColour, 2));

    // The legend's HIGHS entry ends flush with the right edge; its swatch is amber.
    auto rightmostInk = [] (const juce::Image& image)
    {
        for (int x = image.getWidth() - 1; x >= 0; --x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 100)
                    return x;

        return -1;
    };

    const auto font = makeUiFont (10.0f, true, 1.2f);
    const float reserved = ShapeGraph::tabularWidth (font, "HIGHS > 00.0 kHz") - ShapeGraph::tabularWidth (font, "HIGHS > 3.0 kHz");
    EXPECT_NEAR ((float) rightmostInk (linesHeader), 676.0f - 1.0f - reserved, 3.0f) << "space kept for a wider value";

    // Frozen: "Tail frozen" in place of the two readouts, so the header changes but not its legend.
    TailShape frozen;
    frozen.frozen = true;
    const auto frozenHeader = header (frozen, ShapeGraph::lines);
    const auto d = snapshots::compareImages (frozenHeader.getClippedImage ({ 0, 0, 200, 18 }), linesHeader.getClippedImage ({ 0, 0, 200, 18 }));
    EXPECT_GT (d.fractionOfPixelsOff, 0.01);
    const auto legend = snapshots::compareImages (frozenHeader.getClippedImage ({ 300, 0, 376, 18 }), linesHeader.getClippedImage ({ 300, 0, 376, 18 }));
    EXPECT_EQ (legend.fractionOfPixelsOff, 0.0);
}

//==============================================================================
TEST (ShapeGraphLive, LinesViewCopiesWhatIsInsideTheSpan)
{
    QuarnaAudioProcessor processor;
    ScopeAnalyser analyser (processor);
    Tab tab;
    const double span = tab.graph.buildModel (tab.graph.plotRect).span;
    const double now = 100.0;

    analyser.onsets = { { now - span, 1.0f }, { now - span + 0.01, 0.5f }, { now - 0.1, 0.8f } };
    analyser.levelDots = { { now - 30.0, 0.2f }, { now - 1.0, 0.3f } };
    analyser.displayBands[7] = 0.4f;

    tab.graph.update (now, analyser);
    ASSERT_EQ (tab.graph.onsets.size(), 2u) << "an entry exactly span seconds old is left out";
    EXPECT_EQ (tab.graph.onsets[0].value, 0.5f);
    ASSERT_EQ (tab.graph.levelDots.size(), 1u);
    EXPECT_EQ (tab.graph.bands[7], 0.4f);
    EXPECT_TRUE (tab.graph.liveShown);
    EXPECT_EQ (tab.graph.lastUpdateTime, now);
    EXPECT_FALSE (tab.repaintPending()) << "the graph itself is not redrawn for live data";

    analyser.reset();
    tab.graph.update (now + 0.033, analyser);
    EXPECT_TRUE (tab.graph.onsets.empty());
    EXPECT_FALSE (tab.graph.liveShown);

    // Frozen: the bands stay live but no onsets or dots are taken.
    TailShape frozen;
    frozen.frozen = true;
    tab.graph.setShape (frozen);
    tab.paint();
    analyser.onsets = { { now, 1.0f } };
    analyser.displayBands[3] = 0.2f;
    tab.graph.update (now + 0.066, analyser);
    EXPECT_TRUE (tab.graph.onsets.empty());
    EXPECT_EQ (tab.graph.bands[3], 0.2f);
    EXPECT_TRUE (tab.graph.liveShown);

    // Until the first paint after a resize there is no plot: everything clears.
    tab.graph.setSize (600, 164);
    tab.graph.update (now + 0.1, analyser);
    EXPECT_EQ (tab.graph.bands[3], 0.0f);
    EXPECT_FALSE (tab.graph.liveShown);
}

TEST (ShapeGraphLive, MapViewFadesWithTheInput)
{
    QuarnaAudioProcessor processor;
    ScopeAnalyser analyser (processor);
    Tab tab (withBands(), ShapeGraph::map);
    const double span = tab.graph.buildModel (tab.graph.plotRect).span;

    double now = 50.0;
    tab.graph.update (now, analyser);
    EXPECT_EQ (tab.graph.activity, 0.0f) << "no frames, nothing lit";
    EXPECT_FALSE (tab.graph.liveShown);
    EXPECT_EQ (tab.graph.analyser, &analyser);

    SpectrogramFrame loud;
    loud.time = now;
    loud.peakDb = -20.0f;
    analyser.spectrogram.push_back (loud);

    int ticks = 0;

    while (tab.graph.activity < 1.0f && ticks < 100)
    {
        now += 1.0 / 30.0;
        tab.graph.update (now, analyser);
        ++ticks;
    }

    EXPECT_EQ (ticks, 8) << "a quarter of a second to fade in";
    EXPECT_TRUE (tab.graph.liveShown);
    EXPECT_EQ (tab.graph.lastActiveTime, 50.0);

    now = 50.0 + span;
    tab.graph.update (now, analyser);
    EXPECT_NEAR (tab.graph.activity, 1.0f - 0.1f / 0.6f, 1.0e-5f) << "a long gap moves the fade by at most 0.1 s";

    ticks = 0;

    while (tab.graph.activity > 0.0f && ticks < 100)
    {
        now += 1.0 / 30.0;
        tab.graph.update (now, analyser);
        ++ticks;
    }

    EXPECT_NEAR (ticks, 15, 1) << "0.6 s to fade out";
    EXPECT_FALSE (tab.graph.liveShown);

    // A frozen map shows nothing live.
    analyser.displayBands.fill (0.5f);
    auto frozen = withBands();
    frozen.frozen = true;
    tab.graph.setShape (frozen);
    tab.paint();
    tab.graph.update (now + 0.03, analyser);
    EXPECT_EQ (tab.graph.bands[0], 0.0f);
    EXPECT_FALSE (tab.graph.liveShown);
}

//==============================================================================
TEST (ShapeGraphSnapshots, MatchTheReferences)
{
    const struct { const char* scene; ShapeGraph::View view; float scale; } cases[] = {
        { "default", ShapeGraph::lines, 1.0f },
        { "room", ShapeGraph::map, 1.0f },
        { "hall", ShapeGraph::map, 1.0f },
        { "frozen", ShapeGraph::lines, 2.0f },
    };

    const auto folder = juce::File (QUARNA_SOURCE_DIR).getChildFile ("tests/ui/reference");

    for (const auto& c : cases)
    {
        const auto& scenes = snapshots::shapeScenes();
        const auto scene = std::find_if (scenes.begin(), scenes.end(), [&] (const auto& s) { return juce::String (s.name) == c.scene; });
        ASSERT_NE (scene, scenes.end());

        const auto name = snapshots::shapeFileName (*scene, c.view, c.scale);
        const auto drawn = snapshots::renderShapeGraph (snapshots::makeSceneShape (*scene), c.view, c.scale);
        const auto reference = snapshots::loadPng (folder.getChildFile (name));
        ASSERT_TRUE (reference.isValid()) << "missing reference " << name;

        const auto d = snapshots::compareImages (drawn, reference);

        if (! snapshots::withinTolerance (d))
            snapshots::savePng (drawn, juce::File (QUARNA_BINARY_DIR).getChildFile ("snapshot-failures").getChildFile (name));

        EXPECT_TRUE (snapshots::withinTolerance (d)) << name << ": mean channel difference " << d.meanChannelDifference
                                                     << ", pixels off " << d.fractionOfPixelsOff * 100.0 << " %";
    }
}
