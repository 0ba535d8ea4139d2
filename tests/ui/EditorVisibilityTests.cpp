// Which controls the editor shows and fades: the selected tab, the ducking
// trigger and mode, switched-off EQ bands, the distance panel, the pre-delay
// pair; and that every parameter of the layout has its control on the screen.

#include "EditorFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    using quarna::test::hostSets;
    using quarna::test::Mouse;
    using quarna::test::openEditor;

    // Opens an editor on a real processor and checks which controls show each parameter, how knobs
    // are styled, and which controls are shown or faded by tab, ducking mode, switched-off EQ
    // bands, the distance panel and the pre-delay sync. knobShown and knobAlpha also assert that a
    // knob's slider and caption agree, so every visibility or alpha check covers both. shownValue
    // reads the value a control displays according to its component type, and controlsOf uses it
    // to collect every direct child of the editor's content that shows a parameter. Changes come
    // through hostSets, simulated mouse clicks and drags, undo, or direct calls to
    // updateDuckingControls and timerCallback.
    bool knobShown (const Knob& knob)
    {
        // A mismatch is reported as a non-fatal failure naming the caption, and the slider's state
        // is returned either way.
        EXPECT_EQ (knob.slider.isVisible(), knob.caption.isVisible()) << knob.caption.getText();
        return knob.slider.isVisible();
    }

    float knobAlpha (const Knob& knob)
    {
        EXPECT_EQ (knob.slider.getAlpha(), knob.caption.getAlpha()) << knob.caption.getText();
        return knob.slider.getAlpha();
    }

    /** What a control on the screen shows of its parameter, or nothing for a
        component that shows none. */
    std::optional<double> shownValue (juce::Component& c)
    {
        // The first matching cast wins, so a control derived from Slider or Button is read through
        // that base even if it is also one of the types below.
        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
            return slider->getValue();
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            return button->getToggleState() ? 1.0 : 0.0;
        if (auto* choice = dynamic_cast<ChoiceSwitch*> (&c))
            return choice->getCurrentValue();
        if (auto* readout = dynamic_cast<NoteReadout*> (&c))
            return readout->getIndex();
        if (auto* band = dynamic_cast<BandSwitch*> (&c))
            return band->isOn() ? 1.0 : 0.0;
        // Components showing no value return nothing, which is how controlsOf leaves out graphs,
        // labels and panels.
        return {};
    }

    std::vector<juce::Component*> controlsOf (QuarnaAudioProcessorEditor& editor)
    {
        std::vector<juce::Component*> controls;

        // Only direct children of content are walked, so controls nested deeper are not collected.
        for (auto* child : editor.content.getChildren())
            if (shownValue (*child).has_value())
                controls.push_back (child);

        return controls;
    }
}

TEST (EditorBindings, EveryLayoutParameterMovesItsOwnControl)
{
    // Walk the component tree: move each parameter as the host would and see which
    // controls follow it.
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    const auto controls = controlsOf (*editor);

    std::map<juce::Component*, int> boundCount;
    int layoutParameters = 0;

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        // Parameters that are not ranged, or are not the one the value-tree state holds under that
        // ID, are not part of the layout and are skipped.
        if (ranged == nullptr || processor.valueTreeState.getParameter (ranged->getParameterID()) != ranged)
            continue;

        ++layoutParameters;
        const auto id = ranged->getParameterID();

        std::vector<double> before;
        for (auto* c : controls)
            before.push_back (*shownValue (*c));

        // The far end of the range from where it stands.
        const float target = ranged->getValue() < 0.5f ? 1.0f : 0.0f;
        // The gesture brackets the change as a host would send it.
        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (target);
        ranged->endChangeGesture();

        std::vector<juce::Component*> followers;
        // Any exact difference counts, so a control that follows the parameter by even a small
        // step is recorded.
        for (size_t i = 0; i < controls.size(); ++i)
            if (*shownValue (*controls[i]) != before[i])
                followers.push_back (controls[i]);

        // "duckfrom" is shown twice: DUCK BY (NOTES or LEVEL) and START / END.
        const size_t expected = id == "duckfrom" ? 2u : 1u;
        EXPECT_EQ (followers.size(), expected) << id;

        if (id == "duckfrom" && followers.size() == 2)
        {
            EXPECT_NE (std::find (followers.begin(), followers.end(), &editor->duckBySwitch), followers.end());
            EXPECT_NE (std::find (followers.begin(), followers.end(), &editor->swellFromSwitch), followers.end());
        }

        for (auto* f : followers)
            ++boundCount[f];
    }

    // The layout holds 59 parameters.
    EXPECT_EQ (layoutParameters, 59);

    // No control follows two parameters, and every parameter-bound control follows one.
    for (auto& [component, count] : boundCount)
        EXPECT_EQ (count, 1);

    // 44 knobs, 5 parameter toggles, 5 band switches, 2 slope switches, trigger,
    // duck by, swell from and the EVERY readout.
    EXPECT_EQ (boundCount.size(), 44u + 5u + 5u + 2u + 4u);
}

