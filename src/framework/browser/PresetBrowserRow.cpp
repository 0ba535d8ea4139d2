// One line of the preset browser's list, and the name checks its editors share.

#include "PresetBrowser.h"

#include "BrowserTheme.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Quoted.h"

namespace lkv
{

namespace
{
    /** The shared steps of the preset and folder name checks: the one name check of every
        file and folder name, then isFree, which tells whether such a trimmed name is free. */
    template <typename IsFree>
    juce::String validateName (const juce::String& name, const juce::String& extension, const juce::String& oldName,
                               IsFree&& isFree)
    {
        // The name is trimmed before both checks, so spaces at the ends never decide whether a
        // name is valid or taken.
        const auto t = trimBlanks (name);

        // A format problem is reported before the taken check and returned unchanged.
        if (const auto problem = nameProblem (t, extension); problem.isNotEmpty())
            return problem;

        // Matching the old name regardless of case counts as free. For example, renaming "Pad" to
        // "PAD" is not reported as taken by the preset itself.
        if (t.equalsIgnoreCase (oldName) || isFree (t))
            return {};

        return "That name is taken";
    }
}

juce::String validatePresetName (PresetManager& manager, const juce::String& name, const juce::String& oldName)
{
    // Preset names are checked with the product's preset file extension, while folder names pass
    // an empty extension.
    return validateName (name, presetFileExtension (manager.getProductName()), oldName,
                         [&manager] (const juce::String& t) { return manager.isPresetNameFree (t); });
}

juce::String validateFolderName (PresetManager& manager, const juce::String& name, const juce::String& oldName)
{
    return validateName (name, {}, oldName, [&manager] (const juce::String& t) { return manager.isFolderNameFree (t); });
}

//==============================================================================
void PresetBrowser::Row::DangerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto colour = BrowserTheme::warning;

    // Pressed wins over hovered: darker when down, brighter only when merely highlighted.
    if (down)
        colour = colour.darker (0.15f);
    else if (highlighted)
        colour = colour.brighter (0.12f);

    g.setColour (colour);
    // Half a pixel of inset keeps the rounded edge inside the bounds.
    g.fillRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (getWidth() - 1, 0), (float) juce::jmax (getHeight() - 1, 0), 4.0f);

    g.setColour (BrowserTheme::white);
    g.setFont (makeUiFont (11.5f, true, 1.6f));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
PresetBrowser::Row::Row (PresetBrowser* o, Entry&& e, int m)
    : entry (std::move (e)), owner (o), mode (m)
{
    setWantsKeyboardFocus (false);

    star.flat = true;
    star.filledWhenOn = true;
    // The star starts on only for a named entry that is a favourite. dontSendNotification keeps
    // onClick from firing here.
    star.setToggleState (entry.name.isNotEmpty() && owner->manager.isFavourite (entry.name), juce::dontSendNotification);
    star.setTooltip ("Add to Favourites, or take it off");
    star.onClick = [this] { toggleFavourite(); };

    renameButton.setTooltip ("Rename");
    duplicateButton.setTooltip ("Duplicate");
    deleteButton.setTooltip ("Delete");
    moveButton.setTooltip ("Move to a folder (or drag the row onto one)");
    exportButton.setTooltip ("Export to share it");

    // Rename and delete ignore factory rows, even though their buttons are never shown there.
    renameButton.onClick = [this] { if (entry.factoryIndex < 0) setMode (1); };
    deleteButton.onClick = [this] { if (entry.factoryIndex < 0) setMode (3); };
    duplicateButton.onClick = [this] { duplicate(); };
    moveButton.onClick = [this] { showMoveMenu(); };
    exportButton.onClick = [this] { owner->exportPreset (entry); };

    for (auto* b : { &star, &renameButton, &duplicateButton, &moveButton, &exportButton, &deleteButton })
    {
        b->flat = true;
        b->setWantsKeyboardFocus (false);
        addChildComponent (*b);
    }

    nameEditor.setFont (BrowserTheme::plainFont (13.0f));
    nameEditor.setIndents (6, 4);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.addListener (this);
    addChildComponent (nameEditor);

    cancelButton.onClick = [this] { cancelEdit(); };
    confirmButton.onClick = [this] { commitEdit(); };
    addChildComponent (cancelButton);
    addChildComponent (confirmButton);

    // The listener is added for nested children too, so hovering over a button still counts as
    // hovering over the row.
    hover.changed = [this] { updateButtons(); };
    addMouseListener (&hover, true);

    // Calling setMode with the given mode lets a row be built directly into rename, new-name or
    // delete mode.
    setMode (m);
}

PresetBrowser::Row::~Row()
{
    removeMouseListener (&hover);
    nameEditor.removeListener (this);
}

