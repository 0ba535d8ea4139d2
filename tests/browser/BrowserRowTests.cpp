// The preset rows on real preset files: the name rules, renaming, the layout of every mode, the
// star and the action icons, drags and clicks, delete, duplicate and the "Move to" menu.

#include "BrowserFixture.h"

#include "framework/browser/BrowserTheme.h"
#include "framework/ui/Quoted.h"
#include "support/BrokenTrash.h"
#include "support/TestHome.h"

namespace
{
using quarna::test::BrokenTrash;
using quarna::test::BrowserFixture;
using quarna::test::drainMessages;
using Row = lkv::PresetBrowser::Row;

// The expected error texts are compared with EXPECT_EQ, so they must match the validator's wording
// exactly, character for character.
const juce::String badCharacters ("Names can't use \\ / : * ? \" < > | or control characters");
const juce::String dotAtEnd ("Names can't start or end with a dot");

// Searches the browser's current rows in order and returns the first one whose name matches and
// whose factory state matches. A factory entry has factoryIndex 0 or more, and a user entry has
// -1. This lets a user "Cathedral" and the factory "Cathedral" be told apart: rowNamed (b,
// "Cathedral") finds the user row and rowNamed (b, "Cathedral", true) finds the factory row. It
// returns nullptr when nothing matches, so callers assert before using the result.
Row* rowNamed (lkv::PresetBrowser& b, const juce::String& name, bool factory = false)
{
    for (auto* row : b.rows)
        if (row->entry.name == name && (row->entry.factoryIndex >= 0) == factory)
            return row;

    return nullptr;
}

// Takes the Rename icon's visibility as the reference and records a failure for each of the other
// four icons that differs from it. The five action icons are thereby checked to show and hide as
// one group, and the shared visibility is returned for the caller to test.
bool iconsShown (const Row& row)
{
    const bool shown = row.renameButton.isVisible();
    EXPECT_EQ (row.duplicateButton.isVisible(), shown);
    EXPECT_EQ (row.moveButton.isVisible(), shown);
    EXPECT_EQ (row.exportButton.isVisible(), shown);
    EXPECT_EQ (row.deleteButton.isVisible(), shown);
    return shown;
}
} // namespace

//==============================================================================
TEST_F (BrowserFixture, PresetNamesFollowTheRules)
{
    writePreset ("User", "Taken");
    writePreset ("Kits", "Other Folder");

    // Each case gives a candidate name, the preset's current name (empty for a new preset) and the
    // expected error; an empty error means the name is accepted. The cases show that blanks are
    // trimmed before the rules apply ("   " needs a name, " ends.  " trips the dot rule). They
    // also show that names clash regardless of letter case, across folders and with factory
    // presets, that the preset's own name is exempt, and that length is not limited.
    const struct { const char* name; const char* oldName; juce::String error; } cases[] = {
        { "", "", "Type a name" },
        { "   ", "", "Type a name" },
        { ".hidden", "", dotAtEnd },
        { " ends.  ", "", dotAtEnd },
        { "a/b", "", badCharacters },
        { "a:b", "", badCharacters },
        { "a\\b", "", badCharacters },
        { "tab\there", "", badCharacters },
        { "say \"hi\"", "", badCharacters },
        { "a|b", "", badCharacters },
        { "tAkEn", "", "That name is taken" },
        { "other folder", "", "That name is taken" }, // a preset in another folder
        { "CATHEDRAL", "", "That name is taken" },    // a factory preset
        { "taken", "Taken", {} },                     // its own name in another case
        { "  Fresh Name  ", "", {} },
        { "A very long name that goes on and on without any limit at all", "", {} },
    };

    // Streaming the candidate name into the failure message shows which row of the table failed.
    for (const auto& c : cases)
        EXPECT_EQ (lkv::validatePresetName (manager, c.name, c.oldName), c.error) << c.name;
}

