// Import and export of preset files and packs, the limits on what an import reads, hostile
// archives, and taking an import back.

#include "PresetFilesFixture.h"

#include "framework/presets/PresetText.h"

#include "support/FileSizeLimit.h"
#include "support/TestHome.h"

#include <unistd.h>

#include <locale>

using quarna::test::PresetFilesFixture;
using quarna::test::listTree;
using PackExport = lkv::PresetManager::PackExport;

namespace
{
// Builds a zip of text entries through lkv::addTextToZip, each stamped with the current time, and
// writes it over the file in one step after creating the parent folder. EXPECT is used rather than
// ASSERT because gtest's ASSERT only works in functions returning void. A failure is recorded and
// the file is still returned.
juce::File writeZip (const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;

    for (const auto& [name, text] : entries)
        lkv::addTextToZip (builder, name, text, juce::Time::getCurrentTime());

    juce::MemoryOutputStream out;
    EXPECT_TRUE (builder.writeToStream (out, nullptr));
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    return file;
}

// The current text form of one preset with LF line ends: the plugin name ("Quarna" by default),
// version 2 and decay written through formatPresetNumber. Tests compare stored files against it
// after crlf.
juce::String textForm (float decay, const char* plugin = "Quarna")
{
    return juce::String ("{\n  \"plugin\": \"") + plugin + "\",\n  \"version\": 2,\n  \"parameters\": {\n    \"decay\": "
           + lkv::formatPresetNumber (decay) + "\n  }\n}\n";
}

// Stored presets use CR LF, so each LF in the expected text becomes CR LF.
juce::String crlf (const juce::String& text)
{
    return text.replace ("\n", "\r\n");
}

// Each byte is cast to uint8 before shifting, so a char above 0x7f is not sign-extended into the
// high bits.
juce::uint16 readLe16 (const juce::MemoryBlock& data, size_t at)
{
    return (juce::uint16) ((juce::uint8) data[at] | ((juce::uint8) data[at + 1] << 8));
}

// Writes the low byte first, since ZIP headers store numbers little-endian.
void writeLe32 (juce::MemoryBlock& data, size_t at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        data[at + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
}

/** Every entry's name and text in archive order. */
std::vector<std::pair<juce::String, juce::String>> readZip (const juce::File& file)
{
    juce::ZipFile zip (file);
    std::vector<std::pair<juce::String, juce::String>> entries;

    // Entry text is read through lkv::readZipEntryText, the same reader whose byte limit the zip
    // bomb check below relies on.
    for (int i = 0; i < zip.getNumEntries(); ++i)
        entries.emplace_back (zip.getEntry (i)->filename, lkv::readZipEntryText (zip, i));

    return entries;
}
} // namespace

struct PresetPacksTest : public PresetFilesFixture
{
    // A scratch folder outside the presets tree holds source files and export targets, so
    // listTree(presets()) shows only what the manager made.
    quarna::test::ScratchFolder outside;

