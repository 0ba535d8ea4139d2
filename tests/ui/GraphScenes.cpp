/*
 * Renders pictures of the live graphs by driving them with a reproducible signal and a
 * played-sample clock instead of wall time. LiveSignal prepares the processor at a fixed rate and
 * pushes a synthetic programme through processBlock in fixed-size blocks, advancing a sample
 * position that also serves as the clock handed to the editor and the pitch scope.
 * renderEditorTabLive and renderDuckingScene alternate between playing 33 ms of signal, calling
 * each graph's timerCallback by hand and painting, so the graphs go through the same sequence a
 * window's timers would give them. Ducking scenes set their parameters, in the parameters' own
 * units, before any signal is played.
 */
#include "GraphScenes.h"

#include "SnapshotScenes.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace snapshots
{

LiveSignal::LiveSignal (QuarnaAudioProcessor& p) : processor (p)
{
    // The processor is prepared for blocks of up to 512 samples; play sends 396-sample blocks,
    // which stay within that maximum.
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
}

void LiveSignal::play (double seconds)
{
    // A 0.033 s call rounds to 1584 samples at 48 kHz, exactly four of these blocks, so the
    // position stays on the block grid from tick to tick.
    constexpr int block = 396; // four blocks a 33 ms tick

    // An enabled side chain hears the same programme as the input.
    juce::AudioBuffer<float> buffer (juce::jmax (2, processor.getTotalNumInputChannels()), block);
    juce::MidiBuffer midi;
    // The end is measured from the current position, so a span that is not a whole number of
    // blocks is overshot by the last block, and the next call starts after the overshoot instead
    // of replaying it.
    const auto end = position + (std::int64_t) std::llround (seconds * rate);
    const double twoPi = juce::MathConstants<double>::twoPi;

    while (position < end)
    {
        for (int i = 0; i < block; ++i)
        {
            // Time comes from the absolute sample position rather than the index within the block,
            // so the programme runs on unbroken across blocks and across calls.
            const double t = (double) (position + i) / rate;
            const double bar = std::fmod (t, 2.0);

            // A chord for 1.2 s of every 2 s, panned slowly from side to side.
            double chord = 0.0;

            // Each partial decays with exp(-1.5 * bar): 1.0 s into the bar the chord is at about
            // 0.22 of its start. At its start the four lower partials weigh 0.09 each and the top
            // one 0.03, so the chord stays under 0.39 in size.
            if (bar < 1.2)
                for (const double hz : { 220.0, 277.18, 329.63, 440.0, 1318.5 })
                    chord += std::sin (twoPi * hz * t) * (hz > 1000.0 ? 0.03 : 0.09) * std::exp (-1.5 * bar);

            // The pan swings between 0.1 and 0.9 with a period of about 3.3 s; the left channel
            // gets 1 - pan of the chord and the right channel gets pan.
            const double pan = 0.5 + 0.4 * std::sin (twoPi * 0.3 * t);

            // A noise hit every half second.
            const double sinceHit = std::fmod (t, 0.5);
            // A hit lasts the first 60 ms of each half second and decays fast: 0.35 at its start,
            // about 0.017 after 50 ms.
            const double hit = sinceHit < 0.06 ? 0.35 * std::exp (-sinceHit * 60.0) : 0.0;
            // The generator is only drawn from during a hit, left then right, so its fixed seed
            // gives the same noise on every run.
            const float noiseL = hit > 0.0 ? (float) (hit * (2.0 * random.nextDouble() - 1.0)) : 0.0f;
            const float noiseR = hit > 0.0 ? (float) (hit * (2.0 * random.nextDouble() - 1.0)) : 0.0f;

            buffer.setSample (0, i, (float) (chord * (1.0 - pan)) + noiseL);
            buffer.setSample (1, i, (float) (chord * pan) + noiseR);

            // Channels past the first two copy the channel two below them, so a stereo side chain
            // on channels 2 and 3 gets exactly the left and right input.
            for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, buffer.getSample (ch - 2, i));
        }

        // The MIDI buffer stays empty throughout.
        processor.processBlock (buffer, midi);
        position += block;
    }
}

