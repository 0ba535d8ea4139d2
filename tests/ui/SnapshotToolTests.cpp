// quarna_snapshot on the command line: its refusals said before anything is made, no display
// said as such, and its private HOME gone however the run ends.

#include "support/TestHome.h"
#include "support/ToolProcess.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace quarna::test;

namespace
{
// A full run draws about 150 images. A sanitizer build draws them many times slower (JUCE's
// software renderer is instrumented pixel by pixel), and ctest gives a test an hour there.
#if defined (QUARNA_SANITIZED)
constexpr std::chrono::milliseconds toolLimit { 3300000 };
#else
constexpr std::chrono::milliseconds toolLimit { 570000 };   // just inside ctest's ten minutes: only a guard
#endif

/** quarna_snapshot run with the arguments in the folder, its temporary files going to `temporary`,
    DISPLAY and WAYLAND_DISPLAY unset and then `set` added. Empty when the tool is not built. */
juce::StringArray snapshotCommand (const juce::StringArray& arguments, const juce::File& workingFolder,
                                   const juce::File& temporary, juce::StringArray set = {})
{
#ifdef QUARNA_SNAPSHOT_TOOL_PATH
    juce::StringArray command { QUARNA_SNAPSHOT_TOOL_PATH };
    command.addArray (arguments);
    set.add ("TMPDIR=" + temporary.getFullPathName());
    return inEnvironment (command, { "DISPLAY", "WAYLAND_DISPLAY" }, set, workingFolder);
#else
    juce::ignoreUnused (arguments, workingFolder, temporary, set);
    return {};
#endif
}

/** The test's own display, for the runs that draw. */
juce::StringArray withThisDisplay()
{
    return { "DISPLAY=" + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}) };
}

class SnapshotTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef QUARNA_SNAPSHOT_TOOL_PATH
        GTEST_SKIP() << "quarna_snapshot is not built";
#endif
        ASSERT_TRUE (temporary.createDirectory());
    }

    ToolRun run (const juce::StringArray& arguments, const juce::StringArray& set = {}) const
    {
        return ToolProcess (snapshotCommand (arguments, scratch.get(), temporary, set)).finish (toolLimit);
    }

    static bool haveDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

    ScratchFolder scratch;
    juce::File temporary = scratch.get().getChildFile ("tmp");
};

TEST_F (SnapshotTool, WrongInvocationsAreSaidInOneSentenceAndMakeNoFolder)
{
    const struct
    {
        juce::StringArray arguments;
        juce::String sentence; // the first line of the output
    } cases[] = {
        { { "--bogus" }, "Unknown option --bogus" },
        { { "pictures", "--no-window", "-x" }, "Unknown option -x" },
        { { "pictures", "more pictures" }, "A second output folder given: more pictures (name one folder)" },
    };

    for (const auto& c : cases)
    {
        // With a display, so that only the arguments stand in the way.
        const auto result = run (c.arguments, withThisDisplay());
        const auto invocation = c.arguments.joinIntoString (" ");

        EXPECT_EQ (result.exitCode, 2) << invocation << "\n" << result.output;
        EXPECT_EQ (firstLine (result), c.sentence) << invocation << "\n" << result.output;
        EXPECT_TRUE (result.output.contains ("usage: quarna_snapshot")) << result.output;

        // Nothing made: no folder named after the option, no output folder, no private HOME.
        EXPECT_EQ (namesIn (scratch.get()), juce::StringArray { "tmp" }) << invocation;
        EXPECT_TRUE (namesIn (temporary).isEmpty()) << invocation << ": " << namesIn (temporary).joinIntoString (", ");
    }
}

TEST_F (SnapshotTool, WithoutADisplaySaysItNeedsOneAndLeavesNothing)
{
    const struct
    {
        juce::StringArray set;
        juce::String because;
    } cases[] = {
        { {}, "DISPLAY is not set" },
        // Named but not there: the private HOME is made, then JUCE finds no screen, and the HOME goes.
        { { "DISPLAY=no-display-here" }, "the display no-display-here can't be opened" },
    };

    for (const auto& c : cases)
    {
        for (const auto& arguments : { juce::StringArray { "pictures" }, juce::StringArray { "pictures", "--no-window" } })
        {
            const auto result = run (arguments, c.set);
            const auto what = c.because + " " + arguments.joinIntoString (" ");

            EXPECT_EQ (result.exitCode, 3) << what << "\n" << result.output;
            EXPECT_EQ (firstLine (result), "quarna_snapshot needs an X display and " + c.because + ": run it under xvfb-run -a")
                << result.output;
            EXPECT_FALSE (result.output.contains (".png")) << what << "\n" << result.output;
            EXPECT_EQ (namesIn (scratch.get()), juce::StringArray { "tmp" }) << what;
            EXPECT_TRUE (namesIn (temporary).isEmpty()) << what << ": " << namesIn (temporary).joinIntoString (", ");
        }
    }
}

