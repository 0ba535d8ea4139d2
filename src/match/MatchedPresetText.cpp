/*
 * Turns matched reverb settings into preset text. A table built once pairs each preset parameter
 * ID with a captureless function that reads or derives its value from ReverbSettings.
 * writeMatchedPresetJson walks that table in order, formats each finite value with
 * formatMatchNumber, escapes the preset name and joins the rows into one JSON object.
 */
#include "match/MatchedPresetText.h"

#include <charconv>
#include <cmath>

namespace
{
// Any value above 0.5 reads as on; 0.5 itself and below give 0.
double flag (float value) noexcept { return value > 0.5f ? 1.0 : 0.0; }

// Vintage outranks steep: vintage 0.7 gives 2 whatever steep is, vintage 0.3 with steep 0.9 gives
// 1, and both at or below 0.5 give 0.
double highCutSlope (const ReverbSettings& s) noexcept
{
    if (s.highCutVintage > 0.5f)
        return 2.0;

    return s.highCutSteep > 0.5f ? 1.0 : 0.0;
}
} // namespace

const std::vector<MatchParameter>& getMatchParameterTable()
{
    using S = const ReverbSettings&;

    // A function-local static, built on the first call (thread-safe since C++11) and shared by
    // every later call. The lambdas capture nothing, so each converts to the plain function
    // pointer MatchParameter holds.
    static const std::vector<MatchParameter> table {
        { "decay",        [] (S s) -> double { return s.decay; } },
        { "size",         [] (S s) -> double { return s.size; } },
        { "density",      [] (S s) -> double { return s.density; } },
        { "predelay",     [] (S s) -> double { return s.predelayMs; } },
        { "predelaysync", [] (S) -> double { return 0.0; } },
        { "highs",        [] (S s) -> double { return s.highs; } },
        { "highxover",    [] (S s) -> double { return s.highCrossover; } },
        { "lows",         [] (S s) -> double { return s.lows; } },
        { "lowxover",     [] (S s) -> double { return s.lowCrossover; } },
        { "lowcut",       [] (S s) -> double { return s.lowCutHz; } },
        { "lowcutslope",  [] (S s) -> double { return flag (s.lowCutSteep); } },
        { "highcut",      [] (S s) -> double { return s.highCutHz; } },
        { "highcutslope", [] (S s) -> double { return highCutSlope (s); } },
        { "eqlowfreq",    [] (S s) -> double { return s.eqLowFreq; } },
        { "eqlowgain",    [] (S s) -> double { return s.eqLowGain; } },
        { "eqmidfreq",    [] (S s) -> double { return s.eqMidFreq; } },
        { "eqmidgain",    [] (S s) -> double { return s.eqMidGain; } },
        { "eqmidq",       [] (S s) -> double { return s.eqMidQ; } },
        { "eqhighfreq",   [] (S s) -> double { return s.eqHighFreq; } },
        { "eqhighgain",   [] (S s) -> double { return s.eqHighGain; } },
        { "eqtilt",       [] (S s) -> double { return s.eqTilt; } },
        { "lowcuton",     [] (S s) -> double { return flag (s.lowCutOn); } },
        { "eqlowon",      [] (S) -> double { return 1.0; } },
        { "eqmidon",      [] (S) -> double { return 1.0; } },
        { "eqhighon",     [] (S) -> double { return 1.0; } },
        { "highcuton",    [] (S s) -> double { return flag (s.highCutOn); } },
        { "mod",          [] (S s) -> double { return s.modulation; } },
        { "modrate",      [] (S s) -> double { return s.modRate; } },
        { "chorusrate",   [] (S s) -> double { return s.chorusRate; } },
        { "width",        [] (S s) -> double { return s.width; } },
        { "bassmono",     [] (S s) -> double { return s.bassMonoHz; } },
        { "tame",         [] (S s) -> double { return s.tame; } },
        { "distance",     [] (S s) -> double { return s.distance; } },
        { "softstart",    [] (S s) -> double { return s.softStart; } },
        { "cattack",      [] (S s) -> double { return (double) s.attackSeconds * 1000.0; } },
        { "cearlydb",     [] (S s) -> double { return gainToDb (s.earlyGain); } },
        { "chorus",       [] (S s) -> double { return s.chorus; } },
        { "duckon",       [] (S) -> double { return 0.0; } },
        { "freeze",       [] (S) -> double { return 0.0; } },
        { "mix",          [] (S s) -> double { return s.mix; } },
    };

    return table;
}

std::string formatMatchNumber (double value)
{
    if (! std::isfinite (value))
        return "0";

    // std::to_chars with a precision formats exactly as printf's "%.6g" in the "C" locale, but
    // never looks at the process locale.
    char buffer[32];
    // General format with six significant digits switches to an exponent once the exponent reaches
    // the precision, so 1234567.0 gives "1.23457e+06". Thirty-two bytes hold any such form, even
    // "-1.79769e+308".
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 6);
    return std::string (buffer, result.ptr);
}

std::string writeMatchedPresetJson (const ReverbSettings& settings, const std::string& presetNameUtf8)
{
    std::string escapedName;

    // Bytes are copied one at a time. Every byte of a multi-byte UTF-8 character is 0x80 or above,
    // so it never matches a quote or backslash and passes through intact.
    for (const auto c : presetNameUtf8)
    {
        if (c == '"' || c == '\\')
            escapedName += '\\';

        escapedName += c;
    }

    // Rows are gathered first so that the comma rule below knows which rows survived; a dropped
    // last parameter must not leave a trailing comma before the closing brace.
    std::vector<std::string> rows;

    for (const auto& parameter : getMatchParameterTable())
    {
        const auto value = parameter.get (settings);

        if (std::isfinite (value))
            rows.push_back (std::string ("    \"") + parameter.id + "\": " + formatMatchNumber (value));
    }

    std::string text = "{\n"
                       "  \"plugin\": \"Quarna\",\n"
                       "  \"name\": \"" + escapedName + "\",\n"
                       "  \"version\": 2,\n"
                       "  \"parameters\": {\n";

    for (size_t i = 0; i < rows.size(); ++i)
        text += rows[i] + (i + 1 < rows.size() ? ",\n" : "\n");

    text += "  }\n"
            "}\n";
    return text;
}
