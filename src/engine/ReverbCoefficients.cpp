/*
 * Turns settings into engine coefficients: position curves for size and modulation, the
 * early/chorus model, seeded tables of line ratios and attack taps built once, near-to-far
 * early-reflection profiles, the high damping design and a level normalisation. The seeded tables
 * draw from EngineRandom in a fixed order, so changing the number or order of draws changes every
 * value after it. computeLevelNormalisation reuses effectiveSize, sizePositionToScale and
 * designHighDamping, so a change to any of them moves the normalisation too.
 */
#include "engine/ReverbCoefficients.h"

#include "engine/DisplayFunctions.h"
#include "engine/EngineRandom.h"
#include "processor/ReverbSettings.h"

#include <algorithm>
#include <cmath>

const VintageSection vintageSections[4] = {
    { 2.5001111030578613, 0.7287503480911255, 0.19138085842132568, 0.07654894143994226 },
    { 3.2551798820495605, 0.5429547429084778, 0.49961671233177185, 0.1534835955109178 },
    { 6.609620571136475, 0.30438360571861267, 0.8513799905776978, 0.12880920794388495 },
    { 49.84803009033203, 0.09478724002838135, 1.0536586046218872, 0.02113741711984408 },
};

float effectiveSize (float x) noexcept
{
    // Identity from about 0.85 up, a fixed 0.65 at or below 0.45, and a parabola between that
    // meets both: at 0.85, d = 0.4 gives 0.16 / 0.8 + 0.65 = 0.85, with slope 2 d / 0.8 = 1.
    if (x >= 0.84999996f)
        return x;

    if (x <= 0.45f)
        return 0.65f;

    const float d = x - 0.45f;
    return d * d / 0.8f + 0.65f;
}

float sizePositionToScale (float position) noexcept
{
    // Position 0 gives 0.15, 0.5 about 0.55 and 1 gives 2.0.
    return 0.15f * std::pow (13.333333f, std::clamp (position, 0.0f, 1.0f));
}

float modPositionToDepth (float position) noexcept
{
    // Runs from 0 at position 0 to 16 at position 1.
    return (std::pow (18.75f, std::clamp (position, 0.0f, 1.0f)) - 1.0f) * 16.0f / 17.75f;
}

ChorusEarly modelEarlyChorus (const ReverbSettings& s) noexcept
{
    // Kind 4 maps the chorus setting onto 0..32 and doubles the early gain clamped to 0..2; the
    // other kinds use fixed values.
    if (s.kind == 4)
        return { (std::pow (2.78f, std::clamp (s.chorus, 0.0f, 1.0f)) - 1.0f) * 32.0f / 1.78f,
                 2.0f * std::clamp (s.earlyGain, 0.0f, 2.0f) };

    float c0 = 0.5f, e0 = 0.5f;

    switch (s.kind)
    {
        case 1: c0 = 0.5f * std::pow (0.6f, 1.0f / 1.3f); e0 = 0.2f; break;
        case 2: c0 = 0.5f * std::pow (1.4f, 1.0f / 1.3f); e0 = 0.9f; break;
        case 3: c0 = 1.0f; e0 = 0.0f; break;
        default: break;
    }

    // The default c0 = 0.5 gives 1 and 1; kind 3 gives 4 and 0.
    const float c = 2.0f * std::clamp (c0, 0.0f, 1.0f);
    return { c * c, 2.0f * e0 };
}

//==============================================================================
namespace
{
    std::array<LineRatioRow, 16> buildLineRatioTable()
    {
        std::array<LineRatioRow, 16> rows {};
        EngineRandom random { 2056643521u };

        for (int k = 0; k < 16; ++k)
        {
            float u[6];

            for (auto& value : u)
                value = EngineRandom::unit (random.next());

            auto& row = rows[(size_t) k];
            row.ratio[0] = k < 4 ? (float) k * 0.015f : (0.15f + 0.7f * u[0]) / 3.5f;
            row.sign[0] = u[1] >= 0.5f ? 1.0f : -1.0f;
            row.ratio[1] = (1.15f + 0.7f * u[2]) / 3.5f;
            row.sign[1] = u[3] >= 0.5f ? 1.0f : -1.0f;
            row.ratio[2] = (2.15f + 0.7f * u[4]) / 3.5f;
            row.sign[2] = u[5] >= 0.5f ? 1.0f : -1.0f;
        }

        return rows;
    }
}

