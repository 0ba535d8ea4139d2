// Reading clips: the name tests, every decodable format (files written here at test time), clip
// archives, channel handling, the 60 s limit, peaks and audible length, headers that lie, and
// resampling and the two small formatters.

#include "ClipFixtures.h"
#include "support/ScopedLocale.h"
#include "support/TestHome.h"

#include "match/ClipFiles.h"
#include "match/FlacAudioFormat.h"
#include "match/Mp3AudioFormat.h"
#include "match/OpusAudioFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace
{
using namespace quarna::test;

float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;

    for (auto s : samples)
        peak = std::max (peak, std::abs (s));

    return peak;
}

/** The RMS of the clip's samples from `from` to `to` (a stretch clear of codec edges). */
double rmsOf (const std::vector<float>& samples, size_t from, size_t to)
{
    double sum = 0.0;

    for (auto i = from; i < to; ++i)
        sum += (double) samples[i] * samples[i];

    return std::sqrt (sum / (double) (to - from));
}

/** How many times the samples from `from` to `to` change sign: twice the frequency per second. */
int signChanges (const float* samples, int from, int to)
{
    int changes = 0;

    for (int i = from + 1; i < to; ++i)
        if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
            ++changes;

    return changes;
}

/** Sets the 36-bit total sample count in a FLAC file's stream info (0: not stated): the low
    nibble of byte 13 of the stream info, then bytes 14 to 17. */
void setFlacTotalSamples (juce::MemoryBlock& bytes, std::uint64_t total)
{
    auto* b = static_cast<unsigned char*> (bytes.getData());
    ASSERT_EQ (std::memcmp (b, "fLaC", 4), 0);
    auto* info = b + 8;
    info[13] = (unsigned char) ((info[13] & 0xf0) | ((total >> 32) & 0x0f));

    for (int i = 0; i < 4; ++i)
        info[14 + i] = (unsigned char) (total >> (24 - 8 * i));
}

/** Sets the 20-bit sample rate in a FLAC file's stream info: bytes 10 and 11 of the stream
    info and the high nibble of byte 12. */
void setFlacSampleRate (juce::MemoryBlock& bytes, std::uint32_t rate)
{
    auto* b = static_cast<unsigned char*> (bytes.getData());
    ASSERT_EQ (std::memcmp (b, "fLaC", 4), 0);
    auto* info = b + 8;
    info[10] = (unsigned char) (rate >> 12);
    info[11] = (unsigned char) (rate >> 4);
    info[12] = (unsigned char) (((rate & 0x0f) << 4) | (info[12] & 0x0f));
}

/** The checksum of an Ogg page: CRC-32 of polynomial 0x04c11db7, most significant bit first,
    over the page with its checksum field zeroed. */
