#pragma once

// Waiting for work posted to the message thread without guessing how long it takes.

#include <juce_events/juce_events.h>

namespace quarna::test
{
/** Delivers every message posted so far to the message thread (this thread in the tests):
    posts one more and runs the loop until that one has arrived. */
inline void drainMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });

    for (int i = 0; i < 1000 && ! reached; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
} // namespace quarna::test
