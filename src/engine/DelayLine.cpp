#include "engine/DelayLine.h"

#include "engine/Float4.h"
#include "engine/RingPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void DelayLine::allocate (int length, int stagger)
{
    const int ringLength = ringLengthFor (length);
    storage.assign ((size_t) ringLength + ringSpareFloats, 0.0f);
    data = storage.data() + staggeredOffset (storage.data(), stagger);
    mask = ringLength - 1;
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    if (data != nullptr)
        std::fill (data, data + mask + 1, 0.0f);

    writeIndex = 0;
}

void DelayLine::writeBlock (const float* samples, int count) noexcept
{
    if (count <= 0)
        return;

    if (writeIndex + count <= mask + 1)
    {
        std::memcpy (data + writeIndex, samples, sizeof (float) * (size_t) count);
        writeIndex = (writeIndex + count) & mask;
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        data[writeIndex] = samples[i];
        writeIndex = (writeIndex + 1) & mask;
    }
}

QUARNA_AVX2_CLONES void DelayLine::readBlock (int start, float delay, int count, float* out) const noexcept
{
    // The delay is the same for the whole block, so every read shares one fraction and walks
    // a contiguous run: split the delay into whole samples and fraction once.
    const float whole = std::floor (delay);
    const auto wholeSamples = (int) whole;
    const float delayFraction = delay - whole;

    int first;
    float fraction;

    if (delayFraction > 0.0f)
    {
        first = (start & mask) - wholeSamples - 1;
        fraction = 1.0f - delayFraction;
    }
    else
    {
        first = (start & mask) - wholeSamples;
        fraction = 0.0f;
    }

    const int k0 = first & mask;

    if (k0 + count <= mask)
    {
        const float* x = data + k0;

        for (int i = 0; i < count; ++i)
            out[i] = x[i] + fraction * (x[i + 1] - x[i]);

        return;
    }

    for (int i = 0; i < count; ++i)
    {
        const float a = data[(k0 + i) & mask];
        const float b = data[(k0 + i + 1) & mask];
        out[i] = a + fraction * (b - a);
    }
}

float DelayLine::readLinear (float delay, int ahead) const noexcept
{
    const float whole = std::floor (delay);
    const auto wholeSamples = (int) whole;
    const float delayFraction = delay - whole;

    // p = writeIndex + ahead - delay; the interpolation runs from x[floor p] toward x[floor p + 1].
    const int position = writeIndex + ahead - wholeSamples;
    const float newer = data[position & mask];

    if (delayFraction <= 0.0f)
        return newer;

    const float older = data[(position - 1) & mask];
    return older + (1.0f - delayFraction) * (newer - older);
}

void DelayLine::addTap (int tap, float fraction, float gain, int count, float* out) const noexcept
{
    // Input sample n sits at writeIndex - count + n; the tap reads (tap - 1) behind it and
    // blends toward one further back.
    const int start = ((writeIndex - tap) & mask) - count + 1;

    if (start >= 1)
    {
        const float* x = data + start;

        for (int i = 0; i < count; ++i)
            out[i] += gain * (x[i] + fraction * (x[i - 1] - x[i]));

        return;
    }

    for (int i = 0; i < count; ++i)
    {
        const float a = data[(start + i) & mask];
        const float b = data[(start + i - 1) & mask];
        out[i] += gain * (a + fraction * (b - a));
    }
}
