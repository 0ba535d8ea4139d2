/*
 * Finds a product's per-user data folder under the application data directory and, when that
 * folder is missing, seeds it from an older one: first from folders of the product's registered
 * older names, in the order they were registered, then from the same product under an older maker
 * folder. Seeding copies into a hidden scratch folder and renames it into place only when
 * complete, after renaming the settings file and preset extensions of a renamed product. Older
 * names live in a process-wide registry guarded by a mutex, so registerProductAlias must run
 * before getProductFolder for that name to be tried.
 */
#include "ProductFolder.h"

#include "platform/Platform.h"
#include "platform/PlatformFiles.h"

#include <map>
#include <mutex>

namespace lkv
{

namespace
{
    constexpr const char* makerFolderName = "Brisval";
    constexpr const char* olderMakerFolderName = "lkorvan";

    struct ProductAliasRegistry
    {
        std::mutex mutex;
        std::map<juce::String, juce::StringArray> aliases;

        static ProductAliasRegistry& get()
        {
            static ProductAliasRegistry registry;
            return registry;
        }
    };

    /** Copies source into a hidden scratch folder beside target and renames it into place
        only when everything was copied (and, for an older product, renamed). */
    bool seedFolder (const juce::File& source, const juce::File& target,
                     const juce::String& productName, const juce::String& olderName)
    {
        // The random hexadecimal suffix keeps scratch folders of different attempts apart.
        const auto scratch = target.getSiblingFile ("." + target.getFileName() + "-seeding-"
                                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

        if (! platform::copyDirectory (source, scratch))
        {
            scratch.deleteRecursively();
            return false;
        }

        // Renaming inside the scratch copy means the target appears already migrated.
        if (olderName.isNotEmpty())
            migrateRenamedProductFolder (scratch, productName, olderName);

        // Refuses (and leaves the target alone) when a product folder appeared meanwhile.
        if (target.exists() || ! scratch.moveFileTo (target))
        {
            scratch.deleteRecursively();
            return false;
        }

        return true;
    }
}

juce::String presetFileExtension (const juce::String& productName)
{
    // "My Synth" gives ".mysynth".
    return "." + productName.toLowerCase().removeCharacters (" ");
}

juce::File getProductFolder (const juce::String& productName)
{
    const auto base = platform::userApplicationDataDirectory();

    // An empty File here means no data directory could be found.
    if (base == juce::File() || productName.isEmpty())
        return {};

    const auto result = base.getChildFile (makerFolderName).getChildFile (productName);

    if (result.exists())
        return result;

    // A failed seed moves on to the next older name.
    for (const auto& olderName : getProductAliases (productName))
    {
        const auto older = base.getChildFile (makerFolderName).getChildFile (olderName);

        if (platform::isExistingDirectory (older) && seedFolder (older, result, productName, olderName))
            return result;
    }

    const auto olderMaker = base.getChildFile (olderMakerFolderName).getChildFile (productName);

    // Tried only when no older name seeded the folder; the path is returned even when nothing was
    // seeded, so it may not exist yet.
    if (! result.exists() && platform::isExistingDirectory (olderMaker))
        seedFolder (olderMaker, result, productName, {});

    return result;
}

void migrateRenamedProductFolder (const juce::File& folder, const juce::String& newName, const juce::String& oldName)
{
    const auto oldSettings = folder.getChildFile (oldName + ".settings");

    if (platform::isExistingFile (oldSettings))
        oldSettings.moveFileTo (folder.getChildFile (newName + ".settings"));

    const auto oldExtension = presetFileExtension (oldName);
    const auto newExtension = presetFileExtension (newName);
    const auto presets = folder.getChildFile ("Presets");

    if (! platform::isExistingDirectory (presets))
        return;

    // Searches subfolders too; the match ignores case, and a failed move leaves that file as it
    // was.
    for (const auto& f : presets.findChildFiles (juce::File::findFiles, true))
    {
        const auto name = f.getFileName();

        if (name.endsWithIgnoreCase (oldExtension))
            f.moveFileTo (f.getSiblingFile (name.dropLastCharacters (oldExtension.length()) + newExtension));
    }
}

void registerProductAlias (const juce::String& productName, const juce::String& olderName)
{
    auto& registry = ProductAliasRegistry::get();
    const std::lock_guard<std::mutex> lock (registry.mutex);
    // Repeated registrations of the same older name are ignored; keys match exactly, case
    // included.
    registry.aliases[productName].addIfNotAlreadyThere (olderName);
}

juce::StringArray getProductAliases (const juce::String& productName)
{
    auto& registry = ProductAliasRegistry::get();
    const std::lock_guard<std::mutex> lock (registry.mutex);
    const auto it = registry.aliases.find (productName);
    // Returns a copy, so the caller can go through it without holding the lock.
    return it != registry.aliases.end() ? it->second : juce::StringArray();
}

} // namespace lkv
