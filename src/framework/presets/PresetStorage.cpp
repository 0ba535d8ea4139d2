/*
 * Helpers for storing presets on disk and in pack archives: cleaning names and shown texts,
 * cutting names to fit file-name byte limits, writing text with CR LF line endings, reading files
 * and archive entries within a byte limit, checking a ZIP file before the framework's reader opens
 * it, and stamping a file to notice later changes. Text cleaning goes through charactersReplacing,
 * whose zero-terminated array of code points sanitisePresetName then trims with two pointers.
 * Every bounded read goes through readUpTo, which counts the bytes that really arrive.
 * FileStamp::matches compares sizes first and only then reads and hashes the file again through
 * FileStamp::of.
 */
#include "PresetStorage.h"

#include "PresetManager.h"
#include "UntrustedText.h"
#include "platform/SafeFiles.h"

#include <cstring>
#include <memory>
#include <vector>

namespace lkv
{

namespace
{
    // The set holds both path separators, so a cleaned name can never point into another folder.
    bool isForbiddenNameCharacter (juce::juce_wchar c)
    {
        return isControlCharacter (c) || juce::String ("\\/:*?\"<>|").containsChar (c);
    }

    /** The characters of a text with the replacement for every one that refused accepts,
        followed by a terminating zero. Built in one pass, as a text from outside may be long. */
    std::vector<juce::juce_wchar> charactersReplacing (const juce::String& text, bool (*refused) (juce::juce_wchar),
                                                       juce::juce_wchar replacement)
    {
        std::vector<juce::juce_wchar> characters;

        // getAndAdvance decodes one whole code point per step, so each element of the result is
        // one character and not one byte.
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            characters.push_back (refused (c) ? replacement : c);
        }

        // The zero also keeps the vector non-empty, so data() points at storage even for an empty
        // text, and size() - 1 is never negative.
        characters.push_back (0);
        return characters;
    }

    juce::String textBetween (const juce::juce_wchar* start, const juce::juce_wchar* end)
    {
        // Builds a String from the half-open code-point range [start, end); start == end gives an
        // empty String.
        return { juce::CharPointer_UTF32 (start), juce::CharPointer_UTF32 (end) };
    }

    juce::String textReplacing (const juce::String& text, bool (*refused) (juce::juce_wchar), juce::juce_wchar replacement)
    {
        const auto characters = charactersReplacing (text, refused, replacement);
        // The end pointer leaves out the terminating zero that charactersReplacing appended.
        return textBetween (characters.data(), characters.data() + characters.size() - 1);
    }

    // Empty data returns the starting value unchanged.
    juce::uint64 hashBytes (const void* data, size_t size)
    {
        // 64-bit FNV-1a: enough to notice that a file was changed.
        juce::uint64 hash = 14695981039346656037ull;

        for (size_t i = 0; i < size; ++i)
        {
            hash ^= static_cast<const juce::uint8*> (data)[i];
            hash *= 1099511628211ull;
        }

        return hash;
    }

    /** Reads at most maxBytes + 1 bytes; false when there were more than maxBytes. */
    bool readUpTo (juce::InputStream& in, juce::int64 maxBytes, juce::MemoryBlock& data)
    {
        data.reset();
        juce::HeapBlock<char> buffer (65536);
        juce::int64 total = 0;

        for (;;)
        {
            // Asks for at most one byte beyond the limit in total. With maxBytes 100, the first
            // read asks for 101; if all 101 arrive the total exceeds the limit and the call
            // refuses, and if the stream ends at 100, the next read asks for 1 and gets 0.
            const auto wanted = (int) juce::jmin ((juce::int64) 65536, maxBytes + 1 - total);

            // Only a negative maxBytes gets here; otherwise the check after each append returns
            // first.
            if (wanted <= 0)
                return false;

            const auto got = in.read (buffer.get(), wanted);

            // End of stream and a read error are both taken as the end, and data keeps what was
            // read.
            if (got <= 0)
                return true;

            data.append (buffer.get(), (size_t) got);
            total += got;

            if (total > maxBytes)
                return false;
        }
    }
}

