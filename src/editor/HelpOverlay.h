#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** One captioned explanation of the guide. Both texts are UTF-8. */
struct GuideEntry
{
    const char* caption;
    const char* text;
};

/** Every entry of the guide, page after page (each page a run of consecutive rows). */
extern const std::array<GuideEntry, 43> guideEntries;

/** A copy of the text in which every space directly after a decimal digit is a no-break
    space, so that wrapping never parts a number from its unit (1.5 s, 24 dB, 100 %). */
juce::String keepNumbersWithUnits (const juce::String& text);

/** The guide: a nearly opaque layer over the editor below the header that explains every
    control, in seven captioned pages laid out in two columns. The wheel and a drag scroll it;
    a click that does not drag closes it. The layout is measured afresh at every paint and
    scroll, from the current width: nothing is cached.
*/
class HelpOverlay : public juce::Component
{
public:
    HelpOverlay() = default;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** Scrolls by delta pixels, clamped to 0..getMaxScroll; repaints only on a change. */
    void scrollBy (float delta);

    /** How far the guide can scroll: its height beyond the text area, never below 0. */
    float getMaxScroll() const;

    /** Lays out all pages in the area, and draws them when g is given; returns the height of
        the taller column. */
    float layoutGuide (juce::Graphics* g, juce::Rectangle<float> area) const;

    /** Lays out (and with g draws) one page, entries first..last, taking its space from the
        top of the column. */
    void drawGuideSection (juce::Graphics* g, juce::Rectangle<float>& column, const juce::String& title,
                           int first, int last) const;

    /** The text area (22, 12, cw, vh) for the current size. */
    juce::Rectangle<float> getTextArea() const;

    /** Called by a click that is not a drag. */
    std::function<void()> onClose;

    /** How far the guide is scrolled, in pixels, 0..getMaxScroll. */
    float scrollOffset = 0.0f;

private:
    int lastDragY = 0;
    bool dragged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpOverlay)
};
