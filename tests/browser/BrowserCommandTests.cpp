// The browser's commands on real preset files: the status line and its timer, COPY and PASTE,
// IMPORT… with its chooser and UNDO, SAVE, SHOW FOLDER, new folders and moves.

#include "BrowserFixture.h"

#include "framework/ui/Quoted.h"
#include "platform/UserFolders.h"

namespace
{
using quarna::test::BrowserFixture;
using quarna::test::drainMessages;
using quarna::test::ScratchFolder;

// The share folder the browser remembered in the shared settings; it is empty while no chooser has
// been answered.
juce::String shareFolderSetting()
{
    return lkv::PresetManager::getSharedSettings ("Quarna")->getValue ("shareFolder");
}
} // namespace

//==============================================================================
TEST_F (BrowserFixture, TheStatusLineLastsEightSecondsFromTheLastMessage)
{
    // The status line should clear exactly 8000 ms after the last message, with time driven by the
    // test system's clock.
    auto& b = open();

    b.setStatus ("One", false);
    EXPECT_TRUE (b.isTimerRunning());
    EXPECT_EQ (b.getTimerInterval(), 8000);

    // At 7999 ms a tick leaves the text and the timer alone, so the callback measures elapsed time
    // rather than counting ticks.
    system.advance (7999.0);
    b.timerCallback();
    EXPECT_EQ (b.statusText, "One") << "not before 8000 ms";
    EXPECT_TRUE (b.isTimerRunning());

    system.advance (1.0);
    b.timerCallback();
    EXPECT_TRUE (b.statusText.isEmpty());
    EXPECT_FALSE (b.isTimerRunning());

    // A second message within that time gets a fresh 8000 ms.
    b.setStatus ("One", false);
    // At t=5000 "Two" restarts the count. At t=10000 it is 5000 ms old and stays; at t=13000 it is
    // 8000 ms old and clears.
    system.advance (5000.0);
    b.setStatus ("Two", false);
    system.advance (5000.0);
    b.timerCallback();
    EXPECT_EQ (b.statusText, "Two");
    system.advance (3000.0);
    b.timerCallback();
    EXPECT_TRUE (b.statusText.isEmpty());

    b.setStatus ("Three", false);
    // Setting an empty text right after a message stops the timer at once, without waiting for the
    // timeout.
    b.setStatus ({}, false);
    EXPECT_FALSE (b.isTimerRunning()) << "an empty text stops the timer";
}

TEST_F (BrowserFixture, OnlyAnImportReportOffersUndoAndAnyOtherMessageEndsIt)
{
    writePreset ("User", "Imported");
    auto& b = open();

    // The import result is built by hand around a file that already exists, so showImportResult
    // has a real import to offer UNDO for.
    lkv::PresetManager::ImportResult r;
    r.folder = "User";
    r.importedNames = { "Imported" };
    r.importedFiles = { presets().getChildFile ("Imported.quarna").getFullPathName() };

    b.showImportResult (r);
    EXPECT_TRUE (b.undoButton.isVisible());
    EXPECT_TRUE (b.pendingImport.has_value());

    // Any other status message, here the COPY report, drops the pending import along with the UNDO
    // button.
    b.copyToClipboard();
    EXPECT_FALSE (b.undoButton.isVisible()) << "COPY replaces the import report";
    EXPECT_FALSE (b.pendingImport.has_value()) << "that import can no longer be taken back";
    EXPECT_TRUE (b.statusText.startsWith ("Copied"));

    b.showImportResult (r);
    // The 8000 ms timeout ends the import report in the same way.
    system.advance (8000.0);
    b.timerCallback();
    EXPECT_FALSE (b.undoButton.isVisible());
    EXPECT_FALSE (b.pendingImport.has_value());
    EXPECT_TRUE (b.statusText.isEmpty());

    // With nothing pending, UNDO must leave the imported file in place.
    b.undoImport();
    EXPECT_TRUE (presets().getChildFile ("Imported.quarna").existsAsFile()) << "nothing pending: UNDO does nothing";
}

