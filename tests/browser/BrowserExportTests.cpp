// Exports of one preset and of a folder as a pack, from the row's Export icon and the folder
// bar's EXPORT PACK, on real files: the chooser, the bytes written, replacing files, failures,
// and what the exports give when imported back.

#include "BrowserFixture.h"

#include "framework/ui/Quoted.h"
#include "support/FileSizeLimit.h"
#include "support/TestHome.h"

#include <map>
#include <utility>
#include <vector>

namespace
{
using quarna::test::BrowserFixture;
using quarna::test::drainMessages;
using quarna::test::ScratchFolder;

/** Every entry's name and text, in archive order. */
std::vector<std::pair<juce::String, juce::String>> readZip (const juce::File& file)
{
    // The entries come back in the order ZipFile lists them, so a test can check which entry comes
    // first as well as the text of each one.
    std::vector<std::pair<juce::String, juce::String>> entries;
    juce::ZipFile zip (file);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        // If an entry's stream can't be opened, the entry is still recorded, with empty text, so
        // the entry count always matches the archive.
        entries.emplace_back (zip.getEntry (i)->filename, in != nullptr ? in->readEntireStreamAsString() : juce::String());
    }

    return entries;
}

juce::String crlf (const juce::String& text)
{
    // Turns each LF into CR LF, the line ending a single-preset export must have. Use it only on
    // text that has plain LFs: text that already holds CR LF would end up with CR CR LF.
    return text.replace ("\n", "\r\n");
}

juce::String shareFolderSetting()
{
    // CleanPresetState removes this key before every test, so an empty value here means no export
    // has stored a folder yet.
    return lkv::PresetManager::getSharedSettings ("Quarna")->getValue ("shareFolder");
}

struct ExportFixture : public BrowserFixture
{
    // Exports are written here, outside the presets folder, so that outNames sees only what an
    // export produced.
    ScratchFolder out;

    juce::File outFile (const juce::String& name) const { return out.get().getChildFile (name); }

    /** The names of everything in the output folder, hidden files included, sorted. */
    juce::StringArray outNames() const
    {
        juce::StringArray names;

        for (const auto& f : out.get().findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());

        // The sort is case-sensitive, so expected lists must match the exact letter case of the
        // file names.
        names.sort (false);
        return names;
    }

    // Rows with a factoryIndex of 0 or more are skipped, so a factory preset with the same name
    // never matches. Returns null when no user row has that name.
    lkv::PresetBrowser::Row* rowNamed (const juce::String& name) const
    {
        for (auto* row : browser->rows)
            if (row->entry.name == name && row->entry.factoryIndex < 0)
                return row;

        return nullptr;
    }

    /** Clicks the row's Export icon and chooses a file in the chooser that opens. */
    void exportRow (const juce::String& name, const juce::File& chosen)
    {
        auto* row = rowNamed (name);
        ASSERT_NE (row, nullptr) << name;
        // Calls the handler directly instead of clicking, so no window is needed. The chooser it
        // opens becomes the FakeSystem's last dialog.
        row->exportButton.onClick();
        // The cancel tests pass a default File, which the browser treats like a cancelled chooser.
        system.answerLastDialog ({ chosen });
    }

    /** Clicks EXPORT PACK on the folder bar of a folder and chooses a file. */
    void exportPack (const juce::String& folder, const juce::File& chosen)
    {
        // The folder bar only shows once a folder is selected. If the ASSERT below fails, it
        // leaves this helper without clicking.
        browser->selectFolder (folder);
        ASSERT_TRUE (browser->folderBar.isVisible());
        browser->folderBar.exportButton.onClick();
        system.answerLastDialog ({ chosen });
    }
};
} // namespace

