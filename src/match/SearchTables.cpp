/*
 * Maps the reverb's searched settings to and from positions in [0, 1] so a search can treat them
 * as points in a unit cube. Each dimension has a setter that maps x onto a ReverbSettings field
 * (log, square or linear) and a getter that inverts it. The getters build a start point, and
 * candidateToSettings writes a point back through the setters in the same table order. After
 * writing, it orders the crossovers and neutralises fields outside the search.
 */
#include "match/SearchTables.h"

#include <algorithm>
#include <cmath>

namespace
{
double clamp01 (double x) noexcept
{
    return std::clamp (x, 0.0, 1.0);
}

// Writes the value as float and returns what was actually kept, so a caller sees the rounded value
// rather than the double it asked for.
float store (float& field, double value) noexcept
{
    field = (float) value;
    return field;
}

// Search dimensions.
float setDecay (ReverbSettings& s, double x)          { return store (s.decay, 0.3 * std::pow (100.0, clamp01 (x))); }
// Inverts setDecay's 0.3 × 100^x, which spans 0.3 to 30. For example, a decay of 3.0 reads back as
// ln 10 / ln 100 = 0.5.
double getDecay (const ReverbSettings& s)             { return logMap (s.decay, 0.3, 30.0); }

float setSize (ReverbSettings& s, double x)           { return store (s.size, x); }
double getSize (const ReverbSettings& s)              { return s.size; }

// Square law: x = 0.5 stores 75 ms, and the getter returns sqrt (75 / 300) = 0.5. The getter
// limits the ratio to [0, 1] before the root, so longer stored delays read as 1.
float setPredelay (ReverbSettings& s, double x)       { return store (s.predelayMs, 300.0 * x * x); }
double getPredelay (const ReverbSettings& s)          { return std::sqrt (std::min (std::max (s.predelayMs / 300.0, 0.0), 1.0)); }

// 0.02 × 75^x spans 0.02 to 1.5, the same range getHighs passes to logMap.
float setHighs (ReverbSettings& s, double x)          { return store (s.highs, 0.02 * std::pow (75.0, clamp01 (x))); }
double getHighs (const ReverbSettings& s)             { return logMap (s.highs, 0.02, 1.5); }

float setLows (ReverbSettings& s, double x)           { return store (s.lows, 0.25 * std::pow (12.0, clamp01 (x))); }
double getLows (const ReverbSettings& s)              { return logMap (s.lows, 0.25, 3.0); }

// Both crossovers span a factor of 20: 1 kHz to 20 kHz for the high one, 100 Hz to 2 kHz for the
// low one.
float setHighCrossover (ReverbSettings& s, double x)  { return store (s.highCrossover, 1000.0 * std::pow (20.0, clamp01 (x))); }
double getHighCrossover (const ReverbSettings& s)     { return logMap (s.highCrossover, 1000.0, 20000.0); }

float setLowCrossover (ReverbSettings& s, double x)   { return store (s.lowCrossover, 100.0 * std::pow (20.0, clamp01 (x))); }
double getLowCrossover (const ReverbSettings& s)      { return logMap (s.lowCrossover, 100.0, 2000.0); }

// Same square law as pre-delay, over 0 to 1.5 seconds.
float setAttack (ReverbSettings& s, double x)         { return store (s.attackSeconds, 1.5 * x * x); }
double getAttack (const ReverbSettings& s)            { return std::sqrt (std::min (std::max (s.attackSeconds / 1.5, 0.0), 1.0)); }

// The early level runs from -24 dB (off: a gain of exactly 0) to +12 dB; 0.5 is 0 dB.
float setEarlyLevel (ReverbSettings& s, double x)
{
    // x = 0 gives -24 (off), 0.5 gives 0 dB and a stored gain of 0.5, and 1 gives +12 dB and a
    // gain of about 1.99.
    const auto level = (float) (36.0 * x - 24.0);

    // Comparing against just above -24 lets float rounding at x = 0 still land on exactly zero
    // gain.
    if (level <= -23.999f)
        return store (s.earlyGain, 0.0);

    return store (s.earlyGain, 0.5 * std::pow (10.0, std::min ((double) level, 12.0) / 20.0));
}

double getEarlyLevel (const ReverbSettings& s)        { return ((double) gainToDb (s.earlyGain) + 24.0) / 36.0; }

float setDensity (ReverbSettings& s, double x)        { return store (s.density, x); }
double getDensity (const ReverbSettings& s)           { return s.density; }

float setSoftStart (ReverbSettings& s, double x)      { return store (s.softStart, x); }
double getSoftStart (const ReverbSettings& s)         { return s.softStart; }

float setDistance (ReverbSettings& s, double x)       { return store (s.distance, 0.5 * x); }
// The setter stores half of x, so the getter doubles it and limits the result to [0, 1].
double getDistance (const ReverbSettings& s)          { return std::min (std::max (2.0 * s.distance, 0.0), 1.0); }

// Modulation dimensions.
float setModulation (ReverbSettings& s, double x)     { return store (s.modulation, x); }
double getModulation (const ReverbSettings& s)        { return s.modulation; }

float setChorus (ReverbSettings& s, double x)         { return store (s.chorus, x); }
double getChorus (const ReverbSettings& s)            { return s.chorus; }

// Spans 0.05 to 3 (a factor of 60); x = 0.5 gives 0.05 × sqrt 60, about 0.39.
float setModRate (ReverbSettings& s, double x)        { return store (s.modRate, 0.05 * std::pow (60.0, clamp01 (x))); }
double getModRate (const ReverbSettings& s)           { return logMap (s.modRate, 0.05, 3.0); }

float setChorusRate (ReverbSettings& s, double x)     { return store (s.chorusRate, 0.05 * std::pow (60.0, clamp01 (x))); }
double getChorusRate (const ReverbSettings& s)        { return logMap (s.chorusRate, 0.05, 3.0); }
} // namespace

