#include "MatchPanel.h"

#include "ClipFiles.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/ModalCard.h"

MatchPanel::MatchPanel (QuarnaAudioProcessor& owner) : processor (owner)
{
    setTitle ("Match a reverb");
    setWantsKeyboardFocus (true);

    closeButton.onClick = [this] { close(); };
    saveAsNewButton.onClick = [this]
    {
        close();

        if (onSaveAsNew != nullptr)
            onSaveAsNew();
    };

    addAndMakeVisible (closeButton);
    addAndMakeVisible (saveAsNewButton);
}

MatchPanel::~MatchPanel() = default;

void MatchPanel::filesDropped (const juce::StringArray& paths)
{
    juce::Array<juce::File> clips;

    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path) && isClipFileName (path))
            clips.add (juce::File (path));

    if (clips.size() >= 2)
    {
        dryClip = clips[0];
        reverbClip = clips[1];
    }
    else if (clips.size() == 1)
    {
        (dryClip == juce::File() ? dryClip : reverbClip) = clips[0];
    }

    repaint();
}

juce::Rectangle<int> MatchPanel::getCardBounds() const
{
    return { (getWidth() - 460) / 2, (getHeight() - 220) / 2, 460, 220 };
}

void MatchPanel::resized()
{
    const auto card = getCardBounds();
    saveAsNewButton.setBounds (card.getX() + 24, card.getBottom() - 52, 150, 28);
    closeButton.setBounds (card.getRight() - 114, card.getBottom() - 52, 90, 28);
}

void MatchPanel::paint (juce::Graphics& g)
{
    const auto card = getCardBounds();
    drawModalCard (g, getLocalBounds(), card);

    g.setColour (lkv::accentColour (*this));
    g.setFont (makeUiFont (18.0f, true, 3.0f));
    g.drawText ("MATCH A REVERB", card.withTrimmedTop (22).withHeight (30), juce::Justification::centred, false);

    const auto rowArea = card.reduced (24).withTrimmedTop (48);
    drawModalHeading (g, rowArea.withHeight (18), "DRY: " + (dryClip == juce::File() ? juce::String ("drop a clip") : dryClip.getFileName()));
    drawModalHeading (g, rowArea.withTrimmedTop (26).withHeight (18),
                      "REVERB: " + (reverbClip == juce::File() ? juce::String ("drop a clip") : reverbClip.getFileName()));
}

void MatchPanel::close()
{
    if (onClose != nullptr)
        onClose();
}

bool MatchPanel::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }

    return false;
}

void MatchPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && ! getCardBounds().contains (e.getPosition()))
        close();
}

void MatchPanel::parentHierarchyChanged()
{
    lkv::grabFocusWhenShown (*this);
}
