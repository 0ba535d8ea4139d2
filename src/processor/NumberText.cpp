/*
 * Formats doubles through std::to_chars, which ignores the locale, and rounds them to whole
 * numbers; each formatter returns an empty string when to_chars reports an error.
 */
#include "processor/NumberText.h"

#include <charconv>
#include <cmath>

namespace numberText
{

namespace
{
    constexpr int bufferSize = 512;   // enough for any double in fixed notation with 20 decimals

    template <typename... Args>
    juce::String toChars (double value, Args... formatArguments)
    {
        char buffer[bufferSize];
        const auto result = std::to_chars (buffer, buffer + bufferSize, value, formatArguments...);

        if (result.ec != std::errc())
            return {};

        return juce::String (buffer, (size_t) (result.ptr - buffer));
    }
}

juce::String fixed (double value, int decimals)
{
    return toChars (value, std::chars_format::fixed, juce::jlimit (0, 20, decimals));
}

juce::String general (double value)
{
    return toChars (value, std::chars_format::general, 6);
}

juce::String roundTrip (double value)
{
    return toChars (value);
}

double roundHalfEven (double value)
{
    // Adding 1.5 * 2^52 leaves no fraction bits, so the default round-to-nearest-even mode does
    // the rounding: 2.5 gives 2, and 3.5 gives 4.
    constexpr double magic = 6755399441055744.0;   // 1.5 * 2^52

    if (! std::isfinite (value) || std::abs (value) >= 4503599627370496.0)   // already whole
        return value;

    return (value + magic) - magic;
}

juce::String integer (double wholeNumber)
{
    // Below 9e18 the int64 cast stays in range, and it turns -0.0 into 0, so no sign appears.
    if (std::isfinite (wholeNumber) && std::abs (wholeNumber) < 9.0e18)
        return juce::String ((juce::int64) wholeNumber);

    return fixed (wholeNumber, 0);
}

} // namespace numberText
