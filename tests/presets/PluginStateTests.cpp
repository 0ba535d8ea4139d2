/*
 * Tests how QuarnaAudioProcessor saves and restores its whole state as a binary block around one
 * line of XML, and how preset files reach the same parameter values. saveState and loadState wrap
 * getStateInformation and setStateInformation. wrapXml builds a block by hand, so malformed or
 * legacy XML can be fed in, and realValues reads every parameter in its own units for comparison.
 * The tests cover round trips, rejected blocks, defaults for missing properties, non-finite
 * values, old and duplicate IDs, and saving or restoring on another thread while the message
 * thread keeps changing the state.
 */
#include "PresetTestProcessor.h"

#include "framework/presets/ProductFolder.h"
#include "framework/ui/ScalableEditor.h"
#include "processor/LegacyMigration.h"
#include "processor/PluginProcessor.h"
#include "processor/ValueCurves.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using quarna::test::drainMessages;

namespace
{
juce::MemoryBlock saveState (QuarnaAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void loadState (QuarnaAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** A state block around the given XML text, as the framework writes it. */
juce::MemoryBlock wrapXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // The block holds a 4-byte header int, a 4-byte length, then the text and the terminating zero
    // that writeString appends; the length slot starts as 0.
    out.writeInt (0x21324356);
    out.writeInt (0);
    out.writeString (xmlText);
    out.flush();
    // The text size is only known after flushing: a 14-byte text gives a 23-byte block, so the
    // length is 23 - 9 = 14.
    const auto length = (juce::uint32) (block.getSize() - 9);
    // Overwrites bytes 4 to 7, the length slot, with the text length.
    std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
    return block;
}

juce::RangedAudioParameter& param (QuarnaAudioProcessor& p, const char* id)
{
    // Every ID passed by these tests must name a parameter of the processor's value-tree state.
    return *p.valueTreeState.getParameter (id);
}

float realValue (QuarnaAudioProcessor& p, const char* id)
{
    auto& parameter = param (p, id);
    // Converts the normalised value back into the parameter's range, so decay reads in its own
    // units, such as 5, rather than as a 0 to 1 position.
    return parameter.convertFrom0to1 (parameter.getValue());
}

/** Every parameter's value in its own units (a switch set to 0.83 is on: 1). */
std::vector<float> realValues (QuarnaAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
    {
        // A parameter that is not ranged is compared by its normalised value.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        values.push_back (ranged != nullptr ? ranged->convertFrom0to1 (ranged->getValue()) : parameter->getValue());
    }
    return values;
}

/** Moves every parameter (bypass included) away from its default. */
void setEveryParameter (QuarnaAudioProcessor& p)
{
    // A default below 0.5 moves to 0.83 and any other default to 0.17, so each parameter, switches
    // and the bypass included, lands on a value other than its default.
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.83f : 0.17f);
}

bool isLockedEverywhere (QuarnaAudioProcessor& p, bool locked)
{
    // The mix lock and every ID in duckingLockIds must all match the expected state; one mismatch
    // is enough to return false.
    if (p.presetManager.isLocked ("mix") != locked)
        return false;
    for (auto* id : duckingLockIds)
        if (p.presetManager.isLocked (id) != locked)
            return false;
    return true;
}
} // namespace

