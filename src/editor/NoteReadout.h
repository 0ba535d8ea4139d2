#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A choice parameter shown as a caption over its current choice, without a
    knob: every 14 px dragged up is one choice higher, every 14 px down one lower
    (counted from the press), the wheel steps one choice per event, a
    double-click returns to the default. */
class NoteReadout : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    NoteReadout (juce::RangedAudioParameter& parameter, juce::String caption);

    static constexpr int pixelsPerStep = 14;

    int getIndex() const noexcept { return index; }

    /** The highest choice index: the integer part of the range's end, at least 0. */
    int getHighestIndex() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void setIndexInGesture (int newIndex);
    void setIndexAsCompleteGesture (int newIndex);

    juce::RangedAudioParameter& parameter;
    juce::String caption;
    juce::ParameterAttachment attachment;
    int index = 0;
    int dragStartIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteReadout)
};
