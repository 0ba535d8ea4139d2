#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace lkv
{

/** The dark rounded look of the header menu: a rounded background, 28-px rows with an icon
    or a tick at the left, a dim right-hand text and an arrow for submenus. Everything else is
    LookAndFeel_V4's. */
class MenuLook : public juce::LookAndFeel_V4
{
public:
    explicit MenuLook (juce::Colour accent);

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override;

    /** A menu inside the editor is no window of its own: it is never opaque, so the corners
        outside the rounded background stay transparent. (JUCE makes it opaque on X servers
        without compositing, which matters only for menus on the desktop.) */
    void preparePopupMenuWindow (juce::Component& window) override;

    juce::Colour background { 0xff202327u };
    juce::Colour accent;
};

/** The image of a menu item: one of the shared icons stroked in a light grey. */
std::unique_ptr<juce::Drawable> makeMenuIcon (int iconId);

} // namespace lkv
