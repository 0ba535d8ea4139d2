#if defined (__linux__) || defined (__FreeBSD__)
 // For the X error handler below.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "XErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xproto.h>
#endif

namespace quarna::test
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    /** Whether the error is one a bare X server (no window manager, as under xvfb-run) gives
        as a matter of course: JUCE looks up the window manager's atoms only where the server
        has them, then reads and sets window properties by them all the same, and a server
        without them answers BadAtom. */
    bool isExpected (const XErrorEvent& event)
    {
        return event.error_code == BadAtom
            && (event.request_code == X_GetProperty || event.request_code == X_ChangeProperty);
    }

    int reportXError (::Display*, XErrorEvent* event)
    {
        if (! isExpected (*event))
            std::fprintf (stderr, "X error %d (request %d) ignored\n", (int) event->error_code, (int) event->request_code);

        return 0;
    }
}

void tolerateXErrors()
{
    if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        juce::X11Symbols::getInstance()->xSetErrorHandler (reportXError);
}
#else
void tolerateXErrors() {}
#endif
} // namespace quarna::test
