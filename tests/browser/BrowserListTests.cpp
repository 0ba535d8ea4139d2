// What the browser lists: the entries and their order, the sidebar's folders, the search, the
// empty-list messages, the name-entry row of SAVE AS NEW, and the kept scroll position.

#include "BrowserFixture.h"

#include "framework/ui/Quoted.h"

namespace
{
using quarna::test::BrowserFixture;
using quarna::test::drainMessages;

/** Types into the search field as a user does (the change arrives from the message queue). */
void typeSearch (lkv::PresetBrowser& b, const juce::String& text)
{
    b.searchBox.setText (text, true);
    // Without this drain the queued change would not yet have reached the browser, so the rows and
    // lastSearchText that callers check next would still belong to the previous text.
    drainMessages();
}
} // namespace

TEST_F (BrowserFixture, ListsFactoryPresetsInBankOrderThenUserFilesByNaturalName)
{
    // The presets are written out of order and mix cases so that only a natural, case-ignoring
    // sort gives Air, Pad 1, pad 2, Pad 10; a plain string compare would put "Pad 10" before "pad
    // 2" and the uppercase names before "pad 2".
    writePreset ("Voices", "Pad 10");
    writePreset ("User", "pad 2");
    writePreset ("Kits", "Pad 1");
    writePreset ("User", "Air");

    auto& b = open();
    const auto entries = b.collectEntries();
    const auto bankSize = manager.factoryPresets.size();
    // The factory bank comes first, so the four user files take the last four places.
    ASSERT_EQ (entries.size(), bankSize + 4);

    for (size_t i = 0; i < bankSize; ++i)
    {
        EXPECT_EQ (entries[i].name, manager.factoryPresets[i].name);
        EXPECT_EQ (entries[i].folder, manager.factoryPresets[i].category);
        EXPECT_EQ (entries[i].factoryIndex, (int) i);
        // Factory entries are identified by factoryIndex alone and carry no file path.
        EXPECT_TRUE (entries[i].file.isEmpty());
    }

    const struct { const char* name; const char* folder; } users[] = {
        { "Air", "User" }, { "Pad 1", "Kits" }, { "pad 2", "User" }, { "Pad 10", "Voices" },
    };

    for (size_t i = 0; i < 4; ++i)
    {
        const auto& e = entries[bankSize + i];
        EXPECT_EQ (e.name, users[i].name);
        EXPECT_EQ (e.folder, users[i].folder);
        // A user entry marks itself with factoryIndex -1 and is found through its file instead.
        EXPECT_EQ (e.factoryIndex, -1);
        // The entry's stored path must be the file the manager itself resolves for that name, so
        // loading it from the list and by name reach the same preset.
        EXPECT_EQ (juce::File (e.file), manager.findPresetFile (users[i].name));
    }

    b.selectFolder ("All");
    const auto names = listedNames();
    EXPECT_EQ (names.size(), (int) bankSize + 4) << "All lists every preset";
    // Index bankSize + 3 is the last user entry, so "Pad 10" still ends the list under the "All"
    // view.
    EXPECT_EQ (names[(int) bankSize + 3], "Pad 10");
}

TEST_F (BrowserFixture, TheSidebarHoldsViewsCategoriesUserAndFolders)
{
    // "Zeta" is made before "Alpha", so the expected order below shows that user folders are
    // sorted by name rather than listed as they were created.
    presets().getChildFile ("Zeta").createDirectory();
    presets().getChildFile ("Alpha").createDirectory();
    auto& b = open();

    juce::StringArray expected { "Favourites", "All" };

    // Each category appears once, in the order it is first met in the bank, between the two views
    // and "User".
    for (const auto& p : manager.factoryPresets)
        expected.addIfNotAlreadyThere (p.category);

    expected.addArray ({ "User", "Alpha", "Zeta" });
    EXPECT_EQ (b.sidebarFolders(), expected);
    EXPECT_TRUE (b.isUserFolder ("User"));
    EXPECT_TRUE (b.isUserFolder ("Alpha"));
    // The folder test compares names exactly, so a different case is not a user folder.
    EXPECT_FALSE (b.isUserFolder ("alpha")) << "exact names";
    EXPECT_FALSE (b.isUserFolder ("Halls"));
    EXPECT_FALSE (b.isUserFolder ("All"));
}

