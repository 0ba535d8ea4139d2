// The compact graph's two views: the level ducker's transfer curve with the live key level and
// the gain-reduction meter, and one duck over time with its summary.

#include "DuckingGraph.h"

#include "engine/DuckingEnvelope.h"
#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"
#include "processor/NumberText.h"
#include "processor/PluginProcessor.h"
#include "visualisers/GraphHelpers.h"

#include <cmath>
#include <optional>

namespace
{
    using studio::Palette::textMuted;

    // The muted colour of the dashed marker lines in both compact views: the threshold marker in
    // the level view and the event and end markers in the time view.
    juce::Colour markerColour() { return textMuted.withAlpha (0.7f); }

    /** One text of the time view's label row: where it is drawn and the span its letters take. */
    struct RowText
    {
        juce::String text;
        juce::Rectangle<float> box;
        juce::Justification justification = juce::Justification::centredLeft;
        // left and right bound the measured letters, not the box, so two texts in wide,
        // overlapping boxes can still sit side by side without counting as meeting.
        float left = 0.0f, right = 0.0f;

        RowText (const juce::Font& font, juce::String words, juce::Rectangle<float> area, juce::Justification j)
            : text (std::move (words)), box (area), justification (j)
        {
            const float width = measureTextWidth (font, text);

            // The justification decides where the letters start. For example, a 40 px text
            // right-justified in a box ending at 300 spans 260 to 300, and centred in a box with
            // centre 150 it spans 130 to 170.
            if (j.testFlags (juce::Justification::right))
                left = box.getRight() - width;
            else if (j.testFlags (juce::Justification::horizontallyCentred))
                left = box.getCentreX() - width * 0.5f;
            else
                left = box.getX();

            right = left + width;
        }

        /** Closer than a space to the other text: the two would read as one, or overlap. */
        bool meets (const RowText& other, float space) const noexcept
        {
            // The two spans overlap once each is widened by the space. Example: 100–140 against
            // 143–180 with a space of 4 gives 100 < 184 and 143 < 144, so they meet.
            return left < other.right + space && other.left < right + space;
        }
    };

    /** A left-justified text starting 3 px after xa, or a right-justified one ending at xa. */
    RowText rowTextAt (const juce::Font& font, const juce::String& text, float xa, float rowY, bool rightJustified)
    {
        // The 220 px box is wider than any row text, so only the anchored side matters. A
        // right-justified text ends exactly at xa.
        if (rightJustified)
            return { font, text, { xa - 220.0f, rowY, 220.0f, 12.0f }, juce::Justification::centredRight };

        return { font, text, { xa + 3.0f, rowY, 220.0f, 12.0f }, juce::Justification::centredLeft };
    }
}

//==============================================================================
float duckedLevel (float thresholdDb, float ratio, float rangeDb, float level) noexcept
{
    // Only the part above the threshold is reduced, and by the share 1 − 1/ratio. Example with
    // threshold −20, ratio 4 and range 12: level −8 gives a reduction of 0.75·12 = 9, so −17.
    // Level 0 gives 15, clamped to 12, so −12. Level −30 gives a negative reduction, clamped to 0,
    // so −30.
    const float reduction = (1.0f - 1.0f / juce::jmax (ratio, 1.0f)) * (level - thresholdDb);
    return level - juce::jlimit (0.0f, juce::jmax (rangeDb, 0.0f), reduction);
}

juce::String formatDuckTime (float ms)
{
    // Below a second the time is rounded to whole milliseconds, e.g. 250.4 → "250 MS". From a
    // second up it is two decimals of seconds, e.g. 1500 → "1.50 S".
    if (ms < 1000.0f)
        return juce::String (juce::roundToInt (ms)) + " MS";

    return numberText::fixed ((double) ms / 1000.0, 2) + " S";
}

