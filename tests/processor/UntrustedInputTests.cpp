// Texts and files from outside - a host's state, preset files dropped into the presets
// folder, imports, packs, the shared settings file and pasted text - through the real
// processor and its preset manager: each returns at once, a refused one changes nothing, no
// value that is not finite reaches a parameter, and saving and restoring settles.

#include "ProcessorFixture.h"

#include "framework/presets/PresetStorage.h"
#include "framework/presets/PresetText.h"
#include "framework/presets/ProductFolder.h"
#include "framework/presets/UntrustedText.h"
#include "processor/LegacyMigration.h"
#include "processor/RawParameters.h"

#include "support/HangGuard.h"
#include "support/TestHome.h"

#include <cmath>
#include <string>

namespace
{
using quarna::test::HangGuard;
using quarna::test::ProcessorTest;

// Concatenates the piece the given number of times, reserving the full length first so that
// building the 200,000-tag texts does not reallocate as it grows.
std::string repeated (const std::string& piece, int times)
{
    std::string out;
    out.reserve (piece.size() * (size_t) times);

    for (int i = 0; i < times; ++i)
        out += piece;

    return out;
}

/** A state block around the given bytes, as the framework lays it out. */
juce::MemoryBlock stateBlock (const std::string& text)
{
    // The bytes go in unparsed, so text that is not XML still reaches the restore; writeInt stores
    // little-endian, which matches the framework's header, and the length leaves out the trailing
    // zero.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Saves the processor's state into a fresh block.
juce::MemoryBlock save (QuarnaAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Each restore runs inside a HangGuard that carries a description of the step.
void restore (QuarnaAudioProcessor& p, const juce::MemoryBlock& block)
{
    const HangGuard guard ("restoring a state");
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** The children of a saved block that carry the ID (the block is our own output). */
std::vector<const juce::XmlElement*> childrenWithId (const juce::XmlElement& xml, const char* id)
{
    // Only direct children are looked at, whatever their tag, so a non-PARAM element that has the
    // ID is found too.
    std::vector<const juce::XmlElement*> found;

    for (auto* child : xml.getChildIterator())
        if (child->getStringAttribute ("id") == id)
            found.push_back (child);

    return found;
}

// Reads each raw parameter's atomic value in rawParam order, so index i matches rawParam::ids[i].
std::vector<float> rawValues (QuarnaAudioProcessor& p)
{
    std::vector<float> values;

    for (size_t i = 0; i < (size_t) rawParam::count; ++i)
        values.push_back (p.rawParameters[i]->load());

    return values;
}

// Both views are checked: the normalised value of every host parameter and every raw value.
bool allFinite (QuarnaAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
        if (! std::isfinite (parameter->getValue()))
            return false;

    for (const auto v : rawValues (p))
        if (! std::isfinite (v))
            return false;

    return true;
}

// The tolerance is relative with a small absolute floor: for 9.0 it is 9.0e-5 + 1.0e-6 = 9.1e-5,
// and for 0 it is 1.0e-6.
void expectSameValues (const std::vector<float>& a, const std::vector<float>& b, const char* what)
{
    ASSERT_EQ (a.size(), b.size());

    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR (a[i], b[i], std::abs (a[i]) * 1.0e-5f + 1.0e-6f) << what << ": " << rawParam::ids[i];
}

/** The XML texts of the hostile states and presets, each tiny or made here. */
struct HostileText
{
    // The label used in failure messages and guard names.
    const char* what;
    // The exact bytes fed in, which need not be valid UTF-8.
    std::string bytes;
};

// Seven texts, each expected to be refused whole; two nest tens of thousands of elements, one
// leaves 200,000 elements unclosed, and one declares entities in a DOCTYPE.
std::vector<HostileText> hostileXmlTexts()
{
    return {
        { "a processing instruction followed by text", "<QuarnaState><?x?>a</QuarnaState>" },
        { "40,000 nested elements", "<QuarnaState>" + repeated ("<b>", 40000) + repeated ("</b>", 40000) + "</QuarnaState>" },
        { "20,000 nested elements", "<QuarnaState>" + repeated ("<b>", 20000) + repeated ("</b>", 20000) + "</QuarnaState>" },
        { "an entity that hides a quote, then 200,000 elements", "<QuarnaState a=\"&x\" ;\">" + repeated ("<b>", 200000) },
        { "a DOCTYPE whose entities expand", "<!DOCTYPE QuarnaState [<!ENTITY a \"&b;&b;&b;\"><!ENTITY b \"yy\">]>"
                                             "<QuarnaState presetName=\"&a;\"/>" },
        { "bytes that are not UTF-8", "<?" + std::string (64, '\xf5') },
        { "a repeated attribute", "<QuarnaState><PARAM id=\"decay\" value=\"1.5\" value=\"0.4\"/></QuarnaState>" },
    };
}

//==============================================================================
TEST_F (ProcessorTest, HostileStatesReturnAtOnceAndChangeNothing)
{
    set ("decay", 9.0f);
    processor.presetManager.setCurrentName ("Kept");
    processor.undoSupport.beginGesture();
    set ("width", 0.3f);
    processor.undoSupport.endGesture();
    // The reference snapshot is taken once, so a change left behind by one text would also show at
    // every later text.
    const auto before = rawValues (processor);

    for (const auto& text : hostileXmlTexts())
    {
        restore (processor, stateBlock (text.bytes));

        expectSameValues (rawValues (processor), before, text.what);
        EXPECT_EQ (processor.presetManager.getCurrentName(), "Kept") << text.what;
        EXPECT_TRUE (processor.undoSupport.undoManager.canUndo()) << text.what;
    }
}

TEST_F (ProcessorTest, OnlyOneParamChildPerParameterIsRestored)
{
    // Another element with a parameter's ID, before or after the real child, is dropped; of
    // two PARAM children the first counts; a child with an ID the layout lacks stays.
    const char* states[]
    {
        "<QuarnaState><FOO id=\"size\" value=\"nan\"/><PARAM id=\"size\" value=\"0.5\"/><NOTE id=\"mine\" text=\"kept\"/></QuarnaState>",
        "<QuarnaState><PARAM id=\"size\" value=\"0.5\"/><FOO id=\"size\" value=\"nan\"/><NOTE id=\"mine\" text=\"kept\"/></QuarnaState>",
        "<QuarnaState><PARAM id=\"size\" value=\"0.5\"/><PARAM id=\"size\" value=\"nan\"/><NOTE id=\"mine\" text=\"kept\"/></QuarnaState>",
    };

    for (const auto* state : states)
    {
        // Size is moved away from 0.5 each time, so the check below shows that the restore set it.
        set ("size", 0.9f);
        restore (processor, stateBlock (state));

        EXPECT_NEAR (raw ("size"), 0.5f, 1.0e-6f) << state;
        EXPECT_TRUE (allFinite (processor)) << state;

        // Saving straight after the restore shows what the processor kept: one size child, which
        // is a PARAM, and the unknown NOTE child with its attribute.
        const auto first = save (processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (first.getData(), (int) first.getSize());
        ASSERT_NE (xml, nullptr);
        ASSERT_EQ (childrenWithId (*xml, "size").size(), 1u) << state;
        EXPECT_TRUE (childrenWithId (*xml, "size")[0]->hasTagName ("PARAM"));
        ASSERT_EQ (childrenWithId (*xml, "mine").size(), 1u);
        EXPECT_EQ (childrenWithId (*xml, "mine")[0]->getStringAttribute ("text"), "kept");

        // The state no longer grows with each save and restore.
        restore (processor, first);
        // MemoryBlock equality compares every byte, so the second save must match the first
        // exactly.
        EXPECT_EQ (save (processor), first) << state;
    }
}

TEST_F (ProcessorTest, LongExponentsReadAsNumbersBeyondTheRange)
{
    // The framework's own reading of such text overflows an int and gives a wrong, finite
    // number; beyond the range they are infinite (the default) or zero.
    set ("size", 0.9f);
    set ("decay", 9.0f);
    restore (processor, stateBlock ("<QuarnaState><PARAM id=\"size\" value=\"1e3082999999\"/>"
                                    "<PARAM id=\"decay\" value=\"5e-3082999999\"/>"
                                    "<PARAM id=\"cspace\" value=\"1e3082999999\"/></QuarnaState>"));

    // The old space scale is clamped into 0..1: infinity reads as 0 in the migration, and
    // the size it folds into reads as 0 as well.
    EXPECT_NEAR (raw ("size"), legacySpaceToSize (0.0f, 0.0f), 1.0e-6f);
    EXPECT_NEAR (raw ("decay"), 0.3f, 1.0e-6f) << "zero, clamped into the range";
    EXPECT_TRUE (allFinite (processor));

    // Without a cspace child, the size that overflows takes the parameter's default, converted
    // from its normalised form into real units.
    restore (processor, stateBlock ("<QuarnaState><PARAM id=\"size\" value=\"1e3082999999\"/></QuarnaState>"));
    EXPECT_NEAR (raw ("size"), parameter ("size").convertFrom0to1 (parameter ("size").getDefaultValue()), 1.0e-6f);
}

TEST_F (ProcessorTest, DuplicateLegacyChildrenAreMigratedOnceAndSettle)
{
    // The first of each duplicate decides; a second restore and save changes nothing.
    struct Case { const char* duplicated; const char* single; };

    const Case cases[]
    {
        { "<QuarnaState><PARAM id=\"ctone\" value=\"0.8\"/><PARAM id=\"ctone\" value=\"-0.9\"/>"
          "<PARAM id=\"cspace\" value=\"0.7\"/><PARAM id=\"cspace\" value=\"0.1\"/></QuarnaState>",
          "<QuarnaState><PARAM id=\"ctone\" value=\"0.8\"/><PARAM id=\"cspace\" value=\"0.7\"/></QuarnaState>" },
        { "<QuarnaState><PARAM id=\"type\" value=\"2\"/><PARAM id=\"type\" value=\"1\"/></QuarnaState>",
          "<QuarnaState><PARAM id=\"type\" value=\"2\"/></QuarnaState>" },
        { "<QuarnaState><PARAM id=\"damping\" value=\"0.6\"/><PARAM id=\"damping\" value=\"0.1\"/>"
          "<PARAM id=\"spacetype\" value=\"2\"/><PARAM id=\"spacetype\" value=\"1\"/></QuarnaState>",
          "<QuarnaState><PARAM id=\"damping\" value=\"0.6\"/><PARAM id=\"spacetype\" value=\"2\"/></QuarnaState>" },
    };

    for (const auto& c : cases)
    {
        // The expected values come from restoring the single-child form, so the test needs no
        // hard-coded numbers for the migrated parameters.
        restore (processor, stateBlock (c.single));
        const auto expected = rawValues (processor);

        restore (processor, stateBlock (c.duplicated));
        expectSameValues (rawValues (processor), expected, c.duplicated);

        // A save and restore of the migrated state must keep the values and give back the same
        // bytes.
        const auto first = save (processor);
        restore (processor, first);
        expectSameValues (rawValues (processor), expected, "after a save and restore");
        EXPECT_EQ (save (processor), first) << c.duplicated;

        const auto xml = juce::AudioProcessor::getXmlFromBinary (first.getData(), (int) first.getSize());
        ASSERT_NE (xml, nullptr);

        // None of the old IDs appears among the children of the saved state.
        for (const auto* legacy : { "ctone", "cspace", "type", "damping", "spacetype" })
            EXPECT_TRUE (childrenWithId (*xml, legacy).empty()) << legacy;
    }
}

//==============================================================================
struct PresetsFolderTest : public ProcessorTest
{
    // The base fixture and its processor are built before these members, so presets already names
    // that processor's folder; the folder is emptied and recreated so each test starts with no
    // presets.
    PresetsFolderTest()
    {
        presets.deleteRecursively();
        presets.createDirectory();
        outside.createDirectory();
    }

    // Both folders are removed so that files from one test do not show up in the next.
    ~PresetsFolderTest() override
    {
        presets.deleteRecursively();
        outside.deleteRecursively();
    }

    // Creates any missing parent folder; it uses EXPECT rather than ASSERT because gtest's fatal
    // assertions need a void function.
    juce::File writeFile (const juce::File& file, const std::string& bytes)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    // The preset manager's folder, read once when the fixture is made.
    juce::File presets = processor.presetManager.getPresetsFolder();
    // A folder outside the presets folder, for files that are imported, loaded or exported from
    // elsewhere.
    juce::File outside = quarna::test::privateHome().getChildFile ("outside");
};

TEST_F (PresetsFolderTest, HostileXmlPresetsAreSkippedWhenAnInstanceIsMade)
{
    auto cases = hostileXmlTexts();

    // The quote-hiding entity as a 600 kB file, as it was measured in a host.
    cases.push_back ({ "600 kB behind a hidden quote", "<QuarnaState a=\"&x\" ;\">" + repeated ("<b>", 200000) });

    for (const auto& text : cases)
    {
        // The file is in the presets folder before the new instance is made, so the instance finds
        // it there while it is being built.
        const auto old = writeFile (presets.getChildFile ("Old.xml"), text.bytes);

        {
            const HangGuard guard (std::string ("making an instance beside ") + text.what);
            // The instance is built and destroyed within the guard's scope.
            QuarnaAudioProcessor another;
        }

        EXPECT_TRUE (old.existsAsFile()) << text.what << ": a preset that does not read stays where it is";
        EXPECT_FALSE (presets.getChildFile ("Old.quarna").exists()) << text.what;
        // The file stays in place, and a direct load of it is still refused.
        EXPECT_FALSE (processor.presetManager.loadPresetFile (old)) << text.what;
        // Removed so that the next case writes a fresh Old.xml.
        old.deleteFile();
    }
}

TEST_F (PresetsFolderTest, HostileImportsAndPastesReturnAtOnce)
{
    for (const auto& text : hostileXmlTexts())
    {
        const auto file = writeFile (outside.getChildFile ("Old.xml"), text.bytes);
        // Only the non-UTF-8 case fails this check; it is refused as bytes and is not pasted,
        // since a paste takes text.
        const bool isText = lkv::isValidUtf8 (text.bytes.data(), text.bytes.size());
        // Decay is set before each case and checked afterwards, so neither the import nor the
        // paste may load anything.
        set ("decay", 9.0f);

        {
            // Bytes that are no text are refused by the file's name, a text by the preset's.
            const HangGuard guard (std::string ("importing ") + text.what);
            const auto result = processor.presetManager.importFiles ({ file }, "User");
            EXPECT_EQ (result.messages.joinIntoString ("|"), isText ? "Old isn't a Quarna preset" : "Old.xml isn't a Quarna preset")
                << text.what;
        }

        if (isText)
        {
            const HangGuard guard (std::string ("pasting ") + text.what);
            EXPECT_EQ (processor.presetManager.pasteFromText (juce::String::fromUTF8 (text.bytes.data(), (int) text.bytes.size())),
                       "The clipboard doesn't hold a Quarna preset") << text.what;
        }

        EXPECT_NEAR (raw ("decay"), 9.0f, 1.0e-4f) << text.what;
    }

    // None of the imports left a file among the presets.
    EXPECT_TRUE (processor.presetManager.getAllPresetFiles().isEmpty());
}

TEST_F (PresetsFolderTest, ImportsAndExportsWriteWhatALoadUses)
{
    // A number beyond the float range counts as absent when it loads (the parameter takes its
    // default, the migration its fallback); the stored copy must not say "0" instead.
    const std::pair<const char*, std::string> sources[]
    {
        { "Far.quarna", "{\"plugin\": \"Quarna\", \"parameters\": {\"size\": 1e308, \"decay\": 2, \"mix\": -1e300}}" },
        { "Far.xml", "<QuarnaState><PARAM id=\"size\" value=\"1e999\"/><PARAM id=\"decay\" value=\"2\"/></QuarnaState>" },
        { "Long.xml", "<QuarnaState><PARAM id=\"size\" value=\"1e3082999999\"/><PARAM id=\"decay\" value=\"2\"/></QuarnaState>" },
        { "Repeated.xml", "<QuarnaState><PARAM id=\"modrate\" other=\"1\"/><PARAM id=\"decay\" value=\"2\"/>"
                          "<PARAM id=\"modrate\" value=\"0.9\"/><PARAM id=\"duckon\" value=\"0\"/><PARAM id=\"duckon\" value=\"1\"/></QuarnaState>" },
        { "Legacy.quarna", "{\"plugin\": \"Quarna\", \"parameters\": {\"size\": 1e308, \"cspace\": 0.5, \"lowcut\": 1e999, \"ctone\": 0.9}}" },
    };

    // Each source is first loaded directly; the raw values from that load are what every copy must
    // give back.
    for (const auto& [name, text] : sources)
    {
        const auto source = writeFile (outside.getChildFile (name), text);
        ASSERT_TRUE (processor.presetManager.loadPresetFile (source)) << name;
        const auto loaded = rawValues (processor);
        EXPECT_TRUE (allFinite (processor));

        // No source has a usable size, so the imported copy must leave size out altogether.
        const auto result = processor.presetManager.importFiles ({ source }, "User");
        ASSERT_EQ (result.importedFiles.size(), 1) << result.messages.joinIntoString ("|");
        const juce::File imported (result.importedFiles[0]);
        EXPECT_FALSE (imported.loadFileAsString().contains ("\"size\"")) << name;

        // withFileExtension replaces the extension: Far.xml becomes "Exported Far.quarna".
        const auto exported = outside.getChildFile (juce::String ("Exported ") + name).withFileExtension (".quarna");
        ASSERT_TRUE (processor.presetManager.exportPresetFile (source, exported));

        for (const auto& copy : { imported, exported })
        {
            // Size and mix are moved first, so matching values show that the load itself set them,
            // including the ones the copy leaves out.
            set ("size", 0.1f);
            set ("mix", 0.9f);
            ASSERT_TRUE (processor.presetManager.loadPresetFile (copy));
            expectSameValues (rawValues (processor), loaded, copy.getFileName().toRawUTF8());
        }

        // Far.quarna and Far.xml share the name Far, so the imported copy is removed before the
        // next source is imported.
        imported.deleteFile();
    }
}

//==============================================================================
/** A pack as the product writes it, with one preset. */
juce::MemoryBlock packBytes (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    // Each entry is added as text with the current time; the archive's bytes are returned.
    juce::ZipFile::Builder builder;

    for (const auto& [name, text] : entries)
        lkv::addTextToZip (builder, name, text, juce::Time::getCurrentTime());

    juce::MemoryOutputStream out;
    // Uses EXPECT rather than ASSERT because this function returns a value.
    EXPECT_TRUE (builder.writeToStream (out, nullptr));
    return out.getMemoryBlock();
}

/** Appends a comment to an archive and makes its end record claim it. */
juce::MemoryBlock withComment (juce::MemoryBlock pack, const std::string& comment)
{
    // With no comment, the ZIP end-of-central-directory record is the last 22 bytes, and its last
    // two bytes hold the comment length, low byte first: a 12-byte comment writes 12 and 0. The
    // pack must not already have a comment.
    const auto record = pack.getSize() - 22;
    pack[record + 20] = (char) (comment.size() & 0xff);
    pack[record + 21] = (char) (comment.size() >> 8);
    // The comment goes after the record, where the new length says it is.
    pack.append (comment.data(), comment.size());
    return pack;
}

TEST_F (PresetsFolderTest, PacksAreReadOnlyWhenTheirCheckAndTheReaderAgree)
{
    const juce::String preset = "{\"plugin\": \"Quarna\", \"parameters\": {\"decay\": 2}}";
    // A valid pack with a pack.json and one preset, used as the base for each damaged copy.
    const auto good = packBytes ({ { "pack.json", "{\"name\": \"Good\"}" }, { "Hall.quarna", preset } });

    // An end-record signature in the last 20 bytes, which the framework's reader would take
    // (with whatever its buffer held), and a complete second record whose directory starts
    // at the beginning, which would have it read the whole file into memory.
    std::string fakeRecord ("PK\x05\x06\0\0\0\0\x01\0\x01\0\x2e\0\0\0\0\0\0\0\0\0", 22);
    // The fake record is built with an explicit length of 22, the size of a record, so its
    // embedded zero bytes are kept.
    const std::pair<const char*, juce::MemoryBlock> refused[]
    {
        { "Partial.quarnapack", withComment (good, std::string ("note") + std::string ("PK\x05\x06", 4) + std::string (12, 'x')) },
        { "Second.quarnapack", withComment (good, fakeRecord) },
    };

    for (const auto& [name, bytes] : refused)
    {
        const auto file = outside.getChildFile (name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const HangGuard guard (name);
        // A refused pack counts no presets, gives the pack message and creates no User folder.
        EXPECT_EQ (processor.presetManager.countPresetsIn (file), 0) << name;
        EXPECT_EQ (processor.presetManager.importFiles ({ file }, "User").messages.joinIntoString ("|"),
                   juce::String (name) + " isn't a Quarna pack");
        EXPECT_TRUE (processor.presetManager.getUserFolders().isEmpty()) << name;
    }

    // An ordinary comment is fine.
    const auto commented = outside.getChildFile ("Commented.quarnapack");
    const auto bytes = withComment (good, "made by hand");
    ASSERT_TRUE (commented.replaceWithData (bytes.getData(), bytes.getSize()));
    // pack.json is not imported as a preset; only Hall comes through.
    EXPECT_EQ (processor.presetManager.importFiles ({ commented }, "User").importedNames.joinIntoString ("|"), "Hall");
}

TEST_F (PresetsFolderTest, PackEntryNamesMustBeUtf8)
{
    auto bytes = packBytes ({ { "Hall.quarna", "{\"plugin\": \"Quarna\", \"parameters\": {}}" }, { "Z/", "x" } });

    // The name "Z/" becomes the byte 0xFF and "/" in both headers.
    for (size_t i = 0; i + 1 < bytes.getSize(); ++i)
        if (bytes[i] == 'Z' && bytes[i + 1] == '/')
            bytes[i] = (char) 0xff;

    // The whole pack is refused, including its valid preset, because one entry name is not UTF-8.
    const auto file = outside.getChildFile ("Names.quarnapack");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    EXPECT_EQ (processor.presetManager.countPresetsIn (file), 0);
    EXPECT_EQ (processor.presetManager.importFiles ({ file }, "User").messages.joinIntoString ("|"),
               "Names.quarnapack isn't a Quarna pack");
}

// Each hostile text becomes an entry named by its index, followed by one valid entry; the import
// must refuse each hostile entry on its own and still take Fine.
TEST_F (PresetsFolderTest, HostilePackEntriesAreRefusedOneByOne)
{
    juce::ZipFile::Builder builder;
    int hostile = 0;

    for (const auto& text : hostileXmlTexts())
    {
        // The stream keeps its own copy of the bytes, and the builder takes ownership of the
        // stream.
        auto* bytes = new juce::MemoryInputStream (text.bytes.data(), text.bytes.size(), true);
        // Compression level 9; the counter names each entry and ends at the number of hostile
        // entries, 7.
        builder.addEntry (bytes, 9, juce::String (hostile++) + ".quarna", juce::Time::getCurrentTime());
    }

    lkv::addTextToZip (builder, "Fine.quarna", "{\"plugin\": \"Quarna\", \"parameters\": {\"decay\": 2}}", juce::Time::getCurrentTime());

    juce::MemoryOutputStream out;
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
    const auto file = outside.getChildFile ("Mixed.quarnapack");
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));

    const HangGuard guard ("importing a pack of hostile entries");
    const auto result = processor.presetManager.importFiles ({ file }, "User");
    EXPECT_EQ (result.importedNames.joinIntoString ("|"), "Fine");
    // One message per hostile entry, the first naming entry 0 by its base name.
    EXPECT_EQ (result.messages.size(), hostile);
    EXPECT_EQ (result.messages[0], "0 isn't a Quarna preset");
}

//==============================================================================
// The shared settings file is read when the first instance of a process is made; these
// tests make every instance themselves.
class SettingsFileTest : public ::testing::Test
{
protected:
    // The older names are registered as aliases of the product, then its folder is found and
    // emptied so that no earlier settings are read.
    SettingsFileTest()
    {
        for (const auto* older : { "Pendrel", "Umbrisk", "Fennoch" })
            lkv::registerProductAlias ("Quarna", older);

        folder = lkv::getProductFolder ("Quarna");
        folder.deleteRecursively();
        folder.createDirectory();
    }

    ~SettingsFileTest() override { folder.deleteRecursively(); }

    // The settings file and, beside it, the name a damaged copy is kept under; kept ("-2") is the
    // second such name.
    juce::File settings() const { return folder.getChildFile ("Quarna.settings"); }
    juce::File kept (const char* suffix = "") const { return folder.getChildFile (juce::String ("Quarna.settings.damaged") + suffix); }

    void writeSettings (const std::string& bytes)
    {
        ASSERT_TRUE (settings().replaceWithData (bytes.data(), bytes.size()));
    }

    // Reads the whole file as raw bytes for a byte-for-byte comparison.
    static std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    juce::File folder;
};

// Wraps VALUE lines in the layout of a settings file: a declaration, a blank line and a PROPERTIES
// root.
std::string settingsXml (const std::string& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

// A settings file that fails to read is set aside under the damaged name, the instance starts with
// defaults, and its next change makes a new file.
TEST_F (SettingsFileTest, ADamagedFileIsKeptAsideAndTheSettingsStartFresh)
{
    // Two values that a sound file would load: a favourite, and stopCutsTail set to 1.
    const std::string favourite = "  <VALUE name=\"favourites\" val=\"Hall\"/>\n  <VALUE name=\"stopCutsTail\" val=\"1\"/>\n";
    const HostileText cases[]
    {
        { "a lone lead byte at the end", settingsXml (favourite) + "\xe5" },
        { "the framework's binary form claiming two billion values",
          std::string ("PROP\xff\xff\xff\x7f", 8) },
        { "a value that the framework would parse when it saves",
          settingsXml (favourite + "  <VALUE name=\"x\" val=\"&lt;QuarnaState&gt;&lt;?x?&gt;a&lt;/QuarnaState&gt;\"/>\n") },
        { "a processing instruction inside a value element",
          settingsXml (favourite + "  <VALUE name=\"x\"><QuarnaState><?x?>a</QuarnaState></VALUE>\n") },
        { "a DOCTYPE", "<!DOCTYPE PROPERTIES [<!ENTITY a \"&b;&b;\"><!ENTITY b \"yy\">]>" + settingsXml (favourite) },
        { "another root", "<SETTINGS><VALUE name=\"favourites\" val=\"Hall\"/></SETTINGS>" },
        { "deep nesting", settingsXml ("<VALUE name=\"x\">" + repeated ("<b>", 40000) + repeated ("</b>", 40000) + "</VALUE>") },
    };

    // Each case starts from a folder that holds only the damaged file, and both files are deleted
    // at the end of the case.
    for (const auto& c : cases)
    {
        writeSettings (c.bytes);

        {
            const HangGuard guard (std::string ("making an instance with ") + c.what);
            QuarnaAudioProcessor instance;

            // Neither value from the damaged file is read; both read as their defaults.
            EXPECT_FALSE (instance.presetManager.readStopCutsTail()) << c.what;
            EXPECT_FALSE (instance.presetManager.isFavourite ("Hall")) << c.what;

            // A change is saved to a fresh file; the damaged one stays as it was.
            instance.presetManager.setFavourite ("Room", true);
        }

        // The damaged copy holds exactly the bytes that were written, and the new settings file
        // holds the change.
        EXPECT_EQ (bytesOf (kept()), c.bytes) << c.what;
        ASSERT_TRUE (settings().existsAsFile()) << c.what;
        EXPECT_TRUE (settings().loadFileAsString().contains ("val=\"Room\"")) << c.what;

        kept().deleteFile();
        settings().deleteFile();
    }
}

// First a sound file, including an escaped markup value, loads both settings and leaves no damaged
// copy.
TEST_F (SettingsFileTest, ASoundFileLoadsAndAnOlderDamagedCopyIsNotReplaced)
{
    writeSettings (settingsXml ("  <VALUE name=\"favourites\" val=\"Hall\"/>\n  <VALUE name=\"stopCutsTail\" val=\"1\"/>\n"
                                "  <VALUE name=\"note\" val=\"&lt;b&gt;bold&lt;/b&gt;\"/>\n"));

    {
        QuarnaAudioProcessor instance;
        EXPECT_TRUE (instance.presetManager.readStopCutsTail());
        EXPECT_TRUE (instance.presetManager.isFavourite ("Hall"));
    }

    EXPECT_FALSE (kept().exists());

    // A second damaged file goes beside the first, under a name of its own.
    ASSERT_TRUE (kept().replaceWithText ("first", false, false, nullptr));
    // The repeated attribute is enough for this file to count as damaged.
    writeSettings ("<PROPERTIES><VALUE name=\"a\" val=\"1\" val=\"2\"/></PROPERTIES>");

    {
        QuarnaAudioProcessor instance;
        EXPECT_FALSE (instance.presetManager.readStopCutsTail());
    }

    // The earlier copy is untouched, and the new damaged file goes under the -2 suffix.
    EXPECT_EQ (kept().loadFileAsString(), "first");
    EXPECT_EQ (kept ("-2").loadFileAsString(), "<PROPERTIES><VALUE name=\"a\" val=\"1\" val=\"2\"/></PROPERTIES>");
}
} // namespace
