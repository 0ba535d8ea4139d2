#pragma once

// Runs the headless VST3 host on the freshly built bundle, for tests that check the plug-in the
// way a host sees it.

#include <juce_core/juce_core.h>

namespace quarna::test
{
struct HostRun
{
    int exitCode = -1;
    juce::String output;
    juce::StringArray lines;
};

/** The host's command line with the arguments, on the freshly built bundle; empty when the host
    is not built. */
inline juce::StringArray hostCommand (juce::StringArray arguments)
{
#if defined(QUARNA_HOST_PATH) && defined(QUARNA_VST3_PATH)
    arguments.insert (0, juce::File (QUARNA_VST3_PATH).getFullPathName());
    arguments.insert (0, "--plugin");
    arguments.insert (0, QUARNA_HOST_PATH);
    return arguments;
#else
    juce::ignoreUnused (arguments);
    return {};
#endif
}

/** Runs the host with the arguments; a launcher, when given, runs it (a program and its
    arguments put before the host's command line). */
inline HostRun runHost (juce::StringArray arguments, int timeoutMs = 120000, const juce::StringArray& launcher = {})
{
    HostRun run;
#if defined(QUARNA_HOST_PATH) && defined(QUARNA_VST3_PATH)
    arguments = hostCommand (arguments);

    for (int i = launcher.size(); --i >= 0;)
        arguments.insert (0, launcher[i]);

    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (timeoutMs))
        run.exitCode = (int) process.getExitCode();
    else
        process.kill();

    run.lines.addLines (run.output);
#else
    juce::ignoreUnused (arguments, timeoutMs);
#endif
    return run;
}

// The tab-separated fields of the first line that starts with `key` and a tab.
inline juce::StringArray findLine (const HostRun& run, const juce::String& key, int occurrence = 0)
{
    for (const auto& line : run.lines)
    {
        if (line.startsWith (key + "\t") && occurrence-- == 0)
            return juce::StringArray::fromTokens (line, "\t", {});
    }
    return {};
}
} // namespace quarna::test
