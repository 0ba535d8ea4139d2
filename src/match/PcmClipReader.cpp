#include "match/PcmClipReader.h"

#include <algorithm>
#include <cstring>

namespace
{
// No clip has more channels than this; the frames allowed with them stay within 4 kB.
constexpr unsigned int mostChannels = 1024;
constexpr int largestFrameBytes = 4096;

// An RF64 file states its sizes in 64 bits. A length beyond 2^40 frames (twelve days at 1 MHz)
// is not a recording but a broken or hostile header, and no file has more bytes than that many
// frames of the largest size.
constexpr juce::uint64 longestPlausibleFrames = (juce::uint64) 1 << 40;
constexpr juce::uint64 largestPlausibleBytes = longestPlausibleFrames * (juce::uint64) largestFrameBytes;

// The walk reads chunk headers through a buffer of this size, and the reader takes frames in
// pieces of about as many bytes.
constexpr int bufferBytes = 1 << 16;

using Bytes = const juce::uint8*;

juce::uint32 littleEndian16 (Bytes p) noexcept { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8); }
juce::uint32 littleEndian32 (Bytes p) noexcept { return littleEndian16 (p) | (littleEndian16 (p + 2) << 16); }
juce::uint64 littleEndian64 (Bytes p) noexcept { return (juce::uint64) littleEndian32 (p) | ((juce::uint64) littleEndian32 (p + 4) << 32); }
juce::uint32 bigEndian16 (Bytes p) noexcept    { return ((juce::uint32) p[0] << 8) | (juce::uint32) p[1]; }
juce::uint32 bigEndian32 (Bytes p) noexcept    { return (bigEndian16 (p) << 16) | bigEndian16 (p + 2); }

bool isId (Bytes p, const char* id) noexcept { return std::memcmp (p, id, 4) == 0; }

bool readAt (juce::InputStream& in, juce::int64 position, void* destination, int bytes)
{
    return in.setPosition (position) && in.read (destination, bytes) == bytes;
}

/** Channels, bits and frame size as the reader can take them. */
bool plausibleFrame (unsigned int channels, unsigned int bits, bool floatingPoint) noexcept
{
    const bool bitsRead = floatingPoint ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    return bitsRead && channels >= 1 && channels <= mostChannels && (int) (channels * bits / 8) <= largestFrameBytes;
}

/** How many whole frames of the layout lie in `bytes`, the stated size of the audio, bounded by
    what the stream holds from the first frame on. */
juce::int64 framesIn (const PcmLayout& layout, juce::uint64 bytes, juce::int64 total) noexcept
{
    const auto held = (juce::uint64) std::max ((juce::int64) 0, total - layout.dataStart);
    return (juce::int64) (std::min (bytes, held) / (juce::uint64) layout.bytesPerFrame());
}

//==============================================================================
// The extensible format's sub-formats the reader takes: integer PCM (also as the ambisonic
// B-format variant) and IEEE floats, as stored (little-endian fields, then eight bytes).
constexpr juce::uint8 pcmSubFormat[16]       = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
constexpr juce::uint8 floatSubFormat[16]     = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
constexpr juce::uint8 ambisonicSubFormat[16] = { 1, 0, 0, 0, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0, 0, 0 };

/** A WAV format chunk of `size` bytes, whole within the file, into the layout. The byte rate is
    not read: nothing depends on it once the rate and block size are known. */
bool readWavFormat (juce::InputStream& in, juce::int64 body, juce::uint32 size, PcmLayout& layout)
{
    juce::uint8 chunk[40] = {};

    if (size < 16 || ! readAt (in, body, chunk, (int) std::min (size, (juce::uint32) sizeof (chunk))))
        return false;

    const auto tag = littleEndian16 (chunk);
    bool floatingPoint = false;

    if (tag == 3)
    {
        floatingPoint = true;
    }
    else if (tag == 0xfffe)
    {
        // The extensible header names its samples in a sub-format after 24 bytes.
        if (size < 40)
            return false;

        floatingPoint = std::memcmp (chunk + 24, floatSubFormat, 16) == 0;

        if (! floatingPoint && std::memcmp (chunk + 24, pcmSubFormat, 16) != 0
            && std::memcmp (chunk + 24, ambisonicSubFormat, 16) != 0)
            return false;
    }
    else if (tag != 1)
    {
        return false;
    }

    const auto channels = littleEndian16 (chunk + 2);
    const auto rate = littleEndian32 (chunk + 4);
    const auto blockAlign = littleEndian16 (chunk + 12);
    const auto bits = littleEndian16 (chunk + 14);

    // The frames are read where the block size says they lie: a block size that disagrees with
    // the channels and bits would make every frame after the first read from the wrong bytes.
    if (rate == 0 || ! plausibleFrame (channels, bits, floatingPoint) || blockAlign != channels * bits / 8)
        return false;

    layout.sampleRate = (double) rate;
    layout.channels = channels;
    layout.bitsPerSample = bits;
    layout.floatingPoint = floatingPoint;
    layout.littleEndian = true;
    layout.unsignedBytes = bits == 8;
    return true;
}

