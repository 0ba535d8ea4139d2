// How a batch of candidate renders is shared among the search's threads: which renders are cut
// in two, and that every candidate is still rendered exactly once, block by block, in order.

#include "match/RenderPieces.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
struct Batch
{
    std::int32_t candidates, threads, blocks;
};

const Batch batches[] = {
    { 20, 8, 469 }, { 12, 8, 469 }, { 20, 7, 469 }, { 12, 7, 300 }, { 20, 3, 100 }, { 20, 6, 7 },
    { 20, 4, 469 }, { 12, 4, 469 }, { 16, 8, 469 }, { 20, 1, 469 }, { 5, 8, 469 }, { 20, 8, 1 },
    { 1, 1, 10 }, { 0, 8, 10 },
};

double uncutTime (const Batch& b)
{
    return playRenderPieces (planRenderPieces (b.candidates, 1, b.blocks), b.threads, b.blocks);
}
} // namespace

TEST (RenderPieces, EveryCandidateIsRenderedOnceBlockByBlock)
{
    for (const auto& b : batches)
    {
        const auto pieces = planRenderPieces (b.candidates, b.threads, b.blocks);
        std::map<std::int32_t, std::int32_t> renderedTo;     // candidate -> blocks rendered so far
        std::map<std::int32_t, std::int32_t> candidateOfCut;

        for (const auto& p : pieces)
        {
            ASSERT_GE (p.candidate, 0);
            ASSERT_LT (p.candidate, b.candidates);
            EXPECT_EQ (p.firstBlock, renderedTo[p.candidate]) << b.candidates << " on " << b.threads;
            EXPECT_LT (p.firstBlock, p.endBlock);
            renderedTo[p.candidate] = p.endBlock;

            // A cut render's two pieces carry one number of their own.
            if (p.split >= 0)
            {
                const auto known = candidateOfCut.emplace (p.split, p.candidate);
                EXPECT_EQ (known.first->second, p.candidate);
                EXPECT_LE (p.split, b.threads);
            }
            else
            {
                EXPECT_EQ (p.firstBlock, 0);
            }
        }

        EXPECT_EQ ((std::int32_t) renderedTo.size(), b.candidates);

        for (const auto& [candidate, end] : renderedTo)
            EXPECT_EQ (end, b.blocks) << candidate;
    }
}

TEST (RenderPieces, CutsKeepEveryThreadBusyToTheBatchsEnd)
{
    // With a tenth of a render for its analysis, 20 renders on 8 threads take 2.75 renders'
    // time when shared out evenly, 3.3 in rounds of 8, 8 and 4; 12 take 1.65 against 2.2.
    // 20 on 7 take 3.14 evenly against 3.3 in rounds of 7, 7 and 6.
    const struct { Batch batch; double renders, rounds; } evenly[] = {
        { { 20, 8, 469 }, 2.75, 3.3 }, { { 12, 8, 469 }, 1.65, 2.2 }, { { 20, 7, 469 }, 20.0 * 1.1 / 7.0, 3.3 },
    };

    for (const auto& [b, renders, rounds] : evenly)
    {
        const auto time = playRenderPieces (planRenderPieces (b.candidates, b.threads, b.blocks), b.threads, b.blocks);
        EXPECT_LE (time, renders * b.blocks * 1.02) << b.candidates << " on " << b.threads;
        EXPECT_NEAR (uncutTime (b), rounds * b.blocks, 1.0e-6) << b.candidates << " on " << b.threads;
    }

    // Batches that fill the threads evenly, or do not fill them at all, are not cut; no plan
    // takes longer than rendering every candidate whole.
    for (const auto& b : batches)
    {
        const auto pieces = planRenderPieces (b.candidates, b.threads, b.blocks);
        const bool even = b.threads == 1 || b.candidates <= b.threads || b.candidates % b.threads == 0 || b.blocks < 2;

        if (even)
        {
            EXPECT_EQ ((std::int32_t) pieces.size(), b.candidates) << b.candidates << " on " << b.threads;
        }

        EXPECT_LE (playRenderPieces (pieces, b.threads, b.blocks), uncutTime (b)) << b.candidates << " on " << b.threads;
    }
}
