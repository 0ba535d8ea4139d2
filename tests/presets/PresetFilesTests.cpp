// User preset files and folders: names, save, load, rename, copy, move, delete, folders,
// legacy XML conversion, and writes that fail without losing the old file.

#include "PresetFilesFixture.h"

#include "support/BrokenTrash.h"
#include "support/FileSizeLimit.h"
#include "support/TestHome.h"

using quarna::test::BrokenTrash;
using quarna::test::PresetFilesFixture;
using quarna::test::listTree;

namespace
{
// Where a deleted item is expected to land: the trash keeps it under its own name in a "files"
// subfolder, and the delete tests also look for a matching record under "info", the layout of a
// freedesktop-style trash.
juce::File trashed (const juce::String& name)
{
    return platform::trashFolder().getChildFile ("files").getChildFile (name);
}

} // namespace

// Runs sanitisePresetName over a table. Characters a file name cannot hold, control characters and
// the listed bidirectional and separator characters become "-". Dots and blanks of any kind are
// trimmed from both ends, and a name with nothing left becomes the fallback. For example, " .Hall:
// Big. " loses its leading space and dot, its colon turns into "-" and the trailing ". " goes,
// giving "Hall- Big". Joiners inside a word are kept, as the Persian and emoji rows show.
TEST (PresetNames, SanitisesAndNumbers)
{
    // Both columns are raw UTF-8 bytes. Each is turned into a string with fromUTF8 at the
    // comparison, so input and expected text are decoded the same way.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { " .Hall: Big. ", "Hall- Big" },
        { "a/b\\c*d?e\"f<g>h|i", "a-b-c-d-e-f-g-h-i" },
        { "tab\there\nline", "tab-here-line" },
        { "...", "fallback" },
        { "   ", "fallback" },
        { "..Hall", "Hall" },
        { "Hall . .", "Hall" },
        { "K\xc3\xa4the", "K\xc3\xa4the" },
        { "\xe2\x80\xae" "evil", "-evil" },                              // U+202E
        { "Hall\xe2\x81\xa6" " x\xe2\x81\xa9", "Hall- x-" },           // U+2066, U+2069
        { "\xe2\x80\x8f" "Left\xe2\x80\x8e", "-Left-" },               // U+200F, U+200E
        { "\xd8\x9c" "Arabic", "-Arabic" },                                // U+061C
        { "Two\xe2\x80\xa8" "lines\xe2\x80\xa9", "Two-lines-" },        // U+2028, U+2029
        { "\xc2\xa0", "fallback" },                                        // U+00A0 alone
        { "\xe2\x80\x8b\xe3\x85\xa4 \xef\xbb\xbf", "fallback" },          // U+200B, U+3164, U+FEFF
        { "\xc2\xa0\xe3\x80\x80Hall\xe2\x80\xaf.\xc2\xa0", "Hall" },       // U+00A0, U+3000, U+202F
        { "Zero\xe2\x80\x8bwidth", "Zero\xe2\x80\x8bwidth" },              // kept inside
        { "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85",
          "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85" },    // Persian, U+200C
        { "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7" }, // U+200D
    };

    // Streaming c.in after the check puts the raw input into any failure message, which names the
    // row that broke.
    for (const auto& c : cases)
        EXPECT_EQ (lkv::sanitisePresetName (juce::String::fromUTF8 (c.in), "fallback"), juce::String::fromUTF8 (c.out)) << c.in;

    // A name of 150 letters comes back as its first 100, the length sanitisePresetName cuts to.
    const auto long150 = juce::String::repeatedString ("a", 150);
    EXPECT_EQ (lkv::sanitisePresetName (long150, "x"), long150.substring (0, 100));

    // The 100th character is a dot: the cut name ends in "." and is no valid name.
    const auto dotAt100 = juce::String::repeatedString ("a", 99) + "." + juce::String::repeatedString ("b", 50);
    // The result is the fallback, not the 99 letters before the dot: the name is not trimmed a
    // second time after the cut.
    EXPECT_EQ (lkv::sanitisePresetName (dotAt100, "x"), "x");

    // numberedName leaves the name as it is for 0 and 1 and adds " (n)" from 2 on, so "Hall" with
    // 2 gives "Hall (2)".
    EXPECT_EQ (lkv::numberedName ("Hall", 1), "Hall");
    EXPECT_EQ (lkv::numberedName ("Hall", 0), "Hall");
    EXPECT_EQ (lkv::numberedName ("Hall", 2), "Hall (2)");
}

// saveAs writes the current parameter values as JSON with CR LF line ends, makes the file the
// current preset and clears the changed flag. Loading the file back restores the values and takes
// the preset name from the file name.
TEST_F (PresetFilesFixture, SavesFilesInTheTextFormWithCrLf)
{
    processor.set ("decay", 2.5f);
    // freeze is the parameter the fixture hands to the manager in its own list. The expected file
    // below has no freeze entry, although freeze was set here.
    processor.set ("freeze", 1.0f);
    // mix is locked, yet the file below still lists it, so a lock does not keep a parameter out of
    // a saved file.
    manager->setLocked ("mix", true);

    // "User" is the browser's name for the presets folder itself, so the file lands at its top
    // level rather than in a subfolder.
    const auto file = manager->saveAs ("Hall", "User");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file, presets().getChildFile ("Hall.quarna"));
    EXPECT_EQ (manager->getCurrentName(), "Hall");
    // dirty is read with load(); saving as a new preset leaves nothing unsaved.
    EXPECT_FALSE (manager->dirty.load());

    // The comparison uses raw bytes, so each CR LF pair, the two-space indent, the "version" field
    // and the order of the parameters are all checked exactly.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString().toStdString(),
               "{\r\n"
               "  \"plugin\": \"Quarna\",\r\n"
               "  \"version\": 2,\r\n"
               "  \"parameters\": {\r\n"
               "    \"decay\": 2.5,\r\n"
               "    \"size\": 0.674,\r\n"
               "    \"gain\": 0,\r\n"
               "    \"mode\": 0,\r\n"
               "    \"mix\": 0.32\r\n"
               "  }\r\n"
               "}\r\n");

    // Loading brings the values back and names the preset after the file.
    processor.set ("decay", 9.0f);
    // The name is changed first, so "Hall" after the load can only come from the file name.
    manager->setCurrentName ("Other");
    ASSERT_TRUE (manager->loadPresetFile (file));
    EXPECT_FLOAT_EQ (processor.value ("decay"), 2.5f);
    EXPECT_EQ (manager->getCurrentName(), "Hall");
    EXPECT_EQ (manager->findPresetFile ("Hall"), file);
    // Names are exact, and a name no listed file has gives no file, not a path to one.
    EXPECT_EQ (manager->findPresetFile ("hall"), juce::File());
    EXPECT_EQ (manager->findPresetFile ("Room"), juce::File());
    // folderNameOf gives "User" for a file at the top of the presets folder.
    EXPECT_EQ (manager->folderNameOf (file), "User");
}

// saveAs returns an empty File for a refused name or folder. A preset name counts as taken in any
// letter case, in any folder and by a factory preset, while folder names must match exactly.
TEST_F (PresetFilesFixture, SaveAsRefusesTakenAndInvalidNames)
{
    ASSERT_TRUE (manager->saveAs ("Hall", "User").existsAsFile());
    ASSERT_TRUE (manager->createFolder ("Mine").isDirectory());

    // "hall" and "HALL" clash with the top-level Hall although the target is Mine, and "big hall"
    // clashes with the factory preset Big Hall. The rest are empty or blank, start or end with a
    // dot or a space, or hold a separator, a colon, a tab or a question mark.
    for (const auto* name : { "hall", "HALL", "big hall", "", " ", ".Hall", "Hall.", "Hall ", "a/b", "a:b", "a\tb", "q?" })
        EXPECT_EQ (manager->saveAs (name, "Mine"), juce::File()) << name;

    // A folder that does not exist and "user" in the wrong case are both refused, because the
    // folder argument is matched exactly.
    EXPECT_EQ (manager->saveAs ("New", "Missing"), juce::File());
    EXPECT_EQ (manager->saveAs ("New", "user"), juce::File());

    // Outer spaces are trimmed before saving, so "  Spaced  " becomes Mine/Spaced.quarna.
    const auto trimmed = manager->saveAs ("  Spaced  ", "Mine");
    EXPECT_EQ (trimmed, presets().getChildFile ("Mine/Spaced.quarna"));
    EXPECT_EQ (manager->folderNameOf (trimmed), "Mine");
    // uniquePresetName adds a number only when the name is taken. Hall exists, so it gives "Hall
    // (2)"; Fresh is free and comes back unchanged.
    EXPECT_EQ (manager->uniquePresetName ("Hall"), "Hall (2)");
    EXPECT_EQ (manager->uniquePresetName ("Fresh"), "Fresh");
}

// A failed savePresetToFile over an existing file must fail as a whole. The file keeps its old
// bytes, the current name stays, and no temporary file is left.
TEST_F (PresetFilesFixture, FailedSaveKeepsTheOldFile)
{
    const auto file = userPreset ("User", "Hall", 3.0f);
    const auto before = file.loadFileAsString();
    // The current name differs from the file name, so a failed save that still renamed the preset
    // to Hall would show.
    manager->setCurrentName ("Other");
    processor.set ("decay", 7.0f);

    {
        // The limit object is scoped to these braces, so it is gone before the file is read back
        // below.
        quarna::test::FileSizeLimit limit (20);
        EXPECT_FALSE (manager->savePresetToFile (file));
    }

    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (manager->getCurrentName(), "Other");
    // listTree includes hidden entries, so a dot-named temporary file would appear beside
    // Hall.quarna.
    EXPECT_EQ (listTree (presets()).joinIntoString ("|"), "Hall.quarna"); // no temporary file left
}

