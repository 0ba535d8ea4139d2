#pragma once

// The editor programs' figure: the share of one core a tick takes when the editor ticks 30 times
// a second, in percent, printed as a plain number ("cpu=6.25"). Google Benchmark's own rate
// counters would print it as seconds.

#include <benchmark/benchmark.h>

#include <ctime>

class CpuShare
{
public:
    /** Around the timed part of each iteration: the thread's CPU time in between is counted. */
    void begin() noexcept { started = threadSeconds(); }
    void end() noexcept   { seconds += threadSeconds() - started; }

    /** Sets the counter "cpu": 30 x CPU seconds per tick x 100. */
    void report (benchmark::State& state) const
    {
        const auto ticks = (double) state.iterations();
        state.counters["cpu"] = ticks > 0.0 ? 3000.0 * seconds / ticks : 0.0;
    }

private:
    static double threadSeconds() noexcept
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
    }

    double started = 0.0, seconds = 0.0;
};