TEST_F (BrowserFixture, RenamingAcceptsACaseChangeAndTheSameNameCancels)
{
    const auto pad = writePreset ("User", "Pad");
    writePreset ("Kits", "Lead");
    // Starring the preset first lets the case-only rename at the end check that the favourite
    // follows the new spelling.
    manager.setFavourite ("Pad", true);
    auto& b = open();
    b.selectFolder ("User");

    auto* row = rowNamed (b, "Pad");
    ASSERT_NE (row, nullptr);
    // Calling onClick directly skips the hover that normally reveals the icon. Mode 1 is the name
    // entry, pre-filled with the current name.
    row->renameButton.onClick();
    EXPECT_EQ (row->mode, 1);
    EXPECT_TRUE (row->nameEditor.isVisible());
    EXPECT_EQ (row->nameEditor.getText(), "Pad");

    // Return with exactly the old name leaves rename mode without touching the file.
    row->textEditorReturnKeyPressed (row->nameEditor);
    // The same row object is still first, so this path left rename mode without rebuilding the
    // list.
    EXPECT_EQ (row->mode, 0);
    EXPECT_EQ (b.rows[0], row) << "no rebuild";
    EXPECT_TRUE (pad.existsAsFile());

    // A taken name stays in rename mode with the rule's text, until the user types.
    row->setMode (1);
    // Passing false sends no change notification, so the editor text changes without clearing any
    // error. The commit then checks "lead" against "Lead" in Kits, which clashes because case is
    // ignored.
    row->nameEditor.setText ("lead", false);
    row->commitEdit();
    EXPECT_EQ (row->mode, 1);
    EXPECT_EQ (row->error, "That name is taken");
    // Passing true does send a change notification, and drainMessages delivers it. The emptied
    // error shows that editing the text is what clears it.
    row->nameEditor.setText ("leads", true);
    drainMessages();
    EXPECT_TRUE (row->error.isEmpty()) << "typing clears the error";

    // Escape goes back to normal.
    row->textEditorEscapeKeyPressed (row->nameEditor);
    EXPECT_EQ (row->mode, 0);

    // Only the letter case changes, blanks around are dropped.
    row->setMode (1);
    // " pad " trims to "pad", which differs from "Pad" only in case, so the own-name exemption
    // accepts it and the file is renamed rather than rejected.
    row->nameEditor.setText (" pad ", false);
    row->commitEdit();

    EXPECT_TRUE (presets().getChildFile ("pad.quarna").existsAsFile());
    EXPECT_FALSE (presets().getChildFile ("Pad.quarna").exists());
    EXPECT_TRUE (manager.isFavourite ("pad"));
    EXPECT_EQ (listedNames(), juce::StringArray { "pad" });
    // The list is rebuilt after a real rename, so the fresh first row is checked for normal mode.
    EXPECT_EQ (b.rows[0]->mode, 0);
}

