/*
 * Wraps access to the live value tree: reads, single writes and listener changes each hold the one
 * recursive lock that a save takes while copying. Each of them reaches the tree through the stored
 * reference, so it acts on whatever tree the handle refers to at that moment.
 */
#include "LiveState.h"

namespace lkv
{

LiveState::LiveState (juce::ValueTree& liveTreeHandle) noexcept
    : tree (liveTreeHandle)
{
}

juce::var LiveState::getProperty (const juce::Identifier& name, const juce::var& fallback) const
{
    const juce::ScopedLock lock (mutex);
    return tree.getProperty (name, fallback);
}

void LiveState::setProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock lock (mutex);
    // Passes no undo manager. Listeners run synchronously inside this call, so they also run with
    // the lock held.
    tree.setProperty (name, value, nullptr);
}

void LiveState::addListener (juce::ValueTree::Listener* listener)
{
    const juce::ScopedLock lock (mutex);
    tree.addListener (listener);
}

void LiveState::removeListener (juce::ValueTree::Listener* listener)
{
    const juce::ScopedLock lock (mutex);
    tree.removeListener (listener);
}

} // namespace lkv