//==============================================================================
TEST_F (BrowserFixture, CopyNamesAChangedPresetWithAStarButCopiesThePlainName)
{
    auto& b = open();
    manager.loadFactoryPreset (manager.indexOfFactoryPreset ("Cathedral"));
    // Changing a parameter after loading marks the preset dirty, which the star in the status text
    // reflects.
    processor.valueTreeState.getParameter ("decay")->setValueNotifyingHost (0.9f);
    ASSERT_TRUE (manager.dirty.load());

    b.copyButton.onClick();

    // The status names the preset with its star, but the clipboard JSON holds the plain name.
    // Parsing it back checks that the text is a valid preset.
    EXPECT_EQ (b.statusText, "Copied " + quoted ("Cathedral *") + ". Paste it anywhere to share it");
    EXPECT_EQ (system.copies, 1);
    EXPECT_TRUE (system.clipboard.contains ("\"name\": \"Cathedral\""));
    EXPECT_FALSE (system.clipboard.contains ("Cathedral *"));

    juce::String error;
    const auto tree = manager.parseClipboardText (system.clipboard, error);
    EXPECT_TRUE (tree.isValid()) << error;
}

TEST_F (BrowserFixture, PasteAppliesPresetTextOrShowsTheReason)
{
    writePreset ("User", "Mine", 3.0f);
    auto& b = open();
    manager.loadPresetFile (presets().getChildFile ("Mine.quarna"));
    b.rebuildList ({}, 0);
    ASSERT_FALSE (b.saveButton.isVisible());

    // A failed paste shows only the manager's reason and changes nothing.
    const juce::String junk ("just some words");
    system.clipboard = junk;
    b.pasteButton.onClick();
    EXPECT_EQ (b.statusText, manager.pasteFromText (junk));
    EXPECT_TRUE (b.statusText.isNotEmpty());
    EXPECT_NEAR (decay(), 3.0f, 0.01f);
    EXPECT_FALSE (manager.dirty.load());

    // Preset text with only a decay value. Pasting applies it but keeps the loaded name, and since
    // it leaves a user preset changed, SAVE appears.
    system.clipboard = "{\"plugin\": \"Quarna\", \"name\": \"Shared\", \"version\": 2, \"parameters\": {\"decay\": 21}}";
    b.pasteButton.onClick();
    EXPECT_EQ (b.statusText, "Pasted. It isn't saved: use Save as new to keep it");
    EXPECT_NEAR (decay(), 21.0f, 0.01f);
    EXPECT_EQ (manager.getCurrentName(), "Mine") << "the name stays";
    EXPECT_TRUE (b.saveButton.isVisible()) << "a changed user preset can be saved";
}

//==============================================================================
TEST_F (BrowserFixture, ImportOpensAChooserForPresetsAndPacks)
{
    auto& b = open();
    b.importButton.onClick();

    auto* dialog = system.lastDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->options.title, "Import presets or a pack");
    EXPECT_EQ (dialog->options.patterns, "*.quarna;*.quarnapack;*.pendrel;*.pendrelpack;*.umbrisk;*.umbriskpack;*.fennoch;*.fennochpack;*.xml");
    EXPECT_EQ (dialog->options.mode, platform::FileDialog::Mode::open);
    EXPECT_TRUE (dialog->options.multipleFiles);
    // The test home has no Desktop, so the chooser gets no start folder.
    EXPECT_EQ (dialog->options.start, juce::File()) << "no Desktop in the test home: no start folder";
}

