// The preset text form, its number format and the JSON reader and writer behind it.

#include <gtest/gtest.h>

#include "framework/presets/JsonReader.h"
#include "framework/presets/JsonWriter.h"
#include "framework/presets/PresetText.h"

#include <cmath>
#include <limits>

namespace
{
// The tree type that readPresetText gives the trees it builds and that presetTree uses.
const juce::Identifier stateType ("QuarnaState");

// Accepts the product name and one older name, with exact case. "quarna" and "Other" are refused
// below.
bool isQuarna (const juce::String& name)
{
    return name == "Quarna" || name == "Pendrel";
}

// Reads text with the state type, the product name that accepted older names are rewritten to, and
// isQuarna as the acceptor. An invalid tree means refused.
juce::ValueTree read (const juce::String& text)
{
    return lkv::readPresetText (text, stateType, "Quarna", isQuarna);
}

// One parameter child in the shape captureState gives, with id and value properties.
juce::ValueTree param (const juce::String& id, const juce::var& value)
{
    juce::ValueTree p ("PARAM");
    p.setProperty ("id", id, nullptr);
    p.setProperty ("value", value, nullptr);
    return p;
}

// A tree with pluginName and version set, as a captured state would have, so the writer can be
// checked on realistic input.
juce::ValueTree presetTree (std::initializer_list<std::pair<const char*, double>> values)
{
    juce::ValueTree tree (stateType);
    tree.setProperty ("pluginName", "Quarna", nullptr);
    tree.setProperty ("version", 2, nullptr);

    for (const auto& [id, value] : values)
        tree.appendChild (param (id, value), nullptr);

    return tree;
}

// Compares std::string values, so a failing EXPECT_EQ prints the bytes that differ.
std::string utf8 (const juce::String& s)
{
    return s.toStdString();
}

// Escaped byte literals are decoded as UTF-8, so the test strings hold the characters the bytes
// encode.
juce::String u8 (const char* bytes)
{
    return juce::String::fromUTF8 (bytes);
}
} // namespace

