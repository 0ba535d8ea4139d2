/*
 * Reads one JSON text by recursive descent over its raw UTF-8 bytes and builds juce::var values
 * from it. parse hands a Parser the byte range of the text, and parseDocument reads one value
 * between optional white space and refuses anything left over. parseValue chooses a reader by the
 * first byte. The object and array readers call back into parseValue for nested values, and every
 * reader moves one shared cursor forward. Every reader stops at the first failure, and fail keeps
 * the earliest reason, so the message names the innermost error and not the callers that pass the
 * false upward.
 */
#include "JsonReader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace lkv::json
{

namespace
{
    // Holds a cursor p into [begin, end) and the first error. Each step advances p past what it
    // consumed and returns false on failure, leaving p wherever the failure happened.
    class Parser
    {
    public:
        Parser (const char* begin, const char* endToUse, int maxDepthToUse)
            : p (begin), end (endToUse), maxDepth (maxDepthToUse) {}

        bool parseDocument (juce::var& result)
        {
            skipWhiteSpace();

            if (! parseValue (result, 0))
                return false;

            skipWhiteSpace();
            // Trailing white space is allowed, but "1 2" or "{} x" fails here after the first
            // value has already been parsed.
            return p == end || fail ("unexpected text after the JSON value");
        }

        juce::String error;

    private:
        const char* p;
        const char* const end;
        const int maxDepth;

        // Only the first reason is kept, because callers up the stack return false without calling
        // fail again. It always returns false, so a step can write "return fail (...)".
        bool fail (const char* reason)
        {
            if (error.isEmpty())
                error = reason;

            return false;
        }

        bool atEnd() const noexcept { return p >= end; }
        // Returns 0 at the end, so the switch and comparisons in the readers need no separate end
        // check. A real zero byte in the text reads the same way and is rejected.
        char peek() const noexcept { return atEnd() ? 0 : *p; }

        void skipWhiteSpace() noexcept
        {
            // Only the four JSON white-space bytes are skipped, and any other byte is left for the
            // next reader to judge.
            while (! atEnd() && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
        }

        bool matchWord (const char* word)
        {
            // The word's first letter was only peeked, so it is matched again here while p
            // advances. "tru" at the end of the text fails on atEnd, and "trueish" matches "true"
            // and then fails on the trailing text.
            for (auto* w = word; *w != 0; ++w, ++p)
                if (atEnd() || *p != *w)
                    return fail ("not valid JSON");

            return true;
        }

        bool parseValue (juce::var& result, int depth)
        {
            // Anything that starts neither a container, a string nor a literal goes to
            // parseNumber, including '-', digits and invalid bytes; parseNumber reports the
            // invalid ones.
            switch (peek())
            {
                // Containers get depth + 1, so the outermost object or array is at depth 1 and
                // scalars are never checked. With maxDepth 64, 64 nested arrays parse and the 65th
                // fails.
                case '{': return parseObject (result, depth + 1);
                case '[': return parseArray (result, depth + 1);
                case '"':
                {
                    juce::String s;

                    if (! parseString (s))
                        return false;

                    result = s;
                    return true;
                }
                case 't': result = true;  return matchWord ("true");
                case 'f': result = false; return matchWord ("false");
                case 'n': result = juce::var(); return matchWord ("null");
                default:  return parseNumber (result);
            }
        }

        bool parseObject (juce::var& result, int depth)
        {
            if (depth > maxDepth)
                return fail ("nested too deeply");

            ++p; // '{'
            // The var takes ownership of the object at once, so the object is released if a later
            // member fails. parse only hands it out on success.
            auto* object = new juce::DynamicObject();
            result = juce::var (object);
            auto& members = object->getProperties();

            skipWhiteSpace();

            // The empty object is handled before the loop, so "{}" is valid, while "{,}" and a
            // trailing comma as in {"a":1,} fail with "expected a member name".
            if (peek() == '}')
            {
                ++p;
                return true;
            }

            for (;;)
            {
                skipWhiteSpace();

                if (peek() != '"')
                    return fail ("expected a member name");

                juce::String name;

                if (! parseString (name))
                    return false;

                skipWhiteSpace();

                if (peek() != ':')
                    return fail ("expected ':'");

                ++p;
                skipWhiteSpace();

                juce::var value;

                if (! parseValue (value, depth))
                    return false;

                // set replaces the value of an existing name in place, so {"a":1,"b":2,"a":3}
                // yields a = 3, still listed before b. Empty names are dropped because an
                // Identifier cannot be empty.
                if (name.isNotEmpty())
                    members.set (juce::Identifier (name), std::move (value));

                skipWhiteSpace();

                if (peek() == ',')
                {
                    ++p;
                    continue;
                }

                if (peek() == '}')
                {
                    ++p;
                    return true;
                }

                return fail ("expected ',' or '}'");
            }
        }

        bool parseArray (juce::var& result, int depth)
        {
            if (depth > maxDepth)
                return fail ("nested too deeply");

            ++p; // '['
            // Elements are gathered in a local array and put into the result only on success, so
            // "[]" and a trailing comma behave as they do in objects.
            juce::Array<juce::var> elements;

            skipWhiteSpace();

            if (peek() == ']')
            {
                ++p;
                result = juce::var (elements);
                return true;
            }

            for (;;)
            {
                skipWhiteSpace();

                juce::var value;

                if (! parseValue (value, depth))
                    return false;

                elements.add (std::move (value));
                skipWhiteSpace();

                if (peek() == ',')
                {
                    ++p;
                    continue;
                }

                if (peek() == ']')
                {
                    ++p;
                    result = juce::var (std::move (elements));
                    return true;
                }

                return fail ("expected ',' or ']'");
            }
        }

        bool readHex4 (juce::uint32& value)
        {
            // All four bytes are checked to be present before any is read, so the loop never reads
            // past end.
            if (end - p < 4)
                return fail ("bad \\u escape");

            value = 0;

            for (int i = 0; i < 4; ++i)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p++);

                if (digit < 0)
                    return fail ("bad \\u escape");

                // Each digit shifts in four bits, so "00e9" gives 0, 0, 0xe, 0x9 and ends as 0xe9.
                value = (value << 4) | (juce::uint32) digit;
            }

            return true;
        }

        // Encodes one code point as 1 to 4 UTF-8 bytes. For example, 0xe9 is below 0x800 and
        // becomes 0xc3 0xa9.
        static void appendUtf8 (std::string& out, juce::uint32 c)
        {
            if (c < 0x80)
            {
                out += (char) c;
            }
            else if (c < 0x800)
            {
                out += (char) (0xc0 | (c >> 6));
                out += (char) (0x80 | (c & 0x3f));
            }
            else if (c < 0x10000)
            {
                out += (char) (0xe0 | (c >> 12));
                out += (char) (0x80 | ((c >> 6) & 0x3f));
                out += (char) (0x80 | (c & 0x3f));
            }
            else
            {
                out += (char) (0xf0 | (c >> 18));
                out += (char) (0x80 | ((c >> 12) & 0x3f));
                out += (char) (0x80 | ((c >> 6) & 0x3f));
                out += (char) (0x80 | (c & 0x3f));
            }
        }

        bool parseString (juce::String& result)
        {
            ++p; // opening quote
            // Bytes are collected as UTF-8 and converted once at the closing quote. Unescaped
            // bytes are copied unchanged.
            std::string bytes;

            for (;;)
            {
                if (atEnd())
                    return fail ("unterminated string");

                const auto c = (unsigned char) *p++;

                if (c == '"')
                    break;

                // Raw control bytes, tab and line feed included, are refused; in JSON they must be
                // written as escapes.
                if (c < 0x20)
                    return fail ("control character in a string");

                if (c != '\\')
                {
                    bytes += (char) c;
                    continue;
                }

                if (atEnd())
                    return fail ("unterminated string");

                switch (*p++)
                {
                    case '"':  bytes += '"'; break;
                    case '\\': bytes += '\\'; break;
                    case '/':  bytes += '/'; break;
                    case 'b':  bytes += '\b'; break;
                    case 'f':  bytes += '\f'; break;
                    case 'n':  bytes += '\n'; break;
                    case 'r':  bytes += '\r'; break;
                    case 't':  bytes += '\t'; break;
                    case 'u':
                    {
                        juce::uint32 code = 0;

                        if (! readHex4 (code))
                            return false;

                        if (code == 0)
                            return fail ("\\u0000 in a string");

                        if (code >= 0xd800 && code < 0xdc00)
                        {
                            // A high surrogate joins the low one that should follow it.
                            juce::uint32 low = 0;

                            if (end - p >= 6 && p[0] == '\\' && p[1] == 'u')
                            {
                                const auto* save = p;
                                p += 2;

                                if (! readHex4 (low))
                                    return false;

                                // For example, high 0xd801 with low 0xdc37 gives 0x10000 + (1 <<
                                // 10) + 0x37 = 0x10437.
                                if (low >= 0xdc00 && low < 0xe000)
                                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                                else
                                {
                                    // The next escape is not a low half, so p is rewound to it and
                                    // it is read again as an escape of its own, while the high
                                    // half becomes U+FFFD.
                                    p = save;
                                    code = 0xfffd;
                                }
                            }
                            else
                            {
                                code = 0xfffd;
                            }
                        }
                        else if (code >= 0xdc00 && code < 0xe000)
                        {
                            // A low half with no high half before it also becomes U+FFFD.
                            code = 0xfffd;
                        }

                        appendUtf8 (bytes, code);
                        break;
                    }
                    default:
                        return fail ("bad escape in a string");
                }
            }

            // Converts with an explicit byte count rather than by looking for a terminating zero.
            result = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
            return true;
        }

        static bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

        // Scans the JSON number grammar first to find where the number ends, then converts [start,
        // p) with std::from_chars, which does not use the process locale.
        bool parseNumber (juce::var& result)
        {
            const auto* start = p;
            bool integral = true;

            if (peek() == '-')
                ++p;

            // A leading zero ends the integer part, so "012" reads 0 and the caller then fails on
            // the '1'.
            if (peek() == '0')
                ++p;
            else if (isDigit (peek()))
                while (isDigit (peek()))
                    ++p;
            else
                return fail ("not valid JSON");

            if (peek() == '.')
            {
                integral = false;
                ++p;

                if (! isDigit (peek()))
                    return fail ("bad number");

                while (isDigit (peek()))
                    ++p;
            }

            // Kept so that an out-of-range double can be told apart as a huge value or a tiny one.
            bool negativeExponent = false;

            if (peek() == 'e' || peek() == 'E')
            {
                integral = false;
                ++p;

                if (peek() == '+' || peek() == '-')
                    negativeExponent = *p++ == '-';

                if (! isDigit (peek()))
                    return fail ("bad number");

                while (isDigit (peek()))
                    ++p;
            }

            if (integral)
            {
                juce::int64 value = 0;
                const auto r = std::from_chars (start, p, value);

                // Text that does not fit in int64 makes from_chars fail and is read again as a
                // double below. So "3000000000" becomes an int64, and "99999999999999999999"
                // becomes the double 1e20.
                if (r.ec == std::errc() && r.ptr == p)
                {
                    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                        result = (int) value;
                    else
                        result = value;

                    return true;
                }
            }

            double value = 0.0;
            const auto r = std::from_chars (start, p, value);

            // For example, "1e400" gives infinity and "-1e400" gives negative infinity. "1e-400",
            // if reported out of range, gives zero.
            if (r.ec == std::errc::result_out_of_range)
            {
                const bool negative = *start == '-';
                value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
                value = negative ? -value : value;
            }
            else if (r.ec != std::errc() || r.ptr != p)
            {
                return fail ("bad number");
            }

            result = value;
            return true;
        }
    };
}

// Clears result first, so a failure leaves it void. The parse writes into a local var that is
// moved out only on success, over the string's UTF-8 bytes without the terminating zero.
juce::Result parse (const juce::String& text, juce::var& result, int maxDepth)
{
    result = juce::var();

    const auto* begin = text.toRawUTF8();
    Parser parser (begin, begin + text.getNumBytesAsUTF8(), maxDepth);
    juce::var parsed;

    if (! parser.parseDocument (parsed))
        return juce::Result::fail (parser.error);

    result = std::move (parsed);
    return juce::Result::ok();
}

} // namespace lkv::json
