#pragma once

#include <cstdint>
#include <random>
#include <vector>

/** A point of the search's normalised space: one double per dimension, normally in [0, 1]. */
using Candidate = std::vector<double>;

/** The dimensions a stage varies, in the order they are visited; the others never change. */
using DimensionList = std::vector<std::uint64_t>;

/** The population of a differential evolution of the current-to-best/1/bin kind, with a step
    size drawn afresh for every trial and bound repair towards the member's own value.

    All random numbers come from the one generator passed in, in a fixed order, so a population's
    history depends only on the seed and the costs. Lower costs are better; a cost that is not a
    number never wins.
*/
class CandidatePopulation
{
public:
    /** n copies of the start candidate, with costs of 0. */
    CandidatePopulation (int n, const Candidate& start);

    /** Redraws members 1 .. n-1 in the listed dimensions: member i falls into stratum
        (i + stride * d) mod n of width 1/n in dimension d; member 0 keeps the start. */
    void stratifiedInit (const DimensionList& dimensions, int stride, std::mt19937& random);

    /** Fills one trial per member from the current members and costs (needs at least 3 members;
        with fewer the trials are copies of the members and nothing is drawn). */
    void makeTrials (std::vector<Candidate>& trials, const DimensionList& dimensions, double crossoverRate,
                     std::mt19937& random) const;

    /** Synchronous selection: trial j replaces member j when its cost is not above the member's
        (ties go to the trial). A trial whose cost is not a number never replaces; a member whose
        cost is not a number is replaced by any trial that has one. */
    void select (const std::vector<Candidate>& trials, const std::vector<double>& trialCosts);

    /** Bound repair of a mutant value v for a member whose own value is own: below 0 it becomes
        U * own (in [0, own)), then above 1 it becomes 1 - (1 - own) * U (in (own, 1]), each U a
        fresh draw; a value inside [0, 1] stays and draws nothing. */
    static double repair (double v, double own, std::mt19937& random);

    /** The first member with the smallest cost (costs that are not numbers count as the largest). */
    std::size_t bestIndex() const;

    std::vector<Candidate> members;
    std::vector<double> costs;
};
