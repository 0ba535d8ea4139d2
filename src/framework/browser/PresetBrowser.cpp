/*
 * Shows the preset browser: a sidebar of views (Favourites, All), factory categories, "User" and
 * the user's folders, next to a list of rows for the chosen folder or for a search across all
 * presets, above a row of action buttons and a timed status line. Every action that changes
 * presets on disk calls the manager and then rebuildList, which re-reads entries and userFolders,
 * retires the old rows for asynchronous deletion, makes new rows and lays everything out again.
 * Sidebar geometry is computed afresh from sidebarFolders and sidebarScroll on each query, and
 * resized clamps sidebarScroll, so wheel, drag and scrollbar code only adjust it and call resized.
 * userFolders must be current before any mapping between sidebar names and real folder names,
 * which is why rebuildList refreshes it first. An import stays undoable only while its status line
 * shows: any non-undoable status or the timer's expiry drops pendingImport.
 */
#include "PresetBrowser.h"

#include "BrowserTheme.h"

#include "framework/presets/PresetStorage.h"
#include "framework/presets/ProductFolder.h"
#include "framework/ui/Fonts.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Icons.h"
#include "framework/ui/Quoted.h"
#include "platform/PlatformFiles.h"
#include "platform/SafeFiles.h"
#include "platform/SystemServices.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cmath>

namespace lkv
{

namespace
{
    /** The magnifier over the left end of the search field. */
    class SearchGlass : public juce::Component
    {
    public:
        // Clicks pass through the magnifier to the search field that it sits over.
        SearchGlass() { setInterceptsMouseClicks (false, false); }

        void paint (juce::Graphics& g) override
        {
            // Nothing of the glass lies in the area being repainted.
            if (g.getClipBounds().isEmpty())
                return;

            // A 13 x 13 square centred in the component; over a 28 x 28 glass it starts at (7.5,
            // 7.5).
            const auto area = juce::Rectangle<float> (((float) getWidth() - 13.0f) / 2.0f,
                                                      ((float) getHeight() - 13.0f) / 2.0f, 13.0f, 13.0f);
            const auto path = drawIcon (IconId::magnifier, area);

            // No icon path, so nothing is stroked.
            if (path.isEmpty())
                return;

            g.setColour (BrowserTheme::dimText);
            g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    };

    // The sidebar's own entries; a user folder shown under one of these names gets userFolderMark
    // in front of it (see sidebarNameOfFolder), while "User" itself is both an entry and a real
    // folder name.
    const juce::String userFolderName ("User");
    const juce::String favouritesName ("Favourites");
    const juce::String allName ("All");
    // Key in the product's shared settings under which the last folder used by a file dialog is
    // remembered.
    const juce::String shareFolderKey ("shareFolder");

    const juce::String importLabel (juce::CharPointer_UTF8 ("IMPORT\xe2\x80\xa6"));

    /** What joins the parts of a status text: a blank, a middle dot and a blank. */
    const juce::String partSeparator (juce::CharPointer_UTF8 (" \xc2\xb7 "));

    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    /** Pixels the sidebar scrolls per unit of wheel movement. */
    constexpr double wheelPixelsPerUnit = 120.0;

    // The sidebar's scrollbar is placed inside its right edge, from x 172 to 180 (see resized).
    constexpr int sidebarScrollBarThickness = 8;

    /** The bottom row's buttons: their height, the gap between two of them, and the room the
        buttons at the left and the two SAVE buttons at the right have beyond the standard width
        of their label while the row is not short of space. */
    constexpr int bottomRowHeight = 26, bottomRowGap = 8, leftButtonRoom = 12, rightButtonRoom = 16;

