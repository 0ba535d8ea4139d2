// User preset files and folders of lkv::PresetManager: names, saving, renaming, copying,
// moving, deleting, and the conversion of legacy XML presets.

#include "PresetManager.h"

#include "platform/PlatformFiles.h"
#include "platform/SafeFiles.h"
#include "platform/Trash.h"

#include <algorithm>

#include <sys/stat.h>

namespace lkv
{

namespace
{
    constexpr int maxNameSearch = 100000;

    /** Anything at all at the path: a file, a folder, or a link (even a dangling one). */
    bool somethingExistsAt (const juce::File& f)
    {
        struct stat info;
        return f.getFullPathName().isNotEmpty() && ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
    }

    /** Renames in two steps (through a hidden intermediate name), so that a change of letter
        case alone works on every file system. Never replaces another file or folder; when
        the second step fails the item goes back to its old name. */
    bool renameTwoSteps (const juce::File& item, const juce::File& target, const juce::String& oldName,
                         const juce::String& extension)
    {
        if (somethingExistsAt (target) && ! platform::isSameFileObject (item, target))
            return false;

        const auto intermediate = startTwoStepRename (item, oldName, extension);

        if (intermediate == juce::File())
            return false;

        const bool renamed = platform::moveWithoutReplacing (intermediate, target);

        // The record of the old name goes once the item has left its hidden name; an item
        // that even the move back leaves there keeps it for the recovery.
        if (renamed || platform::moveWithoutReplacing (intermediate, item))
            renamingRecordOf (intermediate).deleteFile();

        return renamed;
    }

    juce::Array<juce::File> presetFilesDirectlyIn (const juce::File& folder, const juce::String& extension)
    {
        juce::Array<juce::File> result;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            if (f.getFileName().endsWithIgnoreCase (extension))
                result.add (f);

        return result;
    }
}

namespace
{
    const juce::String renamingPrefix (".renaming-");
    const juce::String renamingRecordExtension (".name");

    /** How much of an item's old name its intermediate name keeps at most. */
    constexpr int renamingNameLength = 100;

    /** The longest old name a rename's record is read with. */
    constexpr juce::int64 renamingRecordByteLimit = 4096;

    /** The digits of the hidden name that a rename passes an item through: the number after
        ".renaming-" that the item's leftover and its record share. */
    int renamingDigits (const juce::String& rest)
    {
        int digits = 0;

        while (digits < rest.length() && digits < 16 && juce::CharacterFunctions::getHexDigitValue (rest[digits]) >= 0)
            ++digits;

        return digits;
    }

