#pragma once

// The main of the benchmark programs that draw: Google Benchmark's own, run with JUCE's GUI
// (the message manager, fonts, the display) initialised for the whole run.

#include "BenchmarkMain.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Runs the registered benchmarks; `ready` runs once JUCE's GUI is up, before the first. */
template <typename Ready>
int runBenchmarksWithGui (int argc, char** argv, Ready&& ready)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ready();
    return runBenchmarks (argc, argv);
}

inline int runBenchmarksWithGui (int argc, char** argv)
{
    return runBenchmarksWithGui (argc, argv, [] {});
}
