// Clip archives (".bwclip"): found behind a prefix and before a comment, the first audio entry
// that decodes, and archives that lie (truncated, sizes that do not add up, bombs, path names),
// each refused with its message and without holding more than the limits allow.

#include "ClipFixtures.h"
#include "support/TestHome.h"

#include "match/ClipArchive.h"
#include "match/ClipFiles.h"

#include <gtest/gtest.h>

namespace
{
using namespace quarna::test;

juce::MemoryBlock wavBytes (int channels, int samples, double rate = 48000.0)
{
    juce::WavAudioFormat wav;
    juce::MemoryBlock result;

    {
        // The writer owns the stream and completes the header when it goes away.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (result, false),
                                                                              rate, (unsigned int) channels, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (makeSines (channels, samples, rate), 0, samples);
    }

    return result;
}

juce::MemoryBlock textBytes (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

class ClipArchiveTest : public ::testing::Test
{
protected:
    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto f = scratch.get().getChildFile (name);
        EXPECT_TRUE (writeBytes (f, bytes));
        return f;
    }

    static juce::String errorOf (const juce::File& f)
    {
        LoadedClip clip;
        juce::String error;
        EXPECT_FALSE (readClipFile (f, clip, error));
        return error;
    }

    static LoadedClip read (const juce::File& f)
    {
        LoadedClip clip;
        juce::String error;
        EXPECT_TRUE (readClipFile (f, clip, error)) << error;
        return clip;
    }

    ScratchFolder scratch;
};

//==============================================================================
TEST_F (ClipArchiveTest, FoundBehindAPrefixAndBeforeTheLongestComment)
{
    juce::MemoryBlock prefix (123457);
    prefix.fillWith (0x50);   // 'P', the first byte of every ZIP signature

    const auto zip = buildZip ({ { "take.wav", wavBytes (2, 4800) } }, prefix, std::string (65535, 'c'));
    const auto f = write ("pair.bwclip", zip.bytes);

    ClipArchive archive (f);
    EXPECT_EQ (archive.getPrefixBytes(), 123457);
    ASSERT_EQ (archive.getEntries().size(), 1u);

    const auto clip = read (f);
    EXPECT_EQ (clip.fileName, "pair.bwclip");
    EXPECT_EQ (clip.data.left.size(), 4800u);
    EXPECT_NEAR (clip.data.left[100], makeSines (2, 4800, 48000.0).getSample (0, 100), 1.0e-4f);
}

TEST_F (ClipArchiveTest, TheFirstAudioEntryThatDecodesWins)
{
    // A text file, an entry with an audio name that is no audio, then two WAVs (mono first):
    // the mono one is read. Stored (not deflated) entries read as well.
    const auto zip = buildZip ({ { "readme.txt", textBytes ("notes") },
                                 { "broken.wav", textBytes ("not a wave"), false },
                                 { "takes/mono.WAV", wavBytes (1, 1000), false },
                                 { "stereo.wav", wavBytes (2, 2000) } });
    const auto clip = read (write ("takes.bwclip", zip.bytes));
    EXPECT_EQ (clip.data.left.size(), 1000u);
    EXPECT_EQ (clip.data.left, clip.data.right);

    // Formats are tried by content: FLAC bytes under a ".wav" name still read.
    const auto flacFile = scratch.get().getChildFile ("x.flac");
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (writeWithFormat (flac, flacFile, makeSines (2, 3000, 44100.0), 44100.0, 16));
    const auto flacZip = buildZip ({ { "x.wav", fileBytes (flacFile) } });
    EXPECT_EQ (read (write ("flac.bwclip", flacZip.bytes)).data.sampleRate, 44100.0);

    // And Opus bytes under ".ogg" after Vorbis turns them down.
    const auto opusFile = scratch.get().getChildFile ("x.opus");
    ASSERT_TRUE (writeOpusFile (opusFile, makeSines (2, 9600, 48000.0)));
    const auto opusZip = buildZip ({ { "x.ogg", fileBytes (opusFile) } });
    EXPECT_EQ (read (write ("opus.bwclip", opusZip.bytes)).data.left.size(), 9600u);
}

TEST_F (ClipArchiveTest, WithoutReadableAudioTheMessageNamesTheFile)
{
    const auto textOnly = buildZip ({ { "readme.txt", textBytes ("notes") } });
    EXPECT_EQ (errorOf (write ("text.bwclip", textOnly.bytes)), "No audio found inside text.bwclip");

    // Audio under a name that is not an audio name is not looked at.
    const auto unnamed = buildZip ({ { "take.bin", wavBytes (2, 100) } });
    EXPECT_EQ (errorOf (write ("unnamed.bwclip", unnamed.bytes)), "No audio found inside unnamed.bwclip");

    EXPECT_EQ (errorOf (write ("short.bwclip", textBytes ("PK"))), "No audio found inside short.bwclip");
    EXPECT_EQ (errorOf (write ("plain.BWCLIP", wavBytes (2, 100))), "No audio found inside plain.BWCLIP");
    EXPECT_EQ (errorOf (scratch.get().getChildFile ("missing.bwclip")), "No audio found inside missing.bwclip");

    const auto folder = scratch.get().getChildFile ("folder.bwclip");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_EQ (errorOf (folder), "No audio found inside folder.bwclip");
}

TEST_F (ClipArchiveTest, ArchivesThatLieAreRefused)
{
    const auto audio = wavBytes (2, 4800);
    const auto good = buildZip ({ { "take.wav", audio } });
    const auto local = good.localHeaders[0];
    const auto record = good.directoryRecords[0];
    const auto end = good.endRecord;

    struct Case { const char* name; std::function<void (juce::MemoryBlock&)> lie; };
    const std::vector<Case> cases {
        { "truncated in the data", [&] (juce::MemoryBlock& b) { b.removeSection ((size_t) local + 200, 1000); } },
        { "directory past its record", [&] (juce::MemoryBlock& b) { patchU32 (b, end + 12, 0xfffffff0u); } },
        { "directory offset near 4 GiB", [&] (juce::MemoryBlock& b) { patchU32 (b, end + 16, 0xfffffff0u); } },
        { "stated size one byte short", [&] (juce::MemoryBlock& b) { patchU32 (b, record + 24, (std::uint32_t) audio.getSize() - 1); } },
        { "stated size one byte long", [&] (juce::MemoryBlock& b) { patchU32 (b, record + 24, (std::uint32_t) audio.getSize() + 1); } },
        { "compressed size past the end", [&] (juce::MemoryBlock& b) { patchU32 (b, record + 20, 0x7fffffffu); } },
        { "local header past the end", [&] (juce::MemoryBlock& b) { patchU32 (b, record + 42, 0x7ffffff0u); } },
        { "local header signature", [&] (juce::MemoryBlock& b) { patchU32 (b, local, 0x12345678u); } },
        { "name longer than the directory", [&] (juce::MemoryBlock& b) { patchU16 (b, record + 28, 0xffffu); } },
        { "unknown method", [&] (juce::MemoryBlock& b) { patchU16 (b, record + 10, 14); } },
        { "encrypted", [&] (juce::MemoryBlock& b) { patchU16 (b, record + 8, 1); } },
        { "more entries than records", [&] (juce::MemoryBlock& b) { patchU16 (b, record + 28, 0); patchU16 (b, end + 10, 0xffffu); } },
    };

    for (const auto& c : cases)
    {
        auto bytes = good.bytes;
        c.lie (bytes);
        EXPECT_EQ (errorOf (write ("lie.bwclip", bytes)), "No audio found inside lie.bwclip") << c.name;
    }

    // The untouched archive reads, so each refusal above is the lie's doing.
    EXPECT_EQ (read (write ("good.bwclip", good.bytes)).data.left.size(), 4800u);
}

TEST_F (ClipArchiveTest, PathNamesAreOnlyNames)
{
    // Entries are read into memory, never unpacked, so names that climb out of folders or start
    // at the root write nothing anywhere.
    const auto zip = buildZip ({ { "../../escape.wav", wavBytes (2, 480) }, { "/tmp/rooted.wav", wavBytes (2, 480) } });
    const auto folder = scratch.get().getChildFile ("deep").getChildFile ("er");
    ASSERT_TRUE (folder.createDirectory());
    const auto f = folder.getChildFile ("paths.bwclip");
    ASSERT_TRUE (writeBytes (f, zip.bytes));

    EXPECT_EQ (read (f).data.left.size(), 480u);
    EXPECT_FALSE (scratch.get().getChildFile ("escape.wav").exists());
    EXPECT_FALSE (juce::File ("/tmp/rooted.wav").exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (ClipArchiveTest, BombsAreRefusedWithoutBeingInflated)
{
    // 64 MiB of zeros deflate to some 64 KiB. Stated as 1 KiB (a lie found one byte past the
    // stated size), as 2 GiB (past the 1 GiB limit), and as 512 MiB from a stream of a few
    // bytes (more than deflate can expand).
    const auto zeros = deflateZeros ((std::int64_t) 64 << 20);
    ZipMember bomb { "bomb.wav", zeros, false };   // stored as is, then marked as deflated
    auto zip = buildZip ({ bomb });
    const auto record = zip.directoryRecords[0];
    patchU16 (zip.bytes, record + 10, 8);
    patchU16 (zip.bytes, zip.localHeaders[0] + 8, 8);

    struct Case { const char* name; std::uint32_t statedSize; std::uint32_t compressedSize; };
    const std::vector<Case> cases {
        { "stated 1 KiB", 1024u, (std::uint32_t) zeros.getSize() },
        { "stated 2 GiB", 0x80000000u, (std::uint32_t) zeros.getSize() },
        { "stated 1 GiB + 1", (1u << 30) + 1u, (std::uint32_t) zeros.getSize() },
        { "ratio beyond deflate", 512u << 20, 16u },
    };

    for (const auto& c : cases)
    {
        auto bytes = zip.bytes;
        patchU32 (bytes, record + 24, c.statedSize);
        patchU32 (bytes, record + 20, c.compressedSize);
        const auto f = write ("bomb.bwclip", bytes);

        const PeakMemoryWatch memory;
        EXPECT_EQ (errorOf (f), "No audio found inside bomb.bwclip") << c.name;

        if (const auto held = memory.heldBytes(); held >= 0)
        {
            EXPECT_LT (held, (std::int64_t) 16 << 20) << c.name;
        }
    }
}

TEST_F (ClipArchiveTest, AnEntryIsInflatedOnlyAsFarAsAClipNeeds)
{
    // With room for 64 KiB an entry: a WAV of 2 s (384 kB) is read that far, its first frames as
    // they are; 4 MiB of zeros under an audio name inflate no further, and nothing reads them.
    ClipArchiveLimits limits;
    limits.maxEntryBytes = 65536;

    struct Case
    {
        const char* name;
        bool deflate;
    };

    for (const auto& c : { Case { "deflated", true }, Case { "stored", false } })
    {
        const auto wav = wavBytes (2, 96000);
        ClipArchive archive (write ("long.bwclip", buildZip ({ { "long.wav", wav, c.deflate } }).bytes), limits);
        const auto reader = archive.createReaderForFirstAudioEntry (getClipFormatManager());
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ (archive.getInflatedBytes(), 65536) << c.name;
        EXPECT_EQ (reader->input->getTotalLength(), 65536) << c.name;

        juce::AudioBuffer<float> frames (2, 16000);
        ASSERT_TRUE (reader->read (&frames, 0, 16000, 0, true, true)) << c.name;
        const auto expected = makeSines (2, 16000, 48000.0);
        EXPECT_NEAR (frames.getSample (1, 16000 - 1), expected.getSample (1, 16000 - 1), 1.0e-4f) << c.name;

        ClipArchive bomb (write ("bomb.bwclip", buildZip ({ { "bomb.wav", juce::MemoryBlock ((size_t) 4 << 20, true), c.deflate } }).bytes),
                          limits);
        EXPECT_EQ (bomb.createReaderForFirstAudioEntry (getClipFormatManager()), nullptr) << c.name;
        EXPECT_EQ (bomb.getInflatedBytes(), 65536) << c.name;
    }
}

TEST_F (ClipArchiveTest, ALongEntryIsFirstReadAsFarAsItsHeaderWhenTheHeaderMayDecide)
{
    // Two WAVs of 2 MB (longer than the header room): the first one's header is looked at once,
    // uncounted. When the look turns it down, the reader over the header room is what comes back
    // and nothing more is inflated; when it does not, the entries are read as without the look.
    const auto first = wavBytes (2, 500000, 44100.0);
    const auto second = wavBytes (2, 500000, 48000.0);
    const auto f = write ("two.bwclip", buildZip ({ { "notes.txt", textBytes ("x") },
                                                    { "first.wav", first },
                                                    { "second.wav", second } }).bytes);
    const auto headerRoom = ClipArchiveLimits::headerBytes;

    std::vector<double> looked;
    const auto lookAt = [&looked] (bool turnDown)
    {
        return [&looked, turnDown] (const juce::AudioFormatReader& header)
        {
            looked.push_back (header.sampleRate);
            return turnDown;
        };
    };

    ClipArchive refused (f);
    const auto header = refused.createReaderForFirstAudioEntry (getClipFormatManager(), lookAt (true));
    ASSERT_NE (header, nullptr);
    EXPECT_EQ (header->sampleRate, 44100.0);
    EXPECT_EQ (header->input->getTotalLength(), headerRoom);
    EXPECT_EQ (refused.getInflatedBytes(), 0);
    EXPECT_EQ (looked, std::vector<double> { 44100.0 });

    looked.clear();
    ClipArchive accepted (f);
    const auto reader = accepted.createReaderForFirstAudioEntry (getClipFormatManager(), lookAt (false));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 500000);
    EXPECT_EQ (accepted.getInflatedBytes(), (juce::int64) first.getSize());
    EXPECT_EQ (looked, std::vector<double> { 44100.0 });   // the second entry is not looked at

    // Through readClipFile: the archive reads as the WAV inside it does.
    const auto plain = write ("first.wav", first);
    EXPECT_EQ (read (f).data.left, read (plain).data.left);
}

TEST_F (ClipArchiveTest, ALargeEntryOfNothingIsRefusedHoldingNoMoreThanAClip)
{
    // 160 MiB of zeros named like audio and stated as they are, some 160 KiB deflated: clip reading
    // inflates no more of them than the first minute of a 192 kHz stereo clip can take (some
    // 93 MB), finds no audio there and says so.
    const auto zeros = deflateZeros ((std::int64_t) 160 << 20);
    auto zip = buildZip ({ { "bomb.wav", zeros, false } });   // stored as is, then marked as deflated
    const auto record = zip.directoryRecords[0];
    patchU16 (zip.bytes, record + 10, 8);
    patchU16 (zip.bytes, zip.localHeaders[0] + 8, 8);
    patchU32 (zip.bytes, record + 24, 160u << 20);
    const auto f = write ("bomb.bwclip", zip.bytes);

    ClipArchive archive (f);
    EXPECT_EQ (archive.createReaderForFirstAudioEntry (getClipFormatManager()), nullptr);
    EXPECT_EQ (archive.getInflatedBytes(), ClipArchiveLimits::clipBytes);

    const PeakMemoryWatch memory;
    EXPECT_EQ (errorOf (f), "No audio found inside bomb.bwclip");

    // Less than the whole entry.
    if (const auto held = memory.heldBytes(); held >= 0)
    {
        EXPECT_LT (held, (std::int64_t) 160 << 20);
    }
}

TEST_F (ClipArchiveTest, EntriesSharingOneStreamCannotMultiplyTheWork)
{
    // Forty directory records that all point at one 1 MiB entry (zeros: no audio). Within a
    // budget of 8 MiB for the archive, the first eight inflate and every later one is refused
    // before it is touched.
    juce::MemoryBlock zeros ((size_t) 1 << 20, true);
    auto zip = buildZip (std::vector<ZipMember> (40, ZipMember { "same.wav", zeros }));

    for (size_t i = 1; i < zip.localHeaders.size(); ++i)
        patchU32 (zip.bytes, zip.directoryRecords[i] + 42, (std::uint32_t) zip.localHeaders[0]);

    ClipArchiveLimits limits;
    limits.maxTotalInflatedBytes = (juce::int64) 8 << 20;
    ClipArchive archive (write ("shared.bwclip", zip.bytes), limits);
    ASSERT_EQ (archive.getEntries().size(), 40u);

    for (size_t i = 0; i < archive.getEntries().size(); ++i)
    {
        juce::MemoryBlock out;
        EXPECT_EQ (archive.readEntry (archive.getEntries()[i], out), i < 8) << i;
        EXPECT_EQ (out.getSize(), i < 8 ? zeros.getSize() : 0u);
    }

    EXPECT_EQ (archive.createReaderForFirstAudioEntry (getClipFormatManager()), nullptr);
}

TEST (ClipArchiveStart, SixtyFourBitOffsetsAndTheSearchWindow)
{
    // A record at position i whose offset and size add up past 4 GiB must not wrap round.
    auto recordAt = [] (juce::int64 length, juce::int64 position, std::uint32_t size, std::uint32_t offset)
    {
        juce::MemoryBlock tail ((size_t) length, true);
        patchU32 (tail, position, 0x06054b50);
        patchU32 (tail, position + 12, size);
        patchU32 (tail, position + 16, offset);
        juce::int64 found = -2;
        const auto start = ClipArchive::findArchiveStart (tail, length, found);
        return std::make_pair (start, found);
    };

    EXPECT_EQ (recordAt (1000, 900, 100, 300), std::make_pair ((juce::int64) 500, (juce::int64) 900));
    EXPECT_EQ (recordAt (1000, 900, 0xffffffffu, 0x00000100u), std::make_pair ((juce::int64) 0, (juce::int64) 900));
    EXPECT_EQ (recordAt (1000, 900, 0x80000000u, 0x80000000u), std::make_pair ((juce::int64) 0, (juce::int64) 900));
    EXPECT_EQ (recordAt (1000, 978, 0, 978), std::make_pair ((juce::int64) 0, (juce::int64) 978));

    // The last 65,558 bytes are searched, no further.
    const juce::int64 length = 70000;
    EXPECT_EQ (recordAt (length, length - 65558, 0, 0).second, length - 65558);
    EXPECT_EQ (recordAt (length, length - 65559, 0, 0).second, -1);
}
} // namespace