std::uint32_t oggChecksum (const unsigned char* page, size_t size)
{
    std::uint32_t crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (std::uint32_t) page[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

/** Sets the rate in the identification header of an Ogg Vorbis file (the first page, which
    holds that header alone) and the page's checksum to match. */
bool setVorbisSampleRate (juce::MemoryBlock& bytes, std::uint32_t rate)
{
    auto* b = static_cast<unsigned char*> (bytes.getData());

    if (bytes.getSize() < 58 || std::memcmp (b, "OggS", 4) != 0 || b[26] != 1 || std::memcmp (b + 28, "\x01vorbis", 7) != 0)
        return false;

    const auto pageSize = (size_t) 27 + 1 + b[27];

    for (int i = 0; i < 4; ++i)
    {
        b[40 + i] = (unsigned char) (rate >> (8 * i));   // after the packet type, "vorbis", version and channels
        b[22 + i] = 0;
    }

    const auto crc = oggChecksum (b, pageSize);

    for (int i = 0; i < 4; ++i)
        b[22 + i] = (unsigned char) (crc >> (8 * i));

    return true;
}

class ClipFilesTest : public ::testing::Test
{
protected:
    juce::File file (const juce::String& name) const { return scratch.get().getChildFile (name); }

    LoadedClip readOk (const juce::File& f)
    {
        LoadedClip clip;
        juce::String error;
        EXPECT_TRUE (readClipFile (f, clip, error)) << error;
        EXPECT_TRUE (error.isEmpty());
        return clip;
    }

    juce::String readError (const juce::File& f)
    {
        LoadedClip clip;
        clip.fileName = "untouched";
        juce::String error;
        EXPECT_FALSE (readClipFile (f, clip, error));
        EXPECT_EQ (clip.fileName, "untouched");   // out is left as it was
        EXPECT_TRUE (clip.data.left.empty());
        return error;
    }

    ScratchFolder scratch;
};

//==============================================================================
TEST (ClipNames, AcceptTheClipExtensionsIgnoringCase)
{
    struct Case { const char* name; bool audio; bool clip; };

    for (const auto& c : { Case { "Take 1.WAV", true, true },
                           Case { "/home/me/Take 1.wave", true, true },
                           Case { "a.AIF", true, true },
                           Case { "a.aiff", true, true },
                           Case { "a.Flac", true, true },
                           Case { "a.ogg", true, true },
                           Case { "a.mp3", true, true },
                           Case { "a.m4a", true, true },
                           Case { "a.caf", true, true },
                           Case { "pair.BWCLIP", false, true },
                           Case { "take.opus", false, false },
                           Case { "notes.txt", false, false },
                           Case { "wav", false, false },
                           Case { "", false, false } })
    {
        EXPECT_EQ (isAudioFileName (c.name), c.audio) << c.name;
        EXPECT_EQ (isClipFileName (c.name), c.clip) << c.name;
    }

    EXPECT_EQ (clipExtensions().joinIntoString (" "), ".wav .wave .aif .aiff .flac .ogg .mp3 .m4a .caf");
    EXPECT_EQ (countClipFiles ({ "dry.wav", "notes.txt", "wet.bwclip", "take.opus", "b.MP3" }), 3);
    EXPECT_EQ (countClipFiles ({}), 0);
}

TEST (ClipFormatters, SecondsAndSampleRates)
{
    EXPECT_EQ (formatSeconds (4.24), "4.2 s");
    EXPECT_EQ (formatSeconds (0.0), "0.0 s");
    EXPECT_EQ (formatSeconds (9.94), "9.9 s");
    EXPECT_EQ (formatSeconds (10.0), "10 s");
    EXPECT_EQ (formatSeconds (12.5), "12 s");   // halves to even
    EXPECT_EQ (formatSeconds (13.5), "14 s");
    EXPECT_EQ (formatSeconds (60.0), "60 s");

    EXPECT_EQ (formatSampleRate (44100.0), "44.1 kHz");
    EXPECT_EQ (formatSampleRate (48000.0), "48 kHz");
    EXPECT_EQ (formatSampleRate (96000.0), "96 kHz");
    EXPECT_EQ (formatSampleRate (22050.0), "22.1 kHz");   // 22.05 is held just above in binary
    EXPECT_EQ (formatSampleRate (11025.0), "11.0 kHz");

    if (const auto german = germanLocale())
    {
        const ScopedGlobalLocale scoped (*german, "de_DE.UTF-8");
        EXPECT_EQ (formatSeconds (4.24), "4.2 s");
        EXPECT_EQ (formatSampleRate (44100.0), "44.1 kHz");
    }
}

//==============================================================================
TEST_F (ClipFilesTest, EveryDecodableFormatReadsItsChannels)
{
    const auto audio = makeSines (2, 48000, 48000.0);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat vorbis;

    struct Case { juce::String name; double rate; juce::int64 minLength, maxLength; float tolerance; };
    std::vector<Case> cases;

    ASSERT_TRUE (writeWithFormat (wav, file ("Take 1.WAV"), audio, 48000.0, 24));
    cases.push_back ({ "Take 1.WAV", 48000.0, 48000, 48000, 1.0e-4f });
    ASSERT_TRUE (writeWithFormat (wav, file ("float.wave"), audio, 48000.0, 32));
    cases.push_back ({ "float.wave", 48000.0, 48000, 48000, 1.0e-6f });
    ASSERT_TRUE (writeWithFormat (aiff, file ("a.aif"), audio, 48000.0, 16));
    cases.push_back ({ "a.aif", 48000.0, 48000, 48000, 1.0e-3f });
    ASSERT_TRUE (writeWithFormat (aiff, file ("a.aiff"), audio, 48000.0, 24));
    cases.push_back ({ "a.aiff", 48000.0, 48000, 48000, 1.0e-4f });
    ASSERT_TRUE (writeWithFormat (flac, file ("a.flac"), audio, 48000.0, 24));
    cases.push_back ({ "a.flac", 48000.0, 48000, 48000, 1.0e-4f });
    ASSERT_TRUE (writeWithFormat (vorbis, file ("vorbis.ogg"), audio, 48000.0, 16, 6));
    cases.push_back ({ "vorbis.ogg", 48000.0, 48000, 48000, 0.05f });
    ASSERT_TRUE (writeOpusFile (file ("opus.ogg"), audio));
    cases.push_back ({ "opus.ogg", 48000.0, 48000, 48000, 0.05f });
    ASSERT_TRUE (writeMp3File (file ("a.mp3"), audio, 48000));
    cases.push_back ({ "a.mp3", 48000.0, 48000, 48000 + 3 * 1152, 0.05f });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        const auto clip = readOk (file (c.name));

        EXPECT_EQ (clip.fileName, c.name);
        EXPECT_EQ (clip.data.sampleRate, c.rate);
        EXPECT_GE ((juce::int64) clip.data.left.size(), c.minLength);
        EXPECT_LE ((juce::int64) clip.data.left.size(), c.maxLength);
        ASSERT_EQ (clip.data.left.size(), clip.data.right.size());
        EXPECT_FALSE (clip.truncated);
        EXPECT_EQ (clip.peaks.size(), 240u);

        // Left at 441 Hz and 0.5, right at 882 Hz and 0.25: the channels are kept apart and in
        // order. Lossy codecs shift the signal, so those compare levels, not samples.
        const auto middle = clip.data.left.size() / 2;
        EXPECT_NEAR (rmsOf (clip.data.left, 8000, 40000), 0.5 / std::sqrt (2.0), 0.02);
        EXPECT_NEAR (rmsOf (clip.data.right, 8000, 40000), 0.25 / std::sqrt (2.0), 0.02);

        if (c.tolerance < 0.01f)
        {
            EXPECT_NEAR (clip.data.left[middle], audio.getSample (0, (int) middle), c.tolerance);
            EXPECT_NEAR (clip.data.right[middle], audio.getSample (1, (int) middle), c.tolerance);
        }
    }
}

TEST_F (ClipFilesTest, FormatsTheNameListsButNothingDecodesEndWithCantRead)
{
    const auto audio = makeSines (2, 4800, 48000.0);
    juce::WavAudioFormat wav;

    for (auto name : { "take.m4a", "take.caf" })
    {
        ASSERT_TRUE (writeWithFormat (wav, file (name), audio, 48000.0, 16));   // WAV inside, wrong name
        EXPECT_EQ (readError (file (name)), juce::String ("Can't read ") + name + " as audio");
    }

    ASSERT_TRUE (file ("junk.wav").replaceWithText ("this is not audio"));
    EXPECT_EQ (readError (file ("junk.wav")), "Can't read junk.wav as audio");
    EXPECT_EQ (readError (file ("missing.flac")), "Can't read missing.flac as audio");
}

TEST_F (ClipFilesTest, OpusIsReadFromStreamsAndIsNoClipName)
{
    const auto audio = makeSines (2, 24000, 48000.0);
    ASSERT_TRUE (writeOpusFile (file ("take.opus"), audio));
    EXPECT_FALSE (isClipFileName ("take.opus"));

    // The format still reads the stream: from a file and from memory.
    OpusAudioFormat opus;
    const auto bytes = fileBytes (file ("take.opus"));
    std::unique_ptr<juce::AudioFormatReader> reader (opus.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 24000);

    // Reading from the middle seeks; reading again from the start gives the same samples.
    juce::AudioBuffer<float> first (2, 1000), again (2, 1000);
    ASSERT_TRUE (reader->read (&first, 0, 1000, 10000, true, true));
    ASSERT_TRUE (reader->read (&again, 0, 1000, 0, true, true));
    ASSERT_TRUE (reader->read (&again, 0, 1000, 10000, true, true));
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ (first.getSample (0, i), again.getSample (0, i));

    // A Vorbis file is not Opus, and the stream survives the refusal when asked to.
    juce::OggVorbisAudioFormat vorbis;
    ASSERT_TRUE (writeWithFormat (vorbis, file ("v.ogg"), audio, 48000.0, 16, 4));
    juce::MemoryInputStream vorbisStream (fileBytes (file ("v.ogg")), true);
    EXPECT_EQ (opus.createReaderFor (&vorbisStream, false), nullptr);
}

TEST_F (ClipFilesTest, Mp3IsDecodedWithItsRateChannelsLengthAndPitch)
{
    Mp3AudioFormat mp3;

    struct Case { int rate, channels; };

    for (const auto c : { Case { 44100, 2 }, Case { 48000, 1 }, Case { 32000, 2 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        const auto samples = c.rate / 2;
        const auto name = "sine" + juce::String (c.rate) + ".mp3";
        ASSERT_TRUE (writeMp3File (file (name), makeSines (c.channels, samples, c.rate), c.rate, true));

        std::unique_ptr<juce::AudioFormatReader> reader (
            mp3.createReaderFor (new juce::MemoryInputStream (fileBytes (file (name)), true), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, (double) c.rate);
        EXPECT_EQ (reader->numChannels, (unsigned int) c.channels);
        EXPECT_TRUE (reader->usesFloatingPointData);

        // The LAME header states the encoder's delay and padding, so the length is exact.
        EXPECT_EQ (reader->lengthInSamples, samples);

        juce::AudioBuffer<float> audio (c.channels, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));

        // The channels keep their pitch and order: 441 Hz, and 882 Hz on the right. A quarter of
        // a second in the middle, clear of the codec's edges.
        const auto from = c.rate / 8;
        const auto to = from + c.rate / 4;
        EXPECT_NEAR (signChanges (audio.getReadPointer (0), from, to), 2 * 441 / 4, 2);
        EXPECT_NEAR (audio.getMagnitude (0, from, to - from), 0.5f, 0.03f);

        if (c.channels == 2)
        {
            EXPECT_NEAR (signChanges (audio.getReadPointer (1), from, to), 2 * 882 / 4, 2);
            EXPECT_NEAR (audio.getMagnitude (1, from, to - from), 0.25f, 0.03f);
        }

        // Reading from the middle seeks; reading again from the start gives the same samples.
        juce::AudioBuffer<float> first (c.channels, 1000), again (c.channels, 1000);
        ASSERT_TRUE (reader->read (&first, 0, 1000, 10000, true, true));
        ASSERT_TRUE (reader->read (&again, 0, 1000, 0, true, true));
        ASSERT_TRUE (reader->read (&again, 0, 1000, 10000, true, true));

        for (int i = 0; i < 1000; i += 7)
            EXPECT_EQ (first.getSample (0, i), again.getSample (0, i));

        // Past the end is silence, not an error.
        juce::AudioBuffer<float> beyond (c.channels, 100);
        ASSERT_TRUE (reader->read (&beyond, 0, 100, reader->lengthInSamples + 5000, true, true));
        EXPECT_EQ (beyond.getMagnitude (0, 0, 100), 0.0f);
    }

    // A WAV file is not MP3, and the stream survives the refusal when asked to.
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeWithFormat (wav, file ("w.wav"), makeSines (2, 4800, 48000.0), 48000.0, 16));
    juce::MemoryInputStream wavStream (fileBytes (file ("w.wav")), true);
    EXPECT_EQ (mp3.createReaderFor (&wavStream, false), nullptr);
}

TEST_F (ClipFilesTest, FlacIsDecodedExactlyAtEveryDepth)
{
    // Half of every sine is negative: the samples that the framework's reader shifted.
    FlacAudioFormat flac;
    juce::FlacAudioFormat writer;

    for (const auto bits : { 16, 24 })
    {
        SCOPED_TRACE (juce::String (bits) + " bits");
        const auto audio = makeSines (2, 30000, 44100.0);
        const auto name = "depth" + juce::String (bits) + ".flac";
        ASSERT_TRUE (writeWithFormat (writer, file (name), audio, 44100.0, bits));

        std::unique_ptr<juce::AudioFormatReader> reader (
            flac.createReaderFor (new juce::MemoryInputStream (fileBytes (file (name)), true), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->lengthInSamples, 30000);

        juce::AudioBuffer<float> decoded (2, 30000);
        ASSERT_TRUE (reader->read (&decoded, 0, 30000, 0, true, true));
        const auto step = std::ldexp (1.0f, 1 - bits);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 30000; ++i)
                ASSERT_NEAR (decoded.getSample (channel, i), audio.getSample (channel, i), step) << channel << " " << i;

        // Reading from the middle seeks, also backwards; past the end is silence.
        juce::AudioBuffer<float> part (2, 1000);
        ASSERT_TRUE (reader->read (&part, 0, 1000, 20000, true, true));
        ASSERT_TRUE (reader->read (&part, 0, 1000, 7000, true, true));

        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (part.getSample (1, i), decoded.getSample (1, 7000 + i));

        ASSERT_TRUE (reader->read (&part, 0, 1000, 29500, true, true));
        EXPECT_EQ (part.getSample (0, 499), decoded.getSample (0, 29999));
        EXPECT_EQ (part.getMagnitude (0, 500, 500), 0.0f);
    }

    // A WAV file is not FLAC, and the stream survives the refusal when asked to.
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeWithFormat (wav, file ("w.wav"), makeSines (2, 4800, 48000.0), 48000.0, 16));
    juce::MemoryInputStream wavStream (fileBytes (file ("w.wav")), true);
    EXPECT_EQ (flac.createReaderFor (&wavStream, false), nullptr);
}

TEST_F (ClipFilesTest, AHeaderClaimingMoreAudioThanTheFileHoldsReadsWhatIsThere)
{
    // A WAV whose data chunk claims two gigabytes in a 100-frame file: the clip holds no more
    // than the file's bytes could, not a minute of silence read block by block.
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeWithFormat (wav, file ("claims.wav"), makeSines (1, 100, 48000.0), 48000.0, 16));
    auto bytes = fileBytes (file ("claims.wav"));
    const auto data = findTag (bytes, "data");
    ASSERT_GE (data, 0);
    patchU32 (bytes, data + 4, 0x7fffffffu);
    ASSERT_TRUE (writeBytes (file ("claims.wav"), bytes));

    LoadedClip clip;
    juce::String error;
    ASSERT_TRUE (readClipFile (file ("claims.wav"), clip, error)) << error;
    EXPECT_GE (clip.data.left.size(), (size_t) 100);
    EXPECT_LE (clip.data.left.size(), bytes.getSize() / 2);   // no more frames than its bytes could hold
}

