#pragma once

// Pictures of the live graphs: a test signal played through the processor in 33 ms ticks, with
// the editor's graphs ticked and painted after each tick as a window would paint them. Shared by
// the quarna_snapshot tool.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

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
        the shape graph's live layer, on the signal's clock), the EQ curve, the stereo scope and
        the pitch scope and painting the editor at the scale after each; returns the last picture.
    */
    juce::Image renderEditorTabLive (QuarnaAudioProcessorEditor&, LiveSignal&, int tab, float scale, int ticks);

    /** A graph of the editor painted alone at a scale (after renderEditorTabLive). */
    juce::Image renderGraph (juce::Component& graph, float scale);
}