    /** A label of several words shortened to its first word and an ellipsis ("MATCH…"); empty
        for a label of one word, which has no shorter form that still reads. */
    juce::String shortenedLabel (const juce::String& label)
    {
        const auto trimmed = label.trim();
        const auto firstWord = trimmed.upToFirstOccurrenceOf (" ", false, false);

        // The label has no blank after trimming, so there is no first word to cut it down to.
        if (firstWord.length() == trimmed.length())
            return {};

        // Dots and ellipses at the end of the first word are trimmed first, so the result ends in
        // exactly one ellipsis, e.g. "MATCH LEVELS" becomes "MATCH" plus the ellipsis.
        return firstWord.trimCharactersAtEnd ("." + ellipsis) + ellipsis;
    }
}

// What folderAt returns for the "+ New folder" item; mouseDown and scrollFolderIntoView compare
// against this value.
const juce::String PresetBrowser::newFolderItemName ("\n+ New folder");
// A row's drag description starts with this and continues with the preset's file path;
// isInterestedInDragSource accepts only such drags.
const juce::String PresetBrowser::dragPrefix ("lkv-preset:");
// Prefix of a clashing user folder's sidebar name; sidebarLabel strips it again before the name is
// drawn.
const juce::String PresetBrowser::userFolderMark ("\nUser/");

//==============================================================================
PresetBrowser::PresetBrowser (PresetManager& m, int top)
    : manager (m), topInset (top)
{
    // The clipboard is reached only through these two members, which copyToClipboard and
    // pasteFromClipboard call.
    copyText = [] (const juce::String& text) { platform::copyToClipboard (text); };
    readClipboardText = [] { return platform::readClipboard(); };

    searchBox.setTextToShowWhenEmpty ("Search", BrowserTheme::dimText.withAlpha ((juce::uint8) 0xb2));
    searchBox.setFont (BrowserTheme::plainFont (13.0f));
    // The 28-px left indent keeps typed text clear of the magnifier, which resized places over the
    // field's left 28 px.
    searchBox.setIndents (28, 0);
    searchBox.setJustification (juce::Justification::centredLeft);
    // searchChanged rebuilds only when the trimmed text differs from the last search.
    searchBox.onTextChange = [this] { searchChanged(); };
    searchBox.onEscapeKey = [this] { searchEscape(); };
    addAndMakeVisible (searchBox);

    // Added after the search field, so the glass is drawn in front of it.
    searchGlass = std::make_unique<SearchGlass>();
    addAndMakeVisible (*searchGlass);

    closeButton.flat = true;
    closeButton.filledWhenOn = false;
    closeButton.setTooltip ("Close");
    // With no onClose set, the button does nothing.
    closeButton.onClick = [this] { if (onClose != nullptr) onClose(); };
    addAndMakeVisible (closeButton);

    // false: the viewport does not take ownership of listContent.
    listViewport.setViewedComponent (&listContent, false);
    listViewport.setScrollBarsShown (true, false, false, false);
    listViewport.setScrollBarThickness (8);
    listViewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (listViewport);

    // Scrollbar drags set sidebarScroll; resized then clamps it and feeds it back to the bar.
    sidebarScrollFollower.moved = [this] (double start)
    {
        sidebarScroll = juce::roundToInt (start);
        resized();
        repaint (sidebarBounds());
    };

    // A wheel notch over the bar scrolls as far as one over the folders.
    sidebarScrollBar.setSingleStepSize (wheelPixelsPerUnit / 10.0);
    sidebarScrollBar.setAutoHide (true);
    sidebarScrollBar.setWantsKeyboardFocus (false);
    sidebarScrollBar.addListener (&sidebarScrollFollower);
    addAndMakeVisible (sidebarScrollBar);
    // Hidden at first; rebuildList shows it only for a user folder while the search field is
    // empty.
    addChildComponent (folderBar);

    importButton.setButtonText (importLabel);

    showFolderButton.setTooltip ("Show your presets in the Finder or Explorer");
    importButton.setTooltip ("Add presets or a pack someone shared (you can also drop the files onto the plugin)");
    copyButton.setTooltip ("Copy the current settings as text, to post in a forum or a chat");
    pasteButton.setTooltip ("Try a preset someone posted: copy its text, then paste. It isn't saved until you save it");
    saveButton.setTooltip ("Save the changes over the loaded preset");
    saveAsNewButton.setTooltip ("Save the current settings as a new preset of your own");
    undoButton.setTooltip ("Take the import back");

    showFolderButton.onClick = [this] { showPresetsFolder(); };
    importButton.onClick = [this] { importWithChooser(); };
    copyButton.onClick = [this] { copyToClipboard(); };
    pasteButton.onClick = [this] { pasteFromClipboard(); };
    saveButton.onClick = [this] { saveOverCurrent(); };
    saveAsNewButton.onClick = [this] { startSaveAsNew(); };
    undoButton.onClick = [this] { undoImport(); };

    // Always drawn in the accent ("on") style.
    saveAsNewButton.setToggleState (true, juce::dontSendNotification);
    // Clicks never clear the on state set just above.
    saveAsNewButton.setClickingTogglesState (false);

    // None of these buttons takes keyboard focus, so arrow keys, Escape and the copy and paste
    // shortcuts keep reaching keyPressed.
    for (auto* b : { &showFolderButton, &importButton, &copyButton, &pasteButton, &saveButton, &saveAsNewButton, &undoButton })
    {
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }

    // Shown again only by setStatus, while an import can still be taken back.
    undoButton.setVisible (false);

    // The browser takes focus itself so that keyPressed receives the keys.
    setWantsKeyboardFocus (true);
    setTitle ("Presets");

    // The first rebuild brings the loaded preset into view, which needs the list's real
    // height: the browser is laid out at the size the editor shows it at before that.
    setSize (ScalableEditor::baseWidth, ScalableEditor::baseHeight);

    // Each category once, in the order of its first factory preset; sidebarFolders lists them in
    // this order.
    for (const auto& preset : manager.factoryPresets)
        factoryCategories.addIfNotAlreadyThere (preset.category);

    // Open where the loaded preset lives.
    const int factoryIndex = manager.indexOfFactoryPreset (manager.getCurrentName());

    // Opening folder, by precedence: the loaded file's folder, then the loaded factory preset's
    // category, then All.
    if (const auto file = manager.getLoadedFile(); file != juce::File())
        currentFolder = sidebarNameOfFolder (manager.folderNameOf (file));
    else if (factoryIndex >= 0)
        currentFolder = manager.factoryPresets[(size_t) factoryIndex].category;
    else
        currentFolder = allName;

    // Fills the list and the sidebar for the folder chosen above.
    rebuildList ({}, 0);
}

PresetBrowser::~PresetBrowser() = default;

//==============================================================================
void PresetBrowser::setExtraAction (ExtraAction action)
{
    // Swapping leaves the previous action in the parameter, which is destroyed on return.
    extraAction.swap (action);

    extraButton.setButtonText (extraAction.label);
    extraButton.setTooltip (extraAction.tooltip);
    extraButton.setWantsKeyboardFocus (false);
    extraButton.onClick = [this] { runExtraAction(); };
    addAndMakeVisible (extraButton);
    // Lays out the bottom row again with the new button, which may shorten its label there.
    resized();
}

void PresetBrowser::startSaveAsNew()
{
    // false sends no change notification, so the list is rebuilt only once, by the next line.
    searchBox.setText ({}, false);
    rebuildList ({}, 2);
}

juce::String PresetBrowser::importTargetFolder() const
{
    // A user folder's real name, or "User" for any view or factory category.
    return isUserFolder (currentFolder) ? folderOfSidebarName (currentFolder) : userFolderName;
}

void PresetBrowser::showImportResult (const PresetManager::ImportResult& result)
{
    // An earlier import can no longer be taken back once a new result is shown.
    pendingImport.reset();

    if (result.importedNames.isEmpty())
    {
        // The list is refreshed even when nothing came in.
        rebuildList ({}, 0);
        setStatus (result.messages.isEmpty() ? juce::String ("Nothing to import") : result.messages[0], false);
        return;
    }

    // Set before the status, because setStatus shows the undo button only while pendingImport
    // holds a value.
    pendingImport = result;
    // Shows the folder the import landed in; selectFolder rebuilds without clearing pendingImport.
    selectFolder (sidebarNameOfFolder (result.folder));

    const int n = result.importedNames.size();
    juce::String text;

    // A single pack names its folder and counts its presets, one loose preset is named, and
    // several are only counted.
    if (result.packCount == 1)
        text = "Imported " + quoted (displayFolderName (result.folder)) + partSeparator + juce::String (n) + (n == 1 ? " preset" : " presets");
    else if (n == 1)
        text = "Imported " + quoted (result.importedNames[0]);
    else
        text = "Imported " + juce::String (n) + " presets";

    // Each message is a skipped file, e.g. two messages add partSeparator and "2 files skipped".
    if (const int m = result.messages.size(); m > 0)
        text << partSeparator << juce::String (m) << (m == 1 ? " file skipped" : " files skipped");

    setStatus (text, true);

    // Rows are checked against the first imported name; if several rows share it, each is scrolled
    // to in turn and the last one wins.
    for (auto* row : rows)
        if (row->entry.name == result.importedNames[0])
            scrollRowIntoView (row);
}

//==============================================================================
std::vector<PresetBrowser::Entry> PresetBrowser::collectEntries() const
{
    // Factory presets come first, in their stored order, with their index and no file; user files
    // follow with index -1 and their full path.
    std::vector<Entry> result;
    result.reserve (manager.factoryPresets.size());

    for (size_t i = 0; i < manager.factoryPresets.size(); ++i)
    {
        const auto& preset = manager.factoryPresets[i];
        result.push_back ({ preset.name, preset.category, (int) i, {} });
    }

    auto files = manager.getAllPresetFiles();
    // Natural, case-insensitive order by name, so "Pad 2" sorts before "Pad 10".
    std::sort (files.begin(), files.end(), fileNameLess);

    for (const auto& file : files)
        result.push_back ({ file.getFileNameWithoutExtension(), manager.folderNameOf (file), -1, file.getFullPathName() });

    return result;
}

bool PresetBrowser::fileNameLess (const juce::File& a, const juce::File& b)
{
    return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false) < 0;
}

juce::StringArray PresetBrowser::sidebarFolders() const
{
    // Order: the two views, the factory categories, "User", then the user's folders;
    // sidebarItemTops places its extra gaps by these positions.
    juce::StringArray folders { favouritesName, allName };

    // A category named like an entry already in the list is not listed a second time.
    for (const auto& category : factoryCategories)
        folders.addIfNotAlreadyThere (category);

    folders.add (userFolderName);

    // User folders are added without de-duplication; sidebarNameOfFolder marks those whose shown
    // name clashes with an entry above.
    for (const auto& folder : userFolders)
        folders.add (sidebarNameOfFolder (folder));

    return folders;
}

bool PresetBrowser::isUserFolder (const juce::String& sidebarName) const
{
    // True for "User" and for every name that maps back to one of userFolders; false for the views
    // and the factory categories.
    return folderOfSidebarName (sidebarName).isNotEmpty();
}

juce::String PresetBrowser::sidebarNameOfFolder (const juce::String& folderName) const
{
    // The top-level "User" folder keeps its own name and is not marked.
    if (folderName == userFolderName)
        return userFolderName;

    // A folder called like one of the browser's own entries is an entry of its own among the
    // user's folders.
    const auto shown = displayFolderName (folderName);
    // A user folder shown as "All", for instance, becomes userFolderMark + "All" and gets its own
    // place among the user's folders.
    const bool clashes = shown == favouritesName || shown == allName || shown == userFolderName
                         || factoryCategories.contains (shown);

    return clashes ? userFolderMark + shown : shown;
}

juce::String PresetBrowser::folderOfSidebarName (const juce::String& sidebarName) const
{
    if (sidebarName == userFolderName)
        return userFolderName;

    // Maps each known folder forward and compares, so a name maps back only while userFolders
    // holds that folder.
    for (const auto& folder : userFolders)
        if (sidebarNameOfFolder (folder) == sidebarName)
            return folder;

    return {};
}

juce::String PresetBrowser::sidebarLabel (const juce::String& sidebarName)
{
    // Only the display text loses the mark; comparisons keep using the marked name.
    return sidebarName.startsWith (userFolderMark) ? sidebarName.substring (userFolderMark.length()) : sidebarName;
}

bool PresetBrowser::belongsTo (const Entry& entry, const juce::String& sidebarName) const
{
    // Checked in order: All takes everything, Favourites goes by name, user folders hold files,
    // anything else is a factory category.
    if (sidebarName == allName)
        return true;

    // Favourites are matched by name, so a factory preset and a user preset of the same name count
    // together.
    if (sidebarName == favouritesName)
        return manager.isFavourite (entry.name);

    // A user folder holds only user files whose folder name matches exactly.
    if (const auto folder = folderOfSidebarName (sidebarName); folder.isNotEmpty())
        return entry.factoryIndex < 0 && entry.folder == folder;

    // A factory category holds only factory presets whose category equals the sidebar name.
    return entry.factoryIndex >= 0 && entry.folder == sidebarName;
}

std::vector<int> PresetBrowser::sidebarItemTops (const juce::StringArray& folders) const
{
    // The views, the factory categories and the user's folders are set apart by 10-px gaps.
    const int userIndex = folders.indexOf (userFolderName);
    // Items are 24 px apart, with 10 extra after All and after the item just before "User"; e.g.
    // with topInset 0, no scroll and [Favourites, All, Bass, Keys, User] the tops are 62, 86, 120,
    // 144, 178.
    std::vector<int> tops;
    tops.reserve ((size_t) folders.size());
    int y = topInset + 62 - sidebarScroll;

    for (int i = 0; i < folders.size(); ++i)
    {
        tops.push_back (y);
        y += (i == 1 || i + 1 == userIndex) ? 34 : 24;
    }

    return tops;
}

juce::Rectangle<int> PresetBrowser::folderItemBounds (const juce::String& name) const
{
    const auto folders = sidebarFolders();
    const int index = folders.indexOf (name);

    // An unknown name gives an empty rectangle, which scrollFolderIntoView ignores.
    if (index < 0)
        return {};

    return { 12, sidebarItemTops (folders)[(size_t) index], 168, 24 };
}

juce::Rectangle<int> PresetBrowser::newFolderItemBounds() const
{
    const auto folders = sidebarFolders();
    // The list always holds Favourites, All and "User", so back() has an item to read; the
    // new-folder item sits 24 px below the last top.
    return { 12, sidebarItemTops (folders).back() + 24, 168, 24 };
}

juce::String PresetBrowser::folderAt (juce::Point<int> position) const
{
    const int T = topInset, P = panelHeight();

    // Outside the visible strip of the sidebar, from T + 55 down to the separator at T + P - 42,
    // nothing is hit, so items scrolled out of view cannot be chosen.
    if (position.x < 12 || position.x >= 180 || position.y < T + 55 || position.y >= T + P - 42)
        return {};

    // Checked first; it lies below every folder item, so the two never overlap.
    if (newFolderItemBounds().contains (position))
        return newFolderItemName;

    const auto folders = sidebarFolders();
    const auto tops = sidebarItemTops (folders);

    for (int i = 0; i < folders.size(); ++i)
        if (juce::Rectangle<int> (12, tops[(size_t) i], 168, 24).contains (position))
            return folders[i];

    return {};
}

int PresetBrowser::sidebarContentHeight() const
{
    // The scrollable height: 24 px per item plus 60 for the gaps, margins and the new-folder item;
    // e.g. 5 folders give 180 px.
    return sidebarFolders().size() * 24 + 60;
}

void PresetBrowser::scrollFolderIntoView (const juce::String& name)
{
    const auto r = name == newFolderItemName ? newFolderItemBounds() : folderItemBounds (name);

    if (r.isEmpty())
        return;

    const int T = topInset, P = panelHeight();
    // A 14-px margin above and below the item is also brought into view.
    const int spanTop = r.getY() - 14, spanBottom = r.getBottom() + 14;
    const int before = sidebarScroll;

    // Scrolls by exactly the amount the padded item overhangs the visible strip at the top or the
    // bottom.
    if (spanTop < T + 55)
        sidebarScroll += spanTop - (T + 55);
    else if (spanBottom > T + P - 42)
        sidebarScroll += spanBottom - (T + P - 42);

    // Clamped to [0, content height - visible height]; e.g. 400 px of content in a 303-px strip
    // allows at most 97.
    sidebarScroll = juce::jlimit (0, juce::jmax (sidebarContentHeight() - (P - 97), 0), sidebarScroll);

    // The scrollbar and the panel are touched only when the scroll actually changed.
    if (sidebarScroll != before)
    {
        updateSidebarScrollBar();
        repaint();
    }
}

void PresetBrowser::rebuildList (const juce::String& nameToSelect, int rowMode)
{
    // What a rename cut short left hidden comes back before anything is listed.
    manager.recoverInterruptedRenames();

    entries = collectEntries();
    // Refreshed before any sidebar name is mapped below, since that mapping reads userFolders.
    userFolders = manager.getUserFolders();

    // A folder that no longer exists, for example after a rename or a delete, falls back to
    // "User".
    if (! sidebarFolders().contains (currentFolder))
        currentFolder = userFolderName;

    // Stores the real folder name for user folders and the sidebar name for views and categories.
    manager.lastBrowserFolder = isUserFolder (currentFolder) ? folderOfSidebarName (currentFolder) : currentFolder;

    // Kept so that the list can return to the same place once the new rows are laid out.
    const auto viewPosition = listViewport.getViewPosition();

    // Rebuilds start from inside the callbacks of the rows they replace: the old rows leave
    // the list now and are deleted from the message queue.
    for (int i = rows.size(); --i >= 0;)
    {
        auto* row = rows.removeAndReturn (i);
        row->setVisible (false);
        listContent.removeChildComponent (row);
        retiredRows.add (row);
    }

    // The SafePointer makes the deferred call do nothing if the browser is deleted before it runs.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PresetBrowser> (this)]
    {
        if (safe != nullptr)
            safe->deleteRetiredRows();
    });

