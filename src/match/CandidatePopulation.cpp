/*
 * Runs one differential evolution population whose members are points in the normalised space,
 * with a cost kept beside each. stratifiedInit spreads members over the listed dimensions,
 * makeTrials builds one mutant per member, the caller prices the trials, and select keeps each
 * trial that is no worse than its member. Every random number comes from the one generator passed
 * in, so the order of draws below fixes the population's history.
 */
#include "match/CandidatePopulation.h"

#include "match/UnitDraw.h"

#include <algorithm>
#include <cmath>

namespace
{
// Whether cost a is better than b, a cost that is not a number being worse than any other.
bool isBetter (double a, double b) noexcept
{
    if (std::isnan (a))
        return false;

    return std::isnan (b) || a < b;
}
} // namespace

CandidatePopulation::CandidatePopulation (int n, const Candidate& start)
    : members ((size_t) std::max (n, 0), start),
      costs ((size_t) std::max (n, 0), 0.0)
{
}

void CandidatePopulation::stratifiedInit (const DimensionList& dimensions, int stride, std::mt19937& random)
{
    const UnitDraw draw;
    const auto n = (std::uint64_t) members.size();

    for (std::uint64_t i = 1; i < n; ++i)
    {
        for (const auto d : dimensions)
        {
            const auto u = draw (random);
            // Member i lands in stratum (i + stride * d) mod n; for example, with n = 10, stride =
            // 3, d = 2 and i = 4, it lands in stratum 0, so its value falls in [0, 0.1).
            const auto stratum = (i + (std::uint64_t) stride * d) % n;

            if (d < members[(size_t) i].size())
                members[(size_t) i][(size_t) d] = (u + (double) stratum) / (double) n;
        }
    }
}

void CandidatePopulation::makeTrials (std::vector<Candidate>& trials, const DimensionList& dimensions,
                                      double crossoverRate, std::mt19937& random) const
{
    const UnitDraw draw;
    const auto n = (int) members.size();
    trials = members;

    // The index draws below need two members other than i, so with fewer than 3 members they would
    // never end.
    if (n < 3)
        return;

    const auto best = bestIndex();
    const auto length = dimensions.size();

    for (int i = 0; i < n; ++i)
    {
        int r1 = 0, r2 = 0;

        do { r1 = draw.index (random, n); } while (r1 == i);
        do { r2 = draw.index (random, n); } while (r2 == i || r2 == r1);

        const auto f = 0.5 + 0.3 * draw (random);
        // A rate of 1 or more takes every listed dimension and draws no jrand, which leaves the
        // later draws unshifted.
        const bool crossover = crossoverRate < 1.0;
        const auto jrand = crossover ? (std::size_t) (draw (random) * (double) length) : (std::size_t) 0;

        const auto& member = members[(size_t) i];
        auto& trial = trials[(size_t) i];

        for (std::size_t j = 0; j < length; ++j)
        {
            const auto d = (size_t) dimensions[j];

            // When j is jrand, short-circuiting skips the draw, so at least one listed dimension
            // always changes.
            if (crossover && j != jrand && ! (crossoverRate > draw (random)))
                continue;

            if (d >= member.size())
                continue;

            const auto own = member[d];
            // This is own + f * (best - own) + f * (r1 - r2), with f in [0.5, 0.8).
            auto v = (members[(size_t) r1][d] - members[(size_t) r2][d]) * f + ((members[best][d] - own) * f + own);

            trial[d] = repair (v, own, random);
        }
    }
}

double CandidatePopulation::repair (double v, double own, std::mt19937& random)
{
    const UnitDraw draw;

    if (v < 0.0)
        v = draw (random) * own;

    if (v > 1.0)
        v = 1.0 - (1.0 - own) * draw (random);

    return v;
}

void CandidatePopulation::select (const std::vector<Candidate>& trials, const std::vector<double>& trialCosts)
{
    const auto n = std::min ({ members.size(), trials.size(), trialCosts.size() });

    for (std::size_t j = 0; j < n; ++j)
    {
        const auto trialCost = trialCosts[j];

        if (std::isnan (trialCost))
            continue;

        if (std::isnan (costs[j]) || costs[j] >= trialCost)
        {
            members[j] = trials[j];
            costs[j] = trialCost;
        }
    }
}

std::size_t CandidatePopulation::bestIndex() const
{
    std::size_t best = 0;

    // The comparison is strict, so among equal costs the earliest member stays best.
    for (std::size_t i = 1; i < costs.size(); ++i)
        if (isBetter (costs[i], costs[best]))
            best = i;

    return best;
}