//==============================================================================
TEST (PresetNumberFormat, WritesSixSignificantDigitsWithoutLocale)
{
    // Six significant digits, no trailing zeros, "." whatever the locale. -0 gives "0". 99999.99
    // rounds to "100000", and 1234567 needs seven digits, so it takes the exponent form. Small
    // values keep at most nine decimals: 1.234e-8 gives "0.000000012" and 5e-10 gives "0". NaN and
    // both infinities give "0".
    const struct
    {
        float value;
        const char* text;
    } cases[] = {
        { 2.5f, "2.5" },         { 0.31f, "0.31" },         { 0.674f, "0.674" },     { 30.0f, "30" },
        { 12000.0f, "12000" },   { -3.5f, "-3.5" },         { 0.00001f, "0.00001" }, { 4.0f, "4" },
        { -18.0f, "-18" },       { 0.0f, "0" },             { -0.0f, "0" },          { 5.0e-10f, "0" },
        { 100000.0f, "100000" }, { 99999.99f, "100000" },   { 123456.0f, "123456" }, { 1234567.0f, "1.23457e+06" },
        { 0.0001f, "0.0001" },   { 1.234e-8f, "0.000000012" }, { 1.0e-9f, "0.000000001" },
        { 3.14159265f, "3.14159" }, { -0.000123456f, "-0.000123456" },
        // Exponent forms keep their zeros: 1.5e+10 must not turn into 1.5e+1.
        { 1.5e10f, "1.5e+10" },  { -2.0e20f, "-2e+20" },    { std::numeric_limits<float>::max(), "3.40282e+38" },
        { std::numeric_limits<float>::quiet_NaN(), "0" },   { std::numeric_limits<float>::infinity(), "0" },
        { -std::numeric_limits<float>::infinity(), "0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (utf8 (lkv::formatPresetNumber (c.value)), c.text) << "value " << c.value;
}

TEST (PresetNumberFormat, ReadsBackWithinSixDigits)
{
    // Parsing the text must give the value back within 5e-6 relative, about half a unit in the
    // sixth digit, for both fixed and exponent forms.
    for (float v : { 0.3f, 1.0f / 3.0f, 20000.0f, -47.123456f, 1.0e7f, 0.000271828f, 6.02e23f })
    {
        const auto back = lkv::formatPresetNumber (v).getDoubleValue();
        EXPECT_NEAR (back, v, std::abs (v) * 5.0e-6) << v;
    }
}

//==============================================================================
TEST (JsonWriter, QuotesOnlyWhatJsonNeeds)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "Hall", "\"Hall\"" },
        { "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "back\\slash", "\"back\\\\slash\"" },
        { "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\"" },
        { "bell\a", "\"bell\\u0007\"" },
        { "\x1f\x01", "\"\\u001f\\u0001\"" },
        { "del\x7f", "\"del\x7f\"" },
        { "slash/", "\"slash/\"" },
        { "K\xc3\xa4" "the \xe6\xae\x8b\xe9\x9f\xbf \xf0\x9f\x98\x80", "\"K\xc3\xa4" "the \xe6\xae\x8b\xe9\x9f\xbf \xf0\x9f\x98\x80\"" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (utf8 (lkv::json::quote (u8 (c.in))), c.out);

    // varToJsonText quotes a string var the same way.
    EXPECT_EQ (utf8 (lkv::varToJsonText ("a\"b")), "\"a\\\"b\"");
}

TEST (JsonWriter, FormatsFloatingValuesWithoutLocale)
{
    // Whole doubles keep ".0" so they read back as doubles. 0.1 + 0.2 comes out as "0.3". NaN and
    // infinities become null, unlike formatPresetNumber's "0".
    EXPECT_EQ (utf8 (lkv::json::formatDouble (1.0)), "1.0");
    EXPECT_EQ (utf8 (lkv::json::formatDouble (-2.0)), "-2.0");
    EXPECT_EQ (utf8 (lkv::json::formatDouble (0.1)), "0.1");
    EXPECT_EQ (utf8 (lkv::json::formatDouble (0.1 + 0.2)), "0.3");
    EXPECT_EQ (utf8 (lkv::json::formatDouble (123.456)), "123.456");
    EXPECT_EQ (utf8 (lkv::json::formatDouble (1.0e20)), "1e+20");
    EXPECT_EQ (utf8 (lkv::json::formatDouble (2.5e-7)), "2.5e-07");
    EXPECT_EQ (utf8 (lkv::json::formatDouble (std::nan (""))), "null");
    EXPECT_EQ (utf8 (lkv::json::formatDouble (-HUGE_VAL)), "null");
}

TEST (JsonWriter, LaysOutContainersOnOneOrManyLines)
{
    // Properties are written in insertion order, and the int64 5000000000 is written whole, with
    // no exponent.
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("x", 1);
    inner->setProperty ("y", juce::Array<juce::var> { 1.5, true, juce::var() });

    auto* root = new juce::DynamicObject();
    root->setProperty ("name", "A");
    root->setProperty ("empty", juce::Array<juce::var>());
    root->setProperty ("inner", juce::var (inner));
    root->setProperty ("big", (juce::int64) 5000000000LL);
    const juce::var value (root);

    EXPECT_EQ (utf8 (lkv::json::write (value, lkv::json::Layout::singleLine)),
               "{\"name\": \"A\", \"empty\": [], \"inner\": {\"x\": 1, \"y\": [1.5, true, null]}, \"big\": 5000000000}");

    // multiLine puts each member on its own line, indented two spaces per level, with the given
    // line ending. Empty containers stay "[]" and "{}" in both layouts.
    EXPECT_EQ (utf8 (lkv::json::write (value, lkv::json::Layout::multiLine, "\n")),
               "{\n"
               "  \"name\": \"A\",\n"
               "  \"empty\": [],\n"
               "  \"inner\": {\n"
               "    \"x\": 1,\n"
               "    \"y\": [\n"
               "      1.5,\n"
               "      true,\n"
               "      null\n"
               "    ]\n"
               "  },\n"
               "  \"big\": 5000000000\n"
               "}");

    EXPECT_EQ (utf8 (lkv::json::write (juce::var (new juce::DynamicObject()), lkv::json::Layout::multiLine)), "{}");
}

//==============================================================================
TEST (JsonReader, ReadsValidDocuments)
{
    juce::var v;
    ASSERT_TRUE (lkv::json::parse (u8 (" {\"a\": [1, -2.5e1, 3000000000, 123456789012345678901234567890, true, false, null],"
                                       " \"s\": \"q\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e4\\ud83d\\ude00 \xe6\xae\x8b\","
                                       " \"o\": {}, \"e\": [], \"a\": 7, \"\": 1, \"tiny\": 1e-999, \"huge\": -1e999} \r\n"),
                                   v).wasOk());

    ASSERT_TRUE (v.isObject());
    EXPECT_EQ (v.getDynamicObject()->getProperties().size(), 6); // "a" twice, "" skipped
    EXPECT_EQ (v.getDynamicObject()->getProperties().getName (0).toString(), "a");
    EXPECT_TRUE (v["a"].isInt());
    EXPECT_EQ ((int) v["a"], 7);

    EXPECT_EQ (utf8 (v["s"].toString()), "q\"\\/\b\f\n\r\t\xc3\xa4\xf0\x9f\x98\x80 \xe6\xae\x8b");
    EXPECT_TRUE (v["o"].isObject());
    EXPECT_TRUE (v["e"].isArray());
    EXPECT_EQ ((double) v["tiny"], 0.0);
    EXPECT_TRUE (std::isinf ((double) v["huge"]) && (double) v["huge"] < 0);

    // Integers that fit an int stay int, 3000000000 becomes int64, and a number too large for
    // int64 falls back to double.
    ASSERT_TRUE (lkv::json::parse ("[1, -2.5e1, 3000000000, 123456789012345678901234567890]", v).wasOk());
    EXPECT_TRUE (v[0].isInt());
    EXPECT_TRUE (v[1].isDouble());
    EXPECT_EQ ((double) v[1], -25.0);
    EXPECT_TRUE (v[2].isInt64());
    EXPECT_EQ ((juce::int64) v[2], 3000000000LL);
    EXPECT_TRUE (v[3].isDouble());
    EXPECT_NEAR ((double) v[3], 1.2345678901234568e29, 1e15);
}

TEST (JsonReader, RefusesMalformedAndHostileText)
{
    const char* bad[] = {
        "", "   ", "[-", "-", "[1,]", "{\"a\" 1}", "{\"a\": 1,}", "[1] x", "{\"a\": 01}", "[.5]", "[1.]", "[1e]",
        "[\"unterminated]", "[\"tab\there\"]", "[\"\\a\"]", "[\"\\u12\"]", "[\"\\u0000\"]", "{'a': 1}",
        "[tru]", "[nul]", "[NaN]", "[Infinity]", "{\"a\": 1", "[[[]]"
    };

    for (const auto* text : bad)
    {
        // Starts at 42 to show that a failed parse leaves v void rather than keeping the old value
        // or a partial result.
        juce::var v (42);
        EXPECT_TRUE (lkv::json::parse (text, v).failed()) << text;
        EXPECT_TRUE (v.isVoid()) << text;
    }
}

TEST (JsonReader, CapsNestingDepth)
{
    const auto nested = [] (int depth)
    {
        return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    };

    juce::var v;
    // Exactly maxNestingDepth levels parse. One level more fails with a message containing "deep".
    EXPECT_TRUE (lkv::json::parse (nested (lkv::json::maxNestingDepth), v).wasOk());

    const auto result = lkv::json::parse (nested (lkv::json::maxNestingDepth + 1), v);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("deep"));

    // Deep enough to overflow the stack of a recursive parser without the cap.
    EXPECT_TRUE (lkv::json::parse (juce::String::repeatedString ("{\"a\":", 200000), v).failed());
    EXPECT_TRUE (lkv::json::parse (juce::String::repeatedString ("[", 500000), v).failed());
}

