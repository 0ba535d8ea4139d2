/*
 * Fits the output low and high cut filters and a three-band EQ to a per-band target curve without
 * rendering audio, using only their computed response at three points in each third-octave band.
 * For each of six slope choices, the random numbers of a differential evolution are drawn up front
 * in a fixed order. Then each choice runs the evolution and a Nelder-Mead refinement, possibly on
 * its own thread, and the cheapest resulting settings win. Tone vectors pass through toneMappings
 * into settings, then through eqThirdOctaveResponse and toneCost to a cost. Cancellation is polled
 * between generations and simplex iterations.
 */
#include "match/ToneFit.h"

#include "match/MatchWork.h"
#include "match/OutputChainResponse.h"
#include "match/ParallelFor.h"
#include "match/SearchTables.h"
#include "match/UnitDraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace
{
// Fixed evolution and simplex sizes: every fit draws the same count of numbers per choice, apart
// from the redraws when partners collide.
constexpr int populationSize = 24;
constexpr int generations = 120;
constexpr double differenceWeight = 0.6;
constexpr double crossoverRate = 0.9;
constexpr double simplexStep = 0.05;
constexpr int simplexIterations = 300;
constexpr int pointsPerBand = 3;

double clamp01 (double x) noexcept
{
    return std::clamp (x, 0.0, 1.0);
}

/** Whether cost a is better than b, a cost that is not a number being worse than any other. */
bool isBetter (double a, double b) noexcept
{
    // A NaN cost never wins, and any number beats a NaN, so failed evaluations sink to the bottom.
    if (std::isnan (a))
        return false;

    return std::isnan (b) || a < b;
}

// Ties keep the lowest index; if every cost is NaN, index 0 is returned.
std::size_t firstSmallest (const std::vector<double>& costs)
{
    std::size_t best = 0;

    for (std::size_t i = 1; i < costs.size(); ++i)
        if (isBetter (costs[i], costs[best]))
            best = i;

    return best;
}

//==============================================================================
// The nine mappings, in index order: x in [0, 1] to a field, computed in double, stored as float.
using ToneMapping = void (*) (ReverbSettings&, double);

// Indexed like the tone vector. Frequencies use log maps, so x = 0.5 is the geometric middle
// (lowCutHz 20 × sqrt 50 ≈ 141 Hz), and gains are linear (0.5 is 0 dB, 0 is -12 dB).
const std::array<ToneMapping, tone::numValues>& toneMappings()
{
    static const std::array<ToneMapping, tone::numValues> mappings {
        [] (ReverbSettings& s, double x) { s.lowCutHz = (float) (20.0 * std::pow (50.0, clamp01 (x))); },
        [] (ReverbSettings& s, double x) { s.highCutHz = (float) (1000.0 * std::pow (20.0, clamp01 (x))); },
        [] (ReverbSettings& s, double x) { s.eqLowFreq = (float) (60.0 * std::pow (1000.0 / 60.0, clamp01 (x))); },
        [] (ReverbSettings& s, double x) { s.eqLowGain = (float) (24.0 * x - 12.0); },
        [] (ReverbSettings& s, double x) { s.eqMidFreq = (float) (200.0 * std::pow (40.0, clamp01 (x))); },
        [] (ReverbSettings& s, double x) { s.eqMidGain = (float) (24.0 * x - 12.0); },
        [] (ReverbSettings& s, double x) { s.eqMidQ = (float) (0.3 * std::pow (4.0 / 0.3, clamp01 (x))); },
        [] (ReverbSettings& s, double x) { s.eqHighFreq = (float) (1000.0 * std::pow (16.0, clamp01 (x))); },
        [] (ReverbSettings& s, double x) { s.eqHighGain = (float) (24.0 * x - 12.0); },
    };

    return mappings;
}

//==============================================================================
/** The three points of every third-octave band, with what all responses at them share. */
struct ResponsePoints
{
    ResponsePoints()
    {
        for (int i = 0; i < tone::numBands; ++i)
        {
            // Band 13 is centred on 1 kHz. Band 0 is 2^(-13/3) kHz, about 49.6 Hz, and band 25 is
            // 16 kHz.
            const auto centre = 1000.0 * std::pow (2.0, (double) (i - 13) / 3.0);

            for (int j = 0; j < pointsPerBand; ++j)
            {
                // j = 0, 1, 2 give centre × 2^(-1/9), the centre itself, and centre × 2^(1/9): the
                // middles of three equal slices of the third-octave band.
                const auto f = centre * std::pow (2.0, (((double) j + 0.5) / 3.0 - 0.5) / 3.0);
                frequency[(size_t) i][(size_t) j] = f;
                point[(size_t) i][(size_t) j] = OutputChainResponse::makePoint ((float) f);
            }
        }
    }

    std::array<std::array<double, pointsPerBand>, tone::numBands> frequency {};
    std::array<std::array<OutputChainResponse::Point, pointsPerBand>, tone::numBands> point {};
};

const ResponsePoints& responsePoints()
{
    // Built once on first use and shared read-only by every thread evaluating a slope choice.
    static const ResponsePoints points;
    return points;
}

//==============================================================================
/** Every random number one tone evolution takes, drawn in the order the evolution would draw
    them: the start members, then per generation and member the two partners, the component
    that always mutates and the crossover of the others. None depends on a cost, so they can be
    drawn for all slope choices before any choice is evaluated. */
struct EvolutionDraws
{
    struct Trial
    {
        int a = 0, b = 0;
        std::vector<bool> mutate;
    };

    std::vector<double> initial;    // members 1 .. 23, component by component
    std::vector<Trial> trials;      // generation by generation, member by member
};

EvolutionDraws drawEvolution (std::mt19937& random, std::size_t dimensions, ToneBounds bounds)
{
    const UnitDraw unit;
    // With the default bounds [0, 1], this is a plain unit draw, which is also used to pick
    // partner indices and the forced component.
    const auto draw = [&] { return bounds.low + (bounds.high - bounds.low) * unit (random); };

    EvolutionDraws draws;
    draws.initial.reserve ((size_t) (populationSize - 1) * dimensions);

    for (int i = 1; i < populationSize; ++i)
        for (std::size_t j = 0; j < dimensions; ++j)
            draws.initial.push_back (draw());

    draws.trials.resize ((size_t) generations * populationSize);

    for (int g = 0; g < generations; ++g)
    {
        for (int i = 0; i < populationSize; ++i)
        {
            auto& trial = draws.trials[(size_t) (g * populationSize + i)];

            // Redrawn until distinct from i, and b from a. The loops therefore consume a varying
            // number of draws, but that number is still fixed by the generator's state.
            do { trial.a = (int) (draw() * populationSize); } while (trial.a == i);
            do { trial.b = (int) (draw() * populationSize); } while (trial.b == i || trial.b == trial.a);

            // The one component per trial that always takes the mutated value, so no trial is an
            // unchanged copy of its member.
            const auto jr = (std::size_t) (draw() * (double) dimensions);
            trial.mutate.assign (dimensions, false);

            for (std::size_t j = 0; j < dimensions; ++j)
                trial.mutate[j] = j == jr || draw() < crossoverRate;
        }
    }

    return draws;
}

/** The evolution of one slope choice with its draws made beforehand; nothing when cancelled. */
std::optional<ToneVector> evolve (const ToneObjective& objective, const ToneVector& start, const EvolutionDraws& draws,
                                  ToneBounds bounds, const std::function<bool()>& shouldCancel)
{
    const auto dimensions = start.size();
    // Member 0 stays at the start vector; members 1 to 23 are overwritten from the pre-drawn
    // initial values.
    std::vector<ToneVector> members ((size_t) populationSize, start);
    std::vector<double> costs ((size_t) populationSize, 0.0);

    for (int i = 0; i < populationSize; ++i)
    {
        if (i > 0)
            std::copy_n (draws.initial.begin() + (std::ptrdiff_t) ((size_t) (i - 1) * dimensions), dimensions,
                         members[(size_t) i].begin());

        costs[(size_t) i] = objective (members[(size_t) i]);
    }

    ToneVector trial (dimensions);

    for (int g = 0; g < generations; ++g)
    {
        if (shouldCancel && shouldCancel())
            return std::nullopt;

        matchWork::toneStep();
        // The best member is fixed once per generation. Members replaced later in the same
        // generation are still read as partners for the members after them.
        const auto best = firstSmallest (costs);

        for (int i = 0; i < populationSize; ++i)
        {
            const auto& plan = draws.trials[(size_t) (g * populationSize + i)];
            const auto& x = members[(size_t) i];
            const auto& xBest = members[best];
            const auto& xa = members[(size_t) plan.a];
            const auto& xb = members[(size_t) plan.b];

            for (std::size_t j = 0; j < dimensions; ++j)
            {
                if (plan.mutate[j])
                {
                    // Moves toward the generation's best and along the difference of two partners,
                    // both weighted by 0.6, then clamps to the bounds.
                    const auto v = x[j] + differenceWeight * (xBest[j] - x[j]) + differenceWeight * (xa[j] - xb[j]);
                    trial[j] = std::clamp (v, bounds.low, bounds.high);
                }
                else
                {
                    trial[j] = x[j];
                }
            }

            const auto cost = objective (trial);

            // A NaN trial is never accepted. An equal cost replaces the member, so the population
            // can drift across flat regions.
            if (! std::isnan (cost) && (std::isnan (costs[(size_t) i]) || cost <= costs[(size_t) i]))
            {
                members[(size_t) i] = trial;
                costs[(size_t) i] = cost;
            }
        }
    }

    // Refinement starts from the lowest-index member among the cheapest ones, and a cancel during
    // it breaks off its iterations.
    auto refined = simplexRefine (objective, members[firstSmallest (costs)], simplexStep, shouldCancel);

    // Checked again because simplexRefine returns its partial result on cancel rather than
    // signalling it.
    if (shouldCancel && shouldCancel())
        return std::nullopt;

    return refined;
}
} // namespace