double logMap (double value, double low, double high)
{
    // The negated test is also true for NaN, so zero, negative and NaN values all read 0 instead
    // of reaching the log.
    if (! (value > 0.0))
        return 0.0;

    // For example, logMap (3, 0.3, 30) = ln 10 / ln 100 = 0.5; values outside [low, high] are
    // limited to 0 or 1.
    return clamp01 (std::log (value / low) / std::log (high / low));
}

const std::vector<NormalisedParam>& getSearchTable()
{
    // Built once on first call. The order of entries is the index of each candidate component, so
    // normaliseSettings and candidateToSettings must both use this table.
    static const std::vector<NormalisedParam> table {
        { setDecay, getDecay },
        { setSize, getSize },
        { setPredelay, getPredelay },
        { setHighs, getHighs },
        { setLows, getLows },
        { setHighCrossover, getHighCrossover },
        { setLowCrossover, getLowCrossover },
        { setAttack, getAttack },
        { setEarlyLevel, getEarlyLevel },
        { setDensity, getDensity },
        { setSoftStart, getSoftStart },
        { setDistance, getDistance },
    };

    return table;
}

const std::vector<NormalisedParam>& getModulationTable()
{
    static const std::vector<NormalisedParam> table {
        { setModulation, getModulation },
        { setChorus, getChorus },
        { setModRate, getModRate },
        { setChorusRate, getChorusRate },
    };

    return table;
}

std::vector<double> normaliseSettings (const ReverbSettings& settings)
{
    const auto& table = getSearchTable();
    std::vector<double> point;
    // One entry per search dimension, in table order, so the vector can be passed straight back to
    // candidateToSettings.
    point.reserve (table.size());

    for (const auto& param : table)
        point.push_back (param.get (settings));

    return point;
}

ReverbSettings candidateToSettings (const ReverbSettings& base, const std::vector<double>& candidate)
{
    auto settings = base;
    settings.kind = 4;

    const auto& table = getSearchTable();

    // A shorter candidate leaves the remaining fields at the base's values; extra components are
    // ignored.
    for (size_t i = 0; i < table.size() && i < candidate.size(); ++i)
        table[i].set (settings, candidate[i]);

    // Keeps high at least twice low. For example, high 1000 and low 2000 become high 4000 and low
    // 2000; high 1500 and low 1000 become high 2000 and low 1000.
    const auto high = std::min (std::max ((double) settings.highCrossover, 2.0 * (double) settings.lowCrossover), 20000.0);
    settings.highCrossover = (float) high;
    settings.lowCrossover = (float) std::min (0.5 * high, (double) settings.lowCrossover);

    // The output filters, EQ gains, ducking, freeze and bass mono are reset so that only the
    // searched fields shape the candidate.
    settings.lowCutHz = 20.0f;
    settings.lowCutSteep = 0.0f;
    settings.highCutHz = 20000.0f;
    settings.highCutSteep = 0.0f;
    settings.highCutVintage = 0.0f;

    settings.eqLowGain = 0.0f;
    settings.eqMidGain = 0.0f;
    settings.eqHighGain = 0.0f;
    settings.eqTilt = 0.0f;

    settings.duckAmount = 0.0f;
    settings.freeze = false;
    settings.bassMonoHz = 0.0f;
    settings.mix = 1.0f;
    return settings;
}