    /** ".renaming-" and the number of a hidden name, or an empty text for another name. */
    juce::String renamingKeyOf (const juce::String& name)
    {
        if (! name.startsWith (renamingPrefix))
            return {};

        const auto digits = renamingDigits (name.substring (renamingPrefix.length()));
        return digits > 0 ? name.substring (0, renamingPrefix.length() + digits) : juce::String();
    }
}

juce::String renamingName (const juce::String& oldName, const juce::String& extension)
{
    const auto random = (juce::uint64) juce::Random::getSystemRandom().nextInt64();
    const auto start = renamingPrefix + juce::String::toHexString ((juce::int64) random) + "-";

    // As much of the old name as fits in a file name: a long name in a script of several bytes
    // per character would not fit whole behind the prefix.
    const auto room = maxNameBytes - (int) (start.getNumBytesAsUTF8() + extension.getNumBytesAsUTF8());
    return start + cutToBytes (oldName.substring (0, renamingNameLength), room) + extension;
}

bool parseRenamingName (const juce::String& name, juce::String& oldName)
{
    if (! name.startsWith (renamingPrefix))
        return false;

    const auto rest = name.substring (renamingPrefix.length());
    const auto digits = renamingDigits (rest);

    if (digits == 0 || (digits < rest.length() && rest[digits] != '-'))
        return false;

    oldName = rest.substring (digits + 1);
    return true;
}

juce::File renamingRecordOf (const juce::File& intermediate)
{
    const auto key = renamingKeyOf (intermediate.getFileName());
    return key.isEmpty() ? juce::File() : intermediate.getSiblingFile (key + renamingRecordExtension);
}

juce::File startTwoStepRename (const juce::File& item, const juce::String& oldName, const juce::String& extension)
{
    const auto intermediate = item.getSiblingFile (renamingName (oldName, extension));
    const auto record = renamingRecordOf (intermediate);

    // A name that the hidden name keeps only in part is written down whole beside it, so
    // that the item gets it back even if the rename is cut short. Without the record (a full
    // disk) the part it keeps serves.
    juce::String kept;
    parseRenamingName (intermediate.getFileName().dropLastCharacters (extension.length()), kept);

    if (kept != oldName)
        platform::writeFileSafely (record, oldName.toRawUTF8(), oldName.getNumBytesAsUTF8(), false);

    if (platform::moveWithoutReplacing (item, intermediate))
        return intermediate;

    record.deleteFile();
    return {};
}

//==============================================================================
juce::File PresetManager::findPresetFile (const juce::String& name) const
{
    for (const auto& f : getAllPresetFiles())
        if (f.getFileNameWithoutExtension() == name)
            return f;

    return {};
}

juce::String PresetManager::loadedFolderFor (const juce::File& file) const
{
    return isUserPresetFile (file) ? folderNameOf (file) : juce::String();
}

bool PresetManager::isLoadedFile (const juce::File& presetFile) const
{
    if (presetFile.getFullPathName().isEmpty() || presetFile.getFileNameWithoutExtension() != getCurrentName())
        return false;

    const auto folder = getLoadedFolder();
    return ! folder.has_value() || (folder->isNotEmpty() && folderNameOf (presetFile) == *folder);
}

juce::File PresetManager::getLoadedFile() const
{
    const auto folder = getLoadedFolder();

    if (folder.has_value())
    {
        if (folder->isNotEmpty())
            for (const auto& f : getAllPresetFiles())
                if (isLoadedFile (f))
                    return f;

        return {};
    }

    // Known by its name alone: a factory preset of that name wins, as for the current row.
    // The name is only compared with the listed files' names: one that no listed file has
    // has no file.
    const auto name = getCurrentName();

    if (indexOfFactoryPreset (name) >= 0)
        return {};

    const auto listed = findPresetFile (name);
    return platform::isExistingFile (listed) ? listed : juce::File();
}

juce::String PresetManager::folderNameOf (const juce::File& presetFile) const
{
    const auto parent = presetFile.getParentDirectory();
    return platform::isSamePath (parent, getPresetsFolder()) ? juce::String ("User") : folderNameOfDirectory (parent.getFileName());
}

bool PresetManager::isUserPresetFile (const juce::File& file) const
{
    if (file.getFullPathName().isEmpty())
        return false;

    const auto presets = getPresetsFolder();
    const auto parent = file.getParentDirectory();

    if (platform::isSamePath (parent, presets))
        return true;

    return platform::isSamePath (parent.getParentDirectory(), presets)
           && getUserFolders().contains (folderNameOfDirectory (parent.getFileName()));
}

bool PresetManager::isPresetFileName (const juce::String& fileNameOrPath) const
{
    if (fileNameOrPath.endsWithIgnoreCase (presetFileExtension (productName)))
        return true;

    for (const auto& older : getProductAliases (productName))
        if (fileNameOrPath.endsWithIgnoreCase (presetFileExtension (older)))
            return true;

    return false;
}

bool PresetManager::isPresetNameFree (const juce::String& name) const
{
    const auto trimmed = trimBlanks (name);

    if (nameProblem (trimmed, presetFileExtension (productName)).isNotEmpty())
        return false;

    for (const auto& entry : factoryPresets)
        if (entry.name.equalsIgnoreCase (trimmed))
            return false;

    for (const auto& f : getAllPresetFiles())
        if (f.getFileNameWithoutExtension().equalsIgnoreCase (trimmed))
            return false;

    return true;
}

bool PresetManager::isFolderNameFree (const juce::String& name) const
{
    const auto trimmed = trimBlanks (name);

    if (nameProblem (trimmed, {}).isNotEmpty() || isReservedFolderName (trimmed))
        return false;

    for (const auto& entry : factoryPresets)
        if (entry.category.equalsIgnoreCase (trimmed))
            return false;

    for (const auto& folder : getUserFolders())
        if (displayFolderName (folder).equalsIgnoreCase (trimmed))
            return false;

    return ! somethingExistsAt (getPresetsFolder().getChildFile (trimmed));
}

juce::String PresetManager::uniquePresetName (const juce::String& base) const
{
    if (! isValidNewName (trimBlanks (base)))
        return {};

    const auto extension = presetFileExtension (productName);

    for (int n = 1; n < maxNameSearch; ++n)
        if (const auto name = fittedNumberedName (trimBlanks (base), n, extension); isPresetNameFree (name))
            return name;

    return {};
}

juce::String PresetManager::uniqueFolderName (const juce::String& base) const
{
    if (! isValidNewName (trimBlanks (base)))
        return {};

    for (int n = 1; n < maxNameSearch; ++n)
        if (const auto name = fittedNumberedName (trimBlanks (base), n, {}); isFolderNameFree (name))
            return name;

    return {};
}

//==============================================================================
bool PresetManager::savePresetToFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

