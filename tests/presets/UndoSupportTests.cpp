/*
 * Tests lkv::UndoSupport on the state of a PresetTestProcessor. It checks which parameters are
 * recorded, how gestures group into undo steps, the tolerance under which applyValues leaves a
 * parameter alone, and how stepped switch values are recorded. It also checks the 100-step history
 * limit and how calls made on other threads wait for the message thread. The fixture builds the
 * processor, then UndoSupport on its state, and exposes the UndoSupport's juce::UndoManager. Most
 * tests drive parameters through the processor's drag and set helpers, then inspect canUndo,
 * canRedo and the restored values.
 */
#include "PresetTestProcessor.h"

#include "framework/presets/UndoSupport.h"

#include <gtest/gtest.h>

#include <thread>

using quarna::test::PresetTestProcessor;
using quarna::test::drainMessages;

namespace
{
struct UndoSupportTest : public ::testing::Test
{
    PresetTestProcessor processor;
    // Members initialise in declaration order, so the processor exists before undo is built on its
    // state and before manager binds to undo's UndoManager.
    lkv::UndoSupport undo { processor.state };
    juce::UndoManager& manager = undo.undoManager;

    // Counts by undoing every remaining step, so it also rolls every parameter back as far as the
    // history reaches.
    int countSteps()
    {
        int steps = 0;
        while (manager.canUndo())
        {
            undo.undo();
            ++steps;
        }
        return steps;
    }
};

struct ValueChangeCounter : public juce::AudioProcessorParameter::Listener
{
    int changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}
};
} // namespace

TEST_F (UndoSupportTest, RecordsOnlyParametersOfTheState)
{
    // Six parameters are recorded and bypass is not among them, so a full bypass gesture leaves
    // the history empty.
    ASSERT_EQ (undo.getParameters().size(), 6u);

    for (auto* p : undo.getParameters())
        EXPECT_NE (p->getParameterID(), "bypass");

    processor.bypass->beginChangeGesture();
    processor.bypass->setValueNotifyingHost (1.0f);
    processor.bypass->endChangeGesture();
    EXPECT_FALSE (manager.canUndo());
}

TEST_F (UndoSupportTest, OneDragIsOneStepAndUndoRestoresItsStart)
{
    auto& decay = processor.param ("decay");
    decay.beginChangeGesture();
    for (float v : { 4.0f, 5.0f, 6.0f, 7.5f })
        processor.set ("decay", v);
    decay.endChangeGesture();

    ASSERT_TRUE (manager.canUndo());
    undo.undo();
    // Four writes inside one gesture form one step, and undo returns decay to 3.5, its value
    // before the gesture.
    EXPECT_NEAR (processor.value ("decay"), 3.5f, 1.0e-4f);
    EXPECT_FALSE (manager.canUndo());

    undo.redo();
    EXPECT_NEAR (processor.value ("decay"), 7.5f, 1.0e-4f);
}

TEST_F (UndoSupportTest, OverlappingGesturesOnTwoKnobsFormOneStep)
{
    auto& decay = processor.param ("decay");
    auto& mix = processor.param ("mix");

    decay.beginChangeGesture();
    mix.beginChangeGesture();
    processor.set ("decay", 10.0f);
    processor.set ("mix", 0.8f);
    decay.endChangeGesture();
    EXPECT_FALSE (manager.canUndo()) << "the step is recorded only when the outermost gesture ends";
    mix.endChangeGesture();

    undo.undo();
    EXPECT_NEAR (processor.value ("decay"), 3.5f, 1.0e-4f);
    // Both knobs return to their values from before the outer gesture began, 3.5 and 0.32, in a
    // single undo.
    EXPECT_NEAR (processor.value ("mix"), 0.32f, 1.0e-6f);
    EXPECT_FALSE (manager.canUndo());
}

TEST_F (UndoSupportTest, GestureWithoutChangeAddsNoStepAndKeepsRedo)
{
    // Two drags make two steps; undoing one leaves the second available to redo.
    processor.drag ("decay", 8.0f);
    processor.drag ("decay", 9.0f);
    undo.undo();
    ASSERT_TRUE (manager.canRedo());

    auto& mix = processor.param ("mix");
    mix.beginChangeGesture();
    // A gesture that changes nothing must not record a step, because a new step would discard the
    // redo entry.
    mix.endChangeGesture();

    EXPECT_TRUE (manager.canRedo());
    undo.redo();
    EXPECT_NEAR (processor.value ("decay"), 9.0f, 1.0e-4f);
}

TEST_F (UndoSupportTest, UndoLeavesValuesWithinTheToleranceAlone)
{
    processor.drag ("size", 0.5f);

    ValueChangeCounter counter;
    auto& size = processor.param ("size");
    size.addListener (&counter);

    auto values = undo.captureValues();
    // Index 1 is size. A shift of 5e-8 is within the tolerance, so applyValues writes nothing,
    // while 1e-3 is outside it and produces exactly one change.
    values[1] += 5.0e-8f;
    undo.applyValues (values);
    EXPECT_EQ (counter.changes, 0);

    values[1] += 1.0e-3f;
    undo.applyValues (values);
    EXPECT_EQ (counter.changes, 1);

    size.removeListener (&counter);
}

