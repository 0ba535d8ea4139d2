// The headless host's command line: what it says, and the status it ends with, when it is asked
// for something it cannot do; said before the plug-in is loaded wherever the plug-in is not
// needed to know.

#include <gtest/gtest.h>

#include "support/HostRunner.h"
#include "support/TestHome.h"
#include "support/ToolProcess.h"

#include <chrono>
#include <csignal>
#include <thread>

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
        // A text the parameter reads no value from: no number, no choice, no switch's word.
        { { "--set", "decay=abc" }, "Not a value for decay: \"abc\"" },
        { { "--set", "decay=" }, "Not a value for decay: \"\"" },
        { { "--set", "decay" }, "Not a value for decay: \"\"" },
        { { "--set", "mix=lots" }, "Not a value for mix: \"lots\"" },
        { { "--set", "lowcutslope=36 dB/oct" }, "Not a value for lowcutslope: \"36 dB/oct\"" },
        { { "--set", "freeze=maybe" }, "Not a value for freeze: \"maybe\"" },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;

        if (arguments[0] == "--set")
            arguments.addArray ({ "--out", scratch.get().getChildFile ("out.wav").getFullPathName() });

        const auto run = runHost (arguments);
        const auto invocation = c.arguments.joinIntoString (" ");

        EXPECT_EQ (run.exitCode, 2) << invocation << "\n" << run.output;
        EXPECT_EQ (firstLineOf (run), c.sentence) << invocation << "\n" << run.output;
        EXPECT_FALSE (listedThePlugin (run)) << invocation << "\n" << run.output;
    }

    EXPECT_FALSE (scratch.get().getChildFile ("out.wav").exists());
}

TEST (HostCommandLine, SetTakesEveryTextItsParameterReads)
{
    // The texts a parameter's own text entry reads: numbers with or without their unit, the
    // words a parameter shows itself (Off, Even), choices and note names as shown, and the words
    // a switch reads. Each is read back as the host shows it.
    const struct
    {
        const char* id;
        const char* text;
        const char* shown;
    } cases[] = {
        { "decay", "6 s", "6.0 s" },           { "size", "40 %", "40 %" },
        { "mix", "25", "25 %" },               { "predelay", "120 ms", "120 ms" },
        { "lowcut", "1.5 kHz", "1.5 kHz" },    { "highcut", "8k", "8.0 kHz" },
        { "eqlowgain", "-3.5 dB", "-3.5 dB" }, { "duckratio", "4 : 1", "4.0 : 1" },
        { "duckhold", "0.5 s", "500 ms" },     { "duckswell", "1.5 s", "1.50 s" },
        { "chorusrate", "0.5 Hz", "0.50 Hz" }, { "cearlydb", "Off", "Off" },
        { "ducklowcut", "off", "Off" },        { "bassmono", "OFF", "Off" },
        { "duckcurve", "Even", "Even" },       { "lowcutslope", "24 dB/oct", "24 dB/oct" },
        { "highcutslope", "Vintage", "Vintage" }, { "predelaynote", "1/8T", "1/8T" },
        { "duckkey", "Sidechain", "Sidechain" }, { "duckfrom", "Level", "Level" },
        { "freeze", "On", "On" },              { "duckon", "yes", "On" },
        { "eqlowon", "off", "Off" },           { "eqmidon", "false", "Off" },
        { "highcuton", "0", "Off" },           { "predelaysync", "1", "On" },
    };

    juce::StringArray arguments { "--quiet" };

    for (const auto& c : cases)
        arguments.addArray ({ "--set", juce::String (c.id) + "=" + c.text, "--print", c.id });

    const auto run = runHost (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto fields = quarna::test::findLine (run, "value", i);
        ASSERT_EQ (fields.size(), 4) << run.output;
        EXPECT_EQ (fields[1], cases[i].id);
        EXPECT_EQ (fields[3], cases[i].shown) << cases[i].id << "=" << cases[i].text;
    }
}

TEST (HostCommandLine, CtrlCStopsARenderAtTheNextBlockAndLeavesNoFile)
{
    quarna::test::ScratchFolder scratch;
    const auto out = scratch.get().getChildFile ("long.wav"), state = scratch.get().getChildFile ("long.state");

    // Fifty minutes of tail: seconds of rendering even on a fast machine.
    quarna::test::ToolProcess host (quarna::test::hostCommand ({ "--quiet", "--tail", "3000", "--out", out.getFullPathName(),
                                                                 "--save-state", state.getFullPathName() }));
    ASSERT_TRUE (host.started());

    // The host catches Ctrl-C from the moment it starts rendering: that is when it comes.
    const auto catchesCtrlC = [&host]
    {
        const auto status = juce::File ("/proc/" + juce::String (host.processId()) + "/status").loadFileAsString();
        const auto caught = status.fromFirstOccurrenceOf ("SigCgt:", false, false).upToFirstOccurrenceOf ("\n", false, false);
        return (caught.trim().getHexValue64() & (1 << (SIGINT - 1))) != 0;
    };

    const auto started = std::chrono::steady_clock::now();

    while (! catchesCtrlC() && std::chrono::steady_clock::now() - started < std::chrono::minutes (2))
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    ASSERT_TRUE (catchesCtrlC()) << "the host never began rendering";
    host.interrupt();

    const auto run = host.finish (std::chrono::minutes (2));
    EXPECT_EQ (run.exitCode, 128 + SIGINT) << run.output;

    // It says how much audio it rendered: less than the whole, so it did not render on.
    const auto stoppedLine = run.output.fromFirstOccurrenceOf ("Stopped after ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    ASSERT_TRUE (stoppedLine.endsWith (" s of audio")) << run.output;
    const auto rendered = stoppedLine.upToFirstOccurrenceOf (" of ", false, false).getDoubleValue();
    const auto total = stoppedLine.fromFirstOccurrenceOf (" of ", false, false).getDoubleValue();
    EXPECT_GT (total, 3000.0) << run.output;
    EXPECT_LT (rendered, total) << "it rendered on\n" << run.output;

    // Neither output, nor anything beside them.
    EXPECT_TRUE (quarna::test::namesIn (scratch.get()).isEmpty()) << quarna::test::namesIn (scratch.get()).joinIntoString (", ");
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

    for (const auto* line : { "0  done", "1  the plug-in failed", "2  bad arguments", "3  no X display", "130  stopped by Ctrl-C" })
        EXPECT_TRUE (help.output.contains (line)) << line << "\n" << help.output;

    // An unknown option shows the same text, on stderr, after its sentence.
    const auto wrong = runHost ({ "--bogus" });
    EXPECT_EQ (wrong.exitCode, 2);
    EXPECT_TRUE (wrong.output.contains ("3  no X display")) << wrong.output;
}
