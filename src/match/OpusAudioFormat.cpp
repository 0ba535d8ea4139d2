#include "match/OpusAudioFormat.h"

#include <opusfile.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{
// libopusfile reads through these callbacks, so any seekable stream works (a file, or an entry
// of a clip archive held in memory).
int readFromStream (void* stream, unsigned char* buffer, int bytes)
{
    return static_cast<juce::InputStream*> (stream)->read (buffer, bytes);
}

int seekStream (void* stream, opus_int64 offset, int whence)
{
    auto& input = *static_cast<juce::InputStream*> (stream);
    juce::int64 base = 0;

    if (whence == SEEK_CUR)
        base = input.getPosition();
    else if (whence == SEEK_END)
        base = input.getTotalLength();
    else if (whence != SEEK_SET)
        return -1;

    if (base < 0 || (offset > 0 && base > std::numeric_limits<juce::int64>::max() - offset))
        return -1;

    const auto target = base + offset;
    const auto total = input.getTotalLength();

    if (target < 0 || (total >= 0 && target > total))
        return -1;

    return input.setPosition (target) ? 0 : -1;
}

opus_int64 tellStream (void* stream)
{
    return static_cast<juce::InputStream*> (stream)->getPosition();
}

const OpusFileCallbacks streamCallbacks { readFromStream, seekStream, tellStream, nullptr };

// The largest Opus packet decodes to 120 ms, 5760 samples per channel at 48 kHz.
constexpr int maxFrameSamples = 5760;

class OpusReader final : public juce::AudioFormatReader
{
public:
    explicit OpusReader (juce::InputStream* stream)
        : juce::AudioFormatReader (stream, "Opus")
    {
        int error = 0;
        file = op_open_callbacks (stream, &streamCallbacks, nullptr, 0, &error);

        if (file == nullptr)
            return;

        const auto total = op_pcm_total (file, -1);
        const auto firstLinkChannels = op_channel_count (file, 0);

        if (total < 0 || firstLinkChannels < 1)
            return;

        int widest = 0;

        for (int link = 0; link < op_link_count (file); ++link)
            widest = std::max (widest, op_channel_count (file, link));

        decoded.resize ((size_t) maxFrameSamples * (size_t) widest);
        sampleRate = 48000.0;
        numChannels = (unsigned int) firstLinkChannels;
        lengthInSamples = total;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    ~OpusReader() override
    {
        if (file != nullptr)
            op_free (file);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        auto position = startSampleInFile;
        auto offset = startOffsetInDestBuffer;
        auto remaining = numSamples;

        while (remaining > 0)
        {
            if (position >= decodedStart && position < decodedStart + decodedCount)
            {
                const auto from = (int) (position - decodedStart);
                const auto take = std::min (remaining, decodedCount - from);
                copyDecoded (destChannels, numDestChannels, offset, from, take);
                position += take;
                offset += take;
                remaining -= take;
                continue;
            }

            if (! decodeFrom (position))
            {
                clear (destChannels, numDestChannels, offset, remaining);
                return false;
            }

            if (decodedCount == 0)   // the end of the stream
            {
                clear (destChannels, numDestChannels, offset, remaining);
                return true;
            }
        }

        return true;
    }

private:
    bool decodeFrom (juce::int64 position)
    {
        if (position != nextPosition)
        {
            if (op_pcm_seek (file, position) != 0)
                return false;

            nextPosition = position;
        }

        // A gap in the data is reported once and decoding goes on after it; a stream that is
        // nothing but gaps is given up.
        for (int holes = 0; holes < 64; ++holes)
        {
            int link = -1;
            const auto got = op_read_float (file, decoded.data(), (int) decoded.size(), &link);

            if (got == OP_HOLE)
                continue;

            if (got < 0)
                return false;

            decodedChannels = std::max (1, op_channel_count (file, link));
            decodedStart = nextPosition;
            decodedCount = got;
            nextPosition += got;
            return true;
        }

        return false;
    }

    void copyDecoded (int* const* destChannels, int numDestChannels, int destOffset, int from, int count) const
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            auto* dest = reinterpret_cast<float*> (destChannels[channel]);

            if (dest == nullptr)
                continue;

            dest += destOffset;

            if (channel >= decodedChannels)
            {
                std::fill (dest, dest + count, 0.0f);
                continue;
            }

            const auto* source = decoded.data() + (size_t) from * (size_t) decodedChannels + (size_t) channel;

            for (int i = 0; i < count; ++i)
                dest[i] = source[(size_t) i * (size_t) decodedChannels];
        }
    }

    static void clear (int* const* destChannels, int numDestChannels, int destOffset, int count)
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (auto* dest = reinterpret_cast<float*> (destChannels[channel]))
                std::fill (dest + destOffset, dest + destOffset + count, 0.0f);
    }

    OggOpusFile* file = nullptr;
    std::vector<float> decoded;   // interleaved samples of the last decoded packet
    int decodedChannels = 1;
    juce::int64 decodedStart = 0;
    int decodedCount = 0;
    juce::int64 nextPosition = 0;  // where the decoder stands

    JUCE_DECLARE_NON_COPYABLE (OpusReader)
};
} // namespace

OpusAudioFormat::OpusAudioFormat()
    : juce::AudioFormat ("Opus", juce::StringArray (".opus", ".ogg"))
{
}

OpusAudioFormat::~OpusAudioFormat() = default;

juce::Array<int> OpusAudioFormat::getPossibleSampleRates()   { return { 48000 }; }
juce::Array<int> OpusAudioFormat::getPossibleBitDepths()     { return { 32 }; }
bool OpusAudioFormat::canDoStereo()                          { return true; }
bool OpusAudioFormat::canDoMono()                            { return true; }
bool OpusAudioFormat::isCompressed()                         { return true; }

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                           bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<OpusReader> (sourceStream);

    if (reader->sampleRate > 0)
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* OpusAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                           const juce::StringPairArray&, int)
{
    return nullptr;
}
