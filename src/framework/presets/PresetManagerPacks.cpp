// Import, export and preset packs of lkv::PresetManager.

#include "PresetManager.h"

#include "JsonReader.h"
#include "JsonWriter.h"
#include "PresetText.h"
#include "platform/PlatformFiles.h"
#include "platform/SafeFiles.h"
#include "platform/Trash.h"

#include <cmath>
#include <set>
#include <sys/stat.h>

namespace lkv
{

namespace
{
    /** The preset names taken while an import runs, ignoring case: the factory bank and
        every listed preset, read once and then kept up to date by the import itself. */
    class TakenNames
    {
    public:
        explicit TakenNames (const PresetManager& manager)
        {
            for (const auto& entry : manager.factoryPresets)
                names.insert (entry.name.toLowerCase());

            for (const auto& f : manager.getAllPresetFiles())
                names.insert (f.getFileNameWithoutExtension().toLowerCase());
        }

        bool isFree (const juce::String& name, const juce::String& extension) const
        {
            return nameProblem (name, extension).isEmpty() && names.count (name.toLowerCase()) == 0;
        }

        void take (const juce::String& name) { names.insert (name.toLowerCase()); }

    private:
        std::set<juce::String> names;
    };

    // Uses lstat, which does not follow symbolic links, so a link counts as something even when
    // its target is missing. An empty path counts as nothing.
    bool somethingExistsAt (const juce::File& f)
    {
        struct stat info;
        return f.getFullPathName().isNotEmpty() && ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
    }

    /** A member of a description as text: strings as they are, numbers as their text (with
        '.' whatever the locale, which a var's own text of a double would follow), anything
        else as empty text. */
    juce::String memberText (const juce::var& object, const char* name)
    {
        // An absent member comes back as void, which falls through every test below to empty text.
        const auto& v = object.getProperty (name, {});

        // NaN and the infinities give empty text rather than a number that JSON cannot hold.
        if (v.isDouble())
            return std::isfinite ((double) v) ? json::formatDouble ((double) v) : juce::String();

        if (v.isString() || v.isInt() || v.isInt64())
            return v.toString();

        if (v.isBool())
            return (bool) v ? "true" : "false";

        return {};
    }

    // Returns void both when the text does not parse and when its top level is not an object, such
    // as an array or a bare number. Callers then need only test getDynamicObject.
    juce::var parseObject (const juce::String& text)
    {
        juce::var parsed;

        if (json::parse (text, parsed).failed() || parsed.getDynamicObject() == nullptr)
            return {};

        return parsed;
    }

    /** The pack description: the last entry called "pack.json" (by the last part of its
        name), parsed as a JSON object; void when there is none or it does not parse. */
    juce::var readPackDescription (juce::ZipFile& zip)
    {
        // Walks from the last entry down, so the last match wins. Matching on the last name part
        // lets "pack.json" inside a subfolder of the archive count too.
        for (int i = zip.getNumEntries(); --i >= 0;)
            if (lastNamePart (zip.getEntry (i)->filename) == "pack.json")
                return parseObject (readZipEntryText (zip, i));

        return {};
    }

    bool writeDescription (const juce::File& file, const juce::var& description, PresetManager::ImportResult& result)
    {
        // Written multi-line with CRLF line ends and one trailing newline, the same form
        // exportPack puts into a pack.
        const auto text = json::write (description, json::Layout::multiLine, "\r\n") + "\n";

        // When the write fails, nothing is recorded in writtenFiles, so deleteItems will never
        // touch that path.
        if (! writeTextWithCrLf (file, text, false))
            return false;

        // The stamp lets deleteItems later tell whether the file still holds exactly what was
        // written.
        result.writtenFiles.push_back (FileStamp::of (file));
        return true;
    }