TEST (PluginState, RoundTripGivesBackEveryParameterAndProperty)
{
    QuarnaAudioProcessor source;
    setEveryParameter (source);
    // Non-parameter state travels too: the preset name, the changed flag, the two locks, calmHighs
    // and three view properties of the tree.
    source.presetManager.setCurrentName ("Big Hall");
    source.presetManager.dirty = true;
    source.setMixLocked (true);
    source.setDuckingLocked (true);
    source.setCalmHighs (false);
    source.valueTreeState.state.setProperty ("tab", 2, nullptr);
    source.valueTreeState.state.setProperty ("graphView", 1, nullptr);
    source.valueTreeState.state.setProperty ("uiScale", 1.25, nullptr);
    // setEveryParameter has switched the bypass on, so the round trip must bring it back on as
    // well.
    ASSERT_TRUE (source.bypassFader.bypassParameter->get());

    const auto block = saveState (source);

    QuarnaAudioProcessor target;
    // A gesture on the target records an undo step, so the test can see whether the load clears
    // the history.
    param (target, "decay").beginChangeGesture();
    param (target, "decay").setValueNotifyingHost (0.9f);
    param (target, "decay").endChangeGesture();
    ASSERT_TRUE (target.undoSupport.undoManager.canUndo());

    loadState (target, block);
    // Work the load leaves for the message thread runs here, before the checks.
    drainMessages();

    const auto expected = realValues (source);
    const auto actual = realValues (target);
    ASSERT_EQ (expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], std::abs (expected[i]) * 1.0e-5f + 1.0e-6f) << source.getParameters()[(int) i]->getName (100);

    EXPECT_EQ (target.presetManager.getCurrentName(), "Big Hall");
    EXPECT_TRUE (target.presetManager.dirty.load());
    EXPECT_TRUE (isLockedEverywhere (target, true));
    EXPECT_FALSE (target.calmHighs.load());
    EXPECT_TRUE (target.bypassFader.bypassParameter->get());
    EXPECT_EQ ((int) target.valueTreeState.state["tab"], 2);
    EXPECT_EQ ((int) target.valueTreeState.state["graphView"], 1);
    EXPECT_DOUBLE_EQ ((double) target.valueTreeState.state["uiScale"], 1.25);
    EXPECT_FALSE (target.undoSupport.undoManager.canUndo()) << "a restored state starts a fresh history";

    // Loading a state that has the locks off unlocks everything again.
    target.setMixLocked (false);
    target.setDuckingLocked (false);
    loadState (source, saveState (target));
    EXPECT_TRUE (isLockedEverywhere (source, false));
}

TEST (PluginState, BlockLayoutIsTheFrameworksBinaryWrapperAroundOneLineOfXml)
{
    QuarnaAudioProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    // The block needs at least the 8 header bytes plus the terminating zero.
    ASSERT_GT (block.getSize(), 9u);
    // The header int is written little-endian, so its bytes are checked lowest first.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length is read little-endian from bytes 4 to 7. It counts the text without the header
    // and the final zero, hence the block size minus 9.
    const auto length = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8) | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), (size_t) length);
    // The XML declaration and the root tag stand on one line, and the text holds no line breaks
    // anywhere.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QuarnaState"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // A fresh processor saves the name Init, a changed flag of 0 and a bypass of 0 as attributes
    // of the root.
    EXPECT_TRUE (text.contains ("presetName=\"Init\""));
    EXPECT_TRUE (text.contains ("presetDirty=\"0\""));
    EXPECT_TRUE (text.contains ("bypass=\"0\""));

    // Saving leaves the live state alone.
    EXPECT_FALSE (processor.valueTreeState.state.hasProperty ("presetDirty"));
    EXPECT_FALSE (processor.valueTreeState.state.hasProperty ("bypass"));
}

TEST (PluginState, TheLoadedPresetsFolderComesBackWithTheState)
{
    // Two user presets of one name: the state says which of them is loaded.
    const auto presetsFolder = lkv::getProductFolder ("Quarna").getChildFile ("Presets");
    presetsFolder.deleteRecursively();
    const juce::String text ("{\"plugin\": \"Quarna\", \"version\": 2, \"parameters\": {\"decay\": 7}}");
    // Pad.quarna in the root and Zed/Pad.quarna share name and content, so only the stored folder
    // can tell them apart.
    ASSERT_TRUE (presetsFolder.getChildFile ("Zed").createDirectory().wasOk());
    ASSERT_TRUE (presetsFolder.getChildFile ("Pad.quarna").replaceWithText (text));
    const auto zedPad = presetsFolder.getChildFile ("Zed/Pad.quarna");
    ASSERT_TRUE (zedPad.replaceWithText (text));

    QuarnaAudioProcessor source;
    ASSERT_TRUE (source.presetManager.loadPresetFile (zedPad));
    const auto withFile = saveState (source);
    // Loading factory preset 0 gives a second state that has no file behind it.
    source.presetManager.loadFactoryPreset (0);
    const auto factory = saveState (source);

    QuarnaAudioProcessor target;
    loadState (target, withFile);
    // The restored file is the one in Zed, not the Pad.quarna of the same name in the root.
    EXPECT_EQ (target.presetManager.getLoadedFile(), zedPad);

    loadState (target, factory);
    EXPECT_EQ (target.presetManager.getLoadedFolder(), juce::String()) << "a preset without a file stays one";

    // The folder is removed again so later tests start without these user presets.
    presetsFolder.deleteRecursively();
}