//==============================================================================
TEST_F (BrowserFixture, RowsLayOutTheirNameTagAndIcons)
{
    const auto wide = writePreset ("User", "Wide Hall");
    // Loading the preset makes its row current, which shows the icons without hovering. Every user
    // case below relies on this.
    manager.loadPresetFile (wide);
    auto& b = open();

    // A current user row shows its icons; the factory row never does.
    const struct
    {
        // Each case sets the folder, the search and the row to check, with the expected name and
        // tag rectangles for a 400 px row. In "All", or with a search, rows carry a folder tag;
        // plain "User" shows none. The name starts at x 40, after the star's 10 to 36. With icons
        // from x 260, name plus tag end at 254: the tag is 120 wide at 134, leaving 94 for the
        // name. With no icons the tag ends at 390, 6 px before the right margin, like the 6 px gap
        // before the icons.
        const char* folder;
        const char* search;
        bool factory;
        juce::Rectangle<int> name, tag;
    } cases[] = {
        { "All", "", false, { 40, 0, 94, 28 }, { 134, 0, 120, 28 } },    // tag and icons
        { "All", "", true, { 40, 0, 224, 28 }, { 270, 0, 120, 28 } },    // a tag, no icons
        { "User", "", false, { 40, 0, 220, 28 }, {} },                   // icons, no tag
        { "User", "wide", false, { 40, 0, 94, 28 }, { 134, 0, 120, 28 } }, // a search shows tags
    };

    for (const auto& c : cases)
    {
        b.selectFolder (c.folder);
        b.searchBox.setText (c.search, false);
        // The search text is set without notification, so this rebuild makes the rows reflect the
        // new folder and search before they are measured.
        b.rebuildList ({}, 0);

        // In the factory case the test takes the first row listed in "All" and expects it to show
        // no icons.
        auto* row = c.factory ? b.rows[0] : rowNamed (b, "Wide Hall");
        ASSERT_NE (row, nullptr) << c.folder;
        // The size is set explicitly so the expected rectangles do not depend on the browser's own
        // width.
        row->setSize (400, 28);

        EXPECT_EQ (iconsShown (*row), ! c.factory) << c.folder;
        EXPECT_EQ (row->star.getBounds(), juce::Rectangle<int> (10, 0, 26, 28));
        EXPECT_EQ (row->textAreas().name, c.name) << c.folder << " " << c.search;
        EXPECT_EQ (row->textAreas().tag, c.tag) << c.folder << " " << c.search;

        if (! c.factory)
        {
            // Rename first, delete last, from x 260 to 390.
            const Row& r = *row;
            // Five icons 26 px wide sit side by side: 260, 286, 312, 338, 364. The last ends at
            // 390, leaving a 10 px right margin to match the star's 10 px on the left.
            EXPECT_EQ (r.renameButton.getBounds(), juce::Rectangle<int> (260, 0, 26, 28));
            EXPECT_EQ (r.duplicateButton.getX(), 286);
            EXPECT_EQ (r.moveButton.getX(), 312);
            EXPECT_EQ (r.exportButton.getX(), 338);
            EXPECT_EQ (r.deleteButton.getBounds(), juce::Rectangle<int> (364, 0, 26, 28));
        }
    }

    // The editors leave 150 px for the hint; the delete question's buttons sit 3 px down.
    auto* row = rowNamed (b, "Wide Hall");
    row->setMode (1);
    // In name entry the editor runs from 40 to 240, leaving 240 to 390 for the hint. At 24 px high
    // from y 2 it is centred in the 28 px row.
    EXPECT_EQ (row->nameEditor.getBounds(), juce::Rectangle<int> (40, 2, 200, 24));

    row->setMode (3);
    // Each question button is its text width plus 32 px. DELETE is right-aligned at 390, and
    // CANCEL ends 6 px to its left, at 384 - deleteWidth. For a text width of 40, DELETE would be
    // 72 wide at x 318 and CANCEL would end at 312.
    const auto deleteWidth = lkv::BrowserTheme::buttonTextWidth ("DELETE") + 32;
    const auto cancelWidth = lkv::BrowserTheme::buttonTextWidth ("CANCEL") + 32;
    EXPECT_EQ (row->confirmButton.getBounds(), juce::Rectangle<int> (390 - deleteWidth, 3, deleteWidth, 22));
    EXPECT_EQ (row->cancelButton.getBounds(), juce::Rectangle<int> (384 - deleteWidth - cancelWidth, 3, cancelWidth, 22));
}

TEST_F (BrowserFixture, NarrowRowsNeverGetNegativeSizes)
{
    // A very long name, listed in "All" so it also carries a tag, makes the name, the tag and the
    // icons all compete for space.
    const auto file = writePreset ("User", "A Name Far Too Long For The Row");
    manager.loadPresetFile (file);
    auto& b = open();
    b.selectFolder ("All");

    for (const int mode : { 0, 1, 2, 3 })
    {
        // The widths go from nothing to a little more than the fixed star and icon margins, so any
        // size computed by subtracting those margins would go negative unless it is clamped.
        for (const int width : { 0, 1, 7, 19, 20, 45 })
        {
            lkv::PresetBrowser::Entry entry { "A Name Far Too Long For The Row", "User", -1, file.getFullPathName() };
            // The row is built directly in each mode rather than taken from the list. factoryIndex
            // -1 makes it a user entry, so its icons take part in the layout.
            Row row (&b, std::move (entry), mode);
            // In mode 3 the height is 4, smaller than the question buttons' 3 px offset plus their
            // 22 px height, so their heights are tested as well as their widths.
            row.setSize (width, mode == 3 ? 4 : 28);

            for (auto* child : row.getChildren())
            {
                EXPECT_GE (child->getWidth(), 0) << "mode " << mode << ", width " << width;
                EXPECT_GE (child->getHeight(), 0) << "mode " << mode << ", width " << width;
            }

            const auto areas = row.textAreas();
            EXPECT_GE (areas.name.getWidth(), 0);
            EXPECT_GE (areas.tag.getWidth(), 0);

            // jmax keeps the image at least 1 px wide because a juce::Image needs positive
            // dimensions. Painting into it checks that drawing at these sizes runs through.
            juce::Image image (juce::Image::ARGB, juce::jmax (width, 1), 28, true);
            juce::Graphics g (image);
            row.paintEntireComponent (g, false);
        }
    }
}