    // Turns one preset text into one new file in the folder. It parses the text, picks an unused
    // numbered name, writes the file, and records it in the result and in taken.
    bool importOne (PresetManager& manager, const juce::String& text, const juce::String& presetName,
                    const juce::File& folder, PresetManager::ImportResult& result, TakenNames& taken)
    {
        const auto& product = manager.getProductName();
        // The tree is invalid for text that is not a preset of this product. Such text is reported
        // and nothing is written.
        const auto tree = manager.parsePresetText (text);

        if (! tree.isValid())
        {
            result.messages.add (shortForMessage (presetName) + " isn't a " + product + " preset");
            return false;
        }

        const auto base = sanitisePresetName (presetName, "Imported");
        const auto extension = presetFileExtension (product);
        juce::String name;
        juce::File file;

        // Tries numbered names from 1 upward and stops at the first free one. For example, when
        // the candidates for 1 and 2 are taken, the candidate for 3 is used and the loop ends
        // because name is no longer empty. The first candidate that isValidPresetName rejects ends
        // the search with no name.
        for (int n = 1; n < 100000 && name.isEmpty(); ++n)
        {
            // A name from outside keeps only as much as fits in a file name.
            const auto candidate = fittedNumberedName (base, n, extension);

            if (! isValidPresetName (candidate))
                break;

            // Both the taken set and the disk are checked. The disk check catches entries at that
            // path that the taken set does not hold, including dangling links.
            if (taken.isFree (candidate, extension) && ! somethingExistsAt (folder.getChildFile (candidate + extension)))
            {
                name = candidate;
                file = folder.getChildFile (candidate + extension);
            }
        }

        // The result is not checked: a folder that could not be made shows up as a failed write
        // just below.
        folder.createDirectory();

        // Reached with an empty name when every candidate was taken or invalid. The message then
        // names the sanitised base instead.
        if (name.isEmpty() || ! writeTextWithCrLf (file, manager.presetFileText (tree), false))
        {
            result.messages.add ("Couldn't write " + shortForMessage (name.isEmpty() ? base : name));
            return false;
        }

        // Only after a successful write is the name marked as taken and the file recorded in all
        // three result lists.
        taken.take (name);
        result.importedNames.add (name);
        result.importedFiles.add (file.getFullPathName());
        result.writtenFiles.push_back (FileStamp::of (file));
        return true;
    }

