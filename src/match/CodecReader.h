#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** What the readers that wrap a system codec library (Opus, MP3, FLAC) share: they hold the
    block the library decoded last, serve reads from it, and ask for the block at the position a
    read needs when it lies elsewhere. A reader only decodes; this class copies, and silences
    what lies past the end of the stream or past data that no longer decodes.
*/
class CodecReader : public juce::AudioFormatReader
{
public:
    /** What a read makes of data that no longer decodes: silence, as at the end of the stream,
        or an error (the rest of the read is silenced and readSamples returns false).
    */
    enum class DecodeFailure
    {
        readsAsSilence,
        isAnError
    };

    CodecReader (juce::InputStream* stream, const juce::String& nameOfFormat, DecodeFailure whenDecodingFails);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) final;

    /** The earliest position at which a read ran into the end of the stream (-1 until one
        has). Read from the start on, it is where the audio ends: a header may promise more
        audio than the stream holds, and this is what it holds.
    */
    juce::int64 getAudioEnd() const noexcept { return audioEnd; }

    /** False for a stream whose header leaves its length unstated (a FLAC stream written as it
        was recorded): lengthInSamples is then 0, and the audio ends where reading finds its end.
    */
    bool statesLength() const noexcept { return lengthStated; }

protected:
    enum class BlockResult
    {
        decoded,   // the block now holds the position
        end,       // no audio from the position on
        failed     // the data there does not decode
    };

    /** Decodes the block that holds position into the fields below, seeking first when the
        decoder stands elsewhere (nextPosition).
    */
    virtual BlockResult decodeBlockAt (juce::int64 position) = 0;

    std::vector<float> decoded;    // interleaved samples of the last decoded block
    int decodedChannels = 1;
    juce::int64 decodedStart = 0;
    int decodedCount = 0;
    juce::int64 nextPosition = 0;  // where the decoder stands
    bool lengthStated = true;

private:
    const DecodeFailure decodeFailure;
    juce::int64 audioEnd = -1;

    JUCE_DECLARE_NON_COPYABLE (CodecReader)
};
