// Cost of redrawing the decay-shape graph after a knob turn (at most once per 33 ms editor tick),
// at its editor size of 676 x 164 design pixels. Every iteration hands the graph a shape that
// differs from the last one, so the model, the MAP picture and the whole cached image are made
// again, then paints it through its pixel-aligned cache into an image at the window scale.
// Run it under xvfb-run on a machine without a display.
//
//   MapPaint/100, /200    the MAP view: model with 31 bands, picture, contour, captions
//   LinesPaint/100, /200  the LINES view: model with three envelopes, curves, captions
//   ModelWithBands        the MAP view's model alone
//   MakeTailShape         what the editor computes from the settings on a change (31 decay
//                         times), with the early envelope cached / computed again

#include "framework/ui/Fonts.h"
#include "processor/ReverbSettings.h"
#include "visualisers/ShapeGraph.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace
{
struct Gui
{
    Gui()
    {
        fonts = studio::Fonts::Shared::getInstance();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::shared_ptr<studio::Fonts::Shared> fonts;
};

Gui& gui()
{
    static Gui instance;
    return instance;
}

/** Two shapes a small knob turn apart, built as the editor builds them. */
std::array<TailShape, 2> knobTurn()
{
    auto settings = makeDefaultReverbSettings();
    settings.decay = 3.5f;
    settings.density = 0.6f;
    EarlyEnvelopeCache cache;
    auto a = makeTailShape (settings, cache);
    settings.decay = 3.6f;
    auto b = makeTailShape (settings, cache);
    return { a, b };
}

struct Tab
{
    explicit Tab (ShapeGraph::View view, float windowScale)
        : image (juce::Image::ARGB, juce::roundToInt (700 * windowScale), juce::roundToInt (180 * windowScale), true, juce::SoftwareImageType()),
          scale (windowScale)
    {
        parent.setSize (700, 180);
        parent.addAndMakeVisible (graph);
        graph.setBounds (12, 8, 676, 164);
        graph.setView (view);
    }

    void paint()
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        parent.paintEntireComponent (g, false);
    }

    juce::Component parent;
    ShapeGraph graph;
    juce::Image image;
    float scale;
};

void redraw (benchmark::State& state, ShapeGraph::View view)
{
    gui();
    const auto shapes = knobTurn();
    Tab tab (view, (float) state.range (0) / 100.0f);
    size_t i = 0;

    for (auto _ : state)
    {
        tab.graph.setShape (shapes[++i & 1]);
        tab.paint();
        benchmark::DoNotOptimize (tab.image.getPixelAt (100, 100));
    }
}

void MapPaint (benchmark::State& state)   { redraw (state, ShapeGraph::map); }
void LinesPaint (benchmark::State& state) { redraw (state, ShapeGraph::lines); }

void ModelWithBands (benchmark::State& state)
{
    gui();
    const auto shapes = knobTurn();
    ShapeGraph graph;
    graph.setView (ShapeGraph::map);
    size_t i = 0;

    for (auto _ : state)
    {
        graph.setShape (shapes[++i & 1]);
        benchmark::DoNotOptimize (graph.buildModel ({ 1.0f, 42.0f, 582.0f, 116.0f }).peak);
    }
}

void MakeTailShape (benchmark::State& state)
{
    const bool recomputeEarly = state.range (0) != 0;
    auto settings = makeDefaultReverbSettings();
    EarlyEnvelopeCache cache;
    size_t i = 0;

    for (auto _ : state)
    {
        ++i;
        settings.decay = (i & 1) ? 3.5f : 3.6f;

        if (recomputeEarly)
            settings.size = (i & 1) ? 0.6f : 0.61f;

        benchmark::DoNotOptimize (makeTailShape (settings, cache).decayCurve.data());
    }
}
} // namespace

BENCHMARK (MapPaint)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (LinesPaint)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (ModelWithBands)->Unit (benchmark::kMillisecond);
BENCHMARK (MakeTailShape)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
