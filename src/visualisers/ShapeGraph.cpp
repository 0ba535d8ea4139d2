/*
 * Draws the decay-shape graph of a TailShape in two views: lines, with per-band decay curves and
 * an early part, and map, a rendered image of the model. Both sit over a rounded panel with a time
 * grid, a dB scale and view buttons. Geometry comes from buildModel over plotRect, which paint
 * sets. setShape and resized drop the model and map image so they are built again. A Motion
 * component, kept as the graph's sibling just above it over the panel, carries the live layer;
 * update feeds it from a ScopeAnalyser each tick and repaints it only while something is live or
 * was live the tick before.
 */
#include "visualisers/ShapeGraph.h"

#include "framework/ui/PaintHelpers.h"
#include "framework/ui/PixelAlignedCache.h"
#include "visualisers/ShapeGraphTheme.h"

#include <algorithm>
#include <cmath>

using namespace shapegraph;

//==============================================================================
ShapeGraph::Motion::Motion (ShapeGraph& o)
    : owner (&o)
{
    // The live layer takes no clicks, so mouse events reach the graph beneath it; it stays hidden
    // until placeMotion shows it along with the graph.
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

//==============================================================================
ShapeGraph::ShapeGraph()
{
    setCachedComponentImage (new lkv::PixelAlignedCache (*this));
}

ShapeGraph::~ShapeGraph() = default;

void ShapeGraph::setShape (const TailShape& newShape)
{
    // An equal shape returns early, so setting it again neither drops the model nor forces a
    // repaint.
    if (newShape == shape)
        return;

    shape = newShape;
    // The model and map image depend on the shape; clearing both makes the next paint rebuild
    // them.
    model.reset();
    mapImage = {};
    repaint();
}

void ShapeGraph::setView (View newView)
{
    // Unlike a click on the buttons, setView never calls onViewChange.
    if (newView == view)
        return;

    view = newView;
    repaint();
}

void ShapeGraph::mouseUp (const juce::MouseEvent& e)
{
    // The buttons sit side by side, lines at viewButtonsX and map one button width to its right;
    // each test is half-open, so a point on their shared edge counts as map.
    for (const auto v : { lines, map })
    {
        const float left = viewButtonsX + (v == map ? viewButtonWidth : 0.0f);
        const bool inside = e.position.x >= left && e.position.x < left + viewButtonWidth
                         && e.position.y >= viewButtonsY && e.position.y < viewButtonsY + viewButtonHeight;

        if (! inside)
            continue;

        // A click on the current view's button is consumed without a repaint or callback.
        if (v != view)
        {
            view = v;
            repaint();

            if (onViewChange != nullptr)
                onViewChange (v);
        }

        return;
    }
}

//==============================================================================
void ShapeGraph::resized()
{
    placeMotion();
    bands.fill (0.0f);
    // With plotRect cleared, update sees no plot and clears live data until the next paint lays
    // the plot out again.
    plotRect = {};
    model.reset();
    mapImage = {};
}

// Moving, showing, hiding or re-parenting the graph all need the live layer to follow it.
void ShapeGraph::moved()                  { placeMotion(); }
void ShapeGraph::visibilityChanged()      { placeMotion(); }
void ShapeGraph::parentHierarchyChanged() { placeMotion(); }

void ShapeGraph::placeMotion()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
    {
        // A graph taken out of its parent takes its live layer along, so the layer never
        // lingers over a parent that no longer holds the graph.
        if (auto* oldParent = motion.getParentComponent())
            oldParent->removeChildComponent (&motion);

        return;
    }

    // Index + 1 puts the layer directly above the graph in its parent's order, so it draws over
    // the graph but under later siblings.
    if (motion.getParentComponent() != parent)
        parent->addChildComponent (motion, parent->getIndexOfChildComponent (this) + 1);

    // The layer takes the graph's bounds in parent coordinates minus panelTop at the top, with
    // height floored at 0 for a graph shorter than that.
    motion.setBounds (getX(), getY() + (int) panelTop, getWidth(), std::max (getHeight() - (int) panelTop, 0));
    motion.setVisible (isVisible());
}

