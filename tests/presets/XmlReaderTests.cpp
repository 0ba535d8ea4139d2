// The one reader of XML texts from outside, and the checks that turn bytes into text.

#include "framework/presets/UntrustedText.h"
#include "framework/presets/XmlReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// Hands the bytes to lkv::xml::parse with the given limits, or the default Limits when none are
// given, and returns the tree, or null when the text is refused.
std::unique_ptr<juce::XmlElement> parseBytes (const std::string& bytes, const lkv::xml::Limits& limits = {})
{
    std::unique_ptr<juce::XmlElement> xml;
    const auto result = lkv::xml::parse (bytes.data(), bytes.size(), xml, limits);
    // Every parse in this file, accepted or refused, must agree with itself: wasOk is true exactly
    // when a tree came back, so a refusal never leaves a partial tree behind.
    EXPECT_EQ (result.wasOk(), xml != nullptr);
    return xml;
}

// Joins times copies of piece, reserving the full size once; for example "<b/>" nine times gives
// 36 bytes, and zero times gives an empty string.
std::string repeated (const std::string& piece, int times)
{
    std::string out;
    out.reserve (piece.size() * (size_t) times);

    for (int i = 0; i < times; ++i)
        out += piece;

    return out;
}

std::string nested (int depth)
{
    // All openers come before all closers, so nested (2) is "<a><a></a></a>" and depth is the
    // nesting level the depth limit sees.
    return repeated ("<a>", depth) + repeated ("</a>", depth);
}

/** A state block as the framework writes it: magic, length, text, zero byte. */
juce::MemoryBlock stateBlock (const std::string& text, juce::int32 length)
{
    // The header is the magic value and then the declared text length, each written by writeInt;
    // the length is a separate argument so a test can declare a length that disagrees with the
    // text.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (length);
    out.write (text.data(), text.size());
    // The closing zero byte marks the end of the text, which lets a reader stop there even when
    // the declared length runs past the data.
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

TEST (XmlReader, BuildsTheElementTree)
{
    // One document carries a byte-order mark, the declaration, comments, single and double quotes,
    // named, hex and decimal character references, a multi-byte UTF-8 value, CDATA and a nested
    // child.
    const auto xml = parseBytes ("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a note -->\n"
                                 "<Root a=\"1\" b='two &amp; &lt;three&gt;' c=\"&#x48;&#105;\">\n"
                                 "  <First x=\"\xc3\xa9\"/>\n  <!-- skipped -->\n"
                                 "  <Second>text <![CDATA[<raw>]]> &quot;here&quot;</Second>\n"
                                 "  <Third><Inner/></Third>\n</Root>\n");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Root");
    EXPECT_EQ (xml->getNumAttributes(), 3);
    EXPECT_EQ (xml->getStringAttribute ("a"), "1");
    // The named references are resolved inside a single-quoted value.
    EXPECT_EQ (xml->getStringAttribute ("b"), "two & <three>");
    EXPECT_EQ (xml->getStringAttribute ("c"), "Hi");

    // White space between elements is dropped, children keep their order.
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "First");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("x"), juce::String::fromUTF8 ("\xc3\xa9"));
    // getAllSubText joins the text run, the CDATA content taken as it stands without parsing its
    // angle brackets, and the resolved &quot; references into one string.
    EXPECT_EQ (xml->getChildElement (1)->getAllSubText(), "text <raw> \"here\"");
    EXPECT_EQ (xml->getChildElement (2)->getChildElement (0)->getTagName(), "Inner");
}

TEST (XmlReader, KeepsTheOrderOfManyChildren)
{
    std::string text = "<Root>";

    // Checking the first, a middle and the last of 5000 ids catches any reordering anywhere in a
    // long child list.
    for (int i = 0; i < 5000; ++i)
        text += "<PARAM id=\"p" + std::to_string (i) + "\"/>";

    const auto xml = parseBytes (text + "</Root>");
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 5000);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "p0");
    EXPECT_EQ (xml->getChildElement (4321)->getStringAttribute ("id"), "p4321");
    EXPECT_EQ (xml->getChildElement (4999)->getStringAttribute ("id"), "p4999");
}