//==============================================================================
TEST_F (ExportFixture, APresetExportGetsThePresetExtensionWhateverNameIsTyped)
{
    const auto hall = writePreset ("User", "Hall", 6.0f);
    auto& b = open();
    b.selectFolder ("User");

    // The chooser is left unanswered at first, so that its options can be checked before it
    // closes.
    rowNamed ("Hall")->exportButton.onClick();
    auto* dialog = system.lastDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->options.title, "Export " + quoted ("Hall"));
    EXPECT_EQ (dialog->options.start, b.shareFolderFile ("Hall.quarna"));
    EXPECT_EQ (dialog->options.patterns, "*.quarna");
    EXPECT_EQ (dialog->options.mode, platform::FileDialog::Mode::save);
    EXPECT_TRUE (dialog->options.warnAboutOverwriting);

    // A typed extension is replaced, not added to: "Backup.txt" is written as "Backup.quarna".
    system.answerLastDialog ({ outFile ("Backup.txt") });

    EXPECT_EQ (outNames(), juce::StringArray { "Backup.quarna" });
    EXPECT_EQ (b.statusText, "Exported " + quoted ("Backup.quarna"));
    // A successful export stores the chosen folder as the share folder. The last check shows the
    // next chooser starting there.
    EXPECT_EQ (shareFolderSetting(), out.get().getFullPathName());
    // An export changes no preset, so no undo is offered.
    EXPECT_FALSE (b.undoButton.isVisible());

    // The bytes: the preset's text form without its name, every line ending in CR LF.
    const auto text = outFile ("Backup.quarna").loadFileAsString();
    // presetToText with an empty second argument leaves out the name field. The file must equal
    // that text with every LF turned into CR LF.
    EXPECT_EQ (text, crlf (manager.presetToText (manager.readPresetFile (hall), {})));
    EXPECT_FALSE (text.contains ("\"name\""));
    // Once every CR LF pair is removed, any LF still present would be a line ending without its
    // CR.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "no lone line feed";
    EXPECT_TRUE (text.endsWith ("}\r\n"));

    // A name without an extension gets one too, and the next chooser starts where this one ended.
    exportRow ("Hall", outFile ("Plain"));
    EXPECT_TRUE (outFile ("Plain.quarna").existsAsFile());
    // The next chooser starts in the folder used last time, but under the preset's own name, not
    // the "Plain" typed before.
    EXPECT_EQ (system.lastDialog()->options.start, out.get().getChildFile ("Hall.quarna"));
}

TEST_F (ExportFixture, APresetExportAsksBeforeReplacingAnotherFileThanTheOneChosen)
{
    writePreset ("User", "Hall", 6.0f);
    auto& b = open();
    b.selectFolder ("User");
    const auto existing = outFile ("Hall.quarna");
    ASSERT_TRUE (existing.replaceWithText ("precious"));

    // "Hall.txt" becomes "Hall.quarna", which the chooser never asked about.
    exportRow ("Hall", outFile ("Hall.txt"));
    ASSERT_EQ (system.questions.size(), 1u);
    EXPECT_EQ (system.questions[0]->options.message, quoted ("Hall.quarna") + " already exists. Replace it?");
    EXPECT_EQ (system.questions[0]->options.confirmText, "Replace");
    // Nothing is written while the question is open.
    EXPECT_EQ (existing.loadFileAsString(), "precious") << "nothing is written before the answer";

    system.answerQuestion (false);
    EXPECT_EQ (existing.loadFileAsString(), "precious");
    EXPECT_TRUE (b.statusText.isEmpty()) << "declined like a cancelled chooser";
    EXPECT_EQ (outNames(), juce::StringArray { "Hall.quarna" });

    exportRow ("Hall", outFile ("Hall.txt"));
    system.answerQuestion (true);
    // The replaced file starts with the JSON opening brace and a CR LF, so it is the new export
    // and not the old text.
    EXPECT_TRUE (existing.loadFileAsString().startsWith ("{\r\n"));
    EXPECT_EQ (b.statusText, "Exported " + quoted ("Hall.quarna"));

    // The file the chooser itself confirmed is replaced without a second question.
    existing.replaceWithText ("precious");
    // Here the chooser's own warning already confirmed this file, so the browser asks nothing
    // more.
    exportRow ("Hall", existing);
    // answerQuestion returns false when no question is open, which shows that none was asked.
    EXPECT_FALSE (system.answerQuestion (true)) << "no question is open";
    EXPECT_TRUE (existing.loadFileAsString().startsWith ("{\r\n"));

    // The question goes with the browser when that closes first.
    existing.replaceWithText ("precious");
    exportRow ("Hall", outFile ("Hall.txt"));
    ASSERT_TRUE (system.questions.back()->open);
    // Destroying the editor also destroys the browser. drainMessages then runs the pending
    // messages, so the question's closing can be seen.
    editor.reset();
    drainMessages();
    EXPECT_FALSE (system.questions.back()->open);
    // A question that closed with the browser can no longer be answered, and the file keeps its
    // old text.
    EXPECT_FALSE (system.answerQuestion (true));
    EXPECT_EQ (existing.loadFileAsString(), "precious");
}

