#if defined (__linux__) || defined (__FreeBSD__)
 // For the X error handler below.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "XErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace quarna::test
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    int reportXError (::Display*, XErrorEvent* event)
    {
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
