/*
 * Computes the output filter and EQ chain's response in dB at any frequency for one settings
 * record. makePoint precomputes, once per frequency, what does not depend on the settings: the
 * unit-circle point z and the vintage stages' dB. The constructor reads the settings once into
 * enable flags, cut corners and orders, and designs the EQ biquads at the fixed 48 kHz. db then
 * adds up each enabled stage's dB at a Point, so points made once can be read against many
 * settings records.
 */
#include "match/OutputChainResponse.h"

#include "engine/ReverbCoefficients.h"

#include <algorithm>
#include <cmath>

namespace
{
// The display functions' fixed rate and their 2 pi, as eqResponseDb and biquadMagnitude use them.
constexpr float displayRate = 48000.0f;
constexpr float twoPi = 6.28318530717959f;
} // namespace

OutputChainResponse::Point OutputChainResponse::makePoint (float frequencyHz)
{
    Point point;
    point.frequency = frequencyHz;

    // The angle is negative, so z is e^{-jωT}, the z^-1 that magnitude expects; for example 12 kHz
    // gives theta = -π/2 and z ≈ (0, -1).
    const float theta = -twoPi * frequencyHz / displayRate;
    point.z = std::complex<float> (std::cos (theta), std::sin (theta));

    const double w = (double) frequencyHz / vintageCornerHz;
    const double w2 = w * w;
    double product = 1.0;

    // Each section's factor is 1 at w = 0 (|z|/z · p0/p0), so the vintage stages are 0 dB at DC.
    for (const auto& section : vintageSections)
        product *= std::abs (section.z - w2) / section.z * section.p0 / std::hypot (section.p0 - w2, section.p1 * w);

    // The product is floored at 1e-6 (-120 dB) so the log never sees zero, as at a notch where w²
    // equals section.z.
    point.vintageDb = (float) (20.0 * std::log10 (std::max (1.0e-6, product)));
    return point;
}

OutputChainResponse::OutputChainResponse (const ReverbSettings& s)
{
    lowCut = s.lowCutOn > 0.5f;
    lowCutHz = s.lowCutHz;
    // The steep switch picks an 8th-order slope, otherwise 4th.
    lowCutOrder = s.lowCutSteep > 0.5f ? 8.0f : 4.0f;

    highCut = s.highCutOn > 0.5f;
    // The high cut corner is never below the low cut corner.
    highCutHz = std::max (s.highCutHz, s.lowCutHz);
    highCutOrder = s.highCutSteep > 0.5f ? 8.0f : 4.0f;
    // The vintage stages count only while the high cut is on.
    vintage = s.highCutVintage > 0.5f && s.highCutOn > 0.5f;

    // Gains within ±0.01 dB count as flat, and their filters are never designed.
    lowShelf = std::abs (s.eqLowGain) > 0.01f;
    midPeak = std::abs (s.eqMidGain) > 0.01f;
    highShelf = std::abs (s.eqHighGain) > 0.01f;
    tilt = std::abs (s.eqTilt) > 0.01f;

    if (lowShelf)
        designShelfFilter (lowShelfFilter, true, s.eqLowFreq, std::pow (10.0f, s.eqLowGain / 20.0f), displayRate);

    if (midPeak)
        designPeakFilter (midPeakFilter, s.eqMidFreq, std::pow (10.0f, s.eqMidGain / 20.0f), s.eqMidQ, displayRate);

    if (highShelf)
        designShelfFilter (highShelfFilter, false, s.eqHighFreq, std::pow (10.0f, s.eqHighGain / 20.0f), displayRate);

    if (tilt)
    {
        // The tilt is split evenly between the two shelves; for example, eqTilt 6 gives -3 dB
        // below 400 Hz and +3 dB above 2500 Hz.
        designShelfFilter (tiltLowFilter, true, 400.0f, std::pow (10.0f, -0.5f * s.eqTilt / 20.0f), displayRate);
        designShelfFilter (tiltHighFilter, false, 2500.0f, std::pow (10.0f, 0.5f * s.eqTilt / 20.0f), displayRate);
    }
}

float OutputChainResponse::magnitude (const BiquadFilter& filter, std::complex<float> z)
{
    // Horner form in z^-1: (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), with a0 taken as 1.
    const auto numerator = filter.b0 + z * (filter.b1 + z * filter.b2);
    const auto denominator = 1.0f + z * (filter.a1 + z * filter.a2);
    return std::abs (numerator / denominator);
}

float OutputChainResponse::db (const Point& point) const
{
    const float f = point.frequency;
    float db = 0.0f;

    if (lowCut)
    {
        // The power ratio d/(d+1) with d = (f/fc)^n is -3.01 dB at the corner (d = 1).
        const float d = std::pow (f / lowCutHz, lowCutOrder);
        db += 10.0f * std::log10 (d / (d + 1.0f));
    }

    // 10·log10 (1 + (f/fc)^n), negated, is also -3.01 dB at the corner.
    if (highCut)
        db += -10.0f * std::log10 (std::pow (f / highCutHz, highCutOrder) + 1.0f);

    if (vintage)
        db += point.vintageDb;

    const auto filterDb = [&point] (const BiquadFilter& filter)
    {
        return 20.0f * std::log10 (std::max (magnitude (filter, point.z), 1.0e-6f));
    };

    if (lowShelf)
        db += filterDb (lowShelfFilter);

    if (midPeak)
        db += filterDb (midPeakFilter);

    if (highShelf)
        db += filterDb (highShelfFilter);

    if (tilt)
    {
        // The two tilt shelves are multiplied before a single log, so the floor applies to their
        // product.
        const float product = magnitude (tiltLowFilter, point.z) * magnitude (tiltHighFilter, point.z);
        db += 20.0f * std::log10 (std::max (product, 1.0e-6f));
    }

    return db;
}