TEST_F (ExportFixture, AFailedPresetExportSaysSoAndKeepsTheOldFile)
{
    const auto hall = writePreset ("User", "Hall");
    auto& b = open();
    b.selectFolder ("User");
    const auto existing = outFile ("Hall.quarna");
    existing.replaceWithText ("old export");

    {
        // The limit holds only inside this scope. The status check below shows that the write
        // fails while it holds.
        quarna::test::FileSizeLimit limit (16);
        exportRow ("Hall", existing);
    }

    EXPECT_EQ (b.statusText, "Couldn't export " + quoted ("Hall"));
    EXPECT_EQ (existing.loadFileAsString(), "old export");
    // After the failure only the old file is left: no half-written or temporary file sits beside
    // it.
    EXPECT_EQ (outNames(), juce::StringArray { "Hall.quarna" }) << "no temporary file is left";

    // A preset that is no longer there.
    hall.deleteFile();
    // The row is still listed although its file was deleted. Exporting it reports the failure and
    // creates nothing.
    exportRow ("Hall", outFile ("Gone.quarna"));
    EXPECT_EQ (b.statusText, "Couldn't export " + quoted ("Hall"));
    EXPECT_FALSE (outFile ("Gone.quarna").exists());
}

TEST_F (ExportFixture, CancelledOrAbandonedExportChoosersChangeNothing)
{
    writePreset ("User", "Hall");
    writePreset ("Kits", "Kit");
    auto& b = open();
    b.selectFolder ("User");

    // Default Files stand for cancelled choosers, first for a preset and then for a pack.
    exportRow ("Hall", {});
    exportPack ("Kits", {});
    EXPECT_TRUE (b.statusText.isEmpty());
    // A cancelled chooser stores no share folder.
    EXPECT_TRUE (shareFolderSetting().isEmpty());
    EXPECT_TRUE (outNames().isEmpty());

    // Opens the Kits pack chooser and leaves it open while the browser is destroyed.
    b.folderBar.exportButton.onClick();
    editor.reset();
    drainMessages();
    // An answer that arrives after the browser is gone writes nothing and stores no folder.
    system.answerLastDialog ({ outFile ("Kits.quarnapack") });
    EXPECT_TRUE (outNames().isEmpty()) << "the browser closed before the answer";
    EXPECT_TRUE (shareFolderSetting().isEmpty());
}

TEST_F (ExportFixture, AnExportedPresetImportsBackUnchanged)
{
    // Starting from a factory preset gives the saved preset a full parameter set, not just the
    // single decay value that writePreset writes.
    manager.loadFactoryPreset (manager.indexOfFactoryPreset ("Cathedral"));
    const auto original = manager.saveAs ("Full Room", "User");
    ASSERT_TRUE (original.existsAsFile());
    const auto originalText = manager.presetToText (manager.readPresetFile (original), {});
    auto& b = open();
    b.selectFolder ("User");

    exportRow ("Full Room", outFile ("Shared.quarna"));
    ASSERT_TRUE (outFile ("Shared.quarna").existsAsFile());
    // The original is deleted before importing, so the import has no file of the same name to
    // clash with.
    original.deleteFile();

    const auto result = manager.importFiles ({ outFile ("Shared.quarna") }, "User");
    ASSERT_EQ (result.importedFiles.size(), 1);
    const juce::File imported (result.importedFiles[0]);

    // The imported file holds exactly the exported bytes, CR LF endings included.
    EXPECT_EQ (imported.loadFileAsString(), outFile ("Shared.quarna").loadFileAsString()) << "the same bytes";
    // Both sides go through presetToText, so only parameter content is compared, not names or line
    // endings.
    EXPECT_EQ (manager.presetToText (manager.readPresetFile (imported), {}), originalText);
}