//==============================================================================
const std::array<FilterSlopeChoice, 6>& filterSlopeChoices()
{
    static const std::array<FilterSlopeChoice, 6> choices { {
        { 0.0f, 0.0f, 0.0f },
        { 1.0f, 0.0f, 0.0f },
        { 0.0f, 1.0f, 0.0f },
        { 1.0f, 1.0f, 0.0f },
        { 0.0f, 1.0f, 1.0f },
        { 1.0f, 1.0f, 1.0f },
    } };

    return choices;
}

ToneVector toneStartVector()
{
    // Both filters open (x = 0 is 20 Hz low cut, x = 1 is 20 kHz high cut) and all gains at 0 dB.
    // The logMap positions invert the mappings, so logMap (200, 60, 1000) maps back to 200 Hz.
    return { 0.0, 1.0, logMap (200.0, 60.0, 1000.0), 0.5, logMap (1000.0, 200.0, 8000.0), 0.5,
             logMap (0.7, 0.3, 4.0), logMap (5000.0, 1000.0, 16000.0), 0.5 };
}

ReverbSettings applyToneVector (const ReverbSettings& base, const ToneVector& values, const FilterSlopeChoice& choice)
{
    auto settings = base;
    const auto& mappings = toneMappings();

    for (std::size_t i = 0; i < mappings.size() && i < values.size(); ++i)
        mappings[i] (settings, values[i]);

    // The slope fields come from the choice, not the vector, which is why each choice needs its
    // own search.
    settings.lowCutSteep = choice.lowCutSteep;
    settings.highCutSteep = choice.highCutSteep;
    settings.highCutVintage = choice.highCutVintage;
    settings.eqTilt = 0.0f;
    return settings;
}

