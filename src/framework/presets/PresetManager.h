#pragma once

#include "framework/presets/UndoSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class BypassFader;

namespace lkv
{

/** Everything preset-related of one plug-in instance: the current preset name and its changed
    flag, factory presets, parameter locks and applying preset trees. Product-neutral: the
    product's name, its factory list and the parameters that presets never carry are
    constructor arguments.

    This version holds the core; preset files, folders, favourites, packs and the text form
    are not part of it yet.
*/
class PresetManager : public juce::AudioProcessorParameter::Listener,
                      public juce::ValueTree::Listener
{
public:
    /** Sets parameters by ID from values in their own units, skipping locked IDs. */
    struct Setter
    {
        juce::AudioProcessorValueTreeState* state = nullptr;
        const juce::StringArray* lockedIds = nullptr;

        /** Snaps the value into the parameter's range and sets it (no change gesture). A value
            that is not a finite number sets the parameter's default.
        */
        void set (const char* parameterID, float value) const;
    };

    struct FactoryPreset
    {
        juce::String category;
        juce::String name;
        std::function<void (Setter&)> apply;
    };

    /** The process-wide settings files, one per product name. */
    struct SettingsStore
    {
        std::mutex mutex;
        std::map<juce::String, std::unique_ptr<juce::PropertiesFile>> files;
    };

    PresetManager (juce::AudioProcessorValueTreeState& state,
                   const juce::String& productName,
                   std::vector<FactoryPreset>&& factoryPresets,
                   juce::StringArray&& notInPresets,
                   UndoSupport* undoSupport);
    ~PresetManager() override;

    juce::String getCurrentName() const;

    /** Sets the current name; returns the previous changed flag and clears it. */
    bool setCurrentName (const juce::String& name);

    /** The saved tree's "presetName" (default "Init") and "presetDirty" (default false). */
    void restoreFromState (const juce::ValueTree& saved);

    /** Writes "presetName" and "presetDirty" into the given tree (a copy being saved). */
    void writeToState (juce::ValueTree& tree);

    void setLocked (const juce::String& parameterID, bool locked);
    bool shouldApply (juce::RangedAudioParameter* parameter) const;
    bool isSavedInPresets (juce::RangedAudioParameter* parameter) const;

    void loadFactoryPreset (int index);
    int indexOfFactoryPreset (const juce::String& name) const;

    /** Applies a preset tree: every applicable parameter takes the value of its "PARAM" child,
        or its default when the tree has none. One undo step.
    */
    void applyTree (juce::ValueTree tree);

    juce::UndoManager* getUndoManager() const;

    /** Reads the shared "stopCutsTail" option into the bypass unit. */
    void loadStopCutsTail (BypassFader& fader);

    bool isOwnProductName (const juce::String& name) const;

    static std::shared_ptr<SettingsStore> getSettingsStore();

    /** The product's shared settings file, created and loaded on first use. Never null; valid
        while any preset manager of the process exists.
    */
    static juce::PropertiesFile* getSharedSettings (const juce::String& productName);

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    std::function<void()> onPresetApplied;
    std::function<void (juce::ValueTree&)> migrateTree;
    juce::AudioProcessorValueTreeState* valueTreeState;
    juce::String productName;
    std::vector<FactoryPreset> factoryPresets;
    juce::StringArray notInPresets;
    juce::StringArray extraStateTypes;
    juce::StringArray lockedIds;
    UndoSupport* undoSupport;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::atomic<bool> dirty { false };
    std::atomic<bool> applying { false };
    std::shared_ptr<SettingsStore> settingsStore;

private:
    bool isInExtraState (const juce::ValueTree& tree) const;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};

/** The product's folder below the user's application-data folder (not created). */
juce::File getProductFolder (const juce::String& productName);

/** Adds an older name of the product unless it is already registered. */
void registerProductAlias (const juce::String& productName, const juce::String& olderName);

/** The product's older names, in registration order. */
juce::StringArray getProductAliases (const juce::String& productName);

} // namespace lkv