//==============================================================================
TEST_F (ExportFixture, APackHoldsItsDescriptionFirstThenThePresetsWithPlainLineFeeds)
{
    // This folder has two readable visible presets, plus a pack.json with an extra key, a hidden
    // preset, a broken preset, a text file and a subfolder. Only the two visible readable presets
    // should be packed.
    const auto folder = presets().getChildFile ("Ana's Rooms");
    writePreset ("Ana's Rooms", "Cedar Loft", 1.2f);
    writePreset ("Ana's Rooms", "Stone Vault", 1.4f);
    folder.getChildFile ("pack.json").replaceWithText ("{\"name\": \"Ana's Rooms\", \"author\": \"Ana\", \"version\": \"1.2\", "
                                                       "\"description\": \"Small rooms\", \"imported\": \"2026-01-15\"}");
    // The hidden file holds valid preset text, so leaving it out of the pack can only be because
    // its name starts with a dot.
    folder.getChildFile (".Hidden.quarna").replaceWithText (writePreset ("User", "Spare").loadFileAsString());
    folder.getChildFile ("Broken.quarna").replaceWithText ("not a preset");
    folder.getChildFile ("notes.txt").replaceWithText ("notes");
    folder.getChildFile ("Sub").createDirectory();
    writePreset ("Ana's Rooms/Sub", "Deeper");
    auto& b = open();

    b.selectFolder ("Ana's Rooms");
    b.folderBar.exportButton.onClick();
    auto* dialog = system.lastDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->options.title, "Export " + quoted ("Ana's Rooms") + " as a pack");
    EXPECT_EQ (dialog->options.start, b.shareFolderFile ("Ana's Rooms.quarnapack"));
    EXPECT_EQ (dialog->options.patterns, "*.quarnapack");
    EXPECT_EQ (dialog->options.mode, platform::FileDialog::Mode::save);
    EXPECT_TRUE (dialog->options.warnAboutOverwriting);
    // ".zip" is replaced by ".quarnapack", the same way a single export replaces its extension.
    system.answerLastDialog ({ outFile ("Rooms.zip") });

    EXPECT_EQ (outNames(), juce::StringArray { "Rooms.quarnapack" });
    EXPECT_EQ (b.statusText, "Exported " + quoted ("Rooms.quarnapack"));
    EXPECT_EQ (shareFolderSetting(), out.get().getFullPathName());

    const auto entries = readZip (outFile ("Rooms.quarnapack"));
    // Three entries: pack.json and the two visible presets. The hidden, broken and text files and
    // the subfolder's preset are all left out.
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].first, "pack.json");
    // pack.json is written fresh, not copied. A plugin field comes first, the name comes from the
    // folder, the imported key is dropped, lines end in CR LF, and the final line feed is a plain
    // LF.
    EXPECT_EQ (entries[0].second, "{\r\n  \"plugin\": \"Quarna\",\r\n  \"name\": \"Ana's Rooms\",\r\n  \"author\": \"Ana\",\r\n"
                                  "  \"version\": \"1.2\",\r\n  \"description\": \"Small rooms\"\r\n}\n");

    // The order of the presets after pack.json is not fixed, so each entry is matched by its name.
    for (size_t i = 1; i < entries.size(); ++i)
    {
        const auto& [name, text] = entries[i];
        ASSERT_TRUE (name == "Cedar Loft.quarna" || name == "Stone Vault.quarna") << name;
        // Inside a pack, each preset is the presetToText output as it is, with no CR LF
        // conversion.
        EXPECT_EQ (text, manager.presetToText (manager.readPresetFile (folder.getChildFile (name)), {}));
        EXPECT_FALSE (text.containsChar ('\r')) << "plain line feeds, unlike a single export";
        EXPECT_FALSE (text.contains ("\"name\""));
    }
}

