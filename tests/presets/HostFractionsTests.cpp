// A host may write any fraction into a switch (0.7 into "Low Cut On"); the switch is then on
// and reads 0.7 back. Every way of bringing settings back (a state, a preset file, a factory
// preset, pasted text, undo and redo) must leave each parameter reading the value those
// settings hold, 0 or 1 for a switch, whatever the host wrote before.

#include "processor/PluginProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
struct HostFractions : public ::testing::Test
{
    QuarnaAudioProcessor processor;

    std::vector<juce::RangedAudioParameter*> layout()
    {
        std::vector<juce::RangedAudioParameter*> result;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (processor.valueTreeState.getParameter (ranged->getParameterID()) == ranged)
                    result.push_back (ranged);
        return result;
    }

    /** Writes a random fraction into every parameter, as host automation does; none lands
        on a step of a switch or near the middle between them. */
    void writeFractions (juce::int64 seed)
    {
        juce::Random random (seed);
        for (auto* p : layout())
            p->setValueNotifyingHost (0.05f + 0.4f * random.nextFloat() + (random.nextBool() ? 0.5f : 0.0f));
    }

    /** What the current settings hold, read the framework's own way: a switch is on from 0.5,
        the other kinds keep a legal value themselves. */
    std::vector<float> settingsHeld()
    {
        std::vector<float> values;
        for (auto* p : layout())
        {
            if (auto* onOff = dynamic_cast<juce::AudioParameterBool*> (p))
                values.push_back (onOff->get() ? 1.0f : 0.0f);
            else
                values.push_back (p->getValue());
        }
        return values;
    }

    std::vector<float> valuesRead()
    {
        std::vector<float> values;
        for (auto* p : layout())
            values.push_back (p->getValue());
        return values;
    }

    /** Every parameter reads what it should, a switch exactly; the IDs left alone read
        exactly what the host last wrote. */
    void expectReads (const std::vector<float>& expected, const std::vector<float>& leftAlone,
                      const juce::StringArray& leftAloneIds, const juce::String& path, float tolerance = 1.0e-6f)
    {
        const auto params = layout();
        ASSERT_EQ (expected.size(), params.size());

        for (size_t i = 0; i < params.size(); ++i)
        {
            auto* p = params[i];
            const auto id = p->getParameterID();
            const auto value = p->getValue();

            if (leftAloneIds.contains (id))
                EXPECT_EQ (value, leftAlone[i]) << id << " after " << path << " (left alone)";
            else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
                EXPECT_EQ (value, expected[i]) << id << " after " << path;
            else
                EXPECT_NEAR (value, expected[i], tolerance) << id << " after " << path;
        }
    }
};
} // namespace

TEST_F (HostFractions, EveryRestoreReadsBackTheSettingsItRestores)
{
    using Step = std::function<void (HostFractions&)>;
    struct Path
    {
        const char* name;
        Step keep;      // takes what the current settings are
        Step bringBack; // brings them back
        juce::StringArray leftAlone;
        float tolerance; // the text forms keep six significant digits
    };

    juce::MemoryBlock state;
    juce::File file;
    juce::String text, lines;

    const Path paths[] = {
        { "a state",
          [&] (HostFractions& t) { t.processor.getStateInformation (state); },
          [&] (HostFractions& t) { t.processor.setStateInformation (state.getData(), (int) state.getSize()); },
          {}, 1.0e-6f },
        { "a preset file",
          [&] (HostFractions& t)
          {
              file = t.processor.presetManager.getPresetsFolder().getChildFile ("Written By A Host.quarna");
              ASSERT_TRUE (t.processor.presetManager.savePresetToFile (file));
          },
          [&] (HostFractions& t) { ASSERT_TRUE (t.processor.presetManager.loadPresetFile (file)); },
          { "freeze" }, 1.0e-4f },
        { "a factory preset",
          [&] (HostFractions& t) { t.processor.presetManager.loadFactoryPreset (3); },
          [&] (HostFractions& t) { t.processor.presetManager.loadFactoryPreset (3); },
          { "freeze" }, 1.0e-6f },
        { "pasted text",
          [&] (HostFractions& t) { text = t.processor.presetManager.currentStateAsText(); },
          [&] (HostFractions& t) { EXPECT_EQ (t.processor.presetManager.pasteFromText (text), juce::String()); },
          { "freeze" }, 1.0e-4f },
        { "pasted settings lines",
          [&] (HostFractions& t) { lines = t.processor.presetManager.describeSettings(); },
          [&] (HostFractions& t) { EXPECT_EQ (t.processor.presetManager.pasteFromText (lines), juce::String()); },
          { "freeze" }, 1.0e-4f },
    };

    for (const auto& path : paths)
    {
        for (juce::int64 seed = 1; seed <= 4; ++seed)
        {
            const auto where = juce::String (path.name) + ", seed " + juce::String (seed);

            // The settings to keep hold switches written as fractions too.
            writeFractions (seed);
            path.keep (*this);
            const auto expected = settingsHeld();

            // Half of the switches are written fractions whose step is the kept one: the
            // restore finds them "unchanged" unless it reads what they return.
            writeFractions (seed + 100);
            const auto written = valuesRead();
            path.bringBack (*this);
            quarna::test::drainMessages();

            expectReads (expected, written, path.leftAlone, where, path.tolerance);
        }
    }
}

