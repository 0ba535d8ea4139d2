// The browser panel: where it opens, its keyboard and mouse, drags of rows onto folders, the
// opener's calls and its geometry at the base size.

#include "BrowserFixture.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/Quoted.h"
#include "support/ButtonLabels.h"

#include <cmath>
#include <vector>

namespace
{
using quarna::test::BrowserFixture;
using quarna::test::drainMessages;

// Separator put between the parts of an import status text, its spaces included; the expected
// texts in ImportResultsAreReportedWithTheirTexts join their parts with it.
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

// The description is "lkv-preset:" followed by the file's full path, which is how the panel tells
// a dragged preset row from any other drag (a plain "something else" is refused below). There is
// no source component, and the position is in the browser's own coordinates.
juce::DragAndDropTarget::SourceDetails dragOf (const juce::File& file, juce::Point<int> at)
{
    return { juce::var ("lkv-preset:" + file.getFullPathName()), nullptr, at };
}

// The extra action's whole label. checkRow compares the button's text with it to tell whether the
// row had to shorten it.
const juce::String matchLabel (juce::CharPointer_UTF8 ("MATCH A REVERB\xe2\x80\xa6"));
const juce::String matchTooltip ("Make Quarna sound like another reverb");

/** The bottom row's buttons that show, from the left. */
std::vector<juce::TextButton*> bottomRow (lkv::PresetBrowser& b)
{
    // Collects pointers in paint order, so the checks can walk the row and compare each button
    // with the one before it.
    std::vector<juce::TextButton*> shown;

    // The list is fixed from the left; only visible buttons are kept. SAVE drops out while nothing
    // is dirty, and the extra button drops out without an extra action.
    for (auto* button : { &b.showFolderButton, &b.importButton, &b.copyButton, &b.pasteButton, &b.extraButton,
                          &b.saveButton, &b.saveAsNewButton })
        if (button->isVisible())
            shown.push_back (button);

    return shown;
}
} // namespace

//==============================================================================
TEST_F (BrowserFixture, OpensWhereTheLoadedPresetLives)
{
    writePreset ("User", "Root Preset");
    writePreset ("Voices", "Warm Plate");

    // Maps the loaded preset's name to the folder the browser opens on. Names that no factory or
    // user preset has fall back to "All".
    const struct { juce::String current; juce::String folder; } cases[] = {
        { "Cathedral", "Halls" },            // a factory preset: its category
        { "Warm Plate", "Voices" },          // a user file: its folder
        { "Root Preset", "User" },           // a file in the presets root
        { "Unsaved", "All" },                // neither
        { "Pasted thing", "All" },
    };

    for (const auto& c : cases)
    {
        manager.setCurrentName (c.current);
        EXPECT_EQ (open().currentFolder, c.folder) << c.current;
        // open() rebuilds the panel, and each rebuild must write the chosen folder back to the
        // manager, so the check follows every case.
        EXPECT_EQ (manager.lastBrowserFolder, c.folder) << "every rebuild tells the manager the folder";
    }
}

TEST_F (BrowserFixture, EscapeClosesOnlyWithoutModifiers)
{
    auto& b = open();

    // Plain Escape is consumed and calls onClose exactly once.
    EXPECT_TRUE (b.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closeCalls, 1);

    // With Shift, Ctrl or Alt held, Escape and Down return false so the key reaches the parent,
    // and closeCalls stays at 1.
    for (const auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        EXPECT_FALSE (b.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0))) << "travels on to the parent";
        EXPECT_FALSE (b.keyPressed (juce::KeyPress (juce::KeyPress::downKey, mods, 0)));
    }

    EXPECT_EQ (closeCalls, 1);
    EXPECT_FALSE (b.keyPressed (juce::KeyPress ('x')));

    // Without a close function, Escape is still consumed rather than passed on.
    b.onClose = nullptr;
    EXPECT_TRUE (b.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "consumed without a close function too";
}

