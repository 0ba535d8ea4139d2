#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Opens the plug-in's own editor in a window on the X display (run under Xvfb),
    clicks through its four tabs as a user's mouse would (XTest) and writes what
    the screen shows of the window after each click: host_editor_shape.png,
    host_editor_eq.png, host_editor_motion.png and host_editor_ducking.png.
    Prints "editor", width and height, then one "snapshot" line per picture.
    Returns false, with a message, when the plug-in has no editor, there is no
    display or a picture cannot be taken or written. */
bool writeHostEditorSnapshots (juce::AudioPluginInstance& plugin, const juce::File& folder);

/** Opens the plug-in's own editor in a window on the X display, lets it settle for a second
    (as a host's window does when it is shown, the plug-in's size passes the host's
    constraint), prints "editor", width and height, and closes it again. Returns false, with
    a message, when the plug-in has no editor or there is no display. */
bool printHostEditorSize (juce::AudioPluginInstance& plugin);

/** Empty when the X display the editor modes need can be opened; otherwise the sentence that
    says why not, naming the mode that needs it. An unset DISPLAY counts as no display: the
    default display is never tried in its place. */
juce::String findEditorDisplayProblem (const juce::String& mode);