    juce::File outsideFile (const juce::String& name) const { return outside.get().getChildFile (name); }
};

//==============================================================================
TEST_F (PresetPacksTest, ImportsSingleFilesInTheCurrentForm)
{
    const auto hall = writePreset (outsideFile ("Hall.quarna"), textForm (3.0f));
    const auto older = writePreset (outsideFile ("Old Plate.pendrel"), textForm (2.0f, "Pendrel"));
    const auto legacy = writePreset (outsideFile ("Legacy.XML"), "<QuarnaState><PARAM id=\"decay\" value=\"5\"/></QuarnaState>");
    const auto notes = writePreset (outsideFile ("notes.txt"), "hello");
    // The text form plus 2 MiB of spaces is over the size limit for a preset file, so it is
    // refused.
    const auto big = writePreset (outsideFile ("Big.quarna"), textForm (1.0f) + juce::String::repeatedString (" ", 2 * 1048576));
    const auto foreign = writePreset (outsideFile ("Foreign.quarna"), textForm (1.0f, "Other"));
    // "..quarna" has a name of only a dot, which is imported under the name "Imported".
    const auto dot = writePreset (outsideFile ("..quarna"), textForm (1.0f));

    // Hall and the dot file are each given twice, and their second copies become "Hall (2)" and
    // "Imported (2)". The folder "Missing" does not exist, so files go to "User". Refused files
    // each add a message and do not stop the rest.
    const auto result = manager->importFiles ({ hall, older, legacy, notes, big, foreign, dot, hall, dot }, "Missing");

    EXPECT_EQ (result.folder, "User");
    EXPECT_EQ (result.importedNames.joinIntoString ("|"), "Hall|Old Plate|Legacy|Imported|Hall (2)|Imported (2)");
    EXPECT_EQ (result.messages.joinIntoString ("|"),
               "notes.txt isn't a Quarna preset|Big.quarna isn't a Quarna preset|Foreign isn't a Quarna preset");
    EXPECT_EQ (result.packCount, 0);
    EXPECT_TRUE (result.createdFolders.isEmpty());
    ASSERT_EQ (result.importedFiles.size(), 6);
    // importedFiles holds the full path of each written file, in import order.
    EXPECT_EQ (result.importedFiles[0], presets().getChildFile ("Hall.quarna").getFullPathName());

    // Whatever form came in, the stored file is the current text form with CR LF.
    EXPECT_EQ (presets().getChildFile ("Old Plate.quarna").loadFileAsString(), crlf (textForm (2.0f)));
    // The legacy XML with decay 5 is stored as the same text form as a JSON preset with decay 5.
    EXPECT_EQ (presets().getChildFile ("Legacy.quarna").loadFileAsString(), crlf (textForm (5.0f)));

    // Into an existing folder, with names unique across all folders.
    ASSERT_TRUE (manager->createFolder ("Mine").isDirectory());
    // "Hall" and "Hall (2)" already exist in User, so the copy imported into Mine becomes "Hall
    // (3)".
    const auto again = manager->importFiles ({ hall }, "Mine");
    EXPECT_EQ (again.folder, "Mine");
    EXPECT_EQ (again.importedNames.joinIntoString ("|"), "Hall (3)");
    EXPECT_TRUE (presets().getChildFile ("Mine/Hall (3).quarna").existsAsFile());
}

TEST_F (PresetPacksTest, RecognisesFilesByName)
{
    // Each of four product names appears with a preset and a pack extension, plus xml for the
    // legacy form.
    EXPECT_EQ (manager->getImportWildcards(),
               "*.quarna;*.quarnapack;*.pendrel;*.pendrelpack;*.umbrisk;*.umbriskpack;*.fennoch;*.fennochpack;*.xml");

    // Extension checks ignore case, so .QuarnaPack, .UMBRISK and .Xml all match.
    EXPECT_TRUE (manager->isPackFile (juce::File ("/x/A.QuarnaPack")));
    EXPECT_TRUE (manager->isPackFile (juce::File ("/x/A.fennochpack")));
    EXPECT_FALSE (manager->isPackFile (juce::File ("/x/A.quarna")));
    EXPECT_TRUE (manager->isImportableFile (juce::File ("/x/A.UMBRISK")));
    EXPECT_TRUE (manager->isImportableFile (juce::File ("/x/A.Xml")));
    EXPECT_FALSE (manager->isImportableFile (juce::File ("/x/A.txt")));
    EXPECT_TRUE (manager->isPresetFileName ("presets/a.Pendrel"));

    const auto single = writePreset (outsideFile ("Hall.quarna"), textForm (1.0f));
    // A single preset file counts as one, while a missing file or one with a foreign extension
    // counts as zero.
    EXPECT_EQ (manager->countPresetsIn (single), 1);
    EXPECT_EQ (manager->countPresetsIn (outsideFile ("Missing.quarna")), 0);
    EXPECT_EQ (manager->countPresetsIn (writePreset (outsideFile ("a.txt"), "x")), 0);

    const auto pack = writeZip (outsideFile ("P.quarnapack"), { { "pack.json", "{}" },
                                                                { "presets/.Hidden.quarna", textForm (1.0f) },
                                                                { "a.quarna", textForm (1.0f) },
                                                                { "b.PENDREL", textForm (1.0f) },
                                                                { "c.txt", "x" } });
    // Counting goes by entry name. Three of the five entries carry a preset extension, including
    // the dot-named one under presets/, while pack.json and c.txt do not.
    EXPECT_EQ (manager->countPresetsIn (pack), 3);
}

TEST_F (PresetPacksTest, ExportsAndImportsPacks)
{
    // "Halls" is a factory category, so no user folder may take that name.
    EXPECT_EQ (manager->createFolder ("Halls"), juce::File());
    ASSERT_TRUE (manager->createFolder ("Spaces").isDirectory());
    userPreset ("Spaces", "Hall", 3.0f);
    userPreset ("Spaces", u8"Kath\u00e9drale", 9.5f);
    // A dot-named file and one that does not parse sit in the folder. The export below leaves both
    // out, giving three entries.
    writePreset (presets().getChildFile ("Spaces/.Hidden.quarna"), textForm (1.0f));
    writePreset (presets().getChildFile ("Spaces/Broken.quarna"), "not a preset");

    const auto pack = outsideFile ("Spaces.quarnapack");
    ASSERT_EQ (manager->exportPack ("Spaces", pack), PackExport::written);

    const auto entries = readZip (pack);
    ASSERT_EQ (entries.size(), 3u);
    // The description comes first, followed by the presets.
    EXPECT_EQ (entries[0].first, "pack.json");
    EXPECT_EQ (entries[0].second.toStdString(),
               "{\r\n  \"plugin\": \"Quarna\",\r\n  \"name\": \"Spaces\",\r\n  \"author\": \"\",\r\n"
               "  \"version\": \"1.0\",\r\n  \"description\": \"\"\r\n}\n");

    juce::StringArray names;
    for (size_t i = 1; i < entries.size(); ++i)
    {
        names.add (entries[i].first);

        if (entries[i].first == "Hall.quarna")
        {
            // Pack entries hold presetToText with LF line ends and no name, unlike the CR LF files
            // on disk.
            EXPECT_EQ (entries[i].second, // LF line ends, no name
                       manager->presetToText (manager->readPresetFile (presets().getChildFile ("Spaces/Hall.quarna")), {}));
        }
    }

    // Only the set of preset entries is checked, not their order, so the names are sorted before
    // comparing.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString ("|"), juce::String (u8"Hall.quarna|Kath\u00e9drale.quarna"));

    // Deflated entries with UTF-8 names.
    juce::MemoryBlock bytes;
    pack.loadFileAsData (bytes);
    // The first local header starts at offset 0. Its general purpose flags sit at offset 6, where
    // bit 11 marks UTF-8 names, and its compression method at offset 8, where 8 means deflate.
    EXPECT_TRUE ((readLe16 (bytes, 6) & (1 << 11)) != 0);
    EXPECT_EQ (readLe16 (bytes, 8), 8);

    // Importing it twice gives two folders, and preset names stay unique across them. The
    // date is read on both sides of the import, which may run across midnight.
    const auto dayBefore = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    const auto first = manager->importFiles ({ pack }, "User");
    const auto dayAfter = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    const auto second = manager->importFiles ({ pack }, "User");

    // "Spaces" already exists, so the two imports create "Spaces (2)" and "Spaces (3)". Hall
    // exists in Spaces, so its copies get (2) and (3).
    EXPECT_EQ (first.folder, "Spaces (2)");
    EXPECT_EQ (second.folder, "Spaces (3)");
    EXPECT_EQ (first.packCount, 1);
    EXPECT_TRUE (first.messages.isEmpty()) << first.messages.joinIntoString ("|");
    EXPECT_EQ (first.importedNames.size(), 2);
    EXPECT_TRUE (first.importedNames.contains ("Hall (2)"));
    EXPECT_TRUE (second.importedNames.contains ("Hall (3)"));
    // createdFolders holds full paths, which deleteItems later uses to take the import back.
    EXPECT_EQ (first.createdFolders.joinIntoString ("|"), presets().getChildFile ("Spaces (2)").getFullPathName());

    // The folder description, in CR LF, with the date of the import.
    const auto info = presets().getChildFile ("Spaces (2)/pack.json").loadFileAsString();
    // The stored description has the new folder's name, no plugin field and the import date, all
    // with CR LF.
    const auto expectedInfo = [] (const juce::String& day)
    {
        return "{\r\n  \"name\": \"Spaces (2)\",\r\n  \"author\": \"\",\r\n  \"version\": \"1.0\",\r\n  \"description\": \"\",\r\n"
               "  \"imported\": \"" + day + "\"\r\n}\r\n";
    };
    EXPECT_TRUE (info == expectedInfo (dayBefore) || info == expectedInfo (dayAfter)) << info;
    EXPECT_EQ (manager->readPackInfo ("Spaces (2)")["version"].toString(), "1.0");
    // "User" has no description, so readPackInfo gives a void var.
    EXPECT_TRUE (manager->readPackInfo ("User").isVoid());
}

TEST_F (PresetPacksTest, ExportCarriesTheDescriptionBackOut)
{
    // The source pack names Pendrel as its plugin, has a colon in its name, a numeric version and
    // a 1500-character description.
    const auto source = writeZip (outsideFile ("Source.quarnapack"),
                                  { { "pack.json", "{\"plugin\": \"Pendrel\", \"name\": \"Rooms: Dark\", \"author\": \"A. Author\", "
                                                   "\"version\": 3, \"description\": \"" + juce::String::repeatedString ("d", 1500) + "\"}" },
                                    { "Room.quarna", textForm (1.5f) } });

    const auto result = manager->importFiles ({ source }, "User");
    // The colon cannot stay in a folder name and becomes "-".
    ASSERT_EQ (result.folder, "Rooms- Dark");
    ASSERT_EQ (result.importedNames.joinIntoString ("|"), "Room");

    const auto info = manager->readPackInfo ("Rooms- Dark");
    EXPECT_EQ (info["author"].toString(), "A. Author");
    // The numeric version 3 reads back as the string "3", and the description is cut to 1000
    // characters.
    EXPECT_EQ (info["version"].toString(), "3");
    EXPECT_EQ (info["description"].toString().length(), 1000);

    const auto out = outsideFile ("Out.quarnapack");
    ASSERT_EQ (manager->exportPack ("Rooms- Dark", out), PackExport::written);
    const auto entries = readZip (out);
    ASSERT_GE (entries.size(), 1u);
    // Author and version read from the folder's description go back out in the exported pack.json.
    EXPECT_TRUE (entries[0].second.contains ("\"author\": \"A. Author\""));
    EXPECT_TRUE (entries[0].second.contains ("\"version\": \"3\""));

    // "User" takes the destination's name.
    userPreset ("User", "Top");
    const auto userPack = outsideFile ("My Pack.quarnapack");
    ASSERT_EQ (manager->exportPack ("User", userPack), PackExport::written);
    EXPECT_TRUE (readZip (userPack)[0].second.contains ("\"name\": \"My Pack\""));
}

namespace
{
    /** Writes ',' as the decimal point, as a German host process would. */
    struct CommaDecimals : std::numpunct<char>
    {
        // Overriding do_decimal_point makes streams using the global locale write numbers like 1.5
        // as "1,5".
        char do_decimal_point() const override { return ','; }
    };
}

TEST_F (PresetPacksTest, DescriptionNumbersAreWrittenWithADotWhateverTheLocale)
{
    const auto source = writeZip (outsideFile ("Numbers.quarnapack"),
                                  { { "pack.json", "{\"plugin\": \"Quarna\", \"name\": \"Numbers\", \"version\": 1.5}" },
                                    { "Room.quarna", textForm (1.5f) } });

    // std::locale::global returns the previous global locale for restoring. The locale takes
    // ownership of the facet made with new. Both the import and the export of the hand-made folder
    // run under the comma locale.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaDecimals));
    const auto result = manager->importFiles ({ source }, "User");

    // A folder written by hand with a number for its version is exported as well.
    const auto handMade = presets().getChildFile ("Hand Made");
    writePreset (handMade.getChildFile ("Hall.quarna"), textForm (2.0f));
    // The hand-made folder's version is a JSON number, 2.25, not a string.
    handMade.getChildFile ("pack.json").replaceWithText ("{\"name\": \"Hand Made\", \"version\": 2.25}");
    const auto out = outsideFile ("Hand Made.quarnapack");
    const auto exported = manager->exportPack ("Hand Made", out);

    // The locale is restored before any ASSERT, because a failing ASSERT returns from the test and
    // would leave later tests under the comma locale.
    std::locale::global (previous);

    ASSERT_EQ (result.folder, "Numbers");
    EXPECT_EQ (manager->readPackInfo ("Numbers")["version"].toString(), "1.5");
    // 1.5 is stored as the string "1.5", with a dot.
    EXPECT_TRUE (presets().getChildFile ("Numbers/pack.json").loadFileAsString().contains ("\"version\": \"1.5\""));

    ASSERT_EQ (exported, PackExport::written);
    EXPECT_TRUE (readZip (out)[0].second.contains ("\"version\": \"2.25\""));
}

TEST_F (PresetPacksTest, ExportFailuresLeaveNoFileOrTheOldOne)
{
    ASSERT_TRUE (manager->createFolder ("Empty").isDirectory());
    // A folder with no presets and a folder that does not exist both give noPresets, and no pack
    // file is left behind.
    EXPECT_EQ (manager->exportPack ("Empty", outsideFile ("Empty.quarnapack")), PackExport::noPresets);
    EXPECT_FALSE (outsideFile ("Empty.quarnapack").exists());
    EXPECT_EQ (manager->exportPack ("Missing", outsideFile ("Missing.quarnapack")), PackExport::noPresets);

    const auto preset = userPreset ("User", "Hall", 2.0f);
    const auto destination = writePreset (outsideFile ("Hall.quarna"), "old export");

    {
        // While the limit is in scope, file writes fail. Both exports fail, and the checks after
        // the block show that the destination files keep their old contents.
        quarna::test::FileSizeLimit limit (16);
        EXPECT_FALSE (manager->exportPresetFile (preset, destination));
        EXPECT_EQ (manager->exportPack ("User", writePreset (outsideFile ("Old.quarnapack"), "old pack")), PackExport::writeFailed)
            << "a write failure is told apart from a folder without presets";
    }

    EXPECT_EQ (destination.loadFileAsString(), "old export");
    EXPECT_EQ (outsideFile ("Old.quarnapack").loadFileAsString(), "old pack");

    // With no limit, the export is the CR LF text form of the preset with no name.
    ASSERT_TRUE (manager->exportPresetFile (preset, destination));
    EXPECT_EQ (destination.loadFileAsString(), crlf (manager->presetToText (manager->readPresetFile (preset), {})));
    EXPECT_TRUE (destination.loadFileAsString().startsWith ("{\r\n  \"plugin\": \"Quarna\",\r\n  \"version\": 2,"));
    // A source file that does not exist gives false.
    EXPECT_FALSE (manager->exportPresetFile (outsideFile ("none.quarna"), outsideFile ("x.quarna")));
}

TEST_F (PresetPacksTest, RefusesPacksOfOtherProductsAndBrokenArchives)
{
    const auto other = writeZip (outsideFile ("Other.quarnapack"),
                                 { { "pack.json", "{\"plugin\": \"Otherverb\"}" }, { "A.quarna", textForm (1.0f) } });
    const auto notZip = writePreset (outsideFile ("Broken.quarnapack"), "PK but not really");
    const auto empty = writeZip (outsideFile ("Empty.quarnapack"), {});
    const auto junk = writeZip (outsideFile ("Junk.quarnapack"), { { "readme.txt", "x" }, { "bad.quarna", "nope" } });

    // Four broken inputs go into one call, and each is reported without stopping the others.
    const auto result = manager->importFiles ({ other, notZip, empty, junk }, "User");

    // Messages follow input order. Junk yields one message for its bad entry, then one for the
    // pack as a whole.
    EXPECT_EQ (result.messages.joinIntoString ("|"),
               "Other.quarnapack is a pack for Otherverb|Broken.quarnapack isn't a Quarna pack|Empty.quarnapack isn't a Quarna pack|"
               "bad isn't a Quarna preset|Junk.quarnapack holds no Quarna presets");
    // Only Junk passes as a pack, and its folder is made with a description even though no preset
    // in it could be imported.
    EXPECT_EQ (result.packCount, 1);
    EXPECT_EQ (result.folder, "Junk");
    EXPECT_EQ (listTree (presets()).joinIntoString ("|"), "Junk|Junk/pack.json");
}

TEST_F (PresetPacksTest, NamesFoldersFromTheFileWhenNeeded)
{
    // Plates has no pack.json, so the folder is named after the file. "User" is reserved and
    // becomes "User (2)". The name ".." from a file named "..." gives "Imported Pack".
    const auto noInfo = writeZip (outsideFile ("Plates.quarnapack"), { { "Plate.quarna", textForm (1.0f) } });
    const auto reserved = writeZip (outsideFile ("User.quarnapack"), { { "U.quarna", textForm (1.0f) } });
    const auto dots = writeZip (outsideFile ("....quarnapack"), { { "pack.json", "{\"name\": \"..\"}" }, { "D.quarna", textForm (1.0f) } });

    const auto result = manager->importFiles ({ noInfo, reserved, dots }, "User");
    EXPECT_EQ (manager->getUserFolders().joinIntoString ("|"), "Imported Pack|Plates|User (2)");
    // All three count as imported packs.
    EXPECT_EQ (result.packCount, 3);
}

TEST_F (PresetPacksTest, BidirectionalControlsInAPackNeverReachANameThatShowsAsAnother)
{
    // A pack named U+202E and "evil", with a preset of that name, would show both as "live"; the
    // single file beside it the same way. Each control becomes "-", as any control character.
    const auto rlo = juce::String::charToString (0x202e);
    // LRI and PDI are the isolate controls, placed here around the "2".
    const auto lri = juce::String::charToString (0x2066);
    const auto pdi = juce::String::charToString (0x2069);
    const auto pack = writeZip (outsideFile ("Shared.quarnapack"),
                                { { "pack.json", "{\"plugin\": \"Quarna\", \"name\": \"" + rlo + "evil\"}" },
                                  { rlo + "evil.quarna", textForm (1.0f) },
                                  { "Hall" + lri + "2" + pdi + ".quarna", textForm (2.0f) } });
    // The single file's name ends in a right-to-left mark.
    const auto single = writePreset (outsideFile ("Room" + juce::String::charToString (0x200f) + ".quarna"), textForm (3.0f));

    const auto result = manager->importFiles ({ pack, single }, "User");
    EXPECT_TRUE (result.messages.isEmpty()) << result.messages.joinIntoString ("|");

    EXPECT_EQ (manager->getUserFolders(), juce::StringArray { "-evil" });
    auto names = result.importedNames;
    names.sort (false);
    // Each control is replaced in place by "-", so "Hall" + LRI + "2" + PDI becomes "Hall-2-", and
    // the pack's name becomes "-evil".
    EXPECT_EQ (names.joinIntoString ("|"), "-evil|Hall-2-|Room-");

    for (const auto& f : manager->getAllPresetFiles())
    {
        const auto name = f.getFileName();   // held: the pointer walks its characters

        // Walks every character of each stored file name in case a control slipped through.
        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
            EXPECT_FALSE (lkv::isControlCharacter (*p)) << f.getFullPathName();
    }
}

TEST_F (PresetPacksTest, HiddenCharactersInAPackReachNeitherANameNorTheAuthor)
{
    const auto ch = [] (juce::juce_wchar c) { return juce::String::charToString (c); };
    // Expected back unchanged among the imported names, unlike the controls replaced elsewhere in
    // this test.
    const auto persian = juce::String::fromUTF8 ("\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85");

    // A name that breaks over lines, an author that turns "evil" round, and presets of a
    // paragraph break, of nothing visible and of a Persian word.
    const auto lines = writeZip (outsideFile ("Lines.quarnapack"),
                                 { { "pack.json", "{\"name\": \"Two" + ch (0x2028) + "Rooms\", \"author\": \"" + ch (0x202e) + "evil\"}" },
                                   { "Hall" + ch (0x2029) + ".quarna", textForm (1.0f) },
                                   { ch (0xa0) + ".quarna", textForm (2.0f) },
                                   { persian + ".quarna", textForm (3.0f) } });

    // A name of nothing visible takes the file's name; the author holds an Arabic letter mark.
    const auto blank = writeZip (outsideFile ("Blank.quarnapack"),
                                 { { "pack.json", "{\"name\": \"" + ch (0xa0) + ch (0x200b) + ch (0x3164) + "\", \"author\": \"Ana" + ch (0x061c) + "\"}" },
                                   { "Plate.quarna", textForm (4.0f) } });

    // An author of nothing visible is no author.
    const auto quiet = writeZip (outsideFile ("Quiet.quarnapack"),
                                 { { "pack.json", "{\"author\": \"" + ch (0xfeff) + " " + ch (0x2060) + "\"}" },
                                   { "Room.quarna", textForm (5.0f) } });

    const auto result = manager->importFiles ({ lines, blank, quiet }, "User");
    EXPECT_TRUE (result.messages.isEmpty()) << result.messages.joinIntoString ("|");
    // The line separator becomes "-" in "Two-Rooms". Blank's name has nothing visible and Quiet
    // has no name, so both take their file's name.
    EXPECT_EQ (manager->getUserFolders().joinIntoString ("|"), "Blank|Quiet|Two-Rooms");

    auto names = result.importedNames;
    names.sort (false);
    // The paragraph separator gives "Hall-". A name of only U+00A0 gives "Imported". The Persian
    // word passes through as it was.
    EXPECT_EQ (names, (juce::StringArray { "Hall-", "Imported", "Plate", "Room", persian }));

    EXPECT_EQ (manager->readPackInfo ("Two-Rooms")["author"].toString(), "-evil");
    EXPECT_EQ (manager->readPackInfo ("Blank")["author"].toString(), "Ana-");
    // An author of only invisible characters and a space is stored as an empty string.
    EXPECT_EQ (manager->readPackInfo ("Quiet")["author"].toString(), "");
    EXPECT_TRUE (presets().getChildFile ("Two-Rooms/pack.json").loadFileAsString().contains ("\"author\": \"-evil\""))
        << "stored as checked";

    // A folder description written before the author was checked reads checked, and goes out
    // checked with an export.
    presets().getChildFile ("Blank/pack.json").replaceWithText ("{\"author\": \"" + ch (0x202e) + "evil" + ch (0x2029) + "\"}");
    // Both controls in the rewritten author become "-" when read, without the file being
    // rewritten.
    EXPECT_EQ (manager->readPackInfo ("Blank")["author"].toString(), "-evil-");
    const auto out = outsideFile ("Out.quarnapack");
    ASSERT_EQ (manager->exportPack ("Blank", out), PackExport::written);
    EXPECT_TRUE (readZip (out)[0].second.contains ("\"author\": \"-evil-\""));

    // Text from outside in a message loses its controls to blanks.
    const auto foreign = writeZip (outsideFile (ch (0x202e) + "Other.quarnapack"),
                                   { { "pack.json", "{\"plugin\": \"Other" + ch (0x061c) + "verb" + ch (0x2028) + "\"}" } });
    // In messages, text from outside has each control replaced by a space rather than "-". That
    // covers the file name's leading control and the two controls in the plugin field.
    EXPECT_EQ (manager->importFiles ({ foreign }, "User").messages, juce::StringArray { " Other.quarnapack is a pack for Other verb " });
}

TEST_F (PresetPacksTest, ReadsNoMoreThanTheLimits)
{
    // Entries from the 2001st on are never looked at.
    std::vector<std::pair<juce::String, juce::String>> entries;

    // Worked count: 1999 notes take indexes 0..1998, so p0 at index 1999 is the 2000th and last
    // entry looked at. p1..p500 lie past the limit, so one preset is counted and imported.
    for (int i = 0; i < 1999; ++i)
        entries.emplace_back ("notes/" + juce::String (i) + ".txt", "x");

    for (int i = 0; i < 501; ++i)
        entries.emplace_back ("p" + juce::String (i) + ".quarna", textForm (1.0f));

    const auto many = writeZip (outsideFile ("Many.quarnapack"), entries);
    EXPECT_EQ (manager->countPresetsIn (many), 1);

    const auto result = manager->importFiles ({ many }, "User");
    EXPECT_EQ (result.importedNames.joinIntoString ("|"), "p0");

    // Entries over a mebibyte, by their record or by what they really hold, are not read.
    const auto big = writeZip (outsideFile ("Big.quarnapack"),
                               { { "Big.quarna", textForm (1.0f) + juce::String::repeatedString (" ", 1048576) } });
    // The oversized entry is refused, and then the pack is reported for holding no presets.
    EXPECT_EQ (manager->importFiles ({ big }, "User").messages.joinIntoString ("|"),
               "Big isn't a Quarna preset|Big.quarnapack holds no Quarna presets");
}

TEST_F (PresetPacksTest, SurvivesHostileArchives)
{
    // An absolute entry names a file of its own in the system's temporary folder, and the
    // escaping one a file three folders above the new pack folder: neither may appear there.
    const auto absoluteTarget = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getNonexistentChildFile ("quarna-absolute", ".quarna", false);
    const quarna::test::ScopedFileRemoval absoluteRemoval (absoluteTarget);
    const auto escapeTarget = presets().getChildFile ("Hostile").getChildFile ("../../../escape.quarna");
    // Whether the escape target already exists is recorded, so the check compares with that state
    // instead of assuming it is absent.
    const bool escapeExisted = escapeTarget.exists();

    // The entries are a relative path climbing out, an absolute path, a path with backslash
    // separators, a dot-named file, 100000 nested brackets, and a pack.json nested 100000 objects
    // deep.
    const auto hostile = writeZip (outsideFile ("Hostile.quarnapack"),
                                   { { "../../../escape.quarna", textForm (1.0f) },
                                     { absoluteTarget.getFullPathName(), textForm (2.0f) },
                                     { "..\\..\\windows.quarna", textForm (3.0f) },
                                     { "presets/.Hidden.quarna", textForm (4.0f) },
                                     { "deep.quarna", "{\"plugin\": \"Quarna\", \"parameters\": {}, \"state\": "
                                                          + juce::String::repeatedString ("[", 100000) + "}" },
                                     { "pack.json", juce::String::repeatedString ("{\"a\":", 100000) } });

    const auto result = manager->importFiles ({ hostile }, "User");
    EXPECT_EQ (result.folder, "Hostile");
    const auto absoluteName = absoluteTarget.getFileNameWithoutExtension();
    // Each path-like name keeps only its last part, with backslashes taken as separators. The
    // dot-named entry is dropped without a message. The unreadable pack.json leaves the folder
    // named after the file, with a fresh description written.
    EXPECT_EQ (result.importedNames.joinIntoString ("|"), "escape|" + absoluteName + "|windows");
    EXPECT_EQ (result.messages.joinIntoString ("|"), "deep isn't a Quarna preset");
    juce::StringArray expectedTree { "Hostile", "Hostile/escape.quarna", "Hostile/" + absoluteName + ".quarna",
                                     "Hostile/pack.json", "Hostile/windows.quarna" };
    expectedTree.sort (false);
    EXPECT_EQ (listTree (presets()), expectedTree);
    // Nothing besides the source pack appears in the outside folder.
    EXPECT_EQ (listTree (outside.get()).joinIntoString ("|"), "Hostile.quarnapack");
    EXPECT_FALSE (absoluteTarget.exists()) << "written to the system's temporary folder";
    EXPECT_EQ (escapeTarget.exists(), escapeExisted) << "written above the presets folder";

    // A zip bomb: the entry claims 200 bytes but inflates to 8 MiB.
    const auto bombFile = writeZip (outsideFile ("Bomb.quarnapack"),
                                    { { "Bomb.quarna", textForm (1.0f) + juce::String::repeatedString (" ", 8 * 1048576) } });
    juce::MemoryBlock bytes;
    bombFile.loadFileAsData (bytes);

    // 46 is the fixed size of a central directory header, so every read and write in the loop
    // stays inside the block.
    for (size_t i = 0; i + 46 < bytes.getSize(); ++i)
    {
        const auto signature = (juce::uint32) readLe16 (bytes, i) | ((juce::uint32) readLe16 (bytes, i + 2) << 16);

        // These are the ZIP local and central directory header signatures. The uncompressed size
        // sits at offset 22 in the first and 24 in the second, and both are set to 200 while the
        // data still inflates past 8 MiB.
        if (signature == 0x04034b50)
            writeLe32 (bytes, i + 22, 200);
        else if (signature == 0x02014b50)
            writeLe32 (bytes, i + 24, 200);
    }

    ASSERT_TRUE (bombFile.replaceWithData (bytes.getData(), bytes.getSize()));

    {
        juce::ZipFile zip (bombFile);
        ASSERT_EQ (zip.getNumEntries(), 1);
        ASSERT_EQ (zip.getEntry (0)->uncompressedSize, 200);
        // The reader stops at presetFileByteLimit, whatever size the header claims.
        EXPECT_LE (lkv::readZipEntryText (zip, 0).getNumBytesAsUTF8(), (size_t) lkv::presetFileByteLimit);
    }

    const auto bomb = manager->importFiles ({ bombFile }, "User");
    EXPECT_TRUE (bomb.importedNames.isEmpty());
    EXPECT_EQ (bomb.messages.joinIntoString ("|"), "Bomb isn't a Quarna preset|Bomb.quarnapack holds no Quarna presets");

    // A huge file that is no archive, and one whose end record claims that its directory
    // starts at the beginning: neither is read into memory.
    const auto huge = outsideFile ("Huge.quarnapack");
    const quarna::test::ScopedFileRemoval hugeRemoval (huge);
    ASSERT_TRUE (huge.create().wasOk());
    // 3 << 30 is 3,221,225,472 bytes. truncate makes a file of zeros that long without writing it,
    // so it has no end record.
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) 3 << 30), 0);

    const auto lying = outsideFile ("Lying.quarnapack");
    const quarna::test::ScopedFileRemoval lyingRemoval (lying);
    ASSERT_TRUE (lying.create().wasOk());
    // 512 << 20 is 536,870,912 bytes of zeros. juce::FileOutputStream starts writing at the end of
    // an existing file, so the 22-byte record follows them.
    ASSERT_EQ (::truncate (lying.getFullPathName().toRawUTF8(), (off_t) 512 << 20), 0);
    {
        juce::FileOutputStream out (lying);
        ASSERT_TRUE (out.openedOk());
        const juce::uint8 endRecord[22] = { 0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0, 46, 0, 0, 0, 4, 0, 0, 0, 0, 0 };
        out.write (endRecord, sizeof (endRecord));
    }

    EXPECT_EQ (manager->importFiles ({ huge, lying }, "User").messages.joinIntoString ("|"),
               "Huge.quarnapack isn't a Quarna pack|Lying.quarnapack isn't a Quarna pack");
    EXPECT_EQ (manager->countPresetsIn (huge), 0);
    EXPECT_EQ (manager->countPresetsIn (lying), 0);

    // A "plugin" of a megabyte is cut down to a short message.
    const auto longName = writeZip (outsideFile ("Long.quarnapack"),
                                    { { "pack.json", "{\"plugin\": \"" + juce::String::repeatedString ("x", 100000) + "\\nline\"}" } });
    const auto message = manager->importFiles ({ longName }, "User").messages[0];
    EXPECT_LT (message.length(), 120);
    EXPECT_FALSE (message.containsChar ('\n'));
}

