/*
 * Draws the ducking display and, in mode 1, lets the user drag the ducking threshold. A 33 ms
 * timer polls the processor. It rebuilds a Snapshot of the ducking settings and repaints when any
 * field moves beyond float tolerance. When the record counter of processor.duckingHistory changes,
 * it copies level records either into the full history buffer (mode 1) or into four records
 * summarised as key level and gain reduction for the level readout. The mouse handlers open a
 * change gesture on a press over the threshold line, set the threshold on each drag and close the
 * gesture on release or in the destructor.
 */
#include "DuckingGraph.h"

#include "framework/ui/LookAndFeel.h"
#include "framework/ui/PaintHelpers.h"
#include "processor/PluginProcessor.h"
#include "visualisers/GraphHelpers.h"

#include <cfloat>
#include <cmath>

float duckGainToUnit (float gain) noexcept
{
    // NaN and levels of 0 or less sit on the bottom edge.
    const float dB = gain > 0.0f ? 20.0f * std::log10 (gain) : -48.0f;
    // Maps -48..0 dB linearly onto 0..1. Example: a gain of 0.5 is about -6.02 dB, giving 1 - 6.02
    // / 48 ≈ 0.875; gains above 1 clamp to 1.
    const float unit = 1.0f - dB / -48.0f;
    return unit > 0.0f ? juce::jmin (unit, 1.0f) : 0.0f;
}

bool nearlyEqual (float a, float b, float absoluteTolerance, float relativeTolerance) noexcept
{
    // Non-finite values compare exactly, so two NaN values never match and a change to or from
    // infinity always counts.
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const float difference = std::abs (a - b);
    // Either bound passes: the absolute one covers values near zero, where the relative bound
    // shrinks to nothing.
    return difference <= absoluteTolerance
        || difference <= relativeTolerance * juce::jmax (std::abs (a), std::abs (b));
}

//==============================================================================
bool DuckingGraph::Snapshot::matches (const Snapshot& other) const noexcept
{
    // With FLT_MIN absolute and FLT_EPSILON relative tolerances, only changes of about one float
    // step are ignored.
    const auto same = [] (float a, float b) { return nearlyEqual (a, b, FLT_MIN, FLT_EPSILON); };

    return same (amount, other.amount) && same (holdMs, other.holdMs) && same (swellMs, other.swellMs)
        && same (curve, other.curve) && same (everyMs, other.everyMs) && same (thresholdDb, other.thresholdDb)
        && same (ratio, other.ratio) && same (rangeDb, other.rangeDb)
        && trigger == other.trigger && noteStart == other.noteStart && level == other.level;
}

DuckingGraph::Snapshot DuckingGraph::readSnapshot (const QuarnaAudioProcessor& p)
{
    Snapshot s;
    // A switched-off ducker stores -0.5 instead of the amount, so toggling the switch changes the
    // snapshot and repaints even when the amount is unchanged.
    s.amount = p.rawValue (rawParam::duckon) > 0.5f ? p.rawValue (rawParam::ducking) : -0.5f;
    s.holdMs = p.effectiveDuckHoldMs();
    s.swellMs = p.effectiveDuckSwellMs();
    s.curve = p.rawValue (rawParam::duckcurve);
    s.everyMs = p.duckEveryMs();
    s.thresholdDb = p.rawValue (rawParam::duckthresh);
    s.ratio = p.rawValue (rawParam::duckratio);
    s.rangeDb = p.rawValue (rawParam::duckrange);
    s.trigger = p.getDuckKeyMode();
    s.noteStart = p.isDuckNoteStartMode();
    s.level = p.isDuckLevelMode();
    return s;
}

juce::Rectangle<float> DuckingGraph::plotArea (float W, float H) noexcept
{
    // Margins of 10 px at the sides and 8 px at the top; the height loses 16 px and then 12 px,
    // each step floored at 0. Example: a 200 x 100 graph gives a 180 x 72 plot at (10, 8).
    return { 10.0f, 8.0f, juce::jmax (W - 20.0f, 0.0f), juce::jmax (juce::jmax (H - 16.0f, 0.0f) - 12.0f, 0.0f) };
}