    const auto query = searchBox.getText().trim();
    // Lets searchChanged skip rebuilds when the only change is blanks.
    lastSearchText = query;
    // Matching is case-insensitive: both the query and the names are upper-cased.
    const auto upperQuery = query.toUpperCase();
    Row* rowToSelect = nullptr;

    // Mode 2 puts a blank naming row at the top, always in a user folder; "User" is chosen when
    // the current folder is not one.
    if (rowMode == 2)
    {
        if (! isUserFolder (currentFolder))
            currentFolder = userFolderName;

        rowToSelect = rows.add (new Row (this, Entry { {}, folderOfSidebarName (currentFolder), -1, {} }, 2));
    }

    for (const auto& entry : entries)
    {
        // While searching, the current folder is ignored: any entry whose name or shown folder
        // name contains the query is listed.
        const bool listed = query.isNotEmpty() ? (entry.name.toUpperCase().contains (upperQuery)
                                                  || displayFolderName (entry.folder).toUpperCase().contains (upperQuery))
                                               : belongsTo (entry, currentFolder);

        if (! listed)
            continue;

        // Only user presets can be selected by name; the requested mode goes to that row alone and
        // every other row gets mode 0.
        const bool named = nameToSelect.isNotEmpty() && entry.factoryIndex < 0 && entry.name == nameToSelect;
        // Each row gets its own copy of the entry.
        auto* row = rows.add (new Row (this, Entry (entry), named && rowMode != 0 ? rowMode : 0));

        if (named)
            rowToSelect = row;
    }

    // Rows become children only after all are made, ahead of the layout below.
    for (auto* row : rows)
        listContent.addAndMakeVisible (row);

    // The bar serves user folders only and stays hidden while a search is active.
    folderBar.setVisible (query.isEmpty() && isUserFolder (currentFolder));
    folderBar.setFolder (isUserFolder (currentFolder) ? folderOfSidebarName (currentFolder) : currentFolder);

    emptyMessage.clear();

    // The first matching reason wins: a search, Favourites, "User", another user folder, then any
    // other case.
    if (rows.isEmpty())
    {
        if (query.isNotEmpty())
            emptyMessage = "No presets match " + quoted (query);
        else if (currentFolder == favouritesName)
            emptyMessage = "Star a preset to add it here";
        else if (currentFolder == userFolderName)
            emptyMessage = "No presets of your own yet. Save current as new to make one";
        else if (isUserFolder (currentFolder))
            emptyMessage = "This folder is empty. Drag presets here, or save as new";
        else
            emptyMessage = "No presets";
    }

