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

} // namespace lkv
