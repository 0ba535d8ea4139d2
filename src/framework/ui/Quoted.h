#pragma once

#include <juce_core/juce_core.h>

/** The text between curly quotation marks (U+201C before, U+201D after), as messages that
    name a preset, a folder or a file show it. */
juce::String quoted (const juce::String& text);
