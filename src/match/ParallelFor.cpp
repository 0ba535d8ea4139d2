/*
 * Runs indexed work on threads that are started for each call and joined before it returns.
 * parallelFor drops the worker index, and parallelRuns groups items into runs. Both pass their
 * work to parallelForWorkers. There, every thread, the caller's included, takes indices from one
 * shared atomic counter. A failure on any thread stops the hand-out, and the failure is rethrown
 * only after every started thread has been joined.
 */
#include "match/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <thread>
#include <vector>

void parallelFor (std::int32_t count, std::int32_t threads, const std::function<void (std::int32_t)>& body)
{
    parallelForWorkers (count, threads, [&body] (std::int32_t item, std::int32_t) { body (item); });
}

void parallelForWorkers (std::int32_t count, std::int32_t threads,
                         const std::function<void (std::int32_t item, std::int32_t worker)>& body)
{
    if (count <= 0)
        return;

    // k is at least 1 and at most count; for example, count 3 with threads 8 gives k = 3.
    const auto k = std::max<std::int32_t> (1, std::min (count, threads));
    std::atomic<std::int32_t> next { 0 };

    // One slot per thread, the caller's first; each thread writes only its own.
    std::vector<std::exception_ptr> failures ((size_t) k);

    // Once next holds count, every later fetch_add returns at least count, so each loop ends after
    // its current item.
    const auto stopHandingOut = [&] { next.store (count); };

    const auto work = [&] (std::size_t slot)
    {
        try
        {
            for (auto i = next.fetch_add (1); i < count; i = next.fetch_add (1))
                body (i, (std::int32_t) slot);
        }
        catch (...)
        {
            failures[slot] = std::current_exception();
            stopHandingOut();
        }
    };

    std::vector<std::thread> started;
    std::exception_ptr startFailure;

    // If reserving or starting a thread throws, the hand-out stops, and the threads already
    // started are still joined below.
    try
    {
        started.reserve ((size_t) k - 1);

        for (std::int32_t t = 1; t < k; ++t)
            started.emplace_back (work, (std::size_t) t);
    }
    catch (...)
    {
        startFailure = std::current_exception();
        stopHandingOut();
    }

    // After a start failure the caller runs no items.
    if (startFailure == nullptr)
        work (0);

    for (auto& thread : started)
        thread.join();

    if (startFailure != nullptr)
        std::rethrow_exception (startFailure);

    for (const auto& failure : failures)
        if (failure != nullptr)
            std::rethrow_exception (failure);
}

void parallelRuns (std::int64_t count, std::int64_t run, std::int32_t threads,
                   const std::function<void (std::int64_t begin, std::int64_t end, std::int32_t worker)>& body)
{
    if (count <= 0)
        return;

    constexpr std::int64_t mostRuns = std::numeric_limits<std::int32_t>::max();
    // run is raised so that the number of runs fits in int32; for example, count 2^32 with run 1
    // gives run 3 and 1431655766 runs.
    run = std::max ({ run, (std::int64_t) 1, (count + mostRuns - 1) / mostRuns });
    const auto runs = (count + run - 1) / run;

    parallelForWorkers ((std::int32_t) runs, threads,
                        [&] (std::int32_t item, std::int32_t worker)
    {
        const auto begin = (std::int64_t) item * run;
        // The last run is clipped; for example, count 10 with run 4 gives [0,4), [4,8) and [8,10).
        body (begin, std::min (count, begin + run), worker);
    });
}