TEST (PluginState, BlocksThatCannotBeUsedChangeNothing)
{
    QuarnaAudioProcessor processor;
    // The gesture gives the processor an undo history and a changed decay to compare against after
    // each rejected block.
    param (processor, "decay").beginChangeGesture();
    param (processor, "decay").setValueNotifyingHost (0.8f);
    param (processor, "decay").endChangeGesture();
    processor.presetManager.setCurrentName ("Mine");
    const auto before = realValues (processor);

    auto magicOnly = wrapXml ("<QuarnaState/>");
    // Zeroing bytes 4 to 7 leaves a header that announces no text.
    std::memset (static_cast<char*> (magicOnly.getData()) + 4, 0, 4); // length 0

    auto topBit = wrapXml ("<QuarnaState presetName=\"X\"/>");
    // Setting the top bit of byte 7, the highest byte of the little-endian length, makes the
    // length at least 2^31, far beyond the block.
    static_cast<unsigned char*> (topBit.getData())[7] |= 0x80;

    // Just the header and the length, with no text after them.
    const juce::MemoryBlock eightBytes (magicOnly.getData(), 8);
    // Sixteen bytes whose first four are not the expected header.
    const juce::MemoryBlock badMagic ("ABCDEFGHIJKLMNOP", 16);

    // The list also holds a well-formed block whose root is not QuarnaState, and one whose text is
    // not XML.
    for (const auto& block : { eightBytes, magicOnly, topBit, badMagic, wrapXml ("<OtherState presetName=\"X\"/>"),
                               wrapXml ("not xml at all") })
    {
        loadState (processor, block);
        EXPECT_EQ (realValues (processor), before);
        EXPECT_EQ (processor.presetManager.getCurrentName(), "Mine");
        EXPECT_TRUE (processor.undoSupport.undoManager.canUndo()) << "a rejected block keeps the history";
    }

    // A null pointer with size 0 is rejected the same way.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (processor.presetManager.getCurrentName(), "Mine");
}

TEST (PluginState, MissingPropertiesTakeTheirDefaults)
{
    QuarnaAudioProcessor processor;
    // Each of these differs from what a state without the matching property should set.
    processor.presetManager.setCurrentName ("Mine");
    processor.presetManager.dirty = true;
    processor.setCalmHighs (false);
    processor.setMixLocked (true);
    processor.bypassFader.bypassParameter->setValueNotifyingHost (1.0f);
    param (processor, "size").setValueNotifyingHost (0.9f);

    // A tag in other letter case is accepted; parameters without a child keep their values.
    loadState (processor, wrapXml ("<quarnastate><PARAM id=\"decay\" value=\"5\"/></quarnastate>"));

    // With no presetName, the name falls back to Init in both the manager and the live tree.
    // Without the dirty, calm and lock properties, the state returns to unchanged, calm on and
    // unlocked.
    EXPECT_EQ (processor.presetManager.getCurrentName(), "Init");
    EXPECT_EQ (processor.valueTreeState.state["presetName"].toString(), "Init");
    EXPECT_FALSE (processor.presetManager.dirty.load());
    EXPECT_TRUE (processor.calmHighs.load());
    EXPECT_FALSE (processor.presetManager.isLocked ("mix"));
    EXPECT_TRUE (processor.bypassFader.bypassParameter->get()) << "no bypass property leaves the bypass alone";
    EXPECT_NEAR (realValue (processor, "decay"), 5.0f, 1.0e-4f);
    // size has no child in the block and keeps the normalised 0.9 it was set to before the load.
    EXPECT_NEAR (param (processor, "size").getValue(), 0.9f, 1.0e-6f);
    // The lower-case tag is accepted, but the live tree keeps its own type name.
    EXPECT_EQ (processor.valueTreeState.state.getType().toString(), "QuarnaState");
}

