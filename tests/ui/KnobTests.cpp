// The editor's knobs on the real processor: their own drag, Shift, overshoot,
// resets with constraints and observers, the value box, reach marks and text
// overrides.

#include "EditorFixture.h"

#include <gtest/gtest.h>

namespace
{
    using quarna::test::EditRecorder;
    using quarna::test::hostSets;
    using quarna::test::Mouse;
    using quarna::test::openEditor;
    using quarna::test::valueOf;

    // Each test owns a processor and an editor opened on it. The member order means the processor
    // is built first and destroyed last.
    struct KnobFixture : public ::testing::Test
    {
        QuarnaAudioProcessor processor;
        std::unique_ptr<QuarnaAudioProcessorEditor> editor = openEditor (processor);

        // Reads the parameter's normalised value, 0 to 1.
        float normalised (const char* id) { return processor.valueTreeState.getParameter (id)->getValue(); }

        // Wraps the change in a begin/end gesture, the way a host edit would arrive.
        void setNormalised (const char* id, float v)
        {
            auto* p = processor.valueTreeState.getParameter (id);
            p->beginChangeGesture();
            p->setValueNotifyingHost (v);
            p->endChangeGesture();
        }

        /** Press in the knob's middle, drag by (dx, dy) in one-pixel steps, release. */
        void drag (MarkedSlider& knob, float dx, float dy, int extraMods = 0, int button = Mouse::left)
        {
            // Presses at the knob's centre with the given button and modifiers, drags in one-pixel
            // steps with those modifiers held, then releases.
            Mouse mouse (knob);
            mouse.press (mouse.centre(), button | extraMods);
            mouse.dragBy (dx, dy, extraMods);
            mouse.release();
        }
    };
}