const std::array<LineRatioRow, 16>& lineRatioTable()
{
    static const std::array<LineRatioRow, 16> table = buildLineRatioTable();
    return table;
}

AttackTapTable buildAttackTapTable()
{
    // The weights sum to 256, so each line's eight squared tap gains, weight / 256, add up to 1.
    static constexpr float weights[8] = { 11.0f, 29.0f, 41.0f, 47.0f, 47.0f, 41.0f, 29.0f, 11.0f };
    AttackTapTable table {};
    EngineRandom random { 1592594996u };

    for (int i = 0; i < 16; ++i)
    {
        for (int t = 0; t < 8; ++t)
        {
            const float u = EngineRandom::unit (random.next());
            // Tap t sits in the t-th eighth of the span, jittered within the middle 70 percent of
            // it.
            table.position[i][t] = (0.15f + 0.7f * u + (float) t) / 8.0f;

            const float w = std::sqrt (weights[t] / 256.0f);
            table.gain[i][t] = EngineRandom::unit (random.next()) < 0.5f ? -w : w;
        }
    }

    return table;
}

const AttackTapTable& attackTapTable()
{
    static const AttackTapTable table = buildAttackTapTable();
    return table;
}

void initialiseStaticTables()
{
    // Function-local statics are initialised once, safely, by whichever thread gets there first.
    (void) lineRatioTable();
    (void) attackTapTable();
}

//==============================================================================
DistanceProfile distanceProfile (float distance) noexcept
{
    static constexpr DistanceProfile nearProfile { 1.0f, 6.0f, 0.4f, { 19000.0f, 15000.0f, 12000.0f, 10000.0f }, 1.4f, 9000.0f };
    static constexpr DistanceProfile farProfile  { 0.75f, 3.0f, 0.3f, { 16000.0f, 9000.0f, 8000.0f, 7000.0f }, 1.0f, 4500.0f };

    // Distance 0.25 gives t = 0.5, and 0.5 or more gives the far profile; a NaN distance fails the
    // t > 0 test and gets the near profile.
    const float t = 2.0f * std::clamp (distance, 0.0f, 0.5f);

    if (! (t > 0.0f))
        return nearProfile;

    if (t >= 1.0f)
        return farProfile;

    const auto linear = [t] (float a, float b) { return a * (1.0f - t) + b * t; };
    // Frequencies blend geometrically: at t = 0.5 the first air frequency is sqrt (19000 * 16000),
    // about 17436 Hz.
    const auto geometric = [t] (float a, float b) { return std::pow (a, 1.0f - t) * std::pow (b, t); };

    DistanceProfile p {};
    p.tapTimeExponent = linear (nearProfile.tapTimeExponent, farProfile.tapTimeExponent);
    p.gainSlope = linear (nearProfile.gainSlope, farProfile.gainSlope);
    p.negativeShare = linear (nearProfile.negativeShare, farProfile.negativeShare);

    for (int k = 0; k < 4; ++k)
        p.airFrequencies[k] = geometric (nearProfile.airFrequencies[k], farProfile.airFrequencies[k]);

    p.tapLineGain = linear (nearProfile.tapLineGain, farProfile.tapLineGain);
    p.airLowFrequency = geometric (nearProfile.airLowFrequency, farProfile.airLowFrequency);
    return p;
}

