/*
 * Turns a dark control theme into JUCE drawing: the constructor writes the three accent colours
 * and the Palette entries into JUCE's colour ids, and the overrides paint text buttons, popup
 * menus, combo boxes, linear bar and rotary sliders and the corner resizer themselves. Component
 * properties steer the painting: "bipolar" fills from the centre, "alt" or "right" switch to the
 * second accent and "arcColour" sets a rotary arc's colour. Button and header text comes from
 * makeUiFont, while menu, combo box and slider text uses makePlainFont. The free functions at the
 * end find this look-and-feel on a component and read its accent.
 */
#include "GunmetalLookAndFeel.h"

#include "Fonts.h"

#include <cmath>

namespace lkv
{

namespace
{
    const juce::Colour white (0xffffffffu);
    const juce::Colour black (0xff000000u);

    // Reads a named property of the component as a bool; a component that never set it reads
    // false, so each effect is opt-in.
    bool flag (const juce::Component& c, const char* name)
    {
        return (bool) c.getProperties().getWithDefault (name, false);
    }

    // Angle 0 points straight up and angles grow clockwise in y-down space, the same convention
    // addCentredArc uses: 0 gives (cx, cy - radius) and pi/2 gives (cx + radius, cy).
    juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
    {
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }
}

// The accents are copied into members first because several colour ids below are derived from
// accent, e.g. selection highlights at alpha 0x66 (about 40%) and menu highlights at 0x59 (about
// 35%).
GunmetalLookAndFeel::GunmetalLookAndFeel (const Accents& accents)
    : accent (accents.accent), secondAccent (accents.secondAccent), warning (accents.warning)
{
    // Fully transparent, so slider text boxes show neither outline nor background.
    const auto clear = juce::Colour (0x00000000u);

    setColour (juce::ResizableWindow::backgroundColourId, Palette::windowBackground);
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::Slider::textBoxBackgroundColourId, clear);
    setColour (juce::Slider::textBoxHighlightColourId, accent.withAlpha ((juce::uint8) 0x66));
    setColour (juce::Label::textColourId, Palette::text);
    setColour (juce::Label::textWhenEditingColourId, Palette::text);
    setColour (juce::Label::outlineWhenEditingColourId, accent);
    setColour (juce::TextEditor::backgroundColourId, Palette::field);
    setColour (juce::TextEditor::textColourId, Palette::text);
    setColour (juce::TextEditor::highlightColourId, accent.withAlpha ((juce::uint8) 0x66));
    setColour (juce::TextEditor::outlineColourId, Palette::outline);
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
    setColour (juce::CaretComponent::caretColourId, accent);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::arrowColourId, accent);
    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::headerTextColourId, Palette::textDim);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha ((juce::uint8) 0x59));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::text);
    setColour (juce::TooltipWindow::backgroundColourId, Palette::tooltip);
    setColour (juce::TooltipWindow::textColourId, Palette::text);
    setColour (juce::TooltipWindow::outlineColourId, Palette::border);
    setColour (juce::TextButton::buttonColourId, Palette::button);
    setColour (juce::TextButton::buttonOnColourId, accent);
    setColour (juce::TextButton::textColourOffId, Palette::text);
    setColour (juce::TextButton::textColourOnId, Palette::textOnAccent);
    setColour (juce::AlertWindow::backgroundColourId, Palette::panel);
    setColour (juce::AlertWindow::textColourId, Palette::text);
    setColour (juce::AlertWindow::outlineColourId, Palette::border);
    setColour (juce::ScrollBar::thumbColourId, Palette::border);
    setColour (juce::ListBox::backgroundColourId, Palette::field);
    setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, Palette::field);
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, Palette::field);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, accent.withAlpha ((juce::uint8) 0x59));
}