std::array<IconButton*, 5> PresetBrowser::Row::actionButtons() noexcept
{
    // The order matters: resized places these from the right in reverse, so delete ends at the
    // right edge and rename is leftmost.
    return { &renameButton, &duplicateButton, &moveButton, &exportButton, &deleteButton };
}

void PresetBrowser::Row::setMode (int newMode)
{
    // Modes: 0 normal, 1 renaming, 2 naming a new preset, 3 confirming a delete. Every change
    // clears the error.
    mode = newMode;
    error.clear();

    nameEditor.setVisible (mode == 1 || mode == 2);

    if (mode == 1 || mode == 2)
    {
        // A new preset starts from the browser's default name; a rename starts from the current
        // name.
        nameEditor.setText (mode == 2 ? owner->defaultNewPresetName() : entry.name, false);
        focusAndSelectAll (nameEditor);
    }

    cancelButton.setVisible (mode == 3);
    confirmButton.setVisible (mode == 3);

    updateButtons();
    resized();
    repaint();
}

void PresetBrowser::Row::updateButtons()
{
    // The star hides while the row asks for a new name or a delete.
    star.setVisible (mode == 0 || mode == 1);

    // Action icons show only on user rows in mode 0, and then only while hovered or for the
    // current preset.
    const bool actions = mode == 0 && entry.factoryIndex < 0 && (isMouseOver (true) || isCurrent());

    for (auto* b : actionButtons())
        b->setVisible (actions);

    repaint();
}

bool PresetBrowser::Row::isCurrent() const
{
    auto& manager = owner->manager;

    // An unnamed entry is never current.
    if (entry.name.isEmpty() || entry.name != manager.getCurrentName())
        return false;

    // With the loaded preset's folder known, only its own file's row is current (another
    // folder may hold a preset of the same name), and no factory row for a user file.
    if (const auto folder = manager.getLoadedFolder())
        return entry.factoryIndex >= 0 ? folder->isEmpty() : folder->isNotEmpty() && entry.folder == *folder;

    // Known by its name alone: a factory preset of that name wins.
    return entry.factoryIndex >= 0 || manager.indexOfFactoryPreset (entry.name) < 0;
}

void PresetBrowser::Row::commitEdit()
{
    auto& manager = owner->manager;

    if (mode == 1)
    {
        const auto t = trimBlanks (nameEditor.getText());

        // An unchanged name after trimming closes the editor without touching the file.
        if (t == entry.name)
        {
            cancelEdit();
            return;
        }

        error = validatePresetName (manager, t, entry.name);

        // renamePreset returning an empty File counts as failure.
        if (error.isEmpty() && manager.renamePreset (juce::File (entry.file), t) == juce::File())
            error = "Couldn't rename the file";

        if (error.isNotEmpty())
            repaint();
        else
            owner->rebuildList (t, 0);
    }
    else if (mode == 2)
    {
        const auto t = trimBlanks (nameEditor.getText());
        // With no old name, any name that isFree rejects is taken, including any other casing of
        // an existing name.
        error = validatePresetName (manager, t, {});

        // The new preset is saved into this row's folder.
        if (error.isEmpty() && manager.saveAs (t, entry.folder) == juce::File())
            error = "Couldn't save the file";

        if (error.isNotEmpty())
            repaint();
        else
            owner->rebuildList (t, 0);
    }
    else if (mode == 3)
    {
        // The manager's delete: to the recycle bin, off the favourites, and the loaded preset
        // marked as changed, since it no longer has a file.
        if (juce::File::isAbsolutePath (entry.file) && manager.deletePresetFile (juce::File (entry.file)))
        {
            owner->rebuildList ({}, 0);
            return;
        }

        // Reached both when the delete failed and when the entry has no absolute file path.
        error = "Couldn't delete the file";
        repaint();
    }
}

void PresetBrowser::Row::cancelEdit()
{
    if (mode == 2)
    {
        // A cancelled new name rebuilds the whole list rather than returning this row to mode 0.
        owner->rebuildList ({}, 0);
        return;
    }

    setMode (0);
    owner->grabKeyboardFocus();
}

//==============================================================================
void PresetBrowser::Row::toggleFavourite()
{
    auto& manager = owner->manager;
    manager.setFavourite (entry.name, ! manager.isFavourite (entry.name));
    // The star is set from the manager's state read back, not from the toggle that was requested.
    star.setToggleState (manager.isFavourite (entry.name), juce::dontSendNotification);

    // Unstarred in the Favourites view, the row leaves at once; with a search it stays.
    if (owner->currentFolder == "Favourites" && owner->searchBox.getText().isEmpty())
        owner->rebuildList ({}, 0);
    else
        owner->repaint();
}