TEST_F (SnapshotTool, HelpSaysItNeedsADisplayHowManyImagesAndEveryExitStatus)
{
    const auto help = run ({ "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.output;

    EXPECT_TRUE (help.output.contains ("Needs an X display")) << help.output;
    EXPECT_TRUE (help.output.contains ("xvfb-run")) << help.output;
    EXPECT_GT (help.output.fromFirstOccurrenceOf ("Writes about ", false, false).getIntValue(), 0) << help.output;

    for (const auto* line : { "0  every image written", "1  an image could not be drawn", "2  bad arguments", "3  no X display", "130  stopped by Ctrl-C" })
        EXPECT_TRUE (help.output.contains (line)) << line << "\n" << help.output;

    EXPECT_TRUE (namesIn (temporary).isEmpty()) << namesIn (temporary).joinIntoString (", ");
}

TEST_F (SnapshotTool, WritesAboutAsManyImagesAsItsHelpSaysAndRemovesItsHome)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    const auto help = run ({ "--help" });
    const auto promised = help.output.fromFirstOccurrenceOf ("Writes about ", false, false).getIntValue();
    ASSERT_GT (promised, 0) << help.output;

    // A run as a user makes it, with the editor first opened as a window: nothing on stderr
    // that reads as a failure, such as the X errors a server without a window manager gives
    // as a matter of course.
    const auto result = run ({ "pictures" }, withThisDisplay());
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_FALSE (result.output.contains ("X error")) << result.output;

    const auto pictures = scratch.get().getChildFile ("pictures");
    const auto written = pictures.findChildFiles (juce::File::findFiles, false, "*.png");
    EXPECT_NEAR ((double) written.size(), (double) promised, 0.15 * promised);
    EXPECT_TRUE (namesIn (temporary).isEmpty()) << namesIn (temporary).joinIntoString (", ");

    // The editor's pictures are named by the size menu's percent, 100 % being 900 x 662.
    const struct { const char* name; int width, height; } editors[] = {
        { "editor_060.png", 540, 398 }, { "editor_080.png", 720, 530 }, { "editor_100.png", 900, 662 }, { "editor_160.png", 1440, 1060 },
    };

    for (const auto& e : editors)
    {
        juce::FileInputStream in (pictures.getChildFile (e.name));
        const auto image = in.openedOk() ? juce::PNGImageFormat().decodeImage (in) : juce::Image();
        ASSERT_TRUE (image.isValid()) << e.name;
        EXPECT_EQ (image.getWidth(), e.width) << e.name;
        EXPECT_EQ (image.getHeight(), e.height) << e.name;
    }
}

TEST_F (SnapshotTool, CtrlCStopsItBetweenTwoImagesAndItsHomeGoes)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    const auto pictures = scratch.get().getChildFile ("pictures");
    ToolProcess tool (snapshotCommand ({ "pictures", "--no-window" }, scratch.get(), temporary, withThisDisplay()));
    ASSERT_TRUE (tool.started());

    // Ctrl-C once the first image is there, while the private HOME is in use.
    const auto giveUp = std::chrono::steady_clock::now() + toolLimit;

    while (pictures.findChildFiles (juce::File::findFiles, false, "*.png").isEmpty() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    ASSERT_FALSE (namesIn (temporary).isEmpty()) << "no private HOME while the tool runs";
    tool.interrupt();

    // It ends as Ctrl-C ends a program, for a shell or a script to see, once its HOME is gone.
    const auto result = tool.finish (toolLimit);
    EXPECT_EQ (result.exitCode, 128 + SIGINT) << result.output;
    EXPECT_TRUE (result.output.contains ("Stopped")) << result.output;
    EXPECT_TRUE (namesIn (temporary).isEmpty()) << namesIn (temporary).joinIntoString (", ");
}
} // namespace
