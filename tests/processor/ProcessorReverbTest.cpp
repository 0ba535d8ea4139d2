/*
 * Sends a single unit impulse into both channels of a stereo processor prepared at 48 kHz and runs
 * 300 blocks of 512 samples through processBlock. It then sums the output energy in an early
 * window and a late window to show that the tail is finite, present and decaying.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

// The audio callback drives the engine with the block's settings: the plug-in reverberates.

TEST (ProcessorReverb, AnImpulseLeavesADecayingTail)
{
    QuarnaAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double energyFirst = 0.0, energyLate = 0.0;
    bool finite = true;

    // 300 blocks of 512 samples make 153600 samples, which is 3.2 s at 48000 Hz and so covers the
    // late window ending at 2.0 s.
    for (int block = 0; block < 300; ++block) // 3.2 s
    {
        buffer.clear();

        if (block == 0)
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                const float x = buffer.getSample (c, i);
                finite = finite && std::isfinite (x);
                // This is the sample's absolute time in seconds. For example, block 20 at sample 0
                // gives 10240 / 48000 ≈ 0.213 s, which falls in the early window.
                const double t = (block * 512 + i) / 48000.0;

                if (t >= 0.2 && t < 0.7)
                    energyFirst += (double) x * x;
                else if (t >= 1.5 && t < 2.0)
                    energyLate += (double) x * x;
            }
    }

    EXPECT_TRUE (finite);
    EXPECT_GT (energyFirst, 1e-4);          // the wet signal goes on long after the impulse
    EXPECT_GT (energyLate, 0.0);
    EXPECT_LT (energyLate, energyFirst);    // and decays
}
