#include "framework/presets/UndoSupport.h"

#include <cmath>

namespace lkv
{

UndoSupport::UndoSupport (juce::AudioProcessorValueTreeState& state)
    : alive (std::make_shared<bool> (true))
{
    for (auto* parameter : state.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged != nullptr && state.getParameter (ranged->paramID) == ranged)
        {
            parameters.push_back (ranged);
            ranged->addListener (this);
        }
    }
}

UndoSupport::~UndoSupport()
{
    *alive = false;

    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

void UndoSupport::parameterGestureChanged (int, bool gestureIsStarting)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
    {
        gestureIsStarting ? beginGesture() : endGesture();
        return;
    }

    juce::MessageManager::callAsync ([this, gestureIsStarting, weakAlive = std::weak_ptr<bool> (alive)]
    {
        if (auto flag = weakAlive.lock(); flag != nullptr && *flag)
            gestureIsStarting ? beginGesture() : endGesture();
    });
}

void UndoSupport::beginGesture()
{
    if (applying)
        return;

    if (gestureDepth++ != 0)
        return;

    before = captureValues();
    undoManager.beginNewTransaction();
}

void UndoSupport::endGesture()
{
    if (applying || gestureDepth == 0)
        return;

    if (--gestureDepth > 0)
        return;

    auto after = captureValues();

    auto differs = after.size() != before.size();

    for (size_t i = 0; ! differs && i < after.size(); ++i)
        differs = ! (after[i] == before[i]);   // a NaN counts as different

    if (differs)
        undoManager.perform (new Action (*this, std::move (before), std::move (after)));

    undoManager.beginNewTransaction();
}

std::vector<float> UndoSupport::captureValues() const
{
    std::vector<float> values;
    values.reserve (parameters.size());

    for (auto* parameter : parameters)
        values.push_back (parameter->getValue());

    return values;
}

void UndoSupport::applyValues (const std::vector<float>& values)
{
    const juce::ScopedValueSetter<bool> applyingNow (applying, true);

    for (size_t i = 0; i < parameters.size() && i < values.size(); ++i)
    {
        auto* parameter = parameters[i];

        if (std::abs (parameter->getValue() - values[i]) > 1.0e-7f)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (values[i]);
            parameter->endChangeGesture();
        }
    }
}

void UndoSupport::undo()
{
    gestureDepth = 0;
    undoManager.undo();
}

void UndoSupport::redo()
{
    gestureDepth = 0;
    undoManager.redo();
}

UndoSupport::Action::Action (UndoSupport& ownerToUse, std::vector<float> valuesBefore, std::vector<float> valuesAfter)
    : owner (&ownerToUse), before (std::move (valuesBefore)), after (std::move (valuesAfter))
{
}

bool UndoSupport::Action::perform()
{
    owner->applyValues (after);
    return true;
}

bool UndoSupport::Action::undo()
{
    owner->applyValues (before);
    return true;
}

} // namespace lkv
