#pragma once

#include <juce_core/juce_core.h>

/** Number-to-text conversions that always write '.' as the decimal point.

    juce::String (double, decimals) formats through a std::ostream that takes the process's
    global C++ locale, so a host that switches to a comma locale would change every displayed
    value and every number written to a file. These helpers use std::to_chars, which never
    looks at a locale, and otherwise give the same digits as the framework in the "C" locale.
*/
namespace numberText
{
    /** The value with exactly `decimals` digits after the point (as printf "%.*f"). */
    juce::String fixed (double value, int decimals);

    /** The framework's general form, as printf "%g" with six significant digits. */
    juce::String general (double value);

    /** The shortest text that reads back to exactly the same double. */
    juce::String roundTrip (double value);

    /** Rounds to the nearest integer, halves to even (adds and subtracts 1.5 * 2^52). */
    double roundHalfEven (double value);

    /** A whole number as text, without a sign for negative zero. */
    juce::String integer (double wholeNumber);
}
