// The editor's own actions, driven through the controls with JUCE's mouse calls on the real
// processor: note sync, the locks, wet solo, the crossover push, the cut limits, the distance
// reset and the graph view.

#include "EditorFixture.h"

#include "processor/TempoSync.h"
#include "visualisers/ShapeGraphTheme.h"

#include <gtest/gtest.h>

using namespace quarna::test;

namespace
{
    /** Types a value into a knob's value box, as a user would. */
    void typeInto (Knob& knob, const juce::String& text)
    {
        // Opens the value box's editor, sets its text without notification, and then closes the
        // editor with its contents kept, which applies the text as a typed entry. A failed ASSERT
        // here returns only from this helper.
        auto* box = knob.slider.getValueBox();
        ASSERT_NE (box, nullptr);
        box->showEditor();
        box->getCurrentTextEditor()->setText (text, false);
        box->hideEditor (false);
    }

    void clickToggle (juce::Button& button)
    {
        Mouse m (button);
        m.click (m.centre());
    }

    // A note parameter's value is its row in noteValues; this gives -1 for a name not found.
    int noteRow (const char* name)
    {
        for (size_t i = 0; i < noteValues.size(); ++i)
            if (juce::String (noteValues[i].name) == name)
                return (int) i;

        return -1;
    }
}

TEST (EditorActions, CrossoversKeepAnOctaveApart)
{
    // moved picks which knob gets the typed text; lows and highs are the starting crossovers, and
    // the want values are what both should read afterwards.
    struct Case { const char* moved; const char* typed; float lows, highs; float wantLows, wantHighs; };
    // An octave is a factor of two. Typing 1500 into LOWS with HIGHS at 2500 raises HIGHS to 3000,
    // and typing 1200 into HIGHS lowers LOWS to 600.
    const Case cases[] = {
        { "lows", "1500", 250.0f, 2500.0f, 1500.0f, 3000.0f },    // pushes the highs up
        { "lows", "800", 250.0f, 3000.0f, 800.0f, 3000.0f },      // already an octave apart
        { "lows", "2000", 250.0f, 3000.0f, 2000.0f, 4000.0f },    // the top of LOWS FREQ still fits
        { "highs", "1200", 800.0f, 3000.0f, 600.0f, 1200.0f },    // pulls the lows down
        { "highs", "1000", 100.0f, 3000.0f, 100.0f, 1000.0f },    // the bottom of HIGHS FREQ still fits
        { "highs", "6000", 800.0f, 3000.0f, 800.0f, 6000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.moved) + " to " + c.typed);
        QuarnaAudioProcessor processor;
        hostSets (processor, "lowxover", c.lows);
        hostSets (processor, "highxover", c.highs);
        auto editor = openEditor (processor);
        // The recorder starts after the editor opens, so it counts only the typed edit.
        EditRecorder edits (processor);

        typeInto (juce::String (c.moved) == "lows" ? editor->lowsFreqKnob : editor->highsFreqKnob, c.typed);

        EXPECT_NEAR (valueOf (processor, "lowxover"), c.wantLows, 0.5f);
        EXPECT_NEAR (valueOf (processor, "highxover"), c.wantHighs, 0.5f);
        // Equal counts mean every gesture that began was also ended, including any push to the
        // other crossover.
        EXPECT_EQ (edits.begins, edits.ends);
        EXPECT_EQ (edits.changesOutsideGestures, 0);
    }
}

TEST (EditorActions, TheCutsStopAtEachOther)
{
    QuarnaAudioProcessor processor;
    hostSets (processor, "lowcut", 200.0f);
    hostSets (processor, "highcut", 5000.0f);
    auto editor = openEditor (processor);
    editor->tabBar.setCurrentTab (1, true);

    // Dragged far up, LOW CUT stops at the high cut.
    {
        Mouse m (editor->lowCutKnob.slider);
        m.press (m.centre());
        // A 400 px drag goes far past the knob's range, so only the limit decides where it stops.
        m.dragBy (0.0f, -400.0f);
        m.release();
    }
    EXPECT_NEAR (valueOf (processor, "lowcut"), 5000.0f, 1.0f);

    // Dragged far down, HIGH CUT stops at the low cut; typed values obey the same limit.
    hostSets (processor, "lowcut", 800.0f);
    {
        Mouse m (editor->highCutKnob.slider);
        m.press (m.centre());
        m.dragBy (0.0f, 400.0f);
        m.release();
    }
    EXPECT_NEAR (valueOf (processor, "highcut"), 800.0f, 1.0f);

    // The high cut is now 800 from the drag above, so a typed 20000 for LOW CUT clamps to 800.
    typeInto (editor->lowCutKnob, "20000");
    EXPECT_NEAR (valueOf (processor, "lowcut"), 800.0f, 1.0f);
}