//==============================================================================
TEST_F (PresetPacksTest, UndoingAnImportRemovesWhatItMade)
{
    const auto pack = writeZip (outsideFile ("Echoes.quarnapack"), { { "Hall.quarna", textForm (3.0f) }, { "Room.quarna", textForm (4.0f) } });
    const auto single = writePreset (outsideFile ("Plate.quarna"), textForm (2.0f));

    const auto result = manager->importFiles ({ pack, single }, "User");
    ASSERT_EQ (result.importedNames.joinIntoString ("|"), "Hall|Room|Plate");

    // Loading Plate makes it the current, unchanged preset, so removing its file can be seen in
    // the changed flag.
    ASSERT_TRUE (manager->loadPresetFile (presets().getChildFile ("Plate.quarna")));
    ASSERT_FALSE (manager->dirty.load());

    // True means every item made by the import was removed. The flag is set because the loaded
    // preset's file is gone.
    EXPECT_TRUE (manager->deleteItems (result));
    EXPECT_EQ (listTree (presets()).joinIntoString ("|"), "");
    EXPECT_TRUE (manager->dirty.load());

    // The pack folder went to the trash in one piece, the single preset on its own.
    const auto trash = platform::trashFolder().getChildFile ("files");
    // In this trash layout, moved items land under "files". The pack folder arrives whole with its
    // description, and Plate arrives on its own.
    EXPECT_EQ (listTree (trash).joinIntoString ("|"), "Echoes|Echoes/Hall.quarna|Echoes/Room.quarna|Echoes/pack.json|Plate.quarna");

    // Taking it back again finds nothing left to remove.
    EXPECT_TRUE (manager->deleteItems (result));
}