//==============================================================================
void ShapeGraph::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    drawDecayReadouts (g);
    drawViewButtons (g);
    drawLegend (g);

    const float panelHeight = std::max (H - panelTop, 0.0f);
    const juce::Rectangle<float> panel (0.0f, panelTop, W, panelHeight);
    fillPanel (g, panel, panelRadius, panelColour);

    {
        juce::Graphics::ScopedSaveState saved (g);

        juce::Path clip;
        // The clip is the panel inset by 1 px with 5 px corners, so plot content stays inside the
        // border drawn after the clip is restored.
        clip.addRoundedRectangle (1.0f, panelTop + 1.0f, std::max (W - 2.0f, 0.0f), std::max (panelHeight - 2.0f, 0.0f), 5.0f);
        g.reduceClipRegion (clip);

        const float w2 = std::max (W - 2.0f, 0.0f);
        // The plot leaves 24 px of the panel unused (18 then 6, each floored at 0); for example, a
        // 200 px panel gives a 176 px plot.
        const float plotHeight = std::max (std::max (panelHeight - 18.0f, 0.0f) - 6.0f, 0.0f);
        // plotMargin is reserved at the right; a panel narrower than it gets a zero-width plot,
        // which update treats as no plot.
        const float plotWidth = w2 - std::min (w2, plotMargin);

        stripRect = { w2 - (stripWidth - 1.0f), panelTop + 1.0f, stripWidth, panelHeight - 2.0f };

        if (! stripRect.isEmpty())
        {
            g.setColour (juce::Colours::black.withAlpha (0.22f));
            g.fillRect (stripRect);
            g.setColour (juce::Colours::white.withAlpha (0.07f));
            g.drawVerticalLine ((int) stripRect.getX(), stripRect.getY(), stripRect.getBottom());
        }

        // Storing plotRect here lets update build the same model outside paint.
        plotRect = { 1.0f, plotTop, plotWidth, plotHeight };
        const auto& m = buildModel (plotRect);

        if (view == map)
        {
            // The map image is rendered once and kept until setShape or resized clears it; a model
            // without bands is never rendered.
            if (! mapImage.isValid() && m.hasBands)
                renderMap (m);

            if (mapImage.isValid())
            {
                g.setOpacity (1.0f); // images are drawn at the current colour's opacity
                g.drawImageAt (mapImage, (int) m.area.getX(), (int) m.area.getY());
            }

            drawCrossoverLines (g, m.area);
        }

        // The grid gets the whole panel, so its lines span the panel's height and not only the
        // plot.
        drawTimeGrid (g, m, panel);

        if (view == lines)
            drawLines (g, m);
        else
            drawDecayContour (g, m);

        drawScaleBar (g, w2 + 1.0f - 18.0f, plotHeight);
    }

    drawInsetWell (g, panel, panelRadius);
}

//==============================================================================
void ShapeGraph::drawLines (juce::Graphics& g, const Model& m) const
{
    if (m.area.isEmpty())
        return;

    // All fills go first, so the strokes below sit on top of all three.
    fillCurve (g, m, m.tail, midsColour, 0.22f);
    fillCurve (g, m, m.lows, lowsColour, 0.10f);
    fillCurve (g, m, m.highs, highsColour, 0.12f);

    juce::Path early;
    earlyPath (early, m);

    if (! early.isEmpty())
    {
        // The early part is filled as a closed copy but stroked open, so no stroke runs along the
        // baseline.
        auto closed = early;
        closed.closeSubPath();
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.fillPath (closed);
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.strokePath (early, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    const juce::PathStrokeType curveStroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (lowsColour.withAlpha (0.9f));
    g.strokePath (curvePath (m, m.lows, false), curveStroke);
    g.setColour (highsColour.withAlpha (0.9f));
    g.strokePath (curvePath (m, m.highs, false), curveStroke);
    g.setColour (midsColour);
    g.strokePath (curvePath (m, m.tail, false), curveStroke);

    // A frozen tail gets no dB scale, since its curves are drawn flat, not by level.
    if (! shape.frozen)
        drawDbScale (g, m.area);
}

void ShapeGraph::fillCurve (juce::Graphics& g, const Model& m, const std::vector<float>& env, juce::Colour colour, float alpha) const
{
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (alpha), 0.0f, m.area.getY(),
                                             colour.withAlpha (0.0f), 0.0f, m.area.getBottom(), false));
    g.fillPath (curvePath (m, env, true));
}

