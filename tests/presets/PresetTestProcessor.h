/*
 * Test processor whose six preset parameters live in a value tree state typed "QuarnaState", with
 * a bypass parameter added outside that state. Building state in the initialiser list registers
 * the layout's parameters with the processor; bypass is added afterwards in the body. Tests look
 * up parameters by ID through param and read or write real values through value and set. drag
 * wraps a change in a begin and end gesture, as a control attachment does.
 */
#pragma once

// A small processor with a handful of parameters for the product-neutral preset and undo code.

#include "support/BareProcessor.h"
#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace quarna::test
{
class PresetTestProcessor : public BareProcessor
{
public:
    PresetTestProcessor()
        : BareProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          state (*this, nullptr, "QuarnaState", makeLayout())
    {
        // Added with addParameter and not through the layout, so state, which the preset manager
        // reads, doesn't hold it. The processor owns it, and bypass only points to it.
        bypass = new juce::AudioParameterBool (juce::ParameterID { "bypass", 1 }, "Bypass", false);
        addParameter (bypass);
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "decay", 1 }, "Decay",
                                                                 juce::NormalisableRange<float> (0.3f, 30.0f), 3.5f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "size", 1 }, "Size",
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f), 0.674f));
        // The 0.1 interval snaps gain values, so -3.5 stays exact.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                 juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f));
        // A choice's real value is its index, 0 to 2; 2 shows as "C".
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                                  juce::StringArray { "A", "B", "C" }, 0));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", 1 }, "Mix",
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f), 0.32f));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "freeze", 1 }, "Freeze", false));
        return layout;
    }

    const juce::String getName() const override { return "PresetTest"; }

    juce::RangedAudioParameter& param (const char* id) { return *state.getParameter (id); }
    // Converts the normalised value back to real units through the parameter's own range.
    float value (const char* id) { return param (id).convertFrom0to1 (param (id).getValue()); }

    void set (const char* id, float realValue)
    {
        auto& p = param (id);
        // Normalises the real value through the range. setValueNotifyingHost also notifies
        // listeners, so the state and undo support see the change.
        p.setValueNotifyingHost (p.convertTo0to1 (realValue));
    }

    /** A whole user edit: begin, set, end, as a control's attachment does. */
    void drag (const char* id, float realValue)
    {
        auto& p = param (id);
        // The begin and end gesture calls around set let undo support treat the change as one user
        // edit.
        p.beginChangeGesture();
        set (id, realValue);
        p.endChangeGesture();
    }

    juce::AudioProcessorValueTreeState state;
    juce::AudioParameterBool* bypass = nullptr;
};

} // namespace quarna::test
