#pragma once

#include <juce_core/juce_core.h>

/** File tests and copies that go through the operating system's own calls on Windows. */
namespace platform
{

/** True when the path names an existing directory. */
bool isExistingDirectory (const juce::File& path);

/** True when the path names an existing file that is not a directory. */
bool isExistingFile (const juce::File& path);

/** Copies one file, replacing an existing target. */
bool copyFile (const juce::File& source, const juce::File& target);

/** Copies a directory with everything in it (hidden entries included) to a target that is
    created as needed: files first, then sub-folders. Stops and returns false at the first
    entry that cannot be copied; what was copied so far stays, so callers that need an
    all-or-nothing result copy into a scratch folder first. */
bool copyDirectory (const juce::File& source, const juce::File& target);

} // namespace platform