TEST_F (ExportFixture, APackOfAFolderWithoutADescriptionDefaultsItsVersion)
{
    writePreset ("Kits", "One");
    auto& b = open();
    exportPack ("Kits", outFile ("Kits.quarnapack"));

    const auto entries = readZip (outFile ("Kits.quarnapack"));
    ASSERT_EQ (entries.size(), 2u);
    // With no pack.json in the folder, author and description are written as empty strings and the
    // version defaults to "1.0".
    EXPECT_EQ (entries[0].second, "{\r\n  \"plugin\": \"Quarna\",\r\n  \"name\": \"Kits\",\r\n  \"author\": \"\",\r\n"
                                  "  \"version\": \"1.0\",\r\n  \"description\": \"\"\r\n}\n");
    EXPECT_EQ (b.statusText, "Exported " + quoted ("Kits.quarnapack"));
}

TEST_F (ExportFixture, ThePresetsFolderExportsUnderTheChosenName)
{
    writePreset ("User", "Top");
    writePreset ("Kits", "Elsewhere");
    auto& b = open();

    b.selectFolder ("User");
    b.folderBar.exportButton.onClick();
    // The presets root has no folder name of its own, so the title and the suggested file name use
    // "Quarna presets".
    EXPECT_EQ (system.lastDialog()->options.title, "Export " + quoted ("Quarna presets") + " as a pack");
    EXPECT_EQ (system.lastDialog()->options.start, b.shareFolderFile ("Quarna presets.quarnapack"));
    system.answerLastDialog ({ outFile ("Everything") });

    const auto entries = readZip (outFile ("Everything.quarnapack"));
    // The preset in Kits is left out: subfolders of the root are not packed.
    ASSERT_EQ (entries.size(), 2u) << "only the presets directly in the presets folder";
    // The pack's name comes from the chosen file name, "Everything", not from the folder.
    EXPECT_TRUE (entries[0].second.contains ("\"name\": \"Everything\""));
    EXPECT_EQ (entries[1].first, "Top.quarna");
}

TEST_F (ExportFixture, AFolderWithoutReadablePresetsWritesNothing)
{
    const auto junk = presets().getChildFile ("Junk");
    junk.createDirectory();
    junk.getChildFile ("Broken.quarna").replaceWithText ("not a preset");
    junk.getChildFile (".Hidden.quarna").replaceWithText (writePreset ("User", "Valid").loadFileAsString());
    presets().getChildFile ("Empty").createDirectory();
    auto& b = open();

    const auto existing = outFile ("Junk.quarnapack");
    existing.replaceWithText ("old pack");

    // "Junk" has only a broken preset and a hidden one, and "Empty" has none. Both count as having
    // no presets.
    for (const auto* folder : { "Junk", "Empty" })
    {
        // The status is cleared before each pass, so the message checked belongs to that folder's
        // export.
        b.setStatus ({}, false);
        exportPack (folder, existing);
        EXPECT_EQ (b.statusText, "Couldn't export: the folder has no presets") << folder;
        EXPECT_EQ (existing.loadFileAsString(), "old pack") << folder;
        EXPECT_EQ (outNames(), juce::StringArray { "Junk.quarnapack" }) << folder;
    }
}

TEST_F (ExportFixture, APackThatCannotBeWrittenSaysSoInItsOwnWords)
{
    for (int i = 0; i < 4; ++i)
        writePreset ("Kits", "Preset " + juce::String (i));

    auto& b = open();
    const auto existing = outFile ("Kits.quarnapack");
    existing.replaceWithText ("old pack");

    {
        quarna::test::FileSizeLimit limit (64);
        exportPack ("Kits", existing);
    }

    // A pack whose file can't be written names the output file. A failed single export names the
    // preset instead.
    EXPECT_EQ (b.statusText, "Couldn't write " + quoted ("Kits.quarnapack"));
    EXPECT_EQ (existing.loadFileAsString(), "old pack");
    EXPECT_EQ (outNames(), juce::StringArray { "Kits.quarnapack" }) << "no temporary file is left";
}

