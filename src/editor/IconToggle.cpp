/*
 * Paints a toggle button as one of four icons chosen by kind: padlock, note, slide switch or
 * crystal. The button flips its own state on each click. paintButton picks the icon, and
 * getIconColour picks its colour from the toggle state and whether the pointer is over it or
 * pressing it. Padlock, note and crystal are drawn in proportions of getIconSquare, the largest
 * square centred inside a 1 px inset. mouseUp and handleCommandMessage set userClicking only while
 * the base button handles the press.
 */
#include "IconToggle.h"

#include "framework/ui/LookAndFeel.h"

#include <cmath>

namespace
{
    // Gives the point at distance from centre in the direction angle, measured clockwise from
    // straight up with y growing downwards; angle 0 gives a point directly above.
    juce::Point<float> along (juce::Point<float> centre, float angle, float distance)
    {
        return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
    }
}

IconToggle::IconToggle (int kindToUse)
    : juce::Button ({}), kind (kindToUse)
{
    // Makes juce::Button flip the toggle state on each click.
    setClickingTogglesState (true);
}

void IconToggle::mouseUp (const juce::MouseEvent& e)
{
    // ScopedValueSetter restores the previous value when the base call returns, so userClicking is
    // true only for code that runs inside that call, such as the button's click callbacks.
    const juce::ScopedValueSetter<bool> user (userClicking, true);
    juce::Button::mouseUp (e);
}

void IconToggle::handleCommandMessage (int commandId)
{
    // Keys and accessibility press the button through triggerClick, which arrives here.
    const juce::ScopedValueSetter<bool> user (userClicking, true);
    juce::Button::handleCommandMessage (commandId);
}

juce::Rectangle<float> IconToggle::getIconSquare() const
{
    const float w2 = (float) juce::jmax (getWidth() - 2, 0);
    const float h2 = (float) juce::jmax (getHeight() - 2, 0);
    const float s = juce::jmin (w2, h2);
    // For example, a 30 x 20 button gives w2 = 28, h2 = 18, s = 18 and the square (6, 1, 18, 18).
    return { w2 * 0.5f + 1.0f - s * 0.5f, h2 * 0.5f + 1.0f - s * 0.5f, s, s };
}

juce::Colour IconToggle::getIconColour (bool active) const
{
    // When on, the icon is cyan, brightened under hover or press; when off, it takes the text
    // colour while active and reach otherwise.
    if (getToggleState())
        return active ? studio::Palette::cyan.brighter (0.3f) : studio::Palette::cyan;

    return active ? studio::Palette::text : studio::Palette::reach;
}

void IconToggle::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool active = highlighted || down;

    switch (kind)
    {
        case padlock:     drawPadlock (g, getIconSquare(), getIconColour (active)); break;
        case note:        drawNote (g, getIconSquare(), getIconColour (active)); break;
        // The switch uses neither getIconSquare nor getIconColour; it fills the whole inset bounds
        // with its own colours.
        case slideSwitch: drawSwitch (g, active); break;
        case crystal:     drawCrystal (g, getIconSquare(), getIconColour (active)); break;
        // An unknown kind paints nothing.
        default:          break;
    }
}

void IconToggle::drawSwitch (juce::Graphics& g, bool active) const
{
    const float w2 = (float) juce::jmax (getWidth() - 2, 0);
    const float h2 = (float) juce::jmax (getHeight() - 2, 0);
    const float r = h2 * 0.5f;
    // The knob is 4 px smaller than the track height, leaving 2 px around it; for example, 36 x 18
    // gives r = 8 and d = 12, and when on, a knob spanning x 21..33 inside a track ending at 35.
    const float d = h2 - 4.0f;
    const juce::Rectangle<float> track (1.0f, 1.0f, w2, h2);

    if (getToggleState())
    {
        g.setColour (active ? studio::Palette::coral.brighter (0.15f) : studio::Palette::coral);
        g.fillRoundedRectangle (track, r);
        g.setColour (studio::Palette::text);
        g.fillEllipse (w2 + 1.0f - r - d * 0.5f, r + 1.0f - d * 0.5f, d, d);
    }
    else
    {
        g.setColour (studio::Palette::neutral);
        g.fillRoundedRectangle (track, r);
        g.setColour (active ? studio::Palette::textMuted : studio::Palette::edge);
        // The half-pixel inset puts the 1 px outline on pixel centres inside the track.
        g.drawRoundedRectangle ({ 1.5f, 1.5f, juce::jmax (w2 - 1.0f, 0.0f), juce::jmax (h2 - 1.0f, 0.0f) }, r - 0.5f, 1.0f);
        g.setColour (active ? studio::Palette::text : studio::Palette::textSecondary);
        g.fillEllipse (r + 1.0f - d * 0.5f, r + 1.0f - d * 0.5f, d, d);
    }
}

