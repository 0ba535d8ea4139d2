#pragma once

#include <juce_core/juce_core.h>

/** The user's well-known folders. */
namespace platform
{

/** The user's home folder: HOME when it is an absolute path, else the system's answer. */
juce::File homeFolder();

/** The user's Desktop folder: XDG_DESKTOP_DIR of the user-dirs file (in XDG_CONFIG_HOME, else
    ~/.config) when it names an existing folder, else ~/Desktop when that exists. The folder is
    never created: without one the result is an empty file. */
juce::File desktopFolder();

/** The folder that a user-dirs file ("user-dirs.dirs") gives for a key such as
    "XDG_DESKTOP_DIR": the last assignment of the key, its double-quoted value unescaped, with
    a leading "$HOME" replaced by the home folder. An empty file when the key is missing or
    its value is neither "$HOME..." nor an absolute path. Whether the folder exists is not
    looked at. */
juce::File userDirFromText (const juce::String& userDirsText, const juce::String& key, const juce::File& home);

} // namespace platform