TEST (PluginState, StoredValuesThatAreNoFiniteNumbersNeverReachAParameter)
{
    QuarnaAudioProcessor processor;
    // nan, inf, -inf and 1e999, a number beyond the range of a double, must each be rejected.
    loadState (processor, wrapXml ("<QuarnaState>"
                                   "<PARAM id=\"decay\" value=\"nan\"/>"
                                   "<PARAM id=\"mix\" value=\"inf\"/>"
                                   "<PARAM id=\"size\" value=\"-inf\"/>"
                                   "<PARAM id=\"width\" value=\"1e999\"/>"
                                   "</QuarnaState>"));

    // The four parameters read these values rather than the stored ones, and every parameter stays
    // finite.
    EXPECT_NEAR (realValue (processor, "decay"), 3.5f, 1.0e-4f);
    EXPECT_NEAR (realValue (processor, "mix"), 0.32f, 1.0e-6f);
    EXPECT_NEAR (realValue (processor, "size"), 0.674f, 1.0e-6f);
    EXPECT_NEAR (realValue (processor, "width"), 1.0f, 1.0e-6f);

    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue())) << parameter->getName (100);
}

TEST (PluginState, OlderParameterIdsAreMigratedOnLoad)
{
    QuarnaAudioProcessor processor;
    // Old IDs in a host state are migrated before they reach the parameters, with the numbers of
    // the LegacyMigration tests: modulation 0.55 gives mod 0.290377, and spacetype 2 gives
    // distance 1.
    loadState (processor, wrapXml ("<QuarnaState>"
                                   "<PARAM id=\"modulation\" value=\"0.55\"/>"
                                   "<PARAM id=\"cearly\" value=\"0.25\"/>"
                                   "<PARAM id=\"spacetype\" value=\"2\"/>"
                                   "<PARAM id=\"ducking\" value=\"0.3\"/>"
                                   "</QuarnaState>"));

    EXPECT_NEAR (realValue (processor, "mod"), 0.290377f, 1.0e-4f);
    EXPECT_NEAR (realValue (processor, "cearlydb"), -6.02f, 1.0e-2f);
    EXPECT_NEAR (realValue (processor, "distance"), 1.0f, 1.0e-6f);
    // Ducking 0.3 switches ducking on, and the absent lows and lowxover are added as 1 and 250 Hz.
    EXPECT_EQ (realValue (processor, "duckon"), 1.0f);
    EXPECT_NEAR (realValue (processor, "lows"), 1.0f, 1.0e-4f);
    EXPECT_NEAR (realValue (processor, "lowxover"), 250.0f, 0.1f);
}

TEST (PluginState, PresetTreesAreMigratedToo)
{
    QuarnaAudioProcessor processor;
    juce::ValueTree tree ("QuarnaState");
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", "cchorus", nullptr);
    child.setProperty ("value", 0.6, nullptr);
    tree.appendChild (child, nullptr);

    // applyTree runs the migration too: cchorus 0.6 gives the chorus position 0.075362, as in the
    // migration test.
    processor.presetManager.applyTree (tree);
    EXPECT_NEAR (realValue (processor, "chorus"), 0.075362f, 1.0e-4f);
}

