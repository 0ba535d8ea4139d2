#pragma once

#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <mutex>

namespace lkv
{

/** Whether a GL_RENDERER text names a renderer that draws with the processor instead
    of a graphics card: Mesa's llvmpipe, softpipe and swrast, the same behind Zink or
    ANGLE, and the software renderers of the other desktops. Case is ignored; an empty
    text (a context that did not say) is not one. */
bool isSoftwareRasteriser (const juce::String& rendererName);

/** The GL_RENDERER text of the OpenGL context active on the calling thread; empty
    without one. */
juce::String readActiveRendererName();

/** Keeps an OpenGL context attached to a component only where a graphics card renders.

    A software rasteriser paints every frame on the processor, on threads of its own,
    at many times the cost of JUCE's own software renderer. Usually the process knows
    the renderer before any window attaches a context (getOpenGLRendererName) and
    windows a software rasteriser would draw never attach one. Where it does not, a
    context attached through this check reads the renderer's name on its render thread
    when it comes up and hands it to the message thread, which records it for every
    later window and detaches the context when the name is a software rasteriser's:
    the component then paints through JUCE's software renderer. Where a graphics card
    renders, the context stays. Each context the attachment brings up (the window
    shown again, moved to another peer) reports once.

    The check also lets go of each new context on the render thread as soon as it has
    read the name, so that no context is still current there when the message thread
    shuts it down.

    The context must not outlive the check attached: the check's destructor detaches it
    (the owner usually has done so already), and a report still on its way to the
    message thread is dropped. Message thread only, except where noted.
*/
class OpenGLRendererCheck : private juce::OpenGLRenderer,
                            private juce::AsyncUpdater
{
public:
    explicit OpenGLRendererCheck (juce::OpenGLContext& contextToCheck);
    ~OpenGLRendererCheck() override;

    /** Attaches the context to the component, with this check as its renderer. */
    void attachTo (juce::Component& component);

    /** The renderer the last context reported; empty until one has come up. */
    const juce::String& getRendererName() const noexcept { return rendererName; }

    /** How many reports have reached the message thread. */
    int getReportCount() const noexcept { return reportCount; }

    /** Whether the context was detached because a software rasteriser renders it. */
    bool hasFallenBackToSoftware() const noexcept { return fellBack; }

    /** Reads the renderer's name: called on the render thread with the new context
        active. A stand-in (a test's) is put here before the component first shows. */
    std::function<juce::String()> readRendererName { readActiveRendererName };

private:
    void newOpenGLContextCreated() override;
    void renderOpenGL() override {}
    void openGLContextClosing() override {}
    void handleAsyncUpdate() override;

    juce::OpenGLContext& context;

    std::mutex reportLock;
    juce::String reportedName; // written by the render thread under reportLock

    juce::String rendererName;
    int reportCount = 0;
    bool fellBack = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenGLRendererCheck)
};

} // namespace lkv
