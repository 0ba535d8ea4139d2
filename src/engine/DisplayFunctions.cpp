/*
 * Predicts for the editor how a settings record will sound, modelling the engine at a fixed 48 kHz
 * without running it. Decay times come from the mean loop length of the sixteen late lines: the
 * low shelf and high damping are designed as the engine designs them, and their loss per loop is
 * turned back into an RT60. The output-chain curve adds the dB of each active stage at one
 * frequency. Early level, early envelope, attack time and density use closed forms of the record
 * alone.
 */
#include "engine/DisplayFunctions.h"

#include "engine/BiquadFilter.h"
#include "engine/ReverbCoefficients.h"
#include "processor/ReverbSettings.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float displayRate = 48000.0f;

    float biquadDb (const BiquadFilter& filter, float f)
    {
        // The floor of 1e-6 keeps log10 away from zero, so a stage never reports below -120 dB.
        return 20.0f * std::log10 (std::max (biquadMagnitude (filter, f, displayRate), 1.0e-6f));
    }
}

float clampedHighCrossover (const ReverbSettings& s)
{
    return std::clamp (s.highCrossover, 1000.0f, 20000.0f);
}

float clampedLowCrossover (const ReverbSettings& s)
{
    // The low crossover stays at most half the clamped high crossover before its own 100..2000 Hz
    // clamp. For example, high 1500 and low 1000 give 750 Hz. Since the high crossover is at least
    // 1000, that half is never below 100.
    return std::clamp (std::min (s.lowCrossover, 0.5f * clampedHighCrossover (s)), 100.0f, 2000.0f);
}

float meanLineLengthMs (const ReverbSettings& s)
{
    const float z = sizePositionToScale (s.size);
    const float shortScale = effectiveSize (z);
    float sum = 0.0f;

    // Each line's loop is its short part scaled by effectiveSize(z) plus its long part scaled by
    // z, and the sum is averaged over all sixteen.
    for (int k = 0; k < 16; ++k)
        sum += shortScale * lateShortTimesMs[k] + z * lateLineTimesMs[k];

    return sum / 16.0f;
}

float decayTimeAtFrequency (const ReverbSettings& s, float f)
{
    const float m = meanLineLengthMs (s);
    const float t = std::max (s.decay, 0.1f);

    BiquadFilter low, high;
    // A loop of m ms that should lose 60 dB in T seconds loses 60 m / 1000 / T dB. This gain is
    // the extra loss per loop that takes the lows from decay t to t * lows (lows clamped 0.25..3),
    // written as 10^(-3 m / 1000 * (1/T_low - 1/t)).
    const float lowGain = std::pow (10.0f, (1.0f / std::max (t * std::clamp (s.lows, 0.25f, 3.0f), 0.01f) - 1.0f / t)
                                               * (-3.0f * m / 1000.0f));
    designShelfFilter (low, true, clampedLowCrossover (s), lowGain, displayRate);
    designHighDamping (high, clampedHighCrossover (s), s.highs, 48.0f * m, t, displayRate, 0.0f);

    const float magnitude = std::max (biquadMagnitude (high, f, displayRate) * biquadMagnitude (low, f, displayRate), 1.0e-6f);
    // The filters' loss per loop, -20 log10(magnitude), times 1000/m loops per second, adds to the
    // 60/t dB per second of the base decay, and RT60 is 60 over that rate. A magnitude of 1 gives
    // back t; the result is floored at 0.05 s.
    return std::max (60.0f / (-20.0f * std::log10 (magnitude) * 1000.0f / m + 60.0f / t), 0.05f);
}

float highDecayTime (const ReverbSettings& s)
{
    if (s.freeze)
        return s.decay;

    // The highs are read at twice the high crossover, capped at 21 kHz below the display rate's 24
    // kHz Nyquist. A crossover of 8 kHz gives 16 kHz; 15 kHz gives 21 kHz.
    return decayTimeAtFrequency (s, std::min (21000.0f, 2.0f * clampedHighCrossover (s)));
}