TEST (PluginState, ALegacyXmlPresetLoadsAsItsStoredCopies)
{
    // Elements of another type with a parameter's "id" stand before and after the PARAM
    // children; the stored text writes them after the parameters. The preset loaded as it is,
    // its imported copy and its copy from the start-up conversion must all give the values of
    // the same preset without those elements.
    const juce::String head ("<?xml version=\"1.0\"?>\n<QuarnaState pluginName=\"Pendrel\">");
    // The strays hold other values than the presets, among them a FOO type of 2 and a STATE
    // ducking, so reading any of them would move the result away from the plain file's.
    const juce::String strays ("<FOO id=\"modulation\" value=\"0\"/><FOO id=\"mod\" value=\"0.9\"/>"
                               "<FOO id=\"cchorus\" value=\"0\"/><FOO id=\"type\" value=\"2\"/>"
                               "<FOO id=\"highs\" value=\"0.1\"/><STATE id=\"ducking\" value=\"0\"/>");
    // Each preset is a different legacy form: modulation, cchorus with modrate, a model type with
    // size, damping with decay, and ducking with spacetype.
    const juce::String presets[] = {
        "<PARAM id=\"modulation\" value=\"0.4\"/>",
        "<PARAM id=\"cchorus\" value=\"0.6\"/><PARAM id=\"modrate\" value=\"2.5\"/>",
        "<PARAM id=\"type\" value=\"1\"/><PARAM id=\"size\" value=\"0.5\"/>",
        "<PARAM id=\"damping\" value=\"0.5\"/><PARAM id=\"decay\" value=\"4\"/>",
        "<PARAM id=\"ducking\" value=\"0.3\"/><PARAM id=\"spacetype\" value=\"1\"/>",
    };

    QuarnaAudioProcessor processor;
    auto& manager = processor.presetManager;
    const auto presetsFolder = manager.getPresetsFolder();
    // Emptied so that imported and converted names do not collide with files left over from
    // earlier runs.
    presetsFolder.deleteRecursively();
    const quarna::test::ScratchFolder scratch;

    // Each load must succeed, and the values are read right after it.
    const auto loadedValues = [&] (const juce::File& file)
    {
        EXPECT_TRUE (manager.loadPresetFile (file)) << file.getFullPathName();
        return realValues (processor);
    };

    for (const auto& params : presets)
    {
        const auto plain = scratch.get().getChildFile ("Plain.xml");
        const auto stray = scratch.get().getChildFile ("Stray.xml");
        ASSERT_TRUE (plain.replaceWithText (head + params + "</QuarnaState>"));
        ASSERT_TRUE (stray.replaceWithText (head + strays + params + strays + "</QuarnaState>"));

        // The plain file gives the expected values, and the stray file loaded directly must match
        // them exactly.
        const auto expected = loadedValues (plain);
        const auto direct = loadedValues (stray);

        // IMPORT… writes the stored copy beside the user's presets.
        const auto imported = manager.importFiles ({ stray }, "User");
        // One file in gives one imported name out, and the copy is stored as that name plus
        // .quarna.
        ASSERT_EQ (imported.importedNames.size(), 1) << params;
        const auto importedCopy = loadedValues (presetsFolder.getChildFile (imported.importedNames[0] + ".quarna"));

        // An XML preset left in the presets folder is converted when the plug-in starts.
        ASSERT_TRUE (stray.copyFileTo (presetsFolder.getChildFile ("Converted.xml")));
        // migrateXmlPresets turns Converted.xml into Converted.quarna beside it.
        manager.migrateXmlPresets();
        const auto convertedCopy = loadedValues (presetsFolder.getChildFile ("Converted.quarna"));

        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto name = processor.getParameters()[(int) i]->getName (100) + " of " + params;
            EXPECT_EQ (direct[i], expected[i]) << "the preset as it is: " << name;
            // The stored copies are compared within a relative 1e-5, with a floor of 1e-5
            // absolute, while the direct load above must match exactly.
            EXPECT_NEAR (importedCopy[i], expected[i], 1.0e-5f * std::max (1.0f, std::abs (expected[i]))) << "imported: " << name;
            EXPECT_NEAR (convertedCopy[i], expected[i], 1.0e-5f * std::max (1.0f, std::abs (expected[i]))) << "converted: " << name;
        }

        // Cleared for each preset, so the next round's import and conversion start from an empty
        // folder.
        presetsFolder.deleteRecursively();
    }

    // The issue's own case: modulation 0.4 becomes "mod" as 0.4 does, not as the stray 0.
    ASSERT_TRUE (scratch.get().getChildFile ("Mod.xml").replaceWithText (
        "<QuarnaState><FOO id=\"modulation\" value=\"0\"/><PARAM id=\"modulation\" value=\"0.4\"/></QuarnaState>"));
    loadedValues (scratch.get().getChildFile ("Mod.xml"));
    // mod must follow the PARAM value 0.4, not the FOO value 0 that stands before it.
    EXPECT_NEAR (realValue (processor, "mod"), legacyModulationToPosition (0.4f), 1.0e-4f);
}

