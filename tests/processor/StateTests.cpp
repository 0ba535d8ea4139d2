// Saving and restoring the instance through the host: the parameter values and the options
// that travel beside them, and blocks that must be ignored.

#include "ProcessorFixture.h"

namespace
{
using quarna::test::ProcessorTest;

// Parses the text and puts it in the same binary wrapper the processor writes; text that does not
// parse gives an empty block, so a caller always has something to hand to setStateInformation.
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    juce::MemoryBlock block;

    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

    return block;
}

// Each instance is moved well away from its defaults: the source gets non-default values, options,
// a dirty preset name and bypass, and the target gets its own undo history, so each check shows
// something the restore really carried or cleared.
TEST_F (ProcessorTest, StateRoundTripsValuesAndOptions)
{
    set ("decay", 9.0f);
    set ("lowcut", 440.0f);
    set ("duckkey", 2.0f);
    set ("freeze", 1.0f);
    processor.setMixLocked (true);
    processor.setDuckingLocked (true);
    processor.setCalmHighs (false);
    processor.presetManager.setCurrentName ("Big Room");
    processor.presetManager.dirty = true;
    setBypass (true);

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // The live state is not touched by saving.
    EXPECT_FALSE (processor.valueTreeState.state.hasProperty ("bypass"));
    EXPECT_FALSE (processor.valueTreeState.state.hasProperty ("presetDirty"));

    // The gesture leaves an undoable step in the target; canUndo must be false after the restore,
    // so restoring is expected to drop the history rather than add to it.
    QuarnaAudioProcessor other;
    other.valueTreeState.getParameter ("size")->setValueNotifyingHost (0.1f);
    other.undoSupport.beginGesture();
    other.valueTreeState.getParameter ("width")->setValueNotifyingHost (0.2f);
    other.undoSupport.endGesture();
    ASSERT_TRUE (other.undoSupport.undoManager.canUndo());

    other.setStateInformation (block.getData(), (int) block.getSize());

    // Compares the first 59 parameters by index, which assumes both instances list them in the
    // same order; the index is streamed into the failure message.
    for (int i = 0; i < 59; ++i)
    {
        auto* mine = processor.getParameters()[i];
        auto* theirs = other.getParameters()[i];
        EXPECT_FLOAT_EQ (theirs->getValue(), mine->getValue()) << i;
    }

    EXPECT_EQ (other.presetManager.getCurrentName(), "Big Room");
    EXPECT_TRUE (other.presetManager.dirty.load());
    EXPECT_TRUE (other.isMixLocked());
    EXPECT_TRUE (other.isDuckingLocked());
    // With both the mix lock and the ducking lock on, the preset manager is expected to report 20
    // locked IDs.
    EXPECT_EQ (other.presetManager.getLockedIds().size(), 20);
    EXPECT_FALSE (other.calmHighs.load());
    // Bypass was absent from the live tree before the save, yet it comes back here, so it travels
    // only in the saved block.
    EXPECT_TRUE (other.bypassFader.bypassParameter->get());
    EXPECT_FALSE (other.undoSupport.undoManager.canUndo());
}

TEST_F (ProcessorTest, StateIsOneLineOfXmlInTheFrameworkWrapper)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // The block is 8 header bytes, the text and a trailing zero, so it must exceed 9 bytes and the
    // stored length is size minus 9; a 1009-byte block, say, carries 1000 bytes of text.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // Both header words are read as little-endian: a fixed leading word, then the text length.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // The text starts after the header and stops before the trailing zero.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes) + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QuarnaState"));
    // No carriage return or line feed anywhere: the declaration and the root element are joined by
    // a single space.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.contains ("presetName=\"Init\""));
    EXPECT_TRUE (text.contains ("<PARAM id=\"decay\""));
}

// Every block below is refused, so decay, the preset name and the recorded undo step must all
// survive each one of them.
TEST_F (ProcessorTest, UnusableBlocksChangeNothing)
{
    set ("decay", 9.0f);
    processor.presetManager.setCurrentName ("Kept");
    processor.undoSupport.beginGesture();
    set ("width", 0.3f);
    processor.undoSupport.endGesture();

    juce::MemoryBlock valid;
    processor.getStateInformation (valid);

    // The second 32-bit word is the length field; zero claims an empty text.
    auto zeroLength = valid;
    static_cast<juce::uint32*> (zeroLength.getData())[1] = 0;

    auto negativeLength = valid;
    // With the top bit set, the length reads as negative when taken as a signed int.
    static_cast<juce::uint32*> (negativeLength.getData())[1] = 0x80000010u;

    auto wrongMagic = valid;
    static_cast<juce::uint8*> (wrongMagic.getData())[0] = 0;

    const juce::MemoryBlock blocks[]
    {
        // Only the header, with no text behind it.
        juce::MemoryBlock (valid.getData(), 8),
        zeroLength,
        negativeLength,
        wrongMagic,
        wrap ("<OtherPlugin><PARAM id=\"decay\" value=\"1\"/></OtherPlugin>"),
        juce::MemoryBlock(),
    };

    // The checks run after each block in turn, so one accepted block would also break them for
    // every later block.
    for (const auto& block : blocks)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_NEAR (raw ("decay"), 9.0f, 1.0e-4f);
        EXPECT_EQ (processor.presetManager.getCurrentName(), "Kept");
        EXPECT_TRUE (processor.undoSupport.undoManager.canUndo());
    }
}

TEST_F (ProcessorTest, MissingPropertiesTakeTheirDefaults)
{
    set ("decay", 9.0f);
    set ("mix", 0.7f);
    processor.setCalmHighs (false);
    processor.setMixLocked (true);
    processor.presetManager.setCurrentName ("Old");
    setBypass (true);

    // Letter case of the tag does not matter; "mix" has no child and keeps its value.
    const auto block = wrap ("<quarnastate><PARAM id=\"decay\" value=\"2.0\"/><CUSTOM a=\"1\"/></quarnastate>");
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_NEAR (raw ("decay"), 2.0f, 1.0e-5f);
    EXPECT_NEAR (raw ("mix"), 0.7f, 1.0e-6f);
    EXPECT_EQ (processor.presetManager.getCurrentName(), "Init");
    // The name is written into the tree as the presetName property as well.
    EXPECT_EQ (processor.valueTreeState.state.getProperty ("presetName").toString(), "Init");
    EXPECT_FALSE (processor.presetManager.dirty.load());
    EXPECT_TRUE (processor.calmHighs.load());
    EXPECT_FALSE (processor.isMixLocked());
    EXPECT_TRUE (processor.bypassFader.bypassParameter->get());   // no "bypass": left as it was
    // The lowercase tag read from the block is replaced by the processor's own root type.
    EXPECT_EQ (processor.valueTreeState.state.getType().toString(), "QuarnaState");
    // An unknown child of the restored element stays in the tree.
    EXPECT_TRUE (processor.valueTreeState.state.getChildWithName ("CUSTOM").isValid());
}
} // namespace
