/*
 * A segmented-switch base and five variants. The base turns a mouse point into an option index
 * through the subclass's getOptionBounds and acceptsClickAt, tracks hover with the same lookup,
 * and on a press hands that option's value to the subclass's select. The selected option is
 * whichever entry of optionValues equals currentValue. The parameter-backed switches never change
 * currentValue on a press: they write their parameter through a ParameterAttachment, whose
 * callback clamps the value and calls setCurrentValue. WetSwitch has no parameter, so it sets
 * currentValue itself and reports the change through onChange.
 */
#include "ChoiceSwitch.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/PaintHelpers.h"

#include <limits>

namespace
{
    const juce::Colour selectedOutline { 0xccee8a78u };

    // Rounds the attachment's float to the nearest option value; for example 1.6 becomes 2.
    int nearestInteger (float value)
    {
        return juce::roundToInt (value);
    }
}

//==============================================================================
ChoiceSwitch::ChoiceSwitch (std::vector<int> values)
    : optionValues (std::move (values))
{
}

int ChoiceSwitch::getOptionAt (juce::Point<float> point) const
{
    // -1 means no option: hover clears and a press does nothing.
    if (! acceptsClickAt (point) || optionValues.empty())
        return -1;

    const int count = (int) optionValues.size();

    // A point inside a rectangle wins first, in index order, so where rectangles overlap the lower
    // index takes it.
    for (int i = 0; i < count; ++i)
        if (getOptionBounds (i).contains (point))
            return i;

    int best = -1;
    float bestDistance = std::numeric_limits<float>::max();

    // Otherwise, as with a point in a gap, it picks the rectangle whose nearest point is closest.
    // The strict < keeps the lower index on a tie.
    for (int i = 0; i < count; ++i)
    {
        const float distance = point.getDistanceFrom (getOptionBounds (i).getConstrainedPoint (point));

        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }

    return best;
}

void ChoiceSwitch::setCurrentValue (int value)
{
    // No repaint when the value is unchanged. This never calls select or onChange, so a parameter
    // callback can use it without writing back.
    if (value == currentValue)
        return;

    currentValue = value;
    repaint();
}

bool ChoiceSwitch::isSelected (int index) const
{
    // The index must lie in 0 to size-1. A currentValue that matches no entry shows no option as
    // selected.
    return optionValues[(size_t) index] == currentValue;
}

void ChoiceSwitch::mouseMove (const juce::MouseEvent& e)
{
    // Hover uses the same lookup as mouseDown, so the lighter option is the one a press would
    // pick.
    const int i = getOptionAt (e.position);

    if (i != hoverIndex)
    {
        hoverIndex = i;
        repaint();
    }
}

void ChoiceSwitch::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void ChoiceSwitch::mouseDown (const juce::MouseEvent& e)
{
    const int i = getOptionAt (e.position);

    // Passes the option's value, not its index. In SwellFromSwitch, index 0 passes value 1.
    if (i >= 0)
        select (optionValues[(size_t) i]);
}

void ChoiceSwitch::paintOptions (juce::Graphics& g, juce::Rectangle<float> pill,
                                 const juce::StringArray& labels, const juce::Font& font)
{
    // A radius of half the height makes the pill's ends round.
    const float r = pill.getHeight() * 0.5f;
    fillPanel (g, pill, r, studio::Palette::well);
    drawInsetWell (g, pill, r);

    g.setFont (font);

    for (int i = 0; i < (int) optionValues.size(); ++i)
    {
        const auto b = getOptionBounds (i);
        // Each chip is inset 2 px on every side of its option rectangle, and clamped at zero size.
        const juce::Rectangle<float> inner (b.getX() + 2.0f, b.getY() + 2.0f,
                                            juce::jmax (b.getWidth() - 4.0f, 0.0f), juce::jmax (b.getHeight() - 4.0f, 0.0f));
        const float corner = inner.getHeight() * 0.5f;

        if (isSelected (i))
        {
            studio::fillTintedChip (g, inner, corner, studio::Palette::coral);
            g.setColour (selectedOutline);
            // The 1 px outline is inset by half a pixel so the whole stroke stays inside the chip.
            g.drawRoundedRectangle ({ inner.getX() + 0.5f, inner.getY() + 0.5f,
                                      juce::jmax (inner.getWidth() - 1.0f, 0.0f), juce::jmax (inner.getHeight() - 1.0f, 0.0f) },
                                    corner, 1.0f);
            g.setColour (studio::Palette::text);
        }
        else
        {
            g.setColour (i == hoverIndex ? studio::Palette::text : studio::Palette::textMuted);
        }

        // Labels are indexed by option index, so there should be one label per option. A missing
        // entry in the StringArray reads as an empty string.
        g.drawText (labels[i], inner, juce::Justification::centred, true);
    }
}

