#include "engine/BypassFader.h"

#include "engine/BlockScan.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float tailSilenceLevel = 1.0e-5f;
}

void BypassFader::prepare (double sampleRate, int hostBlockSize)
{
    blockLength = std::max (1, hostBlockSize);
    numChannels = 2;
    ringLength = blockLength + 2;

    // setSize and assign reallocate only when the size changes.
    dryRing.setSize (2, ringLength, false, false, true);
    delayedDry.setSize (2, blockLength, false, false, true);
    gainRing.assign ((size_t) ringLength, 0.0f);
    chunkGain.assign ((size_t) blockLength, 0.0f);
    delayedGain.assign ((size_t) blockLength, 0.0f);

    const double rate = std::isfinite (sampleRate) ? sampleRate : 0.0;
    gainStep = (float) (1.0 / std::max (rate * 10.0 * 0.001, 1.0));
    silenceLimit = (int) std::max (0L, std::lround (rate * 200.0 * 0.001));
    dryDelaySamples = dryDelaySamples < 0 ? 0 : std::min (dryDelaySamples, ringLength - blockLength - 1);

    reset();
}

void BypassFader::reset() noexcept
{
    // Cleared even when marked clear: the ring is written sample by sample, which the buffer's
    // clear flag does not see.
    dryRing.setNotClear();
    dryRing.clear();
    delayedDry.setNotClear();
    delayedDry.clear();
    writeIndex = 0;

    const bool bypassed = bypassParameter != nullptr && bypassParameter->get();
    gain = bypassed ? 1.0f : 0.0f;
    std::fill (gainRing.begin(), gainRing.end(), gain);
    tailDone = bypassed;

    silentSamples = 0;
    cutGain = 1.0f;
    cutting = false;
    resetPending = false;
    cutRequested = false;
}

void BypassFader::notePlayState (bool isPlaying) noexcept
{
    if (wasPlaying && ! isPlaying && stopCutsTail.load())
        cutRequested = true;

    wasPlaying = isPlaying;
}

bool BypassFader::isPrepared() const noexcept
{
    return (int) chunkGain.size() >= blockLength
        && (int) delayedGain.size() >= blockLength
        && (int) gainRing.size() >= ringLength
        && dryRing.getNumSamples() >= ringLength
        && delayedDry.getNumSamples() >= blockLength;
}

namespace
{
// Calls run (ringStart, chunkStart, length) for the one or two runs in which `n` consecutive
// ring positions from `ringStart` (wrapping at `ringLength`) meet the chunk's positions 0..n-1.
template <typename Run>
void forRingRuns (int ringStart, int n, int ringLength, Run&& run) noexcept
{
    const int first = std::min (n, ringLength - ringStart);
    run (ringStart, 0, first);

    if (first < n)
        run (0, first, n - first);
}
} // namespace

