/*
 * Upgrades parameter trees saved by older releases to the current parameter IDs by editing their
 * PARAM children in place. Helpers find, read, append, replace and remove those children, and
 * converters turn legacy model, tone, space and damping settings into current values.
 * migrateLegacyParameters first fills switches and defaults that the tree lacks, then runs the
 * migrate steps in a fixed order. The model step writes the intermediate IDs cspace, cearly,
 * chorus and ctone, which later steps consume and remove. Most steps keep a value already stored
 * under a new ID and drop the old ID either way.
 */
#include "processor/LegacyMigration.h"

#include "processor/ValueCurves.h"
#include "framework/presets/UntrustedText.h"
#include "engine/DisplayFunctions.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Only children of this type count as parameters; every helper below leaves other children
    // with an "id" untouched.
    const juce::Identifier paramType ("PARAM");
    const juce::Identifier idProperty ("id");
    const juce::Identifier valueProperty ("value");

    // Keeps converter inputs inside 0..1, so out-of-range stored values act as the nearer end.
    float clamp01 (float x) { return juce::jlimit (0.0f, 1.0f, x); }

    // Older parameters that no longer exist at all.
    const char* const removedParameters[] = { "cbloom", "cdiffusion", "smooth", "smoothfocus" };
}

//==============================================================================
bool isParameterChild (const juce::ValueTree& child, const juce::String& id)
{
    // Both the type and an exact, case-sensitive id match are required.
    return child.hasType (paramType) && child.getProperty (idProperty).toString() == id;
}

juce::ValueTree findParameterChild (const juce::ValueTree& tree, const juce::String& id)
{
    // A linear scan over direct children only; with duplicate IDs the earliest one wins.
    for (const auto& child : tree)
        if (isParameterChild (child, id))
            return child;

    return {};
}

bool hasParameterChild (const juce::ValueTree& tree, const juce::String& id)
{
    return findParameterChild (tree, id).isValid();
}

float getParameterChildValue (const juce::ValueTree& tree, const juce::String& id, float fallback)
{
    const auto child = findParameterChild (tree, id);

    // An absent child gives the fallback, but a present child whose value is not finite gives 0,
    // not the fallback.
    if (! child.isValid())
        return fallback;

    const auto value = (float) lkv::numberOf (child.getProperty (valueProperty));
    return std::isfinite (value) ? value : 0.0f;
}

void setParameterChildValue (juce::ValueTree& tree, const juce::String& id, float value)
{
    // Appends without checking for an existing child, so calling it when the ID is present leaves
    // two, and the finders keep reading the older one.
    juce::ValueTree child (paramType);
    child.setProperty (idProperty, id, nullptr);
    child.setProperty (valueProperty, (double) value, nullptr);
    tree.appendChild (child, nullptr);
}

void updateParameterChildValue (juce::ValueTree& tree, const juce::String& id, float value)
{
    // Removing first leaves exactly one child for the ID, placed last.
    removeParameterChild (tree, id);
    setParameterChildValue (tree, id, value);
}

void removeParameterChild (juce::ValueTree& tree, const juce::String& id)
{
    // Walks from the end so that removing a child does not shift the indices still to be visited.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (isParameterChild (tree.getChild (i), id))
            tree.removeChild (i, nullptr);
}

//==============================================================================
float legacyModelEarlyAmount (int model)
{
    // Model 0 and any value outside 1..3 take the default row; migrateModelParameter never calls
    // these with 4.
    switch (model)
    {
        case 1:  return 0.2f;
        case 2:  return 0.9f;
        case 3:  return 0.0f;
        default: return 0.5f;
    }
}

float legacyModelChorusAmount (int model)
{
    switch (model)
    {
        case 1:  return 0.5f * std::pow (0.6f, 0.7692308f);
        case 2:  return 0.5f * std::pow (1.4f, 0.7692308f);
        case 3:  return 1.0f;
        default: return 0.5f;
    }
}

float legacyModelSpaceCurve (int model)
{
    switch (model)
    {
        case 1:  return std::log (2.6f) / std::log (4.0f);
        case 2:  return std::log (2.2f) / std::log (4.0f);
        case 3:  return 1.0f;
        default: return 0.5f;
    }
}

