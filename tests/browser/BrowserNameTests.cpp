// Names that reach the browser from outside (a host's state, an imported pack) and names typed
// into its rename, new-preset and new-folder boxes: none of them ever names a file outside the
// presets folder, each refusal says what is wrong, and long names in scripts of several bytes
// per character still rename.

#include "BrowserFixture.h"

#include "framework/ui/Quoted.h"
#include "support/ScopedLocale.h"

#include <vector>

namespace
{
using quarna::test::BrowserFixture;
using quarna::test::drainMessages;
using quarna::test::ScratchFolder;

const juce::String dotMessage ("Names can't start or end with a dot");
const juce::String charactersMessage ("Names can't use \\ / : * ? \" < > | or control characters");
const juce::String tooLongMessage ("That name is too long");
const juce::String spaceMessage ("Names can't start or end with a space");
const juce::String emptyMessage ("Type a name");

juce::String ch (juce::juce_wchar c)
{
    return juce::String::charToString (c);
}

struct TypedName
{
    juce::String typed;
    juce::String error;
};

/** Names that the trim of a typed name leaves with nothing visible, or with a space of another
    kind at an end: each is refused for what it is. */
std::vector<TypedName> spacedNames()
{
    const auto nbsp = ch (0xa0);
    return { { "   ", emptyMessage },
             { nbsp + " " + nbsp, emptyMessage },
             { ch (0x200b) + ch (0x3164) + ch (0xfeff), emptyMessage },
             { "My name" + nbsp, spaceMessage },
             { nbsp + "My name", spaceMessage },
             { " My name" + nbsp + " ", spaceMessage },
             { "My name" + ch (0x3000), spaceMessage } };
}

/** A name of count CJK characters, three bytes of UTF-8 each. */
juce::String cjkName (int count, int start = 0)
{
    juce::String name;

    for (int i = 0; i < count; ++i)
        name << juce::String::charToString ((juce::juce_wchar) (0x4e00 + 7 * (start + i)));

    return name;
}

/** "../" often enough to climb from any folder to the root. */
juce::String climbToRoot()
{
    return juce::String::repeatedString ("../", 40);
}

/** Every file below a folder with its bytes, to tell that nothing in it changed. */
juce::StringPairArray snapshotOf (const juce::File& folder)
{
    juce::StringPairArray files;

    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        files.set (f.getRelativePathFrom (folder), f.isDirectory() ? juce::String ("<folder>") : bytes.toBase64Encoding());
    }

    return files;
}

/** Replaces the text of a name box as a user does: select all, type, Return. */
void typeAndReturn (juce::TextEditor& editor, const juce::String& text)
{
    editor.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        editor.keyPressed (juce::KeyPress (0, {}, p.getAndAdvance()));

    ASSERT_EQ (editor.getText(), text);
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    drainMessages();
}

/** A file outside the presets folder that a hostile name could point at, in the test HOME. */
struct OutsideFiles
{
    ScratchFolder scratch;
    juce::File target = scratch.get().getChildFile ("notes/target.quarna");
    juce::StringPairArray before;

    OutsideFiles()
    {
        target.getParentDirectory().createDirectory();
        EXPECT_TRUE (target.replaceWithText ("my own notes, not a preset"));
        before = snapshotOf (scratch.get());
    }

    /** The target's path without its extension, as a preset name. */
    juce::String targetName() const { return target.getFullPathName().dropLastCharacters (7); }

    bool unchanged() const { return snapshotOf (scratch.get()) == before; }
};
} // namespace