// Two files are padded with spaces around presetFileByteLimit. The one of exactly that many bytes
// loads, and the one a byte longer is refused without touching the current name. Deep nesting, a
// missing file and a folder are refused too.
TEST_F (PresetFilesFixture, ReadsFilesUpToOneMebibyte)
{
    const auto body = presetText (5.0f);
    // presetText is plain ASCII, so its length in characters equals its length in bytes, and the
    // padding is the limit minus that length. The assertion below checks the resulting size.
    const auto exact = writePreset (presets().getChildFile ("Exact.quarna"),
                                    body + juce::String::repeatedString (" ", (int) lkv::presetFileByteLimit - body.length()));
    const auto over = writePreset (presets().getChildFile ("Over.quarna"),
                                   body + juce::String::repeatedString (" ", (int) lkv::presetFileByteLimit + 1 - body.length()));
    ASSERT_EQ (exact.getSize(), lkv::presetFileByteLimit);

    EXPECT_TRUE (manager->loadPresetFile (exact));
    EXPECT_EQ (manager->getCurrentName(), "Exact");
    // The refused file leaves the current name at "Exact", so a failed load changes nothing.
    EXPECT_FALSE (manager->loadPresetFile (over));
    EXPECT_EQ (manager->getCurrentName(), "Exact");

    // 100000 opening brackets with no closing ones sit inside an otherwise valid preset; loading
    // it must return false.
    const auto deep = writePreset (presets().getChildFile ("Deep.quarna"),
                                   "{\"plugin\": \"Quarna\", \"parameters\": {}, \"x\": " + juce::String::repeatedString ("[", 100000) + "}");
    EXPECT_FALSE (manager->loadPresetFile (deep));
    // Neither a name with no file behind it nor the presets folder itself loads.
    EXPECT_FALSE (manager->loadPresetFile (presets().getChildFile ("Missing.quarna")));
    EXPECT_FALSE (manager->loadPresetFile (presets()));
}

// Renaming the loaded, changed preset moves its favourite star to the new name, updates the
// current name and keeps the changed flag. Taken and invalid names are refused and leave the file
// in place.
TEST_F (PresetFilesFixture, RenamesPresetsKeepingStarsAndChanges)
{
    const auto file = userPreset ("User", "hall");
    userPreset ("Mine", "Plate");
    // Favourites are kept by preset name, which is why the star must follow the rename below.
    manager->setFavourite ("hall", true);
    ASSERT_TRUE (manager->loadPresetFile (file));
    processor.set ("decay", 8.0f);
    // Changing decay after loading marks the preset changed, and the rename must keep that.
    ASSERT_TRUE (manager->dirty.load());

    // Letter case alone.
    const auto renamed = manager->renamePreset (file, "Hall");
    // A change of letter case alone is carried out, and no file of the old spelling is left.
    ASSERT_EQ (renamed, presets().getChildFile ("Hall.quarna"));
    EXPECT_TRUE (renamed.existsAsFile());
    EXPECT_FALSE (presets().getChildFile ("hall.quarna").exists());
    EXPECT_EQ (manager->getCurrentName(), "Hall");
    EXPECT_TRUE (manager->dirty.load());
    EXPECT_TRUE (manager->isFavourite ("Hall"));
    EXPECT_FALSE (manager->isFavourite ("hall"));

    // The same name changes nothing.
    EXPECT_EQ (manager->renamePreset (renamed, "Hall"), renamed);

    // Taken names, in any case and in any folder, and invalid names are refused.
    for (const auto* name : { "plate", "Big Hall", "SMALL ROOM", "", "a|b", ".x" })
    {
        // "plate" is taken by Mine/Plate in another case, and "Big Hall" and "SMALL ROOM" are
        // taken by factory presets. Each refusal must leave the source file where it was.
        EXPECT_EQ (manager->renamePreset (renamed, name), juce::File()) << name;
        EXPECT_TRUE (renamed.existsAsFile());
    }

    // Outer spaces are trimmed here too, giving Cathedral.quarna, and the current name follows.
    const auto again = manager->renamePreset (renamed, "  Cathedral ");
    EXPECT_EQ (again, presets().getChildFile ("Cathedral.quarna"));
    EXPECT_EQ (manager->getCurrentName(), "Cathedral");
    // A source file that does not exist gives an empty File.
    EXPECT_EQ (manager->renamePreset (presets().getChildFile ("Missing.quarna"), "New"), juce::File());

    // The whole tree, hidden entries included, holds only the two presets and the Mine folder, so
    // nothing is left over from the renames.
    EXPECT_EQ (listTree (presets()).joinIntoString ("|"), "Cathedral.quarna|Mine|Mine/Plate.quarna");
}

// A case-only rename onto a name another file already has is refused, and neither file may be
// replaced.
TEST_F (PresetFilesFixture, CaseOnlyRenameNeverReplacesAnotherFile)
{
    // On a case-sensitive file system "Hall.quarna" can stand beside "hall.quarna".
    const auto lower = writePreset (presets().getChildFile ("hall.quarna"), presetText (1.0f));
    const auto upper = writePreset (presets().getChildFile ("Hall.quarna"), presetText (2.0f));

    // Here the target path is taken by the file written just above, so renamePreset returns an
    // empty File.
    EXPECT_EQ (manager->renamePreset (lower, "Hall"), juce::File());
    EXPECT_EQ (lower.loadFileAsString(), presetText (1.0f));
    EXPECT_EQ (upper.loadFileAsString(), presetText (2.0f));
    // Exactly two entries remain: nothing was moved aside or left under a hidden name.
    EXPECT_EQ (listTree (presets()).size(), 2);
}

// duplicatePreset copies the file's bytes to the next free name in the form "<name> copy", then
// "<name> copy 2", "copy 3" and so on, without changing the current preset. This differs from the
// " (n)" form of uniquePresetName.
TEST_F (PresetFilesFixture, DuplicatesWithCopyNames)
{
    const auto file = userPreset ("User", "Hall");
    const auto first = manager->duplicatePreset (file);
    const auto second = manager->duplicatePreset (file);
    const auto third = manager->duplicatePreset (file);

    EXPECT_EQ (first.getFileName(), "Hall copy.quarna");
    EXPECT_EQ (second.getFileName(), "Hall copy 2.quarna");
    EXPECT_EQ (third.getFileName(), "Hall copy 3.quarna");
    EXPECT_EQ (first.loadFileAsString(), file.loadFileAsString());
    EXPECT_EQ (manager->getCurrentName(), "Hall");

    // Something in the way of the next name is skipped, never replaced.
    presets().getChildFile ("Hall copy 4.quarna").createDirectory();
    // The directory at "Hall copy 4.quarna" holds that name, so the copy goes on to 5 and the
    // directory is left as it is.
    EXPECT_EQ (manager->duplicatePreset (file).getFileName(), "Hall copy 5.quarna");
    EXPECT_TRUE (presets().getChildFile ("Hall copy 4.quarna").isDirectory());
    // A folder is no preset, so duplicating one gives an empty File.
    EXPECT_EQ (manager->duplicatePreset (presets()), juce::File());
}

// moveToFolder returns the new path or an empty File. It never replaces a file in the target,
// refuses folders that do not exist, and only moves files that lie in the user folders.
TEST_F (PresetFilesFixture, MovesWithoutReplacing)
{
    const auto file = userPreset ("User", "Hall", 3.0f);
    ASSERT_TRUE (manager->createFolder ("Mine").isDirectory());
    ASSERT_TRUE (manager->createFolder ("Other").isDirectory());

    const auto moved = manager->moveToFolder (file, "Mine");
    EXPECT_EQ (moved, presets().getChildFile ("Mine/Hall.quarna"));
    EXPECT_FALSE (file.exists());
    // Moving into the folder the file is already in returns the same path.
    EXPECT_EQ (manager->moveToFolder (moved, "Mine"), moved);

    // A file of the same name in the target folder stops the move; both stay as they were.
    const auto clash = writePreset (presets().getChildFile ("Other/Hall.quarna"), presetText (9.0f));
    const auto before = moved.loadFileAsString();
    // With Other/Hall.quarna in the way the move fails, and both files keep their text.
    EXPECT_EQ (manager->moveToFolder (moved, "Other"), juce::File());
    EXPECT_EQ (moved.loadFileAsString(), before);
    EXPECT_EQ (clash.loadFileAsString(), presetText (9.0f));

    EXPECT_EQ (manager->moveToFolder (moved, "Missing"), juce::File());
    // Neither Missing nor Favourites exists as a folder here, so both targets are refused.
    EXPECT_EQ (manager->moveToFolder (moved, "Favourites"), juce::File());

    // Files outside the user folders are not moved.
    quarna::test::ScratchFolder scratch;
    const auto outside = writePreset (scratch.get().getChildFile ("Loose.quarna"), presetText (1.0f));
    // A file outside the user folders is refused and stays where it was.
    EXPECT_EQ (manager->moveToFolder (outside, "Mine"), juce::File());
    EXPECT_TRUE (outside.existsAsFile());
}

