// Uncompressed clips, WAV and AIFF: the samples the framework's readers give, bit for bit, and
// headers that lie (the ones that crashed or froze the framework's readers among them), refused
// with the usual message or read in time in proportion to their size.

#include "ClipFixtures.h"
#include "support/TestHome.h"

#include "match/ClipFiles.h"
#include "match/PcmClipReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
using namespace quarna::test;

// Each byte is the low 8 bits of one mt19937 draw, so a given seed gives the same bytes on every
// run. The cases use them as raw integer frames, where any byte pattern is a valid sample, so
// readers are compared on arbitrary data and not only on smooth signals.
juce::MemoryBlock randomBytes (size_t count, unsigned seed)
{
    juce::MemoryBlock bytes (count);
    std::mt19937 random (seed);

    // Writes through the block's raw pointer one byte at a time; `& 0xff` drops the upper 24 bits
    // of each 32-bit draw.
    for (size_t i = 0; i < count; ++i)
        static_cast<unsigned char*> (bytes.getData())[i] = (unsigned char) (random() & 0xff);

    return bytes;
}

/** Floats in -1..1, stored little- or big-endian. */
juce::MemoryBlock randomFloats (size_t count, bool bigEndian, unsigned seed)
{
    // Each float's bit pattern is copied into a 32-bit integer with memcpy and written in the
    // chosen byte order. The fl32 AIFF-C case uses this with bigEndian true: 1000 mono samples,
    // 4000 bytes.
    juce::MemoryOutputStream out;
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);

    for (size_t i = 0; i < count; ++i)
    {
        const auto sample = value (random);
        std::uint32_t bits;
        std::memcpy (&bits, &sample, 4);
        bigEndian ? out.writeIntBigEndian ((int) bits) : out.writeInt ((int) bits);
    }

    return out.getMemoryBlock();
}

// Encodes the 3001 frames makeSines gives for these arguments with the framework's own writer for
// `format`, at 44100 Hz and `bits` bits. It returns an empty block when the format refuses the
// layout, which the caller's ASSERT_FALSE on isEmpty reports.
juce::MemoryBlock written (juce::AudioFormat& format, int channels, int bits)
{
    juce::MemoryBlock bytes;
    const auto audio = makeSines (channels, 3001, 44100.0, 441.0, 0.9f);
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 44100.0, (unsigned int) channels, bits, {}, 0));

    // The writer owns the stream only once it exists, so the stream is deleted here only when no
    // writer was made.
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // Destroying the writer before `bytes` is returned lets it finish writing the header into the
    // block; returning first would leave the header's sizes unfinished.
    writer.reset();
    return bytes;
}

// The reference reader: the framework's WAV or AIFF reader, chosen by `aiff`, over a stream that
// keeps its own copy of the bytes, so the reader stays usable after `bytes` is gone.
std::unique_ptr<juce::AudioFormatReader> frameworkReader (const juce::MemoryBlock& bytes, bool aiff)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiffFormat;
    juce::AudioFormat& format = aiff ? (juce::AudioFormat&) aiffFormat : (juce::AudioFormat&) wav;
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
}

std::unique_ptr<juce::AudioFormatReader> clipReader (const juce::MemoryBlock& bytes, bool aiff)
{
    return std::unique_ptr<juce::AudioFormatReader> (PcmClipReader::open (new juce::MemoryInputStream (bytes, true), true, aiff));
}

/** `count` frames from `start` of every channel, as floats. */
juce::AudioBuffer<float> readFloats (juce::AudioFormatReader& reader, juce::int64 start, int count)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, count);
    audio.clear();
    EXPECT_TRUE (reader.read (&audio, 0, count, start, true, true));
    return audio;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A shape mismatch returns false before any compare. memcmp then compares bits, which is
    // stricter than float ==: -0.0 and 0.0 differ, and so would two NaNs with different payloads.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

