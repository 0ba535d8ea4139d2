// The decay-shape graph's captions: the decay readouts, the view buttons and the legend in the
// header row, and the frequency scale bar beside the plot. Numbers that change while a knob
// turns are drawn in fixed-width digit cells inside reserved widths, so nothing shifts sideways.

#include "visualisers/ShapeGraph.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/PaintHelpers.h"
#include "visualisers/ShapeGraphTheme.h"

#include <algorithm>
#include <cwctype>

using namespace shapegraph;

namespace
{
    // Classifies with std::iswdigit, so the decimal digits '0' to '9' always count as digits and
    // every other character starts or extends a text run.
    bool isDigit (juce::juce_wchar c) { return std::iswdigit ((wint_t) c) != 0; }

    /** Calls run (text, isDigit) for each run of the text: a single digit, or a maximal stretch
        of other characters. */
    template <typename Run>
    void forEachRun (const juce::String& text, Run&& run)
    {
        auto p = text.getCharPointer();

        while (! p.isEmpty())
        {
            const auto start = p;

            // getAndAdvance consumes exactly one character, so a digit run is always one digit
            // long: "12.3 s" yields the runs "1", "2", ".", "3" and " s". This lets each digit get
            // its own fixed cell.
            if (isDigit (p.getAndAdvance()))
            {
                run (juce::String (start, p), true);
                continue;
            }

            // The first character was already consumed above, so a non-digit run is at least one
            // character long and the outer loop always makes progress.
            while (! p.isEmpty() && ! isDigit (*p))
                ++p;

            run (juce::String (start, p), false);
        }
    }

    /** Draws the text from x in runs: each digit centred in a cell of the digit width, other
        runs left-aligned in their own width; x advances past what was drawn. */
    void drawTabularText (juce::Graphics& g, const juce::Font& font, const juce::String& text,
                          float& x, juce::Rectangle<float> row, float cellWidth)
    {
        g.setFont (font);

        forEachRun (text, [&] (const juce::String& run, bool digit)
        {
            if (digit)
            {
                g.drawText (run, juce::Rectangle<float> (x, row.getY(), cellWidth, row.getHeight()),
                            juce::Justification::centred, false);
                // x advances by the cell width, not the glyph width, so a narrow "1" takes as much
                // room as a wide "8" and the digits after it do not shift.
                x += cellWidth;
                return;
            }

            const float w = font.getStringWidthFloat (run);
            // The box gets 4 px of slack beyond the measured width, but x advances only by the
            // measured width, so the next run starts right after this one.
            g.drawText (run, juce::Rectangle<float> (x, row.getY(), w + 4.0f, row.getHeight()),
                        juce::Justification::centredLeft, false);
            x += w;
        });
    }
}

float ShapeGraph::digitCellWidth (const juce::Font& font)
{
    float widest = 0.0f;

    // Takes the widest of the ten digits, measured from the glyph arrangement's bounding box with
    // whitespace included.
    for (char c = '0'; c <= '9'; ++c)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, juce::String::charToString ((juce::juce_wchar) c), 0.0f, 0.0f);
        widest = std::max (widest, glyphs.getBoundingBox (0, -1, true).getWidth());
    }

    return widest;
}

float ShapeGraph::tabularWidth (const juce::Font& font, const juce::String& text)
{
    const float cell = digitCellWidth (font);
    float width = 0.0f;

    // Adds widths by the same rule drawTabularText uses to advance x, so text drawn from x ends at
    // x + tabularWidth. For example, "12.3 s" measures three digit cells plus the widths of "."
    // and " s".
    forEachRun (text, [&] (const juce::String& run, bool digit)
    {
        width += digit ? cell : font.getStringWidthFloat (run);
    });

    return width;
}

juce::String ShapeGraph::formatFrequency (float hz)
{
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, 1) + " kHz";

    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String ShapeGraph::formatSeconds (float seconds)
{
    return juce::String (seconds, 1) + " s";
}

