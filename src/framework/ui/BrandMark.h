#pragma once

#include "PaintHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/** The maker's one-colour mark: a rounded bar across the top from which three wavy strands
    hang down, each ending in a dot. Its own coordinates run over the source box
    (7.75, 8.75, 48.5, 49.75), y downwards; callers give boxes of the same aspect. */
namespace brandMark
{
    inline constexpr float sourceX = 7.75f, sourceY = 8.75f, sourceWidth = 48.5f, sourceHeight = 49.75f;
    inline constexpr float barLeftCentre = 10.0f, barRightCentre = 54.0f, barHalfHeight = 2.25f;
    inline constexpr float strandWidth = 3.0f;
    inline constexpr int strandCount = 3;
    inline constexpr int pointsPerStrand = 162;

    /** Width of a box of this height in the mark's aspect (26 gives 25.346733). */
    float widthForHeight (float height);

    /** The strands as SVG path data: three open polylines, each a move and 161 lines,
        coordinates with at most two decimals. Made by a small wave function, not stored. */
    juce::String makeStrandPathData();

    /** The three dots as SVG path data. */
    const char* dotPathData();

    /** Where the mark lands in a box: the fitting transform (already moved so that the bar's
        top edge sits on a device pixel row when a snap is given) and the bar in target space. */
    struct Placement
    {
        juce::AffineTransform transform;
        juce::Rectangle<float> bar;
    };

    Placement place (juce::Rectangle<float> box, const PixelSnap* snap);
}

/** The parsed strands and dots, made on first use and kept until the module unloads. */
const std::pair<juce::Path, juce::Path>& getBrandMarkPaths();

/** Draws the mark fitted and centred into box in one colour. With a snap (the painted
    component's PixelSnap) the bar's top edge lands on a device pixel row and its height is
    a whole number of device pixels, at least one. */
void drawBrandMark (juce::Graphics&, juce::Rectangle<float> box, juce::Colour colour, const PixelSnap* snap);
