#pragma once

// A header bar on the real processor, inside a window of the window kit set up as the
// product's (unit scale 1.25, sizes 60 to 160 %), with an empty product folder and shared
// settings without favourites, default size or tail choice.

#include "UiDriving.h"

#include "framework/presets/ProductFolder.h"
#include "framework/ui/HeaderBar.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/ScalableEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarna::test
{
class HeaderHost : public lkv::ScalableEditor
{
public:
    explicit HeaderHost (QuarnaAudioProcessor& p)
        : lkv::ScalableEditor (p, p.getLiveState()),
          header ("QUARNA", "REVERB", p.presetManager, p.undoSupport, p.bypassFader, this)
    {
        setLookAndFeel (&look);
        content.addAndMakeVisible (header);
        header.setBounds (0, 0, baseWidth, headerHeight);
        unitScale = 1.25f;
        sizePercents = { 60, 80, 100, 120, 140, 160 };
        screenUserArea = [] { return juce::Rectangle<int> (0, 0, 1920, 1040); };
        enableScaling();
    }

    ~HeaderHost() override
    {
        detachOpenGL();
        setLookAndFeel (nullptr);
    }

    studio::LookAndFeel look;
    lkv::HeaderBar header;
};

inline void resetSharedSettings()
{
    auto settings = lkv::PresetManager::getSharedSettings ("Quarna");

    for (const auto* key : { "favourites", "stopCutsTail", "defaultUiScale" })
        settings->removeValue (key);

    settings->saveIfNeeded();
}

struct HeaderFixture : public ::testing::Test
{
    HeaderFixture()
    {
        lkv::getProductFolder ("Quarna").getChildFile ("Presets").deleteRecursively();
        resetSharedSettings();
        processor = std::make_unique<QuarnaAudioProcessor>();
        host = std::make_unique<HeaderHost> (*processor);
    }

    ~HeaderFixture() override
    {
        host.reset();
        pumpMessages();
    }

    lkv::HeaderBar& header() { return host->header; }
    lkv::PresetManager& presets() { return processor->presetManager; }

    /** Changes a parameter as a knob does: one gesture, one undo step. */
    void turn (const char* id, float normalised)
    {
        auto* p = processor->valueTreeState.getParameter (id);
        p->beginChangeGesture();
        p->setValueNotifyingHost (normalised);
        p->endChangeGesture();
    }

    template <typename Panel>
    Panel* modalAs() { return dynamic_cast<Panel*> (host->modal.get()); }

    std::unique_ptr<QuarnaAudioProcessor> processor;
    std::unique_ptr<HeaderHost> host;
};
} // namespace quarna::test
