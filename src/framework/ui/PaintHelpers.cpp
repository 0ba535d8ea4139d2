/*
 * Free drawing helpers that give panels, wells, cards, bars and lines a shaded look on a
 * juce::Graphics, plus the pixel-grid lookup that PixelAlignedCache relies on. Most helpers use
 * makeSmoothRoundedPath for their outline or clip, and shadeColour to lighten or darken one base
 * colour for their gradient ends. The drawing helpers set the context's colour or gradient
 * themselves and leave it set, apart from what they change inside a ScopedSaveState block, so a
 * caller sets its own fill before drawing again. getPixelSnap only reads the context and the
 * component tree.
 */
#include "PaintHelpers.h"

#include <cmath>

namespace
{
    // Ends for shadeColour's interpolation and the base of every shadow and highlight alpha below.
    const juce::Colour white (0xffffffffu);
    const juce::Colour black (0xff000000u);

    // Clamps width and height at zero, so the inset or shrunk sizes computed below (w - 1 on a
    // half-unit-wide rectangle gives -0.5) become empty rectangles instead of negative ones.
    juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
    {
        return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
    }
}

juce::Path makeSmoothRoundedPath (juce::Rectangle<float> r, float radius)
{
    const float x = r.getX(), y = r.getY(), R = r.getRight(), B = r.getBottom();
    // Corner sizes are capped at half the side, so opposite corners meet but never cross: a 20 x
    // 10 rectangle with radius 8 gets rx 8 and ry 5, and its vertical sides shrink to zero length.
    const float rx = juce::jmin (r.getWidth() * 0.5f, radius);
    const float ry = juce::jmin (r.getHeight() * 0.5f, radius);
    constexpr float k = 0.45f;

    juce::Path p;
    // The outline runs clockwise from the top of the left edge, one cubic per corner and one line
    // per side.
    p.startNewSubPath (x, y + ry);
    p.cubicTo (x, y + k * ry, x + k * rx, y, x + rx, y);
    p.lineTo (R - rx, y);
    p.cubicTo (R - k * rx, y, R, y + k * ry, R, y + ry);
    p.lineTo (R, B - ry);
    p.cubicTo (R, B - k * ry, R - k * rx, B, R - rx, B);
    p.lineTo (x + rx, B);
    p.cubicTo (x + k * rx, B, x, B - k * ry, x, B - ry);
    p.closeSubPath();
    return p;
}

juce::Path makeRoundedRectPath (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    // The same value serves as both the horizontal and the vertical corner size.
    p.addRoundedRectangle (r, corner, corner);
    return p;
}

juce::Colour shadeColour (juce::Colour c, float amount)
{
    // The sign picks the direction: -0.3 moves c 30% of the way to black, 0.05 moves it 5% toward
    // white.
    return amount >= 0.0f ? c.interpolatedWith (white, amount)
                          : c.interpolatedWith (black, -amount);
}

void fillPanel (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour c)
{
    // The gradient runs from 30% darker at the top to c at 40 units down, or at the bottom of a
    // shorter panel; below that point the fill stays plain c.
    g.setGradientFill (juce::ColourGradient (shadeColour (c, -0.3f), 0.0f, r.getY(),
                                             c, 0.0f, r.getY() + juce::jmin (40.0f, r.getHeight()), false));
    g.fillPath (makeSmoothRoundedPath (r, radius));
}

void drawInsetWell (juce::Graphics& g, juce::Rectangle<float> r, float radius)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const float R = r.getRight(), B = r.getBottom();

    {
        // The saved state restores the clip after the block, so the outline and the lip below the
        // bottom edge are not cut off by the rounded path.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (makeSmoothRoundedPath (r, radius));

        // Shadow depths scale with the well but are capped: a 20-high well gets t 8, a 50-high one
        // t 10; a 20-wide one gets s 4, a wider one 5.
        const float t = juce::jmin (0.4f * h, 10.0f);
        const float s = juce::jmin (0.2f * w, 5.0f);

        // Top inner shadow, fading from 0.55 alpha black to clear over t.
        g.setGradientFill (juce::ColourGradient (black.withAlpha (0.55f), 0.0f, y,
                                                 black.withAlpha (0.0f), 0.0f, y + t, false));
        g.fillRect (nonNegative (x, y, w, t));

        // The left and right shadows mirror each other at 0.28 alpha, each fading toward the
        // middle over s.
        g.setGradientFill (juce::ColourGradient (black.withAlpha (0.28f), x, 0.0f,
                                                 black.withAlpha (0.0f), x + s, 0.0f, false));
        g.fillRect (nonNegative (x, y, s, h));

        g.setGradientFill (juce::ColourGradient (black.withAlpha (0.0f), R - s, 0.0f,
                                                 black.withAlpha (0.28f), R, 0.0f, false));
        g.fillRect (nonNegative (R - s, y, s, h));
    }

    g.setColour (black.withAlpha (0.6f));
    // Inset by half a unit so the one-unit stroke lies just inside r instead of straddling its
    // edge.
    g.drawRoundedRectangle (nonNegative (x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f), radius, 1.0f);

    g.setColour (white.withAlpha (0.07f));
    // The lip is a one-unit strip just below the bottom edge, inset by radius at both ends to skip
    // the corners; a well narrower than twice the radius gets none.
    g.fillRect (nonNegative (x + radius, B, w - 2.0f * radius, 1.0f));
}

