#pragma once

// What the graph tests share: a processor that renders known signals into its rings, mouse
// events as JUCE delivers them, and painting a graph into an image.

#include "framework/ui/Fonts.h"
#include "processor/PluginProcessor.h"
#include "support/ProcessorDriving.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <memory>

namespace quarna::test
{
constexpr double graphRate = 48000.0;
constexpr int graphBlock = 512;

/** A prepared processor (on the heap: its rings are large) with the embedded fonts alive. */
struct RenderingProcessor
{
    RenderingProcessor()
    {
        processor->setRateAndBufferSizeDetails (graphRate, graphBlock);
        processor->prepareToPlay (graphRate, graphBlock);
    }

    /** Renders the seconds of a signal (channel, sample index -> value) in host blocks. */
    void render (double seconds, const std::function<float (int, std::int64_t)>& signal)
    {
        juce::AudioBuffer<float> buffer (2, graphBlock);
        juce::MidiBuffer midi;
        const auto total = (std::int64_t) std::llround (seconds * graphRate);

        for (std::int64_t done = 0; done < total; done += graphBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < graphBlock; ++i)
                    buffer.setSample (ch, i, signal (ch, position + i));

            processor->processBlock (buffer, midi);
            position += graphBlock;
        }
    }

    void set (const char* id, float value) { setParameter (*processor, id, value); }

    std::shared_ptr<studio::Fonts::Shared> fonts = studio::Fonts::Shared::getInstance();
    std::unique_ptr<QuarnaAudioProcessor> processor = std::make_unique<QuarnaAudioProcessor>();
    std::int64_t position = 0;
};

/** A sine of the frequency and peak in both channels (or one channel, or opposite polarities). */
inline std::function<float (int, std::int64_t)> sine (double hz, float peak, float leftGain = 1.0f, float rightGain = 1.0f)
{
    return [=] (int channel, std::int64_t n)
    {
        const auto v = peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) n / graphRate);
        return v * (channel == 0 ? leftGain : rightGain);
    };
}

/** A mouse event at a point of the component, as JUCE hands it to the component's handlers. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::Point<float> downPosition, int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, clicks, dragged };
}

inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position)
{
    return mouseAt (component, position, position);
}

/** The component painted into an image at a scale (as a window at that scale would). */
inline juce::Image paintToImage (juce::Component& component, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

/** Whether two colours are within a few steps per channel. */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}
} // namespace quarna::test
