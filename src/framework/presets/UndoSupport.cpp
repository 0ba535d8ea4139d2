/*
 * Turns parameter gestures into whole-snapshot undo steps. The constructor fixes a list of
 * parameters, and every snapshot (captureValues) and every write (applyValues) uses that list's
 * order by position. A gesture counter makes nested or overlapping gestures one step: only the
 * outermost begin takes the "before" snapshot, and only the outermost end compares and records.
 * Gestures from other threads are posted to the message thread behind a shared alive flag. The
 * applying flag mutes the gestures that applyValues itself raises.
 */
#include "UndoSupport.h"

#include <cmath>
#include <utility>

namespace lkv
{

namespace
{
    bool isOnMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }
}

float legalValueOf (juce::RangedAudioParameter& parameter)
{
    const auto value = parameter.getValue();

    // Only discrete parameters: the round trip through a continuous range may move a value
    // by a step of a float, which would read as an edit.
    if (! parameter.isDiscrete() || ! std::isfinite (value))
        return value;

    // Snaps to the nearest step by round-tripping through the real range, e.g. a three-way choice
    // read at 0.4 becomes 0.8, rounds to 1 and returns 0.5. A non-finite value comes back
    // unchanged, so callers can test for it and skip it.
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (value));
}

void settleOnLegalValues (const std::vector<juce::RangedAudioParameter*>& parameters)
{
    for (auto* p : parameters)
        if (const auto legal = legalValueOf (*p); std::isfinite (legal) && ! (p->getValue() == legal))
            p->setValueNotifyingHost (legal);
}

//==============================================================================
UndoSupport::UndoSupport (juce::AudioProcessorValueTreeState& state)
    : alive (std::make_shared<std::atomic<bool>> (true))
{
    for (auto* p : state.processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            // A processor parameter that the state does not manage, or whose ID resolves to a
            // different object, is neither listened to nor recorded.
            if (state.getParameter (ranged->getParameterID()) == ranged)
            {
                parameters.push_back (ranged);
                ranged->addListener (this);
            }
        }
    }
}

UndoSupport::~UndoSupport()
{
    // The flag is cleared before the listeners go, and dropping the only strong owner makes every
    // queued message's weak lock fail, so nothing posted earlier reaches a destroyed object.
    alive->store (false);
    alive.reset();

    for (auto* p : parameters)
        p->removeListener (this);
}

// Values are not tracked one by one; they are read in bulk when a gesture starts and ends.
void UndoSupport::parameterValueChanged (int, float) {}

void UndoSupport::parameterGestureChanged (int, bool gestureIsStarting)
{
    // The parameter index is ignored: one shared depth counts gestures of all parameters together.
    if (isOnMessageThread())
    {
        if (gestureIsStarting)
            beginGesture();
        else
            endGesture();
        return;
    }

    if (gestureIsStarting)
    {
        // The values are taken now: by the time the message thread sees the gesture, the
        // parameter may already have moved.
        postToMessageThread ([snapshot = captureValues()] (UndoSupport& self) { self.beginGestureFrom (snapshot); });
    }
    else
    {
        postToMessageThread ([] (UndoSupport& self) { self.endGesture(); });
    }
}

void UndoSupport::postToMessageThread (std::function<void (UndoSupport&)> call)
{
    std::weak_ptr<std::atomic<bool>> weakAlive = alive;
    auto* self = this;

    // Without a message manager (or once the loop is quitting) the message is dropped.
    juce::MessageManager::callAsync ([weakAlive, self, call = std::move (call)]
    {
        if (auto flag = weakAlive.lock())
            if (flag->load())
                call (*self);
    });
}

void UndoSupport::beginGesture()
{
    beginGestureFrom (captureValues());
}

void UndoSupport::beginGestureFrom (std::vector<float> snapshot)
{
    // applyValues wraps each write in a change gesture, and that gesture would land here; ignoring
    // it keeps undo and redo from recording steps of their own.
    if (applying)
        return;

    // Example: two knobs dragged with overlapping gestures go begin (0→1, snapshot), begin (1→2),
    // end (2→1), end (1→0, record): one step.
    if (gestureDepth++ != 0)
        return;

    before = std::move (snapshot);
    undoManager.beginNewTransaction();
}

void UndoSupport::endGesture()
{
    // A depth of zero means an unbalanced end, for instance after undo or redo reset the count; it
    // is dropped.
    if (applying || gestureDepth == 0)
        return;

    if (--gestureDepth > 0)
        return;

    auto after = captureValues();
    bool changed = after.size() != before.size();

    for (size_t i = 0; ! changed && i < after.size(); ++i)
        changed = ! (after[i] == before[i]); // a NaN counts as a change

    // UndoManager::perform calls Action::perform at once, which does nothing while recording, so
    // the parameters are not written again.
    if (changed)
        undoManager.perform (new Action (*this, std::move (before), std::move (after)));

    before.clear();
    // A new transaction keeps the next step from being merged into this one.
    undoManager.beginNewTransaction();
}

std::vector<float> UndoSupport::captureValues() const
{
    std::vector<float> values;
    values.reserve (parameters.size());

    for (auto* p : parameters)
        values.push_back (legalValueOf (*p));

    return values;
}

void UndoSupport::applyValues (const std::vector<float>& values)
{
    const juce::ScopedValueSetter<bool> applyingScope (applying, true);

    for (size_t i = 0; i < parameters.size() && i < values.size(); ++i)
    {
        auto* p = parameters[i];
        const auto target = values[i];

        if (! std::isfinite (target))
            continue;

        // Values that already match are skipped, so the host sees no edit for them.
        if (std::abs (p->getValue() - target) > 1.0e-7f)
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (target);
            p->endChangeGesture();
        }
    }
}

void UndoSupport::undo()
{
    // Resets the depth, so a gesture left open cannot swallow the steps that follow; its later end
    // then finds depth zero and is ignored.
    gestureDepth = 0;
    undoManager.undo();
}

void UndoSupport::redo()
{
    gestureDepth = 0;
    undoManager.redo();
}

void UndoSupport::clearHistory()
{
    if (isOnMessageThread())
    {
        undoManager.clearUndoHistory();
        return;
    }

    postToMessageThread ([] (UndoSupport& self) { self.undoManager.clearUndoHistory(); });
}

//==============================================================================
UndoSupport::Action::Action (UndoSupport& ownerToUse, std::vector<float> valuesBefore, std::vector<float> valuesAfter)
    : owner (&ownerToUse), before (std::move (valuesBefore)), after (std::move (valuesAfter))
{
}

bool UndoSupport::Action::perform()
{
    // exchange returns true only on the first call (the recording inside UndoManager::perform) and
    // clears the flag, so every later call, which is a redo, writes the after values.
    if (std::exchange (recording, false))
        return true;

    owner->applyValues (after);
    return true;
}

bool UndoSupport::Action::undo()
{
    owner->applyValues (before);
    return true;
}

} // namespace lkv
