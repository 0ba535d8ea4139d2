#pragma once

// What a host does to a Quarna processor between blocks, for the tests that drive its audio
// callback directly.

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace quarna::test
{
// Sets a layout parameter from a value in its own units, as host automation would.
inline void setParameter (QuarnaAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline void setBypass (QuarnaAudioProcessor& processor, bool on)
{
    processor.bypassFader.bypassParameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

// Main input and output sets and the side chain's set, which must be accepted.
inline void useLayout (QuarnaAudioProcessor& processor, const juce::AudioChannelSet& in,
                       const juce::AudioChannelSet& out, const juce::AudioChannelSet& sideChain)
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = in;
    layout.outputBuses.getReference (0) = out;
    layout.inputBuses.getReference (1) = sideChain;
    ASSERT_TRUE (processor.setBusesLayout (layout));
}
} // namespace quarna::test