TEST (EditorBindings, KnobsFollowTheControlTable)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;

    // The arc colour is read back from the slider properties through int64 to its 32-bit value.
    auto arc = [] (const Knob& k) { return (juce::uint32) (juce::int64) k.slider.getProperties()["arcColour"]; };

    for (auto* k : { &e.preDelayKnob, &e.preDelayNoteKnob, &e.decayKnob })
        EXPECT_EQ (arc (*k), 0xff4cc3f0u) << k->caption.getText();
    for (auto* k : { &e.lowsKnob, &e.lowsFreqKnob })
        EXPECT_EQ (arc (*k), 0xff7cd48fu) << k->caption.getText();
    for (auto* k : { &e.highsKnob, &e.highsFreqKnob })
        EXPECT_EQ (arc (*k), 0xfff2b04au) << k->caption.getText();
    for (auto* k : { &e.mixKnob, &e.sizeKnob, &e.tiltKnob, &e.amountKnob, &e.curveKnob, &e.attackKnob })
        EXPECT_EQ (arc (*k), 0xffee8a78u) << k->caption.getText();

    // Only DECAY, SIZE, DENSITY and MIX go without a tooltip.
    for (auto* k : { &e.decayKnob, &e.sizeKnob, &e.densityKnob, &e.mixKnob })
        EXPECT_TRUE (k->slider.getTooltip().isEmpty()) << k->caption.getText();

    // Every MarkedSlider among content's children is counted, and all but the four named knobs
    // must have a tooltip.
    int knobs = 0;
    for (auto* child : e.content.getChildren())
        if (auto* slider = dynamic_cast<MarkedSlider*> (child))
        {
            ++knobs;
            if (slider != &e.decayKnob.slider && slider != &e.sizeKnob.slider
                && slider != &e.densityKnob.slider && slider != &e.mixKnob.slider)
            {
                EXPECT_TRUE (slider->getTooltip().isNotEmpty());
            }
        }
    // The 44 knobs here are the same 44 found bound in the binding test.
    EXPECT_EQ (knobs, 44);

    EXPECT_EQ (e.deEssKnob.slider.getTooltip(),
               "Turns down harsh highs, like an \"sss\", clicks and hats, on their way into the reverb, only while they stick out");
    EXPECT_EQ (e.lowBandSwitch.getTooltip(), "Switch the low band on or off. Off keeps its settings");
    EXPECT_EQ (e.highCutBandSwitch.getTooltip(), "Switch the high cut band on or off. Off keeps its settings");
    EXPECT_EQ (e.wetSwitch.getTooltip(), "Flip between your mix and the reverb alone (100 %). Mix keeps its value");

    // Ticks, coloured readouts, value boxes, drag distances, bipolar arcs.
    EXPECT_TRUE (e.lowsKnob.slider.hasTick && e.highsKnob.slider.hasTick);
    // The lows tick sits at 1.0.
    EXPECT_EQ (e.lowsKnob.slider.tickValue, 1.0);
    EXPECT_FALSE (e.decayKnob.slider.hasTick || e.mixKnob.slider.hasTick || e.lowsFreqKnob.slider.hasTick);
    EXPECT_EQ (e.lowsKnob.slider.getValueBox()->findColour (juce::Label::textColourId), juce::Colour (0xff7cd48fu));
    EXPECT_EQ (e.highsKnob.slider.getValueBox()->findColour (juce::Label::textColourId), juce::Colour (0xfff2b04au));
    EXPECT_EQ (e.decayKnob.slider.getValueBox()->findColour (juce::Label::textColourId), juce::Colour (0xffe8eaedu));
    // MIX has no value box.
    EXPECT_EQ (e.mixKnob.slider.getValueBox(), nullptr);

    // The cut and EQ frequency knobs take a 300 px drag sensitivity; the three knobs below take
    // 150 px.
    for (auto* k : { &e.lowCutKnob, &e.eqLowFreqKnob, &e.eqMidFreqKnob, &e.eqHighFreqKnob, &e.highCutKnob })
        EXPECT_EQ (k->slider.getMouseDragSensitivity(), 300);
    for (auto* k : { &e.eqMidQKnob, &e.decayKnob, &e.keyLowCutKnob })
        EXPECT_EQ (k->slider.getMouseDragSensitivity(), 150);

    for (auto* k : { &e.eqLowGainKnob, &e.eqMidGainKnob, &e.eqHighGainKnob })
        EXPECT_TRUE ((bool) k->slider.getProperties()["bipolar"]);
    // getWithDefault is used because TILT may have no bipolar property at all, which must read as
    // not bipolar.
    EXPECT_FALSE ((bool) e.tiltKnob.slider.getProperties().getWithDefault ("bipolar", false));

    // TILT puts its value box left with the caption right-justified; SIZE puts it below with a
    // centred caption.
    EXPECT_EQ (e.tiltKnob.slider.getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_EQ (e.tiltKnob.caption.getJustificationType(), juce::Justification::centredRight);
    EXPECT_EQ (e.sizeKnob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (e.sizeKnob.caption.getJustificationType(), juce::Justification::centred);
}

TEST (EditorBindings, TogglesStartFromTheProcessorState)
{
    QuarnaAudioProcessor processor;
    // The lock and freeze are set before opening, so the toggles must take them at construction.
    processor.setMixLocked (true);
    hostSets (processor, "freeze", 1.0f);

    auto editor = openEditor (processor);
    EXPECT_TRUE (editor->lockMixToggle.getToggleState());
    EXPECT_FALSE (editor->lockDuckingToggle.getToggleState());
    EXPECT_TRUE (editor->freezeToggle.getToggleState());
    EXPECT_FALSE (editor->preDelaySyncToggle.getToggleState());
    EXPECT_FALSE (editor->duckOnToggle.getToggleState());
}

//==============================================================================
TEST (EditorVisibility, OnlyTheSelectedTabIsShown)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;

    for (int tab = 0; tab < QuarnaAudioProcessorEditor::tabCount; ++tab)
    {
        // Selecting a tab with notification stores its index in the state's "tab" property.
        e.tabBar.setCurrentTab (tab, true);
        EXPECT_EQ ((int) processor.valueTreeState.state.getProperty ("tab"), tab);

        for (int i = 0; i < QuarnaAudioProcessorEditor::tabCount; ++i)
            for (auto* c : e.tabComponents[(size_t) i])
            {
                // Only the other tabs' components must be hidden; those of the selected tab may
                // still be hidden by mode.
                if (i != tab)
                {
                    EXPECT_FALSE (c->isVisible()) << "tab " << i << " while " << tab << " is shown";
                }
            }

        // The ducking knobs never show on another tab, whatever the mode.
        if (tab != 3)
        {
            for (auto* k : { &e.amountKnob, &e.holdKnob, &e.rangeKnob, &e.keyLowCutKnob, &e.thresholdKnob })
                EXPECT_FALSE (knobShown (*k));
        }

        // The main row is always there.
        EXPECT_TRUE (e.decayKnob.slider.isVisible() && e.wetSwitch.isVisible() && e.lockMixToggle.isVisible());
    }

    // At default settings every component of tab 1 is shown.
    e.tabBar.setCurrentTab (1, true);
    for (auto* c : e.tabComponents[1])
        EXPECT_TRUE (c->isVisible());
}

