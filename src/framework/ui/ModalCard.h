#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look shared by the framework's modal cards (settings and about): the whole modal
    dimmed with black at alpha 0x80, then a card with smooth corners of radius 8, a soft drop
    shadow, a vertical gradient from the panel colour to its shade, a 1-px rim and a faint
    white highlight along the top. `modalArea` is the whole modal, `card` the panel. */
void drawModalCard (juce::Graphics&, juce::Rectangle<int> modalArea, juce::Rectangle<int> card);

/** The small caption of the modal cards: dim, 11 px bold with 1.4 px letter spacing, left
    aligned in an 18-px row at the area's top (the area's own height is not used). */
void drawModalHeading (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& text);

namespace lkv
{
    /** Grabs the keyboard focus for a modal that has just been shown, so that Escape works
        at once: when it is visible and its parent shows (or, without a parent, its window
        is not minimised). */
    void grabFocusWhenShown (juce::Component& modal);
}
