#pragma once

#include "framework/ui/Fonts.h"
#include "framework/ui/GunmetalLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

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

    /** The box of a delete question (a row's or the folder bar's): a red rounded box with the
        question, or the error that replaced it, left of the CANCEL button at x cancelX. */
    inline void drawDeleteQuestion (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& question,
                                    int cancelX, int height)
    {
        g.setColour (warning.withAlpha ((juce::uint8) 0x29));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (warning.withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle (box, 4.0f, 1.0f);

        g.setColour (text);
        g.setFont (plainFont (13.0f));
        g.drawText (question, juce::jmin (cancelX - 8, 16), 0, juce::jmax (cancelX - 24, 0), height,
                    juce::Justification::centredLeft, true);
    }

    /** The width of a text in the font of the rows' and the folder bar's buttons (DELETE,
        CANCEL, EXPORT PACK), rounded up; the buttons add their own room to it. */
    inline int buttonTextWidth (const juce::String& label)
    {
        return (int) std::ceil (makeUiFont (11.5f, true, 1.0f).getStringWidthFloat (label));
    }
}
