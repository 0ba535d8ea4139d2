/*
 * Draws an EQ view: a grid, a live spectrum of the processor's wetMidRing, the summed EQ response
 * with per-band and tilt curves, and five numbered handles that edit the band parameters. A 33 ms
 * timer calls pollForChanges, which asks for a repaint when a new audio block has arrived, the
 * spectrum is still fading, or a snapshot of the EQ settings differs from the last one. Each paint
 * reads the ring through an FFT only when its block count has moved, keeps a falling peak-hold
 * level per pixel column, and rebuilds curve paths only when a 31-value key changes. Mouse
 * handling picks the nearest handle within 14 px; dragIndex records the handle whose begin/end
 * change gestures are open, and mouseUp or the destructor closes them.
 */
#include "EqCurve.h"

#include "engine/DisplayFunctions.h"
#include "framework/ui/Fonts.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/PaintHelpers.h"
#include "processor/PluginProcessor.h"
#include "visualisers/GraphHelpers.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
    // 4096 real samples per analysis; the transform object is built with order fftOrder - 1 (2048
    // points) because magnitudesOfRealTransform packs two real samples into each complex value.
    constexpr int fftOrder = 12;
    constexpr int fftSize = 1 << fftOrder;
    constexpr int halfSize = fftSize / 2;
    // Floor that held column levels start from and fall to; a column only counts as live while it
    // is above this.
    constexpr float silentDb = -90.0f;
    // Pick radius in pixels: handleAt accepts a handle only when the pointer is strictly closer
    // than this.
    constexpr float handleReach = 14.0f;

    const juce::Colour white (0xffffffffu);

    /** lo when v is below lo (or NaN), hi when above hi; lo wins when the range is empty. */
    float clampTo (float v, float lo, float hi) noexcept
    {
        return v > lo ? (v < hi ? v : juce::jmax (lo, hi)) : lo;
    }

    // Vertical grid lines and their labels; 100, 1000 and 10000 are drawn brighter as decades.
    constexpr int gridFrequencies[] = { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
    // Horizontal grid lines; 0 dB is not listed because paintBackground draws it separately as a
    // brighter centre line.
    constexpr int gridGains[] = { -12, -6, 6, 12 };

    juce::String frequencyLabel (int hz)
    {
        // Integer division, so 2000 gives "2k"; every listed value is either below 1000 or a whole
        // number of thousands, so no digits are dropped.
        return hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
    }

    /** A label of the grid over the live spectrum: its letters on a halo of the panel's colour,
        so that they keep their contrast with whatever the spectrum draws under them. */
    void drawLabelOverSpectrum (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                juce::Justification justification, juce::Colour colour)
    {
        // Laid out as drawText lays out a line.
        juce::GlyphArrangement letters;
        // Laid out at the origin first, then moved into the target box by justifyGlyphs.
        letters.addCurtailedLineOfText (g.getCurrentFont(), text, 0.0f, 0.0f, area.getWidth(), false);
        letters.justifyGlyphs (0, letters.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                               justification);

        // The halo is the letters' outline stroked 3 px wide in the panel colour, drawn before the
        // letters so they sit on top of it.
        juce::Path outline;
        letters.createPath (outline);
        g.setColour (studio::Palette::well.withAlpha (0.85f));
        g.strokePath (outline, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        g.setColour (colour);
        letters.draw (g);
    }
}

//==============================================================================
EqCurve::EqCurve (QuarnaAudioProcessor& owner)
    : processor (owner),
      fft (fftOrder - 1),
      window (makeHannWindow (fftSize))
{
    // Matches the 2 * fftSize assign in analyseWetMidRing, so that assign does not reallocate;
    // halfSpectrum holds the 2048 complex outputs of fft.perform.
    fftBuffer.reserve (2 * fftSize);
    halfSpectrum.resize ((size_t) halfSize);

    // Twiddle factors e^(-2πik/4096) for k < 2048, used by the split step of
    // magnitudesOfRealTransform; for example k = 1024 gives angle -π/2, i.e. (0, -1).
    for (int k = 0; k < halfSize; ++k)
        twiddles.push_back (std::polar (1.0f, (float) (-juce::MathConstants<double>::twoPi * (double) k / (double) fftSize)));
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // About 30 polls a second.
    startTimer (33);
}

EqCurve::~EqCurve()
{
    // Stopped before anything else so no poll runs while the component is being torn down.
    stopTimer();

    // A window closed in the middle of a drag still ends the host gestures it began.
    if (dragIndex >= 0)
        endGestures (dragIndex);
}

//==============================================================================
float EqCurve::value (rawParam::Index index) const
{
    // All parameter reads in this file go through the processor's raw values, not the normalised
    // host values.
    return processor.rawValue (index);
}

bool EqCurve::isBandOn (int index) const
{
    // A band counts as on when its on-value is above 0.5.
    return value (EqCurveHandleTable::onValues[index]) > 0.5f;
}

bool EqCurve::isBandFlat (int index) const
{
    const auto gain = EqCurveHandleTable::gainValues[index];
    // Flat means on, owning a gain parameter (rawParam::count marks a band without one) and within
    // 0.05 dB of zero; flat bands get no band curve and a muted handle.
    return isBandOn (index) && gain != rawParam::count && std::abs (value (gain)) < 0.05f;
}

juce::Rectangle<float> EqCurve::getPlotArea() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Insets of 12 px left and right, 10 px at the top and 22 px at the bottom, leaving a strip
    // for the frequency labels; width and height never go negative.
    return { 12.0f, 10.0f, juce::jmax (w - 24.0f, 0.0f), juce::jmax (h - 32.0f, 0.0f) };
}