TEST (EditorVisibility, DuckingControlsFollowTriggerModeAndSync)
{
    // Each case gives the raw duckkey and duckfrom values, the two sync switches, and the expected
    // visibility of every mode-dependent control.
    struct Case
    {
        const char* name;
        float key, from, holdSync, swellSync;
        bool hold, holdNote, swell, swellNote, notesRow, levelRow, every, duckBy, swellFrom, keyFilters;
    };

    // A duckkey of 2 selects TEMPO and wins over a duckfrom of 2, as the "TEMPO over LEVEL" case
    // shows; LEVEL then hides the NOTES row and shows the five compressor knobs.
    const Case cases[] = {
        { "NOTES", 0, 0, 0, 0,            true, false, true, false, true, false, false, true, true, true },
        { "NOTES, hold synced", 1, 1, 1, 0, false, true, true, false, true, false, false, true, true, true },
        { "NOTES, swell synced", 0, 0, 0, 1, true, false, false, true, true, false, false, true, true, true },
        { "TEMPO", 2, 0, 0, 0,            true, false, true, false, true, false, true, false, false, false },
        { "TEMPO over LEVEL", 2, 2, 1, 1, false, true, false, true, true, false, true, false, false, false },
        { "LEVEL", 0, 2, 1, 1,            false, false, false, false, false, true, false, true, false, true },
    };

    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;
    e.tabBar.setCurrentTab (3, true);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hostSets (processor, "duckkey", c.key);
        hostSets (processor, "duckfrom", c.from);
        hostSets (processor, "duckholdsync", c.holdSync);
        hostSets (processor, "duckswellsync", c.swellSync);
        // updateDuckingControls is called directly, so the layout follows without waiting for a
        // tick.
        e.updateDuckingControls();

        EXPECT_EQ (knobShown (e.holdKnob), c.hold);
        EXPECT_EQ (knobShown (e.holdNoteKnob), c.holdNote);
        EXPECT_EQ (knobShown (e.swellKnob), c.swell);
        EXPECT_EQ (knobShown (e.swellNoteKnob), c.swellNote);
        EXPECT_EQ (knobShown (e.amountKnob), c.notesRow);
        EXPECT_EQ (knobShown (e.curveKnob), c.notesRow);
        EXPECT_EQ (e.holdSyncToggle.isVisible(), c.notesRow);
        EXPECT_EQ (e.swellSyncToggle.isVisible(), c.notesRow);

        for (auto* k : { &e.rangeKnob, &e.ratioKnob, &e.duckAttackKnob, &e.releaseKnob, &e.thresholdKnob })
            EXPECT_EQ (knobShown (*k), c.levelRow);

        EXPECT_EQ (e.everyReadout.isVisible(), c.every);
        EXPECT_EQ (e.duckBySwitch.isVisible(), c.duckBy);
        EXPECT_EQ (e.swellFromSwitch.isVisible(), c.swellFrom);
        EXPECT_EQ (knobShown (e.keyLowCutKnob), c.keyFilters);
        EXPECT_EQ (knobShown (e.keyHighCutKnob), c.keyFilters);

        // These five stay visible in every case.
        for (auto* always : std::initializer_list<juce::Component*> { &e.triggerSwitch, &e.duckOnToggle, &e.lockDuckingToggle,
                                                                      &e.duckingGraph, &e.duckingCompactGraph })
            EXPECT_TRUE (always->isVisible());
    }
}

