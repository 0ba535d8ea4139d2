// The editor's 33 ms tick allocates nothing while nothing changed: it polls, compares and
// re-applies the visibility rules, and its value lists swap instead of being rebuilt.

#include "AllocationGuard.h"

#include "ui/EditorFixture.h"

#include <gtest/gtest.h>

using namespace quarna::test;

namespace
{
    AudioThreadViolations watchTicks (QuarnaAudioProcessorEditor& editor, int ticks)
    {
        resetAudioThreadViolations();

        {
            ScopedAudioThreadWatch watch;

            for (int i = 0; i < ticks; ++i)
                editor.timerCallback();
        }

        return audioThreadViolations();
    }
}

TEST (EditorTickAllocations, AnIdleTickAllocatesNothing)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    // Wet solo, a synced pre-delay and a lock: every branch of the tick has something to show.
    processor.wetSolo = true;
    processor.setMixLocked (true);
    hostSets (processor, "predelaysync", 1.0f);
    hostSets (processor, "distance", 0.9f);
    editor->timerCallback();
    editor->timerCallback();

    // On every tab: hidden, the shape graph's analyser is reset on every tick.
    for (int tab = QuarnaAudioProcessorEditor::tabCount; --tab >= 0;)
    {
        SCOPED_TRACE (tab);
        editor->tabBar.setCurrentTab (tab, true);
        editor->timerCallback();

        const auto idle = watchTicks (*editor, 20);
        EXPECT_EQ (idle.allocations, 0);
        EXPECT_EQ (idle.releases, 0);
    }

    // A tick after a change does allocate (the shape and the reach texts): the watch sees it.
    hostSets (processor, "decay", 4.0f);
    EXPECT_GT (watchTicks (*editor, 1).allocations, 0);
    EXPECT_EQ (watchTicks (*editor, 5).allocations, 0) << "and the ticks after it are idle again";
}
