#pragma once

#include "framework/ui/GunmetalLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The preset browser's fixed colours and its one font of plain text, shared by the panel, its
    rows and its folder bar. */
namespace lkv::BrowserTheme
{
    inline const juce::Colour backdrop       { 0x80000000u };
    inline const juce::Colour panelShadow    { 0x8c000000u };
    inline const juce::Colour panel          { Palette::windowBackground };
    inline const juce::Colour panelOutline   { Palette::border };
    inline const juce::Colour separator      { 0x12ffffffu };
    inline const juce::Colour text           { Palette::text };
    inline const juce::Colour dimText        { Palette::textDim };
    inline const juce::Colour selectedFolder { 0x0fffffffu };
    inline const juce::Colour warning        { 0xffef3b36u };
    inline const juce::Colour white          { 0xffffffffu };

    /** The default typeface (the embedded regular or bold face) at a height. */
    inline juce::Font plainFont (float height, bool bold = false)
    {
        return GunmetalLookAndFeel::makePlainFont (height, bold ? juce::Font::bold : juce::Font::plain);
    }
}