juce::MemoryBlock riffFormatChunk (const WavHeader& header) { return wavFormatBody (header); }

/** An extensible format chunk: the 16 bytes of the header, then its extension with the given
    sub-format (16 bytes as stored). */
juce::MemoryBlock extensibleFormat (std::uint16_t channels, std::uint16_t bits, const std::uint8_t (&subFormat)[16], int size = 40)
{
    // Layout: the 16 bytes of wavFormatBody with format 0xfffe, then 22 (the extension bytes that
    // follow: 2 + 4 + 16), the valid bits, a zero 32-bit mask and the sub-format, 40 bytes in all.
    // A `size` of 18 cuts the body just after the 22; a larger size is zero-filled.
    WavHeader header;
    header.format = 0xfffe;
    header.channels = channels;
    header.bitsPerSample = bits;
    juce::MemoryOutputStream out;
    out << wavFormatBody (header);
    out.writeShort (22);
    out.writeShort ((short) bits);
    out.writeInt (0);
    out.write (subFormat, 16);
    auto bytes = out.getMemoryBlock();
    bytes.setSize ((size_t) size, true);
    return bytes;
}

// The two tables differ only in their first byte. The first goes into a case that must read; the
// second goes into "unknown extensible.wav", which must be refused.
constexpr std::uint8_t pcmGuid[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
constexpr std::uint8_t otherGuid[16] = { 2, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };

class PcmClipFiles : public ::testing::Test
{
protected:
    // Each test's files live in its own ScratchFolder under the names the cases give.
    juce::File file (const juce::String& name) const { return scratch.get().getChildFile (name); }

    /** The message reading the bytes under the name gives, or "" when they read. */
    juce::String readMessage (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        // The write is checked so that a failed write is reported as such and not as a read error.
        EXPECT_TRUE (writeBytes (file (name), bytes));
        LoadedClip clip;
        juce::String error;
        return readClipFile (file (name), clip, error) ? juce::String() : error;
    }

    ScratchFolder scratch;
};

//==============================================================================
TEST (PcmClipReader, GivesTheSamplesTheFrameworksReadersGiveBitForBit)
{
    // Every layout the framework's readers read: the same rate, channels, length and samples, as
    // a whole and from the middle, so that a clip's search finds what it found before.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    // A 32-bit integer WAV with the header's default two channels: 8 * 1000 random bytes are 1000
    // frames of 2 channels × 4 bytes.
    WavHeader int32Header;
    int32Header.bitsPerSample = 32;
    int32Header.sampleRate = 44100;

    struct Case { const char* name; juce::MemoryBlock bytes; bool aiff; };

    // Frame counts follow from the byte counts: 2 * 999 bytes of 8-bit stereo are 999 frames, 6 *
    // 1000 bytes of 24-bit stereo are 1000. Each SSND body starts with 8 zero bytes (offset and
    // block size) before its frames.
    const std::vector<Case> cases {
        { "WAV 8-bit mono", written (wav, 1, 8), false },
        { "WAV 16-bit stereo", written (wav, 2, 16), false },
        { "WAV 24-bit stereo (extensible)", written (wav, 2, 24), false },
        { "WAV 32-bit float (extensible)", written (wav, 2, 32), false },
        { "WAV 16-bit, six channels (extensible)", written (wav, 6, 16), false },
        { "WAV 32-bit integers", makeWav (int32Header, randomBytes (8 * 1000, 1)), false },
        { "WAV 8-bit noise", makeRiffFile ({ { "fmt ", riffFormatChunk ([] { WavHeader h; h.bitsPerSample = 8; return h; }()) },
                                             { "data", randomBytes (2 * 999, 2) } }), false },
        { "WAV extensible PCM", makeRiffFile ({ { "fmt ", extensibleFormat (2, 24, pcmGuid) },
                                                { "data", randomBytes (6 * 1000, 3) } }), false },
        { "RF64 16-bit stereo", makeRf64Wav (48000, 4 * 1000, randomBytes (4 * 1000, 4)), false },
        { "AIFF 8-bit", written (aiff, 2, 8), true },
        { "AIFF 16-bit", written (aiff, 2, 16), true },
        { "AIFF 24-bit", written (aiff, 1, 24), true },
        { "AIFF 8-bit noise", makeFormFile ({ { "COMM", aiffCommonBody (2, 999, 8, 22050) },
                                              { "SSND", [] { auto b = juce::MemoryBlock (8, true); b.append (randomBytes (2 * 999, 5).getData(), 2 * 999); return b; }() } }), true },
        { "AIFF-C sowt", makeFormFile ({ { "COMM", aiffCommonBody (2, 1000, 16, 48000, "sowt") },
                                         { "SSND", [] { auto b = juce::MemoryBlock (8, true); b.append (randomBytes (4000, 6).getData(), 4000); return b; }() } }, "AIFC"), true },
        { "AIFF-C fl32", makeFormFile ({ { "COMM", aiffCommonBody (1, 1000, 32, 96000, "fl32") },
                                         { "SSND", [] { auto b = juce::MemoryBlock (8, true); b.append (randomFloats (1000, true, 7).getData(), 4000); return b; }() } }, "AIFC"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_FALSE (c.bytes.isEmpty());
        // The framework's reader is the expectation for every field and sample checked below.
        const auto expected = frameworkReader (c.bytes, c.aiff);
        const auto reader = clipReader (c.bytes, c.aiff);
        ASSERT_NE (expected, nullptr);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (clipReader (c.bytes, ! c.aiff), nullptr) << "only its own format reads it";

        EXPECT_EQ (reader->sampleRate, expected->sampleRate);
        EXPECT_EQ (reader->numChannels, expected->numChannels);
        EXPECT_EQ (reader->bitsPerSample, expected->bitsPerSample);
        EXPECT_EQ (reader->usesFloatingPointData, expected->usesFloatingPointData);
        // ASSERT, not EXPECT: the reads below take their length and positions from this value.
        ASSERT_EQ (reader->lengthInSamples, expected->lengthInSamples);
        // Over 900 frames keeps the read at 37..536 inside the clip, and makes the read at length
        // - 10 run 90 frames past the end.
        ASSERT_GT (reader->lengthInSamples, 900);

        const auto length = (int) reader->lengthInSamples;
        EXPECT_TRUE (sameBits (readFloats (*reader, 0, length), readFloats (*expected, 0, length)));
        EXPECT_TRUE (sameBits (readFloats (*reader, 37, 500), readFloats (*expected, 37, 500)));
        EXPECT_TRUE (sameBits (readFloats (*reader, length - 10, 100), readFloats (*expected, length - 10, 100)))
            << "past the end is silence";
    }
}

TEST_F (PcmClipFiles, HeadersThatLieAreRefusedWithoutTheFrameworksReaderSeeingThem)
{
    // Header-only files. The first is a fuzzer's: the framework's WAV reader divides its byte
    // rate by its rate as integers (INT_MIN / -1) and the process dies of SIGFPE, also when the
    // file is inside a clip archive. The rest state frames no reader can take, or disagree with
    // themselves, or hide where the audio is. Each is refused with the usual message.
    const juce::MemoryBlock none;
    // Only the format fields that `change` touches differ from the default header; each file
    // carries 64 zero bytes of audio.
    const auto withFormat = [] (auto change)
    {
        WavHeader header;
        change (header);
        return makeRiffFile ({ { "fmt ", wavFormatBody (header) }, { "data", juce::MemoryBlock (64, true) } });
    };

    // Header only: makeWav is given an empty block, so the file holds no audio bytes.
    WavHeader fpe;
    fpe.sampleRate = 0xffffffffu;
    fpe.byteRate = 0x80000000u;
    fpe.blockAlign = 4;
    fpe.bitsPerSample = 65;

    // The default header reads on its own, so each case built from it fails only because of how
    // its chunks are arranged.
    const auto honestFormat = wavFormatBody ({});
    // Zero-filled; for AIFF the first 8 bytes are the sound chunk's offset and block size, and the
    // same bodies also serve as WAV audio.
    const auto ssnd = [] (size_t bytes) { return juce::MemoryBlock (8 + bytes, true); };
    // Every common chunk states 100 frames; only the channels, bits, rate, compression type and
    // exponent vary.
    const auto commonOf = [] (std::uint16_t channels, std::uint16_t bits, std::uint32_t rate, const char* type = nullptr, int exponent = -1)
    {
        return aiffCommonBody (channels, 100, bits, rate, type, exponent);
    };

    struct Case { const char* name; juce::MemoryBlock bytes; };

    const std::vector<Case> cases {
        { "divides INT_MIN by -1.wav", makeWav (fpe, none) },
        { "65 bits.wav", withFormat ([] (WavHeader& h) { h.bitsPerSample = 65; h.sampleRate = 1; }) },
        { "no bits.wav", withFormat ([] (WavHeader& h) { h.bitsPerSample = 0; }) },
        { "12 bits.wav", withFormat ([] (WavHeader& h) { h.bitsPerSample = 12; }) },
        { "64-bit floats.wav", withFormat ([] (WavHeader& h) { h.format = 3; h.bitsPerSample = 64; }) },
        { "16-bit floats.wav", withFormat ([] (WavHeader& h) { h.format = 3; }) },
        { "block size disagrees.wav", withFormat ([] (WavHeader& h) { h.blockAlign = 6; }) },
        { "no channels.wav", withFormat ([] (WavHeader& h) { h.channels = 0; }) },
        { "1025 channels.wav", withFormat ([] (WavHeader& h) { h.channels = 1025; h.bitsPerSample = 8; }) },
        { "rate 0.wav", withFormat ([] (WavHeader& h) { h.sampleRate = 0; }) },
        { "ADPCM.wav", withFormat ([] (WavHeader& h) { h.format = 2; }) },
        { "Vorbis inside.wav", withFormat ([] (WavHeader& h) { h.format = 0x674f; }) },
        { "short extensible.wav", makeRiffFile ({ { "fmt ", extensibleFormat (2, 16, pcmGuid, 18) }, { "data", ssnd (64) } }) },
        { "unknown extensible.wav", makeRiffFile ({ { "fmt ", extensibleFormat (2, 16, otherGuid) }, { "data", ssnd (64) } }) },
        { "short format.wav", makeRiffFile ({ { "fmt ", juce::MemoryBlock (14, true) }, { "data", ssnd (64) } }) },
        { "two formats.wav", makeRiffFile ({ { "fmt ", honestFormat }, { "fmt ", honestFormat }, { "data", ssnd (64) } }) },
        { "audio without a format.wav", makeRiffFile ({ { "data", ssnd (64) } }) },
        { "audio cut short before its format.wav", makeRiffFile ({ { "data", ssnd (64), 1 << 20 }, { "fmt ", honestFormat } }) },
        { "two audio chunks before the format.wav", makeRiffFile ({ { "data", ssnd (64) }, { "data", ssnd (64) }, { "fmt ", honestFormat } }) },
        { "a list beyond its end between audio and format.wav",
          makeRiffFile ({ { "data", ssnd (64) }, { "LIST", juce::MemoryBlock (12, true), 1 << 30 }, { "fmt ", honestFormat } }) },
        { "a gigabyte of list.wav", makeRiffFile ({ { "fmt ", honestFormat }, { "LIST", juce::MemoryBlock (12, true), 1 << 30 },
                                                    { "data", ssnd (64) } }) },
        { "a format beyond its end.wav", makeRiffFile ({ { "fmt ", honestFormat, 1 << 30 }, { "data", ssnd (64) } }) },
        { "RF64 without ds64.wav", makeRiffFile ({ { "fmt ", honestFormat }, { "data", ssnd (64) } }, "RF64") },
        { "RF64 short ds64.wav", makeRiffFile ({ { "ds64", juce::MemoryBlock (20, true) }, { "fmt ", honestFormat }, { "data", ssnd (64) } }, "RF64") },
        { "no WAVE.wav", makeRiffFile ({ { "fmt ", honestFormat }, { "data", ssnd (64) } }, "RIFF", "AVI ") },
        { "1 Hz.aiff", makeFormFile ({ { "COMM", commonOf (2, 16, 1) }, { "SSND", ssnd (400) } }) },
        { "a rate past 2^30.aiff", makeFormFile ({ { "COMM", commonOf (2, 16, 48000, nullptr, 0x401d) }, { "SSND", ssnd (400) } }) },
        { "a negative rate.aiff", makeFormFile ({ { "COMM", commonOf (2, 16, 48000, nullptr, 0xc00e) }, { "SSND", ssnd (400) } }) },
        { "4 bits.aiff", makeFormFile ({ { "COMM", commonOf (1, 4, 48000) }, { "SSND", ssnd (400) } }) },
        { "65535 channels.aiff", makeFormFile ({ { "COMM", commonOf (65535, 65535, 48000) }, { "SSND", ssnd (400) } }) },
        { "fl64.aiff", makeFormFile ({ { "COMM", commonOf (2, 64, 48000, "fl64") }, { "SSND", ssnd (400) } }, "AIFC") },
        { "ima4.aiff", makeFormFile ({ { "COMM", commonOf (2, 16, 48000, "ima4") }, { "SSND", ssnd (400) } }, "AIFC") },
        { "sound without a common chunk.aiff", makeFormFile ({ { "SSND", ssnd (400) } }) },
        { "sound cut short before its common chunk.aiff", makeFormFile ({ { "SSND", ssnd (400), 1 << 20 }, { "COMM", commonOf (2, 16, 48000) } }) },
        { "two sound chunks before the common chunk.aiff",
          makeFormFile ({ { "SSND", ssnd (400) }, { "SSND", ssnd (400) }, { "COMM", commonOf (2, 16, 48000) } }) },
        { "sound before a common chunk that lies.aiff", makeFormFile ({ { "SSND", ssnd (400) }, { "COMM", commonOf (1, 4, 48000) } }) },
        { "two common chunks.aiff", makeFormFile ({ { "COMM", commonOf (2, 16, 48000) }, { "COMM", commonOf (1, 8, 8000) }, { "SSND", ssnd (400) } }) },
        { "a greedy instrument.aiff", makeFormFile ({ { "INST", juce::MemoryBlock (20, true), 0xf0000000 }, { "COMM", commonOf (2, 16, 48000) }, { "SSND", ssnd (400) } }) },
    };

    for (const auto& c : cases)
    {
        const juce::String name (c.name);
        SCOPED_TRACE (name.toStdString());
        // Each file must give the plain refusal message rather than a crash, a hang or some other
        // message.
        EXPECT_EQ (readMessage (name, c.bytes), "Can't read " + name + " as audio");

        // "65 bits.wav" becomes the archive "65 bits.bwclip", holding one entry "take.wav" with
        // the same bytes, which must be reported as an archive without audio.
        const auto archive = name.upToLastOccurrenceOf (".", false, false) + ".bwclip";
        const auto entry = ("take" + name.fromLastOccurrenceOf (".", true, false)).toStdString();
        EXPECT_EQ (readMessage (archive, buildZip ({ { entry, c.bytes } }).bytes), "No audio found inside " + archive);
    }
}

TEST_F (PcmClipFiles, ChunksAreReadInAnyOrder)
{
    // The audio may come before the format, with other chunks before, between and after them:
    // such a file reads as the same chunks in the usual order do, bit for bit, as a reader and
    // as a clip. (Refusals that stay are among the headers that lie above.)
    const auto frames = randomBytes (4 * 1000, 8);    // 1000 frames of 16-bit stereo
    // 999 bytes is an odd size, so the chunk is followed by a pad byte, and the JUNK chunk after
    // it must still be found.
    const auto oddFrames = randomBytes (999, 9);      // 999 frames of 8-bit mono: a padded chunk
    const auto format = wavFormatBody ({});
    const auto byteFormat = wavFormatBody ([] { WavHeader h; h.channels = 1; h.bitsPerSample = 8; return h; }());
    // 16 bytes used as the body of every LIST and JUNK chunk in these cases.
    const juce::MemoryBlock list ("INFOISFT\x04\0\0\0test", 16);

    /** A sound data chunk's body: the offset to the first frame, the block size, `offset`
        bytes, then the frames. */
    const auto sound = [] (const juce::MemoryBlock& soundFrames, std::uint32_t offset = 0)
    {
        // Offset and block size are written big-endian, then `offset` bytes of 0x55. The filler is
        // non-zero, so a reader that ignored the offset would read wrong samples and fail the bit
        // comparison.
        juce::MemoryOutputStream out;
        out.writeIntBigEndian ((int) offset);
        out.writeIntBigEndian (0);
        out.writeRepeatedByte (0x55, offset);
        out << soundFrames;
        return out.getMemoryBlock();
    };

    /** An RF64 file: ds64 (the file's, the audio's and the frame count's sizes), then the chunks. */
    const auto rf64 = [&frames] (std::vector<Chunk> chunks)
    {
        // The file size: 4 for the form type, 36 for ds64 (8 of header, 28 of body), 8 + 16 for
        // the format chunk, and 8 plus the frames for the audio. The frame count 4000 / 4 = 1000
        // is the frames of 16-bit stereo.
        juce::MemoryOutputStream ds64;
        ds64.writeInt64 (4 + 36 + 8 + 16 + 8 + (juce::int64) frames.getSize());
        ds64.writeInt64 ((juce::int64) frames.getSize());
        ds64.writeInt64 ((juce::int64) frames.getSize() / 4);
        ds64.writeInt (0);
        // ds64 goes first, ahead of every chunk the case lists.
        chunks.insert (chunks.begin(), Chunk { "ds64", ds64.getMemoryBlock() });
        return makeRiffFile (chunks, "RF64");
    };

    // 1000 frames of 16-bit stereo, matching the 4000 bytes in `frames`.
    const auto common = aiffCommonBody (2, 1000, 16, 44100);
    const auto sowtCommon = aiffCommonBody (2, 1000, 16, 44100, "sowt");
    const juce::MemoryBlock version ("\xa2\x80\x51\x40", 4);
    const juce::MemoryBlock marker ("\0\0", 2);

    struct Case { const char* name; juce::MemoryBlock reordered; juce::MemoryBlock usual; bool aiff; };

    const std::vector<Case> cases {
        { "audio before its format.wav", makeRiffFile ({ { "data", frames }, { "fmt ", format } }),
          makeRiffFile ({ { "fmt ", format }, { "data", frames } }), false },
        { "a list, the audio, a list, the format, a list.wav",
          makeRiffFile ({ { "LIST", list }, { "data", frames }, { "LIST", list }, { "fmt ", format }, { "LIST", list } }),
          makeRiffFile ({ { "fmt ", format }, { "data", frames } }), false },
        { "odd-sized audio before its format.wav", makeRiffFile ({ { "data", oddFrames }, { "JUNK", list }, { "fmt ", byteFormat } }),
          makeRiffFile ({ { "fmt ", byteFormat }, { "data", oddFrames } }), false },
        { "RF64 audio before its format.wav", rf64 ({ { "data", frames, 0xffffffff }, { "fmt ", format } }),
          rf64 ({ { "fmt ", format }, { "data", frames, 0xffffffff } }), false },
        { "sound before its common chunk.aiff", makeFormFile ({ { "SSND", sound (frames) }, { "COMM", common } }),
          makeFormFile ({ { "COMM", common }, { "SSND", sound (frames) } }), true },
        { "sound at an offset, a marker, the common chunk.aiff",
          makeFormFile ({ { "SSND", sound (frames, 6) }, { "MARK", marker }, { "COMM", common } }),
          makeFormFile ({ { "COMM", common }, { "SSND", sound (frames, 6) } }), true },
        { "AIFF-C sound before its common chunk.aiff",
          makeFormFile ({ { "FVER", version }, { "SSND", sound (frames) }, { "COMM", sowtCommon } }, "AIFC"),
          makeFormFile ({ { "FVER", version }, { "COMM", sowtCommon }, { "SSND", sound (frames) } }, "AIFC"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reader = clipReader (c.reordered, c.aiff);
        // Both files go through the reader under test, so chunk order is the only difference
        // between them.
        const auto expected = clipReader (c.usual, c.aiff);
        ASSERT_NE (expected, nullptr);
        ASSERT_NE (reader, nullptr);

        EXPECT_EQ (reader->sampleRate, expected->sampleRate);
        EXPECT_EQ (reader->numChannels, expected->numChannels);
        EXPECT_EQ (reader->bitsPerSample, expected->bitsPerSample);
        ASSERT_EQ (reader->lengthInSamples, expected->lengthInSamples);
        // At least 999 frames, the size of the odd case, keeps the read of frames 321..720 inside
        // every clip.
        ASSERT_GE (reader->lengthInSamples, 999);

        const auto length = (int) reader->lengthInSamples;
        EXPECT_TRUE (sameBits (readFloats (*reader, 0, length), readFloats (*expected, 0, length)));
        EXPECT_TRUE (sameBits (readFloats (*reader, 321, 400), readFloats (*expected, 321, 400)));

        // As a clip, under its own name and inside a clip archive.
        const auto name = juce::String (c.name);
        const auto entry = ("take" + name.fromLastOccurrenceOf (".", true, false)).toStdString();
        // Each arrangement must load with no message as a file, inside an archive, and in its
        // usual order.
        EXPECT_EQ (readMessage (name, c.reordered), "");
        EXPECT_EQ (readMessage ("reordered.bwclip", buildZip ({ { entry, c.reordered } }).bytes), "");
        EXPECT_EQ (readMessage ("usual" + name.fromLastOccurrenceOf (".", true, false), c.usual), "");

        LoadedClip clip, usualClip;
        juce::String error;
        ASSERT_TRUE (readClipFile (file (name), clip, error));
        ASSERT_TRUE (readClipFile (file ("usual" + name.fromLastOccurrenceOf (".", true, false)), usualClip, error));
        // Loaded clips are compared sample for sample, not only through the reader.
        EXPECT_EQ (clip.data.left, usualClip.data.left);
        EXPECT_EQ (clip.data.right, usualClip.data.right);
        EXPECT_EQ (clip.data.sampleRate, usualClip.data.sampleRate);
    }
}

TEST_F (PcmClipFiles, AHeaderOfAnySizeIsReadOnce)
{
    // Headers of some 4 MB without their audio. The framework's WAV reader rereads the rest of
    // the file for every empty label of an associated-data list (minutes for this one), and its
    // AIFF reader reads 65535 cues past every marker chunk that says so. Here every byte is read
    // about once: the list and the markers are stepped over, the chunks walked one header each.
    constexpr int count = 550000;
    const auto labels = [count]
    {
        juce::MemoryOutputStream out;
        out.write ("adtl", 4);

        for (int i = 0; i < count; ++i)
        {
            out.write ("labl", 4);
            out.writeInt (0);
        }

        return out.getMemoryBlock();
    }();

    std::vector<Chunk> emptyChunks;
    std::vector<Chunk> markers;

    // 550000 empty JUNK chunks, 8 header bytes each, for some 4.4 MB of chunk headers alone.
    for (int i = 0; i < count; ++i)
        emptyChunks.push_back ({ "JUNK", {} });

    // Markers and comments that each say 65535 follow, in two bytes.
    for (int i = 0; i < count; ++i)
        markers.push_back ({ i % 2 == 0 ? "MARK" : "COMT", juce::MemoryBlock ("\xff\xff", 2) });

    auto aiffChunks = markers;
    // The common chunk states 48000 frames of 16-bit stereo, but the sound chunk states 8 + 4 ×
    // 48000 bytes while holding only its 8-byte preamble, so the audio is missing.
    aiffChunks.insert (aiffChunks.begin(), Chunk { "COMM", aiffCommonBody (2, 48000, 16, 48000) });
    aiffChunks.push_back (Chunk { "SSND", juce::MemoryBlock (8, true), 8 + 4 * 48000 });

    // The format goes first and the audio chunk last, stating one second of 16-bit stereo at 48000
    // Hz (4 × 48000 bytes) with no bytes behind it.
    const auto withAudioLast = [] (std::vector<Chunk> chunks)
    {
        chunks.insert (chunks.begin(), Chunk { "fmt ", wavFormatBody ({}) });
        chunks.push_back (Chunk { "data", {}, 4 * 48000 });
        return chunks;
    };

    struct Case { const char* name; juce::MemoryBlock bytes; };

    const std::vector<Case> cases {
        { "labels before the audio.wav", makeRiffFile (withAudioLast ({ { "LIST", labels } })) },
        { "labels after the audio.wav", makeRiffFile ({ { "fmt ", wavFormatBody ({}) }, { "data", {}, 4 * 48000 }, { "LIST", labels } }) },
        { "empty chunks.wav", makeRiffFile (withAudioLast (emptyChunks)) },
        { "markers.aiff", makeFormFile (aiffChunks) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_GT (c.bytes.getSize(), (size_t) 4 << 20);

        auto* counting = new CountingInputStream (c.bytes);
        const auto reader = createClipReader (getClipFormatManager(), std::unique_ptr<juce::InputStream> (counting));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 48000.0);

        // Reads at most one second; a header whose audio is wholly missing may give length 0, and
        // then nothing is read.
        if (reader->lengthInSamples > 0)
            readFloats (*reader, 0, (int) std::min (reader->lengthInSamples, (juce::int64) 48000));

        // The file's size plus 1 << 18 (262144) bytes of slack: every byte read about once.
        EXPECT_LE (counting->bytesRead, (juce::int64) c.bytes.getSize() + (1 << 18));

        // The same through a file: a clip (of the bytes after the audio chunk's start), or empty;
        // and inside a clip archive, where some 20 kB inflate to the whole header.
        const auto message = readMessage (c.name, c.bytes);
        // Either the bytes after the audio chunk's start load as a clip, or the file is reported
        // empty; any other message fails.
        EXPECT_TRUE (message.isEmpty() || message == juce::String (c.name) + " is empty") << message;

        const auto entry = ("take" + juce::String (c.name).fromLastOccurrenceOf (".", true, false)).toStdString();
        const auto zipped = buildZip ({ { entry, c.bytes } }).bytes;
        // The compressed entry must be under a hundredth of the header, so the archive read
        // inflates a small entry into the full 4 MB header.
        EXPECT_LT (zipped.getSize(), c.bytes.getSize() / 100);
        const auto inArchive = readMessage ("header.bwclip", zipped);
        EXPECT_TRUE (inArchive.isEmpty() || inArchive == "header.bwclip is empty") << inArchive;
    }
}
} // namespace
