#include "engine/BypassFader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Stands in for the engine: a reverb whose output is `dry` times its input plus a tail that
// decays by `decay` per sample.
struct FakeReverb
{
    float dry = 0.0f;
    float decay = 0.999f;
    float tail[2] = {};
    int runs = 0;
    int resets = 0;

    void run (juce::AudioBuffer<float>& chunk)
    {
        ++runs;
        for (int c = 0; c < chunk.getNumChannels(); ++c)
        {
            auto* data = chunk.getWritePointer (c);
            for (int i = 0; i < chunk.getNumSamples(); ++i)
            {
                tail[c] = tail[c] * decay + 0.1f * data[i];
                data[i] = dry * data[i] + tail[c];
            }
        }
    }

    void reset()
    {
        ++resets;
        tail[0] = tail[1] = 0.0f;
    }
};

class BypassFaderTest : public ::testing::Test
{
protected:
    void prepare (double rate, int block)
    {
        fader.bypassParameter = &bypass;
        fader.prepare (rate, block);
    }

    void setBypass (bool on) { bypass.setValueNotifyingHost (on ? 1.0f : 0.0f); }

    // Processes `length` samples of `value` (both channels) in chunks of the prepared block
    // length and returns the left channel.
    std::vector<float> process (int length, float value = 1.0f)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> chunk (2, fader.blockLength);

        for (int done = 0; done < length; done += fader.blockLength)
        {
            const int n = std::min (fader.blockLength, length - done);
            chunk.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (chunk.getWritePointer (c), value, n);

            fader.processChunk (chunk, bypass.get(),
                                [this] (juce::AudioBuffer<float>& c) { reverb.run (c); },
                                [this] { reverb.reset(); });

            for (int i = 0; i < n; ++i)
                out.push_back (chunk.getSample (0, i));
        }
        return out;
    }

    juce::AudioParameterBool bypass { juce::ParameterID { "bypass", 1 }, "Bypass", false };
    BypassFader fader;
    FakeReverb reverb;
};
} // namespace

TEST_F (BypassFaderTest, PrepareSizesTheRampsAndTheSilenceWindow)
{
    prepare (44100.0, 256);
    EXPECT_FLOAT_EQ (fader.gainStep, 1.0f / 441.0f);
    EXPECT_EQ (fader.silenceLimit, 8820);
    EXPECT_EQ (fader.blockLength, 256);
    EXPECT_EQ (fader.ringLength, 258);

    prepare (48000.0, 0);
    EXPECT_EQ (fader.silenceLimit, 9600);
    EXPECT_EQ (fader.blockLength, 1);

    // Below 100 Hz both ramps take a single step.
    prepare (50.0, 16);
    EXPECT_EQ (fader.gainStep, 1.0f);
}

TEST_F (BypassFaderTest, ProcessingRunsTheEngineOnly)
{
    prepare (44100.0, 64);
    reverb.dry = 0.5f;
    reverb.decay = 0.0f;

    const auto out = process (128);
    EXPECT_EQ (reverb.runs, 2);
    EXPECT_FLOAT_EQ (out[5], 0.5f + 0.1f);
}

TEST_F (BypassFaderTest, BypassCrossfadesOverTenMilliseconds)
{
    prepare (44100.0, 100);
    reverb.dry = 0.5f;
    reverb.decay = 0.0f;   // no tail: the engine's output is 0.6 x its input

    process (100);
    setBypass (true);
    const auto out = process (600);

    // The engine's input fades out linearly while the dry signal fades in, both over 441 samples.
    for (int k : { 0, 100, 220, 440 })
    {
        const float g = std::min (1.0f, (float) (k + 1) / 441.0f);
        EXPECT_NEAR (out[(size_t) k], 0.6f * (1.0f - g) + g, 1.0e-4f) << k;
    }
    EXPECT_NEAR (out[599], 1.0f, 1.0e-6f);
}

