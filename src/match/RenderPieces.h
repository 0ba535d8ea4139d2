#pragma once

#include <cstdint>
#include <vector>

/** One stretch of one candidate's render: blocks [firstBlock, endBlock) of it. A candidate
    rendered whole has one piece; a split one has two, its first stretch and the rest, which may
    run on different threads one after the other (the engine goes with the render). */
struct RenderPiece
{
    std::int32_t candidate = 0;
    std::int32_t firstBlock = 0;
    std::int32_t endBlock = 0;
    std::int32_t split = -1;     // the split candidate's number (0 ..) when the render is in two pieces
};

/** The order in which a batch of `candidates` renders of `blocks` blocks each is handed out to
    `threads` threads, each thread taking the next piece as it becomes free.

    A batch that does not fill the threads evenly (20 renders on 8 threads: rounds of 8, 8 and
    4) would leave threads idle while its last renders run. Instead some renders are cut in two:
    their first stretches are handed out first, the whole renders next and the rest of the cut
    ones last, so every thread is busy until the end (20 on 8: each thread renders two and a
    half). How many renders to cut and where is chosen by playing the hand-out through with
    renders of equal cost, the analysis at a render's end counted as a tenth of a render; the
    fewest cuts win a tie. Cuts never make the batch take longer than no cuts would.

    Every candidate's blocks are covered exactly once, in order; a candidate's second piece always
    comes after its first in the list. */
std::vector<RenderPiece> planRenderPieces (std::int32_t candidates, std::int32_t threads, std::int32_t blocks);

/** How long the hand-out of the pieces to `threads` threads takes when every block costs 1 and
    a render's analysis a tenth of its blocks, a second piece waiting for its first to finish. */
double playRenderPieces (const std::vector<RenderPiece>& pieces, std::int32_t threads, std::int32_t blocks);
