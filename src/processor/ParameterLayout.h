#pragma once

#include "processor/ValueCurves.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The 59 host-automatable parameters, in the order the host sees them ("decay" first,
    "chorus" last). Built once per processor, before its value-tree state.
*/
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** A logarithmic range: the value doubles over equal steps of the control. */
juce::NormalisableRange<float> makeFrequencyRange (float start, float end);

/** The range of "bassmono": the bottom 6 % of the control is off (0 Hz), the rest sweeps
    60..300 Hz exponentially.
*/
juce::NormalisableRange<float> makeBassMonoRange();

//==============================================================================
// Value-to-text functions (the maximum length is ignored). Numbers are written with '.'
// whatever the process locale.
juce::String secondsText (float value, int maximumLength);
juce::String msText (float value, int maximumLength);
juce::String percentText (float value, int maximumLength);
juce::String frequencyText (float value, int maximumLength);
juce::String gainText (float value, int maximumLength);
juce::String twoDecimalsText (float value, int maximumLength);
juce::String dbText (float value, int maximumLength);
juce::String ratioText (float value, int maximumLength);
juce::String attackMsText (float value, int maximumLength);
juce::String msOrSecondsText (float value, int maximumLength);
juce::String curveText (float value, int maximumLength);
juce::String duckLowCutText (float value, int maximumLength);
juce::String duckHighCutText (float value, int maximumLength);
juce::String bassMonoText (float value, int maximumLength);
juce::String earlyText (float value, int maximumLength);

// Text-to-value functions. They keep only the characters that can form the number, so a
// unit typed after it is ignored ("250 ms", "2.5 kHz"). Each parameter of the layout also
// turns a text that names no finite number ("nan", "inf", a run of digits beyond the float
// range) into its default; see parseOrDefault.
float percentFromText (const juce::String& text);
float numberFromText (const juce::String& text);
float frequencyFromText (const juce::String& text);
float msOrSecondsFromText (const juce::String& text);
float curveFromText (const juce::String& text);
float duckLowCutFromText (const juce::String& text);
float duckHighCutFromText (const juce::String& text);
float bassMonoFromText (const juce::String& text);
float earlyFromText (const juce::String& text);

/** The ratio before a colon, so that the displayed "4.0 : 1" reads back as 4, not 4.01. */
float ratioFromText (const juce::String& text);

/** "modrate" and "chorusrate" store a rate that the display multiplies by the scale
    (2.25 for the modulation, 3.33 for the chorus).
*/
struct rateText
{
    float scale = 1.0f;
    juce::String operator() (float value, int maximumLength) const;
};

struct rateFromText
{
    float scale = 1.0f;
    float operator() (const juce::String& text) const;
};

/** True when the text spells a number that is not finite: a word "nan", "inf" or "infinity"
    in any case ("-Infinity", "NaN %"), but not a word that merely contains one ("Info"). */
bool namesNonFiniteNumber (const juce::String& text);

/** Runs a text-to-value function, giving `defaultValue` instead of anything that is not a
    finite number.
*/
float parseOrDefault (const std::function<float (const juce::String&)>& fromText,
                      const juce::String& text,
                      float defaultValue);