BypassFader::Path BypassFader::beginChunk (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept
{
    const int n = chunk.getNumSamples();

    // Before the first prepare, or with a chunk longer than prepared, leave the audio alone.
    if (n <= 0 || n > blockLength || ! isPrepared())
        return Path::untouched;

    chunkChannels = std::min (numChannels, chunk.getNumChannels());
    const float target = bypassed ? 1.0f : 0.0f;

    if (cutRequested)
    {
        cutRequested = false;
        if (! tailDone)
            cutting = true;
    }

    // The gain of each sample: one step towards the target per sample, or the same for the whole
    // chunk once it has arrived.
    const bool steady = gain == target;

    if (! steady)
    {
        for (int k = 0; k < n; ++k)
        {
            if (target > gain)
                gain = std::min (gain + gainStep, target);
            else if (target < gain)
                gain = std::max (gain - gainStep, target);

            chunkGain[(size_t) k] = gain;
        }
    }

    Path path;

    if (dryDelaySamples == 0)
    {
        // The dry path is not delayed: the delayed signal and gain are the chunk's own, and the
        // rings, which would hand back what was just written, are left out.
        if (steady)
        {
            largestDelayedGain = smallestDelayedGain = gain;
        }
        else
        {
            std::copy (chunkGain.begin(), chunkGain.begin() + n, delayedGain.begin());
            largestDelayedGain = largestValue (delayedGain.data(), n, 0.0f);
            smallestDelayedGain = smallestValue (delayedGain.data(), n, 1.0f);
        }

        path = choosePath (bypassed);

        // Only the paths that add or pass the dry signal read it and the gains; the engine has
        // not touched the chunk yet.
        if (path == Path::mixing || path == Path::stopped)
        {
            if (steady)
            {
                std::fill (chunkGain.begin(), chunkGain.begin() + n, gain);
                std::fill (delayedGain.begin(), delayedGain.begin() + n, gain);
            }

            for (int c = 0; c < chunkChannels; ++c)
                delayedDry.copyFrom (c, 0, chunk, c, 0, n);
        }

        return path;
    }

    if (steady)
        std::fill (chunkGain.begin(), chunkGain.begin() + n, gain);

    // The dry input and the gains into the rings, then both read back dryDelaySamples behind. A
    // chunk is shorter than the ring, so writing it whole before reading gives what writing and
    // reading sample by sample gives.
    forRingRuns (writeIndex, n, ringLength, [this, &chunk] (int r, int k, int length)
    {
        for (int c = 0; c < chunkChannels; ++c)
            dryRing.copyFrom (c, r, chunk, c, k, length);

        std::copy (chunkGain.begin() + k, chunkGain.begin() + k + length, gainRing.begin() + r);
    });

    int readOffset = writeIndex - dryDelaySamples;
    if (readOffset < 0)
        readOffset += ringLength;

    forRingRuns (readOffset, n, ringLength, [this] (int r, int k, int length)
    {
        std::copy (gainRing.begin() + r, gainRing.begin() + r + length, delayedGain.begin() + k);

        for (int c = 0; c < chunkChannels; ++c)
            delayedDry.copyFrom (c, k, dryRing, c, r, length);
    });

    largestDelayedGain = largestValue (delayedGain.data(), n, 0.0f);
    smallestDelayedGain = smallestValue (delayedGain.data(), n, 1.0f);
    writeIndex = (writeIndex + n) % ringLength;
    return choosePath (bypassed);
}

BypassFader::Path BypassFader::choosePath (bool bypassed) const noexcept
{
    if (! bypassed && gain == 0.0f && largestDelayedGain == 0.0f && ! tailDone)
        return Path::processing;

    if (bypassed && tailDone)
        return Path::stopped;

    return Path::mixing;
}

void BypassFader::copyDelayedDry (juce::AudioBuffer<float>& chunk) noexcept
{
    const int n = chunk.getNumSamples();

    for (int c = 0; c < chunkChannels; ++c)
    {
        if (delayedDry.hasBeenCleared())
            chunk.clear (c, 0, n);
        else
            chunk.copyFrom (c, 0, delayedDry, c, 0, n);
    }
}

void BypassFader::fadeEngineInput (juce::AudioBuffer<float>& chunk) noexcept
{
    const int n = chunk.getNumSamples();

    for (int c = 0; c < chunkChannels; ++c)
    {
        auto* data = chunk.getWritePointer (c);
        for (int k = 0; k < n; ++k)
            data[k] *= 1.0f - chunkGain[(size_t) k];
    }
}

void BypassFader::addDelayedDryAndWatchTail (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept
{
    const int n = chunk.getNumSamples();
    float peak = 0.0f;

    for (int c = 0; c < chunkChannels; ++c)
    {
        auto* data = chunk.getWritePointer (c);
        const auto* dry = delayedDry.getReadPointer (c);

        for (int k = 0; k < n; ++k)
        {
            peak = std::max (peak, std::abs (data[k]));
            data[k] += delayedGain[(size_t) k] * dry[k];
        }
    }

    // A NaN peak never counts as silent.
    if (bypassed && gain == 1.0f && smallestDelayedGain == 1.0f && peak < tailSilenceLevel)
    {
        silentSamples += n;
        if (silentSamples >= silenceLimit)
            tailDone = true;
    }
    else
    {
        silentSamples = 0;
    }
}

void BypassFader::applyCutGain (juce::AudioBuffer<float>& chunk, int channels) noexcept
{
    if (! cutting && cutGain == 1.0f)
        return;

    const int n = chunk.getNumSamples();
    channels = std::min (channels, chunk.getNumChannels());

    for (int k = 0; k < n; ++k)
    {
        if (cutting)
            cutGain = std::max (cutGain - gainStep, 0.0f);
        else if (! resetPending)
            cutGain = std::min (cutGain + gainStep, 1.0f);

        for (int c = 0; c < channels; ++c)
            chunk.getWritePointer (c)[k] *= cutGain;

        if (cutting && cutGain <= 0.0f)
        {
            cutting = false;
            resetPending = true;
        }
    }
}
