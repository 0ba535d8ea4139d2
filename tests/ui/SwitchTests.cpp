// The editor's switches and toggles: choice switches, the EQ band badges, the
// icon toggles and the tab bar, driven by the mouse on the real processor.

#include "EditorFixture.h"

#include "framework/ui/TabBar.h"

#include <gtest/gtest.h>

namespace
{
    using quarna::test::EditRecorder;
    using quarna::test::hostSets;
    using quarna::test::Mouse;
    using quarna::test::openEditor;
    using quarna::test::valueOf;

    /** Two 10 x 10 options with a 10-pixel gap between them. */
    class GappedSwitch : public ChoiceSwitch
    {
    public:
        // Option values 7 and 9 make a pick report the value rather than the index. The 30 px
        // width holds option 0 at x 0 to 10, a gap from 10 to 20, and option 1 at 20 to 30.
        GappedSwitch() : ChoiceSwitch ({ 7, 9 }) { setSize (30, 10); }

        // Moving option 1 to x 20 leaves a gap, so getOptionAt's nearest-option rule is exercised.
        // For example, x 14 is 4 from option 0's right edge at 10 and 6 from option 1's left edge
        // at 20, so it picks option 0.
        juce::Rectangle<float> getOptionBounds (int index) const override
        {
            return { index == 0 ? 0.0f : 20.0f, 0.0f, 10.0f, 10.0f };
        }

        // Records the value instead of setting a parameter, so the test sees exactly what a click
        // hands to select.
        void select (int value) override { picked.push_back (value); }

        std::vector<int> picked;
    };

    // Each test gets a fresh processor with an editor opened on it. Because members are built in
    // declaration order, the editor is made after the processor and destroyed before it.
    struct SwitchFixture : public ::testing::Test
    {
        QuarnaAudioProcessor processor;
        std::unique_ptr<QuarnaAudioProcessorEditor> editor = openEditor (processor);
    };

    // The centre is in the switch's own coordinates, which is what Mouse clicks take.
    juce::Point<float> centreOf (const ChoiceSwitch& s, int index)
    {
        return s.getOptionBounds (index).getCentre();
    }
}

TEST (ChoiceSwitch, PicksTheOptionUnderTheMouseOrTheNearest)
{
    GappedSwitch s;

    // In (15, 40) the point is 5 across and 30 down from both options, a tie that goes to index 0.
    // (-3, -3) is nearest option 0 and (31, 12) nearest option 1.
    const struct { float x, y; int index; } cases[] = {
        { 5.0f, 5.0f, 0 }, { 25.0f, 5.0f, 1 },
        { 10.0f, 5.0f, 0 },  // right edges lie outside the option, but 0 away from it
        { 14.0f, 5.0f, 0 }, { 16.0f, 5.0f, 1 },
        { 15.0f, 5.0f, 0 },  // equal distance: the lower index
        { 15.0f, 40.0f, 0 }, { -3.0f, -3.0f, 0 }, { 31.0f, 12.0f, 1 },
    };

    for (auto& c : cases)
        EXPECT_EQ (s.getOptionAt ({ c.x, c.y }), c.index) << c.x << ", " << c.y;

    Mouse mouse (s);
    // (15, 5) is the tie, so index 0 reports 7. (28, 9) lies inside option 1, which reports 9.
    mouse.click ({ 15.0f, 5.0f });
    mouse.click ({ 28.0f, 9.0f });
    EXPECT_EQ (s.picked, (std::vector<int> { 7, 9 }));

    // Hover uses the same nearest rule: x 16 is 4 from option 1 and 6 from option 0. Leaving the
    // switch clears the hover to -1.
    mouse.moveTo ({ 16.0f, 3.0f });
    EXPECT_EQ (s.getHoverIndex(), 1);
    mouse.exit();
    EXPECT_EQ (s.getHoverIndex(), -1);
}