juce::Image renderEditorTabLive (QuarnaAudioProcessorEditor& editor, LiveSignal& signal, int tab, float scale, int ticks)
{
    // The tab is chosen through the state property, and this first timerCallback lets the editor
    // act on it before any signal plays.
    editor.processor.valueTreeState.state.setProperty ("tab", tab, nullptr);
    editor.timerCallback();
    // Both clocks capture the signal by reference, so they only read a valid position while that
    // LiveSignal is alive.
    editor.pitchScope.clock = [&signal] { return signal.now(); };
    editor.clock = [&signal] { return signal.now(); };

    juce::Image picture;

    // Each tick plays 33 ms and then paints the whole editor; only the last painting is kept, so
    // zero ticks return an empty image.
    for (int t = 0; t < ticks; ++t)
    {
        signal.play (0.033);
        editor.timerCallback();
        editor.eqCurve.timerCallback();
        editor.stereoScope.timerCallback();
        editor.pitchScope.timerCallback();
        editor.duckingGraph.timerCallback();
        editor.duckingCompactGraph.timerCallback();
        picture = renderEditor (editor, scale);
    }

    return picture;
}

juce::Image renderGraph (juce::Component& graph, float scale)
{
    // The image is the graph's size times the scale, rounded, so a 460-pixel graph at 1.5 gives
    // 690 pixels. The transform lets the graph paint in its own unscaled coordinates.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) graph.getWidth() * scale),
                       juce::roundToInt ((float) graph.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    graph.paintEntireComponent (g, false);
    return image;
}

} // namespace snapshots

//==============================================================================
#include "framework/ui/LookAndFeel.h"
#include "visualisers/DuckingGraph.h"

namespace snapshots
{

const std::vector<DuckingScene>& duckingScenes()
{
    // Built once on first use and handed out by reference. Only "sidechain" asks for the side
    // chain bus; "nosidechain" selects the key without feeding it.
    static const std::vector<DuckingScene> scenes {
        { "noteend", { { "duckon", 1.0f }, { "ducking", 0.7f }, { "duckhold", 120.0f }, { "duckswell", 600.0f } } },
        { "notestart", { { "duckon", 1.0f }, { "ducking", 0.8f }, { "duckfrom", 1.0f }, { "duckhold", 250.0f }, { "duckswell", 900.0f } } },
        { "level", { { "duckon", 1.0f }, { "ducking", 1.0f }, { "duckfrom", 2.0f }, { "duckthresh", -24.0f }, { "duckratio", 6.0f } } },
        { "sidechain", { { "duckon", 1.0f }, { "ducking", 1.0f }, { "duckkey", 1.0f }, { "duckfrom", 2.0f } }, true },
        { "nosidechain", { { "duckon", 1.0f }, { "ducking", 0.6f }, { "duckkey", 1.0f } } },
        { "tempo", { { "duckon", 1.0f }, { "ducking", 0.9f }, { "duckkey", 2.0f }, { "duckhold", 80.0f }, { "duckswell", 700.0f } } },
        { "off", { { "duckfrom", 2.0f } } },
    };

    return scenes;
}

juce::Image renderDuckingScene (const DuckingScene& scene, float scale)
{
    QuarnaAudioProcessor processor;

    // The layout is changed before LiveSignal's constructor prepares the processor, so the
    // processor is prepared with the side chain in place and play's buffer grows to the larger
    // input channel count.
    if (scene.sideChainBus)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        processor.setBusesLayout (layout);
    }

    // Ids the state does not know are skipped; convertTo0to1 turns each value from the parameter's
    // own units into the normalised value the host call takes.
    for (const auto& [id, value] : scene.settings)
        if (auto* parameter = processor.valueTreeState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    LiveSignal signal (processor);

    // A bare parent stands in for the tab: history spans 0..460, the gap runs to 472, and the
    // compact graph spans 472..708.
    juce::Component tab;
    tab.setSize (708, 142);
    DuckingGraph history (processor, 1), compact (processor, 0);
    history.setBounds (0, 0, 460, 142);
    compact.setBounds (472, 0, 236, 142);
    tab.addAndMakeVisible (history);
    tab.addAndMakeVisible (compact);

    // The graphs repaint only while showing: a desktop window without a peer on screen would
    // not count, so the picture is taken by painting after every tick instead.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (708.0f * scale), juce::roundToInt (142.0f * scale), true,
                       juce::SoftwareImageType());

    // 136 ticks of 33 ms come to 4.488 s of signal.
    for (int t = 0; t < 136; ++t)
    {
        signal.play (0.033);
        history.timerCallback();
        compact.timerCallback();

        // The same image is repainted each tick, and the background fill comes first so the
        // previous frame never shows through.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (studio::Palette::background);
        tab.paintEntireComponent (g, false);
    }

    return image;
}

juce::String duckingFileName (const DuckingScene& scene, float scale)
{
    return "ducking_" + juce::String (scene.name) + "_" + sizeSuffix (scale) + ".png";
}

} // namespace snapshots