TEST_F (BrowserFixture, ImportingOnePresetLoadsItAndTwoLoadNothing)
{
    // The source files sit in a scratch folder outside the presets root, as if chosen from
    // anywhere on disk.
    ScratchFolder scratch;
    const auto dir = scratch.get();
    dir.getChildFile ("Bright.quarna").replaceWithText ("{\"plugin\": \"Quarna\", \"parameters\": {\"decay\": 14}}");
    dir.getChildFile ("Dark.quarna").replaceWithText ("{\"plugin\": \"Quarna\", \"parameters\": {\"decay\": 2}}");
    presets().getChildFile ("Kits").createDirectory();

    auto& b = open();
    // Because Kits is a user folder, imports go into it.
    b.selectFolder ("Kits");
    b.importWithChooser();
    system.answerLastDialog ({ dir.getChildFile ("Bright.quarna") });

    EXPECT_TRUE (presets().getChildFile ("Kits/Bright.quarna").existsAsFile()) << "into the user folder shown";
    EXPECT_EQ (manager.getCurrentName(), "Bright") << "one preset loads at once";
    EXPECT_NEAR (decay(), 14.0f, 0.01f);
    EXPECT_EQ (b.statusText, "Imported " + quoted ("Bright"));
    EXPECT_TRUE (b.undoButton.isVisible());
    // The folder of the chosen file is stored as soon as the chooser answers, and the next chooser
    // opens there.
    EXPECT_EQ (shareFolderSetting(), dir.getFullPathName()) << "the chosen file's folder is remembered at once";

    // Halls is not a user folder, so imports fall back to User and the browser switches to it.
    b.selectFolder ("Halls"); // not a user folder: imports go to "User"
    b.importWithChooser();
    EXPECT_EQ (system.lastDialog()->options.start, dir) << "the next chooser starts there";
    system.answerLastDialog ({ dir.getChildFile ("Bright.quarna"), dir.getChildFile ("Dark.quarna") });

    // With two files chosen, the loaded preset stays Bright; only a single preset is loaded.
    EXPECT_EQ (manager.getCurrentName(), "Bright") << "two presets load nothing";
    EXPECT_EQ (b.currentFolder, "User");
    EXPECT_EQ (b.statusText, "Imported 2 presets");
    EXPECT_TRUE (presets().getChildFile ("Dark.quarna").existsAsFile());
}

TEST_F (BrowserFixture, ImportingAPackLoadsNothingAndUndoRemovesItsFolder)
{
    ScratchFolder scratch;
    // A pack with three presets. The folder it lands in is read back from pendingImport rather
    // than assumed from the pack's name.
    const auto pack = writePack (scratch.get().getChildFile ("Shared.quarnapack"), "Ana's Rooms", { "Zed One", "Zed Two", "Zed Three" });
    manager.setCurrentName ("Init");

    auto& b = open();
    b.importWithChooser();
    system.answerLastDialog ({ pack });

    ASSERT_TRUE (b.pendingImport.has_value());
    const auto folder = b.pendingImport->folder;
    EXPECT_TRUE (presets().getChildFile (folder).isDirectory());
    EXPECT_EQ (b.currentFolder, folder);
    // The list is sorted by name, not by order in the pack.
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Zed One", "Zed Three", "Zed Two" }));
    EXPECT_EQ (manager.getCurrentName(), "Init") << "a pack loads nothing";
    EXPECT_EQ (b.statusText, "Imported " + quoted (folder) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + "3 presets");

    // Undoing a pack deletes its whole folder, and the browser falls back to User.
    b.undoButton.onClick();

    EXPECT_FALSE (presets().getChildFile (folder).exists()) << "the whole folder goes";
    EXPECT_EQ (b.statusText, "Import taken back");
    EXPECT_FALSE (b.undoButton.isVisible());
    EXPECT_EQ (b.currentFolder, "User") << "its folder is gone from the sidebar";
}

