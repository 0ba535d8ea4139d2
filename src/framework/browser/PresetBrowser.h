#pragma once

#include "framework/presets/PresetManager.h"
#include "framework/ui/IconButton.h"
#include "framework/ui/ScalableEditor.h"
#include "platform/FileDialog.h"
#include "platform/Question.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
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

        Mode 0 shows the star, the name, the folder tag in the views that mix folders, and
        the five action icons of a user preset while hovered or current; a click loads the
        preset and a drag carries a user preset onto a sidebar folder. Mode 1 renames the
        preset in place, mode 2 is the name-entry row of SAVE AS NEW at the top of the
        list, mode 3 asks before deleting. */
    class Row : public juce::Component,
                public juce::TextEditor::Listener
    {
    public:
        /** The red confirm button of delete questions (rows and the folder bar). */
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
            void mouseExit (const juce::MouseEvent& e) override { mouseEnter (e); }
        };

        Row (PresetBrowser* owner, Entry&& entry, int mode);
        ~Row() override;

        /** 0 normal, 1 rename, 2 name entry for a new preset, 3 delete confirmation. */
        void setMode (int newMode);

        /** Shows the star outside the name-entry and delete modes, and the action icons of a
            user preset in mode 0 while the pointer is over the row or the row is current. */
        void updateButtons();

        /** The row stands for the loaded preset (known by name; a factory preset wins). */
        bool isCurrent() const;

        /** Where mode 0 paints the name and the folder tag (empty where no tag is shown). */
        struct TextAreas
        {
            juce::Rectangle<int> name;
            juce::Rectangle<int> tag;
        };

        TextAreas textAreas() const;

        /** Return in the name editor, or DELETE: renames, saves or deletes. */
        void commitEdit();

        /** Escape in the name editor, or CANCEL. */
        void cancelEdit();

        //==============================================================================
        // The actions of the star and the icons.

        void toggleFavourite();
        void duplicate();

        /** The folders the "Move to" menu offers: "User" and the user folders, without the
            preset's own folder. */
        juce::StringArray moveTargets() const;

        /** The "Move to" menu for these targets: a header, the targets (ids 1, 2, ...), a
            separator and "New folder..." (the id after the last target). */
        static juce::PopupMenu makeMoveMenu (const juce::StringArray& targets);

        /** Opens the menu at the Move icon; its choice goes to moveMenuChosen. */
        void showMoveMenu();

        /** Moves the preset to the chosen target, or into a new folder that then opens for
            renaming; 0 (dismissed) does nothing. */
        void moveMenuChosen (int itemId, const juce::StringArray& targets);

        //==============================================================================
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void textEditorTextChanged (juce::TextEditor&) override;
        void textEditorReturnKeyPressed (juce::TextEditor&) override;
        void textEditorEscapeKeyPressed (juce::TextEditor&) override;

        /** A drag starts once the pointer is more than this far from where it went down. */
        static constexpr int dragThreshold = 5;

        Entry entry;
        IconButton star { "Favourite", IconId::star };
        IconButton renameButton { "Rename", IconId::pencil };
        IconButton duplicateButton { "Duplicate", IconId::duplicate };
        IconButton moveButton { "Move to folder", IconId::folder };
        IconButton exportButton { "Export", IconId::exportArrow };
        IconButton deleteButton { "Delete", IconId::trash };
        juce::TextEditor nameEditor;
        juce::TextButton cancelButton { "CANCEL" };
        DangerButton confirmButton { "DELETE" };
        PresetBrowser* owner;
        Hover hover;
        int mode = 0;
        juce::String error;

    private:
        /** The five action icons, in their order from the left. */
        std::array<IconButton*, 5> actionButtons() noexcept;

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

        /** The second line of mode 0: "by A · version V · N presets · imported D", each
            pack part only when the folder's pack information has it. */
        juce::String infoLine() const;

        /** The question of mode 2, with the number of presets the folder holds. */
        juce::String deleteQuestion() const;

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

        /** The user presets of the last rebuild that lie in the folder. */
        int presetCount() const;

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

    /** "Favourites", "All", the factory categories, "User", the user folders (by their
        sidebar names). */
    juce::StringArray sidebarFolders() const;

    /** The sidebar name stands for "User" or one of the user folders. */
    bool isUserFolder (const juce::String& sidebarName) const;

    /** The sidebar name of a user folder: the name it shows, or, for a folder that has the
        very name of a factory category or of one of the browser's own entries ("Favourites",
        "All", "User"; made outside the plug-in), that name behind userFolderMark, so that the
        entry and the folder stay two entries. */
    juce::String sidebarNameOfFolder (const juce::String& folderName) const;

    /** The user folder a sidebar name stands for ("User" for the presets folder), or an empty
        text for a view, a factory category or a folder that the last rebuild did not find. */
    juce::String folderOfSidebarName (const juce::String& sidebarName) const;

    /** The text the sidebar shows for a sidebar name. */
    static juce::String sidebarLabel (const juce::String& sidebarName);

    /** Whether an entry is listed under a sidebar name: a user folder lists only user
        presets, a factory category only factory presets. */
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

    /** The first free of "New Folder", "New Folder (2)", "New Folder (3)", ...; empty when
        none is free. */
    juce::String freeNewFolderName() const;

    /** Asks for a file and exports a user preset into it as shareable text (CR LF line ends,
        no name): the row's Export icon. */
    void exportPreset (const Entry& entry);

    /** Asks for a file and writes a user folder ("User" for the presets root) into it as a
        pack: the folder bar's EXPORT PACK. */
    void exportFolderAsPack (const juce::String& folderName);

    /** Asks for the file of an export (proposing baseName + extension in the share folder)
        and hands write the chosen file with its extension replaced by the export's, once the
        user has agreed to replace another file there. Nothing happens when the chooser is
        cancelled or the browser is gone by then. */
    void exportWithChooser (const juce::String& title, const juce::String& baseName, const juce::String& extension,
                            std::function<void (const juce::File& target)> write);

    /** Runs write at once, unless the export's target (the chosen file with the export's
        extension) is another existing file than the one the chooser confirmed: then the user
        is asked first, and write runs only if the answer is to replace it. */
    void writeExportAfterAsking (const juce::File& chosen, const juce::File& target, std::function<void()> write);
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

    /** What a user folder's sidebar name starts with when a factory category has its name
        (no folder name holds a line feed or a slash). */
    static const juce::String userFolderMark;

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
    juce::StringArray factoryCategories; // in the order of their first preset in the bank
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

    /** Hands the moves of the sidebar's scroll bar to the browser. */
    struct ScrollFollower : public juce::ScrollBar::Listener
    {
        std::function<void (double newRangeStart)> moved;
        void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override { if (moved != nullptr) moved (newRangeStart); }
    };

    ScrollFollower sidebarScrollFollower;

    /** Shows where the sidebar is scrolled to, as the list's bar does, while its folders do
        not all fit; dragging it scrolls them. */
    juce::ScrollBar sidebarScrollBar { true };
    bool newFolderHovered = false;
    std::optional<PresetManager::ImportResult> pendingImport;
    double statusShownAt = 0.0; // on the services' clock, when the status text was last set
    std::unique_ptr<platform::FileDialog> activeChooser;
    std::unique_ptr<platform::Question> activeQuestion; // asked by an export; goes with the browser

private:
    /** The top of every sidebar folder's item, in sidebarFolders order. */
    std::vector<int> sidebarItemTops (const juce::StringArray& folders) const;
    void deleteRetiredRows();
    /** Places the bottom row's buttons in the strip; see resized. */
    void layoutBottomRow (juce::Rectangle<int> strip);

    /** Sets the sidebar's scroll bar to sidebarScroll, without telling the browser. */
    void updateSidebarScrollBar();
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
