// The editor's 33 ms tick on a real processor: the change poll, the decay shape handed to the
// graph, the reach marks, and the lock toggles following the state.

#include "EditorFixture.h"

#include "processor/ReverbSettings.h"
#include "visualisers/TailShape.h"

#include <gtest/gtest.h>

using namespace quarna::test;

namespace
{
    // Each test sets state on a real processor, calls timerCallback itself, then reads what the
    // editor shows. The shape handed to shapeGraph is compared with one rebuilt from the
    // processor's current settings. Whether a tick recomputed the settings-derived display is
    // probed by tickRefreshes, which plants a DECAY reach mark that only a refresh overwrites. The
    // tests cover parameter, tempo and sample-rate changes, distance and decay reach marks,
    // freeze, wet solo, state-loaded locks, the analyser reset, and a repaint counter that shows
    // idle ticks repaint nothing.
    constexpr juce::uint32 probeColour = 0x12345678u;

    /** Whether this tick recomputed the settings-derived display: a made-up DECAY reach mark
        survives a tick that did not. */
    bool tickRefreshes (QuarnaAudioProcessorEditor& editor)
    {
        // A refresh rewrites DECAY's reach from the settings, so the planted mark at the slider's
        // maximum survives only a tick that recomputed nothing.
        auto& knob = editor.decayKnob.slider;
        knob.setReach ({ knob.getMaximum(), true }, probeColour);
        editor.timerCallback();
        // The probe is not undone here, so each call leaves the planted mark on the knob or
        // whatever the refresh put in its place.
        return ! (knob.getReach().shown && knob.getReach().value == knob.getMaximum());
    }

    // Builds the shape independently, through makeReverbSettings, prepareSettingsBlock and
    // makeTailShape with its own EarlyEnvelopeCache. Equality with the graph's shape then shows
    // the editor passed on the current settings and not older ones.
    TailShape expectedShape (QuarnaAudioProcessor& processor)
    {
        EarlyEnvelopeCache cache;
        return makeTailShape (prepareSettingsBlock (processor.makeReverbSettings()), cache);
    }

    juce::uint32 reachColourOf (const MarkedSlider& knob)
    {
        // The colour is stored as a var in the slider's properties, so it is read back through
        // int64 and narrowed to the 32-bit colour value.
        return (juce::uint32) (juce::int64) knob.getProperties()["reachColour"];
    }
}

TEST (EditorTick, OpeningHandsTheGraphTheShapeOfTheSettings)
{
    QuarnaAudioProcessor processor;
    hostSets (processor, "decay", 3.0f);
    hostSets (processor, "cearlydb", -6.0f);
    // The parameters are set before opening, so the first shape must come from construction and
    // not from a tick.
    auto editor = openEditor (processor);

    const auto& shape = editor->shapeGraph.getShape();
    EXPECT_EQ (shape, expectedShape (processor));
    EXPECT_FLOAT_EQ (shape.decay, 3.0f);
    // The decay curve is handed over as 31 points.
    EXPECT_EQ (shape.decayCurve.size(), 31u);
    EXPECT_FALSE (shape.earlyEnvelope.empty()) << "the early reflections are above -60 dB";

    // Automation reaches the graph within one tick.
    hostSets (processor, "decay", 8.0f);
    // Automation reaches the editor only when the tick polls for it, so nothing changes until this
    // call.
    editor->timerCallback();
    EXPECT_FLOAT_EQ (editor->shapeGraph.getShape().decay, 8.0f);
    EXPECT_EQ (editor->shapeGraph.getShape(), expectedShape (processor));
}

TEST (EditorTick, AnIdleTickRefreshesNothing)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);

    // The first idle tick keeps the mark. After one parameter change exactly one tick refreshes,
    // and the next tick is idle again, which shows the poll remembers what it last saw.
    EXPECT_FALSE (tickRefreshes (*editor));
    hostSets (processor, "size", 0.3f);
    EXPECT_TRUE (tickRefreshes (*editor));
    EXPECT_FALSE (tickRefreshes (*editor));
}

