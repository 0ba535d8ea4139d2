// The headless host's command line: what it says, and the status it ends with, when it is asked
// for something it cannot do; said before the plug-in is loaded wherever the plug-in is not
// needed to know.

#include <gtest/gtest.h>

#include "support/HostRunner.h"
#include "support/TestHome.h"
#include "support/ToolProcess.h"

using quarna::test::runHost;

namespace
{
    juce::String firstLineOf (const quarna::test::HostRun& run)
    {
        return run.output.upToFirstOccurrenceOf ("\n", false, false);
    }

    /** Whether the host printed what it sees of a loaded plug-in. */
    bool listedThePlugin (const quarna::test::HostRun& run)
    {
        return run.output.contains ("name: Quarna") || run.output.contains ("parameters:");
    }
}

TEST (HostCommandLine, WrongInvocationsAreSaidInOneSentenceBeforeThePluginLoads)
{
    quarna::test::ScratchFolder scratch;
    const auto notes = scratch.get().getChildFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio\n"));
    const auto absent = scratch.get().getChildFile ("absent.wav").getFullPathName();
    const auto absentState = scratch.get().getChildFile ("absent.state").getFullPathName();
    const auto absentBundle = scratch.get().getChildFile ("Absent.vst3").getFullPathName();

    const struct
    {
        juce::StringArray arguments;
        juce::String sentence; // the first line of the output
    } cases[] = {
        { { "--bogus" }, "Unknown option --bogus" },
        { { "--quiet", "stray" }, "Unexpected argument stray (every value follows its option)" },
        { { "--rate" }, "missing value after --rate" },
        { { "--block", "many" }, "not a number: many" },
        { { "--layout", "quad" }, "unknown layout quad (mono, stereo or mono-stereo)" },
        { { "--sidechain", "both" }, "unknown side chain both (off, mono or stereo)" },
        { { "--in", absent }, "No such file: " + absent },
        { { "--load-state", absentState }, "No such file: " + absentState },
        { { "--plugin", absentBundle }, "No such file: " + absentBundle },
        { { "--in", notes.getFullPathName(), "--out", scratch.get().getChildFile ("out.wav").getFullPathName() },
          "Can't read " + notes.getFullPathName() + " as audio" },
        // Known only once the plug-in is there, but still before anything is printed or rendered.
        { { "--set", "nosuch=3" }, "no parameter with the ID nosuch" },
    };

    for (const auto& c : cases)
    {
        const auto run = runHost (c.arguments);
        const auto invocation = c.arguments.joinIntoString (" ");

        EXPECT_EQ (run.exitCode, 2) << invocation << "\n" << run.output;
        EXPECT_EQ (firstLineOf (run), c.sentence) << invocation << "\n" << run.output;
        EXPECT_FALSE (listedThePlugin (run)) << invocation << "\n" << run.output;
    }

    EXPECT_FALSE (scratch.get().getChildFile ("out.wav").exists());
}

TEST (HostCommandLine, AnOutputThatCannotBeWrittenEndsWithTheArgumentsStatus)
{
    // The state goes into a "folder" that is a file.
    quarna::test::ScratchFolder scratch;
    const auto notes = scratch.get().getChildFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not a folder\n"));
    const auto target = notes.getChildFile ("state.bin").getFullPathName();

    const auto run = runHost ({ "--quiet", "--save-state", target });
    EXPECT_EQ (run.exitCode, 2) << run.output;
    EXPECT_TRUE (run.lines.contains ("could not write " + target)) << run.output;
}

TEST (HostCommandLine, EditorModesWithoutADisplaySaySoBeforeThePluginLoadsAndLeaveNothing)
{
    quarna::test::ScratchFolder scratch;
    const auto temporary = scratch.get().getChildFile ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    const auto pictures = scratch.get().getChildFile ("pictures");

    const struct
    {
        const char* display; // nullptr: DISPLAY unset
        const char* because;
    } displays[] = {
        { nullptr, "DISPLAY is not set" },
        { "no-display-here", "the display no-display-here can't be opened" },
    };

    for (const auto& mode : { juce::StringArray { "--editor-size" }, juce::StringArray { "--editor-snapshots", pictures.getFullPathName() } })
    {
        for (const auto& display : displays)
        {
            juce::StringArray set { "TMPDIR=" + temporary.getFullPathName() };

            if (display.display != nullptr)
                set.add (juce::String ("DISPLAY=") + display.display);

            const auto launcher = quarna::test::inEnvironment ({}, { "DISPLAY", "WAYLAND_DISPLAY" }, set);
            auto arguments = mode;
            arguments.add ("--quiet");
            const auto run = runHost (arguments, 120000, launcher);
            const auto what = mode[0] + " with " + display.because;

            EXPECT_EQ (run.exitCode, 3) << what << "\n" << run.output;
            EXPECT_EQ (firstLineOf (run), mode[0] + " needs an X display and " + display.because
                                              + ": run quarna_host under xvfb-run -a") << run.output;
            EXPECT_FALSE (listedThePlugin (run)) << what << "\n" << run.output;
            EXPECT_FALSE (pictures.exists()) << what;
            EXPECT_TRUE (quarna::test::namesIn (temporary).isEmpty()) << what << ": " << quarna::test::namesIn (temporary).joinIntoString (", ");
        }
    }
}

TEST (HostCommandLine, HelpSaysWhichModesNeedADisplayAndListsEveryExitStatus)
{
    const auto help = runHost ({ "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.output;
    EXPECT_FALSE (listedThePlugin (help)) << help.output;

    EXPECT_TRUE (help.output.contains ("--editor-snapshots and --editor-size need an X display")) << help.output;

    for (const auto* line : { "0  done", "1  the plug-in failed", "2  bad arguments", "3  no X display" })
        EXPECT_TRUE (help.output.contains (line)) << line << "\n" << help.output;

    // An unknown option shows the same text, on stderr, after its sentence.
    const auto wrong = runHost ({ "--bogus" });
    EXPECT_EQ (wrong.exitCode, 2);
    EXPECT_TRUE (wrong.output.contains ("3  no X display")) << wrong.output;
}