TEST_F (ClipFilesTest, DamagedMp3AndFlacFilesEndWithAMessageOrAClip)
{
    // Inputs a fuzzer found that once made the framework's decoders write past an array (MP3)
    // or shift a negative number (FLAC). Each must read as a clip or end with the usual
    // message, under every name a user might give it, and in a clip archive.
    const juce::File data (QUARNA_MATCH_TEST_DATA "/findings");
    const auto findings = data.findChildFiles (juce::File::findFiles, false, "*.bin");
    ASSERT_EQ (findings.size(), 4);

    for (const auto& finding : findings)
    {
        const auto bytes = fileBytes (finding);

        for (auto extension : { ".mp3", ".flac", ".wav", ".bwclip" })
        {
            const auto name = finding.getFileNameWithoutExtension() + extension;
            SCOPED_TRACE (name.toStdString());
            const auto contents = juce::String (extension) == ".bwclip"
                                    ? buildZip ({ { "take.mp3", bytes } }).bytes
                                    : bytes;
            ASSERT_TRUE (writeBytes (file (name), contents));

            LoadedClip clip;
            juce::String error;

            if (readClipFile (file (name), clip, error))
            {
                EXPECT_GT (clip.data.sampleRate, 0.0);
                EXPECT_LE (clip.data.left.size(), (size_t) (clip.data.sampleRate * 60.0));
                EXPECT_EQ (clip.data.left.size(), clip.data.right.size());

                for (auto* channel : { &clip.data.left, &clip.data.right })
                    EXPECT_TRUE (std::all_of (channel->begin(), channel->end(), [] (float s) { return std::isfinite (s); }));
            }
            else
            {
                EXPECT_TRUE (error == "Can't read " + name + " as audio" || error == name + " is empty"
                             || error == "No audio found inside " + name) << error;
            }
        }
    }
}

TEST_F (ClipFilesTest, DataThatStopsDecodingIsAnErrorInOpusAndSilenceInMp3AndFlac)
{
    // Two seconds in each codec. Intact, a read across the end gives the audio, then silence, and
    // a read from the start after it the audio again; a read past the end is silence.
    // Damaged behind the reader's back (the second half of the bytes scrambled after opening),
    // a read there is an error in Opus and silence in MP3 and FLAC; either way the destination
    // is silenced, never left as it was.
    const int length = 96000;
    const int chunk = 4800;
    const auto audio = makeSines (2, length, 48000.0);
    juce::FlacAudioFormat flacWriter;
    ASSERT_TRUE (writeOpusFile (file ("d.opus"), audio));
    ASSERT_TRUE (writeMp3File (file ("d.mp3"), audio, 48000, true));
    ASSERT_TRUE (writeWithFormat (flacWriter, file ("d.flac"), audio, 48000.0, 16));

    OpusAudioFormat opus;
    Mp3AudioFormat mp3;
    FlacAudioFormat flac;

    struct Case { const char* name; juce::AudioFormat& format; bool damageIsAnError; };

    for (const auto& c : { Case { "d.opus", opus, true }, Case { "d.mp3", mp3, false }, Case { "d.flac", flac, false } })
    {
        SCOPED_TRACE (c.name);
        auto bytes = fileBytes (file (c.name));
        juce::AudioBuffer<float> buffer (2, chunk);

        // Fills the buffer with a value no decoder gives, then reads a chunk from start.
        const auto readChunk = [&] (juce::AudioFormatReader& reader, juce::int64 start)
        {
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 7.0f, chunk);

            return reader.read (&buffer, 0, chunk, start, true, true);
        };

        {
            std::unique_ptr<juce::AudioFormatReader> intact (
                c.format.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
            ASSERT_NE (intact, nullptr);
            ASSERT_EQ (intact->lengthInSamples, length);

            EXPECT_TRUE (readChunk (*intact, length - chunk / 2));
            EXPECT_NEAR (buffer.getMagnitude (0, chunk / 4), 0.5f, 0.05f);
            EXPECT_EQ (buffer.getMagnitude (chunk / 2, chunk / 2), 0.0f);

            // Having reached the end, the reader still goes back for a second pass.
            EXPECT_TRUE (readChunk (*intact, 0));
            EXPECT_NEAR (buffer.getMagnitude (chunk / 2, chunk / 2), 0.5f, 0.05f);

            // A read that starts past the end is silence too, not an error.
            EXPECT_TRUE (readChunk (*intact, length + chunk));
            EXPECT_EQ (buffer.getMagnitude (0, chunk), 0.0f);
        }

        std::unique_ptr<juce::AudioFormatReader> damaged (
            c.format.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        ASSERT_NE (damaged, nullptr);
        ASSERT_TRUE (readChunk (*damaged, 0));
        EXPECT_NEAR (buffer.getMagnitude (chunk / 2, chunk / 2), 0.5f, 0.05f);

        auto* data = static_cast<unsigned char*> (bytes.getData());
        juce::Random random (17);

        for (auto i = bytes.getSize() / 2; i < bytes.getSize(); ++i)
            data[i] = (unsigned char) random.nextInt (256);

        EXPECT_EQ (readChunk (*damaged, length - chunk), ! c.damageIsAnError);
        EXPECT_EQ (buffer.getMagnitude (0, chunk), 0.0f);
    }
}

TEST_F (ClipFilesTest, MonoIsDuplicatedAndOfSixChannelsTheFirstTwoAreUsed)
{
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeWithFormat (wav, file ("mono.wav"), makeSines (1, 4800, 48000.0), 48000.0, 32));
    const auto mono = readOk (file ("mono.wav"));
    EXPECT_EQ (mono.data.left, mono.data.right);
    EXPECT_NEAR (peakOf (mono.data.left), 0.5f, 1.0e-3f);

    const auto six = makeSines (6, 4800, 48000.0);
    ASSERT_TRUE (writeWithFormat (wav, file ("six.wav"), six, 48000.0, 32));
    const auto clip = readOk (file ("six.wav"));
    ASSERT_EQ (clip.data.left.size(), 4800u);

    for (int i = 0; i < 4800; i += 97)
    {
        EXPECT_EQ (clip.data.left[(size_t) i], six.getSample (0, i));
        EXPECT_EQ (clip.data.right[(size_t) i], six.getSample (1, i));
    }

    ASSERT_TRUE (writeMp3File (file ("mono.mp3"), makeSines (1, 44100, 44100.0), 44100));
    const auto mp3 = readOk (file ("mono.mp3"));
    EXPECT_EQ (mp3.data.sampleRate, 44100.0);
    EXPECT_EQ (mp3.data.left, mp3.data.right);
}

TEST_F (ClipFilesTest, ALongFileKeepsExactlyItsFirstSixtySeconds)
{
    // 90 s at 44.1 kHz: a tone for the first 30 s, silence after.
    const int rate = 44100;
    juce::AudioBuffer<float> audio (2, rate * 90);
    audio.clear();
    audio.copyFrom (0, 0, makeSines (1, rate * 30, rate), 0, 0, rate * 30);
    audio.copyFrom (1, 0, makeSines (1, rate * 30, rate), 0, 0, rate * 30);

    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeWithFormat (wav, file ("long.wav"), audio, rate, 16));
    const auto clip = readOk (file ("long.wav"));

    EXPECT_EQ (clip.data.left.size(), 2646000u);
    EXPECT_EQ (clip.data.right.size(), 2646000u);
    EXPECT_TRUE (clip.truncated);
    EXPECT_LE (clip.audibleSeconds, 60.0);
    EXPECT_NEAR (clip.audibleSeconds, 30.0, 0.01);
    EXPECT_EQ (formatSeconds ((double) clip.data.left.size() / clip.data.sampleRate), "60 s");
}

TEST_F (ClipFilesTest, PeaksAndAudibleLength)
{
    juce::WavAudioFormat wav;
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    ASSERT_TRUE (writeWithFormat (wav, file ("silent.wav"), silence, 48000.0, 16));
    const auto silent = readOk (file ("silent.wav"));
    ASSERT_EQ (silent.peaks.size(), 240u);
    EXPECT_TRUE (std::all_of (silent.peaks.begin(), silent.peaks.end(), [] (float p) { return p == 0.0f; }));
    EXPECT_EQ (silent.audibleSeconds, 0.0);

    // 2400 samples: one at 0.8 at sample 1000 (bin 100), one at 0.004 at 2000 (-46 dB: audible),
    // one at 0.002 at 2300 (-52 dB: not).
    juce::AudioBuffer<float> clicks (2, 2400);
    clicks.clear();
    clicks.setSample (1, 1000, -0.8f);
    clicks.setSample (0, 2000, 0.004f);
    clicks.setSample (0, 2300, 0.002f);
    ASSERT_TRUE (writeWithFormat (wav, file ("clicks.wav"), clicks, 48000.0, 32));
    const auto clip = readOk (file ("clicks.wav"));

    EXPECT_EQ (clip.peaks[100], 1.0f);
    EXPECT_NEAR (clip.peaks[200], 0.004f / 0.8f, 1.0e-6f);
    EXPECT_NEAR (clip.peaks[230], 0.002f / 0.8f, 1.0e-6f);
    EXPECT_EQ (clip.peaks[0], 0.0f);
    EXPECT_DOUBLE_EQ (clip.audibleSeconds, 2000.0 / 48000.0);
}

