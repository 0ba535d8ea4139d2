#pragma once

#include "framework/presets/PresetManager.h"
#include "framework/ui/IconButton.h"
#include "framework/ui/ScalableEditor.h"
#include "platform/FileDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lkv
{

/** The modal panel in which presets and folders are found, loaded and managed.

    The header bar opens it as the editor's modal over the whole 720 x 530 content; it lies
    below `topInset` (the header's bottom edge) inside a dimmed backdrop: a title, the search
    field and close button, the sidebar of views and folders with counts, the list of rows
    under the folder bar of a user folder, the status pill with UNDO for imports, and the
    bottom row SHOW FOLDER, IMPORT…, COPY, PASTE, the optional extra action, SAVE and
    SAVE AS NEW. It closes itself only through `onClose`. Every file operation goes through
    the preset manager; message thread only.
*/
class PresetBrowser : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::DragAndDropTarget,
                      public juce::Timer
{
public:
    /** One listed preset, copied into every row. */
    struct Entry
    {
        juce::String name;        // the factory preset's name or the file's base name
        juce::String folder;      // the factory category, or the user folder ("User" for the presets root)
        int factoryIndex = -1;    // index in the factory bank; -1 for a user preset file
        juce::String file;        // full path of the user preset file; empty for factory presets
    };

    /** One line of the list: a factory preset or a user preset file (PresetBrowserRow.cpp).
        Mode 0 shows the preset and loads it on a click; mode 2 is the name-entry row of
        SAVE AS NEW at the top of the list. */
    class Row : public juce::Component,
                public juce::TextEditor::Listener
    {
    public:
        /** The red confirm button of delete questions. */
        class DangerButton : public juce::TextButton
        {
        public:
            using juce::TextButton::TextButton;
            void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        };

        /** Reports the pointer entering or leaving the row or any of its children. */
        struct Hover : public juce::MouseListener
        {
            std::function<void()> changed;
            void mouseEnter (const juce::MouseEvent&) override { if (changed != nullptr) changed(); }
            void mouseExit (const juce::MouseEvent&) override  { if (changed != nullptr) changed(); }
        };

        Row (PresetBrowser* owner, Entry&& entry, int mode);
        ~Row() override;

        /** 0 normal, 1 rename, 2 name entry for a new preset, 3 delete confirmation. */
        void setMode (int newMode);
        void updateButtons();

        /** The row stands for the loaded preset (known by name; a factory preset wins). */
        bool isCurrent() const;
        void commitEdit();
        void cancelEdit();

        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void textEditorTextChanged (juce::TextEditor&) override;
        void textEditorReturnKeyPressed (juce::TextEditor&) override;
        void textEditorEscapeKeyPressed (juce::TextEditor&) override;

        Entry entry;
        juce::TextEditor nameEditor;
        PresetBrowser* owner;
        Hover hover;
        int mode = 0;
        juce::String error;

    private:
        JUCE_DECLARE_NON_COPYABLE (Row)
    };

    /** The header strip above the list while a user folder is shown. */
    class FolderBar : public juce::Component,
                      public juce::TextEditor::Listener
    {
    public:
        explicit FolderBar (PresetBrowser* owner);
        ~FolderBar() override;

        /** Shows another folder in mode 0; the same folder is only laid out and repainted. */
        void setFolder (const juce::String& name);

        /** 0 normal, 1 rename, 2 delete confirmation. */
        void setMode (int newMode);
        void startRename();
        void askDelete();
        void commit();

        juce::String infoLine() const;

        void paint (juce::Graphics&) override;
        void resized() override;
        void textEditorReturnKeyPressed (juce::TextEditor&) override;
        void textEditorEscapeKeyPressed (juce::TextEditor&) override;

        IconButton renameButton { "Rename folder", IconId::pencil };
        IconButton deleteButton { "Delete folder", IconId::trash };
        juce::TextButton exportButton { "EXPORT PACK" };
        juce::TextButton cancelButton { "CANCEL" };
        Row::DangerButton confirmButton { "DELETE" };
        juce::TextEditor nameEditor;
        PresetBrowser* owner;
        juce::String folder;
        int mode = 0;
        juce::String error;

    private:
        void backToNormal();

        JUCE_DECLARE_NON_COPYABLE (FolderBar)
    };

    PresetBrowser (PresetManager& manager, int topInset);
    ~PresetBrowser() override;

    //==============================================================================
    // What the opener calls.

    /** Shows an extra button in the bottom row; its click closes the browser, then runs the
        action from the message queue. */
    void setExtraAction (ExtraAction action);

    /** Clears the search and opens a name-entry row at the top of the list. */
    void startSaveAsNew();

    /** The current folder when it is a user folder, else "User". */
    juce::String importTargetFolder() const;

    /** Keeps the result for UNDO, selects the folder it went to and reports it. */
    void showImportResult (const PresetManager::ImportResult& result);

    //==============================================================================
    // The list and the sidebar.

    std::vector<Entry> collectEntries() const;
    static bool fileNameLess (const juce::File& a, const juce::File& b);

    /** "Favourites", "All", the factory categories, "User", the user folders. */
    juce::StringArray sidebarFolders() const;
    bool isUserFolder (const juce::String& name) const;

    /** Whether an entry is listed under a sidebar name. */
    bool belongsTo (const Entry& entry, const juce::String& sidebarName) const;

    juce::Rectangle<int> folderItemBounds (const juce::String& name) const;
    juce::Rectangle<int> newFolderItemBounds() const;

    /** The sidebar folder under a point, newFolderItemName for "+ New folder", else empty. */
    juce::String folderAt (juce::Point<int> position) const;
    int sidebarContentHeight() const;
    void scrollFolderIntoView (const juce::String& name);

    /** Rebuilds the entries and every row; rowMode 1 or 2 opens the named (or the new)
        row's editor. */
    void rebuildList (const juce::String& nameToSelect, int rowMode);
    void selectFolder (const juce::String& name);

    /** Loads the row before (-1) or after (+1) the current one. */
    void stepSelection (int delta);
    void scrollRowIntoView (Row* row);

    //==============================================================================
    // The commands.

    void loadEntry (const Entry& entry);
    void copyToClipboard();
    void pasteFromClipboard();
    void importWithChooser();
    void undoImport();
    void showPresetsFolder();
    void saveOverCurrent();
    void runExtraAction();
    void searchChanged();
    void searchEscape();

    /** The one status line; any report that is not undoable ends the chance to undo. */
    void setStatus (const juce::String& text, bool undoable);

    bool moveEntryToFolder (const Entry& entry, const juce::String& folderName);
    void createNewFolder();
    juce::String defaultNewPresetName() const;
    void updateSaveButton();
    void rememberShareFolder (const juce::File& chosen);
    juce::File shareFolderFile (const juce::String& fileName) const;

    //==============================================================================
    // Geometry, in the browser's coordinates.

    int panelHeight() const;
    juce::Rectangle<int> panelBounds() const;
    juce::Rectangle<int> sidebarBounds() const;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /** The status timer: the line goes once 8000 ms have passed since the last message. */
    void timerCallback() override;

    //==============================================================================
    static constexpr int statusMilliseconds = 8000;
    static constexpr int rowHeight = 28;

    /** What folderAt reports for the "+ New folder" item (no folder name holds a line feed). */
    static const juce::String newFolderItemName;

    /** The start of a dragged row's description, followed by the preset file's full path. */
    static const juce::String dragPrefix;

    std::function<void()> onClose;
    std::function<void (const juce::String&)> copyText;
    std::function<juce::String()> readClipboardText;

    PresetManager& manager;
    const int topInset;
    juce::String currentFolder;
    juce::TextEditor searchBox;
    std::unique_ptr<juce::Component> searchGlass;
    IconButton closeButton { "Close", IconId::close };
    juce::Viewport listViewport;
    juce::Component listContent;
    juce::OwnedArray<Row> rows;
    juce::OwnedArray<Row> retiredRows;
    juce::String lastSearchText;
    std::vector<Entry> entries;
    juce::StringArray userFolders;
    FolderBar folderBar { this };
    juce::TextButton showFolderButton { "SHOW FOLDER" };
    juce::TextButton importButton { "IMPORT..." };
    juce::TextButton copyButton { "COPY" };
    juce::TextButton pasteButton { "PASTE" };
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton saveAsNewButton { "SAVE AS NEW" };
    juce::TextButton undoButton { "UNDO" };
    juce::TextButton extraButton;
    ExtraAction extraAction;
    juce::String emptyMessage;
    juce::String statusText;
    juce::String dropTargetFolder;
    int sidebarScroll = 0;
    bool newFolderHovered = false;
    std::optional<PresetManager::ImportResult> pendingImport;
    double statusShownAt = 0.0; // on the services' clock, when the status text was last set
    std::unique_ptr<platform::FileDialog> activeChooser;

private:
    /** The top of every sidebar folder's item, in sidebarFolders order. */
    std::vector<int> sidebarItemTops (const juce::StringArray& folders) const;
    void deleteRetiredRows();
    void paintSidebar (juce::Graphics&, juce::Colour accent);
    void paintStatus (juce::Graphics&, juce::Colour accent);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};

/** The error text for a proposed preset name (empty when acceptable): names are unique
    across factory presets and all user folders, ignoring case; a change of case alone of
    oldName is accepted. */
juce::String validatePresetName (PresetManager&, const juce::String& name, const juce::String& oldName);

/** The same for a folder name, against the reserved names, the factory categories and the
    existing folders. */
juce::String validateFolderName (PresetManager&, const juce::String& name, const juce::String& oldName);

/** Gives a text editor the keyboard focus and selects its text from a posted message, if it
    still exists and shows then. */
void focusAndSelectAll (juce::TextEditor& editor);

} // namespace lkv
