#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A small toggle button drawn as a vector icon: a padlock (kind 0, shut when
    on), an eighth note (1), a sliding on/off switch (2) or an ice crystal (3).
    Clicking toggles its state; everything but the drawing is the framework's. */
class IconToggle : public juce::Button
{
public:
    enum Kind : int
    {
        padlock = 0,
        note = 1,
        slideSwitch = 2,
        crystal = 3
    };

    explicit IconToggle (int kind);

    int getKind() const noexcept { return kind; }

    /** The square the padlock, note and crystal are drawn in: the largest that
        fits inside a 1 px margin, centred. */
    juce::Rectangle<float> getIconSquare() const;

    /** The icon colour for the current state. */
    juce::Colour getIconColour (bool active) const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    /** True while a click of the user's (mouse, keyboard or accessibility) is delivered.
        A parameter attachment that sets the state from the host also runs onClick; an
        action that only a user's click should take checks this. */
    bool isUserClick() const noexcept { return userClicking; }

    void mouseUp (const juce::MouseEvent&) override;
    void handleCommandMessage (int commandId) override;

private:
    void drawPadlock (juce::Graphics&, juce::Rectangle<float> square, juce::Colour) const;
    void drawNote (juce::Graphics&, juce::Rectangle<float> square, juce::Colour) const;
    void drawCrystal (juce::Graphics&, juce::Rectangle<float> square, juce::Colour) const;
    void drawSwitch (juce::Graphics&, bool active) const;

    const int kind;
    bool userClicking = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconToggle)
};