juce::String sanitisePresetName (const juce::String& name, const juce::String& fallback)
{
    const auto characters = charactersReplacing (name, isForbiddenNameCharacter, '-');
    const auto* start = characters.data();
    // end points at the terminating zero, so [start, end) is the whole replaced text.
    const auto* end = start + characters.size() - 1;

    // Spaces off the start, then leading dots; trailing dots and spaces off the end.
    while (start < end && isSpaceCharacter (*start))
        ++start;

    // Worked example: "  ..My/Preset. " becomes "  ..My-Preset. "; the two spaces and two dots go
    // off the start and ". " off the end, giving "My-Preset".
    while (start < end && *start == '.')
        ++start;

    while (end > start && (end[-1] == '.' || isSpaceCharacter (end[-1])))
        --end;

    // The first 100 characters, without the spaces the cut leaves at either end.
    end = start + juce::jmin ((std::ptrdiff_t) 100, end - start);

    while (start < end && isSpaceCharacter (*start))
        ++start;

    while (end > start && isSpaceCharacter (end[-1]))
        --end;

    const auto cleaned = textBetween (start, end);
    // A name of only spaces and dots trims down to an empty text here, and isValidPresetName then
    // decides between it and the fallback.
    return isValidPresetName (cleaned) ? cleaned : fallback;
}

juce::String sanitiseShownText (const juce::String& text)
{
    const auto cleaned = textReplacing (text, isControlCharacter, '-');
    // A text that has only blanks or invisible characters left after the replacement comes back
    // empty.
    return holdsSomethingVisible (cleaned) ? cleaned : juce::String();
}

juce::String numberedName (const juce::String& base, int n)
{
    // Zero and negative n also give the bare base.
    return n <= 1 ? base : base + " (" + juce::String (n) + ")";
}

juce::String fittedName (const juce::String& base, const juce::String& suffix, const juce::String& extension)
{
    // room is the byte budget left for the base; when suffix and extension alone take more than
    // maxNameBytes it goes negative and is clamped to zero below, leaving the suffix alone.
    const int room = maxNameBytes - (int) suffix.getNumBytesAsUTF8() - (int) extension.getNumBytesAsUTF8();

    if ((int) base.getNumBytesAsUTF8() <= room)
        return base + suffix;

    auto cut = cutToBytes (base, juce::jmax (room, 0));

    // Blanks and dots left by the cut are stripped, so the suffix never follows a trailing space
    // or dot.
    while (cut.endsWithChar (' ') || cut.endsWithChar ('.'))
        cut = cut.dropLastCharacters (1);

    return cut + suffix;
}

juce::String fittedNumberedName (const juce::String& base, int n, const juce::String& extension)
{
    return n <= 1 ? fittedName (base, {}, extension) : fittedName (base, " (" + juce::String (n) + ")", extension);
}

juce::String packFileExtension (const juce::String& productName)
{
    return presetFileExtension (productName) + "pack";
}

bool writeTextWithCrLf (const juce::File& target, const juce::String& text, bool replaceExisting)
{
    const auto* utf8 = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();

    juce::MemoryBlock bytes;
    // Reserves one extra byte per 16 for added CRs plus a little more; the stream grows the block
    // if more are needed.
    bytes.ensureSize (size + size / 16 + 16);
    juce::MemoryOutputStream out (bytes, false);

    for (size_t i = 0; i < size; ++i)
    {
        // An LF gets a CR only when the byte before it is not one: "a\nb" becomes "a\r\nb", while
        // "a\r\nb" stays as it is. Bytes of multibyte UTF-8 characters are never LF, so scanning
        // bytes is enough.
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            out.writeByte ('\r');

        out.writeByte (utf8[i]);
    }

    return platform::writeFileSafely (target, out.getData(), out.getDataSize(), replaceExisting, true);
}

bool readTextFileUpTo (const juce::File& file, juce::int64 maxBytes, juce::String& text)
{
    text = {};

    // The size on disk is checked first, cheaply; readUpTo then checks the bytes that really
    // arrive.
    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return false;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    juce::MemoryBlock data;

    if (! readUpTo (in, maxBytes, data))
        return false;

    return textFromBytes (data.getData(), data.getSize(), text);
}