// isUserPresetFile compares folder paths exactly. A path spelled with a "/./" step still counts,
// but a sibling folder whose name differs only in case does not, and neither does a hidden
// subfolder of the presets folder.
TEST_F (PresetFilesFixture, ComparesFolderPathsExactly)
{
    const auto file = userPreset ("User", "Hall");
    EXPECT_TRUE (manager->isUserPresetFile (file));
    EXPECT_TRUE (manager->isUserPresetFile (juce::File (presets().getFullPathName() + "/./Hall.quarna")));

    // A folder whose path differs only in letter case is another folder here.
    const auto lookalike = presets().getSiblingFile ("presets");
    lookalike.createDirectory();
    const auto other = writePreset (lookalike.getChildFile ("Hall.quarna"), presetText (1.0f));
    EXPECT_FALSE (manager->isUserPresetFile (other));
    // For a file outside the user folders, folderNameOf still gives the name of its parent folder,
    // here "presets", and delete refuses the file.
    EXPECT_EQ (manager->folderNameOf (other), "presets");
    EXPECT_FALSE (manager->deletePresetFile (other));
    EXPECT_TRUE (other.existsAsFile());

    // A preset inside a folder that is not listed as a user folder.
    const auto hidden = writePreset (presets().getChildFile (".hidden/Hall.quarna"), presetText (1.0f));
    // .hidden is not listed as a user folder, so a preset inside it is no user preset file.
    EXPECT_FALSE (manager->isUserPresetFile (hidden));
}

// Deleting moves the file into the trash with its info record and takes its star away. Because it
// was the loaded preset's file, the delete also marks the preset changed while keeping its name.
TEST_F (PresetFilesFixture, DeletesToTheTrash)
{
    const auto file = userPreset ("User", "Hall");
    manager->setFavourite ("Hall", true);
    ASSERT_TRUE (manager->loadPresetFile (file));
    // The preset was just loaded, so it starts unchanged, and the true flag below comes from the
    // delete alone.
    ASSERT_FALSE (manager->dirty.load());

    EXPECT_TRUE (manager->deletePresetFile (file));
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (trashed ("Hall.quarna").existsAsFile());
    EXPECT_TRUE (platform::trashFolder().getChildFile ("info/Hall.quarna.trashinfo").existsAsFile());
    EXPECT_FALSE (manager->isFavourite ("Hall"));
    EXPECT_TRUE (manager->dirty.load());
    EXPECT_EQ (manager->getCurrentName(), "Hall");

    // A second delete of the same path finds nothing, and the presets folder itself is never
    // deleted this way.
    EXPECT_FALSE (manager->deletePresetFile (file));
    EXPECT_FALSE (manager->deletePresetFile (presets()));
}

// With BrokenTrash in scope, deletePresetFile returns false and changes nothing: the file, the
// star and the changed flag stay. Passing true as the second argument deletes the file without
// going through the trash.
TEST_F (PresetFilesFixture, DeleteReportsAMissingTrashInsteadOfDeleting)
{
    const auto file = userPreset ("User", "Hall");
    manager->setFavourite ("Hall", true);
    // Naming the preset Hall makes the file the current preset's, so a delete would have marked it
    // changed; the false flag below shows nothing happened.
    manager->setCurrentName ("Hall");

    {
        BrokenTrash broken;
        EXPECT_FALSE (manager->deletePresetFile (file));
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_TRUE (manager->isFavourite ("Hall"));
        EXPECT_FALSE (manager->dirty.load());

        // Only when asked for does it delete for good.
        EXPECT_TRUE (manager->deletePresetFile (file, true));
        EXPECT_FALSE (file.exists());
    }
}

// Folder names are refused when they clash with "User" in any case, with the browser entries All
// and favourites, or with the factory categories Halls and Rooms in another case. Empty names, a
// leading dot, a separator and a trailing dot are refused as well.
TEST_F (PresetFilesFixture, ManagesFolders)
{
    for (const auto* name : { "User", "user", "All", "favourites", "halls", "Rooms", "", ".x", "a/b", "x." })
        EXPECT_EQ (manager->createFolder (name), juce::File()) << name;

    // Outer spaces are trimmed, so " Mine " makes the folder Mine.
    const auto folder = manager->createFolder (" Mine ");
    ASSERT_EQ (folder, presets().getChildFile ("Mine"));
    EXPECT_EQ (manager->createFolder ("mine"), juce::File());
    // folderFor maps "User" to the presets folder and a subfolder name to its path. It gives
    // nothing for All, since no folder has that name here.
    EXPECT_EQ (manager->folderFor ("User"), presets());
    EXPECT_EQ (manager->folderFor ("Mine"), folder);
    EXPECT_EQ (manager->folderFor ("All"), juce::File());
    // Mine is taken, so the next free folder name is "Mine (2)".
    EXPECT_EQ (manager->uniqueFolderName ("Mine"), "Mine (2)");

    // A file in the presets folder blocks the name too.
    writePreset (presets().getChildFile ("Notes"), "x");
    // Notes is a file, not a folder, yet its name is not free.
    EXPECT_FALSE (manager->isFolderNameFree ("Notes"));

    // Rename: letter case alone, refusals, and "User" stays.
    const auto renamed = manager->renameFolder ("Mine", "MINE");
    ASSERT_EQ (renamed, presets().getChildFile ("MINE"));
    EXPECT_TRUE (renamed.isDirectory());
    ASSERT_TRUE (manager->createFolder ("Other").isDirectory());
    // "other" clashes with Other in another case, Favourites is reserved, and User cannot be
    // renamed. Renaming a folder to its own name returns the folder unchanged.
    EXPECT_EQ (manager->renameFolder ("MINE", "other"), juce::File());
    EXPECT_EQ (manager->renameFolder ("MINE", "Favourites"), juce::File());
    EXPECT_EQ (manager->renameFolder ("User", "Mine"), juce::File());
    EXPECT_EQ (manager->renameFolder ("MINE", "MINE"), renamed);
    // Only real subfolders are listed, so neither the top-level User entry nor the Notes file
    // appears.
    EXPECT_EQ (manager->getUserFolders().joinIntoString ("|"), "MINE|Other");

    // Delete: the folder goes to the trash, its presets lose their stars.
    const auto inside = userPreset ("MINE", "Plate");
    manager->setFavourite ("Plate", true);
    manager->setCurrentName ("Plate");

    EXPECT_FALSE (manager->deleteFolder ("User"));
    EXPECT_FALSE (manager->deleteFolder ("Missing"));
    // The folder goes to the trash whole, with its preset under MINE/Plate.quarna. The star goes,
    // and since the current preset's file went with it, the preset is marked changed.
    EXPECT_TRUE (manager->deleteFolder ("MINE"));
    EXPECT_FALSE (renamed.exists());
    EXPECT_TRUE (trashed ("MINE/Plate.quarna").existsAsFile());
    EXPECT_FALSE (manager->isFavourite ("Plate"));
    EXPECT_TRUE (manager->dirty.load());
    // No ".renaming-" entry is left from the folder renames above.
    EXPECT_FALSE (listTree (presets()).joinIntoString ("|").contains (".renaming-"));
}

// With the trash broken for the rest of the test, deleteFolder fails and leaves the folder, its
// preset and its star alone.
TEST_F (PresetFilesFixture, DeleteFolderKeepsItWhenTheTrashIsMissing)
{
    userPreset ("Mine", "Plate");
    manager->setFavourite ("Plate", true);

    BrokenTrash broken;
    EXPECT_FALSE (manager->deleteFolder ("Mine"));
    EXPECT_TRUE (presets().getChildFile ("Mine/Plate.quarna").existsAsFile());
    EXPECT_TRUE (manager->isFavourite ("Plate"));
}

// makeManager builds a new manager whose constructor converts XML presets at the top of the
// presets folder into .quarna files and moves each converted original into ".xml-backup". Files
// that would clash, are not presets or sit in subfolders are left alone.
TEST_F (PresetFilesFixture, ConvertsLegacyXmlPresets)
{
    // pluginName is "Pendrel", one of the older names the fixture registers as aliases of Quarna,
    // and the file is converted.
    const auto xml = writePreset (presets().getChildFile ("Hall.xml"),
                                  "<?xml version=\"1.0\"?>\n<QuarnaState pluginName=\"Pendrel\"><PARAM id=\"decay\" value=\"6.5\"/></QuarnaState>");
    // Plate.quarna already exists, so Plate.xml must not be converted over it, and both stay as
    // they are.
    const auto blocked = writePreset (presets().getChildFile ("Plate.xml"), "<QuarnaState><PARAM id=\"decay\" value=\"2\"/></QuarnaState>");
    const auto existing = writePreset (presets().getChildFile ("Plate.quarna"), presetText (1.0f));
    // A root element other than QuarnaState is not taken as a preset.
    const auto foreign = writePreset (presets().getChildFile ("Notes.xml"), "<Other/>");
    // This file sits inside a subfolder; the results below show that conversion stays at the top
    // level.
    const auto inFolder = writePreset (presets().getChildFile ("Mine/Deep.xml"), "<QuarnaState/>");

    makeManager();

    EXPECT_FALSE (xml.exists());
    EXPECT_TRUE (presets().getChildFile (".xml-backup/Hall.xml").existsAsFile());
    // The converted file holds only the parameter the XML had, in the same CR LF text form as a
    // saved preset.
    EXPECT_EQ (presets().getChildFile ("Hall.quarna").loadFileAsString(),
               "{\r\n  \"plugin\": \"Quarna\",\r\n  \"version\": 2,\r\n  \"parameters\": {\r\n    \"decay\": 6.5\r\n  }\r\n}\r\n");

    EXPECT_TRUE (blocked.existsAsFile());
    EXPECT_EQ (existing.loadFileAsString(), presetText (1.0f));
    EXPECT_TRUE (foreign.existsAsFile());
    EXPECT_TRUE (inFolder.existsAsFile());
    EXPECT_FALSE (presets().getChildFile ("Mine/Deep.quarna").exists());
}