    updateSaveButton();
    resized();
    // The sidebar scrolls so that the current folder is visible.
    scrollFolderIntoView (currentFolder);
    // Restored after resized has sized listContent for the new rows.
    listViewport.setViewPosition (viewPosition);

    bool rowTakesFocus = false;

    // A row in a non-zero mode keeps focus for itself, so the browser does not grab it below.
    if (rowToSelect != nullptr)
    {
        scrollRowIntoView (rowToSelect);
        rowTakesFocus = rowToSelect->mode != 0;
    }
    else if (nameToSelect.isEmpty() && rowMode == 0 && viewPosition.y == 0)
    {
        // A plain rebuild at the top of the list brings the loaded preset into view.
        for (auto* row : rows)
            if (row->isCurrent())
                scrollRowIntoView (row);
    }

    // Focus is not taken from the search field or from a folder bar in mode 1.
    if (! rowTakesFocus && isShowing() && ! searchBox.hasKeyboardFocus (false) && folderBar.mode != 1)
        grabKeyboardFocus();

    repaint();
}

void PresetBrowser::selectFolder (const juce::String& name)
{
    currentFolder = name;
    // No change notification, so only the next line rebuilds.
    searchBox.setText ({}, false);
    rebuildList ({}, 0);
}

void PresetBrowser::stepSelection (int delta)
{
    if (rows.isEmpty())
        return;

    // If several rows are current, the last one counts.
    int current = -1;

    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->isCurrent())
            current = i;

    // E.g. from row 3, up goes to 2, clamped at both ends; with no current row, down starts at the
    // first row and up at the last.
    const int target = current >= 0 ? juce::jlimit (0, rows.size() - 1, current + delta)
                                     : (delta > 0 ? 0 : rows.size() - 1);
    auto* row = rows[target];

    // A row in a non-zero mode, or one without a name such as the naming row, stops the step.
    if (row->mode != 0 || row->entry.name.isEmpty())
        return;

    // Loading happens without a rebuild; the rows only refresh their buttons.
    loadEntry (row->entry);

    // Loading may have rebuilt nothing, but the row could be gone if a listener did.
    if (rows.contains (row))
        scrollRowIntoView (row);
}

void PresetBrowser::scrollRowIntoView (Row* row)
{
    if (row == nullptr)
        return;

    const auto view = listViewport.getViewArea();

    // Scrolls the least distance: up to the row's top, or down until its bottom meets the view's
    // bottom.
    if (row->getY() < view.getY())
        listViewport.setViewPosition (0, row->getY());
    else if (row->getBottom() > view.getBottom())
        listViewport.setViewPosition (0, row->getBottom() - view.getHeight());
}

void PresetBrowser::deleteRetiredRows()
{
    // Destroys the rows that rebuildList detached earlier, once their callbacks have returned.
    retiredRows.clear();
}

//==============================================================================
void PresetBrowser::loadEntry (const Entry& entry)
{
    if (entry.factoryIndex < 0)
    {
        // A user entry without an absolute path loads nothing, but the rows and the save button
        // still refresh below.
        if (juce::File::isAbsolutePath (entry.file))
            manager.loadPresetFile (juce::File (entry.file));
    }
    else
    {
        manager.loadFactoryPreset (entry.factoryIndex);
    }

    // Rows are refreshed in place rather than rebuilt, so the list keeps its scroll and its row
    // objects.
    for (auto* row : rows)
    {
        row->updateButtons();
        row->repaint();
    }

    updateSaveButton();
    // Takes focus back so the arrow keys keep stepping through the list.
    grabKeyboardFocus();
}

void PresetBrowser::copyToClipboard()
{
    const auto name = manager.getCurrentName();
    // The live state is captured, so unsaved changes are part of the copied text.
    copyText (manager.presetToText (manager.captureState(), name));

    // " *" marks unsaved changes in the status line only; the copied text carries the plain name.
    const auto shown = manager.dirty.load() ? name + " *" : name;
    setStatus ("Copied " + quoted (shown) + ". Paste it anywhere to share it", false);
}

void PresetBrowser::pasteFromClipboard()
{
    // A non-empty reason means the paste failed and nothing changed.
    const auto reason = manager.pasteFromText (readClipboardText());

    if (reason.isNotEmpty())
    {
        setStatus (reason, false);
        return;
    }

    // The pasted state is not a preset of the list, so the rows only refresh their current marks.
    for (auto* row : rows)
    {
        row->updateButtons();
        row->repaint();
    }

    updateSaveButton();
    setStatus ("Pasted. It isn't saved: use Save as new to keep it", false);
}

void PresetBrowser::importWithChooser()
{
    platform::FileDialog::Options options;
    options.title = "Import presets or a pack";
    // Opens at the remembered share folder, or at the desktop when none is known.
    options.start = shareFolderFile ({});
    options.patterns = manager.getImportWildcards();
    options.mode = platform::FileDialog::Mode::open;
    options.multipleFiles = true;

    activeChooser = platform::FileDialog::launch (options, [safe = juce::Component::SafePointer<PresetBrowser> (this)] (const juce::Array<juce::File>& chosen)
    {
        // A cancelled dialog, or a browser closed meanwhile, does nothing.
        if (safe == nullptr || chosen.isEmpty())
            return;

        // The folder of the first chosen file becomes the start of the next dialog.
        safe->rememberShareFolder (chosen.getFirst());

        auto result = safe->manager.importFiles (chosen, safe->importTargetFolder());

        // A single loose preset is loaded at once; packs and several files are only listed.
        if (result.packCount == 0 && result.importedNames.size() == 1)
            safe->manager.loadPresetFile (juce::File (result.importedFiles[0]));

        safe->showImportResult (result);
    });
}

void PresetBrowser::undoImport()
{
    if (! pendingImport.has_value())
        return;

    // Taken out and cleared before deleting, so nothing the deletion or the rebuild triggers sees
    // the record again.
    const auto record = std::move (*pendingImport);
    pendingImport.reset();

    manager.deleteItems (record);
    rebuildList ({}, 0);
    setStatus ("Import taken back", false);
}

void PresetBrowser::showPresetsFolder()
{
    const auto name = importTargetFolder();
    auto folder = manager.folderFor (name);

    // Without a folder for the name, the product folder's "Presets" child is shown instead, or
    // nothing when the product folder is unknown.
    if (folder == juce::File())
    {
        const auto productFolder = getProductFolder (manager.getProductName());

        if (productFolder == juce::File())
            return;

        folder = productFolder.getChildFile ("Presets");
    }

    // Made first if missing, and shown only if a directory exists afterwards.
    folder.createDirectory();

    if (platform::isExistingDirectory (folder))
        platform::showFolderInFileManager (folder);
}

void PresetBrowser::saveOverCurrent()
{
    // The loaded preset's own file: another folder may hold a preset of the same name.
    const auto file = manager.getLoadedFile();

    // Saves to the loaded file, not to a folder looked up by name, and rebuilds only when the save
    // succeeded.
    if (file != juce::File() && manager.savePresetToFile (file))
        rebuildList ({}, 0);
}

void PresetBrowser::runExtraAction()
{
    // Copied first, because closing may destroy the browser and extraAction with it.
    auto action = extraAction.action;

    if (onClose != nullptr)
        onClose();

    // The browser is closed (and may be gone) when the action runs.
    if (action != nullptr)
        juce::MessageManager::callAsync (std::move (action));
}

void PresetBrowser::searchChanged()
{
    // Blank-only edits leave the trimmed text unchanged and skip the rebuild.
    if (searchBox.getText().trim() != lastSearchText)
        rebuildList ({}, 0);
}

void PresetBrowser::searchEscape()
{
    // The first Escape clears a search; a second one, with the field empty, closes the browser.
    if (searchBox.getText().isNotEmpty())
    {
        searchBox.setText ({}, false);
        rebuildList ({}, 0);
        return;
    }

    if (onClose != nullptr)
        onClose();
}

