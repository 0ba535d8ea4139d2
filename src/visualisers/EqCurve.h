#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuarnaAudioProcessor;

/** The EQ curve of the EQ tab.
    An empty component until the graph itself arrives. */
class EqCurve : public juce::Component
{
public:
    explicit EqCurve (QuarnaAudioProcessor& processor);

    QuarnaAudioProcessor& processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqCurve)
};
