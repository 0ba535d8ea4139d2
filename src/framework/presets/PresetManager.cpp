#include "PresetManager.h"

#include "PresetText.h"
#include "ProductFolder.h"
#include "UndoSupport.h"

#include <cmath>

namespace lkv
{

namespace
{
    const juce::Identifier presetNameId ("presetName");
    const juce::Identifier presetDirtyId ("presetDirty");
    const juce::Identifier presetFolderId ("presetFolder");
    const juce::Identifier paramType ("PARAM");
    const juce::Identifier idId ("id");
    const juce::Identifier valueId ("value");
    constexpr const char* defaultPresetName = "Init";
    constexpr const char* favouritesKey = "favourites";

    /** The normalised value of a stored number, or of the default when it is not finite. */
    float normalisedFromStored (juce::RangedAudioParameter& parameter, double stored)
    {
        const auto value = (float) stored;

        if (! std::isfinite (value))
            return parameter.getDefaultValue();

        const auto& range = parameter.getNormalisableRange();
        return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (value)));
    }

    /** Sets a normalised value unless the parameter holds exactly that value already: a preset
        that sets the values a parameter holds moves nothing. (Set anyway, a value of a
        logarithmic range such as 1000 Hz would come back one step of a float away, 999.99994,
        which the host and the undo history would see as an edit.) */
    void setUnlessHeld (juce::RangedAudioParameter& parameter, float normalised)
    {
        if (! (parameter.getValue() == normalised))
            parameter.setValueNotifyingHost (normalised);
    }

    /** Records the folder of the current preset's file, or none for a preset known by its
        name alone. */
    void setLoadedFolder (juce::ValueTree& tree, const std::optional<juce::String>& folder)
    {
        if (folder.has_value())
            tree.setProperty (presetFolderId, *folder, nullptr);
        else
            tree.removeProperty (presetFolderId, nullptr);
    }

    juce::StringArray splitLines (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addTokens (text, "\n", {});
        return lines;
    }
}

//==============================================================================
void PresetManager::Setter::set (const char* parameterID, float value) const
{
    set (juce::String (parameterID), value);
}

void PresetManager::Setter::set (const juce::String& parameterID, float value) const
{
    if (lockedIds != nullptr && lockedIds->contains (parameterID))
        return;

    if (state == nullptr)
        return;

    if (auto* parameter = state->getParameter (parameterID))
        setUnlessHeld (*parameter, normalisedFromStored (*parameter, value));
}

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state,
                              const juce::String& productNameToUse,
                              std::vector<FactoryPreset>&& factoryPresetsToUse,
                              juce::StringArray&& notInPresetsToUse,
                              UndoSupport* undoSupportToUse)
    : factoryPresets (std::move (factoryPresetsToUse)),
      valueTreeState (state),
      liveState (state.state),
      productName (productNameToUse),
      notInPresets (std::move (notInPresetsToUse)),
      undoSupport (undoSupportToUse),
      settingsStore (getSettingsStore())
{
    for (auto* p : state.processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            if (state.getParameter (ranged->getParameterID()) == ranged)
            {
                parameters.push_back (ranged);
                ranged->addListener (this);
            }
        }
    }

    liveState.write ([] (juce::ValueTree& tree)
    {
        if (! tree.hasProperty (presetNameId))
            tree.setProperty (presetNameId, defaultPresetName, nullptr);
    });

    liveState.addListener (this);

    migrateXmlPresets();
    recoverInterruptedRenames();
}

PresetManager::~PresetManager()
{
    liveState.removeListener (this);

    for (auto* p : parameters)
        p->removeListener (this);
}

//==============================================================================
juce::String PresetManager::getCurrentName() const
{
    return liveState.getProperty (presetNameId, defaultPresetName).toString();
}

bool PresetManager::setCurrentName (const juce::String& name)
{
    return setCurrentPreset (name, std::nullopt);
}

bool PresetManager::setCurrentPreset (const juce::String& name, const std::optional<juce::String>& folder)
{
    bool wasDirty = false;

    // The name, the folder and the flag change together for a save on another thread.
    liveState.write ([&] (juce::ValueTree& tree)
    {
        tree.setProperty (presetNameId, name, nullptr);
        setLoadedFolder (tree, folder);
        wasDirty = dirty.exchange (false);
    });

    return wasDirty;
}

std::optional<juce::String> PresetManager::getLoadedFolder() const
{
    const juce::ScopedLock lock (liveState.getLock());
    const auto& tree = liveState.getTree();

    if (! tree.hasProperty (presetFolderId))
        return std::nullopt;

    return tree.getProperty (presetFolderId).toString();
}

void PresetManager::moveLoadedFolder (const juce::String& folder)
{
    liveState.write ([&] (juce::ValueTree& tree)
    {
        if (tree.hasProperty (presetFolderId))
            tree.setProperty (presetFolderId, folder, nullptr);
    });
}

