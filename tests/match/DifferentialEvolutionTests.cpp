// The random draw, the population (stratified start, trials, repair, selection) and parallelFor.

#include "match/CandidatePopulation.h"
#include "match/ParallelFor.h"
#include "match/UnitDraw.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace
{
TEST (UnitDraw, GoldenSequenceForSeedOne)
{
    // The exact doubles that UnitDraw makes from a generator seeded with 1 are pinned, and
    // EXPECT_EQ compares them bit for bit, so any change in how draw combines the generator's
    // outputs fails here.
    std::mt19937 random (1);
    const UnitDraw draw;

    // Built from the generator's first outputs 1791095845 and 4282876139, and so on.
    for (double expected : { 0x1.fe8f01d6d583ep-1, 0x1.dd78289170ce5p-1, 0x1.06661c48003bcp-3,
                             0x1.ff823d0a9acb5p-1, 0x1.e3829e012c8e4p-3 })
        EXPECT_EQ (draw (random), expected);

    // Every draw takes exactly two outputs, and lies in [0, 1).
    std::mt19937 counted (7), reference (7);
    // Ten thousand draws from seed 7 are each checked to lie in [0, 1); the generator state is
    // compared afterwards.
    for (int i = 0; i < 10000; ++i)
    {
        const auto u = draw (counted);
        EXPECT_GE (u, 0.0);
        EXPECT_LT (u, 1.0);
    }
    // Ten thousand draws at two outputs each is 20000 outputs. Equal engine states show that every
    // draw took exactly two, because a single draw taking one or three would leave the states
    // apart.
    reference.discard (20000);
    EXPECT_EQ (counted, reference);

    std::mt19937 indices (3);
    for (int i = 0; i < 1000; ++i)
    {
        // Only the range [0, 12) is checked over a thousand draws, not how evenly the indices
        // spread.
        const auto k = draw.index (indices, 12);
        EXPECT_GE (k, 0);
        EXPECT_LT (k, 12);
    }
}

// Each coordinate of the candidate is one unit draw, so every value lies in [0, 1) and a candidate
// of length n advances the generator by 2n outputs.
Candidate randomCandidate (std::mt19937& random, size_t length)
{
    const UnitDraw draw;
    Candidate c (length);
    for (auto& x : c)
        x = draw (random);
    return c;
}

TEST (CandidatePopulation, StratifiedStartFallsIntoDistinctStrata)
{
    const Candidate start (12, 0.25);
    CandidatePopulation population (20, start);
    std::mt19937 random (5);
    const DimensionList dimensions { 0, 3, 7, 11 };
    // The test requires that member i (1 to 19) lands in stratum (i + 7 d) mod 20 of dimension d,
    // one of 20 strata of width 0.05. For example, member 1 in dimension 3 gives (1 + 21) mod 20 =
    // 2, so its value lies in [0.10, 0.15).
    population.stratifiedInit (dimensions, 7, random);

    // Member 0 keeps the start candidate unchanged, and stratifiedInit leaves every cost at zero.
    EXPECT_EQ (population.members[0], start);
    EXPECT_EQ (population.costs, std::vector<double> (20, 0.0));

    for (auto d : dimensions)
    {
        std::set<int> strata;

        for (int i = 1; i < 20; ++i)
        {
            const auto x = population.members[(size_t) i][d];
            // The stratum is floor (x * 20), so for instance x = 0.37 gives stratum 7.
            const auto stratum = (int) std::floor (x * 20.0);
            EXPECT_EQ (stratum, (int) ((i + 7 * (int) d) % 20)) << "member " << i << " dimension " << d;
            strata.insert (stratum);
        }

        // Members 1 to 19 fill 19 distinct strata; the one left empty is (7 d) mod 20, where
        // member 0 would fall.
        EXPECT_EQ (strata.size(), 19u);
    }

    for (int i = 1; i < 20; ++i)
        for (auto d : { 1, 2, 4, 5, 6, 8, 9, 10 })
            EXPECT_EQ (population.members[(size_t) i][(size_t) d], 0.25);   // not listed: untouched
}

TEST (CandidatePopulation, RepairStaysBetweenTheBoundAndTheMembersValue)
{
    std::mt19937 random (11);

    for (int i = 0; i < 1000; ++i)
    {
        // A value below 0 is redrawn between the bound 0 and the member's value 0.4, and a value
        // above 1 is redrawn between 0.9 and 1. Neither redraw ever reaches the member's own
        // value.
        const auto low = CandidatePopulation::repair (-0.3, 0.4, random);
        EXPECT_GE (low, 0.0);
        EXPECT_LT (low, 0.4);

        const auto high = CandidatePopulation::repair (1.2, 0.9, random);
        EXPECT_GT (high, 0.9);
        EXPECT_LE (high, 1.0);
    }

    // A copy of the engine shows that values inside [0, 1], the bounds 0 and 1 included, come back
    // unchanged without drawing.
    const auto before = random;
    EXPECT_EQ (CandidatePopulation::repair (0.7, 0.4, random), 0.7);
    EXPECT_EQ (CandidatePopulation::repair (0.0, 0.4, random), 0.0);
    EXPECT_EQ (CandidatePopulation::repair (1.0, 0.4, random), 1.0);
    EXPECT_EQ (random, before);   // nothing drawn for values inside
}

TEST (CandidatePopulation, TrialsMutateTheListedDimensionsOnly)
{
    std::mt19937 setup (2);
    CandidatePopulation population (12, Candidate (12, 0.5));

    for (size_t i = 0; i < 12; ++i)
    {
        population.members[i] = randomCandidate (setup, 12);
        // Since 5 and 12 share no factor, the costs (i * 5) mod 12 give each member a distinct
        // cost from 0 to 11. For example, i = 1, 2 and 3 give 5, 10 and 3.
        population.costs[i] = (double) ((i * 5) % 12);
    }

    const DimensionList listed { 2, 7, 8, 10, 11 };

    // Crossover rate 0: only the dimension at jrand takes the mutant, so every trial differs from
    // its member in exactly one listed dimension. Rate 1: in every listed dimension.
    for (double rate : { 0.0, 1.0 })
    {
        std::mt19937 random (9);
        std::vector<Candidate> trials;
        population.makeTrials (trials, listed, rate, random);
        ASSERT_EQ (trials.size(), 12u);

        for (size_t i = 0; i < 12; ++i)
        {
            int changed = 0;

            for (size_t d = 0; d < 12; ++d)
            {
                // DimensionList holds std::uint64_t, so d is cast before the search.
                const bool isListed = std::find (listed.begin(), listed.end(), (std::uint64_t) d) != listed.end();

                if (! isListed)
                {
                    EXPECT_EQ (trials[i][d], population.members[i][d]);
                }

                EXPECT_GE (trials[i][d], 0.0);
                EXPECT_LE (trials[i][d], 1.0);
                // A dimension counts as changed only if the trial's value differs from the
                // member's value; with random reals, a mutant value equal to the member's is not
                // expected.
                changed += trials[i][d] != population.members[i][d] ? 1 : 0;
            }

            // Rate 0 changes one dimension and rate 1 changes all five listed dimensions.
            EXPECT_EQ (changed, rate < 1.0 ? 1 : 5) << "member " << i << " rate " << rate;
        }
    }

    // With 0.85 no trial is a plain copy of its member.
    std::mt19937 random (4);
    std::vector<Candidate> trials;
    // At rate 0.85, the forced dimension at jrand still guarantees that each trial differs from
    // its member.
    population.makeTrials (trials, listed, 0.85, random);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NE (trials[i], population.members[i]);
}

TEST (CandidatePopulation, SelectionTiesNaNAndTheBest)
{
    CandidatePopulation population (5, Candidate { 0.0 });
    // Costs 1 and 1 tie at indices 3 and 4, and the lower index wins; the NaN at index 2 is passed
    // over.
    population.costs = { 3.0, 2.0, NAN, 1.0, 1.0 };
    EXPECT_EQ (population.bestIndex(), 3u);   // the first of the smallest

    population.costs[0] = NAN;
    EXPECT_EQ (population.bestIndex(), 3u);   // a NaN in front never counts as best

    population.costs = { 3.0, 2.0, NAN, 1.0, 5.0 };
    const std::vector<Candidate> trials { { 0.1 }, { 0.2 }, { 0.3 }, { 0.4 }, { 0.5 } };
    // Member by member: 3 against 3 ties and takes the trial, NaN against 2 keeps the member, 7
    // against NaN takes the trial, 0.5 against 1 takes the trial, and 6 against 5 keeps the
    // member.
    population.select (trials, { 3.0, NAN, 7.0, 0.5, 6.0 });

    EXPECT_EQ (population.members[0], Candidate { 0.1 });   // a tie goes to the trial
    EXPECT_EQ (population.members[1], Candidate { 0.0 });   // a NaN trial never replaces
    EXPECT_EQ (population.members[2], Candidate { 0.3 });   // a NaN member gives way to a number
    EXPECT_EQ (population.members[3], Candidate { 0.4 });
    EXPECT_EQ (population.members[4], Candidate { 0.0 });
    EXPECT_EQ (population.costs[1], 2.0);
    EXPECT_EQ (population.costs[2], 7.0);
}

/** A few generations of a small evolution on a bowl, scored with parallelFor. */
CandidatePopulation evolve (int seed, int threads)
{
    // All random state lives in this one engine, used only on the calling thread by stratifiedInit
    // and makeTrials. The parallel steps only score candidates, so the thread count cannot change
    // what is drawn.
    std::mt19937 random ((std::mt19937::result_type) seed);
    const DimensionList all { 0, 1, 2, 3 };
    CandidatePopulation population (12, Candidate (4, 0.5));
    population.stratifiedInit (all, 5, random);

    const auto cost = [] (const Candidate& c)
    {
        double sum = 0.0;
        for (size_t d = 0; d < c.size(); ++d)
            sum += (c[d] - 0.1 * (double) d) * (c[d] - 0.1 * (double) d);
        return sum;
    };

    // Each index writes only its own cost slot, so the workers need no lock.
    parallelFor (12, threads, [&] (std::int32_t i) { population.costs[(size_t) i] = cost (population.members[(size_t) i]); });

    for (int g = 0; g < 10; ++g)
    {
        std::vector<Candidate> trials;
        std::vector<double> trialCosts (12);
        // Even generations use crossover rate 0.85 and odd generations use rate 1.0.
        population.makeTrials (trials, all, g % 2 == 0 ? 0.85 : 1.0, random);
        parallelFor (12, threads, [&] (std::int32_t i) { trialCosts[(size_t) i] = cost (trials[(size_t) i]); });
        population.select (trials, trialCosts);
    }

    return population;
}

TEST (CandidatePopulation, TheSeedDecidesAndTheThreadCountDoesNot)
{
    const auto one = evolve (1, 1);
    const auto eight = evolve (1, 8);
    // Members and costs must match bit for bit between one thread and eight threads.
    EXPECT_EQ (one.members, eight.members);
    EXPECT_EQ (one.costs, eight.costs);
    EXPECT_NE (evolve (2, 1).members, one.members);
    // The best cost after ten generations must fall below 0.05, a check that the search moves
    // toward the minimum.
    EXPECT_LT (one.costs[one.bestIndex()], 0.05);   // and it does descend
}

//==============================================================================
TEST (ParallelFor, EveryIndexOnceWhateverTheThreadCount)
{
    int calls = 0;
    // A count of zero makes no call at all.
    parallelFor (0, 8, [&] (std::int32_t) { ++calls; });
    EXPECT_EQ (calls, 0);

    for (int threads : { -3, 0, 1, 2, 7, 16, 64 })
    {
        // Atomic counters let several workers mark their indices at once; each index must end at
        // exactly 1.
        std::vector<std::atomic<int>> seen (101);
        std::mutex idsLock;
        std::set<std::thread::id> ids;

        parallelFor (101, threads, [&] (std::int32_t i)
        {
            seen[(size_t) i].fetch_add (1);
            const std::lock_guard<std::mutex> lock (idsLock);
            ids.insert (std::this_thread::get_id());
        });

        for (const auto& s : seen)
            EXPECT_EQ (s.load(), 1) << threads;

        if (threads <= 1)
        {
            EXPECT_EQ (ids, std::set<std::thread::id> { std::this_thread::get_id() });
        }
    }
}

TEST (ParallelFor, RunsCoverEveryItemOnceInStretchesOfTheRunLength)
{
    const struct { std::int64_t count, run; std::int32_t threads; } cases[] = {
        { 0, 16, 4 }, { 1, 16, 4 }, { 16, 16, 4 }, { 17, 16, 4 }, { 1000, 64, 8 }, { 1000, 64, 1 },
        { 7, 1, 3 }, { 5, 0, 2 }, { 100, 1000, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.count << " items in runs of " << c.run << " on " << c.threads);
        std::vector<std::atomic<int>> seen ((size_t) c.count);
        // The flag is set from the worker callbacks and checked once after parallelRuns returns.
        std::atomic<bool> wellCut { true };

        parallelRuns (c.count, c.run, c.threads, [&] (std::int64_t begin, std::int64_t end, std::int32_t worker)
        {
            const auto run = std::max<std::int64_t> (c.run, 1);

            // A stretch must start at a multiple of the run length, be non-empty, and be no longer
            // than the run length. It may be shorter only if it ends at the count; for example, 17
            // items in runs of 16 give [0, 16) and [16, 17). The worker index must lie in [0, max
            // (threads, 1)).
            if (begin % run != 0 || end <= begin || end - begin > run || (end - begin < run && end != c.count)
                || worker < 0 || worker >= std::max (c.threads, 1))
                wellCut = false;

            for (auto i = begin; i < end; ++i)
                seen[(size_t) i].fetch_add (1);
        });

        EXPECT_TRUE (wellCut.load());

        for (const auto& s : seen)
            EXPECT_EQ (s.load(), 1);
    }
}

TEST (ParallelFor, TwelveItemsOnSixteenThreadsUseTwelve)
{
    // Every item waits until twelve threads hold one: only possible with eleven started threads
    // beside the caller. The wait gives up after a while so that a fault cannot hang the test.
    std::mutex lock;
    std::condition_variable arrived;
    int waiting = 0;
    std::set<std::thread::id> ids;

    parallelFor (12, 16, [&] (std::int32_t)
    {
        std::unique_lock<std::mutex> guard (lock);
        ids.insert (std::this_thread::get_id());
        ++waiting;
        arrived.notify_all();
        // Each item waits until twelve items have arrived, or until twenty seconds pass.
        arrived.wait_for (guard, std::chrono::seconds (20), [&] { return waiting >= 12; });
    });

    // Twelve distinct thread ids mean each item ran on its own thread at the same time.
    EXPECT_EQ (ids.size(), 12u);
}

TEST (ParallelFor, AnExceptionJoinsEveryThreadBeforeItLeaves)
{
    // The exception is thrown from the first, a middle and the last of the forty items in turn.
    for (int throwing : { 0, 5, 39 })
    {
        std::atomic<int> finished { 0 };
        std::atomic<bool> thrown { false };

        try
        {
            parallelFor (40, 6, [&] (std::int32_t i)
            {
                if (i == throwing)
                {
                    thrown = true;
                    throw std::runtime_error ("item " + std::to_string (i));
                }

                // The short sleep keeps the other items busy when the throw happens.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                finished.fetch_add (1);
            });

            // This line runs only if parallelFor returns normally instead of passing the exception
            // on.
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            // The exception that leaves parallelFor is the one the item threw, with its message
            // intact.
            EXPECT_EQ (std::string (e.what()), "item " + std::to_string (throwing));
        }

        // Joined: nothing runs any more once the call has left.
        const auto settled = finished.load();
        // If any worker were still running after the call returned, the finished count would grow
        // during this wait.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_EQ (finished.load(), settled);
        EXPECT_TRUE (thrown.load());
    }
}
} // namespace