TEST_F (PresetFilesFixture, XmlConversionKeepsEveryOriginal)
{
    // An earlier backup of the same name is kept; the new one takes a free name.
    writePreset (presets().getChildFile (".xml-backup/Hall.xml"), "older backup");
    writePreset (presets().getChildFile ("Hall.xml"), "<QuarnaState><PARAM id=\"decay\" value=\"6\"/></QuarnaState>");

    // Hall.xml here has no pluginName attribute and is still converted.
    makeManager();
    EXPECT_EQ (presets().getChildFile (".xml-backup/Hall.xml").loadFileAsString(), "older backup");
    EXPECT_TRUE (presets().getChildFile (".xml-backup/Hall (2).xml").existsAsFile());
    EXPECT_TRUE (presets().getChildFile ("Hall.quarna").existsAsFile());

    // When the backup folder cannot be made, the original stays where it is.
    presets().getChildFile (".xml-backup").deleteRecursively();
    // A plain file stands where the backup folder should be, so the folder cannot be made.
    writePreset (presets().getChildFile (".xml-backup"), "a file in the folder's place");
    const auto plate = writePreset (presets().getChildFile ("Plate.xml"), "<QuarnaState><PARAM id=\"decay\" value=\"2\"/></QuarnaState>");

    makeManager();
    // The .quarna file is still written, but with no backup folder the XML original stays in
    // place.
    EXPECT_TRUE (presets().getChildFile ("Plate.quarna").existsAsFile());
    EXPECT_TRUE (plate.existsAsFile());

    // Converted once: the next start leaves both alone.
    makeManager();
    // Plate.quarna exists from the previous start, so Plate.xml is not converted again and stays
    // where it is.
    EXPECT_TRUE (plate.existsAsFile());
}

//==============================================================================
TEST_F (PresetFilesFixture, TheLoadedFileIsTheOneLoadedWhenAnotherFolderHoldsTheSameName)
{
    // Copies made in a file manager: the same name in two folders.
    const auto userPad = writePreset (presets().getChildFile ("Pad.quarna"), presetText (2.0f));
    // Three Pad presets exist, in the presets folder, in Zed and in Other. Loading Zed's makes the
    // manager remember the file by its folder, not only by its name.
    const auto zedPad = writePreset (presets().getChildFile ("Zed/Pad.quarna"), presetText (7.0f));
    const auto otherPad = writePreset (presets().getChildFile ("Other/Pad.quarna"), presetText (5.0f));
    ASSERT_TRUE (manager->loadPresetFile (zedPad));

    // getLoadedFolder gives an optional string, which here holds "Zed".
    EXPECT_EQ (manager->getLoadedFolder(), juce::String ("Zed"));
    EXPECT_EQ (manager->getLoadedFile(), zedPad);
    // isLoadedFile compares the file itself, so the top-level Pad of the same name is not the
    // loaded one.
    EXPECT_TRUE (manager->isLoadedFile (zedPad));
    EXPECT_FALSE (manager->isLoadedFile (userPad));

    // What happens to a namesake leaves the loaded preset alone: its name, its changed flag.
    const auto renamed = manager->renamePreset (userPad, "Pad Two");
    // Renaming the top-level namesake succeeds without touching the loaded preset's name.
    ASSERT_NE (renamed, juce::File());
    EXPECT_EQ (manager->getCurrentName(), "Pad");
    ASSERT_TRUE (manager->deletePresetFile (renamed));
    ASSERT_TRUE (manager->deleteFolder ("Other"));
    EXPECT_FALSE (manager->dirty.load()) << "another preset's file went, not the loaded one's";
    EXPECT_EQ (manager->getLoadedFile(), zedPad);

    // Moves and folder renames take the loaded file along.
    ASSERT_TRUE (manager->createFolder ("Kits").isDirectory());
    // Moving the loaded file, and then renaming its folder, updates the loaded file to the new
    // path each time.
    const auto moved = manager->moveToFolder (zedPad, "Kits");
    ASSERT_NE (moved, juce::File());
    EXPECT_EQ (manager->getLoadedFile(), moved);
    ASSERT_NE (manager->renameFolder ("Kits", "Kit Room"), juce::File());
    EXPECT_EQ (manager->getLoadedFile(), presets().getChildFile ("Kit Room/Pad.quarna"));

    // Renaming the loaded file renames the loaded preset, keeping its changed flag.
    processor.set ("decay", 9.0f);
    // Renaming the loaded file through its path renames the current preset and keeps the change
    // made just before.
    const auto lead = manager->renamePreset (manager->getLoadedFile(), "Lead");
    EXPECT_EQ (manager->getCurrentName(), "Lead");
    EXPECT_EQ (manager->getLoadedFile(), lead);
    EXPECT_TRUE (manager->dirty.load());

    // Saving elsewhere makes that file the loaded one; deleting it marks the preset changed.
    const auto saved = manager->saveAs ("Keep", "User");
    EXPECT_EQ (manager->getLoadedFile(), saved);
    EXPECT_EQ (manager->getLoadedFolder(), juce::String ("User"));
    ASSERT_TRUE (manager->deletePresetFile (saved));
    EXPECT_TRUE (manager->dirty.load());
    EXPECT_EQ (manager->getLoadedFile(), juce::File()) << "never another file in its place";
    EXPECT_EQ (manager->getLoadedFolder(), juce::String ("User"));
}

// When only a name is known, with no folder, getLoadedFile falls back to the first file of that
// name in listing order, and isLoadedFile accepts any file of that name. A factory preset of the
// same name takes precedence over the files.
TEST_F (PresetFilesFixture, APresetKnownByNameAloneFallsBackToTheFirstFileOfThatName)
{
    // The top-level Pad is listed before Zed/Pad, which decides which one a name alone finds.
    const auto userPad = writePreset (presets().getChildFile ("Pad.quarna"), presetText (2.0f));
    const auto zedPad = writePreset (presets().getChildFile ("Zed/Pad.quarna"), presetText (7.0f));
    const auto zedOnly = writePreset (presets().getChildFile ("Zed/Only.quarna"), presetText (5.0f));
    writePreset (presets().getChildFile ("Big Hall.quarna"), presetText (3.0f));

    // The lookup by name: the first listed file, in a user folder too.
    EXPECT_EQ (manager->findPresetFile ("Pad"), userPad);
    // Only exists in Zed alone and is still found there; the lowercase lookup fails because names
    // keep their letter case.
    EXPECT_EQ (manager->findPresetFile ("Only"), zedOnly);
    EXPECT_EQ (manager->findPresetFile ("only"), juce::File());

    manager->setCurrentName ("Pad");
    // setCurrentName sets no folder, so the optional is empty rather than holding an empty string.
    EXPECT_FALSE (manager->getLoadedFolder().has_value());
    EXPECT_EQ (manager->getLoadedFile(), userPad);
    EXPECT_TRUE (manager->isLoadedFile (userPad) && manager->isLoadedFile (zedPad)) << "by name, as before";

    manager->setCurrentName ("Big Hall");
    // Big Hall is also a factory preset in the test bank, so no file counts as the loaded one.
    EXPECT_EQ (manager->getLoadedFile(), juce::File()) << "a factory preset of that name wins";

    // Index 1 of the bank is Big Hall. A factory preset sets the folder to an empty string, which
    // names no file.
    manager->loadFactoryPreset (1);
    EXPECT_EQ (manager->getLoadedFolder(), juce::String());
    EXPECT_EQ (manager->getLoadedFile(), juce::File());

    // A file from outside the presets folder is no user file either.
    quarna::test::ScratchFolder scratch;
    // A file loaded from outside the presets folder also leaves an empty folder and no loaded
    // file, and no user file counts as loaded.
    ASSERT_TRUE (manager->loadPresetFile (writePreset (scratch.get().getChildFile ("Pad.quarna"), presetText (4.0f))));
    EXPECT_EQ (manager->getLoadedFolder(), juce::String());
    EXPECT_EQ (manager->getLoadedFile(), juce::File());
    EXPECT_FALSE (manager->isLoadedFile (userPad));
}

