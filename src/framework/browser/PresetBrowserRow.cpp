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
    const juce::String badCharactersMessage ("Names can't use \\ / : * ? \" < > |");

    /** The shared steps of the preset and folder name checks; isFree tells whether a valid,
        trimmed name is free. */
    template <typename IsFree>
    juce::String validateName (const juce::String& name, const juce::String& oldName, IsFree&& isFree)
    {
        const auto t = name.trim();

        if (t.isEmpty())
            return "Type a name";

        if (! isValidPresetName (t))
            return t.startsWithChar ('.') || t.endsWithChar ('.') ? juce::String ("Names can't start or end with a dot")
                                                                  : badCharactersMessage;

        if (t.equalsIgnoreCase (oldName) || isFree (t))
            return {};

        return "That name is taken";
    }
}

juce::String validatePresetName (PresetManager& manager, const juce::String& name, const juce::String& oldName)
{
    return validateName (name, oldName, [&manager] (const juce::String& t) { return manager.isPresetNameFree (t); });
}

juce::String validateFolderName (PresetManager& manager, const juce::String& name, const juce::String& oldName)
{
    return validateName (name, oldName, [&manager] (const juce::String& t) { return manager.isFolderNameFree (t); });
}

//==============================================================================
void PresetBrowser::Row::DangerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto colour = BrowserTheme::warning;

    if (down)
        colour = colour.darker (0.15f);
    else if (highlighted)
        colour = colour.brighter (0.12f);

    g.setColour (colour);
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

    nameEditor.setFont (BrowserTheme::plainFont (13.0f));
    nameEditor.setIndents (6, 4);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.addListener (this);
    addChildComponent (nameEditor);

    hover.changed = [this] { updateButtons(); };
    addMouseListener (&hover, true);

    setMode (m);
}

PresetBrowser::Row::~Row()
{
    removeMouseListener (&hover);
    nameEditor.removeListener (this);
}

void PresetBrowser::Row::setMode (int newMode)
{
    mode = newMode;
    error.clear();

    nameEditor.setVisible (mode == 1 || mode == 2);

    if (mode == 1 || mode == 2)
    {
        nameEditor.setText (mode == 2 ? owner->defaultNewPresetName() : entry.name, false);
        focusAndSelectAll (nameEditor);
    }

    updateButtons();
    resized();
    repaint();
}

void PresetBrowser::Row::updateButtons()
{
    repaint();
}

bool PresetBrowser::Row::isCurrent() const
{
    if (entry.name.isEmpty() || entry.name != owner->manager.getCurrentName())
        return false;

    return entry.factoryIndex >= 0 || owner->manager.indexOfFactoryPreset (entry.name) < 0;
}

void PresetBrowser::Row::commitEdit()
{
    auto& manager = owner->manager;

    if (mode == 1)
    {
        const auto t = nameEditor.getText().trim();

        if (t == entry.name)
        {
            cancelEdit();
            return;
        }

        error = validatePresetName (manager, t, entry.name);

        if (error.isEmpty() && manager.renamePreset (juce::File (entry.file), t) == juce::File())
            error = "Couldn't rename the file";

        if (error.isNotEmpty())
            repaint();
        else
            owner->rebuildList (t, 0);
    }
    else if (mode == 2)
    {
        const auto t = nameEditor.getText().trim();
        error = validatePresetName (manager, t, {});

        if (error.isEmpty() && manager.saveAs (t, entry.folder) == juce::File())
            error = "Couldn't save the file";

        if (error.isNotEmpty())
            repaint();
        else
            owner->rebuildList (t, 0);
    }
}

void PresetBrowser::Row::cancelEdit()
{
    if (mode == 2)
    {
        owner->rebuildList ({}, 0);
        return;
    }

    setMode (0);
    owner->grabKeyboardFocus();
}

//==============================================================================
void PresetBrowser::Row::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && mode == 0 && ! e.mouseWasDraggedSinceMouseDown())
        owner->loadEntry (entry);
}

void PresetBrowser::Row::textEditorTextChanged (juce::TextEditor&)
{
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

    if (mode == 1 || mode == 2)
    {
        // The star's 26 px and a 4-px gap come first; the rightmost 150 px stay for the hint.
        const int left = juce::jmax (a - juce::jmin (a, 26) - 4, 0);
        const int rest = left - juce::jmin (left, 150);
        nameEditor.setBounds (40, 2, rest, juce::jmax (h - 4, 0));
    }
}

void PresetBrowser::Row::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int a = juce::jmax (w - 20, 0);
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
        const int k = juce::jmin (a, 144);
        const auto hint = error.isNotEmpty() ? error : juce::String (mode == 2 ? "Enter to save" : "Enter to rename");

        g.setColour (error.isNotEmpty() ? BrowserTheme::warning.brighter (0.3f) : BrowserTheme::dimText);
        g.setFont (BrowserTheme::plainFont (12.0f));
        g.drawFittedText (hint, a - k + 10, 0, k, h, juce::Justification::centredRight, 2, 1.0f);
        return;
    }

    if (mode != 0)
        return;

    int n = juce::jmax (w - 50, 0);
    const bool showsIcons = false;
    const auto& owningFolder = owner->currentFolder;

    if (owningFolder == "All" || owningFolder == "Favourites" || owner->searchBox.getText().isNotEmpty())
    {
        const int u = showsIcons ? juce::jmax (n - 136, 0) : n;
        const int tagWidth = juce::jmin (u, 120);

        g.setColour (BrowserTheme::dimText.withAlpha ((juce::uint8) 0xcc));
        g.setFont (BrowserTheme::plainFont (11.5f));
        g.drawText (entry.folder, 40 + u - tagWidth, 0, tagWidth, h, juce::Justification::centredRight, true);

        n -= juce::jmin (n, 126);
    }

    if (showsIcons)
        n -= juce::jmin (n, 130);

    g.setColour (current ? accent : BrowserTheme::text.withAlpha ((juce::uint8) 0xeb));
    g.setFont (BrowserTheme::plainFont (13.5f, current));
    g.drawText (entry.name, 40, 0, n, h, juce::Justification::centredLeft, true);
}

} // namespace lkv
