#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include "LiveState.h"
#include "ProductFolder.h"
#include "PresetStorage.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lkv
{

class UndoSupport;

/** Everything preset-related of one plug-in instance: the current preset name and its
    changed flag, factory presets, applying preset trees, stepping, favourites and the
    parameter locks that preset loads respect. Product-neutral: the product's name, its
    factory bank and the parameters that presets never carry are constructor arguments.

    Runs on the message thread, except parameterValueChanged (any thread), writeToState and
    restoreFromState (the host's thread inside state save and load), getCurrentName and the
    lock list, which is guarded so that a state load on the host's thread may change it.

    It also holds the live state's lock (getLiveState): everything that writes the state
    tree, the manager's own writes of "presetName" included, goes through it, so that a host
    may save the state from any thread.
*/
class PresetManager : public juce::AudioProcessorParameter::Listener,
                      public juce::ValueTree::Listener
{
public:
    /** Sets parameters by ID in their own units, snapped to the range, skipping locked IDs
        and IDs that no parameter has. No change gestures are sent. */
    struct Setter
    {
        juce::AudioProcessorValueTreeState* state = nullptr;
        const juce::StringArray* lockedIds = nullptr;

        void set (const char* parameterID, float value) const;
        void set (const juce::String& parameterID, float value) const;
    };

    /** One entry of the factory bank. */
    struct FactoryPreset
    {
        juce::String category;
        juce::String name;
        std::function<void (Setter&)> apply;
    };

    /** The process-wide store of per-product settings files. */
    struct SettingsStore
    {
        std::mutex mutex;
        std::map<juce::String, std::unique_ptr<juce::PropertiesFile>> files;
    };

    PresetManager (juce::AudioProcessorValueTreeState& state,
                   const juce::String& productName,
                   std::vector<FactoryPreset>&& factoryPresets,
                   juce::StringArray&& notInPresets,
                   UndoSupport* undoSupport);

    ~PresetManager() override;

    //==============================================================================
    /** Called after a factory preset, a preset file or pasted text has been applied. */
    std::function<void()> onPresetApplied;

    /** Called first on every tree that applyTree applies (rewrites older parameter IDs). */
    std::function<void (juce::ValueTree&)> migrateTree;

    //==============================================================================
    /** The state's "presetName", "Init" when absent. Any thread. */
    juce::String getCurrentName() const;

    /** Sets "presetName" (without undo) for a preset known by its name alone: no file is
        recorded for it. Returns the previous changed flag and clears it. */
    bool setCurrentName (const juce::String& name);

    /** The folder of the user preset file that the current preset was loaded from or last
        saved to ("User" for the presets folder, else the user folder's name); an empty text
        when the current preset has no such file (a factory preset, a file from elsewhere);
        nothing when the preset is known by its name alone (a state saved before the folder
        was recorded, or setCurrentName). Kept in the state as "presetFolder". Any thread. */
    std::optional<juce::String> getLoadedFolder() const;

    /** The user preset file of the current preset when it exists (reads the folders), else an
        empty file. For a preset known by its name alone, the first listed file of that name,
        unless a factory preset has the name. */
    juce::File getLoadedFile() const;

    /** Whether a user preset file is the current preset's: its name is the current name and,
        when the current preset's folder is recorded, it lies in that folder. */
    bool isLoadedFile (const juce::File& presetFile) const;

    /** Takes "presetName" (default "Init") and "presetFolder" into the live state and
        "presetDirty" (default false) into the changed flag. A state without "presetFolder"
        leaves the preset known by its name alone; a folder that is no possible folder name
        counts as no file. A name that is not isKnownPresetName is not taken: the preset
        becomes a changed "Init" without a file. Callable on the host's thread. */
    void restoreFromState (const juce::ValueTree& saved);

    /** Whether a name from outside may be the current preset's name: a factory preset's, one
        that a preset file can have, or a listed preset file's. */
    bool isKnownPresetName (const juce::String& name) const;

    /** Writes "presetName", "presetFolder" (when recorded) and "presetDirty" into the given
        tree (a saved copy). */
    void writeToState (juce::ValueTree& tree) const;

    /** The live state tree with the lock that every write of it and every save take. */
    LiveState& getLiveState() noexcept               { return liveState; }
    const LiveState& getLiveState() const noexcept   { return liveState; }

    /** The current preset has been changed since it was loaded or saved. */
    std::atomic<bool> dirty { false };

    /** The folder the preset browser showed last ("User", a user folder, a factory category
        or a view), for choosing where files dropped while no browser is showing go. The
        browser writes it on every list rebuild; the manager itself never reads it. */
    juce::String lastBrowserFolder;

    //==============================================================================
    /** Locks or unlocks a parameter ID against preset loads. Callable on any thread. */
    void setLocked (const juce::String& parameterID, bool locked);
    bool isLocked (const juce::String& parameterID) const;

    /** A copy of the locked IDs. */
    juce::StringArray getLockedIds() const;

    /** The ID is neither locked nor one that presets never carry. */
    bool shouldApply (juce::RangedAudioParameter* parameter) const;

    /** The ID is not one that presets never carry. */
    bool isSavedInPresets (juce::RangedAudioParameter* parameter) const;

    //==============================================================================
    /** The factory bank in bank order. */
    const std::vector<FactoryPreset> factoryPresets;

    /** Applies a factory preset as at most one undo step; an invalid index does nothing. */
    void loadFactoryPreset (int index);

    /** Index of the first factory preset with exactly this name, else -1. */
    int indexOfFactoryPreset (const juce::String& name) const;

    /** Applies a preset tree as at most one undo step: every applicable parameter takes the
        tree's value or its default (also for a value that is no finite number, which counts
        as absent). Changes neither the name nor the changed flag. */
    void applyTree (juce::ValueTree tree);

    /** Loads the previous (-1) or next (+1) preset of factory presets and user files, counting
        from the current preset's own file when it is known. */
    void stepPreset (int delta);

    //==============================================================================
    void setFavourite (const juce::String& name, bool on);
    bool isFavourite (const juce::String& name) const;

    /** The undo support's undo manager, or null without undo support. */
    juce::UndoManager* getUndoManager() const;

    /** The tree is, or lies inside, a direct child of the state whose type presets carry. */
    bool isInExtraState (const juce::ValueTree& tree) const;

    const juce::String& getProductName() const noexcept { return productName; }

    /** The name is the product's name or one of its registered older names (exact). */
    bool isOwnProductName (const juce::String& name) const;

    //==============================================================================
    /** The live settings store, or a new one when none lives. */
    static std::shared_ptr<SettingsStore> getSettingsStore();

    /** The product's shared settings file, created and loaded on first use; never null.
        The returned pointer keeps the store alive for as long as it is held. */
    static std::shared_ptr<juce::PropertiesFile> getSharedSettings (const juce::String& productName);

    /** The shared setting "stopCutsTail" (false when absent). */
    bool readStopCutsTail() const;

    /** Stores the shared setting "stopCutsTail" into the fader's atomic flag. */
    template <typename Fader>
    void loadStopCutsTail (Fader& fader) const
    {
        fader.stopCutsTail.exchange (readStopCutsTail());
    }

    //==============================================================================
    /** Preset files (the folder "Presets" of the product folder and its user folders). */
    juce::File getPresetsFolder() const;
    juce::StringArray getUserFolders() const;
    juce::File folderFor (const juce::String& folderName) const;
    juce::Array<juce::File> getAllPresetFiles() const;
    static bool fileNameLess (const juce::File& a, const juce::File& b);

    juce::ValueTree readPresetFile (const juce::File& file) const;
    bool loadPresetFile (const juce::File& file);
    juce::ValueTree parsePresetText (const juce::String& text) const;
    void migrateXmlPresets();

    /** Gives back their names to presets and folders that a rename left under its hidden
        intermediate name when it was cut short (a host that crashed between its two steps):
        the old name the intermediate name keeps, or the next free numbered one ("Pad (2)"),
        so that nothing saved stays hidden. Runs when the manager is made and before every
        listing of the preset browser. */
    void recoverInterruptedRenames();

    /** The first listed preset file of that name (exact), else an empty file. A name is only
        ever compared with the names of listed files, never made a path. */
    juce::File findPresetFile (const juce::String& name) const;

    /** "User" for a file directly in the presets folder, else its folder's name. */
    juce::String folderNameOf (const juce::File& presetFile) const;

    /** The file lies in the presets folder or in one of the user folders. */
    bool isUserPresetFile (const juce::File& file) const;

    /** Ends with the preset extension of the product or of an older name (any case). */
    bool isPresetFileName (const juce::String& fileNameOrPath) const;

    /** Valid, and neither a factory preset nor a listed preset has it (ignoring case). */
    bool isPresetNameFree (const juce::String& name) const;

    /** Valid, not reserved, no factory category or user folder has it (ignoring case) and
        nothing exists under that name in the presets folder. */
    bool isFolderNameFree (const juce::String& name) const;

    /** The base, or "base (n)" for the smallest free n; empty for an invalid base. */
    juce::String uniquePresetName (const juce::String& base) const;
    juce::String uniqueFolderName (const juce::String& base) const;

    /** Writes the current settings to the file (replacing it) and names the preset after it. */
    bool savePresetToFile (const juce::File& file);

    /** Saves the current settings as a new preset of a free name in a folder. */
    juce::File saveAs (const juce::String& name, const juce::String& folderName);

    /** Renames a preset file (letter case alone too); keeps favourites and the current name
        in step. Returns the renamed file, or an empty file when nothing changed on disk. */
    juce::File renamePreset (const juce::File& file, const juce::String& newName);

    /** Copies a preset to "<name> copy" (then " copy 2", " copy 3", ...) in its folder. */
    juce::File duplicatePreset (const juce::File& file);

    /** Moves a user preset into another folder; never replaces anything. */
    juce::File moveToFolder (const juce::File& presetFile, const juce::String& folderName);

    /** Moves a user preset to the recycle bin. When that is impossible the file stays and
        the result is false, unless permanentlyIfNoTrash asks for a permanent delete then. */
    bool deletePresetFile (const juce::File& file, bool permanentlyIfNoTrash = false);

    juce::File createFolder (const juce::String& name);
    juce::File renameFolder (const juce::String& oldName, const juce::String& newName);

    /** Moves a user folder with its presets to the recycle bin; as deletePresetFile, a
        permanent (recursive) delete happens only when asked for. */
    bool deleteFolder (const juce::String& folderName, bool permanentlyIfNoTrash = false);

    //==============================================================================
    /** The preset tree of the current parameter values (and extra state trees). */
    juce::ValueTree captureState() const;

    /** The preset text form of a preset tree; name may be empty. */
    juce::String presetToText (const juce::ValueTree& tree, const juce::String& name) const;

    /** What a preset file gets for a tree read from outside (import, export, the conversion
        of XML presets): the text form without a name, and without the values that are no
        finite number, which a load takes as absent (the text form would write them as 0).
        The stored file thus loads as its source does. */
    juce::String presetFileText (const juce::ValueTree& tree) const;

    /** The settings dump that COPY SETTINGS puts on the clipboard. */
    juce::String describeSettings() const;

    /** The current preset in the text form, named with the current name. */
    juce::String currentStateAsText() const;

    /** A preset tree from pasted text (a text form anywhere in it, or "id = number" lines),
        or an invalid tree with error set to a short message. */
    juce::ValueTree parseClipboardText (const juce::String& text, juce::String& error) const;

    /** Applies pasted text as an unsaved change of the current preset (one undo step).
        Returns an empty string on success, else the message to show. */
    juce::String pasteFromText (const juce::String& text);

    //==============================================================================
    /** What an import created, for showing its outcome and for undoing it. */
    struct ImportResult
    {
        juce::String folder;
        juce::StringArray importedNames;
        juce::StringArray importedFiles;
        juce::StringArray createdFolders;
        juce::StringArray messages;
        int packCount = 0;

        /** Every file the import wrote (presets and folder descriptions) with its size and
            hash, so that an undo removes only files that nobody changed since. */
        std::vector<FileStamp> writtenFiles;
    };

    /** Imports preset files, legacy XML presets and packs into a user folder. */
    ImportResult importFiles (const juce::Array<juce::File>& files, const juce::String& targetFolderName);
    void importPack (const juce::File& packFile, ImportResult& result);
    bool importPresetText (const juce::String& text, const juce::String& presetName,
                           const juce::File& folder, ImportResult& result);

    /** Takes back an import: removes the files it wrote that are unchanged since, and the
        folders it made once they are empty. True when everything it made is gone. */
    bool deleteItems (const ImportResult& imported);

    /** Writes a preset's text form without its name, with CR LF line ends, through a hidden
        temporary file that then replaces the destination. False when the preset cannot be
        read or the file cannot be written. */
    bool exportPresetFile (const juce::File& presetFile, const juce::File& destination) const;

    /** What exportPack did. */
    enum class PackExport
    {
        written,
        noPresets,  ///< no such folder, or no readable preset in it: nothing was written
        writeFailed ///< the pack could not be written; what was at the destination stays
    };

    /** Writes the ZIP pack of a user folder ("User" for the presets root): "pack.json" first,
        then every readable preset directly in the folder, through a temporary file that
        then replaces the destination. */
    PackExport exportPack (const juce::String& folderName, const juce::File& destination) const;

    /** The folder description ("pack.json") of a user folder, or void. An author or version
        given as text comes through sanitiseShownText, as on import. */
    juce::var readPackInfo (const juce::String& folderName) const;

    /** How many presets an import of this file would look at (for the drop hint). */
    int countPresetsIn (const juce::File& file) const;
    bool isImportableFile (const juce::File& file) const;
    bool isPackFile (const juce::File& file) const;

    /** The import chooser's patterns: "*.quarna;*.quarnapack;...;*.xml". */
    juce::String getImportWildcards() const;

    //==============================================================================
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    const std::vector<juce::RangedAudioParameter*>& getParameters() const noexcept { return parameters; }
    juce::AudioProcessorValueTreeState& getValueTreeState() const noexcept { return valueTreeState; }

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    LiveState liveState;
    juce::String productName;
    juce::StringArray notInPresets;
    juce::StringArray extraStateTypes;

    mutable std::mutex lockedIdsMutex;
    juce::StringArray lockedIds;

    UndoSupport* undoSupport = nullptr;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::atomic<bool> applying { false };
    std::shared_ptr<SettingsStore> settingsStore;

    bool shouldApply (juce::RangedAudioParameter* parameter, const juce::StringArray& locks) const;

    /** Makes a name the current one, with the folder of the file it came from (empty for no
        user preset file, nothing for a preset known by its name alone); returns the previous
        changed flag and clears it. */
    bool setCurrentPreset (const juce::String& name, const std::optional<juce::String>& folder);

    /** The folder recorded for a preset that comes from this file: its folder for a user
        preset file, else empty. */
    juce::String loadedFolderFor (const juce::File& file) const;

    /** Records another folder for the current preset's file (after a move or a folder
        rename), if a folder is recorded at all. */
    void moveLoadedFolder (const juce::String& folder);

    /** applyTree without the migration of older parameter IDs. */
    void applyValues (const juce::ValueTree& tree);

    /** parseClipboardText, telling whether the tree came from setting lines (never older
        data, so never migrated) rather than from a preset text form. */
    juce::ValueTree readClipboardText (const juce::String& text, juce::String& error, bool& fromSettingLines) const;
    void beginLoad();
    void endLoad();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

/** Where stepping from the current preset by delta lands in the combined list (factory
    presets first, then the user files by base name); -1 when the list is empty. The current
    preset is the user file at loadedFileIndex when that is a valid index, else it is found
    by its name. */
int findStepTarget (const juce::String& currentName,
                    const juce::StringArray& factoryNames,
                    const juce::StringArray& fileBaseNames,
                    int delta,
                    int loadedFileIndex = -1);

/** The hidden name a two-step rename passes an item through: ".renaming-", random hex
    digits, "-", the item's old name (its first 100 characters, fewer when they would make the
    hidden name longer than maxNameBytes) and the extension. It starts with a dot, so it is
    never listed; the old name lets the leftover of a rename that was cut short get its name
    back. */
juce::String renamingName (const juce::String& oldName, const juce::String& extension);

/** For a name (without its extension) that a rename passes through: true, with the old name
    it keeps (empty for a name that keeps none, as older versions made them); false for any
    other name. */
bool parseRenamingName (const juce::String& name, juce::String& oldName);

/** The record beside an item's hidden rename name that holds the whole old name when the
    hidden name keeps only a part of it: ".renaming-", the same digits and ".name". */
juce::File renamingRecordOf (const juce::File& intermediate);

/** The first step of a two-step rename: moves the item to a hidden name of renamingName,
    after writing the old name into the record when the hidden name keeps only a part of it.
    Returns the item's hidden place, or an empty file (and no record) when it could not go
    there. What a host that dies right after this step leaves behind. */
juce::File startTwoStepRename (const juce::File& item, const juce::String& oldName, const juce::String& extension);

/** Preset and folder name rules shared by every file operation: a valid name holds something
    visible, does not start with a dot, ends in neither a dot nor a space, and holds no control
    character and none of \ / : * ? " < > |. It is the rule for the names of what is on the disk
    (a folder made outside the program may start with a space); a new name must also pass
    nameProblem. */
bool isValidPresetName (const juce::String& name);
bool isReservedFolderName (const juce::String& name);

/** A control character, which no preset or folder name holds: C0, DEL, C1, the
    bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which
    would let a name show as another, and the line and paragraph separators U+2028 and
    U+2029. */
bool isControlCharacter (juce::juce_wchar c);

/** A space: the space separators of Unicode (U+0020, U+00A0, U+1680, U+2000 to U+200A,
    U+202F, U+205F, U+3000). No name starts or ends with one. */
bool isSpaceCharacter (juce::juce_wchar c);

/** An invisible character: Unicode's default-ignorable code points, which draw nothing unless
    a font gives them a form (U+00AD, U+034F, U+061C, U+115F, U+1160, U+17B4, U+17B5, U+180B to
    U+180F, U+200B to U+200F, U+202A to U+202E, U+2060 to U+206F, U+3164, U+FE00 to U+FE0F,
    U+FEFF, U+FFA0, U+FFF0 to U+FFF8, U+1BCA0 to U+1BCA3, U+1D173 to U+1D17A, U+E0000 to
    U+E0FFF). Inside a name they are kept (Persian words need U+200C, emoji sequences U+200D);
    a name of nothing else is empty. */
bool isInvisibleCharacter (juce::juce_wchar c);

/** The text holds a character that is neither a space nor invisible. */
bool holdsSomethingVisible (const juce::String& text);

/** A valid name that the program may give to something new: one that does not start with a
    space either. Everything nameProblem asks of a name except its length. */
bool isValidNewName (const juce::String& name);

/** A typed name without the blanks at its ends: space, tab, line feed, vertical tab, form feed
    and carriage return, whatever the process locale (the framework's trim asks the locale, which
    may take U+3000 too). Every operation that takes a typed name trims it so. */
juce::String trimBlanks (const juce::String& name);

/** The name with the extension takes at most maxNameBytes bytes of UTF-8. */
bool fitsInFileName (const juce::String& name, const juce::String& extension);

/** The one check of every name that is to become the name of a file or folder in the presets
    folder (a preset with its extension, a folder with an empty one): why it cannot, as the
    sentence to show, or an empty text when it can. Refuses a name with nothing visible
    (empty, or only spaces and invisible characters), names that start or end with a dot
    ("." and ".." among them) or with a space, path separators and the other characters file
    systems refuse, control characters, and names that together with the extension take more
    than maxNameBytes bytes of UTF-8. The name is taken as it is, not trimmed. */
juce::String nameProblem (const juce::String& name, const juce::String& extension);

/** The folder name of a direct sub-folder of the presets folder: its own name, except for a
    sub-folder called exactly "User", since "User" is the name of the presets folder itself.
    That one is userSubfolderName, which no directory can be called. */
juce::String folderNameOfDirectory (const juce::String& directoryName);

/** The name a folder name stands for on the disk and is shown as: "User" for
    userSubfolderName, else the folder name itself. */
juce::String displayFolderName (const juce::String& folderName);

/** The folder name of a sub-folder of the presets folder called "User". */
extern const juce::String userSubfolderName;
bool isHiddenPresetFile (const juce::File& file);
void sortPresetFilesByName (juce::Array<juce::File>& files);

} // namespace lkv
