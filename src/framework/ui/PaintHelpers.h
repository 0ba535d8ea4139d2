#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Where a component's origin falls on the device pixel grid. */
struct PixelSnap
{
    float scale = 1.0f;   // device pixels per logical pixel, at least 0.01
    float offsetX = 0.0f; // fractional device-pixel position of the origin, 0..0.999
    float offsetY = 0.0f;
};

/** The smooth rounded rectangle of panels, wells and cards: cubic corners with
    the control points 0.45 of the corner size in from the corner. */
juce::Path makeSmoothRoundedPath (juce::Rectangle<float> r, float radius);

/** A plain rounded rectangle with all four corners curved. */
juce::Path makeRoundedRectPath (juce::Rectangle<float> r, float corner);

/** c toward white by amount when amount >= 0, else toward black by -amount. */
juce::Colour shadeColour (juce::Colour c, float amount);

/** Smooth rounded panel, darker at the top. */
void fillPanel (juce::Graphics&, juce::Rectangle<float> r, float radius, juce::Colour c);

/** Inner shadows, outline and lower lip of a recessed well, over what is drawn. */
void drawInsetWell (juce::Graphics&, juce::Rectangle<float> r, float radius);

/** Rectangle with a soft radial shading. */
void fillPanelGradient (juce::Graphics&, juce::Rectangle<float> r, juce::Colour c);

/** Floating card: layered shadow, gradient body, top highlight and outline. */
void fillCard (juce::Graphics&, juce::Rectangle<float> r, float radius, juce::Colour c);

/** Shadow strip of the given height under a rectangle. */
void fillShadowBelow (juce::Graphics&, juce::Rectangle<float> r, float height, float alpha);

/** Bar with a gradient, a light top edge and a dark bottom edge. */
void fillRaisedBar (juce::Graphics&, juce::Rectangle<float> r, juce::Colour c);

/** A line with a faint light copy beside it (right of a vertical line, below a
    horizontal one). */
void drawEtchedLine (juce::Graphics&, juce::Rectangle<float> r, juce::Colour c);

/** The device scale of g and the sub-pixel position of the component's origin. */
PixelSnap getPixelSnap (const juce::Component&, juce::Graphics&);