TEST_F (ClipFilesTest, HeadersThatLieAreRefusedWithTheirMessages)
{
    const juce::MemoryBlock samples (400, true);

    struct Case { const char* name; juce::MemoryBlock bytes; juce::String error; };
    WavHeader zeroRate, lowRate, highRate, noData, hugeRate, noChannels;
    zeroRate.sampleRate = 0;
    lowRate.sampleRate = 500;
    highRate.sampleRate = 2000000;
    hugeRate.sampleRate = 0xfffffff0u;
    noData.dataBytes = 0;
    noChannels.channels = 0;

    const std::vector<Case> cases {
        // The WAV format itself turns a rate of 0 down, so no reader reaches the empty test.
        { "zero.wav", makeWav (zeroRate, samples), "Can't read zero.wav as audio" },
        { "nodata.wav", makeWav (noData, samples), "nodata.wav is empty" },
        { "low.wav", makeWav (lowRate, samples), "Can't read low.wav as audio" },
        { "high.wav", makeWav (highRate, samples), "Can't read high.wav as audio" },
        { "huge.wav", makeWav (hugeRate, samples), "Can't read huge.wav as audio" },
        { "nochannels.wav", makeWav (noChannels, samples), "Can't read nochannels.wav as audio" },
        // An RF64 header stating 2^62 bytes of data: a length no recording has.
        { "endless.wav", makeRf64Wav (48000, (std::uint64_t) 1 << 62, samples), "Can't read endless.wav as audio" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (writeBytes (file (c.name), c.bytes));
        EXPECT_EQ (readError (file (c.name)), c.error);
    }

    // At the edges of the accepted rates the file reads; past the highest rate a search takes,
    // it is refused for its rate (the file read at 1 MHz before that limit).
    WavHeader lowest, highest, beyondSearch;
    lowest.sampleRate = 1000;
    highest.sampleRate = 192000;
    beyondSearch.sampleRate = 1000000;
    ASSERT_TRUE (writeBytes (file ("lowest.wav"), makeWav (lowest, samples)));
    ASSERT_TRUE (writeBytes (file ("highest.wav"), makeWav (highest, samples)));
    ASSERT_TRUE (writeBytes (file ("beyond.wav"), makeWav (beyondSearch, samples)));
    EXPECT_EQ (readOk (file ("lowest.wav")).data.left.size(), 100u);
    EXPECT_EQ (readOk (file ("highest.wav")).data.sampleRate, 192000.0);
    EXPECT_EQ (readError (file ("beyond.wav")), "Can't match clips above 192 kHz: bounce beyond.wav at 192 kHz or less.");
}

TEST_F (ClipFilesTest, AClipAboveTheHighestRateIsRefusedFromItsHeaderBeforeAnyOfItIsDecoded)
{
    // A minute at a rate no search takes, in each format whose header states a rate. The WAV
    // and AIFF files are their headers followed by a sparse minute of frames (60 MB at 1 MHz in
    // 8 bits, 480 MB of samples once decoded); the FLAC and Vorbis files are short streams whose
    // headers state the rate. Each is refused for its rate, holding next to nothing.
    constexpr std::int64_t minute = 60 * 1000000;
    const auto header = [] (const juce::MemoryBlock& bytes, std::int64_t audioBytes)
    {
        return std::make_pair (bytes, (std::int64_t) bytes.getSize() + audioBytes);
    };

    WavHeader oneMegahertz;
    oneMegahertz.sampleRate = 1000000;
    oneMegahertz.channels = 1;
    oneMegahertz.bitsPerSample = 8;
    oneMegahertz.dataBytes = minute;

    const auto ssndHead = [] (std::int64_t frameBytes)
    {
        return Chunk { "SSND", juce::MemoryBlock (8, true), 8 + frameBytes };
    };

    // FLAC and Vorbis: a tenth of a second written at 48 kHz, whose header then states the rate.
    const auto audio = makeSines (2, 4800, 48000.0);
    juce::FlacAudioFormat flacWriter;
    ASSERT_TRUE (writeWithFormat (flacWriter, file ("base.flac"), audio, 48000.0, 16));
    const auto flacAt = [&] (std::uint32_t rate)
    {
        auto bytes = fileBytes (file ("base.flac"));
        setFlacSampleRate (bytes, rate);
        return bytes;
    };

    juce::OggVorbisAudioFormat vorbisWriter;
    ASSERT_TRUE (writeWithFormat (vorbisWriter, file ("base.ogg"), audio, 48000.0, 16, 4));
    auto vorbis = fileBytes (file ("base.ogg"));
    ASSERT_TRUE (setVorbisSampleRate (vorbis, 384000));

    // The 1 MHz minute inside a clip archive, deflated (some 60 kB): only the entry's header
    // room is inflated before the rate turns it down.
    const auto archivedMinute = [&]
    {
        const auto head = makeWav (oneMegahertz, {});
        auto zip = buildZip ({ { "take.wav", deflateZeros (minute, head), false } });   // stored as is, then marked as deflated
        const auto inflatedSize = (std::uint32_t) ((std::int64_t) head.getSize() + minute);
        patchU16 (zip.bytes, zip.directoryRecords[0] + 10, 8);
        patchU16 (zip.bytes, zip.localHeaders[0] + 8, 8);
        patchU32 (zip.bytes, zip.directoryRecords[0] + 24, inflatedSize);
        patchU32 (zip.bytes, zip.localHeaders[0] + 22, inflatedSize);
        return zip.bytes;
    }();

    struct Case { const char* name; std::pair<juce::MemoryBlock, std::int64_t> file; };

    const std::vector<Case> cases {
        { "a minute at 1 MHz.wav", header (makeWav (oneMegahertz, {}), minute) },
        { "192001 Hz.wav", header (makeWav ([] { WavHeader h; h.sampleRate = 192001; h.dataBytes = 4 * 192001 * 60; return h; }(), {}),
                                   4 * 192001 * 60) },
        { "RF64 at 384 kHz.wav", header (makeRf64Wav (384000, (std::uint64_t) 4 * 384000 * 60, {}), (std::int64_t) 4 * 384000 * 60) },
        { "a minute at 1 MHz.aiff", header (makeFormFile ({ { "COMM", aiffCommonBody (1, (std::uint32_t) minute, 8, 1000000) },
                                                             ssndHead (minute) }), minute) },
        { "AIFF-C at 384 kHz.aiff", header (makeFormFile ({ { "COMM", aiffCommonBody (2, 384000 * 60, 32, 384000, "fl32") },
                                                             ssndHead ((std::int64_t) 8 * 384000 * 60) }, "AIFC"),
                                             (std::int64_t) 8 * 384000 * 60) },
        { "1 MHz.flac", header (flacAt (1000000), 0) },
        { "192001 Hz.flac", header (flacAt (192001), 0) },
        { "384 kHz.ogg", header (vorbis, 0) },
        { "in an archive at 1 MHz.bwclip",
          header (buildZip ({ { "take.wav", makeWav ([] { WavHeader h; h.sampleRate = 1000000; return h; }(),
                                                     juce::MemoryBlock (4000, true)) } }).bytes, 0) },
        { "a minute at 1 MHz in an archive.bwclip", header (archivedMinute, 0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& [head, size] = c.file;
        ASSERT_TRUE (writeSparseFile (file (c.name), size, { { 0, head } }));

        const PeakMemoryWatch memory;
        LoadedClip clip;
        juce::String error;
        auto refusal = ClipRefusal::none;
        EXPECT_FALSE (readClipFile (file (c.name), clip, error, refusal));
        EXPECT_EQ (error, "Can't match clips above 192 kHz: bounce " + juce::String (c.name) + " at 192 kHz or less.");
        EXPECT_EQ (refusal, ClipRefusal::rateTooHigh);
        EXPECT_TRUE (clip.data.left.empty());

        if (const auto held = memory.heldBytes(); held >= 0)
        {
            EXPECT_LT (held, (std::int64_t) 8 << 20);
        }
    }

    // The same headers at the highest rate read (FLAC: it states 4800 samples, the stream holds them).
    ASSERT_TRUE (writeBytes (file ("192 kHz.flac"), flacAt (192000)));
    const auto flac = readOk (file ("192 kHz.flac"));
    EXPECT_EQ (flac.data.sampleRate, 192000.0);
    EXPECT_EQ (flac.data.left, readOk (file ("base.flac")).data.left);

    // A clip that reads says so, and one that is unreadable says that.
    LoadedClip clip;
    juce::String error;
    auto refusal = ClipRefusal::rateTooHigh;
    EXPECT_TRUE (readClipFile (file ("192 kHz.flac"), clip, error, refusal));
    EXPECT_EQ (refusal, ClipRefusal::none);
    ASSERT_TRUE (file ("words.wav").replaceWithText ("not audio"));
    EXPECT_FALSE (readClipFile (file ("words.wav"), clip, error, refusal));
    EXPECT_EQ (refusal, ClipRefusal::unreadable);
}

TEST_F (ClipFilesTest, MetadataChunksClaimingMoreThanTheFileAreNeverTrusted)
{
    // The framework's readers allocated what a metadata chunk claims before reading it. A chunk
    // in front of the audio that claims more than the file holds hides where the audio is: the
    // file is refused. One after the audio is never read: the clip reads, and nothing the size
    // of its claim is held.
    const auto appendChunk = [] (juce::MemoryBlock bytes, const char* id, std::uint32_t statedSize, bool bigEndian)
    {
        const auto at = (std::int64_t) bytes.getSize();
        bytes.append (id, 4);
        bytes.append ("\0\0\0\0", 4);
        bytes.append (juce::MemoryBlock (20, true).getData(), 20);

        const auto put32 = [&bytes, bigEndian] (std::int64_t position, std::uint32_t value)
        {
            auto* b = static_cast<unsigned char*> (bytes.getData()) + position;

            for (int i = 0; i < 4; ++i)
                b[i] = (unsigned char) (bigEndian ? value >> (24 - 8 * i) : value >> (8 * i));
        };

        put32 (at + 4, statedSize);
        put32 (4, (std::uint32_t) bytes.getSize() - 8);   // the file header's own size
        return bytes;
    };

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    ASSERT_TRUE (writeWithFormat (wav, file ("base.wav"), makeSines (2, 4800, 48000.0), 48000.0, 16));
    ASSERT_TRUE (writeWithFormat (aiff, file ("base.aiff"), makeSines (2, 4800, 48000.0), 48000.0, 16));
    const auto wavBytes = fileBytes (file ("base.wav"));
    const auto aiffBytes = fileBytes (file ("base.aiff"));

    const auto greedyFirst = [] (const char* id, std::uint32_t statedSize, bool bigEndian)
    {
        const auto format = bigEndian ? aiffCommonBody (2, 100, 16, 48000) : wavFormatBody ({});
        const juce::MemoryBlock sound (8 + 400, true);
        const std::vector<Chunk> chunks { { bigEndian ? "COMM" : "fmt ", format }, { id, juce::MemoryBlock (20, true), statedSize },
                                          { bigEndian ? "SSND" : "data", sound } };
        return bigEndian ? makeFormFile (chunks) : makeRiffFile (chunks);
    };

    struct Case { const char* name; juce::MemoryBlock bytes; bool reads; };

    const std::vector<Case> cases {
        { "honest.wav", appendChunk (wavBytes, "smpl", 20, false), true },
        { "greedy.wav", appendChunk (wavBytes, "smpl", 0xf0000000u, false), true },
        { "greedy-bext.wav", appendChunk (wavBytes, "bext", 0x7fffffffu, false), true },
        { "honest.aiff", appendChunk (aiffBytes, "INST", 20, true), true },
        { "greedy.aiff", appendChunk (aiffBytes, "INST", 0xf0000000u, true), true },
        { "greedy-first.wav", greedyFirst ("smpl", 0xf0000000u, false), false },
        { "greedy-first.aiff", greedyFirst ("INST", 0xf0000000u, true), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeBytes (file (c.name), c.bytes));
        const PeakMemoryWatch memory;

        if (c.reads)
            EXPECT_EQ (readOk (file (c.name)).data.left.size(), 4800u);
        else
            EXPECT_EQ (readError (file (c.name)), juce::String ("Can't read ") + c.name + " as audio");

        if (const auto held = memory.heldBytes(); held >= 0)
        {
            EXPECT_LT (held, (std::int64_t) 16 << 20);
        }
    }
}

TEST_F (ClipFilesTest, TheBytesDecideTheFormatNotTheName)
{
    // A file is read in the format its bytes are written in, whatever its name says, and never
    // by a decoder that would have to skip what it cannot parse to find audio (the MP3 decoder
    // finds frames in a WAV file, in raw samples and in noise, and plays them as noise).
    const auto audio = makeSines (2, 4800, 48000.0);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat vorbis;
    ASSERT_TRUE (writeWithFormat (wav, file ("take.wav"), audio, 48000.0, 16));
    ASSERT_TRUE (writeWithFormat (aiff, file ("take.aiff"), audio, 48000.0, 16));
    ASSERT_TRUE (writeWithFormat (flac, file ("take.flac"), audio, 48000.0, 16));
    ASSERT_TRUE (writeWithFormat (vorbis, file ("take.ogg"), audio, 48000.0, 16, 4));
    ASSERT_TRUE (writeMp3File (file ("take.mp3"), audio, 48000, true));

    const auto wavBytes = fileBytes (file ("take.wav"));
    const auto mp3Bytes = fileBytes (file ("take.mp3"));
    const auto flacBytes = fileBytes (file ("take.flac"));
    const auto joined = [] (const juce::MemoryBlock& first, const juce::MemoryBlock& second)
    {
        auto bytes = first;
        bytes.append (second.getData(), second.getSize());
        return bytes;
    };

    // An ID3v2.4 tag of 24 bytes (one text frame), then the zero padding some taggers leave.
    juce::MemoryBlock id3 ("ID3\x04\x00\x00\x00\x00\x00\x18", 10);
    id3.append ("TIT2\x00\x00\x00\x0e\x00\x00\x03" "A take of it!", 24);
    const auto tagged = joined (joined (id3, juce::MemoryBlock (300, true)), mp3Bytes);

    // Under other names, each reads exactly as under its own.
    struct Same { const char* name; juce::MemoryBlock bytes; const char* as; };

    for (const auto& c : { Same { "wav named.mp3", wavBytes, "take.wav" },
                           Same { "wav named.flac", wavBytes, "take.wav" },
                           Same { "aiff named.wav", fileBytes (file ("take.aiff")), "take.aiff" },
                           Same { "flac named.mp3", flacBytes, "take.flac" },
                           Same { "mp3 named.wav", mp3Bytes, "take.mp3" },
                           Same { "vorbis named.aiff", fileBytes (file ("take.ogg")), "take.ogg" },
                           Same { "tagged.mp3", tagged, "take.mp3" },
                           Same { "tagged flac.flac", joined (id3, flacBytes), "take.flac" } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeBytes (file (c.name), c.bytes));
        const auto clip = readOk (file (c.name));
        const auto expected = readOk (file (c.as));
        EXPECT_EQ (clip.data.sampleRate, expected.data.sampleRate);
        EXPECT_EQ (clip.data.left, expected.data.left);
        EXPECT_EQ (clip.data.right, expected.data.right);
    }

    // Bytes that are no format's, under the names that would once have had them decoded as MP3.
    std::vector<std::uint8_t> noise (96000);
    std::mt19937 random (11);

    for (auto& b : noise)
        b = (std::uint8_t) (random() & 0xff);

    noise[0] = 0x42;
    const juce::MemoryBlock noiseBytes (noise.data(), noise.size());
    const auto rawSamples = juce::MemoryBlock (static_cast<const char*> (wavBytes.getData()) + 44, wavBytes.getSize() - 44);

    struct Refused { const char* name; juce::MemoryBlock bytes; };

    for (const auto& c : { Refused { "raw samples.mp3", rawSamples },
                           Refused { "noise.mp3", noiseBytes },
                           Refused { "junk before the wav.wav", joined (juce::MemoryBlock ("x", 1), wavBytes) },
                           Refused { "one frame header.mp3", juce::MemoryBlock ("\xff\xfb\x90\x64", 4) } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeBytes (file (c.name), c.bytes));
        EXPECT_EQ (readError (file (c.name)), juce::String ("Can't read ") + c.name + " as audio");
    }

    // In a clip archive: an entry named as WAV that is noise holds no audio; the next entry, an
    // MP3 named as WAV, is the clip.
    ASSERT_TRUE (writeBytes (file ("noise.bwclip"), buildZip ({ { "take.wav", noiseBytes } }).bytes));
    EXPECT_EQ (readError (file ("noise.bwclip")), "No audio found inside noise.bwclip");
    ASSERT_TRUE (writeBytes (file ("then mp3.bwclip"), buildZip ({ { "take.wav", noiseBytes }, { "take 2.wav", mp3Bytes } }).bytes));
    EXPECT_EQ (readOk (file ("then mp3.bwclip")).data.left, readOk (file ("take.mp3")).data.left);
}

TEST_F (ClipFilesTest, AnMp3IsReadWhereItsFramesBeginNearTheStartAndNowhereElse)
{
    // Stream rips and cut files: zero bytes or a little junk before the first frame, or between
    // the ID3 tag and it. Every decoder resyncs past them, and so does the reader: each reads
    // exactly as the stream from its first frame does. Bytes that are not MPEG audio, or whose
    // frames begin only past a long run of junk, are still refused.
    const auto audio = makeSines (2, 4800, 48000.0);
    ASSERT_TRUE (writeMp3File (file ("take.mp3"), audio, 48000, true));
    ASSERT_TRUE (writeMp3File (file ("plain.mp3"), makeSines (1, 4410, 44100.0), 44100));
    const auto mp3Bytes = fileBytes (file ("take.mp3"));
    const auto plainBytes = fileBytes (file ("plain.mp3"));

    const auto bytesOf = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };
    const auto joined = [] (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock bytes;

        for (const auto& part : parts)
            bytes.append (part.getData(), part.getSize());

        return bytes;
    };
    const auto from = [] (const juce::MemoryBlock& bytes, size_t start)
    {
        return juce::MemoryBlock (static_cast<const char*> (bytes.getData()) + start, bytes.getSize() - start);
    };
    const auto noise = [] (size_t count, unsigned seed)
    {
        std::vector<std::uint8_t> values (count);
        std::mt19937 random (seed);

        for (auto& b : values)
            b = (std::uint8_t) (random() & 0xff);

        return juce::MemoryBlock (values.data(), values.size());
    };

    // WAV files at 48 kHz whose samples, without their header (44 bytes, 68 for the extensible
    // one of 24 bits), are raw samples.
    const auto wavOf = [this] (const juce::AudioBuffer<float>& samples, int bits)
    {
        juce::WavAudioFormat format;
        EXPECT_TRUE (writeWithFormat (format, file ("raw.wav"), samples, 48000.0, bits));
        return fileBytes (file ("raw.wav"));
    };

    // The LAME header frame of the 48 kHz stream at 192 kbit/s is 576 bytes; the stream from the
    // next frame on is what a file cut inside the first frame plays.
    const auto firstFrameBytes = (size_t) 576;
    ASSERT_TRUE (writeBytes (file ("from the second frame.mp3"), from (mp3Bytes, firstFrameBytes)));

    // An ID3v2.4 tag of 24 bytes (one text frame).
    juce::MemoryBlock id3 ("ID3\x04\x00\x00\x00\x00\x00\x18", 10);
    id3.append ("TIT2\x00\x00\x00\x0e\x00\x00\x03" "A take of it!", 24);

    struct Case { const char* name; juce::MemoryBlock bytes; const char* readsAs; };

    const std::vector<Case> cases {
        { "4 zero bytes first.mp3", joined ({ juce::MemoryBlock (4, true), mp3Bytes }), "take.mp3" },
        { "500 zero bytes first.mp3", joined ({ juce::MemoryBlock (500, true), mp3Bytes }), "take.mp3" },
        { "1024 zero bytes first.mp3", joined ({ juce::MemoryBlock (1024, true), mp3Bytes }), "take.mp3" },
        { "4 zero bytes, no LAME header.mp3", joined ({ juce::MemoryBlock (4, true), plainBytes }), "plain.mp3" },
        { "a tag, then junk.mp3", joined ({ id3, bytesOf ("junk"), mp3Bytes }), "take.mp3" },
        { "a tag, then noise.mp3", joined ({ id3, noise (37, 3), mp3Bytes }), "take.mp3" },
        { "a tag, zeros and junk.mp3", joined ({ id3, juce::MemoryBlock (300, true), bytesOf ("xyz"), mp3Bytes }), "take.mp3" },
        { "junk, named as WAV.wav", joined ({ bytesOf ("\x01\x02\x03"), mp3Bytes }), "take.mp3" },
        { "cut inside its first frame.mp3", from (mp3Bytes, 100), "from the second frame.mp3" },
        { "4 kB of zeros first.mp3", joined ({ juce::MemoryBlock (4095, true), plainBytes }), "plain.mp3" },

        { "4 kB and a byte of zeros first.mp3", joined ({ juce::MemoryBlock (4097, true), mp3Bytes }), nullptr },
        { "64 kB of noise first.mp3", joined ({ noise (65536, 4), mp3Bytes }), nullptr },
        { "a tag, then 8 kB of junk.mp3", joined ({ id3, noise (8192, 5), mp3Bytes }), nullptr },
        { "noise.mp3", noise (200000, 6), nullptr },
        { "raw samples.mp3", from (wavOf (audio, 16), 44), nullptr },
        { "quiet raw samples.mp3", from (wavOf (makeSines (2, 48000, 48000.0, 441.0, 0.001f), 16), 44), nullptr },
        { "raw 24-bit samples.mp3", from (wavOf (makeSines (2, 48000, 48000.0, 97.0, 0.9f), 24), 68), nullptr },
        { "a WAV after a junk byte.mp3", joined ({ bytesOf ("x"), wavOf (audio, 16) }), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeBytes (file (c.name), c.bytes));

        if (c.readsAs == nullptr)
        {
            EXPECT_EQ (readError (file (c.name)), juce::String ("Can't read ") + c.name + " as audio");
            continue;
        }

        const auto clip = readOk (file (c.name));
        const auto expected = readOk (file (c.readsAs));
        ASSERT_GT (expected.data.left.size(), 4000u);
        EXPECT_EQ (clip.data.sampleRate, expected.data.sampleRate);
        EXPECT_EQ (clip.data.left, expected.data.left);
        EXPECT_EQ (clip.data.right, expected.data.right);
    }

    // Inside a clip archive, the entry's bytes are read the same way.
    ASSERT_TRUE (writeBytes (file ("ripped.bwclip"), buildZip ({ { "take.mp3", joined ({ juce::MemoryBlock (1024, true), mp3Bytes }) } }).bytes));
    EXPECT_EQ (readOk (file ("ripped.bwclip")).data.left, readOk (file ("take.mp3")).data.left);
}

TEST_F (ClipFilesTest, AnId3TagOfAnySizeIsSteppedOverWithoutBeingHeldOrRead)
{
    // A 200 MB ID3v2 tag (a sparse file: the tag's header, a hole, then the stream) in front of
    // an MP3 and a FLAC stream. The MP3 decoder loaded a tag whole and the FLAC decoder read it
    // through; each is shown the stream from its start on, so neither what is held nor what is
    // read follows the tag's size, and the clip is the stream's.
    const auto audio = makeSines (2, 4800, 48000.0);
    ASSERT_TRUE (writeMp3File (file ("take.mp3"), audio, 48000, true));
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (writeWithFormat (flac, file ("take.flac"), audio, 48000.0, 24));
    constexpr std::int64_t tagBytes = 200 << 20;

    // An ID3v2.3 tag's header: its size in four 7-bit bytes.
    juce::MemoryBlock header ("ID3\x03\x00\x00", 6);

    for (int shift = 21; shift >= 0; shift -= 7)
    {
        const auto sizeByte = (char) ((tagBytes >> shift) & 0x7f);
        header.append (&sizeByte, 1);
    }

    for (const juce::String plain : { "take.mp3", "take.flac" })
    {
        SCOPED_TRACE (plain.toStdString());
        const auto streamBytes = fileBytes (file (plain));
        const auto tagged = file ("big tag " + plain);
        ASSERT_TRUE (writeSparseFile (tagged, 10 + tagBytes + (std::int64_t) streamBytes.getSize(),
                                      { { 0, header }, { 10 + tagBytes, streamBytes } }));

        const PeakMemoryWatch memory;
        const auto clip = readOk (tagged);

        if (const auto held = memory.heldBytes(); held >= 0)
        {
            EXPECT_LT (held, (std::int64_t) 16 << 20);
        }

        const auto expected = readOk (file (plain));
        EXPECT_EQ (clip.data.sampleRate, expected.data.sampleRate);
        EXPECT_EQ (clip.data.left, expected.data.left);
        EXPECT_EQ (clip.data.right, expected.data.right);

        // Read through the reader alone: the bytes taken from the file are the stream's and a
        // few headers, not the tag's 200 MB.
        auto stream = std::make_unique<CountingInputStream> (tagged);
        const auto* counting = stream.get();
        auto reader = createClipReader (getClipFormatManager(), std::move (stream));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> samples (2, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&samples, 0, samples.getNumSamples(), 0, true, true));
        EXPECT_LT (counting->bytesRead, (juce::int64) streamBytes.getSize() + (1 << 20));
    }
}

TEST (Mp3FirstFrame, IsTakenOnlyWhereTheNextFrameFollowsItsLength)
{
    // Headers only: an MPEG-1 layer III frame at 44.1 kHz is 417 bytes at 128 kbit/s (418 with
    // its padding bit); a free-format frame states no length, so the next header is looked for.
    struct Case { const char* name; int size; std::vector<std::pair<int, const char*>> writes; juce::int64 expected; };

    const char* const cbr = "\xff\xfb\x90\x00";
    const char* const cbrPadded = "\xff\xfb\x92\x00";
    const char* const freeFormat = "\xff\xfb\x00\x00";
    const char* const freeFormatPadded = "\xff\xfb\x02\x00";

    for (const auto& c : { Case { "two frames", 2000, { { 0, cbr }, { 417, cbr } }, 0 },
                           Case { "a padded frame, then the next", 2000, { { 0, cbrPadded }, { 418, cbr } }, 0 },
                           Case { "a frame, then nothing where the next begins", 2000, { { 0, cbr }, { 500, cbr } }, -1 },
                           Case { "a frame that ends the stream", 417, { { 0, cbr } }, 0 },
                           Case { "a frame, then an ID3v1 tag", 2000, { { 0, cbr }, { 417, "TAG\x01" } }, 0 },
                           Case { "free format, then the next", 2000, { { 0, freeFormat }, { 600, freeFormat } }, 0 },
                           Case { "free format with padding, then the next", 2000, { { 0, freeFormatPadded }, { 601, freeFormat } }, 0 },
                           Case { "free format alone", 2000, { { 0, freeFormat } }, -1 } })
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock bytes ((size_t) c.size, true);

        for (const auto& [offset, header] : c.writes)
            bytes.copyFrom (header, offset, 4);

        juce::MemoryInputStream stream (bytes, false);
        EXPECT_EQ (Mp3AudioFormat::findFirstFrame (stream), c.expected);
        EXPECT_EQ (stream.getPosition(), 0);
    }
}