TEST_F (SwitchFixture, TriggerSwitchSetsTheTriggerAsOneGesture)
{
    // Switches to tab index 3 before the trigger switch is clicked; the hold-sync check below does
    // the same.
    editor->tabBar.setCurrentTab (3, true);
    auto& trigger = editor->triggerSwitch;
    // Made after the editor opens, so it counts only what the clicks below do.
    EditRecorder edits (processor);

    Mouse mouse (trigger);
    mouse.click (centreOf (trigger, 2));
    EXPECT_EQ (valueOf (processor, "duckkey"), 2.0f);
    EXPECT_EQ (trigger.getCurrentValue(), 2);

    // Outside the pill the nearest option still wins; here that is option 0, so duckkey returns to
    // 0.
    mouse.click ({ -4.0f, 30.0f }); // beside and below the pill: INPUT is nearest
    EXPECT_EQ (valueOf (processor, "duckkey"), 0.0f);

    mouse.click (centreOf (trigger, 0)); // already INPUT: nothing to record
    // Two real changes (0 to 2, then 2 to 0), each wrapped in one begin/end pair. The third click
    // on the current option adds nothing.
    EXPECT_EQ (edits.newSteps(), 2);
    EXPECT_EQ (edits.begins, 2);
    EXPECT_EQ (edits.ends, 2);
    EXPECT_EQ (edits.changesOutsideGestures, 0);

    // hostSets stands for host automation: the switch takes the new value without any click.
    hostSets (processor, "duckkey", 1.0f);
    EXPECT_EQ (trigger.getCurrentValue(), 1) << "the switch follows automation";
}

TEST_F (SwitchFixture, DuckBySwitchRemembersTheNoteMode)
{
    auto& duckBy = editor->duckBySwitch;
    Mouse mouse (duckBy);

    // Value 1 is Note Start; option 0 is shown for either note mode.
    hostSets (processor, "duckfrom", 1.0f); // Note Start
    EXPECT_EQ (duckBy.getCurrentValue(), 0) << "NOTES stands for both note modes";

    mouse.click (centreOf (duckBy, 1));
    EXPECT_EQ (valueOf (processor, "duckfrom"), 2.0f);

    // The switch remembers the note mode it last showed, so option 0 restores 1 rather than 0.
    mouse.click (centreOf (duckBy, 0));
    EXPECT_EQ (valueOf (processor, "duckfrom"), 1.0f) << "back to Note Start, not Note End";

    // NOTES while NOTES is shown does nothing.
    EditRecorder edits (processor);
    mouse.click (centreOf (duckBy, 0));
    EXPECT_EQ (valueOf (processor, "duckfrom"), 1.0f);
    EXPECT_EQ (edits.newSteps(), 0);

    // The caption takes neither hover nor clicks.
    mouse.moveTo ({ duckBy.getWidth() * 0.75f, 5.0f });
    // Three quarters across the width lies in the caption, which is neither an option nor nearest
    // to one for hover. The click there leaves duckfrom at 1.
    EXPECT_EQ (duckBy.getHoverIndex(), -1);
    mouse.click ({ duckBy.getWidth() * 0.75f, 5.0f });
    EXPECT_EQ (valueOf (processor, "duckfrom"), 1.0f);
}

// Opened on 2 with no note mode seen yet, option 0 falls back to 0, which the test name calls Note
// End.
TEST (DuckBySwitch, OpenedOnLevelReturnsToNoteEnd)
{
    QuarnaAudioProcessor processor;
    hostSets (processor, "duckfrom", 2.0f);
    auto editor = openEditor (processor);

    Mouse mouse (editor->duckBySwitch);
    mouse.click (centreOf (editor->duckBySwitch, 0));
    EXPECT_EQ (valueOf (processor, "duckfrom"), 0.0f);
}

TEST_F (SwitchFixture, SwellFromShowsNoRowOnLevel)
{
    auto& swellFrom = editor->swellFromSwitch;
    // Row 0 carries value 1 and row 1 carries value 0.
    EXPECT_EQ (swellFrom.getOptionValues(), (std::vector<int> { 1, 0 })) << "START on top";

    // Value 2 matches neither row's value, yet the current value still reports 2, so no row is
    // marked.
    hostSets (processor, "duckfrom", 2.0f);
    EXPECT_EQ (swellFrom.getCurrentValue(), 2);

    Mouse mouse (swellFrom);
    mouse.click (centreOf (swellFrom, 0));
    EXPECT_EQ (valueOf (processor, "duckfrom"), 1.0f);
    EXPECT_EQ (swellFrom.getCurrentValue(), 1);

    mouse.click (centreOf (swellFrom, 1));
    EXPECT_EQ (valueOf (processor, "duckfrom"), 0.0f);

    // Beside the switch, exactly between the rows: the upper row wins the tie.
    mouse.click ({ (float) swellFrom.getWidth() + 5.0f, swellFrom.getOptionBounds (1).getY() });
    EXPECT_EQ (valueOf (processor, "duckfrom"), 1.0f);
}

