#pragma once

#include <juce_core/juce_core.h>

namespace lkv
{

/** The preset file extension of a product: "." + the name in lower case without spaces
    (".quarna" for "Quarna"). */
juce::String presetFileExtension (const juce::String& productName);

/** The product's folder under the user's application-data folder (<app data>/Brisval/<name>).

    While it does not exist it is seeded from the first older product folder that copies
    completely (registered aliases in order, their settings file and preset extensions
    renamed to the product's), or else from <app data>/lkorvan/<name>. Sources are copied,
    never moved; an existing product folder is never touched. The copy goes to a hidden
    sibling folder that is renamed into place only once it is complete, so a failed copy
    leaves nothing behind. The folder itself is not created. Returns an empty file when
    the application-data folder is unknown. */
juce::File getProductFolder (const juce::String& productName);

/** Inside a folder copied from an older product: renames <oldName>.settings to
    <newName>.settings and every preset file below "Presets" from the old extension to the
    new one. Files that cannot be moved stay as they are. */
void migrateRenamedProductFolder (const juce::File& folder, const juce::String& newName, const juce::String& oldName);

/** Registers an older name of a product (kept once, in registration order). */
void registerProductAlias (const juce::String& productName, const juce::String& olderName);

/** The older names of a product in registration order; empty when none. */
juce::StringArray getProductAliases (const juce::String& productName);

} // namespace lkv