TEST (Mp3FirstFrame, PastTheStartIsTakenOnlyWhereARunOfFramesBegins)
{
    // Headers only, in zeros: past the start (or the ID3v2 tag) the first frame is one that
    // begins four frames in a row, each where the one before ends (417 bytes at 128 kbit/s and
    // 44.1 kHz), or two or three that end the stream or meet its ID3v1 tag; within 4 kB.
    struct Case { const char* name; int size; std::vector<std::pair<int, const char*>> writes; juce::int64 expected; };

    const char* const cbr = "\xff\xfb\x90\x00";
    const char* const mpeg2 = "\xff\xf3\x90\x00";
    const char* const freeFormat = "\xff\xfb\x00\x00";
    const auto run = [cbr] (int at, int frames)
    {
        std::vector<std::pair<int, const char*>> writes;

        for (int i = 0; i < frames; ++i)
            writes.push_back ({ at + 417 * i, cbr });

        return writes;
    };
    const auto with = [] (std::vector<std::pair<int, const char*>> writes, std::pair<int, const char*> more)
    {
        writes.push_back (more);
        return writes;
    };

    for (const auto& c : { Case { "four frames after 4 zero bytes", 3000, run (4, 4), 4 },
                           Case { "three frames, then nothing where the fourth begins", 3000, run (4, 3), -1 },
                           Case { "two frames that end the stream", 4 + 2 * 417, run (4, 2), 4 },
                           Case { "one frame that ends the stream", 4 + 417, run (4, 1), -1 },
                           Case { "two frames, then an ID3v1 tag that ends the stream", 4 + 2 * 417 + 128, with (run (4, 2), { 838, "TAG\x01" }), 4 },
                           Case { "two frames, then a tag that does not end it", 3000, with (run (4, 2), { 838, "TAG\x01" }), -1 },
                           Case { "a frame of another stream in the run", 3000, with (run (4, 4), { 421, mpeg2 }), -1 },
                           Case { "free-format frames", 3000, { { 4, freeFormat }, { 604, freeFormat }, { 1204, freeFormat }, { 1804, freeFormat } }, -1 },
                           Case { "a stray header, then a run", 3000, with (run (300, 4), { 2, cbr }), 300 },
                           Case { "a run 4096 bytes in", 6000, run (4096, 4), 4096 },
                           Case { "a run 4097 bytes in", 6000, run (4097, 4), -1 },
                           Case { "an ID3v2 tag, junk, then a run", 3000, with (with (run (13, 4), { 0, "ID3\x04" }), { 10, "abc" }), 13 } })
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock bytes ((size_t) c.size, true);

        for (const auto& [offset, header] : c.writes)
            bytes.copyFrom (header, offset, std::min ((size_t) 4, std::strlen (header)));   // zeros after the text stay zeros

        juce::MemoryInputStream stream (bytes, false);
        EXPECT_EQ (Mp3AudioFormat::findFirstFrame (stream), c.expected);
        EXPECT_EQ (stream.getPosition(), 0);
    }
}

