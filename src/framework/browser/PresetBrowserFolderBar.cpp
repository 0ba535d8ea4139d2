// The strip above the preset list that names the shown user folder and renames or deletes it.

#include "PresetBrowser.h"

#include "BrowserTheme.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Quoted.h"

namespace lkv
{

namespace
{
    // Separator placed between the parts that infoLine joins. It is built from UTF-8 bytes, so the
    // non-ASCII character does not depend on how the source file is encoded.
    const juce::String partSeparator (juce::CharPointer_UTF8 (" \xc2\xb7 "));
}

// Every child is added hidden. Nothing shows until setFolder or setMode sets the visibility for a
// mode.
PresetBrowser::FolderBar::FolderBar (PresetBrowser* o)
    : owner (o)
{
    // A click on the bar or its buttons never takes keyboard focus, so keys stay with the browser;
    // backToNormal hands focus back to it explicitly.
    setWantsKeyboardFocus (false);

    renameButton.setTooltip ("Rename the folder");
    renameButton.onClick = [this] { startRename(); };
    deleteButton.setTooltip ("Delete the folder and the presets in it");
    deleteButton.onClick = [this] { askDelete(); };

    for (auto* b : { &renameButton, &deleteButton })
    {
        b->flat = true;
        b->setWantsKeyboardFocus (false);
        addChildComponent (*b);
    }

    exportButton.setTooltip ("Save these presets as one pack file, to share");
    // The lambda reads the member when clicked, so it always exports the folder shown at that
    // moment.
    exportButton.onClick = [this] { owner->exportFolderAsPack (folder); };
    cancelButton.onClick = [this] { backToNormal(); };
    confirmButton.onClick = [this] { commit(); };

    for (auto* b : std::initializer_list<juce::Button*> { &exportButton, &cancelButton, &confirmButton })
    {
        b->setWantsKeyboardFocus (false);
        addChildComponent (*b);
    }

    nameEditor.setFont (BrowserTheme::plainFont (13.5f, true));
    nameEditor.setIndents (6, 4);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.addListener (this);
    addChildComponent (nameEditor);
}

PresetBrowser::FolderBar::~FolderBar()
{
    nameEditor.removeListener (this);
}

void PresetBrowser::FolderBar::setFolder (const juce::String& name)
{
    // A different folder drops any open rename or delete by returning to mode 0. The same name
    // only lays out and repaints again, so an open editor and its error survive.
    if (name != folder)
    {
        folder = name;
        setMode (0);
        return;
    }

    resized();
    repaint();
}

void PresetBrowser::FolderBar::setMode (int newMode)
{
    // Modes: 0 shows the title and info line, 1 edits the name, 2 asks to confirm the delete.
    // Every change clears the error.
    mode = newMode;
    error.clear();

    nameEditor.setVisible (mode == 1);

    if (mode == 1)
    {
        // The editor starts from the displayed name, which is also what commit compares against to
        // detect "no change".
        nameEditor.setText (displayFolderName (folder), false);
        focusAndSelectAll (nameEditor);
    }

    // "User" can be neither renamed nor deleted. Its icons stay hidden, and startRename and
    // askDelete refuse it as well, which also covers calls from outside the bar.
    const bool iconsShown = mode == 0 && folder != "User";
    renameButton.setVisible (iconsShown);
    deleteButton.setVisible (iconsShown);
    exportButton.setVisible (mode == 0);
    cancelButton.setVisible (mode == 2);
    confirmButton.setVisible (mode == 2);

    // Layout follows visibility, and paint reads button positions, so both run after the buttons
    // are shown or hidden.
    resized();
    repaint();
}

void PresetBrowser::FolderBar::startRename()
{
    if (folder != "User")
        setMode (1);
}

void PresetBrowser::FolderBar::askDelete()
{
    if (folder != "User")
        setMode (2);
}

void PresetBrowser::FolderBar::backToNormal()
{
    setMode (0);
    // Focus returns to the browser so keys no longer go to the now hidden editor.
    owner->grabKeyboardFocus();
}

void PresetBrowser::FolderBar::commit()
{
    auto& manager = owner->manager;

    if (mode == 1)
    {
        const auto t = trimBlanks (nameEditor.getText());
        const auto shownName = displayFolderName (folder);

        // A name equal to the shown one after trimming just closes the editor. For example, "
        // Drums " against "Drums" renames nothing.
        if (t == shownName)
        {
            backToNormal();
            return;
        }

        // The shown name is passed as the old name, so a case-only change such as "drums" for
        // "Drums" is not reported as taken.
        error = validateFolderName (manager, t, shownName);
        // renameFolder runs only after validation passes. An empty File from it means the rename
        // failed.
        const auto renamed = error.isEmpty() ? manager.renameFolder (folder, t) : juce::File();

        if (error.isEmpty() && renamed == juce::File())
            error = "Couldn't rename the folder";

        // On any error the bar stays in rename mode with the typed text kept, and paint shows the
        // error in place of the hint.
        if (error.isNotEmpty())
        {
            repaint();
            return;
        }

        // The new name is read back from the directory the manager returned, not from the typed
        // text. It is stored before selectFolder, so the bar already holds it when the browser
        // switches.
        folder = folderNameOfDirectory (renamed.getFileName());
        setMode (0);
        owner->selectFolder (owner->sidebarNameOfFolder (folder));
    }
    else if (mode == 2)
    {
        // A failed delete keeps mode 2, and paint then shows the error in place of the question.
        if (! manager.deleteFolder (folder))
        {
            error = "Couldn't delete the folder";
            repaint();
            return;
        }

        setMode (0);
        // After a delete the browser falls back to the "User" folder.
        owner->selectFolder ("User");
    }
}

void PresetBrowser::FolderBar::textEditorReturnKeyPressed (juce::TextEditor&)
{
    commit();
}

void PresetBrowser::FolderBar::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    backToNormal();
}