TEST (EditorActions, DistanceResetIsThreeUndoSteps)
{
    QuarnaAudioProcessor processor;
    hostSets (processor, "cattack", 300.0f);
    hostSets (processor, "cearlydb", -6.0f);
    hostSets (processor, "softstart", 0.4f);
    auto editor = openEditor (processor);
    editor->distanceButton.onClick();
    ASSERT_TRUE (editor->distancePanel.isVisible());

    EditRecorder edits (processor);
    Mouse m (editor->distancePanel);
    // A click in the middle of the reset zone resets the three distance parameters together.
    m.click (editor->distancePanel.getResetZone().toFloat().getCentre());

    EXPECT_EQ (valueOf (processor, "cattack"), 0.0f);
    EXPECT_EQ (valueOf (processor, "cearlydb"), 0.0f);
    EXPECT_EQ (valueOf (processor, "softstart"), 0.0f);
    EXPECT_EQ (edits.newSteps(), 3);
    EXPECT_EQ (edits.begins, 3);
    EXPECT_EQ (edits.changesOutsideGestures, 0);

    auto index = [&processor] (const char* id) { return processor.valueTreeState.getParameter (id)->getParameterIndex(); };
    // The changes come in this order, one undo step each, so the next undo reverts only softstart.
    EXPECT_EQ (edits.changes, (std::vector<int> { index ("cattack"), index ("cearlydb"), index ("softstart") }));

    processor.undoSupport.undo();
    EXPECT_NEAR (valueOf (processor, "softstart"), 0.4f, 1e-4f);
    EXPECT_EQ (valueOf (processor, "cearlydb"), 0.0f);
}

TEST (EditorActions, LocksGoIntoThePresetManagerAndTheState)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& presets = processor.presetManager;

    clickToggle (editor->lockMixToggle);
    EXPECT_TRUE (presets.isLocked ("mix"));
    EXPECT_TRUE ((bool) processor.getLiveState().getProperty ("mixLocked", false));
    EXPECT_EQ (presets.getLockedIds().size(), 1);

    editor->tabBar.setCurrentTab (3, true);
    clickToggle (editor->lockDuckingToggle);
    EXPECT_TRUE ((bool) processor.getLiveState().getProperty ("duckingLocked", false));
    // Twenty locked ids in all, counting mix's lock from before.
    EXPECT_EQ (presets.getLockedIds().size(), 20);

    for (auto* id : duckingLockIds)
        EXPECT_TRUE (presets.isLocked (id)) << id;

    clickToggle (editor->lockDuckingToggle);
    EXPECT_FALSE ((bool) processor.getLiveState().getProperty ("duckingLocked", true));
    // Unlocking ducking removes its ids but keeps mix's lock.
    EXPECT_EQ (presets.getLockedIds(), juce::StringArray ("mix"));

    clickToggle (editor->lockMixToggle);
    EXPECT_TRUE (presets.getLockedIds().isEmpty());
    EXPECT_FALSE ((bool) processor.getLiveState().getProperty ("mixLocked", true));

    // The toggles stay as clicked through the next ticks.
    editor->timerCallback();
    EXPECT_FALSE (editor->lockMixToggle.getToggleState());
}