TEST (PluginState, AParameterIdGivenTwiceReadsTheSameAsAStateAndAsAPreset)
{
    // The first of two PARAM children with one ID counts, whether the XML comes back as a
    // host's state or as a preset file (loaded, imported or converted at start-up).
    struct Case { const char* body; const char* id; float first; };
    // Each case names the ID to read and the value its first child gives. The last two show that
    // old IDs also take their first child: cspace 1 with size 0 gives legacySpaceToSize (0, 1).
    const Case cases[] = {
        { "<PARAM id=\"mod\" value=\"0.52\"/><PARAM id=\"decay\" value=\"4\"/><PARAM id=\"mod\" value=\"0.18\"/>", "mod", 0.52f },
        { "<PARAM id=\"decay\" value=\"12\"/><PARAM id=\"decay\" value=\"2\"/><PARAM id=\"decay\" value=\"7\"/>", "decay", 12.0f },
        { "<PARAM id=\"lowcuton\" value=\"0\"/><PARAM id=\"lowcuton\" value=\"1\"/>", "lowcuton", 0.0f },
        { "<PARAM id=\"duckkey\" value=\"2\"/><PARAM id=\"duckkey\" value=\"1\"/>", "duckkey", 2.0f },
        // Older IDs are migrated from their first child as well.
        { "<PARAM id=\"modulation\" value=\"0.3\"/><PARAM id=\"modulation\" value=\"0.9\"/>", "mod",
          legacyModulationToPosition (0.3f) },
        { "<PARAM id=\"cspace\" value=\"1\"/><PARAM id=\"size\" value=\"0\"/><PARAM id=\"cspace\" value=\"0\"/>"
          "<PARAM id=\"size\" value=\"1\"/>", "size", legacySpaceToSize (0.0f, 1.0f) },
    };

    const quarna::test::ScratchFolder scratch;

    for (const auto& c : cases)
    {
        const auto xml = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuarnaState>") + c.body + "</QuarnaState>";

        QuarnaAudioProcessor asState;
        // Loaded as a host state, through wrapXml and setStateInformation.
        loadState (asState, wrapXml (xml));
        EXPECT_NEAR (realValue (asState, c.id), c.first, 1.0e-4f * std::max (1.0f, std::abs (c.first))) << c.body;

        QuarnaAudioProcessor asPreset;
        auto& manager = asPreset.presetManager;
        const auto presetsFolder = manager.getPresetsFolder();
        // Emptied so that the import and the conversion create fresh names.
        presetsFolder.deleteRecursively();

        const auto file = scratch.get().getChildFile ("Twice.xml");
        ASSERT_TRUE (file.replaceWithText (xml));
        ASSERT_TRUE (manager.loadPresetFile (file));
        // The state load is the reference for every parameter.
        const auto expected = realValues (asState);
        const auto loaded = realValues (asPreset);

        const auto imported = manager.importFiles ({ file }, "User");
        ASSERT_EQ (imported.importedNames.size(), 1) << c.body;
        // Loading factory preset 0 in between means the values read next come from the copy, not
        // from the load before it.
        manager.loadFactoryPreset (0);
        ASSERT_TRUE (manager.loadPresetFile (presetsFolder.getChildFile (imported.importedNames[0] + ".quarna")));
        const auto importedCopy = realValues (asPreset);

        // Copied into the presets folder as XML, for migrateXmlPresets to convert.
        ASSERT_TRUE (file.copyFileTo (presetsFolder.getChildFile ("Converted.xml")));
        manager.migrateXmlPresets();
        manager.loadFactoryPreset (0);
        ASSERT_TRUE (manager.loadPresetFile (presetsFolder.getChildFile ("Converted.quarna")));
        const auto convertedCopy = realValues (asPreset);

        // "freeze" (never in presets) and the bypass are left out of the comparison.
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto* parameter = asState.getParameters()[(int) i];

            if (parameter == asState.valueTreeState.getParameter ("freeze") || parameter == asState.getBypassParameter())
                continue;

            const auto tolerance = 1.0e-5f * std::max (1.0f, std::abs (expected[i]));
            const auto name = parameter->getName (100) + " of " + c.body;
            EXPECT_NEAR (loaded[i], expected[i], tolerance) << "loaded: " << name;
            EXPECT_NEAR (importedCopy[i], expected[i], tolerance) << "imported: " << name;
            EXPECT_NEAR (convertedCopy[i], expected[i], tolerance) << "converted: " << name;
        }

        // Cleared so each case's import and conversion start from an empty folder.
        presetsFolder.deleteRecursively();
    }
}

