#pragma once

namespace quarna::test
{
/** Installs an X error handler that carries on, as a host does. The plug-in's shared code
    installs none (the host owns that), and a bare X server without a window manager answers
    some of JUCE's window properties with errors that would otherwise end the process. Those
    (BadAtom, hundreds in a run under xvfb-run) are expected and pass unsaid; every other error
    is reported on stderr. Does nothing without a display. */
void tolerateXErrors();
} // namespace quarna::test