TEST_F (BrowserFixture, UndoTakesPresetsImportedIntoAFolderOneByOne)
{
    ScratchFolder scratch;
    const auto dir = scratch.get();
    dir.getChildFile ("One.quarna").replaceWithText ("{\"plugin\": \"Quarna\", \"parameters\": {\"decay\": 4}}");
    dir.getChildFile ("Two.quarna").replaceWithText ("{\"plugin\": \"Quarna\", \"parameters\": {\"decay\": 5}}");
    // A preset already in Kits before the import must survive the undo.
    const auto kept = writePreset ("Kits", "Already Here");

    auto& b = open();
    b.selectFolder ("Kits");
    b.importWithChooser();
    system.answerLastDialog ({ dir.getChildFile ("One.quarna"), dir.getChildFile ("Two.quarna") });
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Already Here", "One", "Two" }));

    // UNDO removes only the files this import added, one by one, and keeps the folder and its
    // older preset.
    b.undoImport();

    EXPECT_EQ (listedNames(), juce::StringArray { "Already Here" });
    EXPECT_TRUE (kept.existsAsFile());
    EXPECT_EQ (b.currentFolder, "Kits");
}

TEST_F (BrowserFixture, ACancelledChooserChangesNothing)
{
    auto& b = open();
    b.setStatus ("Before", false);
    b.importWithChooser();
    // An empty answer is a cancel: the status, the remembered folder and the pending import all
    // stay untouched.
    system.answerLastDialog ({});

    EXPECT_EQ (b.statusText, "Before");
    EXPECT_TRUE (shareFolderSetting().isEmpty());
    EXPECT_FALSE (b.pendingImport.has_value());
}

TEST_F (BrowserFixture, NothingImportableIsReportedWithoutUndo)
{
    ScratchFolder scratch;
    const auto text = scratch.get().getChildFile ("notes.txt");
    text.replaceWithText ("hello");

    auto& b = open();
    b.importWithChooser();
    system.answerLastDialog ({ text });

    // A file that is not a preset gets a plain report with no UNDO, since nothing was imported.
    EXPECT_EQ (b.statusText, "notes.txt isn't a Quarna preset");
    EXPECT_FALSE (b.undoButton.isVisible());
}

TEST_F (BrowserFixture, ChoosersStartInTheShareFolderWhileItExistsElseOnTheDesktop)
{
    // A Desktop is made inside the private test home, so shareFolderFile has a fallback to return.
    const auto desktop = quarna::test::privateHome().getChildFile ("Desktop");
    desktop.createDirectory();
    auto& b = open();

    EXPECT_EQ (b.shareFolderFile ({}), desktop);
    EXPECT_EQ (b.shareFolderFile ("Hall.quarna"), desktop.getChildFile ("Hall.quarna"));

    {
        ScratchFolder scratch;
        b.rememberShareFolder (scratch.get());
        EXPECT_EQ (b.shareFolderFile ({}), scratch.get()) << "a chosen folder is stored as it is";
        // When given a file, the browser remembers the file's parent folder.
        b.rememberShareFolder (scratch.get().getChildFile ("x.quarna"));
        EXPECT_EQ (b.shareFolderFile ({}), scratch.get()) << "a chosen file stores its folder";
    }

    // The remembered folder is gone, so the Desktop is used again even though the setting still
    // points at the old path.
    EXPECT_EQ (b.shareFolderFile ({}), desktop) << "once that folder is deleted, the Desktop is used";
    desktop.deleteRecursively();
    // With no Desktop either, an empty File is returned and no folder is created.
    EXPECT_EQ (b.shareFolderFile ({}), juce::File()) << "no Desktop, no start folder; nothing is created";
    EXPECT_FALSE (desktop.exists());
}

TEST_F (BrowserFixture, AChooserAnsweredAfterTheBrowserClosedDoesNothing)
{
    ScratchFolder scratch;
    const auto preset = scratch.get().getChildFile ("Late.quarna");
    preset.replaceWithText ("{\"plugin\": \"Quarna\", \"parameters\": {\"decay\": 4}}");

    // The chooser is opened, then the browser is closed; drainMessages runs the queued messages so
    // the close takes full effect.
    open().importWithChooser();
    auto dialog = system.dialogs.back();
    editor->closeModal();
    drainMessages();

    EXPECT_FALSE (dialog->open) << "the browser's chooser goes with it";
    // Calling the stale callback by hand must neither import the file nor remember its folder.
    dialog->callback ({ preset });
    EXPECT_FALSE (presets().getChildFile ("Late.quarna").exists());
    EXPECT_TRUE (shareFolderSetting().isEmpty());
}