float legacyModelTone (int model)
{
    switch (model)
    {
        case 1:  return -1.0f;
        case 2:  return 1.0f;
        case 3:  return std::log (0.8f) / std::log (3.0f);
        default: return 0.0f;
    }
}

std::pair<float, float> legacyModelChorusEarly (int model)
{
    // The early amount stays linear, while the chorus amount becomes a position through
    // legacyChorusToPosition; model 0 gives (0.5, the position of 0.5).
    return { legacyModelEarlyAmount (model), legacyChorusToPosition (legacyModelChorusAmount (model)) };
}

float tonePower (float tone)
{
    const auto t = juce::jlimit (-1.0f, 1.0f, tone);
    // Continuous at 0, where both branches give 1: t = -1 gives 0.3, t = 0.5 gives about 1.73, and
    // t = 1 gives 3.
    return t < 0.0f ? std::pow (0.3f, -t) : std::pow (3.0f, t);
}

LegacyToneFilters legacyToneToFilters (const ReverbSettings& settings, float tone)
{
    const auto t = juce::jlimit (-1.0f, 1.0f, tone);
    const auto b = tonePower (t);

    LegacyToneFilters filters;
    // The tone raises the low cut only above 0.3 and never lowers an existing one: t = 1 gives max
    // (350, lowCutHz), and t = 0.65 gives 175 Hz before the max.
    filters.lowcut = std::max (350.0f * clamp01 ((t - 0.3f) / 0.7f), settings.lowCutHz);
    // This mirrors the low cut for the high cut below -0.3: t = -1 gives min (4500, highCutHz),
    // and t of -0.3 or more gives 20000, which keeps any lower setting.
    filters.highcut = std::min (20000.0f * std::pow (0.225f, clamp01 ((-t - 0.3f) / 0.7f)), settings.highCutHz);
    // A brighter tone scales the highs up: t = 1 multiplies them by 3^0.7 ≈ 2.16, with both the
    // input and the result held in 0.02..1.
    filters.highs = juce::jlimit (0.02f, 1.0f, std::pow (b, 0.7f) * juce::jlimit (0.02f, 1.0f, settings.highs));
    // Only an exact zero keeps the current crossover; t = 1 gives 3000 * 3^0.3 ≈ 4171 Hz, and t =
    // -1 gives about 2090 Hz.
    filters.highxover = t == 0.0f ? settings.highCrossover
                                  : juce::jlimit (2000.0f, 5000.0f, 3000.0f * std::pow (b, 0.3f));
    return filters;
}

float legacySpaceToSize (float size, float space)
{
    // Size 0 and space 0 give log (1) = 0; size 1 and space 1 give exactly 1; size 1 and space 0
    // give about 0.46.
    return std::log (std::pow (4.0f, clamp01 (space)) * (0.3f + 0.7f * clamp01 (size)) * 0.5f / 0.15f)
         / std::log (13.333333f);
}

float solveLegacyHighs (const ReverbSettings& settings, float damping, float tone)
{
    // The mean line length turns dB lost per pass through the damping filter into dB per second.
    const auto lineMs = meanLineLengthMs (settings);
    // At tone 0, damping 0 puts the cutoff at 20000 Hz and damping 1 at 1200 Hz; the tone then
    // scales it, and the result is held in 400..21600 Hz.
    const auto cutoff = juce::jlimit (400.0f, 21600.0f, tonePower (tone) * 20000.0f * std::pow (0.06f, clamp01 (damping)));
    const auto ratio = 8000.0f / cutoff;
    // This is the loss of a first-order lowpass at 8 kHz: a 20000 Hz cutoff gives ratio 0.4 and 10
    // * log10 (1.16) ≈ 0.64 dB per pass.
    const auto lossPerPassDb = 10.0f * std::log10 (1.0f + ratio * ratio);
    // Adds that loss rate to the whole reverb's 60 dB-per-decay rate and inverts the sum, giving
    // the 8 kHz decay time in seconds; decay is held at 0.1 s or more so the division stays
    // finite.
    const auto target = 60.0f / (lossPerPassDb * 1000.0f / lineMs + 60.0f / std::max (settings.decay, 0.1f));

    auto copy = settings;
    float lo = 0.02f, hi = 1.0f;

    // Forty halvings of 0.02..1. The search raises highs while the 8 kHz decay is at or below the
    // target, so it settles on the match when that decay grows with highs, and at an end of the
    // interval when the target lies beyond it.
    for (int i = 0; i < 40; ++i)
    {
        const auto mid = (lo + hi) * 0.5f;
        copy.highs = mid;

        if (decayTimeAtFrequency (copy, 8000.0f) <= target)
            lo = mid;
        else
            hi = mid;
    }

    return (lo + hi) * 0.5f;
}

