#pragma once

// Runs a command-line tool as a user would, with its output (stdout and stderr together) gathered
// through a pipe, for tests that check what a tool says and the status it ends with.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quarna::test
{
struct ToolRun
{
    int exitCode = -1;      // 128 + the signal for a process a signal ended; -1 when it was killed at its limit
    juce::String output;    // stdout and stderr together
};

/** A program run with its output (stdout and stderr) gathered through a pipe. Every wait is
    bounded: a program still running at its limit is killed, however little it writes. */
class ToolProcess
{
public:
    explicit ToolProcess (const juce::StringArray& command)
    {
        int pipeEnds[2];

        if (command.isEmpty() || pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return;

        std::vector<std::string> words;
        for (const auto& word : command)
            words.push_back (word.toStdString());

        std::vector<char*> arguments;
        for (auto& word : words)
            arguments.push_back (word.data());

        arguments.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);

        if (posix_spawn (&pid, arguments[0], &actions, nullptr, arguments.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        close (pipeEnds[1]);
        output = pipeEnds[0];
    }

    ~ToolProcess()
    {
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }

        if (output >= 0)
            close (output);
    }

    bool started() const noexcept { return pid > 0; }

    /** The running program's process ID (for a look at /proc), or -1. */
    pid_t processId() const noexcept { return pid; }

    /** Sends the program Ctrl-C's signal. */
    void interrupt() const { kill (pid, SIGINT); }

    /** Gathers the output until the program ends, for at most `limit`; then kills it. */
    ToolRun finish (std::chrono::milliseconds limit)
    {
        ToolRun run;

        if (! started())
            return run;

        const auto deadline = std::chrono::steady_clock::now() + limit;
        const auto left = [deadline]
        {
            return (int) std::max<std::int64_t> (0, std::chrono::duration_cast<std::chrono::milliseconds> (
                                                        deadline - std::chrono::steady_clock::now()).count());
        };

        std::string text;
        char buffer[4096];

        while (left() > 0)
        {
            pollfd ready { output, POLLIN, 0 };
            const auto polled = poll (&ready, 1, left());

            if (polled < 0 && errno == EINTR)
                continue;

            const auto got = polled > 0 ? read (output, buffer, sizeof (buffer)) : 0;

            if (got <= 0)
                break;

            text.append (buffer, (size_t) got);
        }

        int status = 0;

        while (waitpid (pid, &status, WNOHANG) == 0)
        {
            if (left() == 0)
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
                pid = -1;
                run.output = juce::String::fromUTF8 (text.data(), (int) text.size()) + "\n(killed at its limit)";
                return run;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        pid = -1;
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1;
        run.output = juce::String::fromUTF8 (text.data(), (int) text.size());
        return run;
    }

private:
    pid_t pid = -1;
    int output = -1;
};

/** The command run through /usr/bin/env, so that it sees the test's environment with the
    variables named in `unset` removed and `set` ("NAME=VALUE") added, in the working folder. */
inline juce::StringArray inEnvironment (const juce::StringArray& command, const juce::StringArray& unset,
                                        const juce::StringArray& set, const juce::File& workingFolder = {})
{
    juce::StringArray full { "/usr/bin/env" };

    if (workingFolder != juce::File())
        full.addArray ({ "-C", workingFolder.getFullPathName() });

    for (const auto& name : unset)
        full.addArray ({ "-u", name });

    full.addArray (set);
    full.addArray (command);
    return full;
}

/** The names of everything in the folder, hidden entries too: for checks that a tool left
    nothing behind. */
inline juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (entry.getFileName());

    return names;
}

/** The first line of a tool's output: the sentence a tool that refuses its arguments starts with. */
inline juce::String firstLine (const ToolRun& run)
{
    return run.output.upToFirstOccurrenceOf ("\n", false, false);
}
} // namespace quarna::test