// stepPreset moves from the loaded file in listing order, here Pad, Zebra, then Zed/Pad. From the
// top-level Pad, one step gives Zebra and a second gives Zed/Pad; two steps back return to the
// top-level Pad, not to Zed's.
TEST_F (PresetFilesFixture, StepsFromTheLoadedFile)
{
    const auto userPad = writePreset (presets().getChildFile ("Pad.quarna"), presetText (2.0f));
    writePreset (presets().getChildFile ("Zebra.quarna"), presetText (3.0f));
    const auto zedPad = writePreset (presets().getChildFile ("Zed/Pad.quarna"), presetText (7.0f));
    ASSERT_TRUE (manager->loadPresetFile (userPad));

    manager->stepPreset (1);
    EXPECT_EQ (manager->getCurrentName(), "Zebra") << "the file after the loaded Pad, not after the last Pad";
    manager->stepPreset (1);
    EXPECT_EQ (manager->getLoadedFile(), zedPad);
    manager->stepPreset (-1);
    manager->stepPreset (-1);
    EXPECT_EQ (manager->getLoadedFile(), userPad);
}

// writeToState stores the loaded folder as "presetFolder", and restoreFromState reads it back. A
// value no folder could have clears both folder and file, and a folder that is absent keeps its
// name but finds no file. A state without the property leaves no folder at all.
TEST_F (PresetFilesFixture, TheLoadedFolderTravelsWithTheStateAndNamesNothingElse)
{
    const auto zedPad = writePreset (presets().getChildFile ("Zed/Pad.quarna"), presetText (7.0f));
    writePreset (presets().getChildFile ("Pad.quarna"), presetText (2.0f));
    ASSERT_TRUE (manager->loadPresetFile (zedPad));

    juce::ValueTree saved ("QuarnaState");
    manager->writeToState (saved);
    EXPECT_EQ (saved["presetFolder"].toString(), "Zed");

    // A factory preset is loaded first, so finding Zed/Pad again can only come from the restored
    // state.
    manager->loadFactoryPreset (0);
    manager->restoreFromState (saved);
    EXPECT_EQ (manager->getLoadedFile(), zedPad);

    // A folder that no folder could have stands for no file: nothing is ever saved there.
    for (const auto* hostile : { "../..", "/etc", "Zed/..", ".renaming-1", "a\\b", "Zed\n", "" })
    {
        // Each value climbs upward, is absolute, is hidden or a rename leftover, holds a backslash
        // or a line break, or is empty; none may lead to a path.
        saved.setProperty ("presetFolder", hostile, nullptr);
        manager->restoreFromState (saved);
        EXPECT_EQ (manager->getLoadedFolder(), juce::String()) << hostile;
        EXPECT_EQ (manager->getLoadedFile(), juce::File()) << hostile;
    }

    // A folder may be called like the browser's own entries (made outside the program); one
    // that is not there holds no file.
    for (const auto* absent : { "All", "favourites" })
    {
        saved.setProperty ("presetFolder", absent, nullptr);
        manager->restoreFromState (saved);
        // The name comes back as given, but no folder of that name exists, so no file is loaded.
        EXPECT_EQ (manager->getLoadedFolder(), juce::String (absent));
        EXPECT_EQ (manager->getLoadedFile(), juce::File()) << absent;
    }

    // A state without it knows the preset by its name, as before.
    saved.removeProperty ("presetFolder", nullptr);
    manager->restoreFromState (saved);
    // Without the property the folder is empty rather than an empty string, and the next write
    // leaves the property out too.
    EXPECT_FALSE (manager->getLoadedFolder().has_value());
    juce::ValueTree again ("QuarnaState");
    manager->writeToState (again);
    EXPECT_FALSE (again.hasProperty ("presetFolder"));
}

//==============================================================================
TEST_F (PresetFilesFixture, ARenameCutShortGetsItsNameBackWhenTheManagerIsMade)
{
    // Taken exists in Zed and Kits exists at the top, so the restored names below must avoid both.
    writePreset (presets().getChildFile ("Zed/Taken.quarna"), presetText (1.0f));
    presets().getChildFile ("Kits").createDirectory();

    // Leftovers as a rename leaves them when the host dies between its two steps, made by
    // hand, and hidden files that are no such leftover.
    const struct { const char* leftover; const char* restored; } cases[] = {
        { ".renaming-0123abcd-Pad.quarna", "Pad.quarna" },
        { ".renaming-ff-Taken.quarna", "Taken (2).quarna" },        // the name is another folder's now
        { "Zed/.renaming-9-Lead v1.2.quarna", "Zed/Lead v1.2.quarna" },
        { ".renaming-7f3a.quarna", "Recovered preset.quarna" },     // an intermediate name without the old name
        { ".renaming-7f3b-bad|name.quarna", "bad-name.quarna" },
        { ".renaming-xyz-Other.quarna", nullptr },                  // not hex: no leftover of a rename
        { ".renaming-12ab_Other.quarna", nullptr },
        { ".hidden.quarna", nullptr },
    };

    // Every leftover gets the same text, so a restored file is recognised by its content.
    for (const auto& c : cases)
        writePreset (presets().getChildFile (c.leftover), presetText (6.0f));

    // A whole folder, with a preset of its own, and one whose old name is taken.
    writePreset (presets().getChildFile (".renaming-00aa-Voices/Warm.quarna"), presetText (6.0f));
    // The old name "kits" clashes with Kits in another case.
    writePreset (presets().getChildFile (".renaming-00ab-kits/Drum.quarna"), presetText (6.0f));
    // A hidden folder holds a hidden preset of its own, and both come back.
    writePreset (presets().getChildFile (".renaming-00ac-Inner/.renaming-5-Deep.quarna"), presetText (6.0f));

    // The recovery happens in the new manager's constructor.
    makeManager();

    for (const auto& c : cases)
    {
        // A null restored name marks an entry that is no rename leftover and must stay untouched.
        if (c.restored == nullptr)
        {
            EXPECT_TRUE (presets().getChildFile (c.leftover).existsAsFile()) << c.leftover;
            continue;
        }

        EXPECT_FALSE (presets().getChildFile (c.leftover).exists()) << c.leftover;
        EXPECT_EQ (presets().getChildFile (c.restored).loadFileAsString(), presetText (6.0f)) << c.leftover;
    }

    EXPECT_TRUE (presets().getChildFile ("Voices/Warm.quarna").existsAsFile());
    EXPECT_TRUE (presets().getChildFile ("kits (2)/Drum.quarna").existsAsFile()) << "\"Kits\" is there in another case";
    EXPECT_TRUE (presets().getChildFile ("Inner/Deep.quarna").existsAsFile());
    // The restored folders are listed like any others.
    EXPECT_EQ (manager->getUserFolders().joinIntoString ("|"), "Inner|Kits|kits (2)|Voices|Zed");
    // The restored Voices/Warm.quarna is found by its name.
    EXPECT_TRUE (manager->findPresetFile ("Warm").existsAsFile());
}

// renamingName builds the hidden intermediate name for a rename, and parseRenamingName reads the
// old name back out of it. Each name must survive the round trip with and without an extension. A
// name longer than 100 characters keeps its first 100, and dashes or a hex-looking name do not
// confuse the parser.
TEST (PresetRenaming, TheHiddenNameOfARenameGivesBackTheOldName)
{
    // "Long" repeated 40 times is 160 characters, so only its first 100 can be kept.
    const auto longName = juce::String::repeatedString ("Long", 40);

    const struct { juce::String name; juce::String kept; } cases[] = {
        { "Pad", "Pad" },
        { "Lead v1.2", "Lead v1.2" },
        { "a-b-0f", "a-b-0f" },
        { "0123", "0123" },
        { longName, longName.substring (0, 100) },
    };

    for (const auto& c : cases)
    {
        // ".quarna" stands for a preset file and an empty extension for a folder.
        for (const auto* extension : { ".quarna", "" })
        {
            const juce::File intermediate ("/presets/" + lkv::renamingName (c.name, extension));
            EXPECT_TRUE (lkv::isHiddenPresetFile (intermediate)) << c.name;

            juce::String kept;
            // *extension != 0 tells a preset from a folder: a preset's name is parsed without its
            // extension, while a folder's whole name is parsed.
            EXPECT_TRUE (lkv::parseRenamingName (*extension != 0 ? intermediate.getFileNameWithoutExtension()
                                                                 : intermediate.getFileName(), kept)) << c.name;
            EXPECT_EQ (kept, c.kept);
        }
    }

    juce::String kept;
    // A hidden name with no old name in it is still valid and yields an empty name.
    EXPECT_TRUE (lkv::parseRenamingName (".renaming-7f3a", kept));
    EXPECT_TRUE (kept.isEmpty());

    // Refused are no hex digits, non-hex letters, an underscore instead of a dash, 17 hex digits,
    // and names without the prefix.
    for (const auto* other : { ".renaming-", ".renaming-xyz", ".renaming-12ab_Pad", ".renaming-0123456789abcdef0-Pad", "Pad", ".Pad" })
        EXPECT_FALSE (lkv::parseRenamingName (other, kept)) << other;
}

//==============================================================================
namespace
{
/** A name of count CJK characters, three bytes of UTF-8 each. */
juce::String cjkName (int count, int start = 0)
{
    juce::String name;

    // Each character is U+4E00 plus a multiple of 7, below U+10000, so each takes three UTF-8
    // bytes and cjkName (80) is 240 bytes. A different start shifts the run, so names with
    // different starts differ.
    for (int i = 0; i < count; ++i)
        name << juce::String::charToString ((juce::juce_wchar) (0x4e00 + 7 * (start + i)));

    return name;
}

/** Writes a file in place, for names too long for the framework's own temporary file. */
juce::File writeInPlace (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // juce::FileOutputStream writes on at the end of a file that already exists, so deleting first
    // makes the new text replace the old.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk()) << file.getFileName();
    out.writeText (text, false, false, nullptr);
    return file;
}
} // namespace