TEST (XmlReader, RefusesWhatCouldHarmTheReaderOrChangeAValue)
{
    struct Case { const char* what; std::string bytes; };

    // Each case must be refused whole: processing instructions, document types and entity
    // definitions, unknown or unterminated references, a repeated attribute that could replace an
    // earlier value, bytes that are not valid UTF-8, a zero byte (given with an explicit length of
    // 11 so the literal is not cut at it), non-ASCII names, and anything other than exactly one
    // root element.
    const Case cases[]
    {
        { "a processing instruction and text", "<QuarnaState><?x?>a</QuarnaState>" },
        { "a processing instruction before the root", "<?xml version=\"1.0\"?><?x y?><QuarnaState/>" },
        { "a document type with entities", "<!DOCTYPE QuarnaState [<!ENTITY a \"&b;&b;&b;\"><!ENTITY b \"yy\">]>"
                                           "<QuarnaState presetName=\"&a;\"/>" },
        { "a bare document type", "<!DOCTYPE QuarnaState><QuarnaState/>" },
        { "an undefined entity", "<QuarnaState a=\"&x;\"/>" },
        { "an entity hiding a quote", "<QuarnaState a=\"&x\" ;\"><b/></QuarnaState>" },
        { "a duplicate attribute", "<QuarnaState><PARAM id=\"decay\" value=\"1.5\" value=\"0.4\"/></QuarnaState>" },
        { "bytes 0xF5", "<?" + std::string (40, '\xf5') },
        { "a lone lead byte at the end", "<a b=\"x\"/>\xe5" },
        { "a lone lead byte in a value", "<a b=\"\xe5\"/>" },
        { "an overlong form", "<a b=\"\xc0\xaf\"/>" },
        { "a surrogate", "<a b=\"\xed\xa0\x80\"/>" },
        { "a declared other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xe9\"/>" },
        { "a zero byte", std::string ("<a b=\"x\0\"/>", 11) },
        { "a character reference to zero", "<a b=\"&#0;\"/>" },
        { "a non-ASCII element name", "<Qu\xc3\xa4rna/>" },
        { "a non-ASCII attribute name", "<a \xc3\xa4=\"1\"/>" },
        { "text after the root", "<a/>junk" },
        { "a second root", "<a/><b/>" },
        { "an unclosed element", "<a><b></a>" },
        { "no element", "  <!-- only a comment -->  " },
        { "nothing", "" },
    };

    // Streaming c.what into the failure message lets a failing case name itself.
    for (const auto& c : cases)
        EXPECT_EQ (parseBytes (c.bytes), nullptr) << c.what;
}

TEST (XmlReader, EnforcesItsLimits)
{
    // Depth: 64 levels are fine, 65 are not (nor 40,000 or 200,000).
    EXPECT_NE (parseBytes (nested (64)), nullptr);
    // With the default Limits, 64 nested elements are accepted and 65 refused.
    EXPECT_EQ (parseBytes (nested (65)), nullptr);
    // Very deep input must come back as a refusal with no tree, not a crash.
    EXPECT_EQ (parseBytes ("<QuarnaState>" + nested (40000) + "</QuarnaState>"), nullptr);
    // A broken reference followed by 200,000 unclosed openers must be refused whichever problem
    // the reader meets first.
    EXPECT_EQ (parseBytes ("<QuarnaState a=\"&x\" ;\">" + repeated ("<b>", 200000)), nullptr);

    // small lowers three limits so they can be crossed with short texts: 10 elements, 3 attributes
    // per element, 200 bytes.
    lkv::xml::Limits small;
    small.maxElements = 10;
    small.maxAttributesPerElement = 3;
    small.maxBytes = 200;

    // The root plus 9 children makes 10 elements and passes; the next line's root plus 10 children
    // makes 11 and is refused.
    EXPECT_NE (parseBytes ("<a>" + repeated ("<b/>", 9) + "</a>", small), nullptr);
    EXPECT_EQ (parseBytes ("<a>" + repeated ("<b/>", 10) + "</a>", small), nullptr);
    // The root, 5 elements and 5 text runs count as 11, over the limit of 10, although 6 elements
    // alone would pass.
    EXPECT_EQ (parseBytes ("<a>" + repeated ("<b/>t", 5) + "</a>", small), nullptr) << "text runs count as elements";
    EXPECT_NE (parseBytes ("<a x=\"1\" y=\"2\" z=\"3\"/>", small), nullptr);
    EXPECT_EQ (parseBytes ("<a x=\"1\" y=\"2\" z=\"3\" w=\"4\"/>", small), nullptr);
    // The text is 209 bytes, 6 before the value, 200 in it and 3 after, so it is over maxBytes.
    EXPECT_EQ (parseBytes ("<a b=\"" + std::string (200, 'x') + "\"/>", small), nullptr);
}

TEST (XmlReader, UnwrapsStateBlocksAsTheFrameworkLaysThemOut)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QuarnaState a=\"1\"/>";
    // good declares exactly the length of the text it holds.
    const auto good = stateBlock (text, (juce::int32) text.size());

    const auto xml = lkv::xml::parseStateBlock (good.getData(), (int) good.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("a"), "1");

    // A length beyond the data reads what is there, up to the zero byte.
    const auto longer = stateBlock (text, 100000);
    EXPECT_NE (lkv::xml::parseStateBlock (longer.getData(), (int) longer.getSize()), nullptr);

    auto wrongMagic = good;
    // Zeroing the first byte breaks the magic value and leaves the rest of the block as it was.
    wrongMagic[0] = 0;

    // Eight bytes hold only the header and no text, which is refused.
    EXPECT_EQ (lkv::xml::parseStateBlock (good.getData(), 8), nullptr);
    // A null pointer is refused even when a size is given.
    EXPECT_EQ (lkv::xml::parseStateBlock (nullptr, 100), nullptr);
    EXPECT_EQ (lkv::xml::parseStateBlock (wrongMagic.getData(), (int) wrongMagic.getSize()), nullptr);

    // Zero, minus one and 0x80000010 cast to int32, a large negative value, are each refused as
    // the declared length.
    for (const auto length : { 0, -1, (juce::int32) 0x80000010u })
    {
        const auto block = stateBlock (text, length);
        EXPECT_EQ (lkv::xml::parseStateBlock (block.getData(), (int) block.getSize()), nullptr) << length;
    }

    // Bytes that are no UTF-8 right after the header.
    const auto broken = stateBlock ("<?" + std::string (40, '\xf5'), 42);
    // The declared 42 equals the text length, 2 plus 40, so the refusal comes from the bytes and
    // not from the header.
    EXPECT_EQ (lkv::xml::parseStateBlock (broken.getData(), (int) broken.getSize()), nullptr);
}

