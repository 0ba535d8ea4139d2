#include "PresetBrowser.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/ModalCard.h"

namespace lkv
{

PresetBrowser::PresetBrowser (PresetManager& manager, int top)
    : presetManager (manager), topInset (top)
{
    setTitle ("Presets");
    setWantsKeyboardFocus (true);

    closeButton.onClick = [this] { close(); };
    addAndMakeVisible (closeButton);
    addChildComponent (extraButton);

    nameEntry.setTextToShowWhenEmpty ("Name of the new preset", Palette::textDim);
    nameEntry.onReturnKey = [this] { saveAsNew(); };
    nameEntry.onEscapeKey = [this] { close(); };
    addChildComponent (nameEntry);
}

PresetBrowser::~PresetBrowser() = default;

void PresetBrowser::setExtraAction (ExtraAction extra)
{
    extraAction = std::move (extra);
    extraButton.setButtonText (extraAction.label);
    extraButton.setTooltip (extraAction.tooltip);
    extraButton.setVisible (extraAction.action != nullptr);
    extraButton.onClick = [this]
    {
        auto action = extraAction.action;
        close();

        if (action != nullptr)
            juce::MessageManager::callAsync (std::move (action));
    };
    resized();
}

void PresetBrowser::startSaveAsNew()
{
    nameEntry.clear();
    nameEntry.setVisible (true);
    status.clear();
    repaint();
}

juce::String PresetBrowser::importTargetFolder()
{
    return presetManager.getUserFolders().contains (folder) ? folder : juce::String ("User");
}

void PresetBrowser::showImportResult (const PresetManager::ImportResult& result)
{
    lastImport = result;

    if (result.folder.isNotEmpty())
        folder = result.folder;

    const int n = result.importedNames.size();
    status = n == 0 ? juce::String ("Nothing was imported")
                    : "Imported " + juce::String (n) + (n == 1 ? " preset" : " presets");

    if (! result.messages.isEmpty())
        status << ". " << result.messages.joinIntoString (". ");

    repaint();
}

void PresetBrowser::saveAsNew()
{
    const auto name = nameEntry.getText().trim();

    if (name.isEmpty())
        return;

    if (presetManager.saveAs (name, importTargetFolder()) == juce::File())
    {
        status = "Couldn't save the preset";
        repaint();
        return;
    }

    close();
}

void PresetBrowser::close()
{
    if (onClose != nullptr)
        onClose();
}

juce::Rectangle<int> PresetBrowser::getPanelBounds() const
{
    return getLocalBounds().withTrimmedTop (topInset);
}

void PresetBrowser::resized()
{
    const auto panel = getPanelBounds().reduced (24);
    closeButton.setBounds (panel.getRight() - 90, panel.getBottom() - 28, 90, 28);
    extraButton.setBounds (panel.getX(), panel.getBottom() - 28, textButtonWidth (extraButton.getButtonText(), 28), 28);
    nameEntry.setBounds (panel.getX(), panel.getY() + 64, juce::jmin (320, panel.getWidth()), 28);
}

void PresetBrowser::paint (juce::Graphics& g)
{
    const auto panel = getPanelBounds();
    g.setColour (Palette::windowBackground);
    g.fillRect (panel);

    const auto inner = panel.reduced (24);
    g.setColour (accentColour (*this));
    g.setFont (makeUiFont (18.0f, true, 3.0f));
    g.drawText ("PRESETS", inner.withHeight (30), juce::Justification::centredLeft, false);

    g.setColour (Palette::text);
    g.setFont (makeUiFont (13.0f, false, 0.0f));
    g.drawText (presetManager.getCurrentName(), inner.withTrimmedTop (32).withHeight (24), juce::Justification::centredLeft, true);

    if (status.isNotEmpty())
    {
        g.setColour (Palette::textDim);
        g.drawText (status, inner.withTrimmedTop (100).withHeight (24), juce::Justification::centredLeft, true);
    }
}

bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }

    return false;
}

void PresetBrowser::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && ! getPanelBounds().contains (e.getPosition()))
        close();
}

void PresetBrowser::parentHierarchyChanged()
{
    grabFocusWhenShown (*this);
}

} // namespace lkv