float EqCurve::frequencyToX (float hz) const
{
    const auto p = getPlotArea();
    // Log axis from 20 Hz at the left edge to 20 kHz at the right (20 × 1000); for example about
    // 632 Hz (20 × √1000) lands at the middle. Nothing is clamped, so frequencies outside that
    // range fall outside the plot.
    return p.getX() + std::log (hz / 20.0f) * p.getWidth() / std::log (1000.0f);
}

float EqCurve::xToFrequency (float x) const
{
    const auto p = getPlotArea();
    // The inverse of frequencyToX, clamped to the plot, so results stay within 20 Hz to 20 kHz; a
    // zero-width plot gives 20 Hz.
    const float t = p.getWidth() > 0.0f ? clampTo ((x - p.getX()) / p.getWidth(), 0.0f, 1.0f) : 0.0f;
    return 20.0f * std::pow (1000.0f, t);
}

float EqCurve::gainToY (float dB) const
{
    const auto p = getPlotArea();
    const float half = p.getHeight() * 0.5f;
    // ±15 dB spans half the plot height, and the clamp to ±1.2 lets curves reach ±18 dB, 20% of a
    // half-height past the plot edges; for example +6 dB sits 0.4 of a half-height above the
    // centre.
    return p.getY() + half - half * clampTo (dB / 15.0f, -1.2f, 1.2f);
}

float EqCurve::yToGain (float y) const
{
    const auto p = getPlotArea();
    const float half = p.getHeight() * 0.5f;
    // Unclamped inverse of gainToY: y at the plot top gives +15 dB. Callers clamp the result
    // themselves.
    return half > 0.0f ? (p.getY() + half - y) / half * 15.0f : 0.0f;
}

juce::Point<float> EqCurve::getHandlePosition (int index) const
{
    float hz = value (EqCurveHandleTable::frequencyValues[index]);

    // Handle 4 is shown at no lower frequency than the lowcut value, the same limit mouseDrag
    // imposes on it.
    if (index == 4)
        hz = juce::jmax (value (rawParam::lowcut), hz);

    const auto gain = EqCurveHandleTable::gainValues[index];
    // Handles without a gain parameter sit on the -3 dB line.
    return { frequencyToX (hz), gainToY (gain == rawParam::count ? -3.0f : value (gain)) };
}

int EqCurve::handleAt (juce::Point<float> point) const
{
    // Strict < means a tie keeps the lower index, and a point exactly 14 px away selects nothing.
    int best = -1;
    float bestDistance = handleReach;

    for (int i = 0; i < EqCurveHandleTable::count; ++i)
    {
        const float d = getHandlePosition (i).getDistanceFrom (point);

        if (d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }

    return best;
}

void EqCurve::setParameterValue (const char* parameterID, float newValue)
{
    auto* parameter = processor.valueTreeState.getParameter (parameterID);

    // NaN has no place on the range; infinities clamp to its ends.
    if (parameter == nullptr || std::isnan (newValue))
        return;

    // The value is snapped to the parameter's legal range before being normalised for the host.
    const auto& range = parameter->getNormalisableRange();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (newValue)));
}

juce::Colour EqCurve::spectrumColourAt (float hz, float lowCrossover, float highCrossover)
{
    // Each blend covers one octave centred on its crossover: at hz equal to lowCrossover, log2(1)
    // + 0.5 = 0.5, halfway from green to cyan; pure cyan from √2 × lowCrossover upwards.
    const float towardsMids = clampTo (std::log2 (hz / lowCrossover) + 0.5f, 0.0f, 1.0f);
    const float towardsHighs = clampTo (std::log2 (hz / highCrossover) + 0.5f, 0.0f, 1.0f);
    return studio::Palette::green.interpolatedWith (studio::Palette::cyan, towardsMids)
                                 .interpolatedWith (studio::Palette::amber, towardsHighs);
}

