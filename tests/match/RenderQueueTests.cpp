// How a batch of candidate renders is shared among the search's threads in stretches: every
// render is covered once, in order, on one thread at a time, and the threads stay busy to the
// batch's end even when the renders differ in cost.

#include "match/RenderQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <queue>
#include <random>

namespace
{
constexpr double shortClipAnalysis = 0.1; // of a render's cost, after its last stretch

struct Played
{
    double time = 0.0;
    std::int32_t mostUnderWay = 0;
    std::int32_t moves = 0;      // stretches that ran on another thread than the render's last
};

/** Plays a batch through the queue on simulated threads, render c taking cost[c] spread evenly
    over its blocks and then analysis * cost[c] after its last; checks every stretch handed out on
    the way. */
Played play (std::int32_t threads, std::int32_t blocks, const std::vector<double>& cost, double analysis = shortClipAnalysis,
             std::int32_t mostUnderWay = std::numeric_limits<std::int32_t>::max())
{
    const auto count = (std::int32_t) cost.size();
    RenderQueue queue (count, threads, blocks, mostUnderWay);
    std::vector<std::int32_t> done ((size_t) count, 0), slotOf ((size_t) count, -1), lastThread ((size_t) count, -1);
    std::vector<bool> running ((size_t) count, false);
    std::vector<std::int32_t> previous ((size_t) threads, -1);
    std::vector<bool> idle ((size_t) threads, true);

    struct Event
    {
        double start, time;
        std::int32_t thread;
        RenderQueue::Stretch stretch;
        bool operator> (const Event& o) const { return time > o.time || (time == o.time && thread > o.thread); }
    };

    std::priority_queue<Event, std::vector<Event>, std::greater<>> events;
    Played played;

    const auto handOut = [&] (std::int32_t thread, double now)
    {
        const auto s = queue.next (previous[(size_t) thread]);

        if (s.candidate < 0)
        {
            idle[(size_t) thread] = true;
            return;
        }

        const auto c = (size_t) s.candidate;
        EXPECT_FALSE (running[c]) << "candidate " << c << " on two threads";
        EXPECT_EQ (s.firstBlock, done[c]) << "candidate " << c;
        EXPECT_LT (s.firstBlock, std::max (s.endBlock, 1));
        EXPECT_EQ (s.last, s.endBlock == blocks);
        EXPECT_GE (s.slot, 0);
        EXPECT_LT (s.slot, queue.slots());

        if (s.starts())
        {
            for (std::int32_t other = 0; other < count; ++other)
                if (slotOf[(size_t) other] == s.slot)
                    ADD_FAILURE() << "slot " << s.slot << " of " << other << " given to " << c;

            slotOf[c] = s.slot;
        }

        EXPECT_EQ (s.slot, slotOf[c]);

        if (lastThread[c] >= 0 && lastThread[c] != thread)
            ++played.moves;

        lastThread[c] = thread;
        running[c] = true;
        idle[(size_t) thread] = false;
        const auto share = (double) (s.endBlock - s.firstBlock) / std::max (blocks, 1);
        events.push ({ now, now + cost[c] * (share + (s.last ? analysis : 0.0)), thread, s });
        played.mostUnderWay = std::max (played.mostUnderWay, (std::int32_t) std::count_if (slotOf.begin(), slotOf.end(),
                                                                                         [] (auto k) { return k >= 0; }));
    };

    for (std::int32_t t = 0; t < threads; ++t)
        handOut (t, 0.0);

    while (! events.empty())
    {
        const auto e = events.top();
        events.pop();
        const auto c = (size_t) e.stretch.candidate;
        queue.finished (e.stretch, e.time - e.start);
        running[c] = false;
        done[c] = e.stretch.endBlock;
        previous[(size_t) e.thread] = e.stretch.candidate;
        played.time = std::max (played.time, e.time);

        if (e.stretch.last)
            slotOf[c] = -1;

        handOut (e.thread, e.time);

        for (std::int32_t t = 0; t < threads; ++t)
            if (idle[(size_t) t])
                handOut (t, e.time);
    }

    for (std::int32_t c = 0; c < count; ++c)
        EXPECT_EQ (done[(size_t) c], blocks) << "candidate " << c;

    EXPECT_TRUE (queue.allHandedOut());
    EXPECT_FALSE (queue.anyRunning());
    return played;
}

std::vector<double> spreadCosts (std::int32_t count, unsigned seed)
{
    // Renders of a batch differ in cost by about a third.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> cost (0.83, 1.17);
    std::vector<double> costs ((size_t) count);

    for (auto& c : costs)
        c = cost (rng);

    return costs;
}

double lowerBound (std::int32_t threads, const std::vector<double>& cost, double analysis = shortClipAnalysis)
{
    const auto total = std::accumulate (cost.begin(), cost.end(), 0.0) * (1.0 + analysis);
    return std::max (total / threads, *std::max_element (cost.begin(), cost.end()) * (1.0 + analysis));
}

struct Batch
{
    std::int32_t candidates, threads, blocks;
};

const Batch batches[] = {
    { 20, 8, 469 }, { 12, 8, 469 }, { 20, 7, 469 }, { 12, 7, 300 }, { 20, 3, 100 }, { 20, 6, 7 },
    { 20, 4, 469 }, { 12, 4, 469 }, { 16, 8, 469 }, { 20, 1, 469 }, { 5, 8, 469 }, { 20, 8, 1 },
    { 1, 1, 10 }, { 0, 8, 10 }, { 3, 2, 0 },
};
} // namespace

