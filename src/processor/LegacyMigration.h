#pragma once

#include "processor/ReverbSettings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <utility>

/** Conversion of states and presets written by older releases, whose parameters had other IDs:
    a reverb model choice, a space type, tone and damping controls, and linear early, chorus and
    modulation amounts. The factory bank builds its older table presets with the same converters.
*/

//==============================================================================
// PARAM children ({"id", "value"}) of a state or preset tree. None of these record undo.
// Only PARAM children carry parameters: another element with an "id" is carried along as it
// is, never read, replaced or removed here. (The preset text keeps such elements apart from
// the parameters and writes them after them, so a tree and its stored copy would otherwise
// convert differently.)

/** Whether the child is a PARAM child whose "id" is exactly the ID. */
bool isParameterChild (const juce::ValueTree& child, const juce::String& id);

/** The first PARAM child whose "id" is exactly the ID; invalid when there is none. */
juce::ValueTree findParameterChild (const juce::ValueTree& tree, const juce::String& id);
bool hasParameterChild (const juce::ValueTree& tree, const juce::String& id);

/** The child's "value" as a number (0 when it has none or holds no finite number), or the
    fallback when no child has the ID. */
float getParameterChildValue (const juce::ValueTree& tree, const juce::String& id, float fallback);

/** Appends a new PARAM child; callers make sure that none with the ID exists. */
void setParameterChildValue (juce::ValueTree& tree, const juce::String& id, float value);

/** Removes every PARAM child with the ID, then appends a new one (which therefore stands last
    and alone). */
void updateParameterChildValue (juce::ValueTree& tree, const juce::String& id, float value);

/** Removes every PARAM child with the ID. A tree may hold several (a hand-edited state or preset);
    were only the first removed, the next would be read and converted again on the next load,
    so that every save and reload would move the settings further. */
void removeParameterChild (juce::ValueTree& tree, const juce::String& id);

//==============================================================================
/** The legacy reverb models 1 to 3; 0, 4 and anything else take the neutral row. */
float legacyModelEarlyAmount (int model);
float legacyModelChorusAmount (int model);
float legacyModelSpaceCurve (int model);
float legacyModelTone (int model);

/** (early amount, chorus position) of a legacy model. */
std::pair<float, float> legacyModelChorusEarly (int model);

/** 0.3^-t below 0, else 3^t, with t clamped into -1..1. */
float tonePower (float tone);

struct LegacyToneFilters
{
    float highs;     // the "highs" parameter value
    float lowcut;    // Hz
    float highcut;   // Hz
    float highxover; // Hz
};

/** The filters an older tone control (-1..1) stands for, given the other settings. */
LegacyToneFilters legacyToneToFilters (const ReverbSettings& settings, float tone);

/** The "size" that an older size and space scale (both 0..1) stand for. */
float legacySpaceToSize (float size, float space);

/** The "highs" value whose decay at 8 kHz matches an older damping control (0..1). */
float solveLegacyHighs (const ReverbSettings& settings, float damping, float tone);

//==============================================================================
void migrateSpaceTypeParameter (juce::ValueTree& tree);
void migrateModelParameter (juce::ValueTree& tree);
void migrateModulationParameters (juce::ValueTree& tree);
void migrateEarlyParameter (juce::ValueTree& tree);
void migrateSpaceParameter (juce::ValueTree& tree);
void migrateToneParameters (juce::ValueTree& tree);

/** Rewrites a loaded state or preset tree into the current parameter IDs, in place. A tree
    saved by this version passes unchanged. */
void migrateLegacyParameters (juce::ValueTree& tree);
