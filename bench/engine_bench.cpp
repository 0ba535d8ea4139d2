// Cost of the reverb engine per stereo frame at 48 kHz in host blocks of 512 frames, beside
// juce::dsp::Reverb on the same input as the baseline. Every case copies its input block inside
// the timed loop (the same small cost for all). Read the "frame" counter (seconds per
// stereo frame) of each case; the ratios to the baseline are what matter.
//
//   Default       the parameters' defaults, calm highs on
//   CalmHighsOff  the same with calm highs off
//   Transient     defaults with a size crossfade, an attack crossfade and soft start running
//   Shaped        steady with an attack of 0.4 s and soft start at 0.5, as most of the match
//                 search's candidates run
//   FaintSoftStart  the same with soft start at 0.005: its all-passes are one or two samples
//                 long, where most of the soft start's work lies in the search of the long pair
//   Candidates    twelve settings drawn over the whole space the match search explores (each
//                 on an engine of its own, wet only, filters open), 32 blocks of each in turn
//   Silence       silent input after the tail has died away (the engine sleeps)

#include "engine/ReverbEngine.h"
#include "match/SearchTables.h"
#include "processor/PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int inputBlocks = 64; // a few seconds of input, looped

ReverbSettings defaultParameterSettings()
{
    static const ReverbSettings settings = []
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        QuarnaAudioProcessor processor;
        return processor.makeReverbSettings();
    }();
    return settings;
}

const std::vector<float>& noiseInput()
{
    static const std::vector<float> input = []
    {
        std::mt19937 rng (17);
        std::uniform_real_distribution<float> dist (-0.25f, 0.25f);
        std::vector<float> x ((size_t) (2 * blockSize * inputBlocks));
        for (auto& v : x)
            v = dist (rng);
        return x;
    }();
    return input;
}