TEST_F (KnobFixture, OneHundredAndFiftyPixelsCoverTheRange)
{
    // Upward and rightward movement add together, so 150 pixels up, 150 right, or 75 of each all
    // cover the whole range.
    const struct { const char* name; float dx, dy; } drags[] = {
        { "straight up", 0.0f, -150.0f },
        { "straight right", 150.0f, 0.0f },
        { "75 up and 75 right", 75.0f, -75.0f },
    };

    for (auto& d : drags)
    {
        setNormalised ("decay", 0.0f);
        drag (editor->decayKnob.slider, d.dx, d.dy);
        EXPECT_FLOAT_EQ (normalised ("decay"), 1.0f) << d.name;
    }

    // Half of it covers half of the knob's travel; down and left go back.
    setNormalised ("size", 0.0f);
    // 75 pixels up gives 75 / 150 = 0.5. Then 30 pixels left subtracts 30 / 150 = 0.2, leaving
    // 0.3.
    drag (editor->sizeKnob.slider, 0.0f, -75.0f);
    EXPECT_NEAR (normalised ("size"), 0.5f, 1e-4f);
    drag (editor->sizeKnob.slider, -30.0f, 0.0f);
    EXPECT_NEAR (normalised ("size"), 0.3f, 1e-4f);

    // The EQ frequency knobs take 300 pixels, Q keeps 150.
    setNormalised ("eqmidfreq", 0.0f);
    setNormalised ("eqmidq", 0.0f);
    // The same 150 pixels give 150 / 300 = 0.5 on the frequency knob but the full range on the Q
    // knob.
    drag (editor->eqMidFreqKnob.slider, 0.0f, -150.0f);
    drag (editor->eqMidQKnob.slider, 0.0f, -150.0f);
    EXPECT_NEAR (normalised ("eqmidfreq"), 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ (normalised ("eqmidq"), 1.0f);
}

TEST_F (KnobFixture, ShiftMovesEightTimesFiner)
{
    setNormalised ("mix", 0.0f);
    // With Shift held, 150 pixels move by 150 / (150 × 8) = 0.125.
    drag (editor->mixKnob.slider, 0.0f, -150.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (normalised ("mix"), 0.125f, 1e-4f);

    // Shift is read at every event: 80 fine pixels, then 20 coarse ones.
    setNormalised ("mix", 0.0f);
    Mouse mouse (editor->mixKnob.slider);
    mouse.press (mouse.centre());
    mouse.dragBy (0.0f, -80.0f, juce::ModifierKeys::shiftModifier);
    mouse.dragBy (0.0f, -20.0f);
    mouse.release();
    // 80 pixels with Shift give 80 / 1200 ≈ 0.0667, and 20 without give 20 / 150 ≈ 0.1333, for a
    // total of 0.2.
    EXPECT_NEAR (normalised ("mix"), 80.0f / 1200.0f + 20.0f / 150.0f, 1e-4f);
}

TEST_F (KnobFixture, ComingBackFromAnOvershootMovesAtOnce)
{
    setNormalised ("density", 0.9f);
    Mouse mouse (editor->densityKnob.slider);
    mouse.press (mouse.centre());
    // From 0.9, the remaining 0.1 of the range is 15 pixels at 150 per range. The other 50 pixels
    // push past the top, where the value stays at 1.
    mouse.dragBy (0.0f, -65.0f); // 15 px to the top, 50 beyond it
    EXPECT_FLOAT_EQ (normalised ("density"), 1.0f);

    // The first pixel back lowers the value by 1/150 at once; the 50 pixels of overshoot are not
    // wound back first.
    mouse.dragBy (0.0f, 1.0f);
    EXPECT_NEAR (normalised ("density"), 1.0f - 1.0f / 150.0f, 1e-4f) << "no dead travel";
    mouse.release();
}

TEST_F (KnobFixture, RightButtonDragChangesNothing)
{
    const float before = normalised ("width");
    // The recorder counts the undo steps and gestures made after this point.
    EditRecorder edits (processor);

    drag (editor->widthKnob.slider, 0.0f, -80.0f, 0, Mouse::right);

    EXPECT_EQ (normalised ("width"), before);
    EXPECT_EQ (edits.newSteps(), 0);
}

TEST_F (KnobFixture, AClickWithoutMovementChangesNothing)
{
    const auto before = processor.undoSupport.captureValues();
    EditRecorder edits (processor);
    int knobs = 0;

    // Clicks every MarkedSlider among the content's direct children, without moving the mouse.
    for (auto* child : editor->content.getChildren())
    {
        if (auto* knob = dynamic_cast<MarkedSlider*> (child))
        {
            Mouse mouse (*knob);
            mouse.click (mouse.centre());
            ++knobs;
        }
    }

    EXPECT_EQ (knobs, 44);

    const auto after = processor.undoSupport.captureValues();
    // The captured values and getParameters() are compared index by index, so a mismatch names the
    // parameter at the same index.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (after[i], before[i]) << processor.undoSupport.getParameters()[i]->getParameterID().toStdString();

    EXPECT_EQ (edits.newSteps(), 0);
    // Equal begins and ends mean no click leaves a gesture open.
    EXPECT_EQ (edits.begins, edits.ends);
}

TEST_F (KnobFixture, DisabledKnobIgnoresTheMouse)
{
    const float before = normalised ("chorus");
    editor->chorusKnob.slider.setEnabled (false);
    drag (editor->chorusKnob.slider, 0.0f, -60.0f);
    EXPECT_EQ (normalised ("chorus"), before);
}

TEST_F (KnobFixture, DoubleClickResetsThroughTheConstraintAndObserver)
{
    auto& knob = editor->lowCutKnob.slider;
    std::vector<double> observed;
    // The constraint caps values at 150 and the observer records each value it sees.
    knob.constraint = [] (double v) { return juce::jmin (v, 150.0); };
    knob.observer = [&observed] (double v) { observed.push_back (v); };

    // The host sets 5000 first, so the reset has somewhere to return from and undo has a value to
    // restore.
    hostSets (processor, "lowcut", 5000.0f);
    EditRecorder edits (processor);

    Mouse mouse (knob);
    mouse.doubleClick (mouse.centre());

    EXPECT_NEAR (valueOf (processor, "lowcut"), 150.0f, 0.5f) << "the default (200 Hz) passed the constraint";
    ASSERT_FALSE (observed.empty());
    EXPECT_NEAR (observed.back(), 150.0, 1e-9);
    EXPECT_EQ (edits.newSteps(), 1) << "the reset and its constraint are one undo step";
    EXPECT_EQ (edits.changesOutsideGestures, 0) << "every change inside a host gesture";
    EXPECT_EQ (edits.begins, edits.ends);

    processor.undoSupport.undo();
    // A single undo returns to the value the host set, confirming that the reset and its
    // constraint form one step.
    EXPECT_NEAR (valueOf (processor, "lowcut"), 5000.0f, 1.0f);
}

TEST_F (KnobFixture, AltClickResetsToTheDefaultOnly)
{
    auto& knob = editor->lowCutKnob.slider;
    int observed = 0;
    // The same 150 cap as above, but here the observer only counts calls.
    knob.constraint = [] (double v) { return juce::jmin (v, 150.0); };
    knob.observer = [&observed] (double) { ++observed; };

    hostSets (processor, "lowcut", 5000.0f);
    EditRecorder edits (processor);

    Mouse mouse (knob);
    mouse.press (mouse.centre(), Mouse::left | juce::ModifierKeys::altModifier);
    // Alt-press sets the plain default of 200 Hz. It goes through neither the 150 cap nor the
    // observer, which is confirmed after release.
    EXPECT_NEAR (valueOf (processor, "lowcut"), 200.0f, 0.5f);

    // Dragging on from the Alt-click moves nothing: its gesture has closed.
    mouse.dragBy (0.0f, -40.0f, juce::ModifierKeys::altModifier);
    mouse.release();

    EXPECT_NEAR (valueOf (processor, "lowcut"), 200.0f, 0.5f);
    EXPECT_EQ (observed, 0);
    EXPECT_EQ (edits.newSteps(), 1);
    EXPECT_EQ (edits.changesOutsideGestures, 0);
}

TEST_F (KnobFixture, ADragPassesEveryValueThroughConstraintAndObserver)
{
    auto& knob = editor->highsFreqKnob.slider;
    double lastSeen = 0.0;
    // A floor of 4000 stays in force on every step of the drag.
    knob.constraint = [] (double v) { return juce::jmax (v, 4000.0); };
    knob.observer = [&lastSeen] (double v) { lastSeen = v; };

    setNormalised ("highxover", 0.5f);
    // Dragging 150 pixels down from the middle would reach the bottom of the range, but the
    // constraint holds it at 4000.
    drag (knob, 0.0f, 150.0f);

    EXPECT_NEAR (valueOf (processor, "highxover"), 4000.0f, 1.0f);
    EXPECT_NEAR (lastSeen, 4000.0, 1e-9);
}

TEST_F (KnobFixture, ValueBoxEditsShowTheReadingAndPassTheConstraint)
{
    auto& knob = editor->lowCutKnob.slider;
    knob.constraint = [] (double v) { return juce::jmin (v, 1000.0); };

    auto* box = knob.getValueBox();
    ASSERT_NE (box, nullptr);
    // The value box shows the formatted reading of the default, with its unit.
    EXPECT_EQ (box->getText(), "200 Hz");

    box->showEditor();
    auto* textEditor = box->getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr);
    EXPECT_EQ (textEditor->getText(), "200 Hz");
    EXPECT_EQ (textEditor->getHighlightedRegion().getLength(), textEditor->getText().length()) << "all of it selected";

    EditRecorder edits (processor);
    // The typed "5 kHz" is parsed as 5000 and then capped by the constraint to 1000. Closing the
    // editor commits it as one undo step.
    textEditor->setText ("5 kHz", false);
    box->hideEditor (false);

    EXPECT_NEAR (valueOf (processor, "lowcut"), 1000.0f, 0.5f);
    EXPECT_EQ (edits.newSteps(), 1);
}

TEST_F (KnobFixture, ReachMarkShowsTheEffectiveValue)
{
    auto& knob = editor->attackKnob.slider;
    auto* box = knob.getValueBox();
    ASSERT_NE (box, nullptr);

    auto reachProperty = [&knob] { return (double) knob.getProperties()["reach"]; };
    auto boxColour = [box] { return box->findColour (juce::Label::textColourId).getARGB(); };

    // The reach is stored as a proportion of the knob's arc in the "reach" property. The box shows
    // the reach value in the given colour, while the knob's own value stays unchanged.
    knob.setReach ({ 300.0, true }, 0xffc3c7cdu);
    EXPECT_NEAR (reachProperty(), knob.valueToProportionOfLength (300.0), 1e-9);
    EXPECT_EQ (box->getText(), "300 ms") << "the box reads the reach value";
    EXPECT_EQ (boxColour(), 0xffc3c7cdu);
    EXPECT_EQ (valueOf (processor, "cattack"), 0.0f) << "the knob's own value stays";

    // A change of colour alone changes nothing.
    knob.setReach ({ 300.0, true }, 0xff7cd48fu);
    // Setting the same reach value with a new colour leaves the stored reachColour as it was.
    EXPECT_EQ ((juce::int64) knob.getProperties()["reachColour"], (juce::int64) 0xffc3c7cdu);

    // Outside the range: drawn at the end of the arc.
    knob.setReach ({ 2400.0, true }, 0xffc3c7cdu);
    // 2400 lies beyond the range, so the drawn proportion is clamped to 1.0 while getReach keeps
    // the true 2400.
    EXPECT_EQ (reachProperty(), 1.0);
    EXPECT_EQ (knob.getReach().value, 2400.0);
    knob.setReach ({ 1200.0, true }, 0xffc3c7cdu);
    // 1200 ms is shown in seconds with two decimals.
    EXPECT_EQ (box->getText(), "1.20 s");

    // An override wins over the reach, and clearing it gives the reach colour back.
    knob.setTextOverride ("Frozen", 0xff4cc3f0u);
    EXPECT_EQ (box->getText(), "Frozen");
    EXPECT_EQ (boxColour(), 0xff4cc3f0u);
    knob.setTextOverride ({}, 0xff4cc3f0u);
    EXPECT_EQ (box->getText(), "1.20 s");
    EXPECT_EQ (boxColour(), 0xffc3c7cdu);

    // Hidden: -1, the knob's own reading in the standard colour.
    knob.setReach ({ 0.0, false }, 0xffc3c7cdu);
    // A hidden reach writes -1 to the property and returns the box to the knob's own reading and
    // standard colour.
    EXPECT_EQ (reachProperty(), -1.0);
    EXPECT_EQ (box->getText(), "0 ms");
    EXPECT_EQ (boxColour(), 0xffe8eaedu);

    knob.setTextOverride ("Frozen", 0xff4cc3f0u);
    knob.setTextOverride ({}, 0xff4cc3f0u);
    EXPECT_EQ (boxColour(), 0xffe8eaedu) << "without a reach mark the cleared override returns to white";
}

TEST_F (KnobFixture, TickIsDrawnAtItsValue)
{
    // LOWS carries a tick at 1.0; drawn without it the picture differs exactly there.
    auto& knob = editor->lowsKnob.slider;
    auto render = [&knob]
    {
        // A software image is used so that getPixelAt reads the painted pixels directly.
        juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        knob.paint (g);
        return image;
    };

    const auto withTick = render();
    knob.hasTick = false;
    const auto without = render();

    auto* methods = dynamic_cast<juce::Slider::LookAndFeelMethods*> (&knob.getLookAndFeel());
    ASSERT_NE (methods, nullptr);
    const auto bounds = methods->getSliderLayout (knob).sliderBounds.toFloat();
    // The radius is half the shorter side of the slider bounds, less 1.8. The probe point sits 2
    // pixels beyond that radius, on the line to the value 1.0.
    const float r = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f - 1.8f;
    const auto rotary = knob.getRotaryParameters();
    // The angle is the rotary start plus the value's proportion of the arc times the sweep. Angle
    // zero points up, so x uses sin and y uses minus cos.
    const float a = rotary.startAngleRadians + (float) knob.valueToProportionOfLength (1.0)
                                              * (rotary.endAngleRadians - rotary.startAngleRadians);
    const auto tip = juce::Point<float> (bounds.getCentreX() + std::sin (a) * (r + 2.0f),
                                         bounds.getCentreY() - std::cos (a) * (r + 2.0f)).roundToInt();

    // With the tick, the probe pixel is bright; without it, the same pixel is dark.
    EXPECT_GT (withTick.getPixelAt (tip.x, tip.y).getBrightness(), 0.6f);
    EXPECT_LT (without.getPixelAt (tip.x, tip.y).getBrightness(), 0.3f);
}
