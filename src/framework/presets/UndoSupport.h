#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace lkv
{

/** Makes edits of the parameters undoable: every outermost change gesture that changed
    anything becomes one step of the undo manager. The preset manager wraps each preset load in
    beginGesture / endGesture so that a load is one step as well.
*/
class UndoSupport : public juce::AudioProcessorParameter::Listener
{
public:
    /** Listens to every parameter of the state's processor that the state itself manages. */
    explicit UndoSupport (juce::AudioProcessorValueTreeState& state);
    ~UndoSupport() override;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    void beginGesture();
    void endGesture();

    std::vector<float> captureValues() const;
    void applyValues (const std::vector<float>& values);

    void undo();
    void redo();

    /** One recorded step: the normalised values before and after it. */
    struct Action : public juce::UndoableAction
    {
        Action (UndoSupport& ownerToUse, std::vector<float> valuesBefore, std::vector<float> valuesAfter);

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override                     { return 1; }
        juce::UndoableAction* createCoalescedAction (juce::UndoableAction*) override   { return nullptr; }

        UndoSupport* owner;
        std::vector<float> before;
        std::vector<float> after;
    };

    std::vector<juce::RangedAudioParameter*> parameters;
    juce::UndoManager undoManager { 100, 1 };
    std::vector<float> before;
    int gestureDepth = 0;
    bool applying = false;
    std::shared_ptr<bool> alive;

private:
    JUCE_DECLARE_NON_COPYABLE (UndoSupport)
};

} // namespace lkv