//==============================================================================
TEST_F (BrowserFixture, SaveShowsOnlyForAChangedUserPresetWithAFile)
{
    const auto mine = writePreset ("User", "Mine", 3.0f);
    auto& b = open();

    // A factory preset is forced dirty; SAVE still must not show, since it has no file of its own.
    manager.loadFactoryPreset (manager.indexOfFactoryPreset ("Cathedral"));
    manager.dirty = true;
    b.updateSaveButton();
    EXPECT_FALSE (b.saveButton.isVisible()) << "never for a factory preset";

    manager.loadPresetFile (mine);
    b.updateSaveButton();
    EXPECT_FALSE (b.saveButton.isVisible()) << "unchanged";

    // A real parameter change makes the loaded user preset dirty, so SAVE appears.
    processor.valueTreeState.getParameter ("decay")->setValueNotifyingHost (0.5f);
    b.updateSaveButton();
    ASSERT_TRUE (b.saveButton.isVisible());

    b.saveButton.onClick();
    EXPECT_FALSE (manager.dirty.load());
    EXPECT_FALSE (b.saveButton.isVisible());

    processor.valueTreeState.getParameter ("decay")->setValueNotifyingHost (0.2f);
    // The preset's file is deleted while it is loaded and changed.
    mine.deleteFile();
    b.updateSaveButton();
    EXPECT_FALSE (b.saveButton.isVisible()) << "not for a preset whose file was deleted";

    // Calling saveOverCurrent directly must not bring the deleted file back.
    b.saveOverCurrent();
    EXPECT_FALSE (mine.exists()) << "SAVE never recreates a deleted file";
}

TEST_F (BrowserFixture, SaveWritesTheCurrentSettingsOverTheLoadedFile)
{
    const auto mine = writePreset ("Kits", "Kit Room", 3.0f);
    auto& b = open();
    manager.loadPresetFile (mine);
    // convertTo0to1 maps 9 seconds onto the parameter's 0..1 range, so the decay becomes exactly 9
    // s.
    processor.valueTreeState.getParameter ("decay")->setValueNotifyingHost (
        processor.valueTreeState.getParameter ("decay")->convertTo0to1 (9.0f));

    b.saveOverCurrent();

    // Loading another preset and then the file again proves the value was written to disk, not
    // just kept in memory.
    manager.loadFactoryPreset (0);
    manager.loadPresetFile (mine);
    EXPECT_NEAR (decay(), 9.0f, 0.01f);
}

