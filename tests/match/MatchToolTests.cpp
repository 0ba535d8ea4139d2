// quarna_match, the search on the command line: the same search as the panel's, its preset text
// written for pasting, and its refusals.

#include "MatchFixtures.h"

#include "match/MatchSearch.h"
#include "match/MatchedPresetText.h"

#include <gtest/gtest.h>

namespace
{
using namespace quarna::test;

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

ToolRun runTool (const juce::StringArray& arguments)
{
    ToolRun run;
#ifdef QUARNA_MATCH_TOOL_PATH
    juce::StringArray command (QUARNA_MATCH_TOOL_PATH);
    command.addArray (arguments);

    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    run.output = process.readAllProcessOutput();

    if (process.waitForProcessToFinish (120000))
        run.exitCode = (int) process.getExitCode();
    else
        process.kill();
#else
    juce::ignoreUnused (arguments);
#endif
    return run;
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

    const auto [farDry, farReverb] = makeFarApartRatesPair();
    writeWav (farDry, folder.getChildFile ("at 1 MHz.wav"));
    writeWav (farReverb, folder.getChildFile ("at 1 kHz.wav"));
    const auto beyond = runTool ({ path ("at 1 MHz.wav"), path ("at 1 kHz.wav"), "--out", path ("never.json") });
    EXPECT_EQ (beyond.exitCode, 1);
    EXPECT_TRUE (beyond.output.contains ("Can't match clips above 192 kHz")) << beyond.output;
    EXPECT_FALSE (juce::File (path ("never.json")).exists());

    const auto missing = runTool ({ path ("take dry.wav"), path ("absent.wav") });
    EXPECT_EQ (missing.exitCode, 2);
    EXPECT_TRUE (missing.output.contains ("absent.wav")) << missing.output;

    for (const auto& arguments : { juce::StringArray { path ("take dry.wav") },
                                   juce::StringArray { path ("take dry.wav"), path ("take wet.wav"), "--budget", "many" },
                                   juce::StringArray { path ("take dry.wav"), path ("take wet.wav"), "--threads", "0" },
                                   juce::StringArray { path ("take dry.wav"), path ("take wet.wav"), "--colour" } })
        EXPECT_EQ (runTool (arguments).exitCode, 2) << arguments.joinIntoString (" ");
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
} // namespace
