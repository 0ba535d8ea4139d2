// The EVERY note readout, the distance button and panel, and one undo step for
// every gesture a control makes.

#include "EditorFixture.h"

#include "framework/ui/PaintHelpers.h"

#include <gtest/gtest.h>

namespace
{
    using quarna::test::EditRecorder;
    using quarna::test::hostSets;
    using quarna::test::Mouse;
    using quarna::test::openEditor;
    using quarna::test::valueOf;

    // Gives each test a fresh processor with an editor opened on it. Members initialise in
    // declaration order, so the processor exists before the editor, and the editor exists before
    // the reference into its readout; reordering them would bind every to an editor not yet made.
    struct ReadoutFixture : public ::testing::Test
    {
        QuarnaAudioProcessor processor;
        std::unique_ptr<QuarnaAudioProcessorEditor> editor = openEditor (processor);
        NoteReadout& every = editor->everyReadout;

        // The parameter's value rounded to the nearest whole choice index, which is the number the
        // expectations compare.
        int index() { return juce::roundToInt (valueOf (processor, "duckevery")); }
    };
}

TEST_F (ReadoutFixture, StepsOneChoicePerFourteenPixels)
{
    // Each case starts from choice 5 of the nine choices 0 to 8.
    ASSERT_EQ (index(), 5) << "the default note";
    EXPECT_EQ (every.getHighestIndex(), 8);

    // An upward drag (negative dy) raises the index one choice per whole 14 px moved, and partial
    // steps count for nothing: -13 keeps 5, -14 gives 6, -27 still gives 6, -28 gives 7. Downward,
    // 41 px is two whole steps, so 5 becomes 3, while 13 keeps 5 and 14 gives 4.
    const struct { float dy; int expected; } drags[] = {
        { -13.0f, 5 }, { -14.0f, 6 }, { -27.0f, 6 }, { -28.0f, 7 }, { 41.0f, 3 }, { 13.0f, 5 }, { 14.0f, 4 },
    };

    for (auto& d : drags)
    {
        // Resetting to 5 before every drag makes each expected value absolute, not dependent on
        // the previous case.
        hostSets (processor, "duckevery", 5.0f);
        Mouse mouse (every);
        mouse.press (mouse.centre());
        mouse.dragBy (0.0f, d.dy);
        mouse.release();
        EXPECT_EQ (index(), d.expected) << d.dy;
        // The readout's own index must follow the parameter, not just the parameter itself.
        EXPECT_EQ (every.getIndex(), d.expected);
    }
}

TEST_F (ReadoutFixture, DraggingPastTheEndsHoldsThemAndCountsFromThePress)
{
    hostSets (processor, "duckevery", 5.0f);
    Mouse mouse (every);
    mouse.press (mouse.centre());
    // 200 px up would be 14 steps above 5, so the index is held at the top choice, 8.
    mouse.dragBy (0.0f, -200.0f);
    EXPECT_EQ (index(), 8);
    mouse.dragBy (0.0f, 172.0f); // 28 px above the press
    EXPECT_EQ (index(), 7);
    // The net offset is now 172 px below the press, twelve steps down from 5, which is held at 0.
    mouse.dragBy (0.0f, 200.0f);
    EXPECT_EQ (index(), 0);
    mouse.release();
}

TEST_F (ReadoutFixture, WheelStepsOnceAndStopsAtTheEnds)
{
    Mouse mouse (every);
    hostSets (processor, "duckevery", 7.0f);

    // An upward wheel step moves exactly one choice however small it is, here 7 to 8.
    mouse.wheel (mouse.centre(), 0.0f, 0.5f);
    EXPECT_EQ (index(), 8);

    // Recording starts only now, so the step above is not counted. The next two wheels must add no
    // step: one is past the end and the other has no vertical part.
    EditRecorder edits (processor);
    mouse.wheel (mouse.centre(), 0.0f, 3.0f);  // at the last choice
    mouse.wheel (mouse.centre(), -1.0f, 0.0f); // horizontal only
    EXPECT_EQ (index(), 8);
    EXPECT_EQ (edits.newSteps(), 0);

    // A tiny downward delta still steps once.
    mouse.wheel (mouse.centre(), 0.0f, -0.01f);
    EXPECT_EQ (index(), 7);
}

TEST_F (ReadoutFixture, DoubleClickReturnsToTheDefault)
{
    // Starts away from the default so the double-click has something to change.
    hostSets (processor, "duckevery", 1.0f);
    Mouse mouse (every);
    mouse.doubleClick (mouse.centre());
    EXPECT_EQ (index(), 5);
}