void ChoiceSwitch::paintRows (juce::Graphics& g, float rowHeight, const juce::StringArray& labels, const juce::Font& font)
{
    const float w = (float) getWidth();
    // The panel is one pixel shorter than the component.
    const juce::Rectangle<float> panel (0.0f, 0.0f, w, (float) juce::jmax (getHeight() - 1, 0));
    fillPanel (g, panel, 4.0f, studio::Palette::well);
    drawInsetWell (g, panel, 4.0f);

    g.setFont (font);

    for (int i = 0; i < (int) optionValues.size(); ++i)
    {
        // Row i starts at i * rowHeight and is inset 2 px. With rowHeight 20, row 1's inner
        // rectangle starts at y 22 and is 16 tall.
        const juce::Rectangle<float> inner (2.0f, (float) i * rowHeight + 2.0f,
                                            juce::jmax (w - 4.0f, 0.0f), juce::jmax (rowHeight - 4.0f, 0.0f));

        if (isSelected (i))
        {
            studio::fillTintedChip (g, inner, 3.0f, studio::Palette::coral);
            // A selected row's label is drawn in coral on the chip; paintOptions uses the text
            // colour instead.
            g.setColour (studio::Palette::coral);
        }
        else
        {
            g.setColour (i == hoverIndex ? studio::Palette::text : studio::Palette::textMuted);
        }

        g.drawText (labels[i], inner, juce::Justification::centred, true);
    }
}

//==============================================================================
WetSwitch::WetSwitch()
    : ChoiceSwitch ({ 0, 1 })
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Flip between your mix and the reverb alone (100 %). Mix keeps its value");
}

juce::Rectangle<float> WetSwitch::getOptionBounds (int index) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Two halves of the width. For width 120, option 1 starts at x 60 and is 60 wide.
    return { (float) index * w * 0.5f, 0.0f, juce::jmax (w * 0.5f, 0.0f), juce::jmax (h - 1.0f, 0.0f) };
}

void WetSwitch::select (int value)
{
    // onChange runs only for a real change made by the user, with true for option 1.
    // setCurrentValue never calls it.
    if (value == currentValue)
        return;

    currentValue = value;
    repaint();

    if (onChange != nullptr)
        onChange (currentValue == 1);
}

void WetSwitch::setMixText (const juce::String& text)
{
    if (text == mixText)
        return;

    mixText = text;
    repaint();
}

void WetSwitch::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h1 = (float) juce::jmax (getHeight() - 1, 0);
    const juce::Rectangle<float> panel (0.0f, 0.0f, w, h1);
    fillPanel (g, panel, h1 * 0.5f, studio::Palette::well);
    drawInsetWell (g, panel, h1 * 0.5f);

    const auto numberFont = lkv::GunmetalLookAndFeel::makePlainFont (13.0f, juce::Font::plain);
    const auto unitFont = numberFont.withHeight (numberFont.getHeight() * 0.82f);
    const float ascent = numberFont.getAscent(), descent = numberFont.getDescent();
    // Places the number about the vertical middle: half the ascent below the centre, raised by a
    // quarter of the descent. For h1 = 23, ascent 12 and descent 3, the baseline is 11.5 + 6 -
    // 0.75 = 16.75.
    const float baseline = h1 * 0.5f + ascent * 0.5f - descent * 0.25f;
    const float hw = w * 0.5f;
    const bool wet = currentValue == 1;

    for (int i = 0; i < 2; ++i)
    {
        const float x0 = (float) i * hw;
        // Option 1 is selected when wet, option 0 when not.
        const bool selected = (i == 1) == wet;

        if (selected)
        {
            const float inner = juce::jmax (h1 - 4.0f, 0.0f);
            g.setColour (wet ? studio::Palette::coral : studio::Palette::neutral);
            g.fillRoundedRectangle ({ x0 + 2.0f, 2.0f, juce::jmax (hw - 4.0f, 0.0f), inner }, inner * 0.5f);
        }

        const auto text = i == 0 ? mixText : juce::String ("100 %");
        // Splits at the last space: "35 %" gives the number "35" and the unit "%". Text with no
        // space is all number, with an empty unit.
        const int space = text.lastIndexOfChar (' ');
        const auto number = space >= 0 ? text.substring (0, space) : text;
        const auto unit = space >= 0 ? text.substring (space + 1) : juce::String();

        const float wn = numberFont.getStringWidthFloat (number);
        const float wu = unitFont.getStringWidthFloat (unit);
        // Centres number, 2 px gap and unit together in the half. For hw = 60, wn = 14 and wu = 8,
        // x = x0 + 30 - 12 = x0 + 18.
        const float x = x0 + hw * 0.5f - (wn + 2.0f + wu) * 0.5f;

        juce::Colour numberColour;

        if (selected)
            numberColour = wet ? studio::Palette::deep : studio::Palette::text;
        else
            numberColour = i == hoverIndex ? studio::Palette::textSecondary : studio::Palette::textMuted;

        // When the number uses the plain text colour, the unit gets its own colour; otherwise the
        // unit is the number's colour at 70 % alpha.
        const auto unitColour = numberColour == studio::Palette::text ? studio::Palette::unit
                                                                      : numberColour.withMultipliedAlpha (0.7f);

        juce::GlyphArrangement numberGlyphs;
        numberGlyphs.addLineOfText (numberFont, number, x, baseline);
        g.setColour (numberColour);
        numberGlyphs.draw (g);

        juce::GlyphArrangement unitGlyphs;
        unitGlyphs.addLineOfText (unitFont, unit, x + wn + 2.0f, baseline);
        g.setColour (unitColour);
        unitGlyphs.draw (g);
    }
}

