/*
 * Draws an EQ band's on/off badge and ties it to one parameter through a ParameterAttachment. The
 * attachment's callback is the only place that changes `on`: a parameter value above 0.5 counts as
 * on, then the badge repaints and onChange runs. A press only asks the attachment for the opposite
 * value, so the badge changes once the parameter reports back. Hover only changes the colours that
 * paint uses.
 */
#include "BandSwitch.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"

#include <cmath>

namespace
{
    juce::Font captionFont()    { return makeUiFont (10.0f, true, 1.4f); }
}

BandSwitch::BandSwitch (juce::RangedAudioParameter& parameter, int number, juce::String captionText)
    : attachment (parameter,
                  [this] (float v)
                  {
                      on = v > 0.5f;
                      repaint();

                      if (onChange != nullptr)
                          onChange();
                  },
                  nullptr),
      bandNumber (number),
      caption (std::move (captionText))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Switch the " + caption.toLowerCase() + " band on or off. Off keeps its settings");
    // Runs the callback once with the parameter's current value, so `on` and onChange match the
    // parameter from the start instead of the default true.
    attachment.sendInitialUpdate();
}

int BandSwitch::getPreferredWidth() const
{
    // Measures the caption with the font paint uses. For a caption 50.3 px wide, ceil(70.3) is 71,
    // plus 8 gives 79.
    return (int) std::ceil (captionFont().getStringWidthFloat (caption) + 20.0f) + 8;
}

void BandSwitch::mouseEnter (const juce::MouseEvent&)
{
    if (! hover)
    {
        hover = true;
        repaint();
    }
}

void BandSwitch::mouseExit (const juce::MouseEvent&)
{
    if (hover)
    {
        hover = false;
        repaint();
    }
}

void BandSwitch::mouseDown (const juce::MouseEvent&)
{
    // Sent as one begin/set/end gesture, so the host records a single change.
    attachment.setValueAsCompleteGesture (on ? 0.0f : 1.0f);
}

void BandSwitch::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Centres the 14 px disc vertically. For h = 24, t = 5, so the disc spans 5 to 19.
    const float t = (float) juce::jmax (h, 0) * 0.5f - 7.0f;
    const juce::Rectangle<float> disc (4.0f, t, 14.0f, 14.0f);

    juce::Colour numberColour;

    if (on)
    {
        g.setColour (hover ? studio::Palette::coral.brighter (0.15f) : studio::Palette::coral);
        g.fillEllipse (disc);
        numberColour = lkv::Palette::textOnAccent;
    }
    else
    {
        g.setColour (hover ? studio::Palette::textSecondary : juce::Colour (0xbf7d848eu));
        // The ring is inset by half its 1.5 px stroke, so it fills the same 14 px square as the
        // filled disc.
        g.drawEllipse (4.75f, t + 0.75f, 12.5f, 12.5f, 1.5f);
        numberColour = hover ? studio::Palette::text : studio::Palette::textMuted;
    }

    g.setColour (numberColour);
    g.setFont (lkv::GunmetalLookAndFeel::makePlainFont (9.5f, juce::Font::bold));
    g.drawText (juce::String (bandNumber), disc, juce::Justification::centred, false);

    if (on)
        g.setColour (hover ? studio::Palette::text : studio::Palette::textSecondary);
    else
        g.setColour (hover ? studio::Palette::textSecondary : juce::Colour (0xb27d848eu));

    g.setFont (captionFont());
    // The caption starts at x 24, just past the disc, and is w - 28 wide, clamped at 0. For w = 79
    // that is 51.
    g.drawText (caption,
                juce::Rectangle<int> (24, 0, juce::jmax (juce::jmax (w - 8, 0) + 4 - 24, 0), juce::jmax (h, 0)),
                juce::Justification::centredLeft, false);
}