void PresetBrowser::setStatus (const juce::String& text, bool undoable)
{
    statusText = text;

    // Any non-undoable message ends the chance to take an import back.
    if (! undoable)
        pendingImport.reset();

    undoButton.setVisible (undoable && pendingImport.has_value());

    if (statusText.isNotEmpty())
    {
        // The shown time is stored so that timerCallback can measure the full duration itself.
        statusShownAt = platform::millisecondsNow();
        startTimer (statusMilliseconds);
    }
    else
    {
        // An empty text stops the timer, so no expiry runs later.
        stopTimer();
    }

    // resized takes the status row's height off the list, or gives it back.
    resized();
    repaint();
}

void PresetBrowser::timerCallback()
{
    // The line stays for the full time on the services' clock, whatever woke the timer.
    const double remaining = statusShownAt + statusMilliseconds - platform::millisecondsNow();

    // Fired early: the timer is re-armed for what is left, rounded up, at least 1 ms; e.g. 3.2 ms
    // left gives 4 ms.
    if (remaining >= 1.0)
    {
        startTimer (juce::jmax (1, (int) std::ceil (remaining)));
        return;
    }

    stopTimer();
    // Expiry also ends the chance to undo the import it announced.
    pendingImport.reset();
    statusText.clear();
    undoButton.setVisible (false);
    resized();
    repaint();
}

bool PresetBrowser::moveEntryToFolder (const Entry& entry, const juce::String& folderName)
{
    // Factory presets cannot be moved, and moving into the preset's own folder is refused.
    if (entry.factoryIndex >= 0 || entry.folder == folderName)
        return false;

    // An empty file back from the manager, or an entry without an absolute path, counts as
    // failure.
    const auto moved = juce::File::isAbsolutePath (entry.file) ? manager.moveToFolder (juce::File (entry.file), folderName)
                                                               : juce::File();

    if (moved == juce::File())
    {
        setStatus ("Couldn't move " + quoted (entry.name), false);
        return false;
    }

    rebuildList ({}, 0);
    setStatus ("Moved " + quoted (entry.name) + " to " + quoted (displayFolderName (folderName)), false);
    return true;
}

juce::String PresetBrowser::freeNewFolderName() const
{
    constexpr int maxTries = 100000;

    // Tries numbered names from 1 upwards and returns the first free one, or an empty name after
    // 100000 tries.
    for (int n = 1; n <= maxTries; ++n)
        if (const auto name = numberedName ("New Folder", n); manager.isFolderNameFree (name))
            return name;

    return {};
}

void PresetBrowser::createNewFolder()
{
    const auto name = freeNewFolderName();
    // An empty name means no folder is made, and the failure status below shows instead.
    const auto folder = name.isNotEmpty() ? manager.createFolder (name) : juce::File();

    if (folder == juce::File())
    {
        setStatus ("Couldn't make a folder", false);
        return;
    }

    // Selects by the name of the folder actually made.
    selectFolder (sidebarNameOfFolder (folder.getFileName()));

    // Puts the bar into mode 1 for the new folder, never for "User".
    if (folderBar.isVisible() && folderBar.folder != userFolderName)
        folderBar.setMode (1);
}

void PresetBrowser::exportPreset (const Entry& entry)
{
    // Only user presets with a real path can be exported.
    if (entry.factoryIndex >= 0 || ! juce::File::isAbsolutePath (entry.file))
        return;

    exportWithChooser ("Export " + quoted (entry.name), entry.name, presetFileExtension (manager.getProductName()),
                       [this, entry] (const juce::File& target)
    {
        const bool written = manager.exportPresetFile (juce::File (entry.file), target);
        setStatus (written ? "Exported " + quoted (target.getFileName()) : "Couldn't export " + quoted (entry.name), false);
    });
}

void PresetBrowser::exportFolderAsPack (const juce::String& folderName)
{
    const auto& product = manager.getProductName();
    // Exporting "User" names the pack after the product.
    const auto baseName = folderName == userFolderName ? product + " presets" : displayFolderName (folderName);

    exportWithChooser ("Export " + quoted (baseName) + " as a pack", baseName, packFileExtension (product),
                       [this, folderName] (const juce::File& target)
    {
        // Each PackExport outcome gets its own status text.
        switch (manager.exportPack (folderName, target))
        {
            case PresetManager::PackExport::written:
                setStatus ("Exported " + quoted (target.getFileName()), false);
                break;

            case PresetManager::PackExport::noPresets:
                setStatus ("Couldn't export: the folder has no presets", false);
                break;

            case PresetManager::PackExport::writeFailed:
                setStatus ("Couldn't write " + quoted (target.getFileName()), false);
                break;
        }
    });
}

void PresetBrowser::exportWithChooser (const juce::String& title, const juce::String& baseName, const juce::String& extension,
                                       std::function<void (const juce::File& target)> write)
{
    platform::FileDialog::Options options;
    options.title = title;
    // Suggests base name plus extension, inside the remembered share folder.
    options.start = shareFolderFile (baseName + extension);
    options.patterns = "*" + extension;
    options.mode = platform::FileDialog::Mode::save;
    options.warnAboutOverwriting = true;

    activeChooser = platform::FileDialog::launch (options, [safe = juce::Component::SafePointer<PresetBrowser> (this),
                                                           extension, write = std::move (write)] (const juce::Array<juce::File>& chosen)
    {
        // Nothing happens for a cancelled dialog, an empty path, or a browser closed meanwhile.
        if (safe == nullptr || chosen.isEmpty() || chosen.getFirst().getFullPathName().isEmpty())
            return;

        // Whatever the name typed, the file gets the export's extension.
        const auto target = chosen.getFirst().withFileExtension (extension);
        // Remembers the folder of the file actually written.
        safe->rememberShareFolder (target);

        // Both files are passed so that the overwrite check can tell whether the forced extension
        // changed the target.
        safe->writeExportAfterAsking (chosen.getFirst(), target, [safe, write, target]
        {
            if (safe != nullptr)
                write (target);
        });
    });
}

void PresetBrowser::writeExportAfterAsking (const juce::File& chosen, const juce::File& target, std::function<void()> write)
{
    // The chooser asked about the file the user chose; a different file that the forced
    // extension lands on is asked about here.
    if (! platform::isExistingFile (target) || platform::isSameFileObject (chosen, target))
    {
        write();
        return;
    }

    platform::Question::Options question;
    question.title = "Replace file";
    question.message = quoted (target.getFileName()) + " already exists. Replace it?";
    question.confirmText = "Replace";
    question.cancelText = "Cancel";
    question.near = this;

    // Writes only on confirmation, and only while the browser still exists.
    activeQuestion = platform::Question::ask (question, [safe = juce::Component::SafePointer<PresetBrowser> (this),
                                                         write = std::move (write)] (bool replace)
    {
        if (safe != nullptr && replace)
            write();
    });
}

juce::String PresetBrowser::defaultNewPresetName() const
{
    auto base = manager.getCurrentName();

    // An empty name or "Init" starts from "My Preset".
    if (base.isEmpty() || base == "Init")
        base = "My Preset";

    // A free base name is used as it is.
    if (manager.isPresetNameFree (base))
        return base;

    constexpr int maxTries = 100000;
    const auto extension = presetFileExtension (manager.getProductName());

    // A name that fills a file name gives up its end for the number.
    if (! isValidNewName (trimBlanks (fittedName (base, " 2", extension))))
        return base;

    // Counting starts at 2, since the taken base counts as the first; the first free numbered name
    // wins.
    for (int n = 2; n <= maxTries; ++n)
    {
        const auto candidate = fittedName (base, " " + juce::String (n), extension);

        if (manager.isPresetNameFree (candidate))
            return candidate;
    }

    // Every try was taken, so the base is returned even though it is not free.
    return base;
}

void PresetBrowser::updateSaveButton()
{
    // Only a changed preset that still has its own file can be saved over.
    saveButton.setVisible (manager.dirty.load() && manager.getLoadedFile() != juce::File());
    // The layout is redone whenever visibility may have changed; room for a plain SAVE is reserved
    // either way.
    resized();
}

