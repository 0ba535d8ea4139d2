#pragma once

#include "processor/ReverbSettings.h"

#include <vector>

/** The normalised space the match search moves in: every searched setting is a value in [0, 1],
    tied to one ReverbSettings field by a setter and a getter. The tables are built on first use
    (thread-safe) and never change, so the search's threads read them freely.
*/
struct NormalisedParam
{
    /** Maps x onto the field, stores it as float and returns the stored value. */
    float (*set) (ReverbSettings&, double x);

    /** The field's position in [0, 1]. */
    double (*get) (const ReverbSettings&);
};

/** ln (v / lo) / ln (hi / lo) limited to [0, 1]; 0 for a v of 0 or below (or NaN). */
double logMap (double value, double low, double high);

/** The twelve search dimensions, in order: decay, size, pre-delay, highs, lows, high crossover,
    low crossover, attack, early level, density, soft start, distance (up to 0.5). */
const std::vector<NormalisedParam>& getSearchTable();

/** The four dimensions of the modulation stage: modulation, chorus, modulation rate, chorus rate. */
const std::vector<NormalisedParam>& getModulationTable();

/** The search table's getters applied to the settings: the search's start point. */
std::vector<double> normaliseSettings (const ReverbSettings& settings);

/** The complete settings a candidate of 12 values stands for: the base with the searched fields
    set, the crossovers ordered (high at least twice low, at most 20 kHz), the filters opened, the
    EQ flattened, ducking, freeze and bass mono off and the mix fully wet. Pure; called by the
    search's worker threads at once.
*/
ReverbSettings candidateToSettings (const ReverbSettings& base, const std::vector<double>& candidate);