// With the dry path delayed by a sample, the dry signal and its gain both arrive one sample
// late, across chunk boundaries too, while the engine's input fades with the current gain.
TEST_F (BypassFaderTest, ADelayedDryPathDelaysTheSignalAndItsGainAlike)
{
    fader.dryDelaySamples = 1;
    prepare (48000.0, 64);
    ASSERT_EQ (fader.dryDelaySamples, 1);
    reverb.dry = 0.0f;
    reverb.decay = 0.0f;   // the engine's output is 0.1 x its input
    setBypass (true);

    juce::AudioBuffer<float> chunk (2, 64);
    float previousInput = 0.0f, previousGain = 0.0f, gain = 0.0f;

    for (int block = 0; block < 3; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 64; ++k)
                chunk.setSample (c, k, (float) (64 * block + k + 1) * (c == 0 ? 0.01f : -0.02f));

        const auto input = chunk;
        fader.processChunk (chunk, true, [this] (juce::AudioBuffer<float>& c) { reverb.run (c); }, [this] { reverb.reset(); });

        for (int k = 0; k < 64; ++k)
        {
            gain = std::min (gain + fader.gainStep, 1.0f);
            const float x = input.getSample (0, k);
            const float expected = 0.1f * (x * (1.0f - gain)) + previousGain * previousInput;
            ASSERT_EQ (chunk.getSample (0, k), expected) << "block " << block << ", sample " << k;
            previousInput = x;
            previousGain = gain;
        }
    }
}

TEST_F (BypassFaderTest, TailRingsOutThenTheEngineStops)
{
    prepare (44100.0, 441);
    reverb.decay = 0.99f;   // the tail falls below 1e-5 about 0.03 s after its input ends

    process (4410);
    setBypass (true);

    // While bypassed, the output is dry plus the tail that still decays.
    const auto ringing = process (1323);
    EXPECT_GT (ringing[500] - 1.0f, 1.0e-4f);
    EXPECT_FALSE (fader.tailDone);

    // The tail stays below 1e-5 for 0.2 s, counted in whole chunks, then the engine stops.
    process (44100);
    EXPECT_TRUE (fader.tailDone);
    const int runsWhenStopped = reverb.runs;
    const auto stopped = process (4410, 0.25f);
    EXPECT_EQ (reverb.runs, runsWhenStopped);
    for (float v : stopped)
        ASSERT_EQ (v, 0.25f);
}

TEST_F (BypassFaderTest, ALouderChunkRestartsTheSilenceCount)
{
    prepare (44100.0, 441);
    reverb.decay = 0.0f;
    reverb.dry = 0.0f;
    setBypass (true);
    fader.reset();
    setBypass (false);
    process (441);       // fades back in from stopped
    setBypass (true);
    process (882, 0.0f); // fade to bypass on silence

    // The fade's last chunk still held gains below 1; the count starts after it.
    process (441 * 10, 0.0f);
    EXPECT_EQ (fader.silentSamples, 441 * 11);
    EXPECT_FALSE (fader.tailDone);

    // A tail sample above 1e-5 in one chunk restarts the count.
    reverb.decay = 0.5f;
    reverb.tail[0] = 1.0e-3f;
    process (441, 0.0f);
    EXPECT_EQ (fader.silentSamples, 0);
    process (441 * 20, 0.0f);
    EXPECT_TRUE (fader.tailDone);
}

TEST_F (BypassFaderTest, BypassOffAfterTheTailStoppedStartsFromAResetEngine)
{
    prepare (44100.0, 441);
    reverb.dry = 1.0f;
    reverb.decay = 0.0f;
    setBypass (true);
    fader.reset();                      // a reset while bypassed goes straight to stopped
    EXPECT_TRUE (fader.tailDone);

    const auto dry = process (441, 0.5f);
    EXPECT_EQ (reverb.runs, 0);
    EXPECT_EQ (dry[0], 0.5f);

    reverb.tail[0] = 7.0f;              // stale state that must not come back
    setBypass (false);
    const auto out = process (882);
    EXPECT_EQ (reverb.resets, 1);
    EXPECT_FALSE (fader.tailDone);

    // Fading in over 441 samples: engine output x (1 - g) + dry x g with a fresh engine.
    EXPECT_NEAR (out[0], (1.0f + 0.1f) * (1.0f / 441.0f) + (440.0f / 441.0f), 1.0e-4f);
    EXPECT_NEAR (out[800], 1.1f, 1.0e-5f);
}

