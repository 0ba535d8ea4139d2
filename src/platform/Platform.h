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

namespace platform
{
    /** Lowers the calling thread's scheduling priority for long background work, below the
        host's audio and the user interface. JUCE leaves thread priorities alone on Linux, so
        there this raises the thread's own nice value by 10 (at most to 19); threads it starts
        afterwards inherit the value. Elsewhere JUCE's low thread priority does the work and this
        does nothing. Returns the thread's nice value afterwards (0 where there is none). */
    int lowerThisThreadsPriority();
}