int PresetBrowser::FolderBar::presetCount() const
{
    // Only user entries count (factoryIndex below 0) whose folder is the shown one, among all of
    // the browser's entries.
    int count = 0;

    for (const auto& entry : owner->entries)
        if (entry.factoryIndex < 0 && entry.folder == folder)
            ++count;

    return count;
}

juce::String PresetBrowser::FolderBar::infoLine() const
{
    const int count = presetCount();

    // The pack info is read on every paint. member yields an empty string when the info is not an
    // object or lacks the key, so absent parts are skipped while the count always appears. For
    // example, author "Ann", no version, 3 presets gives "by Ann" and "3 presets" joined by the
    // separator.
    const auto info = owner->manager.readPackInfo (folder);
    const auto member = [&info] (const char* name)
    {
        return info.isObject() && info.hasProperty (name) ? info[name].toString() : juce::String();
    };

    juce::StringArray parts;

    if (const auto author = member ("author"); author.isNotEmpty())
        parts.add ("by " + author);

    if (const auto version = member ("version"); version.isNotEmpty())
        parts.add ("version " + version);

    parts.add (juce::String (count) + (count == 1 ? " preset" : " presets"));

    if (const auto imported = member ("imported"); imported.isNotEmpty())
        parts.add ("imported " + imported);

    return parts.joinIntoString (partSeparator);
}

juce::String PresetBrowser::FolderBar::deleteQuestion() const
{
    const int count = presetCount();
    auto question = "Delete " + quoted (displayFolderName (folder));

    // For example, 0 presets gives only the quoted name with "?", while 1 gives "... and its 1
    // preset?".
    if (count == 0)
        return question + "?";

    return question + " and its " + juce::String (count) + (count == 1 ? " preset?" : " presets?");
}

//==============================================================================
void PresetBrowser::FolderBar::resized()
{
    const int w = getWidth(), h = getHeight();
    // Ten pixels of margin on each side; jmax keeps the width at 0 or more on a very narrow bar.
    auto area = juce::Rectangle<int> (10, 0, juce::jmax (w - 20, 0), h);

    // Each element is cut from the right of what is left and centred in its slice.
    const auto placeFromRight = [&area] (juce::Component& c, int width, int height)
    {
        const auto slice = area.removeFromRight (width);
        // The height is clamped to the slice, so a short bar shrinks the button instead of
        // overflowing.
        c.setBounds (slice.withSizeKeepingCentre (slice.getWidth(), juce::jmin (height, slice.getHeight())));
    };

    // Delete mode lays out only cancel and confirm, with confirm at the right edge. The other
    // children are hidden and keep their old bounds.
    if (mode == 2)
    {
        placeFromRight (confirmButton, BrowserTheme::buttonTextWidth (confirmButton.getButtonText()) + 32, 24);
        area.removeFromRight (6);
        placeFromRight (cancelButton, BrowserTheme::buttonTextWidth (cancelButton.getButtonText()) + 32, 24);
        return;
    }

    // Export goes rightmost, then an 8 px gap, delete, rename and another gap. Rename and delete
    // get bounds even while hidden.
    placeFromRight (exportButton, BrowserTheme::buttonTextWidth (exportButton.getButtonText()) + 36, 24);
    area.removeFromRight (8);
    placeFromRight (deleteButton, 26, 26);
    placeFromRight (renameButton, 26, 26);
    area.removeFromRight (8);

    // The editor runs from x 14 to 4 px short of the space left of the icons.
    nameEditor.setBounds (14, 4, juce::jmax (area.getWidth() - 4, 0), 24);
}

void PresetBrowser::FolderBar::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.fillAll (BrowserTheme::white.withAlpha ((juce::uint8) 0x06));
    g.setColour (BrowserTheme::white.withAlpha ((juce::uint8) 0x12));
    g.fillRect (0, h - 1, w, 1);

    if (mode == 2)
    {
        // The question, or the error after a failed delete, fills the whole bar. The cancel
        // button's x and the bar height are passed along with it.
        BrowserTheme::drawDeleteQuestion (g, { 4.0f, 5.0f, (float) juce::jmax (w - 8, 0), (float) juce::jmax (h - 10, 0) },
                                          error.isNotEmpty() ? error : deleteQuestion(), cancelButton.getX(), h);
        return;
    }

    // Text ends 8 px before the leftmost visible button. For example, L = 300 gives x 16 and width
    // 276, so the text spans 16 to 292. With L = 20, L - 8 = 12 is below 16, so the width is 0 and
    // nothing is drawn.
    const int L = renameButton.isVisible() ? renameButton.getX() : exportButton.getX();
    const int x = juce::jmin (L - 8, 16);
    const int width = L - 8 < 16 ? 0 : L - 24;

    // The title shows only in mode 0; in mode 1 the editor sits in its place.
    if (mode == 0)
    {
        g.setColour (BrowserTheme::text);
        g.setFont (BrowserTheme::plainFont (14.0f, true));
        g.drawText (folder == "User" ? juce::String ("Your presets") : displayFolderName (folder), x, 3, width, 26,
                    juce::Justification::bottomLeft, true);
    }

    g.setFont (BrowserTheme::plainFont (11.5f));

    if (error.isNotEmpty())
        g.setColour (BrowserTheme::warning.brighter (0.3f));
    else
        g.setColour (BrowserTheme::dimText);

    // The second line shows the error if any, else the rename hint in mode 1, else the info line.
    g.drawText (error.isNotEmpty() ? error : (mode == 1 ? juce::String ("Enter to rename") : infoLine()),
                x, 28, width, 14, juce::Justification::topLeft, true);
}

} // namespace lkv