//==============================================================================
void ShapeGraph::drawDecayReadouts (juce::Graphics& g) const
{
    // The header row is used up from the left: each label, readout and gap removes its width from
    // this area.
    auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), headerHeight);
    const auto plain = plainFont (12.0f);
    const auto bold = boldFont (12.0f);

    auto drawLabel = [&] (const juce::String& label)
    {
        g.setFont (plain);
        g.setColour (labelColour);
        // Each take is clipped to what is left of the area, so a narrow graph squeezes the
        // readouts instead of producing a negative width.
        const float take = std::min (plain.getStringWidthFloat (label) + 6.0f, area.getWidth());
        g.drawText (label, area.withWidth (take), juce::Justification::centredLeft, false);
        area.removeFromLeft (take);
        g.setFont (bold);
    };

    auto drawReadout = [&] (const juce::String& label, float seconds, juce::Colour colour)
    {
        drawLabel (label);

        const auto text = formatSeconds (seconds);
        // Reserves at least the width of "00.0 s", so both readouts keep their positions for any
        // decay up to 99.9 s. Longer texts, such as "123.4 s", widen the reservation.
        const float w = std::max (tabularWidth (bold, "00.0 s"), tabularWidth (bold, text));
        g.setColour (colour);

        const float take = std::min (w + 2.0f, area.getWidth());
        // The cell is 2 px narrower than the space taken, which leaves a small gap after the
        // readout.
        const auto cell = area.withWidth (std::max (take - 2.0f, 0.0f));
        area.removeFromLeft (take);

        // Right-aligned in the cell, so the digits stay put as the value changes.
        float x = cell.getRight() - tabularWidth (bold, text);
        drawTabularText (g, bold, text, x, cell, digitCellWidth (bold));

        // An 18 px gap separates the Lows readout from the Highs readout.
        area.removeFromLeft (std::min (18.0f, area.getWidth()));
    };

    // A frozen shape has no separate lows and highs decays, so the header reads "Tail frozen"
    // instead of the two readouts.
    if (! shape.frozen)
    {
        drawReadout ("Lows", shape.lowsDecay, lowsColour);
        drawReadout ("Highs", shape.highsDecay, highsColour);
        return;
    }

    drawLabel ("Tail");
    g.setColour (midsColour);
    g.drawText ("frozen", area, juce::Justification::centredLeft, false);
}

void ShapeGraph::drawViewButtons (juce::Graphics& g) const
{
    const auto font = makeUiFont (10.0f, true, 1.2f);
    const juce::Rectangle<float> group (viewButtonsX, viewButtonsY, 2.0f * viewButtonWidth, viewButtonHeight);
    fillPanel (g, group, 8.0f, panelColour);
    drawInsetWell (g, group, 8.0f);

    g.setFont (font);

    for (const auto v : { lines, map })
    {
        // Both buttons share one panel: LINES fills the left half and MAP the right half,
        // viewButtonWidth further along.
        const float x = viewButtonsX + (v == map ? viewButtonWidth : 0.0f);
        const bool current = v == view;

        if (current)
        {
            g.setColour (selectedButtonColour);
            g.fillRoundedRectangle (x + 2.0f, viewButtonsY + 2.0f, viewButtonWidth - 4.0f, viewButtonHeight - 4.0f, 6.0f);
        }

        g.setColour (current ? brightTextColour : dimTextColour);
        g.drawText (v == map ? "MAP" : "LINES", juce::Rectangle<float> (x, viewButtonsY, viewButtonWidth, viewButtonHeight),
                    juce::Justification::centred, false);
    }
}