void IconToggle::drawPadlock (juce::Graphics& g, juce::Rectangle<float> square, juce::Colour colour) const
{
    const float x0 = square.getX(), y0 = square.getY(), s = square.getWidth();
    const bool shut = getToggleState();
    g.setColour (colour);

    const float bodyTop = y0 + 0.45f * s;
    g.fillRoundedRectangle (x0 + 0.14f * s, bodyTop, 0.72f * s, 0.55f * s, 1.5f);

    const float sw = 0.62f * 0.72f * s;
    const float q = sw * 0.5f;
    const float left = x0 + 0.5f * s - q;
    // When open, the shackle is lifted by 0.1 s, and its left leg then stops 0.12 s below the
    // arc's centre instead of reaching the body.
    const float cy = shut ? y0 + 0.06f * s + q : y0 - 0.04f * s + q;
    const float legBottom = shut ? bodyTop : cy + 0.12f * s;

    juce::Path shackle;
    shackle.startNewSubPath (left, legBottom);
    shackle.lineTo (left, cy);
    // Running from -halfPi to halfPi, the arc goes over the top from the left point to the right
    // one; it joins the left leg because it does not start a new sub-path.
    shackle.addCentredArc (left + q, cy, q, q, 0.0f, -juce::MathConstants<float>::halfPi,
                           juce::MathConstants<float>::halfPi, false);
    shackle.lineTo (left + sw, bodyTop);

    g.strokePath (shackle, juce::PathStrokeType (0.11f * s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void IconToggle::drawNote (juce::Graphics& g, juce::Rectangle<float> square, juce::Colour colour) const
{
    const float x0 = square.getX(), y0 = square.getY(), s = square.getWidth();
    g.setColour (colour);

    juce::Path head;
    head.addEllipse (x0 + 0.12f * s, y0 + 0.7f * s, 0.42f * s, 0.3f * s);
    // Rotates the head about its own centre, (0.33 s, 0.85 s), so it tilts in place.
    g.fillPath (head, juce::AffineTransform::rotation (-0.35f, x0 + 0.33f * s, y0 + 0.85f * s));

    g.drawLine (x0 + 0.5f * s, y0 + 0.8f * s, x0 + 0.5f * s, y0 + 0.05f * s, 0.1f * s);

    juce::Path flag;
    flag.startNewSubPath (x0 + 0.5f * s, y0 + 0.05f * s);
    // The flag curves out to the right from the stem's top and comes back down to 0.55 s.
    flag.quadraticTo (x0 + 0.85f * s, y0 + 0.25f * s, x0 + 0.7f * s, y0 + 0.55f * s);
    g.strokePath (flag, juce::PathStrokeType (0.1f * s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void IconToggle::drawCrystal (juce::Graphics& g, juce::Rectangle<float> square, juce::Colour colour) const
{
    const float s = square.getWidth();
    const auto c = square.getCentre();
    const float h = s * 0.5f;
    g.setColour (colour);

    juce::Path star;

    for (int k = 0; k < 6; ++k)
    {
        // There are six arms 60 degrees apart, the first pointing straight up.
        const float a = (float) k * juce::MathConstants<float>::pi / 3.0f;
        star.startNewSubPath (c);
        star.lineTo (along (c, a, h));

        // Each arm forks at 58 % of its length into two branches 0.9 rad to either side; for
        // example, s = 20 gives arms of 10, forks at 5.8 and branches 3.4 long.
        const auto fork = along (c, a, 0.58f * h);

        for (const float side : { -0.9f, 0.9f })
        {
            star.startNewSubPath (fork);
            star.lineTo (along (fork, a + side, 0.34f * h));
        }
    }

    // The stroke width scales with the icon but stays at least 1.2 px, so small crystals stay
    // visible.
    g.strokePath (star, juce::PathStrokeType (juce::jmax (0.08f * s, 1.2f), juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}