/** A RIFF or RF64 file from `start`, whose 12-byte header (read) names it WAVE. */
PcmLayout walkRiff (juce::InputStream& in, juce::int64 start, juce::int64 total, bool rf64, Bytes header)
{
    PcmLayout layout;
    auto position = start + 12;
    juce::uint64 statedEnd = 0;
    juce::uint64 rf64DataBytes = 0;

    if (rf64)
    {
        // The ds64 chunk comes first, with the file's, the audio's and the frame count's 64-bit
        // sizes; the 32-bit ones elsewhere say nothing.
        juce::uint8 ds64[32];

        if (! readAt (in, position, ds64, (int) sizeof (ds64)) || ! isId (ds64, "ds64"))
            return layout;

        const auto size = littleEndian32 (ds64 + 4);
        const auto fileBytes = littleEndian64 (ds64 + 8);
        rf64DataBytes = littleEndian64 (ds64 + 16);

        if (size < 28 || fileBytes > largestPlausibleBytes || rf64DataBytes > largestPlausibleBytes
            || littleEndian64 (ds64 + 24) > longestPlausibleFrames)
            return layout;

        statedEnd = (juce::uint64) start + 8 + fileBytes;
        position += 8 + (juce::int64) size + (size & 1);
    }
    else
    {
        statedEnd = (juce::uint64) start + 8 + littleEndian32 (header + 4);
    }

    // Chunks are walked within the size the header states, and within the file, until both the
    // format and the audio are found, in whichever order they come.
    const auto end = (juce::int64) std::min (statedEnd, (juce::uint64) total);
    bool haveFormat = false;
    juce::int64 audioBody = -1;
    juce::uint64 audioBytes = 0;

    while (position + 8 <= end)
    {
        juce::uint8 chunk[8];

        if (! readAt (in, position, chunk, 8))
            return {};

        const auto size = littleEndian32 (chunk + 4);
        const auto body = position + 8;
        juce::uint64 bodyBytes = size;

        if (isId (chunk, "data"))
        {
            // Two audio chunks before the format: which one holds the clip is not known.
            if (audioBody >= 0)
                return {};

            audioBody = body;
            audioBytes = rf64 ? rf64DataBytes : size;

            // After the format, the audio may state more than the file holds (a recording cut
            // short). Before it, the audio is stepped over to find the format, so it lies whole
            // within the file.
            if (haveFormat)
                break;

            bodyBytes = audioBytes;
        }

        // Any other chunk walked lies whole within the file.
        if ((juce::uint64) body + bodyBytes > (juce::uint64) end)
            return {};

        if (isId (chunk, "fmt "))
        {
            if (haveFormat || ! readWavFormat (in, body, size, layout))
                return {};

            haveFormat = true;
            layout.valid = true;

            if (audioBody >= 0)
                break;
        }

        position = body + (juce::int64) bodyBytes + (juce::int64) (bodyBytes & 1);   // chunks are padded to an even size
    }

    if (audioBody >= 0)
    {
        // Audio without a format is none this reader can read.
        if (! haveFormat)
            return {};

        layout.dataStart = audioBody;
        layout.frames = framesIn (layout, audioBytes, total);
    }

    return layout;   // a format without audio: valid, with no frames
}

//==============================================================================
/** An AIFF common chunk of `size` bytes, whole within the file, into the layout; the frame count
    it states goes to frames. */