TEST_F (BrowserFixture, AUserFolderWithAFactoryCategorysNameIsAnEntryOfItsOwn)
{
    // "Halls" made in a file manager, beside the factory category "Halls".
    const auto mine = writePreset ("Halls", "Mine");
    showOnDesktop();
    auto& b = *browser;

    // Two entries that both read "Halls".
    const auto userHalls = b.sidebarNameOfFolder ("Halls");
    const auto folders = b.sidebarFolders();
    ASSERT_NE (userHalls, "Halls");
    // The search for a second exact "Halls" starts one past the first, so a negative result means
    // the category is the only item named exactly "Halls".
    EXPECT_LT (folders.indexOf ("Halls", false, folders.indexOf ("Halls") + 1), 0) << "one entry is the category";
    EXPECT_GT (folders.indexOf (userHalls), folders.indexOf ("User")) << "the other sits among the user's folders";
    EXPECT_EQ (lkv::PresetBrowser::sidebarLabel (userHalls), "Halls");

    juce::StringArray factoryHalls;

    for (const auto& p : manager.factoryPresets)
        if (p.category == "Halls")
            factoryHalls.add (p.name);

    ASSERT_FALSE (factoryHalls.isEmpty());

    // The click goes through the real mouse path: the item is scrolled into view, its centre is
    // checked to lie inside the sidebar, and the queue is drained so the selection has settled.
    const auto clickFolder = [&] (const juce::String& name)
    {
        b.scrollFolderIntoView (name);
        const auto point = b.folderItemBounds (name).getCentre();
        ASSERT_TRUE (b.sidebarBounds().contains (point)) << "in view";
        click (b, point);
        drainMessages();
    };

    // The category lists its own presets and offers nothing to rename or delete.
    clickFolder ("Halls");
    EXPECT_EQ (b.currentFolder, "Halls");
    EXPECT_EQ (listedNames(), factoryHalls);
    // A factory category shows no folder bar, so it offers nothing to rename or delete.
    EXPECT_FALSE (b.folderBar.isVisible());
    EXPECT_FALSE (b.isUserFolder ("Halls"));
    // Files imported while a category is shown go to "User", not to the category's name.
    EXPECT_EQ (b.importTargetFolder(), "User");

    // The user folder lists its own, and only it can be renamed or deleted.
    clickFolder (userHalls);
    EXPECT_EQ (b.currentFolder, userHalls);
    EXPECT_EQ (listedNames(), juce::StringArray { "Mine" });
    ASSERT_TRUE (b.folderBar.isVisible());
    // The folder bar holds the directory's real name, not the distinct sidebar name used for the
    // clashing item.
    EXPECT_EQ (b.folderBar.folder, "Halls");
    EXPECT_EQ (b.folderBar.infoLine(), "1 preset");
    EXPECT_TRUE (b.folderBar.renameButton.isVisible() && b.folderBar.deleteButton.isVisible());
    EXPECT_EQ (b.importTargetFolder(), "Halls");
    // The remembered folder is the directory name, as with the folder bar.
    EXPECT_EQ (manager.lastBrowserFolder, "Halls");

    // Saved as new there, a preset goes into the user folder.
    b.startSaveAsNew();
    // Mode 2 is the name-entry row that startSaveAsNew puts at the top of the list, here with the
    // folder it will save into.
    ASSERT_EQ (b.rows[0]->mode, 2);
    EXPECT_EQ (b.rows[0]->entry.folder, "Halls");
    b.rows[0]->nameEditor.setText ("Second", false);
    b.rows[0]->commitEdit();
    EXPECT_TRUE (presets().getChildFile ("Halls/Second.quarna").existsAsFile());
    EXPECT_EQ (b.currentFolder, userHalls);
    EXPECT_EQ (listedNames(), (juce::StringArray { "Mine", "Second" }));

    // Its delete question counts its own presets; the first click only asks.
    clickCentre (b.folderBar.deleteButton);
    // The first delete click only switches the bar to its question mode; the file check below
    // shows nothing has been removed yet.
    ASSERT_EQ (b.folderBar.mode, 2);
    // The count includes the preset just saved: "Mine" plus "Second" gives 2 presets.
    EXPECT_EQ (b.folderBar.deleteQuestion(), "Delete " + quoted ("Halls") + " and its 2 presets?");
    EXPECT_TRUE (mine.existsAsFile());
    clickCentre (b.folderBar.confirmButton);
    drainMessages();

    EXPECT_FALSE (presets().getChildFile ("Halls").exists());
    // Once its folder is gone, the browser falls back to "User".
    EXPECT_EQ (b.currentFolder, "User");
    EXPECT_FALSE (b.sidebarFolders().contains (userHalls));
    clickFolder ("Halls");
    // Deleting the user folder must leave the factory category's listing unchanged.
    EXPECT_EQ (listedNames(), factoryHalls) << "the category is as it was";
}