float lowDecayTime (const ReverbSettings& s)
{
    if (s.freeze)
        return s.decay;

    return decayTimeAtFrequency (s, 0.5f * clampedLowCrossover (s));
}

float eqResponseDb (const ReverbSettings& s, float f)
{
    float db = 0.0f;

    if (s.lowCutOn > 0.5f)
    {
        // |H|^2 = d / (d + 1) with d = (f/fc)^n is a Butterworth magnitude. n = 4 is second order
        // and n = 8 fourth order, and both are -3 dB at the corner.
        const float n = s.lowCutSteep > 0.5f ? 8.0f : 4.0f;
        const float d = std::pow (f / s.lowCutHz, n);
        db += 10.0f * std::log10 (d / (d + 1.0f));
    }

    if (s.highCutOn > 0.5f)
    {
        // The high-cut corner is never drawn below the low-cut corner.
        const float h = std::max (s.highCutHz, s.lowCutHz);
        const float n = s.highCutSteep > 0.5f ? 8.0f : 4.0f;
        db += -10.0f * std::log10 (std::pow (f / h, n) + 1.0f);
    }

    if (s.highCutVintage > 0.5f && s.highCutOn > 0.5f)
    {
        // Each section factor is a zero over a pole pair in frequency normalised to the vintage
        // corner. When z and p0 are positive it equals 1 at w = 0, so the product leaves DC at 0
        // dB.
        const double w = (double) f / vintageCornerHz;
        const double w2 = w * w;
        double product = 1.0;

        for (const auto& section : vintageSections)
            product *= std::abs (section.z - w2) / section.z * section.p0 / std::hypot (section.p0 - w2, section.p1 * w);

        db += (float) (20.0 * std::log10 (std::max (1.0e-6, product)));
    }

    // One filter object serves every band, because each design call overwrites it before it is
    // measured.
    BiquadFilter filter;

    // Bands within 0.01 dB of flat are skipped and add nothing.
    if (std::abs (s.eqLowGain) > 0.01f)
    {
        designShelfFilter (filter, true, s.eqLowFreq, std::pow (10.0f, s.eqLowGain / 20.0f), displayRate);
        db += biquadDb (filter, f);
    }

    if (std::abs (s.eqMidGain) > 0.01f)
    {
        designPeakFilter (filter, s.eqMidFreq, std::pow (10.0f, s.eqMidGain / 20.0f), s.eqMidQ, displayRate);
        db += biquadDb (filter, f);
    }

    if (std::abs (s.eqHighGain) > 0.01f)
    {
        designShelfFilter (filter, false, s.eqHighFreq, std::pow (10.0f, s.eqHighGain / 20.0f), displayRate);
        db += biquadDb (filter, f);
    }

    if (std::abs (s.eqTilt) > 0.01f)
    {
        BiquadFilter high;
        // The tilt is split into a 400 Hz low shelf and a 2500 Hz high shelf of opposite halves. A
        // tilt of 6 dB cuts the lows 3 dB and lifts the highs 3 dB.
        designShelfFilter (filter, true, 400.0f, std::pow (10.0f, -0.5f * s.eqTilt / 20.0f), displayRate);
        designShelfFilter (high, false, 2500.0f, std::pow (10.0f, 0.5f * s.eqTilt / 20.0f), displayRate);
        const float magnitude = biquadMagnitude (filter, f, displayRate) * biquadMagnitude (high, f, displayRate);
        db += 20.0f * std::log10 (std::max (magnitude, 1.0e-6f));
    }

    return db;
}

