#include "PresetManager.h"

#include "XmlReader.h"
#include "platform/SafeFiles.h"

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

    /** A value that the framework's properties file will hand to its own XML reader when it
        saves (it stores values that look like XML as elements) must be XML that ours
        accepts; a value not starting with "<" never gets that far. */
    bool isSafeSettingsValue (const juce::String& value)
    {
        if (! value.trimStart().startsWithChar ('<'))
            return true;

        std::unique_ptr<juce::XmlElement> xml;
        return xml::parse (value, xml).wasOk();
    }

    /** Whether a settings file on disk may be handed to the framework's properties file,
        which reads it with juce::XmlDocument (and tries it as its binary format first). It
        must be XML our reader accepts, with the root the framework writes, and every value
        the framework would make of it must be safe. */
    bool isSoundSettingsFile (const juce::File& file)
    {
        const xml::Limits limits;
        juce::MemoryBlock data;

        if (file.getSize() > (juce::int64) limits.maxBytes || ! file.loadFileAsData (data))
            return false;

        std::unique_ptr<juce::XmlElement> xml;

        if (xml::parse (data.getData(), data.getSize(), xml, limits).failed() || ! xml->hasTagName ("PROPERTIES"))
            return false;

        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        {
            const auto* child = e->getFirstChildElement();
            const auto value = child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                : e->getStringAttribute ("val");

            if (! isSafeSettingsValue (value))
                return false;
        }

        return true;
    }

    /** The settings file to give the framework: the file itself when it is missing or sound;
        a damaged one is first moved aside to a name of its own beside it (nothing is lost)
        so that the settings start from their defaults. When it cannot be moved, no file at
        all: the settings then live in memory only and the damaged file stays untouched. */
    juce::File checkedSettingsFile (const juce::File& file)
    {
        if (file == juce::File() || ! file.existsAsFile() || isSoundSettingsFile (file))
            return file;

        for (int n = 1; n < 1000; ++n)
        {
            const auto kept = file.getSiblingFile (file.getFileName() + ".damaged" + (n > 1 ? "-" + juce::String (n) : juce::String()));

            if (! kept.exists() && platform::moveWithoutReplacing (file, kept))
                return file;
        }

        return {};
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
                                                     : checkedSettingsFile (folder.getChildFile (productName + ".settings"));
            entry = std::make_unique<juce::PropertiesFile> (path, makeSettingsOptions (productName));
        }

        file = entry.get();
    }

    // Shares ownership of the store: the file object stays valid while the pointer is held.
    return std::shared_ptr<juce::PropertiesFile> (store, file);
}

} // namespace lkv