TEST (EditorTick, ATempoChangeRefreshesOnlyWhileATimeIsSyncedToNotes)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);

    // All three times free in milliseconds: the tempo changes nothing shown.
    processor.hostBpm = 90.0;
    // With no sync on, a new tempo is not a change the display needs.
    EXPECT_FALSE (tickRefreshes (*editor));

    for (auto* sync : { "predelaysync", "duckholdsync", "duckswellsync" })
    {
        SCOPED_TRACE (sync);
        // All three syncs go back to free before one is switched on, so each pass tests that sync
        // on its own.
        hostSets (processor, "predelaysync", 0.0f);
        hostSets (processor, "duckholdsync", 0.0f);
        hostSets (processor, "duckswellsync", 0.0f);
        hostSets (processor, sync, 1.0f);
        // This tick absorbs the sync change, so the tickRefreshes below sees only the tempo
        // change.
        editor->timerCallback();

        // Adding 30 each pass gives 120, 150 and 180 BPM, always a tempo different from the one
        // last seen.
        processor.hostBpm = processor.hostBpm.load() + 30.0;
        EXPECT_TRUE (tickRefreshes (*editor));
        EXPECT_FALSE (tickRefreshes (*editor));
    }

    // The pre-delay follows the tempo into the graph: a 1/8 at 60 BPM is 500 ms.
    hostSets (processor, "predelaysync", 1.0f);
    hostSets (processor, "predelaynote", 7.0f);
    processor.hostBpm = 60.0;
    // At 60 BPM a quarter note is 1000 ms, so the eighth the header names comes out at 500 ms.
    editor->timerCallback();
    EXPECT_FLOAT_EQ (editor->shapeGraph.getShape().predelayMs, 500.0f);
}

TEST (EditorTick, ASampleRateChangeRefreshesOnce)
{
    QuarnaAudioProcessor processor;
    // The rate is set before the editor opens, so its first snapshot is taken at 48 kHz and the
    // tick below is idle.
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    auto editor = openEditor (processor);
    EXPECT_FALSE (tickRefreshes (*editor));

    processor.setRateAndBufferSizeDetails (96000.0, 256);
    processor.prepareToPlay (96000.0, 256);
    // The change to 96 kHz refreshes on one tick only, like a parameter change.
    EXPECT_TRUE (tickRefreshes (*editor));
    EXPECT_FALSE (tickRefreshes (*editor));
}

TEST (EditorTick, DistanceReachMarksShowWhatTheFarHalfAdds)
{
    QuarnaAudioProcessor processor;
    // With attack, soft start and early level at zero, any reach mark shows only what the distance
    // adds.
    hostSets (processor, "cattack", 0.0f);
    hostSets (processor, "softstart", 0.0f);
    hostSets (processor, "cearlydb", 0.0f);
    auto editor = openEditor (processor);

    struct Case { float distance; bool shown; };

    // Distances of 0.5 and below add nothing shown, 1.0 does. Returning to 0.5 last checks that
    // the marks are cleared and not only set.
    for (const auto& c : { Case { 0.5f, false }, Case { 0.2f, false }, Case { 1.0f, true }, Case { 0.5f, false } })
    {
        SCOPED_TRACE (c.distance);
        hostSets (processor, "distance", c.distance);
        editor->timerCallback();

        for (auto* knob : { &editor->attackKnob, &editor->softStartKnob, &editor->earlyKnob })
        {
            EXPECT_EQ (knob->slider.getReach().shown, c.shown);
            // The reach colour is the same whether or not the mark is shown.
            EXPECT_EQ (reachColourOf (knob->slider), 0xffc3c7cdu);
        }

        if (c.shown)
        {
            // At distance 1.0 with the knobs at zero, the marks read 200 on ATTACK, 0.5 on SOFT
            // START and -12 dB on EARLY.
            EXPECT_NEAR (editor->attackKnob.slider.getReach().value, 200.0, 1e-3);
            EXPECT_NEAR (editor->softStartKnob.slider.getReach().value, 0.5, 1e-6);
            EXPECT_NEAR (editor->earlyKnob.slider.getReach().value, -12.0, 1e-3);
        }
    }

    // No early reflections at all: the effective level reads as -24 dB, marked only when the
    // knob reads otherwise.
    hostSets (processor, "distance", 0.5f);
    hostSets (processor, "cearlydb", -24.0f);
    editor->timerCallback();
    EXPECT_FALSE (editor->earlyKnob.slider.getReach().shown);
}