//==============================================================================
TEST (PresetTextForm, WritesTheLayoutByteForByte)
{
    // Has no pluginName or version, yet the output still says "plugin": "Quarna" and "version": 2,
    // so both come from the writer, not from the tree.
    juce::ValueTree extremes (stateType);
    for (const auto& [id, value] : { std::pair<const char*, double> { "huge", 3.4e38 }, { "negative", -1.5e10 },
                                     { "tiny", 1.0e-8 }, { "nan", std::nan ("") }, { "inf", HUGE_VAL },
                                     { "million", 1234567.0 }, { "double", 0.1234567891 } })
        extremes.appendChild (param (id, value), nullptr);

    juce::ValueTree withState = presetTree ({ { "decay", 2.5 } });
    {
        juce::ValueTree eq ("EQ");
        eq.setProperty ("bands", 3, nullptr);
        eq.setProperty ("gain", 1.5, nullptr);
        eq.setProperty ("label", u8 ("Gro\xc3\x9f \"tief\""), nullptr);
        eq.setProperty ("on", true, nullptr);
        eq.setProperty ("whole", 2.0, nullptr);
        juce::ValueTree point ("Point");
        point.setProperty ("x", -0.25, nullptr);
        eq.appendChild (point, nullptr);
        eq.appendChild (juce::ValueTree ("Empty"), nullptr);
        withState.appendChild (eq, nullptr);
        withState.appendChild (juce::ValueTree ("Marker"), nullptr);
    }

    // In "extreme numbers", NaN and infinity become 0, and 0.1234567891 is cut to six digits. In
    // "extra state trees", "whole": 2.0 keeps its ".0" and a child with no properties or children
    // is written with its type only.
    const struct
    {
        const char* label;
        juce::ValueTree tree;
        juce::String name;
        const char* text;
    } cases[] = {
        { "empty, no name", juce::ValueTree (stateType), {},
          "{\n  \"plugin\": \"Quarna\",\n  \"version\": 2,\n  \"parameters\": {}\n}\n" },

        { "two parameters", presetTree ({ { "decay", 2.5 }, { "mix", 0.31 } }), "Hall",
          "{\n"
          "  \"plugin\": \"Quarna\",\n"
          "  \"name\": \"Hall\",\n"
          "  \"version\": 2,\n"
          "  \"parameters\": {\n"
          "    \"decay\": 2.5,\n"
          "    \"mix\": 0.31\n"
          "  }\n"
          "}\n" },

        { "non-ASCII name with escapes", presetTree ({ { "size", 0.674 } }),
          u8 ("Kath\xc3\xa9" "drale \xe6\xae\x8b\xe9\x9f\xbf \xf0\x9f\x98\x80 \"Big\"\nTwo\\\a"),
          "{\n"
          "  \"plugin\": \"Quarna\",\n"
          "  \"name\": \"Kath\xc3\xa9" "drale \xe6\xae\x8b\xe9\x9f\xbf \xf0\x9f\x98\x80 \\\"Big\\\"\\nTwo\\\\\\u0007\",\n"
          "  \"version\": 2,\n"
          "  \"parameters\": {\n"
          "    \"size\": 0.674\n"
          "  }\n"
          "}\n" },

        { "extreme numbers", extremes, {},
          "{\n"
          "  \"plugin\": \"Quarna\",\n"
          "  \"version\": 2,\n"
          "  \"parameters\": {\n"
          "    \"huge\": 3.4e+38,\n"
          "    \"negative\": -1.5e+10,\n"
          "    \"tiny\": 0.00000001,\n"
          "    \"nan\": 0,\n"
          "    \"inf\": 0,\n"
          "    \"million\": 1.23457e+06,\n"
          "    \"double\": 0.123457\n"
          "  }\n"
          "}\n" },

        { "extra state trees", withState, {},
          "{\n"
          "  \"plugin\": \"Quarna\",\n"
          "  \"version\": 2,\n"
          "  \"parameters\": {\n"
          "    \"decay\": 2.5\n"
          "  },\n"
          "  \"state\": [{\"type\": \"EQ\", \"properties\": {\"bands\": 3, \"gain\": 1.5, \"label\": \"Gro\xc3\x9f \\\"tief\\\"\", "
          "\"on\": true, \"whole\": 2.0}, \"children\": [{\"type\": \"Point\", \"properties\": {\"x\": -0.25}}, {\"type\": \"Empty\"}]}, "
          "{\"type\": \"Marker\"}]\n"
          "}\n" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (utf8 (lkv::writePresetText (c.tree, "Quarna", c.name)), c.text) << c.label;
}

TEST (PresetTextForm, RoundTripsThroughText)
{
    // mix 0.3100000023841858 and lowcut 123.456789 lose digits to the six-digit format, so the
    // checks below allow 5e-6 relative.
    auto tree = presetTree ({ { "decay", 2.5 }, { "mix", 0.3100000023841858 }, { "lowcut", 123.456789 },
                              { "eqlowgain", -18.0 }, { "predelay", 0.0 }, { "huge", 1.5e10 } });
    juce::ValueTree eq ("EQ");
    eq.setProperty ("bands", 3, nullptr);
    eq.setProperty ("gain", 1.5, nullptr);
    eq.setProperty ("on", true, nullptr);
    eq.setProperty ("label", u8 ("\xe6\xae\x8b"), nullptr);
    tree.appendChild (eq, nullptr);

    const auto text = lkv::writePresetText (tree, "Quarna", u8 ("N\xc3\xa4me"));
    const auto back = read (text);

    ASSERT_TRUE (back.isValid());
    EXPECT_EQ (back.getType(), stateType);
    EXPECT_EQ (back["pluginName"].toString(), "Quarna");
    EXPECT_EQ ((int) back["version"], 2);

    // The EQ child comes back as child 6, after the six parameters. Its int, double and bool
    // property types survive the text.
    ASSERT_EQ (back.getNumChildren(), tree.getNumChildren());

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (back.getChild (i)["id"].toString(), tree.getChild (i)["id"].toString());
        const auto expected = (double) tree.getChild (i)["value"];
        EXPECT_NEAR ((double) back.getChild (i)["value"], expected, std::abs (expected) * 5.0e-6 + 1e-12);
    }

    const auto eqBack = back.getChild (6);
    EXPECT_EQ (eqBack.getType().toString(), "EQ");
    EXPECT_TRUE (eqBack["bands"].isInt());
    EXPECT_TRUE (eqBack["gain"].isDouble());
    EXPECT_TRUE (eqBack["on"].isBool());
    EXPECT_EQ (eqBack["label"].toString(), u8 ("\xe6\xae\x8b"));

    // Writing what was read gives the same bytes: the form is stable.
    EXPECT_EQ (lkv::writePresetText (back, "Quarna", u8 ("N\xc3\xa4me")), text);
}

TEST (PresetTextForm, AcceptsOwnAndOlderProductsOnly)
{
    // A minimal form with plugin and parameters. version and name are optional.
    const auto form = [] (const char* plugin)
    {
        return juce::String ("{\"plugin\": \"") + plugin + "\", \"parameters\": {\"decay\": 3}}";
    };

    EXPECT_TRUE (read (form ("Quarna")).isValid());

    // An accepted older name is rewritten to the product name in pluginName.
    const auto older = read (form ("Pendrel"));
    ASSERT_TRUE (older.isValid());
    EXPECT_EQ (older["pluginName"].toString(), "Quarna");

    // The name must match with exact case. plugin must be a string, parameters must be an object,
    // and the top level must be an object.
    EXPECT_FALSE (read (form ("quarna")).isValid());
    EXPECT_FALSE (read (form ("Other")).isValid());
    EXPECT_FALSE (read ("{\"parameters\": {\"decay\": 3}}").isValid());
    EXPECT_FALSE (read ("{\"plugin\": 5, \"parameters\": {}}").isValid());
    EXPECT_FALSE (read ("{\"plugin\": \"Quarna\", \"parameters\": [1]}").isValid());
    EXPECT_FALSE (read ("{\"plugin\": \"Quarna\"}").isValid());
    EXPECT_FALSE (read ("[\"plugin\", \"Quarna\"]").isValid());
    EXPECT_FALSE (read ("not a preset").isValid());
}

TEST (PresetTextForm, ReadsParametersAndState)
{
    // Whitespace around the JSON is allowed, and version is kept as the string "7b". The numeric
    // string "2.5", null and the object are dropped as parameter values. true and false become 1
    // and 0. In state, a PARAM type, the invalid name "1abc", a non-string type, a non-object
    // entry and the child "bad name" are all dropped.
    const auto tree = read ("\n\n   {\"plugin\": \"Quarna\", \"version\": \"7b\", \"parameters\": "
                            "{\"decay\": \"2.5\", \"freeze\": true, \"off\": false, \"mix\": 0.5, \"n\": null, \"o\": {}, \"big\": 3000000000},"
                            " \"state\": [{\"type\": \"PARAM\"}, {\"type\": \"1abc\"}, {\"type\": 5}, {\"type\": \"EQ\", \"children\": "
                            "[{\"type\": \"bad name\"}, {\"type\": \"Band\"}]}, 7]}  \n\t ");
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree["version"].toString(), "7b");

    juce::StringArray ids;
    for (const auto& child : tree)
        ids.add (child.getType().toString() + ":" + child["id"].toString());

    EXPECT_EQ (ids.joinIntoString (","), "PARAM:freeze,PARAM:off,PARAM:mix,PARAM:big,EQ:");
    EXPECT_EQ ((double) tree.getChild (0)["value"], 1.0);
    EXPECT_EQ ((double) tree.getChild (1)["value"], 0.0);
    EXPECT_EQ ((double) tree.getChild (3)["value"], 3.0e9);
    EXPECT_EQ (tree.getChild (4).getNumChildren(), 1);

    // A missing version reads as 2, and empty parameters give a tree with no children.
    const auto noVersion = read ("{\"plugin\": \"Quarna\", \"parameters\": {}}");
    ASSERT_TRUE (noVersion.isValid());
    EXPECT_EQ ((int) noVersion["version"], 2);
    EXPECT_EQ (noVersion.getNumChildren(), 0);
}

