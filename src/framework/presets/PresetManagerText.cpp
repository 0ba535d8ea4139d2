// The preset text form, the settings dump and paste of lkv::PresetManager.

#include "PresetManager.h"

#include "JsonReader.h"
#include "JsonWriter.h"
#include "PresetText.h"

#include <charconv>
#include <cmath>

namespace lkv
{

namespace
{
    // The type and property names of the per-parameter children that captureState and the
    // setting-line reader build.
    const juce::Identifier paramType ("PARAM");
    const juce::Identifier idProperty ("id");
    const juce::Identifier valueProperty ("value");
    const juce::Identifier presetNameProperty ("presetName");

    /** The value a preset stores for a parameter: in its own units, snapped to its range. */
    float storedValue (const juce::RangedAudioParameter& parameter)
    {
        const auto& range = parameter.getNormalisableRange();
        // Clamps the normalised value to 0..1, converts it to the parameter's own units and snaps
        // it. With a range of 0..10 and a step of 1, a normalised 0.47 gives 4.7, which snaps to
        // 5.
        return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue())));
    }

    /** The longest leading part of the text that forms a decimal number (with an exponent),
        read without the process locale. False when no number leads the text. */
    bool readLeadingNumber (const juce::String& text, double& value)
    {
        // std::from_chars ignores the locale but takes no leading '+'. So one '+' is dropped
        // first, and "+-3" is rejected. An out-of-range number sets ec and is rejected. A partial
        // read keeps the leading number: "1.5e" gives 1.5.
        auto s = text.toStdString();
        const bool explicitPlus = ! s.empty() && s.front() == '+';

        if (explicitPlus)
            s.erase (0, 1);

        const auto result = std::from_chars (s.data(), s.data() + s.size(), value);

        if (result.ec != std::errc() || result.ptr == s.data() || (explicitPlus && s.front() == '-'))
            return false;

        return std::isfinite (value);
    }

    /** An "id = number" setting from one pasted line: the part inside "[...]" when there is
        one, split at the first " = ". */
    bool cutSettingLine (juce::String line, juce::String& id, juce::String& value)
    {
        // From "Drive: 4.2 dB  [drive = 0.42] (locked)" this keeps "drive = 0.42", which gives id
        // "drive" and value "0.42". This matches the bracket part that describeSettings writes.
        const auto open = line.indexOfChar ('[');

        if (open >= 0)
            line = line.substring (open + 1);

        const auto close = line.indexOfChar (']');

        if (close >= 0)
            line = line.substring (0, close);

        const auto equals = line.indexOf (" = ");

        if (equals < 0)
            return false;

        id = line.substring (0, equals).trim();
        value = line.substring (equals + 3).trim();
        // The value may hold only digits, '.', signs and exponent letters, so a value with units
        // attached is refused.
        return id.isNotEmpty() && value.isNotEmpty() && value.containsOnly ("0123456789.-+eE");
    }
}

//==============================================================================
juce::ValueTree PresetManager::captureState() const
{
    // The tree takes the live state's type and a version property of 2. It holds only the
    // parameters saved in presets, plus deep copies of the extra state children, so later edits
    // leave the capture alone.
    juce::ValueTree tree (valueTreeState.state.getType());
    tree.setProperty ("pluginName", productName, nullptr);
    tree.setProperty ("version", 2, nullptr);

    for (auto* p : parameters)
    {
        if (! isSavedInPresets (p))
            continue;

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, p->getParameterID(), nullptr);
        child.setProperty (valueProperty, (double) storedValue (*p), nullptr);
        tree.appendChild (child, nullptr);
    }

    for (const auto& type : extraStateTypes)
    {
        const auto extra = valueTreeState.state.getChildWithName (juce::Identifier (type));

        if (extra.isValid())
            tree.appendChild (extra.createCopy(), nullptr);
    }

    return tree;
}

juce::String PresetManager::presetToText (const juce::ValueTree& tree, const juce::String& name) const
{
    return writePresetText (tree, productName, name);
}

juce::ValueTree PresetManager::parsePresetText (const juce::String& text) const
{
    // Accepts a "plugin" naming this product under any of its names, as judged by
    // isOwnProductName.
    return readPresetText (text, valueTreeState.state.getType(), productName,
                           [this] (const juce::String& name) { return isOwnProductName (name); });
}

