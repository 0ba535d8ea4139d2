#pragma once

#include <juce_core/juce_core.h>

/** The few operating-system services the plug-in needs beyond what JUCE offers on every
    platform in the same way. Everything else goes through JUCE directly.
*/
namespace platform
{
    /** The per-user folder for application data (settings and presets live below it).

        Never an empty path: when the system location cannot be found, this falls back to
        HOME/.config and, failing that, to the temporary folder. The folder is not created.
    */
    juce::File userApplicationDataDirectory();
}
