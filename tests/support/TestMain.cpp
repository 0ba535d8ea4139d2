// Test entry point shared by every suite: gives each run a private HOME so that nothing a test
// writes can reach the real user's folders, keeps JUCE's message manager alive on the main
// thread for the whole run, and puts stand-ins in place of the desktop services, so that no
// test touches the clipboard, opens a file chooser or starts a program.

#include <gtest/gtest.h>

#include "FakeSystem.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace
{
std::filesystem::path makePrivateHome()
{
    auto base = std::filesystem::temp_directory_path() / "quarna-tests-XXXXXX";
    std::string pattern = base.string();

    if (::mkdtemp (pattern.data()) == nullptr)
        std::abort();

    std::filesystem::path home (pattern);
    std::filesystem::create_directories (home / ".config");
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    return home;
}
} // namespace

int main (int argc, char** argv)
{
    // JUCE's message queue on Linux closes its socket pair's reading end before its writing end
    // when the message manager goes: a message posted from another thread in between (a timer
    // or a worker finishing) writes to a socket nobody reads, which would end the run with
    // SIGPIPE after its tests have passed. Ignored, the write just fails.
    std::signal (SIGPIPE, SIG_IGN);

    const auto home = makePrivateHome();
    int result = 0;

    {
        ::testing::InitGoogleTest (&argc, argv);
        juce::ScopedJuceInitialiser_GUI juce;
        quarna::test::FakeSystem desktopStandIns;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
