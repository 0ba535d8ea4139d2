/*
 * Decodes FLAC for the framework's reader interface through libFLAC's stream decoder, which reads
 * only through the callbacks below. Those callbacks work on the juce stream with every offset
 * counted from `origin`, the "fLaC" marker, which findStreamStart locates past any ID3v2 tags. The
 * constructor runs the decoder through the metadata and copies STREAMINFO into the reader's
 * fields. A reader that is left with a sample rate of 0 is dropped by openCodecReader. After that,
 * the base class asks decodeBlockAt for blocks, and writeCallback turns each frame into
 * interleaved floats, stamping where the frame starts and moving nextPosition past it.
 */
#include "match/FlacAudioFormat.h"

#include "match/CodecReader.h"
#include "match/CodecSupport.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// The format's own limits: a frame holds at most 65536 samples of at most 8 channels.
constexpr unsigned widestChannels = 8;
constexpr unsigned longestBlock = 65536;

class FlacReader final : public CodecReader
{
public:
    explicit FlacReader (juce::InputStream* stream)
        : CodecReader (stream, "FLAC", DecodeFailure::readsAsSilence)
    {
        // The decoder is shown the stream from its "fLaC" on: it would step over an ID3v2 tag
        // in front by reading it through, byte by byte, however large the tag says it is.
        const auto marker = FlacAudioFormat::findStreamStart (*input);
        // Without a marker, the decoder starts at the stream's current position, and the metadata
        // step below decides whether FLAC is there.
        origin = marker >= 0 ? marker : input->getPosition();

        // Each early return leaves sampleRate at 0, which is how openCodecReader knows to drop the
        // reader.
        if (! input->setPosition (origin))
            return;

        decoder = FLAC__stream_decoder_new();

        // `this` is the client data that every callback casts back to reach the stream and the
        // reader's fields.
        if (decoder == nullptr
            || FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                                 eofCallback, writeCallback, metadataCallback, errorCallback, this)
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return;

        // This reads every metadata block; foundStreamInfo is set only when metadataCallback
        // accepted a STREAMINFO with a usable rate and channel count.
        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! foundStreamInfo)
            return;

        sampleRate = streamRate;
        numChannels = streamChannels;
        lengthInSamples = streamLength;
        // A total of 0 means the length was not stated, and then decodeBlockAt does not bound its
        // seeks by lengthInSamples.
        lengthStated = streamLength > 0;
        // Every frame is delivered as float scaled into [-1, 1), whatever the integer width of the
        // source.
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    ~FlacReader() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

private:
    // Continues from where the decoder stands when position equals nextPosition, and seeks
    // otherwise. For example, after a 4096-sample frame decoded at 0, nextPosition is 4096, so a
    // request for 4096 simply decodes on. decodedCount is reset first so that a call that delivers
    // nothing reports 0 samples.
    BlockResult decodeBlockAt (juce::int64 position) override
    {
        decodedCount = 0;

        if (position != nextPosition)
        {
            if (position < 0 || (lengthStated && position >= lengthInSamples))
                return BlockResult::end;

            // A seek delivers the frame that holds the target, from the target on.
            nextPosition = position;

            // The seek can call writeCallback itself. Because nextPosition was set to the target
            // just before, that frame's decodedStart is the target.
            if (! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) position))
            {
                FLAC__stream_decoder_flush (decoder);
                // After a failed seek, -1 matches no valid request, so the next call seeks again
                // instead of trusting the decoder's place.
                nextPosition = -1;
                return BlockResult::failed;
            }