TEST (EditorTick, FreezeReadsFrozenWithoutAReach)
{
    QuarnaAudioProcessor processor;
    // A lows value of 2.0 makes the lows outlast the decay, so DECAY carries a reach mark before
    // freezing.
    hostSets (processor, "lows", 2.0f);
    auto editor = openEditor (processor);
    auto& decay = editor->decayKnob.slider;
    EXPECT_TRUE (decay.getReach().shown) << "the lows outlast the decay";
    EXPECT_TRUE (decay.getTextOverride().isEmpty());

    hostSets (processor, "freeze", 1.0f);
    // While frozen, DECAY reads "Frozen" in the value box's own colour, drops its reach, and every
    // band decay and curve point equals the main decay.
    editor->timerCallback();

    const auto& shape = editor->shapeGraph.getShape();
    EXPECT_TRUE (shape.frozen);
    EXPECT_EQ (decay.getTextOverride(), "Frozen");
    EXPECT_EQ (decay.getValueBox()->findColour (juce::Label::textColourId), juce::Colour (0xff4cc3f0u));
    EXPECT_FALSE (decay.getReach().shown);
    EXPECT_EQ (shape.lowsDecay, shape.decay);
    EXPECT_EQ (shape.highsDecay, shape.decay);
    ASSERT_EQ (shape.decayCurve.size(), 31u);

    for (auto t : shape.decayCurve)
        EXPECT_EQ (t, shape.decay);

    hostSets (processor, "freeze", 0.0f);
    // Unfreezing clears the text override and brings the lows reach back.
    editor->timerCallback();
    EXPECT_TRUE (decay.getTextOverride().isEmpty());
    EXPECT_TRUE (decay.getReach().shown);
}

TEST (EditorTick, DecayReachTakesTheLongerBandsColourAndTheLowsWinATie)
{
    // Each case lists the lows and highs values, whether DECAY shows a reach, and the colour it
    // carries.
    struct Case { float lows, highs; bool shown; juce::uint32 colour; };
    const Case cases[] = {
        { 1.5f, 1.5f, true, 0xff7cd48fu },   // a tie above the decay: lows
        { 2.0f, 0.5f, true, 0xff7cd48fu },
        { 0.5f, 1.4f, true, 0xfff2b04au },   // the highs outlast it
        { 0.5f, 0.5f, false, 0xff7cd48fu },  // nothing rings longer than the decay
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lows) + " / " + juce::String (c.highs));
        // A fresh processor and editor per case, so the reach checked is the one computed on
        // opening.
        QuarnaAudioProcessor processor;
        hostSets (processor, "lows", c.lows);
        hostSets (processor, "highs", c.highs);
        auto editor = openEditor (processor);

        const auto& shape = editor->shapeGraph.getShape();
        const auto& decay = editor->decayKnob.slider;
        EXPECT_EQ (decay.getReach().shown, c.shown);
        // The colour is checked even when hidden; with nothing longer it keeps the lows colour.
        EXPECT_EQ (reachColourOf (decay), c.colour);

        if (c.shown)
        {
            // The mark sits at the longer of the two band decays.
            EXPECT_EQ (decay.getReach().value, (double) std::max (shape.lowsDecay, shape.highsDecay));
        }
    }
}

TEST (EditorTick, WetSoloShowsOnTheSwitchAndAsAFullMixReach)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& mix = editor->mixKnob.slider;

    // wetSolo is set on the processor directly; the tick shows it on the switch and as a mix reach
    // at the slider's maximum.
    processor.wetSolo = true;
    editor->timerCallback();
    EXPECT_EQ (editor->wetSwitch.getCurrentValue(), 1);
    EXPECT_TRUE (mix.getReach().shown);
    EXPECT_EQ (mix.getReach().value, mix.getMaximum());
    EXPECT_EQ (reachColourOf (mix), 0xffee8a78u);

    processor.wetSolo = false;
    editor->timerCallback();
    EXPECT_EQ (editor->wetSwitch.getCurrentValue(), 0);
    EXPECT_FALSE (mix.getReach().shown);

    // The switch's text follows MIX automation.
    hostSets (processor, "mix", 0.25f);
    editor->timerCallback();
    // Calling juce::Slider::getTextFromValue by name skips any override in MarkedSlider, so the
    // switch text must match the base slider's formatting.
    EXPECT_EQ (editor->wetSwitch.getMixText(), mix.juce::Slider::getTextFromValue (mix.getValue()));
}

