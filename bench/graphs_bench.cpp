// Cost of the live graphs of the EQ, MOTION & STEREO and DUCKING tabs: one 33 ms timer tick of a graph
// plus its paint into an image, at 100 % and 200 % of the design size, while a signal plays.
// Before every tick the processor renders the tick's 33 ms of audio (untimed), so each tick
// sees new samples and frames as it does in a live session.
//
//   EqCurve, StereoScope, PitchScope   one graph (argument: the scale in percent)
//   PitchScopeFrozen                   the pitch scope with the tail frozen (its longest walks)
//   AllThree                           the three together, each ticked and painted
//   EqTabShown, MotionTabShown         the three as the editor runs them with one of the two
//                                      tabs shown (hidden graphs tick but do not paint)
//   DuckingHistory                     the ducking history graph (its image scrolled and
//                                      extended by the new records)
//   DuckingHistoryRebuilt              the same with its image built afresh every tick
//   DuckingTabShown                    the history and the compact graph (level view) together
//
// Read the "cpu" counter: the share of one core, in percent, that the case takes at 30 ticks a
// second (printed with a time unit by the library; the number is the percentage). The budget
// for the three together at 100 % is 5 %. Run it under a display (xvfb-run) like the editor.

#include "CpuShare.h"
#include "GuiBenchmarkMain.h"

#include "framework/ui/Fonts.h"
#include "processor/PluginProcessor.h"
#include "visualisers/DuckingGraph.h"
#include "visualisers/EqCurve.h"
#include "visualisers/PitchScope.h"
#include "visualisers/StereoScope.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int tickSamples = 1584; // 33 ms
constexpr int block = 396;

/** A processor playing a chord with noise hits (the reverb's tail keeps every ring busy). */
struct LiveProcessor
{
    LiveProcessor()
    {
        processor->setRateAndBufferSizeDetails (sampleRate, 512);
        processor->prepareToPlay (sampleRate, 512);

        for (int i = 0; i < 60; ++i) // two seconds, so that the tail is built up
            playTick();
    }

    void playTick()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        for (int done = 0; done < tickSamples; done += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const double t = (double) (position + i) / sampleRate;
                double chord = 0.0;

                for (const double hz : { 220.0, 277.18, 329.63, 440.0 })
                    chord += 0.08 * std::sin (juce::MathConstants<double>::twoPi * hz * t);

                const bool hit = std::fmod (t, 0.5) < 0.05;
                buffer.setSample (0, i, (float) chord + (hit ? 0.3f * (2.0f * random.nextFloat() - 1.0f) : 0.0f));
                buffer.setSample (1, i, (float) (0.7 * chord) + (hit ? 0.3f * (2.0f * random.nextFloat() - 1.0f) : 0.0f));
            }

            processor->processBlock (buffer, midi);
            position += block;
        }

        now += (double) tickSamples / sampleRate;
    }

    std::shared_ptr<studio::Fonts::Shared> fonts = studio::Fonts::Shared::getInstance();
    std::unique_ptr<QuarnaAudioProcessor> processor = std::make_unique<QuarnaAudioProcessor>();
    juce::Random random { 5 };
    std::int64_t position = 0;
    double now = 0.0;
};

juce::Image makeCanvas (const juce::Component& graph, float scale)
{
    return juce::Image (juce::Image::ARGB, juce::roundToInt ((float) graph.getWidth() * scale),
                        juce::roundToInt ((float) graph.getHeight() * scale), true, juce::SoftwareImageType());
}

void paintInto (juce::Image& canvas, juce::Component& graph, float scale)
{
    juce::Graphics g (canvas);
    g.addTransform (juce::AffineTransform::scale (scale));
    graph.paintEntireComponent (g, false);
}

/** The graphs in the editor's bounds, and how one of them ticks. */
struct Graphs
{
    explicit Graphs (LiveProcessor& live)
        : eq (*live.processor), stereo (*live.processor), pitch (*live.processor)
    {
        eq.setSize (676, 172);
        stereo.setSize (256, 142);
        pitch.setSize (392, 142);
        pitch.clock = [&live] { return live.now; };
    }

    void tickEq (juce::Image& canvas, float scale)
    {
        // The curve's own timer: a repaint only when something changed (always, while live).
        if (eq.pollForChanges())
            paintInto (canvas, eq, scale);
    }

    void tickStereo (juce::Image& canvas, float scale)
    {
        stereo.timerCallback();
        paintInto (canvas, stereo, scale);
    }

    void tickPitch (juce::Image& canvas, float scale)
    {
        pitch.timerCallback();
        paintInto (canvas, pitch, scale);
    }

    EqCurve eq;
    StereoScope stereo;
    PitchScope pitch;
};

template <typename Tick>
void runTicks (benchmark::State& state, LiveProcessor& live, Tick&& tick)
{
    CpuShare cpu;

    for (auto _ : state)
    {
        state.PauseTiming();
        live.playTick();
        state.ResumeTiming();
        cpu.begin();
        tick();
        cpu.end();
    }

    cpu.report (state);
}

