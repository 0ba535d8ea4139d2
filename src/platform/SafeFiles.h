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

/** The sentence that turns down the path as a place to write a command-line tool's output,
    or nothing when it can take one: a folder (or a link to one) is never written in or
    replaced. */
juce::String refuseOutputPath (const juce::File& path);

/** Writes a command-line tool's output where the path leads, as a shell's ">" does, but
    never leaves a part of it in a file's place:
    - nothing there, or a regular file: written safely (writeFileSafely);
    - a symbolic link: followed, and the file it leads to (made if it is not there) written
      safely beside itself; the link stays a link;
    - a device, a FIFO or another special file: opened and written as a stream (a FIFO waits
      for its reader), never replaced;
    - a folder: left as it is, and false.
    Returns false when the bytes could not all be written (a full device, say). A signal that
    interrupts the wait for a FIFO's reader or a write to a stream ends it (false), so that a
    tool catching Ctrl-C without SA_RESTART can stop there. While a regular file is written,
    SIGINT, SIGTERM and SIGHUP, where they would end the process, wait until the file is in
    place or gone, so no temporary file stays beside it. */
bool writeOutputFile (const juce::File& path, const void* data, size_t numBytes);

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