TEST_F (BypassFaderTest, BypassOffWhileTheTailRingsKeepsTheTail)
{
    prepare (44100.0, 441);
    reverb.decay = 0.9999f;
    process (4410);
    setBypass (true);
    process (882);
    EXPECT_FALSE (fader.tailDone);

    setBypass (false);
    process (882);
    EXPECT_EQ (reverb.resets, 0);
    EXPECT_GT (reverb.tail[0], 0.1f);
}

TEST_F (BypassFaderTest, StopCutsTheTailWhenAsked)
{
    prepare (44100.0, 1024);
    reverb.dry = 0.0f;
    reverb.decay = 0.9999f;
    fader.stopCutsTail = true;

    fader.notePlayState (true);
    process (4096);
    const float before = reverb.tail[0];
    ASSERT_GT (before, 0.1f);

    fader.notePlayState (false);
    const auto out = process (1024, 0.0f);

    // Down to silence over 441 samples, silent to the end of the chunk.
    EXPECT_LT (out[220], before * 0.55f);
    EXPECT_GT (out[220], before * 0.4f);
    for (int k = 441; k < 1024; ++k)
        ASSERT_EQ (out[(size_t) k], 0.0f) << k;
    EXPECT_TRUE (fader.resetPending);
    EXPECT_EQ (reverb.resets, 0);

    // The next chunk resets the engine first, then the gain climbs back over 441 samples.
    const auto after = process (1024, 1.0f);
    EXPECT_EQ (reverb.resets, 1);
    EXPECT_FALSE (fader.resetPending);
    EXPECT_NEAR (after[0], 0.1f * (1.0f / 441.0f), 1.0e-6f);
    EXPECT_EQ (fader.cutGain, 1.0f);

    // A second stop without a start in between asks for nothing.
    fader.notePlayState (false);
    process (1024);
    EXPECT_FALSE (fader.cutting);
    EXPECT_EQ (reverb.resets, 1);
}

TEST_F (BypassFaderTest, StopLeavesTheTailWhenNotAskedOrStopped)
{
    prepare (44100.0, 512);
    reverb.decay = 0.9999f;
    fader.stopCutsTail = false;

    fader.notePlayState (true);
    process (2048);
    fader.notePlayState (false);
    const auto out = process (512, 0.0f);
    EXPECT_GT (out[511], 0.1f);
    EXPECT_EQ (fader.cutGain, 1.0f);

    // While stopped (bypassed, engine off) a request is dropped.
    fader.stopCutsTail = true;
    setBypass (true);
    fader.reset();
    fader.notePlayState (true);
    process (512);
    fader.notePlayState (false);
    process (512);
    EXPECT_FALSE (fader.cutting);
    EXPECT_FALSE (fader.resetPending);
    EXPECT_EQ (reverb.resets, 0);
}

TEST_F (BypassFaderTest, LeavesAudioAloneBeforePrepare)
{
    fader.bypassParameter = &bypass;
    juce::AudioBuffer<float> chunk (2, 64);
    chunk.clear();
    chunk.setSample (0, 3, 0.5f);

    fader.processChunk (chunk, false, [this] (juce::AudioBuffer<float>& c) { reverb.run (c); }, [this] { reverb.reset(); });

    EXPECT_EQ (reverb.runs, 0);
    EXPECT_EQ (chunk.getSample (0, 3), 0.5f);
}
