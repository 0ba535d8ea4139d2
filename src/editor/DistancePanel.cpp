/*
 * Draws and handles the pill that toggles the distance panel, and the panel itself. The button
 * keeps a hover flag from enter and exit events and passes any press to onClick. Its paint snaps
 * every line to device pixels and picks its colours from open and hover. The panel paints a
 * rounded body with a downward pointer at pointerX in the bottom pointerHeight rows. Its mouseDown
 * calls onReset only for presses inside getResetZone, the same rectangle the Reset label is drawn
 * in.
 */
#include "DistancePanel.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/PaintHelpers.h"

#include <cmath>

//==============================================================================
void DistanceButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void DistanceButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void DistanceButton::mouseDown (const juce::MouseEvent&)
{
    // A press while no handler is set does nothing.
    if (onClick != nullptr)
        onClick();
}

void DistanceButton::paint (juce::Graphics& g)
{
    // Lines one device pixel wide (at least), on device pixel centres.
    const auto snap = getPixelSnap (*this, g);
    const float s = snap.scale;
    // Line width in logical units that covers a whole number of device pixels, at least one: at
    // scale 1.5, floor(1.75) = 1 gives 1/1.5 of a logical pixel; at scale 2, floor(2.25) = 2 gives
    // one logical pixel, which is two device pixels.
    const float lw = juce::jmax (std::floor (s + 0.25f), 1.0f) / s;
    const float half = lw * 0.5f;

    // Moves v so that the line's edge, v - half, falls on a device pixel boundary once offset is
    // added; at scale 2, offset 0 and half 0.5, v = 10.3 maps to 19.6, rounds to 20 and comes back
    // as 10.5.
    auto align = [s, half] (float v, float offset)
    {
        const float n = std::round ((v - half) * s + offset);
        return (n - offset) / s + half;
    };

    const float left = align (0.5f, snap.offsetX);
    const float top = align (0.5f, snap.offsetY);
    const float right = align ((float) getWidth() - 0.5f, snap.offsetX);
    const float bottom = align ((float) getHeight() - 0.5f, snap.offsetY);
    const juce::Rectangle<float> pill (left, top, right - left, bottom - top);
    const float corner = pill.getHeight() * 0.5f;

    g.setColour (studio::Palette::well);
    g.fillRoundedRectangle (pill, corner);
    g.setColour (open ? studio::Palette::coral : (hover ? studio::Palette::textMuted : studio::Palette::edge));
    g.drawRoundedRectangle (pill, corner, lw);

    const float proportions[] = { 0.7f, 0.2f, 0.8f };
    const float x1 = left + 5.0f;
    const float length = pill.getWidth() - 10.0f;

    for (int i = 0; i < 3; ++i)
    {
        // Slider rows sit at 30, 50 and 70 % of the pill's height, each snapped like the outline.
        const float y = align (top + (0.3f + 0.2f * (float) i) * pill.getHeight(), snap.offsetY);

        g.setColour (studio::Palette::textSecondary);
        // The width is clamped at zero for pills narrower than the 10 px of side margins.
        g.fillRect (juce::Rectangle<float> (x1, y - half, juce::jmax (length, 0.0f), lw));

        g.setColour (open || hover ? studio::Palette::text : studio::Palette::reach);
        const float cx = x1 + length * proportions[i];
        g.fillEllipse (cx - 1.6f, y - 1.6f, 3.2f, 3.2f);
    }
}

//==============================================================================
juce::Rectangle<int> DistancePanel::getResetZone() const
{
    const int w = getWidth();
    const int m = juce::jmin (w, 64);
    // The height is that of the body above the pointer, capped at 30; for example, a 300 x 120
    // panel gives (236, 0, 64, 30).
    return { w - m, 0, m, juce::jmin (juce::jmax (getHeight() - pointerHeight, 0), 30) };
}

void DistancePanel::mouseDown (const juce::MouseEvent& e)
{
    if (getResetZone().contains (e.getPosition()) && onReset != nullptr)
        onReset();
}

void DistancePanel::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const float W = (float) juce::jmax (width - 1, 0);
    // The body height leaves out the pointer rows; with the 0.5 offset used below, W and H lose
    // one pixel so the 1 px outline stays inside the bounds.
    const float H = (float) juce::jmax (juce::jmax (getHeight() - pointerHeight, 0) - 1, 0);
    const float p = (float) pointerX;

    g.setColour (juce::Colour (0x73000000u));
    // The shadow is the body's rounded rectangle shifted 2 px right and 3 px down.
    g.fillRoundedRectangle (2.5f, 3.5f, W, H, 10.0f);

    juce::Path body;
    body.addRoundedRectangle (0.5f, 0.5f, W, H, 10.0f);
    // The triangle overlaps the body's bottom edge by half a pixel; its tip at H + 6.5 lies 1.5 px
    // above the component's bottom, since H is the body height minus one.
    body.addTriangle (p - 6.0f, H - 0.5f, p + 6.0f, H - 0.5f, p, H + 6.5f);
    g.setColour (studio::Palette::deep);
    g.fillPath (body);

    g.setColour (studio::Palette::edge);
    g.drawRoundedRectangle (0.5f, 0.5f, W, H, 10.0f, 1.0f);

    g.setColour (studio::Palette::deep);
    // Covers the outline under the pointer's base, so the pointer opens into the body with no line
    // across it.
    g.fillRect (p - 5.0f, H - 1.5f, 10.0f, 2.5f);

    g.setColour (studio::Palette::edge);
    g.drawLine (p - 6.0f, H, p, H + 6.5f, 1.0f);
    g.drawLine (p + 6.0f, H, p, H + 6.5f, 1.0f);

    // Same height as getResetZone, so the title and Reset are centred in one row.
    const int t = juce::jmin (juce::jmax (getHeight() - pointerHeight, 0), 30);

    g.setColour (studio::Palette::text);
    g.setFont (makeUiFont (10.0f, true, 1.0f));
    g.drawText ("DISTANCE SETTINGS", juce::Rectangle<int> (14, 0, juce::jmax (width - 28, 0), t),
                juce::Justification::centredLeft, true);

    const int m = juce::jmin (width, 64);
    g.setColour (studio::Palette::textMuted);
    g.setFont (lkv::GunmetalLookAndFeel::makePlainFont (11.0f, juce::Font::plain));
    // Drawn 14 px in from each side of the Reset zone, so the label sits over the clickable area.
    g.drawText ("Reset", juce::Rectangle<int> (width - m + 14, 0, juce::jmax (m - 28, 0), t),
                juce::Justification::centredRight, true);
}
