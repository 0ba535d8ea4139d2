/*
 * Turns a set of effective reverb settings into the plain TailShape value the decay-shape graph
 * draws, using the engine's display functions, and compares two such values field by field.
 * makeTailShape fills each field in turn; the early-reflection envelope comes from an
 * EarlyEnvelopeCache, which recomputes it only when size, soft start or distance change. The
 * build-up time is worked out with the attack set to zero, so attack and build-up stay separate
 * fields. The decay curve always has 31 entries.
 */
#include "visualisers/TailShape.h"

#include "engine/DisplayFunctions.h"
#include "engine/ReverbCoefficients.h"
#include "processor/ReverbSettings.h"

#include <algorithm>
#include <cmath>

float TailShape::decayCurveFrequency (int index) noexcept
{
    // Index 0 gives 20 Hz, index 15 gives 20 x 1000^0.5, about 632 Hz, and index 30 gives 20 kHz;
    // the points are evenly spaced on a log axis.
    return 20.0f * std::pow (1000.0f, (float) index / (float) (decayCurvePoints - 1));
}

bool TailShape::operator== (const TailShape& o) const noexcept
{
    return decay == o.decay
        && highsDecay == o.highsDecay
        && lowsDecay == o.lowsDecay
        && buildUpSeconds == o.buildUpSeconds
        && attackSeconds == o.attackSeconds
        && predelayMs == o.predelayMs
        && lowCrossoverHz == o.lowCrossoverHz
        && highCrossoverHz == o.highCrossoverHz
        && earlyDb == o.earlyDb
        && earlyEnvelope == o.earlyEnvelope
        && displayDensity == o.displayDensity
        && density == o.density
        && decayCurve == o.decayCurve
        && frozen == o.frozen;
}

const std::vector<float>& EarlyEnvelopeCache::update (const ReverbSettings& effective)
{
    // The stored values start at -1, so the first call with ordinary settings always computes.
    if (effective.size == size && effective.softStart == softStart && effective.distance == distance)
        return envelope;

    size = effective.size;
    softStart = effective.softStart;
    distance = effective.distance;

    // The spread is a few to about a hundred milliseconds; a damaged setting must not size
    // the list.
    float spread = erSpread (size, distance);
    // A NaN fails the comparison and becomes 0, as does a negative spread; anything above 1000 is
    // cut to 1000. This keeps n between 16 and 1466.
    spread = spread >= 0.0f ? std::min (spread, 1000.0f) : 0.0f;

    // The list covers the spread plus 45 % of it, plus 16 ms. For example, a spread of 20 gives
    // (int) 29 + 16 = 45 entries.
    const int n = (int) (spread + 0.45f * spread) + 16;
    envelope.resize ((size_t) n);

    for (int i = 0; i < n; ++i)
        envelope[(size_t) i] = earlyEnvelopeAt (effective, (float) i);

    return envelope;
}

TailShape makeTailShape (const ReverbSettings& effective, EarlyEnvelopeCache& earlyCache)
{
    TailShape shape;
    shape.decay = effective.decay;
    shape.highsDecay = highDecayTime (effective);
    shape.lowsDecay = lowDecayTime (effective);
    shape.attackSeconds = effective.attackSeconds;
    shape.lowCrossoverHz = clampedLowCrossover (effective);
    shape.highCrossoverHz = clampedHighCrossover (effective);

    // The build-up is measured with the attack removed, so buildUpSeconds does not include the
    // input attack already held in attackSeconds.
    auto withoutAttack = effective;
    withoutAttack.attackSeconds = 0.0f;
    shape.buildUpSeconds = attackDisplayTime (withoutAttack);

    shape.predelayMs = effective.predelayMs;
    shape.frozen = effective.freeze;
    shape.earlyDb = earlyLevelDb (effective);

    // At -60 dB or below the envelope stays empty, and the cache is not touched.
    if (shape.earlyDb > -60.0f)
        shape.earlyEnvelope = earlyCache.update (effective);

    shape.displayDensity = densityDisplay (effective);
    shape.density = effective.density;

    shape.decayCurve.resize ((size_t) TailShape::decayCurvePoints);

    for (int i = 0; i < TailShape::decayCurvePoints; ++i)
        shape.decayCurve[(size_t) i] = shape.frozen ? effective.decay
                                                    : decayTimeAtFrequency (effective, TailShape::decayCurveFrequency (i));

    return shape;
}