//==============================================================================
TEST_F (BrowserFixture, AStateNamingAPathNeverOffersSaveNorWritesOutside)
{
    OutsideFiles outside;
    writePreset ("User", "target");
    const auto pad = writePreset ("User", "Pad", 2.0f);

    const auto restoreState = [this] (const juce::String& name)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("presetName", name);
        xml->setAttribute ("presetDirty", 1);
        xml->removeAttribute ("presetFolder");
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        processor.setStateInformation (block.getData(), (int) block.getSize());
    };

    const juce::String hostile[] = {
        outside.targetName(),
        climbToRoot() + outside.targetName().substring (1),
        "../../../notes/target",
        "Presets/../../notes/target",
        "target\n",
        cjkName (90),
    };

    for (const auto& name : hostile)
    {
        restoreState (name);
        auto& b = open();
        const auto presetsBefore = snapshotOf (presets());

        EXPECT_EQ (manager.getCurrentName(), "Init") << name;
        EXPECT_TRUE (manager.dirty.load()) << "the settings are no preset's";
        EXPECT_FALSE (b.saveButton.isVisible()) << name;

        // Even asked to, SAVE has no file to write.
        b.saveOverCurrent();
        EXPECT_TRUE (outside.unchanged()) << name;
        EXPECT_EQ (snapshotOf (presets()), presetsBefore) << name;
    }

    // A state that names a real preset by its name alone still finds its file.
    restoreState ("Pad");
    auto& b = open();
    EXPECT_EQ (manager.getCurrentName(), "Pad");
    ASSERT_TRUE (b.saveButton.isVisible());
    const auto before = pad.loadFileAsString();
    processor.valueTreeState.getParameter ("decay")->setValueNotifyingHost (0.9f);
    b.saveButton.onClick();
    EXPECT_NE (pad.loadFileAsString(), before) << "saved over the listed file";
    EXPECT_TRUE (outside.unchanged());
}

TEST_F (BrowserFixture, NamesTypedIntoTheRenameBoxNeverLeaveThePresetsFolder)
{
    OutsideFiles outside;
    const auto pad = writePreset ("User", "Pad", 2.0f);
    showOnDesktop();
    auto& b = *browser;
    b.selectFolder ("User");

    const auto rowOf = [&b] (const juce::String& name) -> lkv::PresetBrowser::Row*
    {
        for (auto* row : b.rows)
            if (row->entry.name == name)
                return row;

        return nullptr;
    };

    std::vector<TypedName> cases = {
        { outside.targetName(), charactersMessage },
        { climbToRoot() + "notes/target", dotMessage },
        { "..", dotMessage },
        { ".", dotMessage },
        { "notes/target", charactersMessage },
        { "..\\notes\\target", dotMessage },
        { cjkName (83), tooLongMessage },
        { juce::String::charToString (0x202e) + "evil", charactersMessage },  // would show as "live"
        { "Pad" + juce::String::charToString (0x200f), charactersMessage },
        { "Pad" + ch (0x061c) + "2", charactersMessage },
        { "Pad" + ch (0x2028) + "2", charactersMessage },
    };

    for (const auto& c : spacedNames())
        cases.push_back (c);

    const auto presetsBefore = snapshotOf (presets());

    for (const auto& c : cases)
    {
        auto* row = rowOf ("Pad");
        ASSERT_NE (row, nullptr);
        clickShownOnHover (*row, row->renameButton);
        ASSERT_EQ (row->mode, 1);

        typeAndReturn (row->nameEditor, c.typed);
        EXPECT_EQ (row->error, c.error) << c.typed;
        EXPECT_EQ (row->mode, 1);
        EXPECT_TRUE (outside.unchanged()) << c.typed;
        EXPECT_EQ (snapshotOf (presets()), presetsBefore) << c.typed;

        row->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        drainMessages();
        EXPECT_EQ (row->mode, 0);
    }

    // An 80-character name in a script of three bytes per character (247 bytes with the
    // extension) is a file name like any other.
    const auto longName = cjkName (80);
    auto* row = rowOf ("Pad");
    ASSERT_NE (row, nullptr);
    clickShownOnHover (*row, row->renameButton);
    typeAndReturn (row->nameEditor, longName);
    EXPECT_EQ (listedNames(), juce::StringArray { longName });
    EXPECT_TRUE (presets().getChildFile (longName + ".quarna").existsAsFile());
    EXPECT_FALSE (pad.exists());

    // And back, to another long name.
    row = rowOf (longName);
    ASSERT_NE (row, nullptr);
    clickShownOnHover (*row, row->renameButton);
    typeAndReturn (row->nameEditor, cjkName (80, 100));
    EXPECT_EQ (listedNames(), juce::StringArray { cjkName (80, 100) });
    EXPECT_EQ (snapshotOf (presets()).getAllKeys(), juce::StringArray { cjkName (80, 100) + ".quarna" })
        << "no hidden name or record left";
    EXPECT_TRUE (outside.unchanged());
}

