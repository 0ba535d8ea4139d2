// How the header bar paints: its background, the name button (with the brand mark in the
// compact style) and the preset box, and the width the name button asks for.

#include "HeaderBar.h"

#include "BrandMark.h"
#include "Fonts.h"
#include "GunmetalLookAndFeel.h"
#include "PaintHelpers.h"

#include <cmath>

namespace lkv
{

namespace
{
    // The maker line drawn above the product name when style 1 shows the brand mark; getNameWidth
    // measures the same string, so the width asked for and the painted text agree.
    const juce::String makerName ("BRISVAL");

    // Style 1 gets the size 16 name font and every other style value gets size 22; paintButton and
    // getNameWidth both come through here so the painted name and its measured width match.
    juce::Font nameFont (int style)
    {
        return style == 1 ? makeUiFont (16.0f, true, 5.0f) : makeUiFont (22.0f, true, 3.5f);
    }

    juce::Font makerFont()   { return makeUiFont (8.5f, true, 4.0f); }
    juce::Font kindFont()    { return makeUiFont (11.0f, false, 1.2f); }
    juce::Font presetFont()  { return GunmetalLookAndFeel::makePlainFont (13.5f, juce::Font::bold); }

    // Rounds up so a width built from it is not short by a fraction of a pixel, e.g. a measured
    // 80.2 becomes 81.
    int ceilWidth (const juce::Font& font, const juce::String& text)
    {
        return (int) std::ceil (font.getStringWidthFloat (text));
    }

    // Height of the brand mark in the name button; the painter and getNameWidth both derive the
    // mark's width from it through brandMark::widthForHeight.
    constexpr float nameMarkHeight = 26.0f;
}

//==============================================================================
void HeaderBar::paint (juce::Graphics& g)
{
    // Three outcomes: style 1 with raisedBackground gets only the raised fill; other style 1 bars
    // get a flat fill plus a faint bottom rule; every other style also gets the rule and then the
    // product kind text.
    const float w = (float) getWidth(), h = (float) getHeight();

    if (style == 1 && raisedBackground)
    {
        fillRaisedBar (g, { 0.0f, 0.0f, w, h }, Palette::header);
        return;
    }

    g.setColour (Palette::header);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h));

    // The rule is one pixel tall, or the whole height when the bar is under a pixel high, so it
    // never starts above the top edge.
    const float rule = juce::jmin (h, 1.0f);
    g.setColour (style == 1 ? juce::Colours::white.withAlpha ((juce::uint8) 0x0f) : Palette::outline);
    g.fillRect (juce::Rectangle<float> (0.0f, h - rule, w, rule));

    if (style == 1)
        return;

    // Reads child positions, so the name and previous buttons must already be laid out when this
    // paints.
    const int nameRight = nameButton.getRight();
    // The kind text starts 12 px right of the name button but never past the bar's right edge:
    // with width 300 and nameRight 295 the gap shrinks to 5 and left becomes 300.
    const int left = nameRight + juce::jmin (12, juce::jmax (0, getWidth() - nameRight));
    const int right = previousButton.getX() - 16;

    g.setColour (Palette::textDim);
    g.setFont (kindFont());
    // If the previous button sits left of where the text would start, the area takes the smaller x
    // and a width of zero rather than a negative one.
    g.drawText (productKind, juce::Rectangle<float> ((float) juce::jmin (left, right), 0.0f, (float) juce::jmax (0, right - left), h),
                juce::Justification::centredLeft, true);
}

// Without the mark, or at style 0, this is the name plus 12 px for the painter's 6 px left inset
// and slack. Otherwise it is the wider of name and maker text plus the mark and 23 px, e.g. name
// 80, maker 50, mark 20 gives 80 + 20 + 23 = 123.
int HeaderBar::getNameWidth() const
{
    const int nameW = ceilWidth (nameFont (style), productName);

    if (! makerMarkVisible || style == 0)
        return nameW + 12;

    const int makerW = ceilWidth (makerFont(), makerName);
    const int markW = (int) std::ceil (brandMark::widthForHeight (nameMarkHeight));
    return juce::jmax (nameW, makerW) + markW + 23;
}