// Writing the raw values bypasses the parameters' own snapping. The cases show duckkey truncated
// (1.99 is not TEMPO, 2.9 is) and duckfrom rounded (1.49 gives mode 0, 1.5 gives mode 2), while -1
// and 2.5 still map to a mode.
TEST (EditorVisibility, RawTriggerAndModeValuesAreReadAsTheEngineReadsThem)
{
    // A host or a damaged state may leave values between the choices.
    const struct { float key, from; int mode; } cases[] = {
        { 2.9f, 0.0f, 1 }, { -1.0f, 2.0f, 2 }, { 1.99f, 2.0f, 2 },
        { 0.0f, 1.5f, 2 }, { 0.0f, 2.5f, 2 }, { 0.0f, 0.5f, 0 }, { 0.0f, 1.49f, 0 },
    };

    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);

    for (auto& c : cases)
    {
        processor.valueTreeState.getRawParameterValue ("duckkey")->store (c.key);
        processor.valueTreeState.getRawParameterValue ("duckfrom")->store (c.from);
        EXPECT_EQ (editor->getDuckingLayoutMode(), c.mode) << c.key << ", " << c.from;
    }
}

TEST (EditorVisibility, DuckingOffFadesButLeavesEveryControlUsable)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;
    e.tabBar.setCurrentTab (3, true);

    // Checks every mode-dependent ducking control at the given alpha, and keeps the on switch, the
    // lock and the main ducking graph at full strength.
    auto fadedAt = [&e] (float alpha)
    {
        for (auto* k : { &e.amountKnob, &e.holdKnob, &e.holdNoteKnob, &e.swellKnob, &e.swellNoteKnob, &e.curveKnob,
                         &e.rangeKnob, &e.ratioKnob, &e.duckAttackKnob, &e.releaseKnob, &e.keyLowCutKnob,
                         &e.keyHighCutKnob, &e.thresholdKnob })
            EXPECT_FLOAT_EQ (knobAlpha (*k), alpha) << k->caption.getText();

        for (auto* c : std::initializer_list<juce::Component*> { &e.holdSyncToggle, &e.swellSyncToggle, &e.triggerSwitch,
                                                                 &e.everyReadout, &e.duckBySwitch, &e.swellFromSwitch,
                                                                 &e.duckingCompactGraph })
            EXPECT_FLOAT_EQ (c->getAlpha(), alpha);

        for (auto* c : std::initializer_list<juce::Component*> { &e.duckOnToggle, &e.lockDuckingToggle, &e.duckingGraph })
            EXPECT_FLOAT_EQ (c->getAlpha(), 1.0f);
    };

    // Ducking starts off, so the controls open faded to 0.4.
    ASSERT_FALSE (e.duckOnToggle.getToggleState());
    fadedAt (0.4f);

    // Faded controls still work: drag AMOUNT.
    const float before = quarna::test::valueOf (processor, "ducking");
    Mouse amount (e.amountKnob.slider);
    amount.press (amount.centre());
    // An upward drag of 30 px must raise AMOUNT even while faded.
    amount.dragBy (0.0f, -30.0f);
    amount.release();
    EXPECT_GT (quarna::test::valueOf (processor, "ducking"), before);

    // Clicking the switch turns Ducking on and brings everything to full strength.
    Mouse onSwitch (e.duckOnToggle);
    // One click on the on switch sets duckon to 1 and lifts every control to full alpha.
    onSwitch.click (onSwitch.centre());
    EXPECT_EQ (quarna::test::valueOf (processor, "duckon"), 1.0f);
    fadedAt (1.0f);
}