//==============================================================================
void GunmetalLookAndFeel::drawGunmetalButton (juce::Graphics& g, juce::Rectangle<float> r,
                                              bool on, bool enabled, bool highlighted, bool down) const
{
    // One fade factor for the whole button: a disabled button draws its shadow, body, outline and
    // top highlight at 40% of their alpha.
    const float e = enabled ? 1.0f : 0.4f;

    // The shadow is the same rounded shape moved down 1 px and drawn first, so the body covers all
    // of it except a 1-px rim at the bottom.
    g.setColour (black.withAlpha (0.35f * e));
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), 5.0f);

    auto body = on ? accent : Palette::button;

    if (enabled)
    {
        // Hover brightens only when the button is not pressed; pressing darkens instead, and
        // disabled buttons react to neither.
        if (highlighted && ! down)
            body = body.brighter (0.08f);

        if (down)
            body = body.darker (0.1f);
    }

    g.setColour (body.withMultipliedAlpha (e));
    g.fillRoundedRectangle (r, 5.0f);

    // Only off buttons get an outline; on buttons are set apart by the accent fill.
    if (! on)
    {
        g.setColour (Palette::outline.withMultipliedAlpha (e));
        g.drawRoundedRectangle (r.reduced (0.4f), 5.0f, 0.8f);
    }

    // A 1-px highlight one pixel below the top edge, inset 4 px at each end; jmax keeps its width
    // at zero for buttons narrower than 8 px.
    g.setColour (white.withAlpha ((on ? 0.3f : 0.12f) * e));
    g.fillRect (juce::Rectangle<float> (r.getX() + 4.0f, r.getY() + 1.0f, juce::jmax (0.0f, r.getWidth() - 8.0f), 1.0f));
}

void GunmetalLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool highlighted, bool down)
{
    // The area is inset half a pixel horizontally and one pixel shorter, leaving the bottom row
    // for the shadow; the passed colour is ignored and the fill follows the toggle state.
    const auto area = juce::Rectangle<float> (0.5f, 0.0f,
                                              juce::jmax (0.0f, (float) button.getWidth() - 1.0f),
                                              juce::jmax (0.0f, (float) button.getHeight() - 1.0f));
    drawGunmetalButton (g, area, button.getToggleState(), button.isEnabled(), highlighted, down);
}

juce::Font GunmetalLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The same heights as textButtonWidth in Fonts.cpp (below 27 here, at most 26 there, equal for
    // whole pixels), so widths measured there match the painted label.
    return makeUiFont (buttonHeight < 27 ? 11.5f : 12.0f, true, 1.0f);
}

void GunmetalLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The label is inset 6 px at each side and skips the bottom pixel row like the background;
    // disabled text drops to alpha 0x73, about 45%.
    g.setFont (getTextButtonFont (button, button.getHeight()));

    auto colour = button.getToggleState() ? Palette::textOnAccent : Palette::text;

    if (! button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 0x73);

    g.setColour (colour);
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (6, 0, juce::jmax (0, button.getWidth() - 12), juce::jmax (0, button.getHeight() - 1)),
                juce::Justification::centred, false);
}

//==============================================================================
void GunmetalLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Palette::panel);
    g.setColour (Palette::border);
    g.drawRect (0, 0, width, height, 1);
}

void GunmetalLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      const juce::String& sectionName)
{
    // Headers are upper-cased, inset 12 px at both sides and aligned bottom-left so they sit
    // against the items that follow; the last argument lets overlong names end with an ellipsis.
    g.setFont (makeUiFont (11.0f, true, 1.2f));
    g.setColour (Palette::textDim);
    g.drawText (sectionName.toUpperCase(),
                juce::Rectangle<int> (area.getX() + 12, area.getY(), juce::jmax (0, area.getWidth() - 24), area.getHeight()),
                juce::Justification::bottomLeft, true);
}

juce::Font GunmetalLookAndFeel::getPopupMenuFont()
{
    // Built directly as a juce::Font rather than through makeUiFont, so no extra tracking is
    // applied.
    return makePlainFont (14.0f, juce::Font::plain);
}

//==============================================================================
void GunmetalLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                        int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width, h = (float) height;

    g.setColour (Palette::field);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    // hasKeyboardFocus (false) counts the box only, not its children, when deciding on the accent
    // outline.
    g.setColour (box.hasKeyboardFocus (false) ? accent : Palette::outline);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 5.0f, 1.0f);

    // A faint 1-px line (alpha 0x14) along the bottom edge, inset 4 px at each end.
    g.setColour (white.withAlpha ((juce::uint8) 0x14));
    g.fillRect (juce::Rectangle<float> (4.0f, h - 1.0f, juce::jmax (0.0f, w - 8.0f), 1.0f));

    // A V 8 px wide and 4 px tall centred on x = w - 15; for h = 26 its points are (w - 19, 11),
    // (w - 15, 15) and (w - 11, 11).
    juce::Path chevron;
    chevron.startNewSubPath (w - 19.0f, h * 0.5f - 2.0f);
    chevron.lineTo (w - 15.0f, h * 0.5f + 2.0f);
    chevron.lineTo (w - 11.0f, h * 0.5f - 2.0f);

    g.setColour (box.isEnabled() ? accent : accent.withMultipliedAlpha (0.4f));
    g.strokePath (chevron, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font GunmetalLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return makePlainFont (box.getHeight() <= 26 ? 12.5f : 13.5f, juce::Font::bold);
}

void GunmetalLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Leaves 36 px on the right so the text never runs under the chevron, which spans w - 19 to w
    // - 11.
    label.setBounds (9, 1, juce::jmax (0, box.getWidth() - 36), juce::jmax (0, box.getHeight() - 2));
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centredLeft);
}

//==============================================================================
void GunmetalLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float minSliderPos, float maxSliderPos,
                                            juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only the LinearBar style is custom; every other style is painted by LookAndFeel_V4.
    if (style != juce::Slider::LinearBar)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                                style, slider);
        return;
    }

    const auto bar = juce::Rectangle<int> (x, y, width, height).toFloat();

    g.setColour (Palette::field);
    g.fillRoundedRectangle (bar, 4.0f);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle ((float) x + 0.5f, (float) y + 0.5f,
                            juce::jmax (0.0f, (float) width - 1.0f), juce::jmax (0.0f, (float) height - 1.0f), 4.0f, 1.0f);

    // The fill area sits 1.5 px inside the bar so the fill stays clear of the 1-px outline.
    const auto inner = juce::Rectangle<float> ((float) x + 1.5f, (float) y + 1.5f,
                                               juce::jmax (0.0f, (float) width - 3.0f),
                                               juce::jmax (0.0f, (float) height - 3.0f));

    // Bipolar bars fill from the centre towards the clamped value, others from the left; ordering
    // the ends allows fills on either side. Example: x 0, width 100 gives inner 1.5 to 98.5 with
    // centre 50, and sliderPos 30 fills 30 to 50.
    const float from = flag (slider, "bipolar") ? inner.getCentreX() : inner.getX();
    const float to = juce::jlimit (inner.getX(), inner.getRight(), sliderPos);
    const float left = juce::jmin (from, to), right = juce::jmax (from, to);

    auto colour = (flag (slider, "alt") || flag (slider, "right")) ? secondAccent : accent;
    // Disabled bars ignore the accent and use a dim grey at alpha 0x40.
    colour = slider.isEnabled() ? colour.withAlpha ((juce::uint8) 0x73)
                                : Palette::textDim.withAlpha ((juce::uint8) 0x40);

    g.setColour (colour);
    g.fillRoundedRectangle (left, inner.getY(), right - left, inner.getHeight(), 3.0f);
}

juce::Label* GunmetalLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);

    // 12 px text on bar sliders, 15 px on other sliders wider than 110 px, 12.5 px otherwise.
    const float height = slider.getSliderStyle() == juce::Slider::LinearBar ? 12.0f
                       : slider.getWidth() > 110 ? 15.0f : 12.5f;

    label->setFont (makePlainFont (height, juce::Font::bold));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, Palette::text);
    label->setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000u));
    label->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000u));
    return label;
}

void GunmetalLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float start, float end, juce::Slider& slider)
{
    // r0 is half the smaller side less one pixel; below 6 nothing is drawn. Dividing by 1.15
    // leaves room for the thick track and the glow. Example: 80 by 100 gives r0 39, r 33.91, T
    // 3.73, R 27.47, and large since r exceeds 30.
    const float r0 = (float) juce::jmin (width, height) * 0.5f - 1.0f;

    if (r0 < 6.0f)
        return;

    const float r = r0 / 1.15f;
    const float T = juce::jmax (0.11f * r, 3.5f);
    const float R = r - T - 0.08f * r;
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const bool large = r > 30.0f;
    const float f = slider.isEnabled() ? 1.0f : 0.35f;

    juce::Colour arc;

    // A stored "arcColour" overrides the accents; the property holds the ARGB value as a number
    // and is narrowed to 32 bits.
    if (auto* prop = slider.getProperties().getVarPointer ("arcColour"))
        arc = juce::Colour ((juce::uint32) (juce::int64) *prop);
    else
        arc = (flag (slider, "alt") || flag (slider, "right")) ? secondAccent : accent;

    arc = arc.withMultipliedAlpha (f);

    // sliderPos is the proportion from start to end, so a is the pointer angle in the same
    // convention as onCircle.
    const float a = start + sliderPos * (end - start);

    // Track
    {
        juce::Path track;
        track.addCentredArc (cx, cy, r, r, 0.0f, start, end, true);
        g.setColour (Palette::knobTrack.withMultipliedAlpha (f));
        g.strokePath (track, juce::PathStrokeType (T + 1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Value arc with its glow
    const float from = flag (slider, "bipolar") ? (start + end) * 0.5f : start;

    // Values within 0.005 radians of the arc's origin draw no value arc, so a near-empty arc
    // cannot appear as a round-capped dot.
    if (std::abs (a - from) > 0.005f)
    {
        juce::Path valueArc;
        valueArc.addCentredArc (cx, cy, r, r, 0.0f, juce::jmin (a, from), juce::jmax (a, from), true);

        juce::Path outline;
        // The stroke is turned into a filled outline so the glow shadow follows the arc's stroked
        // shape rather than its centre line.
        juce::PathStrokeType (T, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (outline, valueArc);

        juce::DropShadow (arc.withAlpha (0.45f * f), juce::roundToInt (1.4f * T), {}).drawForPath (g, outline);
        g.setColour (arc);
        g.fillPath (outline);
    }

    // Body
    juce::Path body;
    body.addEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R);
    // The body shadow scales with the knob: blur 0.22 R, offset down 0.14 R.
    juce::DropShadow (black.withAlpha (0.5f * f), juce::roundToInt (0.22f * R), { 0, juce::roundToInt (0.14f * R) })
        .drawForPath (g, body);
    g.setGradientFill (juce::ColourGradient (Palette::knobTop.withMultipliedAlpha (f), 0.0f, cy - R,
                                             Palette::knobBottom.withMultipliedAlpha (f), 0.0f, cy + R, false));
    g.fillPath (body);

    // Rim
    {
        // The rim fades from light at the top through transparent at the middle to dark at the
        // bottom; the diameter 2R - 1.2 keeps the 1.3-px stroke within the body's edge.
        juce::ColourGradient rim (white.withAlpha (0.3f * f), 0.0f, cy - R, black.withAlpha (0.4f * f), 0.0f, cy + R, false);
        rim.addColour (0.5, juce::Colour (0x00ffffffu));
        g.setGradientFill (rim);
        const float d = 2.0f * R - 1.2f;
        g.drawEllipse (cx - d * 0.5f, cy - d * 0.5f, d, d, 1.3f);
    }

    // Cap
    {
        // The cap covers 88% of the body radius at 70% alpha, leaving the body's gradient visible
        // as a ring.
        const float rc = 0.88f * R;
        g.setGradientFill (juce::ColourGradient (Palette::capTop.withAlpha (0.7f * f), 0.0f, cy - rc,
                                                 Palette::capBottom.withAlpha (0.7f * f), 0.0f, cy + rc, false));
        g.fillEllipse (cx - rc, cy - rc, 2.0f * rc, 2.0f * rc);
    }

    // Pointer
    {
        juce::Path pointer;
        // The pointer runs from 42% to 88% of the body radius, so it starts clear of the centre
        // and ends inside the cap.
        pointer.startNewSubPath (onCircle (cx, cy, 0.42f * R, a));
        pointer.lineTo (onCircle (cx, cy, 0.88f * R, a));
        g.setColour (Palette::text.withMultipliedAlpha (f));
        g.strokePath (pointer, juce::PathStrokeType (large ? 3.0f : 2.2f, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
    }
}

//==============================================================================
void GunmetalLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    g.setColour (Palette::textDim.withAlpha (isMouseOver || isMouseDragging ? 0.8f : 0.4f));

    const float fw = (float) w, fh = (float) h;

    // Three diagonal strokes, each from the bottom edge at p of the width to the right edge at p
    // of the height, 1.5 px in from both edges.
    for (const float p : { 0.3f, 0.6f, 0.9f })
        g.drawLine (fw * p, fh - 1.5f, fw - 1.5f, fh * p, 1.3f);
}

//==============================================================================
void GunmetalLookAndFeel::drawFieldBox (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    g.setColour (Palette::field);
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (Palette::outline);
    // Reduced by half a pixel so the 1-px outline lies wholly inside the area.
    g.drawRoundedRectangle (area.reduced (0.5f), cornerRadius, 1.0f);
}

juce::Font GunmetalLookAndFeel::makePlainFont (float height, int styleFlags)
{
    return juce::Font (height, styleFlags);
}

//==============================================================================
GunmetalLookAndFeel* findGunmetalLookAndFeel (const juce::Component& component)
{
    // Null when the component's look-and-feel is neither this class nor derived from it.
    return dynamic_cast<GunmetalLookAndFeel*> (&component.getLookAndFeel());
}

juce::Colour accentColour (const juce::Component& component)
{
    if (auto* theme = findGunmetalLookAndFeel (component))
        return theme->accent;

    // Components under another look-and-feel get the plain text colour as their accent.
    return Palette::text;
}

} // namespace lkv
