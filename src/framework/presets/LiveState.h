#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace lkv
{

/** The plug-in's live state tree as every thread reaches it.

    The message thread reads and writes the tree; a host saves it from whatever thread it likes
    (autosave, background project snapshots) and restores it on its own thread. Every write of
    the tree, every change of its listeners and every save go through one lock, so a save never
    copies a tree that is being written. The audio thread never takes the lock.

    The tree is reached through the handle given at construction, the value-tree state's own
    `state` member, which a restore points at the restored tree: a writer that goes through this
    class always writes into the tree that the next save copies, never into a discarded one.

    Write the tree only through this class: setProperty for one value, write() for changes that
    a save must see together. Never write it from a listener that hears of parameter values
    being written into the tree: the value-tree state holds its own lock there, and a save takes
    this lock first and that one second.
*/
class LiveState
{
public:
    /** The handle must always refer to the live tree and outlive this object. */
    explicit LiveState (juce::ValueTree& liveTreeHandle) noexcept;

    /** The live tree, for reading on the message thread. */
    const juce::ValueTree& getTree() const noexcept { return tree; }

    /** A property of the live tree, or the fallback when it has none. Any thread. */
    juce::var getProperty (const juce::Identifier& name, const juce::var& fallback = {}) const;

    /** Sets a property of the live tree without undo; its listeners hear of it on this thread
        when the value changed. */
    void setProperty (const juce::Identifier& name, const juce::var& value);

    /** Runs change (void (juce::ValueTree& liveTree)) with the lock held. */
    template <typename Change>
    void write (Change&& change)
    {
        const juce::ScopedLock lock (mutex);
        change (tree);
    }

    void addListener (juce::ValueTree::Listener* listener);
    void removeListener (juce::ValueTree::Listener* listener);

    /** The lock (recursive). A save holds it while it copies the tree. */
    juce::CriticalSection& getLock() const noexcept { return mutex; }

private:
    juce::ValueTree& tree;
    mutable juce::CriticalSection mutex;

    JUCE_DECLARE_NON_COPYABLE (LiveState)
};

} // namespace lkv
