// quarna_match, the search on the command line: the same search as the panel's, its preset text
// written for pasting, and its refusals.

#include "ClipFixtures.h"
#include "MatchFixtures.h"

#include "match/MatchSearch.h"
#include "match/MatchedPresetText.h"

#include "support/OutputPlaces.h"
#include "support/ToolProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace quarna::test;

// Only a guard against a run that never ends, just inside the ten minutes ctest gives a test:
// a busy machine with two cores must never reach it.
constexpr std::chrono::milliseconds toolLimit { 570000 };

/** quarna_match with the arguments (empty when the tool is not built: the tests skip then). */
juce::StringArray toolCommand (const juce::StringArray& arguments)
{
    juce::StringArray command;
#ifdef QUARNA_MATCH_TOOL_PATH
    command.add (QUARNA_MATCH_TOOL_PATH);
    command.addArray (arguments);
#else
    juce::ignoreUnused (arguments);
#endif
    return command;
}

ToolRun runTool (const juce::StringArray& arguments)
{
    return ToolProcess (toolCommand (arguments)).finish (toolLimit);
}

void writeWav (const ClipData& clip, const juce::File& file)
{
    juce::WavAudioFormat wav;
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), clip.sampleRate,
                                                                          2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    juce::AudioBuffer<float> buffer (2, (int) clip.left.size());
    buffer.copyFrom (0, 0, clip.left.data(), (int) clip.left.size());
    buffer.copyFrom (1, 0, clip.right.data(), (int) clip.right.size());
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

class MatchTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef QUARNA_MATCH_TOOL_PATH
        GTEST_SKIP() << "quarna_match is not built";
#endif
        folder.createDirectory();
        dry = makeBurstClip (16000.0, 0.125, { 0.005 }, 0.04);
        reverb = renderThroughEngine (dry, knownMatchSettings());
        writeWav (dry, folder.getChildFile ("take dry.wav"));
        writeWav (reverb, folder.getChildFile ("take wet.wav"));
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("match tool");
    ClipData dry, reverb;
};

