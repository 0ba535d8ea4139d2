/*
 * Specialises the gunmetal look-and-feel for the studio palette: rotary sliders get square bounds
 * and a custom knob, slider text boxes get sized fonts, labels on rotary sliders split a value
 * from its unit, and tooltips are measured and placed here. Knob drawing takes its sizes from
 * KnobGeometry and reads optional per-slider properties, "arcColour", "bipolar", "reach" and
 * "reachColour", so callers can style single knobs without subclassing. A colour named by
 * haloProperty, on a label or its slider, draws an outline behind the label's text. The free
 * functions at the end paint captions, tinted chips and well panels.
 */
#include "LookAndFeel.h"

#include "Fonts.h"
#include "PaintHelpers.h"

#include <cmath>

namespace studio
{

namespace
{
    // Angle 0 is straight up and angles grow clockwise, the same convention the slider's start and
    // end angles use here.
    juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
    {
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    bool isRotary (juce::Slider::SliderStyle style)
    {
        return style == juce::Slider::Rotary
            || style == juce::Slider::RotaryHorizontalDrag
            || style == juce::Slider::RotaryVerticalDrag
            || style == juce::Slider::RotaryHorizontalVerticalDrag;
    }

    // The colour is stored as a var holding the ARGB number; a missing property returns the
    // fallback, so an unset "arcColour" keeps the accent.
    juce::Colour argbProperty (const juce::Component& c, const char* name, juce::Colour fallback)
    {
        if (auto* v = c.getProperties().getVarPointer (name))
            return juce::Colour ((juce::uint32) (juce::int64) *v);

        return fallback;
    }

    /** A ring of 1.5 px around the glyphs, under the text that is drawn over it. */
    void strokeHalo (juce::Graphics& g, const juce::GlyphArrangement& glyphs, juce::Colour colour)
    {
        juce::Path outline;
        glyphs.createPath (outline);
        g.setColour (colour);
        // A 3 px stroke centred on the outline reaches 1.5 px beyond it; callers draw it before
        // the text so the glyph fill covers the inner half.
        g.strokePath (outline, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
    {
        juce::Path arc;
        // Round caps extend each end of the arc by half the thickness.
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// The arc sits 1.8 px inside half the smaller side, and the face leaves a gap of 0.8 px plus the
// larger of 26% of that half-side or 6 px. For 60 x 80, arcRadius = 30 - 1.8 = 28.2 and knobRadius
// = 28.2 - 0.8 - 7.8 = 19.6; for 30 x 30 the 6 px floor gives 6.4.
KnobGeometry::KnobGeometry (float x, float y, float width, float height)
    : centreX (x + width * 0.5f),
      centreY (y + height * 0.5f),
      arcRadius (juce::jmin (width, height) * 0.5f - 1.8f),
      knobRadius (arcRadius - 0.8f - juce::jmax (0.26f * juce::jmin (width, height) * 0.5f, 6.0f))
{
}

// The three palette colours go to the gunmetal base; window background and tooltip colours are set
// for components that look them up.
LookAndFeel::LookAndFeel()
    : lkv::GunmetalLookAndFeel ({ Palette::cyan, Palette::violet, Palette::red })
{
    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff24282eu));
    setColour (juce::TooltipWindow::outlineColourId, Palette::edge);
}

juce::Slider::SliderLayout LookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = lkv::GunmetalLookAndFeel::getSliderLayout (slider);

    if (isRotary (slider.getSliderStyle()))
    {
        auto& b = layout.sliderBounds;
        const int m = juce::jmin (b.getWidth(), b.getHeight());
        // Rotary bounds are cut to the largest centred square so the knob stays round: 80 x 60 at
        // (0, 0) becomes 60 x 60 at (10, 0).
        b = { b.getX() + (b.getWidth() - m) / 2, b.getY() + (b.getHeight() - m) / 2, m, m };
    }

    return layout;
}

juce::Label* LookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = lkv::GunmetalLookAndFeel::createSliderTextBox (slider);
    label->setFont (makePlainFont (slider.getWidth() > 90 ? 14.0f : 13.0f, juce::Font::plain));

    // A text colour set on the slider itself wins; otherwise Palette::text replaces whatever the
    // base class chose.
    const bool ownColour = slider.isColourSpecified (juce::Slider::textBoxTextColourId);
    label->setColour (juce::Label::textColourId,
                      ownColour ? slider.findColour (juce::Slider::textBoxTextColourId) : Palette::text);
    return label;
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                    float sliderPos, float start, float end, juce::Slider& slider)
{
    const KnobGeometry k ((float) x, (float) y, (float) width, (float) height);

    // Below a 4 px face radius nothing is drawn: a 24 px square gives knobRadius 3.4.
    if (k.knobRadius < 4.0f)
        return;

    // Disabled knobs draw every layer at 35% alpha.
    const float f = slider.isEnabled() ? 1.0f : 0.35f;
    const auto arcColour = argbProperty (slider, "arcColour", accent).withMultipliedAlpha (f);
    const float span = end - start;
    const float a = start + sliderPos * span;
    const float cx = k.centreX, cy = k.centreY;
    const bool bipolar = (bool) slider.getProperties().getWithDefault ("bipolar", false);

    const auto* reachVar = slider.getProperties().getVarPointer ("reach");
    // "reach" is on the same 0 to 1 scale as sliderPos; absent or negative turns all reach drawing
    // off.
    const double reach = reachVar != nullptr ? (double) *reachVar : -1.0;
    const bool hasReach = reachVar != nullptr && reach >= 0.0;
    const auto reachColour = argbProperty (slider, "reachColour", Palette::reach);

    // Track
    g.setColour (Palette::track.withMultipliedAlpha (f));
    // Layers go back to front: track, reach ahead, value arc, reach behind or start dot, then the
    // knob face and pointer.
    strokeArc (g, cx, cy, k.arcRadius, start, end, 1.0f);

    // Reach ahead of the value
    if (hasReach && reach > (double) sliderPos + 0.002)
    {
        g.setColour (reachColour.withMultipliedAlpha (f));
        strokeArc (g, cx, cy, k.arcRadius, a, start + (float) reach * span, k.ringWidth);
    }

    // Value arc
    const float from = bipolar ? start + span * 0.5f : start;

    // Bipolar knobs fill from mid-range toward the value on either side, others from the start;
    // gaps under 0.005 rad are skipped so a centred or zero value shows no stub.
    if (std::abs (a - from) > 0.005f)
    {
        g.setColour (arcColour);
        strokeArc (g, cx, cy, k.arcRadius, juce::jmin (a, from), juce::jmax (a, from), 1.6f);
    }

    // Reach behind the value, or the start dot
    if (hasReach && reach < (double) sliderPos - 0.002)
    {
        // Drawn after and over the value arc, in neutral mixed 35% toward the reach colour.
        g.setColour (Palette::neutral.interpolatedWith (reachColour, 0.35f).withMultipliedAlpha (f));
        strokeArc (g, cx, cy, k.arcRadius, start + (float) reach * span, a, 1.6f);
    }
    else if (! bipolar)
    {
        // Only unipolar knobs without a trailing reach get the dot marking the arc's start.
        const auto dot = onCircle (cx, cy, k.arcRadius, start);
        g.setColour (arcColour);
        g.fillEllipse (dot.x - 1.28f, dot.y - 1.28f, 2.56f, 2.56f);
    }

    // Knob face
    const float R = k.knobRadius;
    // Forces the RGB opaque, then applies the disabled factor as alpha.
    const auto alphaF = [f] (juce::uint32 rgb) { return juce::Colour (rgb | 0xff000000u).withAlpha (f); };

    g.setColour (juce::Colour (0xff0a0b0du).withAlpha (0.9f * f));
    // A dark disc 1.2 px wider than the face forms its rim shadow.
    g.fillEllipse (cx - (R + 1.2f), cy - (R + 1.2f), 2.0f * (R + 1.2f), 2.0f * (R + 1.2f));

    {
        // A radial gradient centred 0.64 R above the middle, reaching 1.9 R, with one extra stop
        // at 65%.
        juce::ColourGradient face (alphaF (0x3b4048), cx, cy - 0.64f * R, alphaF (0x1b1e22), cx, cy + 1.26f * R, true);
        face.addColour (0.65, alphaF (0x23272c));
        g.setGradientFill (face);
        g.fillEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R);
    }