juce::Path ShapeGraph::curvePath (const Model& m, const std::vector<float>& env, bool closed) const
{
    const float bottom = m.area.getBottom();
    const float height = m.area.getHeight();

    juce::Path p;
    p.startNewSubPath (m.area.getX(), bottom);
    bool risen = false;

    for (size_t i = 0; i < env.size() && i < m.times.size(); ++i)
    {
        // A frozen tail holds its level: flat at 0.85 of the height once it has started.
        const float level = shape.frozen ? (env[i] > 0.0f ? 0.85f : 0.0f)
                                         : levelToUnit (std::sqrt (std::max (env[i] / m.peak, 0.0f)));
        p.lineTo (m.xForTime (m.times[i]), bottom - height * level);

        // An open curve ends at the first point that falls to 0.002 or below after having risen
        // above it, keeping that point, so the stroke stops where the decay reaches the floor.
        if (! closed)
        {
            if (level > 0.002f)
                risen = true;
            else if (risen)
                break;
        }
    }

    // A closed curve runs to the bottom right, so the fill spans the full width even where the
    // envelope is shorter.
    if (closed)
    {
        p.lineTo (m.area.getRight(), bottom);
        p.closeSubPath();
    }

    return p;
}

void ShapeGraph::earlyPath (juce::Path& out, const Model& m) const
{
    out.clear();

    if (shape.frozen)
        return;

    // The shorter of the two arrays bounds the scan, so mismatched sizes never index past either.
    const int count = (int) std::min (m.early.size(), m.times.size());
    int first = -1, last = -1;

    auto levelAt = [&m] (int i) { return levelToUnit (std::sqrt (std::max (m.early[(size_t) i] / m.peak, 0.0f))); };

    for (int i = 0; i < count; ++i)
    {
        if (levelAt (i) > 0.002f)
        {
            if (first < 0)
                first = i;

            last = i;
        }
    }

    if (first < 0)
        return;

    const float bottom = m.area.getBottom();
    // The path starts and ends one point outside the run above the floor, clamped to the array;
    // for example, count 10 with points 3..5 above the floor draws points 2..6.
    const int s = std::max (first - 1, 0);
    const int e = std::min (last + 1, count - 1);

    out.startNewSubPath (m.xForTime (m.times[(size_t) s]), bottom);

    for (int i = s; i <= e; ++i)
        out.lineTo (m.xForTime (m.times[(size_t) i]), bottom - m.area.getHeight() * levelAt (i));

    out.lineTo (m.xForTime (m.times[(size_t) e]), bottom);
}

void ShapeGraph::drawDbScale (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto font = plainFont (9.5f);
    g.setFont (font);

    for (const int d : { -12, -24, -36, -48 })
    {
        const juce::String text = juce::String (d) + " dB";
        // Marks use the curves' own mapping, so they line up with curve levels: -12 dB is an
        // amplitude of 10^(-0.6) ≈ 0.251, passed through levelToUnit.
        const float y = area.getBottom() - area.getHeight() * levelToUnit (std::pow (10.0f, (float) d / 20.0f));

        if (area.getWidth() > 0.0f)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 9));
            // The y position is snapped to a whole pixel so the 1 px line stays sharp.
            g.fillRect (juce::Rectangle<float> (area.getX(), (float) (int) y, area.getWidth(), 1.0f));
        }

        const float w = font.getStringWidthFloat (text) + 8.0f;
        // Labels sit 4 px in from the plot's right edge, centred on their line, over a mostly
        // opaque backing that hides the curves beneath.
        const juce::Rectangle<float> box (area.getRight() - w - 4.0f, y - 6.0f, w, 12.0f);
        g.setColour (panelColour.withAlpha ((juce::uint8) 217));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (dimTextColour);
        g.drawText (text, box, juce::Justification::centred, false);
    }
}

std::vector<ShapeGraph::TimeTick> ShapeGraph::timeGridTicks (double span)
{
    // The step grows with span: 5 s above 20 s, 2 s above 8 s, 1 s above 3 s, else 0.5 s. Ticks
    // run from one step to strictly below span, so neither 0 nor the end is marked; for example,
    // span 10 gives 2, 4, 6 and 8 s.
    const double step = span > 20.0 ? 5.0 : span > 8.0 ? 2.0 : span > 3.0 ? 1.0 : 0.5;
    std::vector<TimeTick> ticks;

    for (int k = 1; (double) k * step < span; ++k)
    {
        const double t = (double) k * step;
        // Half-second steps get one decimal, as in "1.5s"; whole steps get none.
        ticks.push_back ({ t, (step < 1.0 ? juce::String (t, 1) : juce::String (t)) + "s" });
    }

    return ticks;
}

