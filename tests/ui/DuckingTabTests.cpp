// The ducking graphs on the editor's DUCKING tab: the threshold line dragged with the mouse as
// one host gesture and one undo step that the THRESHOLD knob follows, and the compact graph's
// view following how ducking is triggered.

#include "EditorFixture.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"

#include <gtest/gtest.h>

using namespace quarna::test;

namespace
{
/** The component painted alone at 100 %. */
juce::Image paintAlone (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}
} // namespace

TEST (DuckingTab, DraggingTheThresholdLineIsOneGestureAndOneUndoStep)
{
    auto fonts = studio::Fonts::Shared::getInstance();
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    hostSets (processor, "duckon", 1.0f);
    hostSets (processor, "duckfrom", 2.0f);
    editor->tabBar.setCurrentTab (3, true);
    editor->timerCallback();

    auto& graph = editor->duckingGraph;
    ASSERT_TRUE (graph.isVisible());
    ASSERT_EQ (graph.getHeight(), 142);

    EditRecorder recorder (processor);
    Mouse mouse (graph);

    // The line of -18 dB lies 18/48 down the 114 px plot.
    mouse.moveTo ({ 200.0f, 8.0f + 114.0f * 18.0f / 48.0f });
    EXPECT_TRUE (graph.hovering);
    mouse.press ({ 200.0f, 8.0f + 114.0f * 18.0f / 48.0f });
    mouse.dragTo ({ 260.0f, 8.0f + 114.0f * 0.5f });
    mouse.release();

    EXPECT_FLOAT_EQ (valueOf (processor, "duckthresh"), -24.0f);
    EXPECT_EQ (recorder.begins, 1);
    EXPECT_EQ (recorder.ends, 1);
    EXPECT_EQ (recorder.changesOutsideGestures, 0);
    EXPECT_EQ (recorder.newSteps(), 1);

    // The graph repaints for the new value on its next tick, and the knob shows it.
    const int repaints = graph.getTimerRepaints();
    graph.timerCallback();
    EXPECT_EQ (graph.getTimerRepaints(), repaints + 1);
    editor->timerCallback();
    EXPECT_FLOAT_EQ ((float) editor->thresholdKnob.slider.getValue(), -24.0f);

    processor.undoSupport.undo();
    EXPECT_FLOAT_EQ (valueOf (processor, "duckthresh"), -18.0f);
}

TEST (DuckingTab, TheCompactGraphFollowsTheMode)
{
    auto fonts = studio::Fonts::Shared::getInstance();
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    hostSets (processor, "duckon", 1.0f);
    editor->tabBar.setCurrentTab (3, true);
    editor->timerCallback();

    auto& compact = editor->duckingCompactGraph;
    ASSERT_EQ (compact.getWidth(), 236);

    // The gain-reduction meter's trough at the right edge belongs to the level view only.
    const auto trough = [&compact]
    {
        compact.timerCallback();
        return near (paintAlone (compact).getPixelAt (221, 100), studio::Palette::rule);
    };

    EXPECT_FALSE (trough()) << "note end: the time view";
    hostSets (processor, "duckfrom", 2.0f);
    EXPECT_TRUE (trough()) << "level: the transfer curve and the meter";
    hostSets (processor, "duckkey", 1.0f);
    EXPECT_TRUE (trough()) << "level of the side chain";
    hostSets (processor, "duckkey", 2.0f);
    EXPECT_FALSE (trough()) << "tempo: the time view";
    hostSets (processor, "duckkey", 0.0f);
    hostSets (processor, "duckfrom", 1.0f);
    EXPECT_FALSE (trough()) << "note start: the time view";
}