ToneBandValues eqThirdOctaveResponse (const ReverbSettings& settings, double sampleRate)
{
    const auto& points = responsePoints();
    const OutputChainResponse response (settings);
    // Points at or above 0.49 × the sample rate add nothing. At 32 kHz the limit is 15.68 kHz, so
    // band 25 keeps only its lowest point and reads about 4.8 dB below that point.
    const auto limit = 0.49 * sampleRate;
    ToneBandValues out {};

    for (int i = 0; i < tone::numBands; ++i)
    {
        double sum = 0.0;

        for (int j = 0; j < pointsPerBand; ++j)
            if (points.frequency[(size_t) i][(size_t) j] < limit)
                sum += std::pow (10.0, (double) response.db (points.point[(size_t) i][(size_t) j]) / 10.0);

        // The sum is always divided by 3, whatever count of points fell below the limit, and
        // floored at 1e-12 power, which is -120 dB.
        out[(size_t) i] = (double) (10.0f * std::log10 ((float) std::max (sum / 3.0, 1.0e-12)));
    }

    return out;
}

double toneCost (const ReverbSettings& settings, const ToneBandValues& target, const ToneBandMask& mask, double sampleRate)
{
    const auto response = eqThirdOctaveResponse (settings, sampleRate);
    std::array<double, tone::numBands> differences {};
    int n = 0;
    double sum = 0.0;

    for (int i = 0; i < tone::numBands; ++i)
    {
        if (! mask[(size_t) i])
            continue;

        differences[(size_t) n] = response[(size_t) i] - target[(size_t) i];
        sum += differences[(size_t) n];
        ++n;
    }

    // The mean of the masked differences is removed, so a constant offset from the target costs
    // nothing. max (n, 1) avoids dividing by zero when the mask is empty.
    const auto mean = sum / (double) std::max (n, 1);
    double spread = 0.0;

    for (int k = 0; k < n; ++k)
    {
        const auto d = differences[(size_t) k] - mean;
        spread += d * d;
    }

    const float gains = settings.eqMidGain * settings.eqMidGain + settings.eqLowGain * settings.eqLowGain
                      + settings.eqHighGain * settings.eqHighGain;
    // Zero with both filters fully open: 1 - 1 + 0. It rises as the high cut falls toward 1 kHz or
    // the low cut rises toward 1 kHz.
    const auto closing = 1.0 - logMap (settings.highCutHz, 1000.0, 20000.0) + logMap (settings.lowCutHz, 20.0, 1000.0);

    // Shape error dominates (weight 9 on the variance), while 0.03 per squared dB of EQ gain and
    // 0.02 for closing only break near-ties.
    return 0.03 * (double) gains + 9.0 * spread / (double) std::max (n, 1) + 0.02 * closing;
}

