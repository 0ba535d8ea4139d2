#include "GraphScenes.h"

#include "SnapshotScenes.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace snapshots
{

LiveSignal::LiveSignal (QuarnaAudioProcessor& p) : processor (p)
{
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
}

void LiveSignal::play (double seconds)
{
    constexpr int block = 396; // four blocks a 33 ms tick
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto end = position + (std::int64_t) std::llround (seconds * rate);
    const double twoPi = juce::MathConstants<double>::twoPi;

    while (position < end)
    {
        for (int i = 0; i < block; ++i)
        {
            const double t = (double) (position + i) / rate;
            const double bar = std::fmod (t, 2.0);

            // A chord for 1.2 s of every 2 s, panned slowly from side to side.
            double chord = 0.0;

            if (bar < 1.2)
                for (const double hz : { 220.0, 277.18, 329.63, 440.0, 1318.5 })
                    chord += std::sin (twoPi * hz * t) * (hz > 1000.0 ? 0.03 : 0.09) * std::exp (-1.5 * bar);

            const double pan = 0.5 + 0.4 * std::sin (twoPi * 0.3 * t);

            // A noise hit every half second.
            const double sinceHit = std::fmod (t, 0.5);
            const double hit = sinceHit < 0.06 ? 0.35 * std::exp (-sinceHit * 60.0) : 0.0;
            const float noiseL = hit > 0.0 ? (float) (hit * (2.0 * random.nextDouble() - 1.0)) : 0.0f;
            const float noiseR = hit > 0.0 ? (float) (hit * (2.0 * random.nextDouble() - 1.0)) : 0.0f;

            buffer.setSample (0, i, (float) (chord * (1.0 - pan)) + noiseL);
            buffer.setSample (1, i, (float) (chord * pan) + noiseR);
        }

        processor.processBlock (buffer, midi);
        position += block;
    }
}

juce::Image renderEditorTabLive (QuarnaAudioProcessorEditor& editor, LiveSignal& signal, int tab, float scale, int ticks)
{
    editor.processor.valueTreeState.state.setProperty ("tab", tab, nullptr);
    editor.timerCallback();
    editor.pitchScope.clock = [&signal] { return signal.now(); };
    editor.clock = [&signal] { return signal.now(); };

    juce::Image picture;

    for (int t = 0; t < ticks; ++t)
    {
        signal.play (0.033);
        editor.timerCallback();
        editor.eqCurve.timerCallback();
        editor.stereoScope.timerCallback();
        editor.pitchScope.timerCallback();
        picture = renderEditor (editor, scale);
    }

    return picture;
}

juce::Image renderGraph (juce::Component& graph, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) graph.getWidth() * scale),
                       juce::roundToInt ((float) graph.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    graph.paintEntireComponent (g, false);
    return image;
}

} // namespace snapshots