juce::String readZipEntryText (juce::ZipFile& archive, int entryIndex)
{
    const auto* entry = archive.getEntry (entryIndex);

    // Refuses on the size the archive records, before any decompression starts.
    if (entry == nullptr || entry->uncompressedSize > presetFileByteLimit)
        return {};

    std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (entryIndex));

    if (in == nullptr)
        return {};

    juce::MemoryBlock data;

    juce::String text;

    if (! readUpTo (*in, presetFileByteLimit, data) || ! textFromBytes (data.getData(), data.getSize(), text))
        return {};

    return text;
}

void addTextToZip (juce::ZipFile::Builder& builder, const juce::String& entryName, const juce::String& text, juce::Time time)
{
    // The stream keeps its own copy of the bytes, so it does not depend on text after this
    // returns; the builder takes ownership of the stream.
    builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, entryName, time);
}

std::unique_ptr<juce::ZipFile> openZipArchive (const juce::File& file)
{
    constexpr juce::uint32 endRecordSignature = 0x06054b50;
    constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
    constexpr juce::int64 endRecordSize = 22;
    constexpr juce::int64 maxCommentSize = 65535;
    constexpr juce::int64 readerSearchRange = 1048576;   // how far back the framework's reader looks
    constexpr juce::int64 maxDirectorySize = 64 * 1048576;

    auto in = std::make_unique<juce::FileInputStream> (file);

    if (! in->openedOk())
        return {};

    const auto total = in->getTotalLength();

    if (total < endRecordSize)
        return {};

    // Reads the last readerSearchRange + 22 bytes (or the whole file) once; every later position
    // goes through at(), which is valid only from tailStart up to total.
    const auto tailStart = juce::jmax ((juce::int64) 0, total - readerSearchRange - endRecordSize);
    juce::MemoryBlock tailBlock;

    if (! in->setPosition (tailStart)
        || in->readIntoMemoryBlock (tailBlock, (ssize_t) (total - tailStart)) != (size_t) (total - tailStart))
        return {};

    const auto* tail = static_cast<const juce::uint8*> (tailBlock.getData());
    const auto at = [&] (juce::int64 position) { return tail + (position - tailStart); };
    const auto le16 = [] (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8); };
    // Little-endian fields, as the ZIP format stores them.
    const auto le32 = [&] (const juce::uint8* p) { return le16 (p) | (le16 (p + 2) << 16); };

    // Find the end record exactly as the framework's reader will: backwards from the end in
    // steps of 22 bytes, the first signature within a step winning, with the first four
    // bytes of the step read before carried over.
    juce::int64 record = -1;
    {
        juce::uint8 buffer[32] = {};
        const auto lowest = juce::jmax ((juce::int64) 0, total - readerSearchRange);

        // Each step moves pos back 22 bytes and holds the new 22 bytes followed by the first four
        // of the previous step (zeros at first), so a signature that straddles two steps is still
        // seen.
        for (auto pos = total; pos > lowest && record < 0;)
        {
            pos = juce::jmax ((juce::int64) 0, pos - endRecordSize);
            std::memcpy (buffer + endRecordSize, buffer, 4);
            std::memcpy (buffer, at (pos), (size_t) endRecordSize);

            for (int i = 0; i < endRecordSize; ++i)
            {
                if (le32 (buffer + i) == endRecordSignature)
                {
                    record = pos + i;
                    break;
                }
            }
        }
    }

    // A match near the very end, read partly from the zero padding, cannot hold a whole record.
    if (record < 0 || record + endRecordSize > total)
        return {};

    // It must be the only candidate where an end record can lie, and complete: its comment
    // reaches exactly to the end of the file.
    for (auto p = juce::jmax (tailStart, total - endRecordSize - maxCommentSize); p + 4 <= total; ++p)
        if (p != record && le32 (at (p)) == endRecordSignature)
            return {};

    const auto* end = at (record);
    const auto entries = le16 (end + 10);
    const auto directorySize = (juce::int64) le32 (end + 12);
    // Every 32-bit field is widened to 64 bits, so the sums below cannot wrap.
    const auto directoryOffset = (juce::int64) le32 (end + 16);

    // Both disk numbers must be zero (one-disk archives only), the entry counts must agree and be
    // non-zero, the comment must end exactly at the end of the file, and the directory must sit
    // directly before the record. Example: a record at 1000 with no comment requires a file of
    // 1022 bytes.
    if (le16 (end + 4) != 0 || le16 (end + 6) != 0 || le16 (end + 8) != entries || entries == 0
        || record + endRecordSize + (juce::int64) le16 (end + 20) != total
        || directoryOffset + directorySize != record || directorySize > maxDirectorySize)
        return {};

    // The directory: exactly the counted entries, each with its signature, a name of
    // well-formed UTF-8 and data that lies before the directory.
    juce::MemoryBlock directory;

    if (! in->setPosition (directoryOffset)
        || in->readIntoMemoryBlock (directory, (ssize_t) directorySize) != (size_t) directorySize)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (directory.getData());
    juce::int64 pos = 0;

    for (juce::uint32 i = 0; i < entries; ++i)
    {
        // Each directory entry has a fixed part of 46 bytes, followed by the name, extra field and
        // comment whose lengths sit at offsets 28, 30 and 32.
        if (pos + 46 > directorySize || le32 (bytes + pos) != directoryEntrySignature)
            return {};

        const auto* entry = bytes + pos;
        const auto nameLength = (juce::int64) le16 (entry + 28);
        const auto entrySize = 46 + nameLength + le16 (entry + 30) + le16 (entry + 32);
        const auto compressedSize = (juce::int64) le32 (entry + 20);
        const auto localOffset = (juce::int64) le32 (entry + 42);

        if (pos + entrySize > directorySize
            || std::memchr (entry + 46, 0, (size_t) nameLength) != nullptr
            || ! isValidUtf8 (entry + 46, (size_t) nameLength)
            || localOffset + 30 + compressedSize > directoryOffset)
            return {};

        pos += entrySize;
    }

    // No bytes may be left over after the counted entries.
    if (pos != directorySize)
        return {};

    // The ZipFile takes ownership of the stream and deletes it when destroyed.
    return std::make_unique<juce::ZipFile> (in.release(), true);
}

