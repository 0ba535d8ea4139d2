#pragma once

#include <juce_core/juce_core.h>

/** File writes and moves that never lose what was there before. */
namespace platform
{

/** The longest name of a file or folder that the file systems take, in bytes of UTF-8. */
constexpr int maxNameBytes = 255;

/** The text cut at a character boundary to at most maxBytes bytes of UTF-8. */
juce::String cutToBytes (const juce::String& text, int maxBytes);

/** Writes the bytes to a temporary file beside the target (its name begins with "." when
    hiddenTemporary is set), flushes it to the disk and only then puts it in the target's
    place. With replaceExisting false the call fails when anything exists at the target.
    On any failure the target is left exactly as it was and no temporary file remains. */
bool writeFileSafely (const juce::File& target, const void* data, size_t numBytes,
                      bool replaceExisting = true, bool hiddenTemporary = true);

/** Renames a file or folder without ever replacing anything: fails when anything exists
    at the target. Both paths must be on the same file system. */
bool moveWithoutReplacing (const juce::File& source, const juce::File& target);

/** The absolute path with links, "." and ".." resolved (as far as the path exists). */
juce::String canonicalPath (const juce::File& file);

/** Whether two paths name the same place: their canonical paths are equal, compared
    exactly (letter case counts). */
bool isSamePath (const juce::File& a, const juce::File& b);

/** Whether two paths name one existing file or folder (the same file system object). */
bool isSameFileObject (const juce::File& a, const juce::File& b);

} // namespace platform
