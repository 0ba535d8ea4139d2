/*
 * Turns parameter values into display text and back, builds the value ranges, and assembles the
 * parameter layout. Each text function picks its unit and digits from the value as it will be
 * shown, and formats through numberText so the decimal point is always '.'. Each parser keeps only
 * number characters and looks for unit words. parseOrDefault wraps every float parser, so text
 * naming NaN or infinity, or a non-finite result, falls back to that parameter's default.
 * createParameterLayout pairs each float parameter with a range, a default, and a formatter and
 * parser through LayoutBuilder.
 */
#include "processor/ParameterLayout.h"

#include "processor/NumberText.h"
#include "processor/ReverbSettings.h"
#include "processor/TempoSync.h"

#include <cmath>

namespace
{
    const char* const numberCharacters = "0123456789.-";
    // The unsigned set drops '-', so "-200 Hz" reads as 200.
    const char* const unsignedNumberCharacters = "0123456789.";

    /** The framework's conversion of the kept characters to a double, then to float. */
    float readNumber (const juce::String& text, const char* allowedCharacters)
    {
        // Every other character is removed wherever it stands, so "-3.5 dB" becomes "-3.5" and
        // reads as -3.5.
        return (float) text.retainCharacters (allowedCharacters).getDoubleValue();
    }

    juce::String rounded (double value)
    {
        return numberText::integer (numberText::roundHalfEven (value));
    }

    bool containsWord (const juce::String& text, const char* word)
    {
        // This is a case-insensitive substring test, not a whole-word test: "1k" and "1 kHz" both
        // contain "k".
        return text.containsIgnoreCase (word);
    }

    // The texts below choose their unit and their digits from the value as it will be shown,
    // rounded: a value that a float round trip left at 999.99994 shows as "1.0 kHz", not as
    // "1000 Hz", and 9.96 s as "10 s", not as "10.0 s".

    /** The value with one decimal, unless that would read 10 or more. */
    juce::String oneDecimalBelowTen (float value)
    {
        const auto text = numberText::fixed (value, 1);
        // 9.94 gives "9.9"; 9.96 formats as "10.0", which is not below 10, so it shows "10".
        return text.getDoubleValue() < 10.0 ? text : rounded (value);
    }
}

//==============================================================================
juce::String secondsText (float value, int)
{
    return oneDecimalBelowTen (value) + " s";
}

juce::String msText (float value, int)
{
    // Halves round to even, so 12.5 shows "12 ms".
    return rounded (value) + " ms";
}

juce::String percentText (float value, int)
{
    // 0.25 shows "25 %"; 0.125 gives 12.5, which rounds to even and shows "12 %".
    return rounded ((double) value * 100.0) + " %";
}

juce::String frequencyText (float value, int)
{
    // The unit follows the rounded value: 999.4 shows "999 Hz", 999.6 rounds to 1000 and shows
    // "1.0 kHz", and 1500 shows "1.5 kHz".
    if (numberText::roundHalfEven (value) < 1000.0)
        return rounded (value) + " Hz";

    return numberText::fixed ((double) value / 1000.0, 1) + " kHz";
}

juce::String gainText (float value, int)
{
    // The sign follows the digits shown: "+0.1 dB", "0.0 dB" (never "-0.0 dB"), "-3.0 dB".
    const auto digits = numberText::fixed (value, 1);
    // -0.04 formats as "-0.0", which reads back as negative zero and compares equal to 0.0 below.
    const auto shown = digits.getDoubleValue();

    if (shown == 0.0)
        return "0.0 dB";

    // Positive values get an explicit '+'; negative ones already carry '-' in the digits.
    return juce::String (shown > 0.0 ? "+" : "") + digits + " dB";
}

juce::String twoDecimalsText (float value, int)
{
    return numberText::fixed (value, 2);
}

juce::String dbText (float value, int)
{
    return rounded (value) + " dB";
}

