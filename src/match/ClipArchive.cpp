#include "match/ClipArchive.h"

#include "match/ClipFiles.h"

#include <algorithm>

namespace
{
constexpr juce::uint32 endOfDirectorySignature = 0x06054b50;
constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
constexpr juce::uint32 localHeaderSignature = 0x04034b50;

constexpr int endOfDirectorySize = 22;
constexpr int directoryEntrySize = 46;
constexpr int localHeaderSize = 30;

// The record may be followed by a comment of up to 65,535 bytes.
constexpr juce::int64 longestTail = endOfDirectorySize + 65536;

// Deflate cannot expand data by more than about 1032 times; an entry that claims more lies.
constexpr juce::int64 deflateMaxRatio = 1032;
constexpr juce::int64 deflateRatioSlack = 1024;

juce::uint32 readU16 (const juce::uint8* p) noexcept { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8); }

juce::uint32 readU32 (const juce::uint8* p) noexcept
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

bool readExactly (juce::InputStream& in, juce::int64 position, void* destination, int bytes)
{
    return in.setPosition (position) && in.read (destination, bytes) == bytes;
}
} // namespace

ClipArchive::ClipArchive (const juce::File& file, Limits limitsToUse)
    : limits (limitsToUse)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return;

    input = file.createInputStream();

    if (input == nullptr || ! input->openedOk())
    {
        input.reset();
        return;
    }

    fileLength = input->getTotalLength();

    if (! readDirectory())
        entries.clear();
}

ClipArchive::~ClipArchive() = default;

juce::int64 ClipArchive::findArchiveStart (const juce::MemoryBlock& tail, juce::int64 length,
                                           juce::int64& recordPosition)
{
    recordPosition = -1;
    const auto tailSize = (juce::int64) tail.getSize();
    const auto tailStart = length - tailSize;

    if (tailSize < endOfDirectorySize || tailStart < 0)
        return 0;

    const auto* bytes = static_cast<const juce::uint8*> (tail.getData());

    // From the last place a record fits down to 65,558 bytes before the end (or the start).
    const auto lowest = std::max (tailStart, length - longestTail);

    for (auto i = length - endOfDirectorySize; i >= lowest; --i)
    {
        const auto* record = bytes + (i - tailStart);

        if (readU32 (record) != endOfDirectorySignature)
            continue;

        recordPosition = i;
        const auto size = (juce::int64) readU32 (record + 12);
        const auto offset = (juce::int64) readU32 (record + 16);

        // 64-bit sums: two 32-bit fields near 4 GiB must not wrap round to a small number.
        return offset + size <= i ? i - offset - size : 0;
    }

    return 0;
}

bool ClipArchive::readDirectory()
{
    if (fileLength < endOfDirectorySize)
        return false;

    const auto tailSize = std::min (fileLength, longestTail + 0);
    juce::MemoryBlock tail ((size_t) tailSize);

    if (! readExactly (*input, fileLength - tailSize, tail.getData(), (int) tailSize))
        return false;

    juce::int64 recordPosition = -1;
    prefix = findArchiveStart (tail, fileLength, recordPosition);

    if (recordPosition < 0)
        return false;

    const auto* record = static_cast<const juce::uint8*> (tail.getData()) + (recordPosition - (fileLength - tailSize));
    const auto declaredEntries = readU16 (record + 10);
    const auto directorySize = (juce::int64) readU32 (record + 12);
    const auto directoryStart = prefix + (juce::int64) readU32 (record + 16);

    if (directorySize > limits.maxDirectoryBytes || directoryStart + directorySize > recordPosition)
        return false;

    juce::MemoryBlock directory ((size_t) directorySize);

    if (directorySize > 0 && ! readExactly (*input, directoryStart, directory.getData(), (int) directorySize))
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (directory.getData());
    juce::int64 position = 0;

    for (juce::uint32 index = 0; index < declaredEntries; ++index)
    {
        if (position + directoryEntrySize > directorySize)
            break;

        const auto* header = bytes + position;

        if (readU32 (header) != directoryEntrySignature)
            break;

        const auto nameLength = (juce::int64) readU16 (header + 28);
        const auto recordLength = directoryEntrySize + nameLength
                                + (juce::int64) readU16 (header + 30) + (juce::int64) readU16 (header + 32);

        if (position + recordLength > directorySize)
            break;

        Entry entry;
        entry.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (header + directoryEntrySize), (int) nameLength);
        entry.encrypted = (readU16 (header + 8) & 1) != 0;
        entry.method = (int) readU16 (header + 10);
        entry.compressedSize = (juce::int64) readU32 (header + 20);
        entry.uncompressedSize = (juce::int64) readU32 (header + 24);
        entry.localHeaderOffset = (juce::int64) readU32 (header + 42);
        entries.push_back (std::move (entry));

        position += recordLength;
    }

    return true;
}