EarlyProfile earlyProfileFor (float distance) noexcept
{
    const auto p = distanceProfile (distance);
    EarlyProfile profile {};
    // The seed is the same for every distance, so only the profile's shape changes with distance,
    // not the draws.
    EngineRandom random { 240811025u };

    for (int side = 0; side < 2; ++side)
    {
        double energy = 0.0;

        for (int j = 0; j < 20; ++j)
        {
            float time, gain;

            if (j == 0)
            {
                random.next();   // the first value of the direct tap is not used
                const auto x2 = random.next();
                time = 0.03f * (float) side;
                gain = (0.7f + 0.6f * EngineRandom::unit (x2)) / (p.gainSlope * time + 1.0f);
            }
            else
            {
                const auto x1 = random.next();
                const auto x2 = random.next();
                const auto x3 = random.next();
                time = std::pow (((float) j + 0.15f + 0.7f * EngineRandom::unit (x1)) / 20.0f, p.tapTimeExponent);
                gain = (0.7f + 0.6f * EngineRandom::unit (x2)) / (p.gainSlope * time + 1.0f);

                // With x3 as the draw, roughly a share negativeShare of the later taps flips sign;
                // the direct tap never does.
                if (EngineRandom::unit (x3) < p.negativeShare)
                    gain = -gain;
            }

            profile.tapTimes[side][j] = time;
            profile.tapGains[side][j] = gain;
            energy += (double) gain * (double) gain;
        }

        // Scales each side so that its twenty squared gains sum to 1.
        const auto norm = (float) (1.0 / std::sqrt (energy));

        for (auto& g : profile.tapGains[side])
            g *= norm;
    }

    return profile;
}

float erSpread (float sizePosition, float distance) noexcept
{
    const float x = std::clamp (sizePosition, 0.0f, 1.0f);
    const float t = 2.0f * std::clamp (distance, 0.0f, 0.5f);
    const float nearSpread = 4.0f + 24.0f * x;
    // Over the size, the near spread runs linearly from 4 to 28 and the far spread from 20 to 90.
    const float farSpread = 25.0f * std::pow (4.8f, x) - 5.0f * std::pow (6.0f, x);

    if (! (t > 0.0f))
        return nearSpread;

    if (t >= 1.0f)
        return farSpread;

    return farSpread * t + nearSpread * (1.0f - t);
}

//==============================================================================
float frozenBandGain (float g, float r, float f) noexcept
{
    if (! (f > 0.0f))
        return r;

    // Both the loop gain g r and the line gain g move toward frozenLineGain by f, and the band
    // gets their ratio, so line gain times band gain follows the loop; at f = 1 the band is flat.
    const float loop = std::min (frozenLineGain, g * r + (frozenLineGain - g * r) * f);
    const float line = g + (frozenLineGain - g) * f;
    return loop / line;
}

void designHighDamping (BiquadFilter& out, float crossover, float highs, float lineLength,
                        float decay, float fs, float freezeFade) noexcept
{
    const float h = std::clamp (highs, 0.02f, 1.5f);
    const float e = -3.0f * lineLength / fs;
    // The per-pass gain that falls 60 dB in decay seconds: 2400 samples at 48 kHz give e = -0.15,
    // and a 2 s decay gives g = 10^-0.075, about 0.84.
    const float g = std::pow (10.0f, e / decay);

    if (h <= 1.0f)
    {
        const float th = std::max (decay * h, 0.01f);
        const float r = std::pow (10.0f, (1.0f / th - 1.0f / decay) * e);
        designShelfFilter (out, false, crossover, frozenBandGain (g, r, freezeFade), fs);
        return;
    }

    const float nyquist = 0.45f * fs;
    const float fc = std::min (crossover, 0.5f * nyquist);
    const float f2 = std::min (nyquist, std::max (2.0f * fc, 9000.0f));
    // Highs above 1 are capped at 2 / decay + 1, so a 2 s decay allows at most 2.
    const float hEff = std::min (2.0f / std::max (decay, 0.1f) + 1.0f, h);
    const float th = std::max (hEff * decay, 0.01f);
    const float r = std::pow (10.0f, (1.0f / th - 1.0f / decay) * e);
    const float u = f2 / fc;
    // sqrt (u) / (u - 1) equals the geometric centre over f2 - fc, so the peak's bandwidth spans
    // fc to f2.
    designPeakFilter (out, std::sqrt (fc * f2), frozenBandGain (g, r, freezeFade), std::sqrt (u) / (u - 1.0f), fs);
}

