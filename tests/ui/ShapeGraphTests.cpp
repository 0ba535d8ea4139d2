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
        // The parent is 700 by 180, with the graph at (12, 8) and sized 676 by 164, as on the
        // SHAPE tab. The first paint lays out the plot and builds the model and the map picture.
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
            // click() puts the parent on the desktop, so the window is taken down again together
            // with the Tab.
            if (parent.isOnDesktop())
                parent.removeFromDesktop();
        }

        /** Paints the tab, which brings the graph's cache up to date; returns how many times
            the graph's own paint has run so far. */
        int paint()
        {
            // The image is thrown away; the paint only serves to run the graph's own paint through
            // its cache.
            juce::Image image (juce::Image::ARGB, 700, 180, true);
            juce::Graphics g (image);
            parent.paintEntireComponent (g, false);
            return cache().getRenderCount();
        }

        /** Whether something asked the graph to repaint since the last paint. */
        bool repaintPending()
        {
            // This paints once. If the graph was marked dirty, its cache renders and the count
            // rises. The paint itself clears the pending state, so a second call returns false.
            const int before = cache().getRenderCount();
            return paint() != before;
        }

        lkv::PixelAlignedCache& cache()
        {
            // The graph is expected to have installed a PixelAlignedCache as its cached image, and
            // the render count is read from it.
            auto* c = dynamic_cast<lkv::PixelAlignedCache*> (graph.getCachedComponentImage());
            EXPECT_NE (c, nullptr) << "the graph paints through the pixel-aligned cache";
            return *c;
        }

        /** A press and a release through the window's peer, as the mouse would send them. */
        void click (juce::Point<float> pressInGraph, juce::Point<float> releaseInGraph)
        {
            // Mouse events need a peer, and a peer only exists once the parent is on the desktop.
            if (! parent.isOnDesktop())
            {
                parent.addToDesktop (0);
                parent.setVisible (true);
            }

            auto* peer = parent.getPeer();
            ASSERT_NE (peer, nullptr);
            // Event positions are given in graph coordinates and shifted by the graph's (12, 8)
            // offset into the parent's coordinates.
            const auto origin = graph.getPosition().toFloat();
            // Each click is stamped a second later than the one before it, and each release 50 ms
            // after its press, so successive clicks keep distinct, ordered times.
            const auto time = juce::Time::currentTimeMillis() + 1000 * ++clicks;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pressInGraph + origin,
                                    juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, time);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, releaseInGraph + origin,
                                    juce::ModifierKeys(), 0.0f, 0.0f, time + 50);
        }

        // Holding the shared fonts keeps them alive while the graph paints its text.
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

        // Band decays run from 1.3 × decay at 20 Hz down to 0.5 × decay at 20 kHz; with a decay of
        // 3 s, that is from 3.9 s down to 1.5 s.
        for (int i = 0; i < 31; ++i)
            s.decayCurve[(size_t) i] = decay * (1.3f - 0.8f * (float) i / 30.0f);

        return s;
    }

    std::uint64_t hashPixels (const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        // Each ARGB byte, low byte first, is xored into the hash, which is then multiplied by a
        // large odd constant with 64-bit wraparound. The result therefore depends on every pixel
        // and on the order of the pixels.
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

    /** The motion layer alone, painted at a window scale. */
    juce::Image paintMotion (ShapeGraph& graph, float scale = 1.0f)
    {
        auto& layer = graph.motion;
        // A software image is used so its pixels can be read back. Its size is the layer's size
        // times the scale, rounded.
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) layer.getWidth() * scale),
                           juce::roundToInt ((float) layer.getHeight() * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // Scaling the context makes the layer paint as it would in a window at that scale, which
        // the sprite checks rely on.
        g.addTransform (juce::AffineTransform::scale (scale));
        layer.paintEntireComponent (g, false);
        return image;
    }

    /** Pixels of a region of an image that are not fully transparent. */
    int countDrawn (const juce::Image& image, juce::Rectangle<int> region)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        int drawn = 0;
        // The region is clipped to the image, so a region running past the edge only counts the
        // part that exists. Any alpha above 0 counts as drawn.
        region = region.getIntersection (image.getBounds());

        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                drawn += data.getPixelColour (x, y).getAlpha() > 0 ? 1 : 0;

        return drawn;
    }

    /** The default settings' shape, which has early reflections. */
    TailShape sceneShape (const char* name = "default")
    {
        // Scenes are looked up by name, and an unknown name gives a default TailShape.
        for (const auto& scene : snapshots::shapeScenes())
            if (juce::String (scene.name) == name)
                return snapshots::makeSceneShape (scene);

        return {};
    }

    bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 1)
    {
        // Only red, green and blue are compared, each within the tolerance; alpha is ignored.
        return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
            && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
            && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
    }
}

//==============================================================================
TEST (ShapeGraph, ViewButtonsSelectOnRelease)
{
    // Each case starts in one view, presses and releases at two points in graph coordinates, and
    // gives the resulting view and whether a change should be reported.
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

    // The cases place the lines button from x 206 to just under 252 and the map button from 252 to
    // just under 298, covering y 1 to just under 17. Only the release point decides, so a press
    // outside the buttons still selects, and a drag off them selects nothing.
    for (const auto& c : cases)
    {
        Tab tab ({}, c.start);
        std::vector<ShapeGraph::View> reported;
        tab.graph.onViewChange = [&] (ShapeGraph::View v) { reported.push_back (v); };
        // The paint comes first, so any repaint pending afterwards comes from the click alone.
        tab.paint();

        tab.click (c.press, c.release);

        const auto where = c.release.toString();
        EXPECT_EQ (tab.graph.view, c.after) << where;
        // A change is reported once, with the new view. Clicking the button that is already
        // selected reports nothing.
        EXPECT_EQ (reported, c.changed ? std::vector<ShapeGraph::View> { c.after } : std::vector<ShapeGraph::View> {}) << where;
        // A change also marks the graph for repainting.
        EXPECT_EQ (tab.repaintPending(), c.changed) << where;
    }
}