ToneVector evolveToneCandidates (const ToneObjective& objective, const ToneVector& start, std::mt19937& random, ToneBounds bounds)
{
    const auto draws = drawEvolution (random, start.size(), bounds);
    // With no cancel test, evolve always returns a value, so the dereference holds.
    return *evolve (objective, start, draws, bounds, {});
}

ToneVector simplexRefine (const ToneObjective& objective, const ToneVector& start, double step,
                          const std::function<bool()>& shouldCancel)
{
    const auto n = start.size();
    const auto clampAll = [] (ToneVector& v) { for (auto& x : v) x = clamp01 (x); };

    std::vector<ToneVector> vertices (n + 1, start);
    clampAll (vertices[0]);

    for (std::size_t k = 0; k < n; ++k)
    {
        auto& v = vertices[k + 1];
        // Each extra vertex steps one component by 0.05 away from the nearer edge, so the clamp
        // does not collapse it onto the start.
        v[k] += start[k] > 0.5 ? -step : step;
        clampAll (v);
    }

    std::vector<double> costs (n + 1);

    for (std::size_t k = 0; k <= n; ++k)
        costs[k] = objective (vertices[k]);

    std::vector<std::size_t> order (n + 1);
    ToneVector centroid (n), reflected (n), expanded (n), contracted (n);

    const auto pointFrom = [&] (ToneVector& out, double factor, const ToneVector& worst)
    {
        // centroid + factor (worst - centroid), clamped: -1 reflects, -2 expands, 0.5 contracts.
        for (std::size_t j = 0; j < n; ++j)
            out[j] = clamp01 (centroid[j] + factor * (worst[j] - centroid[j]));
    };

    for (int iteration = 0; iteration < simplexIterations; ++iteration)
    {
        if (shouldCancel && shouldCancel())
            break;

        matchWork::toneStep();
        std::iota (order.begin(), order.end(), (std::size_t) 0);
        // stable_sort with isBetter keeps equal costs in index order and puts NaN vertices last,
        // so a failed vertex is replaced first.
        std::stable_sort (order.begin(), order.end(), [&costs] (std::size_t a, std::size_t b) { return isBetter (costs[a], costs[b]); });

        const auto best = order.front();
        const auto worst = order.back();
        // The second-worst vertex, the threshold for accepting a plain reflection.
        const auto second = order[n - 1];

        std::fill (centroid.begin(), centroid.end(), 0.0);

        for (std::size_t k = 0; k <= n; ++k)
            if (k != worst)
                for (std::size_t j = 0; j < n; ++j)
                    centroid[j] += vertices[k][j];

        // Divides by n because the worst of the n + 1 vertices is left out of the sum.
        for (auto& c : centroid)
            c /= (double) n;

        pointFrom (reflected, -1.0, vertices[worst]);
        const auto reflectedCost = objective (reflected);

        // If the reflection beats the best vertex, it tries doubling the step and keeps whichever
        // of the two is cheaper.
        if (reflectedCost < costs[best])
        {
            pointFrom (expanded, -2.0, vertices[worst]);
            const auto expandedCost = objective (expanded);

            if (expandedCost < reflectedCost)
            {
                vertices[worst] = expanded;
                costs[worst] = expandedCost;
            }
            else
            {
                vertices[worst] = reflected;
                costs[worst] = reflectedCost;
            }
        }
        else if (reflectedCost < costs[second])
        {
            vertices[worst] = reflected;
            costs[worst] = reflectedCost;
        }
        else
        {
            // Contracts halfway toward the worst vertex. If even that is no better than the worst,
            // every vertex but the best shrinks halfway toward it and is re-evaluated.
            pointFrom (contracted, 0.5, vertices[worst]);
            const auto contractedCost = objective (contracted);

            if (contractedCost < costs[worst])
            {
                vertices[worst] = contracted;
                costs[worst] = contractedCost;
            }
            else
            {
                for (std::size_t k = 0; k <= n; ++k)
                {
                    if (k == best)
                        continue;

                    for (std::size_t j = 0; j < n; ++j)
                        vertices[k][j] = vertices[best][j] + 0.5 * (vertices[k][j] - vertices[best][j]);

                    costs[k] = objective (vertices[k]);
                }
            }
        }
    }

    // The first cheapest vertex, not the best vertex from the last sort, since the final iteration
    // may have changed the costs.
    return vertices[firstSmallest (costs)];
}

