#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuarnaAudioProcessor;

/** The product's section of the settings panel: ON and OFF for this instance's calm highs,
    with two lines of explanation. It reads the processor's flag when it is built. */
class CalmHighsSettings : public juce::Component
{
public:
    static constexpr int radioGroup = 23617;

    explicit CalmHighsSettings (QuarnaAudioProcessor&);

    void paint (juce::Graphics&) override;
    void resized() override;

    QuarnaAudioProcessor& processor;
    juce::TextButton onButton { "ON" };
    juce::TextButton offButton { "OFF" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalmHighsSettings)
};