TEST (EditorVisibility, LeavingTempoForLevelRebuildsTheRowOnce)
{
    QuarnaAudioProcessor processor;
    hostSets (processor, "duckkey", 2.0f);
    hostSets (processor, "duckfrom", 2.0f);

    auto editor = openEditor (processor);
    auto& e = *editor;
    e.tabBar.setCurrentTab (3, true);

    // A duckkey and duckfrom of 2 open in mode 1, with the NOTES row, the EVERY readout and the
    // "RESPONSE" section caption.
    ASSERT_EQ (e.lastDuckingLayoutMode, 1);
    EXPECT_TRUE (knobShown (e.amountKnob) && knobShown (e.curveKnob));
    EXPECT_TRUE (e.everyReadout.isVisible());
    EXPECT_EQ (e.tabSections[3][1].caption, "RESPONSE");

    // Dropping duckkey to 0 with duckfrom still 2 moves to mode 2, LEVEL.
    hostSets (processor, "duckkey", 0.0f); // INPUT, still duck by LEVEL
    e.updateDuckingControls();

    int shownKnobs = 0;
    for (auto* k : { &e.amountKnob, &e.holdKnob, &e.holdNoteKnob, &e.swellKnob, &e.swellNoteKnob, &e.curveKnob,
                     &e.rangeKnob, &e.thresholdKnob, &e.ratioKnob, &e.duckAttackKnob, &e.releaseKnob })
        shownKnobs += knobShown (*k) ? 1 : 0;

    EXPECT_EQ (shownKnobs, 5) << "four knobs became the five compressor knobs";
    EXPECT_EQ (e.lastDuckingLayoutMode, 2);
    EXPECT_EQ (e.tabSections[3][1].caption, "COMPRESSOR");
    EXPECT_FALSE (e.everyReadout.isVisible());
    EXPECT_TRUE (e.duckBySwitch.isVisible());
    // The switch to LEVEL lays out the compressor row, putting RANGE at fixed bounds.
    EXPECT_EQ (e.rangeKnob.slider.getBounds(), juce::Rectangle<int> (366, 432, 66, 68));

    // The next calls see no change of mode and lay nothing out again.
    e.rangeKnob.slider.setBounds (1, 2, 3, 4);
    e.updateDuckingControls();
    e.timerCallback();
    EXPECT_EQ (e.rangeKnob.slider.getBounds(), juce::Rectangle<int> (1, 2, 3, 4));
}