TEST_F (ClipFilesTest, FramesWithoutBytesAreRefused)
{
    // An AIFF header stating 4 bits per sample in one channel: frames of no whole byte, which
    // the framework's reader would divide by.
    juce::AiffAudioFormat aiff;
    ASSERT_TRUE (writeWithFormat (aiff, file ("four.aiff"), makeSines (1, 4800, 48000.0), 48000.0, 16));
    auto bytes = fileBytes (file ("four.aiff"));
    const auto comm = findTag (bytes, "COMM");
    ASSERT_GE (comm, 0);
    auto* bits = static_cast<unsigned char*> (bytes.getData()) + comm + 14;
    ASSERT_EQ (bits[1], 16);
    bits[0] = 0;
    bits[1] = 4;
    ASSERT_TRUE (writeBytes (file ("four.aiff"), bytes));

    EXPECT_EQ (readError (file ("four.aiff")), "Can't read four.aiff as audio");
}

TEST_F (ClipFilesTest, DamagedAiffFilesAreRefused)
{
    // Inputs a fuzzer found: an AIFF whose frames have no whole byte (the framework's reader
    // divided by zero), one whose instrument chunk claims four gigabytes (it allocated them) and
    // one whose channel and bit counts of 65535 read as nearly 2^32 each (their product
    // overflowed). All are refused with the usual message, as plain files and in archives.
    const juce::File data (QUARNA_MATCH_TEST_DATA "/aiff-findings");

    for (auto* finding : { "frames-without-bytes", "greedy-inst-chunk", "huge-channel-count" })
    {
        const auto bytes = fileBytes (data.getChildFile (juce::String (finding) + ".bin"));
        ASSERT_GT (bytes.getSize(), 0u) << finding;

        const auto name = juce::String (finding) + ".aiff";
        ASSERT_TRUE (writeBytes (file (name), bytes));
        EXPECT_EQ (readError (file (name)), "Can't read " + name + " as audio");

        // In an archive too: the entry's bytes are an AIFF file's, and no other decoder is asked
        // to find audio in them.
        const auto archive = juce::String (finding) + ".bwclip";
        ASSERT_TRUE (writeBytes (file (archive), buildZip ({ { "take.aiff", bytes } }).bytes));
        EXPECT_EQ (readError (file (archive)), "No audio found inside " + archive);
    }
}

