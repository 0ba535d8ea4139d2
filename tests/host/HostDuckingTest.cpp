// Ducking through the built Quarna.vst3 in the headless VST3 host, with the side-chain bus
// enabled and a play head that moves at 120 BPM: the host feeds the dry clip to the main input
// and to the side chain, and the plug-in runs fully wet so the output is the reverb alone.

#include <gtest/gtest.h>

#include "support/HostRunner.h"
#include "support/TestHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <optional>

using quarna::test::runHost;

namespace
{
constexpr double rate = 48000.0;
constexpr int beat = 24000;   // samples per quarter note at 120 BPM

std::optional<juce::AudioBuffer<float>> render (const juce::File& folder, const juce::String& name, juce::StringArray settings,
                                                const juce::String& sideChainBus = "stereo")
{
    const auto file = folder.getChildFile (name + ".wav");
    juce::StringArray arguments { "--quiet", "--sidechain", sideChainBus, "--bpm", "120", "--playing",
                                  "--set", "mix=100", "--out", file.getFullPathName() };
    for (const auto& setting : settings)
        arguments.addArray ({ "--set", setting });

    const auto run = runHost (arguments);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.lines.contains ("finite: yes")) << run.output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return std::nullopt;

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

double rms (const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            sum += (double) audio.getSample (c, i) * audio.getSample (c, i);
    return std::sqrt (sum / (length * audio.getNumChannels()) + 1.0e-30);
}

int at (double seconds) { return (int) std::lround (seconds * rate); }
} // namespace

TEST (HostDucking, SideChainAndTempoGridDuckTheReverbInTheHost)
{
    const quarna::test::ScratchFolder folder;

    const auto plain = render (folder.get(), "plain", {});
    const auto sideChain = render (folder.get(), "sidechain", { "duckon=On", "ducking=100", "duckkey=Sidechain" });
    const auto tempo = render (folder.get(), "tempo", { "duckon=On", "ducking=100", "duckkey=Tempo",
                                                        "duckevery=1/4", "duckswell=100" });
    const auto withoutBus = render (folder.get(), "nobus", { "duckon=On", "ducking=100", "duckkey=Sidechain" }, "off");
    ASSERT_TRUE (plain && sideChain && tempo && withoutBus);
    ASSERT_EQ (plain->getNumSamples(), at (5.0));

    // While the clip plays into the side chain the reverb is held down ...
    for (double t : { 0.3, 0.8, 1.3, 1.7 })
        EXPECT_LT (rms (*sideChain, at (t), at (0.05)), 0.1 * rms (*plain, at (t), at (0.05))) << t;

    // ... and once the side chain has been quiet for the swell, the tail is back.
    EXPECT_GT (rms (*sideChain, at (3.0), at (0.5)), 0.7 * rms (*plain, at (3.0), at (0.5)));

    // The side chain is the key, not the input: without a side-chain bus the key is silent and
    // nothing ducks.
    for (double t : { 0.3, 1.7 })
        EXPECT_NEAR (rms (*withoutBus, at (t), at (0.05)), rms (*plain, at (t), at (0.05)), 0.02 * rms (*plain, at (t), at (0.05)));

    // On the tempo grid every beat of the moving play head dips the reverb, and between the
    // beats (the 100 ms swell is over) it sounds as without ducking.
    for (int b = 1; b <= 6; ++b)
    {
        const int onBeat = b * beat + 48;
        const int between = b * beat + beat / 2;
        EXPECT_LT (rms (*tempo, onBeat, 432), 0.4 * rms (*plain, onBeat, 432)) << "beat " << b;
        EXPECT_NEAR (rms (*tempo, between, 480), rms (*plain, between, 480), 0.02 * rms (*plain, between, 480)) << "beat " << b;
    }
}
