// Cost of one editor tick with the SHAPE tab showing live audio: drums with a held chord arrive in
// the processor's rings at 48 kHz (1600 samples per 33 ms tick, written straight into the rings
// as the audio thread would), the scope analyser reads them, the graph takes its live data, and
// the graph's panel is repainted at the window scale: the cached graph is blitted and the motion
// layer painted over it. The editor ticks every 33 ms, so a tick of t ms costs t / 33.3 of one
// core; the "cpu" counter is that share, in percent, at 30 ticks a second. Run it under xvfb-run
// on a machine without a display.
//
//   AnalyserStep        the analyser's tick alone (level dots, input frames with the onset
//                       detectors and the spectrogram, wet bands)
//   LinesTick/100, /200 analyser, graph update and repaint in the LINES view
//   MapTick/100, /200   the same in the MAP view

#include "CpuShare.h"
#include "framework/ui/Fonts.h"
#include "processor/PluginProcessor.h"
#include "processor/ReverbSettings.h"
#include "visualisers/ScopeAnalyser.h"
#include "visualisers/ShapeGraph.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int samplesPerTick = 1600;
constexpr double tickSeconds = samplesPerTick / rate;

struct Gui
{
    Gui() { fonts = studio::Fonts::Shared::getInstance(); }

    juce::ScopedJuceInitialiser_GUI juce;
    std::shared_ptr<studio::Fonts::Shared> fonts;
};

Gui& gui()
{
    static Gui instance;
    return instance;
}

/** Drums every 0.45 s over a held chord. */
float liveSignal (std::int64_t n)
{
    const auto period = (std::int64_t) (0.45 * rate);
    const auto m = n % period;
    const double t = (double) m / rate;
    const double body = std::sin (2.0 * 3.14159265358979 * 60.0 * t) * std::exp (-t / 0.12);
    std::uint32_t x = (std::uint32_t) n * 2654435761u;
    x ^= x >> 15;
    const double click = ((double) (x & 0xffff) / 32768.0 - 1.0) * std::exp (-t / 0.015);
    const double s = (double) n / rate;
    const double chord = std::sin (2.0 * 3.14159265358979 * 220.0 * s) + std::sin (2.0 * 3.14159265358979 * 330.0 * s);
    return (float) (0.4 * body + 0.2 * click + 0.03 * chord);
}

/** The processor's rings fed tick by tick, and the editor's analyser on them. */
struct LiveRings
{
    LiveRings()
    {
        processor->setRateAndBufferSizeDetails (rate, 512);
        processor->prepareToPlay (rate, 512);
        block.resize ((size_t) samplesPerTick);
        ones.assign ((size_t) samplesPerTick, 1.0f);
    }

    /** One tick of audio into the rings, then the clock moves on. */
    void play()
    {
        for (int i = 0; i < samplesPerTick; ++i)
            block[(size_t) i] = liveSignal (position + i);

        processor->inputRing.push (block.data(), samplesPerTick);

        for (int done = 0; done < samplesPerTick; done += 400)
            processor->wetMidRing.push (block.data() + done, 400);

        processor->duckingHistory.push (block.data(), block.data(), block.data(), ones.data(), samplesPerTick);
        position += samplesPerTick;
        now += tickSeconds;
    }

    std::unique_ptr<QuarnaAudioProcessor> processor = std::make_unique<QuarnaAudioProcessor>();
    ScopeAnalyser analyser { *processor };
    std::vector<float> block, ones;
    std::int64_t position = 0;
    double now = 100.0;
};

struct Tab
{
    Tab (ShapeGraph::View view, float windowScale)
        : image (juce::Image::ARGB, juce::roundToInt (700 * windowScale), juce::roundToInt (180 * windowScale), true, juce::SoftwareImageType()),
          scale (windowScale)
    {
        parent.setSize (700, 180);
        parent.addAndMakeVisible (graph);
        graph.setBounds (12, 8, 676, 164);
        EarlyEnvelopeCache cache;
        graph.setShape (makeTailShape (makeDefaultReverbSettings(), cache));
        graph.setView (view);
        paint();
    }

    /** The motion layer's area repainted as a window would: the parent, the cached graph and
        the layer over it. */
    void paint()
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (graph.motion.getBounds());
        parent.paintEntireComponent (g, false);
    }

    juce::Component parent;
    ShapeGraph graph;
    juce::Image image;
    float scale;
};

void AnalyserStep (benchmark::State& state)
{
    gui();
    LiveRings live;

    for (int i = 0; i < 200; ++i) // warm up: the detectors' histories and the spectrogram fill
    {
        live.play();
        live.analyser.update (live.now);
    }

    CpuShare cpu;

    for (auto _ : state)
    {
        state.PauseTiming();
        live.play();
        state.ResumeTiming();
        cpu.begin();
        live.analyser.update (live.now);
        benchmark::DoNotOptimize (live.analyser.onsets.size());
        cpu.end();
    }

    cpu.report (state);
}

void tick (benchmark::State& state, ShapeGraph::View view)
{
    gui();
    LiveRings live;
    Tab tab (view, (float) state.range (0) / 100.0f);

    for (int i = 0; i < 200; ++i)
    {
        live.play();
        live.analyser.update (live.now);
        tab.graph.update (live.now, live.analyser);
    }

    CpuShare cpu;

    for (auto _ : state)
    {
        state.PauseTiming();
        live.play();
        state.ResumeTiming();
        cpu.begin();
        live.analyser.update (live.now);
        tab.graph.update (live.now, live.analyser);
        tab.paint();
        benchmark::DoNotOptimize (tab.image.getPixelAt (300, 100));
        cpu.end();
    }

    cpu.report (state);
}

void LinesTick (benchmark::State& state) { tick (state, ShapeGraph::lines); }
void MapTick (benchmark::State& state)   { tick (state, ShapeGraph::map); }
} // namespace

BENCHMARK (AnalyserStep)->Unit (benchmark::kMillisecond);
BENCHMARK (LinesTick)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (MapTick)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