//==============================================================================
DuckingGraph::DuckingGraph (QuarnaAudioProcessor& owner, int graphMode)
    : processor (owner), mode (graphMode)
{
    // Starting from the current counter means the first poll copies nothing until a new record
    // arrives.
    lastRecordCount = (std::uint32_t) processor.duckingHistory.recordCount.load();

    if (mode == 1)
    {
        // Mode 1 starts with historyLength empty records, so the buffer has its full length before
        // the first copy.
        history.assign ((size_t) historyLength, LevelRecord {});
        historyEndCount = lastRecordCount;
    }

    // Only mode 1 takes clicks, because isOnThresholdLine accepts a position only in that mode.
    setInterceptsMouseClicks (mode == 1, false);
    startTimer (33);
}

DuckingGraph::~DuckingGraph()
{
    stopTimer();

    // A window closed in the middle of a drag must not leave the host's gesture open.
    if (dragging)
        if (auto* parameter = thresholdParameter())
            parameter->endChangeGesture();
}

//==============================================================================
void DuckingGraph::requestRepaint()
{
    ++timerRepaints;
    repaint();
}

void DuckingGraph::timerCallback()
{
    const auto current = readSnapshot (processor);

    if (! current.matches (snapshot))
    {
        snapshot = current;
        requestRepaint();
    }

    const auto& ring = processor.duckingHistory;

    if (mode == 1)
    {
        const auto count = (std::uint32_t) ring.recordCount.load();

        // An unchanged counter means no new records, so the copy and the repaint are skipped.
        if (count == lastRecordCount)
            return;

        lastRecordCount = count;
        // Restores the buffer's full length before historyLength records are copied into its raw
        // data.
        history.resize ((size_t) historyLength);

        // The counter can run ahead of the index within a block: the copy ends at the index.
        historyEndCount = (std::uint32_t) copyLatestLevelRecords (ring, history.data(), historyLength);

        // A hidden graph keeps its buffer current but asks for no repaint.
        if (isShowing())
            requestRepaint();

        return;
    }

    // The compact graph reads records only for its LEVEL readout.
    if (! processor.isDuckLevelMode())
        return;

    // Starting from the shown values means that, without new records, nothing changes and no
    // repaint follows.
    float newKeyDb = keyLevelDb, newReductionDb = reductionDb;
    const auto count = (std::uint32_t) ring.recordCount.load();

    if (count != lastRecordCount)
    {
        lastRecordCount = count;

        LevelRecord newest[4];
        // The peak key level and the deepest gain among the four newest records feed the readout.
        copyLatestLevelRecords (ring, newest, 4);

        float key = 0.0f, gain = 1.0f;

        for (const auto& r : newest)
        {
            key = juce::jmax (key, r.keyPeak);
            gain = juce::jmin (gain, r.minDuckGain);
        }

        // Floors: the key reads no lower than -49 dB and the reduction no deeper than 96 dB.
        // Example: a key peak of 0.1 gives -20 dB, and a minimum gain of 0.5 gives about 6.02 dB
        // of reduction.
        newKeyDb = key > 0.0f ? juce::jmax (20.0f * std::log10 (key), -49.0f) : -49.0f;
        newReductionDb = gain > 0.0f ? -juce::jmax (20.0f * std::log10 (gain), -96.0f) : 96.0f;
    }

    // A 0.1 dB hysteresis keeps small flutter from repainting every tick.
    if (std::abs (newKeyDb - keyLevelDb) > 0.1f || std::abs (newReductionDb - reductionDb) > 0.1f)
    {
        keyLevelDb = newKeyDb;
        reductionDb = newReductionDb;
        requestRepaint();
    }
}

//==============================================================================
juce::RangedAudioParameter* DuckingGraph::thresholdParameter() const
{
    return processor.valueTreeState.getParameter ("duckthresh");
}

