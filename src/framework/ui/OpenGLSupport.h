#pragma once

#include <juce_core/juce_core.h>

namespace lkv
{

/** Whether this machine can render the editor through OpenGL: on Linux, the X
    display offers GLX with a double-buffered RGBA configuration and a context
    can be made on it. Where it cannot (no display, a server without GLX), the
    editor stays on JUCE's software renderer. Asked once per process, on the
    message thread. */
bool isOpenGLAvailable();

/** The name (GL_RENDERER) of the renderer that this process's OpenGL windows get,
    empty while it is not known.

    It is learnt once per process on the message thread, before any window attaches a
    context: a small context is made current on an off-screen buffer, asked and
    destroyed, so that no window has to bring up a context and its render thread only
    to learn that a software rasteriser would draw it. Where the display cannot say so
    (no off-screen buffers, other platforms), the first window's own context reports
    the name (OpenGLRendererCheck), which tells every later window through
    setOpenGLRendererName. Message thread only. */
juce::String getOpenGLRendererName();

/** Makes the small off-screen context now and returns its renderer's name (empty where
    the display cannot say); getOpenGLRendererName keeps the first answer. Whatever
    context was current on the calling thread is current again afterwards. Message
    thread only. */
juce::String probeOpenGLRendererName();

/** Records the renderer a window's context reported, for every later window of the
    process. A test puts a pretend renderer here (empty: as if nothing were known).
    Message thread only. */
void setOpenGLRendererName (const juce::String& name);

} // namespace lkv