// nameProblem gives an empty string for a valid name and otherwise one fixed sentence. The checks
// come in an order, so "../notes/target" is reported for its leading dot and " .hidden" for its
// leading space. The byte limit counts the extension: 248 ASCII letters plus the 7 bytes of
// ".quarna" make 255 and pass, while 249 fail; with no extension, 255 pass and 256 fail.
TEST (PresetNames, OneCheckRefusesEveryNameThatCannotBeAFileName)
{
    const juce::String dot ("Names can't start or end with a dot");
    const juce::String characters ("Names can't use \\ / : * ? \" < > | or control characters");
    const juce::String tooLong ("That name is too long");
    const juce::String space ("Names can't start or end with a space");
    const juce::String typeAName ("Type a name");
    // A no-break space counts as a space at either end and as nothing visible on its own.
    const auto nbsp = juce::String::charToString (0xa0);

    const struct { juce::String name; const char* extension; juce::String problem; } cases[] = {
        { "Hall", ".quarna", {} },
        { "", ".quarna", "Type a name" },
        { ".", "", dot },
        { "..", "", dot },
        { "../notes/target", ".quarna", dot },
        { "/home/someone/notes/target", ".quarna", characters },
        { "notes/../../target", "", characters },
        { "..\\..\\target", ".quarna", dot },
        { "a\\b", "", characters },
        { "tab\there", ".quarna", characters },
        { "bell" + juce::String::charToString (0x7f), ".quarna", characters },
        { "c1" + juce::String::charToString (0x85), "", characters },
        // The bidirectional controls, each of them and at either end of the range it ends.
        { juce::String::charToString (0x202e) + "evil", ".quarna", characters },
        { "mark" + juce::String::charToString (0x200e), "", characters },
        { "mark" + juce::String::charToString (0x200f), ".quarna", characters },
        { "embed" + juce::String::charToString (0x202a) + "x", "", characters },
        { "pop" + juce::String::charToString (0x202c) + "x", ".quarna", characters },
        { "isolate" + juce::String::charToString (0x2066) + "x", "", characters },
        { "isolate" + juce::String::charToString (0x2069) + "x", ".quarna", characters },
        // Their neighbours are ordinary characters: a zero-width joiner, a narrow no-break
        // space, a word joiner and an inhibitor of symmetric swapping.
        { "near" + juce::String::charToString (0x200d) + "x", ".quarna", {} },
        { "near" + juce::String::charToString (0x202f) + "x", "", {} },
        { "near" + juce::String::charToString (0x2060) + "x", ".quarna", {} },
        { "near" + juce::String::charToString (0x206a) + "x", "", {} },
        // The Arabic letter mark is a bidirectional control too; the line and paragraph
        // separators are control characters.
        { "mark" + juce::String::charToString (0x061c) + "x", ".quarna", characters },
        { "two" + juce::String::charToString (0x2028) + "lines", "", characters },
        { "two" + juce::String::charToString (0x2029) + "paragraphs", ".quarna", characters },
        // Spaces at either end, of any kind, have a sentence of their own.
        { "Trailing ", "", space },
        { "My name ", ".quarna", space },
        { " My name", ".quarna", space },
        { "My name" + nbsp, "", space },
        { juce::String::charToString (0x3000) + "My name", ".quarna", space },
        { "My name" + juce::String::charToString (0x202f), "", space },
        { " .hidden", "", space },
        // Nothing visible is no name: spaces and invisible characters alone.
        { "   ", ".quarna", typeAName },
        { nbsp, ".quarna", typeAName },
        { nbsp + nbsp + " ", "", typeAName },
        { juce::String::charToString (0x200b), ".quarna", typeAName },
        { juce::String::charToString (0x2060) + juce::String::charToString (0xfeff), "", typeAName },
        { juce::String::charToString (0x180e), ".quarna", typeAName },
        { juce::String::charToString (0x3164), "", typeAName },
        { juce::String::charToString (0x115f) + juce::String::charToString (0x1160) + juce::String::charToString (0xffa0), ".quarna", typeAName },
        { juce::String::charToString (0x2061) + juce::String::charToString (0x034f) + juce::String::charToString (0x00ad), "", typeAName },
        { juce::String::charToString (0x200d) + " " + juce::String::charToString (0x200c), ".quarna", typeAName },
        // Inside a name they stay: a Persian word needs its zero-width non-joiner, an emoji
        // sequence its zero-width joiners, and a Korean name its letters.
        { juce::String::fromUTF8 ("\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85"), ".quarna", {} },
        { juce::String::fromUTF8 ("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 Room"), "", {} },
        { juce::String::fromUTF8 ("\xed\x99\x80"), ".quarna", {} },
        { "Zero" + juce::String::charToString (0x200b) + "width", "", {} },
        { cjkName (80), ".quarna", {} },                                 // 240 + 7 bytes
        { cjkName (83), ".quarna", tooLong },                            // 249 + 7 bytes
        { juce::String::repeatedString ("a", 248), ".quarna", {} },      // exactly 255 bytes
        { juce::String::repeatedString ("a", 249), ".quarna", tooLong },
        { juce::String::repeatedString ("a", 255), "", {} },
        { juce::String::repeatedString ("a", 256), "", tooLong },
        { cjkName (85), "", {} },                                        // 255 bytes
        { cjkName (86), "", tooLong },
    };

    // Streaming the name and extension identifies the failing row.
    for (const auto& c : cases)
        EXPECT_EQ (lkv::nameProblem (c.name, c.extension), c.problem) << c.name << c.extension;
}

// cutToBytes drops whole characters. Ten CJK characters cut to 10 bytes keep three, which is 9
// bytes, because a fourth would need 12. fittedName and fittedNumberedName shorten the base until
// base, suffix and extension fit within maxNameBytes.
TEST (PresetNames, GeneratedNamesGiveUpTheEndOfTheBaseToFit)
{
    // The cut falls between characters, never inside one.
    EXPECT_EQ (lkv::cutToBytes (cjkName (10), 10), cjkName (3));
    EXPECT_EQ (lkv::cutToBytes ("Hall", 10), "Hall");

    // 246 bytes plus " copy" and ".quarna" would be 258; losing one character gives 243 + 5 + 7 =
    // 255.
    const auto base = cjkName (82);                                       // 246 bytes
    const auto copy = lkv::fittedName (base, " copy", ".quarna");
    EXPECT_EQ (copy, cjkName (81) + " copy");
    EXPECT_LE (copy.getNumBytesAsUTF8() + 7, (size_t) lkv::maxNameBytes);

    // " (12)" is also five bytes, so the base loses the same single character. With number 1 no
    // suffix is added and the base is returned whole.
    const auto numbered = lkv::fittedNumberedName (base, 12, ".quarna");
    EXPECT_EQ (numbered, cjkName (81) + " (12)");
    EXPECT_EQ (lkv::fittedNumberedName (base, 1, ".quarna"), base);
    EXPECT_EQ (lkv::fittedNumberedName ("Hall", 2, ".quarna"), "Hall (2)");

    // A cut that ends in a blank or a dot loses them, so the name stays valid.
    const auto spaced = juce::String::repeatedString ("a", 240) + " .." + juce::String::repeatedString ("b", 20);
    // With 255 bytes, as nameProblem's cases use, the room for the base is 255 - 5 - 7 = 243
    // bytes. That ends the cut at " ..", and the blank and the dots go, leaving 240 letters before
    // " copy".
    EXPECT_EQ (lkv::fittedName (spaced, " copy", ".quarna"), juce::String::repeatedString ("a", 240) + " copy");
}

// Names that are paths or climb out of the presets folder, and one of 270 bytes, are given to
// every operation that takes a preset or folder name. Each operation must refuse, the export must
// report noPresets, and neither folder may change.
TEST_F (PresetFilesFixture, NamesFromOutsideNeverBecomePaths)
{
    // Files outside the presets folder that a name could point at.
    quarna::test::ScratchFolder scratch;
    const auto outside = writePreset (scratch.get().getChildFile ("notes/target.quarna"), presetText (1.0f));
    const auto outsideFolder = scratch.get().getChildFile ("notes");
    const auto before = outside.loadFileAsString();
    // The outside file's path without its seven-character ".quarna", so adding the extension back
    // would point at that file.
    const auto target = outside.getFullPathName().dropLastCharacters (7);
    const auto inside = userPreset ("User", "Hall");
    ASSERT_TRUE (manager->createFolder ("Mine").isDirectory());

    juce::String climb;

    for (int i = 0; i < 30; ++i)
        climb << "../";

    // climb + target.substring (1) climbs thirty levels and then follows the outside path with its
    // leading slash removed, a relative path that reaches the same file.
    const juce::String hostile[] = { target, climb + target.substring (1), "../../notes/target", "..", ".",
                                     "Mine/../../x", outsideFolder.getFullPathName(), cjkName (90) };

    for (const auto& name : hostile)
    {
        EXPECT_EQ (manager->findPresetFile (name), juce::File()) << name;
        EXPECT_EQ (manager->saveAs (name, "User"), juce::File()) << name;
        EXPECT_EQ (manager->saveAs ("Fine", name), juce::File()) << name;
        EXPECT_EQ (manager->renamePreset (inside, name), juce::File()) << name;
        EXPECT_EQ (manager->createFolder (name), juce::File()) << name;
        EXPECT_EQ (manager->renameFolder ("Mine", name), juce::File()) << name;
        EXPECT_EQ (manager->renameFolder (name, "Other"), juce::File()) << name;
        EXPECT_EQ (manager->moveToFolder (inside, name), juce::File()) << name;
        EXPECT_FALSE (manager->deleteFolder (name)) << name;
        EXPECT_EQ (manager->exportPack (name, scratch.get().getChildFile ("pack.quarnapack")),
                   lkv::PresetManager::PackExport::noPresets) << name;
    }

    EXPECT_EQ (outside.loadFileAsString(), before);
    // The scratch folder still holds only notes and its file, so no pack was written there.
    EXPECT_EQ (listTree (scratch.get()).joinIntoString ("|"), "notes|notes/target.quarna");
    EXPECT_EQ (listTree (presets()).joinIntoString ("|"), "Hall.quarna|Mine");
}