//==============================================================================
TriggerSwitch::TriggerSwitch (juce::RangedAudioParameter& parameter)
    : ChoiceSwitch ({ 0, 1, 2 }),
      attachment (parameter, [this] (float v) { setCurrentValue (juce::jlimit (0, 2, nearestInteger (v))); }, nullptr)
{
    // The callback rounds the value and clamps it to 0–2. This first call shows the parameter's
    // value at once.
    attachment.sendInitialUpdate();
}

juce::Rectangle<float> TriggerSwitch::getOptionBounds (int index) const
{
    const float pw = (float) juce::jmax (getWidth() - 2, 0);
    // Three equal thirds within a 1 px margin. For width 152, pw = 150, so option 2 starts at x
    // 101 and is 50 wide.
    return { 1.0f + (float) index * pw / 3.0f, 0.5f, pw / 3.0f,
             juce::jmax ((float) juce::jmax (getHeight() - 1, 0) - 0.5f, 0.0f) };
}

void TriggerSwitch::select (int value)
{
    // The switch changes only when the attachment's callback reports the new value.
    attachment.setValueAsCompleteGesture ((float) value);
}

void TriggerSwitch::paint (juce::Graphics& g)
{
    const float pw = (float) juce::jmax (getWidth() - 2, 0);
    paintOptions (g, { 1.0f, 0.5f, pw, juce::jmax ((float) juce::jmax (getHeight() - 1, 0) - 0.5f, 0.0f) },
                  { "INPUT", "SIDECHAIN", "TEMPO" }, makeUiFont (9.5f, true, 0.8f));
}

//==============================================================================
DuckBySwitch::DuckBySwitch (juce::RangedAudioParameter& parameter)
    : ChoiceSwitch ({ 0, 2 }),
      attachment (parameter, [this] (float v)
                  {
                      // Values 0 and 1 are the note modes, shown as NOTES (0) and remembered. A
                      // negative value is shown and remembered as 0, and anything above 2 is shown
                      // as LEVEL. For example, v = 1 remembers 1 and shows NOTES.
                      int n = nearestInteger (v);

                      if (n < 0)
                      {
                          rememberedNoteMode = 0;
                          n = 0;
                      }
                      else
                      {
                          n = juce::jmin (n, 2);

                          if (n < 2)
                              rememberedNoteMode = n;
                      }

                      setCurrentValue (n == 2 ? 2 : 0);
                  }, nullptr)
{
    attachment.sendInitialUpdate();
}

juce::Rectangle<float> DuckBySwitch::getOptionBounds (int index) const
{
    const float pw = (float) juce::jmax (getWidth() - 2, 0);
    // The options sit below the 13 px caption strip, from y 13.5.
    return { 1.0f + (float) index * pw * 0.5f, 13.5f, pw * 0.5f,
             (float) juce::jmax (juce::jmax (getHeight() - 13, 0) - 1, 0) };
}