TEST (ShapeGraph, SetViewRepaintsWithoutReporting)
{
    Tab tab;
    int reports = 0;
    tab.graph.onViewChange = [&] (ShapeGraph::View) { ++reports; };

    // setView changes the view and repaints, but never calls onViewChange. Setting the same view
    // again does nothing.
    tab.graph.setView (ShapeGraph::map);
    EXPECT_TRUE (tab.repaintPending());
    tab.graph.setView (ShapeGraph::map);
    EXPECT_FALSE (tab.repaintPending());
    EXPECT_EQ (reports, 0);

    tab.graph.onViewChange = nullptr;
    // The point (210, 8) is on the lines button, so the map view set above switches back even with
    // no callback installed.
    tab.click ({ 210.0f, 8.0f }, { 210.0f, 8.0f });
    EXPECT_EQ (tab.graph.view, ShapeGraph::lines) << "a click without a callback still switches";
}

TEST (ShapeGraph, SetShapeRedrawsOnlyOnAChange)
{
    const auto base = withBands();

    // Changes 0 to 4 touch, in order, a band decay, freezing, a crossover, the display density
    // (set to NaN) and the early envelope.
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
        // Starting in the map view provides a map picture that can be checked for being dropped.
        ASSERT_TRUE (tab.graph.mapImage.isValid());

        // An equal shape keeps the picture and asks for no repaint.
        tab.graph.setShape (base);
        EXPECT_FALSE (tab.repaintPending()) << "an identical shape changes nothing";
        EXPECT_TRUE (tab.graph.mapImage.isValid());

        auto changed = base;
        changes[i] (changed);
        // The span is copied because the change may replace the model that the pointer refers to.
        const auto* modelBefore = &tab.graph.buildModel (tab.graph.plotRect);
        const float spanBefore = modelBefore->span;
        tab.graph.setShape (changed);
        EXPECT_FALSE (tab.graph.mapImage.isValid()) << "change " << i << " drops the picture";
        // Change 3 holds a NaN, so its shape cannot compare equal to the one read back.
        if (i != 3)
        {
            EXPECT_EQ (tab.graph.getShape(), changed);
        }

        EXPECT_TRUE (tab.repaintPending()) << "change " << i;

        if (i == 1)
        {
            // Freezing moves the span from 3.9 × 1.02 + 0.05 + 0.03, which is about 4.06 s, to 8 s
            // plus the 30 ms predelay.
            EXPECT_NE (tab.graph.buildModel (tab.graph.plotRect).span, spanBefore) << "a frozen shape gets a new model";
        }

        if (i == 3)
        {
            // Setting the same NaN shape again counts as a change and repaints.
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
    // Before the graph has a parent, its live layer has none either and stays hidden.
    EXPECT_EQ (graph.motion.getParentComponent(), nullptr);
    EXPECT_FALSE (graph.motion.isVisible());

    // addChildComponent at index 1 puts the graph between below (at index 0) and above, and its
    // layer is inserted right above it.
    parent.addChildComponent (graph, 1);
    EXPECT_EQ (graph.motion.getParentComponent(), &parent);
    EXPECT_EQ (parent.getIndexOfChildComponent (&graph.motion), 2) << "one above the graph";
    EXPECT_EQ (parent.getIndexOfChildComponent (&above), 3);
    // The graph was added hidden, so its layer is hidden too.
    EXPECT_FALSE (graph.motion.isVisible()) << "visible exactly when the graph is";
    EXPECT_EQ (graph.getNumChildComponents(), 0) << "a sibling, not a child";

    graph.setBounds (22, 226, 676, 164);
    // The layer covers the graph minus its 24 px header: y is 226 + 24 = 250 and the height is 164
    // - 24 = 140.
    EXPECT_EQ (graph.motion.getBounds(), juce::Rectangle<int> (22, 250, 676, 140)) << "the graph below its header";

    graph.setVisible (true);
    EXPECT_TRUE (graph.motion.isVisible());
    // Moves and resizes carry over to the layer. At a graph height of 10, the layer's height is
    // clamped to 0 rather than 10 - 24.
    graph.setTopLeftPosition (30, 100);
    EXPECT_EQ (graph.motion.getBounds(), juce::Rectangle<int> (30, 124, 676, 140));
    graph.setSize (676, 10);
    EXPECT_EQ (graph.motion.getBounds(), juce::Rectangle<int> (30, 124, 676, 0));
    graph.setVisible (false);
    EXPECT_FALSE (graph.motion.isVisible());

    bool allowsClicksOnChildren = true, allowsClicks = true;
    // The layer takes no clicks, so presses over it reach the components beneath, as the
    // view-button case that presses under the live layer requires.
    graph.motion.getInterceptsMouseClicks (allowsClicks, allowsClicksOnChildren);
    EXPECT_FALSE (allowsClicks);
    EXPECT_FALSE (allowsClicksOnChildren);

    // Taken out of its parent, the graph takes its layer along.
    parent.removeChildComponent (&graph);
    // Removing the graph removes its layer too, leaving only below and above.
    EXPECT_EQ (graph.motion.getParentComponent(), nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 2);

    juce::Component other;
    other.addAndMakeVisible (graph);
    EXPECT_EQ (graph.motion.getParentComponent(), &other);
    // In a new parent, the graph is child 0 and its layer is child 1.
    EXPECT_EQ (other.getIndexOfChildComponent (&graph.motion), 1);
}

TEST (ShapeGraph, ResizeDropsTheModelPictureAndPlot)
{
    Tab tab (withBands(), ShapeGraph::map);
    // At 676 by 164, the plot starts 1 px in and 42 px down and is 582 by 116. The strip on the
    // right starts at x 591, and the 8 px scale bar sits within it.
    EXPECT_EQ (tab.graph.plotRect, juce::Rectangle<float> (1.0f, 42.0f, 582.0f, 116.0f));
    EXPECT_EQ (tab.graph.stripRect, juce::Rectangle<float> (591.0f, 25.0f, 84.0f, 138.0f));
    EXPECT_EQ (tab.graph.scaleBarRect, juce::Rectangle<float> (657.0f, 42.0f, 8.0f, 116.0f));
    ASSERT_TRUE (tab.graph.mapImage.isValid());
    EXPECT_EQ (tab.graph.mapImage.getWidth(), 582);
    EXPECT_EQ (tab.graph.mapImage.getHeight(), 116);

    // Filling the live bands shows whether a resize clears them.
    tab.graph.bands.fill (0.5f);
    tab.graph.setSize (400, 120);
    // A resize empties the plot, drops the picture and clears the bands until the next paint lays
    // everything out again.
    EXPECT_TRUE (tab.graph.plotRect.isEmpty());
    EXPECT_FALSE (tab.graph.mapImage.isValid());
    EXPECT_EQ (tab.graph.bands[10], 0.0f);

    tab.paint();
    // At 400 by 120 the plot is 400 - 92 - 2 = 306 wide and 120 - 42 - 6 = 72 tall, with the same
    // margins as 676 - 94 = 582 and 164 - 48 = 116.
    EXPECT_EQ (tab.graph.plotRect, juce::Rectangle<float> (1.0f, 42.0f, 306.0f, 72.0f));
    EXPECT_EQ (tab.graph.mapImage.getWidth(), 306);

    // A width of 94 px leaves no width after the strip, and 30 px leaves no height after the 42 px
    // top, so there is no plot and no picture.
    tab.graph.setSize (92 + 2, 30);
    tab.paint();
    EXPECT_EQ (tab.graph.plotRect.getWidth(), 0.0f) << "the strip takes the right 92 px";
    EXPECT_EQ (tab.graph.plotRect.getHeight(), 0.0f);
    EXPECT_FALSE (tab.graph.mapImage.isValid());

    tab.graph.setSize (0, 0);
    // Painting at zero size must complete.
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

    // With crossovers at 250 Hz and 3 kHz, each crossover is an even mix of the colours on either
    // side. An octave away (125 and 500 Hz, 1.5 and 6 kHz) the colour is already pure.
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
    // With no display density, the grain is pure generator output. The early envelope has ones
    // over samples 10 to 39.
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

    // The hash pins down the exact pixels of the picture.
    const auto first = hashPixels (tab.graph.mapImage);
    EXPECT_EQ (first, 2626296390715326211ull) << "golden hash of the picture";

    // Rendering at another size and then back must give the same pixels, so the grain comes out
    // the same on every render.
    tab.graph.setSize (500, 100);
    tab.paint();
    tab.graph.setSize (676, 164);
    tab.paint();
    EXPECT_EQ (hashPixels (tab.graph.mapImage), first) << "a render after a resize paints the same grain";
}

TEST (ShapeGraphMap, PixelsMixFromThePanelToTheRowColour)
{
    // Band decays of at most 1.3 s, within the 2 s minimum span, leave the right-hand columns past
    // -60 dB.
    auto shape = withBands (1.0f);
    Tab tab (shape, ShapeGraph::map);
    const auto& image = tab.graph.mapImage;
    ASSERT_TRUE (image.isValid());
    const int W = image.getWidth(), H = image.getHeight();
    // There is one colour per row and one level per pixel, stored row by row.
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
            // A level maps to (level + 60) / 60, clamped to the range 0 to 1 and raised to the
            // power 1.4. For example, -30 dB gives 0.5^1.4, about 0.38.
            const float expected = std::pow (juce::jlimit (0.0f, 1.0f, (tab.graph.mapLevel[at] + 60.0f) / 60.0f), 1.4f);
            EXPECT_NEAR (tab.graph.mapIntensity[at], expected, 1.0e-5f);
            // The pixel is the panel colour moved that far towards its row's colour.
            EXPECT_TRUE (sameColour (image.getPixelAt (c, r), shapegraph::panelColour.interpolatedWith (tab.graph.rowColours[(size_t) r], expected)))
                << c << ", " << r;
        }

    // The top row is the highest frequency, with its centre half a row below the top of the log
    // axis: 20 × 1000^(1 - 0.5 / H) Hz, just under 20 kHz. The bottom row uses the lows colour.
    EXPECT_EQ (tab.graph.rowColours.front().getARGB(), tab.graph.colourForFrequency (20.0f * std::pow (1000.0f, 1.0f - 0.5f / (float) H)).getARGB());
    EXPECT_EQ (tab.graph.rowColours.back().getARGB(), shapegraph::lowsColour.getARGB());

    // Frozen: every level at 0 dB and no grain, so every row is its solid colour.
    shape.frozen = true;
    // When frozen, every level is 0 dB, so the intensity is 1 and each pixel is its row's colour.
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
    // There is one time per pixel column of the 582 px plot.
    ASSERT_EQ (times.size(), 582u);

    for (size_t c = 0; c < times.size(); c += 29)
    {
        // Column c's centre is at x = 1 + c + 0.5, because the plot starts at x 1.
        const float centre = (float) c + 1.5f;
        // Each column time is one of the model's points, found by exact equality.
        const auto j = (size_t) (std::find (m.times.begin(), m.times.end(), times[c]) - m.times.begin());
        ASSERT_LT (j, m.times.size());
        // The chosen point is the one at or just before the column's centre, and the next point
        // lies at or after that centre.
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
    // The early envelope has 80 samples, with ones at 20 to 59, that is, 20 to 59 ms after the 30
    // ms predelay.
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

        // Columns earlier than 19 ms or later than 60 ms past the predelay must stay unlit, which
        // allows a millisecond of slack around the lit samples.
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
    // -60 dB and below, and NaN, give 0; 0 dB and above give 1.
    EXPECT_EQ (levelCurveTable (-60.0f), 0.0f);
    EXPECT_EQ (levelCurveTable (-90.0f), 0.0f);
    EXPECT_EQ (levelCurveTable (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (levelCurveTable (0.0f), 1.0f);
    EXPECT_EQ (levelCurveTable (3.0f), 1.0f);
    EXPECT_FLOAT_EQ (levelCurveTable (-30.0f), std::pow (0.5f, 1.4f));
    // Levels are rounded down to 0.25 dB steps. For example, -0.1 becomes -0.25, giving (60 -
    // 0.25) / 60 = 239/240, which is then raised to 1.4. Likewise, -59.9 becomes -60 and so gives
    // 0.
    EXPECT_FLOAT_EQ (levelCurveTable (-0.1f), std::pow (239.0f / 240.0f, 1.4f)) << "0.25 dB steps, rounded down";
    EXPECT_FLOAT_EQ (levelCurveTable (-59.9f), 0.0f);
}

//==============================================================================
TEST (ShapeGraphCaptions, FrequenciesAndTimes)
{
    // Frequencies under 1 kHz are shown as whole hertz, so 999.4 becomes "999 Hz". From 1 kHz up
    // they are shown in kHz with one decimal.
    const struct { float hz; const char* text; } frequencies[] = {
        { 250.0f, "250 Hz" }, { 3000.0f, "3.0 kHz" }, { 12500.0f, "12.5 kHz" }, { 1000.0f, "1.0 kHz" },
        { 100.4f, "100 Hz" }, { 999.4f, "999 Hz" },
    };

    for (const auto& f : frequencies)
        EXPECT_EQ (ShapeGraph::formatFrequency (f.hz), f.text);

    // Seconds are shown with one decimal, rounded, so 0.26 becomes "0.3 s".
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

    // Ticks lie strictly inside the span, so a 6 s span stops at 5s and a 2 s span at 1.5s. Spans
    // up to 3 s step by 0.5 s and show one decimal; the longer spans here step by 1, 2 or 5 s and
    // show no decimal.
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
    // The cell is at least as wide as the widest digit.
    const float cell = ShapeGraph::digitCellWidth (bold);

    for (char c = '0'; c <= '9'; ++c)
        EXPECT_GE (cell + 1.0e-4f, bold.getStringWidthFloat (juce::String::charToString (c))) << c;

    const float template00 = ShapeGraph::tabularWidth (bold, "00.0 s");
    // Each digit takes one cell while every other character keeps its own width, so "00.0 s"
    // measures three cells plus "." plus " s".
    EXPECT_FLOAT_EQ (template00, 3.0f * cell + bold.getStringWidthFloat (".") + bold.getStringWidthFloat (" s"));
    EXPECT_FLOAT_EQ (ShapeGraph::tabularWidth (bold, "12.3 s"), template00);
    EXPECT_FLOAT_EQ (ShapeGraph::tabularWidth (bold, "11.1 s"), template00) << "narrow digits take the same cells";
    // A value with fewer digits is narrower.
    EXPECT_LT (ShapeGraph::tabularWidth (bold, "0.3 s"), template00);
    EXPECT_EQ (ShapeGraph::tabularWidth (bold, ""), 0.0f);

    const auto legend = makeUiFont (10.0f, true, 1.2f);
    // The legend's low crossover readout measures the same for 1.0 kHz as for 0.0 kHz.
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
        // Moving the origin by the graph's (12, 8) offset renders only the graph's top 18 px.
        g.setOrigin (-12, -8);
        tab.parent.paintEntireComponent (g, false);
        return image;
    };

    // The selected button's pill and bright text sit under the current view.
    const auto linesHeader = header ({}, ShapeGraph::lines);
    const auto mapHeader = header ({}, ShapeGraph::map);
    // x 229 lies on the lines button (206 to 252) and x 275 on the map button (252 to 298), both 3
    // px down.
    EXPECT_TRUE (sameColour (linesHeader.getPixelAt (229, 3), shapegraph::selectedButtonColour, 2));
    EXPECT_FALSE (sameColour (linesHeader.getPixelAt (275, 3), shapegraph::selectedButtonColour, 2));
    EXPECT_TRUE (sameColour (mapHeader.getPixelAt (275, 3), shapegraph::selectedButtonColour, 2));
    EXPECT_FALSE (sameColour (mapHeader.getPixelAt (229, 3), shapegraph::selectedButtonColour, 2));

    // The legend's HIGHS entry ends flush with the right edge; its swatch is amber.
    auto rightmostInk = [] (const juce::Image& image)
    {
        // This scans columns from the right and returns the first one with a pixel above alpha
        // 100, or -1 if there is none.
        for (int x = image.getWidth() - 1; x >= 0; --x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 100)
                    return x;

        return -1;
    };

    const auto font = makeUiFont (10.0f, true, 1.2f);
    // The legend keeps room for a two-digit kHz value: its ink ends short of the edge by the extra
    // width that "00.0" takes compared with "3.0".
    const float reserved = ShapeGraph::tabularWidth (font, "HIGHS > 00.0 kHz") - ShapeGraph::tabularWidth (font, "HIGHS > 3.0 kHz");
    EXPECT_NEAR ((float) rightmostInk (linesHeader), 676.0f - 1.0f - reserved, 3.0f) << "space kept for a wider value";

    // Frozen: "Tail frozen" in place of the two readouts, so the header changes but not its legend.
    TailShape frozen;
    frozen.frozen = true;
    const auto frozenHeader = header (frozen, ShapeGraph::lines);
    // The left 200 px hold the readouts and must differ. From x 300 on, the legend must match
    // exactly.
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
    // The default shape's span sets how old a live entry may be.
    const double span = tab.graph.buildModel (tab.graph.plotRect).span;
    const double now = 100.0;

    // The first onset is exactly span seconds old, the second is just newer than that, and the
    // third is recent.
    analyser.onsets = { { now - span, 1.0f }, { now - span + 0.01, 0.5f }, { now - 0.1, 0.8f } };
    // The dot that is 30 s old lies beyond the span and is left out.
    analyser.levelDots = { { now - 30.0, 0.2f }, { now - 1.0, 0.3f } };
    analyser.displayBands[7] = 0.4f;

    tab.graph.update (now, analyser);
    ASSERT_EQ (tab.graph.onsets.size(), 2u) << "an entry exactly span seconds old is left out";
    EXPECT_EQ (tab.graph.onsets[0].value, 0.5f);
    ASSERT_EQ (tab.graph.levelDots.size(), 1u);
    EXPECT_EQ (tab.graph.bands[7], 0.4f);
    EXPECT_TRUE (tab.graph.liveShown);
    EXPECT_EQ (tab.graph.lastUpdateTime, now);
    // Taking in live data does not mark the graph itself for repainting.
    EXPECT_FALSE (tab.repaintPending()) << "the graph itself is not redrawn for live data";

    analyser.reset();
    // Once the analyser has been emptied, the lists clear and nothing is shown.
    tab.graph.update (now + 0.033, analyser);
    EXPECT_TRUE (tab.graph.onsets.empty());
    EXPECT_FALSE (tab.graph.liveShown);

    // Frozen: the bands stay live but no onsets or dots are taken.
    TailShape frozen;
    frozen.frozen = true;
    tab.graph.setShape (frozen);
    tab.paint();
    // While frozen, this current onset is not taken in, but band levels still are.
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
    // The graph keeps a pointer to the analyser it was last updated with.
    tab.graph.update (now, analyser);
    EXPECT_EQ (tab.graph.activity, 0.0f) << "no frames, nothing lit";
    EXPECT_FALSE (tab.graph.liveShown);
    EXPECT_EQ (tab.graph.analyser, &analyser);

    SpectrogramFrame loud;
    loud.time = now;
    loud.peakDb = -20.0f;
    analyser.spectrogram.push_back (loud);

    int ticks = 0;

    // Each tick is 1/30 s, and the fade rises by (1/30) / 0.25 per tick, so it is about 0.93 after
    // 7 ticks and reaches 1 after 8.
    while (tab.graph.activity < 1.0f && ticks < 100)
    {
        now += 1.0 / 30.0;
        tab.graph.update (now, analyser);
        ++ticks;
    }

    EXPECT_EQ (ticks, 8) << "a quarter of a second to fade in";
    EXPECT_TRUE (tab.graph.liveShown);
    // The last active time is the frame's time, not the time of the tick.
    EXPECT_EQ (tab.graph.lastActiveTime, 50.0);

    // This jumps to where the frame is exactly span seconds old; the fade is expected to start
    // falling from here.
    now = 50.0 + span;
    tab.graph.update (now, analyser);
    // The gap since the last tick is far longer than 0.1 s, but only 0.1 s of it counts, giving 1
    // - 0.1 / 0.6.
    EXPECT_NEAR (tab.graph.activity, 1.0f - 0.1f / 0.6f, 1.0e-5f) << "a long gap moves the fade by at most 0.1 s";

    ticks = 0;

    while (tab.graph.activity > 0.0f && ticks < 100)
    {
        now += 1.0 / 30.0;
        tab.graph.update (now, analyser);
        ++ticks;
    }

    // The remaining 0.833 of the fade, over 0.6 s at 1/30 s per tick, takes about 15 ticks.
    EXPECT_NEAR (ticks, 15, 1) << "0.6 s to fade out";
    EXPECT_FALSE (tab.graph.liveShown);

    // A frozen map shows nothing live.
    analyser.displayBands.fill (0.5f);
    auto frozen = withBands();
    frozen.frozen = true;
    tab.graph.setShape (frozen);
    tab.paint();
    tab.graph.update (now + 0.03, analyser);
    // When frozen in the map view, even the band levels are not taken in.
    EXPECT_EQ (tab.graph.bands[0], 0.0f);
    EXPECT_FALSE (tab.graph.liveShown);
}

//==============================================================================
TEST (ShapeGraphMotion, LinesViewDrawsTheLiveDataAndFrozenOnlyTheBars)
{
    QuarnaAudioProcessor processor;
    ScopeAnalyser analyser (processor);
    Tab tab (sceneShape());
    const double now = 20.0;

    // One onset 0.2 s ago, 20 level dots spread over the last 0.8 s, and every band at half level.
    analyser.onsets = { { now - 0.2, 0.9f } };

    for (int i = 0; i < 20; ++i)
        analyser.levelDots.push_back ({ now - 0.8 + 0.04 * i, 0.7f });

    analyser.displayBands.fill (0.5f);
    tab.graph.update (now, analyser);

    // The motion layer starts 24 px below the graph: the plot's left part is x < strip.
    const int stripX = (int) tab.graph.stripRect.getX();
    const auto live = paintMotion (tab.graph);
    EXPECT_GT (countDrawn (live, { 0, 0, stripX - 1, live.getHeight() }), 200) << "particles and dots over the plot";
    EXPECT_FALSE (tab.graph.motionDots.empty());
    // The strip on the right holds the band meter.
    EXPECT_GT (countDrawn (live, { stripX, 0, live.getWidth() - stripX, live.getHeight() }), 500) << "the band meter";

    auto frozen = sceneShape();
    frozen.frozen = true;
    tab.graph.setShape (frozen);
    tab.paint();
    // When frozen, the same analyser data gives no drawing over the plot and no dots, but the bars
    // remain.
    tab.graph.update (now, analyser);

    const auto still = paintMotion (tab.graph);
    EXPECT_EQ (countDrawn (still, { 0, 0, stripX - 1, still.getHeight() }), 0) << "no trails, flash or dots while frozen";
    EXPECT_TRUE (tab.graph.motionDots.empty());
    EXPECT_GT (countDrawn (still, { stripX, 0, still.getWidth() - stripX, still.getHeight() }), 500) << "the bars stay";
}

TEST (ShapeGraphMotion, OnsetFlashLastsFourTenthsOfASecondAfterThePredelay)
{
    QuarnaAudioProcessor processor;
    ScopeAnalyser analyser (processor);
    const auto shape = sceneShape();
    Tab tab (shape);
    const auto& model = tab.graph.buildModel (tab.graph.plotRect);
    ASSERT_TRUE (std::any_of (model.early.begin(), model.early.end(), [] (float e) { return e > 0.0f; }));

    // Places one onset so that, at the current time, it is afterPredelay seconds past the
    // predelay, and returns the flash strength for the current model.
    auto flashAt = [&] (double afterPredelay, float value = 1.0f)
    {
        const double now = 30.0;
        analyser.onsets = { { now - shape.predelayMs / 1000.0 - afterPredelay, value } };
        tab.graph.update (now, analyser);
        return tab.graph.onsetFlashStrength (tab.graph.buildModel (tab.graph.plotRect));
    };

    // For an onset of value 1, the strength fits (1 - age / 0.4)²: at 0.1 s it is 0.75², and at
    // 0.39 s it is 0.025², about 0.0006.
    EXPECT_NEAR (flashAt (0.1), 0.75f * 0.75f, 1.0e-4f);
    // An onset of value 0 flashes at 0.55 of that strength.
    EXPECT_NEAR (flashAt (0.1, 0.0f), 0.55f * 0.75f * 0.75f, 1.0e-4f);
    EXPECT_GT (flashAt (0.39), 0.0f) << "faint, but still there";
    EXPECT_LT (flashAt (0.39), 0.001f);
    // At 0.4 s and later, the flash is gone.
    EXPECT_EQ (flashAt (0.4), 0.0f);
    EXPECT_EQ (flashAt (0.41), 0.0f);
    EXPECT_EQ (flashAt (-0.01), 0.0f) << "not before the early reflections arrive";

    // The flash lights the early area in white.
    flashAt (0.05);
    juce::Image image (juce::Image::ARGB, 700, 180, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        // Drawing the flash at 0.05 s must put down more than 100 pixels.
        tab.graph.drawOnsetFlash (g, tab.graph.buildModel (tab.graph.plotRect));
    }
    EXPECT_GT (countDrawn (image, image.getBounds()), 100);

    // Frozen, nothing flashes.
    auto frozen = shape;
    frozen.frozen = true;
    tab.graph.setShape (frozen);
    tab.paint();
    // A frozen shape reports no flash strength.
    EXPECT_EQ (flashAt (0.1), 0.0f);
}

TEST (ShapeGraphMotion, RidingDotsFollowTheEnvelopeUntilItFades)
{
    QuarnaAudioProcessor processor;
    ScopeAnalyser analyser (processor);
    Tab tab (sceneShape());
    const auto& model = tab.graph.buildModel (tab.graph.plotRect);

    // The age at which the highs' envelope falls to 0.005.
    float fade = 0.0f;

    // Searches in 0.5 ms steps, starting from 50 ms, for the first age at which the highs band
    // level falls to 0.005 or below.
    for (float age = 0.05f; age < model.span; age += 0.0005f)
        if (tab.graph.bandLevelAt (model, 2, age) <= 0.005f)
        {
            fade = age;
            break;
        }

    ASSERT_GT (fade, 0.1f);

    // Motion dots are gathered while the layer paints, so each probe paints the layer after the
    // update.
    auto dotsAt = [&] (float age)
    {
        const double now = 40.0;
        // An onset of value 0, so its dot starts at 0.55.
        analyser.onsets = { { now - (double) age, 0.0f } };
        tab.graph.update (now, analyser);
        paintMotion (tab.graph);
        return tab.graph.motionDots;
    };

    const auto before = dotsAt (fade - 0.002f);
    const auto highs = std::find_if (before.begin(), before.end(), [] (const auto& d) { return d.band == 2; });
    ASSERT_NE (highs, before.end());
    // Just before the fade, the highs dot is still at least 0.15 of its starting intensity.
    EXPECT_GE (highs->intensity, 0.55f * 0.15f - 1.0e-6f) << "never below 0.15 of its start";
    // The dot rides the highs band level: y is measured up from the plot's bottom, and x is the
    // onset's age on the warped axis.
    EXPECT_NEAR (highs->y, model.area.getBottom() - model.area.getHeight() * tab.graph.bandLevelAt (model, 2, fade - 0.002f), 1.0e-3f);
    EXPECT_NEAR (highs->x, model.xForTime (fade - 0.002f), 1.0e-3f);

    const auto after = dotsAt (fade);
    // From the fade age onward, the highs dot is gone.
    EXPECT_TRUE (std::none_of (after.begin(), after.end(), [] (const auto& d) { return d.band == 2; }));
}

TEST (ShapeGraphMotion, SpritesAreDrawnOnceAndAgainAtANewScale)
{
    QuarnaAudioProcessor processor;
    ScopeAnalyser analyser (processor);
    Tab tab (sceneShape());
    // Two onsets within the span, so dots get painted.
    analyser.onsets = { { 49.7, 0.4f }, { 49.9, 1.0f } };
    tab.graph.update (50.0, analyser);

    paintMotion (tab.graph, 1.0f);
    // spritesDrawn counts sprites that were rendered rather than stamped.
    const int first = tab.graph.spritesDrawn;
    EXPECT_GT (first, 0);
    EXPECT_EQ (tab.graph.spriteScale, 1.0f);

    paintMotion (tab.graph, 1.0f);
    EXPECT_EQ (tab.graph.spritesDrawn, first) << "stamped from the stored sprites";

    paintMotion (tab.graph, 2.0f);
    EXPECT_EQ (tab.graph.spriteScale, 2.0f);
    // A new scale redraws the sprites at the new device resolution.
    EXPECT_GT (tab.graph.spritesDrawn, first) << "drawn again at the new device resolution";

    // Each sprite covers its glow radius plus a pixel, in device pixels, around the centre.
    int valid = 0;

    for (size_t i = 0; i < tab.graph.dotSprites.size(); ++i)
    {
        const auto& sprite = tab.graph.dotSprites[i];

        if (! sprite.isValid())
            continue;

        ++valid;
        // Sprites come in groups of four per size class within each band's range, and sizes run
        // from 0.15 for class 0 to 1.0 for class 23.
        const int sizeClass = (int) (i % (size_t) ShapeGraph::spritesPerBand) / 4;
        const float size = (float) sizeClass * 0.85f / 23.0f + 0.15f;
        // The half-width in device pixels is the glow radius, 1.5 + 4.5 × size, plus 1 px, times
        // the last paint's scale of 2, rounded up. Class 0 gives ceil(3.175 × 2) = 7 and a 15 px
        // sprite; class 23 gives 14 and a 29 px sprite.
        const int n = (int) std::ceil ((1.5f + 4.5f * size + 1.0f) * 2.0f);
        EXPECT_EQ (sprite.getWidth(), 2 * n + 1) << i;
        EXPECT_EQ (sprite.getHeight(), 2 * n + 1) << i;
    }

    EXPECT_GT (valid, 0);
}

TEST (ShapeGraphMotion, OneRepaintClearsTheLayerAfterItGoesQuiet)
{
    QuarnaAudioProcessor processor;
    ScopeAnalyser analyser (processor);
    Tab tab;
    const double span = tab.graph.buildModel (tab.graph.plotRect).span;
    double now = 10.0;
    // A single onset at the start, with ticks of 1/30 s running past the end of the span.
    analyser.onsets = { { now, 1.0f } };

    int quietTick = -1, repaintsAfterQuiet = 0;

    for (int tick = 0; tick < 400; ++tick)
    {
        now += 1.0 / 30.0;
        // motionRepaints counts repaint requests for the layer, so the difference across a tick is
        // what that update asked for.
        const int before = tab.graph.motionRepaints;
        tab.graph.update (now, analyser);
        const int asked = tab.graph.motionRepaints - before;

        if (quietTick < 0 && ! tab.graph.liveShown)
        {
            quietTick = tick;
            // The first quiet tick still asks for one repaint, to clear what the layer last drew.
            // That tick comes no sooner than span seconds after the onset.
            EXPECT_EQ (asked, 1) << "the repaint that clears";
            EXPECT_GE (now - 10.0, span);
        }
        else if (quietTick >= 0)
        {
            repaintsAfterQuiet += asked;
        }
        else
        {
            EXPECT_EQ (asked, 1) << "every tick while live";
        }
    }

    EXPECT_GT (quietTick, 0);
    // After that, the layer asks for nothing more.
    EXPECT_EQ (repaintsAfterQuiet, 0);
}

TEST (ShapeGraphMotion, EchoParticlesAreTheSameForTheSameDotsAndTime)
{
    QuarnaAudioProcessor processor;
    ScopeAnalyser analyser (processor);
    Tab tab (sceneShape());
    const double now = 60.0;

    // 25 level dots over the last 1.2 s, at rising levels.
    for (int i = 0; i < 25; ++i)
        analyser.levelDots.push_back ({ now - 1.2 + 0.04 * i, 0.3f + 0.02f * (float) i });

    tab.graph.update (now, analyser);
    const auto a = paintMotion (tab.graph);
    const auto b = paintMotion (tab.graph);
    EXPECT_GT (countDrawn (a, a.getBounds()), 200);
    // Two paints at the same time and with the same data must produce identical pixels.
    EXPECT_EQ (hashPixels (a), hashPixels (b));

    tab.graph.update (now + 0.1, analyser);
    // 0.1 s later, the particles have moved.
    EXPECT_NE (hashPixels (paintMotion (tab.graph)), hashPixels (a)) << "the particles move on with time";
}

TEST (ShapeGraphMotion, DensitySetsTheParticles)
{
    // The count is round(density^1.3 × 420), held at 420 from density 1 up. Particle size is 3 at
    // density 0, 2 at 0.25 and 1 from 0.55 up. Brightness is 3 / sqrt(count + 3), so it is 1 with
    // no echoes. For density 0.25, 0.25^1.3 is about 0.165, giving 69 echoes and a brightness of 3
    // / sqrt(72), about 0.35.
    const struct { float density; int count; int size; float brightness; } cases[] = {
        { 0.0f, 0, 3, 1.0f },
        { 0.25f, (int) std::lround (std::pow (0.25f, 1.3f) * 420.0f), 2, 3.0f / std::sqrt ((float) std::lround (std::pow (0.25f, 1.3f) * 420.0f) + 3.0f) },
        { 0.55f, (int) std::lround (std::pow (0.55f, 1.3f) * 420.0f), 1, 3.0f / std::sqrt ((float) std::lround (std::pow (0.55f, 1.3f) * 420.0f) + 3.0f) },
        { 1.0f, 420, 1, 3.0f / std::sqrt (423.0f) },
        { 7.0f, 420, 1, 3.0f / std::sqrt (423.0f) },
    };

    for (const auto& c : cases)
    {
        const auto d = ShapeGraph::echoDensity (c.density);
        EXPECT_EQ (d.echoCount, c.count) << c.density;
        EXPECT_EQ (d.particleSize, c.size) << c.density;
        EXPECT_NEAR (d.brightness, c.brightness, 1.0e-6f) << c.density;
        // Glow gain goes from 0.9 at density 0 up to 1.3 from density 1 on.
        EXPECT_NEAR (d.glowGain, std::min (c.density, 1.0f) * 0.4f + 0.9f, 1.0e-6f) << c.density;
    }

    // 3 / sqrt(423) is about 0.146.
    EXPECT_NEAR (ShapeGraph::echoDensity (1.0f).brightness, 0.146f, 0.001f);
}

TEST (ShapeGraphMotion, GlowGridSplatsAndBlurs)
{
    const int gw = 6, gh = 5;
    // Each cell holds four floats: index 3 is the weight and index 1 is the green channel.
    std::vector<float> grid ((size_t) (gw * gh * 4), 0.0f);

    // A splat at (2.25, 1.5) with weight 2 is shared over four cells, split 0.75 and 0.25 across x
    // and 0.5 and 0.5 across y, so cell (2, 1) gets 0.75 × 0.5 × 2 = 0.75.
    EXPECT_TRUE (ShapeGraph::splatGlow (grid, gw, gh, 2.25f, 1.5f, 2.0f, 1.0f, 0.5f, 0.0f));
    auto weightAt = [&] (const std::vector<float>& g, int x, int y) { return g[(size_t) ((y * gw + x) * 4 + 3)]; };
    EXPECT_FLOAT_EQ (weightAt (grid, 2, 1), 0.75f * 0.5f * 2.0f);
    EXPECT_FLOAT_EQ (weightAt (grid, 3, 1), 0.25f * 0.5f * 2.0f);
    EXPECT_FLOAT_EQ (weightAt (grid, 2, 2), 0.75f * 0.5f * 2.0f);
    // The green channel is the weight times the colour's green value of 0.5.
    EXPECT_FLOAT_EQ (grid[(size_t) ((1 * gw + 2) * 4 + 1)], 0.75f * 0.5f * 2.0f * 0.5f) << "green carries its share";

    // The test expects false for points outside x in [0, 5) and y in [0, 4), so each accepted
    // splat has its 2 × 2 cells inside the grid.
    for (const auto& outside : { juce::Point<float> (-0.1f, 1.0f), juce::Point<float> (5.0f, 1.0f), juce::Point<float> (1.0f, 4.0f) })
        EXPECT_FALSE (ShapeGraph::splatGlow (grid, gw, gh, outside.x, outside.y, 1.0f, 1.0f, 1.0f, 1.0f));

    std::vector<float> blurred;
    // Each inner cell becomes the mean of the 3 × 3 block around it, while border cells stay at 0.
    ShapeGraph::boxBlur3 (grid, blurred, gw, gh);
    float total = 0.0f;

    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x)
        {
            if (x == 0 || y == 0 || x == gw - 1 || y == gh - 1)
            {
                EXPECT_EQ (weightAt (blurred, x, y), 0.0f) << "the border stays empty";
            }

            total += weightAt (blurred, x, y);
        }

    // Around (2, 2), the block holds all four splat cells, whose weights sum to 0.75 + 0.25 + 0.75
    // + 0.25 = 2, so the mean is 2 / 9.
    EXPECT_NEAR (weightAt (blurred, 2, 2), 2.0f / 9.0f, 1.0e-6f) << "the mean of the nine cells around it";
    EXPECT_GT (total, 0.0f);
}

TEST (ShapeGraphMotion, BandMeterFillsTheRoomLeftOfTheScaleBar)
{
    Tab tab;
    // Every band at full level.
    tab.graph.bands.fill (1.0f);

    juce::Image image (juce::Image::ARGB, 700, 180, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        tab.graph.drawBandMeter (g);
    }

    const auto bar = tab.graph.scaleBarRect;
    const int stripX = (int) tab.graph.stripRect.getX();
    const int midY = (int) bar.getCentreY();
    // The first 4 px of the strip stay empty, and from stripX + 5 to 2 px short of the scale bar
    // every pixel of the middle row is drawn.
    EXPECT_EQ (countDrawn (image, { stripX, midY, 4, 1 }), 0);
    EXPECT_EQ (countDrawn (image, { stripX + 5, midY, (int) bar.getX() - 2 - stripX - 5, 1 }), (int) bar.getX() - 2 - stripX - 5);

    // The whole scale bar is lit, in its cells' colours lightened towards white.
    EXPECT_EQ (countDrawn (image, bar.toNearestInt().reduced (0, 1)), bar.toNearestInt().reduced (0, 1).getWidth() * bar.toNearestInt().reduced (0, 1).getHeight());
    // The top pixel of the lit bar has red above 0xf2.
    const auto top = image.getPixelAt ((int) bar.getCentreX(), (int) bar.getY() + 1);
    EXPECT_GT (top.getRed(), 0xf2) << "the highs' amber moved towards white";

    tab.graph.bands.fill (0.0f);
    juce::Image empty (juce::Image::ARGB, 700, 180, true, juce::SoftwareImageType());
    {
        juce::Graphics g (empty);
        tab.graph.drawBandMeter (g);
    }
    // With all bands at 0, nothing at all is drawn.
    EXPECT_EQ (countDrawn (empty, empty.getBounds()), 0);
}

TEST (ShapeGraphMotion, LiveMapWithoutFramesIsTheBasePictureFaded)
{
    QuarnaAudioProcessor processor;
    ScopeAnalyser analyser (processor);
    Tab tab (withBands(), ShapeGraph::map);
    analyser.displayBands[10] = 0.5f; // something live, so the layer paints
    tab.graph.update (70.0, analyser);
    ASSERT_TRUE (tab.graph.liveShown);
    // With no spectrogram frames, activity is still 0.
    ASSERT_EQ (tab.graph.activity, 0.0f);

    paintMotion (tab.graph);
    const auto& base = tab.graph.mapImage;
    // The overlay is the map picture redrawn by the live layer, at the same size as the base
    // picture.
    const auto& live = tab.graph.overlayImage;
    ASSERT_TRUE (live.isValid());
    ASSERT_EQ (live.getBounds(), base.getBounds());

    int off = 0;

    for (int y = 0; y < base.getHeight(); y += 3)
        for (int x = 0; x < base.getWidth(); x += 3)
            off += sameColour (base.getPixelAt (x, y), live.getPixelAt (x, y), 2) ? 0 : 1;

    // Sampling every third pixel in each direction.
    EXPECT_EQ (off, 0) << "activity 0 shows the base picture";

    // Loud input lights the map above the faded base.
    double now = 70.0;

    for (int i = 0; i < 30; ++i)
    {
        SpectrogramFrame frame;
        frame.time = now;
        // 30 frames at -10 dB in every band, one per tick, which is enough to bring activity up to
        // 1.
        std::fill (std::begin (frame.bandDb), std::end (frame.bandDb), -10.0f);
        frame.peakDb = -10.0f;
        analyser.spectrogram.push_back (frame);
        now += 1.0 / 30.0;
        tab.graph.update (now, analyser);
    }

    EXPECT_EQ (tab.graph.activity, 1.0f);
    paintMotion (tab.graph);

    auto brightness = [] (const juce::Image& image, int x)
    {
        float sum = 0.0f;

        for (int y = 0; y < image.getHeight(); ++y)
            sum += image.getPixelAt (x, y).getBrightness();

        return sum;
    };

    // A column a quarter of the way across, inside the tail.
    const int column = base.getWidth() / 4;
    EXPECT_GT (brightness (live, column), brightness (base, column) + 5.0f) << "a column of the tail lit by the input";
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

    // The reference images live in the source tree.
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

        // A failing picture is saved into the build folder's snapshot-failures directory so it can
        // be inspected.
        if (! snapshots::withinTolerance (d))
            snapshots::savePng (drawn, juce::File (QUARNA_BINARY_DIR).getChildFile ("snapshot-failures").getChildFile (name));

        EXPECT_TRUE (snapshots::withinTolerance (d)) << name << ": mean channel difference " << d.meanChannelDifference
                                                     << ", pixels off " << d.fractionOfPixelsOff * 100.0 << " %";
    }
}