// restoreFromState keeps a stored preset name only if some preset could carry it; otherwise the
// name becomes "Init" and the preset counts as changed. Names a file made outside may have, real
// presets and factory presets are kept. A loaded file is found only for names that have one.
TEST_F (PresetFilesFixture, AStateNameThatNoPresetCouldHaveIsNotTaken)
{
    quarna::test::ScratchFolder scratch;
    const auto outside = writePreset (scratch.get().getChildFile ("notes/target.quarna"), presetText (1.0f));
    const auto before = outside.loadFileAsString();
    const auto pad = userPreset ("User", "Pad");
    // A colon is refused in new names, yet a file named this way exists and is listed.
    const auto odd = writePreset (presets().getChildFile ("Odd: name.quarna"), presetText (2.0f)); // made outside

    juce::String climb;

    for (int i = 0; i < 30; ++i)
        climb << "../";

    const struct { juce::String name; juce::String kept; juce::File file; } cases[] = {
        { outside.getFullPathName().dropLastCharacters (7), "Init", {} },
        { climb + outside.getFullPathName().dropLastCharacters (7).substring (1), "Init", {} },
        { "..", "Init", {} },
        { "Line\nbreak", "Init", {} },
        { juce::String::charToString (0x202e) + "evil", "Init", {} },       // would show as "live"
        { "Hall" + juce::String::charToString (0x2067), "Init", {} },
        { "Hall" + juce::String::charToString (0x061c), "Init", {} },
        { "Two" + juce::String::charToString (0x2028) + "lines", "Init", {} },
        { juce::String::charToString (0xa0), "Init", {} },                   // nothing visible
        { juce::String::charToString (0x200b) + juce::String::charToString (0x3164), "Init", {} },
        { cjkName (90), "Init", {} },
        { "", "Init", {} },
        { " Spaced", " Spaced", {} },            // as a file made outside may be called
        { "Pad", "Pad", pad },                   // a real preset known by its name alone
        { "Odd: name", "Odd: name", odd },       // a listed file whose name the program would not give
        { "Big Hall", "Big Hall", {} },          // a factory preset
        { "Somebody's Hall", "Somebody's Hall", {} },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree saved ("QuarnaState");
        saved.setProperty ("presetName", c.name, nullptr);
        saved.setProperty ("presetDirty", true, nullptr);

        // The state is restored with the changed flag set, so every case must come back changed.
        manager->restoreFromState (saved);
        EXPECT_EQ (manager->getCurrentName(), c.kept) << c.name;
        EXPECT_TRUE (manager->dirty.load()) << c.name;
        // Only Pad and "Odd: name" have files; Big Hall is a factory preset, and the other names
        // have none.
        EXPECT_EQ (manager->getLoadedFile(), c.file) << c.name;

        // What the next save of the project stores.
        juce::ValueTree again ("QuarnaState");
        manager->writeToState (again);
        // The next save writes the kept name, so a replaced name never travels on.
        EXPECT_EQ (again["presetName"].toString(), c.kept) << c.name;

        // A name that was not taken leaves the settings as a changed preset of no file, also
        // when the state claims no change.
        saved.setProperty ("presetDirty", false, nullptr);
        manager->restoreFromState (saved);
        // With the flag cleared in the state, the preset is still changed exactly when its name
        // was replaced. ".." becomes Init and is changed, while Pad stays Pad and unchanged.
        EXPECT_EQ (manager->dirty.load(), c.kept != c.name) << c.name;
    }

    EXPECT_EQ (outside.loadFileAsString(), before);
}

// Names holding the listed characters, names with nothing visible, and names with a no-break space
// at an end are refused by every operation that makes a name. The name helpers report them as not
// free and offer no unique variant. Names that need joiners work, and odd names already on disk
// are still read where they can be.
TEST_F (PresetFilesFixture, HiddenCharactersNeverReachANewNameWhileWhatIsOnTheDiskStillReads)
{
    const auto hall = userPreset ("User", "Hall");
    ASSERT_TRUE (manager->createFolder ("Mine").isDirectory());
    const auto nbsp = juce::String::charToString (0xa0);

    const juce::String refused[] = {
        "Arabic" + juce::String::charToString (0x061c) + "mark",
        "Two" + juce::String::charToString (0x2028) + "lines",
        "Two" + juce::String::charToString (0x2029) + "paragraphs",
        nbsp,
        nbsp + " " + nbsp,
        juce::String::charToString (0x200b),
        juce::String::charToString (0x2060) + juce::String::charToString (0xfeff) + juce::String::charToString (0x180e),
        juce::String::charToString (0x3164),
        "Hall" + nbsp,
        nbsp + "Hall",
    };

    for (const auto& name : refused)
    {
        EXPECT_EQ (manager->saveAs (name, "User"), juce::File()) << name;
        EXPECT_EQ (manager->createFolder (name), juce::File()) << name;
        EXPECT_EQ (manager->renamePreset (hall, name), juce::File()) << name;
        EXPECT_EQ (manager->renameFolder ("Mine", name), juce::File()) << name;
        EXPECT_FALSE (manager->isPresetNameFree (name)) << name;
        // An empty string comes back, not a numbered variant, because no number would make such a
        // name valid.
        EXPECT_EQ (manager->uniquePresetName (name), juce::String()) << name;
        EXPECT_EQ (manager->uniqueFolderName (name), juce::String()) << name;
    }

    // The refused calls created nothing.
    EXPECT_EQ (listTree (presets()).joinIntoString ("|"), "Hall.quarna|Mine");

    // Words that need their joiners are names like any other.
    const auto persian = juce::String::fromUTF8 ("\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85");
    const auto family = juce::String::fromUTF8 ("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7");
    // The Persian word and the emoji sequence contain joiners, yet they save, make a folder and
    // rename like other names.
    EXPECT_EQ (manager->saveAs (persian, "Mine"), presets().getChildFile ("Mine/" + persian + ".quarna"));
    EXPECT_EQ (manager->createFolder (family), presets().getChildFile (family));
    EXPECT_EQ (manager->renamePreset (hall, family + " Hall"), presets().getChildFile (family + " Hall.quarna"));

    // Folders made outside, or by an older version: a space at the start is still read, nothing
    // visible or a control character is not, as a folder with any other control character.
    presets().getChildFile (" Outside").createDirectory();
    presets().getChildFile (nbsp).createDirectory();
    presets().getChildFile ("Kits" + juce::String::charToString (0x2029)).createDirectory();
    // The emoji folder, Mine and " Outside" are listed; the no-break-space folder and the one
    // ending in a paragraph separator are not.
    EXPECT_EQ (manager->getUserFolders().joinIntoString ("|"), family + "|Mine| Outside");

    // A preset file of such a name is listed and loads; its copy would start with a space and
    // is refused at once, without trying every number.
    const auto spaced = writePreset (presets().getChildFile (nbsp + "Plate.quarna"), presetText (3.0f));
    // The preset starting with a no-break space is listed and loads.
    EXPECT_TRUE (manager->getAllPresetFiles().contains (spaced));
    EXPECT_TRUE (manager->loadPresetFile (spaced));
    // Its copy is refused, and an empty File comes back.
    EXPECT_EQ (manager->duplicatePreset (spaced), juce::File());
}

