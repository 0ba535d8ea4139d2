#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuarnaAudioProcessor;

/** The display position of a level on the ducking graphs' 48 dB scale: 1 at 0 dB and above, 0 at
    -48 dB and below (and for 0 or less), linear in dB between.
*/
float duckGainToUnit (float gain) noexcept;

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