TEST (PluginState, RestoreOnTheHostsThreadClearsTheHistoryOnTheMessageThread)
{
    // The source's name and mix lock must reach the target even though the target restores off the
    // message thread.
    QuarnaAudioProcessor source;
    source.setMixLocked (true);
    source.presetManager.setCurrentName ("Threaded");
    const auto block = saveState (source);

    QuarnaAudioProcessor target;
    // A gesture gives the target an undo step that the restore must clear.
    param (target, "decay").beginChangeGesture();
    param (target, "decay").setValueNotifyingHost (0.9f);
    param (target, "decay").endChangeGesture();

    // The restore runs on its own thread. drainMessages then runs what the restore queued for the
    // message thread, and only after that are the name, the lock and the empty history checked.
    std::thread host ([&] { loadState (target, block); });
    host.join();
    drainMessages();

    EXPECT_EQ (target.presetManager.getCurrentName(), "Threaded");
    EXPECT_TRUE (target.presetManager.isLocked ("mix"));
    EXPECT_FALSE (target.undoSupport.undoManager.canUndo());
}

//==============================================================================
namespace
{
/** One saved state of the threading test: the values that must come back together. */
struct StateSet
{
    // The name, the four parameter values and the changed flag of any saved block must all come
    // from one set.
    juce::String name;
    float decay, mix, size, predelay;
    bool dirty;
};

StateSet stateSet (int k)
{
    // Set k has the name State k, decay 1 + k, mix 0.1 + 0.2k, size 0.2 + 0.2k and predelay 10 +
    // 50k, and is changed when k is odd. Set 1, for example, is decay 2, mix 0.3, size 0.4,
    // predelay 60 and changed.
    return { "State " + juce::String (k), 1.0f + (float) k, 0.1f + 0.2f * (float) k, 0.2f + 0.2f * (float) k,
             10.0f + 50.0f * (float) k, k % 2 == 1 };
}

/** What is wrong with a saved block, or an empty text when it holds one of the sets whole. */
juce::String checkSavedState (const juce::MemoryBlock& block, int setCount, const juce::Array<double>& scales)
{
    // Parses the block with the framework's reader, so a block with a broken header or broken text
    // fails here.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

    if (xml == nullptr || ! xml->hasTagName ("QuarnaState"))
        return "a saved state does not parse";

    const auto name = xml->getStringAttribute ("presetName");
    int k = 0;

    // The preset name picks the set, and every other value must then belong to that same set.
    while (k < setCount && stateSet (k).name != name)
        ++k;

    if (k == setCount)
        return "unknown preset name \"" + name + "\"";

    const auto expected = stateSet (k);

    if (xml->getBoolAttribute ("presetDirty") != expected.dirty)
        return name + ": the changed flag of another state";

    // Each of the four values is read from the first child with its id and compared within 1e-3 of
    // its size, with a floor of 1e-3 absolute.
    const std::pair<const char*, float> values[] = { { "decay", expected.decay }, { "mix", expected.mix },
                                                     { "size", expected.size }, { "predelay", expected.predelay } };
    for (const auto& [id, value] : values)
    {
        const auto* child = xml->getChildByAttribute ("id", id);

        if (child == nullptr)
            return name + ": no " + id;

        const auto stored = child->getDoubleAttribute ("value");

        if (std::abs (stored - (double) value) > 1.0e-3 * std::max (1.0, std::abs ((double) value)))
            return name + ": " + id + " = " + juce::String (stored) + " belongs to another state";
    }

    // A stored uiScale must be one the main thread set, after the rounding the caller applied.
    if (xml->hasAttribute ("uiScale") && ! scales.contains (xml->getDoubleAttribute ("uiScale")))
        return name + ": a window scale nobody set, " + xml->getStringAttribute ("uiScale");

    return {};
}
} // namespace