TEST_F (BrowserFixture, NamesTypedIntoTheNewFolderBoxNeverLeaveThePresetsFolder)
{
    OutsideFiles outside;
    showOnDesktop();
    auto& b = *browser;

    // "+ New folder" makes "New Folder" and opens its name for typing.
    b.scrollFolderIntoView (lkv::PresetBrowser::newFolderItemName);
    click (b, b.newFolderItemBounds().getCentre());
    drainMessages();
    ASSERT_EQ (b.folderBar.mode, 1);
    ASSERT_EQ (b.folderBar.folder, "New Folder");

    std::vector<TypedName> cases = {
        { outside.scratch.get().getChildFile ("notes").getFullPathName(), charactersMessage },
        { climbToRoot() + "notes", dotMessage },
        { "..", dotMessage },
        { ".", dotMessage },
        { "../Presets", dotMessage },
        { "a\\b", charactersMessage },
        { "Kits" + juce::String::charToString (0x2066), charactersMessage },
        { juce::String::charToString (0x202d) + "Kits", charactersMessage },
        { "Kits" + ch (0x2029) + "2", charactersMessage },
        { cjkName (86), tooLongMessage },
        { "All", "That name is taken" },
    };

    for (const auto& c : spacedNames())
        cases.push_back (c);

    const auto presetsBefore = snapshotOf (presets());

    for (const auto& c : cases)
    {
        if (b.folderBar.mode != 1)
            b.folderBar.startRename();

        typeAndReturn (b.folderBar.nameEditor, c.typed);
        EXPECT_EQ (b.folderBar.error, c.error) << c.typed;
        EXPECT_EQ (b.folderBar.mode, 1);
        EXPECT_TRUE (outside.unchanged()) << c.typed;
        EXPECT_EQ (snapshotOf (presets()), presetsBefore) << c.typed;
    }

    // A folder name of a full 255 bytes is taken, and given another long name.
    typeAndReturn (b.folderBar.nameEditor, cjkName (85));
    EXPECT_TRUE (b.folderBar.error.isEmpty()) << b.folderBar.error;
    EXPECT_EQ (b.folderBar.mode, 0);
    EXPECT_EQ (b.currentFolder, cjkName (85));

    b.folderBar.startRename();
    typeAndReturn (b.folderBar.nameEditor, cjkName (85, 300));
    EXPECT_TRUE (b.folderBar.error.isEmpty()) << b.folderBar.error;
    EXPECT_EQ (b.currentFolder, cjkName (85, 300));
    EXPECT_EQ (snapshotOf (presets()).getAllKeys(), juce::StringArray { cjkName (85, 300) }) << "no hidden name left";
    EXPECT_TRUE (outside.unchanged());
}