//==============================================================================
TEST_F (BrowserFixture, StarAndIconsShowWhereTheyBelong)
{
    // A user preset with a factory preset's name lets the test see which of the two rows counts as
    // current.
    writePreset ("User", "Cathedral"); // a user preset with a factory preset's name
    const auto mine = writePreset ("User", "Cathedral Mine");
    manager.loadFactoryPreset (manager.indexOfFactoryPreset ("Cathedral"));
    showOnDesktop();
    auto& b = *browser;
    // Passing true triggers the browser's own search handling, and drainMessages lets it rebuild
    // the list before the rows are looked up.
    b.searchBox.setText ("cathedral", true);
    drainMessages();

    auto* factory = rowNamed (b, "Cathedral", true);
    auto* twin = rowNamed (b, "Cathedral");
    auto* other = rowNamed (b, "Cathedral Mine");
    ASSERT_TRUE (factory != nullptr && twin != nullptr && other != nullptr);

    EXPECT_TRUE (factory->isCurrent());
    // Only the factory row is current even though the user row has the same name.
    EXPECT_FALSE (twin->isCurrent()) << "the factory preset of the same name wins";
    EXPECT_FALSE (iconsShown (*factory)) << "never on a factory row";
    EXPECT_FALSE (iconsShown (*twin));
    EXPECT_TRUE (factory->star.isVisible() && twin->star.isVisible());

    // Hovering shows the icons of a user row and only of that one.
    hover (*twin, { 100, 14 });
    EXPECT_TRUE (iconsShown (*twin));
    hover (*factory, { 100, 14 });
    // Moving the hover to the factory row takes the icons away from the user row, and the factory
    // row shows none of its own.
    EXPECT_FALSE (iconsShown (*twin));
    EXPECT_FALSE (iconsShown (*factory));

    // The loaded user preset shows them without hovering.
    b.loadEntry (other->entry);
    EXPECT_TRUE (other->isCurrent());
    EXPECT_TRUE (iconsShown (*other));

    // The editing modes hide the icons; the name entry and the delete question the star too.
    other->setMode (1);
    EXPECT_FALSE (iconsShown (*other));
    EXPECT_TRUE (other->star.isVisible());
    other->setMode (3);
    EXPECT_FALSE (iconsShown (*other));
    EXPECT_FALSE (other->star.isVisible());
    EXPECT_TRUE (other->confirmButton.isVisible() && other->cancelButton.isVisible());
    other->cancelButton.onClick();
    EXPECT_EQ (other->mode, 0);
    EXPECT_FALSE (other->confirmButton.isVisible());

    // Save-as-new puts a name-entry row at the top of the list, with neither star nor icons.
    b.startSaveAsNew();
    EXPECT_FALSE (b.rows[0]->star.isVisible());
    EXPECT_FALSE (iconsShown (*b.rows[0]));

    // The Rename and Delete icons do nothing for a factory preset, whatever shows.
    b.selectFolder ("Halls");
    factory = rowNamed (b, "Cathedral", true);
    ASSERT_NE (factory, nullptr);
    // The handlers are called directly, even though the icons are hidden, to show that they ignore
    // a factory entry. The row stays in normal mode and the user file "Cathedral Mine" is
    // untouched.
    factory->renameButton.onClick();
    factory->deleteButton.onClick();
    EXPECT_EQ (factory->mode, 0);
    EXPECT_TRUE (mine.existsAsFile());
}