TEST (PluginState, SavingOnAnotherThreadAlwaysGivesOneWholeState)
{
    // Hosts save off their UI thread (autosave, background snapshots) while the message thread
    // restores states, opens and resizes the window and changes per-instance options.
    constexpr int setCount = 3;
    QuarnaAudioProcessor processor;
    std::vector<juce::MemoryBlock> states;

    // Three whole states are saved first from the message thread, each with its own values, name
    // and changed flag, to be restored in turn later.
    for (int k = 0; k < setCount; ++k)
    {
        const auto set = stateSet (k);
        for (const auto& [id, value] : { std::pair<const char*, float> { "decay", set.decay }, { "mix", set.mix },
                                         { "size", set.size }, { "predelay", set.predelay } })
            param (processor, id).setValueNotifyingHost (param (processor, id).convertTo0to1 (value));

        processor.presetManager.setCurrentName (set.name);
        processor.presetManager.dirty = set.dirty;
        states.push_back (saveState (processor));
    }

    // The expected stored scale is each scale times 720, rounded half-even and divided by 720.
    // Since 540, 720, 900, 1080 and 1440 are whole numbers, the listed scales themselves are
    // expected.
    const float scales[] = { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };
    juce::Array<double> savedScales;
    for (const auto s : scales)
        savedScales.add ((double) lkv::roundHalfEven (720.0f * s) / 720.0);

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };
    // Written only by the saver thread and read only after join, which orders the write before the
    // read.
    juce::String problem;

    // Saves and checks in a loop until stopped, and leaves at the first block that is not one
    // whole set.
    std::thread saver ([&]
    {
        while (! stop.load())
        {
            const auto found = checkSavedState (saveState (processor), setCount, savedScales);

            if (found.isNotEmpty())
            {
                problem = found;
                return;
            }

            ++saves;
        }
    });

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const auto started = juce::Time::getMillisecondCounter();

    // Runs at least 400 rounds and at least 50 checked saves, but never longer than 60 seconds.
    for (int round = 0; (round < 400 || saves.load() < 50) && juce::Time::getMillisecondCounter() - started < 60000; ++round)
    {
        // The editor is destroyed and created again every 40 rounds, so saves also meet a window
        // that is opening.
        if (round % 40 == 0)
        {
            editor.reset();
            editor.reset (processor.createEditor());
        }

        // States are restored in turn: 0, 1, 2, 0 and so on.
        loadState (processor, states[(size_t) (round % setCount)]);

        if (auto* scalable = dynamic_cast<lkv::ScalableEditor*> (editor.get()))
            scalable->setScale (scales[round % 5]);

        // These view properties and options are not among the checked values, and changing them
        // each round must not mix states within a save.
        processor.getLiveState().setProperty ("tab", round % 4);
        processor.getLiveState().setProperty ("graphView", round % 2);
        processor.setCalmHighs (round % 3 != 0);
        processor.setMixLocked (round % 2 == 0);

        // Timers too: the value-tree state's flush of parameter values and the window's tick.
        if (round % 10 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    // The saver stops after the main loop, and the editor is destroyed before the queued messages
    // are drained.
    stop = true;
    saver.join();
    editor.reset();
    drainMessages();

    // problem is empty unless a saved block mixed states or failed to parse, and at least 50 clean
    // saves must have run.
    EXPECT_TRUE (problem.isEmpty()) << problem;
    EXPECT_GE (saves.load(), 50) << "the saving thread hardly ran";
}