TEST_F (HostFractions, ARestoredStateKeepsWhetherItsPresetWasChanged)
{
    // A project saved with a preset as loaded, then a host that writes fractions into every
    // parameter before it restores the project (as a validator's state test does): settling
    // the switches on their steps is part of the restore, not an edit of the preset.
    for (const bool changedWhenSaved : { false, true })
    {
        for (juce::int64 seed = 1; seed <= 4; ++seed)
        {
            const auto where = juce::String (changedWhenSaved ? "changed" : "as loaded") + ", seed " + juce::String (seed);

            processor.presetManager.loadFactoryPreset (3);
            const auto name = processor.presetManager.getCurrentName();

            if (changedWhenSaved)
                writeFractions (seed);

            quarna::test::drainMessages();
            ASSERT_EQ (processor.presetManager.dirty.load(), changedWhenSaved) << where;
            const auto expected = settingsHeld();

            juce::MemoryBlock state;
            processor.getStateInformation (state);

            writeFractions (seed + 100);
            const auto written = valuesRead();
            processor.setStateInformation (state.getData(), (int) state.getSize());
            quarna::test::drainMessages();

            expectReads (expected, written, {}, where);
            EXPECT_EQ (processor.presetManager.getCurrentName(), name) << where;
            EXPECT_EQ (processor.presetManager.dirty.load(), changedWhenSaved) << where;
        }
    }
}

TEST_F (HostFractions, UndoAndRedoSetSwitchesToTheirSteps)
{
    // A host's edit inside a gesture, every parameter written: one step from the fractions
    // before to the fractions after.
    writeFractions (7);
    const auto before = settingsHeld();

    auto& decay = *processor.valueTreeState.getParameter ("decay");
    decay.beginChangeGesture();
    writeFractions (8);
    decay.endChangeGesture();
    const auto after = settingsHeld();
    ASSERT_TRUE (processor.undoSupport.undoManager.canUndo());

    processor.undoSupport.undo();
    expectReads (before, {}, {}, "undo");

    // The switches written as fractions again before the redo.
    writeFractions (9);
    processor.undoSupport.redo();
    expectReads (after, {}, {}, "redo");

    // A host that writes a switch another fraction of the same step changes nothing: no step.
    processor.undoSupport.undoManager.clearUndoHistory();

    auto& lowCut = *processor.valueTreeState.getParameter ("lowcuton");
    lowCut.setValueNotifyingHost (0.9f);
    lowCut.beginChangeGesture();
    lowCut.setValueNotifyingHost (0.6f);
    lowCut.endChangeGesture();
    EXPECT_FALSE (processor.undoSupport.undoManager.canUndo()) << "still on: nothing to undo";
}