//==============================================================================
DuckingGraph::TimeShape DuckingGraph::TimeShape::make (const QuarnaAudioProcessor& p, juce::Rectangle<float> plot)
{
    // The plot's rectangle is copied first, then the settings. span() needs tempo, holdMs, swellMs
    // and everyMs, so those must be set before leadMs and totalMs.
    TimeShape t;
    t.x = plot.getX();
    t.y = plot.getY();
    t.w = plot.getWidth();
    t.h = plot.getHeight();
    t.amount = p.rawValue (rawParam::ducking);
    t.holdMs = p.effectiveDuckHoldMs();
    t.swellMs = p.effectiveDuckSwellMs();
    t.curve = p.rawValue (rawParam::duckcurve);
    t.everyMs = p.duckEveryMs();
    t.tempo = p.getDuckKeyMode() == QuarnaAudioProcessor::duckKeyTempo;
    t.noteStart = p.isDuckNoteStartMode();
    // The window shows a lead before the event, the span, and 0.6 of the lead after it. Example
    // with hold 100 and swell 300: span 400, lead 0.18·400 + 60 = 132, total 400 + 132 + 79.2 =
    // 611.2 ms.
    t.leadMs = 0.18f * t.span() + 60.0f;
    t.totalMs = t.span() + t.leadMs + 0.6f * t.leadMs;
    return t;
}

float DuckingGraph::TimeShape::gainAt (float t) const noexcept
{
    // The swell back from the hold's end; a swell of no length is over at once.
    const auto swellGain = [this] (float sinceEvent)
    {
        // The curve's argument is the time since the hold ended, as a share of the swell. The gain
        // moves from 1 − amount toward 1 as duckCurve's result moves toward 1.
        const float back = swellMs > 0.0f ? duckCurve ((sinceEvent - holdMs) / swellMs, curve) : 1.0f;
        return 1.0f - (1.0f - back) * amount;
    };

    if (tempo)
    {
        // The phase within the current beat uses floor, so a negative t wraps into the previous
        // beat. With every 500 ms, t = −100 gives a phase of 400. With no beat length the phase is
        // t itself.
        const float p = everyMs > 0.0f ? t - std::floor (t / everyMs) * everyMs : t;
        return p < holdMs ? 1.0f - amount : swellGain (p);
    }

    // Before the event, note-start mode has not ducked yet (gain 1). In note-end mode the note is
    // still playing, so the signal sits fully ducked.
    if (t < 0.0f)
        return noteStart ? 1.0f : 1.0f - amount;

    return t < holdMs ? 1.0f - amount : swellGain (t);
}

juce::String DuckingGraph::TimeShape::holdText() const
{
    // The hold's width in pixels is holdMs·w/totalMs. With hold 100, w 300 and total 611.2 that is
    // about 49 px, so no text is shown.
    if (holdMs > 1.0f && xAt (holdMs) - xAt (0.0f) > 50.0f)
        return "HOLD " + formatDuckTime (holdMs);

    return {};
}

juce::String DuckingGraph::TimeShape::endText() const
{
    // Only in tempo mode, and only when the hold and swell outlast the beat by more than half a
    // millisecond. The gain 0.01 ms before the next beat is then given in dB: a gain of 0.5 reads
    // "UP TO -6 DB BY THE NEXT".
    if (tempo && everyMs + 0.5f < holdMs + swellMs)
    {
        // The gain just before the next beat.
        const float gain = gainAt (everyMs - 0.01f);

        // A gain of 0, for example full ducking still in its hold, has no dB value, so it gets its
        // own wording.
        if (gain > 0.0f)
            return "UP TO " + juce::String (juce::roundToInt (20.0f * std::log10 (gain))) + " DB BY THE NEXT";

        return "STILL DOWN AT THE NEXT";
    }

    return "BACK AT " + formatDuckTime (holdMs + swellMs);
}

juce::String DuckingGraph::levelLabel (float dB)
{
    // Example: −12.4 gives "-12 DB".
    return juce::String (juce::roundToInt (dB)) + " DB";
}

