#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace lkv
{

/** The normalised value a parameter's settings hold: for a discrete parameter (a switch, a
    choice) the nearest of its steps, for any other the value it reads. The framework's switch
    reads back whatever fraction a host wrote (0.7), while the value-tree state, the engine,
    a saved state and a preset take the nearest step (1); every other kind stores a legal
    value itself. */
float legalValueOf (juce::RangedAudioParameter& parameter);

/** Sets every parameter that does not read its legal value to it, notifying the host. The
    settings do not change (the value-tree state and the engine already hold the step); the
    parameter then reads them back. Used after a restore, which leaves a switch alone when its
    nearest step already is the restored value. */
void settleOnLegalValues (const std::vector<juce::RangedAudioParameter*>& parameters);

/** Turns parameter change gestures into undo steps.

    Every outermost gesture (a knob drag, a preset load wrapped in beginGesture/endGesture)
    that changed at least one value becomes one step of the undo manager. Steps store all
    normalised values before and after, so undoing restores the whole snapshot at once.

    Everything except parameterGestureChanged runs on the message thread; gestures that
    start or end on other threads are forwarded there.
*/
class UndoSupport : public juce::AudioProcessorParameter::Listener
{
public:
    /** Records every parameter of the processor that the state manages under its own ID. */
    explicit UndoSupport (juce::AudioProcessorValueTreeState& state);
    ~UndoSupport() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    /** Opens a gesture; only the outermost one takes a snapshot. */
    void beginGesture();

    /** Closes a gesture; the outermost one records a step if anything changed. */
    void endGesture();

    /** The legal normalised values (legalValueOf) of all recorded parameters, in processor
        order: a switch a host set to 0.7 is recorded as 1, so that undo and redo set it to
        a step. Reads only the parameters' atomic values, so it may run on any thread. */
    std::vector<float> captureValues() const;

    /** Sets every parameter that differs from its target by more than 1e-7 (with change
        gestures around each, so the host sees an edit). Gestures are ignored meanwhile. */
    void applyValues (const std::vector<float>& values);

    /** Drops any unbalanced gesture, then undoes or redoes one step. */
    void undo();
    void redo();

    /** Clears the undo history. Safe to call from any thread: off the message thread the
        clearing is forwarded to the message thread. */
    void clearHistory();

    const std::vector<juce::RangedAudioParameter*>& getParameters() const noexcept { return parameters; }
    int getGestureDepth() const noexcept { return gestureDepth; }

    /** One recorded step. */
    struct Action : public juce::UndoableAction
    {
        Action (UndoSupport& ownerToUse, std::vector<float> valuesBefore, std::vector<float> valuesAfter);

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 1; }
        juce::UndoableAction* createCoalescedAction (juce::UndoableAction*) override { return nullptr; }

        UndoSupport* owner;
        std::vector<float> before, after;

        /** Until the first perform: the step is being recorded and its after values are the
            current settings, so that perform sets nothing (a switch that a host left at 0.7
            is recorded as 1 but not written again). */
        bool recording = true;
    };

private:
    void beginGestureFrom (std::vector<float> snapshot);
    void postToMessageThread (std::function<void (UndoSupport&)> call);

    std::vector<juce::RangedAudioParameter*> parameters;

public:
    juce::UndoManager undoManager { 100, 1 };

private:
    std::vector<float> before;
    int gestureDepth = 0;
    bool applying = false;
    std::shared_ptr<std::atomic<bool>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoSupport)
};

} // namespace lkv
