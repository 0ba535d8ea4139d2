#pragma once

namespace lkv
{

/** Whether this machine can render the editor through OpenGL: on Linux, the X
    display offers GLX with a double-buffered RGBA configuration and a context
    can be made on it. Where it cannot (no display, a server without GLX), the
    editor stays on JUCE's software renderer. Asked once per process, on the
    message thread. */
bool isOpenGLAvailable();

} // namespace lkv
