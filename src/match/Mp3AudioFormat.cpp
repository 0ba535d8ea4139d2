#include "match/Mp3AudioFormat.h"

#include "match/CodecReader.h"
#include "match/CodecSupport.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
/** The part of a stream that libmpg123 is shown: from the first MPEG frame to the end. The tags
    and junk before the frame are never handed to the decoder, so a tag of any size is never
    read (the decoder would load it whole), and the frame found is the one decoded. */
struct StreamFromFirstFrame
{
    juce::InputStream* stream = nullptr;
    juce::int64 firstFrame = 0;
};

// libmpg123 reads through these callbacks, so any seekable stream works (a file, or an entry of
// a clip archive held in memory). Its positions count from the first frame.
ssize_t readFromStream (void* handle, void* buffer, size_t bytes)
{
    const auto wanted = (int) std::min (bytes, (size_t) std::numeric_limits<int>::max());
    return static_cast<StreamFromFirstFrame*> (handle)->stream->read (buffer, wanted);
}

off_t seekStream (void* handle, off_t offset, int whence)
{
    auto& view = *static_cast<StreamFromFirstFrame*> (handle);
    auto& input = *view.stream;
    auto target = (juce::int64) offset;

    if (whence == SEEK_SET)
    {
        if (target < 0 || target > std::numeric_limits<juce::int64>::max() - view.firstFrame)
            return -1;

        target += view.firstFrame;
    }

    const auto before = input.getPosition();
    const auto reached = seekInputStream (input, target, whence);

    if (reached < 0)
        return -1;

    // Nothing before the first frame is the decoder's to see.
    if (reached < view.firstFrame)
    {
        input.setPosition (before);
        return -1;
    }

    return (off_t) (reached - view.firstFrame);
}

/** What the four bytes of an MPEG audio frame header say. */
struct FrameHeader
{
    int version = 0;       // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer = 0;         // 1 to 3
    int rateIndex = 0;
    int bitrateIndex = 0;  // 0 free format
    int bytes = 0;         // the frame's length, 0 for free format

    /** The fields that stay the same from frame to frame of one stream. */
    bool sameStream (const FrameHeader& other) const noexcept
    {
        return version == other.version && layer == other.layer && rateIndex == other.rateIndex
               && (bitrateIndex == 0) == (other.bitrateIndex == 0);
    }
};

/** The frame header at p, or false when the bytes are none: no sync, a reserved version, layer,
    bit rate or sample rate. */
bool parseFrameHeader (const unsigned char* p, FrameHeader& header) noexcept
{
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return false;

    header.version = (p[1] >> 3) & 3;
    header.layer = 4 - ((p[1] >> 1) & 3);
    header.bitrateIndex = p[2] >> 4;
    header.rateIndex = (p[2] >> 2) & 3;

    if (header.version == 1 || header.layer == 4 || header.bitrateIndex == 15 || header.rateIndex == 3)
        return false;

    static constexpr int kilobits[2][3][15] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },      // MPEG-1
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },        // MPEG-2 and 2.5
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } }
    };
    static constexpr int rates[3] = { 44100, 48000, 32000 };

    const bool mpeg1 = header.version == 3;
    const auto rate = rates[header.rateIndex] >> (mpeg1 ? 0 : header.version == 2 ? 1 : 2);
    const auto bitsPerSecond = 1000 * kilobits[mpeg1 ? 0 : 1][header.layer - 1][header.bitrateIndex];
    const auto padding = (p[2] >> 1) & 1;

    // A free-format frame's length is stated nowhere, whatever its padding bit says.
    if (header.bitrateIndex == 0)
        header.bytes = 0;
    else if (header.layer == 1)
        header.bytes = (12 * bitsPerSecond / rate + padding) * 4;
    else
        header.bytes = (header.layer == 3 && ! mpeg1 ? 72 : 144) * bitsPerSecond / rate + padding;

    return true;
}

/** Whether the frame whose header stands at `at` is followed where its length says: by the next
    frame's header, the stream's end or an ID3v1 tag. A free-format frame, whose length no header
    states, needs a header of the same stream within 8 kB. */