TEST (UntrustedText, ChecksUtf8Strictly)
{
    struct Case { std::string bytes; bool valid; };

    // The valid cases cover one- to four-byte sequences up to the highest code point; the invalid
    // ones cover truncation, values beyond it, overlong forms, surrogates and stray lead or
    // continuation bytes.
    const Case cases[]
    {
        { "plain ASCII", true },
        { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", true },     // e acute, euro sign, a musical note
        { "\xf4\x8f\xbf\xbf", true },                         // U+10FFFF
        { "\xe5", false },                                    // cut off at the end
        { "\xe5\x80", false },
        { "\xf5\x80\x80\x80", false },                        // above U+10FFFF
        { "\xf4\x90\x80\x80", false },
        { "\xc0\xaf", false },                                // overlong
        { "\xe0\x80\xaf", false },
        { "\xed\xa0\x80", false },                            // surrogate
        { "\x80", false },                                    // lone continuation byte
        { "\xff/", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lkv::isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.bytes;
}

TEST (UntrustedText, TurnsBytesIntoTextOnlyWhenTheyAreText)
{
    juce::String text;

    // 11 bytes are the three-byte mark and the eight bytes of the JSON text.
    EXPECT_TRUE (lkv::textFromBytes ("\xef\xbb\xbf{\"a\": 1}", 11, text));
    EXPECT_EQ (text, "{\"a\": 1}") << "a UTF-8 byte-order mark is skipped";

    // The zero sits at index 3 of the 7 bytes, and everything from it on is dropped.
    EXPECT_TRUE (lkv::textFromBytes ("abc\0def", 7, text));
    EXPECT_EQ (text, "abc") << "text ends at a zero byte";

    // A UTF-16 little-endian byte-order mark followed by two code units is also taken as text and
    // converted.
    const char utf16[] = { '\xff', '\xfe', 'h', 0, 'i', 0 };
    EXPECT_TRUE (lkv::textFromBytes (utf16, sizeof (utf16), text));
    EXPECT_EQ (text, "hi");

    // text is filled first so the next check can see that a failed conversion empties the output
    // instead of leaving the old value.
    text = "stale";
    // The 8 bytes end in a lone lead byte, so the whole input is refused.
    EXPECT_FALSE (lkv::textFromBytes ("{\"a\": \"\xe5", 8, text));
    EXPECT_TRUE (text.isEmpty());
}

TEST (UntrustedText, ReadsNumbersAsTheFrameworkDoesWithoutItsOverflow)
{
    struct Case { const char* text; double expected; };
    constexpr auto inf = std::numeric_limits<double>::infinity();

    // Leading spaces and a sign are accepted and the numeric prefix is read with the rest ignored,
    // so "1,5" gives 1 and an unfinished exponent in "1e" or "1e+" is dropped; empty or
    // non-numeric text gives 0, and exponents beyond the double range give infinity or zero.
    const Case cases[]
    {
        { "2.5", 2.5 }, { "  -3e2x", -300.0 }, { "+4", 4.0 }, { ".5", 0.5 }, { "5.", 5.0 }, { "1,5", 1.0 },
        { "1e", 1.0 }, { "1e+", 1.0 }, { "2E-1", 0.2 }, { "", 0.0 }, { "abc", 0.0 }, { "-", 0.0 },
        { "-INF", -inf }, { "Infinity", inf }, { "1e3082999999", inf }, { "-1e3082999999", -inf },
        { "1e-3082999999", 0.0 }, { "0.00001", 0.00001 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lkv::numberFromText (c.text), c.expected) << c.text;

    // NaN never compares equal, so it is checked with isnan and not in the table.
    EXPECT_TRUE (std::isnan (lkv::numberFromText ("NaN")));
    // 400 nines are beyond the largest double and read as infinity.
    EXPECT_EQ (lkv::numberFromText (juce::String::repeatedString ("9", 400)), inf);
    // numberOf takes a number held in a var as it is; a string var with a huge exponent still
    // gives infinity.
    EXPECT_EQ (lkv::numberOf (juce::var (3)), 3.0);
    EXPECT_EQ (lkv::numberOf (juce::var ("1e99999999999")), inf);
}