void PresetBrowser::rememberShareFolder (const juce::File& chosen)
{
    // A chosen file gives its parent, and a chosen directory is kept as it is.
    const auto folder = platform::isExistingDirectory (chosen) ? chosen : chosen.getParentDirectory();
    auto settings = PresetManager::getSharedSettings (manager.getProductName());
    settings->setValue (shareFolderKey, folder.getFullPathName());
    settings->saveIfNeeded();
}

juce::File PresetBrowser::shareFolderFile (const juce::String& fileName) const
{
    auto settings = PresetManager::getSharedSettings (manager.getProductName());
    const auto stored = settings->getValue (shareFolderKey, {});
    juce::File folder;

    // The stored path is used only while it is absolute and still a directory; otherwise the
    // desktop.
    if (juce::File::isAbsolutePath (stored) && platform::isExistingDirectory (juce::File (stored)))
        folder = juce::File (stored);
    else
        folder = platform::desktopFolder();

    // An empty file name, or no folder at all, returns the folder itself.
    return fileName.isNotEmpty() && folder != juce::File() ? folder.getChildFile (fileName) : folder;
}

//==============================================================================
int PresetBrowser::panelHeight() const
{
    // The panel starts 8 px below topInset and leaves 12 px at the bottom; e.g. height 600 and
    // inset 40 give 540, never less than 0.
    return juce::jmax (juce::jmax (getHeight() - topInset - 8, 0) - 12, 0);
}

juce::Rectangle<int> PresetBrowser::panelBounds() const
{
    return { 12, topInset + 8, juce::jmax (getWidth() - 24, 0), panelHeight() };
}

juce::Rectangle<int> PresetBrowser::sidebarBounds() const
{
    // From below the header separator down to the bottom-row separator: T + 55 + (P - 97) = T + P
    // - 42.
    return { 12, topInset + 55, 168, juce::jmax (panelHeight() - 97, 0) };
}

//==============================================================================
void PresetBrowser::mouseMove (const juce::MouseEvent& e)
{
    const bool hovered = newFolderItemBounds().contains (e.getPosition());

    // Only a change of hover state changes the cursor and repaints.
    if (hovered == newFolderHovered)
        return;

    newFolderHovered = hovered;
    setMouseCursor (hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint (sidebarBounds());
}

void PresetBrowser::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const int T = topInset, P = panelHeight();

    // Clicks inside the panel act only on sidebar items and are otherwise swallowed; a click on
    // the backdrop outside the panel closes.
    if (p.x >= 12 && p.x < getWidth() - 12 && p.y >= T + 8 && p.y < T + 8 + P)
    {
        const auto folder = folderAt (p);

        if (folder == newFolderItemName)
            createNewFolder();
        else if (folder.isNotEmpty())
            selectFolder (folder);

        return;
    }

    if (onClose != nullptr)
        onClose();
}

void PresetBrowser::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto p = e.getPosition();
    const int T = topInset, P = panelHeight();

    // The wheel scrolls only over the sidebar's visible strip; elsewhere it is ignored.
    if (p.x < 12 || p.x >= 180 || p.y < T + 55 || p.y >= T + P - 42)
        return;

    // resized clamps the new value; e.g. a deltaY of 0.1 moves 12 px.
    sidebarScroll -= juce::roundToInt (wheel.deltaY * (float) wheelPixelsPerUnit);
    resized();
    repaint();
}

void PresetBrowser::parentHierarchyChanged()
{
    // Takes focus whenever the browser is put on screen.
    if (isVisible() && isShowing())
        grabKeyboardFocus();
}

bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Plain means no Shift, Ctrl or Alt; Escape and the arrow keys act only then.
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::escapeKey && plain)
    {
        if (onClose != nullptr)
            onClose();

        return true;
    }

    if ((code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) && plain)
    {
        stepSelection (code == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }

    // Ctrl+C and Ctrl+V act on the whole current state, not on a row.
    if (key == juce::KeyPress ('c', juce::ModifierKeys::ctrlModifier, 0))
    {
        copyToClipboard();
        return true;
    }

    if (key == juce::KeyPress ('v', juce::ModifierKeys::ctrlModifier, 0))
    {
        pasteFromClipboard();
        return true;
    }

    // Unhandled keys go on to the parent.
    return false;
}

//==============================================================================
bool PresetBrowser::isInterestedInDragSource (const SourceDetails& details)
{
    // Only drags described with dragPrefix, that is preset rows, are accepted.
    return details.description.toString().startsWith (dragPrefix);
}

void PresetBrowser::itemDragMove (const SourceDetails& details)
{
    const auto p = details.localPosition;
    const int T = topInset, P = panelHeight();

    // Holding a row near either end of the sidebar scrolls the folders.
    if (p.x >= 12 && p.x <= 179 && (p.y < T + 83 || p.y > T + P - 70))
    {
        // Each drag-move event in the top or bottom 28 px of the strip scrolls by 8 px; resized
        // clamps it.
        sidebarScroll += p.y < T + 83 ? -8 : 8;
        resized();
        repaint();
    }

    // Whatever follows the prefix is the dragged preset's file path.
    const auto path = details.description.toString().fromFirstOccurrenceOf (dragPrefix, false, false);
    auto folder = folderAt (p);

    // A preset is offered "User" and the user folders, never its own folder.
    if (! isUserFolder (folder)
        || ! juce::File::isAbsolutePath (path)
        || manager.folderNameOf (juce::File (path)) == folderOfSidebarName (folder))
        folder.clear();

    // Repaints only when the highlighted folder changes.
    if (folder != dropTargetFolder)
    {
        dropTargetFolder = folder;
        repaint();
    }
}

void PresetBrowser::itemDragExit (const SourceDetails&)
{
    // Leaving the browser removes the drop highlight.
    dropTargetFolder.clear();
    repaint();
}

void PresetBrowser::itemDropped (const SourceDetails& details)
{
    // The drop goes to the folder itself highlighted during the drag; an empty target means no
    // valid folder was under the pointer.
    const auto target = folderOfSidebarName (dropTargetFolder);
    dropTargetFolder.clear();
    repaint();

    if (target.isEmpty())
        return;

    const auto path = details.description.toString().fromFirstOccurrenceOf (dragPrefix, false, false);

    if (! juce::File::isAbsolutePath (path))
        return;

    // The dropped path must match a listed user entry; an unknown path does nothing.
    for (const auto& entry : entries)
    {
        if (entry.factoryIndex < 0 && juce::File::isAbsolutePath (entry.file) && juce::File (entry.file) == juce::File (path))
        {
            // A copy, because moveEntryToFolder rebuilds entries, which would leave a reference
            // into it dangling.
            moveEntryToFolder (Entry (entry), target);
            return;
        }
    }
}