void fillPanelGradient (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    // A radial gradient centred across the middle a third of the way down, reaching out to the
    // bottom-left corner; beyond that radius the darkest colour continues to the rectangle's edge.
    juce::ColourGradient grad (shadeColour (c, 0.03f), r.getX() + r.getWidth() * 0.5f, r.getY() + r.getHeight() * 0.33f,
                               shadeColour (c, -0.14f), r.getX(), r.getBottom(), true);
    // Puts plain c 45% of the way out, between the lighter centre and the darker rim.
    grad.addColour (0.45, c);
    g.setGradientFill (grad);
    g.fillRect (r);
}

void fillCard (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour c)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    // Each of the six layers has the same low alpha; drawn over one another they build up darkest
    // near the card and fade outward.
    g.setColour (black.withAlpha ((juce::uint8) 0x12));

    // Largest layer first; the body drawn afterwards covers the layers' middle. For n = 6, s is
    // 9.6, the top sits at y - 5.0 and the bottom at B + 14.2, so the shadow falls mostly below
    // the card.
    for (int n = 6; n >= 1; --n)
    {
        const float s = 1.6f * (float) n;
        g.fillRoundedRectangle (nonNegative (x - s, y - s + 0.6f * (float) n + 1.0f, w + 2.0f * s, h + 2.0f * s),
                                radius + s);
    }

    // Body gradient from 5% lighter at the top to 10% darker at the bottom.
    g.setGradientFill (juce::ColourGradient (shadeColour (c, 0.05f), 0.0f, y,
                                             shadeColour (c, -0.1f), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, radius);

    {
        juce::Graphics::ScopedSaveState saved (g);
        // Clipped to the card's path so the one-unit top highlight does not poke past the rounded
        // corners.
        g.reduceClipRegion (makeSmoothRoundedPath (r, radius));
        g.setColour (white.withAlpha (0.08f));
        g.fillRect (nonNegative (x, y, w, 1.0f));
    }

    g.setColour (black.withAlpha (0.6f));
    // The outline is grown half a unit outward with a radius half a unit larger, so it stays
    // concentric with the body just outside its edge.
    g.drawRoundedRectangle (nonNegative (x - 0.5f, y - 0.5f, w + 1.0f, h + 1.0f), radius + 0.5f, 1.0f);
}

void fillShadowBelow (juce::Graphics& g, juce::Rectangle<float> r, float height, float alpha)
{
    const float B = r.getBottom();
    // Alpha is clamped to 0..1; the strip starts at r's bottom edge and fades to clear over
    // height, and a negative height leaves an empty strip.
    g.setGradientFill (juce::ColourGradient (black.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)), 0.0f, B,
                                             black.withAlpha (0.0f), 0.0f, B + height, false));
    g.fillRect (nonNegative (r.getX(), B, r.getWidth(), height));
}

void fillRaisedBar (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    // An empty or inverted bar draws nothing, which also keeps the one-unit edge lines from
    // appearing on their own.
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    g.setGradientFill (juce::ColourGradient (shadeColour (c, 0.06f), 0.0f, r.getY(),
                                             shadeColour (c, -0.1f), 0.0f, r.getBottom(), false));
    g.fillRect (r);

    // Light top edge and dark bottom edge both lie inside the bar, on its first and last unit-high
    // rows.
    g.setColour (white.withAlpha ((juce::uint8) 0x12));
    g.fillRect (juce::Rectangle<float> (r.getX(), r.getY(), r.getWidth(), 1.0f));

    g.setColour (black.withAlpha ((juce::uint8) 0xd9));
    g.fillRect (juce::Rectangle<float> (r.getX(), r.getBottom() - 1.0f, r.getWidth(), 1.0f));
}

void drawEtchedLine (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    // A rectangle taller than wide counts as a vertical line and gets its highlight one line-width
    // to the right; a square or wider one gets it one line-height below, so the two never overlap.
    const auto highlight = r.getHeight() > r.getWidth() ? r.translated (r.getWidth(), 0.0f)
                                                        : r.translated (0.0f, r.getHeight());
    g.setColour (white.withAlpha ((juce::uint8) 0x0d));
    g.fillRect (highlight);
    g.setColour (c);
    g.fillRect (r);
}

PixelSnap getPixelSnap (const juce::Component& component, juce::Graphics& g)
{
    // The device scale is kept at or above 0.01 so the divisions below never use zero.
    const float scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());

    auto* top = component.getTopLevelComponent();
    // Mapping (0, 0) and (1, 0) into the top-level component gives the origin in top-level units
    // and u, the top-level units one component unit spans.
    const auto origin = top->getLocalPoint (&component, juce::Point<float> (0.0f, 0.0f));
    const auto unitX = top->getLocalPoint (&component, juce::Point<float> (1.0f, 0.0f));
    const float u = unitX.x - origin.x;
    // The scale is divided by u before multiplying the top-level origin; a degenerate u of zero or
    // less leaves the scale as it is. With scale 2, u 1 and origin x 10.25, x lands at 20.5 device
    // pixels, offset 0.5.
    const float s = u > 0.0f ? scale / u : scale;

    auto fraction = [] (float v)
    {
        const float f = v - std::floor (v);
        // A fraction a hair below 1 (20.9995) comes from float error on a whole pixel, so it is
        // read as 0; floor keeps the result in 0..0.999 for negative positions too.
        return f > 0.999f ? 0.0f : f;
    };

    return { scale, fraction (origin.x * s), fraction (origin.y * s) };
}
