#include "framework/presets/PresetManager.h"

#include "engine/BypassFader.h"
#include "platform/Platform.h"

#include <cmath>

namespace lkv
{

namespace
{
    const juce::Identifier presetNameId { "presetName" };
    const juce::Identifier presetDirtyId { "presetDirty" };
    const juce::Identifier paramType { "PARAM" };
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };

    /** Sets `flag` for its lifetime and clears it on every way out. */
    struct ScopedFlag
    {
        explicit ScopedFlag (std::atomic<bool>& f) : flag (f)  { flag.store (true); }
        ~ScopedFlag()                                           { flag.store (false); }
        std::atomic<bool>& flag;
    };

    /** The normalised value of a real value, or the default for anything not finite. */
    float normalisedOrDefault (const juce::RangedAudioParameter& parameter, double realValue)
    {
        const auto value = (float) realValue;

        if (! std::isfinite (value))
            return parameter.getDefaultValue();

        return parameter.convertTo0to1 (parameter.getNormalisableRange().snapToLegalValue (value));
    }

    struct ProductAliasRegistry
    {
        std::mutex mutex;
        std::map<juce::String, juce::StringArray> aliases;
    };

    ProductAliasRegistry& aliasRegistry()
    {
        static ProductAliasRegistry registry;
        return registry;
    }
}

//==============================================================================
void PresetManager::Setter::set (const char* parameterID, float value) const
{
    if (lockedIds != nullptr && lockedIds->contains (parameterID))
        return;

    if (state == nullptr)
        return;

    if (auto* parameter = state->getParameter (parameterID))
        parameter->setValueNotifyingHost (normalisedOrDefault (*parameter, value));
}

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state,
                              const juce::String& product,
                              std::vector<FactoryPreset>&& factory,
                              juce::StringArray&& neverInPresets,
                              UndoSupport* undo)
    : valueTreeState (&state),
      productName (product),
      factoryPresets (std::move (factory)),
      notInPresets (std::move (neverInPresets)),
      undoSupport (undo),
      settingsStore (getSettingsStore())
{
    for (auto* parameter : state.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged != nullptr && state.getParameter (ranged->paramID) == ranged)
        {
            parameters.push_back (ranged);
            ranged->addListener (this);
        }
    }

    if (! state.state.hasProperty (presetNameId))
        state.state.setProperty (presetNameId, "Init", nullptr);

    state.state.addListener (this);
}