bool nextFrameFollows (juce::InputStream& input, juce::int64 at, juce::int64 total)
{
    constexpr int freeFormatSearch = 8192;
    unsigned char first[4];
    FrameHeader header;

    if (! input.setPosition (at) || input.read (first, 4) != 4 || ! parseFrameHeader (first, header))
        return false;

    const auto next = at + header.bytes;
    std::vector<unsigned char> after ((size_t) (header.bytes > 0 ? 4 : freeFormatSearch));

    if (! input.setPosition (header.bytes > 0 ? next : at + 4))
        return false;

    const auto got = input.read (after.data(), (int) after.size());

    if (header.bytes > 0)
    {
        // The stream may end with this frame, or with an ID3v1 tag after it.
        if (total >= 0 && next >= total)
            return next == total;

        FrameHeader following;

        if (got >= 3 && std::memcmp (after.data(), "TAG", 3) == 0)
            return true;

        return got == 4 && parseFrameHeader (after.data(), following) && following.sameStream (header);
    }

    for (int i = 0; i + 4 <= got; ++i)
    {
        FrameHeader following;

        if (parseFrameHeader (after.data() + i, following) && following.sameStream (header))
            return true;
    }

    return false;
}

// How far past the start (or the ID3v2 tags' end) the first frame of a stream may lie, and how
// many frames in a row, each where the one before ends, make it one: the first and three more,
// or as many as there are up to the stream's end (or its ID3v1 tag), two at least. In noise a
// header parses about once in 5,000 bytes, and one is followed by another of the same stream
// where its length says about once in several hundred million; a run of four is what frames make.
constexpr int resyncDistance = 4096;
constexpr int framesInARow = 4;

/** Whether `first`, the header at `at`, stating its length, begins a run of frames of one stream
    (framesInARow of them, or fewer that end the stream or meet its ID3v1 tag). */
bool framesFollow (juce::InputStream& input, juce::int64 at, const FrameHeader& first, juce::int64 total)
{
    constexpr int id3v1Bytes = 128;
    auto header = first;
    auto position = at;

    for (int frames = 1; frames < framesInARow; ++frames)
    {
        if (header.bytes <= 0)
            return false;

        position += header.bytes;

        if (total >= 0 && position >= total)
            return position == total && frames >= 2;

        unsigned char next[4];

        if (! input.setPosition (position) || input.read (next, 4) != 4)
            return false;

        if (std::memcmp (next, "TAG", 3) == 0)
            return frames >= 2 && total >= 0 && position + id3v1Bytes == total;

        if (! parseFrameHeader (next, header) || ! header.sameStream (first))
            return false;
    }

    return true;
}

// One MPEG frame holds at most 1152 samples per channel; a block of a few frames keeps the
// decoder's calls few.
constexpr int blockFrames = 4 * 1152;
constexpr int widestChannels = 2;

class Mp3Reader final : public CodecReader
{
public:
    /** Decodes the stream from its first frame, at firstFrame (Mp3AudioFormat::findFirstFrame). */
    Mp3Reader (juce::InputStream* stream, juce::int64 firstFrame)
        : CodecReader (stream, "MP3", DecodeFailure::readsAsSilence),
          view { stream, firstFrame }
    {
        handle = mpg123_new (nullptr, nullptr);

        if (handle == nullptr || ! configure() || mpg123_replace_reader_handle (handle, readFromStream, seekStream, nullptr) != MPG123_OK
            || ! stream->setPosition (firstFrame) || mpg123_open_handle (handle, &view) != MPG123_OK)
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

    StreamFromFirstFrame view;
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
    const auto firstFrame = sourceStream != nullptr ? findFirstFrame (*sourceStream) : -1;

    if (sourceStream != nullptr && firstFrame < 0)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    return openCodecReader<Mp3Reader> (sourceStream, deleteStreamIfOpeningFails, firstFrame);
}

juce::int64 Mp3AudioFormat::findFirstFrame (juce::InputStream& input)
{
    const auto before = input.getPosition();
    const auto total = input.getTotalLength();
    const auto start = skipId3Tags (input, before);
    juce::int64 found = -1;

    if (start >= 0)
    {
        found = nextFrameFollows (input, start, total) ? start : -1;

        // Decoders resync past a little junk at the start (a stream rip, a file cut in the middle
        // of a frame, zero bytes before the first frame): the first frame may lie a little past
        // the start when a run of frames follows it, each where the one before says.
        if (found < 0)
        {
            std::vector<unsigned char> window ((size_t) resyncDistance + 4);
            const auto got = input.setPosition (start) ? input.read (window.data(), (int) window.size()) : 0;

            for (int i = 1; i + 4 <= got && found < 0; ++i)
            {
                FrameHeader header;

                if (parseFrameHeader (window.data() + i, header) && framesFollow (input, start + i, header, total))
                    found = start + i;
            }
        }
    }

    input.setPosition (before);
    return found;
}
