/*
 * Converts preset value trees to and from the JSON preset text form, and reads legacy XML presets
 * into the same kind of tree. writePresetText writes PARAM children as a map from ID to a number
 * formatted by formatPresetNumber, and writes every other child as a generic JSON tree through
 * valueTreeToVar; readPresetText reverses this, building PARAM children from the numeric members
 * and other children through valueTreeFromVar. On both reading paths, stored PARAM values come out
 * as numbers, which withoutNonFiniteValues relies on when it drops the non-finite ones before a
 * load.
 */
#include "PresetText.h"

#include "JsonReader.h"
#include "JsonWriter.h"
#include "UntrustedText.h"
#include "XmlReader.h"

#include <charconv>
#include <cmath>
#include <set>

namespace lkv
{

namespace
{
    const juce::Identifier paramType ("PARAM");
    const juce::Identifier idProperty ("id");
    const juce::Identifier valueProperty ("value");
    const juce::Identifier pluginNameProperty ("pluginName");
    const juce::Identifier versionProperty ("version");

    juce::String stringMember (const juce::var& object, const char* name)
    {
        // A var that is not an object yields the default, so a missing member and a non-object
        // both come out as an empty string, as does a member that is not a string.
        const auto& member = object.getProperty (name, {});
        return member.isString() ? member.toString() : juce::String();
    }
}

juce::String formatPresetNumber (float value)
{
    if (! std::isfinite (value) || std::abs (value) < 1.0e-9f)
        return "0";

    const auto x = (double) value;
    // Keeps about six significant digits. 1.5 gives floor 0, so 5 decimals, "1.50000", trimmed to
    // "1.5"; 0.001234 gives floor -3 and 8 decimals; 1234567 gives -1, clamped to 0, so the
    // general form "1.23457e+06" is used.
    const auto decimals = juce::jlimit (0, 9, 5 - (int) std::floor (std::log10 (std::abs (x))));

    char buffer[64];
    const auto result = decimals > 0
                            ? std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::fixed, decimals)
                            : std::to_chars (buffer, buffer + sizeof (buffer), x, std::chars_format::general, 6);
    std::string text (buffer, result.ptr);

    // Trailing zeros are trimmed from plain decimals only: in "1.5e+10" they belong to the exponent.
    if (text.find ('.') != std::string::npos && text.find ('e') == std::string::npos)
    {
        // "3.00000" becomes "3.", and then "3" below.
        text.erase (text.find_last_not_of ('0') + 1);

        if (text.back() == '.')
            text.pop_back();
    }

    if (text == "-0")
        return "0";

    return juce::String (text);
}

juce::var valueTreeToVar (const juce::ValueTree& tree)
{
    // The var takes ownership of the reference-counted object at once.
    auto* object = new juce::DynamicObject();
    juce::var result (object);

    object->setProperty ("type", tree.getType().toString());

    if (tree.getNumProperties() > 0)
    {
        auto* properties = new juce::DynamicObject();

        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            properties->setProperty (name, tree.getProperty (name));
        }

        object->setProperty ("properties", juce::var (properties));
    }

    if (tree.getNumChildren() > 0)
    {
        juce::Array<juce::var> children;

        // Recursion goes as deep as the tree.
        for (const auto& child : tree)
            children.add (valueTreeToVar (child));

        object->setProperty ("children", children);
    }

    return result;
}

juce::ValueTree valueTreeFromVar (const juce::var& value)
{
    const auto type = stringMember (value, "type");

    // An invalid result makes the caller leave this element out.
    if (type.isEmpty() || ! juce::XmlElement::isValidXmlName (type))
        return {};

    juce::ValueTree tree (type);

    // getDynamicObject and getArray give null for any other kind of value, so a missing or
    // mistyped "properties" or "children" is ignored.
    if (auto* properties = value.getProperty ("properties", {}).getDynamicObject())
        for (const auto& member : properties->getProperties())
            tree.setProperty (member.name, member.value, nullptr);

    if (const auto* children = value.getProperty ("children", {}).getArray())
    {
        for (const auto& element : *children)
        {
            auto child = valueTreeFromVar (element);

            if (child.isValid())
                tree.appendChild (child, nullptr);
        }
    }

    return tree;
}

juce::String varToJsonText (const juce::String& text)
{
    return json::quote (text);
}