TEST (EditorTick, LocksLoadedFromAStateShowWithoutAClick)
{
    QuarnaAudioProcessor source;
    source.setMixLocked (true);
    source.setDuckingLocked (true);
    juce::MemoryBlock state;
    // The source serialises a state with both locks on, to be loaded into a second processor.
    source.getStateInformation (state);

    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    int clicks = 0;
    // Counting onClick calls shows whether the tick moves the toggles in a way that runs their
    // click handlers.
    editor->lockMixToggle.onClick = [&clicks] { ++clicks; };
    editor->lockDuckingToggle.onClick = [&clicks] { ++clicks; };
    EXPECT_FALSE (editor->lockMixToggle.getToggleState());
    EXPECT_FALSE (editor->lockDuckingToggle.getToggleState());

    // Loading the state changes nothing shown until the next tick; afterwards both toggles are on
    // and no click handler has run.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    editor->timerCallback();
    EXPECT_TRUE (editor->lockMixToggle.getToggleState());
    EXPECT_TRUE (editor->lockDuckingToggle.getToggleState());
    EXPECT_EQ (clicks, 0);
}

TEST (EditorTick, TheAnalyserIsResetWhileTheShapeGraphIsHidden)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    // Tab 1 hides the shape graph; the onset planted next must be gone after one tick.
    editor->tabBar.setCurrentTab (1, true);
    editor->analyser.onsets.push_back ({ 1.0, 0.5f });
    editor->timerCallback();
    EXPECT_TRUE (editor->analyser.onsets.empty());
}

namespace
{
    /** Counts every repaint that reaches the editor, from any child. */
    struct RepaintCounter : public juce::CachedComponentImage
    {
        // Keeps a reference to the caller's int, so the int must outlive this object; the test
        // detaches it at the end for that reason.
        explicit RepaintCounter (int& c) : count (c) {}
        void paint (juce::Graphics&) override {}
        // Every invalidation counts as one repaint request.
        bool invalidateAll() override { ++count; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++count; return true; }
        void releaseResources() override {}

        int& count;
    };
}

TEST (EditorTick, AnIdleTickRepaintsNothing)
{
    QuarnaAudioProcessor processor;
    // Wet solo, a ducking lock, a far distance and long lows all put something on screen, so the
    // idle ticks have plenty they could redraw.
    processor.wetSolo = true;
    processor.setDuckingLocked (true);
    hostSets (processor, "distance", 0.9f);
    hostSets (processor, "lows", 2.0f);
    auto editor = openEditor (processor);
    editor->setVisible (true);
    int repaints = 0;
    // The editor takes ownership of the counter.
    editor->setCachedComponentImage (new RepaintCounter (repaints));

    for (int tab = 0; tab < QuarnaAudioProcessorEditor::tabCount; ++tab)
    {
        SCOPED_TRACE (tab);
        editor->tabBar.setCurrentTab (tab, true);
        // The first tick after a tab switch may repaint, so the count is reset only after it.
        editor->timerCallback();
        repaints = 0;

        for (int i = 0; i < 10; ++i)
            editor->timerCallback();

        EXPECT_EQ (repaints, 0);
    }

    // The counter does see a tick that has something to show.
    editor->tabBar.setCurrentTab (0, true);
    editor->timerCallback();
    // Turning wet solo off gives the next tick something to redraw, proving the counter is wired
    // to the editor.
    processor.wetSolo = false;
    repaints = 0;
    editor->timerCallback();
    EXPECT_GT (repaints, 0);

    // Removing the counter before the local count goes out of scope leaves it no dangling
    // reference.
    editor->setCachedComponentImage (nullptr);
}