void setFrameCounter (benchmark::State& state)
{
    state.counters["frame"] = benchmark::Counter ((double) blockSize,
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct EngineCase
{
    std::unique_ptr<ReverbEngine> engine = std::make_unique<ReverbEngine>();
    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
    int block = 0;

    explicit EngineCase (bool calmHighs)
    {
        engine->prepare (sampleRate);
        engine->calmHighsWanted = calmHighs;
    }

    void loadInput()
    {
        const auto& x = noiseInput();
        const auto offset = (size_t) (block % inputBlocks) * 2 * blockSize;
        std::copy (x.begin() + (long) offset, x.begin() + (long) offset + blockSize, left.begin());
        std::copy (x.begin() + (long) offset + blockSize, x.begin() + (long) offset + 2 * blockSize, right.begin());
        ++block;
    }

    void run (const ReverbSettings& settings)
    {
        applySettingsToEngine (*engine, settings);
        engine->process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    // A few seconds of input so the lines are full and calm highs has engaged.
    void warmUp (const ReverbSettings& settings)
    {
        for (int i = 0; i < 200; ++i)
        {
            loadInput();
            run (settings);
        }
    }
};

// The timed iterations are kept out of line so that a profiler can count them apart from the
// warm-up: valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*timed*' collects
// the instructions of the timed iterations only, and the calls of countIteration in its output
// say how many there were (512 frames each).
[[gnu::noinline]] void countIteration() noexcept
{
    asm volatile ("");
}

[[gnu::noinline]] void timedBlock (EngineCase& c, const ReverbSettings& settings)
{
    countIteration();
    c.loadInput();
    c.run (settings);
}

void engineSteady (benchmark::State& state, bool calmHighs)
{
    const auto settings = defaultParameterSettings();
    EngineCase c (calmHighs);
    c.warmUp (settings);

    for (auto _ : state)
        timedBlock (c, settings);

    setFrameCounter (state);
}

void Default (benchmark::State& state)      { engineSteady (state, true); }
void CalmHighsOff (benchmark::State& state) { engineSteady (state, false); }

void Transient (benchmark::State& state)
{
    // The size alternates every block, so its 60 ms crossfade always runs (a new change waits for
    // the running one); the attack alternates too, and soft start is on.
    auto settings = defaultParameterSettings();
    settings.softStart = 0.5f;
    EngineCase c (true);
    c.warmUp (settings);
    bool flip = false;

    for (auto _ : state)
    {
        flip = ! flip;
        settings.size = flip ? 0.4f : 0.8f;
        settings.attackSeconds = flip ? 0.1f : 0.2f;
        timedBlock (c, settings);
    }

    setFrameCounter (state);
}

void engineShaped (benchmark::State& state, float softStart)
{
    auto settings = defaultParameterSettings();
    settings.attackSeconds = 0.4f;
    settings.softStart = softStart;
    EngineCase c (true);
    c.warmUp (settings);

    for (auto _ : state)
        timedBlock (c, settings);

    setFrameCounter (state);
}

void Shaped (benchmark::State& state)         { engineShaped (state, 0.5f); }
void FaintSoftStart (benchmark::State& state) { engineShaped (state, 0.005f); }

// Settings as the match search's first stage renders them: every search dimension drawn uniformly
// over its range around the wet-only defaults with open filters.
std::vector<ReverbSettings> spreadCandidates (int count)
{
    auto base = makeDefaultReverbSettings();
    base.kind = 4;
    base.mix = 1.0f;
    base.lowCutHz = 20.0f;
    base.highCutHz = 20000.0f;

    std::mt19937 random (3);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<ReverbSettings> list;

    for (int k = 0; k < count; ++k)
    {
        std::vector<double> candidate (normaliseSettings (base).size());

        for (auto& x : candidate)
            x = unit (random);

        list.push_back (candidateToSettings (base, candidate));
    }

    return list;
}

void Candidates (benchmark::State& state)
{
    const auto list = spreadCandidates (12);
    std::vector<std::unique_ptr<EngineCase>> cases;

    for (const auto& settings : list)
    {
        cases.push_back (std::make_unique<EngineCase> (true));
        cases.back()->warmUp (settings);
    }

    // A render stays on one thread for many blocks: 32 blocks (a third of a second) of each.
    size_t block = 0;

    for (auto _ : state)
    {
        const size_t which = (block++ / 32) % list.size();
        timedBlock (*cases[which], list[which]);
    }

    setFrameCounter (state);
}

void Silence (benchmark::State& state)
{
    const auto settings = defaultParameterSettings();
    EngineCase c (true);
    c.warmUp (settings);

    // Let the tail die away until the engine sleeps.
    for (int i = 0; i < 2000 && ! c.engine->idle; ++i)
    {
        std::fill (c.left.begin(), c.left.end(), 0.0f);
        std::fill (c.right.begin(), c.right.end(), 0.0f);
        c.run (settings);
    }

    for (auto _ : state)
    {
        std::fill (c.left.begin(), c.left.end(), 0.0f);
        std::fill (c.right.begin(), c.right.end(), 0.0f);
        c.run (settings);
    }

    if (! c.engine->idle)
        state.SkipWithError ("the engine did not fall idle");

    setFrameCounter (state);
}

void JuceReverb (benchmark::State& state)
{
    juce::dsp::Reverb reverb;
    reverb.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    juce::AudioBuffer<float> buffer (2, blockSize);
    int block = 0;

    for (auto _ : state)
    {
        const auto& x = noiseInput();
        const auto offset = (size_t) (block++ % inputBlocks) * 2 * blockSize;
        buffer.copyFrom (0, 0, x.data() + offset, blockSize);
        buffer.copyFrom (1, 0, x.data() + offset + blockSize, blockSize);

        juce::dsp::AudioBlock<float> audio (buffer);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setFrameCounter (state);
}
} // namespace

BENCHMARK (JuceReverb);
BENCHMARK (Default);
BENCHMARK (CalmHighsOff);
BENCHMARK (Transient);
BENCHMARK (Shaped);
BENCHMARK (FaintSoftStart);
BENCHMARK (Candidates);
BENCHMARK (Silence);

BENCHMARK_MAIN();
