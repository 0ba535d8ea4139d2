#if defined (__linux__) || defined (__FreeBSD__)
 // Gives this file JUCE's X display (the one its windows and GL contexts use).
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#include "OpenGLSupport.h"

#if JUCE_LINUX || JUCE_BSD
 #include <GL/glx.h>
#endif

namespace lkv
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
    bool probeGlx()
    {
        auto* windowSystem = juce::XWindowSystem::getInstance();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

        if (display == nullptr)
            return false;

        juce::XWindowSystemUtilities::ScopedXLock xLock;

        int errorBase = 0, eventBase = 0;

        if (! glXQueryExtension (display, &errorBase, &eventBase))
            return false;

        // The attributes JUCE asks for with its default pixel format.
        const int attributes[] = { GLX_RENDER_TYPE,  GLX_RGBA_BIT,
                                   GLX_DOUBLEBUFFER, True,
                                   GLX_RED_SIZE,     8,
                                   GLX_GREEN_SIZE,   8,
                                   GLX_BLUE_SIZE,    8,
                                   GLX_ALPHA_SIZE,   8,
                                   GLX_DEPTH_SIZE,   24,
                                   GLX_STENCIL_SIZE, 8,
                                   None };

        int count = 0;
        auto* configs = glXChooseFBConfig (display, juce::X11Symbols::getInstance()->xDefaultScreen (display),
                                           attributes, &count);

        if (configs == nullptr)
            return false;

        bool ok = false;

        if (count > 0)
        {
            if (auto context = glXCreateNewContext (display, configs[0], GLX_RGBA_TYPE, nullptr, True))
            {
                glXDestroyContext (display, context);
                ok = true;
            }
        }

        juce::X11Symbols::getInstance()->xFree (configs);
        return ok;
    }
}

bool isOpenGLAvailable()
{
    JUCE_ASSERT_MESSAGE_THREAD
    static const bool available = probeGlx();
    return available;
}
#else
bool isOpenGLAvailable()
{
    return true;
}
#endif

} // namespace lkv