//==============================================================================
void PresetBrowser::resized()
{
    // A is the content width: 12-px panel margins and 14 px of padding on each side.
    const int W = getWidth(), T = topInset, P = panelHeight();
    const int A = juce::jmax (juce::jmax (W - 24, 0) - 28, 0);

    // Header row: the close button at the right, the search field centred in what is left.
    const int c = juce::jmin (28, A);
    // The close button takes up to 28 px at the right of the header.
    closeButton.setBounds (26 + A - c, T + 17, c, 28);

    const int r = A - c;
    // The search field is at most 240 wide and keeps 100 px clear on each side; e.g. W = 800 gives
    // A = 748, r = 720, s = 240 and x = 266.
    const int s = juce::jmin (240, r - 200);
    searchBox.setBounds (26 + (r - s) / 2, T + 17, juce::jmax (s, 0), 28);
    // The glass covers the left 28 px of the field, matching its text indent.
    searchGlass->setBounds (searchBox.getX(), searchBox.getY(), juce::jmin (28, searchBox.getWidth()), searchBox.getHeight());

    // The bottom row sits 30 px above the panel's bottom, inside a 26-px strip.
    layoutBottomRow ({ 26, T + P - 30, A, bottomRowHeight });

    // Every scroll change lands here, so this clamp keeps sidebarScroll within [0, content -
    // visible].
    sidebarScroll = juce::jlimit (0, juce::jmax (sidebarContentHeight() - (P - 97), 0), sidebarScroll);
    sidebarScrollBar.setBounds (180 - sidebarScrollBarThickness, T + 55, sidebarScrollBarThickness, juce::jmax (P - 97, 0));
    updateSidebarScrollBar();

    // Right column: folder bar, list, status row.
    const int Lw = juce::jmax (W - 193, 0);
    // The right column starts at the header separator and is as tall as the sidebar strip.
    int y0 = T + 55;
    int Lh = juce::jmax (P - 97, 0);

    // The folder bar takes up to 44 px off the column's top.
    if (folderBar.isVisible())
    {
        const int barHeight = juce::jmin (44, Lh);
        folderBar.setBounds (181, y0, Lw, barHeight);
        y0 += barHeight;
        Lh -= barHeight;
    }

    if (statusText.isNotEmpty())
    {
        // The status row takes up to 30 px off the column's bottom; the undo button sits inside
        // it.
        const int statusHeight = juce::jmin (30, Lh);
        Lh -= statusHeight;

        if (undoButton.isVisible())
        {
            const int h = juce::jmax (statusHeight - 6, 0);
            const auto font = makeUiFont (h > 26 ? 12.0f : 11.5f, true, 1.0f);
            const int inner = juce::jmax (Lw - 20, 0);
            // The undo button is its text width plus 34, never wider than the inner width.
            const int w = juce::jmin (inner, (int) std::ceil (font.getStringWidthFloat (undoButton.getButtonText())) + 34);
            undoButton.setBounds (191 + inner - w, y0 + Lh + 3, w, h);
        }
    }

    // The list is inset 4 px at the top and at the bottom.
    listViewport.setBounds (181, y0 + 4, Lw, juce::jmax (Lh - 8, 0));

    const int contentHeight = rows.size() * rowHeight;
    // Rows narrow by 8 px when the list overflows, leaving room for the 8-px scrollbar.
    const int rowWidth = juce::jmax (0, contentHeight > listViewport.getHeight() ? Lw - 8 : Lw);
    // At least 1 px tall, even with no rows.
    listContent.setSize (rowWidth, juce::jmax (contentHeight, 1));

    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * i, rowWidth, rowHeight);
}

void PresetBrowser::layoutBottomRow (juce::Rectangle<int> strip)
{
    // SHOW FOLDER, IMPORT…, COPY, PASTE and the extra action from the left, SAVE AS NEW and
    // SAVE from the right, each piece cut from what is left. Every label stays whole: when the
    // row is short of space the buttons first give up the room beyond their label's standard
    // width, evenly, then the extra action shows only its first word (its tooltip then leads
    // with the whole label). The room for a plain "SAVE" is kept whether SAVE shows or not, so
    // that the other buttons keep their places when it appears.
    const bool withExtra = extraButton.isVisible();
    juce::TextButton* const leftButtons[] = { &showFolderButton, &importButton, &copyButton, &pasteButton, &extraButton };
    const int leftCount = withExtra ? 5 : 4;

    // The width every button needs at its bare label width, with gaps and a plain "SAVE", for a
    // given extra label.
    const auto bareWidth = [&] (const juce::String& extraLabel)
    {
        int width = 0;

        for (int i = 0; i < leftCount; ++i)
            width += textButtonWidth (leftButtons[i] == &extraButton ? extraLabel : leftButtons[i]->getButtonText(), bottomRowHeight)
                     + bottomRowGap;

        return width + textButtonWidth (saveAsNewButton.getButtonText(), bottomRowHeight) + bottomRowGap
               + textButtonWidth ("SAVE", bottomRowHeight);
    };

    auto extraLabel = extraAction.label;
    auto extraTooltip = extraAction.tooltip;

    // The extra label is shortened only when even the bare widths do not fit.
    if (withExtra && bareWidth (extraLabel) > strip.getWidth())
    {
        if (const auto shorter = shortenedLabel (extraLabel); shorter.isNotEmpty())
        {
            // The tooltip leads with the full label, followed by the old tooltip when one exists.
            extraTooltip = extraTooltip.isEmpty() ? extraLabel : extraLabel + "\n" + extraTooltip;
            extraLabel = shorter;
        }
    }

    if (withExtra)
    {
        extraButton.setButtonText (extraLabel);
        extraButton.setTooltip (extraTooltip);
    }

    const int fullRoom = leftCount * leftButtonRoom + 2 * rightButtonRoom;
    // The share of the extra room that fits; e.g. a strip 40 px wider than the bare width, with
    // fullRoom = 4 * 12 + 2 * 16 = 80, gives 0.5, so 6 px per left button and 8 per right.
    const double share = juce::jlimit (0.0, 1.0, (double) (strip.getWidth() - bareWidth (extraLabel)) / (double) fullRoom);
    const int leftRoom = (int) std::floor (leftButtonRoom * share);
    const int rightRoom = (int) std::floor (rightButtonRoom * share);

    for (int i = 0; i < leftCount; ++i)
    {
        if (i > 0)
            strip.removeFromLeft (bottomRowGap);

        auto& button = *leftButtons[i];
        // Each left button is cut from the strip's left, with a gap between neighbours.
        button.setBounds (strip.removeFromLeft (textButtonWidth (button.getButtonText(), bottomRowHeight) + leftRoom));
    }

    saveAsNewButton.setBounds (strip.removeFromRight (textButtonWidth (saveAsNewButton.getButtonText(), bottomRowHeight) + rightRoom));
    strip.removeFromRight (bottomRowGap);

    // SAVE names the preset it saves over when there is room for that, and always leaves a gap
    // to its left.
    const auto currentName = manager.getCurrentName();
    auto saveLabel = "SAVE " + quoted (currentName.toUpperCase());
    saveButton.setTooltip ("Save the changes over " + quoted (currentName));

    // What is left between the left buttons and SAVE AS NEW.
    const int left = strip.getWidth();

    // The named label falls back to plain "SAVE" when it would not fit with a gap to its left.
    if (textButtonWidth (saveLabel, bottomRowHeight) + rightRoom > left - bottomRowGap)
        saveLabel = "SAVE";

    saveButton.setButtonText (saveLabel);
    // Clipped so that a gap always remains on its left, and never negative.
    const int saveWidth = juce::jmax (0, juce::jmin (textButtonWidth (saveLabel, bottomRowHeight) + rightRoom, left - bottomRowGap));
    saveButton.setBounds (strip.getRight() - saveWidth, strip.getY(), saveWidth, bottomRowHeight);
}

void PresetBrowser::updateSidebarScrollBar()
{
    // Range and visible span use the same measures that resized clamps sidebarScroll with.
    sidebarScrollBar.setRangeLimits (0.0, (double) sidebarContentHeight(), juce::dontSendNotification);
    sidebarScrollBar.setCurrentRange ((double) sidebarScroll, (double) juce::jmax (panelHeight() - 97, 0), juce::dontSendNotification);
}