juce::String ratioText (float value, int)
{
    // Below 10 there is one decimal, so 4 shows "4.0 : 1"; from 10 up there are six significant
    // digits without trailing zeros, so 20 shows "20 : 1" and 12.5 shows "12.5 : 1".
    const auto number = value < 10.0f ? numberText::fixed (value, 1)
                                      : numberText::general (value);
    return number + " : 1";
}

juce::String attackMsText (float value, int)
{
    return oneDecimalBelowTen (value) + " ms";
}

juce::String msOrSecondsText (float value, int)
{
    if (numberText::roundHalfEven (value) < 1000.0)
        return rounded (value) + " ms";

    // 1500 shows "1.50 s"; 999.6 rounds to 1000 and so also takes this branch, showing "1.00 s".
    return numberText::fixed ((double) value / 1000.0, 2) + " s";
}

juce::String curveText (float value, int)
{
    // The sign picks the word and the magnitude the percent: -0.25 gives "Late 25 %", and 0.004
    // rounds to 0 and gives "Even".
    const auto amount = numberText::roundHalfEven (std::abs ((double) value) * 100.0);

    if (amount == 0.0)
        return "Even";

    return juce::String (value > 0.0f ? "Early " : "Late ") + numberText::integer (amount) + " %";
}

juce::String duckLowCutText (float value, int maximumLength)
{
    // The range starts at 20, so its bottom and anything up to 20.5 reads "Off";
    // duckLowCutFromText maps "off" back to 20.
    return value <= 20.5f ? juce::String ("Off") : frequencyText (value, maximumLength);
}

juce::String duckHighCutText (float value, int maximumLength)
{
    // The range ends at 20000, so its top reads "Off"; duckHighCutFromText maps "off" back to
    // 20000.
    return value >= 19999.5f ? juce::String ("Off") : frequencyText (value, maximumLength);
}

juce::String bassMonoText (float value, int maximumLength)
{
    // Values below 60 are the off region of makeBassMonoRange.
    return value < 60.0f ? juce::String ("Off") : frequencyText (value, maximumLength);
}

juce::String earlyText (float value, int)
{
    // The range bottom of -24 shows "Off"; earlyFromText and migrateToneParameters treat it the
    // same way.
    if (value <= -23.999f)
        return "Off";

    // Magnitudes under 0.05 show as 0.0, so neither "+0.0" nor "-0.0" appears; others round to a
    // tenth with halves away from zero, so 3.26 gives "+3.3 dB".
    const auto level = std::abs (value) < 0.05f ? 0.0 : std::round ((double) value * 10.0) / 10.0;
    return juce::String (level > 0.0 ? "+" : "") + numberText::fixed (level, 1) + " dB";
}

juce::String rateText::operator() (float value, int) const
{
    // The scale turns the parameter into Hz: with 2.25, 0.43 gives 0.9675, shown as "0.97 Hz"
    // because it is below 1, and 2 gives 4.5, shown as "4.5 Hz".
    const auto rate = scale * value;
    const auto twoDecimals = numberText::fixed (rate, 2);
    return (twoDecimals.getDoubleValue() < 1.0 ? twoDecimals : numberText::fixed (rate, 1)) + " Hz";
}

//==============================================================================
float percentFromText (const juce::String& text)
{
    // "35 %" reads as 0.35.
    return readNumber (text, numberCharacters) / 100.0f;
}

float numberFromText (const juce::String& text)
{
    return readNumber (text, numberCharacters);
}

float frequencyFromText (const juce::String& text)
{
    const auto number = readNumber (text, unsignedNumberCharacters);
    // "1.5 kHz" reads as 1500; a 'k' anywhere in the text multiplies by 1000.
    return containsWord (text, "k") ? number * 1000.0f : number;
}

float msOrSecondsFromText (const juce::String& text)
{
    const auto number = readNumber (text, unsignedNumberCharacters);

    // "ms" is checked first because it also contains "s": "500 ms" reads 500, "2 s" reads 2000,
    // and a bare number counts as ms.
    if (containsWord (text, "ms"))
        return number;

    return containsWord (text, "s") ? number * 1000.0f : number;
}

