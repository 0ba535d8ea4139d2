/*
 * Lays out the tab names left to right, each as wide as its caption text plus a margin, and keeps
 * track of which tab is selected and which one the mouse is over. Positions are never cached: each
 * time they are needed they are recomputed from the names and the current font, so paint,
 * hit-testing and the total width always agree. A mouse release over a tab selects it through
 * setCurrentTab, which notifies onChange.
 */
#include "TabBar.h"

#include "Fonts.h"
#include "LookAndFeel.h"

namespace studio
{

TabBar::TabBar (juce::StringArray tabNames)
    : tabs (std::move (tabNames))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

int TabBar::getTabWidth (int index) const
{
    // Caption text width plus 32 px, which is 16 px of padding on each side.
    return textWidth (makeCaptionFont(), tabs[index]) + 32;
}

juce::Rectangle<int> TabBar::getTabBounds (int index) const
{
    if (index < 0 || index >= tabs.size())
        return {};

    int x = 0;

    // A tab's left edge is the sum of the widths before it; with widths 60 and 80, tab 1 spans x =
    // 60..140. Since each call repeats this sum, getTabAt does work that grows with the square of
    // the tab count.
    for (int i = 0; i < index; ++i)
        x += getTabWidth (i);

    return { x, 0, getTabWidth (index), getHeight() };
}

int TabBar::getTabAt (juce::Point<int> position) const
{
    for (int i = 0; i < tabs.size(); ++i)
        if (getTabBounds (i).contains (position))
            return i;

    return -1;
}

int TabBar::getTotalWidth() const
{
    // With no tabs the index is -1, getTabBounds returns an empty rectangle, and the result is 0.
    return getTabBounds (tabs.size() - 1).getRight();
}

void TabBar::setCurrentTab (int index, bool notify)
{
    // Clamps the index: -3 becomes 0, and 9 becomes 2 when there are three tabs.
    index = index < 0 ? 0 : juce::jmin (index, tabs.size() - 1);

    if (index == currentIndex)
        return;

    currentIndex = index;
    repaint();

    if (notify && onChange != nullptr)
        onChange (currentIndex);
}

void TabBar::paint (juce::Graphics& g)
{
    g.setFont (makeCaptionFont());

    for (int i = 0; i < tabs.size(); ++i)
    {
        const auto bounds = getTabBounds (i);

        // Selection takes priority over hover, so the selected tab keeps the main text colour even
        // while the mouse is over it.
        g.setColour (i == currentIndex ? Palette::text
                                       : (i == hoverIndex ? Palette::textSecondary : Palette::textMuted));
        g.drawText (tabs[i], bounds, juce::Justification::centred, false);

        if (i == currentIndex)
        {
            g.setColour (Palette::cyan);
            // The underline is inset 8 px at each end and sits in the bottom 1.5 px; jmax stops a
            // tab narrower than 16 px from producing a negative width.
            g.fillRect (juce::Rectangle<float> ((float) bounds.getX() + 8.0f, (float) bounds.getBottom() - 1.5f,
                                                (float) juce::jmax (0, bounds.getWidth() - 16), 1.5f));
        }
    }
}

void TabBar::mouseMove (const juce::MouseEvent& e)
{
    const int i = getTabAt (e.getPosition());

    if (i != hoverIndex)
    {
        hoverIndex = i;
        repaint();
    }
}

void TabBar::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    repaint();
}

void TabBar::mouseUp (const juce::MouseEvent& e)
{
    const int i = getTabAt (e.getPosition());

    // A release counts only if it lands over a tab and the mouse was not dragged, so dragging off
    // a tab and letting go selects nothing.
    if (i >= 0 && ! e.mouseWasDraggedSinceMouseDown())
        setCurrentTab (i, true);
}

} // namespace studio