TEST (EditorVisibility, SwitchedOffBandsDimTheirKnobsNotTheirBadge)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;
    e.tabBar.setCurrentTab (1, true);

    // A click on the MID badge switches the band off.
    Mouse badge (e.midBandSwitch);
    // The click switches MID off; its three knobs dim to 0.4 while the badge stays at full
    // strength.
    badge.click (badge.centre());
    EXPECT_EQ (quarna::test::valueOf (processor, "eqmidon"), 0.0f);

    for (auto* k : { &e.eqMidFreqKnob, &e.eqMidGainKnob, &e.eqMidQKnob })
        EXPECT_FLOAT_EQ (knobAlpha (*k), 0.4f);
    EXPECT_FLOAT_EQ (e.midBandSwitch.getAlpha(), 1.0f);

    // The other bands and the tone knobs are untouched.
    for (auto* k : { &e.lowCutKnob, &e.eqLowFreqKnob, &e.eqLowGainKnob, &e.eqHighFreqKnob, &e.eqHighGainKnob,
                     &e.highCutKnob, &e.tiltKnob, &e.deEssKnob })
        EXPECT_FLOAT_EQ (knobAlpha (*k), 1.0f);

    // Automation switching the cuts off dims them and their slope switches too.
    hostSets (processor, "lowcuton", 0.0f);
    hostSets (processor, "highcuton", 0.0f);
    // Switching the cuts off also dims their slope switches, but not their band badges.
    EXPECT_FLOAT_EQ (knobAlpha (e.lowCutKnob), 0.4f);
    EXPECT_FLOAT_EQ (e.lowCutSlopeSwitch.getAlpha(), 0.4f);
    EXPECT_FLOAT_EQ (knobAlpha (e.highCutKnob), 0.4f);
    EXPECT_FLOAT_EQ (e.highCutSlopeSwitch.getAlpha(), 0.4f);
    EXPECT_FLOAT_EQ (e.lowCutBandSwitch.getAlpha(), 1.0f);

    // An undo switches MID back on and undims it.
    processor.undoSupport.undo();
    processor.undoSupport.undo();
    processor.undoSupport.undo();
    EXPECT_EQ (quarna::test::valueOf (processor, "eqmidon"), 1.0f);
    EXPECT_FLOAT_EQ (knobAlpha (e.eqMidQKnob), 1.0f);
}

