#pragma once

#include <juce_core/juce_core.h>

namespace lkv
{

/** Whether the bytes are well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates,
    nothing above U+10FFFF and no sequence cut off at the end. */
bool isValidUtf8 (const void* data, size_t numBytes);

/** Turns bytes from outside (a file, an archive entry) into text without ever reading past
    them. Text with a UTF-16 byte-order mark is converted from UTF-16; otherwise a UTF-8
    byte-order mark is skipped, the text ends at its first zero byte, and what comes before
    must be well-formed UTF-8. Returns false and leaves the text empty when it is not. */
bool textFromBytes (const void* data, size_t numBytes, juce::String& text);

/** Reads a number from text from outside as the framework's conversion of text to a double
    does (leading white space, a sign, digits with one decimal point, an exponent, "nan" and
    "inf" in any case; whatever follows is ignored; no number reads as 0), without its
    failure on long exponents (whose digits overflow an int inside it) and without the
    process locale. Exponents beyond the double range give infinity or zero. */
double numberFromText (const juce::String& text);

/** A property's value as a number: text through numberFromText, anything else through the
    framework's own conversion. */
double numberOf (const juce::var& value);

} // namespace lkv