    // Imports one pack archive into a newly made folder under the presets folder. It adds each
    // preset entry through importOne and then writes the folder's own pack.json.
    void importPackWith (PresetManager& manager, const juce::File& packFile, PresetManager::ImportResult& result, TakenNames& taken)
    {
        const auto& product = manager.getProductName();
        const auto fileName = shortForMessage (packFile.getFileName());

        const auto archive = openZipArchive (packFile);

        // An archive that cannot be opened, or one with no entries, is rejected before any folder
        // is made.
        if (archive == nullptr || archive->getNumEntries() == 0)
        {
            result.messages.add (fileName + " isn't a " + product + " pack");
            return;
        }

        auto& zip = *archive;
        const auto description = readPackDescription (zip);

        // Only a description that names another product in "plugin" is refused. A pack with no
        // description, or with no "plugin" member, goes ahead.
        if (description.getDynamicObject() != nullptr && description.getDynamicObject()->hasProperty ("plugin")
            && ! manager.isOwnProductName (description["plugin"].toString()))
        {
            result.messages.add (fileName + " is a pack for " + shortForMessage (description["plugin"].toString()));
            return;
        }

        // Folder name: the description's "name" is sanitised, with the sanitised pack file name
        // passed as the alternative, and uniqueFolderName is then applied.
        const auto fromFileName = sanitisePresetName (packFile.getFileNameWithoutExtension(), "Imported Pack");
        const auto folderName = manager.uniqueFolderName (sanitisePresetName (memberText (description, "name"), fromFileName));
        const auto folder = manager.getPresetsFolder().getChildFile (folderName);

        // The folder must be new: an import never writes into a folder it did not make.
        folder.getParentDirectory().createDirectory();

        // Any of these aborts before anything is written: an empty name, an existing entry at the
        // path (a link included), a failed create, or a path that is not a directory afterwards.
        if (folderName.isEmpty() || somethingExistsAt (folder) || ! folder.createDirectory().wasOk()
            || ! platform::isExistingDirectory (folder))
        {
            result.messages.add ("Couldn't make the folder " + folderName);
            return;
        }

        // The folder is recorded before any preset is written, so deleteItems can remove it even
        // when no preset imports.
        result.createdFolders.add (folder.getFullPathName());
        result.folder = folderName;
        ++result.packCount;

        int written = 0;
        // Only the first packEntryLimit entries are looked at. Later ones are ignored without a
        // message.
        const auto entries = juce::jmin (zip.getNumEntries(), packEntryLimit);

        for (int i = 0; i < entries; ++i)
        {
            const auto& entryName = zip.getEntry (i)->filename;
            const auto last = lastNamePart (entryName);

            // Skips entries whose names are not preset file names, and hidden names that start
            // with '.'.
            if (! manager.isPresetFileName (entryName) || last.startsWithChar ('.'))
                continue;

            // The preset name is the last name part up to its last dot: "sounds/Warm Pad.x" gives
            // "Warm Pad".
            if (importOne (manager, readZipEntryText (zip, i), last.upToLastOccurrenceOf (".", false, false), folder, result, taken))
                ++written;
        }

        // The folder's pack.json is written even when no preset was imported. Its "name" is the
        // folder name actually used, not the one the pack asked for.
        auto* info = new juce::DynamicObject();
        juce::var folderDescription (info);
        info->setProperty ("name", folderName);
        // Author, version and description are cut to 100, 20 and 1000 characters. Only author and
        // version go through sanitiseShownText.
        info->setProperty ("author", sanitiseShownText (memberText (description, "author").substring (0, 100)));
        info->setProperty ("version", sanitiseShownText (memberText (description, "version").substring (0, 20)));
        info->setProperty ("description", memberText (description, "description").substring (0, 1000));
        info->setProperty ("imported", juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
        // The return value is ignored: a failed write simply leaves no stamp, so the file is not
        // listed for removal.
        writeDescription (folder.getChildFile ("pack.json"), folderDescription, result);

        // The folder stays even when empty of presets. deleteItems can remove it through
        // createdFolders.
        if (written == 0)
            result.messages.add (fileName + " holds no " + product + " presets");
    }

    /** Removes one file an import wrote: to the recycle bin, or deleted when that is not
        possible (the caller has made sure that it still holds exactly what was written). */
    bool removeImportedFile (const juce::File& file)
    {
        // Deletes outright only when moving to the recycle bin fails.
        return platform::moveToTrash (file) || file.deleteFile();
    }
}

//==============================================================================
juce::String PresetManager::presetFileText (const juce::ValueTree& tree) const
{
    // Drops non-finite values before writing and passes an empty preset name.
    return presetToText (withoutNonFiniteValues (tree), {});
}

// Imports a mix of single preset files and packs in one pass. Single files go to the named folder,
// or to the presets root under "User" when that folder cannot be found.
PresetManager::ImportResult PresetManager::importFiles (const juce::Array<juce::File>& files, const juce::String& targetFolderName)
{
    ImportResult result;
    auto target = folderFor (targetFolderName);

    // The named folder is used only when folderFor finds it and it exists as a directory.
    if (target != juce::File() && platform::isExistingDirectory (target))
    {
        result.folder = targetFolderName;
    }
    else
    {
        result.folder = "User";
        target = getPresetsFolder();
    }

    // One TakenNames serves the whole batch, so two files with the same name in one import get
    // different names.
    TakenNames taken (*this);

    for (const auto& file : files)
    {
        juce::String text;

        // The pack test comes first because isImportableFile also accepts packs. A single file
        // that is not importable, or cannot be read within presetFileByteLimit, is reported as not
        // a preset.
        if (isPackFile (file))
            importPackWith (*this, file, result, taken);
        else if (isImportableFile (file) && readTextFileUpTo (file, presetFileByteLimit, text))
            importOne (*this, text, file.getFileNameWithoutExtension(), target, result, taken);
        else
            result.messages.add (shortForMessage (file.getFileName()) + " isn't a " + productName + " preset");
    }

    return result;
}

// Uses a fresh set of taken names and adds to whatever the caller's result already holds.
void PresetManager::importPack (const juce::File& packFile, ImportResult& result)
{
    TakenNames taken (*this);
    importPackWith (*this, packFile, result, taken);
}

bool PresetManager::importPresetText (const juce::String& text, const juce::String& presetName,
                                      const juce::File& folder, ImportResult& result)
{
    TakenNames taken (*this);
    return importOne (*this, text, presetName, folder, result, taken);
}

// Undoes an import from its result, removing only what is still as the import left it. Returns
// false when anything written stays behind.
bool PresetManager::deleteItems (const ImportResult& imported)
{
    // A linear search of writtenFiles using a path comparison, so two spellings of one path still
    // match.
    const auto stampOf = [&imported] (const juce::File& f) -> const FileStamp*
    {
        for (const auto& stamp : imported.writtenFiles)
            if (platform::isSamePath (juce::File (stamp.path), f))
                return &stamp;

        return nullptr;
    };

    const auto isUnchanged = [&] (const juce::File& f)
    {
        const auto* stamp = stampOf (f);
        return stamp != nullptr && stamp->matches (f);
    };

    bool everythingRemoved = true;
    juce::StringArray removedPaths;

    // A folder the import made that still holds only what the import wrote, unchanged, goes
    // to the recycle bin in one piece.
    for (const auto& path : imported.createdFolders)
    {
        const juce::File folder (path);

        if (path.isEmpty() || ! platform::isExistingDirectory (folder))
            continue;

        // Lists children without recursing. A subdirectory fails isExistingFile, which keeps the
        // folder out of the trash as a whole.
        const auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
        bool untouched = true;

        // One extra, changed or unrecorded child keeps the folder out of the recycle bin. A folder
        // with no children counts as untouched and is trashed.
        for (const auto& child : children)
            untouched = untouched && platform::isExistingFile (child) && isUnchanged (child);

        // The children's canonical paths are recorded so the next pass skips them.
        if (untouched && platform::moveToTrash (folder))
            for (const auto& child : children)
                removedPaths.add (platform::canonicalPath (child));
    }

    // Then every file the import wrote that is still there: removed when unchanged, kept
    // (and reported) when someone changed it since.
    for (const auto& stamp : imported.writtenFiles)
    {
        const juce::File file (stamp.path);

        // A file already gone counts neither as removed nor as a failure.
        if (stamp.path.isEmpty() || removedPaths.contains (platform::canonicalPath (file)) || ! somethingExistsAt (file))
            continue;

        // A changed file, or an entry at the path that is not a regular file, is kept and counted
        // as a failure.
        if (platform::isExistingFile (file) && stamp.matches (file) && removeImportedFile (file))
            removedPaths.add (platform::canonicalPath (file));
        else
            everythingRemoved = false;
    }

    // Preset paths without a record of what was written are never removed.
    for (const auto& path : imported.importedFiles)
        if (path.isNotEmpty() && platform::isExistingFile (juce::File (path)) && stampOf (juce::File (path)) == nullptr)
            everythingRemoved = false;

    // The folders go once they are empty.
    for (const auto& path : imported.createdFolders)
    {
        const juce::File folder (path);

        if (path.isEmpty() || ! platform::isExistingDirectory (folder))
            continue;

        // A folder is deleted only when nothing is left in it. A folder still holding a user's
        // files stays and counts as a failure.
        if (! folder.containsSubDirectories() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0
            && folder.deleteFile())
            continue;

        everythingRemoved = false;
    }

    // When the loaded preset's file was among those removed, the state is marked changed, since it
    // no longer matches a file on disk.
    for (const auto& path : imported.importedFiles)
        if (path.isNotEmpty() && isLoadedFile (juce::File (path)) && removedPaths.contains (platform::canonicalPath (juce::File (path))))
            dirty.exchange (true);

    return everythingRemoved;
}

//==============================================================================
bool PresetManager::exportPresetFile (const juce::File& presetFile, const juce::File& destination) const
{
    // Writes the text that presetFileText makes from the parsed tree, not a byte copy of the file.
    // A file that does not parse gives false.
    const auto tree = readPresetFile (presetFile);

    if (! tree.isValid())
        return false;

    return writeTextWithCrLf (destination, presetFileText (tree));
}

// Builds a zip in memory with a pack.json description and each valid preset of one folder, then
// writes it to destination.
PresetManager::PackExport PresetManager::exportPack (const juce::String& folderName, const juce::File& destination) const
{
    const auto folder = folderFor (folderName);

    // A folder that cannot be found is reported as having no presets.
    if (folder == juce::File())
        return PackExport::noPresets;

    const auto info = readPackInfo (folderName);

    auto* object = new juce::DynamicObject();
    juce::var description (object);
    object->setProperty ("plugin", productName);
    // "User" has no name of its own, so the pack takes the destination's file name. Other folders
    // use their display name.
    object->setProperty ("name", folderName == "User" ? destination.getFileNameWithoutExtension() : displayFolderName (folderName));
    object->setProperty ("author", memberText (info, "author"));
    // "1.0" is used only when the folder's description has no "version" member at all. A member
    // holding neither text nor a number gives empty text.
    object->setProperty ("version", info.hasProperty ("version") ? memberText (info, "version") : juce::String ("1.0"));
    object->setProperty ("description", memberText (info, "description"));

    const auto now = juce::Time::getCurrentTime();
    juce::ZipFile::Builder builder;
    // pack.json goes in first, and every entry shares one timestamp.
    addTextToZip (builder, "pack.json", json::write (description, json::Layout::multiLine, "\r\n") + "\n", now);

    int added = 0;
    const auto extension = presetFileExtension (productName);

    // Only top-level files are read, without recursing. Only files with this product's extension,
    // compared ignoring case, are considered, and hidden names are skipped.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
    {
        if (! f.getFileName().endsWithIgnoreCase (extension) || f.getFileName().startsWithChar ('.'))
            continue;

        // A file that does not parse is skipped without a report.
        const auto tree = readPresetFile (f);

        if (! tree.isValid())
            continue;

        addTextToZip (builder, f.getFileName(), presetFileText (tree), now);
        ++added;
    }

    // When nothing valid was added, no archive is written even though the description was built.
    if (added == 0)
        return PackExport::noPresets;

    juce::MemoryOutputStream archive;

    // An empty destination path, a failed zip build or a failed write all give writeFailed.
    if (destination.getFullPathName().isEmpty() || ! builder.writeToStream (archive, nullptr)
        || ! platform::writeFileSafely (destination, archive.getData(), archive.getDataSize(), true, false))
        return PackExport::writeFailed;

    return PackExport::written;
}

juce::var PresetManager::readPackInfo (const juce::String& folderName) const
{
    // The "User" folder never has a description.
    if (folderName == "User")
        return {};

    const auto folder = folderFor (folderName);

    if (folder == juce::File())
        return {};

    juce::String text;

    // A missing, oversized or unreadable pack.json gives void.
    if (! readTextFileUpTo (folder.getChildFile ("pack.json"), presetFileByteLimit, text))
        return {};

    // A description written before the author and version were checked on import gets the
    // check here: both are shown in the folder bar.
    const auto info = parseObject (text);

    // When the text did not parse, info is void, both lookups give void and nothing is set.
    // Otherwise setting through the var changes the object that is returned.
    for (const auto* shown : { "author", "version" })
        if (const auto value = info[shown]; value.isString())
            info.getDynamicObject()->setProperty (shown, sanitiseShownText (value.toString()));

    return info;
}

// For a pack, counts entries by name only, within the first packEntryLimit. It does not apply the
// hidden-name rule or the parsing that importPackWith applies, so the count can be higher than the
// number written.
int PresetManager::countPresetsIn (const juce::File& file) const
{
    if (isPackFile (file))
    {
        const auto zip = openZipArchive (file);
        int count = 0;

        for (int i = 0; zip != nullptr && i < juce::jmin (zip->getNumEntries(), packEntryLimit); ++i)
            if (isPresetFileName (zip->getEntry (i)->filename))
                ++count;

        return count;
    }

    // A single file counts as 1 when it is importable and exists as a regular file.
    return isImportableFile (file) && platform::isExistingFile (file) ? 1 : 0;
}

bool PresetManager::isImportableFile (const juce::File& file) const
{
    // Any ".xml" file is accepted, ignoring case, besides preset files and packs.
    return isPresetFileName (file.getFileName()) || isPackFile (file) || file.getFileExtension().equalsIgnoreCase (".xml");
}

// Accepts this product's pack extension and that of each alias, ignoring case.
bool PresetManager::isPackFile (const juce::File& file) const
{
    const auto extension = file.getFileExtension();

    if (extension.equalsIgnoreCase (packFileExtension (productName)))
        return true;

    for (const auto& older : getProductAliases (productName))
        if (extension.equalsIgnoreCase (packFileExtension (older)))
            return true;

    return false;
}

juce::String PresetManager::getImportWildcards() const
{
    // Patterns for this product come first, then each alias's preset and pack patterns, then
    // "*.xml", all joined with ';'.
    juce::StringArray patterns { "*" + presetFileExtension (productName), "*" + packFileExtension (productName) };

    for (const auto& older : getProductAliases (productName))
    {
        patterns.add ("*" + presetFileExtension (older));
        patterns.add ("*" + packFileExtension (older));
    }

    patterns.add ("*.xml");
    return patterns.joinIntoString (";");
}

} // namespace lkv