float curveFromText (const juce::String& text)
{
    const auto amount = readNumber (text, unsignedNumberCharacters) / 100.0f;
    // Either the word or a leading '-' makes the value late, since '-' is not among the kept
    // characters: "Late 25 %" and "-25" both read -0.25.
    const auto late = containsWord (text, "late") || text.trimStart().startsWithChar ('-');
    return late ? -amount : amount;
}

float duckLowCutFromText (const juce::String& text)
{
    return containsWord (text, "off") ? 20.0f : frequencyFromText (text);
}

float duckHighCutFromText (const juce::String& text)
{
    return containsWord (text, "off") ? 20000.0f : frequencyFromText (text);
}

float bassMonoFromText (const juce::String& text)
{
    if (containsWord (text, "off"))
        return 0.0f;

    const auto frequency = frequencyFromText (text);

    // These zones match the range's snap except below 60: any positive typed value under 60
    // becomes 60, so "20" reads 60, while the snap would give 0.
    if (frequency <= 0.0f)  return 0.0f;
    if (frequency < 60.0f)  return 60.0f;
    return std::min (frequency, 300.0f);
}

float earlyFromText (const juce::String& text)
{
    // Only the whole text "off" counts; it reads as -24, the range bottom that earlyText shows as
    // "Off".
    if (text.trim().equalsIgnoreCase ("off"))
        return -24.0f;

    return numberFromText (text);
}

float ratioFromText (const juce::String& text)
{
    // Reads only what precedes ':', because keeping the digits of all of "4.0 : 1" would give
    // "4.01".
    return numberFromText (text.upToFirstOccurrenceOf (":", false, false));
}

float rateFromText::operator() (const juce::String& text) const
{
    // This inverts rateText: "4.5 Hz" with scale 2.25 reads as 2.
    return frequencyFromText (text) / scale;
}

bool namesNonFiniteNumber (const juce::String& text)
{
    // Whole words only: "Info 5" holds the word "Info", not the number "inf", and reads 5.
    auto p = text.getCharPointer();

    // Splits the text into runs of letters and compares each run whole; text without letters
    // returns false.
    while (! p.isEmpty())
    {
        if (! juce::CharacterFunctions::isLetter (*p))
        {
            ++p;
            continue;
        }

        const auto start = p;

        while (! p.isEmpty() && juce::CharacterFunctions::isLetter (*p))
            ++p;

        const juce::String word (start, p);

        if (word.equalsIgnoreCase ("nan") || word.equalsIgnoreCase ("inf") || word.equalsIgnoreCase ("infinity"))
            return true;
    }

    return false;
}

float parseOrDefault (const std::function<float (const juce::String&)>& fromText,
                      const juce::String& text,
                      float defaultValue)
{
    // Such words yield the default directly, and a non-finite parser result does too, so neither
    // NaN nor infinity reaches the parameter.
    if (namesNonFiniteNumber (text))
        return defaultValue;

    const auto value = fromText (text);
    return std::isfinite (value) ? value : defaultValue;
}

//==============================================================================
juce::NormalisableRange<float> makeFrequencyRange (float start, float end)
{
    // Values outside the range (0 Hz typed into a frequency box, or NaN) map to its ends
    // rather than to a logarithm of zero.
    auto clampToRange = [] (float rangeStart, float rangeEnd, float value)
    {
        // !(value > start) also catches NaN, which fails every comparison.
        if (! (value > rangeStart))  return rangeStart;
        if (value > rangeEnd)        return rangeEnd;
        return value;
    };

    // clampToRange also serves as the snap function, so values from the host or from text are
    // clamped the same way.
    return { start, end,
             [] (float rangeStart, float rangeEnd, float proportion)
             {
                 // The mapping is logarithmic: for 20..20000, proportion 0.5 gives 20 * sqrt
                 // (1000) ≈ 632 Hz.
                 return rangeStart * std::exp2 (proportion * std::log2 (rangeEnd / rangeStart));
             },
             [clampToRange] (float rangeStart, float rangeEnd, float value)
             {
                 // The value is clamped before the logarithm, so 0 Hz maps to proportion 0 instead
                 // of to a logarithm of zero.
                 return std::log2 (clampToRange (rangeStart, rangeEnd, value) / rangeStart)
                          / std::log2 (rangeEnd / rangeStart);
             },
             clampToRange };
}