TEST_F (ClipFilesTest, ACompressedHeaderPromisingMoreAudioThanThereIsReadsWhatIsThere)
{
    // A tenth of a second of FLAC whose stream header promises fifty seconds: the clip holds
    // the tenth of a second that decodes, not fifty seconds sized up front and read as silence.
    juce::FlacAudioFormat flacWriter;
    ASSERT_TRUE (writeWithFormat (flacWriter, file ("promise.flac"), makeSines (2, 4800, 48000.0), 48000.0, 16));
    auto bytes = fileBytes (file ("promise.flac"));
    setFlacTotalSamples (bytes, 48000ull * 50);
    ASSERT_TRUE (writeBytes (file ("promise.flac"), bytes));

    const auto clip = readOk (file ("promise.flac"));
    EXPECT_EQ (clip.data.left.size(), 4800u);
    EXPECT_EQ (clip.data.right.size(), 4800u);
    EXPECT_FALSE (clip.truncated);
    EXPECT_NEAR (peakOf (clip.data.left), 0.5f, 0.01f);
}

TEST_F (ClipFilesTest, FlacWithoutAStatedLengthIsReadToItsEndUpToAMinute)
{
    // A stream written as it came states 0 samples. It holds what its frames hold: the same
    // samples as the file that states its length, the first minute of a longer one.
    juce::FlacAudioFormat flacWriter;

    struct Case
    {
        const char* name;
        double rate;
        int samples;
        size_t expectedLength;
        bool truncated;
    };

    const Case cases[] {
        { "three seconds", 44100.0, 3 * 44100, 3 * 44100, false },
        { "exactly a minute", 8000.0, 60 * 8000, 60 * 8000, false },
        { "a second more than a minute", 8000.0, 61 * 8000, 60 * 8000, true },
    };

    for (const auto& c : cases)
    {
        const auto stated = file ("stated.flac"), unstated = file ("streamed.flac");
        ASSERT_TRUE (writeWithFormat (flacWriter, stated, makeSines (2, c.samples, c.rate, 441.0 * c.rate / 48000.0), c.rate, 16))
            << c.name;
        auto bytes = fileBytes (stated);
        setFlacTotalSamples (bytes, 0);
        ASSERT_TRUE (writeBytes (unstated, bytes)) << c.name;

        const auto expected = readOk (stated);
        const auto clip = readOk (unstated);
        EXPECT_EQ (clip.data.left.size(), c.expectedLength) << c.name;
        EXPECT_EQ (clip.truncated, c.truncated) << c.name;
        EXPECT_EQ (clip.data.left, expected.data.left) << c.name;
        EXPECT_EQ (clip.data.right, expected.data.right) << c.name;
        EXPECT_EQ (clip.truncated, expected.truncated) << c.name;
    }

    // Read from the middle, such a stream seeks as one that states its length.
    FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (fileBytes (file ("streamed.flac")), true), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 0);

    juce::AudioBuffer<float> part (2, 1000);
    ASSERT_TRUE (reader->read (&part, 0, 1000, 300000, true, true));
    const auto whole = readOk (file ("stated.flac"));

    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (part.getSample (1, i), whole.data.right[300000 + (size_t) i]) << i;
}

