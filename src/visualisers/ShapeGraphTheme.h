#pragma once

// Colours, fonts and fixed measures of the decay-shape graph, from the product palette.

#include "framework/ui/LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace shapegraph
{
    inline const juce::Colour& panelColour = studio::Palette::well;           // panel background
    inline const juce::Colour& dimTextColour = studio::Palette::textMuted;    // grid and dB labels, idle button text
    inline const juce::Colour& brightTextColour = studio::Palette::text;      // selected button text, crossover ticks
    inline const juce::Colour& labelColour = studio::Palette::textSecondary;  // header labels, legend, crossover labels
    inline const juce::Colour& highsColour = studio::Palette::amber;
    inline const juce::Colour& lowsColour = studio::Palette::green;
    inline const juce::Colour& midsColour = studio::Palette::cyan;            // also the whole tail
    inline const juce::Colour& selectedButtonColour = studio::Palette::neutral;

    constexpr float headerHeight = 18.0f;
    constexpr float panelTop = 24.0f;     // the panel starts below the header
    constexpr float plotTop = 42.0f;
    constexpr float panelRadius = 6.0f;
    constexpr float viewButtonsX = 206.0f;
    constexpr float viewButtonsY = 1.0f;
    constexpr float viewButtonWidth = 46.0f;
    constexpr float viewButtonHeight = 16.0f;
    constexpr float stripWidth = 84.0f;   // darkened strip at the right of the panel
    constexpr float plotMargin = 92.0f;   // the strip and its margin, taken from the plot width
    constexpr float scaleBarWidth = 8.0f;

    /** 20 Hz at the bottom of a height h ending at y = bottom, 20 kHz at its top. */
    inline float frequencyToY (float hz, float bottom, float height)
    {
        return bottom - std::log10 (std::max (hz, 20.0f) / 20.0f) / 3.0f * height;
    }

    /** The default typeface at a height, plain or bold. */
    inline juce::Font plainFont (float height) { return juce::Font (height); }
    inline juce::Font boldFont (float height)  { return juce::Font (height, juce::Font::bold); }
}