bool readAiffCommon (juce::InputStream& in, juce::int64 body, juce::uint32 size, PcmLayout& layout)
{
    juce::uint8 chunk[22] = {};

    // 18 bytes, then in AIFF-C the compression type.
    if (size < 18 || (size > 18 && size < 22) || ! readAt (in, body, chunk, size > 18 ? 22 : 18))
        return false;

    const auto channels = bigEndian16 (chunk);
    const auto statedFrames = (juce::int32) bigEndian32 (chunk + 2);
    const auto bits = bigEndian16 (chunk + 6);
    bool floatingPoint = false;
    bool little = false;

    if (size > 18)
    {
        const auto* type = chunk + 18;

        if (isId (type, "sowt"))
            little = true;
        else if (isId (type, "fl32") || isId (type, "FL32"))
            floatingPoint = true;
        else if (! isId (type, "NONE") && ! isId (type, "twos"))
            return false;
    }

    // The rate, an 80-bit float, taken as the framework takes it: a whole number of hertz from
    // 2 up to 2^30 (exponents 16384 to 16412, the sign clear); anything else is no rate.
    const auto* rate = chunk + 8;
    const auto exponent = bigEndian16 (rate);

    if (exponent < 0x4000 || exponent > 0x401c)
        return false;

    const auto hertz = bigEndian32 (rate + 2) >> (16414 - exponent);

    if (hertz == 0 || ! plausibleFrame (channels, bits, floatingPoint))
        return false;

    layout.sampleRate = (double) hertz;
    layout.channels = channels;
    layout.bitsPerSample = bits;
    layout.floatingPoint = floatingPoint;
    layout.littleEndian = little;
    layout.unsignedBytes = false;
    layout.frames = std::max ((juce::int64) 0, (juce::int64) statedFrames);
    return true;
}

/** A FORM file from `start`, whose 12-byte header (read) names it AIFF or AIFF-C. */
PcmLayout walkForm (juce::InputStream& in, juce::int64 start, juce::int64 total, Bytes header)
{
    PcmLayout layout;
    layout.aiff = true;
    const auto end = (juce::int64) std::min ((juce::uint64) start + 8 + bigEndian32 (header + 4), (juce::uint64) total);
    auto position = start + 12;
    bool haveCommon = false;
    juce::int64 soundBody = -1;
    juce::uint32 soundBytes = 0;

    // Chunks come in any order: the walk goes on until both the common chunk and the sound data
    // are found.
    while (position + 8 <= end)
    {
        juce::uint8 chunk[8];

        if (! readAt (in, position, chunk, 8))
            return {};

        const auto size = bigEndian32 (chunk + 4);
        const auto body = position + 8;

        if (isId (chunk, "SSND"))
        {
            // Two sound data chunks before the common chunk: which one holds the clip is not known.
            if (soundBody >= 0)
                return {};

            soundBody = body;
            soundBytes = size;

            // After the common chunk, the sound data may state more than the file holds (a
            // recording cut short); before it, it is stepped over, so it lies whole within the file.
            if (haveCommon)
                break;
        }

        if (body + (juce::int64) size > end)
            return {};

        if (isId (chunk, "COMM"))
        {
            if (haveCommon || ! readAiffCommon (in, body, size, layout))
                return {};

            haveCommon = true;
            layout.valid = true;

            if (soundBody >= 0)
                break;
        }

        // Chunks start at even positions.
        position = body + (juce::int64) size;
        position += position & 1;
    }

    if (soundBody < 0)
    {
        layout.frames = 0;   // a common chunk without sound data: valid, with no frames
        return layout;
    }

    // The sound data starts with the offset of the first frame past its own 8 bytes.
    juce::uint8 offsetBytes[4];

    if (! haveCommon || ! readAt (in, soundBody, offsetBytes, 4))
        return {};

    const auto offset = bigEndian32 (offsetBytes);
    const auto statedBytes = (juce::uint64) soundBytes;
    const auto skipped = (juce::uint64) offset + 8;

    layout.dataStart = (juce::int64) std::min ((juce::uint64) soundBody + skipped, (juce::uint64) total);
    layout.frames = std::min (layout.frames, framesIn (layout, statedBytes > skipped ? statedBytes - skipped : 0, total));
    return layout;
}

} // namespace