PresetManager::~PresetManager()
{
    valueTreeState->state.removeListener (this);

    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

juce::String PresetManager::getCurrentName() const
{
    return valueTreeState->state.getProperty (presetNameId, "Init").toString();
}

bool PresetManager::setCurrentName (const juce::String& name)
{
    valueTreeState->state.setProperty (presetNameId, name, nullptr);
    return dirty.exchange (false);
}

void PresetManager::restoreFromState (const juce::ValueTree& saved)
{
    valueTreeState->state.setProperty (presetNameId, saved.getProperty (presetNameId, "Init"), nullptr);
    dirty.exchange ((bool) saved.getProperty (presetDirtyId, false));
}

void PresetManager::writeToState (juce::ValueTree& tree)
{
    tree.setProperty (presetNameId, getCurrentName(), nullptr);
    tree.setProperty (presetDirtyId, dirty.load(), nullptr);
}

void PresetManager::setLocked (const juce::String& parameterID, bool locked)
{
    if (locked)
        lockedIds.addIfNotAlreadyThere (parameterID);
    else
        lockedIds.removeString (parameterID);
}

bool PresetManager::shouldApply (juce::RangedAudioParameter* parameter) const
{
    return ! notInPresets.contains (parameter->paramID) && ! lockedIds.contains (parameter->paramID);
}

bool PresetManager::isSavedInPresets (juce::RangedAudioParameter* parameter) const
{
    return ! notInPresets.contains (parameter->paramID);
}

void PresetManager::loadFactoryPreset (int index)
{
    if (index < 0 || index >= (int) factoryPresets.size())
        return;

    const auto& preset = factoryPresets[(size_t) index];

    if (undoSupport != nullptr)
        undoSupport->beginGesture();

    {
        const ScopedFlag applyingNow (applying);

        for (auto* parameter : parameters)
            if (shouldApply (parameter))
                parameter->setValueNotifyingHost (parameter->getDefaultValue());

        for (const auto& type : extraStateTypes)
        {
            auto child = valueTreeState->state.getChildWithName (type);

            if (child.isValid())
                valueTreeState->state.removeChild (child, getUndoManager());
        }

        if (preset.apply != nullptr)
        {
            Setter setter { valueTreeState, &lockedIds };
            preset.apply (setter);
        }
    }

    if (undoSupport != nullptr)
        undoSupport->endGesture();

    setCurrentName (preset.name);

    if (onPresetApplied != nullptr)
        onPresetApplied();
}

int PresetManager::indexOfFactoryPreset (const juce::String& name) const
{
    for (size_t i = 0; i < factoryPresets.size(); ++i)
        if (factoryPresets[i].name == name)
            return (int) i;

    return -1;
}

void PresetManager::applyTree (juce::ValueTree tree)
{
    if (migrateTree != nullptr)
        migrateTree (tree);

    if (undoSupport != nullptr)
        undoSupport->beginGesture();

    {
        const ScopedFlag applyingNow (applying);

        for (auto* parameter : parameters)
        {
            if (! shouldApply (parameter))
                continue;

            auto target = parameter->getDefaultValue();

            for (const auto& child : tree)
                if (child.hasType (paramType) && child.getProperty (idProperty).toString() == parameter->paramID)
                    target = normalisedOrDefault (*parameter, (double) child.getProperty (valueProperty));

            parameter->setValueNotifyingHost (target);
        }

        for (const auto& type : extraStateTypes)
        {
            auto& live = valueTreeState->state;
            auto old = live.getChildWithName (type);

            if (old.isValid())
                live.removeChild (old, getUndoManager());

            auto incoming = tree.getChildWithName (type);

            if (incoming.isValid())
                live.appendChild (incoming.createCopy(), getUndoManager());
        }
    }

    if (undoSupport != nullptr)
        undoSupport->endGesture();
}

juce::UndoManager* PresetManager::getUndoManager() const
{
    return undoSupport != nullptr ? &undoSupport->undoManager : nullptr;
}

void PresetManager::loadStopCutsTail (BypassFader& fader)
{
    fader.stopCutsTail.exchange (getSharedSettings (productName)->getBoolValue ("stopCutsTail", false));
}

bool PresetManager::isOwnProductName (const juce::String& name) const
{
    return name == productName || getProductAliases (productName).contains (name);
}

void PresetManager::parameterValueChanged (int, float)
{
    if (! applying.load())
        dirty.exchange (true);
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (! applying.load() && isInExtraState (tree))
        dirty.exchange (true);
}

bool PresetManager::isInExtraState (const juce::ValueTree& tree) const
{
    const auto& root = valueTreeState->state;

    for (auto node = tree; node.isValid() && node != root; node = node.getParent())
        if (node.getParent() == root)
            return extraStateTypes.contains (node.getType().toString());

    return false;
}

//==============================================================================
std::shared_ptr<PresetManager::SettingsStore> PresetManager::getSettingsStore()
{
    static juce::SpinLock lock;
    static std::weak_ptr<SettingsStore> cache;

    const juce::SpinLock::ScopedLockType scopedLock (lock);

    if (auto store = cache.lock())
        return store;

    auto store = std::make_shared<SettingsStore>();
    cache = store;
    return store;
}

juce::PropertiesFile* PresetManager::getSharedSettings (const juce::String& product)
{
    const auto store = getSettingsStore();
    const std::lock_guard<std::mutex> scopedLock (store->mutex);

    auto& file = store->files[product];

    if (file == nullptr)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = product;
        options.filenameSuffix = ".settings";
        options.folderName = "Brisval/" + product;
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        options.millisecondsBeforeSaving = 3000;
        options.storageFormat = juce::PropertiesFile::storeAsXML;

        file = std::make_unique<juce::PropertiesFile> (getProductFolder (product).getChildFile (product + ".settings"),
                                                       options);
    }

    return file.get();
}

//==============================================================================
juce::File getProductFolder (const juce::String& productName)
{
    return platform::userApplicationDataDirectory().getChildFile ("Brisval").getChildFile (productName);
}

void registerProductAlias (const juce::String& productName, const juce::String& olderName)
{
    auto& registry = aliasRegistry();
    const std::lock_guard<std::mutex> scopedLock (registry.mutex);
    registry.aliases[productName].addIfNotAlreadyThere (olderName);
}

juce::StringArray getProductAliases (const juce::String& productName)
{
    auto& registry = aliasRegistry();
    const std::lock_guard<std::mutex> scopedLock (registry.mutex);
    const auto found = registry.aliases.find (productName);
    return found != registry.aliases.end() ? found->second : juce::StringArray();
}

} // namespace lkv
