#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The small pill with a three-slider icon beside the DISTANCE caption; it opens
    and closes the distance panel. Its outline is the accent while the panel is
    open. */
class DistanceButton : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    DistanceButton() = default;

    /** Called on a press with any button. */
    std::function<void()> onClick;

    /** Whether the panel is open; written by the editor, drawn as the outline. */
    bool open = false;

    bool isHovered() const noexcept { return hover; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistanceButton)
};

/** The dark panel titled "DISTANCE SETTINGS" with a pointer at its bottom edge
    and a "Reset" zone at its top right. The knobs shown on it belong to the
    editor, which places them over the panel. */
class DistancePanel : public juce::Component
{
public:
    DistancePanel() = default;

    /** Height at the bottom kept for the pointer. */
    static constexpr int pointerHeight = 7;

    /** Called on a press in the Reset zone. */
    std::function<void()> onReset;

    /** x of the pointer's tip in panel coordinates, set by the editor's layout. */
    int pointerX = 0;

    /** The top-right zone around "Reset" (at most 64 x 30). */
    juce::Rectangle<int> getResetZone() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistancePanel)
};