void ShapeGraph::drawLegend (juce::Graphics& g) const
{
    const auto font = makeUiFont (10.0f, true, 1.2f);
    const float cell = digitCellWidth (font);

    // The entries are laid out from the right edge leftwards, so HIGHS ends up rightmost and MIDS
    // leftmost. LOWS reserves room for both "000 Hz" and "0.0 kHz" because its crossover can be
    // shown in either form.
    const CaptionEntry entries[] = {
        { highsColour, "HIGHS > ", formatFrequency (shape.highCrossoverHz), { "00.0 kHz" } },
        { lowsColour, "LOWS < ", formatFrequency (shape.lowCrossoverHz), { "000 Hz", "0.0 kHz" } },
        { midsColour, "MIDS", {}, {} },
    };

    // From the right edge leftwards: text, then its colour swatch before it.
    float x = (float) getWidth();

    for (const auto& entry : entries)
    {
        const auto text = entry.label + entry.value;
        float w = tabularWidth (font, text);

        for (const auto& widthTemplate : entry.widthTemplates)
            w = std::max (w, tabularWidth (font, entry.label + widthTemplate));

        // Every step leftwards is capped at x, so x never goes below 0. On a very narrow graph the
        // remaining entries pile up at the left edge.
        x -= std::min (w + 1.0f, x);

        g.setColour (labelColour);
        float textX = x;
        drawTabularText (g, font, text, textX, { x, 0.0f, w + 1.0f, headerHeight }, cell);

        x -= std::min (6.0f, x);
        const float s = std::min (12.0f, x);
        g.setColour (entry.colour);
        // The swatch is 12 px wide and 2 px high at y = 8, centred on the space s that was
        // actually left for it.
        g.fillRoundedRectangle (x - s + (s - 12.0f) / 2.0f, 8.0f, 12.0f, 2.0f, 1.0f);
        x -= s;
        x -= std::min (16.0f, x);
    }
}

void ShapeGraph::drawScaleBar (juce::Graphics& g, float barLeft, float plotHeight)
{
    const float F = barLeft;
    const float top = plotTop;
    const float bottom = top + plotHeight;
    // Stored for the motion layer, which paints the live band meter over this bar after this
    // paint.
    scaleBarRect = { F, top, scaleBarWidth, plotHeight };

    // Splits the bar into three parts: highs from the top down to the high crossover, mids between
    // the two crossovers, and lows from the low crossover to the bottom. The std::max terms make
    // any inverted part an empty rectangle.
    const float yHigh = frequencyToY (shape.highCrossoverHz, bottom, plotHeight);
    const float yLow = frequencyToY (shape.lowCrossoverHz, bottom, plotHeight);

    g.setColour (highsColour.withAlpha (0.85f));
    g.fillRect (juce::Rectangle<float> (F, std::min (yHigh, top), scaleBarWidth, std::max (yHigh - top, 0.0f)));
    g.setColour (midsColour.withAlpha (0.85f));
    g.fillRect (juce::Rectangle<float> (F, std::min (yLow, yHigh), scaleBarWidth, std::max (yLow - yHigh, 0.0f)));
    g.setColour (lowsColour.withAlpha (0.85f));
    g.fillRect (juce::Rectangle<float> (F, yLow, scaleBarWidth, std::max (bottom - yLow, 0.0f)));

    const auto font = plainFont (9.5f);
    g.setFont (font);

    for (const float hz : { shape.lowCrossoverHz, shape.highCrossoverHz })
    {
        const float y = frequencyToY (hz, bottom, plotHeight);
        g.setColour (brightTextColour);
        // The tick sits at the truncated whole-pixel y so that it stays a crisp 1 px line. It
        // starts 3 px left of the bar.
        g.fillRect (juce::Rectangle<float> (F - 3.0f, (float) (int) y, 11.0f, 1.0f));

        const auto text = formatFrequency (hz);
        const float w = font.getStringWidthFloat (text) + 6.0f;
        // The label box is right-aligned 5 px left of the tick and is 12 px high, centred on the
        // crossover's y.
        const juce::Rectangle<float> box (F - 5.0f - w, y - 6.0f, w, 12.0f);
        g.setColour (panelColour.withAlpha (0.85f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (labelColour);
        g.drawText (text, box, juce::Justification::centredRight, false);
    }
}
