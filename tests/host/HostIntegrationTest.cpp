// The built Quarna.vst3 as a VST3 host sees it: loaded through JUCE's VST3 hosting in the
// headless host, never through the plug-in's own code.

#include <gtest/gtest.h>

#include "support/HostRunner.h"
#include "support/TestHome.h"

using quarna::test::findLine;
using quarna::test::runHost;

TEST (HostIntegration, ShowsTheFactoryAndSixtyParameters)
{
    // Run with no options, the host prints the plug-in's name, vendor, version, category and
    // parameter count, then one "param" line per parameter; runHost collects the printed lines,
    // and findLine picks the n-th line with a given first word, split into fields.
    const auto run = runHost ({});
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_TRUE (run.lines.contains ("name: Quarna"));
    EXPECT_TRUE (run.lines.contains ("vendor: Brisval"));
    EXPECT_TRUE (run.lines.contains ("version: 1.0.3"));
    EXPECT_TRUE (run.lines.contains ("category: Fx|Reverb"));
    EXPECT_TRUE (run.lines.contains ("parameters: 60"));

    // Only eight parameters are spot-checked, the first and the last among them, each matched by
    // its index rather than by its place in this table.
    struct Expected { int index; const char* name; const char* defaultText; };
    const Expected expected[] = {
        { 0, "Decay", "3.5 s" }, { 1, "Size", "67 %" }, { 3, "Pre-delay", "35 ms" },
        { 17, "EQ Mid Freq", "1.0 kHz" }, { 20, "EQ High Freq", "5.0 kHz" }, { 49, "Ducking Attack", "10 ms" },
        { 58, "Chorus", "8 %" }, { 59, "Bypass", "Off" },
    };

    for (const auto& e : expected)
    {
        const auto fields = findLine (run, "param", e.index);
        // A "param" line splits into six fields: fields[1] is the index, fields[3] the name and
        // fields[5] the default value as text.
        ASSERT_EQ (fields.size(), 6) << e.name;
        EXPECT_EQ (fields[1].getIntValue(), e.index);
        EXPECT_EQ (fields[3], e.name);
        EXPECT_EQ (fields[5], e.defaultText) << e.name;
    }
}

