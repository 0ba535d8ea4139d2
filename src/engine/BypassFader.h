#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/** The processor's bypass unit. It carries the "bypass" parameter and the "stopCutsTail"
    option for the header bar and the settings panel, and decides per chunk whether the engine
    runs.

    This version switches between the engine and the dry signal at once; the 10 ms crossfade
    and the tail ring-out after bypass live in the full unit.
*/
class BypassFader
{
public:
    BypassFader() = default;

    /** Sizes the unit for a sample rate and the host's block size; ends with reset(). */
    void prepare (double sampleRate, int hostBlockSize);

    /** Back to processing, or to stopped while the bypass parameter is on. */
    void reset();

    /** The host's playing flag, once per block; a stop after playing requests a tail cut
        while stopCutsTail is set.
    */
    void notePlayState (bool isPlaying);

    /** One chunk of at most blockLength samples, in place. runEngine (chunk) processes the
        chunk through the engine; resetEngine () clears the engine.
    */
    template <typename RunEngine, typename ResetEngine>
    void processChunk (juce::AudioBuffer<float>& chunk, bool bypassed, RunEngine&& runEngine, ResetEngine&& resetEngine)
    {
        if (cutRequested)
        {
            cutRequested = false;
            cutting = ! tailDone;
        }

        if (bypassed)
        {
            gain = 1.0f;
            tailDone = true;
            return;   // the chunk stays dry
        }

        if (tailDone || resetPending)
        {
            tailDone = false;
            resetPending = false;
            silentSamples = 0;
            resetEngine();
        }

        gain = 0.0f;
        runEngine (chunk);
        applyCutGain (chunk, std::min (numChannels, chunk.getNumChannels()));
    }

    /** The tail cut: ramps the engine's output down over 10 ms, holds it silent until the
        engine has been reset, then ramps it back up.
    */
    void applyCutGain (juce::AudioBuffer<float>& chunk, int channelsToUse);

    juce::AudioParameterBool* bypassParameter = nullptr;
    std::atomic<bool> stopCutsTail { false };
    bool wasPlaying = false;
    bool cutRequested = false;
    bool cutting = false;
    bool resetPending = false;
    float cutGain = 1.0f;
    juce::AudioBuffer<float> dryRing;
    juce::AudioBuffer<float> delayedDry;
    std::vector<float> gainRing;
    std::vector<float> chunkGain;
    std::vector<float> delayedGain;
    int numChannels = 2;
    int blockLength = 512;
    int ringLength = 1024;
    int writeIndex = 0;
    int dryDelaySamples = 0;
    float gain = 0.0f;
    float gainStep = 0.01f;
    bool tailDone = false;
    int silentSamples = 0;
    int silenceLimit = 8820;
};