float computeLevelNormalisation (const ReverbSettings& s, float fs)
{
    const float t = std::clamp (s.decay, 0.1f, 60.0f) * 1.09f;
    const float z = sizePositionToScale (s.size);
    const float fh = std::clamp (s.highCrossover, 1000.0f, 20000.0f);
    const float fl = std::clamp (std::min (s.lowCrossover, 0.5f * fh), 100.0f, 2000.0f);
    const float lows = std::clamp (s.lows, 0.25f, 3.0f);

    float energyS[10] = {};
    float energyR[10] = {};

    for (int k = 0; k < 16; k += 2)
    {
        // Every second line, eight in all, with its short and long stage lengths summed into one
        // loop length.
        const float length = (effectiveSize (z) * lateShortTimesMs[k] + z * lateLineTimesMs[k]) * fs / 1000.0f;
        const float e = -3.0f * length / fs;
        const float g = std::pow (10.0f, e / t);

        BiquadFilter lowS, highS, lowR, highR;
        designShelfFilter (lowS, true, fl, std::pow (10.0f, (1.0f / std::max (t * lows, 0.01f) - 1.0f / t) * e), fs);
        designHighDamping (highS, fh, s.highs, length, t, fs, 0.0f);
        // The reference uses fixed shelves: 500 Hz at half the decay and 3000 Hz at 0.22 of it.
        designShelfFilter (lowR, true, 500.0f, std::pow (10.0f, (1.0f / std::max (0.5f * t, 0.01f) - 1.0f / t) * e), fs);
        designShelfFilter (highR, false, 3000.0f, std::pow (10.0f, (1.0f / std::max (0.22f * t, 0.01f) - 1.0f / t) * e), fs);

        for (int b = 0; b < 10; ++b)
        {
            const float f = 25.0f * (float) (1 << b);
            const float as = g * biquadMagnitude (lowS, f, fs) * biquadMagnitude (highS, f, fs);
            const float ar = g * biquadMagnitude (lowR, f, fs) * biquadMagnitude (highR, f, fs);
            // A direct pass plus the geometric sum of repeated passes; a loop gain of 1 or more
            // hits the 0.0001 floor and counts 10001.
            energyS[b] += 1.0f + 1.0f / std::max (1.0f - as * as, 0.0001f);
            energyR[b] += 1.0f + 1.0f / std::max (1.0f - ar * ar, 0.0001f);
        }
    }

    auto reference = s;
    reference.eqLowGain = reference.eqMidGain = reference.eqHighGain = reference.eqTilt = 0.0f;

    double powerR = 0.0, powerS = 0.0;

    for (int b = 0; b < 10; ++b)
    {
        const double f = 25.0 * (double) (1 << b);
        const double x = f / 38.0;
        const double x4 = x * x * x * x;
        const double h = f > 4000.0 ? std::pow (10.0, -0.4 * std::log2 (f / 4000.0)) : 1.0;
        // The weight rises steeply around 38 Hz, gains up to 1.5849 times more above about 1500
        // Hz, and falls 4 dB per octave above 4 kHz.
        const double w = (x4 / (x4 + 1.0)) * (1.0 + 1.5849 * f * f / (f * f + 2250000.0)) * h;
        const double dr = eqResponseDb (reference, (float) f);
        const double ds = eqResponseDb (s, (float) f);
        powerR += w * std::pow (10.0, dr / 10.0) * energyR[b];
        powerS += w * std::pow (10.0, ds / 10.0) * energyS[b];
    }

    // The amplitude ratio that brings the settings' weighted power to the reference's, limited to
    // 1/8..8; zero or NaN powers fail the test and give 1.
    if (powerR > 0.0 && powerS > 0.0)
        return (float) std::clamp (std::sqrt (powerR / powerS), 0.125, 8.0);

    return 1.0f;
}
