#pragma once

// Where tests may write: the private HOME that the test main made for this run.

#include <juce_core/juce_core.h>

#include <cstdlib>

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

// Sets an environment variable for the life of the object, then puts back what was there
// (or removes it), however the test leaves the scope.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, const juce::String& value)
        : name (variableName), hadValue (std::getenv (variableName) != nullptr),
          saved (juce::SystemStats::getEnvironmentVariable (variableName, {}))
    {
        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (hadValue)
            ::setenv (name, saved.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    const char* name;
    bool hadValue;
    juce::String saved;
};

// Deletes a file when the object goes away, however the test leaves the scope (for files too
// large to leave behind after a failed assertion).
class ScopedFileRemoval
{
public:
    explicit ScopedFileRemoval (juce::File fileToRemove) : file (std::move (fileToRemove)) {}
    ~ScopedFileRemoval() { file.deleteFile(); }

    ScopedFileRemoval (const ScopedFileRemoval&) = delete;
    ScopedFileRemoval& operator= (const ScopedFileRemoval&) = delete;

    const juce::File& get() const noexcept { return file; }

private:
    juce::File file;
};
} // namespace quarna::test