    file.getParentDirectory().createDirectory();

    if (! writeTextWithCrLf (file, presetToText (captureState(), {})))
        return false;

    setCurrentPreset (file.getFileNameWithoutExtension(), loadedFolderFor (file));
    return true;
}

juce::File PresetManager::saveAs (const juce::String& name, const juce::String& folderName)
{
    const auto folder = folderFor (folderName);

    if (! isPresetNameFree (name) || folder == juce::File())
        return {};

    const auto file = folder.getChildFile (trimBlanks (name) + presetFileExtension (productName));
    return savePresetToFile (file) ? file : juce::File();
}

juce::File PresetManager::renamePreset (const juce::File& file, const juce::String& newName)
{
    const auto oldName = file.getFileNameWithoutExtension();
    const auto name = trimBlanks (newName);
    const auto extension = presetFileExtension (productName);

    if (! platform::isExistingFile (file) || nameProblem (name, extension).isNotEmpty())
        return {};

    if (name == oldName)
        return file;

    if (! name.equalsIgnoreCase (oldName) && ! isPresetNameFree (name))
        return {};

    const auto target = file.getSiblingFile (name + extension);
    const bool wasLoaded = isLoadedFile (file);

    if (! renameTwoSteps (file, target, oldName, extension))
        return {};

    if (isFavourite (oldName))
    {
        setFavourite (oldName, false);
        setFavourite (name, true);
    }

    // The loaded preset keeps its folder and its changed flag under the new name.
    if (wasLoaded)
        liveState.setProperty ("presetName", name);

    return target;
}

juce::File PresetManager::duplicatePreset (const juce::File& file)
{
    if (! platform::isExistingFile (file) || file.getSize() > presetFileByteLimit)
        return {};

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > presetFileByteLimit)
        return {};

    const auto extension = presetFileExtension (productName);

    for (int n = 1; n < maxNameSearch; ++n)
    {
        // The copy of a name that fills a file name gives up the end of the name.
        const auto name = fittedName (file.getFileNameWithoutExtension(), n == 1 ? " copy" : " copy " + juce::String (n), extension);

        // isPresetNameFree takes the name trimmed; a name it refuses for any number ends the
        // search at once.
        if (! isValidNewName (trimBlanks (name)))
            return {};

        const auto copy = file.getSiblingFile (name + extension);

        // A name that is taken, or a file that is in the way, moves on to the next number:
        // nothing that exists is ever replaced.
        if (! isPresetNameFree (name) || somethingExistsAt (copy))
            continue;

        return platform::writeFileSafely (copy, bytes.getData(), bytes.getSize(), false) ? copy : juce::File();
    }

    return {};
}