TEST_F (SwitchFixture, SlopeSwitchRoundsTheValueToARow)
{
    auto& slope = editor->highCutSlopeSwitch;
    auto* parameter = processor.valueTreeState.getParameter ("highcutslope");

    // The rows fit rounding normalised × 2: 0.8 gives 1.6, row 2; 0.3 gives 0.6, row 1; 0.2 gives
    // 0.4, row 0.
    const struct { float normalised; int row; } cases[] = { { 0.8f, 2 }, { 0.3f, 1 }, { 0.2f, 0 }, { 1.0f, 2 }, { 0.0f, 0 } };

    for (auto& c : cases)
    {
        parameter->setValueNotifyingHost (c.normalised);
        EXPECT_EQ (slope.getCurrentValue(), c.row) << c.normalised;
    }

    Mouse mouse (slope);
    mouse.click (centreOf (slope, 1));
    EXPECT_EQ (valueOf (processor, "highcutslope"), 1.0f);

    // The low-cut slope switch is checked the same way, with its middle row.
    Mouse lowSlope (editor->lowCutSlopeSwitch);
    lowSlope.click (centreOf (editor->lowCutSlopeSwitch, 1));
    EXPECT_EQ (valueOf (processor, "lowcutslope"), 1.0f);
}

TEST_F (SwitchFixture, WetSwitchReportsOnlyChanges)
{
    auto& wet = editor->wetSwitch;
    std::vector<bool> reports;
    wet.onChange = [&reports] (bool on) { reports.push_back (on); };

    // Option 0's label is the MIX parameter's value, 32 % before anything is changed.
    EXPECT_EQ (wet.getMixText(), "32 %") << "option 0 shows the MIX value";

    Mouse mouse (wet);
    mouse.click (centreOf (wet, 0)); // already selected
    EXPECT_TRUE (reports.empty());

    mouse.click (centreOf (wet, 1));
    EXPECT_EQ (reports, (std::vector<bool> { true }));
    EXPECT_EQ (wet.getCurrentValue(), 1);

    // The mix readout follows the MIX knob on the next tick.
    hostSets (processor, "mix", 0.5f);
    // The tick is called directly rather than waited for, so the readout update happens at a known
    // point.
    editor->timerCallback();
    EXPECT_EQ (wet.getMixText(), "50 %");

    // With the processor's wet solo set, the tick selects "100 %" and marks MIX's reach at full scale.
    processor.wetSolo.store (true);
    editor->timerCallback();
    EXPECT_EQ (wet.getCurrentValue(), 1);
    EXPECT_TRUE (editor->mixKnob.slider.getReach().shown);
    EXPECT_EQ ((double) editor->mixKnob.slider.getProperties()["reach"], 1.0);
    processor.wetSolo.store (false);
    editor->timerCallback();
    EXPECT_EQ (wet.getCurrentValue(), 0);
    EXPECT_FALSE (editor->mixKnob.slider.getReach().shown);
}

TEST_F (SwitchFixture, BandSwitchTogglesItsBand)
{
    auto& band = editor->highBandSwitch;
    int changes = 0;
    float valueSeen = -1.0f;
    // Reading the parameter inside onChange shows whether the callback runs before or after the
    // value changes.
    band.onChange = [&] { ++changes; valueSeen = processor.valueTreeState.getParameter ("eqhighon")->getValue(); };

    EditRecorder edits (processor);
    Mouse mouse (band);
    // The band starts on, so this first click turns it off with one undo step.
    mouse.click (mouse.centre());

    EXPECT_FALSE (band.isOn());
    EXPECT_EQ (valueOf (processor, "eqhighon"), 0.0f);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (valueSeen, 0.0f) << "onChange runs once the parameter has changed";
    EXPECT_EQ (edits.newSteps(), 1);

    mouse.click (mouse.centre());
    EXPECT_TRUE (band.isOn());
    EXPECT_EQ (changes, 2);

    mouse.moveTo (mouse.centre());
    // A hand-built event (pressure 1, one click, no drag, band as both event and originating
    // component) calls mouseEnter directly, after which the band reports hover.
    band.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0,
                                       &band, &band, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_TRUE (band.isHovered());
}

//==============================================================================
TEST_F (SwitchFixture, IconTogglesDriveTheirParameters)
{
    EditRecorder edits (processor);

    Mouse freeze (editor->freezeToggle);
    freeze.click (freeze.centre());
    EXPECT_EQ (valueOf (processor, "freeze"), 1.0f);
    EXPECT_EQ (edits.newSteps(), 1);
    // One change in total: the click touched only freeze.
    EXPECT_EQ (edits.changes.size(), 1u) << "freeze and nothing else";

    // The hold-sync toggle is reached after selecting tab index 3.
    editor->tabBar.setCurrentTab (3, true);
    Mouse holdSync (editor->holdSyncToggle);
    holdSync.click (holdSync.centre());
    EXPECT_EQ (valueOf (processor, "duckholdsync"), 1.0f);

    hostSets (processor, "freeze", 0.0f);
    EXPECT_FALSE (editor->freezeToggle.getToggleState()) << "the toggle follows automation";

    // The locks change no parameter by themselves.
    const auto before = edits.changes.size();
    Mouse lock (editor->lockMixToggle);
    lock.click (lock.centre());
    EXPECT_TRUE (editor->lockMixToggle.getToggleState());
    EXPECT_EQ (edits.changes.size(), before);
}

