#pragma once

// Where tests may write: the private HOME that the test main made for this run.

#include <juce_core/juce_core.h>

namespace quarna::test
{
inline juce::File privateHome()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
}

// A fresh, empty folder under the private HOME, removed when the object goes away.
class ScratchFolder
{
public:
    ScratchFolder()
        : folder (privateHome().getChildFile ("scratch").getNonexistentChildFile ("case", {}, false))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};
} // namespace quarna::test
