#pragma once

#include <cstdint>
#include <functional>

/** Runs body (0) .. body (count - 1), each exactly once, on up to `threads` threads: the calling
    thread and min (count, threads) - 1 std::threads started afresh for this batch. Items are
    handed out one at a time in increasing order through one atomic index, so a thread that
    finishes a short item takes the next at once. Returns when every item has run and every
    started thread has been joined.

    A body may only write what belongs to its own item. When a body throws, or a thread cannot be
    started, no further items are handed out, every thread already started is joined, and then
    the first exception (the calling thread's before the others', in start order) is rethrown
    here: no exception ever ends a worker thread, so none reaches std::terminate.
*/
void parallelFor (std::int32_t count, std::int32_t threads, const std::function<void (std::int32_t)>& body);

/** parallelFor whose body also learns which thread runs it: worker 0 is the calling thread,
    workers 1 .. k - 1 the started ones. No two items run on one worker at once, so a body may
    keep per-worker scratch space in a slot of its own (the caller's, for threads slots). */
void parallelForWorkers (std::int32_t count, std::int32_t threads,
                         const std::function<void (std::int32_t item, std::int32_t worker)>& body);

/** parallelForWorkers over the items 0 .. count - 1 cut into runs of `run` items (the last one
    shorter): body (begin, end, worker) handles items begin .. end - 1. For analyses whose frames
    are independent: each run's frames go through one thread's scratch space in order, and the
    threads share out the runs as they finish them. */
void parallelRuns (std::int64_t count, std::int64_t run, std::int32_t threads,
                   const std::function<void (std::int64_t begin, std::int64_t end, std::int32_t worker)>& body);