bool DuckBySwitch::acceptsClickAt (juce::Point<float> p) const
{
    const float pw = (float) juce::jmax (getWidth() - 2, 0);
    const float ph = (float) juce::jmax (juce::jmax (getHeight() - 13, 0) - 1, 0);
    // Only points inside the pill count. Hovering or pressing on the caption gets -1 from
    // getOptionAt.
    return p.x >= 1.0f && p.y >= 13.5f && p.x < 1.0f + pw && p.y < 13.5f + ph;
}

void DuckBySwitch::select (int value)
{
    // Leaving LEVEL writes back the remembered note mode: with the parameter at 1, picking LEVEL
    // sets 2 and picking NOTES sets 1 again. Picking NOTES while already on a note mode writes
    // nothing, so the mode stays as it is.
    if (value == 2)
        attachment.setValueAsCompleteGesture (2.0f);
    else if (value == 0 && currentValue == 2)
        attachment.setValueAsCompleteGesture ((float) rememberedNoteMode);
}

void DuckBySwitch::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.setColour (studio::Palette::textMuted);
    g.setFont (makeUiFont (9.0f, true, 1.0f));
    // The caption is drawn in the top 12 px, above the pill.
    g.drawText ("DUCK BY", juce::Rectangle<int> (0, 0, w, juce::jmin (h, 12)), juce::Justification::centred, true);

    const float pw = (float) juce::jmax (w - 2, 0);
    paintOptions (g, { 1.0f, 13.5f, pw, (float) juce::jmax (juce::jmax (h - 13, 0) - 1, 0) },
                  { "NOTES", "LEVEL" }, makeUiFont (9.0f, true, 0.6f));
}

//==============================================================================
SwellFromSwitch::SwellFromSwitch (juce::RangedAudioParameter& parameter)
    : ChoiceSwitch ({ 1, 0 }),
      attachment (parameter, [this] (float v) { setCurrentValue (juce::jlimit (0, 2, nearestInteger (v))); }, nullptr)
{
    // START is option 0 with value 1, and END is option 1 with value 0. The callback clamps to
    // 0–2, and a value of 2 matches neither row, so neither shows selected.
    attachment.sendInitialUpdate();
}

juce::Rectangle<float> SwellFromSwitch::getOptionBounds (int index) const
{
    const float rh = (float) juce::jmax (getHeight() - 1, 0) / 2.0f;
    // Two rows, each half of the height minus one pixel.
    return { 0.0f, (float) index * rh, (float) getWidth(), juce::jmax (rh, 0.0f) };
}

void SwellFromSwitch::select (int value)
{
    attachment.setValueAsCompleteGesture ((float) value);
}

void SwellFromSwitch::paint (juce::Graphics& g)
{
    paintRows (g, (float) juce::jmax (getHeight() - 1, 0) / 2.0f, { "START", "END" }, makeUiFont (8.0f, true, 0.3f));
}

//==============================================================================
SlopeSwitch::SlopeSwitch (juce::RangedAudioParameter& parameter, juce::StringArray labelsToUse)
    : ChoiceSwitch ([&labelsToUse]
                    {
                        // Builds one value per label, 0 to n-1. The base class is built before
                        // `labels` takes the array, so labelsToUse is still whole here. `labels`
                        // is built before `attachment`, so the attachment's callback can read it.
                        std::vector<int> values;

                        for (int i = 0; i < labelsToUse.size(); ++i)
                            values.push_back (i);

                        return values;
                    }()),
      labels (std::move (labelsToUse)),
      attachment (parameter,
                  [this] (float v) { setCurrentValue (juce::jlimit (0, juce::jmax (0, labels.size() - 1), nearestInteger (v))); },
                  nullptr)
{
    // The callback clamps to 0 up to the last label index, or to 0 when there are no labels.
    attachment.sendInitialUpdate();
}

juce::Rectangle<float> SlopeSwitch::getOptionBounds (int index) const
{
    // The rows share the height equally. With no labels, rh is 0, so there is no division by zero.
    const float rh = labels.isEmpty() ? 0.0f : (float) juce::jmax (getHeight() - 1, 0) / (float) labels.size();
    return { 0.0f, (float) index * rh, (float) getWidth(), juce::jmax (rh, 0.0f) };
}

void SlopeSwitch::select (int value)
{
    attachment.setValueAsCompleteGesture ((float) value);
}

void SlopeSwitch::paint (juce::Graphics& g)
{
    const float rh = labels.isEmpty() ? 0.0f : (float) juce::jmax (getHeight() - 1, 0) / (float) labels.size();
    // More than two rows use the smaller font.
    paintRows (g, rh, labels, labels.size() > 2 ? makeUiFont (9.0f, true, 0.3f) : makeUiFont (10.0f, true, 0.6f));
}