TEST (EditorVisibility, DistancePanelOpensOverTheShapeTabOnly)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;

    // The panel and its knobs are in no tab list, so tab switching must handle them apart from the
    // lists.
    for (auto& list : e.tabComponents)
        for (auto* c : list)
            for (auto* panelPart : std::initializer_list<juce::Component*> { &e.distancePanel, &e.attackKnob.slider,
                                                                           &e.earlyKnob.slider, &e.softStartKnob.slider })
                EXPECT_NE (c, panelPart) << "the panel and its knobs are in no tab list";

    EXPECT_FALSE (e.distancePanel.isVisible());
    // The panel starts closed with its knobs hidden.
    EXPECT_FALSE (knobShown (e.attackKnob));

    Mouse button (e.distanceButton);
    // One click opens the panel; both the editor and the button record the open state.
    button.click (button.centre());
    EXPECT_TRUE (e.distancePanelOpen);
    EXPECT_TRUE (e.distanceButton.open);
    EXPECT_TRUE (e.distancePanel.isVisible());
    EXPECT_TRUE (knobShown (e.attackKnob) && knobShown (e.earlyKnob) && knobShown (e.softStartKnob));

    // Above every control, the knobs above the panel, all under the kit's dimming layer.
    auto& children = e.content.getChildren();
    // A higher child index is painted above a lower one, so these comparisons check the stacking:
    // panel above the distance knob and graph, the panel knobs above the panel, the dimming layer
    // above them all.
    const int panel = children.indexOf (&e.distancePanel);
    EXPECT_GT (children.indexOf (&e.sizeKnob.slider), -1);
    EXPECT_GT (panel, children.indexOf (&e.distanceKnob.slider));
    EXPECT_GT (panel, children.indexOf (&e.shapeGraph));
    EXPECT_GT (children.indexOf (&e.attackKnob.slider), panel);
    EXPECT_GT (children.indexOf (&e.softStartKnob.caption), children.indexOf (&e.earlyKnob.slider));
    EXPECT_LT (children.indexOf (&e.softStartKnob.caption), children.indexOf (&e.dimmer));

    // Leaving SHAPE hides it, coming back shows it again.
    e.tabBar.setCurrentTab (1, true);
    // Leaving SHAPE hides the panel but keeps it open, so coming back shows it again.
    EXPECT_FALSE (e.distancePanel.isVisible());
    EXPECT_FALSE (knobShown (e.earlyKnob));
    EXPECT_TRUE (e.distanceButton.open) << "the button keeps showing the open state";
    e.tabBar.setCurrentTab (0, true);
    EXPECT_TRUE (e.distancePanel.isVisible());
    EXPECT_TRUE (knobShown (e.earlyKnob));

    // A second click closes it.
    button.click (button.centre());
    EXPECT_FALSE (e.distancePanelOpen);
    EXPECT_FALSE (e.distancePanel.isVisible());
    EXPECT_FALSE (knobShown (e.softStartKnob));
}

TEST (EditorVisibility, PreDelayKnobFollowsItsSyncSwitch)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;

    // Free pre-delay shows the millisecond knob and hides the note knob.
    EXPECT_TRUE (knobShown (e.preDelayKnob));
    EXPECT_FALSE (knobShown (e.preDelayNoteKnob));

    Mouse sync (e.preDelaySyncToggle);
    // The click sets the sync parameter at once, while the knobs swap only on the next tick.
    sync.click (sync.centre());
    EXPECT_EQ (quarna::test::valueOf (processor, "predelaysync"), 1.0f);

    e.timerCallback();
    EXPECT_FALSE (knobShown (e.preDelayKnob));
    EXPECT_TRUE (knobShown (e.preDelayNoteKnob));
}
