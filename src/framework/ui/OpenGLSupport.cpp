#if defined (__linux__) || defined (__FreeBSD__)
 // Gives this file JUCE's X display (the one its windows and GL contexts use).
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#include "OpenGLSupport.h"

#if JUCE_LINUX || JUCE_BSD
 #include <GL/gl.h>
 #include <GL/glx.h>
#endif

namespace lkv
{

namespace
{
    /** What the process knows of OpenGL on this machine. */
    struct OpenGLFacts
    {
        bool available = false;
        juce::String rendererName;
    };

#if JUCE_LINUX || JUCE_BSD
    int trappedXErrors = 0;

    int trapXError (::Display*, XErrorEvent*)
    {
        ++trappedXErrors;
        return 0;
    }

    /** Keeps X errors of the probe from reaching the host's handler (or Xlib's default one,
        which ends the process) and counts them; restores the handler when it goes. */
    class ScopedXErrorTrap
    {
    public:
        explicit ScopedXErrorTrap (::Display* d) : display (d)
        {
            trappedXErrors = 0;
            previous = juce::X11Symbols::getInstance()->xSetErrorHandler (trapXError);
        }

        ~ScopedXErrorTrap()
        {
            juce::X11Symbols::getInstance()->xSync (display, False);
            juce::X11Symbols::getInstance()->xSetErrorHandler (previous);
        }

        bool anyErrors() const
        {
            juce::X11Symbols::getInstance()->xSync (display, False);
            return trappedXErrors != 0;
        }

    private:
        ::Display* display;
        XErrorHandler previous = nullptr;
    };

    /** Whether a context can be made for the configuration JUCE asks for with its default
        pixel format. */
    bool canMakeWindowContext (::Display* display, int screen)
    {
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
        auto* configs = glXChooseFBConfig (display, screen, attributes, &count);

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

    /** The GL_RENDERER of a context made current on a 1 x 1 off-screen buffer of the screen
        the windows go on; empty when the display offers no such buffer or the context does
        not come up. Whatever context was current on this thread before is current again
        afterwards (a host may draw its own window through OpenGL on this thread). */
    juce::String readRendererOffScreen (::Display* display, int screen)
    {
        int major = 0, minor = 0;

        if (! glXQueryVersion (display, &major, &minor) || (major == 1 && minor < 3))
            return {};

        const int attributes[] = { GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT,
                                   GLX_RENDER_TYPE,   GLX_RGBA_BIT,
                                   GLX_RED_SIZE,      8,
                                   GLX_GREEN_SIZE,    8,
                                   GLX_BLUE_SIZE,     8,
                                   None };

        int count = 0;
        auto* configs = glXChooseFBConfig (display, screen, attributes, &count);

        if (configs == nullptr)
            return {};

        juce::String name;

        if (count > 0)
        {
            const int bufferAttributes[] = { GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None };
            const auto buffer = glXCreatePbuffer (display, configs[0], bufferAttributes);
            auto context = glXCreateNewContext (display, configs[0], GLX_RGBA_TYPE, nullptr, True);

            if (buffer != None && context != nullptr)
            {
                auto* previousDisplay = glXGetCurrentDisplay();
                const auto previousDraw = glXGetCurrentDrawable();
                const auto previousRead = glXGetCurrentReadDrawable();
                const auto previousContext = glXGetCurrentContext();

                if (glXMakeContextCurrent (display, buffer, buffer, context))
                {
                    if (const auto* text = glGetString (GL_RENDERER))
                        name = juce::String::fromUTF8 (reinterpret_cast<const char*> (text));

                    if (previousContext != nullptr && previousDisplay != nullptr)
                        glXMakeContextCurrent (previousDisplay, previousDraw, previousRead, previousContext);
                    else
                        glXMakeContextCurrent (display, None, None, nullptr);
                }
            }

            if (context != nullptr)
                glXDestroyContext (display, context);

            if (buffer != None)
                glXDestroyPbuffer (display, buffer);
        }

        juce::X11Symbols::getInstance()->xFree (configs);
        return name;
    }

    OpenGLFacts probeGlx()
    {
        OpenGLFacts facts;
        auto* windowSystem = juce::XWindowSystem::getInstance();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

        if (display == nullptr)
            return facts;

        juce::XWindowSystemUtilities::ScopedXLock xLock;

        int errorBase = 0, eventBase = 0;

        if (! glXQueryExtension (display, &errorBase, &eventBase))
            return facts;

        const ScopedXErrorTrap trap (display);
        const int screen = juce::X11Symbols::getInstance()->xDefaultScreen (display);

        facts.available = canMakeWindowContext (display, screen);

        if (facts.available)
        {
            auto name = readRendererOffScreen (display, screen);

            // A name read while the server complained is not trusted: the windows' own
            // contexts will tell.
            if (! trap.anyErrors())
                facts.rendererName = std::move (name);
        }

        return facts;
    }
#else
    OpenGLFacts probeGlx()
    {
        // Elsewhere the first window's context tells the renderer.
        return { true, {} };
    }
#endif

    OpenGLFacts& getFacts()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        static OpenGLFacts facts = probeGlx();
        return facts;
    }
}

bool isOpenGLAvailable()
{
    return getFacts().available;
}

juce::String getOpenGLRendererName()
{
    return getFacts().rendererName;
}

juce::String probeOpenGLRendererName()
{
    JUCE_ASSERT_MESSAGE_THREAD
    return probeGlx().rendererName;
}

void setOpenGLRendererName (const juce::String& name)
{
    getFacts().rendererName = name;
}

} // namespace lkv
