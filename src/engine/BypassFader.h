#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/** The processor's smooth bypass.

    - Bypass changes crossfade the processed and the dry signal over 10 ms.
    - After bypass the engine keeps running on a faded-out input so that the tail rings out over
      the dry signal; once the output has stayed below 1e-5 for 0.2 s the engine stops.
    - When the host stops playback and "stopCutsTail" is on, the engine's output fades to silence
      over 10 ms, the engine is reset and the output fades back in.

    It carries the "bypass" parameter and the "stopCutsTail" option for the header bar and the
    settings panel. Everything but `stopCutsTail` belongs to the audio thread; prepare and reset
    run on the host's thread while no audio callback runs.
*/
class BypassFader
{
public:
    BypassFader() = default;

    /** Sizes the unit for a sample rate and the host's block size; ends with reset(). */
    void prepare (double sampleRate, int hostBlockSize);

    /** Straight to processing, or to stopped (dry, engine not run) while "bypass" is on. */
    void reset() noexcept;

    /** The host's playing flag, once per block in which the host gave a position; a stop after
        playing requests a tail cut while stopCutsTail is set.
    */
    void notePlayState (bool isPlaying) noexcept;

    /** One chunk of at most blockLength samples, in place. `bypassed` is the "bypass"
        parameter's state for this chunk. runEngine (chunk) runs the engine (and the analysis)
        on the chunk in place; resetEngine () clears the engine.
    */
    template <typename RunEngine, typename ResetEngine>
    void processChunk (juce::AudioBuffer<float>& chunk, bool bypassed, RunEngine&& runEngine, ResetEngine&& resetEngine)
    {
        switch (beginChunk (chunk, bypassed))
        {
            case Path::untouched:
                return;

            case Path::processing:
                if (resetPending)
                {
                    resetPending = false;
                    resetEngine();
                }
                runEngine (chunk);
                applyCutGain (chunk, chunkChannels);
                return;

            case Path::stopped:
                copyDelayedDry (chunk);
                return;

            case Path::mixing:
                if (tailDone)
                {
                    tailDone = false;
                    silentSamples = 0;
                    resetPending = false;
                    resetEngine();
                }

                fadeEngineInput (chunk);

                if (resetPending)
                {
                    resetPending = false;
                    resetEngine();
                }

                runEngine (chunk);
                applyCutGain (chunk, chunkChannels);
                addDelayedDryAndWatchTail (chunk, bypassed);
                return;
        }
    }

    /** The cut ramp on the engine's output: down to 0 while cutting, held at 0 until the engine
        has been reset, then back up to 1, each ramp over 10 ms.
    */
    void applyCutGain (juce::AudioBuffer<float>& chunk, int channels) noexcept;

    /** Whether prepare has sized the buffers for chunks of blockLength samples. */
    bool isPrepared() const noexcept;

    juce::AudioParameterBool* bypassParameter = nullptr;   // not owned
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
    int dryDelaySamples = 0;    // 0 or 1, set before prepare; at 0 the rings are not used
    float gain = 0.0f;          // 0 = processed, 1 = bypassed (dry)
    float gainStep = 0.01f;
    bool tailDone = false;
    int silentSamples = 0;
    int silenceLimit = 8820;

private:
    enum class Path { untouched, processing, stopped, mixing };

    Path beginChunk (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept;
    Path choosePath (bool bypassed) const noexcept;
    void copyDelayedDry (juce::AudioBuffer<float>& chunk) noexcept;
    void fadeEngineInput (juce::AudioBuffer<float>& chunk) noexcept;
    void addDelayedDryAndWatchTail (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept;

    // Of the chunk being processed.
    int chunkChannels = 0;
    float smallestDelayedGain = 1.0f;
    float largestDelayedGain = 0.0f;
};
