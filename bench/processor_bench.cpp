// Cost of the whole audio callback (QuarnaAudioProcessor::processBlock of a prepared processor:
// settings, bypass fader, engine and analysis rings) per stereo frame at 48 kHz, beside
// juce::dsp::Reverb on the same input in the same host blocks. Every iteration runs 512 frames
// of input through the callback in host blocks of the case's length (the argument), with the
// processor prepared for that block length, as a host that plays with small buffers does. Read
// the "frame" counter (seconds per stereo frame); the ratios to the baseline are what matter:
//
//   JuceReverb/N      juce::dsp::Reverb on noise in blocks of N (the baseline)
//   Callback/N        the parameters' defaults, calm highs on, noise
//   CalmHighsOff/N    the same with calm highs off
//   Silence/N         silent input once the tail has died away and the engine sleeps
//   HostBlockRatio/N  blocks of N against blocks of 512, timed in turn (read its `ratio`)
//
// Run with --benchmark_repetitions=10 --benchmark_report_aggregates_only=true on a shared
// machine and compare medians.

#include "processor/PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int framesPerIteration = 512;
constexpr int inputIterations = 64;   // a few seconds of input, looped

const std::vector<float>& noiseInput()
{
    static const std::vector<float> input = []
    {
        std::mt19937 rng (17);
        std::uniform_real_distribution<float> dist (-0.25f, 0.25f);
        std::vector<float> x ((size_t) (2 * framesPerIteration * inputIterations));
        for (auto& v : x)
            v = dist (rng);
        return x;
    }();
    return input;
}