float EqCurve::movingAverage (const std::vector<float>& values, int index, int radius)
{
    const int size = (int) values.size();
    // The window is cut at the ends, so edge values average fewer samples: index 0 with radius 3
    // averages elements 0..3. An empty vector gives last = -1 < first and returns 0.
    const int first = juce::jmax (0, index - radius);
    const int last = juce::jmin (size - 1, index + radius);

    if (last < first)
        return 0.0f;

    float sum = 0.0f;

    for (int i = first; i <= last; ++i)
        sum += values[(size_t) i];

    return sum / (float) (last - first + 1);
}

//==============================================================================
void EqCurve::beginGestures (int handle)
{
    // Bands without a gain id open only their frequency gesture; null ids and unknown parameters
    // are skipped.
    for (const char* id : { EqCurveHandleTable::frequencyIds[handle], EqCurveHandleTable::gainIds[handle] })
        if (id != nullptr)
            if (auto* parameter = processor.valueTreeState.getParameter (id))
                parameter->beginChangeGesture();
}

void EqCurve::endGestures (int handle)
{
    for (const char* id : { EqCurveHandleTable::frequencyIds[handle], EqCurveHandleTable::gainIds[handle] })
        if (id != nullptr)
            if (auto* parameter = processor.valueTreeState.getParameter (id))
                parameter->endChangeGesture();
}

void EqCurve::mouseMove (const juce::MouseEvent& e)
{
    const int h = handleAt (e.position);

    // Repaints only when the hovered handle changes, not on every movement.
    if (h == hoverIndex)
        return;

    hoverIndex = h;
    setMouseCursor (h >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void EqCurve::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex >= 0)
    {
        hoverIndex = -1;
        repaint();
    }
}

void EqCurve::mouseDown (const juce::MouseEvent& e)
{
    if (dragIndex >= 0)
        return; // a second button during a drag: the first gesture stays open until its mouseUp

    // Stays -1 when the click misses every handle, which makes mouseDrag and mouseUp do nothing.
    dragIndex = handleAt (e.position);

    if (dragIndex >= 0)
        beginGestures (dragIndex);
}

void EqCurve::mouseDrag (const juce::MouseEvent& e)
{
    if (dragIndex < 0)
        return;

    // The frequency comes from the x position already clamped to 20 Hz–20 kHz; handles 0 and 4
    // then limit each other so they cannot cross.
    float hz = xToFrequency (e.position.x);

    if (dragIndex == 0)
        hz = juce::jmin (hz, value (rawParam::highcut));
    else if (dragIndex == 4)
        hz = juce::jmax (hz, value (rawParam::lowcut));

    setParameterValue (EqCurveHandleTable::frequencyIds[dragIndex], hz);

    if (const char* gainId = EqCurveHandleTable::gainIds[dragIndex])
        setParameterValue (gainId, clampTo (yToGain (e.position.y), -12.0f, 12.0f));

    repaint();
}

void EqCurve::mouseUp (const juce::MouseEvent&)
{
    // dragIndex is reset even when no drag was open, so a stray mouseUp leaves the state
    // consistent.
    if (dragIndex >= 0)
        endGestures (dragIndex);

    dragIndex = -1;
    repaint();
}

void EqCurve::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int h = handleAt (e.position);
    const char* gainId = h >= 0 ? EqCurveHandleTable::gainIds[h] : nullptr;

    if (gainId == nullptr)
        return;

    // Resets only the gain to 0 dB, inside its own begin/end gesture pair; handles without a gain
    // parameter ignore double-clicks.
    if (auto* parameter = processor.valueTreeState.getParameter (gainId))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.0f));
        parameter->endChangeGesture();
    }
}

void EqCurve::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Only the wheel over handle 2 does anything, and it adjusts eqmidq; non-finite wheel deltas
    // are ignored.
    if (handleAt (e.position) != 2 || ! std::isfinite (wheel.deltaY))
        return;

    auto* parameter = processor.valueTreeState.getParameter ("eqmidq");

    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    // Multiplicative: each unit of deltaY scales Q by 1.25^4 ≈ 2.44, so deltaY = 0.25 gives ×1.25
    // and a negative delta divides. setParameterValue then snaps the result to the legal range.
    setParameterValue ("eqmidq", value (rawParam::eqmidq) * std::pow (1.25f, 4.0f * wheel.deltaY));
    parameter->endChangeGesture();
}

//==============================================================================
void EqCurve::timerCallback()
{
    if (pollForChanges())
        repaint();
}