TEST_F (ExportFixture, APackExportAsksBeforeReplacingAnotherFileThanTheOneChosen)
{
    writePreset ("Kits", "One");
    auto& b = open();
    const auto existing = outFile ("Kits.quarnapack");
    existing.replaceWithText ("old pack");

    // "Kits.zip" becomes "Kits.quarnapack", which already exists, so the browser asks before
    // replacing it.
    exportPack ("Kits", outFile ("Kits.zip"));
    ASSERT_EQ (system.questions.size(), 1u);
    EXPECT_EQ (system.questions[0]->options.message, quoted ("Kits.quarnapack") + " already exists. Replace it?");
    system.answerQuestion (false);
    EXPECT_EQ (existing.loadFileAsString(), "old pack");
    EXPECT_TRUE (b.statusText.isEmpty());

    exportPack ("Kits", outFile ("Kits.zip"));
    system.answerQuestion (true);
    // After the replace, the file is a real pack: pack.json and the one preset.
    EXPECT_EQ (readZip (existing).size(), 2u);
    EXPECT_EQ (b.statusText, "Exported " + quoted ("Kits.quarnapack"));
}

TEST_F (ExportFixture, AnExportedPackImportsBackUnchanged)
{
    const auto folder = presets().getChildFile ("Ana's Rooms");
    manager.loadFactoryPreset (manager.indexOfFactoryPreset ("Cathedral"));
    ASSERT_TRUE (manager.createFolder ("Ana's Rooms").isDirectory());
    ASSERT_TRUE (manager.saveAs ("Full Room", "Ana's Rooms").existsAsFile());
    writePreset ("Ana's Rooms", "Tiny Booth", 0.7f);
    // This pack.json has no name field. The import below still gets the folder's name from the
    // exported pack.
    folder.getChildFile ("pack.json").replaceWithText ("{\"author\": \"Ana\", \"version\": \"3\", \"description\": \"Rooms of wood\"}");

    std::map<juce::String, juce::String> originals;

    // Presets are keyed by file name without extension, because importedNames reports names in
    // that form.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.quarna"))
        originals[f.getFileNameWithoutExtension()] = manager.presetToText (manager.readPresetFile (f), {});

    auto& b = open();
    exportPack ("Ana's Rooms", outFile ("Rooms.quarnapack"));
    ASSERT_EQ (b.statusText, "Exported " + quoted ("Rooms.quarnapack"));
    // The source folder is deleted, so the import can create a folder of that same name again.
    folder.deleteRecursively();

    const auto result = manager.importFiles ({ outFile ("Rooms.quarnapack") }, "User");
    EXPECT_TRUE (result.messages.isEmpty()) << result.messages.joinIntoString ("|");
    EXPECT_EQ (result.folder, "Ana's Rooms") << "the pack's name";
    // Two presets: the one saved from the factory preset and the one written directly.
    ASSERT_EQ (result.importedNames.size(), 2);

    for (int i = 0; i < result.importedNames.size(); ++i)
    {
        const auto& name = result.importedNames[i];
        ASSERT_EQ (originals.count (name), 1u) << name << " of " << result.importedNames.joinIntoString ("|");
        EXPECT_EQ (manager.presetToText (manager.readPresetFile (juce::File (result.importedFiles[i])), {}), originals[name]) << name;
    }

    // Author, version and description come through the export and the import into the new folder's
    // description.
    const auto info = manager.readPackInfo ("Ana's Rooms");
    EXPECT_EQ (info["author"].toString(), "Ana");
    EXPECT_EQ (info["version"].toString(), "3");
    EXPECT_EQ (info["description"].toString(), "Rooms of wood");
}
