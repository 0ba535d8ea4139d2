#pragma once

#include "Icons.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lkv
{

/** A button that shows one of the shared icons, on the theme's button body or
    flat (icon only, with a faint hover fill). */
class IconButton : public juce::Button
{
public:
    IconButton (const juce::String& name, int iconId);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    int iconId;
    bool filledWhenOn = false; // filled instead of stroked while toggled on
    bool flat = false;         // no body, only the icon

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

} // namespace lkv