TEST_F (BrowserFixture, ADragStartsAfterMoreThanFivePixelsAndAClickAfterItDoesNotLoad)
{
    // The decay of 12 is stored so the later click can be checked to load this file's values.
    writePreset ("User", "Dragged", 12.0f);
    showOnDesktop();
    auto& b = *browser;
    b.selectFolder ("User");
    auto* row = b.rows[0];
    const juce::Point<int> start (120, 14);

    // The second step ends at (3, 4) from the press, and sqrt (9 + 16) = 5 px, which is not more
    // than five, so no drag starts. Moving to (6, 0) is 6 px away and starts one.
    pressAndDrag (*row, start, { { 3, 0 }, { 3, 4 } }); // 5 px from the press
    EXPECT_FALSE (b.isDragAndDropActive());
    sendMouse (*row, start + juce::Point<int> (6, 0), juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (b.isDragAndDropActive()) << "6 px";
    // The drag description is "lkv-preset:/" followed by the file path, ending in the preset's
    // file name.
    EXPECT_TRUE (b.getCurrentDragDescription().toString().endsWith ("/Dragged.quarna"));
    EXPECT_TRUE (b.getCurrentDragDescription().toString().startsWith ("lkv-preset:/"));

    // Sending no buttons releases the mouse. This release ends the drag and must not count as a
    // click on the row.
    sendMouse (*row, start + juce::Point<int> (6, 0), {});
    EXPECT_NE (manager.getCurrentName(), "Dragged") << "the release that ends a drag loads nothing";
    drainMessages();

    // A plain click loads.
    clickCentre (*b.rows[0]);
    EXPECT_EQ (manager.getCurrentName(), "Dragged");
    EXPECT_NEAR (decay(), 12.0f, 0.01f);
}

TEST_F (BrowserFixture, FactoryRowsAndEditingRowsNeverStartADrag)
{
    writePreset ("User", "Asked");
    showOnDesktop();
    auto& b = *browser;

    b.selectFolder ("Halls");
    // Dragging a factory row 30 px, well past the threshold, still starts nothing. The release
    // that follows ends the press.
    pressAndDrag (*b.rows[0], { 120, 14 }, { { 30, 0 } });
    EXPECT_FALSE (b.isDragAndDropActive()) << "a factory row";
    sendMouse (*b.rows[0], { 150, 14 }, {});

    b.selectFolder ("User");
    b.rows[0]->setMode (3);
    // The press at x 5 falls to the left of the star's area, and the question buttons sit at the
    // row's right end. The release afterwards leaves the question open.
    pressAndDrag (*b.rows[0], { 5, 14 }, { { 30, 0 } });
    EXPECT_FALSE (b.isDragAndDropActive()) << "a row asking to delete";
    sendMouse (*b.rows[0], { 35, 14 }, {});
    EXPECT_EQ (b.rows[0]->mode, 3);
}

//==============================================================================
TEST_F (BrowserFixture, DeletingTheLoadedPresetMovesItToTheTrashMarksAChangeAndUnstarsIt)
{
    const auto gone = writePreset ("User", "Gone");
    writePreset ("User", "Stays");
    // The loaded preset is starred so the test can check that deleting it also drops the
    // favourite.
    manager.setFavourite ("Gone", true);
    manager.loadPresetFile (gone);
    // Loading a file leaves no unsaved change, so the later dirty flag can only come from the
    // delete.
    ASSERT_FALSE (manager.dirty.load());
    auto& b = open();
    // The browser opens on the folder of the loaded preset.
    ASSERT_EQ (b.currentFolder, "User");

    auto* row = rowNamed (b, "Gone");
    ASSERT_NE (row, nullptr);
    row->deleteButton.onClick();
    ASSERT_EQ (row->mode, 3);
    EXPECT_TRUE (gone.existsAsFile()) << "the first click only asks";
    EXPECT_FALSE (manager.dirty.load());
    row->confirmButton.onClick();

    EXPECT_FALSE (gone.exists());
    // The file is moved into the platform trash's "files" folder rather than removed for good.
    EXPECT_TRUE (platform::trashFolder().getChildFile ("files/Gone.quarna").existsAsFile());
    EXPECT_FALSE (manager.isFavourite ("Gone"));
    // The sound stays loaded under its name, but with its file gone it now counts as an unsaved
    // change.
    EXPECT_TRUE (manager.dirty.load()) << "the loaded preset no longer has a file";
    EXPECT_EQ (manager.getCurrentName(), "Gone");
    EXPECT_EQ (listedNames(), juce::StringArray { "Stays" });
}

TEST_F (BrowserFixture, DeleteAsksFirstAndCancelKeepsTheFile)
{
    const auto file = writePreset ("User", "Asked", 5.0f);
    // The file's text is kept so the test can prove that asking and cancelling left it byte for
    // byte unchanged.
    const auto text = file.loadFileAsString();
    showOnDesktop();
    auto& b = *browser;
    b.selectFolder ("User");
    auto* row = rowNamed (b, "Asked");
    ASSERT_NE (row, nullptr);

    // The icon shows only on hover, so each click hovers first and then clicks through the mouse.
    // An ASSERT inside this lambda returns only from the lambda, so the test body carries on after
    // such a failure.
    const auto clickDeleteIcon = [&]
    {
        hover (*row, { 100, 14 });
        ASSERT_TRUE (row->deleteButton.isVisible());
        clickShownOnHover (*row, row->deleteButton);
    };

    // The first click asks, in the row; the file is still there.
    clickDeleteIcon();
    ASSERT_EQ (row->mode, 3);
    ASSERT_TRUE (file.existsAsFile()) << "the first click only asks";
    EXPECT_TRUE (row->confirmButton.isVisible() && row->cancelButton.isVisible());
    EXPECT_EQ (file.loadFileAsString(), text);

    // CANCEL keeps it.
    clickCentre (row->cancelButton);
    drainMessages();
    EXPECT_EQ (row->mode, 0);
    EXPECT_EQ (file.loadFileAsString(), text);
    EXPECT_EQ (listedNames(), juce::StringArray { "Asked" });

    // Asked again and confirmed, it goes.
    clickDeleteIcon();
    ASSERT_EQ (row->mode, 3);
    EXPECT_TRUE (file.existsAsFile());
    clickCentre (row->confirmButton);
    drainMessages();
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (listedNames().isEmpty());
}

TEST_F (BrowserFixture, AFailedDeleteKeepsTheFileAndSaysSoInTheRow)
{
    const auto kept = writePreset ("User", "Kept");
    auto& b = open();
    b.selectFolder ("User");
    auto* row = rowNamed (b, "Kept");
    ASSERT_NE (row, nullptr);
    // Mode 3 followed by commitEdit is the same path as pressing DELETE in the question.
    row->setMode (3);

    {
        // The trash fails only while `broken` lives, so the scope limits the failure to this one
        // commit.
        BrokenTrash broken;
        row->commitEdit();
    }

    EXPECT_TRUE (kept.existsAsFile()) << "never deleted for good when the trash fails";
    EXPECT_EQ (row->mode, 3);
    EXPECT_EQ (row->error, "Couldn't delete the file");
    // The failure keeps the row in its question with the error, without a rebuild.
    EXPECT_EQ (b.rows[0], row);

    // A file that vanished meanwhile cannot be deleted either.
    kept.deleteFile();
    row->setMode (3);
    row->commitEdit();
    EXPECT_EQ (row->error, "Couldn't delete the file");
}

//==============================================================================
TEST_F (BrowserFixture, TheStarTogglesFavouritesOfFactoryAndUserPresets)
{
    writePreset ("User", "Mine");
    auto& b = open();

    b.selectFolder ("Halls");
    auto* cathedral = rowNamed (b, "Cathedral", true);
    ASSERT_NE (cathedral, nullptr);
    // The star keys favourites by preset name, for factory presets as well as user ones.
    cathedral->star.onClick();
    EXPECT_TRUE (manager.isFavourite ("Cathedral"));
    EXPECT_TRUE (cathedral->star.getToggleState());

    b.selectFolder ("User");
    rowNamed (b, "Mine")->star.onClick();
    EXPECT_TRUE (manager.isFavourite ("Mine"));

    // With a search in the Favourites view an unstarred row stays until the next rebuild...
    b.selectFolder ("Favourites");
    EXPECT_EQ (listedNames(), (juce::StringArray { "Cathedral", "Mine" }));
    // The search is set without notification and applied by an explicit rebuild. Unstarring a row
    // in this searched view updates the manager and the star but keeps the same row in place.
    b.searchBox.setText ("cathedral", false);
    b.rebuildList ({}, 0);
    auto* row = rowNamed (b, "Cathedral", true);
    ASSERT_NE (row, nullptr);
    row->star.onClick();
    EXPECT_FALSE (manager.isFavourite ("Cathedral"));
    EXPECT_FALSE (row->star.getToggleState());
    EXPECT_EQ (rowNamed (b, "Cathedral", true), row) << "no rebuild";

    // ... without one it leaves at once.
    b.selectFolder ("Favourites");
    EXPECT_EQ (listedNames(), juce::StringArray { "Mine" });
    b.rows[0]->star.onClick();
    EXPECT_FALSE (manager.isFavourite ("Mine"));
    EXPECT_TRUE (b.rows.isEmpty());
    EXPECT_EQ (b.emptyMessage, "Star a preset to add it here");
}

TEST_F (BrowserFixture, DuplicatesAreNumberedCopiesThatOpenForRenaming)
{
    // The copy is compared with this file byte for byte, so the stored decay value travels with
    // it.
    const auto hall = writePreset ("Kits", "Hall", 4.5f);
    showOnDesktop();
    auto& b = *browser;
    b.selectFolder ("Kits");

    // Through the mouse: hover the row, then click its Duplicate icon.
    hover (*b.rows[0], { 100, 14 });
    ASSERT_TRUE (b.rows[0]->duplicateButton.isVisible());
    clickShownOnHover (*b.rows[0], b.rows[0]->duplicateButton);

    // The copy keeps its folder and adds " copy" to the name. A second copy of the same preset
    // becomes "Hall copy 2".
    const auto copy = presets().getChildFile ("Kits/Hall copy.quarna");
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy.loadFileAsString(), hall.loadFileAsString()) << "byte for byte";

    auto* copyRow = rowNamed (b, "Hall copy");
    ASSERT_NE (copyRow, nullptr);
    // A new copy opens at once in name entry, pre-filled with its generated name.
    EXPECT_EQ (copyRow->mode, 1);
    EXPECT_EQ (copyRow->nameEditor.getText(), "Hall copy");

    rowNamed (b, "Hall")->duplicate();
    EXPECT_TRUE (presets().getChildFile ("Kits/Hall copy 2.quarna").existsAsFile());
    EXPECT_EQ (rowNamed (b, "Hall copy 2")->mode, 1);

    // Nothing to copy: nothing happens.
    hall.deleteFile();
    const auto before = listedNames();
    rowNamed (b, "Hall")->duplicate();
    EXPECT_EQ (listedNames(), before);
}