TEST (EditorActions, WetSoloEndsWhenMixIsGrabbed)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& mix = editor->mixKnob.slider;

    Mouse wet (editor->wetSwitch);
    // Option 1 of the wet switch is wet solo; the mix knob's reach appears and the reverb runs
    // fully wet.
    wet.click (editor->wetSwitch.getOptionBounds (1).getCentre());
    EXPECT_TRUE (processor.wetSolo.load());
    EXPECT_TRUE (mix.getReach().shown) << "shown at once, not on the next tick";
    EXPECT_EQ (processor.makeReverbSettings().mix, 1.0f);

    Mouse knob (mix);
    knob.press (knob.centre());
    // A short drag on MIX is enough to end the solo and return the switch to option 0.
    knob.dragBy (0.0f, -5.0f);
    knob.release();
    EXPECT_FALSE (processor.wetSolo.load());
    EXPECT_FALSE (mix.getReach().shown);
    EXPECT_EQ (editor->wetSwitch.getCurrentValue(), 0);
}

TEST (EditorActions, NoteSyncConvertsOnlyOnAClick)
{
    QuarnaAudioProcessor processor;
    // At 120 BPM a quarter note lasts 500 ms and an eighth lasts 250 ms.
    processor.hostBpm = 120.0;
    hostSets (processor, "predelay", 250.0f);
    auto editor = openEditor (processor);

    // On: the note nearest 250 ms at 120 BPM is 1/8. Off: the pre-delay takes its length.
    clickToggle (editor->preDelaySyncToggle);
    EXPECT_EQ (valueOf (processor, "predelaysync"), 1.0f);
    EXPECT_EQ ((int) valueOf (processor, "predelaynote"), noteRow ("1/8"));

    // The pre-delay is changed while sync is on; switching sync off then writes the eighth note's
    // 250 ms over the 40.
    hostSets (processor, "predelay", 40.0f);
    clickToggle (editor->preDelaySyncToggle);
    EXPECT_EQ (valueOf (processor, "predelaysync"), 0.0f);
    EXPECT_NEAR (valueOf (processor, "predelay"), 250.0f, 0.5f);

    // The host moving a sync switch converts nothing: its own automation carries the times.
    for (const auto& ids : { std::pair { "predelaysync", "predelaynote" }, std::pair { "duckholdsync", "duckholdnote" },
                       std::pair { "duckswellsync", "duckswellnote" } })
    {
        SCOPED_TRACE (ids.first);
        const float note = valueOf (processor, ids.second);
        EditRecorder edits (processor);
        hostSets (processor, ids.first, 1.0f);
        hostSets (processor, ids.first, 0.0f);
        EXPECT_EQ (valueOf (processor, ids.second), note);
        // Each host change counts as its own gesture: two switches make two begins.
        EXPECT_EQ (edits.begins, 2);
    }

    // The ducking hold converts on a click and its note knob shows at once.
    editor->tabBar.setCurrentTab (3, true);
    // 500 ms at 120 BPM is exactly a quarter note.
    hostSets (processor, "duckhold", 500.0f);
    clickToggle (editor->holdSyncToggle);
    EXPECT_EQ ((int) valueOf (processor, "duckholdnote"), noteRow ("1/4"));
    EXPECT_TRUE (editor->holdNoteKnob.slider.isVisible());
    EXPECT_FALSE (editor->holdKnob.slider.isVisible());
}

TEST (EditorActions, TheGraphViewGoesIntoTheState)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    Mouse m (editor->shapeGraph);
    // The vertical middle of the row of view buttons.
    const float y = shapegraph::viewButtonsY + shapegraph::viewButtonHeight / 2.0f;

    // 1.5 button widths in is the middle of the second button, the map view, stored as 1.
    m.click ({ shapegraph::viewButtonsX + 1.5f * shapegraph::viewButtonWidth, y });
    EXPECT_EQ ((int) processor.getLiveState().getProperty ("graphView", -1), 1);
    EXPECT_EQ (editor->shapeGraph.view, ShapeGraph::map);

    // The middle of the first button selects the lines view, stored as 0.
    m.click ({ shapegraph::viewButtonsX + 0.5f * shapegraph::viewButtonWidth, y });
    EXPECT_EQ ((int) processor.getLiveState().getProperty ("graphView", -1), 0);

    // The next ticks keep what was clicked.
    editor->timerCallback();
    EXPECT_EQ (editor->shapeGraph.view, ShapeGraph::lines);
}