juce::String lastNamePart (const juce::String& entryName)
{
    // lastIndexOfChar gives -1 when the character is absent, so a name with no separator is kept
    // whole; "a/b\\c.x" gives "c.x".
    const auto cut = juce::jmax (entryName.lastIndexOfChar ('/'), entryName.lastIndexOfChar ('\\'));
    return entryName.substring (cut + 1);
}

juce::String shortForMessage (const juce::String& text)
{
    auto cleaned = textReplacing (text, isControlCharacter, ' ');

    // At most 80 characters result: a 100-character text keeps its first 79 (with trailing blanks
    // trimmed) plus the ellipsis.
    if (cleaned.length() > 80)
        cleaned = cleaned.substring (0, 79).trimEnd() + juce::String::fromUTF8 ("\xe2\x80\xa6");

    return cleaned;
}

FileStamp FileStamp::of (const juce::File& file)
{
    FileStamp stamp;
    stamp.path = file.getFullPathName();

    juce::MemoryBlock data;

    // When the file is missing or cannot be loaded, size stays -1 and hash 0.
    if (file.existsAsFile() && file.loadFileAsData (data))
    {
        stamp.size = (juce::int64) data.getSize();
        stamp.hash = hashBytes (data.getData(), data.getSize());
    }

    return stamp;
}

bool FileStamp::matches (const juce::File& file) const
{
    // A stamp with size -1 never matches; a differing size refuses before the file is read at all.
    if (size < 0 || ! file.existsAsFile() || file.getSize() != size)
        return false;

    // Reads the file again and compares the bytes actually loaded, since the file may change
    // between getSize and the load.
    const auto now = of (file);
    return now.size == size && now.hash == hash;
}

} // namespace lkv