//==============================================================================
TEST_F (BrowserFixture, TheMoveMenuOffersEveryOtherFolderAndANewOne)
{
    // "Voices" holds no preset yet is still offered as a target, so targets come from the folders
    // on disk. The expected lists are alphabetical and leave out the row's own folder.
    presets().getChildFile ("Kits").createDirectory();
    presets().getChildFile ("Voices").createDirectory();
    writePreset ("User", "Root");
    writePreset ("Kits", "Kitted");
    auto& b = open();
    b.selectFolder ("All");

    EXPECT_EQ (rowNamed (b, "Root")->moveTargets(), (juce::StringArray { "Kits", "Voices" })) << "never its own folder";
    EXPECT_EQ (rowNamed (b, "Kitted")->moveTargets(), (juce::StringArray { "User", "Voices" }));

    // Flattens a menu into strings so it can be compared as one array. A separator becomes "--", a
    // section header "# text", and any other item "id text", with " (disabled)" or " (ticked)"
    // added when those flags are set.
    const auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSeparator)
                items.add ("--");
            else
                items.add ((item.isSectionHeader ? "# " : juce::String (item.itemID) + " ") + item.text
                           + (item.isEnabled ? "" : " (disabled)") + (item.isTicked ? " (ticked)" : ""));
        }

        return items;
    };

    // After the "Move to" header the targets take ids 1 to n in order. A separator follows, and
    // "New folder..." takes id n + 1, which is 1 when there are no targets.
    EXPECT_EQ (itemsOf (Row::makeMoveMenu ({ "User", "Voices" })),
               (juce::StringArray { "# Move to", "1 User", "2 Voices", "--", "3 New folder..." }));
    EXPECT_EQ (itemsOf (Row::makeMoveMenu ({})), (juce::StringArray { "# Move to", "--", "1 New folder..." }));
}

