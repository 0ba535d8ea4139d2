#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** The on/off badge heading an EQ band: the band number in a disc (a ring while
    off) and the band's caption. A press toggles the band's parameter. */
class BandSwitch : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    BandSwitch (juce::RangedAudioParameter& parameter, int bandNumber, juce::String caption);

    /** Called after every change of the band parameter, whoever made it. */
    std::function<void()> onChange;

    /** Width the EQ layout gives the badge: the caption's width plus its disc. */
    int getPreferredWidth() const;

    bool isOn() const noexcept              { return on; }
    bool isHovered() const noexcept         { return hover; }
    int getBandNumber() const noexcept      { return bandNumber; }
    const juce::String& getCaption() const noexcept { return caption; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::ParameterAttachment attachment;
    int bandNumber;
    juce::String caption;
    bool on = true;
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandSwitch)
};
