// The steady cost of the editor's 33 ms tick, with the editor open on the SHAPE tab (not shown
// on screen; the painting it schedules is timed by shape_graph_bench), and the cost of the
// editor shown in a window while audio plays, through each renderer. Run it under xvfb-run on
// a machine without a display, with a screen large enough for the window at 200 %
// (xvfb-run -a -s "-screen 0 2560x1440x24"). It runs on a private, temporary HOME.
//
//   IdleTick            nothing changed: the poll over the parameters, the visibility rules,
//                       the lock toggles and the graph's live step
//   TickAfterChange     the decay moved: the shape from the settings, the reach marks and the
//                       hand-over to the graph (the parameter change itself included)
//   TickAfterSizeChange the size moved: the same, with the early envelope computed again
//
//   Shown*/tab/percent  the editor in a window on the display (tab 0 SHAPE, 1 EQ; 100 % is
//                       900 x 662) while an audio thread plays drums and a chord through the
//                       processor at the pace of a 48 kHz device. One iteration is one 33 ms
//                       period of the message loop, in which the editor and its graphs tick and
//                       the window is painted; its CPU time is the process's over all its
//                       threads (the OpenGL driver's included), and the "cpu" counter is that
//                       as a share of one core, in percent.
//     ShownSoftware       painted by JUCE's software renderer (no OpenGL context)
//     ShownOpenGL         an OpenGL context attached and kept, whatever renders it (the label
//                         names the renderer: llvmpipe under Xvfb)
//     ShownAsShipped      the editor's own choice: OpenGL where a graphics card renders, the
//                         software renderer where a software rasteriser would (the label says
//                         which it took)
//     AudioAlone          the audio thread with no editor: the share the others include

#include "GuiBenchmarkMain.h"

#include "editor/PluginEditor.h"
#include "framework/ui/OpenGLRendererCheck.h"
#include "framework/ui/OpenGLSupport.h"
#include "processor/PluginProcessor.h"
#include "support/XErrors.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

//==============================================================================
/** Plays drums every 0.6 s over a held fifth through the processor in 512-frame blocks, at the
    pace of a 48 kHz device, on a thread of its own. */
class RealTimeAudio
{
public:
    explicit RealTimeAudio (QuarnaAudioProcessor& p) : processor (p)
    {
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        thread = std::thread ([this] { play(); });
    }

    ~RealTimeAudio()
    {
        running = false;
        thread.join();
    }

private:
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    void play()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (block / rate));
        auto due = std::chrono::steady_clock::now();
        std::int64_t n = 0;

        while (running.load())
        {
            for (int i = 0; i < block; ++i, ++n)
            {
                const double t = (double) n / rate;
                const double sinceHit = std::fmod (t, 0.6);
                const double hit = std::sin (juce::MathConstants<double>::twoPi * 80.0 * sinceHit) * std::exp (-sinceHit / 0.1);
                const double fifth = std::sin (juce::MathConstants<double>::twoPi * 196.0 * t) + std::sin (juce::MathConstants<double>::twoPi * 294.0 * t);
                buffer.setSample (0, i, (float) (0.4 * hit + 0.05 * fifth));
                buffer.setSample (1, i, (float) (0.3 * hit + 0.05 * fifth));
            }

            processor.processBlock (buffer, midi);
            due += period;
            std::this_thread::sleep_until (due);
        }
    }

    QuarnaAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** Notes the name of the renderer of the context it renders for. */
struct RendererNote : public juce::OpenGLRenderer
{
    void newOpenGLContextCreated() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        name = lkv::readActiveRendererName();
    }

    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    juce::String get()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return name;
    }

    std::mutex mutex;
    juce::String name;
};

double processSeconds()
{
    timespec now {};
    ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

enum class Rendering { none, software, openGL, asShipped };

void shown (benchmark::State& state, Rendering rendering)
{
    PrivateHome home;
    QuarnaAudioProcessor processor;
    std::unique_ptr<QuarnaAudioProcessorEditor> editor;
    juce::OpenGLContext ownContext;
    RendererNote note;

    if (rendering != Rendering::none)
    {
        editor = std::make_unique<QuarnaAudioProcessorEditor> (processor);
        editor->setScale ((float) state.range (1) / 100.0f * editor->unitScale);
        editor->tabBar.setCurrentTab ((int) state.range (0), true);

        if (rendering != Rendering::asShipped)
            editor->detachOpenGL();

        if (rendering == Rendering::openGL)
        {
            ownContext.setRenderer (&note);
            ownContext.attachTo (*editor);
        }

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    RealTimeAudio audio (processor);

    // Settles: the context comes up (and, as shipped, the renderer is chosen), the graphs fill.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);

    if (rendering == Rendering::openGL)
        state.SetLabel (("OpenGL: " + note.get()).toStdString());
    else if (rendering == Rendering::asShipped)
        state.SetLabel (((editor->isOpenGLAttached() ? "OpenGL: " : "software renderer; OpenGL would be: ")
                         + lkv::getOpenGLRendererName()).toStdString());

    const double cpuBefore = processSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();

    for (auto _ : state)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (33);

    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
    state.counters["cpu"] = 100.0 * (processSeconds() - cpuBefore) / wall;

    ownContext.detach();
}

void AudioAlone (benchmark::State& state)     { shown (state, Rendering::none); }
void ShownSoftware (benchmark::State& state)  { shown (state, Rendering::software); }
void ShownOpenGL (benchmark::State& state)    { shown (state, Rendering::openGL); }
void ShownAsShipped (benchmark::State& state) { shown (state, Rendering::asShipped); }
}

BENCHMARK (IdleTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (TickAfterChange)->Unit (benchmark::kMicrosecond);
BENCHMARK (TickAfterSizeChange)->Unit (benchmark::kMicrosecond);

// 90 periods of 33 ms: three seconds of each.
void periodsOnScreen (benchmark::internal::Benchmark* b)
{
    b->Iterations (90)->MeasureProcessCPUTime()->UseRealTime()->Unit (benchmark::kMillisecond);
}

void tabsAndScales (benchmark::internal::Benchmark* b)
{
    periodsOnScreen (b->Args ({ 0, 100 })->Args ({ 1, 100 })->Args ({ 0, 200 }));
}

BENCHMARK (AudioAlone)->Args ({ 0, 100 })->Apply (periodsOnScreen);
BENCHMARK (ShownSoftware)->Apply (tabsAndScales);
BENCHMARK (ShownOpenGL)->Apply (tabsAndScales);
BENCHMARK (ShownAsShipped)->Apply (tabsAndScales);

int main (int argc, char** argv)
{
    return runBenchmarksWithGui (argc, argv, [] { quarna::test::tolerateXErrors(); });
}
