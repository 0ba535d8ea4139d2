#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuarnaAudioProcessor;

/** The stereo image scope of the MOTION & STEREO tab.
    An empty component until the graph itself arrives. */
class StereoScope : public juce::Component
{
public:
    explicit StereoScope (QuarnaAudioProcessor& processor);

    QuarnaAudioProcessor& processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoScope)
};
