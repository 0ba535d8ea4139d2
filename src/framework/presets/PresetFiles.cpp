/*
 * Lists preset files on disk and holds the rules for preset and folder names. presetFilesIn
 * gathers the matching files of one folder and sorts them. getAllPresetFiles takes the presets
 * folder first, then each user folder from getUserFolders resolved through folderFor, and drops
 * hidden files. The name checks build on each other: isValidPresetName uses the character classes,
 * isValidNewName adds a rule, and nameProblem runs the same checks in an order that picks the
 * message. loadPresetFile reads, parses and applies a file, then records its name and folder.
 */
#include "PresetManager.h"

#include "platform/Platform.h"
#include "platform/PlatformFiles.h"

#include <algorithm>

namespace lkv
{

namespace
{
    juce::Array<juce::File> presetFilesIn (const juce::File& folder, const juce::String& extension)
    {
        juce::Array<juce::File> result;

        // A missing folder gives an empty list rather than a failure.
        if (! platform::isExistingDirectory (folder))
            return result;

        // Not recursive, and the extension matches in any letter case; a file named only by the
        // extension also matches, but getAllPresetFiles later removes it as hidden.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            if (f.getFileName().endsWithIgnoreCase (extension))
                result.add (f);

        // Each folder is sorted on its own, so getAllPresetFiles keeps one sorted block per
        // folder, in getUserFolders order.
        sortPresetFilesByName (result);
        return result;
    }
}

// The leading slash fails isValidPresetName, so no directory listing can yield this name. A real
// sub-folder called "User" therefore stays apart from the presets folder itself, which is what
// "User" names.
const juce::String userSubfolderName ("/User");

bool isControlCharacter (juce::juce_wchar c)
{
    // The bidirectional marks, embeddings, overrides and isolates draw nothing themselves but
    // reorder the text around them: U+202E before "evil" shows it as "live". The line and
    // paragraph separators break a name over lines wherever it is shown.
    const auto isBidiControl = c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e)
                               || (c >= 0x2066 && c <= 0x2069);
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || isBidiControl || c == 0x2028 || c == 0x2029;
}

bool isSpaceCharacter (juce::juce_wchar c)
{
    return c == 0x20 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f || c == 0x205f
           || c == 0x3000;
}

bool isInvisibleCharacter (juce::juce_wchar c)
{
    return c == 0xad || c == 0x34f || c == 0x61c || (c >= 0x115f && c <= 0x1160) || (c >= 0x17b4 && c <= 0x17b5)
           || (c >= 0x180b && c <= 0x180f) || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e)
           || (c >= 0x2060 && c <= 0x206f) || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff
           || c == 0xffa0 || (c >= 0xfff0 && c <= 0xfff8) || (c >= 0x1bca0 && c <= 0x1bca3)
           || (c >= 0x1d173 && c <= 0x1d17a) || (c >= 0xe0000 && c <= 0xe0fff);
}

bool holdsSomethingVisible (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isSpaceCharacter (*p) && ! isInvisibleCharacter (*p))
            return true;

    return false;
}

bool isValidPresetName (const juce::String& name)
{
    // A leading space passes here, because folders made outside the program may have one; only a
    // trailing one is refused.
    if (! holdsSomethingVisible (name) || name.startsWithChar ('.') || name.endsWithChar ('.')
        || isSpaceCharacter (name.getLastCharacter()))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (isControlCharacter (c) || juce::String ("\\/:*?\"<>|").containsChar (c))
            return false;
    }

    return true;
}

bool isValidNewName (const juce::String& name)
{
    // An empty name has already failed isValidPresetName, so name[0] is read only for text with at
    // least one character.
    return isValidPresetName (name) && ! isSpaceCharacter (name[0]);
}

juce::String trimBlanks (const juce::String& name)
{
    // Only ASCII blanks count, so a no-break space U+00A0 at an end is kept and later refused by
    // nameProblem.
    const auto isBlank = [] (juce::juce_wchar c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); };
    auto start = name.getCharPointer();

    while (! start.isEmpty() && isBlank (*start))
        ++start;

    auto end = start.findTerminatingNull();

    // For all-blank text, start has reached the terminator, so end equals start and the result is
    // empty.
    while (end > start && isBlank (*(end - 1)))
        --end;

    return { start, end };
}

bool fitsInFileName (const juce::String& name, const juce::String& extension)
{
    // Bytes are counted, not characters: "é" takes 2 bytes of UTF-8.
    return (int) (name.getNumBytesAsUTF8() + extension.getNumBytesAsUTF8()) <= maxNameBytes;
}