//==============================================================================
void migrateSpaceTypeParameter (juce::ValueTree& tree)
{
    if (! hasParameterChild (tree, "spacetype"))
        return;

    const auto type = std::nearbyint (getParameterChildValue (tree, "spacetype", 0.0f)); // halves to even
    // Type 1 maps to distance 0, type 2 to 1, and any other type to 0.5; 1.5 and 2.5 both round to
    // 2 and so give 1.
    const auto distance = type == 1.0f ? 0.0f : (type == 2.0f ? 1.0f : 0.5f);

    // A stored distance wins over the converted one; the old ID goes either way.
    if (! hasParameterChild (tree, "distance"))
        setParameterChildValue (tree, "distance", distance);

    removeParameterChild (tree, "spacetype");
}

void migrateModelParameter (juce::ValueTree& tree)
{
    if (! hasParameterChild (tree, "type"))
        return;

    // The value is truncated, then clamped: 2.9 gives model 2, -3 gives 0, and 7 gives 4.
    const auto model = (int) juce::jlimit (0.0f, 4.0f, std::trunc (getParameterChildValue (tree, "type", 0.0f)));

    // Model 4 writes nothing and leaves whatever cspace, cearly, chorus and ctone the tree already
    // holds.
    if (model != 4)
    {
        const auto [early, chorus] = legacyModelChorusEarly (model);
        // These are written under the intermediate IDs that migrateSpaceParameter,
        // migrateEarlyParameter and migrateToneParameters consume, so this step must run before
        // them.
        updateParameterChildValue (tree, "cspace", legacyModelSpaceCurve (model));
        updateParameterChildValue (tree, "cearly", early);
        updateParameterChildValue (tree, "chorus", chorus);
        // Only the model's chorus position remains; a stored linear cchorus amount is discarded.
        removeParameterChild (tree, "cchorus");
        updateParameterChildValue (tree, "ctone", legacyModelTone (model));
    }

    removeParameterChild (tree, "type");
}

void migrateModulationParameters (juce::ValueTree& tree)
{
    // In both pairs, a value already under the new ID wins and the old ID is removed either way,
    // so a second run changes nothing.
    if (hasParameterChild (tree, "modulation"))
    {
        if (! hasParameterChild (tree, "mod"))
            setParameterChildValue (tree, "mod", legacyModulationToPosition (getParameterChildValue (tree, "modulation", 0.0f)));

        removeParameterChild (tree, "modulation");
    }

    if (hasParameterChild (tree, "cchorus"))
    {
        if (! hasParameterChild (tree, "chorus"))
            setParameterChildValue (tree, "chorus", legacyChorusToPosition (getParameterChildValue (tree, "cchorus", 0.0f)));

        removeParameterChild (tree, "cchorus");
    }
}

void migrateEarlyParameter (juce::ValueTree& tree)
{
    if (! hasParameterChild (tree, "cearly"))
        return;

    // Converts the linear amount, including one that migrateModelParameter has just written.
    if (! hasParameterChild (tree, "cearlydb"))
        setParameterChildValue (tree, "cearlydb", gainToDb (getParameterChildValue (tree, "cearly", 0.0f)));

    removeParameterChild (tree, "cearly");
}

void migrateSpaceParameter (juce::ValueTree& tree)
{
    if (! hasParameterChild (tree, "cspace"))
        return;

    // A missing size counts as 0.8 before the space scale is folded into it.
    const auto size = getParameterChildValue (tree, "size", 0.8f);
    updateParameterChildValue (tree, "size", legacySpaceToSize (size, getParameterChildValue (tree, "cspace", 0.0f)));
    removeParameterChild (tree, "cspace");
}

