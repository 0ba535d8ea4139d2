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