    {
        const juce::Colour white (0xffffffffu);
        g.setGradientFill (juce::ColourGradient (white.withAlpha (0.22f * f), cx, cy - R,
                                                 white.withAlpha (0.0f), cx, cy, false));
        const float rr = R - 0.5f;
        g.drawEllipse (cx - rr, cy - rr, 2.0f * rr, 2.0f * rr, 1.0f);
    }

    {
        juce::Path pointer;
        // The pointer runs from half the face radius to 0.86 of it along the value angle.
        pointer.startNewSubPath (onCircle (cx, cy, 0.5f * R, a));
        pointer.lineTo (onCircle (cx, cy, 0.86f * R, a));
        g.setColour (Palette::text.withMultipliedAlpha (f));
        g.strokePath (pointer, juce::PathStrokeType (1.6f));
    }
}

void LookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto text = label.getText();
    const int space = text.lastIndexOfChar (' ');
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());

    // Splits only a rotary slider's text box, when not editing, with a space after the first
    // character and a digit before the last space: "12.5 dB" becomes "12.5" and "dB", while "Low
    // Cut" stays whole.
    const bool split = slider != nullptr
                    && isRotary (slider->getSliderStyle())
                    && ! label.isBeingEdited()
                    && space >= 1
                    && text.substring (0, space).containsAnyOf ("0123456789");

    // A label over a graph: the halo of its glyphs in the graph's colour keeps it readable over
    // whatever the graph draws beneath it.
    const auto* haloOwner = label.getProperties().contains (haloProperty) || slider == nullptr
                                ? static_cast<juce::Component*> (&label) : slider;
    // The label's own halo property wins, else a parent slider's; the transparent default means no
    // halo.
    const auto halo = argbProperty (*haloOwner, haloProperty, juce::Colours::transparentBlack);

    if (! split)
    {
        if (! halo.isTransparent() && ! label.isBeingEdited())
        {
            // The glyphs exactly as the framework's label drawing places them.
            const auto font = getLabelFont (label);
            const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).toFloat();
            juce::GlyphArrangement glyphs;
            // Allows as many lines as whole font heights fit in the area, at least one.
            glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  label.getJustificationType(), juce::jmax (1, (int) (area.getHeight() / font.getHeight())),
                                  label.getMinimumHorizontalScale());
            strokeHalo (g, glyphs, halo);
        }

        // The base class then draws the text over the halo.
        lkv::GunmetalLookAndFeel::drawLabel (g, label);
        return;
    }

    const auto number = text.substring (0, space);
    const auto unit = text.substring (space + 1);

    const auto numberFont = label.getFont();
    const auto unitFont = numberFont.withHeight (numberFont.getHeight() * 0.82f);

    const float wN = numberFont.getStringWidthFloat (number);
    const float wU = unitFont.getStringWidthFloat (unit);
    // Number, a 2 px gap and the unit are centred as one run, ignoring the label's justification:
    // width 80 with wN 30 and wU 14 gives x0 = 40 - 23 = 17, and the unit starts at 49.
    const float x0 = (float) label.getWidth() * 0.5f - (wN + 2.0f + wU) * 0.5f;

    const float ascent = numberFont.getAscent(), descent = numberFont.getDescent();
    // A is the ascent's share of the font height and D the rest; the baseline sits A/2 below the
    // middle, raised by D/4. A zero ascent plus descent gives A = 0 instead of a division by zero.
    const float A = ascent + descent > 0.0f ? numberFont.getHeight() * ascent / (ascent + descent) : 0.0f;
    const float D = numberFont.getHeight() - A;
    const float baseline = (float) label.getHeight() * 0.5f + A * 0.5f - D * 0.25f;

    auto numberColour = label.findColour (juce::Label::textColourId);

    if (! label.isEnabled())
        numberColour = numberColour.withMultipliedAlpha (0.5f);

    juce::GlyphArrangement numberGlyphs, unitGlyphs;
    numberGlyphs.addLineOfText (numberFont, number, x0, baseline);
    unitGlyphs.addLineOfText (unitFont, unit, x0 + wN + 2.0f, baseline);

    // Both halos go down before either text, so no halo covers glyphs.
    if (! halo.isTransparent())
    {
        strokeHalo (g, numberGlyphs, halo);
        strokeHalo (g, unitGlyphs, halo);
    }

    g.setColour (numberColour);
    numberGlyphs.draw (g);

    // Only the exact default text colour maps to Palette::unit; any other colour gives the unit
    // 70% of its alpha.
    const auto unitColour = numberColour == Palette::text ? Palette::unit : numberColour.withMultipliedAlpha (0.7f);
    g.setColour (unitColour);
    unitGlyphs.draw (g);
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                     juce::Rectangle<int> parentArea)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    // Measured with a size 13 bold font in balanced lines at most 400 px wide; the colour plays no
    // part in the size.
    s.append (tipText, juce::Font (13.0f, juce::Font::bold), juce::Colours::black);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);

    const int w = juce::jmin (parentArea.getWidth(), (int) (layout.getWidth() + 14.0f));
    const int h = juce::jmin (parentArea.getHeight(), (int) (layout.getHeight() + 6.0f));

    int x = screenPos.x - w / 2;
    // In the parent's lower half the tip goes 10 px above the pointer, otherwise 20 px below it.
    int y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - h - 10
                                                                          : screenPos.y + 20;

    // Clamped inside the parent, with jmax keeping the range valid when the tip fills the area: in
    // a parent 0 to 1000, w 200 and pointer x 990 give x = 890, clamped to 800.
    x = juce::jlimit (parentArea.getX(), parentArea.getX() + juce::jmax (0, parentArea.getWidth() - w), x);
    y = juce::jlimit (parentArea.getY(), parentArea.getY() + juce::jmax (0, parentArea.getHeight() - h), y);
    return { x, y, w, h };
}