TEST (RenderQueue, EveryRenderIsCoveredOnceInOrderOnOneThreadAtATime)
{
    for (const auto& b : batches)
    {
        SCOPED_TRACE (testing::Message() << b.candidates << " renders of " << b.blocks << " blocks on " << b.threads);
        const auto played = play (b.threads, b.blocks, spreadCosts (b.candidates, 7));
        const RenderQueue queue (b.candidates, b.threads, b.blocks);
        EXPECT_EQ (queue.slots(), std::max (1, std::min (b.candidates, b.threads > 1 ? 2 * b.threads : 1)));
        EXPECT_LE (played.mostUnderWay, queue.slots());
    }
}

TEST (RenderQueue, ACapOnTheRendersUnderWayHoldsButNeverBelowOnePerThread)
{
    // Where every render's engine holds much memory (high rates), the search asks for fewer
    // renders under way than two per thread.
    const struct { std::int32_t candidates, threads, cap, slots; } cases[] = {
        { 20, 7, 11, 11 }, { 20, 7, 5, 7 }, { 20, 15, 11, 15 }, { 20, 8, 100, 16 },
        { 12, 7, 11, 11 }, { 8, 7, 11, 8 }, { 20, 1, 11, 1 }, { 20, 4, 0, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.candidates << " renders on " << c.threads << ", at most " << c.cap);
        const RenderQueue queue (c.candidates, c.threads, 469, c.cap);
        EXPECT_EQ (queue.slots(), c.slots);
        EXPECT_LE (play (c.threads, 469, spreadCosts (c.candidates, 7), shortClipAnalysis, c.cap).mostUnderWay, c.slots);
    }
}

TEST (RenderQueue, ThreadsStayBusyToTheBatchsEndWhateverTheRendersCost)
{
    // Whole renders in rounds: 20 on 8 take 3 rounds, 12 on 8 take 2, 20 on 7 take 3, so threads
    // idle up to a sixth (a third) of the batch. Shared in stretches, a batch ends within a few
    // percent of the time its work takes spread evenly over the threads (the search's batches
    // on 8 threads closest; with fewer slots per thread, less close).
    const struct { Batch batch; double within; } shared[] = {
        { { 20, 8, 469 }, 1.04 }, { { 12, 8, 469 }, 1.05 }, { { 20, 7, 469 }, 1.10 }, { { 20, 6, 469 }, 1.05 },
    };

    for (const auto& [b, within] : shared)
    {
        for (unsigned seed = 1; seed <= 20; ++seed)
        {
            SCOPED_TRACE (testing::Message() << b.candidates << " on " << b.threads << ", seed " << seed);
            const auto costs = seed == 1 ? std::vector<double> ((size_t) b.candidates, 1.0) : spreadCosts (b.candidates, seed);
            const auto played = play (b.threads, b.blocks, costs);
            EXPECT_LE (played.time, lowerBound (b.threads, costs) * within);

            // A render moves to another thread only when that helps: a few times per render,
            // not at every stretch (each move costs the new thread a cold cache).
            EXPECT_LT (played.moves, 4 * b.candidates);
        }
    }
}

