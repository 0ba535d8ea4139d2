#include "PresetManager.h"

// Placeholders until the preset text form and the legacy XML conversion are in:
// no text is understood as a preset yet, and no XML preset is converted.

namespace lkv
{

juce::ValueTree PresetManager::parsePresetText (const juce::String&) const
{
    return {};
}

void PresetManager::migrateXmlPresets()
{
}

} // namespace lkv
