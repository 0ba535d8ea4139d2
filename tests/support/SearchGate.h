#pragma once

// Holds a real match search still at a chosen point, so that a test can stop it there (with the
// panel's CANCEL, Escape, or by closing the panel or the editor) and then count what the search
// did after it was asked to stop: stages entered, renders started, blocks rendered, analysis
// frames transformed and tone-fit steps. Counting work instead of time keeps the tests
// independent of the machine's load.
//
// Once the gate has closed, every poll of the cancel test, on every thread of the search, waits
// for the real cancel; a thread that is in the middle of a unit of work (a block, a frame, a
// tone-fit step) when the gate closes finishes it first. So a search that polls before every
// unit does at most one unit per thread after the gate closed, enters no stage and starts no
// render; work done between polls shows up in the counts.

#include "match/MatchPanel.h"
#include "match/MatchWork.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quarna::test
{
/** The threads of this process as the system lists them. */
inline int threadsInProcess()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

class SearchGate
{
public:
    /** Where in the stage the gate closes: given the counts when the search first polled in the
        stage and the counts now. Empty: at the stage's first poll. */
    using Point = std::function<bool (const matchWork::Counts& atStageStart, const matchWork::Counts& now)>;

    explicit SearchGate (matchWork::Stage stageToHold, Point pointInStage = {})
        : stage (stageToHold), point (std::move (pointInStage)), stagesBefore (matchWork::now().stagesEntered)
    {
    }

    /** runMatchSearch with the budget given, every poll of its cancel test going through the
        gate: for MatchPanel::search or makeMatchJob. The gate must outlive the search. */
    MatchPanel::SearchFunction searchFunction (int budget)
    {
        return [this, budget] (const ClipData& dry, const ClipData& reverb, const MatchOptions& requested)
        {
            auto options = requested;
            options.evaluationBudget = budget;
            options.shouldCancel = [this, inner = requested.shouldCancel] { return poll (inner); };

            {
                const std::lock_guard<std::mutex> lock (mutex);
                threads = options.threads > 0 ? options.threads : (int) std::thread::hardware_concurrency();
            }

            const auto result = runMatchSearch (dry, reverb, options);

            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
            cancelled = result.cancelled;
            changed.notify_all();
            return result;
        };
    }

    /** Waits until the gate holds the search, or the search has ended without reaching it. */
    bool waitUntilHeld (std::chrono::seconds limit = std::chrono::seconds (600))
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, limit, [this] { return closed || finished; });
        return closed;
    }

    /** What the search did after the gate closed; call it once the search has ended. */
    matchWork::Counts workAfterHeld() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto after = matchWork::now();
        after.stagesEntered -= atClose.stagesEntered;
        after.rendersStarted -= atClose.rendersStarted;
        after.renderBlocks -= atClose.renderBlocks;
        after.analysisFrames -= atClose.analysisFrames;
        after.toneSteps -= atClose.toneSteps;
        return after;
    }

    /** The stage the search was in when the gate closed. */
    matchWork::Stage heldStage() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return atClose.stage;
    }

    int searchThreads() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return threads;
    }

    bool endedCancelled() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return finished && cancelled;
    }

private:
    bool poll (const std::function<bool()>& inner)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (! closed)
            {
                const auto now = matchWork::now();

                if (now.stagesEntered > stagesBefore && now.stage == stage)
                {
                    if (! stageSeen)
                    {
                        stageSeen = true;
                        atStageStart = now;
                    }

                    if (point == nullptr || point (atStageStart, now))
                    {
                        closed = true;
                        atClose = now;
                        changed.notify_all();
                    }
                }
            }

            if (! closed)
                return inner != nullptr && inner();
        }

        while (! inner())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return true;
    }

    const matchWork::Stage stage;
    const Point point;
    const std::int64_t stagesBefore;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stageSeen = false, closed = false, finished = false, cancelled = false;
    matchWork::Counts atStageStart, atClose;
    int threads = 1;
};
} // namespace quarna::test
