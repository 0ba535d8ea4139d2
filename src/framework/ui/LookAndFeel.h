#pragma once

#include "GunmetalLookAndFeel.h"

namespace studio
{

/** Named colours of the product theme, used by the editor, its controls and
    the visualisers. */
namespace Palette
{
    inline const juce::Colour background    { 0xff141619u };
    inline const juce::Colour well          { 0xff101215u };
    inline const juce::Colour text          { 0xffe8eaedu };
    inline const juce::Colour textSecondary { 0xffa3a9b2u };
    inline const juce::Colour textMuted     { 0xff7d848eu };
    inline const juce::Colour unit          { 0xff8d949eu };
    inline const juce::Colour caption       { 0xff8d949eu };
    inline const juce::Colour rule          { 0xff2a2e34u };
    inline const juce::Colour reach         { 0xffc3c7cdu };
    inline const juce::Colour deep          { 0xff1b1e22u };
    inline const juce::Colour track         { 0xff30353cu };
    inline const juce::Colour neutral       { 0xff262a30u };
    inline const juce::Colour edge          { 0xff363b42u };
    inline const juce::Colour cyan          { 0xff4cc3f0u };
    inline const juce::Colour violet        { 0xff7f9cf5u };
    inline const juce::Colour red           { 0xffef3b36u };
    inline const juce::Colour green         { 0xff7cd48fu };
    inline const juce::Colour amber         { 0xfff2b04au };
    inline const juce::Colour coral         { 0xffee8a78u };
}

/** Layout of one product knob inside its bounds. */
struct KnobGeometry
{
    KnobGeometry (float x, float y, float width, float height);

    float centreX, centreY;
    float arcRadius;
    float ringWidth = 1.6f;
    float knobRadius;
};

/** The product theme: the base theme with the product's accents, a thin-ring
    knob with value, reach and start marks, knob readouts whose unit is drawn
    smaller and dimmer, square knob layouts and tooltips under the pointer.

    Knobs are steered by the component properties "arcColour" (ARGB int),
    "bipolar" (bool), "reach" (double proportion, negative for none) and
    "reachColour" (ARGB int). A label that lies over a graph, or a knob whose
    value does, carries "halo" (ARGB int): its text is drawn with a ring of
    that colour around the glyphs, so that it stays readable over whatever
    the graph draws beneath it.
*/
class LookAndFeel : public lkv::GunmetalLookAndFeel
{
public:
    static constexpr const char* haloProperty = "halo";

    LookAndFeel();

    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
};

/** Tab names and captions: 11 px bold with 1.4 px letter spacing. */
juce::Font makeCaptionFont();

/** A section caption at the left of the area with an etched rule to its right. */
void drawSectionCaption (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text);

/** A rounded chip in a tint of the colour (the neutral grey is used as it is). */
void fillTintedChip (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, juce::Colour colour);

/** A panel in the well colour. */
void fillWellPanel (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius);

} // namespace studio