namespace
{
    // Paints straight into a transparent software ARGB image, so pixels can be probed without a
    // window. The state is set without notification so no callback fires.
    juce::Image paintToggle (IconToggle& toggle, int w, int h, bool on)
    {
        toggle.setSize (w, h);
        toggle.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        toggle.paintButton (g, false, false);
        return image;
    }

    // Compares red, green and blue only, each within the tolerance; alpha is ignored.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
    {
        return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
            && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
            && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
    }
}

TEST (IconToggle, SlideSwitchPutsItsKnobAtTheEndOfItsState)
{
    IconToggle toggle (IconToggle::slideSwitch);

    const auto off = paintToggle (toggle, 20, 14, false);
    // At 20 x 14 the off knob sits left, near x 7, the track shows at x 13, and column 0 stays
    // transparent.
    EXPECT_TRUE (near (off.getPixelAt (7, 7), juce::Colour (0xffa3a9b2u))) << "knob at (7, 7)";
    EXPECT_TRUE (near (off.getPixelAt (13, 7), juce::Colour (0xff262a30u))) << "track on the right";
    EXPECT_EQ (off.getPixelAt (0, 7).getAlpha(), 0) << "1 px margin";

    const auto on = paintToggle (toggle, 20, 14, true);
    EXPECT_TRUE (near (on.getPixelAt (13, 7), juce::Colour (0xffe8eaedu))) << "knob at (13, 7)";
    EXPECT_TRUE (near (on.getPixelAt (5, 7), juce::Colour (0xffee8a78u))) << "coral track";
}

TEST (IconToggle, IconsSitInTheLargestSquareInsideAOnePixelMargin)
{
    // Each square is the largest one inside a 1 px margin, centred. For 30 x 16 the inner area is
    // 28 x 14, so the side is 14 at x = 1 + (28 − 14) / 2 = 8. For 12 x 20 the side is 10 at y = 1
    // + (18 − 10) / 2 = 5. For 1 x 1 the square is empty at (1, 1).
    const struct { int w, h; juce::Rectangle<float> square; } cases[] = {
        { 15, 15, { 1.0f, 1.0f, 13.0f, 13.0f } },
        { 30, 16, { 8.0f, 1.0f, 14.0f, 14.0f } },
        { 12, 20, { 1.0f, 5.0f, 10.0f, 10.0f } },
        { 1, 1, { 1.0f, 1.0f, 0.0f, 0.0f } },
    };

    for (int kind : { IconToggle::padlock, IconToggle::note, IconToggle::crystal })
    {
        IconToggle toggle (kind);

        for (auto& c : cases)
        {
            toggle.setSize (c.w, c.h);
            EXPECT_EQ (toggle.getIconSquare(), c.square) << c.w << " x " << c.h;
        }

        // On draws in the accent, off in the light grey.
        auto image = paintToggle (toggle, 18, 18, true);
        bool accent = false;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 18; ++x)
                accent = accent || near (image.getPixelAt (x, y), juce::Colour (0xff4cc3f0u), 8);
        // Passes if any pixel comes within 8 of the accent colour.
        EXPECT_TRUE (accent) << kind;
    }
}

TEST (IconToggle, PadlockLiftsItsShackleWhenOpen)
{
    // On draws the lock shut and off draws it open.
    IconToggle lock (IconToggle::padlock);
    const auto shut = paintToggle (lock, 42, 42, true);
    const auto open = paintToggle (lock, 42, 42, false);

    // s = 40 from (1, 1): the shackle is 17.9 wide, its left leg at x 12.1, the body
    // top at y 19. Shut, the leg runs from the body up to the arc centre (y 12.3);
    // open, the arc centre rises to y 8.3 and the leg stops at y 13.1.
    EXPECT_GT (shut.getPixelAt (12, 20).getAlpha(), 200);
    EXPECT_GT (shut.getPixelAt (12, 16).getAlpha(), 200);
    // Row y 16 separates the two states: the shut leg covers it, while the open leg stops at 13.1.
    EXPECT_LT (open.getPixelAt (12, 16).getAlpha(), 60);
    EXPECT_GT (open.getPixelAt (12, 11).getAlpha(), 200);
    // 12.1 + 17.9 puts the right leg near x 30.
    EXPECT_GT (open.getPixelAt (30, 16).getAlpha(), 200) << "the right leg still reaches the body";
}

