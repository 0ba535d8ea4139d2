#include "match/CodecSupport.h"

#include <algorithm>
#include <cstdio>
#include <limits>

juce::int64 seekInputStream (juce::InputStream& input, juce::int64 offset, int whence)
{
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

    return input.setPosition (target) ? target : -1;
}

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

void clearDestination (int* const* destChannels, int numDestChannels, int destOffset, int count)
{
    for (int channel = 0; channel < numDestChannels; ++channel)
        if (auto* dest = reinterpret_cast<float*> (destChannels[channel]))
            std::fill (dest + destOffset, dest + destOffset + count, 0.0f);
}
