#include "match/Mp3AudioFormat.h"

#include "match/CodecReader.h"
#include "match/CodecSupport.h"

#include <mpg123.h>

#include <algorithm>
#include <limits>

namespace
{
// libmpg123 reads through these callbacks, so any seekable stream works (a file, or an entry of
// a clip archive held in memory).
ssize_t readFromStream (void* stream, void* buffer, size_t bytes)
{
    const auto wanted = (int) std::min (bytes, (size_t) std::numeric_limits<int>::max());
    return static_cast<juce::InputStream*> (stream)->read (buffer, wanted);
}

off_t seekStream (void* stream, off_t offset, int whence)
{
    return (off_t) seekInputStream (*static_cast<juce::InputStream*> (stream), offset, whence);
}

// One MPEG frame holds at most 1152 samples per channel; a block of a few frames keeps the
// decoder's calls few.
constexpr int blockFrames = 4 * 1152;
constexpr int widestChannels = 2;

class Mp3Reader final : public CodecReader
{
public:
    explicit Mp3Reader (juce::InputStream* stream)
        : CodecReader (stream, "MP3", DecodeFailure::readsAsSilence)
    {
        handle = mpg123_new (nullptr, nullptr);

        if (handle == nullptr || ! configure() || mpg123_replace_reader_handle (handle, readFromStream, seekStream, nullptr) != MPG123_OK
            || mpg123_open_handle (handle, stream) != MPG123_OK)
            return;

        long rate = 0;
        int channels = 0;
        int encoding = 0;

        if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
            || encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > widestChannels || rate <= 0)
            return;

        // Without a header that states it, the length is only known by walking every frame.
        if (mpg123_scan (handle) != MPG123_OK)
            return;

        const auto total = mpg123_length (handle);

        if (total <= 0 || mpg123_seek (handle, 0, SEEK_SET) != 0)
            return;

        decoded.resize ((size_t) blockFrames * (size_t) widestChannels);
        decodedChannels = channels;
        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        lengthInSamples = (juce::int64) total;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    ~Mp3Reader() override
    {
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }

private:
    bool configure()
    {
        if (mpg123_param (handle, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0) != MPG123_OK
            || mpg123_format_none (handle) != MPG123_OK)
            return false;

        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates (&rates, &rateCount);

        for (size_t i = 0; i < rateCount; ++i)
            if (mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
                return false;

        return true;
    }

    BlockResult decodeBlockAt (juce::int64 position) override
    {
        if (position != nextPosition)
        {
            if (mpg123_seek (handle, (off_t) position, SEEK_SET) != (off_t) position)
                return BlockResult::failed;

            nextPosition = position;
            ended = false;   // a seek back decodes again after the end was reached
        }

        if (ended)
            return BlockResult::end;

        for (;;)
        {
            size_t bytes = 0;
            const auto result = mpg123_read (handle, decoded.data(), decoded.size() * sizeof (float), &bytes);

            if (result == MPG123_NEW_FORMAT)
            {
                // A stream may switch between mono and stereo; the samples follow the new layout.
                long rate = 0;
                int channels = 0;
                int encoding = 0;

                if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
                    || encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > widestChannels)
                    return BlockResult::failed;

                decodedChannels = channels;

                if (bytes == 0)
                    continue;
            }
            else if (result == MPG123_DONE)
            {
                ended = true;
            }
            else if (result != MPG123_OK)
            {
                return BlockResult::failed;
            }

            decodedStart = nextPosition;
            decodedCount = (int) (bytes / (sizeof (float) * (size_t) decodedChannels));
            nextPosition += decodedCount;
            return decodedCount == 0 ? BlockResult::end : BlockResult::decoded;
        }
    }

    mpg123_handle* handle = nullptr;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (Mp3Reader)
};
} // namespace

Mp3AudioFormat::Mp3AudioFormat()
    : CodecFormat ("MP3", ".mp3")
{
}

Mp3AudioFormat::~Mp3AudioFormat() = default;

juce::Array<int> Mp3AudioFormat::getPossibleSampleRates()   { return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }; }

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                          bool deleteStreamIfOpeningFails)
{
    return openCodecReader<Mp3Reader> (sourceStream, deleteStreamIfOpeningFails);
}
