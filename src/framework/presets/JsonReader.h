#pragma once

#include <juce_core/juce_core.h>

namespace lkv
{

namespace json
{
    /** Arrays and objects nested deeper than this are refused. */
    constexpr int maxNestingDepth = 64;

    /** Parses a whole JSON text (RFC 8259): one value with nothing but white space around it.

        Meant for text from outside (preset files, pack entries, the clipboard): the nesting
        depth is capped, every read stays inside the text, and numbers are read without the
        process locale. Integers become int when they fit, else int64, else double; numbers
        beyond the double range become infinities (or zero for tiny ones). Objects keep their
        member order; a repeated name keeps its first place and its last value; members with
        an empty name are skipped. A string holding U+0000 is refused.

        On failure the result is void and the returned Result holds a short reason. */
    juce::Result parse (const juce::String& text, juce::var& result, int maxDepth = maxNestingDepth);
}

} // namespace lkv
