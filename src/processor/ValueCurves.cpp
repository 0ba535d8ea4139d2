/*
 * Inverts the engine's depth curve, depth = b * (c^p - 1) / (c - 1), to recover 0..1 knob
 * positions, with fixed b and c for modulation and chorus, and converts early gains to decibels.
 */
#include "processor/ValueCurves.h"

#include <algorithm>
#include <cmath>

float curvePosition (float value, float b, float c)
{
    // Example for a modulation depth of 1: ln (1 + 17.75 / 16) / ln 18.75 ≈ 0.746 / 2.931 ≈ 0.255.
    const auto position = std::log (1.0f + std::max (value, 0.0f) * (c - 1.0f) / b) / std::log (c);

    // A NaN depth has no position; the bottom of the curve is the safe answer.
    if (std::isnan (position))
        return 0.0f;

    return std::clamp (position, 0.0f, 1.0f);
}

float modDepthToPosition (float depth)       { return curvePosition (depth, 16.0f, 18.75f); }
float chorusDepthToPosition (float depth)    { return curvePosition (depth, 32.0f, 2.78f); }

static float legacyAmountToDepth (float amount)
{
    // Example: an amount of 0.5 gives depth 1, and an amount of 1 gives depth 4.
    const auto twice = 2.0f * std::clamp (amount, 0.0f, 1.0f);
    return twice * twice;
}

float legacyModulationToPosition (float amount)
{
    return curvePosition (legacyAmountToDepth (amount), 16.0f, 18.75f);
}

float legacyChorusToPosition (float amount)
{
    return curvePosition (legacyAmountToDepth (amount), 32.0f, 2.78f);
}

float gainToDb (float gain)
{
    if (! (gain > 0.0f))
        return -24.0f;

    // The factor 2 puts 0.5 at 0 dB; 1.0 gives about +6 dB.
    return std::clamp (20.0f * std::log10 (2.0f * gain), -24.0f, 12.0f);
}