TEST_F (BrowserFixture, FoldersNamedLikeTheBrowsersOwnEntriesAreEntriesOfTheirOwn)
{
    // "All", "Favourites" and "User" made in a file manager, beside presets of the root.
    writePreset ("User", "Root");
    writePreset ("All", "Everything");
    const auto inner = presets().getChildFile ("User/Inner.quarna");
    inner.getParentDirectory().createDirectory();
    ASSERT_TRUE (inner.replaceWithText (writePreset ("Favourites", "Starred").loadFileAsString()));
    showOnDesktop();
    auto& b = *browser;

    juce::StringArray expected { "Favourites", "All" };

    for (const auto& p : manager.factoryPresets)
        expected.addIfNotAlreadyThere (p.category);

    const auto folderAll = b.sidebarNameOfFolder ("All");
    const auto folderFavourites = b.sidebarNameOfFolder ("Favourites");
    const auto folderUser = b.sidebarNameOfFolder (lkv::userSubfolderName);
    // The views and the root "User" stay in their places, and each look-alike folder appears once
    // under its own sidebar name, in this order.
    expected.addArray ({ "User", folderAll, folderFavourites, folderUser });
    EXPECT_EQ (b.sidebarFolders(), expected) << "each once among the user's folders, the views as they were";

    for (const auto& name : { folderAll, folderFavourites, folderUser })
    {
        EXPECT_TRUE (b.isUserFolder (name));
        // The label shown for each item equals the display form of the folder that its sidebar
        // name resolves to.
        EXPECT_EQ (lkv::PresetBrowser::sidebarLabel (name), lkv::displayFolderName (b.folderOfSidebarName (name)));
    }

    const auto clickFolder = [&] (const juce::String& name)
    {
        b.scrollFolderIntoView (name);
        const auto point = b.folderItemBounds (name).getCentre();
        ASSERT_TRUE (b.sidebarBounds().contains (point)) << "in view";
        click (b, point);
        drainMessages();
    };

    // The count uses belongsTo over all entries rather than the visible rows, so it checks
    // membership itself and not just what is listed.
    const auto count = [&] (const juce::String& name)
    {
        int n = 0;

        for (const auto& entry : b.entries)
            n += b.belongsTo (entry, name) ? 1 : 0;

        return n;
    };

    // The views keep their meaning: "All" lists everything once, without a folder bar.
    clickFolder ("All");
    EXPECT_EQ (b.currentFolder, "All");
    EXPECT_FALSE (b.folderBar.isVisible());
    // The four user presets are "Root", "Everything", "Starred" and "Inner", each listed once
    // beside the whole bank.
    EXPECT_EQ (listedNames().size(), (int) manager.factoryPresets.size() + 4);
    EXPECT_EQ (count ("All"), (int) manager.factoryPresets.size() + 4);

    clickFolder ("User");
    EXPECT_EQ (listedNames(), juce::StringArray { "Root" });
    // The root "User" has a folder bar of its own, holding only the preset that lies directly in
    // the presets folder.
    EXPECT_EQ (b.folderBar.folder, "User");
    EXPECT_EQ (b.folderBar.infoLine(), "1 preset");

    // Each folder lists only its own presets, under its own name, with its own folder bar.
    const struct { juce::String sidebarName; const char* folder; const char* preset; } folders[] = {
        { folderAll, "All", "Everything" },
        { folderFavourites, "Favourites", "Starred" },
        { folderUser, "User", "Inner" },
    };

    for (const auto& f : folders)
    {
        clickFolder (f.sidebarName);
        EXPECT_EQ (b.currentFolder, f.sidebarName);
        EXPECT_EQ (listedNames(), juce::StringArray { f.preset }) << f.folder;
        EXPECT_EQ (count (f.sidebarName), 1) << f.folder;
        ASSERT_TRUE (b.folderBar.isVisible());
        // The bar's folder passes through displayFolderName first, so the comparison is with the
        // name a user would see.
        EXPECT_EQ (lkv::displayFolderName (b.folderBar.folder), f.folder);
        EXPECT_EQ (b.folderBar.infoLine(), "1 preset");
        EXPECT_TRUE (b.folderBar.renameButton.isVisible() && b.folderBar.deleteButton.isVisible());
        // With one preset the question uses the singular "preset".
        EXPECT_EQ (b.folderBar.deleteQuestion(), "Delete " + quoted (f.folder) + " and its 1 preset?");
    }

    // Saved as new in the sub-folder "User", a preset goes there, not into the presets folder.
    b.startSaveAsNew();
    ASSERT_EQ (b.rows[0]->mode, 2);
    b.rows[0]->nameEditor.setText ("Second", false);
    b.rows[0]->commitEdit();
    EXPECT_TRUE (presets().getChildFile ("User/Second.quarna").existsAsFile());
    // The root file must not exist, so the save went into the selected sub-folder rather than the
    // root "User" that shares its name.
    EXPECT_FALSE (presets().getChildFile ("Second.quarna").exists());
    EXPECT_EQ (b.currentFolder, folderUser);
    EXPECT_EQ (listedNames(), (juce::StringArray { "Inner", "Second" }));

    // Renamed, the sub-folder "User" becomes an ordinary folder; "User" stays the presets folder.
    b.folderBar.startRename();
    // The rename starts from the folder's real name, not from its distinct sidebar name.
    EXPECT_EQ (b.folderBar.nameEditor.getText(), "User");
    b.folderBar.nameEditor.setText ("Inside", false);
    b.folderBar.commit();
    // Once renamed, the folder no longer clashes, so its plain name serves as its sidebar name.
    EXPECT_EQ (b.currentFolder, "Inside");
    EXPECT_EQ (listedNames(), (juce::StringArray { "Inner", "Second" }));
    clickFolder ("User");
    // The root "User" still lists only its own preset after the rename.
    EXPECT_EQ (listedNames(), juce::StringArray { "Root" });
}

