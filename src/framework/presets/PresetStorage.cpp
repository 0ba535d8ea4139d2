#include "PresetStorage.h"

#include "PresetManager.h"
#include "platform/SafeFiles.h"

#include <memory>

namespace lkv
{

namespace
{
    bool isForbiddenNameCharacter (juce::juce_wchar c)
    {
        return c < 0x20 || juce::String ("\\/:*?\"<>|").containsChar (c);
    }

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
            const auto wanted = (int) juce::jmin ((juce::int64) 65536, maxBytes + 1 - total);

            if (wanted <= 0)
                return false;

            const auto got = in.read (buffer.get(), wanted);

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
    juce::String cleaned;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        cleaned << (isForbiddenNameCharacter (c) ? (juce::juce_wchar) '-' : c);
    }

    cleaned = cleaned.trim();

    while (cleaned.startsWithChar ('.'))
        cleaned = cleaned.substring (1);

    while (cleaned.endsWithChar ('.') || cleaned.endsWithChar (' '))
        cleaned = cleaned.dropLastCharacters (1);

    cleaned = cleaned.substring (0, 100).trim();

    return isValidPresetName (cleaned) ? cleaned : fallback;
}

juce::String numberedName (const juce::String& base, int n)
{
    return n <= 1 ? base : base + " (" + juce::String (n) + ")";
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
    bytes.ensureSize (size + size / 16 + 16);
    juce::MemoryOutputStream out (bytes, false);

    for (size_t i = 0; i < size; ++i)
    {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            out.writeByte ('\r');

        out.writeByte (utf8[i]);
    }

    return platform::writeFileSafely (target, out.getData(), out.getDataSize(), replaceExisting, true);
}

bool readTextFileUpTo (const juce::File& file, juce::int64 maxBytes, juce::String& text)
{
    text = {};

    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return false;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    juce::MemoryBlock data;

    if (! readUpTo (in, maxBytes, data))
        return false;

    text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    return true;
}

juce::String readZipEntryText (juce::ZipFile& archive, int entryIndex)
{
    const auto* entry = archive.getEntry (entryIndex);

    if (entry == nullptr || entry->uncompressedSize > presetFileByteLimit)
        return {};

    std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (entryIndex));

    if (in == nullptr)
        return {};

    juce::MemoryBlock data;

    if (! readUpTo (*in, presetFileByteLimit, data))
        return {};

    return juce::String::createStringFromData (data.getData(), (int) data.getSize());
}

void addTextToZip (juce::ZipFile::Builder& builder, const juce::String& entryName, const juce::String& text, juce::Time time)
{
    builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, entryName, time);
}

std::unique_ptr<juce::ZipFile> openZipArchive (const juce::File& file)
{
    constexpr juce::int64 endRecordSize = 22;
    constexpr juce::int64 maxCommentSize = 65535;
    constexpr juce::int64 maxDirectorySize = 64 * 1048576;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    const auto total = in.getTotalLength();

    if (total < endRecordSize)
        return {};

    // The end record sits in the last 22 + 65535 bytes (it may be followed by a comment).
    const auto tailStart = juce::jmax ((juce::int64) 0, total - endRecordSize - maxCommentSize);
    juce::MemoryBlock tail;

    if (! in.setPosition (tailStart) || in.readIntoMemoryBlock (tail, (ssize_t) (total - tailStart)) != (size_t) (total - tailStart))
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (tail.getData());

    for (auto i = (juce::int64) tail.getSize() - endRecordSize; i >= 0; --i)
    {
        const auto* record = bytes + i;

        if (juce::ByteOrder::littleEndianInt (record) != 0x06054b50)
            continue;

        const auto directoryOffset = (juce::int64) juce::ByteOrder::littleEndianInt (record + 16);

        if (directoryOffset >= total || total - directoryOffset > maxDirectorySize)
            return {};

        return std::make_unique<juce::ZipFile> (file);
    }

    return {};
}

juce::String lastNamePart (const juce::String& entryName)
{
    const auto cut = juce::jmax (entryName.lastIndexOfChar ('/'), entryName.lastIndexOfChar ('\\'));
    return entryName.substring (cut + 1);
}

juce::String shortForMessage (const juce::String& text)
{
    juce::String cleaned;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        cleaned << (c < 0x20 || c == 0x7f ? (juce::juce_wchar) ' ' : c);
    }

    if (cleaned.length() > 80)
        cleaned = cleaned.substring (0, 79).trimEnd() + juce::String::fromUTF8 ("\xe2\x80\xa6");

    return cleaned;
}

FileStamp FileStamp::of (const juce::File& file)
{
    FileStamp stamp;
    stamp.path = file.getFullPathName();

    juce::MemoryBlock data;

    if (file.existsAsFile() && file.loadFileAsData (data))
    {
        stamp.size = (juce::int64) data.getSize();
        stamp.hash = hashBytes (data.getData(), data.getSize());
    }

    return stamp;
}

bool FileStamp::matches (const juce::File& file) const
{
    if (size < 0 || ! file.existsAsFile() || file.getSize() != size)
        return false;

    const auto now = of (file);
    return now.size == size && now.hash == hash;
}

} // namespace lkv