void PresetBrowser::Row::duplicate()
{
    // Only entries backed by an absolute file path can be duplicated.
    if (! juce::File::isAbsolutePath (entry.file))
        return;

    const auto copy = owner->manager.duplicatePreset (juce::File (entry.file));

    // The copy opens for renaming at once.
    if (copy != juce::File())
        owner->rebuildList (copy.getFileNameWithoutExtension(), 1);
}

juce::StringArray PresetBrowser::Row::moveTargets() const
{
    // "User" plus the user folders, minus the row's own folder. For example, a row in "Drums" with
    // folders Drums and Keys gets User and Keys.
    juce::StringArray targets { "User" };
    targets.addArray (owner->userFolders);
    targets.removeString (entry.folder);
    return targets;
}

juce::PopupMenu PresetBrowser::Row::makeMoveMenu (const juce::StringArray& targets)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Move to");

    // Item ids are 1-based indexes into targets, and targets.size() + 1 is "New folder...". That
    // keeps 0 free for a dismissed menu.
    for (int i = 0; i < targets.size(); ++i)
        menu.addItem (i + 1, displayFolderName (targets[i]), true, false);

    menu.addSeparator();
    menu.addItem (targets.size() + 1, "New folder...");
    return menu;
}

void PresetBrowser::Row::showMoveMenu()
{
    if (entry.factoryIndex >= 0)
        return;

    const auto targets = moveTargets();

    // The menu is asynchronous, so the row may be gone when it closes; SafePointer catches that.
    // targets is captured by value so the ids match the list that was shown.
    makeMoveMenu (targets).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&moveButton),
                                          [safe = juce::Component::SafePointer<Row> (this), targets] (int itemId)
                                          {
                                              if (safe != nullptr)
                                                  safe->moveMenuChosen (itemId, targets);
                                          });
}

void PresetBrowser::Row::moveMenuChosen (int itemId, const juce::StringArray& targets)
{
    if (itemId <= 0)
        return;

    // Moves rebuild the list: this row is retired then, so everything it needs afterwards is
    // copied first.
    auto* const browser = owner;
    const auto moved = entry;

    if (itemId <= targets.size())
    {
        browser->moveEntryToFolder (moved, targets[itemId - 1]);
        return;
    }

    if (itemId != targets.size() + 1)
        return;

    const auto name = browser->freeNewFolderName();
    // An empty name from freeNewFolderName skips creating a folder.
    const auto folder = name.isNotEmpty() ? browser->manager.createFolder (name) : juce::File();

    // Stops silently when creating the folder or moving the preset fails.
    if (folder == juce::File() || ! browser->moveEntryToFolder (moved, folder.getFileName()))
        return;

    // The preset is in its new folder, whose name the user types at once.
    browser->selectFolder (browser->sidebarNameOfFolder (folder.getFileName()));
    // The folder bar opens its rename editor only after the new folder has been selected.
    browser->folderBar.startRename();
}

//==============================================================================
void PresetBrowser::Row::mouseDrag (const juce::MouseEvent& e)
{
    // A drag starts only from the row itself, in mode 0, for a user row with a file, once past the
    // threshold, and only when no other drag is active.
    if (e.eventComponent != this || mode != 0 || entry.factoryIndex >= 0 || entry.file.isEmpty()
        || e.getDistanceFromDragStart() <= dragThreshold || owner->isDragAndDropActive())
        return;

    // No image of its own: the framework shows a snapshot of the row.
    owner->startDragging (juce::var (dragPrefix + entry.file), this, juce::ScaledImage(), false, nullptr, nullptr);
}

void PresetBrowser::Row::mouseUp (const juce::MouseEvent& e)
{
    // A click loads the entry only in mode 0, only when released without dragging, and only on the
    // row itself rather than one of its buttons.
    if (e.eventComponent == this && mode == 0 && ! e.mouseWasDraggedSinceMouseDown())
        owner->loadEntry (entry);
}

void PresetBrowser::Row::textEditorTextChanged (juce::TextEditor&)
{
    // Typing clears a shown error right away.
    if (error.isNotEmpty())
    {
        error.clear();
        repaint();
    }
}

void PresetBrowser::Row::textEditorReturnKeyPressed (juce::TextEditor&)
{
    commitEdit();
}

void PresetBrowser::Row::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    cancelEdit();
}

