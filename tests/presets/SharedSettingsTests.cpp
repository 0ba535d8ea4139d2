/*
 * Tests two behaviours against a throwaway home folder: how lkv::getProductFolder seeds a
 * product's folder from the folders of older names registered as aliases, and how PresetManager
 * instances of one product share one settings store and file. Each test first creates a
 * ScratchAppData, so HOME points at a fresh folder for the test's lifetime. It then lays out files
 * with writeFile and makeOlderProductFolder and checks what ends up on disk. The seeding tests
 * expect renamed copies, untouched sources, no hidden leftovers, and no product folder at all when
 * nothing could be copied.
 */
#include "PresetTestProcessor.h"
#include "support/TestHome.h"

#include "framework/presets/PresetManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include <unistd.h>

using quarna::test::PresetTestProcessor;

namespace
{
/** Gives one test a fresh, empty application-data folder (JUCE finds it below HOME). */
class ScratchAppData
{
public:
    // Captures HOME before it is overwritten so the destructor can put it back. The .config child
    // is created before the switch, so every maker folder returned by maker sits under a directory
    // that exists.
    ScratchAppData() : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        folder.get().getChildFile (".config").createDirectory();
        ::setenv ("HOME", folder.get().getFullPathName().toRawUTF8(), 1);
    }

    // Runs when the object leaves scope, so HOME is restored even after a failed assertion. A HOME
    // that was unset comes back as an empty string.
    ~ScratchAppData() { ::setenv ("HOME", previous.toRawUTF8(), 1); }

    // The default maker name is the one the seeding tests expect getProductFolder to use. Passing
    // another name reaches a sibling maker folder, as CopiesTheOlderMakerFolderUnchanged does.
    juce::File maker (const char* makerName = "Brisval") const { return folder.get().getChildFile (".config").getChildFile (makerName); }

private:
    // Provides the folder that HOME points at while this object lives.
    quarna::test::ScratchFolder folder;
    juce::String previous;
};

void writeFile (const juce::File& file, const juce::String& text)
{
    // Creating the parent first lets one call write nested paths such as Presets/Mine/notes.txt.
    file.getParentDirectory().createDirectory();
    // ASSERT_TRUE in a void helper returns only from writeFile, so a failed write is reported but
    // the calling test carries on.
    ASSERT_TRUE (file.replaceWithText (text));
}

/** An older product's folder: its settings file and presets at two depths. */
void makeOlderProductFolder (const juce::File& folder, const juce::String& name)
{
    // For "Pendrel" the extension is ".pendrel". Room gets ".PENDREL", so the renaming is checked
    // on an uppercase extension, and notes.txt checks that non-preset files are copied as they
    // are.
    const auto ext = "." + name.toLowerCase();
    // The favourites value carries the older name, so a test can tell from the copied settings
    // which folder was the source.
    writeFile (folder.getChildFile (name + ".settings"), "<PROPERTIES><VALUE name=\"favourites\" val=\"" + name + "\"/></PROPERTIES>");
    writeFile (folder.getChildFile ("Presets/Hall" + ext), "hall");
    writeFile (folder.getChildFile ("Presets/Mine/Room" + ext.toUpperCase()), "room");
    writeFile (folder.getChildFile ("Presets/Mine/notes.txt"), "notes");
}

// Only direct children whose name starts with a dot are listed. The tests expect none, so any
// hidden entry that seeding leaves beside the product folders fails them.
juce::StringArray hiddenEntriesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (f.getFileName().startsWithChar ('.'))
            names.add (f.getFileName());
    return names;
}

void registerQuarnaAliases()
{
    // Registration order matters: when several older folders exist, TakesTheFirstOlderNameOnly
    // expects Pendrel, registered first, to win.
    for (auto* older : { "Pendrel", "Umbrisk", "Fennoch" })
        lkv::registerProductAlias ("Quarna", older);
}

// Carries only the atomic stopCutsTail flag, which loadStopCutsTail sets and the tests read back.
struct FakeFader
{
    std::atomic<bool> stopCutsTail { false };
};
} // namespace

//==============================================================================
class ProductFolderSeeding : public ::testing::TestWithParam<const char*> {};