TEST (ShapeGraphSnapshots, LiveLayerMatchesTheReferences)
{
    // Drums through the processor, the analyser and the live layer, as the snapshot tool draws them.
    const struct { const char* scene; ShapeGraph::View view; } cases[] = {
        { "default", ShapeGraph::lines },
        { "hall", ShapeGraph::map },
    };

    const auto folder = juce::File (QUARNA_SOURCE_DIR).getChildFile ("tests/ui/reference");

    for (const auto& c : cases)
    {
        const auto& scenes = snapshots::shapeScenes();
        const auto scene = std::find_if (scenes.begin(), scenes.end(), [&] (const auto& s) { return juce::String (s.name) == c.scene; });
        ASSERT_NE (scene, scenes.end());

        // Live references use the same file name with a "live_" prefix.
        const auto name = "live_" + snapshots::shapeFileName (*scene, c.view, 1.0f);
        const auto drawn = snapshots::renderShapeGraphLive (snapshots::makeSceneShape (*scene), c.view, 1.0f);
        const auto reference = snapshots::loadPng (folder.getChildFile (name));
        ASSERT_TRUE (reference.isValid()) << "missing reference " << name;

        const auto d = snapshots::compareImages (drawn, reference);

        if (! snapshots::withinTolerance (d))
            snapshots::savePng (drawn, juce::File (QUARNA_BINARY_DIR).getChildFile ("snapshot-failures").getChildFile (name));

        EXPECT_TRUE (snapshots::withinTolerance (d)) << name << ": mean channel difference " << d.meanChannelDifference
                                                     << ", pixels off " << d.fractionOfPixelsOff * 100.0 << " %";

        // Without the live layer the picture differs: the reference does show live audio.
        const auto still = snapshots::renderShapeGraph (snapshots::makeSceneShape (*scene), c.view, 1.0f);
        // The same scene rendered without the live layer must fall outside the tolerance of the
        // live reference.
        EXPECT_FALSE (snapshots::withinTolerance (snapshots::compareImages (still, reference))) << name;
    }
}