//==============================================================================
void DuckingGraph::drawLevelView (juce::Graphics& g)
{
    // The raw parameters are read on every paint, so the view always draws the current settings,
    // whatever the snapshot holds.
    const float threshold = processor.rawValue (rawParam::duckthresh);
    const float ratio = processor.rawValue (rawParam::duckratio);
    const float range = processor.rawValue (rawParam::duckrange);
    const bool on = processor.rawValue (rawParam::duckon) > 0.5f;
    const auto curveColour = on ? studio::Palette::coral : textMuted;

    const auto plot = plotArea ((float) getWidth(), (float) getHeight());
    const float Wp = plot.getWidth(), Hp = plot.getHeight();
    const float y0 = 8.0f + Hp;

    // Cut from the plot: the meter at the right, the value gap beside it, the axis gap at the left.
    float rest = Wp;
    // Each cut takes at most what is left, so the curve's width Wc never goes negative. Example
    // with Wp 200: meter 10, value gap 26, axis gap 10, leaving x0 = 20, Wc = 154 and meterX =
    // 200.
    const float m = juce::jmin (rest, 10.0f);
    rest -= m;
    const float meterX = 10.0f + Wp - m;
    rest -= juce::jmin (rest, 26.0f);
    const float axisGap = juce::jmin (rest, 10.0f);
    rest -= axisGap;
    const float x0 = 10.0f + axisGap;
    const float Wc = rest;

    // The same 48 dB scale as duckGainToUnit, but taking dB: −48 maps to 0, −24 to 0.5, 0 to 1.
    // Only the lower end is clamped, so +6 dB maps to 1.125.
    const auto u = [] (float d) { return 1.0f - juce::jmax (-48.0f, d) / -48.0f; };
    const auto xOf = [&] (float d) { return x0 + u (d) * Wc; };
    const auto yOf = [&] (float d) { return y0 - u (d) * Hp; };

    g.setColour (studio::Palette::rule.withAlpha (0.6f));

    for (const float d : { -12.0f, -24.0f, -36.0f })
    {
        g.fillRect (juce::Rectangle<float> (x0, yOf (d), Wc, 1.0f));
        g.fillRect (juce::Rectangle<float> (xOf (d), 8.0f, 1.0f, Hp));
    }

    // Where the output would be without ducking.
    g.setColour (textMuted.withAlpha (0.45f));
    // The unity diagonal from (−48, −48) to (0, 0).
    g.drawLine (x0, y0, x0 + Wc, y0 - Hp, 1.0f);

    g.setColour (markerColour());
    drawDashedSegment (g, { xOf (threshold), 8.0f }, { xOf (threshold), y0 }, 3.0f, 1.0f);

    juce::Path curve;

    // 193 points from −48 dB to 0 dB in 0.25 dB steps, each passed through the same duckedLevel
    // the ducker's transfer follows.
    for (int i = 0; i <= 192; ++i)
    {
        const float level = (1.0f - (float) i / 192.0f) * -48.0f;
        const juce::Point<float> point (xOf (level), yOf (duckedLevel (threshold, ratio, range, level)));

        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    g.setColour (curveColour);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The live dot shows only while ducking is on and the key is above the scale's floor.
    // keyLevelDb starts at −100, so no dot appears before the first reading.
    if (on && keyLevelDb > -48.0f)
    {
        g.setColour (studio::Palette::text);
        g.fillEllipse (xOf (keyLevelDb) - 3.5f, yOf (duckedLevel (threshold, ratio, range, keyLevelDb)) - 3.5f, 7.0f, 7.0f);
    }

    // Axis labels: the threshold's follows its marker, clear of "IN" and of "0".
    const auto font = makeUiFont (9.0f, true, 1.0f);
    g.setFont (font);
    g.setColour (textMuted);
    g.drawText ("IN", juce::Rectangle<float> (x0, y0 + 1.0f, 20.0f, 12.0f), juce::Justification::centredLeft, false);

    const auto thresholdText = levelLabel (threshold);
    const float tw = measureTextWidth (font, thresholdText) + 2.0f;
    const float wanted = xOf (threshold) - tw / 2.0f;
    // The label stays at least 22 px right of x0, past the 20 px "IN" box. Otherwise it ends 14 px
    // before the plot's end, clear of the 12 px "0" box. Example: x0 20, Wc 154, tw 30, a
    // threshold of −24 at x 97 gives wanted 82, so min(130, 82) = 82.
    const float labelX = x0 + 22.0f > wanted ? x0 + 22.0f : juce::jmin (x0 + Wc - tw - 14.0f, wanted);
    g.drawText (thresholdText, juce::Rectangle<float> (labelX, y0 + 1.0f, tw, 12.0f), juce::Justification::centredLeft, false);

    g.drawText ("0", juce::Rectangle<float> (x0 + Wc - 12.0f, y0 + 1.0f, 12.0f, 12.0f), juce::Justification::centredRight, false);

    {
        const juce::Graphics::ScopedSaveState saved (g);
        // The rotation turns about a point 7 px left of the plot, at mid-height, so "OUT" reads
        // bottom to top along the output axis.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, x0 - 7.0f, 8.0f + Hp / 2.0f));
        g.drawText ("OUT", juce::Rectangle<float> (x0 - 27.0f, 8.0f + Hp / 2.0f - 6.0f, 40.0f, 12.0f), juce::Justification::centred, false);
    }

    // The gain-reduction meter grows down from the plot's top, full at the range.
    const float rmax = juce::jmax (range, 1.0f);
    // The meter is empty while ducking is off or the readout is negative.
    const float v = on && reductionDb >= 0.0f ? juce::jmin (rmax, reductionDb) : 0.0f;

    g.setColour (studio::Palette::rule);
    g.fillRoundedRectangle (meterX, 8.0f, m, Hp, 2.0f);

    // A reduction of 0.05 dB or less draws no bar, only the track.
    if (v > 0.05f)
    {
        g.setColour (curveColour);
        g.fillRoundedRectangle (meterX, 8.0f, m, juce::jmax (Hp * v / rmax, 0.0f), 2.0f);
    }

    g.setColour (textMuted);
    g.drawText ("GR", juce::Rectangle<float> (meterX + m / 2.0f - 12.0f, y0 + 1.0f, 24.0f, 12.0f), juce::Justification::centred, false);

    // The number appears only above 0.5 dB, so it never reads "-0". It sits just below the bar's
    // end, but never lower than 12 px above the plot's bottom.
    if (v > 0.5f)
    {
        g.setColour (studio::Palette::text);
        g.drawText ("-" + juce::String (juce::roundToInt (v)),
                    juce::Rectangle<float> (meterX - 26.0f, juce::jmin (Hp * v / rmax + 2.0f, y0 - 12.0f), 24.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }
}

//==============================================================================
void DuckingGraph::drawTimeView (juce::Graphics& g)
{
    const auto shape = TimeShape::make (processor, plotArea ((float) getWidth(), (float) getHeight()));
    const bool on = processor.rawValue (rawParam::duckon) > 0.5f;
    const auto curveColour = on ? studio::Palette::coral : textMuted;
    const float H = (float) getHeight();
    const float xN = shape.xAt (0.0f);
    const float xEnd = shape.xAt (shape.span());
    const float bottom = shape.y + shape.h;

    // Where the note sounds: from its start on, or up to its end.
    if (! shape.tempo)
    {
        // The faint shading marks when the note sounds: from the event on in note-start mode, up
        // to the event in note-end mode. Tempo mode has no note.
        g.setColour (juce::Colours::white.withAlpha (0.05f));

        if (shape.noteStart)
            g.fillRect (juce::Rectangle<float> (xN, 1.0f, shape.x + shape.w - xN, H - 2.0f));
        else
            g.fillRect (juce::Rectangle<float> (shape.x, 1.0f, xN - shape.x, H - 2.0f));
    }

    // The label row is drawn before the markers and the curve, so those stay on top of it.
    drawTempoSummary (g, shape);

    g.setColour (markerColour());

    for (const float xm : { xN, xEnd })
        drawDashedSegment (g, { xm, 4.0f }, { xm, bottom }, 3.0f, 1.0f);

    juce::Path curve;

    // 321 samples cover the whole window, from −leadMs to totalMs − leadMs.
    for (int i = 0; i <= 320; ++i)
    {
        const float t = (float) i * shape.totalMs / 320.0f - shape.leadMs;
        // A gain of 1 sits at the plot's top, and −48 dB or less at its bottom.
        const juce::Point<float> point (shape.xAt (t), shape.y + shape.h - duckGainToUnit (shape.gainAt (t)) * shape.h);

        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    // The fill follows the curve and is closed along the plot's bottom, so the gradient shades
    // everything below the gain.
    juce::Path area (curve);
    area.lineTo (shape.x + shape.w, bottom);
    area.lineTo (shape.x, bottom);
    area.closeSubPath();

    g.setGradientFill (juce::ColourGradient (curveColour.withAlpha (0.35f), 0.0f, shape.y,
                                             curveColour.withAlpha (0.05f), 0.0f, bottom, false));
    g.fillPath (area);

    g.setColour (curveColour);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void DuckingGraph::drawTempoSummary (juce::Graphics& g, const TimeShape& shape)
{
    const auto font = makeUiFont (9.0f, true, 1.0f);
    g.setFont (font);
    g.setColour (textMuted);

    const float rowY = shape.y + shape.h + 1.0f;
    const float xN = shape.xAt (0.0f);
    const float xEnd = shape.xAt (shape.span());

    // The event.
    std::optional<RowText> event;

    if (! shape.tempo && ! shape.noteStart)
    {
        const float tw = measureTextWidth (font, "PLAYING") + 2.0f;

        // In note-end mode "PLAYING" is centred in the shaded span before the event when it fits
        // there. Otherwise it starts at the plot's left edge.
        if (xN - shape.x >= tw)
            event.emplace (font, "PLAYING", juce::Rectangle<float> (shape.x, rowY, xN - shape.x, 12.0f), juce::Justification::centred);
        else
            event.emplace (font, "PLAYING", juce::Rectangle<float> (shape.x, rowY, tw, 12.0f), juce::Justification::centredLeft);
    }
    else
    {
        // The beat or note name is centred on the event marker.
        event.emplace (font, shape.tempo ? "BEAT" : "NOTE", juce::Rectangle<float> (xN - 40.0f, rowY, 80.0f, 12.0f),
                       juce::Justification::centred);
    }

    std::optional<RowText> hold;
    const auto holdWords = shape.holdText();

    if (holdWords.isNotEmpty())
        hold.emplace (rowTextAt (font, holdWords, shape.tempo || shape.noteStart ? xN + 14.0f : xN, rowY, false));

    const auto end = rowTextAt (font, shape.endText(), xEnd, rowY, true);

    // Where two texts would meet, the one that says less is left out: the event's name first
    // (its dashed line marks it), then the hold (its knob shows it); the end never is.
    const float space = measureTextWidth (font, " ");

    if (hold && hold->meets (end, space))
        hold.reset();

    // The event is tested after the hold may have been dropped, so a hold that was left out no
    // longer pushes the event's name out too.
    if (event && (event->meets (end, space) || (hold && event->meets (*hold, space))))
        event.reset();

    auto draw = [&g] (const RowText& text) { g.drawText (text.text, text.box, text.justification, false); };

    if (event)
        draw (*event);

    if (hold)
        draw (*hold);

    draw (end);
}