TEST (HostIntegration, ProcessesInEveryAcceptedLayoutAndRefusesTheOthers)
{
    // --check-layouts makes the host try each bus layout in turn and print one "layout" line per
    // layout.
    const auto run = runHost ({ "--check-layouts", "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    int accepted = 0;
    // Exactly ten layout lines are read. Of those, only the one whose second and third fields are
    // "stereo" and "mono" must be refused, so 9 are accepted, as checked at the end.
    for (int i = 0; i < 10; ++i)
    {
        const auto fields = findLine (run, "layout", i);
        // At least five fields are needed so that fields[4], the verdict, exists. fields[5] is
        // read only for accepted layouts, where it must report "finite".
        ASSERT_GE (fields.size(), 5) << run.output;
        const bool stereoToMono = fields[1] == "stereo" && fields[2] == "mono";
        EXPECT_EQ (fields[4], stereoToMono ? "refused" : "accepted") << fields.joinIntoString (" ");
        if (fields[4] == "accepted")
        {
            ++accepted;
            EXPECT_EQ (fields[5], "finite") << fields.joinIntoString (" ");
        }
    }
    EXPECT_EQ (accepted, 9);
}

TEST (HostIntegration, StateSavedInOneInstanceRestoresInAnother)
{
    quarna::test::ScratchFolder scratch;
    const auto stateFile = scratch.get().getChildFile ("state.bin");

    // Saving and restoring run as two separate host processes, so nothing is shared between them
    // except the file. The choice parameter is set by its displayed text, "24 dB/oct".
    const auto save = runHost ({ "--quiet", "--set", "decay=7", "--set", "mix=33", "--set", "lowcutslope=24 dB/oct",
                                 "--save-state", stateFile.getFullPathName() });
    ASSERT_EQ (save.exitCode, 0) << save.output;
    ASSERT_TRUE (stateFile.existsAsFile());

    // The "value" lines come out in the order of the --print options, and fields[3] holds the
    // displayed text.
    const auto restore = runHost ({ "--quiet", "--load-state", stateFile.getFullPathName(),
                                    "--print", "decay", "--print", "mix", "--print", "size" });
    ASSERT_EQ (restore.exitCode, 0) << restore.output;

    EXPECT_EQ (findLine (restore, "value", 0)[3], "7.0 s");
    EXPECT_EQ (findLine (restore, "value", 1)[3], "33 %");
    EXPECT_EQ (findLine (restore, "value", 2)[3], "67 %"); // untouched: still the default
}

TEST (HostIntegration, ARestoredStateReadsBackTheSameWhateverTheHostWroteBefore)
{
    // As a validator does: fractional values into every parameter (a switch at 0.7), save,
    // other values, restore, read back. The first round saves the state of a fresh instance;
    // the later ones write values before the save as well.
    const auto run = runHost ({ "--check-state-restore" });
    EXPECT_EQ (run.exitCode, 0) << run.output;

    // The "restore" lines name parameters by the host's ID, so this table turns each ID back into
    // the name printed on its "param" line. Only the first 59 "param" lines are read.
    juce::StringPairArray names; // the host's parameter ID -> name
    for (int i = 0; i < 59; ++i)
    {
        const auto fields = findLine (run, "param", i);
        ASSERT_EQ (fields.size(), 6);
        names.set (fields[2], fields[3]);
    }

    const juce::StringArray switches { "Pre-delay Sync", "Low Cut On", "EQ Low On", "EQ Mid On", "EQ High On",
                                       "High Cut On", "Ducking On", "Ducking Hold Sync", "Ducking Swell Sync", "Freeze" };
    int lines = 0, switchesWrittenBetweenSteps = 0;

    // Six rounds over 59 parameters give 354 "restore" lines, each one a parameter in one round.
    for (int i = 0; i < 6 * 59; ++i)
    {
        // restore, round, ID, written before the save, held, written before the restore, read back, status
        const auto fields = findLine (run, "restore", i);
        ASSERT_EQ (fields.size(), 8) << run.output;
        ++lines;

        const auto name = names[fields[2]];
        const auto written = fields[5].getFloatValue(), held = fields[4].getFloatValue(), readBack = fields[6].getFloatValue();
        const auto where = name + " in round " + fields[1];
        EXPECT_EQ (fields[7], "ok") << where;
        // Whatever was written before the restore, the value read back must equal the value held
        // at the save, to within 1e-6.
        EXPECT_NEAR (readBack, held, 1.0e-6f) << where;

        if (switches.contains (name))
        {
            // A switch must hold exactly 0 or 1 even after a fraction such as 0.7 was written to
            // it.
            EXPECT_TRUE (held == 0.0f || held == 1.0f) << where << " holds " << held;

            // This counts only writes that are clearly fractional. For example, 0.7 counts, while
            // 0.5, 0.005 and 0.995 do not.
            if (written > 0.01f && written < 0.99f && std::abs (written - 0.5f) > 0.01f)
                ++switchesWrittenBetweenSteps;
        }
    }

    EXPECT_EQ (lines, 6 * 59);
    // Ten switches over six rounds allow at most 60 such writes, and more than 40 of them must be
    // fractional for the test to mean anything.
    EXPECT_GT (switchesWrittenBetweenSteps, 40) << "the switches were written fractions";
}

TEST (HostIntegration, RendersAFiniteClipAtSeveralRatesAndBlockSizes)
{
    quarna::test::ScratchFolder scratch;
    struct Case { const char* rate; const char* block; };
    // The block sizes include a single sample and 333, which is not a power of two.
    const Case cases[] = { { "44100", "512" }, { "48000", "1" }, { "96000", "333" } };

    for (const auto& c : cases)
    {
        const auto out = scratch.get().getChildFile (juce::String ("render-") + c.rate + "-" + c.block + ".wav");
        const auto run = runHost ({ "--quiet", "--rate", c.rate, "--block", c.block, "--tail", "0.5",
                                    "--out", out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.lines.contains ("finite: yes")) << c.rate << " " << c.block;
        // The WAV file must be larger than 1000 bytes, so that it holds audio beyond its header.
        EXPECT_GT (out.getSize(), 1000) << c.rate << " " << c.block;
    }
}
