/*
 * Paints IconButton either flat, tinting only the icon over a faint hover fill, or on the theme's
 * gunmetal button body. The icon path from drawIcon is centred in the body and filled while
 * toggled on if filledWhenOn is set, stroked otherwise. Colours come from the shared palette, with
 * the accent taken from the enclosing gunmetal look-and-feel when one is found.
 */
#include "IconButton.h"

#include "GunmetalLookAndFeel.h"

namespace lkv
{

IconButton::IconButton (const juce::String& name, int id)
    : juce::Button (name), iconId (id)
{
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The body loses a pixel each way and is shifted half a pixel right; the icon area later adds
    // the same half pixel.
    const float W = juce::jmax (0.0f, (float) getWidth() - 1.0f);
    const float H = juce::jmax (0.0f, (float) getHeight() - 1.0f);
    const auto body = juce::Rectangle<float> (0.5f, 0.0f, W, H);
    const bool on = getToggleState();
    const bool enabled = isEnabled();
    auto* theme = findGunmetalLookAndFeel (*this);

    juce::Colour colour;
    float iconSize, strokeWidth;

    if (flat)
    {
        // Without a theme, an on button falls through to the dimmed colour; being disabled
        // overrides every case.
        if (on && theme != nullptr)
            colour = theme->accent;
        else if ((highlighted || down) && ! on)
            colour = Palette::text;
        else
            colour = Palette::textDim.brighter (0.25f);

        if (! enabled)
            colour = Palette::textDim.withAlpha ((juce::uint8) 0x59);

        if (highlighted && enabled)
        {
            g.setColour (juce::Colours::white.withAlpha (down ? 0.04f : 0.06f));
            g.fillRoundedRectangle (body, 5.0f);
        }

        // The icon leaves 6 px above and below (5 px on a body) and caps at 16, with the stroke
        // scaled to match: a flat button with H = 23 gets an 11 px icon stroked about 1.03 px
        // wide.
        iconSize = juce::jmin (H - 12.0f, 16.0f);
        strokeWidth = iconSize / 16.0f * 1.5f;
    }
    else
    {
        if (theme != nullptr)
            theme->drawGunmetalButton (g, body, on, enabled, highlighted, down);

        colour = on ? Palette::textOnAccent : Palette::text;

        if (! enabled)
            colour = colour.withAlpha ((juce::uint8) 0x59);

        iconSize = juce::jmin (H - 10.0f, 16.0f);
        strokeWidth = iconSize / 16.0f * 1.8f;
    }

    if (iconSize <= 0.0f)
        return;

    const auto iconArea = juce::Rectangle<float> ((W - iconSize) * 0.5f + 0.5f, (H - iconSize) * 0.5f, iconSize, iconSize);
    const auto path = drawIcon (iconId, iconArea);

    g.setColour (colour);

    if (on && filledWhenOn)
        g.fillPath (path);
    else
        g.strokePath (path, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace lkv
