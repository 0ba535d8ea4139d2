/*
 * Keeps process-wide counts of reverb-matching work: five relaxed atomic counters, each on its own
 * 64-byte cache line, plus the stage entered last. The matchWork functions add to them and now()
 * reads them back.
 */
#include "match/MatchWork.h"

#include <atomic>

namespace
{
/** One counter to a cache line: threads that count different work do not slow each other. */
struct alignas (64) Counter
{
    std::atomic<std::int64_t> value { 0 };

    void add() noexcept { value.fetch_add (1, std::memory_order_relaxed); }
    std::int64_t get() const noexcept { return value.load (std::memory_order_relaxed); }
};

Counter stagesEntered, rendersStarted, renderBlocks, analysisFrames, toneSteps;
std::atomic<std::int32_t> currentStage { 0 };
} // namespace

namespace matchWork
{
Counts now() noexcept
{
    Counts counts;
    // The six loads are separate. While threads are counting, one snapshot can mix values read at
    // slightly different moments.
    counts.stage = (Stage) currentStage.load (std::memory_order_relaxed);
    counts.stagesEntered = stagesEntered.get();
    counts.rendersStarted = rendersStarted.get();
    counts.renderBlocks = renderBlocks.get();
    counts.analysisFrames = analysisFrames.get();
    counts.toneSteps = toneSteps.get();
    return counts;
}

void enter (Stage stage) noexcept
{
    currentStage.store ((std::int32_t) stage, std::memory_order_relaxed);
    stagesEntered.add();
}

void renderStarted() noexcept { rendersStarted.add(); }
void renderBlock() noexcept { renderBlocks.add(); }
void analysisFrame() noexcept { analysisFrames.add(); }
void toneStep() noexcept { toneSteps.add(); }
} // namespace matchWork