//==============================================================================
void PresetBrowser::paint (juce::Graphics& g)
{
    const auto accent = accentColour (*this);
    const int W = getWidth(), T = topInset, P = panelHeight();
    const auto panel = panelBounds().toFloat();

    // The backdrop fills the whole component, outside the panel too.
    g.fillAll (BrowserTheme::backdrop);

    juce::Path panelPath;
    panelPath.addRoundedRectangle (panel, 8.0f);
    juce::DropShadow (BrowserTheme::panelShadow, 28, { 0, 10 }).drawForPath (g, panelPath);

    g.setColour (BrowserTheme::panel);
    g.fillRoundedRectangle (panel, 8.0f);
    g.setColour (BrowserTheme::panelOutline);
    // Half-pixel offsets put the 1-px outline on whole pixels.
    g.drawRoundedRectangle (12.5f, (float) T + 8.5f, (float) juce::jmax (W - 25, 0), (float) juce::jmax (P - 1, 0), 8.0f, 1.0f);

    g.setColour (BrowserTheme::separator);
    // Separators: under the header, above the bottom row, and down the sidebar's right edge at x =
    // 180.
    g.fillRect (13, T + 54, juce::jmax (W - 26, 0), 1);
    g.fillRect (13, T + P - 42, juce::jmax (W - 26, 0), 1);
    g.fillRect (180, T + 54, 1, juce::jmax (P - 96, 0));

    g.setColour (BrowserTheme::dimText);
    g.setFont (makeUiFont (12.0f, true, 2.6f));
    g.drawText ("PRESETS", 30, T + 8, 140, 46, juce::Justification::centredLeft, false);

    paintSidebar (g, accent);

    const auto view = listViewport.getBounds();

    // Drawn over the empty list area, wrapped onto at most two lines.
    if (emptyMessage.isNotEmpty())
    {
        g.setColour (BrowserTheme::dimText);
        g.setFont (BrowserTheme::plainFont (13.0f));
        g.drawFittedText (emptyMessage, view.getX() + 24, view.getY(), juce::jmax (view.getWidth() - 48, 0), 80,
                          juce::Justification::centred, 2);
    }

    paintStatus (g, accent);
}

void PresetBrowser::paintSidebar (juce::Graphics& g, juce::Colour accent)
{
    const int T = topInset, P = panelHeight();
    const auto sidebar = sidebarBounds();

    // The clip is restored when the function returns, so nothing scrolled out of view spills over
    // the header or the bottom row.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (sidebar);

    // While searching, no folder shows as selected.
    const bool searching = searchBox.getText().trim().isNotEmpty();
    const auto folders = sidebarFolders();
    const auto tops = sidebarItemTops (folders);

    for (int i = 0; i < folders.size(); ++i)
    {
        const auto& name = folders[i];
        const juce::Rectangle<int> r (12, tops[(size_t) i], 168, 24);

        // Nothing is drawn when the strip has no height, or for items scrolled out of it.
        if (P - 97 <= 0 || ! r.intersects (sidebar))
            continue;

        const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

        int count = 0;

        // Counts use belongsTo, the same rule the list uses for a folder's rows.
        for (const auto& entry : entries)
            if (belongsTo (entry, name))
                ++count;

        const bool isSelected = ! searching && name == currentFolder;

        if (isSelected)
        {
            g.setColour (BrowserTheme::selectedFolder);
            g.fillRect (x + 1, y, w - 1, h);
            g.setColour (accent);
            g.fillRect (x + 1, y + 3, 2, h - 6);
        }

        if (dropTargetFolder.isNotEmpty() && name == dropTargetFolder)
        {
            g.setColour (accent.withAlpha ((juce::uint8) 0x2e));
            g.fillRect (x + 1, y, w - 1, h);
            g.setColour (accent);
            g.drawRect (x + 3, y + 1, w - 5, h - 2, 1);
        }

        auto area = juce::Rectangle<int> (x + 18, y, w - 36, h);
        // The count takes the right 30 px of the item's text area.
        const auto countBox = area.removeFromRight (juce::jmin (30, area.getWidth()));

        g.setColour (BrowserTheme::dimText.withAlpha ((juce::uint8) 0xcc));
        g.setFont (BrowserTheme::plainFont (11.5f));
        g.drawText (juce::String (count), countBox, juce::Justification::centredRight, false);

        // A 12 x 12 square centred in the given box and in the item's height.
        const auto iconSquare = [y, h] (juce::Rectangle<int> box)
        {
            return juce::Rectangle<float> ((float) box.getX() + ((float) box.getWidth() - 12.0f) / 2.0f,
                                           (float) y + ((float) h - 12.0f) / 2.0f, 12.0f, 12.0f);
        };

        if (name == favouritesName)
        {
            const auto box = area.removeFromLeft (14);
            g.setColour (accent);
            g.fillPath (drawIcon (IconId::star, iconSquare (box)));
            area.removeFromLeft (6);
        }
        else if (name != userFolderName && isUserFolder (name))
        {
            // User folders are indented 8 px and get a folder icon; "User" itself gets neither.
            area.removeFromLeft (8);
            const auto box = area.removeFromLeft (13);
            g.setColour (BrowserTheme::dimText.withAlpha ((juce::uint8) 0xcc));
            g.strokePath (drawIcon (IconId::folder, iconSquare (box)),
                          juce::PathStrokeType (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            area.removeFromLeft (6);
        }

        g.setColour (isSelected ? BrowserTheme::text : BrowserTheme::text.withAlpha ((juce::uint8) 0xcc));
        g.setFont (BrowserTheme::plainFont (13.0f, isSelected));
        g.drawText (sidebarLabel (name), area, juce::Justification::centredLeft, true);
    }

    // "+ New folder", 24 px below the last folder.
    {
        const auto r = newFolderItemBounds();
        auto area = juce::Rectangle<int> (r.getX() + 26, r.getY(), r.getWidth() - 44, r.getHeight());
        const auto colour = newFolderHovered ? accent : BrowserTheme::dimText;
        const auto box = area.removeFromLeft (13);
        // A plus sign 9 px across, centred in a 13-px box.
        const float cx = (float) box.getX() + (float) box.getWidth() / 2.0f;
        const float cy = (float) r.getY() + (float) r.getHeight() / 2.0f;

        juce::Path plus;
        plus.startNewSubPath (cx - 4.5f, cy);
        plus.lineTo (cx + 4.5f, cy);
        plus.startNewSubPath (cx, cy - 4.5f);
        plus.lineTo (cx, cy + 4.5f);

        g.setColour (colour);
        g.strokePath (plus, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        area.removeFromLeft (6);
        g.setFont (BrowserTheme::plainFont (12.5f));
        g.drawText ("New folder", area, juce::Justification::centredLeft, true);
    }

    // Fades where folders are scrolled out of sight.
    if (sidebarScroll > 0)
    {
        // A 14-px fade at the top while items are scrolled out above.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff262a2fu), 0.0f, (float) (T + 55),
                                                 juce::Colour (0x00262a2fu), 0.0f, (float) (T + 69), false));
        g.fillRect (12, T + 55, 168, 14);
    }

    // A matching fade at the bottom while more items lie below.
    if (sidebarScroll < sidebarContentHeight() - (P - 97))
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x00262a2fu), 0.0f, (float) (T + P - 56),
                                                 juce::Colour (0xff262a2fu), 0.0f, (float) (T + P - 42), false));
        g.fillRect (12, T + P - 56, 168, 14);
    }
}

void PresetBrowser::paintStatus (juce::Graphics& g, juce::Colour accent)
{
    if (statusText.isEmpty())
        return;

    const auto view = listViewport.getBounds();
    // The status box sits 6 px below the list, 26 px tall and inset 8 px on each side.
    const int x0 = view.getX() + 8, y0 = view.getBottom() + 6, w0 = juce::jmax (view.getWidth() - 16, 0);

    g.setColour (accent.withAlpha ((juce::uint8) 0x1f));
    g.fillRoundedRectangle ((float) x0, (float) y0, (float) w0, 26.0f, 4.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 0xb2));
    g.drawRoundedRectangle ((float) x0 + 0.5f, (float) y0 + 0.5f, (float) juce::jmax (w0 - 1, 0), 25.0f, 4.0f, 1.0f);

    const int textLeft = view.getX() + 18;
    // With the undo button shown, the text stops 8 px left of it.
    const int textRight = undoButton.isVisible() ? undoButton.getX() - 8 : view.getRight() - 18;

    g.setColour (BrowserTheme::text);
    g.setFont (BrowserTheme::plainFont (12.5f));
    g.drawText (statusText, textLeft, y0, juce::jmax (textRight - textLeft, 0), 26, juce::Justification::centredLeft, true);
}

//==============================================================================
void focusAndSelectAll (juce::TextEditor& editor)
{
    // Runs from the message loop, after the current event; it does nothing if the editor is gone
    // or not showing.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::TextEditor> (&editor)]
    {
        if (safe != nullptr && safe->isShowing())
        {
            safe->grabKeyboardFocus();
            safe->selectAll();
        }
    });
}

} // namespace lkv
