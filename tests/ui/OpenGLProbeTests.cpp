// The process's look at its OpenGL renderer: a small context made current off-screen on the
// message thread, asked and destroyed. A host may draw its own window through OpenGL on that
// thread; whatever context it had current is current again afterwards.

// Before the X headers, whose macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#if defined (__linux__) || defined (__FreeBSD__)
 // For JUCE's X display, on which the host's context is made below.
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/ui/OpenGLSupport.h"

#if JUCE_LINUX || JUCE_BSD
 #include <GL/glx.h>

namespace
{
    /** A context of the host's own, current on a small off-screen buffer while it lives. */
    class HostContext
    {
    public:
        HostContext()
        {
            display = juce::XWindowSystem::getInstance()->getDisplay();

            if (display == nullptr)
                return;

            const int attributes[] = { GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None };
            int count = 0;
            auto* configs = glXChooseFBConfig (display, juce::X11Symbols::getInstance()->xDefaultScreen (display),
                                               attributes, &count);

            if (configs == nullptr)
                return;

            if (count > 0)
            {
                const int size[] = { GLX_PBUFFER_WIDTH, 4, GLX_PBUFFER_HEIGHT, 4, None };
                buffer = glXCreatePbuffer (display, configs[0], size);
                context = glXCreateNewContext (display, configs[0], GLX_RGBA_TYPE, nullptr, True);
            }

            juce::X11Symbols::getInstance()->xFree (configs);
            current = buffer != None && context != nullptr && glXMakeContextCurrent (display, buffer, buffer, context);
        }

        ~HostContext()
        {
            if (display == nullptr)
                return;

            if (current)
                glXMakeContextCurrent (display, None, None, nullptr);

            if (context != nullptr)
                glXDestroyContext (display, context);

            if (buffer != None)
                glXDestroyPbuffer (display, buffer);
        }

        ::Display* display = nullptr;
        GLXPbuffer buffer = None;
        GLXContext context = nullptr;
        bool current = false;
    };
}

TEST (OpenGLProbe, HandsBackTheContextTheHostHadCurrent)
{
    if (! lkv::isOpenGLAvailable())
        GTEST_SKIP() << "this display offers no OpenGL";

    const HostContext host;
    ASSERT_TRUE (host.current) << "this display's GLX offers no off-screen buffer";

    const auto renderer = lkv::probeOpenGLRendererName();
    EXPECT_TRUE (renderer.isNotEmpty());
    EXPECT_EQ (renderer, lkv::getOpenGLRendererName()) << "the first look said the same";

    EXPECT_EQ (glXGetCurrentContext(), host.context);
    EXPECT_EQ (glXGetCurrentDrawable(), host.buffer);
    EXPECT_EQ (glXGetCurrentReadDrawable(), host.buffer);
    EXPECT_EQ (glXGetCurrentDisplay(), host.display);
}

TEST (OpenGLProbe, LeavesNoContextCurrentWhereThereWasNone)
{
    if (! lkv::isOpenGLAvailable())
        GTEST_SKIP() << "this display offers no OpenGL";

    ASSERT_EQ (glXGetCurrentContext(), nullptr);
    EXPECT_TRUE (lkv::probeOpenGLRendererName().isNotEmpty());
    EXPECT_EQ (glXGetCurrentContext(), nullptr);
    EXPECT_EQ (glXGetCurrentDrawable(), (GLXDrawable) None);
}
#endif