TEST_F (BrowserFixture, SaveLandsOnTheLoadedPresetWhenAnotherFolderHasOneOfTheSameName)
{
    // Copies made in a file manager: "Pad" in the presets root and in "Zed".
    const auto userPad = writePreset ("User", "Pad", 2.0f);
    const auto zedPad = writePreset ("Zed", "Pad", 7.0f);
    juce::MemoryBlock userBytes;
    ASSERT_TRUE (userPad.loadFileAsData (userBytes));

    // Collects the file paths of all rows that mark themselves as the loaded preset.
    const auto currentRows = [this]
    {
        juce::StringArray current;

        for (auto* row : browser->rows)
            if (row->isCurrent())
                current.add (row->entry.file);

        return current;
    };

    // The browser is put on the desktop so rows and buttons can be clicked as a user would.
    showOnDesktop();
    browser->selectFolder ("All");
    lkv::PresetBrowser::Row* zedRow = nullptr;

    for (auto* row : browser->rows)
        if (juce::File (row->entry.file) == zedPad)
            zedRow = row;

    ASSERT_NE (zedRow, nullptr);
    // The row is scrolled into view first so the click lands on it.
    browser->scrollRowIntoView (zedRow);
    clickCentre (*zedRow);
    EXPECT_NEAR (decay(), 7.0f, 0.01f);
    EXPECT_EQ (currentRows(), juce::StringArray { zedPad.getFullPathName() }) << "one row is the loaded preset";

    // Closed, DECAY turned as its knob does, opened again: SAVE writes the loaded file.
    editor->closeModal();
    drainMessages();
    auto* decayParameter = processor.valueTreeState.getParameter ("decay");
    // The change is wrapped in a begin and end gesture, the same way a knob drag sends it.
    decayParameter->beginChangeGesture();
    decayParameter->setValueNotifyingHost (decayParameter->convertTo0to1 (4.0f));
    decayParameter->endChangeGesture();

    open();
    drainMessages();
    // The browser reopens in the folder of the loaded file, not the folder of its namesake.
    EXPECT_EQ (browser->currentFolder, "Zed") << "it opens where the loaded preset lives";
    ASSERT_TRUE (browser->saveButton.isVisible());
    ASSERT_GT (browser->saveButton.getWidth(), 0);
    clickCentre (browser->saveButton);

    EXPECT_FALSE (manager.dirty.load());
    juce::MemoryBlock userBytesAfter;
    ASSERT_TRUE (userPad.loadFileAsData (userBytesAfter));
    // The same-named file in User must match the copy taken before, byte for byte.
    EXPECT_EQ (userBytesAfter, userBytes) << "the namesake is untouched, byte for byte";

    manager.loadFactoryPreset (0);
    ASSERT_TRUE (manager.loadPresetFile (zedPad));
    EXPECT_NEAR (decay(), 4.0f, 0.01f) << "the loaded preset got the change";

    browser->selectFolder ("All");
    EXPECT_EQ (currentRows(), juce::StringArray { zedPad.getFullPathName() });
}

//==============================================================================
TEST_F (BrowserFixture, ShowFolderOpensTheUserFolderShownElseThePresetsRoot)
{
    presets().getChildFile ("Kits").createDirectory();
    auto& b = open();

    // Virtual and factory folders, and User itself, all open the presets root; only a user
    // subfolder opens itself.
    const struct { juce::String folder; juce::File opened; } cases[] = {
        { "Favourites", presets() }, { "All", presets() }, { "Halls", presets() },
        { "User", presets() }, { "Kits", presets().getChildFile ("Kits") },
    };

    for (const auto& c : cases)
    {
        b.selectFolder (c.folder);
        system.shownFolders.clear();
        b.showFolderButton.onClick();
        ASSERT_EQ (system.shownFolders.size(), 1) << c.folder;
        EXPECT_EQ (system.shownFolders[0], c.opened) << c.folder;
        EXPECT_TRUE (b.statusText.isEmpty());
    }

    // When the shown folder has vanished, the presets root is opened instead.
    presets().getChildFile ("Kits").deleteRecursively(); // vanished while shown
    system.shownFolders.clear();
    b.showPresetsFolder();
    EXPECT_EQ (system.shownFolders, juce::Array<juce::File> { presets() });

    // With the whole presets root deleted, showing it first creates it again.
    presets().deleteRecursively();
    b.selectFolder ("All");
    system.shownFolders.clear();
    b.showPresetsFolder();
    EXPECT_TRUE (presets().isDirectory()) << "a missing presets root is made first";
    EXPECT_EQ (system.shownFolders, juce::Array<juce::File> { presets() });
}