TEST_F (BrowserFixture, AnImportIntoAUserFolderWithACategorysNameShowsThatFolder)
{
    presets().getChildFile ("Halls").createDirectory();
    auto& b = open();
    b.selectFolder (b.sidebarNameOfFolder ("Halls"));

    quarna::test::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("Outside.quarna");
    ASSERT_TRUE (file.replaceWithText ("{\"plugin\": \"Quarna\", \"version\": 2, \"parameters\": {\"decay\": 4}}"));
    // With the user folder selected, the import target is that directory, and the result reports
    // it as "Halls".
    const auto result = manager.importFiles ({ file }, b.importTargetFolder());
    ASSERT_EQ (result.folder, "Halls");
    // The category is selected on purpose, so showImportResult must move to the user folder even
    // though the current folder already reads "Halls".
    b.selectFolder ("Halls");
    b.showImportResult (result);

    // The result's folder "Halls" is resolved to the user folder's sidebar name, not to the
    // category of the same name.
    EXPECT_EQ (b.currentFolder, b.sidebarNameOfFolder ("Halls")) << "the user folder, not the category";
    EXPECT_EQ (listedNames(), juce::StringArray { "Outside" });
    EXPECT_TRUE (b.folderBar.isVisible());
}

TEST_F (BrowserFixture, WhatARenameCutShortHidDisappearsOnlyUntilTheNextListing)
{
    const auto pad = writePreset ("Kits", "Pad", 6.0f);
    const auto text = pad.loadFileAsString();
    showOnDesktop();
    auto& b = *browser;
    b.selectFolder ("Kits");
    ASSERT_EQ (listedNames(), juce::StringArray { "Pad" });

    // The host died between the two steps of renaming the folder and the preset in it.
    ASSERT_TRUE (pad.moveFileTo (pad.getSiblingFile (".renaming-5eed-Pad.quarna")));
    ASSERT_TRUE (presets().getChildFile ("Kits").moveFileTo (presets().getChildFile (".renaming-1dea-Kits")));

    // The next listing (a click on "User", then on the folder) has them back.
    click (b, b.folderItemBounds ("User").getCentre());
    drainMessages();
    EXPECT_TRUE (b.sidebarFolders().contains ("Kits"));
    b.scrollFolderIntoView ("Kits");
    click (b, b.folderItemBounds ("Kits").getCentre());
    EXPECT_EQ (b.currentFolder, "Kits");
    EXPECT_EQ (listedNames(), juce::StringArray { "Pad" });
    // The restored file keeps the exact text it had before it was moved.
    EXPECT_EQ (pad.loadFileAsString(), text);
}

TEST (BrowserWithoutFactoryPresets, TheSidebarHoldsOnlyTheViewsAndTheUsersFolders)
{
    quarna::test::CleanPresetState clean;
    quarna::test::PresetTestProcessor processor;
    // Built with an empty third argument, this manager has no factory bank, as the sidebar check
    // below bears out.
    lkv::PresetManager manager (processor.state, "Quarna", {}, juce::StringArray { "freeze" }, nullptr);
    manager.getPresetsFolder().getChildFile ("Mine").createDirectory();
    manager.getPresetsFolder().getChildFile ("One.quarna").replaceWithText ("{\"plugin\": \"Quarna\", \"parameters\": {}}");

    lkv::PresetBrowser b (manager, 48);
    b.setSize (720, 530);

    // With no categories, the sidebar goes straight from the two views to "User" and then the
    // user's folders.
    EXPECT_EQ (b.sidebarFolders(), juce::StringArray ({ "Favourites", "All", "User", "Mine" }));
    EXPECT_EQ (b.folderItemBounds ("All").getY(), 134);
    // Items here are 24 px high ("User" at 168 and "Mine" at 192), so the views end at 134 + 24 =
    // 158, leaving a 10-px gap before 168.
    EXPECT_EQ (b.folderItemBounds ("User").getY(), 168) << "one 10-px gap between the views and User";
    EXPECT_EQ (b.folderItemBounds ("Mine").getY(), 192);
    EXPECT_EQ (b.folderAt ({ 90, 170 }), "User");
    // A y of 160 lies between the end of "All" at 158 and the start of "User" at 168, so it hits
    // no item.
    EXPECT_EQ (b.folderAt ({ 90, 160 }), juce::String()) << "the gap is no item";
    // A y of 220 lies below "Mine" (192 to 216), where the new-folder item sits.
    EXPECT_EQ (b.folderAt ({ 90, 220 }), lkv::PresetBrowser::newFolderItemName);
    // An x of 200 lies to the right of the sidebar.
    EXPECT_EQ (b.folderAt ({ 200, 170 }), juce::String()) << "outside the sidebar";

    b.selectFolder ("All");
    ASSERT_EQ (b.rows.size(), 1) << "All lists only the user presets";
    EXPECT_EQ (b.rows[0]->entry.name, "One");
    // The drain runs any queued work while the stack-built browser and manager still exist.
    quarna::test::drainMessages();
}