TEST_P (ProductFolderSeeding, CopiesAnOlderProductAndRenamesItsFiles)
{
    ScratchAppData appData;
    registerQuarnaAliases();
    const juce::String older = GetParam();
    const auto olderFolder = appData.maker().getChildFile (older);
    makeOlderProductFolder (olderFolder, older);

    // Seeding happens inside this call; the returned path is the product folder under the default
    // maker.
    const auto folder = lkv::getProductFolder ("Quarna");

    EXPECT_EQ (folder, appData.maker().getChildFile ("Quarna"));
    EXPECT_TRUE (folder.getChildFile ("Quarna.settings").existsAsFile());
    EXPECT_FALSE (folder.getChildFile (older + ".settings").exists());
    EXPECT_EQ (folder.getChildFile ("Presets/Hall.quarna").loadFileAsString(), "hall");
    EXPECT_EQ (folder.getChildFile ("Presets/Mine/Room.quarna").loadFileAsString(), "room");
    EXPECT_TRUE (folder.getChildFile ("Presets/Mine/notes.txt").existsAsFile());

    // The older folder stays as it was.
    EXPECT_TRUE (olderFolder.getChildFile (older + ".settings").existsAsFile());
    EXPECT_TRUE (olderFolder.getChildFile ("Presets/Hall." + older.toLowerCase()).existsAsFile());
    // Nothing hidden may remain next to the folders after a successful copy.
    EXPECT_TRUE (hiddenEntriesIn (appData.maker()).isEmpty());
}

// Runs the seeding test once for each registered older name.
INSTANTIATE_TEST_SUITE_P (EachOlderName, ProductFolderSeeding, ::testing::Values ("Pendrel", "Umbrisk", "Fennoch"));

TEST (ProductFolder, TakesTheFirstOlderNameOnly)
{
    ScratchAppData appData;
    registerQuarnaAliases();
    makeOlderProductFolder (appData.maker().getChildFile ("Umbrisk"), "Umbrisk");
    makeOlderProductFolder (appData.maker().getChildFile ("Pendrel"), "Pendrel");

    // Umbrisk and Pendrel both exist; Pendrel is registered first, so its settings are copied and
    // renamed, and Umbrisk's are not.
    const auto folder = lkv::getProductFolder ("Quarna");
    const auto settings = folder.getChildFile ("Quarna.settings").loadFileAsString();
    EXPECT_TRUE (settings.contains ("Pendrel"));
    EXPECT_FALSE (folder.getChildFile ("Umbrisk.settings").exists());
}

TEST (ProductFolder, CopiesTheOlderMakerFolderUnchanged)
{
    ScratchAppData appData;
    registerQuarnaAliases();
    // Here the product's own folder exists under another maker folder and is expected to be copied
    // without renaming and left in place.
    writeFile (appData.maker ("lkorvan").getChildFile ("Quarna/Quarna.settings"), "<PROPERTIES/>");
    writeFile (appData.maker ("lkorvan").getChildFile ("Quarna/Presets/Hall.quarna"), "hall");

    const auto folder = lkv::getProductFolder ("Quarna");
    EXPECT_TRUE (folder.getChildFile ("Quarna.settings").existsAsFile());
    EXPECT_EQ (folder.getChildFile ("Presets/Hall.quarna").loadFileAsString(), "hall");
    EXPECT_TRUE (appData.maker ("lkorvan").getChildFile ("Quarna/Presets/Hall.quarna").existsAsFile());
}

