/*
 * Paints the header's popup menus and builds their item icons. drawPopupMenuItem lays out each row
 * around fixed offsets: a 14-px tick or icon box at x + 12 and a text column from x + 34 to 10 px
 * short of the right edge, with any submenu arrow at the column's end. getIdealPopupMenuItemSize
 * adds room for those offsets to the text width, so the two must change together. The window
 * background is drawn as a rounded shape of its own, which is why the constructor's background
 * colour is not fully opaque.
 */
#include "MenuLook.h"

#include "GunmetalLookAndFeel.h"
#include "Icons.h"

#include <cmath>

namespace lkv
{

namespace
{
    const juce::Colour iconGrey (0xffaeb3bbu); // textDim brighter (0.25)

    juce::PathStrokeType roundedStroke (float width)
    {
        return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }
}

MenuLook::MenuLook (juce::Colour accentColourToUse) : accent (accentColourToUse)
{
    // Not quite opaque: JUCE then makes the menu window transparent outside the rounded
    // background drawn below.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xfe202327u));
    setColour (juce::PopupMenu::textColourId, Palette::text);
}

void MenuLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The half-pixel inset puts the 1-px rim on pixel centres, and jmax keeps the sizes from going
    // negative in a window narrower or shorter than one pixel.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1));
    g.setColour (background);
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x17));
    g.drawRoundedRectangle (r, 8.0f, 1.0f);
}

int MenuLook::getPopupMenuBorderSize()
{
    // Rows start 5 px inside the window edge, clear of the rim.
    return 5;
}

void MenuLook::preparePopupMenuWindow (juce::Component& window)
{
    if (window.getParentComponent() != nullptr)
        window.setOpaque (false);
}

juce::Font MenuLook::getPopupMenuFont()
{
    return GunmetalLookAndFeel::makePlainFont (13.0f, juce::Font::plain);
}

void MenuLook::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                          int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }

    // The 68 px cover the 34-px lead-in plus the right margin and room for a submenu arrow; text
    // measuring 100.3 px gives 101 + 68 = 169.
    idealWidth = (int) std::ceil (getPopupMenuFont().getStringWidthFloat (text)) + 68;
    idealHeight = 28;
}

void MenuLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                  bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                  const juce::String& text, const juce::String& shortcutKeyText,
                                  const juce::Drawable* icon, const juce::Colour*)
{
    const int x = area.getX(), y = area.getY(), width = area.getWidth(), height = area.getHeight();

    if (isSeparator)
    {
        int lineX = x + 6;

        if (width < 12)
            lineX += (12 - width) / 2;

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        // The separator is one pixel high at the vertical middle of the row: a 9-px row puts it at
        // y + 4.
        g.fillRect (lineX, y + (juce::jmax (0, height) - 1) / 2, width - 12, 1);
        return;
    }

    if (isHighlighted && isActive)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRoundedRectangle (juce::Rectangle<float> ((float) x + 1.0f, (float) y + 1.0f,
                                                        (float) juce::jmax (0, width - 2), (float) juce::jmax (0, height - 2)), 5.0f);
    }

    // The 14-px box is centred vertically: a 28-px row puts it at y + 7.
    const juce::Rectangle<float> iconBox ((float) x + 12.0f, (float) y + (float) (height - 14) / 2.0f, 14.0f, 14.0f);

    if (isTicked)
    {
        juce::Path tick;
        tick.startNewSubPath (iconBox.getX() + 1.5f, iconBox.getY() + 7.0f);
        tick.lineTo (iconBox.getX() + 5.0f, iconBox.getY() + 10.5f);
        tick.lineTo (iconBox.getX() + 12.5f, iconBox.getY() + 3.0f);
        g.setColour (accent);
        // A tick takes the place of the icon, so a ticked item never shows its icon.
        g.strokePath (tick, roundedStroke (1.6f));
    }
    else if (icon != nullptr)
    {
        icon->drawWithin (g, iconBox, juce::RectanglePlacement::centred, isActive ? 1.0f : 0.4f);
    }

    // For a 169-px row this gives 169 - 34 - 10 = 125 px of text column.
    int textWidth = juce::jmax (0, juce::jmax (0, width - 34) - 10);

    if (hasSubMenu)
    {
        const int arrowWidth = juce::jmin (textWidth, 10);
        // The arrow takes the last arrowWidth pixels of the column and is centred in them: with a
        // 125-px column, cx = x + 34 + 115 + 5 = x + 154.
        const float cx = (float) (x + 34 + textWidth - arrowWidth) + (float) arrowWidth * 0.5f;
        const float cy = (float) y + (float) height / 2.0f;

        juce::Path arrow;
        arrow.startNewSubPath (cx - 2.0f, cy - 4.0f);
        arrow.lineTo (cx + 2.0f, cy);
        arrow.lineTo (cx - 2.0f, cy + 4.0f);
        g.setColour (iconGrey);
        g.strokePath (arrow, roundedStroke (1.4f));

        textWidth -= arrowWidth;
        // The label then loses the arrow and a 6-px gap, 125 - 10 - 6 = 109 px, and never goes
        // below zero.
        textWidth -= juce::jmin (textWidth, 6);
    }

    g.setFont (getPopupMenuFont());
    const juce::Rectangle<int> column (x + 34, y, textWidth, height);

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut text goes right-aligned in the same column as the label, dimmer, and
        // fainter still on inactive items.
        g.setColour (Palette::textDim.withAlpha ((juce::uint8) (isActive ? 0xd9 : 0x66)));
        g.drawText (shortcutKeyText, column, juce::Justification::centredRight, false);
    }

    // Ticked items take the accent colour for their text as well as their tick; inactive ones drop
    // to alpha 0x66.
    auto colour = isTicked ? accent : Palette::text;

    if (! isActive)
        colour = colour.withAlpha ((juce::uint8) 0x66);

    g.setColour (colour);
    g.drawText (text, column, juce::Justification::centredLeft, true);
}

std::unique_ptr<juce::Drawable> makeMenuIcon (int iconId)
{
    // The path is drawn in a 14-px square, the size of the icon box in drawPopupMenuItem, and its
    // fill is transparent so only the stroke shows.
    auto drawable = std::make_unique<juce::DrawablePath>();
    drawable->setPath (drawIcon (iconId, { 0.0f, 0.0f, 14.0f, 14.0f }));
    drawable->setFill (juce::FillType (juce::Colours::transparentBlack));
    drawable->setStrokeFill (juce::FillType (Palette::textDim.brighter (0.25f)));
    drawable->setStrokeType (roundedStroke (1.3f));
    return drawable;
}

} // namespace lkv
