// The steady cost of the editor's 33 ms tick, with the editor open on the SHAPE tab (not shown
// on screen; the painting it schedules is timed by shape_graph_bench). Run it under xvfb-run on
// a machine without a display. It runs on a private, temporary HOME.
//
//   IdleTick            nothing changed: the poll over the parameters, the visibility rules,
//                       the lock toggles and the graph's live step
//   TickAfterChange     the decay moved: the shape from the settings, the reach marks and the
//                       hand-over to the graph (the parameter change itself included)
//   TickAfterSizeChange the size moved: the same, with the early envelope computed again

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace
{
struct PrivateHome
{
    PrivateHome()
    {
        std::string pattern = "/tmp/quarna-bench-XXXXXX";

        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort(); // never run on the user's own folders

        folder = juce::File (pattern);
        ::setenv ("HOME", pattern.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
    }

    ~PrivateHome() { folder.deleteRecursively(); }

    juce::File folder;
};

struct OpenEditor
{
    OpenEditor()
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        editor = std::make_unique<QuarnaAudioProcessorEditor> (processor);
        editor->timerCallback();
    }

    void set (const char* id, float value) { editor->setParameterValue (id, value); }

    PrivateHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    QuarnaAudioProcessor processor;
    std::unique_ptr<QuarnaAudioProcessorEditor> editor;
};

void IdleTick (benchmark::State& state)
{
    OpenEditor open;

    for (auto _ : state)
        open.editor->timerCallback();
}

void TickAfterChange (benchmark::State& state)
{
    OpenEditor open;
    bool flip = false;

    for (auto _ : state)
    {
        open.set ("decay", (flip = ! flip) ? 3.0f : 3.1f);
        open.editor->timerCallback();
    }
}

void TickAfterSizeChange (benchmark::State& state)
{
    OpenEditor open;
    bool flip = false;

    for (auto _ : state)
    {
        open.set ("size", (flip = ! flip) ? 0.6f : 0.61f);
        open.editor->timerCallback();
    }
}
}

BENCHMARK (IdleTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (TickAfterChange)->Unit (benchmark::kMicrosecond);
BENCHMARK (TickAfterSizeChange)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