TEST (PresetTextForm, ReadsLegacyXml)
{
    // The XML declaration, leading whitespace and the comment are allowed. Unlike JSON, the older
    // pluginName is kept as it stands.
    const auto tree = read ("  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuarnaState pluginName=\"Pendrel\" extra=\"1\">"
                            "<PARAM id=\"decay\" value=\"4.5\"/><PARAM id=\"type\" value=\"2\"/><!-- note --></QuarnaState>\n");
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree["pluginName"].toString(), "Pendrel"); // read as it stands
    EXPECT_EQ ((double) tree.getChild (0)["value"], 4.5);

    // XML with no pluginName is accepted. A foreign pluginName, another root type or truncated XML
    // are refused.
    EXPECT_TRUE (read ("<QuarnaState><PARAM id=\"decay\" value=\"1\"/></QuarnaState>").isValid());
    EXPECT_FALSE (read ("<QuarnaState pluginName=\"Other\"/>").isValid());
    EXPECT_FALSE (read ("<OtherState><PARAM id=\"decay\" value=\"1\"/></OtherState>").isValid());
    EXPECT_FALSE (read ("<QuarnaState><PARAM").isValid());
}

TEST (PresetTextForm, RefusesHostileText)
{
    // Nesting in "state" beyond the JSON cap.
    const auto deepState = "{\"plugin\": \"Quarna\", \"parameters\": {}, \"state\": ["
                           + juce::String::repeatedString ("{\"type\": \"A\", \"children\": [", 40)
                           + juce::String::repeatedString ("]}", 40) + "]}";
    // Each of the 40 levels opens an object and an array, about 80 levels in all, which is past
    // the JSON nesting cap.
    EXPECT_FALSE (read (deepState).isValid());

    // Deeply nested XML elements and entity declarations never reach the XML parser.
    const auto deepXml = "<QuarnaState>" + juce::String::repeatedString ("<a>", 100000)
                         + juce::String::repeatedString ("</a>", 100000) + "</QuarnaState>";
    EXPECT_FALSE (read (deepXml).isValid());
    EXPECT_FALSE (read ("<!DOCTYPE QuarnaState [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                        "<QuarnaState pluginName=\"&b;\"/>").isValid());

    // Over a mebibyte of text is not read at all, even when it is a valid preset.
    const auto padded = "{\"plugin\": \"Quarna\", \"parameters\": {\"decay\": 3}}"
                        + juce::String::repeatedString (" ", lkv::maxUntrustedTextBytes);
    // The valid preset is followed by maxUntrustedTextBytes spaces, so length alone gets it
    // refused.
    EXPECT_FALSE (read (padded).isValid());
}

TEST (PresetTextForm, ValueTreeJsonFormRoundTrips)
{
    juce::ValueTree tree ("Curve");
    tree.setProperty ("points", 4, nullptr);
    juce::ValueTree child ("Point");
    child.setProperty ("x", 0.5, nullptr);
    tree.appendChild (child, nullptr);

    // A tree becomes {type, properties, children} in the same shape as the text form's "state"
    // entries. valueTreeFromVar builds an equivalent tree back, and a void var gives an invalid
    // tree.
    const auto v = lkv::valueTreeToVar (tree);
    EXPECT_EQ (utf8 (lkv::json::write (v, lkv::json::Layout::singleLine)),
               "{\"type\": \"Curve\", \"properties\": {\"points\": 4}, \"children\": [{\"type\": \"Point\", \"properties\": {\"x\": 0.5}}]}");
    EXPECT_TRUE (lkv::valueTreeFromVar (v).isEquivalentTo (tree));
    EXPECT_FALSE (lkv::valueTreeFromVar (juce::var()).isValid());
}
