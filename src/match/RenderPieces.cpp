/*
 * Plans how a batch of equal-length renders is cut into pieces for a pool of threads, and scores
 * each plan by simulating how the pieces are handed out. cutLastRenders builds one plan for a
 * given number of cut renders and cut point. playRenderPieces replays a plan with a min-heap of
 * the times at which each thread becomes free. planRenderPieces tries every cut count and cut
 * point and keeps the plan with the shortest simulated time.
 */
#include "match/RenderPieces.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace
{
std::vector<RenderPiece> cutLastRenders (std::int32_t candidates, std::int32_t cut, std::int32_t firstBlocks,
                                         std::int32_t blocks)
{
    std::vector<RenderPiece> pieces;
    pieces.reserve ((size_t) (candidates + cut));
    // The last `cut` candidates are the split ones. Example: 20 candidates with 4 cut gives
    // candidates 16 to 19 split as 0 to 3, so their first pieces come first, candidates 0 to 15
    // whole next and the second pieces last.
    const auto firstCut = candidates - cut;

    for (std::int32_t k = 0; k < cut; ++k)
        pieces.push_back ({ firstCut + k, 0, firstBlocks, k });

    for (std::int32_t c = 0; c < firstCut; ++c)
        pieces.push_back ({ c, 0, blocks, -1 });

    for (std::int32_t k = 0; k < cut; ++k)
        pieces.push_back ({ firstCut + k, firstBlocks, blocks, k });

    return pieces;
}
} // namespace

double playRenderPieces (const std::vector<RenderPiece>& pieces, std::int32_t threads, std::int32_t blocks)
{
    // Example: 20 renders of 16 blocks on 8 threads cost 17.6 each with analysis. Uncut, they
    // finish in rounds at 17.6, 35.2 and 52.8.
    const double analysis = 0.1 * (double) blocks;
    std::priority_queue<double, std::vector<double>, std::greater<double>> freeAt;

    for (std::int32_t t = 0; t < std::max<std::int32_t> (threads, 1); ++t)
        freeAt.push (0.0);

    std::vector<double> firstDone;
    double end = 0.0;

    for (const auto& piece : pieces)
    {
        auto start = freeAt.top();
        freeAt.pop();

        // A second piece waits for its first piece to finish, and the thread stays idle until
        // then.
        if (piece.split >= 0 && piece.firstBlock > 0 && (size_t) piece.split < firstDone.size())
            start = std::max (start, firstDone[(size_t) piece.split]);

        auto finish = start + (double) (piece.endBlock - piece.firstBlock);

        if (piece.endBlock == blocks)
            finish += analysis;

        if (piece.split >= 0 && piece.firstBlock == 0)
        {
            if ((size_t) piece.split >= firstDone.size())
                firstDone.resize ((size_t) piece.split + 1, 0.0);

            firstDone[(size_t) piece.split] = finish;
        }

        freeAt.push (finish);
        end = std::max (end, finish);
    }

    return end;
}

std::vector<RenderPiece> planRenderPieces (std::int32_t candidates, std::int32_t threads, std::int32_t blocks)
{
    candidates = std::max<std::int32_t> (candidates, 0);
    threads = std::max<std::int32_t> (threads, 1);
    auto best = cutLastRenders (candidates, 0, blocks, blocks);

    // Cuts cannot help in these cases: a single thread, a render that is not long enough to cut,
    // or a batch that fits in the threads or divides evenly among them.
    if (threads == 1 || blocks < 2 || candidates <= threads || candidates % threads == 0)
        return best;

    auto bestTime = playRenderPieces (best, threads, blocks);
    constexpr std::int32_t steps = 16;

    for (std::int32_t cut = 1; cut <= std::min (candidates, threads); ++cut)
    {
        for (std::int32_t s = 1; s < steps; ++s)
        {
            // With fewer than 16 blocks some fractions round to 0 and are skipped. Example: 2
            // blocks gives 1 only from s = 8 on.
            const auto firstBlocks = (std::int32_t) ((std::int64_t) blocks * s / steps);

            if (firstBlocks <= 0 || firstBlocks >= blocks)
                continue;

            auto pieces = cutLastRenders (candidates, cut, firstBlocks, blocks);
            const auto time = playRenderPieces (pieces, threads, blocks);

            // Only a strictly shorter time replaces the best plan, so with cuts tried in ascending
            // order the fewest cuts win a tie.
            if (time < bestTime - 1.0e-9)
            {
                bestTime = time;
                best = std::move (pieces);
            }
        }
    }

    return best;
}