void ShapeGraph::drawTimeGrid (juce::Graphics& g, const Model& m, juce::Rectangle<float> area) const
{
    g.setFont (plainFont (10.0f));

    for (const auto& tick : timeGridTicks (m.span))
    {
        const float x = m.xForTime ((float) tick.seconds);

        // Grid lines need more than 2 px of height; labels are drawn regardless.
        if (area.getY() + 1.0f < area.getBottom() - 1.0f)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 10));
            g.fillRect (juce::Rectangle<float> ((float) (int) x, area.getY() + 1.0f, 1.0f, area.getHeight() - 2.0f));
        }

        g.setColour (dimTextColour);
        g.drawText (tick.label, juce::Rectangle<float> (x + 4.0f, area.getY() + 4.0f, 30.0f, 12.0f),
                    juce::Justification::centredLeft, false);
    }
}

//==============================================================================
void ShapeGraph::update (double now, ScopeAnalyser& source)
{
    double dt = now - lastUpdateTime;
    // dt is held to 0..0.1 s, so a stalled tick or a clock that went back moves activity by at
    // most one 0.1 s step.
    dt = dt > 0.0 ? std::min (dt, 0.1) : 0.0;
    lastUpdateTime = now;

    const bool hasPlot = plotRect.getWidth() > 0.0f && plotRect.getHeight() > 0.0f;

    // The map view animates only with a plot and an unfrozen shape, and otherwise falls through to
    // clearLiveData; the lines view drops activity and copies data whenever a plot exists.
    if (view == map)
    {
        if (hasPlot && ! shape.frozen)
        {
            advanceMap (now, (float) dt, source);
            return;
        }
    }
    else
    {
        activity = 0.0f;

        if (hasPlot)
        {
            takeLiveData (now, source);
            return;
        }
    }

    clearLiveData();
}

void ShapeGraph::takeLiveData (double now, ScopeAnalyser& source)
{
    // Span comes from the same model paint draws, so the kept items fall within the visible time
    // range.
    const double span = buildModel (plotRect).span;

    auto copyRecent = [&] (const std::vector<TimedValue>& from, std::vector<TimedValue>& to)
    {
        to.clear();

        if (shape.frozen)
            return;

        for (const auto& v : from)
            if (now - v.time < span)
                to.push_back (v);
    };

    copyRecent (source.onsets, onsets);
    copyRecent (source.levelDots, levelDots);
    bands = source.displayBands;

    const bool live = std::any_of (bands.begin(), bands.end(), [] (float b) { return b > 0.0f; })
                   || ! onsets.empty() || ! levelDots.empty();

    // Repainting once more on the first tick after live turns false lets the layer erase what it
    // last drew; idle ticks after that cost no repaint.
    if (live || liveShown)
        repaintMotion();

    liveShown = live;
}

void ShapeGraph::advanceMap (double now, float dt, ScopeAnalyser& source)
{
    onsets.clear();
    levelDots.clear();
    bands = source.displayBands;
    analyser = &source;

    const double span = buildModel (plotRect).span;

    // Frames are scanned newest first. The scan stops at a frame already seen (at or before
    // lastActiveTime) or one older than span, and the first frame louder than -72 dB becomes
    // lastActiveTime.
    for (auto frame = source.spectrogram.rbegin(); frame != source.spectrogram.rend(); ++frame)
    {
        if (frame->time <= lastActiveTime || now - frame->time >= span)
            break;

        if (frame->peakDb > -72.0f)
        {
            lastActiveTime = frame->time;
            break;
        }
    }

    // Activity rises at 4 per second, full in 0.25 s, while an active frame lies within span, then
    // falls to 0 over 0.6 s; for example, dt 0.1 adds 0.4 or removes about 0.167.
    if (now - lastActiveTime >= span)
        activity = std::max (activity - dt / 0.6f, 0.0f);
    else
        activity = std::min (activity + 4.0f * dt, 1.0f);

    const bool live = activity > 0.0f || std::any_of (bands.begin(), bands.end(), [] (float b) { return b > 0.0f; });

    if (live || liveShown)
        repaintMotion();

    liveShown = live;
}

void ShapeGraph::repaintMotion()
{
    ++motionRepaints;
    motion.repaint();
}

void ShapeGraph::clearLiveData()
{
    activity = 0.0f;
    onsets.clear();
    levelDots.clear();
    bands.fill (0.0f);

    // As in the other paths, one last repaint erases what the layer drew while live.
    if (liveShown)
        repaintMotion();

    liveShown = false;
}
