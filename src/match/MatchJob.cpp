#include "MatchJob.h"

#include "platform/Platform.h"


const char* const MatchPanel::Job::unfinishedMessage = "Couldn't finish the search";

MatchPanel::Job::Job (ClipData dryClip, ClipData reverbClip, const MatchOptions& requested, SearchFunction searchToRun)
    : juce::Thread ("Quarna match"),
      dry (std::move (dryClip)),
      wet (std::move (reverbClip)),
      options (requested),
      search (searchToRun != nullptr ? std::move (searchToRun) : SearchFunction (runMatchSearch))
{
    options.onProgress = [this] (float& reported, float& best)
    {
        progress.exchange (reported);
        bestDifference.exchange (best);
        return ! threadShouldExit();
    };

    options.shouldCancel = [this] { return threadShouldExit(); };
}

MatchPanel::Job::~Job()
{
    // Never a timed stop: JUCE kills a thread that outlives the timeout, and the search's
    // workers would go on using this job's clips and options. The search checks for the exit
    // flag before every analysis frame and render block, so the wait is that short.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void MatchPanel::Job::run()
{
    // JUCE ignores thread priorities on Linux; the nice value does the same work there.
    platform::lowerThisThreadsPriority();

    MatchResult found;

    try
    {
        found = search (dry, wet, options);
    }
    catch (...)
    {
        found = {};
        found.failed = true;
        found.failure = unfinishedMessage;
    }

    result = std::move (found);
    done.store (true, std::memory_order_release);
}

std::unique_ptr<MatchPanel::Job> makeMatchJob (ClipData dry, ClipData reverb, const MatchOptions& options,
                                               MatchPanel::SearchFunction search)
{
    auto job = std::make_unique<MatchPanel::Job> (std::move (dry), std::move (reverb), options, std::move (search));
    job->startThread (juce::Thread::Priority::low);
    return job;
}