bool PresetManager::isKnownPresetName (const juce::String& name) const
{
    // A valid name that fits in a file name may be a preset's, also with a space at its start,
    // which the program gives no new name but which a file made outside may have.
    if (indexOfFactoryPreset (name) >= 0 || (isValidPresetName (name) && fitsInFileName (name, presetFileExtension (productName))))
        return true;

    // A file made outside the program may have a name the program would not give.
    return findPresetFile (name) != juce::File();
}

void PresetManager::restoreFromState (const juce::ValueTree& saved)
{
    // The folder only ever names a folder to look for: text that no folder could have (a
    // path, a hidden name) stands for no file at all.
    std::optional<juce::String> folder;

    if (saved.hasProperty (presetFolderId))
    {
        const auto text = saved.getProperty (presetFolderId).toString();
        folder = text == "User" || text == userSubfolderName || isValidPresetName (text) ? text : juce::String();
    }

    // The name is only ever compared with the names of presets. Text that no preset could be
    // called (a path, a control character, longer than a file name) and that no preset has is
    // not taken: the settings count as a changed "Init", as for a state without a name, rather
    // than show as a preset's name.
    auto name = saved.getProperty (presetNameId, defaultPresetName).toString();
    auto changed = (bool) saved.getProperty (presetDirtyId, false);

    if (! isKnownPresetName (name))
    {
        name = defaultPresetName;
        folder = juce::String();
        changed = true;
    }

    liveState.write ([&] (juce::ValueTree& tree)
    {
        tree.setProperty (presetNameId, name, nullptr);
        setLoadedFolder (tree, folder);
        dirty.exchange (changed);
    });
}

void PresetManager::writeToState (juce::ValueTree& tree) const
{
    const juce::ScopedLock lock (liveState.getLock());
    tree.setProperty (presetNameId, getCurrentName(), nullptr);
    setLoadedFolder (tree, getLoadedFolder());
    tree.setProperty (presetDirtyId, dirty.load(), nullptr);
}

//==============================================================================
void PresetManager::setLocked (const juce::String& parameterID, bool locked)
{
    const std::lock_guard<std::mutex> lock (lockedIdsMutex);

    if (locked)
        lockedIds.addIfNotAlreadyThere (parameterID);
    else
        lockedIds.removeString (parameterID);
}

bool PresetManager::isLocked (const juce::String& parameterID) const
{
    const std::lock_guard<std::mutex> lock (lockedIdsMutex);
    return lockedIds.contains (parameterID);
}

juce::StringArray PresetManager::getLockedIds() const
{
    const std::lock_guard<std::mutex> lock (lockedIdsMutex);
    return lockedIds;
}

bool PresetManager::shouldApply (juce::RangedAudioParameter* parameter) const
{
    return shouldApply (parameter, getLockedIds());
}

bool PresetManager::shouldApply (juce::RangedAudioParameter* parameter, const juce::StringArray& locks) const
{
    const auto id = parameter->getParameterID();
    return ! notInPresets.contains (id) && ! locks.contains (id);
}

bool PresetManager::isSavedInPresets (juce::RangedAudioParameter* parameter) const
{
    return ! notInPresets.contains (parameter->getParameterID());
}

//==============================================================================
void PresetManager::beginLoad()
{
    if (undoSupport != nullptr)
        undoSupport->beginGesture();

    applying = true;
}

void PresetManager::endLoad()
{
    applying = false;

    if (undoSupport != nullptr)
        undoSupport->endGesture();
}

void PresetManager::loadFactoryPreset (int index)
{
    if (index < 0 || index >= (int) factoryPresets.size())
        return;

    const auto& entry = factoryPresets[(size_t) index];

    beginLoad();

    {
        // Ends the applying state and the undo step on every way out.
        struct LoadScope
        {
            PresetManager& owner;
            ~LoadScope() { owner.endLoad(); }
        } scope { *this };

        const auto locks = getLockedIds();

        for (auto* p : parameters)
            if (shouldApply (p, locks))
                setUnlessHeld (*p, p->getDefaultValue());

        auto* um = getUndoManager();

        liveState.write ([&] (juce::ValueTree& state)
        {
            for (const auto& type : extraStateTypes)
            {
                auto child = state.getChildWithName (type);

                if (child.isValid())
                    state.removeChild (child, um);
            }
        });

        if (entry.apply)
        {
            Setter setter { &valueTreeState, &locks };
            entry.apply (setter);
        }
    }

    setCurrentPreset (entry.name, juce::String());

    if (onPresetApplied)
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
    // A value that is no finite number counts as absent, for the migration as well; the copy
    // also keeps the caller's tree as it was while the migration rewrites in place.
    tree = withoutNonFiniteValues (tree);

    if (migrateTree)
        migrateTree (tree);

    applyValues (tree);
}