TEST (ProductFolder, NeverTouchesAnExistingFolder)
{
    ScratchAppData appData;
    registerQuarnaAliases();
    makeOlderProductFolder (appData.maker().getChildFile ("Pendrel"), "Pendrel");
    writeFile (appData.maker().getChildFile ("Quarna/mine.txt"), "mine");

    // An existing Quarna folder is returned as it is, even though Pendrel exists; nothing from
    // Pendrel is merged in.
    const auto folder = lkv::getProductFolder ("Quarna");
    EXPECT_TRUE (folder.getChildFile ("mine.txt").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Quarna.settings").exists());
    EXPECT_FALSE (folder.getChildFile ("Presets").exists());
}

TEST (ProductFolder, WithoutOlderFoldersNothingIsCreated)
{
    ScratchAppData appData;
    registerQuarnaAliases();
    // With no older folder the path is still returned, but it is not created.
    const auto folder = lkv::getProductFolder ("Quarna");
    EXPECT_EQ (folder, appData.maker().getChildFile ("Quarna"));
    EXPECT_FALSE (folder.exists());
}

TEST (ProductFolder, AFailedCopyLeavesNoHalfFolderAndTriesTheNextName)
{
    ScratchAppData appData;
    registerQuarnaAliases();

    // A link to nothing cannot be copied, even by root.
    const auto broken = appData.maker().getChildFile ("Pendrel");
    makeOlderProductFolder (broken, "Pendrel");
    // The dangling link inside Presets makes copying Pendrel fail. The expected outcome is no
    // Quarna folder and no hidden leftovers.
    ASSERT_EQ (::symlink ("/nonexistent/target", broken.getChildFile ("Presets/Broken.pendrel").getFullPathName().toRawUTF8()), 0);

    const auto folder = lkv::getProductFolder ("Quarna");
    EXPECT_FALSE (folder.exists()) << "a failed copy must not leave a half product folder";
    EXPECT_TRUE (hiddenEntriesIn (appData.maker()).isEmpty());

    makeOlderProductFolder (appData.maker().getChildFile ("Fennoch"), "Fennoch");
    // Pendrel still fails and Umbrisk is absent, so this call is expected to seed from Fennoch,
    // the next registered name.
    const auto seeded = lkv::getProductFolder ("Quarna");
    EXPECT_TRUE (seeded.getChildFile ("Presets/Hall.quarna").existsAsFile());
    EXPECT_TRUE (seeded.getChildFile ("Quarna.settings").loadFileAsString().contains ("Fennoch"));
    EXPECT_FALSE (seeded.getChildFile ("Presets/Broken.quarna").exists());
    EXPECT_TRUE (hiddenEntriesIn (appData.maker()).isEmpty());
}

//==============================================================================
TEST (SharedSettings, TwoManagersShareOneFileAndItPersists)
{
    ScratchAppData appData;
    const auto path = appData.maker().getChildFile ("SettingsTest/SettingsTest.settings");

    {
        PresetTestProcessor first, second;
        // Both managers use the product name "SettingsTest", so they should resolve to the same
        // shared settings.
        lkv::PresetManager a (first.state, "SettingsTest", {}, {}, nullptr);
        lkv::PresetManager b (second.state, "SettingsTest", {}, {}, nullptr);

        // While managers exist, each lookup by product name yields the same store object.
        EXPECT_EQ (lkv::PresetManager::getSharedSettings ("SettingsTest").get(),
                   lkv::PresetManager::getSharedSettings ("SettingsTest").get());

        a.setFavourite ("Hall", true);
        EXPECT_TRUE (b.isFavourite ("Hall"));
        // setFavourite writes at once, and b sees the change through the shared store.
        EXPECT_TRUE (path.existsAsFile()) << "favourites are saved at once";

        // A change that would wait for the delayed save...
        lkv::PresetManager::getSharedSettings ("SettingsTest")->setValue ("stopCutsTail", true);
    }

    // ...is on disk once the last manager is gone.
    auto xml = juce::XmlDocument::parse (path);
    // ASSERT stops the test here, so xml is not dereferenced when the file is missing or not XML.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    // A boolean true is stored as val="1".
    EXPECT_NE (path.loadFileAsString().indexOf ("name=\"stopCutsTail\" val=\"1\""), -1);

    PresetTestProcessor later;
    // A manager created after all earlier ones are gone must read the favourites back from the
    // file.
    lkv::PresetManager reloaded (later.state, "SettingsTest", {}, {}, nullptr);
    EXPECT_TRUE (reloaded.isFavourite ("Hall"));

    FakeFader fader;
    reloaded.loadStopCutsTail (fader);
    EXPECT_TRUE (fader.stopCutsTail.load());
}

TEST (SharedSettings, StopCutsTailIsFalseWhenAbsent)
{
    ScratchAppData appData;
    PresetTestProcessor processor;
    lkv::PresetManager manager (processor.state, "TailTest", {}, {}, nullptr);

    FakeFader fader;
    // Starting from true shows that loadStopCutsTail writes false when the key is absent, rather
    // than leaving the flag alone.
    fader.stopCutsTail = true;
    manager.loadStopCutsTail (fader);
    EXPECT_FALSE (fader.stopCutsTail.load());
}

TEST (SharedSettings, AHandedOutFileStaysValidAfterTheLastManager)
{
    ScratchAppData appData;
    std::shared_ptr<juce::PropertiesFile> settings;

    {
        PresetTestProcessor processor;
        lkv::PresetManager manager (processor.state, "LifetimeTest", {}, {}, nullptr);
        // The shared_ptr taken here keeps the store alive after its manager is destroyed.
        settings = lkv::PresetManager::getSharedSettings ("LifetimeTest");
    }

    settings->setValue ("defaultUiScale", 1.25);
    EXPECT_EQ (settings->getDoubleValue ("defaultUiScale"), 1.25);

    // While the pointer is held, a new manager shares the same store and file.
    {
        PresetTestProcessor processor;
        lkv::PresetManager manager (processor.state, "LifetimeTest", {}, {}, nullptr);
        // A new manager finds the store still held outside and reuses it instead of creating a
        // second one.
        EXPECT_EQ (lkv::PresetManager::getSharedSettings ("LifetimeTest").get(), settings.get());
    }

    // Dropping the last holder is what writes the pending value to disk.
    settings.reset();
    const auto path = appData.maker().getChildFile ("LifetimeTest/LifetimeTest.settings");
    EXPECT_NE (path.loadFileAsString().indexOf ("defaultUiScale"), -1) << "written when the last holder let go";
}
