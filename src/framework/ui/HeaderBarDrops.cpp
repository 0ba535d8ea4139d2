// The header's side of files dropped on the editor: the hint shown while they hover and the
// import of preset files and packs when they are dropped.

#include "HeaderBar.h"

#include "framework/browser/PresetBrowser.h"

namespace lkv
{

namespace
{
    const juce::String userFolder ("User");

    /** The editor's modal when it is a preset browser that shows. */
    PresetBrowser* visibleBrowser (ScalableEditor& editor)
    {
        auto* browser = dynamic_cast<PresetBrowser*> (editor.modal.get());
        return browser != nullptr && browser->isVisible() ? browser : nullptr;
    }
}

juce::String nameWithoutExtension (const juce::String& fileName)
{
    const auto name = fileName.fromLastOccurrenceOf ("\\", false, false);
    const int dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

juce::String HeaderBar::dropHintText (const juce::StringArray& paths)
{
    int total = 0, packs = 0;
    juce::File last;

    for (const auto& path : paths)
    {
        const juce::File file (path);
        const int n = presetManager.countPresetsIn (file);

        if (n > 0)
        {
            if (presetManager.isPackFile (file))
                ++packs;

            total += n;
            last = file;
        }
    }

    if (total == 0)
        return {};

    if (packs > 0 || total != 1)
        return "Drop to import " + juce::String (total) + (total == 1 ? " preset" : " presets")
             + (packs == 1 && paths.size() == 1 ? "\nThey go into a folder of their own. Nothing of yours is overwritten."
                                                : "\nNothing of yours is overwritten.");

    return "Drop to load " + quoteCurly (nameWithoutExtension (last.getFileName()))
         + "\nIt's added to your presets in " + quoteCurly (displayFolderName (importTargetFolderName())) + ".";
}

void HeaderBar::importDroppedFiles (const juce::StringArray& paths)
{
    juce::Array<juce::File> files;

    for (const auto& path : paths)
        files.add (juce::File (path));

    const auto folder = importTargetFolderName();
    const auto result = presetManager.importFiles (files, folder);

    if (result.packCount == 0 && result.importedNames.size() == 1)
        presetManager.loadPresetFile (result.importedFiles.isEmpty() ? juce::File() : juce::File (result.importedFiles[0]));

    if (auto* browser = visibleBrowser (editor))
    {
        browser->showImportResult (result);
    }
    else
    {
        openPresetBrowser (false);

        if (auto* opened = dynamic_cast<PresetBrowser*> (editor.modal.get()))
            opened->showImportResult (result);
    }

    refresh();
}

juce::String HeaderBar::importTargetFolderName()
{
    if (auto* browser = visibleBrowser (editor))
        return browser->importTargetFolder();

    // The folder of the loaded preset's own file; "User" for a factory preset or a preset
    // without a file.
    const auto file = presetManager.getLoadedFile();
    return file != juce::File() ? presetManager.folderNameOf (file) : userFolder;
}

} // namespace lkv
