/*
 * Shows ON and OFF buttons for this instance's calm-highs flag, with a heading and two lines of
 * text painted around them. Both buttons are set from processor.calmHighs once, when the section
 * is built; after that only clicks pass the choice back, through setCalmHighs.
 */
#include "CalmHighsSettings.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/LookAndFeel.h"
#include "processor/PluginProcessor.h"

CalmHighsSettings::CalmHighsSettings (QuarnaAudioProcessor& owner) : processor (owner)
{
    // Both buttons share one radio group and toggle when clicked, so clicking one turns the other
    // off.
    for (auto* b : { &onButton, &offButton })
    {
        b->setClickingTogglesState (true);
        b->setRadioGroupId (radioGroup);
        addAndMakeVisible (*b);
    }

    onButton.setTooltip ("The tail's highs above 2 kHz move less with Mod, so they stay clear and smooth. "
                         "About a third more CPU, none with Mod at 0");
    offButton.setTooltip ("Saves about 25 % of Quarna's CPU. The highs move with Mod like the rest of the tail");

    const bool calm = processor.calmHighs.load();
    onButton.setToggleState (calm, juce::dontSendNotification);
    // The buttons are set before their onClick handlers exist, and with no notification, so
    // building the panel writes nothing back to the processor.
    offButton.setToggleState (! calm, juce::dontSendNotification);

    // Each handler acts only when its own button ends up on. A callback for a button that has just
    // been turned off does nothing.
    onButton.onClick = [this] { if (onButton.getToggleState()) processor.setCalmHighs (true); };
    offButton.onClick = [this] { if (offButton.getToggleState()) processor.setCalmHighs (false); };
}

void CalmHighsSettings::resized()
{
    // The two buttons split the width, minus a 6 px gap. For a width of 206, bw = 100 and OFF
    // starts at x 106. Both sit between the heading (y 0–18) and the text lines at y 60 and 78.
    const int bw = (getWidth() - 6) / 2;
    onButton.setBounds (0, 26, bw, 28);
    offButton.setBounds (bw + 6, 26, bw, 28);
}

void CalmHighsSettings::paint (juce::Graphics& g)
{
    const int w = getWidth();

    g.setColour (lkv::Palette::textDim);
    g.setFont (makeUiFont (11.0f, true, 1.4f));
    g.drawText ("CALM HIGHS (THIS INSTANCE)", 0, 0, w, 18, juce::Justification::centredLeft, true);

    g.setColour (studio::Palette::textMuted);
    g.setFont (lkv::GunmetalLookAndFeel::makePlainFont (12.0f, juce::Font::plain));
    g.drawText ("Off saves about 25 % CPU; the highs then move with Mod like the rest of the tail.",
                0, 60, w, 16, juce::Justification::centredLeft, true);
    g.drawText ("Only this Quarna. Saved with the project; presets leave it alone.",
                0, 78, w, 16, juce::Justification::centredLeft, true);
}
