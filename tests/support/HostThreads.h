#pragma once

// What a host does on its own threads while the editor opens and closes: its audio thread
// renders blocks (and now and then changes the rate, preparing again on its own thread), and
// its automation thread sweeps every parameter, each as a change gesture.

#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace quarna::test
{
class HostThreads
{
public:
    explicit HostThreads (QuarnaAudioProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, 256);

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                parameters.push_back (ranged);

        automation = std::thread ([this] { automate(); });
        audio = std::thread ([this] { play(); });
    }

    ~HostThreads() { stop(); }

    void stop()
    {
        running = false;

        if (automation.joinable())
            automation.join();

        if (audio.joinable())
            audio.join();
    }

private:
    void automate()
    {
        // A sweep over every parameter each few milliseconds, as a host plays back automation.
        // Gestures from this thread reach the undo support as messages; counting a marker
        // message per sweep keeps the sweeps from running ahead of the message thread (under a
        // sanitizer the messages would otherwise pile up faster than they are handled).
        juce::Random random (7);
        int sweeps = 0;

        while (running.load())
        {
            for (auto* p : parameters)
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (random.nextFloat());
                p->endChangeGesture();
            }

            ++sweeps;
            juce::MessageManager::callAsync ([handled = sweepsHandled] { ++*handled; });

            while (running.load() && sweepsHandled->load() < sweeps)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    void play()
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 256);
        juce::MidiBuffer midi;
        int blocks = 0;

        while (running.load())
        {
            if (++blocks % 150 == 0)
            {
                const double rate = (blocks / 150) % 2 == 0 ? 48000.0 : 96000.0;
                processor.setRateAndBufferSizeDetails (rate, 256);
                processor.prepareToPlay (rate, 256);
            }

            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            processor.processBlock (buffer, midi);
        }
    }

    QuarnaAudioProcessor& processor;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::atomic<bool> running { true };
    std::shared_ptr<std::atomic<int>> sweepsHandled = std::make_shared<std::atomic<int>> (0);
    std::thread automation, audio;
};
} // namespace quarna::test