juce::NormalisableRange<float> makeBassMonoRange()
{
    // The lowest 6 % of travel is off (0 Hz); the rest spans 60..300 Hz as 60 * 5^((p - 0.06) /
    // 0.94), so p = 1 gives 300.
    static const float k = std::log2 (5.0f);

    return { 0.0f, 300.0f,
             [] (float, float, float proportion)
             {
                 if (! (proportion >= 0.06f))
                     return 0.0f;

                 return 60.0f * std::exp2 ((proportion - 0.06f) * k / 0.94f);
             },
             [] (float, float, float value)
             {
                 // Values below 60 are off and map to 0; 60 maps to 0.06 and 300 to 1, and min
                 // keeps rounding from passing 1.
                 if (! (value >= 60.0f))
                     return 0.0f;

                 return std::min (1.0f, std::log2 (value / 60.0f) * 0.94f / k + 0.06f);
             },
             [] (float, float, float value)
             {
                 // The snap sends values under 30 to off, raises 30..60 to 60, and caps values
                 // above 300 at 300.
                 if (! (value >= 30.0f))  return 0.0f;   // also NaN
                 if (value < 60.0f)       return 60.0f;
                 return std::min (value, 300.0f);
             } };
}

//==============================================================================
namespace
{
    using ToText = std::function<juce::String (float, int)>;
    using FromText = std::function<float (const juce::String&)>;

    juce::NormalisableRange<float> linear (float start, float end)
    {
        return { start, end };
    }

    juce::NormalisableRange<float> stepped (float start, float end, float interval)
    {
        return { start, end, interval };
    }

    juce::NormalisableRange<float> centred (float start, float end, float centre)
    {
        juce::NormalisableRange<float> range (start, end);
        // Skews the mapping so that the centre value sits halfway along the control.
        range.setSkewForCentre (centre);
        return range;
    }

    struct LayoutBuilder
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;