float DuckingGraph::thresholdLineY() const noexcept
{
    const auto plot = plotArea ((float) getWidth(), (float) getHeight());
    const float gain = juce::Decibels::decibelsToGain (processor.rawValue (rawParam::duckthresh));
    // 0 dB sits at the plot top (y = 8) and -48 dB at the bottom, the reverse of
    // setThresholdFromY. Example: -18 dB on a 72 px plot gives unit 0.625 and y = 8 + 72 - 45 =
    // 35.
    return 8.0f + plot.getHeight() - duckGainToUnit (gain) * plot.getHeight();
}

bool DuckingGraph::isOnThresholdLine (juce::Point<float> p) const
{
    if (mode != 1 || ! processor.isDuckLevelMode())
        return false;

    const auto plot = plotArea ((float) getWidth(), (float) getHeight());

    // The hit zone spans the plot's width, from 6 px above the plot to 6 px below it, and lies
    // within 6 px of the line.
    return p.x >= 10.0f && p.x < 10.0f + plot.getWidth()
        && p.y >= 2.0f && p.y < plot.getHeight() + 14.0f
        && std::abs (p.y - thresholdLineY()) <= 6.0f;
}

void DuckingGraph::setThresholdFromY (float y)
{
    const float height = plotArea ((float) getWidth(), (float) getHeight()).getHeight();

    // A plot without height maps no position to a level.
    if (! (height > 0.0f))
        return;

    auto* parameter = thresholdParameter();

    if (parameter == nullptr)
        return;

    // The clamp stops drags beyond the plot at 0 dB above and -48 dB below; the parameter's range
    // then snaps the level.
    const float u = juce::jlimit (0.0f, 1.0f, (y - 8.0f) / height);
    const float dB = -48.0f * u;
    const auto& range = parameter->getNormalisableRange();
    // No gesture is opened here: mouseDown opens one before the first call, and mouseUp closes it.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (range.snapToLegalValue (dB)));
}

void DuckingGraph::setHovering (bool onLine)
{
    hovering = onLine;
    setMouseCursor (onLine ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void DuckingGraph::mouseMove (const juce::MouseEvent& e)
{
    const bool onLine = isOnThresholdLine (e.position);

    if (onLine != hovering)
        setHovering (onLine);
}

void DuckingGraph::mouseExit (const juce::MouseEvent&)
{
    // While a drag is in progress, leaving keeps the hover state; mouseUp settles it from the
    // release position.
    if (hovering && ! dragging)
        setHovering (false);
}

void DuckingGraph::mouseDown (const juce::MouseEvent& e)
{
    auto* parameter = thresholdParameter();

    // A drag starts only on the line and with a plot that has height, so a gesture is opened only
    // when setThresholdFromY can map a position.
    if (parameter == nullptr || ! isOnThresholdLine (e.position)
        || ! (plotArea ((float) getWidth(), (float) getHeight()).getHeight() > 0.0f))
        return;

    dragging = true;
    parameter->beginChangeGesture();
    setThresholdFromY (e.position.y);
}

void DuckingGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        setThresholdFromY (e.position.y);
}

void DuckingGraph::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // dragging clears first, so the destructor cannot end this gesture a second time.
    dragging = false;

    if (auto* parameter = thresholdParameter())
        parameter->endChangeGesture();

    const bool onLine = isOnThresholdLine (e.position);

    if (onLine != hovering)
        setHovering (onLine);
}

//==============================================================================
void DuckingGraph::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const juce::Rectangle<float> panel (0.0f, 0.0f, W, juce::jmax (H - 1.0f, 0.0f));

    // The panel fill is drawn through a layer whose key is a hash of the panel's bounds.
    background.draw (g, *this, LayerKey().add (panel).hash,
                     [panel] (juce::Graphics& layer) { fillPanel (layer, panel, 6.0f, studio::Palette::well); });

    const drawScopeFrameLater frame (g, panel, 6.0f, *this, frameLayer);

    // Mode 1 always shows the history; otherwise the level view appears in level mode and the time
    // view in any other mode.
    if (mode == 1)
        drawHistoryView (g);
    else if (processor.isDuckLevelMode())
        drawLevelView (g);
    else
        drawTimeView (g);
}
