#pragma once

// Whether a text button shows its whole label: the label's width in the font the button's
// look-and-feel paints it with, against the room that look-and-feel gives the label.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quarna::test
{
/** The theme draws a text button's label at most this far from its left and right edges, and
    leaves out the characters that do not fit between them. */
inline constexpr float buttonLabelInset = 6.0f;

/** The width of the button's label in the font the button paints it with. */
inline float paintedLabelWidth (juce::TextButton& button)
{
    return button.getLookAndFeel().getTextButtonFont (button, button.getHeight()).getStringWidthFloat (button.getButtonText());
}

/** The room the button gives its label. */
inline float labelRoom (const juce::TextButton& button)
{
    return (float) button.getWidth() - 2.0f * buttonLabelInset;
}

inline bool showsWholeLabel (juce::TextButton& button)
{
    return paintedLabelWidth (button) <= labelRoom (button);
}
} // namespace quarna::test