TEST_F (PresetPacksTest, UndoingAnImportKeepsWhatChangedSince)
{
    const auto pack = writeZip (outsideFile ("Echoes.quarnapack"), { { "Hall.quarna", textForm (3.0f) }, { "Room.quarna", textForm (4.0f) } });
    const auto single = writePreset (outsideFile ("Plate.quarna"), textForm (2.0f));
    const auto result = manager->importFiles ({ pack, single }, "User");

    // The user edits one imported preset, replaces another with one of their own, and adds a
    // preset to the pack's folder.
    manager->setCurrentName ("Room");
    // Saving with a new decay over Echoes/Room.quarna makes that file differ from what the import
    // wrote.
    processor.set ("decay", 11.0f);
    ASSERT_TRUE (manager->savePresetToFile (presets().getChildFile ("Echoes/Room.quarna")));
    // Plate's file is replaced with content the import did not write.
    ASSERT_TRUE (presets().getChildFile ("Plate.quarna").replaceWithText ("mine now"));
    userPreset ("Echoes", "Added");

    // False because some items were kept. Hall and pack.json go, while the edited Room, the
    // replaced Plate and the added preset stay, along with the folder holding them.
    EXPECT_FALSE (manager->deleteItems (result));
    EXPECT_EQ (listTree (presets()).joinIntoString ("|"), "Echoes|Echoes/Added.quarna|Echoes/Room.quarna|Plate.quarna");
    EXPECT_EQ (presets().getChildFile ("Plate.quarna").loadFileAsString(), "mine now");
    EXPECT_FALSE (manager->dirty.load()); // "Room" was kept, so the loaded preset still matches its file
}

TEST_F (PresetPacksTest, UndoingAnImportWithoutTrashDeletesOnlyItsOwnFiles)
{
    const auto pack = writeZip (outsideFile ("Echoes.quarnapack"), { { "Hall.quarna", textForm (3.0f) } });
    const auto result = manager->importFiles ({ pack }, "User");
    // The added preset is not part of the import, so it must outlive the undo.
    userPreset ("Echoes", "Added");

    {
        quarna::test::ScratchFolder data;
        // A plain file named Trash stands where the trash folder would be made under the data
        // folder.
        data.get().getChildFile ("Trash").replaceWithText ("in the way");
        // XDG_DATA_HOME points at that folder only for this scope.
        const quarna::test::ScopedEnvironmentVariable brokenDataHome ("XDG_DATA_HOME", data.get().getFullPathName());

        // False, because the pack folder cannot go to the trash whole.
        EXPECT_FALSE (manager->deleteItems (result));
    }

    // Only the imported Hall.quarna and pack.json are deleted, and the folder stays for the added
    // preset.
    EXPECT_EQ (listTree (presets()).joinIntoString ("|"), "Echoes|Echoes/Added.quarna");
}