TEST_F (BrowserFixture, TheMoveMenuMovesIntoATargetOrANewFolderNamedAtOnce)
{
    presets().getChildFile ("Voices").createDirectory();
    presets().getChildFile ("New Folder").createDirectory();
    writePreset ("User", "Root");
    writePreset ("User", "Second");
    auto& b = open();
    b.selectFolder ("User");

    auto* row = rowNamed (b, "Root");
    const auto targets = row->moveTargets();
    ASSERT_EQ (targets, (juce::StringArray { "New Folder", "Voices" }));

    // Result 0 is what a dismissed menu delivers, so nothing moves.
    row->moveMenuChosen (0, targets);
    EXPECT_TRUE (presets().getChildFile ("Root.quarna").existsAsFile()) << "a dismissed menu does nothing";

    // Id 2 selects targets[1], "Voices", since ids start at 1. The status line names both the
    // preset and the folder in quotes.
    row->moveMenuChosen (2, targets);
    EXPECT_TRUE (presets().getChildFile ("Voices/Root.quarna").existsAsFile());
    EXPECT_EQ (b.statusText, "Moved " + quoted ("Root") + " to " + quoted ("Voices"));

    // "New folder...": the first free name, the preset moved in, the folder selected and its
    // name open for editing.
    row = rowNamed (b, "Second");
    // Id targets.size() + 1 is "New folder...". "New Folder" already exists, so the first free
    // name is "New Folder (2)". The browser then switches to that folder and opens the folder
    // bar's name for editing (mode 1).
    row->moveMenuChosen (targets.size() + 1, row->moveTargets());
    EXPECT_TRUE (presets().getChildFile ("New Folder (2)/Second.quarna").existsAsFile());
    EXPECT_EQ (b.currentFolder, "New Folder (2)");
    EXPECT_EQ (listedNames(), juce::StringArray { "Second" });
    EXPECT_EQ (b.folderBar.mode, 1);
}