bool ClipArchive::readEntry (const Entry& entry, juce::MemoryBlock& out)
{
    return readEntryUpTo (entry, out, limits.maxEntryBytes, true);
}

bool ClipArchive::readEntryUpTo (const Entry& entry, juce::MemoryBlock& out, juce::int64 most, bool counted)
{
    out.reset();

    if (input == nullptr || entry.encrypted || (entry.method != 0 && entry.method != 8))
        return false;

    const auto expected = entry.uncompressedSize;

    // A clip needs no more of an audio file than its first minute: a longer entry is read only
    // that far, and what an entry lying about its size inflates to is never held beyond it.
    const auto wanted = std::min (expected, most);

    if (counted && wanted > limits.maxTotalInflatedBytes - inflatedSoFar)
        return false;

    if (entry.method == 0 ? expected != entry.compressedSize
                          : expected > entry.compressedSize * deflateMaxRatio + deflateRatioSlack)
        return false;

    juce::uint8 header[localHeaderSize];
    const auto headerStart = prefix + entry.localHeaderOffset;

    if (headerStart + localHeaderSize > fileLength
        || ! readExactly (*input, headerStart, header, localHeaderSize)
        || readU32 (header) != localHeaderSignature)
        return false;

    const auto dataStart = headerStart + localHeaderSize + (juce::int64) readU16 (header + 26) + (juce::int64) readU16 (header + 28);

    if (dataStart + entry.compressedSize > fileLength)
        return false;

    // The entry's bytes, and for a deflated entry the inflater over them. The input stays owned
    // here; the sub-region does not delete it.
    std::unique_ptr<juce::InputStream> stream = std::make_unique<juce::SubregionStream> (input.get(), dataStart,
                                                                                        entry.compressedSize, false);
    if (entry.method == 8)
        stream = std::make_unique<juce::GZIPDecompressorInputStream> (stream.release(), true,
                                                                      juce::GZIPDecompressorInputStream::deflateFormat,
                                                                      expected);

    // Read the whole entry and at most one byte more than stated, so that an entry inflating
    // beyond its size is seen without inflating the rest of it; or only its first part, when it
    // states more than a clip needs. Memory grows with what really arrives, never ahead of it by
    // more than a factor of two, and never past what is wanted.
    constexpr juce::int64 chunk = 1 << 16;
    juce::int64 received = 0;
    juce::uint8 overflowProbe = 0;

    for (;;)
    {
        if (received == wanted)
        {
            const auto extra = wanted < expected ? 0 : stream->read (&overflowProbe, 1);

            if (counted)
                inflatedSoFar += received + std::max (extra, 0);

            if (extra != 0)
                break;

            out.setSize ((size_t) received);
            return true;
        }

        const auto piece = std::min (chunk, wanted - received);

        if ((juce::int64) out.getSize() < received + piece)
            out.setSize ((size_t) std::min (wanted, std::max (received + piece, 2 * (juce::int64) out.getSize())));

        const auto got = stream->read (static_cast<juce::uint8*> (out.getData()) + received, (int) piece);

        if (got <= 0)
        {
            if (counted)
                inflatedSoFar += received;

            break;
        }

        received += got;
    }

    out.reset();
    return false;
}

std::unique_ptr<juce::AudioFormatReader> ClipArchive::createReaderForFirstAudioEntry (juce::AudioFormatManager& formats,
                                                                                      const HeaderRefusal& refusedByHeader)
{
    bool headerLookedAt = refusedByHeader == nullptr;

    for (const auto& entry : entries)
    {
        if (! isAudioFileName (entry.name))
            continue;

        // One look at the header of a long entry, so that a clip its header turns down is not
        // inflated as far as a minute of it.
        if (! headerLookedAt && entry.uncompressedSize > Limits::headerBytes)
        {
            headerLookedAt = true;
            juce::MemoryBlock head;

            if (readEntryUpTo (entry, head, Limits::headerBytes, false))
                if (auto reader = createClipReader (formats, std::make_unique<juce::MemoryInputStream> (std::move (head))))
                    if (refusedByHeader (*reader))
                        return reader;
        }

        juce::MemoryBlock bytes;

        if (! readEntry (entry, bytes))
            continue;

        if (auto reader = createClipReader (formats, std::make_unique<juce::MemoryInputStream> (std::move (bytes))))
            return reader;
    }

    return nullptr;
}
