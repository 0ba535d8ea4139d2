#pragma once

#include <cstdint>

/** Longest sub-block the engine processes at once, in samples. */
constexpr int maxSubBlockSamples = 32;

/** While nothing changes from one sub-block to the next, up to this many run as one (see
    ReverbEngine::subBlocksAtRest), so the blocks below hold a whole run. */
constexpr int maxSubBlocksPerRun = 4;
constexpr int maxRunSamples = maxSubBlocksPerRun * maxSubBlockSamples;

/** The late network works in groups of four samples and reads or writes whole groups past the
    end of a sub-block, and the sub-block leaves eight zero entries after the last valid one of
    the blocks it hands over. Every block exchanged with the network therefore has room for the
    longest run plus this padding.
*/
constexpr int lateBlockPadding = 8;
constexpr int lateBlockRows = maxRunSamples + lateBlockPadding;

// With chunks of up to four samples the padded rows of the last chunk reach index 127 + 3.
static_assert (lateBlockRows >= maxRunSamples + 3, "padded network writes must fit the blocks");
static_assert (lateBlockRows == 136, "the network's exchange blocks hold 136 rows");

/** One sub-block handed to the late network, and what it hands back. Rows are sample-major,
    sixteen floats per row.
*/
struct LateNetworkBlock
{
    std::int32_t count = 0;                          // samples in the sub-block or run, 1..128
    bool sizeFading = false;                         // the size crossfade runs
    bool calmHighsActive = false;                    // the calm-highs copy runs
    float fadeWeights[maxRunSamples] = {};           // weight of the new delay set per sample
    float lineInput[maxRunSamples][16] = {};         // added to each line after mixing
    float lineOutput[lateBlockRows][16] = {};        // written: long-line reads, normal copy
    float calmLineOutput[lateBlockRows][16] = {};    // written: the same for the calm copy
    float tapLeft[lateBlockRows] = {};               // the pick-up adds to these
    float tapRight[lateBlockRows] = {};
    float calmMix[lateBlockRows] = {};               // per-sample blend toward the calm copy
    float output[lateBlockRows][4] = {};             // written: L, L blended, R, R blended
    float lateLineLengths[16] = {};
    float lateLineLengthsOld[16] = {};
    float lateShortLengths[16] = {};
    float lateShortLengthsOld[16] = {};
};
