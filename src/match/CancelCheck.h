#pragma once

#include <functional>

/** Thrown by CancelCheck::poll once the search has been asked to stop. It unwinds the analysis,
    render or stage under way, on whichever of the search's threads saw it, up to runMatchSearch,
    which returns a cancelled result: it never leaves the search.
*/
struct MatchCancelled
{
};

/** The search's cancel test as its long analyses and renders see it. They poll it before every
    analysis frame and every 512-sample block, so a cancel stops the search within one such unit
    of work per thread, whatever the stage and however long the clips. A default check never
    cancels: analyses outside a search run to their end.
*/
class CancelCheck
{
public:
    CancelCheck() noexcept = default;

    /** Polls the test, which must outlive the check; an empty test never cancels. */
    explicit CancelCheck (const std::function<bool()>& testToPoll) noexcept
        : test (testToPoll != nullptr ? &testToPoll : nullptr)
    {
    }

    /** Throws MatchCancelled when the test answers true. */
    void poll() const
    {
        if (test != nullptr && (*test)())
            throw MatchCancelled {};
    }

private:
    const std::function<bool()>* test = nullptr;
};