//==============================================================================
juce::Font makeCaptionFont()
{
    // drawSectionCaption below uses its own size 10 font, not this one.
    return makeUiFont (11.0f, true, 1.4f);
}

void drawSectionCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    const auto font = makeUiFont (10.0f, true, 1.6f);
    g.setFont (font);
    g.setColour (Palette::textMuted);
    g.drawText (text, area, juce::Justification::centredLeft, false);

    // The etched rule starts 10 px after the measured caption, at the area's vertical middle, and
    // runs to its right edge: a 200 px area with 60 px of text gets a 130 px rule.
    const int tw = (int) std::ceil (font.getStringWidthFloat (text));
    drawEtchedLine (g,
                    juce::Rectangle<int> (area.getX() + tw + 10, area.getY() + area.getHeight() / 2,
                                          juce::jmax (0, area.getWidth() - tw - 10), 1).toFloat(),
                    Palette::rule);
}

void fillTintedChip (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, juce::Colour colour)
{
    // Palette::neutral is used as is; any other colour keeps its RGB with a fixed alpha of 0x33 in
    // place of its own.
    g.setColour (colour == Palette::neutral ? colour : colour.withAlpha ((juce::uint8) 0x33));
    g.fillRoundedRectangle (area, cornerRadius);
}

void fillWellPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    fillPanel (g, area, cornerRadius, Palette::well);
}

} // namespace studio