TEST_F (BrowserFixture, FavouritesListEveryPresetOfAStarredName)
{
    // A user file shares a factory preset's name, so starring that name should catch both.
    writePreset ("User", "Cathedral"); // the same name as a factory preset
    writePreset ("User", "Mine");
    manager.setFavourite ("Cathedral", true);

    auto& b = open();
    b.selectFolder ("Favourites");

    // Favourites are matched by name, so both presets called "Cathedral" are listed, factory
    // first, as the index checks below show.
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Cathedral", "Cathedral" }));
    EXPECT_GE (b.rows[0]->entry.factoryIndex, 0);
    EXPECT_EQ (b.rows[1]->entry.factoryIndex, -1);
}

TEST_F (BrowserFixture, SearchMatchesNamesAndFoldersInAnyCaseAcrossFolders)
{
    writePreset ("Kits", "Pad Kit");
    writePreset ("User", "Pads Wide");
    writePreset ("Pads", "Glow");

    auto& b = open();
    b.selectFolder ("Halls");
    // The text keeps spaces at both ends and mixes case to exercise trimming and case-blind
    // matching at once.
    typeSearch (b, "  pAd ");

    // The text is stored trimmed but with its case kept.
    EXPECT_EQ (b.lastSearchText, "pAd");
    // The folder bar is hidden while a search is active, because the list is no longer one folder.
    EXPECT_FALSE (b.folderBar.isVisible());

    for (auto* row : b.rows)
        EXPECT_TRUE (row->entry.name.containsIgnoreCase ("pad") || row->entry.folder.containsIgnoreCase ("pad")) << row->entry.name;

    const auto names = listedNames();
    EXPECT_TRUE (names.contains ("Pad Kit"));
    EXPECT_TRUE (names.contains ("Pads Wide"));
    // "Glow" does not match by name, only through its folder "Pads".
    EXPECT_TRUE (names.contains ("Glow")) << "its folder matches";
    EXPECT_TRUE (names.contains ("Pad Wash")) << "factory presets of any category";
    // The search spans every folder but leaves the selected folder as it was, so clearing the
    // search can return there.
    EXPECT_EQ (b.currentFolder, "Halls") << "the sidebar folder plays no part while searching";

    int hallsCount = 0;

    for (const auto& p : manager.factoryPresets)
        hallsCount += p.category == "Halls" ? 1 : 0;

    typeSearch (b, "");
    // An empty search restores the "Halls" listing, so the row count equals the number of factory
    // presets in that category.
    EXPECT_EQ (listedNames().size(), hallsCount) << "clearing the search returns to the folder";
}

TEST_F (BrowserFixture, OnlyARealChangeOfTheSearchRebuildsTheList)
{
    auto& b = open();
    typeSearch (b, "hall");
    ASSERT_FALSE (b.rows.isEmpty());
    // The first row's pointer serves as a marker: it stays the same only if the rows were not
    // rebuilt.
    const auto* first = b.rows[0];

    typeSearch (b, "hall ");
    // The text is compared after trimming, so "hall " equals "hall" and no rebuild happens.
    EXPECT_EQ (b.rows[0], first) << "a trailing space does not rebuild";
    typeSearch (b, "  hall ");
    EXPECT_EQ (b.rows[0], first);

    typeSearch (b, "Hall");
    // The check for a change is case-sensitive, even though matching ignores case, so "Hall"
    // rebuilds.
    EXPECT_NE (b.rows[0], first) << "a change of case does";
}

TEST_F (BrowserFixture, EmptyListsSayWhy)
{
    presets().getChildFile ("Empty").createDirectory();
    auto& b = open();

    const struct { juce::String folder; juce::String search; juce::String message; } cases[] = {
        { "All", "zzz", "No presets match " + quoted ("zzz") },
        { "Favourites", "", "Star a preset to add it here" },
        { "User", "", "No presets of your own yet. Save current as new to make one" },
        { "Empty", "", "This folder is empty. Drag presets here, or save as new" },
        { "Halls", "", {} },
    };

    for (const auto& c : cases)
    {
        b.selectFolder (c.folder);
        typeSearch (b, c.search);
        EXPECT_EQ (b.emptyMessage, c.message) << c.folder;
        // A message is shown exactly when the list has no rows.
        EXPECT_EQ (b.rows.isEmpty(), c.message.isNotEmpty());
    }

    // "All" and factory categories say "No presets" when empty: only without a factory bank.
    quarna::test::PresetTestProcessor bare;
    lkv::PresetManager empty (bare.state, "Quarna", {}, juce::StringArray { "freeze" }, nullptr);
    // The presets folder is removed too, so the bare browser finds no user files either and "All"
    // is truly empty.
    presets().deleteRecursively();
    lkv::PresetBrowser plain (empty, 48);
    plain.selectFolder ("All");
    EXPECT_EQ (plain.emptyMessage, "No presets");

    b.selectFolder ("User");
    b.startSaveAsNew();
    // The name-entry row counts as a row, so the empty "User" folder no longer shows its message.
    EXPECT_TRUE (b.emptyMessage.isEmpty()) << "the name-entry row is a row";
}