bool EqCurve::pollForChanges()
{
    // New audio or a spectrum still fading forces a repaint without comparing settings.
    // lastEqValues is then left as it was, so a settings change made meanwhile is reported once
    // more after the spectrum goes quiet.
    if (processor.wetMidRing.blockCount.load() != lastBlockCount || spectrumLive)
        return true;

    const auto s = processor.makeReverbSettings();
    // Snapshot of everything that affects the curves and handles: fifteen settings plus the five
    // on flags.
    const std::array<float, 20> values
    {
        s.lowCutHz, s.lowCutSteep, s.highCutHz, s.highCutSteep, s.highCutVintage,
        s.eqLowFreq, s.eqLowGain, s.eqMidFreq, s.eqMidGain, s.eqMidQ, s.eqHighFreq, s.eqHighGain,
        s.eqTilt, s.lowCutOn, s.highCutOn,
        isBandOn (0) ? 1.0f : 0.0f, isBandOn (1) ? 1.0f : 0.0f, isBandOn (2) ? 1.0f : 0.0f,
        isBandOn (3) ? 1.0f : 0.0f, isBandOn (4) ? 1.0f : 0.0f
    };

    // Exact comparison: a NaN never equals, so it always counts as a change.
    bool same = true;

    for (size_t i = 0; i < values.size(); ++i)
        same = same && values[i] == lastEqValues[i];

    if (same)
        return false;

    lastEqValues = values;
    return true;
}

//==============================================================================
void EqCurve::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    // Hm is the last pixel row, so panel shapes stay one pixel clear of the bottom edge; it never
    // goes negative.
    const float Hm = (float) juce::jmax (getHeight() - 1, 0);
    const drawScopeFrameLater frame (g, { 0.0f, 0.0f, W, Hm }, 6.0f, *this, frameLayer);

    const auto p = getPlotArea();
    // The layer key is built from W and Hm only, so the cached background depends only on the
    // component size.
    background.draw (g, *this, LayerKey().add (W).add (Hm).hash, [this, p] (juce::Graphics& layer) { paintBackground (layer, p); });

    // Runs on every paint, even when the spectrum is not drawn, so the peak-hold fall-off advances
    // per paint rather than per unit of time.
    updateSpectrum (p);

    if (spectrumLive)
        drawSpectrum (g, p);

    // Over the spectrum, so that its glow never hides them: the frequencies in the strip under
    // the plot, the gains in a column at its left (two small layers, little to blend).
    const auto labelKey = LayerKey().add (W).add (Hm).hash;
    frequencyLabels.draw (g, *this, { 0.0f, p.getBottom() - 2.0f, W, Hm - p.getBottom() + 2.0f }, labelKey,
                          [this, p] (juce::Graphics& layer) { paintFrequencyLabels (layer, p); });
    gainLabels.draw (g, *this, { p.getX(), 0.0f, 40.0f, p.getBottom() }, labelKey,
                     [this, p] (juce::Graphics& layer) { paintGainLabels (layer, p); });

    // Curves go over the labels and the handles over everything.
    updateCurves (p);
    drawCurves (g);
    drawHandles (g);
}

