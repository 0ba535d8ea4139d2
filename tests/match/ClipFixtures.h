#pragma once

// Clip files for the tests, written at test time: every readable format through the framework's
// writers or the codec libraries, hand-made WAV headers, and ZIP archives built byte by byte so
// that their fields can be made to lie.

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarna::test
{
/** channels x samples of sines: channel c at baseHz * (c + 1), amplitude amplitude / (c + 1). */
juce::AudioBuffer<float> makeSines (int channels, int samples, double sampleRate, double baseHz = 441.0,
                                    float amplitude = 0.5f);

/** Writes the buffer with one of the framework's writers; false when the format cannot. */
bool writeWithFormat (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                      double sampleRate, int bitsPerSample, int quality = 0);

/** An Ogg Opus file at 48 kHz through libopusenc. */
bool writeOpusFile (const juce::File& file, const juce::AudioBuffer<float>& audio);

/** A constant-bit-rate MP3 file through LAME (mono or stereo); with lameTag, its first frame is
    the LAME header that states the encoder delay and padding, so decoders can trim them. */
bool writeMp3File (const juce::File& file, const juce::AudioBuffer<float>& audio, int sampleRate,
                   bool lameTag = false);

/** A canonical 16-bit PCM WAV (RIFF, "fmt ", "data") whose header fields may be set freely. */
struct WavHeader
{
    std::uint32_t sampleRate = 48000;
    std::uint16_t channels = 2;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t format = 1;            // 1 PCM, 3 IEEE float
    std::int64_t dataBytes = -1;         // the data chunk's stated size; -1: the bytes given
    std::int64_t byteRate = -1;          // -1: the rate times the block size
    std::int64_t blockAlign = -1;        // -1: the channels times the bytes of a sample
};

/** The 16 bytes of a WAV format chunk's body made from the header's fields. */
juce::MemoryBlock wavFormatBody (const WavHeader& header);

/** One chunk of a hand-built RIFF or FORM file: its four-character id, its bytes and the size
    its header states (-1: the size of its bytes). Chunks are padded to an even size. */
struct Chunk
{
    std::string id;
    juce::MemoryBlock bytes;
    std::int64_t statedSize = -1;
};

/** "RIFF" (or "RF64"), the file's size, the form type and the chunks, sizes little-endian. */
juce::MemoryBlock makeRiffFile (const std::vector<Chunk>& chunks, const char* fileId = "RIFF", const char* form = "WAVE");

/** "FORM", the file's size, the form type ("AIFF" or "AIFC") and the chunks, sizes big-endian. */
juce::MemoryBlock makeFormFile (const std::vector<Chunk>& chunks, const char* form = "AIFF");

/** The body of an AIFF common chunk: channels, frames, bits and the rate as an 80-bit float
    (the exponent may be given outright); with a compression type ("sowt", "fl32", ...) the
    AIFF-C form, the type followed by an empty name. */
juce::MemoryBlock aiffCommonBody (std::uint16_t channels, std::uint32_t frames, std::uint16_t bits, std::uint32_t rate,
                                  const char* compression = nullptr, int exponent = -1);

/** A stream over bytes in memory, or over a file, that counts the bytes read from it. */
class CountingInputStream final : public juce::InputStream
{
public:
    explicit CountingInputStream (const juce::MemoryBlock& bytes)
        : inner (std::make_unique<juce::MemoryInputStream> (bytes, true)) {}
    explicit CountingInputStream (const juce::File& file)
        : inner (std::make_unique<juce::FileInputStream> (file)) {}

    juce::int64 getTotalLength() override                 { return inner->getTotalLength(); }
    bool isExhausted() override                           { return inner->isExhausted(); }
    juce::int64 getPosition() override                    { return inner->getPosition(); }
    bool setPosition (juce::int64 position) override      { return inner->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto got = inner->read (destination, bytes);
        bytesRead += std::max (got, 0);
        return got;
    }

    juce::int64 bytesRead = 0;

private:
    std::unique_ptr<juce::InputStream> inner;
};

juce::MemoryBlock makeWav (const WavHeader& header, const juce::MemoryBlock& sampleBytes);

/** An RF64 WAV whose ds64 chunk states dataLength bytes of 16-bit stereo data. */
juce::MemoryBlock makeRf64Wav (std::uint32_t sampleRate, std::uint64_t dataLength, const juce::MemoryBlock& sampleBytes);

/** The bytes of a file, and writing bytes to a file. */
juce::MemoryBlock fileBytes (const juce::File& file);
bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes);

/** A file of `size` bytes that holds the given pieces at their positions and reads as zeros
    elsewhere, without those zeros taking room on the disk: a header that claims a large file. */
struct Piece
{
    std::int64_t position;
    juce::MemoryBlock bytes;
};

bool writeSparseFile (const juce::File& file, std::int64_t size, const std::vector<Piece>& pieces);

/** One member of a hand-built ZIP archive. */
struct ZipMember
{
    std::string name;
    juce::MemoryBlock data;
    bool deflate = true;
};

/** A hand-built ZIP archive, with where its parts lie so that tests can patch them. */
struct BuiltZip
{
    juce::MemoryBlock bytes;
    std::vector<std::int64_t> localHeaders;     // position of each member's local header
    std::vector<std::int64_t> directoryRecords; // position of each member's central record
    std::int64_t directoryStart = 0;
    std::int64_t endRecord = 0;                 // position of the end-of-central-directory record
};

/** prefix, the members (local header and data each), the central directory, the end record and
    the comment. Offsets in the archive count from its first local header, as in a ZIP file
    appended to other data. */
BuiltZip buildZip (const std::vector<ZipMember>& members, const juce::MemoryBlock& prefix = {},
                   const std::string& comment = {});

/** Raw deflate of the bytes (no zlib or gzip header). */
juce::MemoryBlock deflateBytes (const juce::MemoryBlock& data);

/** Raw deflate of `before` followed by `count` zero bytes, made in pieces. */
juce::MemoryBlock deflateZeros (std::int64_t count, const juce::MemoryBlock& before = {});

void patchU16 (juce::MemoryBlock& bytes, std::int64_t position, std::uint32_t value);
void patchU32 (juce::MemoryBlock& bytes, std::int64_t position, std::uint32_t value);

/** Where the four-character chunk tag first stands in a file's bytes, or -1. */
std::int64_t findTag (const juce::MemoryBlock& bytes, const char* tag);

/** The process's peak resident memory in bytes since the last reset (Linux), or -1. */
std::int64_t peakResidentBytes();
/** Resets the peak; false when the system does not allow it. */
bool resetPeakResidentBytes();

/** The most memory a piece of code held, in the program's own bytes: the growth of the process's
    peak resident memory since the watch was made, divided by what this build keeps resident for
    each byte the program writes. That is about one byte in a plain build and several under
    ThreadSanitizer, which keeps shadow memory beside every byte written. The watch resets the
    peak when it is made; one watch at a time. */
class PeakMemoryWatch
{
public:
    PeakMemoryWatch();

    /** What was held at the peak since the watch was made, or -1 where the system does not let
        the peak be measured. */
    std::int64_t heldBytes() const;

private:
    double residentPerByte = 1.0;
    std::int64_t before = -1;
};
} // namespace quarna::test