TEST_F (BrowserFixture, SaveAsNewOpensANameEntryRowInAUserFolder)
{
    presets().getChildFile ("Voices").createDirectory();
    manager.setCurrentName ("Init");
    auto& b = open();

    const struct { juce::String from; juce::String to; } cases[] = {
        { "Favourites", "User" }, { "All", "User" }, { "Halls", "User" }, { "User", "User" }, { "Voices", "Voices" },
    };

    for (const auto& c : cases)
    {
        b.selectFolder (c.from);
        typeSearch (b, "zzz");
        b.startSaveAsNew();

        EXPECT_EQ (b.currentFolder, c.to) << c.from;
        // Starting a save clears the search, so the name-entry row lands in a plain folder
        // listing.
        EXPECT_TRUE (b.searchBox.isEmpty());
        ASSERT_FALSE (b.rows.isEmpty());
        EXPECT_EQ (b.rows[0]->mode, 2);
        EXPECT_EQ (b.rows[0]->entry.folder, c.to);
        // The current name "Init" is replaced by the default "My Preset".
        EXPECT_EQ (b.rows[0]->nameEditor.getText(), "My Preset");
    }

    // Return saves into that folder and selects the new preset.
    auto* row = b.rows[0];
    row->nameEditor.setText ("  Vox Room ", false);
    row->commitEdit();

    // The spaces around the typed name are trimmed, and the file goes into the folder that was
    // shown.
    EXPECT_TRUE (presets().getChildFile ("Voices/Vox Room.quarna").existsAsFile()) << "trimmed, in the folder shown";
    EXPECT_EQ (manager.getCurrentName(), "Vox Room");
    EXPECT_EQ (listedNames(), juce::StringArray { "Vox Room" });
    // The new preset becomes the loaded one, so its row is marked as current.
    EXPECT_TRUE (b.rows[0]->isCurrent());
}

TEST_F (BrowserFixture, TheNameEntryRowRejectsBadNamesAndEscapeDropsIt)
{
    writePreset ("User", "Taken");
    auto& b = open();
    b.startSaveAsNew();
    auto* row = b.rows[0];

    const struct { const char* typed; const char* error; } cases[] = {
        { "   ", "Type a name" },
        { ".hidden", "Names can't start or end with a dot" },
        { "a/b", "Names can't use \\ / : * ? \" < > | or control characters" },
        { "tAkEn", "That name is taken" },
        { "cathedral", "That name is taken" },
    };

    for (const auto& c : cases)
    {
        row->nameEditor.setText (c.typed, false);
        row->commitEdit();
        EXPECT_EQ (row->error, c.error) << c.typed;
        EXPECT_EQ (row->mode, 2);
        // A refused name leaves the same row in place, in edit mode, showing the error.
        EXPECT_EQ (b.rows[0], row) << "the row stays";
    }

    row->textEditorEscapeKeyPressed (row->nameEditor);
    // Escape removes the name-entry row and leaves only the existing preset listed.
    EXPECT_EQ (listedNames(), juce::StringArray { "Taken" });
    drainMessages();
    // Rows replaced by a rebuild are deleted later from the message queue, so the list is empty
    // only after the drain.
    EXPECT_TRUE (b.retiredRows.isEmpty()) << "replaced rows are deleted from the message queue";
}

TEST_F (BrowserFixture, DefaultNewPresetNames)
{
    auto& b = open();

    manager.setCurrentName ("Init");
    // "Init" is not offered as a name, so the default "My Preset" is used.
    EXPECT_EQ (b.defaultNewPresetName(), "My Preset");

    writePreset ("User", "my preset");
    // "my preset" clashes case-blind, so the first free number, 2, is appended.
    EXPECT_EQ (b.defaultNewPresetName(), "My Preset 2");
    writePreset ("Kits", "My Preset 2");
    // A clash in any folder counts, so "My Preset 2" in "Kits" moves the default on to 3.
    EXPECT_EQ (b.defaultNewPresetName(), "My Preset 3");

    manager.setCurrentName ("Cathedral");
    // A current name taken by a factory preset gets a number as well.
    EXPECT_EQ (b.defaultNewPresetName(), "Cathedral 2") << "factory names are never free";

    manager.setCurrentName ("Something New");
    // A current name that nobody uses is offered as it is.
    EXPECT_EQ (b.defaultNewPresetName(), "Something New");
}