void EqCurveTick (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    LiveProcessor live;
    Graphs graphs (live);
    auto canvas = makeCanvas (graphs.eq, scale);
    runTicks (state, live, [&] { graphs.tickEq (canvas, scale); });
}

void StereoScopeTick (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    LiveProcessor live;
    Graphs graphs (live);
    auto canvas = makeCanvas (graphs.stereo, scale);
    runTicks (state, live, [&] { graphs.tickStereo (canvas, scale); });
}

void PitchScopeTick (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    LiveProcessor live;
    Graphs graphs (live);
    auto canvas = makeCanvas (graphs.pitch, scale);
    runTicks (state, live, [&] { graphs.tickPitch (canvas, scale); });
}

void AllThreeTick (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    LiveProcessor live;
    Graphs graphs (live);
    auto eqCanvas = makeCanvas (graphs.eq, scale);
    auto stereoCanvas = makeCanvas (graphs.stereo, scale);
    auto pitchCanvas = makeCanvas (graphs.pitch, scale);

    runTicks (state, live, [&]
    {
        graphs.tickEq (eqCanvas, scale);
        graphs.tickStereo (stereoCanvas, scale);
        graphs.tickPitch (pitchCanvas, scale);
    });
}

// What the editor really runs: only one of the two tabs is shown, and a hidden graph's repaint
// does nothing. The scopes keep analysing while hidden; the EQ curve only polls (its spectrum is
// computed in its paint).
void EqTabShownTick (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    LiveProcessor live;
    Graphs graphs (live);
    auto canvas = makeCanvas (graphs.eq, scale);

    runTicks (state, live, [&]
    {
        graphs.tickEq (canvas, scale);
        graphs.stereo.timerCallback();
        graphs.pitch.timerCallback();
    });
}

void MotionTabShownTick (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    LiveProcessor live;
    Graphs graphs (live);
    auto stereoCanvas = makeCanvas (graphs.stereo, scale);
    auto pitchCanvas = makeCanvas (graphs.pitch, scale);

    runTicks (state, live, [&]
    {
        benchmark::DoNotOptimize (graphs.eq.pollForChanges());
        graphs.tickStereo (stereoCanvas, scale);
        graphs.tickPitch (pitchCanvas, scale);
    });
}

// The pitch scope with the tail frozen: 15 of its 16 slices walk the whole 4 s.
void PitchScopeFrozenTick (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    LiveProcessor live;
    auto* freeze = live.processor->valueTreeState.getParameter ("freeze");
    freeze->setValueNotifyingHost (1.0f);
    Graphs graphs (live);
    auto canvas = makeCanvas (graphs.pitch, scale);
    runTicks (state, live, [&] { graphs.tickPitch (canvas, scale); });
}

/** Level ducking from the input, as on the DUCKING tab: the threshold line and the level view. */
void duckOnTheLevel (LiveProcessor& live)
{
    for (const auto& [id, value] : { std::pair { "duckon", 1.0f }, { "ducking", 1.0f }, { "duckfrom", 2.0f }, { "duckthresh", -24.0f } })
        if (auto* parameter = live.processor->valueTreeState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void duckingTick (benchmark::State& state, bool rebuild, bool withCompact)
{
    const float scale = (float) state.range (0) / 100.0f;
    LiveProcessor live;
    duckOnTheLevel (live);
    DuckingGraph history (*live.processor, 1), compact (*live.processor, 0);
    history.setSize (460, 142);
    compact.setSize (236, 142);
    auto canvas = makeCanvas (history, scale);
    auto compactCanvas = makeCanvas (compact, scale);

    runTicks (state, live, [&]
    {
        if (rebuild)
            history.historyImage.image = {};

        history.timerCallback();
        paintInto (canvas, history, scale);

        // The compact graph repaints only when its readout moved by more than 0.1 dB.
        if (withCompact)
        {
            const int before = compact.getTimerRepaints();
            compact.timerCallback();

            if (compact.getTimerRepaints() != before)
                paintInto (compactCanvas, compact, scale);
        }
    });
}

void DuckingHistoryTick (benchmark::State& state)          { duckingTick (state, false, false); }
void DuckingHistoryRebuiltTick (benchmark::State& state)   { duckingTick (state, true, false); }
void DuckingTabShownTick (benchmark::State& state)         { duckingTick (state, false, true); }
} // namespace

BENCHMARK (DuckingHistoryTick)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (DuckingHistoryRebuiltTick)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (DuckingTabShownTick)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (EqCurveTick)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (StereoScopeTick)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (PitchScopeTick)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (PitchScopeFrozenTick)->Arg (100)->Unit (benchmark::kMicrosecond);
BENCHMARK (AllThreeTick)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (EqTabShownTick)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
BENCHMARK (MotionTabShownTick)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return runBenchmarksWithGui (argc, argv);
}