TEST_F (ReadoutFixture, ShowsTheChoiceNameWhoeverChangesIt)
{
    auto* parameter = processor.valueTreeState.getParameter ("duckevery");
    hostSets (processor, "duckevery", 2.0f);
    EXPECT_EQ (every.getIndex(), 2);

    // The text drawn is the parameter's own text for its value: the readout draws
    // something different for each choice.
    auto render = [this]
    {
        // The size is set before painting so paint lays out in these bounds. The image is created
        // cleared, so only what paint draws is compared.
        every.setSize (196, 41);
        juce::Image image (juce::Image::ARGB, 196, 41, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        every.paint (g);
        return image;
    };

    const auto first = render();
    hostSets (processor, "duckevery", 3.0f);
    const auto second = render();
    // The two choices have different parameter texts, which is why a pixel difference between the
    // renders is expected.
    EXPECT_NE (parameter->getCurrentValueAsText(), parameter->getText (parameter->convertTo0to1 (2.0f), 0));

    bool differs = false;
    // Only rows from 12 down are compared, and the scan stops at the first differing pixel.
    for (int y = 12; y < 41 && ! differs; ++y)
        for (int x = 0; x < 196 && ! differs; ++x)
            differs = first.getPixelAt (x, y) != second.getPixelAt (x, y);
    EXPECT_TRUE (differs);
}

//==============================================================================
TEST (DistancePanel, ResetZoneIsTheTopRightCorner)
{
    // At 330 x 143 the reset zone spans x 266 to 329 and y 0 to 29, a 64 x 30 corner. The cases
    // probe each inside corner and the pixels just outside it, to the left and below.
    DistancePanel panel;
    panel.setSize (330, 143);
    int resets = 0;
    panel.onReset = [&resets] { ++resets; };

    const struct { int x, y; bool resets; } presses[] = {
        { 329, 0, true }, { 266, 0, true }, { 266, 29, true }, { 329, 29, true },
        { 265, 0, false }, { 329, 30, false }, { 100, 10, false }, { 300, 130, false },
    };

    for (auto& p : presses)
    {
        resets = 0;
        Mouse mouse (panel);
        mouse.click ({ (float) p.x, (float) p.y });
        EXPECT_EQ (resets, p.resets ? 1 : 0) << p.x << ", " << p.y;
    }

    // Small panels: the zone never exceeds the panel.
    panel.setSize (40, 20);
    // On a 40 x 20 panel the zone is cut to the panel's full width, starting at x 0, and is 13 px
    // tall.
    EXPECT_EQ (panel.getResetZone(), juce::Rectangle<int> (0, 0, 40, 13));
}

TEST (DistancePanel, BodyAndPointerPaintWhereTheyBelong)
{
    DistancePanel panel;
    panel.setSize (330, 143);
    // Places the pointer at x 100, so its column can be checked against x 60, where only the body
    // and the shadow lie.
    panel.pointerX = 100;

    juce::Image image (juce::Image::ARGB, 330, 143, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        panel.paint (g);
    }

    // The body ends at y 135.5, the pointer's tip 6 px lower at 141.5.
    EXPECT_EQ (image.getPixelAt (60, 70), juce::Colour (0xff1b1e22u)) << "body";
    EXPECT_GT (image.getPixelAt (100, 139).getAlpha(), 200) << "pointer";
    EXPECT_LT (image.getPixelAt (60, 139).getAlpha(), 0x80) << "only the shadow beside the pointer";
    EXPECT_EQ (image.getPixelAt (100, 135), juce::Colour (0xff1b1e22u)) << "the outline opens where the pointer joins";
    EXPECT_GT (image.getPixelAt (160, 135).getRed(), 0x30) << "the outline elsewhere on the bottom edge";
}

namespace
{
    /** Rows of the button's top edge, at its horizontal middle, drawn in the idle
        outline colour, when painted at a device scale. */
    int outlineRows (float scale)
    {
        DistanceButton button;
        button.setSize (22, 15);
        // The image has the button's size in device pixels at this scale, while paint keeps
        // working in unscaled units through the transform.
        const int w = juce::roundToInt (22.0f * scale), h = juce::roundToInt (15.0f * scale);
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            button.paint (g);
        }

        int rows = 0;
        // Counts pixels in the middle column of the top half that are within 3 of the outline's
        // red and blue levels and nearly opaque. An antialiased row that is only partly covered
        // fails the alpha test, so only whole device rows count.
        for (int y = 0; y < h / 2; ++y)
        {
            const auto c = image.getPixelAt (w / 2, y);
            if (std::abs ((int) c.getRed() - 0x36) <= 3 && std::abs ((int) c.getBlue() - 0x42) <= 3 && c.getAlpha() > 250)
                ++rows;
        }
        return rows;
    }
}

TEST (DistanceButton, OutlineIsWholeDevicePixels)
{
    // A 1-unit outline stays whole rows: one row from scale 1 to 1.5, and two at 1.75 and 2, never
    // a blended fractional row.
    const struct { float scale; int rows; } cases[] = { { 1.0f, 1 }, { 1.25f, 1 }, { 1.5f, 1 }, { 1.75f, 2 }, { 2.0f, 2 } };

    for (auto& c : cases)
        EXPECT_EQ (outlineRows (c.scale), c.rows) << c.scale;
}

