#pragma once

// A fresh processor per test, with helpers to set parameters in their own units.

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quarna::test
{
class ProcessorTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuarnaAudioProcessor> owner = std::make_unique<QuarnaAudioProcessor>();
    QuarnaAudioProcessor& processor = *owner;

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.valueTreeState.getParameter (id);

        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);

        return *p;
    }

    /** Sets a parameter the way a control does: from a value in its own units. */
    void set (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    /** Writes a raw value directly, as a host could leave it (unsnapped, or not a number). */
    void setRaw (rawParam::Index index, float value)
    {
        processor.rawParameters[(size_t) index]->store (value);
    }

    float raw (const char* id)
    {
        return processor.valueTreeState.getRawParameterValue (id)->load();
    }

    void setBypass (bool on)
    {
        processor.bypassFader.bypassParameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }
};
} // namespace quarna::test