TEST (RenderQueue, TheLastRendersOfABatchEndTogether)
{
    // Renders of a minute at 48 kHz, whose analysis after the last block is about a hundredth of
    // the render: the renders still under way at a batch's end go on in shorter stretches, so
    // the batch ends within a percent of its work spread evenly (in whole sixteenths of a render
    // they ended up to one such stretch apart, 1 % to 4 % over).
    constexpr std::int32_t minute = 5625;
    constexpr double analysis = 0.01;

    for (const auto& b : { Batch { 20, 8, minute }, Batch { 12, 8, minute }, Batch { 20, 6, minute } })
    {
        for (unsigned seed = 1; seed <= 20; ++seed)
        {
            SCOPED_TRACE (testing::Message() << b.candidates << " on " << b.threads << ", seed " << seed);
            const auto costs = spreadCosts (b.candidates, seed);
            const auto played = play (b.threads, b.blocks, costs, analysis);
            EXPECT_LE (played.time, lowerBound (b.threads, costs, analysis) * 1.01);
            EXPECT_LT (played.moves, 4 * b.candidates);
        }
    }
}

TEST (RenderQueue, RendersOfUnevenCostEndTogether)
{
    // In a search, the renders of a batch differ in cost by two or three times, and which are
    // dear shows only as they run: measured in the 58 s pair's search, 90 % of them cost 0.7 to
    // 1.4 times their batch's mean (a log-normal spread). Renders of a minute so spread end
    // within a percent of the batch's even share on average (with one and a half slots per
    // thread, the last renders started too late to end together: 3 % to 25 % over).
    constexpr std::int32_t minute = 5625;
    constexpr double analysis = 0.01;

    for (const auto& b : { Batch { 20, 8, minute }, Batch { 20, 7, minute }, Batch { 20, 4, minute },
                           Batch { 12, 8, minute }, Batch { 12, 7, minute }, Batch { 12, 3, minute } })
    {
        SCOPED_TRACE (testing::Message() << b.candidates << " on " << b.threads);
        constexpr unsigned draws = 20;
        double sum = 0.0;

        for (unsigned seed = 1; seed <= draws; ++seed)
        {
            std::mt19937 rng (seed);
            std::lognormal_distribution<double> spread (0.0, 0.22);
            std::vector<double> costs ((size_t) b.candidates);

            for (auto& c : costs)
                c = spread (rng);

            const auto over = play (b.threads, b.blocks, costs, analysis).time / lowerBound (b.threads, costs, analysis);
            EXPECT_LE (over, 1.07) << "seed " << seed;
            sum += over;
        }

        EXPECT_LE (sum / draws, 1.01);
    }
}

TEST (RenderQueue, RendersMoveOnlyWhenThereAreMoreThanThreads)
{
    // One thread renders the candidates whole, one after the other; so do threads enough for
    // the whole batch.
    for (const auto& b : { Batch { 20, 1, 469 }, Batch { 5, 8, 469 }, Batch { 8, 8, 469 } })
    {
        SCOPED_TRACE (testing::Message() << b.candidates << " on " << b.threads);
        EXPECT_EQ (play (b.threads, b.blocks, spreadCosts (b.candidates, 3)).moves, 0);
    }

    RenderQueue one (3, 1, 40);

    for (std::int32_t c = 0; c < 3; ++c)
    {
        for (std::int32_t first = 0; first < 40;)
        {
            const auto s = one.next (c);
            ASSERT_EQ (s.candidate, c);
            ASSERT_EQ (s.firstBlock, first);
            ASSERT_EQ (one.next (c).candidate, -1); // nothing else to hand out while it runs
            one.finished (s, 0.01);
            first = s.endBlock;
        }
    }

    EXPECT_TRUE (one.allHandedOut());
}
