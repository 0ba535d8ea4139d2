#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuarnaAudioProcessor;

/** The ducking graphs of the DUCKING tab: mode 1 the large graph with the level
    history and the threshold line, mode 0 the compact graph.
    An empty component until the graph itself arrives. */
class DuckingGraph : public juce::Component
{
public:
    DuckingGraph (QuarnaAudioProcessor& processor, int mode);

    QuarnaAudioProcessor& processor;
    const int mode;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuckingGraph)
};
