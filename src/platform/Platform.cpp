#include "platform/Platform.h"

namespace platform
{

juce::File userApplicationDataDirectory()
{
    // JUCE resolves XDG_CONFIG_HOME from user-dirs.dirs and otherwise uses ~/.config. A path
    // whose parent does not exist (no home folder) is of no use for settings and presets.
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (folder.getFullPathName().isNotEmpty() && folder.getParentDirectory().isDirectory())
        return folder;

    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    if (juce::File::isAbsolutePath (home) && juce::File (home).isDirectory())
        return juce::File (home).getChildFile (".config");

    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

} // namespace platform
