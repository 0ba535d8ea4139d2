#pragma once

// Telling the process which OpenGL renderer its windows get, for one test.

#include "framework/ui/OpenGLSupport.h"

namespace quarna::test
{
/** While it lives, the process believes the given renderer draws its OpenGL windows (empty:
    the renderer is not known, so each window's own context has to tell); what the process
    knew before comes back when it goes. Message thread only. */
class PretendRenderer
{
public:
    explicit PretendRenderer (const juce::String& name) : previous (lkv::getOpenGLRendererName())
    {
        lkv::setOpenGLRendererName (name);
    }

    ~PretendRenderer() { lkv::setOpenGLRendererName (previous); }

    PretendRenderer (const PretendRenderer&) = delete;
    PretendRenderer& operator= (const PretendRenderer&) = delete;

private:
    juce::String previous;
};
} // namespace quarna::test