TEST_F (UndoSupportTest, ASwitchAHostLeftBetweenItsStepsIsRecordedAtItsStep)
{
    // Values in the parameters' own order: decay, size, gain, mode, mix, freeze.
    auto& freeze = processor.param ("freeze");
    freeze.setValueNotifyingHost (0.7f);
    // freeze is stepped: 0.7 is captured as 1 and 0.3 as 0, and legalValueOf leaves the continuous
    // decay value unchanged.
    EXPECT_EQ (undo.captureValues()[5], 1.0f) << "on, recorded as on";
    freeze.setValueNotifyingHost (0.3f);
    EXPECT_EQ (undo.captureValues()[5], 0.0f);
    EXPECT_EQ (lkv::legalValueOf (freeze), 0.0f);
    EXPECT_FLOAT_EQ (lkv::legalValueOf (processor.param ("decay")), processor.param ("decay").getValue());

    // Recording a drag of another knob neither writes the switch nor sends the host a gesture
    // for it.
    struct Recorder : public juce::AudioProcessorParameter::Listener
    {
        int changes = 0, gestures = 0;
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override { ++gestures; }
    } recorder;
    freeze.addListener (&recorder);

    // The drag snapshots freeze at its step, but leaves its raw 0.3 in place and sends it no
    // notifications.
    processor.drag ("decay", 8.0f);
    ASSERT_TRUE (manager.canUndo());
    EXPECT_EQ (freeze.getValue(), 0.3f);
    EXPECT_EQ (recorder.changes + recorder.gestures, 0);

    // Undo brings back the step the switch was at, as a step; a host writing another
    // fraction of the same step in a gesture records nothing.
    freeze.setValueNotifyingHost (0.9f);
    // Undo writes the recorded step, 0, and not the 0.9 the host wrote afterwards.
    undo.undo();
    EXPECT_EQ (freeze.getValue(), 0.0f);
    freeze.removeListener (&recorder);

    manager.clearUndoHistory();
    freeze.beginChangeGesture();
    // 0.2 rounds to the same step, 0, that freeze already holds, so the gesture records no step.
    freeze.setValueNotifyingHost (0.2f);
    freeze.endChangeGesture();
    EXPECT_FALSE (manager.canUndo());
}

TEST_F (UndoSupportTest, KeepsTheLastHundredSteps)
{
    // Size is dragged to 1/200 through 150/200; only the last 100 steps are kept.
    for (int i = 0; i < 150; ++i)
        processor.drag ("size", (float) (i + 1) / 200.0f);

    EXPECT_EQ (countSteps(), 100);
    // Undoing all 100 stops at the value before drag 51, which is drag 50's 50/200.
    EXPECT_NEAR (processor.value ("size"), 50.0f / 200.0f, 1.0e-6f);
}

TEST_F (UndoSupportTest, UndoAfterAnUnbalancedBeginStillWorks)
{
    processor.drag ("decay", 12.0f);

    undo.beginGesture(); // its end never comes
    processor.set ("decay", 20.0f);

    undo.undo();
    EXPECT_EQ (undo.getGestureDepth(), 0);
    // Undo with a gesture still open resets the depth to 0 and also reverts the earlier drag, so
    // decay goes from 20 to 3.5, not to 12.
    EXPECT_NEAR (processor.value ("decay"), 3.5f, 1.0e-4f);

    processor.drag ("mix", 0.9f);
    undo.undo();
    EXPECT_NEAR (processor.value ("mix"), 0.32f, 1.0e-6f) << "the next gesture takes a fresh snapshot";
}

TEST_F (UndoSupportTest, EndWithoutBeginIsIgnored)
{
    // An end with depth 0 is ignored: the depth stays at 0 and no step is recorded.
    undo.endGesture();
    EXPECT_EQ (undo.getGestureDepth(), 0);
    EXPECT_FALSE (manager.canUndo());
}

TEST_F (UndoSupportTest, GestureFromAnotherThreadTakesEffectOnTheMessageThread)
{
    // The gesture runs on a thread other than the message thread, so its effect on the history is
    // queued.
    std::thread host ([this]
    {
        auto& mix = processor.param ("mix");
        mix.beginChangeGesture();
        mix.setValueNotifyingHost (0.75f);
        mix.endChangeGesture();
    });
    host.join();

    EXPECT_FALSE (manager.canUndo()) << "nothing happens before the message thread runs";

    // Running the queued messages records the step, which then restores mix to 0.32.
    drainMessages();
    ASSERT_TRUE (manager.canUndo());
    undo.undo();
    EXPECT_NEAR (processor.value ("mix"), 0.32f, 1.0e-6f);
}

TEST (UndoSupportLifetime, GestureQueuedForADestroyedObjectDoesNothing)
{
    PresetTestProcessor processor;
    auto first = std::make_unique<lkv::UndoSupport> (processor.state);

    // Queues a gesture callback aimed at first, which is destroyed before the queue runs.
    std::thread host ([&] { processor.param ("mix").beginChangeGesture(); });
    host.join();

    first.reset();
    lkv::UndoSupport second (processor.state); // may well live where the first one did
    drainMessages();

    // The queued call must not reach second, even if it occupies first's address, so its depth
    // stays 0.
    EXPECT_EQ (second.getGestureDepth(), 0);
}

TEST_F (UndoSupportTest, HistoryClearedFromAnotherThreadIsClearedOnTheMessageThread)
{
    processor.drag ("decay", 5.0f);
    ASSERT_TRUE (manager.canUndo());

    // clearHistory called from another thread only takes effect once the message queue is drained.
    std::thread host ([this] { undo.clearHistory(); });
    host.join();
    drainMessages();

    EXPECT_FALSE (manager.canUndo());
}
