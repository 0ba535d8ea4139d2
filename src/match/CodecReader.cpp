#include "match/CodecReader.h"

#include <algorithm>

namespace
{
/** Copies count frames of interleaved float samples, starting at frame from, into a float
    reader's destination channels at destOffset. Destination channels the source lacks are
    silenced; null destination channels are skipped.
*/
void copyInterleaved (const float* interleaved, int sourceChannels, int from, int count,
                      int* const* destChannels, int numDestChannels, int destOffset)
{
    for (int channel = 0; channel < numDestChannels; ++channel)
    {
        auto* dest = reinterpret_cast<float*> (destChannels[channel]);

        if (dest == nullptr)
            continue;

        dest += destOffset;

        if (channel >= sourceChannels)
        {
            std::fill (dest, dest + count, 0.0f);
            continue;
        }

        const auto* source = interleaved + (size_t) from * (size_t) sourceChannels + (size_t) channel;

        for (int i = 0; i < count; ++i)
            dest[i] = source[(size_t) i * (size_t) sourceChannels];
    }
}

/** Silences count samples of every non-null destination channel from destOffset. */
void clearDestination (int* const* destChannels, int numDestChannels, int destOffset, int count)
{
    for (int channel = 0; channel < numDestChannels; ++channel)
        if (auto* dest = reinterpret_cast<float*> (destChannels[channel]))
            std::fill (dest + destOffset, dest + destOffset + count, 0.0f);
}
} // namespace

CodecReader::CodecReader (juce::InputStream* stream, const juce::String& nameOfFormat, DecodeFailure whenDecodingFails)
    : juce::AudioFormatReader (stream, nameOfFormat),
      decodeFailure (whenDecodingFails)
{
}

bool CodecReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                               juce::int64 startSampleInFile, int numSamples)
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

        const auto result = decodeBlockAt (position);

        if (result == BlockResult::decoded)
            continue;

        if (result == BlockResult::end && (audioEnd < 0 || position < audioEnd))
            audioEnd = position;

        // Past the end of the audio, or data that no longer decodes: the rest is silence.
        clearDestination (destChannels, numDestChannels, offset, remaining);
        return result == BlockResult::end || decodeFailure == DecodeFailure::readsAsSilence;
    }

    return true;
}