TEST_F (BrowserFixture, CtrlCAndCtrlVCopyAndPaste)
{
    auto& b = open();
    // The name is set after opening, so Ctrl+C copies whatever is current at the moment of the
    // key, and the clipboard holds it in quotes.
    manager.setCurrentName ("Cathedral");

    EXPECT_TRUE (b.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (system.clipboard.contains ("\"Cathedral\""));

    // Pasting text that is no preset is still handled: the key is consumed and the refusal appears
    // in the status text. Ctrl+Shift+C is not a copy.
    system.clipboard = "nonsense";
    EXPECT_TRUE (b.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (b.statusText.isNotEmpty());
    EXPECT_FALSE (b.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
}

TEST_F (BrowserFixture, UpAndDownStepThroughTheRowsWithoutWrapping)
{
    // "Init" is not listed in "Rooms", so no row is current. The trace is: Up loads the last row,
    // Down there reloads it, Up gives the one before, and after resetting to Init, Down loads the
    // first and Up there reloads it.
    manager.setCurrentName ("Init");
    auto& b = open();
    b.selectFolder ("Rooms");
    const auto names = listedNames();
    ASSERT_GE (names.size(), 2);

    EXPECT_TRUE (b.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (manager.getCurrentName(), names[names.size() - 1]) << "Up with no current row loads the last";

    b.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (manager.getCurrentName(), names[names.size() - 1]) << "Down on the last row loads it again";

    b.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (manager.getCurrentName(), names[names.size() - 2]);

    manager.setCurrentName ("Init");
    b.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (manager.getCurrentName(), names[0]) << "Down with no current row loads the first";

    b.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (manager.getCurrentName(), names[0]) << "Up on the first row loads it again";
}

TEST_F (BrowserFixture, AStepOntoTheNameEntryRowDoesNothing)
{
    // "Mine" is loaded, then SAVE AS NEW inserts the empty name-entry row above it, in mode 2.
    writePreset ("User", "Mine", 9.0f);
    auto& b = open();
    manager.loadPresetFile (presets().getChildFile ("Mine.quarna"));
    b.startSaveAsNew();
    ASSERT_EQ (listedNames(), juce::StringArray ({ "", "Mine" }));
    ASSERT_EQ (b.rows[0]->mode, 2);

    // dirty is set by hand to detect a load, which clears it. Up from "Mine" lands on the entry
    // row, so the flag must survive.
    manager.dirty = true; // a load would clear it
    EXPECT_TRUE (b.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (manager.dirty.load()) << "the row above is the name-entry row: nothing is loaded";
    EXPECT_EQ (b.rows[0]->mode, 2);

    b.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_FALSE (manager.dirty.load()) << "Down on the last row loads it again";
}

//==============================================================================
TEST_F (BrowserFixture, PressesOutsideThePanelClose)
{
    showOnDesktop();

    // At base size the panel spans x 12..708 and y 56..518, so each point lies just above, left
    // of, right of or below it. The panel is reopened and the count reset for every point.
    const juce::Point<int> outside[] = { { 300, 20 }, { 5, 300 }, { 714, 300 }, { 300, 524 } };

    for (const auto p : outside)
    {
        open();
        closeCalls = 0;
        click (*browser, p);
        EXPECT_EQ (closeCalls, 1) << p.toString();
        drainMessages();
    }

    open();
    closeCalls = 0;
    // Both points are inside the panel but hit no control, and neither may close it.
    click (*browser, { 60, 80 });  // the title
    click (*browser, { 400, 95 }); // the panel between the header row and the list
    EXPECT_EQ (closeCalls, 0);
}

TEST_F (BrowserFixture, SidebarClicksSelectFoldersAndMakeNewOnes)
{
    showOnDesktop();
    auto& b = *browser;

    click (b, b.folderItemBounds ("Rooms").getCentre());
    EXPECT_EQ (b.currentFolder, "Rooms");

    click (b, b.folderItemBounds ("All").getCentre());
    EXPECT_EQ (b.currentFolder, "All");

    // The sidebar is taller than its box, so the "+ New folder" item is scrolled in and asserted
    // fully inside before the click.
    b.scrollFolderIntoView (lkv::PresetBrowser::newFolderItemName); // the sidebar is longer than its box
    ASSERT_TRUE (b.sidebarBounds().contains (b.newFolderItemBounds()));
    click (b, b.newFolderItemBounds().getCentre());
    EXPECT_EQ (b.currentFolder, "New Folder");
    EXPECT_TRUE (presets().getChildFile ("New Folder").isDirectory());
    EXPECT_EQ (b.folderBar.mode, 1) << "its name opens for editing at once";
}

TEST_F (BrowserFixture, AClickOnARowLoadsItIntoTheProcessor)
{
    writePreset ("User", "Long Tail", 17.0f);
    showOnDesktop();
    auto& b = *browser;
    b.selectFolder ("User");
    ASSERT_EQ (listedNames(), juce::StringArray { "Long Tail" });

    // A click loads the row into the processor: decay matches the written 17 within 0.01, and the
    // row reports itself current.
    clickCentre (*b.rows[0]);

    EXPECT_EQ (manager.getCurrentName(), "Long Tail");
    EXPECT_NEAR (decay(), 17.0f, 0.01f);
    EXPECT_TRUE (b.rows[0]->isCurrent());
}

TEST_F (BrowserFixture, TheCloseButtonAndTheSearchEscapeClose)
{
    showOnDesktop();
    clickCentre (browser->closeButton);
    EXPECT_EQ (closeCalls, 1);

    open();
    auto& b = *browser;
    // The text is set with notification and messages are drained so the search has applied. The
    // first Escape only empties the field; the second closes.
    b.searchBox.setText ("hall", true);
    drainMessages();
    b.searchEscape();
    EXPECT_EQ (closeCalls, 1) << "the first Escape empties the field";
    EXPECT_TRUE (b.searchBox.isEmpty());
    b.searchEscape();
    EXPECT_EQ (closeCalls, 2);
}

TEST_F (BrowserFixture, TheWheelScrollsTheSidebarOnly)
{
    // Twelve extra folders make the sidebar content taller than its box, which the assert checks
    // after the rebuild picks them up.
    for (int i = 0; i < 12; ++i)
        presets().getChildFile ("Folder " + juce::String (i)).createDirectory();

    showOnDesktop();
    auto& b = *browser;
    b.rebuildList ({}, 0);
    ASSERT_GT (b.sidebarContentHeight(), b.sidebarBounds().getHeight());

    // Sends the wheel through the peer, converting browser-local to global to peer coordinates, so
    // it reaches whichever component lies under the point, just as a real wheel does.
    const auto wheel = [&b] (juce::Point<int> at, float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        auto* peer = b.getPeer();
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (b.localPointToGlobal (at.toFloat())),
                                juce::Time::currentTimeMillis(), details);
    };

    // At x 90, which is in the sidebar, a quarter step down scrolls 30 px. At x 400, over the
    // list, nothing moves. Large deltas clamp to 0 and to content height minus box height.
    wheel ({ 90, 200 }, -0.25f);
    EXPECT_EQ (b.sidebarScroll, 30);
    wheel ({ 400, 200 }, -0.25f);
    EXPECT_EQ (b.sidebarScroll, 30) << "elsewhere the event is ignored";
    wheel ({ 90, 200 }, 10.0f);
    EXPECT_EQ (b.sidebarScroll, 0) << "clamped at the top";
    wheel ({ 90, 200 }, -100.0f);
    EXPECT_EQ (b.sidebarScroll, b.sidebarContentHeight() - b.sidebarBounds().getHeight()) << "clamped at the end";
}

//==============================================================================
TEST_F (BrowserFixture, DraggedRowsAreOfferedOtherUserFoldersOnly)
{
    // "Kits" is a second user folder. The dragged file lives in "Voices".
    presets().getChildFile ("Kits").createDirectory();
    const auto file = writePreset ("Voices", "Warm Plate");
    auto& b = open();
    b.rebuildList ({}, 0);

    EXPECT_TRUE (b.isInterestedInDragSource (dragOf (file, {})));
    EXPECT_FALSE (b.isInterestedInDragSource ({ juce::var ("something else"), nullptr, {} }));

    // Only user folders other than the file's own light up. Factory categories, "All" and
    // "Favourites" give an empty target. Each folder is scrolled into view first, since the
    // sidebar can be longer than its box.
    const struct { juce::String folder; juce::String highlighted; } cases[] = {
        { "Voices", {} },    // its own folder
        { "Halls", {} },     // a factory category
        { "All", {} },
        { "Favourites", {} },
        { "User", "User" },
        { "Kits", "Kits" },
    };

    for (const auto& c : cases)
    {
        b.scrollFolderIntoView (c.folder);
        b.itemDragMove (dragOf (file, b.folderItemBounds (c.folder).getCentre()));
        EXPECT_EQ (b.dropTargetFolder, c.highlighted) << c.folder;
    }

    // Leaving the browser clears the highlight.
    b.itemDragExit (dragOf (file, {}));
    EXPECT_TRUE (b.dropTargetFolder.isEmpty());

    // A drop on the file's own folder neither moves it nor sets a status.
    b.scrollFolderIntoView ("Voices");
    b.itemDragMove (dragOf (file, b.folderItemBounds ("Voices").getCentre()));
    b.itemDropped (dragOf (file, b.folderItemBounds ("Voices").getCentre()));
    EXPECT_TRUE (file.existsAsFile()) << "a drop on its own folder does nothing";
    EXPECT_TRUE (b.statusText.isEmpty());

    // A drop on "Kits" moves the file there, reports it with both names quoted, and clears the
    // highlight.
    b.scrollFolderIntoView ("Kits");
    b.itemDragMove (dragOf (file, b.folderItemBounds ("Kits").getCentre()));
    b.itemDropped (dragOf (file, b.folderItemBounds ("Kits").getCentre()));
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_TRUE (presets().getChildFile ("Kits/Warm Plate.quarna").existsAsFile());
    EXPECT_EQ (b.statusText, "Moved " + quoted ("Warm Plate") + " to " + quoted ("Kits"));
    EXPECT_TRUE (b.dropTargetFolder.isEmpty());
}

TEST_F (BrowserFixture, HoldingADraggedRowNearTheSidebarEndsScrollsIt)
{
    for (int i = 0; i < 12; ++i)
        presets().getChildFile ("Folder " + juce::String (i)).createDirectory();

    const auto file = writePreset ("User", "Mover");
    auto& b = open();
    b.rebuildList ({}, 0);
    // limit is the largest possible scroll. It must exceed 16 so the first two 8-px steps are not
    // clamped.
    const int limit = b.sidebarContentHeight() - b.sidebarBounds().getHeight();
    ASSERT_GT (limit, 16);

    // y T + P - 60 is near the sidebar's lower end and T + 70 is near its top. Each move there
    // scrolls 8 px down or up, while x 300 lies outside the sidebar and scrolls nothing.
    const int T = b.topInset, P = b.panelHeight();
    b.itemDragMove (dragOf (file, { 90, T + P - 60 }));
    EXPECT_EQ (b.sidebarScroll, 8);
    b.itemDragMove (dragOf (file, { 90, T + P - 60 }));
    EXPECT_EQ (b.sidebarScroll, 16);
    b.itemDragMove (dragOf (file, { 300, T + P - 60 }));
    EXPECT_EQ (b.sidebarScroll, 16) << "only over the sidebar";
    b.itemDragMove (dragOf (file, { 90, T + 70 }));
    EXPECT_EQ (b.sidebarScroll, 8);

    for (int i = 0; i < 100; ++i)
        b.itemDragMove (dragOf (file, { 90, T + P - 60 }));

    EXPECT_EQ (b.sidebarScroll, limit) << "until clamped";
}

//==============================================================================
TEST_F (BrowserFixture, ImportResultsAreReportedWithTheirTexts)
{
    presets().getChildFile ("Pack name").createDirectory();
    presets().getChildFile ("Other").createDirectory();
    auto& b = open();

    // packCount and folder describe the import's result. messages are its refusals. text is the
    // expected status, and undo says whether UNDO and a pending import should appear.
    struct Case
    {
        int packCount;
        juce::String folder;
        juce::StringArray names;
        juce::StringArray messages;
        juce::String text;
        bool undo;
    };

    // Traces: one pack names its folder, then a preset count, then a skipped-file count, each
    // joined by dot. With no pack or two packs, the folder is not named. A single preset without a
    // pack is named itself. With nothing imported, the first message stands alone, or "Nothing to
    // import" if there is none.
    const Case cases[] = {
        { 1, "Pack name", { "A", "B", "C" }, { "x isn't a Quarna preset" },
          "Imported " + quoted ("Pack name") + dot + "3 presets" + dot + "1 file skipped", true },
        { 1, "Pack name", { "A" }, {}, "Imported " + quoted ("Pack name") + dot + "1 preset", true },
        { 0, "Other", { "A", "B" }, {}, "Imported 2 presets", true },
        { 0, "Other", { "Name" }, { "a", "b" }, "Imported " + quoted ("Name") + dot + "2 files skipped", true },
        { 2, "Other", { "A", "B" }, {}, "Imported 2 presets", true },
        { 0, "Other", {}, { "first reason", "second" }, "first reason", false },
        { 0, "Other", {}, {}, "Nothing to import", false },
    };

    for (const auto& c : cases)
    {
        // Starting each case on "Halls" shows the switch: an import with names moves currentFolder
        // to its folder, and one without stays put.
        b.selectFolder ("Halls");

        lkv::PresetManager::ImportResult r;
        r.packCount = c.packCount;
        r.folder = c.folder;
        r.importedNames = c.names;
        r.messages = c.messages;
        b.showImportResult (r);

        EXPECT_EQ (b.statusText, c.text);
        EXPECT_EQ (b.undoButton.isVisible(), c.undo) << c.text;
        EXPECT_EQ (b.pendingImport.has_value(), c.undo);
        EXPECT_EQ (b.currentFolder, c.undo ? c.folder : juce::String ("Halls")) << "nothing imported keeps the folder";
        EXPECT_TRUE (b.isTimerRunning());
    }
}

TEST_F (BrowserFixture, TheImportTargetIsTheUserFolderShown)
{
    presets().getChildFile ("Kits").createDirectory();
    auto& b = open();

    // A user folder being shown is the target. Anything else, whether "All", "Favourites" or a
    // factory category, imports into "User".
    const struct { juce::String shown; juce::String target; } cases[] = {
        { "Kits", "Kits" }, { "User", "User" }, { "All", "User" }, { "Favourites", "User" }, { "Halls", "User" },
    };

    for (const auto& c : cases)
    {
        b.selectFolder (c.shown);
        EXPECT_EQ (b.importTargetFolder(), c.target) << c.shown;
    }
}

TEST_F (BrowserFixture, TheExtraActionRunsAfterTheBrowserHasClosed)
{
    auto& b = open();
    int runs = 0;
    bool closedBeforeRun = false;

    // Built from label, tooltip and action. The action records, at the moment it runs, whether the
    // panel has closed and the editor's modal is gone.
    lkv::ExtraAction action { juce::String (juce::CharPointer_UTF8 ("MATCH A REVERB\xe2\x80\xa6")), "Match", {} };
    action.action = [&] { ++runs; closedBeforeRun = closeCalls == 1 && editor->modal == nullptr; };
    b.setExtraAction (action);

    EXPECT_TRUE (b.extraButton.isVisible());
    EXPECT_EQ (b.extraButton.getButtonText(), action.label);
    EXPECT_EQ (b.extraButton.getTooltip(), "Match");
    // Greater than PASTE's right edge plus 7 means a gap of at least 8 px.
    EXPECT_GT (b.extraButton.getX(), b.pasteButton.getRight() + 7) << "after PASTE with an 8-px gap";

    // The click closes the browser at once but only posts the action, which runs when the messages
    // are drained.
    b.extraButton.onClick();
    EXPECT_EQ (closeCalls, 1);
    EXPECT_EQ (runs, 0) << "posted, not run inside the click";

    drainMessages();
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (closedBeforeRun) << "the browser is gone when the action runs";
}

//==============================================================================
TEST_F (BrowserFixture, LaysOutAtTheBaseSize)
{
    auto& b = open();
    // The browser is 720 x 530 design pixels. The numbers below are at that size.
    ASSERT_EQ (b.getBounds(), juce::Rectangle<int> (0, 0, 720, 530));

    EXPECT_EQ (b.panelBounds(), juce::Rectangle<int> (12, 56, 696, 462));
    EXPECT_EQ (b.sidebarBounds(), juce::Rectangle<int> (12, 103, 168, 365));
    EXPECT_EQ (b.closeButton.getBounds(), juce::Rectangle<int> (666, 65, 28, 28));
    EXPECT_EQ (b.searchBox.getBounds(), juce::Rectangle<int> (226, 65, 240, 28));
    EXPECT_EQ (b.searchGlass->getBounds(), juce::Rectangle<int> (226, 65, 28, 28));

    for (auto* button : { &b.showFolderButton, &b.importButton, &b.copyButton, &b.pasteButton, &b.saveButton, &b.saveAsNewButton })
    {
        EXPECT_EQ (button->getY(), 480) << button->getName();
        EXPECT_EQ (button->getHeight(), 26) << button->getName();
    }

    EXPECT_EQ (b.showFolderButton.getX(), 26);
    // Button widths come from the label's width at height 26 plus padding: 12 for SHOW FOLDER and
    // 16 for SAVE AS NEW and SAVE.
    EXPECT_EQ (b.showFolderButton.getWidth(), textButtonWidth ("SHOW FOLDER", 26) + 12);
    EXPECT_EQ (b.importButton.getX(), b.showFolderButton.getRight() + 8);
    EXPECT_EQ (b.importButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("IMPORT\xe2\x80\xa6")));
    EXPECT_EQ (b.saveAsNewButton.getRight(), 694);
    EXPECT_EQ (b.saveAsNewButton.getWidth(), textButtonWidth ("SAVE AS NEW", 26) + 16);
    EXPECT_EQ (b.saveButton.getRight(), b.saveAsNewButton.getX() - 8);

    // "Favourites" at 110, "All" at 134, the first factory category 10 px further.
    EXPECT_EQ (b.folderItemBounds ("Favourites"), juce::Rectangle<int> (12, 110, 168, 24));
    EXPECT_EQ (b.folderItemBounds ("All"), juce::Rectangle<int> (12, 134, 168, 24));
    EXPECT_EQ (b.folderItemBounds (manager.factoryPresets.front().category), juce::Rectangle<int> (12, 168, 168, 24));
    // The same 10-px gap as before the first factory category (134 + 24 + 10 = 168) separates
    // "User" from the item above it: 24 of height plus 10 gives 34.
    EXPECT_EQ (b.folderItemBounds ("User").getY(), b.folderItemBounds (b.sidebarFolders()[b.sidebarFolders().indexOf ("User") - 1]).getY() + 34);
    // "+ New folder" sits directly below "User", one 24-px item down.
    EXPECT_EQ (b.newFolderItemBounds(), b.folderItemBounds ("User").translated (0, 24));
    EXPECT_TRUE (b.folderItemBounds ("No such folder").isEmpty());

    // The list fills the right column under the sidebar's top.
    EXPECT_EQ (b.listViewport.getBounds(), juce::Rectangle<int> (181, 107, 527, 357));
}

TEST_F (BrowserFixture, TheFolderBarAndTheStatusRowTakeTheirPlaceAboveAndBelowTheList)
{
    writePreset ("User", "Mine");
    auto& b = open();
    b.selectFolder ("User");

    ASSERT_TRUE (b.folderBar.isVisible());
    // The folder bar takes y 103..147. The list starts 4 px below it at 151 and still ends at 464.
    EXPECT_EQ (b.folderBar.getBounds(), juce::Rectangle<int> (181, 103, 527, 44));
    EXPECT_EQ (b.listViewport.getBounds(), juce::Rectangle<int> (181, 151, 527, 313));

    lkv::PresetManager::ImportResult r;
    r.folder = "User";
    r.importedNames = { "Mine" };
    b.showImportResult (r);

    // A status row with UNDO takes 30 px off the list's bottom: 313 becomes 283.
    EXPECT_EQ (b.listViewport.getBounds(), juce::Rectangle<int> (181, 151, 527, 283));
    const int undoWidth = (int) std::ceil (makeUiFont (11.5f, true, 1.0f).getStringWidthFloat ("UNDO")) + 34;
    // UNDO's width is the rounded-up width of "UNDO" in the bold 11.5 UI font plus 34, and its
    // right edge is at 191 + 507 = 698.
    EXPECT_EQ (b.undoButton.getBounds(), juce::Rectangle<int> (191 + 507 - undoWidth, 441, undoWidth, 24));

    b.searchBox.setText ("mi", true);
    drainMessages();
    // While searching, the folder bar is hidden.
    EXPECT_FALSE (b.folderBar.isVisible()) << "no folder bar while searching";
}

TEST_F (BrowserFixture, SaveFallsBackToAPlainLabelWhenTheNameIsLong)
{
    // A short name puts its upper-cased, quoted name on SAVE and its plain name in the tooltip. A
    // name too long for the row leaves a plain "SAVE", still at least 8 px after PASTE.
    writePreset ("User", "Short");
    writePreset ("User", "An extraordinarily long preset name that will never fit beside the other buttons");
    auto& b = open();

    manager.setCurrentName ("Short");
    b.resized();
    EXPECT_EQ (b.saveButton.getButtonText(), "SAVE " + quoted ("SHORT"));
    EXPECT_EQ (b.saveButton.getTooltip(), "Save the changes over " + quoted ("Short"));
    EXPECT_EQ (b.saveButton.getWidth(), textButtonWidth (b.saveButton.getButtonText(), 26) + 16);

    manager.setCurrentName ("An extraordinarily long preset name that will never fit beside the other buttons");
    b.resized();
    EXPECT_EQ (b.saveButton.getButtonText(), "SAVE");
    EXPECT_GE (b.saveButton.getX() - b.pasteButton.getRight(), 8);
}

TEST_F (BrowserFixture, EveryBottomRowButtonShowsItsWholeLabel)
{
    const juce::String longName ("An extraordinarily long preset name");
    const juce::String shortMatch (juce::CharPointer_UTF8 ("MATCH\xe2\x80\xa6"));
    writePreset ("User", "Pad");
    writePreset ("User", longName);

    // Every button shows its whole label, on the row's line, 8 px at least from the one before,
    // SAVE AS NEW ending at the panel's inner edge; and the extra action is shortened exactly
    // when its whole label does not fit: when the row's buttons at their standard width (the
    // label as the row paints it, rounded up, and 12 px on either side), with room for a plain
    // SAVE and 8 px between them, are wider than the row.
    auto checkRow = [&shortMatch] (lkv::PresetBrowser& b, const juce::String& where)
    {
        // A button's width at rest: the label's width in the font the look and feel gives at
        // height 26, rounded up, plus 12 px on either side.
        auto standardWidth = [] (juce::TextButton& button, const juce::String& label)
        {
            const auto font = button.getLookAndFeel().getTextButtonFont (button, 26);
            return (int) std::ceil (font.getStringWidthFloat (label)) + 2 * 12;
        };

        const bool withExtra = b.extraButton.isVisible();
        int wholeRow = 0;

        // Four left buttons plus the extra one at its whole label, each followed by an 8-px gap,
        // then SAVE AS NEW, a gap and a plain SAVE: seven buttons and six gaps. The row has the
        // width minus 26 px at each side, so 668 at 720.
        for (auto* button : { &b.showFolderButton, &b.importButton, &b.copyButton, &b.pasteButton })
            wholeRow += standardWidth (*button, button->getButtonText()) + 8;

        if (withExtra)
            wholeRow += standardWidth (b.extraButton, matchLabel) + 8;

        wholeRow += standardWidth (b.saveAsNewButton, b.saveAsNewButton.getButtonText()) + 8 + standardWidth (b.saveButton, "SAVE");
        const int rowWidth = b.getWidth() - 2 * 26;

        if (withExtra)
        {
            if (wholeRow <= rowWidth)
                EXPECT_EQ (b.extraButton.getButtonText(), matchLabel)
                    << "the whole label fits (" << wholeRow << " of " << rowWidth << " px): " << where;
            else
                EXPECT_EQ (b.extraButton.getButtonText(), shortMatch)
                    << "the whole label does not fit (" << wholeRow << " of " << rowWidth << " px): " << where;

            // With the whole label the tooltip is unchanged. A shortened label puts the whole
            // label on the tooltip's first line.
            EXPECT_EQ (b.extraButton.getTooltip(), b.extraButton.getButtonText() == matchLabel ? matchTooltip : matchLabel + "\n" + matchTooltip)
                << "a shortened label leads its tooltip with the whole text: " << where;
        }

        const int T = b.topInset, P = b.panelHeight();
        // Starting at 26 - 8 = 18 lets the first button, expected at x 26, pass the 8-px check
        // exactly.
        int previousRight = 26 - 8;

        for (auto* button : bottomRow (b))
        {
            const auto what = button->getButtonText() + " at " + where;
            EXPECT_TRUE (quarna::test::showsWholeLabel (*button))
                << what << ": label " << quarna::test::paintedLabelWidth (*button) << " px, room " << quarna::test::labelRoom (*button);
            EXPECT_EQ (button->getBounds().getY(), T + P - 30) << what;
            EXPECT_EQ (button->getHeight(), 26) << what;
            EXPECT_GE (button->getX() - previousRight, 8) << "8 px at least from the button before: " << what;
            previousRight = button->getRight();
        }

        // The last visible button is SAVE AS NEW, so the row must end at width - 26, which is 694
        // at 720.
        EXPECT_EQ (previousRight, b.getWidth() - 26) << "SAVE AS NEW ends at the panel's inner edge: " << where;
    };

    // width is the browser's width, extra says whether an extra action is set, loaded is the
    // preset loaded, and saveLabel is the expected SAVE text. With an extra action, SAVE stays
    // plain even for "Pad".
    const struct
    {
        int width;
        bool extra;
        juce::String loaded;
        juce::String saveLabel;
    } cases[] = {
        { 720, false, "Pad", "SAVE " + quoted ("PAD") },
        { 720, false, longName, "SAVE" },
        { 720, true, "Pad", "SAVE" },   // the editor's row: the extra action beside the others
        { 720, true, longName, "SAVE" },
        { 680, true, "Pad", "SAVE" },
        { 640, true, "Pad", "SAVE" },
    };

    for (const auto& c : cases)
    {
        manager.loadPresetFile (presets().getChildFile (c.loaded + ".quarna"));
        // A load clears dirty, and SAVE shows only when dirty.
        manager.dirty = true; // changed since: SAVE shows
        auto& b = open();

        if (c.extra)
            b.setExtraAction ({ matchLabel, matchTooltip, [] {} });

        b.setSize (c.width, 530);
        const auto where = juce::String (c.width) + " px, " + (c.extra ? "extra action, " : "") + c.loaded;

        ASSERT_TRUE (b.saveButton.isVisible()) << where;
        EXPECT_EQ (b.saveButton.getButtonText(), c.saveLabel) << where;
        checkRow (b, where);
        drainMessages();
    }

    // In the editor's window at every size its menu offers, the browser covers the 720 x 530
    // content, and its row shows "MATCH A REVERB…" whole.
    manager.loadPresetFile (presets().getChildFile ("Pad.quarna"));
    manager.dirty = true;
    auto& b = open();
    b.setExtraAction ({ matchLabel, matchTooltip, [] {} });
    // The window scales by percent / 100 times unitScale, yet the browser keeps 720 x 530 design
    // pixels, so the whole label must fit at every size.
    editor->unitScale = 1.25f;

    for (const int percent : { 60, 80, 100, 120, 140, 160 })
    {
        editor->setScale ((float) percent / 100.0f * editor->unitScale);
        const auto where = juce::String (percent) + " % window";
        ASSERT_EQ (b.getBounds(), juce::Rectangle<int> (0, 0, 720, 530)) << where;
        EXPECT_EQ (b.extraButton.getButtonText(), matchLabel) << where;
        checkRow (b, where);
    }

    // Across widths on either side of where the whole label stops fitting, down to where the
    // shortened row still fits.
    int whole = 0, shortened = 0;

    // Widths 620 to 760 in steps of 2. Requiring both counts to be above zero proves the sweep
    // crosses the point where the label gets shortened.
    for (int width = 620; width <= 760; width += 2)
    {
        b.setSize (width, 530);
        checkRow (b, juce::String (width) + " px");
        (b.extraButton.getButtonText() == matchLabel ? whole : shortened) += 1;
    }

    EXPECT_GT (whole, 0);
    EXPECT_GT (shortened, 0);

    drainMessages();
}

TEST_F (BrowserFixture, TheBottomRowKeepsItsPlacesWhenSaveAppears)
{
    // Loading clears dirty, so SAVE is hidden and the row is recorded without it.
    manager.loadPresetFile (writePreset ("User", "Pad"));
    auto& b = open();
    b.setExtraAction ({ matchLabel, matchTooltip, [] {} });
    ASSERT_FALSE (b.saveButton.isVisible()) << "nothing changed yet";

    std::vector<juce::Rectangle<int>> before;

    for (auto* button : bottomRow (b))
        before.push_back (button->getBounds());

    // Once SAVE appears, every other button must keep its exact bounds, because SAVE takes free
    // room rather than pushing the others.
    manager.dirty = true;
    b.updateSaveButton();
    ASSERT_TRUE (b.saveButton.isVisible());

    std::vector<juce::Rectangle<int>> after;

    for (auto* button : bottomRow (b))
        if (button != &b.saveButton)
            after.push_back (button->getBounds());

    EXPECT_EQ (after, before);
}

TEST_F (BrowserFixture, ASmallerBrowserNeverGetsNegativeSizes)
{
    auto& b = open();

    // The sizes are 0 x 0, 30 x 60 and 200 x 150. Children must never have negative widths or
    // heights, and painting at each size must run; the image is at least 1 x 1 because an image
    // cannot be empty.
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (30, 60), juce::Point<int> (200, 150) })
    {
        b.setSize (size.x, size.y);

        for (auto* child : b.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << size.toString();
            EXPECT_GE (child->getHeight(), 0) << size.toString();
        }

        juce::Image image (juce::Image::ARGB, juce::jmax (1, size.x), juce::jmax (1, size.y), true);
        juce::Graphics g (image);
        b.paintEntireComponent (g, false);
    }
}

TEST_F (BrowserFixture, ClicksLandOnTheSameItemsAtEveryWindowScale)
{
    presets().getChildFile ("Strings").createDirectory();

    for (const float scale : { 0.75f, 1.25f, 2.0f })
    {
        showOnDesktop();
        // Example: at 0.75 the window becomes 540 x 398, since 397.5 rounds half-even to 398, and
        // at 1.25 it becomes 900 x 662. The browser stays at 720 x 530 inside it.
        editor->setSize (lkv::roundHalfEven (720.0f * scale), lkv::roundHalfEven (530.0f * scale));
        auto& b = open();
        ASSERT_EQ (b.getBounds(), juce::Rectangle<int> (0, 0, 720, 530)) << "laid out in design pixels";

        b.scrollFolderIntoView ("Strings");
        // Points given in design pixels must land on the same sidebar items at every scale.
        click (b, b.folderItemBounds ("Strings").getCentre());
        EXPECT_EQ (b.currentFolder, "Strings") << scale;

        click (b, b.folderItemBounds ("Rooms").getCentre());
        EXPECT_EQ (b.currentFolder, "Rooms") << scale;

        closeCalls = 0;
        click (b, { 300, 20 });
        EXPECT_EQ (closeCalls, 1) << "the header area closes at " << scale;
        drainMessages();
    }
}

TEST_F (BrowserFixture, ClosingTheEditorLeavesNothingBehind)
{
    // Opening the browser queues several kinds of pending work: a status, a posted focus step,
    // posted deletion of replaced rows, an open chooser and a posted extra action.
    writePreset ("User", "Mine");
    {
        auto& b = open();
        b.setStatus ("A message", false);
        b.startSaveAsNew();        // posts the name editor's focus step
        b.rebuildList ({}, 0);     // posts the deletion of the replaced rows
        b.importWithChooser();     // leaves a chooser open
        lkv::ExtraAction action { "EXTRA", {}, [] {} };
        b.setExtraAction (action);
        b.extraButton.onClick();   // posts the extra action
    }

    auto dialog = system.dialogs.back();
    // The editor and browser are destroyed before the queue drains, so everything posted must run
    // against nothing without harm, and the chooser must be closed.
    editor.reset();
    browser = nullptr;
    drainMessages();

    EXPECT_FALSE (dialog->open);
    // Answering the closed chooser late with a preset file imports nothing, so the presets folder
    // still holds only "Mine.quarna".
    dialog->callback ({ presets().getChildFile ("Mine.quarna") });
    drainMessages();
    EXPECT_EQ (presets().getNumberOfChildFiles (juce::File::findFiles), 1) << "nothing was imported";
}