void setFrameCounter (benchmark::State& state)
{
    state.counters["frame"] = benchmark::Counter ((double) framesPerIteration,
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The host's side: one buffer of the host block length, refilled from the input before each
// block as a host hands over fresh audio.
struct HostBlocks
{
    explicit HostBlocks (int length) : blockLength (length), buffer (2, length)
    {
        noiseInput();   // made before the timed loop
    }

    // Copies the host block at `start` of this iteration's input (noise, or silence when
    // `silent`) into the buffer.
    void load (int start, bool silent)
    {
        if (silent)
        {
            // Written sample by sample, as a host's buffer is: never marked clear.
            for (int c = 0; c < 2; ++c)
                std::fill (buffer.getWritePointer (c), buffer.getWritePointer (c) + blockLength, 0.0f);
            return;
        }

        const auto& x = noiseInput();
        const auto offset = (size_t) (iteration % inputIterations) * 2 * framesPerIteration + (size_t) start;
        buffer.copyFrom (0, 0, x.data() + offset, blockLength);
        buffer.copyFrom (1, 0, x.data() + offset + framesPerIteration, blockLength);
    }

    int blockLength;
    juce::AudioBuffer<float> buffer;
    int iteration = 0;
};

struct CallbackCase
{
    explicit CallbackCase (int blockLength, bool calmHighs) : host (blockLength)
    {
        processor->setCalmHighs (calmHighs);
        processor->setRateAndBufferSizeDetails (sampleRate, blockLength);
        processor->prepareToPlay (sampleRate, blockLength);
    }

    // One iteration: 512 frames in host blocks.
    void runIteration (bool silent)
    {
        for (int start = 0; start < framesPerIteration; start += host.blockLength)
        {
            host.load (start, silent);
            processor->processBlock (host.buffer, midi);
            benchmark::DoNotOptimize (host.buffer.getReadPointer (0));
            benchmark::DoNotOptimize (host.buffer.getReadPointer (1));
        }

        ++host.iteration;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<QuarnaAudioProcessor> processor = std::make_unique<QuarnaAudioProcessor>();
    HostBlocks host;
    juce::MidiBuffer midi;
};

// The timed iterations are kept out of line so that a profiler can count them apart from the
// warm-up: valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*timed*' collects
// the instructions of the timed iterations only, and the calls of countIteration in its output
// say how many there were (512 frames each).
[[gnu::noinline]] void countIteration() noexcept
{
    asm volatile ("");
}

[[gnu::noinline]] void timedCallback (CallbackCase& c, bool silent)
{
    countIteration();
    c.runIteration (silent);
}

void runCallback (benchmark::State& state, bool calmHighs)
{
    CallbackCase c ((int) state.range (0), calmHighs);

    // A few seconds of input, so the lines are full and calm highs has engaged.
    for (int i = 0; i < 200; ++i)
        c.runIteration (false);

    for (auto _ : state)
        timedCallback (c, false);

    setFrameCounter (state);
}

void Callback (benchmark::State& state)     { runCallback (state, true); }
void CalmHighsOff (benchmark::State& state) { runCallback (state, false); }

double threadSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Host blocks of N frames against blocks of 512, in turn: every iteration runs 512 frames through
// one processor in blocks of N and then 512 through another in one block, each timed in this
// thread's processor time, so that both see the same moments of a shared machine (whose load
// still moves the figure: take the median of several runs). Counters: `ratio`, the
// median over the iterations of the one's time over the other's (the target: at most 1.25), and
// `small` and `large`, the medians of each per frame.
void HostBlockRatio (benchmark::State& state)
{
    CallbackCase small ((int) state.range (0), true), large (framesPerIteration, true);

    for (int i = 0; i < 200; ++i)
    {
        small.runIteration (false);
        large.runIteration (false);
    }

    std::vector<double> smallTimes, largeTimes, ratios;

    for (auto _ : state)
    {
        const double t0 = threadSeconds();
        timedCallback (small, false);
        const double t1 = threadSeconds();
        timedCallback (large, false);
        const double t2 = threadSeconds();

        smallTimes.push_back (t1 - t0);
        largeTimes.push_back (t2 - t1);
        ratios.push_back ((t1 - t0) / (t2 - t1));
    }

    const auto median = [] (std::vector<double>& v)
    {
        std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) (v.size() / 2), v.end());
        return v[v.size() / 2];
    };

    if (! ratios.empty())
    {
        state.counters["ratio"] = median (ratios);
        state.counters["small"] = median (smallTimes) / framesPerIteration;
        state.counters["large"] = median (largeTimes) / framesPerIteration;
    }
}

void Silence (benchmark::State& state)
{
    CallbackCase c ((int) state.range (0), true);

    for (int i = 0; i < 200; ++i)
        c.runIteration (false);

    // Let the tail die away until the engine sleeps.
    for (int i = 0; i < 2000 && ! c.processor->engine.idle; ++i)
        c.runIteration (true);

    for (auto _ : state)
        timedCallback (c, true);

    if (! c.processor->engine.idle)
        state.SkipWithError ("the engine did not fall idle");

    setFrameCounter (state);
}

[[gnu::noinline]] void timedJuceReverb (juce::dsp::Reverb& reverb, HostBlocks& host)
{
    countIteration();

    for (int start = 0; start < framesPerIteration; start += host.blockLength)
    {
        host.load (start, false);
        juce::dsp::AudioBlock<float> audio (host.buffer);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
        benchmark::DoNotOptimize (host.buffer.getReadPointer (0));
    }

    ++host.iteration;
}

void JuceReverb (benchmark::State& state)
{
    const int blockLength = (int) state.range (0);
    juce::dsp::Reverb reverb;
    reverb.prepare ({ sampleRate, (juce::uint32) blockLength, 2 });
    HostBlocks host (blockLength);

    for (auto _ : state)
        timedJuceReverb (reverb, host);

    setFrameCounter (state);
}

void hostBlockLengths (benchmark::internal::Benchmark* b)
{
    for (int length : { 32, 64, 128, 512 })
        b->Arg (length);
}
} // namespace

BENCHMARK (JuceReverb)->Apply (hostBlockLengths);
BENCHMARK (Callback)->Apply (hostBlockLengths);
BENCHMARK (CalmHighsOff)->Arg (512);
BENCHMARK (Silence)->Arg (32)->Arg (512);
BENCHMARK (HostBlockRatio)->Arg (32)->Arg (64)->Arg (128);

BENCHMARK_MAIN();
