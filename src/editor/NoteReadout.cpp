/*
 * Shows a choice parameter as a caption over its current text and edits it through a
 * ParameterAttachment. The attachment's callback copies the parameter's value into index, rounded,
 * and repaints. Each edit goes back through the attachment, clamped to 0..getHighestIndex(). A
 * drag is one gesture, opened on press and closed on release; a double-click and each wheel event
 * are complete gestures of their own.
 */
#include "NoteReadout.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"

NoteReadout::NoteReadout (juce::RangedAudioParameter& parameterToUse, juce::String captionText)
    : parameter (parameterToUse),
      caption (std::move (captionText)),
      attachment (parameter, [this] (float v) { index = juce::roundToInt (v); repaint(); }, nullptr)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    // Fills index from the parameter before the first paint.
    attachment.sendInitialUpdate();
}

int NoteReadout::getHighestIndex() const
{
    // For example, a range ending at 4.0 gives 4, and a range ending below 0 gives 0.
    return juce::jmax ((int) parameter.getNormalisableRange().end, 0);
}

void NoteReadout::setIndexInGesture (int newIndex)
{
    attachment.setValueAsPartOfGesture ((float) juce::jlimit (0, getHighestIndex(), newIndex));
}

void NoteReadout::setIndexAsCompleteGesture (int newIndex)
{
    attachment.setValueAsCompleteGesture ((float) juce::jlimit (0, getHighestIndex(), newIndex));
}

void NoteReadout::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int c = juce::jmin (h, 12);

    g.setColour (studio::Palette::textMuted);
    g.setFont (makeUiFont (9.0f, true, 1.0f));
    g.drawText (caption, juce::Rectangle<int> (0, 0, w, c), juce::Justification::centred, true);

    g.setColour (studio::Palette::text);
    g.setFont (makeUiFont (13.0f, false, 0.0f));
    g.drawText (parameter.getCurrentValueAsText(), juce::Rectangle<int> (0, c, w, h - c), juce::Justification::centred, true);
}

void NoteReadout::mouseDown (const juce::MouseEvent&)
{
    dragStartIndex = index;
    attachment.beginGesture();
}

void NoteReadout::mouseDrag (const juce::MouseEvent& e)
{
    // Upward distance is negative because y grows downward. For example, −30 px gives −2 steps by
    // integer division, so the index becomes the press index + 2. Movement under 14 px changes
    // nothing.
    const int steps = e.getDistanceFromDragStartY() / pixelsPerStep;
    setIndexInGesture (dragStartIndex - steps);
}

void NoteReadout::mouseUp (const juce::MouseEvent&)
{
    attachment.endGesture();
}

void NoteReadout::mouseDoubleClick (const juce::MouseEvent&)
{
    const auto& range = parameter.getNormalisableRange();
    // The default is read normalised, clamped to 0..1, converted to the real range, snapped to a
    // legal value and then rounded to an index.
    const float real = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
    setIndexAsCompleteGesture (juce::roundToInt (real));
}

void NoteReadout::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Each wheel event moves exactly one step, whatever its size; a zero deltaY does nothing.
    if (wheel.deltaY > 0.0f)
        setIndexAsCompleteGesture (index + 1);
    else if (wheel.deltaY < 0.0f)
        setIndexAsCompleteGesture (index - 1);
}
