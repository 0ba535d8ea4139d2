#include "PresetManager.h"

namespace lkv
{

namespace
{
    struct SettingsStoreCache
    {
        juce::SpinLock lock;
        std::weak_ptr<PresetManager::SettingsStore> store;
    };

    SettingsStoreCache& getSettingsStoreCache()
    {
        static SettingsStoreCache cache;
        return cache;
    }

    juce::PropertiesFile::Options makeSettingsOptions (const juce::String& productName)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = productName;
        options.filenameSuffix = ".settings";
        options.folderName = "Brisval/" + productName;
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        options.millisecondsBeforeSaving = 3000;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.processLock = nullptr;
        return options;
    }
}

std::shared_ptr<PresetManager::SettingsStore> PresetManager::getSettingsStore()
{
    auto& cache = getSettingsStoreCache();
    const juce::SpinLock::ScopedLockType lock (cache.lock);

    if (auto live = cache.store.lock())
        return live;

    auto fresh = std::make_shared<SettingsStore>();
    cache.store = fresh;
    return fresh;
}

std::shared_ptr<juce::PropertiesFile> PresetManager::getSharedSettings (const juce::String& productName)
{
    auto store = getSettingsStore();
    juce::PropertiesFile* file = nullptr;

    {
        const std::lock_guard<std::mutex> lock (store->mutex);
        auto& entry = store->files[productName];

        if (entry == nullptr)
        {
            const auto folder = getProductFolder (productName);
            const auto path = folder == juce::File() ? juce::File()
                                                     : folder.getChildFile (productName + ".settings");
            entry = std::make_unique<juce::PropertiesFile> (path, makeSettingsOptions (productName));
        }

        file = entry.get();
    }

    // Shares ownership of the store: the file object stays valid while the pointer is held.
    return std::shared_ptr<juce::PropertiesFile> (store, file);
}

} // namespace lkv
