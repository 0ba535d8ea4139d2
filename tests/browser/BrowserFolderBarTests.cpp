// The folder bar on real folders: the folder name rules, renaming, the delete question and its
// failure, the info line's variants and the bar's layout.

#include "BrowserFixture.h"

#include "framework/browser/BrowserTheme.h"
#include "framework/ui/Quoted.h"
#include "support/BrokenTrash.h"

namespace
{
using quarna::test::BrokenTrash;
using quarna::test::BrowserFixture;
using quarna::test::drainMessages;

// The separator the info line puts between its parts, built from UTF-8 bytes, with one space on
// each side.
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
} // namespace

//==============================================================================
TEST_F (BrowserFixture, FolderNamesFollowTheRules)
{
    presets().getChildFile ("Kits").createDirectory();
    presets().getChildFile ("Voices").createDirectory();
    writePreset ("User", "Loose");

    // Each case gives a typed name, the folder being renamed, and the message expected back; an
    // empty message means the name is accepted. Names clash without regard to letter case, and
    // spaces around a name are trimmed, so a name of only spaces counts as empty.
    const struct { const char* name; const char* oldName; juce::String error; } cases[] = {
        { "All", "Kits", "That name is taken" },
        { "favourites", "Kits", "That name is taken" },
        { "USER", "Kits", "That name is taken" },
        { "halls", "Kits", "That name is taken" },        // a factory category
        { "VOICES", "Kits", "That name is taken" },       // another folder
        { "Loose.quarna", "Kits", "That name is taken" }, // a file of that name in the presets folder
        { "kits", "Kits", {} },                           // its own name in another case
        { "  Fresh Folder ", "Kits", {} },
        { "", "Kits", "Type a name" },
        { " ", "Kits", "Type a name" },
        { ".hidden", "Kits", "Names can't start or end with a dot" },
        { "a?", "Kits", "Names can't use \\ / : * ? \" < > | or control characters" },
        { "new\nline", "Kits", "Names can't use \\ / : * ? \" < > | or control characters" },
    };

    // The rules are checked by calling validateFolderName directly, without using the folder bar.
    for (const auto& c : cases)
        EXPECT_EQ (lkv::validateFolderName (manager, c.name, c.oldName), c.error) << c.name;
}

TEST_F (BrowserFixture, RenamingAFolderKeepsItsErrorWhileTypingAndSelectsTheNewName)
{
    writePreset ("Kits", "One");
    presets().getChildFile ("Voices").createDirectory();
    auto& b = open();
    b.selectFolder ("Kits");
    auto& bar = b.folderBar;

    // Mode 1 is renaming: the editor appears holding the current name, and the rename and export
    // buttons hide.
    bar.renameButton.onClick();
    EXPECT_EQ (bar.mode, 1);
    EXPECT_TRUE (bar.nameEditor.isVisible());
    EXPECT_EQ (bar.nameEditor.getText(), "Kits");
    EXPECT_FALSE (bar.renameButton.isVisible());
    EXPECT_FALSE (bar.exportButton.isVisible());

    // Return with the same name: back to normal, nothing on the disk changes.
    bar.textEditorReturnKeyPressed (bar.nameEditor);
    EXPECT_EQ (bar.mode, 0);
    EXPECT_TRUE (presets().getChildFile ("Kits").isDirectory());

    // A rejected name stays on the second line while the user types; Escape clears it.
    bar.startRename();
    bar.nameEditor.setText ("voices", false);
    // commit checks the name. When the name is rejected, the bar stays in mode 1 and keeps the
    // message in error.
    bar.commit();
    EXPECT_EQ (bar.mode, 1);
    EXPECT_EQ (bar.error, "That name is taken");
    // Passing true sends a change notification, and drainMessages delivers it. The error must
    // survive the edit.
    bar.nameEditor.setText ("voices 2", true);
    drainMessages();
    EXPECT_EQ (bar.error, "That name is taken") << "typing keeps the error";
    bar.textEditorEscapeKeyPressed (bar.nameEditor);
    EXPECT_EQ (bar.mode, 0);
    EXPECT_TRUE (bar.error.isEmpty());

    // Only the letter case changes.
    bar.startRename();
    // Renaming to a change of case alone really moves the folder: the old spelling no longer
    // exists on disk.
    bar.nameEditor.setText ("kits", false);
    bar.commit();
    EXPECT_TRUE (presets().getChildFile ("kits/One.quarna").existsAsFile());
    EXPECT_FALSE (presets().getChildFile ("Kits").exists());
    EXPECT_EQ (b.currentFolder, "kits");
    EXPECT_EQ (bar.folder, "kits");
    EXPECT_EQ (bar.mode, 0);

    // A new name: the folder is selected under it.
    bar.startRename();
    // The spaces around the name are trimmed. The browser then selects the folder under its new
    // name and lists its preset.
    bar.nameEditor.setText (" Drum Kits ", false);
    bar.commit();
    EXPECT_TRUE (presets().getChildFile ("Drum Kits/One.quarna").existsAsFile());
    EXPECT_EQ (b.currentFolder, "Drum Kits");
    EXPECT_EQ (listedNames(), juce::StringArray { "One" });

    // A folder that went away meanwhile cannot be renamed.
    bar.startRename();
    // The folder disappears while the editor is open. Commit then fails, and the bar stays in mode
    // 1 with a rename error.
    presets().getChildFile ("Drum Kits").deleteRecursively();
    bar.nameEditor.setText ("Elsewhere", false);
    bar.commit();
    EXPECT_EQ (bar.mode, 1);
    EXPECT_EQ (bar.error, "Couldn't rename the folder");
}

