#include "engine/BypassFader.h"

void BypassFader::prepare (double sampleRate, int hostBlockSize)
{
    blockLength = std::max (1, hostBlockSize);
    numChannels = 2;
    ringLength = blockLength + 2;

    dryRing.setSize (2, ringLength);
    delayedDry.setSize (2, blockLength);
    gainRing.assign ((size_t) ringLength, 0.0f);
    chunkGain.assign ((size_t) blockLength, 0.0f);
    delayedGain.assign ((size_t) blockLength, 0.0f);

    gainStep = (float) (1.0 / std::max (sampleRate * 10.0 * 0.001, 1.0));
    silenceLimit = (int) std::lround (sampleRate * 200.0 * 0.001);
    dryDelaySamples = dryDelaySamples < 0 ? 0 : std::min (dryDelaySamples, ringLength - blockLength - 1);

    reset();
}

void BypassFader::reset()
{
    dryRing.clear();
    delayedDry.clear();
    writeIndex = 0;

    const auto bypassed = bypassParameter != nullptr && bypassParameter->get();
    gain = bypassed ? 1.0f : 0.0f;
    std::fill (gainRing.begin(), gainRing.end(), gain);
    tailDone = bypassed;

    silentSamples = 0;
    cutGain = 1.0f;
    cutting = false;
    resetPending = false;
    cutRequested = false;
}

void BypassFader::notePlayState (bool isPlaying)
{
    if (wasPlaying && ! isPlaying && stopCutsTail.load())
        cutRequested = true;

    wasPlaying = isPlaying;
}

void BypassFader::applyCutGain (juce::AudioBuffer<float>& chunk, int channelsToUse)
{
    if (! cutting && cutGain == 1.0f)
        return;

    for (int k = 0; k < chunk.getNumSamples(); ++k)
    {
        if (cutting)
            cutGain = std::max (cutGain - gainStep, 0.0f);
        else if (! resetPending)
            cutGain = std::min (cutGain + gainStep, 1.0f);

        for (int c = 0; c < channelsToUse; ++c)
            chunk.getWritePointer (c)[k] *= cutGain;

        if (cutting && cutGain == 0.0f)
        {
            cutting = false;
            resetPending = true;
        }
    }
}