//==============================================================================
void PresetBrowser::Row::resized()
{
    const int w = getWidth(), h = getHeight();
    const int a = juce::jmax (w - 20, 0);
    auto area = juce::Rectangle<int> (10, 0, a, h);

    if (mode == 3)
    {
        // DELETE at the right, then CANCEL, 22 px high in the row less 3 px above and below;
        // each is cut from what is left of the area.
        const int y = 3 + (juce::jmax (h - 6, 0) - 22) / 2;
        const auto placeFromRight = [&area, y] (juce::Component& c, int width)
        {
            const auto slice = area.removeFromRight (width);
            c.setBounds (slice.getX(), y, slice.getWidth(), 22);
        };

        placeFromRight (confirmButton, BrowserTheme::buttonTextWidth (confirmButton.getButtonText()) + 32);
        area.removeFromRight (6);
        placeFromRight (cancelButton, BrowserTheme::buttonTextWidth (cancelButton.getButtonText()) + 32);
        return;
    }

    // After the 10 px margin, the 26 px star and a 4 px gap, text begins at x 40.
    star.setBounds (area.removeFromLeft (26));
    area.removeFromLeft (4);

    if (mode == 1 || mode == 2)
    {
        // The rightmost 150 px stay free for the hint.
        const int left = area.getWidth();
        // For example, w = 400 leaves an area width of 350, so the editor is 200 wide and the last
        // 150 px hold the hint.
        nameEditor.setBounds (40, 2, left - juce::jmin (left, 150), juce::jmax (h - 4, 0));
        return;
    }

    // From the right edge: delete, export, move, duplicate, rename.
    auto icons = actionButtons();

    // Iterating in reverse puts delete at the right edge. The five 26 px icons take 130 px, the
    // width textAreas leaves for them.
    for (auto it = icons.rbegin(); it != icons.rend(); ++it)
        (*it)->setBounds (area.removeFromRight (26));
}

void PresetBrowser::Row::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int a = juce::jmax (w - 20, 0);

    if (mode == 3)
    {
        BrowserTheme::drawDeleteQuestion (g, { 4.0f, 1.5f, (float) juce::jmax (w - 8, 0), (float) juce::jmax (h - 3, 0) },
                                          error.isNotEmpty() ? error : "Delete " + quoted (entry.name) + "?",
                                          cancelButton.getX(), h);
        return;
    }

    const auto accent = accentColour (*this);
    const bool current = isCurrent();

    if (current)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x1f));
        g.fillRect (getLocalBounds());
    }
    else if (mode == 0 && isMouseOver (true))
    {
        g.setColour (BrowserTheme::white.withAlpha ((juce::uint8) 0x0b));
        g.fillRect (getLocalBounds());
    }

    if (mode == 1 || mode == 2)
    {
        // The hint box is at most 144 px wide and ends at a + 10, i.e. 10 px from the right edge.
        const int k = juce::jmin (a, 144);
        const auto hint = error.isNotEmpty() ? error : juce::String (mode == 2 ? "Enter to save" : "Enter to rename");

        g.setColour (error.isNotEmpty() ? BrowserTheme::warning.brighter (0.3f) : BrowserTheme::dimText);
        g.setFont (BrowserTheme::plainFont (12.0f));
        g.drawFittedText (hint, a - k + 10, 0, k, h, juce::Justification::centredRight, 2, 1.0f);
        return;
    }

    const auto areas = textAreas();

    if (! areas.tag.isEmpty())
    {
        g.setColour (BrowserTheme::dimText.withAlpha ((juce::uint8) 0xcc));
        g.setFont (BrowserTheme::plainFont (11.5f));
        g.drawText (displayFolderName (entry.folder), areas.tag, juce::Justification::centredRight, true);
    }

    g.setColour (current ? accent : BrowserTheme::text.withAlpha ((juce::uint8) 0xeb));
    g.setFont (BrowserTheme::plainFont (13.5f, current));
    g.drawText (entry.name, areas.name, juce::Justification::centredLeft, true);
}

PresetBrowser::Row::TextAreas PresetBrowser::Row::textAreas() const
{
    const int w = getWidth(), h = getHeight();
    const bool showsIcons = renameButton.isVisible();
    // n is the width from x 40 to 10 px short of the right edge.
    int n = juce::jmax (w - 50, 0); // from x 40 to the right margin
    TextAreas areas;

    // The folder tag, in the views that mix presets of several folders, ends where the icons
    // begin when they show.
    const auto& shownFolder = owner->currentFolder;

    if (shownFolder == "All" || shownFolder == "Favourites" || owner->searchBox.getText().isNotEmpty())
    {
        // With icons shown, the tag ends 136 px earlier: 130 for the icons plus a 6 px gap. For
        // example, w = 400 gives n = 350 and u = 214, so the tag spans 134 to 254. n then drops to
        // 224 and, after the icons, to 94, so the name spans 40 to 134.
        const int u = showsIcons ? juce::jmax (n - 136, 0) : n;
        const int tagWidth = juce::jmin (u, 120);
        areas.tag = { 40 + u - tagWidth, 0, tagWidth, h };
        // Without icons, the same width gives a tag from 270 to 390 and a name from 40 to 264, 6
        // px short of the tag.
        n -= juce::jmin (n, 126);
    }

    if (showsIcons)
        n -= juce::jmin (n, 130);

    areas.name = { 40, 0, n, h };
    return areas;
}

} // namespace lkv