TEST_F (BrowserFixture, AnImportedPackNamesNothingOutsideThePresetsFolder)
{
    OutsideFiles outside;
    const auto presetText = juce::String ("{\"plugin\": \"Quarna\", \"version\": 2, \"parameters\": {\"decay\": 5}}");

    // A pack whose names all try to climb out of the presets folder or overflow a file name.
    const auto pack = outside.scratch.get().getChildFile ("Climb.quarnapack");
    {
        juce::ZipFile::Builder builder;
        const auto now = juce::Time::getCurrentTime();
        lkv::addTextToZip (builder, "pack.json", "{\"plugin\": \"Quarna\", \"name\": \"" + climbToRoot() + "notes\"}", now);

        for (const auto& entry : { "../../../notes/target.quarna", "..\\..\\notes\\target.quarna", "/notes/target.quarna" })
            lkv::addTextToZip (builder, entry, presetText, now);

        lkv::addTextToZip (builder, cjkName (100) + ".quarna", presetText, now);

        juce::FileOutputStream out (pack);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    outside.before = snapshotOf (outside.scratch.get());
    auto& b = open();
    b.importWithChooser();
    system.answerLastDialog ({ pack });

    ASSERT_TRUE (b.pendingImport.has_value());
    EXPECT_EQ (b.pendingImport->importedNames.size(), 4);
    EXPECT_TRUE (outside.unchanged());

    const auto written = snapshotOf (presets());

    for (const auto& path : written.getAllKeys())
    {
        for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        {
            EXPECT_TRUE (part != ".." && part != ".") << path;
            EXPECT_LE (part.getNumBytesAsUTF8(), (size_t) lkv::maxNameBytes) << path;
        }
    }

    for (const auto& file : b.pendingImport->importedFiles)
        EXPECT_TRUE (manager.isUserPresetFile (juce::File (file))) << file;
}

TEST_F (BrowserFixture, TheNewPresetBoxSaysWhatIsWrongAndEveryBoxTrimsBlanks)
{
    const auto pad = writePreset ("User", "Pad", 2.0f);
    showOnDesktop();
    auto& b = *browser;
    b.selectFolder ("User");

    // SAVE AS NEW opens the name box of a new preset.
    clickCentre (b.saveAsNewButton);
    ASSERT_FALSE (b.rows.isEmpty());
    ASSERT_EQ (b.rows[0]->mode, 2);

    for (const auto& c : spacedNames())
    {
        typeAndReturn (b.rows[0]->nameEditor, c.typed);
        ASSERT_EQ (b.rows[0]->mode, 2) << c.typed << " was saved";
        EXPECT_EQ (b.rows[0]->error, c.error) << c.typed;
    }

    // The same in a German UTF-8 locale, whose idea of white space takes U+3000 too: what a box
    // trims does not depend on the locale the host runs in.
    if (const auto german = quarna::test::germanLocale())
    {
        const quarna::test::ScopedGlobalLocale inGerman (*german);

        for (const auto& c : spacedNames())
        {
            typeAndReturn (b.rows[0]->nameEditor, c.typed);
            ASSERT_EQ (b.rows[0]->mode, 2) << c.typed << " was saved in the German locale";
            EXPECT_EQ (b.rows[0]->error, c.error) << c.typed << " in the German locale";
        }
    }

    typeAndReturn (b.rows[0]->nameEditor, " pad");
    ASSERT_EQ (b.rows[0]->mode, 2);
    EXPECT_EQ (b.rows[0]->error, "That name is taken") << "trimmed, the name of the preset below";
    EXPECT_EQ (snapshotOf (presets()).getAllKeys(), juce::StringArray { "Pad.quarna" });

    // Blanks typed around a name never reach a file or folder name.
    typeAndReturn (b.rows[0]->nameEditor, " Other name ");
    EXPECT_TRUE (presets().getChildFile ("Other name.quarna").existsAsFile());

    lkv::PresetBrowser::Row* row = nullptr;

    for (auto* r : b.rows)
        if (r->entry.name == "Pad")
            row = r;

    ASSERT_NE (row, nullptr);
    clickShownOnHover (*row, row->renameButton);
    typeAndReturn (row->nameEditor, "My name ");
    EXPECT_TRUE (presets().getChildFile ("My name.quarna").existsAsFile());
    EXPECT_FALSE (pad.exists());

    b.scrollFolderIntoView (lkv::PresetBrowser::newFolderItemName);
    click (b, b.newFolderItemBounds().getCentre());
    drainMessages();
    ASSERT_EQ (b.folderBar.mode, 1);
    typeAndReturn (b.folderBar.nameEditor, " My folder ");
    EXPECT_TRUE (b.folderBar.error.isEmpty()) << b.folderBar.error;
    EXPECT_EQ (b.currentFolder, "My folder");

    auto written = snapshotOf (presets()).getAllKeys();
    written.sort (false);
    EXPECT_EQ (written, (juce::StringArray { "My folder", "My name.quarna", "Other name.quarna" }));
}
