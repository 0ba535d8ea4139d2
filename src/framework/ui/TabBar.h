#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace studio
{

/** A row of text tabs: each tab is its name in the caption font, as wide as the
    text plus a margin; the selected tab is white with a short accent underline,
    the tab under the mouse is lighter. The bar paints nothing behind the text.
*/
class TabBar : public juce::Component
{
public:
    explicit TabBar (juce::StringArray tabNames);

    /** Called with the new index after the user picks a tab. */
    std::function<void (int)> onChange;

    /** One tab's bounds (the empty rectangle for an index out of range). */
    juce::Rectangle<int> getTabBounds (int index) const;

    /** The tab under a point, or -1. */
    int getTabAt (juce::Point<int> position) const;

    /** The right edge of the last tab (0 without tabs). */
    int getTotalWidth() const;

    /** Selects a tab, the index clamped to the tabs there are. Nothing happens
        when that tab is already selected; otherwise repaints and, with notify,
        calls onChange. */
    void setCurrentTab (int index, bool notify);

    int getCurrentIndex() const noexcept               { return currentIndex; }
    int getHoverIndex() const noexcept                 { return hoverIndex; }
    const juce::StringArray& getTabNames() const noexcept { return tabs; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    int getTabWidth (int index) const;

    juce::StringArray tabs;
    int currentIndex = 0;
    int hoverIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabBar)
};

} // namespace studio
