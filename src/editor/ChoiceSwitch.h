#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

/** A segmented switch: options in a dark pill, the selected one tinted, the one
    under the mouse lighter. A press anywhere on the switch picks the option under
    the mouse or, between options, the nearest one (the lower index on a tie).

    Subclasses give the option rectangles and say what picking an option does.
*/
class ChoiceSwitch : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    explicit ChoiceSwitch (std::vector<int> values);

    /** The option's rectangle in local coordinates. */
    virtual juce::Rectangle<float> getOptionBounds (int index) const = 0;

    /** Applies a picked option's value. */
    virtual void select (int value) = 0;

    /** Whether a press or hover at this point may pick an option. */
    virtual bool acceptsClickAt (juce::Point<float>) const   { return true; }

    /** The option index at a point (inside one, else the nearest), or -1. */
    int getOptionAt (juce::Point<float> point) const;

    /** Shows an option as selected; repaints on a change, calls nothing. */
    void setCurrentValue (int value);

    int getCurrentValue() const noexcept                     { return currentValue; }
    int getHoverIndex() const noexcept                       { return hoverIndex; }
    const std::vector<int>& getOptionValues() const noexcept { return optionValues; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

protected:
    /** The pill with its options as round chips, the selected one tinted. */
    void paintOptions (juce::Graphics&, juce::Rectangle<float> pill, const juce::StringArray& labels, const juce::Font&);

    /** The panel with its options as rows, the selected row tinted. */
    void paintRows (juce::Graphics&, float rowHeight, const juce::StringArray& labels, const juce::Font&);

    bool isSelected (int index) const;

    int currentValue = 0;
    int hoverIndex = -1;
    std::vector<int> optionValues;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceSwitch)
};

//==============================================================================
/** Flips between the mix (option 0, showing the MIX value) and the reverb alone
    (option 1, "100 %"). It holds no parameter: the owner keeps its value. */
class WetSwitch : public ChoiceSwitch
{
public:
    WetSwitch();

    juce::Rectangle<float> getOptionBounds (int index) const override;
    void select (int value) override;
    void paint (juce::Graphics&) override;

    /** The MIX value text shown on option 0; repaints when it changes. */
    void setMixText (const juce::String& text);
    const juce::String& getMixText() const noexcept { return mixText; }

    /** Called with true when the user picks "100 %", false for the mix. */
    std::function<void (bool)> onChange;

private:
    juce::String mixText;
};

/** INPUT, SIDECHAIN or TEMPO: what makes the reverb duck ("duckkey"). */
class TriggerSwitch : public ChoiceSwitch
{
public:
    explicit TriggerSwitch (juce::RangedAudioParameter& parameter);

    juce::Rectangle<float> getOptionBounds (int index) const override;
    void select (int value) override;
    void paint (juce::Graphics&) override;

private:
    juce::ParameterAttachment attachment;
};

/** "DUCK BY" NOTES or LEVEL ("duckfrom"). NOTES stands for both note modes and
    brings back the one last seen when leaving LEVEL. */
class DuckBySwitch : public ChoiceSwitch
{
public:
    explicit DuckBySwitch (juce::RangedAudioParameter& parameter);

    juce::Rectangle<float> getOptionBounds (int index) const override;
    void select (int value) override;
    bool acceptsClickAt (juce::Point<float>) const override;
    void paint (juce::Graphics&) override;

    int getRememberedNoteMode() const noexcept { return rememberedNoteMode; }

private:
    int rememberedNoteMode = 0;
    juce::ParameterAttachment attachment;
};

/** START over END: when Hold and Swell start counting ("duckfrom" 1 or 0). */
class SwellFromSwitch : public ChoiceSwitch
{
public:
    explicit SwellFromSwitch (juce::RangedAudioParameter& parameter);

    juce::Rectangle<float> getOptionBounds (int index) const override;
    void select (int value) override;
    void paint (juce::Graphics&) override;

private:
    juce::ParameterAttachment attachment;
};

/** A filter slope as rows of labels, one per choice of the parameter. */
class SlopeSwitch : public ChoiceSwitch
{
public:
    SlopeSwitch (juce::RangedAudioParameter& parameter, juce::StringArray labels);

    juce::Rectangle<float> getOptionBounds (int index) const override;
    void select (int value) override;
    void paint (juce::Graphics&) override;

private:
    juce::StringArray labels;
    juce::ParameterAttachment attachment;
};