//==============================================================================
PcmLayout PcmClipReader::readLayout (juce::InputStream& source)
{
    const auto start = source.getPosition();
    const auto total = source.getTotalLength();
    PcmLayout layout;

    if (start < 0 || total < 0)
        return layout;   // a stream of unknown length: nothing to bound the walk by

    {
        // Small reads of chunk headers, most of them near one another: through a buffer.
        juce::BufferedInputStream in (&source, bufferBytes, false);
        juce::uint8 header[12];

        if (readAt (in, start, header, 12))
        {
            if ((isId (header, "RIFF") || isId (header, "RF64")) && isId (header + 8, "WAVE"))
                layout = walkRiff (in, start, total, isId (header, "RF64"), header);
            else if (isId (header, "FORM") && (isId (header + 8, "AIFF") || isId (header + 8, "AIFC")))
                layout = walkForm (in, start, total, header);
        }
    }

    source.setPosition (start);
    return layout;
}

juce::AudioFormatReader* PcmClipReader::open (juce::InputStream* stream, bool deleteStreamIfOpeningFails, bool aiff)
{
    if (stream == nullptr)
        return nullptr;

    const auto layout = readLayout (*stream);

    if (layout.valid && layout.aiff == aiff)
        return new PcmClipReader (stream, layout);

    if (deleteStreamIfOpeningFails)
        delete stream;

    return nullptr;
}

PcmClipReader::PcmClipReader (juce::InputStream* stream, const PcmLayout& layoutToRead)
    : juce::AudioFormatReader (stream, layoutToRead.aiff ? "AIFF file" : "WAV file"),
      layout (layoutToRead)
{
    jassert (layout.valid);
    sampleRate = layout.sampleRate;
    numChannels = layout.channels;
    bitsPerSample = layout.bitsPerSample;
    usesFloatingPointData = layout.floatingPoint;
    lengthInSamples = layout.frames;

    const auto frameBytes = std::max (layout.bytesPerFrame(), 1);
    buffer.resize ((size_t) (std::max (bufferBytes / frameBytes, 1) * frameBytes));
}

bool PcmClipReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    const auto frameBytes = layout.bytesPerFrame();
    input->setPosition (layout.dataStart + startSampleInFile * frameBytes);

    for (auto offset = startOffsetInDestBuffer; numSamples > 0;)
    {
        const auto count = std::min (numSamples, (int) buffer.size() / frameBytes);
        const auto wanted = count * frameBytes;
        const auto got = std::max (input->read (buffer.data(), wanted), 0);

        if (got < wanted)
            std::fill (buffer.begin() + got, buffer.begin() + wanted, 0);

        convert (buffer.data(), destChannels, numDestChannels, offset, count);
        offset += count;
        numSamples -= count;
    }

    return true;
}

void PcmClipReader::convert (const char* source, int* const* destChannels, int numDestChannels, int destOffset, int frameCount) const
{
    if (layout.littleEndian)
        convertFrames<juce::AudioData::LittleEndian> (source, destChannels, numDestChannels, destOffset, frameCount);
    else
        convertFrames<juce::AudioData::BigEndian> (source, destChannels, numDestChannels, destOffset, frameCount);
}

template <typename Endianness>
void PcmClipReader::convertFrames (const char* source, int* const* dest, int numDest, int destOffset, int count) const
{
    using juce::AudioData;
    const auto channels = (int) layout.channels;

    // The framework's own conversions, as its WAV and AIFF readers use them.
    switch (layout.bitsPerSample)
    {
        case 8:
            if (layout.unsignedBytes)
                ReadHelper<AudioData::Int32, AudioData::UInt8, Endianness>::read (dest, destOffset, numDest, source, channels, count);
            else
                ReadHelper<AudioData::Int32, AudioData::Int8, Endianness>::read (dest, destOffset, numDest, source, channels, count);
            break;

        case 16: ReadHelper<AudioData::Int32, AudioData::Int16, Endianness>::read (dest, destOffset, numDest, source, channels, count); break;
        case 24: ReadHelper<AudioData::Int32, AudioData::Int24, Endianness>::read (dest, destOffset, numDest, source, channels, count); break;

        default:
            if (layout.floatingPoint)
                ReadHelper<AudioData::Float32, AudioData::Float32, Endianness>::read (dest, destOffset, numDest, source, channels, count);
            else
                ReadHelper<AudioData::Int32, AudioData::Int32, Endianness>::read (dest, destOffset, numDest, source, channels, count);
            break;
    }
}