TEST_F (MatchTool, RunsThePanelsSearchAndWritesItsPresetText)
{
    const auto run = runTool ({ path ("take dry.wav"), path ("take wet.wav"), "--budget", "0", "--threads", "2",
                                "--seed", "7", "--out", path ("matched.json") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The same search in this process gives the same text, bit for bit.
    MatchOptions options;
    options.startSettings = makeDefaultReverbSettings();
    options.threads = 1;
    options.evaluationBudget = 0;
    options.seed = 7;
    const auto result = runMatchSearch (dry, reverb, options);
    const auto expected = writeMatchedPresetJson (result.settings, "Matched reverb");

    EXPECT_EQ (juce::File (path ("matched.json")).loadFileAsString(), juce::String::fromUTF8 (expected.c_str()));
    EXPECT_TRUE (run.output.contains (juce::String::fromUTF8 (expected.c_str()))) << run.output;
    EXPECT_TRUE (run.output.contains ("difference")) << run.output;
    EXPECT_TRUE (run.output.contains ("renders         " + juce::String (result.evaluations))) << run.output;
    EXPECT_TRUE (run.output.contains ("100 %")) << run.output;
}

TEST_F (MatchTool, RefusesWhatItCannotMatch)
{
    ClipData silent = reverb;
    std::fill (silent.left.begin(), silent.left.end(), 0.0f);
    std::fill (silent.right.begin(), silent.right.end(), 0.0f);
    writeWav (silent, folder.getChildFile ("silent.wav"));

    const auto nothing = runTool ({ path ("take dry.wav"), path ("silent.wav"), "--out", path ("never.json") });
    EXPECT_EQ (nothing.exitCode, 1);
    EXPECT_TRUE (nothing.output.contains (matchFailure::silentReverb)) << nothing.output;
    EXPECT_FALSE (juce::File (path ("never.json")).exists());

    // A clip above the highest rate is refused as it is read, with the status of a pair that
    // cannot be matched, whichever of the two it is.
    const auto [farDry, farReverb] = makeFarApartRatesPair();
    writeWav (farDry, folder.getChildFile ("at 1 MHz.wav"));
    writeWav (farReverb, folder.getChildFile ("at 1 kHz.wav"));
    const auto beyond = runTool ({ path ("at 1 MHz.wav"), path ("at 1 kHz.wav"), "--out", path ("never.json") });
    EXPECT_EQ (beyond.exitCode, 1);
    EXPECT_TRUE (beyond.output.contains ("Can't match clips above 192 kHz: bounce at 1 MHz.wav at 192 kHz or less.")) << beyond.output;
    EXPECT_FALSE (juce::File (path ("never.json")).exists());

    // A reverb clip above the highest rate, the dry clip below it.
    writeWav (farDry, folder.getChildFile ("hit at 1 MHz.wav"));
    const auto fastReverb = runTool ({ path ("at 1 kHz.wav"), path ("hit at 1 MHz.wav"), "--out", path ("never.json") });
    EXPECT_EQ (fastReverb.exitCode, 1);
    EXPECT_TRUE (fastReverb.output.contains ("Can't match clips above 192 kHz: bounce hit at 1 MHz.wav at 192 kHz or less."))
        << fastReverb.output;
    EXPECT_FALSE (juce::File (path ("never.json")).exists());

    // A minute at 1 MHz whose frames are a sparse file's hole: refused from its header.
    WavHeader minute;
    minute.sampleRate = 1000000;
    minute.channels = 1;
    minute.bitsPerSample = 8;
    minute.dataBytes = 60 * 1000000;
    ASSERT_TRUE (writeSparseFile (folder.getChildFile ("a minute at 1 MHz.wav"), 44 + minute.dataBytes, { { 0, makeWav (minute, {}) } }));
    const auto minuteRun = runTool ({ path ("a minute at 1 MHz.wav"), path ("take wet.wav") });
    EXPECT_EQ (minuteRun.exitCode, 1);
    EXPECT_TRUE (minuteRun.output.contains ("bounce a minute at 1 MHz.wav at 192 kHz or less.")) << minuteRun.output;

    // A clip too fast to match beside one that cannot be read: the unreadable one decides (2).
    ASSERT_TRUE (folder.getChildFile ("notes.wav").replaceWithText ("not a clip\n"));
    const auto fastAndUnreadable = runTool ({ path ("at 1 MHz.wav"), path ("notes.wav") });
    EXPECT_EQ (fastAndUnreadable.exitCode, 2);
    EXPECT_TRUE (fastAndUnreadable.output.contains ("Can't read notes.wav as audio")) << fastAndUnreadable.output;

    // Beside one that is missing, the missing one is named before either clip is read.
    const auto fastAndMissing = runTool ({ path ("at 1 MHz.wav"), path ("absent.wav") });
    EXPECT_EQ (fastAndMissing.exitCode, 2);
    EXPECT_EQ (firstLine (fastAndMissing), "No such file: " + path ("absent.wav")) << fastAndMissing.output;
    EXPECT_FALSE (fastAndMissing.output.contains ("192 kHz")) << fastAndMissing.output;

    const auto missing = runTool ({ path ("take dry.wav"), path ("absent.wav") });
    EXPECT_EQ (missing.exitCode, 2);
    EXPECT_TRUE (missing.output.contains ("absent.wav")) << missing.output;

    for (const auto& arguments : { juce::StringArray { path ("take dry.wav") },
                                   juce::StringArray { path ("take dry.wav"), path ("take wet.wav"), "--budget", "many" },
                                   juce::StringArray { path ("take dry.wav"), path ("take wet.wav"), "--threads", "0" },
                                   juce::StringArray { path ("take dry.wav"), path ("take wet.wav"), "--colour" } })
        EXPECT_EQ (runTool (arguments).exitCode, 2) << arguments.joinIntoString (" ");
}

TEST_F (MatchTool, CtrlCWhileTheClipsAreReadEndsAsCancelled)
{
    // The dry clip is a pipe: the tool opens it and waits in reading it until this test writes.
    // Ctrl-C comes while it waits; once the bytes arrive, the run ends as a cancelled one (3),
    // not as one the signal killed (130).
    const auto pipePath = path ("dry from a pipe.wav");
    ASSERT_EQ (mkfifo (pipePath.toRawUTF8(), 0600), 0);

    ToolProcess tool (toolCommand ({ pipePath, path ("take wet.wav"), "--out", path ("never.json") }));
    ASSERT_TRUE (tool.started());

    // The writing end opens once the tool has opened the reading end.
    int writing = -1;

    for (const auto giveUp = std::chrono::steady_clock::now() + toolLimit; writing < 0 && std::chrono::steady_clock::now() < giveUp;)
    {
        writing = open (pipePath.toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (writing < 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    ASSERT_GE (writing, 0) << "the tool never opened the dry clip";
    tool.interrupt();

    // A small WAV file: it fits the pipe whole, so the write never waits.
    const auto bytes = makeWav ({}, juce::MemoryBlock (400, true));
    const auto previous = std::signal (SIGPIPE, SIG_IGN);
    EXPECT_EQ (write (writing, bytes.getData(), bytes.getSize()), (ssize_t) bytes.getSize());
    close (writing);
    std::signal (SIGPIPE, previous);

    const auto run = tool.finish (toolLimit);
    EXPECT_EQ (run.exitCode, 3) << run.output;
    EXPECT_TRUE (run.output.contains ("Cancelled")) << run.output;

    // No --out file, nor anything beside it.
    auto names = namesIn (folder);
    names.sort (false);
    EXPECT_EQ (names, (juce::StringArray { "dry from a pipe.wav", "take dry.wav", "take wet.wav" })) << names.joinIntoString (", ");
}

TEST_F (MatchTool, OutIsWrittenWhereItsPathLeadsAndNeverOverAFolder)
{
    const auto searchInto = [this] (const char* name)
    {
        return runTool ({ path ("take dry.wav"), path ("take wet.wav"), "--budget", "0", "--threads", "2", "--out", path (name) });
    };

    // What --out holds in a plain file: the others must hold the same.
    const auto plain = searchInto ("plain.json");
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    const auto expected = juce::File (path ("plain.json")).loadFileAsString();
    ASSERT_TRUE (expected.contains ("Matched reverb")) << expected;

    // A FIFO: read from its other end, and still a FIFO.
    {
        FifoReader fifo (folder.getChildFile ("fifo"));
        ASSERT_TRUE (fifo.isMade());
        const auto run = searchInto ("fifo");
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (fifo.finish().toString(), expected);
        EXPECT_EQ (fileTypeOf (folder.getChildFile ("fifo")), S_IFIFO);
    }

    // A symbolic link: its target takes the text, the link stays a link.
    ASSERT_TRUE (folder.getChildFile ("target.json").replaceWithText ("what was there\n"));
    ASSERT_TRUE (folder.getChildFile ("target.json").createSymbolicLink (folder.getChildFile ("link.json"), false));
    const auto linked = searchInto ("link.json");
    EXPECT_EQ (linked.exitCode, 0) << linked.output;
    EXPECT_EQ (fileTypeOf (folder.getChildFile ("link.json")), S_IFLNK);
    EXPECT_EQ (folder.getChildFile ("target.json").loadFileAsString(), expected);

    // A folder: refused before the clips are read, and left as it was.
    ASSERT_TRUE (folder.getChildFile ("presets").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("presets").getChildFile ("kept.json").replaceWithText ("kept"));
    const auto refused = searchInto ("presets");
    EXPECT_EQ (refused.exitCode, 2) << refused.output;
    EXPECT_EQ (firstLine (refused), path ("presets") + " is a folder: name a file to write") << refused.output;
    EXPECT_FALSE (refused.output.contains ("best")) << "a search began\n" << refused.output;
    EXPECT_EQ (namesIn (folder.getChildFile ("presets")), juce::StringArray { "kept.json" });
    EXPECT_EQ (folder.getChildFile ("presets").getChildFile ("kept.json").loadFileAsString(), "kept");

    // Nothing else beside them: no temporary file left.
    auto names = namesIn (folder);
    names.sort (false);
    EXPECT_EQ (names, (juce::StringArray { "fifo", "link.json", "plain.json", "presets", "take dry.wav", "take wet.wav", "target.json" }))
        << names.joinIntoString (", ");
}

TEST_F (MatchTool, OutIntoADeviceIsWrittenAsAStreamAndNeverReplaced)
{
    const auto null = folder.getChildFile ("null"), full = folder.getChildFile ("full");

    if (! makeDeviceNode (null, nullDevice) || ! makeDeviceNode (full, fullDevice))
        GTEST_SKIP() << "device nodes can be made only as root";

    const auto discarded = runTool ({ path ("take dry.wav"), path ("take wet.wav"), "--budget", "0", "--threads", "2", "--out", null.getFullPathName() });
    EXPECT_EQ (discarded.exitCode, 0) << discarded.output;
    EXPECT_EQ (fileTypeOf (null), S_IFCHR);

    const auto refused = runTool ({ path ("take dry.wav"), path ("take wet.wav"), "--budget", "0", "--threads", "2", "--out", full.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 2) << refused.output;
    EXPECT_TRUE (refused.output.contains ("Couldn't write " + full.getFullPathName())) << refused.output;
    EXPECT_EQ (fileTypeOf (full), S_IFCHR);
}

TEST (MatchToolRun, AProgramThatHangsIsEndedAtTheLimit)
{
    // The runner gathers output with a deadline: a program that neither writes nor ends is
    // killed at the limit instead of holding the test until ctest's own timeout.
    ToolProcess sleeping ({ "/bin/sleep", "600" });
    ASSERT_TRUE (sleeping.started());

    const auto run = sleeping.finish (std::chrono::milliseconds (300));
    EXPECT_EQ (run.exitCode, -1);
    EXPECT_TRUE (run.output.contains ("killed at its limit")) << run.output;
}

TEST_F (MatchTool, HelpListsTheLimitsAndEveryExitStatus)
{
    const auto help = runTool ({ "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.output;

    EXPECT_TRUE (help.output.contains ("first minute of each clip")) << help.output;
    EXPECT_TRUE (help.output.contains ("192 kHz")) << help.output;

    // One line per status, each saying what the status means.
    for (const auto* line : { "0  matched", "1  nothing to match", "2  bad arguments", "3  cancelled" })
        EXPECT_TRUE (help.output.contains (line)) << line << "\n" << help.output;

    // Usage errors show the same text on stderr.
    const auto wrong = runTool ({ "--colour" });
    EXPECT_EQ (wrong.exitCode, 2);
    EXPECT_TRUE (wrong.output.contains ("3  cancelled")) << wrong.output;
}

TEST_F (MatchTool, WrongInvocationsAreSaidInOneSentenceBeforeAnyWork)
{
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not a clip\n"));
    const auto absent = path ("absent.wav");

    const struct
    {
        juce::StringArray arguments;
        juce::String sentence;  // the first line of the output
    } cases[] = {
        { {}, "No clips given: name the dry clip and the reverb clip" },
        { { path ("take dry.wav") }, "Only one clip given: name the dry clip and the reverb clip" },
        { { path ("take dry.wav"), path ("take wet.wav"), "third.wav", "fourth.wav" },
          "More than two clips given: third.wav fourth.wav (name only the dry clip and the reverb clip)" },
        { { path ("take dry.wav"), path ("take wet.wav"), "--colour" }, "Unknown option --colour" },
        { { path ("take dry.wav"), path ("take wet.wav"), "--budget" }, "--budget needs a value" },
        { { path ("take dry.wav"), path ("take wet.wav"), "--seed", "1.5" }, "Not a usable value for --seed: 1.5" },
        // A missing clip is named by its whole path, whichever of the two it is, before either is read.
        { { absent, path ("take wet.wav") }, "No such file: " + absent },
        { { path ("take dry.wav"), absent }, "No such file: " + absent },
        // A file that is there but holds no audio is said otherwise.
        { { path ("notes.txt"), path ("take wet.wav") }, "Can't read notes.txt as audio" },
    };

    for (const auto& c : cases)
    {
        const auto run = runTool (c.arguments);
        const auto invocation = c.arguments.joinIntoString (" ");

        EXPECT_EQ (run.exitCode, 2) << invocation << "\n" << run.output;
        EXPECT_EQ (firstLine (run), c.sentence) << invocation << "\n" << run.output;
        EXPECT_FALSE (run.output.contains ("best")) << "a search began: " << invocation << "\n" << run.output;
    }
}
} // namespace
