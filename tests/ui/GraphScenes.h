#pragma once

// Pictures of the live graphs: a test signal played through the processor in 33 ms ticks, with
// the editor's graphs ticked and painted after each tick as a window would paint them. Shared by
// the quarna_snapshot tool.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <utility>
#include <vector>

class QuarnaAudioProcessor;
class QuarnaAudioProcessorEditor;

namespace snapshots
{
    /** Plays a reproducible programme through a processor: a chord with a moving stereo image,
        noise hits and pauses, in host blocks. Prepares the processor at 48 kHz.
    */
    class LiveSignal
    {
    public:
        explicit LiveSignal (QuarnaAudioProcessor&);

        /** Renders the next stretch of the programme. */
        void play (double seconds);

        /** Seconds played so far (the clock the pitch scope and the editor are given). */
        double now() const noexcept { return (double) position / rate; }

    private:
        QuarnaAudioProcessor& processor;
        std::int64_t position = 0;
        juce::Random random { 20240611 };
        static constexpr double rate = 48000.0;
    };

    /** Shows the tab, then plays ticks of the signal, ticking the editor (its scope analyser and
        the shape graph's live layer, on the signal's clock), the EQ curve, the stereo scope, the
        pitch scope and the two ducking graphs and painting the editor at the scale after each;
        returns the last picture.
    */
    juce::Image renderEditorTabLive (QuarnaAudioProcessorEditor&, LiveSignal&, int tab, float scale, int ticks);

    /** A graph of the editor painted alone at a scale (after renderEditorTabLive). */
    juce::Image renderGraph (juce::Component& graph, float scale);
}

namespace snapshots
{
    /** A ducking setting (parameter values in their own units) under a short name. */
    struct DuckingScene
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        bool sideChainBus = false;   // the side chain enabled and fed with the signal
    };

    /** Note end, note start, level from the input, level from a side chain, a silent side
        chain, the tempo, and ducking off.
    */
    const std::vector<DuckingScene>& duckingScenes();

    /** The two ducking graphs side by side as the DUCKING tab places them (history 460 px wide,
        a 12 px gap, the compact graph 236 px, both 142 px high), after 4.5 s of the live signal
        in 33 ms ticks, each tick ticking and painting the graphs at the scale.
    */
    juce::Image renderDuckingScene (const DuckingScene&, float scale);

    /** "ducking_<name>_<scale percent>.png" */
    juce::String duckingFileName (const DuckingScene&, float scale);
}
