// The match panel's states drawn over the editor, compared with the reference images, and the
// numbers of its painting that a picture alone would not pin down.

#include "MatchScenes.h"
#include "SnapshotScenes.h"
#include "UiDriving.h"

#include "editor/PluginEditor.h"
#include "match/MatchDropBox.h"
#include "match/MatchPanel.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (MatchPanelSnapshots, MatchTheReferences)
{
    // Reference images are read from the source tree, at tests/ui/reference.
    const auto folder = juce::File (QUARNA_SOURCE_DIR).getChildFile ("tests/ui/reference");

    // Four of the scenes, each drawn at scale 1 and compared with its stored PNG.
    for (const auto scene : { snapshots::MatchScene::empty, snapshots::MatchScene::running, snapshots::MatchScene::result,
                              snapshots::MatchScene::errors })
    {
        const auto name = snapshots::matchFileName (scene, 1.0f);
        const auto drawn = snapshots::renderMatchScene (scene, 1.0f);
        const auto reference = snapshots::loadPng (folder.getChildFile (name));
        // A missing reference stops the test and prints the command that makes it.
        ASSERT_TRUE (reference.isValid()) << "missing reference " << name << " (make it with: quarna_snapshot tests/ui/reference)";

        const auto d = snapshots::compareImages (drawn, reference);

        if (! snapshots::withinTolerance (d))
            snapshots::savePng (drawn, juce::File (QUARNA_BINARY_DIR).getChildFile ("snapshot-failures").getChildFile (name));

        EXPECT_TRUE (snapshots::withinTolerance (d)) << name << ": mean channel difference " << d.meanChannelDifference
                                                     << ", pixels off " << d.fractionOfPixelsOff * 100.0 << " %";
    }
}

TEST (MatchPanelSnapshots, TheDifferenceIsGreenOnlyBelowTwoAndAHalfDecibels)
{
    QuarnaAudioProcessor processor;
    // The threshold is strict: 2.49 gets one colour, while 2.5 gets the other. NaN fails the
    // less-than test, so it also gets the second colour.
    const struct { float difference; juce::uint32 colour; } cases[] = {
        { 2.49f, 0xff7cd48fu }, { 2.5f, 0xffe6e9edu }, { std::numeric_limits<float>::quiet_NaN(), 0xffe6e9edu },
    };

    for (const auto& c : cases)
    {
        // A fresh panel for each case, so no result carries over from the previous one.
        MatchPanel panel (processor);
        panel.setBounds (0, 0, 720, 530);
        snapshots::setUpMatchScene (panel, snapshots::MatchScene::ready);
        MatchResult found;
        found.settings = processor.makeReverbSettings();
        found.differenceDb = c.difference;
        // The search is replaced by one that returns the prepared result at once.
        panel.search = [found] (const ClipData&, const ClipData&, const MatchOptions&) { return found; };
        panel.matchButton.triggerClick();
        quarna::test::drainMessages();

        // Waits up to 500 rounds of 10 ms for the search to finish.
        for (int i = 0; i < 500 && panel.isRunning(); ++i)
            quarna::test::runMessagesFor (10);

        ASSERT_TRUE (panel.result.has_value());

        // The brightest pixel of the value's area is the value's own colour.
        const auto image = panel.createComponentSnapshot ({ 80 + 24 + 12, 45 + 262 + 22, 140, 20 }, true, 1.0f);
        // The colour starts out default, so the first brighter pixel in the region replaces it.
        juce::Colour brightest;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > brightest.getPerceivedBrightness())
                    brightest = image.getPixelAt (x, y);

        EXPECT_EQ (brightest.getARGB(), c.colour) << c.difference;
    }
}
