#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class QuarnaAudioProcessorEditor;

/** A second value shown on a knob: the value really in effect when another
    control moves it. */
struct ReachMark
{
    double value = 0.0;
    bool shown = false;
};

/** The editor's rotary knob.

    It drags by its own rule: up or right moves it, the whole range takes the
    slider's drag sensitivity in pixels (eight times as many with Shift), and as
    the position is clamped at every event a drag past an end turns back at once.
    Every value it sets passes snapValue, which applies the constraint and tells
    the observer. It can show a tick at a fixed value, a reach mark (drawn by the
    look-and-feel from the "reach" and "reachColour" properties, and read in the
    value box) and a text that replaces the value box's reading.
*/
class MarkedSlider : public juce::Slider
{
public:
    MarkedSlider() = default;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    juce::String getTextFromValue (double value) override;
    double snapValue (double attemptedValue, DragMode) override;

    /** Shows or hides the reach mark; does nothing when neither the mark nor its
        place on the knob changed. */
    void setReach (ReachMark mark, juce::uint32 colour);

    /** Replaces the value box's text while the text is not empty. */
    void setTextOverride (const juce::String& text, juce::uint32 colour);

    const ReachMark& getReach() const noexcept            { return reach; }
    const juce::String& getTextOverride() const noexcept  { return textOverride; }

    /** The value box, or null when the knob has none. */
    juce::Label* getValueBox() const;

    double tickValue = 0.0;
    bool hasTick = false;

    /** Maps a proposed value to the allowed one. */
    std::function<double (double)> constraint;

    /** Told every value that passes snapValue, after the constraint. */
    std::function<void (double)> observer;

private:
    void refreshValueBox (juce::Colour textColour);

    juce::Point<float> lastDragPosition;
    double dragProportion = 0.0;
    ReachMark reach;
    juce::String textOverride;
    juce::uint32 textOverrideColour = 0;
    double valueAtPress = 0.0;
    bool pressing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkedSlider)
};

/** One knob of the editor: the slider, its caption and its parameter attachment. */
struct Knob
{
    Knob() = default;
    ~Knob();

    MarkedSlider slider;
    juce::Label caption { {}, {} };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE (Knob)
};

/** Makes a rotary knob bound to a parameter of the editor's processor: style,
    angles, value box, drag distance, arc colour, tooltip (when the help text is
    not empty), caption and attachment; knob and caption go onto the content. */
void setupKnob (QuarnaAudioProcessorEditor& editor, Knob& knob, const juce::String& parameterID,
                const juce::String& captionText, juce::uint32 arcColour, const juce::String& helpText);