juce::String nameProblem (const juce::String& name, const juce::String& extension)
{
    // The order picks the message: "   " gets "Type a name", while "." is visible and gets the dot
    // message.
    if (! holdsSomethingVisible (name))
        return "Type a name";

    if (name.startsWithChar ('.') || name.endsWithChar ('.'))
        return "Names can't start or end with a dot";

    if (isSpaceCharacter (name[0]) || isSpaceCharacter (name.getLastCharacter()))
        return "Names can't start or end with a space";

    // Dots and end spaces have passed by now, so a failure here can only come from a forbidden or
    // control character.
    if (! isValidPresetName (name))
        return "Names can't use \\ / : * ? \" < > | or control characters";

    if (! fitsInFileName (name, extension))
        return "That name is too long";

    return {};
}

juce::String folderNameOfDirectory (const juce::String& directoryName)
{
    // A directory "User" becomes "/User", while "Pads" stays "Pads".
    return directoryName == "User" ? userSubfolderName : directoryName;
}

juce::String displayFolderName (const juce::String& folderName)
{
    return folderName == userSubfolderName ? juce::String ("User") : folderName;
}

bool isReservedFolderName (const juce::String& name)
{
    // Case is ignored, so "favourites" is reserved too.
    return name.equalsIgnoreCase ("User") || name.equalsIgnoreCase ("All") || name.equalsIgnoreCase ("Favourites");
}

bool isHiddenPresetFile (const juce::File& file)
{
    return file.getFileName().startsWithChar ('.');
}

void sortPresetFilesByName (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(), PresetManager::fileNameLess);
}

bool PresetManager::fileNameLess (const juce::File& a, const juce::File& b)
{
    // Natural order puts "Pad 2" before "Pad 10".
    return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension()) < 0;
}

juce::File PresetManager::getPresetsFolder() const
{
    const auto productFolder = getProductFolder (productName);
    // With no product folder, an empty file is passed on rather than a path relative to nothing.
    return productFolder == juce::File() ? juce::File() : productFolder.getChildFile ("Presets");
}

juce::StringArray PresetManager::getUserFolders() const
{
    juce::StringArray names;
    const auto presets = getPresetsFolder();

    if (! platform::isExistingDirectory (presets))
        return names;

    for (const auto& d : presets.findChildFiles (juce::File::findDirectories, false))
        if (isValidPresetName (d.getFileName()))
            names.add (folderNameOfDirectory (d.getFileName()));

    // Sorting by the shown name puts "/User" where "User" would be.
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b)
    {
        return displayFolderName (a).compareNatural (displayFolderName (b)) < 0;
    });
    return names;
}

juce::File PresetManager::folderFor (const juce::String& folderName) const
{
    const auto presets = getPresetsFolder();

    if (folderName == "User")
        return presets;

    // A folder name only ever names a sub-folder that is there. Folders with the names of the
    // browser's own entries ("All", "Favourites", "User" as userSubfolderName) can only be made
    // outside the program, but their presets are listed like any others.
    const auto directoryName = displayFolderName (folderName);

    // The name rule refuses separators, so a folder name cannot reach outside the presets folder.
    if (presets == juce::File() || ! isValidPresetName (directoryName))
        return {};

    const auto folder = presets.getChildFile (directoryName);
    return platform::isExistingDirectory (folder) ? folder : juce::File();
}

juce::Array<juce::File> PresetManager::getAllPresetFiles() const
{
    const auto extension = presetFileExtension (productName);
    auto files = presetFilesIn (getPresetsFolder(), extension);

    for (const auto& name : getUserFolders())
    {
        const auto folder = folderFor (name);

        if (folder != juce::File())
            files.addArray (presetFilesIn (folder, extension));
    }

    files.removeIf ([] (const juce::File& f) { return isHiddenPresetFile (f); });
    return files;
}

juce::ValueTree PresetManager::readPresetFile (const juce::File& file) const
{
    juce::String text;

    // A missing file, a file over presetFileByteLimit or a failed read gives an invalid tree.
    if (! platform::isExistingFile (file) || ! readTextFileUpTo (file, presetFileByteLimit, text))
        return {};

    return parsePresetText (text);
}

bool PresetManager::loadPresetFile (const juce::File& file)
{
    const auto tree = readPresetFile (file);

    // An unreadable file changes neither the parameters nor the current name.
    if (! tree.isValid())
        return false;

    applyTree (tree);
    // The name and folder are set after applying, and setCurrentPreset clears the changed flag
    // that the applied values would otherwise leave behind.
    setCurrentPreset (file.getFileNameWithoutExtension(), loadedFolderFor (file));

    if (onPresetApplied)
        onPresetApplied();

    return true;
}

} // namespace lkv