        void addFloat (const char* id, const char* name, juce::NormalisableRange<float> range,
                       float defaultValue, ToText toText, FromText fromText)
        {
            // The parser is wrapped so that unreadable or non-finite text resolves to this
            // parameter's own default value.
            auto attributes = juce::AudioParameterFloatAttributes()
                                  .withStringFromValueFunction (std::move (toText))
                                  .withValueFromStringFunction ([fromText = std::move (fromText), defaultValue] (const juce::String& text)
                                                                {
                                                                    return parseOrDefault (fromText, text, defaultValue);
                                                                });

            // Every parameter gets version 1 in its ParameterID.
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                                     std::move (range), defaultValue, attributes));
        }

        void addSwitch (const char* id, const char* name, bool defaultValue)
        {
            layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
        }

        void addChoice (const char* id, const char* name, const juce::StringArray& options, int defaultIndex)
        {
            layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, options, defaultIndex));
        }
    };
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Some defaults come from the reverb settings' defaults and others are written inline; the IDs
    // are the ones migrateLegacyParameters writes into older trees.
    const auto defaults = makeDefaultReverbSettings();
    const juce::StringArray slopes { "12 dB/oct", "24 dB/oct" };
    const juce::StringArray highCutSlopes { "12 dB/oct", "24 dB/oct", "Vintage" };

    LayoutBuilder b;

    b.addFloat ("decay", "Decay", centred (0.3f, 30.0f, 5.0f), 3.5f, secondsText, numberFromText);
    b.addFloat ("size", "Size", linear (0.0f, 1.0f), defaults.size, percentText, percentFromText);
    b.addFloat ("density", "Density", linear (0.0f, 1.0f), 0.9f, percentText, percentFromText);
    b.addFloat ("predelay", "Pre-delay", centred (0.0f, 500.0f, 80.0f), 35.0f, msText, numberFromText);
    b.addSwitch ("predelaysync", "Pre-delay Sync", false);
    b.addChoice ("predelaynote", "Pre-delay Note", noteNames(), 4);
    b.addFloat ("highs", "Highs", centred (0.02f, 1.5f, 0.25f), 0.35f, percentText, percentFromText);
    b.addFloat ("lows", "Lows", centred (0.25f, 3.0f, 1.0f), defaults.lows, percentText, percentFromText);
    b.addFloat ("highxover", "Highs Freq", centred (1000.0f, 20000.0f, 3000.0f), defaults.highCrossover, frequencyText, frequencyFromText);
    b.addFloat ("lowxover", "Lows Freq", centred (100.0f, 2000.0f, 250.0f), defaults.lowCrossover, frequencyText, frequencyFromText);
    b.addFloat ("lowcut", "Low Cut", makeFrequencyRange (20.0f, 20000.0f), 200.0f, frequencyText, frequencyFromText);
    b.addChoice ("lowcutslope", "Low Cut Slope", slopes, 0);
    b.addFloat ("highcut", "High Cut", makeFrequencyRange (20.0f, 20000.0f), 14000.0f, frequencyText, frequencyFromText);
    b.addChoice ("highcutslope", "High Cut Slope", highCutSlopes, 0);
    // The default is given as the position of an amount through the same converter that the
    // migration uses.
    b.addFloat ("mod", "Modulation", linear (0.0f, 1.0f), legacyModulationToPosition (0.55f), percentText, percentFromText);
    b.addFloat ("eqlowfreq", "EQ Low Freq", makeFrequencyRange (20.0f, 20000.0f), 200.0f, frequencyText, frequencyFromText);
    b.addFloat ("eqlowgain", "EQ Low Gain", stepped (-12.0f, 12.0f, 0.1f), 0.0f, gainText, numberFromText);
    b.addFloat ("eqmidfreq", "EQ Mid Freq", makeFrequencyRange (20.0f, 20000.0f), 1000.0f, frequencyText, frequencyFromText);
    b.addFloat ("eqmidgain", "EQ Mid Gain", stepped (-12.0f, 12.0f, 0.1f), 0.0f, gainText, numberFromText);
    b.addFloat ("eqmidq", "EQ Mid Q", centred (0.3f, 4.0f, 0.8f), 0.7f, twoDecimalsText, numberFromText);
    b.addFloat ("eqhighfreq", "EQ High Freq", makeFrequencyRange (20.0f, 20000.0f), 5000.0f, frequencyText, frequencyFromText);
    b.addFloat ("eqhighgain", "EQ High Gain", stepped (-12.0f, 12.0f, 0.1f), 0.0f, gainText, numberFromText);
    b.addSwitch ("lowcuton", "Low Cut On", true);
    b.addSwitch ("eqlowon", "EQ Low On", true);
    b.addSwitch ("eqmidon", "EQ Mid On", true);
    b.addSwitch ("eqhighon", "EQ High On", true);
    b.addSwitch ("highcuton", "High Cut On", true);
    b.addFloat ("eqtilt", "EQ Tilt", stepped (-12.0f, 12.0f, 0.1f), 0.0f, gainText, numberFromText);
    // Each rate uses the same scale for its text and its parser, so a shown Hz value reads back to
    // the same parameter value.
    b.addFloat ("modrate", "Mod Rate", centred (0.05f, 3.0f, 0.43f), 0.43f, rateText { 2.25f }, rateFromText { 2.25f });
    b.addFloat ("chorusrate", "Chorus Rate", centred (0.05f, 3.0f, 0.43f), 0.43f, rateText { 3.33f }, rateFromText { 3.33f });
    b.addFloat ("width", "Width", linear (0.0f, 1.0f), 1.0f, percentText, percentFromText);
    b.addFloat ("tame", "De-Ess", linear (0.0f, 1.0f), 0.0f, percentText, percentFromText);
    b.addFloat ("softstart", "Soft Start", linear (0.0f, 1.0f), 0.0f, percentText, percentFromText);
    b.addFloat ("distance", "Distance", linear (0.0f, 1.0f), 0.5f, percentText, percentFromText);
    // The default of 0 lies in the off region of makeBassMonoRange.
    b.addFloat ("bassmono", "Bass Mono", makeBassMonoRange(), 0.0f, bassMonoText, bassMonoFromText);
    b.addSwitch ("duckon", "Ducking On", false);
    b.addFloat ("ducking", "Ducking", linear (0.0f, 1.0f), 0.5f, percentText, percentFromText);
    b.addFloat ("duckhold", "Ducking Hold", centred (0.0f, 1000.0f, 200.0f), defaults.duckHoldMs, msOrSecondsText, msOrSecondsFromText);
    b.addFloat ("duckswell", "Ducking Swell", centred (50.0f, 4000.0f, 700.0f), defaults.duckSwellMs, msOrSecondsText, msOrSecondsFromText);
    b.addFloat ("duckcurve", "Ducking Curve", linear (-1.0f, 1.0f), defaults.duckCurveAmount, curveText, curveFromText);
    b.addSwitch ("duckholdsync", "Ducking Hold Sync", false);
    b.addChoice ("duckholdnote", "Ducking Hold Note", noteNames(), 4);
    b.addSwitch ("duckswellsync", "Ducking Swell Sync", false);
    b.addChoice ("duckswellnote", "Ducking Swell Note", duckSwellNoteNames(), 6);
    // Saved states store the choice index, so the order of options fixes their meaning.
    b.addChoice ("duckkey", "Ducking Trigger", { "Input", "Sidechain", "Tempo" }, 0);
    b.addChoice ("duckevery", "Ducking Every", duckEveryNoteNames(), 5);
    b.addChoice ("duckfrom", "Ducking Follows", { "Note End", "Note Start", "Level" }, 0);
    b.addFloat ("duckthresh", "Ducking Threshold", stepped (-48.0f, 0.0f, 0.5f), defaults.duckThresholdDb, dbText, numberFromText);
    b.addFloat ("duckratio", "Ducking Ratio", centred (1.0f, 20.0f, 4.0f), defaults.duckRatio, ratioText, ratioFromText);
    b.addFloat ("duckattack", "Ducking Attack", centred (0.1f, 200.0f, 10.0f), defaults.duckAttackMs, attackMsText, msOrSecondsFromText);
    b.addFloat ("duckrelease", "Ducking Release", centred (10.0f, 4000.0f, 300.0f), defaults.duckReleaseMs, msOrSecondsText, msOrSecondsFromText);
    b.addFloat ("duckrange", "Ducking Range", stepped (0.0f, 48.0f, 0.5f), defaults.duckRangeDb, dbText, numberFromText);
    b.addFloat ("ducklowcut", "Ducking Low Cut", centred (20.0f, 1000.0f, 150.0f), defaults.duckLowCutHz, duckLowCutText, duckLowCutFromText);
    b.addFloat ("duckhighcut", "Ducking High Cut", centred (1000.0f, 20000.0f, 5000.0f), defaults.duckHighCutHz, duckHighCutText, duckHighCutFromText);
    b.addFloat ("mix", "Mix", linear (0.0f, 1.0f), 0.32f, percentText, percentFromText);
    b.addSwitch ("freeze", "Freeze", false);
    b.addFloat ("cattack", "Attack", centred (0.0f, 1500.0f, 300.0f), 0.0f, msOrSecondsText, msOrSecondsFromText);
    // The range bottom of -24 is the off setting that earlyText, earlyFromText and
    // migrateToneParameters recognise.
    b.addFloat ("cearlydb", "Early", linear (-24.0f, 12.0f), gainToDb (0.5f), earlyText, earlyFromText);
    b.addFloat ("chorus", "Chorus", linear (0.0f, 1.0f), legacyChorusToPosition (0.6f), percentText, percentFromText);

    // The builder's layout is moved out; b is not used afterwards.
    return std::move (b.layout);
}