TEST_F (BrowserFixture, TheDeleteQuestionCountsThePresetsInTheFolder)
{
    presets().getChildFile ("Empty").createDirectory();
    writePreset ("Single", "Only");
    writePreset ("Three", "A");
    writePreset ("Three", "B");
    writePreset ("Three", "C");
    auto& b = open();

    // The question counts the folder's presets. It leaves out the count for an empty folder and
    // uses the singular for one preset.
    const struct { const char* folder; juce::String question; } cases[] = {
        { "Empty", "Delete " + quoted ("Empty") + "?" },
        { "Single", "Delete " + quoted ("Single") + " and its 1 preset?" },
        { "Three", "Delete " + quoted ("Three") + " and its 3 presets?" },
    };

    for (const auto& c : cases)
    {
        b.selectFolder (c.folder);
        // Mode 2 is the delete question. The export button hides while the question is shown.
        b.folderBar.deleteButton.onClick();
        EXPECT_EQ (b.folderBar.mode, 2);
        EXPECT_EQ (b.folderBar.deleteQuestion(), c.question);
        EXPECT_FALSE (b.folderBar.exportButton.isVisible());
        b.folderBar.cancelButton.onClick();
        EXPECT_EQ (b.folderBar.mode, 0);
    }
}

TEST_F (BrowserFixture, AFolderThatCannotGoToTheTrashStaysWithItsQuestionOpen)
{
    writePreset ("Kits", "One");
    auto& b = open();
    b.selectFolder ("Kits");
    b.folderBar.askDelete();

    {
        // While BrokenTrash is in scope, sending the folder to the trash fails. The folder stays,
        // the bar stays in mode 2, and error holds the message.
        BrokenTrash broken;
        b.folderBar.commit();
    }

    EXPECT_TRUE (presets().getChildFile ("Kits/One.quarna").existsAsFile());
    EXPECT_EQ (b.folderBar.mode, 2);
    EXPECT_EQ (b.folderBar.error, "Couldn't delete the folder");
    EXPECT_EQ (b.currentFolder, "Kits");

    // Retrying with a working trash deletes it and selects "User".
    b.folderBar.commit();
    EXPECT_FALSE (presets().getChildFile ("Kits").exists());
    EXPECT_EQ (b.currentFolder, "User");
    EXPECT_EQ (b.folderBar.mode, 0);
}

TEST_F (BrowserFixture, TheInfoLineShowsOnlyThePartsTheFolderHas)
{
    writePreset ("Versioned", "One");
    // When the version is present but the author is empty, the line shows only the version and the
    // preset count.
    presets().getChildFile ("Versioned/pack.json").replaceWithText ("{\"version\": \"2.0\", \"author\": \"\"}");
    presets().getChildFile ("Odd").createDirectory();
    // A pack.json that is not a JSON object is ignored, and only the preset count is shown.
    presets().getChildFile ("Odd/pack.json").replaceWithText ("[\"not\", \"an\", \"object\"]");
    presets().getChildFile ("Dated").createDirectory();
    // An imported value alone is shown after the count.
    presets().getChildFile ("Dated/pack.json").replaceWithText ("{\"imported\": \"2026-02-01\"}");
    auto& b = open();

    const struct { const char* folder; juce::String info; } cases[] = {
        { "Versioned", "version 2.0" + dot + "1 preset" },
        { "Odd", "0 presets" },
        { "Dated", "0 presets" + dot + "imported 2026-02-01" },
    };

    for (const auto& c : cases)
    {
        b.selectFolder (c.folder);
        EXPECT_EQ (b.folderBar.infoLine(), c.info) << c.folder;
    }
}

