// The two ducking graphs side by side, after seconds of a live signal, against their reference
// images: one scene for each compact view and for the history graph's notes.

#include "GraphScenes.h"
#include "SnapshotScenes.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST (DuckingGraphSnapshots, MatchTheReferences)
{
    // Each case is a scene name from the snapshot set and the scale it is drawn at; only "level"
    // is checked at 2×.
    const struct { const char* scene; float scale; } cases[] = {
        { "noteend", 1.0f },
        { "level", 2.0f },
        { "tempo", 1.0f },
        { "nosidechain", 1.0f },
        { "off", 1.0f },
    };

    // References are read from the source tree, not from the build folder.
    const auto folder = juce::File (QUARNA_SOURCE_DIR).getChildFile ("tests/ui/reference");

    for (const auto& c : cases)
    {
        const auto& scenes = snapshots::duckingScenes();
        // Looks the scene up by name; an unknown name stops the whole test at the ASSERT.
        const auto scene = std::find_if (scenes.begin(), scenes.end(), [&] (const auto& s) { return juce::String (s.name) == c.scene; });
        ASSERT_NE (scene, scenes.end());

        // The file name comes from both the scene and the scale, so the reference and any failure
        // copy share it.
        const auto name = snapshots::duckingFileName (*scene, c.scale);
        const auto drawn = snapshots::renderDuckingScene (*scene, c.scale);
        const auto reference = snapshots::loadPng (folder.getChildFile (name));
        ASSERT_TRUE (reference.isValid()) << "missing reference " << name << " (make it with: quarna_snapshot tests/ui/reference)";

        const auto d = snapshots::compareImages (drawn, reference);

        // A drawn image outside tolerance is saved under the build folder's snapshot-failures, to
        // be set beside its reference.
        if (! snapshots::withinTolerance (d))
            snapshots::savePng (drawn, juce::File (QUARNA_BINARY_DIR).getChildFile ("snapshot-failures").getChildFile (name));

        EXPECT_TRUE (snapshots::withinTolerance (d)) << name << ": mean channel difference " << d.meanChannelDifference
                                                     << ", pixels off " << d.fractionOfPixelsOff * 100.0 << " %";
    }
}
