#include "match/OpusAudioFormat.h"

#include "match/CodecReader.h"
#include "match/CodecSupport.h"

#include <opusfile.h>

#include <algorithm>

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

class OpusReader final : public CodecReader
{
public:
    explicit OpusReader (juce::InputStream* stream)
        : CodecReader (stream, "Opus", DecodeFailure::isAnError)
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

private:
    BlockResult decodeBlockAt (juce::int64 position) override
    {
        if (position >= lengthInSamples)
            return BlockResult::end;   // past the audio is silence, as at the end of the stream

        if (position != nextPosition)
        {
            if (op_pcm_seek (file, position) != 0)
                return BlockResult::failed;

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
                return BlockResult::failed;

            decodedChannels = std::max (1, op_channel_count (file, link));
            decodedStart = nextPosition;
            decodedCount = got;
            nextPosition += got;
            return got == 0 ? BlockResult::end : BlockResult::decoded;
        }

        return BlockResult::failed;
    }

    OggOpusFile* file = nullptr;

    JUCE_DECLARE_NON_COPYABLE (OpusReader)
};
} // namespace

OpusAudioFormat::OpusAudioFormat()
    : CodecFormat ("Opus", juce::StringArray (".opus", ".ogg"))
{
}

OpusAudioFormat::~OpusAudioFormat() = default;

juce::Array<int> OpusAudioFormat::getPossibleSampleRates()   { return { 48000 }; }

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                           bool deleteStreamIfOpeningFails)
{
    return openCodecReader<OpusReader> (sourceStream, deleteStreamIfOpeningFails);
}