juce::String writePresetText (const juce::ValueTree& tree, const juce::String& productName, const juce::String& name)
{
    juce::String out;
    out << "{\n"
        << "  \"plugin\": " << json::quote (productName) << ",\n";

    if (name.isNotEmpty())
        out << "  \"name\": " << json::quote (name) << ",\n";

    out << "  \"version\": 2,\n"
        << "  \"parameters\": {";

    juce::StringArray entries;
    juce::Array<juce::var> state;

    for (const auto& child : tree)
    {
        // The value is read as a double and narrowed to a float, as a load reads it.
        if (child.hasType (paramType))
            entries.add ("    " + json::quote (child.getProperty (idProperty).toString()) + ": "
                         + formatPresetNumber ((float) (double) child.getProperty (valueProperty)));
        else
            state.add (valueTreeToVar (child));
    }

    if (! entries.isEmpty())
        out << "\n" << entries.joinIntoString (",\n") << "\n  ";

    out << "}";

    if (! state.isEmpty())
        out << ",\n  \"state\": " << json::write (state, json::Layout::singleLine);

    out << "\n}\n";
    return out;
}

juce::ValueTree readPresetText (const juce::String& text,
                                const juce::Identifier& stateType,
                                const juce::String& productName,
                                const std::function<bool (const juce::String&)>& isOwnProductName)
{
    // The size limit is checked before trimming or parsing.
    if (text.getNumBytesAsUTF8() > (size_t) maxUntrustedTextBytes)
        return {};

    const auto trimmed = text.trim();

    // The first visible character chooses the reader: "<" means XML, anything else is parsed as
    // JSON.
    if (trimmed.startsWithChar ('<'))
    {
        std::unique_ptr<juce::XmlElement> xml;

        if (xml::parse (trimmed, xml).failed())
            return {};

        auto tree = juce::ValueTree::fromXml (*xml);

        if (! tree.isValid() || tree.getType() != stateType)
            return {};

        // An XML preset without pluginName is accepted; one with it must name this product.
        if (tree.hasProperty (pluginNameProperty) && ! isOwnProductName (tree.getProperty (pluginNameProperty).toString()))
            return {};

        // The values become numbers here, as the text form's are, read without the locale
        // and without the framework's trouble with long exponents. Of PARAM children with the
        // same ID the first one is kept, as a host state keeps it (the value-tree state binds
        // a parameter to its first child), so that an XML preset loads as the same XML loads
        // as a state, and the migration, a load and the text written from the tree all see
        // one value.
        juce::ValueTree kept (tree.getType());
        kept.copyPropertiesFrom (tree, nullptr);
        std::set<juce::String> seen;

        for (const auto& child : tree)
        {
            auto copy = child.createCopy();

            if (child.hasType (paramType))
            {
                if (! seen.insert (child.getProperty (idProperty).toString()).second)
                    continue;

                if (const auto& stored = child.getProperty (valueProperty); ! stored.isVoid())
                    copy.setProperty (valueProperty, numberOf (stored), nullptr);
            }

            kept.appendChild (copy, nullptr);
        }

        return kept;
    }

    juce::var document;

    // The document root must be a JSON object.
    if (json::parse (trimmed, document).failed() || document.getDynamicObject() == nullptr)
        return {};

    // A missing or non-string "plugin" reaches the callback as an empty string.
    if (! isOwnProductName (stringMember (document, "plugin")))
        return {};

    auto* parameters = document.getProperty ("parameters", {}).getDynamicObject();

    if (parameters == nullptr)
        return {};

    juce::ValueTree tree (stateType);
    // The tree always carries this product's name, whatever name the text gave.
    tree.setProperty (pluginNameProperty, productName, nullptr);

    // A stored "version" is copied as it stands, of whatever type; without one, version 2 is
    // assumed.
    if (const auto* object = document.getDynamicObject(); object->hasProperty (versionProperty))
        tree.setProperty (versionProperty, object->getProperty (versionProperty), nullptr);
    else
        tree.setProperty (versionProperty, 2, nullptr);

    for (const auto& member : parameters->getProperties())
    {
        const auto& v = member.value;

        // Strings, objects, arrays and null parameter values are skipped.
        if (! (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
            continue;

        juce::ValueTree param (paramType);
        param.setProperty (idProperty, member.name.toString(), nullptr);
        // Booleans become 1.0 and 0.0.
        param.setProperty (valueProperty, v.isBool() ? ((bool) v ? 1.0 : 0.0) : (double) v, nullptr);
        tree.appendChild (param, nullptr);
    }

    if (const auto* state = document.getProperty ("state", {}).getArray())
    {
        for (const auto& element : *state)
        {
            auto child = valueTreeFromVar (element);

            // PARAM trees inside "state" are dropped, so parameters come only from "parameters".
            if (child.isValid() && ! child.hasType (paramType))
                tree.appendChild (child, nullptr);
        }
    }

    return tree;
}

juce::ValueTree withoutNonFiniteValues (const juce::ValueTree& tree)
{
    juce::ValueTree copy (tree.getType());
    copy.copyPropertiesFrom (tree, nullptr);

    for (const auto& child : tree)
        if (! child.hasType (paramType) || std::isfinite ((float) (double) child.getProperty (valueProperty)))
            copy.appendChild (child.createCopy(), nullptr);

    return copy;
}

} // namespace lkv
