#include "OpenGLRendererCheck.h"

#include "OpenGLSupport.h"

namespace lkv
{

bool isSoftwareRasteriser (const juce::String& rendererName)
{
    // Mesa's rasterisers (llvmpipe also behind Zink on lavapipe), Google's SwiftShader
    // (behind ANGLE), and the fallbacks of Windows and macOS when no driver is there.
    static const char* const softwareNames[] = { "llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                 "swiftshader", "gdi generic", "microsoft basic render driver",
                                                 "apple software renderer" };

    for (const auto* name : softwareNames)
        if (rendererName.containsIgnoreCase (name))
            return true;

    return false;
}

juce::String readActiveRendererName()
{
    if (juce::OpenGLContext::getCurrentContext() == nullptr)
        return {};

    const auto* name = juce::gl::glGetString (juce::gl::GL_RENDERER);
    return name != nullptr ? juce::String::fromUTF8 (reinterpret_cast<const char*> (name)) : juce::String();
}

//==============================================================================
OpenGLRendererCheck::OpenGLRendererCheck (juce::OpenGLContext& contextToCheck)
    : context (contextToCheck)
{
}

OpenGLRendererCheck::~OpenGLRendererCheck()
{
    // Stops the render thread's use of this renderer before anything of it goes.
    if (context.getTargetComponent() != nullptr)
        context.detach();

    cancelPendingUpdate();
}

void OpenGLRendererCheck::attachTo (juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_THREAD
    context.setRenderer (this);
    context.attachTo (component);
}

void OpenGLRendererCheck::newOpenGLContextCreated()
{
    // Render thread, the new context active.
    auto name = readRendererName != nullptr ? readRendererName() : juce::String();

    // JUCE makes a new context current on its render thread and leaves it so until a frame
    // has drawn. When that first frame gives up (the message thread attaching or detaching a
    // context meanwhile, or nothing to draw yet) and the window closes or leaves OpenGL before
    // the next one, the message thread makes the same context current on itself to shut it
    // down, then destroys it and its window while the render thread still holds it; at the
    // render thread's next switch to another instance's context Mesa releases the freed
    // context and the process dies. Every frame makes its context current itself, so letting
    // it go here costs nothing.
    juce::OpenGLContext::deactivateCurrentContext();

    {
        const std::lock_guard<std::mutex> lock (reportLock);
        reportedName = std::move (name);
    }

    triggerAsyncUpdate();
}

void OpenGLRendererCheck::handleAsyncUpdate()
{
    {
        const std::lock_guard<std::mutex> lock (reportLock);
        rendererName = reportedName;
    }

    ++reportCount;

    // Later windows of the process decide from this without bringing up a context.
    if (rendererName.isNotEmpty())
        setOpenGLRendererName (rendererName);

    // The context may have gone since it reported (window closed or hidden).
    if (context.getTargetComponent() != nullptr && isSoftwareRasteriser (rendererName))
    {
        context.detach();
        fellBack = true;
    }
}

} // namespace lkv