TEST (DistanceButton, AnyPressReportsAClick)
{
    DistanceButton button;
    button.setSize (22, 15);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };

    Mouse mouse (button);
    mouse.click (mouse.centre());
    // A right-button press also counts, so two clicks are reported.
    mouse.click (mouse.centre(), Mouse::right);
    EXPECT_EQ (clicks, 2);
    EXPECT_FALSE (button.open) << "the editor, not the button, keeps the open state";
}

//==============================================================================
TEST (EditorUndo, EveryGestureIsOneUndoStepTheHostSeesAsAutomation)
{
    // One row of the table: the parameter the gesture should move, the value set before the editor
    // opens, and the action itself.
    struct Gesture
    {
        const char* name;
        const char* parameter;
        float startValue;
        std::function<void (QuarnaAudioProcessorEditor&)> perform;
    };

    // Each start value leaves the gesture room to change the parameter. For example, the readout
    // double-click starts at 2, so returning to the default 5 is a change.
    const Gesture gestures[] = {
        { "knob drag", "decay", 3.5f, [] (QuarnaAudioProcessorEditor& e)
          {
              Mouse m (e.decayKnob.slider);
              m.press (m.centre());
              m.dragBy (10.0f, -40.0f);
              m.release();
          } },
        { "knob wheel", "size", 0.5f, [] (QuarnaAudioProcessorEditor& e)
          {
              Mouse m (e.sizeKnob.slider);
              m.wheel (m.centre(), 0.0f, -0.2f);
          } },
        { "knob double-click", "highs", 1.2f, [] (QuarnaAudioProcessorEditor& e)
          {
              Mouse m (e.highsKnob.slider);
              m.doubleClick (m.centre());
          } },
        { "text typed in the value box", "density", 0.5f, [] (QuarnaAudioProcessorEditor& e)
          {
              auto* box = e.densityKnob.slider.getValueBox();
              box->showEditor();
              box->getCurrentTextEditor()->setText ("75 %", false);
              // Passing false commits the typed text instead of discarding it, so the value box
              // sets the parameter.
              box->hideEditor (false);
          } },
        { "toggle click", "freeze", 0.0f, [] (QuarnaAudioProcessorEditor& e)
          {
              Mouse m (e.freezeToggle);
              m.click (m.centre());
          } },
        { "choice switch click", "lowcutslope", 0.0f, [] (QuarnaAudioProcessorEditor& e)
          {
              Mouse m (e.lowCutSlopeSwitch);
              // Clicks the second option while the parameter starts at 0.
              m.click (e.lowCutSlopeSwitch.getOptionBounds (1).getCentre());
          } },
        { "band badge click", "lowcuton", 1.0f, [] (QuarnaAudioProcessorEditor& e)
          {
              Mouse m (e.lowCutBandSwitch);
              m.click (m.centre());
          } },
        { "readout drag", "duckevery", 5.0f, [] (QuarnaAudioProcessorEditor& e)
          {
              Mouse m (e.everyReadout);
              m.press (m.centre());
              m.dragBy (0.0f, -45.0f);
              m.release();
          } },
        { "readout wheel", "duckevery", 5.0f, [] (QuarnaAudioProcessorEditor& e)
          {
              Mouse m (e.everyReadout);
              m.wheel (m.centre(), 0.0f, -1.0f);
          } },
        { "readout double-click", "duckevery", 2.0f, [] (QuarnaAudioProcessorEditor& e)
          {
              Mouse m (e.everyReadout);
              m.doubleClick (m.centre());
          } },
    };

    for (auto& gesture : gestures)
    {
        SCOPED_TRACE (gesture.name);
        // A fresh processor per gesture keeps the undo history, edit counts and dirty flag of one
        // case out of the next.
        QuarnaAudioProcessor processor;
        hostSets (processor, gesture.parameter, gesture.startValue);
        // Cleared after the host's set, so the dirty check below sees only the gesture.
        processor.presetManager.dirty = false;
        auto editor = openEditor (processor);

        const float before = valueOf (processor, gesture.parameter);
        // Recording begins after the editor opens, so only the gesture's own edits are counted.
        EditRecorder edits (processor);

        gesture.perform (*editor);

        const float after = valueOf (processor, gesture.parameter);
        EXPECT_NE (after, before);
        // The host sees the gesture as a single automation gesture: one undo step, begin and end
        // calls that pair up, and no change outside a gesture.
        EXPECT_EQ (edits.newSteps(), 1);
        EXPECT_GE (edits.begins, 1);
        EXPECT_EQ (edits.begins, edits.ends);
        EXPECT_EQ (edits.changesOutsideGestures, 0);
        EXPECT_TRUE (processor.presetManager.dirty.load()) << "the preset reads as changed";

        // Undo must restore the start value and redo must bring back the gesture's result, within
        // a small float tolerance.
        processor.undoSupport.undo();
        EXPECT_NEAR (valueOf (processor, gesture.parameter), before, 1e-4f);
        processor.undoSupport.redo();
        EXPECT_NEAR (valueOf (processor, gesture.parameter), after, 1e-4f);
    }
}
