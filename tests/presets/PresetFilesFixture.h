#pragma once

// A preset manager for the product "Quarna" (with its older names) over the small test
// processor, with an empty product folder, no favourites and an empty trash for every test.

#include "PresetTestProcessor.h"

#include "framework/presets/PresetManager.h"
#include "framework/presets/PresetStorage.h"
#include "framework/presets/ProductFolder.h"
#include "framework/presets/UndoSupport.h"
#include "platform/Trash.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarna::test
{
inline std::vector<lkv::PresetManager::FactoryPreset> makeFileTestBank()
{
    return {
        { "Halls", "Init", {} },
        { "Halls", "Big Hall", [] (lkv::PresetManager::Setter& s) { s.set ("decay", 12.0f); } },
        { "Rooms", "Small Room", [] (lkv::PresetManager::Setter& s) { s.set ("size", 0.2f); } },
    };
}

inline void registerQuarnaAliases()
{
    for (const auto* older : { "Pendrel", "Umbrisk", "Fennoch" })
        lkv::registerProductAlias ("Quarna", older);
}

/** Every file and folder below a folder, hidden ones included, as paths relative to it. */
inline juce::StringArray listTree (const juce::File& folder)
{
    juce::StringArray paths;

    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        paths.add (f.getRelativePathFrom (folder));

    paths.sort (false);
    return paths;
}

struct PresetFilesFixture : public ::testing::Test
{
    PresetFilesFixture()
    {
        registerQuarnaAliases();
        lkv::getProductFolder ("Quarna").deleteRecursively();
        platform::trashFolder().deleteRecursively();
        makeManager();
        lkv::PresetManager::getSharedSettings ("Quarna")->removeValue ("favourites");
    }

    /** A new manager, as when the plug-in is loaded again (its constructor converts XML). */
    void makeManager()
    {
        manager.reset();
        manager = std::make_unique<lkv::PresetManager> (processor.state, "Quarna", makeFileTestBank(),
                                                        juce::StringArray { "freeze" }, &undo);
    }

    juce::File presets() const { return manager->getPresetsFolder(); }

    juce::File writePreset (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        return file;
    }

    juce::File userPreset (const juce::String& folder, const juce::String& name, float decay = 4.0f)
    {
        processor.set ("decay", decay);
        const auto dir = folder == "User" ? presets() : presets().getChildFile (folder);
        dir.createDirectory();
        const auto file = dir.getChildFile (name + ".quarna");
        EXPECT_TRUE (manager->savePresetToFile (file));
        return file;
    }

    static juce::String presetText (float decay)
    {
        return "{\"plugin\": \"Quarna\", \"parameters\": {\"decay\": " + juce::String (decay) + "}}";
    }

    PresetTestProcessor processor;
    lkv::UndoSupport undo { processor.state };
    std::unique_ptr<lkv::PresetManager> manager;
};
} // namespace quarna::test
