/*
 * Converts bytes and text from outside into values without reading past the data given or using
 * the process locale. isValidUtf8 walks UTF-8 sequences by their lead byte. textFromBytes chooses
 * UTF-16 or UTF-8 by byte-order mark, cuts at the first zero byte and accepts only valid UTF-8.
 * numberFromText collects the characters of a number itself and hands only those to strtod_l in
 * the "C" locale. numberOf sends string vars through numberFromText.
 */
#include "UntrustedText.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <locale.h>

namespace lkv
{

bool isValidUtf8 (const void* data, size_t numBytes)
{
    const auto* s = static_cast<const juce::uint8*> (data);
    size_t i = 0;

    while (i < numBytes)
    {
        const auto c = s[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        // The length of the sequence and the range its second byte must lie in, which rules
        // out overlong forms, surrogates and code points above U+10FFFF.
        size_t length = 0;
        juce::uint8 low = 0x80, high = 0xbf;

        if (c >= 0xc2 && c <= 0xdf)      { length = 2; }
        else if (c == 0xe0)              { length = 3; low = 0xa0; }
        else if (c >= 0xe1 && c <= 0xec) { length = 3; }
        else if (c == 0xed)              { length = 3; high = 0x9f; }
        else if (c >= 0xee && c <= 0xef) { length = 3; }
        else if (c == 0xf0)              { length = 4; low = 0x90; }
        else if (c >= 0xf1 && c <= 0xf3) { length = 4; }
        else if (c == 0xf4)              { length = 4; high = 0x8f; }
        else                             { return false; }

        // The length test comes first, so a sequence cut off at the end is refused before any byte
        // beyond the data is read. Example: E0 80 80, an overlong form, fails because E0 requires
        // a second byte from A0 to BF.
        if (numBytes - i < length || s[i + 1] < low || s[i + 1] > high)
            return false;

        // The third and fourth bytes only need to be continuation bytes (10xxxxxx); the range of
        // the second byte already settles overlongs, surrogates and the upper bound.
        for (size_t k = 2; k < length; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

        i += length;
    }

    return true;
}

bool textFromBytes (const void* data, size_t numBytes, juce::String& text)
{
    text = {};

    if (data == nullptr || numBytes == 0)
        return true;

    // The framework's String calls take an int length, so a longer buffer is refused rather than
    // cut short.
    if (numBytes > (size_t) std::numeric_limits<int>::max())
        return false;

    const auto* bytes = static_cast<const char*> (data);

    // The framework's conversion of UTF-16 stays inside the data it is given.
    if (numBytes >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                          || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
    {
        text = juce::String::createStringFromData (bytes, (int) numBytes);
        return true;
    }

    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        numBytes -= 3;
    }

    // After a UTF-8 mark that made up the whole buffer the length is zero, which reads as valid
    // and gives empty text.
    if (const auto* zero = std::memchr (bytes, 0, numBytes))
        numBytes = (size_t) (static_cast<const char*> (zero) - bytes);

    if (! isValidUtf8 (bytes, numBytes))
        return false;

    text = juce::String::fromUTF8 (bytes, (int) numBytes);
    return true;
}

double numberFromText (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;

    // The sign is kept apart and applied after strtod, so strtod only ever sees an unsigned
    // number; "-0" gives negative zero.
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    const auto lower = [] (juce::juce_wchar c) { return juce::CharacterFunctions::toLowerCase (c); };

    if (lower (p[0]) == 'n' && lower (p[1]) == 'a' && lower (p[2]) == 'n')
        return std::numeric_limits<double>::quiet_NaN();

    if (lower (p[0]) == 'i' && lower (p[1]) == 'n' && lower (p[2]) == 'f')
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    // The number's own characters, handed to strtod in the "C" locale, which copes with any
    // length of digits and exponent.
    std::string number;
    bool point = false, digits = false;

    // Only one point is taken: "1.2.3" reads as 1.2, and ".5" reads as 0.5 because it has digits.
    for (;; ++p)
    {
        if (p.isDigit())
            digits = true;
        else if (*p == '.' && ! point)
            point = true;
        else
            break;

        number += (char) *p;
    }

    if (! digits)
        return 0.0;

    if (*p == 'e' || *p == 'E')
    {
        auto exponent = p + 1;
        std::string exponentText = "e";

        if (*exponent == '-' || *exponent == '+')
            exponentText += (char) exponent.getAndAdvance();

        // An exponent with no digits is left out: "2e+" reads as 2.
        if (exponent.isDigit())
        {
            while (exponent.isDigit())
                exponentText += (char) exponent.getAndAdvance();

            number += exponentText;
        }
    }

    // The "C" locale object is made once, on first use, by a function-local static, and reused for
    // every later call.
    static const auto cLocale = ::newlocale (LC_ALL_MASK, "C", nullptr);
    const auto value = ::strtod_l (number.c_str(), nullptr, cLocale);
    return negative ? -value : value;
}

double numberOf (const juce::var& value)
{
    return value.isString() ? numberFromText (value.toString()) : (double) value;
}

} // namespace lkv