// Folders literally named All, favourites and User live inside the presets folder. The User
// subfolder is listed and addressed as userSubfolderName, kept apart from "User", which still
// means the presets folder itself; displayFolderName shows it as User.
TEST_F (PresetFilesFixture, FoldersNamedLikeTheBrowsersOwnEntriesHoldPresetsOfTheirOwn)
{
    // Made in a file manager: the program itself never gives these names.
    const auto root = writePreset (presets().getChildFile ("Root.quarna"), presetText (1.0f));
    const auto inUser = writePreset (presets().getChildFile ("User/Inner.quarna"), presetText (2.0f));
    const auto inAll = writePreset (presets().getChildFile ("All/Everything.quarna"), presetText (3.0f));
    const auto inFavourites = writePreset (presets().getChildFile ("favourites/Starred.quarna"), presetText (4.0f));

    EXPECT_EQ (manager->getUserFolders().joinIntoString ("|"), "All|favourites|" + lkv::userSubfolderName);
    // getAllPresetFiles lists the top-level file first, then the files in the folders.
    EXPECT_EQ (manager->getAllPresetFiles(), (juce::Array<juce::File> { root, inAll, inFavourites, inUser }))
        << "every preset once, the presets folder's own first";

    // "User" names the top level, while the User subfolder goes by the other name.
    EXPECT_EQ (manager->folderNameOf (root), "User");
    EXPECT_EQ (manager->folderNameOf (inUser), lkv::userSubfolderName);
    EXPECT_EQ (lkv::displayFolderName (lkv::userSubfolderName), "User");
    EXPECT_EQ (manager->folderFor (lkv::userSubfolderName), presets().getChildFile ("User"));
    EXPECT_EQ (manager->folderFor ("User"), presets());
    EXPECT_EQ (manager->folderFor ("All"), presets().getChildFile ("All"));
    EXPECT_TRUE (manager->isUserPresetFile (inUser));

    // Still never made by the program.
    EXPECT_EQ (manager->createFolder ("Favourites"), juce::File());
    // "user" is not free while the User subfolder exists.
    EXPECT_FALSE (manager->isFolderNameFree ("user"));

    // Saving, moving and renaming go to the folder meant.
    const auto saved = manager->saveAs ("Fresh", lkv::userSubfolderName);
    EXPECT_EQ (saved, presets().getChildFile ("User/Fresh.quarna"));
    // The loaded folder is the subfolder's own name, not "User".
    EXPECT_EQ (manager->getLoadedFolder(), lkv::userSubfolderName);
    EXPECT_EQ (manager->getLoadedFile(), saved);

    // Moving with userSubfolderName reaches presets/User, and moving to "User" brings the file
    // back to the top level.
    const auto moved = manager->moveToFolder (root, lkv::userSubfolderName);
    EXPECT_EQ (moved, presets().getChildFile ("User/Root.quarna"));
    EXPECT_EQ (manager->moveToFolder (moved, "User"), presets().getChildFile ("Root.quarna"));

    // The state keeps the subfolder's name, so restoring after a factory preset finds Fresh in the
    // subfolder again.
    juce::ValueTree state ("QuarnaState");
    manager->writeToState (state);
    manager->loadFactoryPreset (0);
    manager->restoreFromState (state);
    EXPECT_EQ (manager->getLoadedFile(), saved) << "the folder travels with the state";

    // Renaming the User subfolder takes the loaded file along with it.
    const auto renamed = manager->renameFolder (lkv::userSubfolderName, "Inside");
    EXPECT_EQ (renamed, presets().getChildFile ("Inside"));
    EXPECT_EQ (manager->getLoadedFolder(), juce::String ("Inside"));
    EXPECT_EQ (manager->getLoadedFile(), renamed.getChildFile ("Fresh.quarna"));

    // Deleting the All folder removes only its own contents; Root.quarna at the top stays.
    EXPECT_TRUE (manager->deleteFolder ("All"));
    EXPECT_FALSE (inAll.exists());
    EXPECT_TRUE (presets().getChildFile ("Root.quarna").existsAsFile());
}

// 80 CJK characters are 240 bytes, or 247 with the extension; 82 are 246, or 253 with it. Renames
// work in both directions at these lengths and the star follows. Saving over the long file
// succeeds, and a copy drops one character so that 243 + 5 + 7 = 255 bytes.
TEST_F (PresetFilesFixture, LongNamesInScriptsOfSeveralBytesRenameBothWays)
{
    const auto longName = cjkName (80);                                   // 247 bytes with the extension
    const auto file = userPreset ("User", "Short");
    ASSERT_TRUE (manager->loadPresetFile (file));
    manager->setFavourite ("Short", true);

    const auto renamed = manager->renamePreset (file, longName);
    ASSERT_EQ (renamed, presets().getChildFile (longName + ".quarna"));
    EXPECT_EQ (manager->getCurrentName(), longName);
    EXPECT_TRUE (manager->isFavourite (longName));

    const auto back = manager->renamePreset (renamed, cjkName (82, 100));   // 253 bytes
    ASSERT_EQ (back, presets().getChildFile (cjkName (82, 100) + ".quarna"));
    EXPECT_TRUE (manager->savePresetToFile (back)) << "saved over through a temporary file whose name fits";

    // A copy gives up the end of the name to fit.
    const auto copy = manager->duplicatePreset (back);
    EXPECT_EQ (copy.getFileName(), cjkName (81, 100) + " copy.quarna");

    // Folders too, with a full 255 bytes.
    ASSERT_TRUE (manager->createFolder ("Kits").isDirectory());
    // 85 characters make exactly 255 bytes, the full length a folder name may have.
    const auto folder = manager->renameFolder ("Kits", cjkName (85));
    ASSERT_EQ (folder, presets().getChildFile (cjkName (85)));
    EXPECT_EQ (manager->renameFolder (cjkName (85), cjkName (85, 200)), presets().getChildFile (cjkName (85, 200)));

    // Nothing hidden stays behind.
    EXPECT_EQ (listTree (presets()).joinIntoString ("|"),
               cjkName (81, 100) + " copy.quarna|" + cjkName (82, 100) + ".quarna|" + cjkName (85, 200));
    // No hidden name from the renames is left.
    EXPECT_EQ (listTree (presets()).joinIntoString ("|").indexOf (".renaming-"), -1);
}

// startTwoStepRename does only the first step and returns the hidden entry. With a long name the
// hidden name cannot hold all of it, so a separate record keeps the whole name. The next manager
// must put back the full name and remove the record.
TEST_F (PresetFilesFixture, ALongNameCutInTheHiddenNameComesBackWhole)
{
    const auto longName = cjkName (80);
    const auto text = presetText (6.0f);
    const auto preset = writeInPlace (presets().getChildFile (longName + ".quarna"), text);
    const auto folder = presets().getChildFile (cjkName (85, 300));
    writePreset (folder.getChildFile ("Inside.quarna"), text);

    // The host dies right after the first step of each rename.
    const auto hiddenPreset = lkv::startTwoStepRename (preset, longName, ".quarna");
    // An empty extension makes the same first step for a folder.
    const auto hiddenFolder = lkv::startTwoStepRename (folder, cjkName (85, 300), {});
    ASSERT_TRUE (hiddenPreset.existsAsFile());
    ASSERT_TRUE (hiddenFolder.isDirectory());

    for (const auto& hidden : { hiddenPreset, hiddenFolder })
    {
        // The hidden name stays within maxNameBytes, so it keeps only part of the long name.
        EXPECT_LE (hidden.getFileName().getNumBytesAsUTF8(), (size_t) lkv::maxNameBytes);
        EXPECT_TRUE (lkv::renamingRecordOf (hidden).existsAsFile()) << "the whole name is written down";
    }

    makeManager();

    EXPECT_EQ (preset.loadFileAsString(), text);
    EXPECT_EQ (folder.getChildFile ("Inside.quarna").loadFileAsString(), text);
    EXPECT_EQ (listTree (presets()).joinIntoString ("|"),
               longName + ".quarna|" + cjkName (85, 300) + "|" + cjkName (85, 300) + "/Inside.quarna")
        << "no hidden name and no record left";
}

// When the old name was taken in the meantime, the restored preset takes the next numbered name,
// cut to fit. 246 bytes of base plus " (2)" and ".quarna" would be 257, so one character goes and
// 243 + 4 + 7 = 254 bytes remain.
TEST_F (PresetFilesFixture, ALongNameCutInTheHiddenNameComesBackAsTheNextFreeName)
{
    const auto longName = cjkName (82);                                   // 253 bytes with the extension
    const auto text = presetText (6.0f);
    const auto preset = writeInPlace (presets().getChildFile (longName + ".quarna"), text);
    const auto hidden = lkv::startTwoStepRename (preset, longName, ".quarna");
    ASSERT_TRUE (hidden.existsAsFile());

    // Meanwhile another folder got a preset of that name.
    writeInPlace (presets().getChildFile ("Zed/" + longName + ".quarna"), presetText (1.0f));
    // The new manager restores the hidden preset and finds Zed's copy in the way.
    makeManager();

    const auto numbered = presets().getChildFile (cjkName (81) + " (2).quarna");
    EXPECT_EQ (numbered.loadFileAsString(), text) << "numbered, cut to fit";
    EXPECT_FALSE (hidden.exists());
    EXPECT_FALSE (lkv::renamingRecordOf (hidden).exists());

    // Without its record (a full disk when the rename began), the part the hidden name keeps
    // comes back; a record that does not belong to the name is not believed.
    const auto second = writeInPlace (presets().getChildFile (cjkName (80, 500) + ".quarna"), text);
    // A second long name, whose hidden name, as asserted below, keeps less than the whole name.
    const auto hiddenSecond = lkv::startTwoStepRename (second, cjkName (80, 500), ".quarna");
    juce::String kept;
    ASSERT_TRUE (lkv::parseRenamingName (hiddenSecond.getFileNameWithoutExtension(), kept));
    ASSERT_NE (kept, cjkName (80, 500));
    // The record is replaced with a path leading outside. It is not used, and the part of the name
    // that the hidden name kept names the file instead.
    ASSERT_TRUE (lkv::renamingRecordOf (hiddenSecond).replaceWithText ("../../notes/target"));
    makeManager();

    // The preset comes back under the part of the name the hidden name kept, and the record is
    // removed.
    EXPECT_EQ (presets().getChildFile (kept + ".quarna").loadFileAsString(), text);
    EXPECT_FALSE (lkv::renamingRecordOf (hiddenSecond).exists());
}