TEST_F (BrowserFixture, TheMoveMenuOpensAtTheIconAndOutlivesNothing)
{
    presets().getChildFile ("Voices").createDirectory();
    writePreset ("User", "Root");
    showOnDesktop();
    auto& b = *browser;
    b.selectFolder ("User");

    // Chosen with the keyboard in the real menu: the first target.
    clickShownOnHover (*b.rows[0], b.rows[0]->moveButton);
    // The popup opens as a modal component, and the SafePointer becomes null if the menu is
    // deleted. Down then Return picks the first selectable item, "Voices". The result arrives
    // asynchronously, which is why drainMessages runs before the check.
    juce::Component::SafePointer<juce::Component> menu (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (menu, nullptr) << "the menu is open";
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    drainMessages();
    EXPECT_TRUE (presets().getChildFile ("Voices/Root.quarna").existsAsFile());

    // A rebuild deletes the row while its menu is open: the menu's answer (or its closing on
    // its own when its target goes) then does nothing.
    b.selectFolder ("Voices");
    clickShownOnHover (*b.rows[0], b.rows[0]->moveButton);
    menu = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_NE (menu, nullptr);
    // Rebuilding while the menu is open deletes the row that opened it. Once messages are drained,
    // no replaced row is left waiting in retiredRows.
    b.rebuildList ({}, 0);
    drainMessages();
    EXPECT_TRUE (b.retiredRows.isEmpty());

    // The menu may already have closed itself when its row went away. Keys are sent only if it
    // still exists, and any menus left open are dismissed afterwards.
    if (menu != nullptr)
    {
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

    drainMessages();
    juce::PopupMenu::dismissAllActiveMenus();
    drainMessages();
    // The preset is still in "Voices" and did not reappear in User, so whatever the orphaned menu
    // answered was ignored.
    EXPECT_TRUE (presets().getChildFile ("Voices/Root.quarna").existsAsFile());
    EXPECT_FALSE (presets().getChildFile ("Root.quarna").exists());
}