TEST_F (ClipFilesTest, TheFirstMinuteMarkFollowsTheFramesAFileHolds)
{
    // Headers that claim more frames than the file holds (4 GB): the clip is marked as cut to its
    // first minute only when the file holds more than a minute, however long the header before
    // the audio is.
    struct Case
    {
        const char* name;
        const char* format;
        int frames;
        int headerPaddingBytes;
        bool truncated;
    };

    const Case cases[] {
        { "a tenth of a second", "wav", 100, 0, false },
        { "a tenth of a second behind 2 MB of metadata", "wav", 100, 2 << 20, false },
        { "61 s", "wav", 61000, 0, true },
        { "an AIFF's tenth of a second", "aiff", 100, 0, false },
        { "an AIFF's 61 s", "aiff", 61000, 0, true },
    };

    for (const auto& c : cases)
    {
        const auto audio = makeSines (1, c.frames, 1000.0, 50.0);
        const auto f = file (juce::String ("claims.") + c.format);
        juce::MemoryBlock bytes;

        if (juce::String (c.format) == "wav")
        {
            juce::MemoryBlock samples ((size_t) c.frames * 2, true);

            for (int i = 0; i < c.frames; ++i)
                patchU16 (samples, 2 * i, (std::uint32_t) (std::uint16_t) (std::int16_t) std::lround (audio.getSample (0, i) * 32767.0f));

            WavHeader header;
            header.sampleRate = 1000;
            header.channels = 1;
            header.dataBytes = 0xfffffff0u;
            bytes = makeWav (header, samples);

            if (c.headerPaddingBytes > 0)
            {
                // A JUNK chunk between "fmt " and "data".
                const auto data = findTag (bytes, "data");
                juce::MemoryOutputStream padded;
                padded.write (bytes.getData(), (size_t) data);
                padded.write ("JUNK", 4);
                padded.writeInt (c.headerPaddingBytes);
                padded.writeRepeatedByte (0, (size_t) c.headerPaddingBytes);
                padded.write (static_cast<const char*> (bytes.getData()) + data, bytes.getSize() - (size_t) data);
                bytes = padded.getMemoryBlock();
                patchU32 (bytes, 4, (std::uint32_t) bytes.getSize() - 8);
            }
        }
        else
        {
            juce::AiffAudioFormat aiff;
            ASSERT_TRUE (writeWithFormat (aiff, f, audio, 1000.0, 16)) << c.name;
            bytes = fileBytes (f);
            const auto comm = findTag (bytes, "COMM");
            const auto ssnd = findTag (bytes, "SSND");
            ASSERT_GE (comm, 0);
            ASSERT_GE (ssnd, 0);

            // Big-endian: the frame count after the channel count (signed to the framework's
            // reader), and the sound data's size.
            for (auto [position, value] : { std::pair<std::int64_t, std::uint32_t> { comm + 10, 0x7ffffff0u },
                                            std::pair<std::int64_t, std::uint32_t> { ssnd + 4, 0xfffffff0u } })
            {
                auto* b = static_cast<unsigned char*> (bytes.getData()) + position;

                for (int i = 0; i < 4; ++i)
                    b[i] = (unsigned char) (value >> (24 - 8 * i));
            }
        }

        ASSERT_TRUE (writeBytes (f, bytes)) << c.name;
        const auto clip = readOk (f);
        EXPECT_EQ (clip.truncated, c.truncated) << c.name;
        EXPECT_GE (clip.data.left.size(), (size_t) std::min (c.frames, 60000)) << c.name;
        EXPECT_NEAR (clip.data.left[50], audio.getSample (0, 50), 1.0e-3f) << c.name;
    }
}

TEST_F (ClipFilesTest, Rf64SizesNoFileCanHaveAreRefusedBeforeTheFrameworkReadsThem)
{
    // A small RF64 file whose ds64 chunk states sizes of 2^63 - 1 once made the framework's
    // reader overflow a position; each of the three sizes alone is refused too, as a plain file
    // and inside a clip archive.
    const juce::MemoryBlock samples ((size_t) 4800 * 4, true);
    const auto honest = makeRf64Wav (48000, samples.getSize(), samples);
    ASSERT_TRUE (writeBytes (file ("honest.wav"), honest));
    EXPECT_EQ (readOk (file ("honest.wav")).data.left.size(), 4800u);

    struct Case
    {
        const char* name;
        std::vector<int> fields;   // of the ds64 chunk: 0 the file's size, 1 the data's, 2 the frame count
    };

    const Case cases[] {
        { "all three", { 0, 1, 2 } },
        { "the file's size", { 0 } },
        { "the data's size", { 1 } },
        { "the frame count", { 2 } },
    };

    for (const auto& c : cases)
    {
        auto bytes = honest;

        for (const auto field : c.fields)
        {
            patchU32 (bytes, 20 + 8 * field, 0xffffffffu);
            patchU32 (bytes, 24 + 8 * field, 0x7fffffffu);
        }

        ASSERT_TRUE (writeBytes (file ("sizes.wav"), bytes)) << c.name;
        EXPECT_EQ (readError (file ("sizes.wav")), "Can't read sizes.wav as audio") << c.name;

        ASSERT_TRUE (writeBytes (file ("sizes.bwclip"), buildZip ({ { "take.wav", bytes } }).bytes)) << c.name;
        EXPECT_EQ (readError (file ("sizes.bwclip")), "No audio found inside sizes.bwclip") << c.name;
    }
}

TEST_F (ClipFilesTest, SamplesThatAreNotFiniteReadAsSilence)
{
    WavHeader header;
    header.format = 3;
    header.bitsPerSample = 32;
    const float values[] = { 0.5f, NAN, INFINITY, -0.25f, -INFINITY, 0.125f };
    ASSERT_TRUE (writeBytes (file ("nan.wav"), makeWav (header, juce::MemoryBlock (values, sizeof (values)))));

    const auto clip = readOk (file ("nan.wav"));
    EXPECT_EQ (clip.data.left, (std::vector<float> { 0.5f, 0.0f, 0.0f }));
    EXPECT_EQ (clip.data.right, (std::vector<float> { 0.0f, -0.25f, 0.125f }));
    EXPECT_EQ (clip.peaks.size(), 240u);
}

TEST_F (ClipFilesTest, FloatsBeyondSixtyDecibelsOverFullScaleAreHeldThere)
{
    // Values near the largest float overflowed to infinity when the clip was resampled.
    WavHeader header;
    header.format = 3;
    header.bitsPerSample = 32;
    const float values[] = { 3.3e38f, 0.5f, -1.0e30f, -2000.0f, 999.0f, -0.25f };
    ASSERT_TRUE (writeBytes (file ("loud.wav"), makeWav (header, juce::MemoryBlock (values, sizeof (values)))));

    auto clip = readOk (file ("loud.wav"));
    EXPECT_EQ (clip.data.left, (std::vector<float> { 1000.0f, -1000.0f, 999.0f }));
    EXPECT_EQ (clip.data.right, (std::vector<float> { 0.5f, -1000.0f, -0.25f }));

    clip.data.resampleTo (44100.0);

    for (auto* channel : { &clip.data.left, &clip.data.right })
        EXPECT_TRUE (std::all_of (channel->begin(), channel->end(), [] (float s) { return std::isfinite (s); }));
}

TEST_F (ClipFilesTest, FramesTooBigForTheFrameworksReaderAreRefused)
{
    // The framework's reader loops for ever on frames of more than 5760 bytes; thousands of
    // channels are a hostile header, not a recording.
    const struct { std::uint16_t channels, bits; } headers[] = { { 14850, 4 }, { 2000, 16 }, { 1025, 8 } };

    for (const auto& h : headers)
    {
        WavHeader header;
        header.channels = h.channels;
        header.bitsPerSample = h.bits;
        juce::MemoryBlock silence (16384, true);
        ASSERT_TRUE (writeBytes (file ("wide.wav"), makeWav (header, silence)));

        LoadedClip clip;
        juce::String error;
        EXPECT_FALSE (readClipFile (file ("wide.wav"), clip, error)) << h.channels;
        EXPECT_EQ (error, "Can't read wide.wav as audio") << h.channels;
    }
}

//==============================================================================
TEST (ClipResampling, LengthsFollowTheTruncatedRateQuotient)
{
    struct Case { double from; size_t length; double to; size_t expected; };

    for (const auto& c : { Case { 96000.0, 9601, 48000.0, 4800 },
                           Case { 44100.0, 44100, 48000.0, 48000 },
                           Case { 48000.0, 48000, 44100.0, 44099 } })
    {
        ClipData clip;
        clip.sampleRate = c.from;
        clip.left.assign (c.length, 0.25f);
        clip.right.assign (c.length, -0.25f);
        clip.resampleTo (c.to);

        EXPECT_EQ (clip.left.size(), c.expected) << c.from << " -> " << c.to;
        EXPECT_EQ (clip.right.size(), c.expected);
        EXPECT_EQ (clip.sampleRate, c.to);
        EXPECT_NEAR (clip.left[c.expected / 2], 0.25f, 1.0e-5f);    // a constant stays constant
        EXPECT_NEAR (clip.right[c.expected / 2], -0.25f, 1.0e-5f);
    }
}

TEST (ClipResampling, ASineKeepsItsFrequencyAndNothingHappensWithoutCause)
{
    ClipData clip;
    clip.sampleRate = 44100.0;
    const auto sine = makeSines (1, 44100, 44100.0, 1000.0, 0.5f);
    clip.left.assign (sine.getReadPointer (0), sine.getReadPointer (0) + 44100);
    clip.right = clip.left;
    clip.resampleTo (48000.0);

    // Still a 1 kHz sine of the same level, now at 48 kHz: 46 rising zero crossings in 46 ms
    // (the interpolator delays the signal by a few samples, so samples are not compared).
    int rising = 0;
    for (size_t i = 1001; i < 1000 + 46 * 48; ++i)
        rising += (clip.left[i - 1] < 0.0f && clip.left[i] >= 0.0f) ? 1 : 0;
    EXPECT_EQ (rising, 46);

    double sum = 0.0;
    for (size_t i = 1000; i < 47000; ++i)
        sum += (double) clip.left[i] * clip.left[i];
    EXPECT_NEAR (std::sqrt (sum / 46000.0), 0.5 / std::sqrt (2.0), 1.0e-3);

    ClipData same;
    same.left = { 1.0f, 2.0f };
    same.right = { 3.0f, 4.0f };
    same.resampleTo (48000.0);
    EXPECT_EQ (same.left, (std::vector<float> { 1.0f, 2.0f }));

    ClipData empty;
    empty.sampleRate = 44100.0;
    empty.resampleTo (48000.0);
    EXPECT_EQ (empty.sampleRate, 44100.0);   // an empty clip keeps its rate
}
} // namespace