TEST_F (BrowserFixture, AVanishedFolderFallsBackToUser)
{
    const auto folder = presets().getChildFile ("Voices");
    folder.createDirectory();
    auto& b = open();
    b.selectFolder ("Voices");
    EXPECT_EQ (manager.lastBrowserFolder, "Voices");

    // The folder is renamed behind the browser's back, so it only notices at the next rebuild.
    folder.moveFileTo (presets().getChildFile ("Vox"));
    b.rebuildList ({}, 0);

    EXPECT_EQ (b.currentFolder, "User");
    // The fallback also replaces the remembered folder, so the browser will not reopen on a folder
    // that no longer exists.
    EXPECT_EQ (manager.lastBrowserFolder, "User");
    EXPECT_TRUE (b.sidebarFolders().contains ("Vox"));
}

TEST_F (BrowserFixture, RebuildsKeepTheScrollPositionOrBringTheCurrentRowIntoView)
{
    for (int i = 1; i <= 40; ++i)
        writePreset ("User", "Preset " + juce::String (i));

    manager.setCurrentName ("Preset 35");
    auto& b = open();
    EXPECT_EQ (b.currentFolder, "User");

    const auto view = [&b] { return b.listViewport.getViewPosition().y; };
    // Rows are 28 px high and "Preset 35" is the 35th row in natural order, so it ends at 35 × 28
    // = 980.
    const int currentRowBottom = 35 * 28;
    // Opened at the top, the view scrolls just far enough to show the current row's bottom at the
    // viewport's bottom edge.
    EXPECT_EQ (view(), currentRowBottom - b.listViewport.getViewHeight()) << "opened at the top: the loaded preset is brought into view";

    b.listViewport.setViewPosition (0, 100);
    // A view already scrolled down is kept where it is through a rebuild.
    b.rebuildList ({}, 0);
    EXPECT_EQ (view(), 100) << "a list scrolled down stays where it was";

    b.listViewport.setViewPosition (0, 0);
    // A view at 0 counts as not scrolled, so the rebuild brings the current row into view again.
    b.rebuildList ({}, 0);
    EXPECT_EQ (view(), currentRowBottom - b.listViewport.getViewHeight());

    // Rows are 8 px narrower than the viewport, the thickness the scroll bar uses in the sidebar
    // test below.
    EXPECT_EQ (b.rows[0]->getWidth(), b.listViewport.getWidth() - 8) << "room for the scroll bar";
    // The second row starts one row height down, at y 28.
    EXPECT_EQ (b.rows[1]->getBounds(), juce::Rectangle<int> (0, 28, b.listViewport.getWidth() - 8, 28));
}

TEST_F (BrowserFixture, TheSidebarScrollsToTheSelectedFolder)
{
    for (int i = 0; i < 15; ++i)
        presets().getChildFile ("Folder " + juce::String (i)).createDirectory();

    auto& b = open();
    b.selectFolder ("Folder 14");

    const auto r = b.folderItemBounds ("Folder 14");
    // Selecting a folder scrolls the sidebar until the item ends 14 px above topInset +
    // panelHeight() - 42.
    EXPECT_EQ (r.getBottom() + 14, b.topInset + b.panelHeight() - 42) << "the item with 14 px to spare at the bottom";

    b.selectFolder ("Favourites");
    // "Favourites" is the first item, so selecting it scrolls the sidebar back to 0.
    EXPECT_EQ (b.sidebarScroll, 0);
}

TEST_F (BrowserFixture, OpensWithTheLoadedUserPresetsFolderInView)
{
    // Twelve factory categories, then "User" and the user's folders: all of these lie below
    // the sidebar's edge when nothing is scrolled.
    const juce::StringArray folders { "Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot" };

    for (const auto& folder : folders)
        writePreset (folder, "In " + folder);

    writePreset ("User", "At the root");

    const struct { juce::String folder; juce::String preset; bool saveAsNew; } cases[] = {
        { "User", "At the root", false },
        { "Alpha", "In Alpha", false },
        { "Foxtrot", "In Foxtrot", false },
        { "Foxtrot", "In Foxtrot", true },   // the header's "Save preset…" opens the browser this way
        { "Delta", "In Delta", true },
    };

    for (const auto& c : cases)
    {
        // "User" means the presets folder itself, so that preset's path has no sub-folder part.
        manager.loadPresetFile (presets().getChildFile ((c.folder == "User" ? juce::String() : c.folder + "/") + c.preset + ".quarna"));
        auto& b = open();

        // Starting a save as new from a user folder keeps that folder, so it must stay in view
        // too.
        if (c.saveAsNew)
            b.startSaveAsNew();

        const auto what = c.preset + (c.saveAsNew ? " (save as new)" : "");
        ASSERT_EQ (b.currentFolder, c.folder) << what;

        // In view and clear of the 14-px fades at both ends of the sidebar.
        const auto clear = b.sidebarBounds().reduced (0, 14);
        EXPECT_TRUE (clear.contains (b.folderItemBounds (c.folder)))
            << what << ": item " << b.folderItemBounds (c.folder).toString() << ", sidebar " << b.sidebarBounds().toString();
        drainMessages();
    }
}

