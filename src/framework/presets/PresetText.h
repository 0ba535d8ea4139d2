#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace lkv
{

/** Text from outside (a preset file, a pack entry, the clipboard) longer than this many UTF-8
    bytes is not read as a preset. */
constexpr int maxUntrustedTextBytes = 1048576;

/** A parameter value as preset texts write it: six significant digits from 1e-4 to 100000,
    at most nine decimals, no trailing zeros, "." as the decimal point whatever the locale,
    the %g form with six significant digits from 100000 up ("1.23457e+06"), and "0" for
    NaN, infinities, magnitudes below 1e-9 and negative zero. */
juce::String formatPresetNumber (float value);

/** The JSON form of a tree: {"type", "properties" (when any), "children" (when any)}. */
juce::var valueTreeToVar (const juce::ValueTree& tree);

/** A tree from its JSON form; invalid when "type" is not a string holding a valid XML name.
    Children that are not valid are left out. */
juce::ValueTree valueTreeFromVar (const juce::var& value);

/** A text as a JSON string literal (plain UTF-8, only quote, backslash and control
    characters escaped). */
juce::String varToJsonText (const juce::String& text);

/** The preset text form of a preset tree, lines ending in LF (the last one included):
    "plugin" (productName), "name" (only when not empty), "version" 2, "parameters" (one
    entry per PARAM child, in order) and "state" (the other children, when any). */
juce::String writePresetText (const juce::ValueTree& tree, const juce::String& productName, const juce::String& name);

/** Reads a preset text form or a legacy XML preset into a preset tree of the given type.
    isOwnProductName decides whether a "plugin" (or an XML "pluginName") belongs to this
    product. Returns an invalid tree for text that is not one of the product's presets,
    that is longer than maxUntrustedTextBytes, or that the JSON or XML reader refuses
    (nesting, size and element limits). */
juce::ValueTree readPresetText (const juce::String& text,
                                const juce::Identifier& stateType,
                                const juce::String& productName,
                                const std::function<bool (const juce::String&)>& isOwnProductName);

/** A copy of a preset tree without the PARAM children whose "value", read as a load reads it
    (a double narrowed to a float), is no finite number. A load takes such a value as absent,
    so that the parameter returns to its default and the migration of older IDs uses the
    fallback it has for a missing value. */
juce::ValueTree withoutNonFiniteValues (const juce::ValueTree& tree);

} // namespace lkv
