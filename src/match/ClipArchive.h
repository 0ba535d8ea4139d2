#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

/** What one archive may cost. The defaults are what clip reading uses; tests shrink them. */
struct ClipArchiveLimits
{
    /** Room for what comes before the audio in an audio file (its header and metadata). */
    static constexpr juce::int64 headerBytes = (juce::int64) 1 << 20;

    /** What a clip takes of an audio file at most: its first 60 s at 192 kHz in stereo, 32 bits
        a sample, after the header (some 93 MB). An entry is inflated no further: a longer one is
        read as far as that, which holds the first minute of any stereo clip up to 192 kHz. */
    static constexpr juce::int64 clipBytes = (juce::int64) 60 * 192000 * 2 * 4 + headerBytes;

    /** An entry is inflated no further than this. */
    juce::int64 maxEntryBytes = clipBytes;

    /** All entries tried from one archive together inflate no more than this (two clips' worth),
        so that many entries sharing one compressed stream cannot multiply the work. */
    juce::int64 maxTotalInflatedBytes = 2 * clipBytes;

    /** A central directory larger than this (16 MiB, some 80,000 entries with short names)
        is not read. */
    juce::int64 maxDirectoryBytes = (juce::int64) 16 << 20;
};

/** A ".bwclip" clip archive: a ZIP archive holding an audio file, possibly behind other data
    (an installer stub, a header of any length) and followed by an archive comment.

    Clip archives come from outside, so nothing in them is trusted: the archive is found through
    its end-of-central-directory record with 64-bit offsets, every offset and size of the central
    directory and the local headers is checked against the file before it is used, only stored
    and deflated entries are read, and an entry is inflated into memory only as far as a clip can
    need (the limits below). The file itself is never read whole: the tail, the central directory
    and the one entry being tried are all that is held.
*/
class ClipArchive
{
public:
    using Limits = ClipArchiveLimits;

    /** One member of the archive as its central directory describes it. */
    struct Entry
    {
        juce::String name;                  // as stored, folders included
        int method = 0;                     // 0 stored, 8 deflated; others are not read
        bool encrypted = false;
        juce::int64 compressedSize = 0;
        juce::int64 uncompressedSize = 0;
        juce::int64 localHeaderOffset = 0;  // from the start of the archive, not of the file
    };

    /** Opens the file and reads its central directory; an unreadable file, or one without a
        usable directory, gives an archive without entries. */
    explicit ClipArchive (const juce::File& file, Limits limits = {});
    ~ClipArchive();

    /** The entries in the archive's order. */
    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    /** How many bytes of the file come before the archive's own data. */
    juce::int64 getPrefixBytes() const noexcept { return prefix; }

    /** Reads one entry: whole, or its first maxEntryBytes when it states more. False, with out
        emptied, when the entry would pass the archive's total, claims data beyond the file, uses a
        method other than stored or deflated, is encrypted, or inflates to other than its stated
        size (as far as it is read). */
    bool readEntry (const Entry& entry, juce::MemoryBlock& out);

    /** How many bytes the entries read so far have inflated to, together. */
    juce::int64 getInflatedBytes() const noexcept { return inflatedSoFar; }

    /** Whether a reader's header alone decides that its clip is turned down (a rate no search
        takes), so that the rest of its entry need not be inflated. */
    using HeaderRefusal = std::function<bool (const juce::AudioFormatReader&)>;

    /** The first entry, in archive order, whose name passes the audio-name test and whose bytes
        (as far as they are read) one of the manager's formats reads in the format they are
        written in (createClipReader); nullptr when there is none. The reader owns the entry's
        bytes.

        With refusedByHeader, the first audio-named entry longer than Limits::headerBytes is
        first inflated only that far: when its header reads there and refusedByHeader says so,
        the reader over those bytes is returned, holding no more of the entry, for the caller to
        turn down. That look is not counted against the archive's total. */
    std::unique_ptr<juce::AudioFormatReader> createReaderForFirstAudioEntry (juce::AudioFormatManager& formats,
                                                                             const HeaderRefusal& refusedByHeader = {});

    /** The start of the ZIP data in a file of fileLength bytes whose last tail.getSize() bytes
        are given: the position of the end-of-central-directory record minus the directory's
        offset and size, when both fit in front of the record, else 0. recordPosition receives
        the record's position in the file, or -1 when there is none. */
    static juce::int64 findArchiveStart (const juce::MemoryBlock& tail, juce::int64 fileLength,
                                         juce::int64& recordPosition);

private:
    bool readDirectory();

    /** readEntry, inflating at most `most` bytes; `counted` says whether they count against the
        archive's total. */
    bool readEntryUpTo (const Entry& entry, juce::MemoryBlock& out, juce::int64 most, bool counted);

    std::unique_ptr<juce::FileInputStream> input;
    juce::int64 fileLength = 0;
    juce::int64 prefix = 0;
    juce::int64 inflatedSoFar = 0;
    Limits limits;
    std::vector<Entry> entries;
};