//==============================================================================
void HeaderBar::NameButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The colour first follows the bypass state, then pressing darkens it or hovering brightens
    // it; pressing wins when both flags are set.
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool bypassed = owner.isBypassed();

    auto nameColour = bypassed ? Palette::textDim : accentColour (*this);

    if (down)
        nameColour = nameColour.darker (0.1f);
    else if (highlighted)
        nameColour = nameColour.brighter (0.15f);

    if (highlighted || down)
    {
        // Hover and press share a rounded fill kept 8 px off the top and bottom, hover alone
        // slightly stronger; below 16 px of height the fill height clamps to zero.
        g.setColour (juce::Colours::white.withAlpha (highlighted && ! down ? 0.06f : 0.04f));
        g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 8.0f, w, juce::jmax (0.0f, h - 16.0f)), 5.0f);
    }

    // Width left of the text area after the 6 px left inset, never negative.
    const float a = juce::jmax (0.0f, w - 6.0f);

    if (owner.style == 1 && owner.makerMarkVisible)
    {
        // The mark and the maker line share this quieter colour, dimmed further when bypassed.
        auto markColour = bypassed ? Palette::textDim.darker (0.3f) : Palette::textDim;

        if (highlighted || down)
            markColour = markColour.brighter (down ? 0.05f : 0.15f);

        const auto snap = getPixelSnap (*this, g);
        drawBrandMark (g, { 6.0f, (h - nameMarkHeight) * 0.5f, brandMark::widthForHeight (nameMarkHeight), nameMarkHeight },
                       markColour, &snap);

        // The text column starts after at most 37 px set aside for the mark: with w = 150, a = 144
        // and span = 37, so text runs from x = 43 over 107 px; on a narrow button span takes all
        // of a and the text width drops to zero.
        const float span = juce::jmin (a, 37.0f);
        const float textX = span + 6.0f;
        const float textW = a - span;

        const auto maker = makerFont();
        const auto name = nameFont (1);
        const int a1 = (int) std::ceil (maker.getAscent());
        const int a2 = (int) std::ceil (name.getAscent());
        // Centres the maker row above the name row with a 4 px gap, using rounded-up ascents: with
        // h = 40 and ascents 7 and 13, top = (40 - 13 - 7 - 4) / 2 = 8, so the maker row is 8 to
        // 15 and the name row 19 to 32.
        const int top = ((int) h - a2 - a1 - 4) / 2;

        g.setColour (markColour);
        g.setFont (maker);
        // Each row's box is only as tall as its font's ascent, with the text aligned to its bottom
        // left.
        g.drawText (makerName, juce::Rectangle<float> (textX, (float) top, textW, (float) juce::jmax (0, a1)),
                    juce::Justification::bottomLeft, false);

        g.setColour (nameColour);
        g.setFont (name);
        g.drawText (owner.productName, juce::Rectangle<float> (textX, (float) (top + a1 + 4), textW, (float) juce::jmax (0, a2)),
                    juce::Justification::bottomLeft, false);
        return;
    }

    g.setColour (nameColour);
    g.setFont (nameFont (owner.style));
    // The plain layout: the name alone, vertically centred, starting 6 px from the left.
    g.drawText (owner.productName, juce::Rectangle<float> (6.0f, 0.0f, a, h), juce::Justification::centredLeft, false);
}

//==============================================================================
void HeaderBar::PresetBox::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    // Compact boxes fill the whole face with centred text between textInset margins; the other
    // look adds an outline, a bottom highlight line and a chevron on the right.
    if (compact)
    {
        // Hover lifts the field colour; at rest the fill is darker than the field.
        const auto fill = highlighted ? Palette::field.brighter (0.05f) : Palette::field.darker (0.25f);

        if (raised)
        {
            // The raised panel leaves the bottom pixel row unpainted.
            const juce::Rectangle<float> r (0.0f, 0.0f, w, juce::jmax (0.0f, h - 1.0f));
            fillPanel (g, r, 6.0f, fill);
            drawInsetWell (g, r, 6.0f);
        }
        else
        {
            g.setColour (fill);
            g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, w, h), 6.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
            // The half-pixel offset and 1 px shrink keep the 1 px outline inside the bounds.
            g.drawRoundedRectangle (juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f)), 6.0f, 1.0f);
        }

        g.setColour (Palette::text);
        g.setFont (presetFont());
        // Text gets the width minus textInset on both sides, clamped to zero if the insets exceed
        // it.
        g.drawText (getButtonText(), juce::Rectangle<float> ((float) textInset, 0.0f, juce::jmax (0.0f, w - 2.0f * (float) textInset), h),
                    juce::Justification::centred, true);
        return;
    }

    g.setColour (highlighted ? Palette::field.brighter (0.08f) : Palette::field);
    // The body stops one pixel short of the bottom; that spare row takes the highlight line below.
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, w, juce::jmax (0.0f, h - 1.0f)), 5.0f);

    g.setColour (Palette::outline);
    g.drawRoundedRectangle (juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 2.0f)), 5.0f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    // The highlight line sits in the spare bottom row, 4 px in from each side.
    g.fillRect (juce::Rectangle<float> (4.0f, h - 1.0f, w - 8.0f, 1.0f));

    // Margins of 12 px each side leave innerWidth, whose last 12 px at most hold the chevron, with
    // 4 px between it and the text: at w = 200, innerWidth is 176, the text runs from 12 to 172
    // and the chevron centre lands at x = 182.
    const float innerWidth = juce::jmax (0.0f, w - 24.0f);
    const float innerHeight = juce::jmax (0.0f, h - 1.0f);
    const float strip = juce::jmin (12.0f, innerWidth);

    g.setColour (Palette::text);
    g.setFont (presetFont());
    g.drawText (getButtonText(), juce::Rectangle<float> (12.0f, 0.0f, juce::jmax (0.0f, innerWidth - strip - 4.0f), innerHeight),
                juce::Justification::centred, true);

    // The chevron is 8 px wide and 4 px tall, centred in its strip and on the body's height.
    const float cx = 12.0f + innerWidth - strip * 0.5f;
    const float cy = (h - 1.0f) / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - 4.0f, cy - 2.0f);
    chevron.lineTo (cx, cy + 2.0f);
    chevron.lineTo (cx + 4.0f, cy - 2.0f);
    g.setColour (accentColour (*this));
    g.strokePath (chevron, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace lkv