//==============================================================================
TEST_F (BrowserFixture, NewFoldersAreNumberedAndOpenForRenaming)
{
    // "New Folder" and "New Folder (2)" already exist, so the next free name is "New Folder (3)".
    presets().getChildFile ("New Folder").createDirectory();
    presets().getChildFile ("New Folder (2)").createDirectory();
    auto& b = open();

    b.createNewFolder();

    EXPECT_TRUE (presets().getChildFile ("New Folder (3)").isDirectory());
    EXPECT_EQ (b.currentFolder, "New Folder (3)");
    EXPECT_TRUE (b.folderBar.isVisible());
    // Mode 1 is renaming: the new folder opens straight into its name editor.
    EXPECT_EQ (b.folderBar.mode, 1);
    EXPECT_EQ (b.folderBar.nameEditor.getText(), "New Folder (3)");

    // The typed name is checked, then the folder takes it and stays selected.
    b.folderBar.nameEditor.setText ("favourites", false);
    b.folderBar.commit();
    EXPECT_EQ (b.folderBar.error, "That name is taken");
    EXPECT_EQ (b.folderBar.mode, 1);

    // The spaces around the name are trimmed. The folder is renamed to "Strings" and the bar goes
    // back to mode 0.
    b.folderBar.nameEditor.setText (" Strings ", false);
    b.folderBar.commit();
    EXPECT_TRUE (presets().getChildFile ("Strings").isDirectory());
    EXPECT_FALSE (presets().getChildFile ("New Folder (3)").exists());
    EXPECT_EQ (b.currentFolder, "Strings");
    EXPECT_EQ (b.folderBar.mode, 0);
}

TEST_F (BrowserFixture, AFolderThatCannotBeMadeIsReported)
{
    auto& b = open();
    b.selectFolder ("Halls");
    presets().deleteRecursively();
    presets().getParentDirectory().createDirectory();
    // A plain file now sits where the presets folder belongs, so no folder can be made under it.
    ASSERT_TRUE (presets().replaceWithText ("a file where the presets folder belongs"));
    ASSERT_TRUE (presets().existsAsFile());

    b.createNewFolder();

    EXPECT_EQ (b.statusText, "Couldn't make a folder");
    EXPECT_EQ (b.currentFolder, "Halls");
    presets().deleteFile();
}

TEST_F (BrowserFixture, MovesReportTheirOutcome)
{
    const auto plate = writePreset ("User", "Plate 2");
    const auto clash = writePreset ("Voices", "Clash");
    const auto clashTwin = presets().getChildFile ("Clash.quarna");
    // A copy with the same file name in User means moving Clash there would collide.
    clashTwin.replaceWithText (clash.loadFileAsString()); // the same file name in "User"

    auto& b = open();
    b.rebuildList ({}, 0);

    const auto entryOf = [&b] (const juce::File& f)
    {
        for (const auto& e : b.entries)
            if (juce::File (e.file) == f)
                return e;

        return lkv::PresetBrowser::Entry {};
    };

    // A move that succeeds returns true and reports both the preset and the destination folder.
    EXPECT_TRUE (b.moveEntryToFolder (entryOf (plate), "Voices"));
    EXPECT_EQ (b.statusText, "Moved " + quoted ("Plate 2") + " to " + quoted ("Voices"));
    EXPECT_TRUE (presets().getChildFile ("Voices/Plate 2.quarna").existsAsFile());

    b.setStatus ({}, false);
    // Moving a preset into the folder it is already in returns false and stays silent.
    EXPECT_FALSE (b.moveEntryToFolder (entryOf (presets().getChildFile ("Voices/Plate 2.quarna")), "Voices"));
    EXPECT_TRUE (b.statusText.isEmpty()) << "onto its own folder: nothing happens";

    // A factory entry built by hand; factory presets refuse to move without any message.
    EXPECT_FALSE (b.moveEntryToFolder ({ "Cathedral", "Halls", 2, {} }, "Voices"));
    EXPECT_TRUE (b.statusText.isEmpty()) << "factory presets never move";

    // On a collision the move fails and reports it, and both files stay where they were.
    EXPECT_FALSE (b.moveEntryToFolder (entryOf (clash), "User"));
    EXPECT_EQ (b.statusText, "Couldn't move " + quoted ("Clash"));
    EXPECT_TRUE (clash.existsAsFile());
    EXPECT_TRUE (clashTwin.existsAsFile());
}

