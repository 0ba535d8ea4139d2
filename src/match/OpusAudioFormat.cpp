#include "match/OpusAudioFormat.h"

#include "match/CodecSupport.h"

#include <opusfile.h>

#include <algorithm>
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
    return seekInputStream (*static_cast<juce::InputStream*> (stream), offset, whence) < 0 ? -1 : 0;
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
                copyInterleaved (decoded.data(), decodedChannels, from, take, destChannels, numDestChannels, offset);
                position += take;
                offset += take;
                remaining -= take;
                continue;
            }

            if (! decodeFrom (position))
            {
                clearDestination (destChannels, numDestChannels, offset, remaining);
                return false;
            }

            if (decodedCount == 0)   // the end of the stream
            {
                clearDestination (destChannels, numDestChannels, offset, remaining);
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
    return openCodecReader<OpusReader> (sourceStream, deleteStreamIfOpeningFails);
}

juce::AudioFormatWriter* OpusAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                           const juce::StringPairArray&, int)
{
    return nullptr;
}