bool fitToneToResponse (ReverbSettings& settings, const ToneBandValues& target, const ToneBandMask& mask,
                        double sampleRate, std::mt19937& random, const ToneFitControl& control)
{
    const auto& choices = filterSlopeChoices();
    const auto start = toneStartVector();
    const auto cancelled = [&control] { return control.shouldCancel && control.shouldCancel(); };

    if (cancelled())
        return false;

    // All draws first, choice by choice, in the order a one-by-one fit would take them.
    std::vector<EvolutionDraws> draws;
    draws.reserve (choices.size());

    // All six draw sets come from the caller's generator sequentially before any thread starts.
    // The result therefore depends only on the generator's state and not on control.threads.
    for (std::size_t c = 0; c < choices.size(); ++c)
        draws.push_back (drawEvolution (random, start.size(), {}));

    struct Outcome
    {
        ReverbSettings settings;
        double cost = std::numeric_limits<double>::quiet_NaN();
        bool done = false;
    };

    std::vector<Outcome> outcomes (choices.size());
    // A copy read by every thread, so the workers never read the caller's settings while they are
    // being evaluated.
    const auto input = settings;

    // Each task writes only its own outcome slot, so the threads share no written state.
    parallelFor ((std::int32_t) choices.size(), control.threads, [&] (std::int32_t c)
    {
        if (cancelled())
            return;

        const auto& choice = choices[(size_t) c];
        const ToneObjective objective = [&] (const ToneVector& x)
        {
            return toneCost (applyToneVector (input, x, choice), target, mask, sampleRate);
        };

        // Uses the default bounds [0, 1], matching the bounds the draws were made with.
        const auto values = evolve (objective, start, draws[(size_t) c], {}, control.shouldCancel);

        if (! values)
            return;

        auto& outcome = outcomes[(size_t) c];
        outcome.settings = applyToneVector (input, *values, choice);
        outcome.cost = toneCost (outcome.settings, target, mask, sampleRate);
        outcome.done = true;
    });

    auto best = input;
    auto bestCost = std::numeric_limits<double>::max();

    for (const auto& outcome : outcomes)
    {
        // Any choice left undone means a cancel, so the whole fit reports failure and leaves the
        // settings unchanged.
        if (! outcome.done)
            return false;

        // Strict < keeps the earlier choice on ties. NaN or infinite costs never win, leaving the
        // input unchanged if no choice has a finite cost.
        if (outcome.cost < bestCost)
        {
            best = outcome.settings;
            bestCost = outcome.cost;
        }
    }

    settings = best;
    return true;
}