void migrateToneParameters (juce::ValueTree& tree)
{
    // Damping converts only when there is no highs child; when both exist, highs is kept and the
    // damping child is left in place.
    const bool useDamping = hasParameterChild (tree, "damping") && ! hasParameterChild (tree, "highs");
    const bool hasTone = hasParameterChild (tree, "ctone");

    if (! useDamping && ! hasTone)
        return;

    // Rebuilds the reverb settings from the tree, with defaults for missing IDs, so the tone and
    // damping conversions work against the stored decay, size and filters.
    auto settings = makeDefaultReverbSettings();
    settings.kind = 4;
    settings.decay = getParameterChildValue (tree, "decay", settings.decay);
    settings.size = getParameterChildValue (tree, "size", settings.size);
    settings.highs = getParameterChildValue (tree, "highs", settings.highs);
    settings.lows = getParameterChildValue (tree, "lows", settings.lows);
    settings.lowCutHz = getParameterChildValue (tree, "lowcut", settings.lowCutHz);
    settings.highCutHz = getParameterChildValue (tree, "highcut", settings.highCutHz);

    const auto earlyDb = getParameterChildValue (tree, "cearlydb", 0.0f);
    // An early level at or below -23.999 dB counts as off; otherwise 0 dB gives 0.5, and levels
    // are capped at +12 dB.
    settings.earlyGain = earlyDb <= -23.999f ? 0.0f : 0.5f * std::pow (10.0f, std::min (earlyDb, 12.0f) / 20.0f);
    settings.chorus = getParameterChildValue (tree, "chorus", settings.chorus);

    const auto tone = getParameterChildValue (tree, "ctone", 0.0f);
    const auto filters = legacyToneToFilters (settings, tone);
    // Set before the solve, so the damping match uses the crossover the tone produces.
    settings.highCrossover = filters.highxover;

    if (useDamping)
    {
        updateParameterChildValue (tree, "highs", solveLegacyHighs (settings, getParameterChildValue (tree, "damping", 0.0f), tone));
        removeParameterChild (tree, "damping");
    }

    if (hasTone)
    {
        updateParameterChildValue (tree, "highxover", filters.highxover);

        // When damping was converted, its solved highs stands and the tone's highs is dropped.
        if (! useDamping)
            updateParameterChildValue (tree, "highs", filters.highs);

        updateParameterChildValue (tree, "lowcut", filters.lowcut);
        updateParameterChildValue (tree, "highcut", filters.highcut);
        removeParameterChild (tree, "ctone");
    }
}

void migrateLegacyParameters (juce::ValueTree& tree)
{
    // Trees without these switches load with each of them on.
    for (auto* id : { "lowcuton", "eqlowon", "eqmidon", "eqhighon", "highcuton" })
        if (! hasParameterChild (tree, id))
            setParameterChildValue (tree, id, 1.0f);

    if (! hasParameterChild (tree, "lows"))
        setParameterChildValue (tree, "lows", 1.0f);

    if (! hasParameterChild (tree, "lowxover"))
        setParameterChildValue (tree, "lowxover", 250.0f);

    if (! hasParameterChild (tree, "duckon"))
    {
        // A ducking amount above 0.0005 turns ducking on; otherwise ducking is switched off and
        // the amount is reset to 0.5.
        if (getParameterChildValue (tree, "ducking", 0.0f) > 0.0005f)
        {
            setParameterChildValue (tree, "duckon", 1.0f);
        }
        else
        {
            setParameterChildValue (tree, "duckon", 0.0f);
            updateParameterChildValue (tree, "ducking", 0.5f);
        }
    }

    // The order matters: the model step writes cearly, cspace and ctone for the later steps, and
    // migrateToneParameters also reads the converted cearlydb, chorus and size.
    migrateSpaceTypeParameter (tree);
    migrateModelParameter (tree);
    migrateModulationParameters (tree);

    // The chorus rate starts from the stored mod rate, or from 0.43 when neither exists.
    if (! hasParameterChild (tree, "chorusrate"))
        setParameterChildValue (tree, "chorusrate", getParameterChildValue (tree, "modrate", 0.43f));

    migrateEarlyParameter (tree);

    // Removed after the earlier steps, so none of them reads a dropped ID.
    for (auto* id : removedParameters)
        removeParameterChild (tree, id);

    migrateSpaceParameter (tree);
    migrateToneParameters (tree);
}