void PresetManager::applyValues (const juce::ValueTree& tree)
{
    beginLoad();

    struct LoadScope
    {
        PresetManager& owner;
        ~LoadScope() { owner.endLoad(); }
    } scope { *this };

    const auto locks = getLockedIds();

    for (auto* p : parameters)
    {
        if (! shouldApply (p, locks))
            continue;

        const auto id = p->getParameterID();
        auto target = p->getDefaultValue();

        for (const auto& child : tree)
            if (child.hasType (paramType) && child.getProperty (idId).toString() == id)
                target = normalisedFromStored (*p, (double) child.getProperty (valueId));

        setUnlessHeld (*p, target);
    }

    auto* um = getUndoManager();

    liveState.write ([&] (juce::ValueTree& state)
    {
        for (const auto& type : extraStateTypes)
        {
            auto existing = state.getChildWithName (type);

            if (existing.isValid())
                state.removeChild (existing, um);

            auto incoming = tree.getChildWithName (type);

            if (incoming.isValid())
                state.appendChild (incoming.createCopy(), um);
        }
    });
}

//==============================================================================
int findStepTarget (const juce::String& currentName,
                    const juce::StringArray& factoryNames,
                    const juce::StringArray& fileBaseNames,
                    int delta,
                    int loadedFileIndex)
{
    const int factoryCount = factoryNames.size();
    const int total = factoryCount + fileBaseNames.size();

    if (total == 0)
        return -1;

    int pos = juce::isPositiveAndBelow (loadedFileIndex, fileBaseNames.size()) ? factoryCount + loadedFileIndex
                                                                               : factoryNames.indexOf (currentName);

    if (pos < 0)
    {
        for (int i = fileBaseNames.size(); --i >= 0;)
        {
            if (fileBaseNames[i] == currentName)
            {
                pos = factoryCount + i;
                break;
            }
        }
    }

    if (pos < 0)
        pos = delta > 0 ? -1 : 0;

    return (total + (pos + delta) % total) % total;
}

void PresetManager::stepPreset (int delta)
{
    const auto files = getAllPresetFiles();

    juce::StringArray factoryNames, fileNames;

    for (const auto& entry : factoryPresets)
        factoryNames.add (entry.name);

    for (const auto& f : files)
        fileNames.add (f.getFileNameWithoutExtension());

    // Two folders may hold presets of the same name: the step starts from the loaded one.
    int loadedIndex = -1;

    if (const auto folder = getLoadedFolder(); folder.has_value() && folder->isNotEmpty())
        for (int i = 0; i < files.size() && loadedIndex < 0; ++i)
            if (isLoadedFile (files[i]))
                loadedIndex = i;

    const auto index = findStepTarget (getCurrentName(), factoryNames, fileNames, delta, loadedIndex);

    if (index < 0)
        return;

    if (index < factoryNames.size())
        loadFactoryPreset (index);
    else
        loadPresetFile (files[index - factoryNames.size()]);
}

//==============================================================================
void PresetManager::setFavourite (const juce::String& name, bool on)
{
    // Favourites are stored one per line: a name with a line break is never one.
    if (name.containsAnyOf ("\r\n"))
        return;

    auto settings = getSharedSettings (productName);

    auto lines = splitLines (settings->getValue (favouritesKey));
    lines.removeEmptyStrings (false);
    lines.removeString (name);

    if (on)
        lines.add (name);

    settings->setValue (favouritesKey, lines.joinIntoString ("\n"));
    settings->saveIfNeeded();
}

bool PresetManager::isFavourite (const juce::String& name) const
{
    auto settings = getSharedSettings (productName);
    return splitLines (settings->getValue (favouritesKey)).contains (name);
}

juce::UndoManager* PresetManager::getUndoManager() const
{
    return undoSupport != nullptr ? &undoSupport->undoManager : nullptr;
}

bool PresetManager::isInExtraState (const juce::ValueTree& tree) const
{
    const auto& root = valueTreeState.state;

    for (auto t = tree; t.isValid() && t != root; t = t.getParent())
        if (t.getParent() == root)
            return extraStateTypes.contains (t.getType().toString());

    return false;
}

bool PresetManager::isOwnProductName (const juce::String& name) const
{
    return name == productName || getProductAliases (productName).contains (name);
}

bool PresetManager::readStopCutsTail() const
{
    return getSharedSettings (productName)->getBoolValue ("stopCutsTail", false);
}

//==============================================================================
void PresetManager::parameterValueChanged (int, float)
{
    if (! applying.load())
        dirty.exchange (true);
}

void PresetManager::parameterGestureChanged (int, bool) {}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (! applying.load() && isInExtraState (tree))
        dirty.exchange (true);
}

} // namespace lkv