//==============================================================================
TEST_F (BrowserFixture, TheFolderBarNamesTheFolderAndCountsItsPresets)
{
    writePreset ("User", "Mine");
    writePreset ("Kits", "One");
    writePreset ("Kits", "Two");
    writePreset ("Solo", "Only");
    // pack.json supplies the author, the version and the import date shown in the folder bar's
    // info line.
    presets().getChildFile ("Kits/pack.json").replaceWithText ("{\"author\": \"Ana\", \"version\": \"1.2\", \"imported\": \"2026-01-15\"}");
    presets().getChildFile ("Solo/pack.json").replaceWithText ("{\"author\": \"Bo\"}");
    auto& b = open();

    // User shows only its count and has no rename or delete icons; pack folders list their
    // metadata before the count.
    const struct { juce::String folder; juce::String info; bool icons; } cases[] = {
        { "User", "1 preset", false },
        { "Kits", juce::String (juce::CharPointer_UTF8 ("by Ana \xc2\xb7 version 1.2 \xc2\xb7 2 presets \xc2\xb7 imported 2026-01-15")), true },
        { "Solo", juce::String (juce::CharPointer_UTF8 ("by Bo \xc2\xb7 1 preset")), true },
    };

    for (const auto& c : cases)
    {
        b.selectFolder (c.folder);
        ASSERT_TRUE (b.folderBar.isVisible());
        EXPECT_EQ (b.folderBar.folder, c.folder);
        EXPECT_EQ (b.folderBar.infoLine(), c.info);
        EXPECT_EQ (b.folderBar.renameButton.isVisible(), c.icons) << "User is never renamed or deleted";
        EXPECT_EQ (b.folderBar.deleteButton.isVisible(), c.icons);
        EXPECT_TRUE (b.folderBar.exportButton.isVisible());
    }

    b.selectFolder ("User");
    // On User, both rename and delete requests are ignored and the bar stays in mode 0.
    b.folderBar.startRename();
    b.folderBar.askDelete();
    EXPECT_EQ (b.folderBar.mode, 0);
}

TEST_F (BrowserFixture, TheFolderBarDeletesItsFolderAfterAsking)
{
    const auto one = writePreset ("Kits", "One", 4.0f);
    const auto text = one.loadFileAsString();
    const auto kits = presets().getChildFile ("Kits");
    manager.setFavourite ("One", true);
    showOnDesktop();
    auto& b = *browser;
    b.selectFolder ("Kits");
    auto& bar = b.folderBar;

    // True while the folder, its single preset with unchanged text, and the preset's favourite
    // star are all intact.
    const auto folderIsAsItWas = [&]
    {
        return kits.isDirectory() && one.loadFileAsString() == text
               && kits.findChildFiles (juce::File::findFilesAndDirectories, false).size() == 1
               && manager.isFavourite ("One");
    };

    // The first click only asks; the folder and its preset are still there.
    clickCentre (bar.deleteButton);
    drainMessages();
    // Mode 2 is the delete confirmation, which shows CONFIRM and CANCEL.
    ASSERT_EQ (bar.mode, 2);
    EXPECT_TRUE (bar.confirmButton.isVisible());
    EXPECT_TRUE (bar.cancelButton.isVisible());
    EXPECT_TRUE (folderIsAsItWas()) << "the first click only asks";

    // CANCEL keeps them.
    clickCentre (bar.cancelButton);
    drainMessages();
    EXPECT_EQ (bar.mode, 0);
    EXPECT_TRUE (folderIsAsItWas()) << "cancelled";
    EXPECT_EQ (b.currentFolder, "Kits");
    EXPECT_EQ (listedNames(), juce::StringArray { "One" });

    // Asked again and confirmed, the folder goes with its presets' stars.
    clickCentre (bar.deleteButton);
    drainMessages();
    ASSERT_EQ (bar.mode, 2);
    EXPECT_TRUE (folderIsAsItWas());
    // Confirming deletes the folder, drops its presets' favourite stars, returns the browser to
    // User and removes Kits from the sidebar.
    clickCentre (bar.confirmButton);
    drainMessages();
    EXPECT_FALSE (kits.exists());
    EXPECT_FALSE (manager.isFavourite ("One"));
    EXPECT_EQ (b.currentFolder, "User");
    EXPECT_FALSE (b.sidebarFolders().contains ("Kits"));
}