TEST_F (BrowserFixture, TheSidebarShowsAScrollBarWhileItsFoldersDoNotFit)
{
    auto& b = open();
    const auto& bar = b.sidebarScrollBar;
    const auto sidebar = b.sidebarBounds();
    // The test relies on the factory categories alone overflowing the sidebar; without that, there
    // would be no bar to check.
    ASSERT_GT (b.sidebarContentHeight(), sidebar.getHeight()) << "the factory categories alone reach below the sidebar";

    EXPECT_TRUE (bar.isVisible());
    EXPECT_TRUE (bar.isVertical());
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (sidebar.getRight() - 8, sidebar.getY(), 8, sidebar.getHeight()))
        << "along the sidebar's right edge, as thick as the list's";
    // 12 + 168 - 18 gives 162, the smallest x the bar may take.
    EXPECT_GE (bar.getX(), 12 + 168 - 18) << "clear of the preset counts";
    // The list's scroll bar and the sidebar's have the same thickness.
    EXPECT_EQ (b.listViewport.getScrollBarThickness(), bar.getWidth());

    const auto expectShows = [&] (const char* when)
    {
        // The bar's whole range is the content height, and its thumb covers the visible slice that
        // starts at sidebarScroll.
        EXPECT_EQ (bar.getRangeLimit(), juce::Range<double> (0.0, (double) b.sidebarContentHeight())) << when;
        EXPECT_EQ (bar.getCurrentRange(), juce::Range<double> ((double) b.sidebarScroll, (double) (b.sidebarScroll + sidebar.getHeight())))
            << when;
    };

    expectShows ("opened at the top");
    EXPECT_EQ (b.sidebarScroll, 0);

    // The new-folder item comes after every folder, so bringing it into view scrolls to the end.
    b.scrollFolderIntoView (lkv::PresetBrowser::newFolderItemName);
    EXPECT_GT (b.sidebarScroll, 0);
    expectShows ("scrolled to the end");

    presets().getChildFile ("Strings").createDirectory();
    // A rebuild with one more folder must update the bar's range to the new content height.
    b.rebuildList ({}, 0);
    expectShows ("after a folder was added");

    b.setSize (720, 900);
    // At 900 px tall the folders fit, so the bar is hidden.
    EXPECT_LE (b.sidebarContentHeight(), b.sidebarBounds().getHeight());
    EXPECT_FALSE (bar.isVisible()) << "every folder fits: no bar";
}

TEST_F (BrowserFixture, TheSidebarScrollBarScrollsTheFolders)
{
    presets().getChildFile ("Strings").createDirectory();
    showOnDesktop();
    auto& b = *browser;
    auto& bar = b.sidebarScrollBar;
    const int limit = b.sidebarContentHeight() - b.sidebarBounds().getHeight();
    // The limit must exceed 40 so that the drag and the 30-px wheel step below have room to show.
    ASSERT_GT (limit, 40);
    ASSERT_EQ (b.sidebarScroll, 0);
    const int favouritesTop = b.folderItemBounds ("Favourites").getY();

    // Drag the thumb from the top of the bar to its bottom.
    pressAndDrag (bar, { 4, 10 }, { { 0, 40 }, { 0, bar.getHeight() } });
    // The release is sent at the drag's end point, so the drag finishes without moving the thumb.
    sendMouse (bar, { 4, 10 + bar.getHeight() }, {});
    drainMessages();

    EXPECT_EQ (b.sidebarScroll, limit) << "dragged to the end";
    // Every item moves up by exactly the amount scrolled.
    EXPECT_EQ (b.folderItemBounds ("Favourites").getY(), favouritesTop - limit) << "the folders moved with it";
    ASSERT_TRUE (b.sidebarBounds().contains (b.folderItemBounds ("Strings")));
    click (b, b.folderItemBounds ("Strings").getCentre());
    EXPECT_EQ (b.currentFolder, "Strings") << "a folder the bar brought into view takes clicks";

    // A wheel over the bar moves the folders as far as one over the folders does.
    juce::MouseWheelDetails details {};
    // A positive deltaY scrolls toward the top; 0.25 moves the folders 30 px, from limit to limit
    // - 30.
    details.deltaY = 0.25f;
    auto* peer = bar.getPeer();
    // The event goes through the window peer, so it reaches the bar at that point just as a real
    // wheel event would.
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                            peer->globalToLocal (bar.localPointToGlobal (juce::Point<float> (4.0f, 100.0f))),
                            juce::Time::currentTimeMillis(), details);
    drainMessages();
    EXPECT_EQ (b.sidebarScroll, limit - 30);
}
