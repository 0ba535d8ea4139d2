#pragma once

#include <juce_core/juce_core.h>

namespace lkv
{

/** The one JSON writer of presets, packs and settings text.

    Strings are written as plain UTF-8: only the double quote, the backslash and the control
    characters below U+0020 are escaped (backspace, tab, line feed, form feed and carriage
    return by their short escapes, the others as \u00xx with lower-case hex digits). Numbers
    never depend on the process locale.
*/
namespace json
{
    enum class Layout
    {
        singleLine, ///< "[a, b]" and "{"k": v, "k2": v2}" on one line
        multiLine   ///< one member or element per line, indented by two spaces a level
    };

    /** A text as a JSON string literal, quotes included. */
    juce::String quote (const juce::String& text);

    /** A floating value: at most 15 significant digits, an integral value keeps one decimal
        ("1.0"), exponents where the value needs them ("1e+20"), non-finite values as null. */
    juce::String formatDouble (double value);

    /** A whole value: strings, integers, floating values, booleans, null, arrays and objects.
        Values JSON cannot hold (methods, binary data, undefined) are written as null.
        In the multi-line layout lines are separated by lineBreak and the text does not end
        in one. */
    juce::String write (const juce::var& value, Layout layout, const juce::String& lineBreak = "\r\n");
}

} // namespace lkv