juce::File PresetManager::moveToFolder (const juce::File& presetFile, const juce::String& folderName)
{
    if (! platform::isExistingFile (presetFile) || ! isUserPresetFile (presetFile))
        return {};

    const auto folder = folderFor (folderName);

    if (folder == juce::File())
        return {};

    const auto target = folder.getChildFile (presetFile.getFileName());

    if (platform::isSamePath (target, presetFile))
        return presetFile;

    if (somethingExistsAt (target))
        return {};

    const bool wasLoaded = isLoadedFile (presetFile);

    if (! platform::moveWithoutReplacing (presetFile, target))
        return {};

    if (wasLoaded)
        moveLoadedFolder (folderNameOf (target));

    return target;
}

bool PresetManager::deletePresetFile (const juce::File& file, bool permanentlyIfNoTrash)
{
    if (! platform::isExistingFile (file) || ! isUserPresetFile (file))
        return false;

    if (! platform::moveToTrash (file) && ! (permanentlyIfNoTrash && file.deleteFile()))
        return false;

    const auto name = file.getFileNameWithoutExtension();

    if (isFavourite (name))
        setFavourite (name, false);

    if (isLoadedFile (file))
        dirty.exchange (true);

    return true;
}

juce::File PresetManager::createFolder (const juce::String& name)
{
    if (! isFolderNameFree (name))
        return {};

    const auto folder = getPresetsFolder().getChildFile (trimBlanks (name));
    return folder.createDirectory().wasOk() ? folder : juce::File();
}

juce::File PresetManager::renameFolder (const juce::String& oldName, const juce::String& newName)
{
    const auto folder = folderFor (oldName);
    const auto name = trimBlanks (newName);

    if (oldName == "User" || folder == juce::File() || nameProblem (name, {}).isNotEmpty())
        return {};

    // Compared with the name the folder has on the disk ("User" for a sub-folder of that name).
    const auto oldDirectoryName = folder.getFileName();

    if (name == oldDirectoryName)
        return folder;

    if (! name.equalsIgnoreCase (oldDirectoryName) && ! isFolderNameFree (name))
        return {};

    const auto target = getPresetsFolder().getChildFile (name);

    if (! renameTwoSteps (folder, target, oldDirectoryName, {}))
        return {};

    if (getLoadedFolder() == folderNameOfDirectory (oldDirectoryName))
        moveLoadedFolder (folderNameOfDirectory (target.getFileName()));

    return target;
}

bool PresetManager::deleteFolder (const juce::String& folderName, bool permanentlyIfNoTrash)
{
    if (folderName == "User")
        return false;

    const auto folder = folderFor (folderName);

    if (folder == juce::File())
        return false;

    const auto files = presetFilesDirectlyIn (folder, presetFileExtension (productName));

    if (! platform::moveToTrash (folder) && ! (permanentlyIfNoTrash && folder.deleteRecursively (false)))
        return false;

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();

        if (isFavourite (name))
            setFavourite (name, false);

        if (isLoadedFile (file))
            dirty.exchange (true);
    }

    return true;
}