void EqCurve::paintBackground (juce::Graphics& g, juce::Rectangle<float> p) const
{
    const float W = (float) getWidth();
    const float Hm = (float) juce::jmax (getHeight() - 1, 0);
    const float centre = p.getY() + p.getHeight() * 0.5f;

    fillPanel (g, { 0.0f, 0.0f, W, Hm }, 6.0f, studio::Palette::well);

    // Frequency grid.
    for (const int hz : gridFrequencies)
    {
        const bool decade = hz == 100 || hz == 1000 || hz == 10000;

        // x is truncated to a whole pixel so each 1 px line stays sharp; very short components
        // draw no frequency lines.
        if (Hm > 2.0f)
        {
            g.setColour (white.withAlpha (decade ? 0.07f : 0.035f));
            g.fillRect (juce::Rectangle<float> (std::trunc (frequencyToX ((float) hz)), 1.0f, 1.0f, Hm - 2.0f));
        }
    }

    // Gain grid.
    if (p.getWidth() > 0.0f)
    {
        for (const int dB : gridGains)
        {
            g.setColour (white.withAlpha ((juce::uint8) 0x09));
            g.fillRect (juce::Rectangle<float> (p.getX(), std::trunc (gainToY ((float) dB)), p.getWidth(), 1.0f));
        }

        g.setColour (white.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (juce::Rectangle<float> (p.getX(), std::trunc (centre), p.getWidth(), 1.0f));
    }
}

void EqCurve::paintFrequencyLabels (juce::Graphics& g, juce::Rectangle<float> p) const
{
    g.setFont (makeUiFont (10.0f, false, 0.0f));

    for (const int hz : gridFrequencies)
    {
        const float x = frequencyToX ((float) hz);
        // A 40 px box centred on the grid line, in the strip just below the plot.
        drawLabelOverSpectrum (g, frequencyLabel (hz), { x - 20.0f, p.getBottom() + 1.0f, 40.0f, 11.0f },
                               juce::Justification::centred, studio::Palette::textMuted);
    }
}

void EqCurve::paintGainLabels (juce::Graphics& g, juce::Rectangle<float> p) const
{
    g.setFont (makeUiFont (10.0f, false, 0.0f));

    for (const int dB : gridGains)
    {
        const float y = gainToY ((float) dB);
        // The box runs from 12 px to 1 px above its grid line; positive gains get a "+".
        drawLabelOverSpectrum (g, (dB > 0 ? "+" : "") + juce::String (dB), { p.getX() + 2.0f, y - 12.0f, 30.0f, 11.0f },
                               juce::Justification::centredLeft, studio::Palette::textMuted.withAlpha ((juce::uint8) 0xcc));
    }
}

//==============================================================================
void EqCurve::updateSpectrum (juce::Rectangle<float> p)
{
    // One column per whole pixel of plot width, at least 2, so later divisions by n - 1 are safe.
    const int count = juce::jmax ((int) p.getWidth(), 2);

    // Resizing the plot resets every held level to silence.
    if ((int) columnLevels.size() != count)
        columnLevels.assign ((size_t) count, silentDb);

    const auto now = processor.wetMidRing.blockCount.load();
    const bool newData = now != lastBlockCount;
    // Stored here as well, so the next pollForChanges sees no new block until the ring moves
    // again.
    lastBlockCount = now;

    // Fresh levels start silent each paint, so without new data the held levels only fall.
    levels.assign ((size_t) count, silentDb);

    if (newData)
        analyseWetMidRing (p, count);

    bool live = false;

    for (int c = 0; c < count; ++c)
    {
        auto& held = columnLevels[(size_t) c];
        // Peak hold: a column rises at once to a louder level and otherwise falls 1.6 dB per
        // paint; held -40 with a new -50 becomes -41.6. A column at -30 needs 38 paints to drop
        // below -90.
        held = juce::jmax (held - 1.6f, levels[(size_t) c]);
        live = live || held > silentDb;
    }

    spectrumLive = live;
}

void EqCurve::analyseWetMidRing (juce::Rectangle<float> p, int count)
{
    // An unusable rate leaves every column at the silent level set in updateSpectrum.
    const double rate = processor.wetMidRing.sampleRate.load();

    // A ring without a usable rate has no frequency axis: it reads as silence.
    if (! isUsableSampleRate (rate))
        return;

    // The buffer is zeroed first so anything the ring copy does not write reads as silence.
    fftBuffer.assign (2 * fftSize, 0.0f);
    copyScopeRing4096 (processor.wetMidRing, fftBuffer.data());

    // An all-zero input skips the transform; the zeros then serve as magnitudes, and every column
    // reads -200 dB plus its slope.
    const bool silent = std::all_of (fftBuffer.begin(), fftBuffer.begin() + fftSize, [] (float v) { return v == 0.0f; });

    if (! silent)
    {
        // Hann window applied in place before the transform.
        juce::FloatVectorOperations::multiply (fftBuffer.data(), window.data(), fftSize);
        magnitudesOfRealTransform();
    }

    const float* magnitude = fftBuffer.data();
    // Width of one bin; at 48 kHz, 48000 / 4096 ≈ 11.72 Hz.
    const double binHz = rate / (double) fftSize;
    const float columnWidth = p.getWidth() / (float) count;
    rawLevels.resize ((size_t) count);

    for (int c = 0; c < count; ++c)
    {
        const float x0 = p.getX() + (float) c * columnWidth;
        const float fLo = xToFrequency (x0);
        const float fHi = xToFrequency (x0 + columnWidth);
        // Geometric centre of the column's frequency span, matching the log axis.
        const float fc = std::sqrt (fLo * fHi);
        float m = 0.0f;

        // Interpolation is limited to v in 1..2046, so i0 + 1 never passes bin 2047 and the DC bin
        // 0 is never read.
        if (binHz > (double) (fHi - fLo))
        {
            // Narrower than a bin: interpolate between the two bins around the centre.
            const double v = juce::jlimit (1.0, 2046.0, (double) fc / binHz);
            const int i0 = (int) v;
            const float frac = (float) (v - (double) i0);
            m = magnitude[i0] + (magnitude[i0 + 1] - magnitude[i0]) * frac;
        }
        else
        {
            // Wide columns take the loudest bin they cover; at 11.72 Hz per bin, a column spanning
            // 1000–1100 Hz scans bins 85 to 94.
            const int first = (int) juce::jlimit (1.0, 2047.0, std::floor ((double) fLo / binHz));
            const int last = (int) juce::jmin (std::ceil ((double) fHi / binHz), 2047.0);

            for (int bin = first; bin <= last; ++bin)
                m = juce::jmax (m, magnitude[bin]);
        }

        m /= 1024.0f;
        // A zero magnitude, or anything below -200 dB, is floored at -200.
        const float dB = m > 0.0f ? juce::jmax (20.0f * std::log10 (m), -200.0f) : -200.0f;
        // Adds 4.5 dB per octave above 1 kHz and subtracts it below: +9 dB at 4 kHz, -9 dB at 250
        // Hz.
        rawLevels[(size_t) c] = dB + 4.5f * std::log2 (fc / 1000.0f);
    }

    // Radius 3 smooths over up to seven neighbouring columns.
    for (int c = 0; c < count; ++c)
        levels[(size_t) c] = movingAverage (rawLevels, c, 3);
}

void EqCurve::magnitudesOfRealTransform()
{
    // The 4096 real samples are transformed as 2048 complex ones (the even samples as real
    // parts, the odd ones as imaginary parts); one butterfly then separates the two halves into
    // the bins of the real transform. The magnitudes of bins 0..2047 replace the samples.
    using Complex = std::complex<float>;
    // std::complex<float> is laid out as two floats, so the first 4096 floats read as 2048 complex
    // values (even sample real, odd sample imaginary).
    const auto* samples = reinterpret_cast<const Complex*> (fftBuffer.data());
    fft.perform (samples, halfSpectrum.data(), false);

    for (int k = 0; k < halfSize; ++k)
    {
        const Complex a = halfSpectrum[(size_t) k];
        // The mask wraps halfSize - k back to 0 when k = 0; it relies on halfSize being a power of
        // two.
        const Complex b = std::conj (halfSpectrum[(size_t) ((halfSize - k) & (halfSize - 1))]);
        const Complex even = (a + b) * 0.5f;
        const Complex odd = (a - b) * Complex (0.0f, -0.5f);
        // Even part plus twiddle times odd part gives bin k of the 4096-point real transform; bin
        // 2048 (Nyquist) is not produced.
        const Complex bin = even + twiddles[(size_t) k] * odd;
        // Writing over fftBuffer is safe here because fft.perform has already consumed the samples
        // into halfSpectrum.
        fftBuffer[(size_t) k] = std::sqrt (bin.real() * bin.real() + bin.imag() * bin.imag());
    }
}

void EqCurve::drawSpectrum (juce::Graphics& g, juce::Rectangle<float> p)
{
    const auto settings = processor.makeReverbSettings();
    const float lowX = clampedLowCrossover (settings);
    const float highX = clampedHighCrossover (settings);
    const float height = (float) getHeight();
    const float half = p.getHeight() * 0.5f;
    const float centre = p.getY() + half;

    // The line through the held levels: -44 dB on the 0 dB line, -29 dB on the top edge.
    const int n = (int) columnLevels.size();
    curveY.resize ((size_t) n);
    juce::Path line;

    for (int k = 0; k < n; ++k)
    {
        // n is at least 2 (see updateSpectrum), so the columns spread over the full plot width
        // without dividing by zero.
        const float x = p.getX() + (float) k * p.getWidth() / (float) (n - 1);
        const float a = movingAverage (columnLevels, k, 9);
        // A smoothed level of -59 dB lands on the plot bottom; quieter levels go lower, down to
        // the component's last row, and louder ones stop at the plot top.
        const float y = clampTo (centre - half * (a + 44.0f) / 15.0f, p.getY(), height - 1.0f);
        curveY[(size_t) k] = y;

        if (k == 0)
            line.startNewSubPath (x, y);
        else
            line.lineTo (x, y);
    }

    const int iw = (int) std::ceil (p.getWidth());
    // The image spans from the plot top to the component's last row, so the glow can also fill the
    // label strip.
    const int ih = (int) std::ceil (height - 1.0f - p.getY());

    if (iw < 1 || ih < 1)
        return;

    // Reallocated, cleared, only when its size changes; otherwise rows are overwritten in place.
    if (! spectrumImage.isValid() || spectrumImage.getWidth() != iw || spectrumImage.getHeight() != ih)
        spectrumImage = juce::Image (juce::Image::ARGB, iw, ih, true);

    // The glow under the line, column by column: an anti-aliased edge above the line, then an
    // exponential fade 14 px deep that settles at 0.1. Along a column exp(-d / 14) steps by a
    // constant factor per row, so each column needs one exp. Rows above the highest point of the
    // line are transparent: they are neither written nor drawn.
    glowColours.resize ((size_t) iw);
    glowTops.resize ((size_t) iw);
    float highest = (float) ih;

    for (int i = 0; i < iw; ++i)
    {
        const float t = (float) i / p.getWidth();
        // Each pixel column takes the nearest spectrum point for its top and the colour of its own
        // frequency.
        const int k = juce::jlimit (0, n - 1, (int) std::lround (t * (float) (n - 1)));
        glowTops[(size_t) i] = curveY[(size_t) k] - p.getY();
        glowColours[(size_t) i] = spectrumColourAt (20.0f * std::pow (1000.0f, clampTo (t, 0.0f, 1.0f)), lowX, highX).getPixelARGB();
        highest = juce::jmin (highest, glowTops[(size_t) i]);
    }

    // Row j is transparent in every column while j + 0.5 - top < -1.
    const int firstRow = juce::jlimit (0, ih, (int) std::ceil (highest - 1.5f));
    const float rowFactor = std::exp (-1.0f / 14.0f);
    const juce::Image::BitmapData pixels (spectrumImage, juce::Image::BitmapData::writeOnly);
    // -1 marks a column whose fade has not started; the first row with d ≥ 0 computes exp once and
    // later rows multiply by rowFactor.
    glowDecay.assign ((size_t) iw, -1.0f); // exp (-d / 14) of each column once d reaches 0

    const float* tops = glowTops.data();
    const juce::PixelARGB* colours = glowColours.data();
    float* decay = glowDecay.data();

    for (int j = firstRow; j < ih; ++j)
    {
        auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (j));

        for (int i = 0; i < iw; ++i)
        {
            const float d = (float) j + 0.5f - tops[i];
            float alpha;

            if (d < -1.0f)
            {
                row[i].setARGB (0, 0, 0, 0);
                continue;
            }

            // The one-pixel edge ramps alpha from 0 to 0.4, which meets the fade's 0.3 × 1 + 0.1
            // at d = 0.
            if (d < 0.0f)
                alpha = juce::jmin (d + 1.0f, 1.0f) * 0.4f;
            else if (d < 80.0f)
            {
                auto& e = decay[i];
                // For example d = 0.3 gives e ≈ 0.979 and alpha ≈ 0.394; 14 rows further down e
                // has fallen by a factor of e.
                e = e < 0.0f ? std::exp (-d / 14.0f) : e * rowFactor;
                alpha = 0.3f * e + 0.1f;
            }
            else
                alpha = 0.1f;

            // The colour at the alpha byte, premultiplied (the alpha stays below 255).
            const auto a = (juce::uint32) (alpha * 255.0f);
            const auto& c = colours[i];
            row[i] = juce::PixelARGB ((juce::uint8) a, (juce::uint8) ((c.getRed() * a + 0x7f) >> 8),
                                      (juce::uint8) ((c.getGreen() * a + 0x7f) >> 8), (juce::uint8) ((c.getBlue() * a + 0x7f) >> 8));
        }
    }

    if (firstRow < ih)
    {
        // Only rows from firstRow down are drawn, so stale rows above it never show.
        juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (1.0f);
        g.drawImage (spectrumImage, (int) p.getX(), (int) p.getY() + firstRow, iw, ih - firstRow,
                     0, firstRow, iw, ih - firstRow);
    }

    // Thirty-three stops sample the same colour function along the log axis, so the line's colour
    // matches the glow under it.
    juce::ColourGradient gradient (spectrumColourAt (20.0f, lowX, highX), p.getX(), 0.0f,
                                   spectrumColourAt (20000.0f, lowX, highX), p.getRight(), 0.0f, false);

    for (int i = 1; i < 32; ++i)
        gradient.addColour ((double) i / 32.0, spectrumColourAt (20.0f * std::pow (1000.0f, (float) i / 32.0f), lowX, highX));

    g.setGradientFill (gradient);
    g.strokePath (line, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

//==============================================================================
void EqCurve::updateCurves (juce::Rectangle<float> p)
{
    const auto settings = processor.makeReverbSettings();
    const float W = (float) getWidth();
    const float Hm = (float) juce::jmax (getHeight() - 1, 0);

    // Key of every input to the curves, including raw gains, on flags and the plot geometry;
    // compared exactly, so any change rebuilds all paths.
    const std::array<float, 31> key
    {
        settings.lowCutHz, settings.lowCutSteep, settings.lowCutOn, settings.highCutHz, settings.highCutSteep,
        settings.highCutVintage, settings.highCutOn, settings.eqLowFreq, settings.eqLowGain, settings.eqMidFreq,
        settings.eqMidGain, settings.eqMidQ, settings.eqHighFreq, settings.eqHighGain, settings.eqTilt,
        value (rawParam::eqlowgain), value (rawParam::eqmidgain), value (rawParam::eqhighgain),
        isBandOn (0) ? 1.0f : 0.0f, isBandOn (1) ? 1.0f : 0.0f, isBandOn (2) ? 1.0f : 0.0f,
        isBandOn (3) ? 1.0f : 0.0f, isBandOn (4) ? 1.0f : 0.0f,
        0.0f, 0.0f, W, Hm, p.getX(), p.getY(), p.getWidth(), p.getHeight()
    };

    if (curveKeyValid && key == curveKey)
        return;

    curveKey = key;
    curveKeyValid = true;

    // Samples the response at steps + 1 evenly spaced x positions; clamping keeps a curve within
    // one pixel of the component's top and bottom.
    auto trace = [&] (juce::Path& path, const ReverbSettings& s, int steps, bool clamp)
    {
        for (int i = 0; i <= steps; ++i)
        {
            const float x = p.getX() + (float) i * p.getWidth() / (float) steps;
            float y = gainToY (eqResponseDb (s, xToFrequency (x)));

            if (clamp)
                y = clampTo (y, 1.0f, Hm - 1.0f);

            if (i == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }
    };

    // Band and tilt curves use one point per two pixels; the full response uses one per pixel.
    const int halfSteps = juce::jmax ((int) p.getWidth() / 2, 2);

    for (int b = 0; b < EqCurveHandleTable::count; ++b)
    {
        auto& path = bandCurves[(size_t) b];
        path.clear();

        // Off or flat bands keep an empty path, which drawCurves skips.
        if (! isBandOn (b) || isBandFlat (b))
            continue;

        // Isolates one band: the cuts are pushed to 1 Hz and 1 MHz unless this is the cut band,
        // other gains and the tilt are zeroed. Band 4's frequency is kept no lower than the low
        // cut, as its handle is.
        auto band = settings;
        band.lowCutHz = b == 0 ? settings.lowCutHz : 1.0f;
        band.highCutHz = b == 4 ? juce::jmax (settings.lowCutHz, settings.highCutHz) : 1000000.0f;
        band.eqLowGain = b == 1 ? settings.eqLowGain : 0.0f;
        band.eqMidGain = b == 2 ? settings.eqMidGain : 0.0f;
        band.eqHighGain = b == 3 ? settings.eqHighGain : 0.0f;
        band.eqTilt = 0.0f;
        trace (path, band, halfSteps, true);
    }

    tiltCurve.clear();

    // The tilt is traced alone on default settings and unclamped, and only when it exceeds 0.05.
    if (std::abs (settings.eqTilt) > 0.05f)
    {
        auto tilt = makeDefaultReverbSettings();
        tilt.lowCutHz = 1.0f;
        tilt.highCutHz = 1000000.0f;
        tilt.eqTilt = settings.eqTilt;
        trace (tiltCurve, tilt, halfSteps, false);
    }

    responseCurve.clear();
    trace (responseCurve, settings, juce::jmax ((int) p.getWidth(), 2), true);

    // The outlines are what every paint fills.
    const juce::PathStrokeType thin (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    for (size_t b = 0; b < bandCurves.size(); ++b)
    {
        bandOutlines[b].clear();
        thin.createStrokedPath (bandOutlines[b], bandCurves[b]);
    }

    tiltOutline.clear();
    juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (tiltOutline, tiltCurve);
    responseOutline.clear();
    juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (responseOutline, responseCurve);
}

void EqCurve::drawCurves (juce::Graphics& g)
{
    // Band curves 1 px, the tilt 1.5 px, the response 2 px (mitered joints, butt ends).
    for (int b = 0; b < EqCurveHandleTable::count; ++b)
    {
        if (bandCurves[(size_t) b].isEmpty())
            continue;

        // The hovered or dragged band is drawn brighter.
        const bool hot = b == dragIndex || b == hoverIndex;
        g.setColour (white.withAlpha (hot ? 0.5f : 0.2f));
        g.fillPath (bandOutlines[(size_t) b]);
    }

    if (! tiltCurve.isEmpty())
    {
        g.setColour (studio::Palette::coral.withAlpha ((juce::uint8) 0x66));
        g.fillPath (tiltOutline);
    }

    // The summed response is always drawn, on top of the band and tilt curves.
    g.setColour (studio::Palette::coral);
    g.fillPath (responseOutline);
}

void EqCurve::drawHandles (juce::Graphics& g)
{
    g.setFont (makeUiFont (10.0f, true, 0.0f));

    for (int i = 0; i < EqCurveHandleTable::count; ++i)
    {
        const auto c = getHandlePosition (i);
        const bool hot = i == dragIndex || i == hoverIndex;
        // Hot handles grow from a 7 px to an 8 px radius; labels are numbered from 1.
        const float r = hot ? 8.0f : 7.0f;
        const juce::Rectangle<float> box (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
        const juce::String label (i + 1);

        if (isBandOn (i))
        {
            // On handles are filled coral, or edge-grey when flat and not hot; off handles are
            // hollow rings on the panel colour.
            const bool quiet = isBandFlat (i) && ! hot;
            g.setColour (quiet ? studio::Palette::edge : studio::Palette::coral);
            g.fillEllipse (box);
            g.setColour (studio::Palette::well);
            g.drawEllipse (box, 1.0f);
            g.setColour (quiet ? studio::Palette::text : lkv::Palette::textOnAccent);
        }
        else
        {
            g.setColour (studio::Palette::well);
            g.fillEllipse (box);
            g.setColour (hot ? studio::Palette::textSecondary : studio::Palette::textMuted.withAlpha ((juce::uint8) 0xbf));
            g.drawEllipse (box.reduced (0.75f), 1.5f);
            g.setColour (hot ? studio::Palette::text : studio::Palette::textMuted);
        }

        g.drawText (label, box, juce::Justification::centred, false);
    }
}
