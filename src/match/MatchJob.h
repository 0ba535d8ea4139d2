#pragma once

#include "match/MatchPanel.h"

#include <atomic>
#include <memory>

/** One match search on its own thread, "Quarna match", below the priority of the host's audio
    and the editor (its search workers inherit that).

    The thread publishes the search's progress and best difference as atomics, stores the result
    and then sets `done` (release); the panel reads `result` only after it has seen `done`
    (acquire). Deleting a job asks the search to stop and waits for its thread however long that
    takes: the search's workers use the job's clips and options, so the thread is never killed.
    The search stops within one analysis frame or 512-sample render block per thread of being
    asked, at every stage.
*/
class MatchPanel::Job : public juce::Thread
{
public:
    Job (ClipData dry, ClipData reverb, const MatchOptions& options, SearchFunction search);
    ~Job() override;

    void run() override;

    std::atomic<float> progress { 0.0f };
    std::atomic<float> bestDifference { 0.0f };
    std::atomic<bool> done { false };
    MatchResult result;
    ClipData dry;
    ClipData wet;
    MatchOptions options;
    SearchFunction search;

    /** The sentence of a search that ended in an exception. */
    static const char* const unfinishedMessage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Job)
};

/** A started job for the clips (moved in) and options (copied, their callbacks replaced by the
    job's own). The search function defaults to runMatchSearch. */
std::unique_ptr<MatchPanel::Job> makeMatchJob (ClipData dry, ClipData reverb, const MatchOptions& options,
                                               MatchPanel::SearchFunction search = {});
