/*
 * Opens the product editor on a real processor and drives its controls and parameters as a user or
 * host would, for the UI tests. openEditor returns the editor typed as the product class, or an
 * empty pointer when the cast fails. Mouse sends JUCE mouse events straight to one component and
 * keeps the press position, press time and held buttons between calls, so later drags and releases
 * carry them. EditRecorder listens to a processor for its own lifetime: it counts gesture begins
 * and ends, sorts parameter changes by whether a gesture is open, and measures undo steps against
 * the count at construction. valueOf and hostSets read and write parameters by their real values.
 */
#pragma once

// Opening the product editor on a real processor and driving its controls with
// JUCE's own mouse events, as a user's mouse would reach them.

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quarna::test
{
    // The base-class unique_ptr owns whatever createEditor made until the cast has been checked. A
    // failed cast records a non-fatal failure, and the early return lets that pointer delete the
    // editor.
    inline std::unique_ptr<QuarnaAudioProcessorEditor> openEditor (QuarnaAudioProcessor& processor)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* product = dynamic_cast<QuarnaAudioProcessorEditor*> (editor.get());
        EXPECT_NE (product, nullptr) << "createEditor makes the product editor";

        if (product == nullptr)
            return {};

        // Ownership is released before it is rewrapped, so the editor is never held by two
        // unique_ptrs and deleted twice.
        editor.release();
        return std::unique_ptr<QuarnaAudioProcessorEditor> (product);
    }

    /** Mouse events for one component, in its own coordinates. Every event gets a
        later time than the one before (the slider ignores repeated wheel times). */
    class Mouse
    {
    public:
        // Only a reference to the component is kept, so the component must outlive this Mouse.
        explicit Mouse (juce::Component& c) : target (c) {}

        // These are ModifierKeys flag values and are passed around as plain int masks.
        static constexpr auto left = juce::ModifierKeys::leftButtonModifier;
        static constexpr auto right = juce::ModifierKeys::rightButtonModifier;

        // The position, time and buttons are stored for the drag and release events that follow.
        // Resetting dragged keeps a click after an earlier drag from being reported as a drag.
        void press (juce::Point<float> p, int mods = left, int clicks = 1)
        {
            downPosition = p;
            downTime = nextTime();
            buttons = mods;
            dragged = false;
            target.mouseDown (event (p, mods, clicks));
        }

        /** Moves with the button held, in steps of at most one pixel per axis. */
        void dragTo (juce::Point<float> p, int extraMods = 0)
        {
            const auto from = lastPosition;
            // The step count is the larger axis distance, rounded, and at least 1. From (0,0) to
            // (10,3) gives 10 events, each 1 px across and 0.3 px down. A zero-length drag still
            // sends one event at the same point.
            const int steps = juce::jmax (1, juce::roundToInt (juce::jmax (std::abs (p.x - from.x), std::abs (p.y - from.y))));

            for (int i = 1; i <= steps; ++i)
            {
                // At i == steps the factor is exactly 1, so the last event lands on p.
                const auto q = from + (p - from) * ((float) i / (float) steps);
                dragged = true;
                target.mouseDrag (event (q, buttons | extraMods, 1));
            }
        }

        // The offset is measured from lastPosition, which is the last event sent, not the press
        // point.
        void dragBy (float dx, float dy, int extraMods = 0)  { dragTo (lastPosition + juce::Point<float> (dx, dy), extraMods); }

        void release (int clicks = 1)
        {
            // The release is sent at the last event's position with the pressed buttons, and with
            // dragged still true if any drag happened since the press.
            target.mouseUp (event (lastPosition, buttons, clicks));
        }

        void click (juce::Point<float> p, int mods = left)
        {
            press (p, mods);
            release();
        }

        void doubleClick (juce::Point<float> p)
        {
            // This sends a plain click, then a press and release with a click count of 2, then
            // mouseDoubleClick, so the component sees the full sequence and not only the callback.
            click (p);
            press (p, left, 2);
            release (2);
            target.mouseDoubleClick (event (p, left, 2));
        }

        void moveTo (juce::Point<float> p)
        {
            // A hover carries no button. Clearing buttons here also means a later dragTo without a
            // new press carries none.
            buttons = 0;
            target.mouseMove (event (p, 0, 1));
        }

        void exit()
        {
            target.mouseExit (event (lastPosition, 0, 1));
        }

        void wheel (juce::Point<float> p, float deltaX, float deltaY)
        {
            juce::MouseWheelDetails details;
            details.deltaX = deltaX;
            details.deltaY = deltaY;
            details.isReversed = false;
            details.isSmooth = false;
            details.isInertial = false;
            buttons = 0;
            target.mouseWheelMove (event (p, 0, 1), details);
        }

        juce::Point<float> centre() const { return target.getLocalBounds().toFloat().getCentre(); }

    private:
        // Every event updates lastPosition, so moves, wheels and exits also set where the next
        // drag or release starts. Each call also takes a fresh time, so a press uses two times:
        // one for downTime and one for the event.
        juce::MouseEvent event (juce::Point<float> p, int mods, int clicks)
        {
            lastPosition = p;
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys (mods),
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &target, &target, nextTime(), downPosition, downTime, clicks, dragged);
        }

        // The counter is static, so it is shared by every Mouse. It is seeded from the clock once
        // and then goes up by 1 ms per call, which gives strictly increasing times even within the
        // same real millisecond. For example, a seed of 1000 yields 1001, 1002, and so on.
        static juce::Time nextTime()
        {
            static juce::int64 ms = juce::Time::currentTimeMillis();
            return juce::Time (++ms);
        }

        juce::Component& target;
        juce::Point<float> downPosition, lastPosition;
        juce::Time downTime;
        // These are the button flags reused by drags and releases. press sets them; moveTo and
        // wheel clear them.
        int buttons = 0;
        bool dragged = false;
    };

    /** Counts the undo steps and the host gestures of a processor while it lives. */
    class EditRecorder : public juce::AudioProcessorListener
    {
    public:
        // startSteps is read before listening starts, so newSteps counts only undo entries added
        // after construction.
        explicit EditRecorder (QuarnaAudioProcessor& p) : processor (p)
        {
            startSteps = steps();
            processor.addListener (this);
        }

        // The listener is removed here, so the recorder must not outlive its processor.
        ~EditRecorder() override { processor.removeListener (this); }

        /** Undo steps recorded since this recorder was made. */
        int newSteps() const { return steps() - startSteps; }

        int steps() const { return processor.undoSupport.undoManager.getUndoDescriptions().size(); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            // changes keeps every parameter index in arrival order. Each change also counts as
            // inside or outside a gesture, depending on whether a gesture for that same index is
            // open.
            changes.push_back (index);
            if (openGestures.contains (index))
                changesInsideGestures++;
            else
                changesOutsideGestures++;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            ++begins;
            // openGestures can hold duplicates. Nested begins on one index add one entry each, and
            // each end removes a single entry, so the index stays open until every begin has been
            // matched.
            openGestures.add (index);
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            ++ends;
            openGestures.removeFirstMatchingValue (index);
        }

        QuarnaAudioProcessor& processor;
        int startSteps = 0;
        int begins = 0, ends = 0;
        int changesInsideGestures = 0, changesOutsideGestures = 0;
        std::vector<int> changes;
        juce::Array<int> openGestures;
    };

    /** The real value of a layout parameter. */
    inline float valueOf (QuarnaAudioProcessor& processor, const char* id)
    {
        return processor.valueTreeState.getRawParameterValue (id)->load();
    }

    /** Sets a layout parameter as the host would (one gesture), by its real value. */
    inline void hostSets (QuarnaAudioProcessor& processor, const char* id, float realValue)
    {
        // convertTo0to1 maps the real value into the parameter's normalised range. The begin/end
        // pair means a listener sees one begin, one change inside it, then one end.
        auto* p = processor.valueTreeState.getParameter (id);
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
        p->endChangeGesture();
    }
}