void PresetManager::recoverInterruptedRenames()
{
    const auto presets = getPresetsFolder();

    if (! platform::isExistingDirectory (presets))
        return;

    // A leftover gets back the old name it keeps, whole from its record when the hidden name
    // keeps only a part, or, when that is taken, the same numbered ("Pad (2)"); without a
    // usable old name, a name that says what happened. A move that fails leaves it, with its
    // record, for the next time.
    const auto restore = [] (const juce::File& leftover, const juce::String& keptName, const juce::String& fallback,
                             const juce::String& extension, auto&& isFree)
    {
        auto oldName = keptName;
        const auto record = renamingRecordOf (leftover);
        juce::String recorded;

        if (keptName.isNotEmpty() && readTextFileUpTo (record, renamingRecordByteLimit, recorded)
            && recorded.startsWith (keptName) && nameProblem (recorded, extension).isEmpty())
            oldName = recorded;

        const auto base = nameProblem (oldName, extension).isEmpty() ? oldName : sanitisePresetName (oldName, fallback);

        for (int n = 1; n < maxNameSearch; ++n)
        {
            if (const auto name = fittedNumberedName (base, n, extension); isFree (name))
            {
                if (platform::moveWithoutReplacing (leftover, leftover.getSiblingFile (name + extension)))
                    record.deleteFile();

                return;
            }
        }
    };

    // Folders first, so that presets left inside a recovered folder are found below. A folder
    // name is free when nothing in the presets folder has it, in any letter case; a folder
    // may get back a name that the program never gives ("All"), which was its own.
    const auto isFreeFolderName = [&presets] (const juce::String& name)
    {
        if (nameProblem (name, {}).isNotEmpty())
            return false;

        for (const auto& child : presets.findChildFiles (juce::File::findFilesAndDirectories, false))
            if (child.getFileName().equalsIgnoreCase (name))
                return false;

        return true;
    };

    for (const auto& folder : presets.findChildFiles (juce::File::findDirectories, false))
        if (juce::String oldName; parseRenamingName (folder.getFileName(), oldName))
            restore (folder, oldName, "Recovered folder", {}, isFreeFolderName);

    const auto extension = presetFileExtension (productName);
    juce::Array<juce::File> folders { presets };

    for (const auto& name : getUserFolders())
        if (const auto folder = folderFor (name); folder != juce::File())
            folders.add (folder);

    for (const auto& folder : folders)
    {
        for (const auto& file : presetFilesDirectlyIn (folder, extension))
        {
            if (juce::String oldName; parseRenamingName (file.getFileNameWithoutExtension(), oldName))
                restore (file, oldName, "Recovered preset", extension, [&] (const juce::String& name)
                {
                    return isPresetNameFree (name) && ! somethingExistsAt (file.getSiblingFile (name + extension));
                });
        }

        // The record of a rename whose item has left its hidden name has nothing more to tell.
        const auto hidden = folder.findChildFiles (juce::File::findFilesAndDirectories, false, renamingPrefix + "*");

        for (const auto& record : hidden)
        {
            const auto key = renamingKeyOf (record.getFileName());

            if (key.isEmpty() || record.getFileName() != key + renamingRecordExtension || ! platform::isExistingFile (record))
                continue;

            const bool leftoverThere = std::any_of (hidden.begin(), hidden.end(), [&] (const juce::File& sibling)
            {
                return sibling != record && renamingKeyOf (sibling.getFileName()) == key;
            });

            if (! leftoverThere)
                record.deleteFile();
        }
    }
}

//==============================================================================
void PresetManager::migrateXmlPresets()
{
    const auto presets = getPresetsFolder();

    if (! platform::isExistingDirectory (presets))
        return;

    const auto extension = presetFileExtension (productName);

    for (const auto& xml : presets.findChildFiles (juce::File::findFiles, false))
    {
        if (! xml.getFileExtension().equalsIgnoreCase (".xml"))
            continue;

        const auto target = xml.withFileExtension (extension);
        const auto tree = readPresetFile (xml);

        if (! tree.isValid() || somethingExistsAt (target))
            continue;

        if (! writeTextWithCrLf (target, presetFileText (tree), false))
            continue;

        // The original goes to the backup folder under a free name; when it cannot be moved
        // it stays where it is (the converted file is there, so it is not converted again).
        const auto backup = presets.getChildFile (".xml-backup");
        backup.createDirectory();

        for (int n = 1; n < maxNameSearch; ++n)
        {
            const auto kept = backup.getChildFile (numberedName (xml.getFileNameWithoutExtension(), n) + xml.getFileExtension());

            if (somethingExistsAt (kept))
                continue;

            platform::moveWithoutReplacing (xml, kept);
            break;
        }
    }
}

} // namespace lkv
