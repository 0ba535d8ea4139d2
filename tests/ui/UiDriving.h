#pragma once

// Drives components through JUCE's own mouse and key calls, as the window's peer would.

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quarna::test
{
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> position,
                                      juce::Point<float> downPosition, bool dragged,
                                      juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPosition, now, 1, dragged);
}

/** A press and release at a point of the component (its centre by default). */
inline void click (juce::Component& c, juce::Point<float> at)
{
    c.mouseDown (mouseEventAt (c, at, at, false));
    c.mouseUp (mouseEventAt (c, at, at, false, {}));
}

inline void click (juce::Component& c)
{
    click (c, c.getLocalBounds().toFloat().getCentre());
}

/** A press at one point, a drag and a release at another. */
inline void dragAndRelease (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    c.mouseDown (mouseEventAt (c, from, from, false));
    c.mouseDrag (mouseEventAt (c, to, from, true));
    c.mouseUp (mouseEventAt (c, to, from, true, {}));
}

inline bool press (juce::Component& c, int keyCode, juce::ModifierKeys mods = {})
{
    return c.keyPressed (juce::KeyPress (keyCode, mods, 0));
}

/** Delivers everything posted to the message thread so far (deferred deletions, posted
    actions, the menus' callbacks). */
inline void pumpMessages()
{
    drainMessages();
}

/** Runs the message loop for a while: for timers, which only a clock can drive. */
inline void runMessagesFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace quarna::test