//==============================================================================
juce::String PresetManager::describeSettings() const
{
    juce::String out;
    // Lists every parameter, those left out of presets included, and marks them.
    out << "Preset: " << getCurrentName() << (dirty.load() ? " (changed)" : "") << "\n";

    const auto locks = getLockedIds();

    for (auto* p : parameters)
    {
        const auto id = p->getParameterID();
        auto valueText = p->getCurrentValueAsText().trim();
        const auto label = p->getLabel().trim();

        // The label is added unless the text already ends with it: "4.2" with "dB" gives "4.2 dB",
        // while "4.2 dB" stays as it is.
        if (label.isNotEmpty() && ! valueText.endsWith (label))
            valueText << " " << label;

        // The bracketed "id = value" part is what readClipboardText reads back when this text is
        // pasted.
        out << p->getName (100) << ": " << valueText << "  [" << id << " = " << formatPresetNumber (storedValue (*p)) << "]";

        if (notInPresets.contains (id))
            out << " (not in presets)";

        if (locks.contains (id))
            out << " (locked)";

        out << "\n";
    }

    for (const auto& type : extraStateTypes)
    {
        const auto extra = valueTreeState.state.getChildWithName (juce::Identifier (type));

        if (extra.isValid())
            out << type << ": " << json::write (valueTreeToVar (extra), json::Layout::singleLine) << "\n";
    }

    juce::StringArray shared;

    {
        const auto settings = getSharedSettings (productName);
        // The settings lock is held for the whole read. The "favourites" and "shareFolder" keys
        // are left out.
        const juce::ScopedLock lock (settings->getLock());
        const auto& all = settings->getAllProperties();

        for (int i = 0; i < all.size(); ++i)
        {
            const auto key = all.getAllKeys()[i];

            if (key != "favourites" && key != "shareFolder")
                shared.add (key + " = " + all.getAllValues()[i]);
        }
    }

    if (! shared.isEmpty())
        out << "Settings for every instance: " << shared.joinIntoString (", ") << "\n";

    return out;
}

juce::String PresetManager::currentStateAsText() const
{
    return presetToText (captureState(), getCurrentName());
}

juce::ValueTree PresetManager::parseClipboardText (const juce::String& text, juce::String& error) const
{
    // The caller here does not need to know which route produced the tree.
    bool fromSettingLines = false;
    return readClipboardText (text, error, fromSettingLines);
}

juce::ValueTree PresetManager::readClipboardText (const juce::String& text, juce::String& error, bool& fromSettingLines) const
{
    error = {};
    fromSettingLines = false;

    // The size limit is checked in UTF-8 bytes before any parsing.
    if (text.getNumBytesAsUTF8() > (size_t) maxUntrustedTextBytes)
    {
        error = "That text is too long to be a " + productName + " preset";
        return {};
    }

    // Takes everything from the first '{' to the last '}', so text around pasted JSON is ignored.
    const auto first = text.indexOfChar ('{');
    const auto last = text.lastIndexOfChar ('}');

    if (first >= 0 && first < last)
    {
        const auto candidate = text.substring (first, last + 1);
        juce::var document;

        if (json::parse (candidate, document).wasOk() && document.getDynamicObject() != nullptr)
        {
            const auto& pluginValue = document.getProperty ("plugin", {});
            // "plugin" counts only when it is text or a number. Any other kind of value is treated
            // as absent.
            const auto plugin = pluginValue.isString() || pluginValue.isInt() || pluginValue.isInt64() || pluginValue.isDouble()
                                    ? pluginValue.toString()
                                    : juce::String();

            // An absent "plugin" does not block the paste: parsePresetText then decides. When the
            // JSON route gives no valid tree, the setting lines are tried next.
            if (plugin.isNotEmpty() && ! isOwnProductName (plugin))
            {
                error = "That's a preset for " + shortForMessage (plugin);
                return {};
            }

            auto tree = parsePresetText (candidate);

            if (tree.isValid())
                return tree;
        }
    }

    // Lines whose id names no parameter, or whose value does not read as a number, are skipped
    // without a report.
    juce::ValueTree tree (valueTreeState.state.getType());
    juce::StringArray lines;
    lines.addLines (text);

    for (const auto& line : lines)
    {
        juce::String id, valueText;
        double value = 0.0;

        if (! cutSettingLine (line, id, valueText) || valueTreeState.getParameter (id) == nullptr
            || ! readLeadingNumber (valueText, value))
            continue;

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, value, nullptr);
        tree.appendChild (child, nullptr);
    }

    if (tree.getNumChildren() > 0)
    {
        fromSettingLines = true;
        return tree;
    }

    error = "The clipboard doesn't hold a " + productName + " preset";
    return {};
}

juce::String PresetManager::pasteFromText (const juce::String& text)
{
    juce::String error;
    bool fromSettingLines = false;
    // Returns empty text on success and the error text otherwise.
    const auto tree = readClipboardText (text, error, fromSettingLines);

    if (! tree.isValid())
        return error;

    // The name is read before applying and written back afterwards, with dirty set, so a paste
    // keeps the shown name but marks the state as changed.
    const auto name = getCurrentName();

    // Setting lines name today's parameters only: the migration of older states would add
    // its defaults for absent IDs ("lows", "lowxover", "chorusrate") and move them.
    if (fromSettingLines)
        applyValues (tree);
    else
        applyTree (tree);

    liveState.write ([&] (juce::ValueTree& state)
    {
        state.setProperty (presetNameProperty, name, nullptr);
        dirty.exchange (true);
    });

    // Called only after the new name and dirty flag are in the live state.
    if (onPresetApplied)
        onPresetApplied();

    return {};
}

} // namespace lkv