            // The seek already delivered the block that holds the target, so no further frame is
            // processed.
            if (decodedCount > 0)
                return BlockResult::decoded;
        }

        // Metadata blocks and skipped frames deliver no samples; a stream that keeps doing so
        // is given up.
        for (int attempts = 0; attempts < 64; ++attempts)
        {
            if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                return BlockResult::end;

            // Each call handles one frame or one metadata block; only a frame reaches
            // writeCallback and raises decodedCount.
            if (! FLAC__stream_decoder_process_single (decoder))
                return BlockResult::failed;

            if (decodedCount > 0)
                return BlockResult::decoded;
        }

        // Sixty-four calls in a row without a single sample are reported as a failure, not retried
        // forever.
        return BlockResult::failed;
    }

    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        auto& input = *static_cast<FlacReader*> (self)->input;
        // juce's read takes an int, so a larger request from the decoder is cut to the largest int
        // and a short read is reported.
        const auto wanted = (int) std::min (*bytes, (size_t) std::numeric_limits<int>::max());
        const auto got = input.read (buffer, wanted);

        if (got < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;

        *bytes = (size_t) got;
        // A read of 0 bytes is the stream's end; a negative count aborts decoding.
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
    {
        auto& reader = *static_cast<FlacReader*> (self);

        // The decoder's offsets start at the marker. The overflow test comes first so that origin
        // + offset cannot wrap, and seekInputStream then rejects a target past the end.
        if (offset > (FLAC__uint64) (std::numeric_limits<juce::int64>::max() - reader.origin)
            || seekInputStream (*reader.input, reader.origin + (juce::int64) offset, SEEK_SET) < 0)
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;

        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
    {
        // Reports the position relative to the marker, clamped at 0 when the stream stands before
        // it.
        auto& reader = *static_cast<FlacReader*> (self);
        *offset = (FLAC__uint64) std::max<juce::int64> (0, reader.input->getPosition() - reader.origin);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self)
    {
        auto& reader = *static_cast<FlacReader*> (self);
        const auto total = reader.input->getTotalLength();

        // This also catches a negative total, which is what juce gives for a stream of unknown
        // length.
        if (total < reader.origin)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;

        *length = (FLAC__uint64) (total - reader.origin);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* self)
    {
        return static_cast<FlacReader*> (self)->input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* self)
    {
        auto& reader = *static_cast<FlacReader*> (self);
        const auto channels = frame->header.channels;
        const auto samples = frame->header.blocksize;
        const auto bits = frame->header.bits_per_sample;

        // A frame outside the format's limits is refused here, before its size is used to resize
        // the buffer.
        if (channels < 1 || channels > widestChannels || samples > longestBlock || bits < 1 || bits > 32)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

        // Integers of `bits` bits scale to [-1, 1) by a power of two: exact, and no shift of a
        // negative number.
        const auto scale = (float) std::ldexp (1.0, 1 - (int) bits);
        // The buffer is interleaved: sample i of channel c sits at i * channels + c, so in stereo
        // sample 3 of the right channel is element 7.
        reader.decoded.resize ((size_t) samples * channels);

        // With 16 bits the scale is 2^-15, so -32768 becomes exactly -1.0 and 32767 becomes about
        // 0.99997.
        for (unsigned channel = 0; channel < channels; ++channel)
            for (unsigned i = 0; i < samples; ++i)
                reader.decoded[(size_t) i * channels + channel] = (float) buffer[channel][i] * scale;

        reader.decodedChannels = (int) channels;
        // The frame is stamped with the position the reader expected, then nextPosition moves past
        // its samples for the next frame.
        reader.decodedStart = reader.nextPosition;
        reader.decodedCount = (int) samples;
        reader.nextPosition += samples;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
    {
        // Every other metadata type is ignored.
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& reader = *static_cast<FlacReader*> (self);
        const auto& info = metadata->data.stream_info;

        // A length of 0 is no length: the stream was written as it came (the format allows it),
        // and is read to its end.
        if (info.sample_rate == 0 || info.channels < 1 || info.channels > widestChannels
            || info.total_samples > (FLAC__uint64) std::numeric_limits<juce::int64>::max())
            return;

        // A total larger than juce::int64 can hold was refused above, so this cast cannot
        // overflow.
        reader.foundStreamInfo = true;
        reader.streamRate = (double) info.sample_rate;
        reader.streamChannels = info.channels;
        reader.streamLength = (juce::int64) info.total_samples;
    }

    // Errors are only reported here; decoding carries on, and the outcome shows in decodeBlockAt's
    // loop.
    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
    {
        // A damaged frame is skipped; the decoder looks for the next one by itself.
    }

    // Owned by the reader, which deletes it in the destructor; it stays null when creation fails.
    FLAC__StreamDecoder* decoder = nullptr;
    juce::int64 origin = 0;     // where the decoder's stream begins: its "fLaC"
    bool foundStreamInfo = false;
    double streamRate = 0.0;
    unsigned int streamChannels = 0;
    juce::int64 streamLength = 0;

    JUCE_DECLARE_NON_COPYABLE (FlacReader)
};
} // namespace

FlacAudioFormat::FlacAudioFormat()
    : CodecFormat ("FLAC", ".flac")
{
}

FlacAudioFormat::~FlacAudioFormat() = default;

// The standard rates offered for FLAC; the reader itself takes whatever rate STREAMINFO states.
juce::Array<int> FlacAudioFormat::getPossibleSampleRates()   { return { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000 }; }

juce::AudioFormatReader* FlacAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                           bool deleteStreamIfOpeningFails)
{
    // The reader's constructor takes only the stream.
    return openCodecReader<FlacReader> (sourceStream, deleteStreamIfOpeningFails);
}

juce::int64 FlacAudioFormat::findStreamStart (juce::InputStream& input)
{
    const auto before = input.getPosition();
    // skipId3Tags steps over tags by their header sizes, and -1 means a damaged or overlong tag,
    // so no marker is looked for.
    const auto start = skipId3Tags (input, before);
    unsigned char marker[4] = {};
    const bool found = start >= 0 && input.setPosition (start) && input.read (marker, 4) == 4
                       && std::memcmp (marker, "fLaC", 4) == 0;
    // The position is put back on every path, whether or not the marker was found.
    input.setPosition (before);
    return found ? start : -1;
}
