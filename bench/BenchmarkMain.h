#pragma once

// The main of the benchmark programs: Google Benchmark's own, for programs that also take options
// of their own before it.

#include <benchmark/benchmark.h>

/** Runs the registered benchmarks with the command line's options. */
inline int runBenchmarks (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