//==============================================================================
namespace
{
    struct TabBarFixture : public ::testing::Test
    {
        studio::TabBar bar { juce::StringArray { "SHAPE", "EQ", "MOTION & STEREO", "DUCKING" } };
        std::vector<int> changes;

        // Fixed at 500 x 39; onChange records each tab index it reports.
        TabBarFixture()
        {
            bar.setSize (500, 39);
            bar.onChange = [this] (int i) { changes.push_back (i); };
        }

        juce::Point<float> centreOf (int tab) const { return bar.getTabBounds (tab).toFloat().getCentre(); }
    };
}

TEST_F (TabBarFixture, TabsAreTheirTextPlusAMargin)
{
    // Tabs are laid end to end from x 0, each its caption's text width plus 32, all 39 high.
    int x = 0;

    for (int i = 0; i < 4; ++i)
    {
        const auto b = bar.getTabBounds (i);
        EXPECT_EQ (b, juce::Rectangle<int> (x, 0, textWidth (studio::makeCaptionFont(), bar.getTabNames()[i]) + 32, 39));
        x = b.getRight();
    }

    // The total equals the last tab's right edge. Indices outside 0 to 3 give empty bounds, and
    // that right edge itself lies outside every tab.
    EXPECT_EQ (bar.getTotalWidth(), x);
    EXPECT_TRUE (bar.getTabBounds (4).isEmpty());
    EXPECT_TRUE (bar.getTabBounds (-1).isEmpty());
    EXPECT_EQ (bar.getTabAt ({ x, 5 }), -1);
    EXPECT_EQ (bar.getTabAt ({ x - 1, 5 }), 3);
}

TEST_F (TabBarFixture, ClicksSelectTabs)
{
    Mouse mouse (bar);

    mouse.click (centreOf (2));
    // Only the first and the fourth click report: the repeat hits the current tab, the click past
    // the last tab hits nothing, and the right button counts like the left.
    mouse.click (centreOf (2)); // already selected: no call
    mouse.click ({ (float) bar.getTotalWidth() + 20.0f, 10.0f }); // right of the last tab
    mouse.click (centreOf (1), Mouse::right); // any button selects
    EXPECT_EQ (changes, (std::vector<int> { 2, 1 }));

    // Pressed on one tab, dragged and released over another: nothing.
    mouse.press (centreOf (3));
    mouse.dragTo (centreOf (0));
    mouse.release();
    EXPECT_EQ (bar.getCurrentIndex(), 1);
    EXPECT_EQ (changes.size(), 2u);

    mouse.moveTo (centreOf (3));
    EXPECT_EQ (bar.getHoverIndex(), 3);
    mouse.exit();
    EXPECT_EQ (bar.getHoverIndex(), -1);
}

TEST_F (TabBarFixture, SetCurrentTabClampsTheIndex)
{
    // 99 clamps to 3 and −5 to 0, and both report. Setting 0 again reports nothing; 2 with
    // notification off changes the tab silently.
    bar.setCurrentTab (99, true);
    bar.setCurrentTab (-5, true);
    bar.setCurrentTab (0, true);
    bar.setCurrentTab (2, false);
    EXPECT_EQ (changes, (std::vector<int> { 3, 0 }));
    EXPECT_EQ (bar.getCurrentIndex(), 2);
}

TEST_F (SwitchFixture, ClickingATabIsViewStateNotAnEdit)
{
    // Cleared first, so a set flag afterwards could only come from the click.
    processor.presetManager.dirty = false;
    EditRecorder edits (processor);

    Mouse mouse (editor->tabBar);
    mouse.click (editor->tabBar.getTabBounds (1).toFloat().getCentre());

    // The tab is kept as a property of the state tree, not as a parameter, so switching it adds no
    // undo step and leaves the preset clean.
    EXPECT_EQ ((int) processor.valueTreeState.state.getProperty ("tab"), 1);
    EXPECT_TRUE (editor->eqCurve.isVisible());
    EXPECT_FALSE (editor->shapeGraph.isVisible());
    EXPECT_EQ (edits.newSteps(), 0);
    EXPECT_FALSE (processor.presetManager.dirty.load());
}
