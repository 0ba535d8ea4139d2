#pragma once

#include "platform/SafeFiles.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace lkv
{

/** No preset file, pack entry or pack description larger than this many bytes is read. */
constexpr juce::int64 presetFileByteLimit = 1048576;

/** A pack import looks at no more than this many archive entries for presets. */
constexpr int packEntryLimit = 2000;

/** Turns any text into a valid preset or folder name: control characters and
    \ / : * ? " < > | become "-", spaces (isSpaceCharacter) and leading dots are trimmed,
    trailing dots and spaces removed, and the first 100 characters kept. When that gives no
    valid name (nothing visible among them), the fallback is returned as it was given. */
juce::String sanitisePresetName (const juce::String& name, const juce::String& fallback);

/** A text from outside that is shown as it is, such as the author of a pack: the control
    characters no name holds become "-" as they do in names, and a text with nothing visible
    (only spaces and invisible characters) becomes empty. */
juce::String sanitiseShownText (const juce::String& text);

/** The base for n of 1 or less, otherwise base + " (n)", as in "Hall (2)". */
juce::String numberedName (const juce::String& base, int n);

using platform::cutToBytes;
using platform::maxNameBytes;

/** A name made of a base and a suffix that fits in a file name with the extension: the base
    is cut (at a character boundary, without the blanks and dots the cut leaves at its end)
    until base + suffix + extension take at most maxNameBytes bytes. */
juce::String fittedName (const juce::String& base, const juce::String& suffix, const juce::String& extension);

/** numberedName whose base is cut so that the name fits with the extension. */
juce::String fittedNumberedName (const juce::String& base, int n, const juce::String& extension);

/** The pack extension of a product: its preset extension followed by "pack" (".quarnapack"). */
juce::String packFileExtension (const juce::String& productName);

/** Writes a text as UTF-8 with every line ending in CR LF (an LF not already after a CR
    becomes CR LF) through a hidden temporary file beside the target, which replaces the
    target only once it is completely on the disk. With replaceExisting false an existing
    target is never replaced and the call fails instead. A failed write leaves the target
    exactly as it was. */
bool writeTextWithCrLf (const juce::File& target, const juce::String& text, bool replaceExisting = true);

/** Reads a whole file as text when it is an existing file of at most maxBytes bytes (the
    bytes actually read are counted too, so a file that grows meanwhile is refused) that
    holds well-formed text (see textFromBytes). Returns false and leaves text empty
    otherwise. */
bool readTextFileUpTo (const juce::File& file, juce::int64 maxBytes, juce::String& text);

/** The whole content of an archive entry as text, or empty text when the entry cannot be
    opened or holds more than presetFileByteLimit: both its recorded size and the bytes that
    its decompression actually yields are checked, so an entry that lies about its size
    cannot expand without bound. Bytes that are not well-formed text give empty text. */
juce::String readZipEntryText (juce::ZipFile& archive, int entryIndex);

/** Adds an entry holding the text's UTF-8 bytes (no byte-order mark, no terminating zero),
    compressed at level 9, with the given time. */
void addTextToZip (juce::ZipFile::Builder& builder, const juce::String& entryName, const juce::String& text, juce::Time time);

/** Opens a file as a ZIP archive, or gives null, after checking everything the framework's
    reader would trust: the end record it will pick (found the way it searches) must be the
    only one in the archive's tail, complete, end the file with its comment and sit right
    after the central directory it describes; that directory must hold exactly the entries
    the record counts, each with its signature, a name of well-formed UTF-8 and data that
    lies before the directory. Otherwise the framework's reader would read everything from a
    claimed directory offset to the end of the file into memory, or read past a name that
    is not UTF-8. */
std::unique_ptr<juce::ZipFile> openZipArchive (const juce::File& file);

/** The part of an archive entry's name after its last "/" or backslash. */
juce::String lastNamePart (const juce::String& entryName);

/** A text from outside made fit to stand inside a short message: control characters (those
    no name holds, isControlCharacter) become blanks and anything beyond 80 characters is cut,
    ending in an ellipsis. */
juce::String shortForMessage (const juce::String& text);

/** What a file held when it was written: its size and a hash of its bytes. */
struct FileStamp
{
    juce::String path;
    juce::int64 size = -1;
    juce::uint64 hash = 0;

    /** The stamp of the file as it is now (size -1 when it cannot be read). */
    static FileStamp of (const juce::File& file);

    /** The file still holds exactly what it held when the stamp was taken. */
    bool matches (const juce::File& file) const;
};

} // namespace lkv
