#pragma once

// What a host does on its own threads while the editor opens and closes: its audio thread
// renders blocks in real time (and every few blocks changes the rate, preparing again on its
// own thread), and its automation thread sweeps every parameter, each as a change gesture.

#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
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
        processor.prepareToPlay (48000.0, blockSize);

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
        // sanitizer the messages would otherwise pile up faster than they are handled). The
        // pause after a sweep is at least as long as its messages took: JUCE's Linux message
        // loop hands out queued messages until none are left, so a queue that is never empty
        // would hold a test's runDispatchLoopUntil long past its time.
        using Clock = std::chrono::steady_clock;
        juce::Random random (7);
        int sweeps = 0;

        while (running.load())
        {
            const auto start = Clock::now();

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

            std::this_thread::sleep_for (std::max<Clock::duration> (std::chrono::milliseconds (5), Clock::now() - start));
        }
    }

    void play()
    {
        // Blocks come as a host's audio device asks for them, in real time: a thread that
        // rendered flat out would take a core from the message thread that a host never does.
        using Clock = std::chrono::steady_clock;
        juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), blockSize);
        juce::MidiBuffer midi;
        double rate = 48000.0;
        auto due = Clock::now();
        int blocks = 0;

        while (running.load())
        {
            if (++blocks % 20 == 0)
            {
                rate = (blocks / 20) % 2 == 0 ? 48000.0 : 96000.0;
                processor.setRateAndBufferSizeDetails (rate, blockSize);
                processor.prepareToPlay (rate, blockSize);
            }

            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            processor.processBlock (buffer, midi);

            due += std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / rate));
            due = std::max (due, Clock::now() - std::chrono::milliseconds (50)); // a late block is not made up in a burst
            std::this_thread::sleep_until (due);
        }
    }

    static constexpr int blockSize = 256;

    QuarnaAudioProcessor& processor;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::atomic<bool> running { true };
    std::shared_ptr<std::atomic<int>> sweepsHandled = std::make_shared<std::atomic<int>> (0);
    std::thread automation, audio;
};
} // namespace quarna::test