float earlyLevelDb (const ReverbSettings& s)
{
    static constexpr float tableSparse[9] = { -6.1f, -5.3f, -5.3f, -4.8f, -3.7f, -2.9f, -3.0f, -2.3f, -1.4f };
    static constexpr float tableDense[9]  = { -6.4f, -5.6f, -5.3f, -4.6f, -3.5f, -2.7f, -2.8f, -2.3f, -1.4f };

    const float c = std::clamp (s.earlyGain, 0.0f, 2.0f);

    // A gain of zero, or a NaN that passes through the clamp, reports -100 dB.
    if (! (c > 0.0f))
        return -100.0f;

    // g blends the two tables: density 0.3 or less reads the sparse table, 0.9 or more the dense
    // one.
    const float g = (std::clamp (s.density, 0.3f, 0.9f) - 0.3f) / 0.6f;
    const float p = 8.0f * std::clamp (s.size, 0.0f, 1.0f);
    // p runs 0..8 over the table entries, and i is capped at 7 so that i + 1 stays inside the nine
    // entries. Size 1 gives i 7 and w 1, the last entry; size 0.3 gives p 2.4, i 2, w 0.4.
    const int i = std::min ((int) std::floor (p), 7);
    const float w = p - (float) i;

    const float a = tableSparse[i] + (tableSparse[i + 1] - tableSparse[i]) * w;
    const float b = tableDense[i] + (tableDense[i + 1] - tableDense[i]) * w;
    // The gain term adds 0 dB at earlyGain 0.5 and +6.02 dB at 1.
    return a * (1.0f - g) + b * g + 20.0f * std::log10 (2.0f * c);
}

namespace
{
    // Models the early energy as one Gaussian bump per tap on both sides. Each bump weighs gain
    // squared and sits at the tap time times spread plus offset, with a 1/e half-width of width.
    struct EarlyEnvelopeShape
    {
        EarlyProfile profile;
        float spread, offset, width;

        float energyAt (float t) const noexcept
        {
            float sum = 0.0f;

            for (int side = 0; side < 2; ++side)
            {
                for (int j = 0; j < 20; ++j)
                {
                    const float gain = profile.tapGains[side][j];
                    const float u = (t - (spread * profile.tapTimes[side][j] + offset)) / width;
                    sum += gain * gain * std::exp (-u * u);
                }
            }

            return sum;
        }
    };
}

float earlyEnvelopeAt (const ReverbSettings& s, float timeMs)
{
    const float a = std::clamp (s.softStart, 0.0f, 1.0f);
    EarlyEnvelopeShape shape { earlyProfileFor (s.distance), 0.0f, 0.0f, 0.0f };
    // Soft start shrinks the spread by up to 60 % and delays and widens every bump.
    shape.spread = erSpread (s.size, s.distance) * (1.0f - 0.6f * a);
    shape.offset = 8.0f * a + 4.0f;
    shape.width = std::max (0.2f * shape.spread, 8.0f * a + 5.0f);

    if (shape.spread < 0.0f)
        return 0.0f;

    float peak = 0.0f;

    // The peak is scanned in 0.5 ms steps from 0 to spread, so a 10 ms spread takes 21 evaluations
    // of all forty taps.
    for (int step = 0; 0.5f * (float) step <= shape.spread; ++step)
        peak = std::max (peak, shape.energyAt (0.5f * (float) step));

    // A zero peak returns 0 instead of dividing by it.
    return peak > 0.0f ? shape.energyAt (timeMs) / peak : 0.0f;
}

float attackDisplayTime (const ReverbSettings& s)
{
    // An attack of 0..1.5 s maps linearly to 0.025..0.505 s.
    return std::clamp (s.attackSeconds, 0.0f, 1.5f) * 0.32f + 0.025f;
}

float densityDisplay (const ReverbSettings& s)
{
    const float d = std::clamp (s.density, 0.0f, 1.0f);
    const float q = 0.62f * d;
    const float lc = std::clamp (0.62f * q * q, 0.0f, 0.7f);
    const float dg = std::clamp (0.62f * q + 0.1f, 0.0f, 0.78f);
    // At density 1, lc reaches 0.62^3 = 0.23832801 and dg - 0.1 reaches 0.62^2 = 0.3844. Each term
    // therefore contributes at most 0.5, and the two together span 0..1.
    return std::clamp (0.5f * lc / 0.23832801f + 0.5f * (dg - 0.1f) / 0.3844f, 0.0f, 1.0f);
}
