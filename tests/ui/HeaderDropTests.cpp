// Files dropped on the header's window: the hint texts and the import of preset files and
// packs into the user's presets.

#include "HeaderFixture.h"
#include "PanelProbes.h"

#include "framework/browser/PresetBrowser.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace quarna::test;

namespace
{
    // Marks that the hint texts put before and after a preset or folder name, as the expected
    // strings below join them.
    const juce::String open (juce::CharPointer_UTF8 ("\xe2\x80\x9c"));
    const juce::String shut (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
    // Last line of the hint when several files are dropped, whatever they are, as in the two-file
    // and pack-plus-file cases.
    const juce::String plainLine ("\nNothing of yours is overwritten.");
    // Last line of the hint when a single pack is dropped, since its presets land in a folder
    // named after the pack.
    const juce::String ownFolderLine ("\nThey go into a folder of their own. Nothing of yours is overwritten.");

    // Makes preset files and packs in a scratch folder outside the presets folder, then feeds
    // their paths to the host's drag-and-drop handlers.
    struct DropFixture : public HeaderFixture
    {
        /** A preset file of the current settings outside the presets folder. */
        juce::File presetFile (const juce::String& fileName, float decay = 3.0f)
        {
            // The decay is divided by 30 to get the normalised value, so the default 3.0 sets 0.1.
            // Files made with different decays, such as A at 2.0 and B at 5.0, therefore hold
            // different settings.
            processor->valueTreeState.getParameter ("decay")->setValueNotifyingHost (decay / 30.0f);
            auto file = scratch.get().getChildFile (fileName);
            // The preset inside the file is named after the file name without its extension, so
            // "Warm Plate.quarna" holds "Warm Plate".
            file.replaceWithText (presets().presetToText (presets().captureState(), nameWithoutExtensionOf (fileName)));
            return file;
        }

        /** A pack of n presets made through the preset manager's export. */
        juce::File pack (const juce::String& packName, int n)
        {
            // Builds the pack from real saved presets named "Twelve 1" to "Twelve 12", so its
            // entries are what the manager itself writes.
            presets().createFolder (packName);

            for (int i = 0; i < n; ++i)
                presets().saveAs (packName + " " + juce::String (i + 1), packName);

            auto file = scratch.get().getChildFile (packName + ".quarnapack");
            // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in
            // functions returning void.
            EXPECT_EQ (presets().exportPack (packName, file), lkv::PresetManager::PackExport::written);
            // The source folder is removed, so a user folder of the pack's name exists after a
            // drop only if the import made it.
            presets().getPresetsFolder().getChildFile (packName).deleteRecursively();
            return file;
        }

        static juce::String nameWithoutExtensionOf (const juce::String& fileName)
        {
            // Cuts at the last dot, so "Warm.Plate.quarna" gives "Warm.Plate".
            return fileName.upToLastOccurrenceOf (".", false, false);
        }

        juce::StringArray pathsOf (std::initializer_list<juce::File> files)
        {
            juce::StringArray paths;

            for (auto& f : files)
                paths.add (f.getFullPathName());

            return paths;
        }

        /** Drops the paths on the window as the host's drag and drop does. */
        bool dropOnWindow (const juce::StringArray& paths)
        {
            // A refused drag never reaches fileDragEnter, so the overlay stays hidden and nothing
            // is imported.
            if (! host->isInterestedInFileDrag (paths))
                return false;

            // Enter comes before drop, as in a real drag, so the overlay is shown before the drop
            // runs the import.
            host->fileDragEnter (paths, 10, 10);
            host->filesDropped (paths, 10, 10);
            return true;
        }

        ScratchFolder scratch;
    };
}

TEST_F (DropFixture, OnePresetWhileAFactoryPresetIsLoaded)
{
    // A factory preset has no user folder, so the hint and the import fall back to "User".
    presets().loadFactoryPreset (0);
    const auto file = presetFile ("Warm Plate.quarna");
    const auto paths = pathsOf ({ file });

    EXPECT_EQ (header().dropHintText (paths),
               "Drop to load " + open + "Warm Plate" + shut + "\nIt's added to your presets in " + open + "User" + shut + ".");

    // Entering alone shows the overlay with the same hint, without importing anything.
    host->fileDragEnter (paths, 0, 0);
    EXPECT_TRUE (host->dropOverlay.isVisible());
    EXPECT_TRUE (host->dropOverlay.text.startsWith ("Drop to load "));

    ASSERT_TRUE (dropOnWindow (paths));
    EXPECT_TRUE (presets().getPresetsFolder().getChildFile ("Warm Plate.quarna").existsAsFile()) << "imported into User";
    EXPECT_EQ (presets().getCurrentName(), "Warm Plate") << "the one plain preset is loaded";
    EXPECT_EQ (header().presetBox.getButtonText(), "Warm Plate") << "the header shows it at once";

    // The import result is delivered to a browser opened as the host's modal.
    auto* browser = modalAs<lkv::PresetBrowser>();
    ASSERT_NE (browser, nullptr) << "the browser opens with the result";
    ASSERT_NE (probe::lastImport (*browser), nullptr);
    EXPECT_EQ (probe::lastImport (*browser)->importedNames, juce::StringArray ("Warm Plate"));
}

TEST_F (DropFixture, TheOpenBrowserDecidesTheFolderAndReceivesTheResult)
{
    presets().createFolder ("Beats");
    header().openPresetBrowser (false);
    auto* browser = modalAs<lkv::PresetBrowser>();
    ASSERT_NE (browser, nullptr);
    // The folder shown in the open browser becomes the import target, overriding the current
    // preset's folder.
    probe::showFolder (*browser, "Beats");

    const auto paths = pathsOf ({ presetFile ("Tight.quarna") });
    EXPECT_TRUE (header().dropHintText (paths).endsWith ("in " + open + "Beats" + shut + "."));

    ASSERT_TRUE (dropOnWindow (paths));
    EXPECT_EQ (modalAs<lkv::PresetBrowser>(), browser) << "the open browser is not reopened";
    ASSERT_NE (probe::lastImport (*browser), nullptr);
    EXPECT_TRUE (presets().getPresetsFolder().getChildFile ("Beats").getChildFile ("Tight.quarna").existsAsFile());
}

TEST_F (DropFixture, TheCurrentUserPresetsFolderIsTheTarget)
{
    presets().createFolder ("Halls Of Mine");
    presets().saveAs ("Long Hall", "Halls Of Mine");
    // Loading from its file makes the current preset live in "Halls Of Mine", which the hint then
    // names.
    presets().loadPresetFile (presets().findPresetFile ("Long Hall"));
    const auto paths = pathsOf ({ presetFile ("Other.quarna") });
    EXPECT_TRUE (header().dropHintText (paths).endsWith (open + "Halls Of Mine" + shut + "."));

    // A current name with no file behind it cannot give a folder, so the target falls back to
    // "User".
    presets().setCurrentName ("Not Saved Anywhere");
    EXPECT_TRUE (header().dropHintText (paths).endsWith (open + "User" + shut + ".")) << "a name without a file";
}

TEST_F (DropFixture, PacksGoIntoAFolderOfTheirOwnAndLoadNothing)
{
    const auto twelve = pack ("Twelve", 12);
    const auto single = pack ("Single", 1);
    // Loaded after both packs are made, so the name compared below is set by this load and not by
    // the saves inside pack().
    presets().loadFactoryPreset (3);
    const auto current = presets().getCurrentName();

    EXPECT_EQ (header().dropHintText (pathsOf ({ twelve })), "Drop to import 12 presets" + ownFolderLine);
    // A count of one takes the singular "preset".
    EXPECT_EQ (header().dropHintText (pathsOf ({ single })), "Drop to import 1 preset" + ownFolderLine);

    ASSERT_TRUE (dropOnWindow (pathsOf ({ single })));
    EXPECT_EQ (presets().getCurrentName(), current) << "a pack's only preset is not loaded";
    EXPECT_TRUE (presets().getUserFolders().contains ("Single"));

    ASSERT_TRUE (dropOnWindow (pathsOf ({ twelve })));
    EXPECT_EQ (presets().getCurrentName(), current);
    auto* browser = modalAs<lkv::PresetBrowser>();
    ASSERT_NE (browser, nullptr);
    ASSERT_NE (probe::lastImport (*browser), nullptr);
    EXPECT_EQ (probe::lastImport (*browser)->importedNames.size(), 12);
    EXPECT_EQ (browser->importTargetFolder(), "Twelve") << "the browser shows where they went";
}

TEST_F (DropFixture, SeveralFilesUseThePluralHintAndLoadNothing)
{
    const auto a = presetFile ("A.quarna", 2.0f);
    const auto b = presetFile ("B.quarna", 5.0f);
    const auto twelve = pack ("Twelve", 12);
    presets().loadFactoryPreset (0);
    const auto current = presets().getCurrentName();

    EXPECT_EQ (header().dropHintText (pathsOf ({ a, b })), "Drop to import 2 presets" + plainLine);
    // The count adds the pack's presets to the plain file, 12 + 1 = 13, and mixing files takes the
    // plain line.
    EXPECT_EQ (header().dropHintText (pathsOf ({ twelve, a })), "Drop to import 13 presets" + plainLine)
        << "a pack and a file: the pack's presets plus one, the plain line";

    ASSERT_TRUE (dropOnWindow (pathsOf ({ a, b })));
    EXPECT_EQ (presets().getCurrentName(), current) << "two names imported: neither is loaded";
    EXPECT_TRUE (presets().findPresetFile ("A").existsAsFile());
    EXPECT_TRUE (presets().findPresetFile ("B").existsAsFile());
}

TEST_F (DropFixture, OtherFilesRideAlongButDoNotCount)
{
    const auto preset = presetFile ("Keep.quarna");
    const auto text = scratch.get().getChildFile ("notes.txt");
    text.replaceWithText ("hello");

    const auto paths = pathsOf ({ preset, text });
    // The text file adds nothing to the count, so one preset remains and the single-preset load
    // hint is used.
    EXPECT_TRUE (header().dropHintText (paths).startsWith ("Drop to load " + open + "Keep" + shut));

    ASSERT_TRUE (dropOnWindow (paths));
    auto* browser = modalAs<lkv::PresetBrowser>();
    ASSERT_NE (browser, nullptr);
    ASSERT_NE (probe::lastImport (*browser), nullptr);
    EXPECT_EQ (probe::lastImport (*browser)->importedNames, juce::StringArray ("Keep"));
    // One message, from the text file being passed to the import and skipped there.
    EXPECT_EQ (probe::lastImport (*browser)->messages.size(), 1) << "the text file reached the import, which skipped it";
    EXPECT_EQ (presets().getCurrentName(), "Keep");
}

TEST_F (DropFixture, NothingImportableIsRefused)
{
    const auto text = scratch.get().getChildFile ("notes.txt");
    text.replaceWithText ("hello");
    const auto missing = scratch.get().getChildFile ("gone.quarna");
    const auto folder = scratch.get().getChildFile ("Folder.quarna");
    folder.createDirectory();

    // A text file, a missing file, a folder named like a preset, and a text file with that folder:
    // none of these holds an importable preset.
    for (const auto& paths : { pathsOf ({ text }), pathsOf ({ missing }), pathsOf ({ folder }), pathsOf ({ text, folder }) })
    {
        EXPECT_TRUE (header().dropHintText (paths).isEmpty()) << paths.joinIntoString (", ");
        EXPECT_FALSE (dropOnWindow (paths));
        // Entered directly, because dropOnWindow returns before entering. This checks that the
        // overlay itself stays hidden.
        host->fileDragEnter (paths, 0, 0);
        EXPECT_FALSE (host->dropOverlay.isVisible());
    }

    // No modal means no import ran and no browser was opened.
    EXPECT_EQ (host->modal, nullptr) << "no drop ran";
}

TEST_F (DropFixture, ANameThatIsOnlyTheExtensionKeepsItsDot)
{
    // A file named only ".quarna" keeps its dot in the hint instead of becoming an empty name.
    const auto file = presetFile (".quarna");
    EXPECT_EQ (header().dropHintText (pathsOf ({ file })).upToFirstOccurrenceOf ("\n", false, false),
               "Drop to load " + open + ".quarna" + shut);

    EXPECT_EQ (lkv::nameWithoutExtension ("Warm.Plate.quarna"), "Warm.Plate");
    EXPECT_EQ (lkv::nameWithoutExtension ("C:\\Presets\\Dark.quarna"), "Dark");
    EXPECT_EQ (lkv::nameWithoutExtension ("NoDot"), "NoDot");
}

TEST_F (DropFixture, OnlyTheFirst2000EntriesOfAPackAreCounted)
{
    const auto file = scratch.get().getChildFile ("Big.quarnapack");
    {
        juce::ZipFile::Builder builder;
        const auto text = presets().presetToText (presets().captureState(), "X");
        // The preset text is put into a block so each preset entry can take its own copy through
        // the stream.
        juce::MemoryBlock presetData (text.toRawUTF8(), text.getNumBytesAsUTF8());
        const auto now = juce::Time::getCurrentTime(); // zip times start in 1980

        // 1998 one-byte text entries fill the archive's first places, so the four presets sit at
        // places 1999 to 2002.
        for (int i = 0; i < 1998; ++i)
            builder.addEntry (new juce::MemoryInputStream ("x", 1, false), 0, "notes/" + juce::String (i) + ".txt", now);

        for (int i = 0; i < 4; ++i) // entries 1999 to 2002: only the first two are looked at
            builder.addEntry (new juce::MemoryInputStream (presetData, true), 0, "P" + juce::String (i) + ".quarna", now);

        juce::FileOutputStream out (file);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    // Counting stops after 2000 entries, so only places 1999 and 2000 are counted: 2 presets.
    EXPECT_EQ (header().dropHintText (pathsOf ({ file })), "Drop to import 2 presets" + ownFolderLine);
}