TEST_F (BrowserFixture, TheAuthorAndVersionInTheFolderBarHoldNoHiddenCharacters)
{
    // ch makes a one-character string from a code point.
    const auto ch = [] (juce::juce_wchar c) { return juce::String::charToString (c); };

    // A pack whose author would show "evil" turned round, imported through the browser.
    quarna::test::ScratchFolder scratch;
    const auto pack = scratch.get().getChildFile ("Shared.quarnapack");
    {
        juce::ZipFile::Builder builder;
        const auto now = juce::Time::getCurrentTime();
        // The author and the version each carry a character that the expected info line shows as
        // "-".
        lkv::addTextToZip (builder, "pack.json", "{\"name\": \"Shared\", \"author\": \"" + ch (0x202e) + "evil\", \"version\": \"1.0" + ch (0x2028) + "\"}", now);
        lkv::addTextToZip (builder, "One.quarna", "{\"plugin\": \"Quarna\", \"version\": 2, \"parameters\": {\"decay\": 5}}", now);
        juce::FileOutputStream out (pack);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    // Folder descriptions written before the author and version were checked.
    presets().getChildFile ("Marked").createDirectory();
    // This pack.json is written straight to disk, so the replacement of such characters must
    // happen when the line is shown, not only on import.
    presets().getChildFile ("Marked/pack.json").replaceWithText ("{\"author\": \"Ana" + ch (0x061c) + "\", \"version\": \"" + ch (0x202e) + "2\"}");
    presets().getChildFile ("Blank").createDirectory();
    // An author made only of such characters counts as empty, and the line leaves out the author
    // part.
    presets().getChildFile ("Blank/pack.json").replaceWithText ("{\"author\": \"" + ch (0xa0) + ch (0x200b) + "\"}");

    auto& b = open();
    // The chooser's answer makes the import happen. The test only needs pendingImport to hold a
    // value and the folder the import created.
    b.importWithChooser();
    system.answerLastDialog ({ pack });
    ASSERT_TRUE (b.pendingImport.has_value());

    b.selectFolder ("Shared");
    // Only the start is compared, because the imported value that follows is set at the time of
    // the import.
    EXPECT_TRUE (b.folderBar.infoLine().startsWith ("by -evil" + dot + "version 1.0-" + dot + "1 preset" + dot + "imported "))
        << b.folderBar.infoLine();

    const struct { const char* folder; juce::String info; } cases[] = {
        { "Marked", "by Ana-" + dot + "version -2" + dot + "0 presets" },
        { "Blank", "0 presets" },
    };

    for (const auto& c : cases)
    {
        b.selectFolder (c.folder);
        EXPECT_EQ (b.folderBar.infoLine(), c.info) << c.folder;
    }
}

TEST_F (BrowserFixture, TheFolderBarLaysOutFromTheRight)
{
    writePreset ("Kits", "One");
    auto& b = open();
    b.selectFolder ("Kits");
    auto& bar = b.folderBar;
    // The bar is 527 px wide. Its buttons align to x 517, which leaves a 10-px margin on the
    // right.
    ASSERT_EQ (bar.getBounds(), juce::Rectangle<int> (181, 103, 527, 44));

    // The export button is its text width plus 36 px, right-aligned at 517.
    const int exportWidth = lkv::BrowserTheme::buttonTextWidth ("EXPORT PACK") + 36;
    const int exportX = 517 - exportWidth;
    EXPECT_EQ (bar.exportButton.getBounds(), juce::Rectangle<int> (exportX, 10, exportWidth, 24));
    // Delete is 26 px wide with an 8-px gap before export, so it sits at exportX − 34. Rename is
    // another 26 px to the left, with no gap.
    EXPECT_EQ (bar.deleteButton.getBounds(), juce::Rectangle<int> (exportX - 34, 9, 26, 26));
    EXPECT_EQ (bar.renameButton.getBounds(), juce::Rectangle<int> (exportX - 60, 9, 26, 26));
    // The editor starts at x 14 and ends 8 px before rename. For example, with exportX 417, rename
    // is at 357, and the editor is 335 wide, ending at 349.
    EXPECT_EQ (bar.nameEditor.getBounds(), juce::Rectangle<int> (14, 4, exportX - 60 - 8 - 10 - 4, 24));

    bar.askDelete();
    const int deleteWidth = lkv::BrowserTheme::buttonTextWidth ("DELETE") + 32;
    const int cancelWidth = lkv::BrowserTheme::buttonTextWidth ("CANCEL") + 32;
    // Confirm is right-aligned at 517. Cancel ends at 511 − deleteWidth, which leaves a 6-px gap
    // between the two buttons.
    EXPECT_EQ (bar.confirmButton.getBounds(), juce::Rectangle<int> (517 - deleteWidth, 10, deleteWidth, 24));
    EXPECT_EQ (bar.cancelButton.getBounds(), juce::Rectangle<int> (511 - deleteWidth - cancelWidth, 10, cancelWidth, 24));
}
