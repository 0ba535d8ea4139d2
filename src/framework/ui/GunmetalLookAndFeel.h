#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lkv
{

/** Named colours of the framework theme, shared by the base look-and-feel and
    the framework widgets (header, modals, menus, browser). */
namespace Palette
{
    inline const juce::Colour windowBackground { 0xff262a2fu };
    inline const juce::Colour text             { 0xffe6e9edu };
    inline const juce::Colour textDim          { 0xff9aa1aau };
    inline const juce::Colour textOnAccent     { 0xff15120cu };
    inline const juce::Colour field            { 0xff1a1c20u };
    inline const juce::Colour outline          { 0xff111316u };
    inline const juce::Colour button           { 0xff3e444cu };
    inline const juce::Colour panel            { 0xff33383fu };
    inline const juce::Colour panelShade       { 0xff2c3036u };
    inline const juce::Colour border           { 0xff474e57u };
    inline const juce::Colour tooltip          { 0xff3a4047u };
    inline const juce::Colour header           { 0xff1d2024u };
    inline const juce::Colour knobTrack        { 0xff1b1e22u };
    inline const juce::Colour knobTop          { 0xff5c636du };
    inline const juce::Colour knobBottom       { 0xff2a2e34u };
    inline const juce::Colour capTop           { 0xff383d44u };
    inline const juce::Colour capBottom        { 0xff454b54u };
}

/** The dark grey base theme of the window kit, parameterised by an accent, a
    second accent and a warning colour.

    Widgets steer the drawing through component properties: "bipolar" (arc or
    bar grows from the middle), "alt"/"right" (second accent) and "arcColour"
    (ARGB int, overrides both accents on knobs).
*/
class GunmetalLookAndFeel : public juce::LookAndFeel_V4
{
public:
    struct Accents
    {
        juce::Colour accent;
        juce::Colour secondAccent;
        juce::Colour warning;
    };

    explicit GunmetalLookAndFeel (const Accents&);

    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Popup menus
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;

    // Combo boxes
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // Sliders
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // Window corner resizer
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    /** The button body of text buttons and icon buttons. */
    void drawGunmetalButton (juce::Graphics&, juce::Rectangle<float> area,
                             bool on, bool enabled, bool highlighted, bool down) const;

    /** Field fill with a 1-px outline, as behind entry fields and lists. */
    static void drawFieldBox (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius);

    /** A font of the default typeface with JUCE's style flags (bold 1, italic 2, underlined 4). */
    static juce::Font makePlainFont (float height, int styleFlags);

    juce::Colour accent;
    juce::Colour secondAccent;
    juce::Colour warning;

private:
    JUCE_DECLARE_NON_COPYABLE (GunmetalLookAndFeel)
};

/** The accent a framework widget should use: that of the nearest explicitly set
    look-and-feel in its parent chain (else JUCE's default) when it is a
    GunmetalLookAndFeel, otherwise Palette::text. */
juce::Colour accentColour (const juce::Component&);

/** The look-and-feel a component draws with, when it is a GunmetalLookAndFeel. */
GunmetalLookAndFeel* findGunmetalLookAndFeel (const juce::Component&);

} // namespace lkv
