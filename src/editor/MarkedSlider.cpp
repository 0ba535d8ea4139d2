/*
 * Implements the editor's rotary knob and the function that builds one. Presses, drags and
 * double-clicks are handled here, and each value they set goes through snapValue, where the
 * optional constraint and observer run. mouseDown records the drag position and proportion, and
 * mouseDrag then moves that proportion by pixel deltas. The reach mark and the override text are
 * kept on the slider and pushed into the value box; the mark's proportion and colour are also
 * stored as component properties. setupKnob sets the style, look-and-feel, caption and parameter
 * attachment, and makes the parameter's default the double-click and Alt-click return value.
 */
#include "MarkedSlider.h"

#include "editor/PluginEditor.h"
#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
    // The sweep runs from 1.25π to 2.75π, which is 1.5π of travel. Rotary angles are measured
    // clockwise from 12 o'clock, so the unused gap is centred at the bottom.
    constexpr float startAngle = 1.25f * juce::MathConstants<float>::pi;
    constexpr float endAngle = 2.75f * juce::MathConstants<float>::pi;
    // The number of pixels a drag takes to cross the whole range. setupKnob installs it as the
    // slider's drag sensitivity, which mouseDrag reads back; buildEqTab raises it to 300 for the
    // frequency knobs.
    constexpr int dragPixelsForFullRange = 150;

    // Reads a colour stored as an int64 ARGB property, the form in which setReach stores
    // "reachColour". When the property is absent, the fallback is returned.
    juce::Colour storedColour (const juce::Component& c, const char* property, juce::Colour fallback)
    {
        if (auto* v = c.getProperties().getVarPointer (property))
            return juce::Colour ((juce::uint32) (juce::int64) *v);

        return fallback;
    }
}

//==============================================================================
void MarkedSlider::mouseDown (const juce::MouseEvent& e)
{
    // The framework's press begins the gesture and takes a first drag step, which
    // turns the value into a proportion and back: rounding there must not move
    // the parameter on a mere click.
    valueAtPress = getValue();
    // pressing marks the span of the framework's mouseDown. During that span snapValue replaces
    // any absolute-drag value with valueAtPress.
    pressing = true;
    juce::Slider::mouseDown (e);
    pressing = false;

    // The drag starts from the press position and from the value's proportion after the
    // framework's press, so the first mouseDrag measures its movement from here.
    lastDragPosition = e.position;
    dragProportion = valueToProportionOfLength (getValue());
}

void MarkedSlider::mouseDrag (const juce::MouseEvent& e)
{
    // Only while the press opened a drag gesture: an Alt-click reset has closed its
    // own gesture already, and a value set outside a gesture would reach neither
    // the host's automation nor the undo history as one step.
    if (! isEnabled() || e.mods.isRightButtonDown() || getThumbBeingDragged() < 0)
        return;

    // Rightward and upward movement both count as positive. For example, 10 px right and 5 px up
    // give a delta of 15. Screen y grows downward, which is why y is taken as last minus current.
    const double delta = (double) (e.position.x - lastDragPosition.x) + (double) (lastDragPosition.y - e.position.y);
    lastDragPosition = e.position;

    // With a sensitivity of 150, a delta of 15 px moves the proportion by 0.1. With Shift held,
    // 1200 px span the range, so the same 15 px move it by 0.0125.
    const double pixels = (double) getMouseDragSensitivity() * (e.mods.isShiftDown() ? 8.0 : 1.0);
    // The stored proportion is clamped at every event. A drag past an end therefore turns back as
    // soon as the mouse reverses, with no overshoot to undo first.
    dragProportion = juce::jlimit (0.0, 1.0, dragProportion + delta / pixels);

    const double value = proportionOfLengthToValue (dragProportion);
    // pressing is false by now, so snapValue applies only the constraint and the observer before
    // the value is set.
    setValue (snapValue (value, absoluteDrag), juce::sendNotificationSync);
}

void MarkedSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! isEnabled() || ! isDoubleClickReturnEnabled())
        return;

    // The default resets the knob only when it lies inside the current range. It is reapplied
    // through snapValue whenever a constraint or an observer is set.
    const double target = getDoubleClickReturnValue();
    const bool resets = target >= getMinimum() && target <= getMaximum();
    const bool reapplies = constraint != nullptr || observer != nullptr;

    // Nothing would change, so no gesture is opened.
    if (! resets && ! reapplies)
        return;

    // The reset and the constraint it passes through form one gesture, so the host
    // and the undo history see one edit.
    const ScopedDragNotification gesture (*this);

    // Order matters here. The default is written first, and the second setValue lets the
    // constraint pull it back. For example, a low cut whose default lies above the current high
    // cut lands on the high cut.
    if (resets)
        setValue (target, juce::sendNotificationSync);

    if (reapplies)
        setValue (snapValue (getValue(), notDragging), juce::sendNotificationSync);
}

void MarkedSlider::lookAndFeelChanged()
{
    // The framework may rebuild its value box when the look-and-feel changes, so the editor hook
    // is installed again on each call.
    juce::Slider::lookAndFeelChanged();

    if (auto* box = getValueBox())
    {
        // The box is captured as a raw pointer, but the lambda lives on the box itself. When the
        // user opens the box for typing, the editor is filled with this slider's own reading (the
        // override text or reach value when present) and fully selected, so typing replaces it.
        box->onEditorShow = [this, box]
        {
            if (auto* editor = box->getCurrentTextEditor())
            {
                editor->setText (getTextFromValue (getValue()), false);
                editor->selectAll();
            }
        };
    }
}

void MarkedSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);

    // The tick is drawn over the framework's knob only when hasTick is set and the look-and-feel
    // provides slider methods to lay it out.
    if (! hasTick)
        return;

    auto* methods = dynamic_cast<juce::Slider::LookAndFeelMethods*> (&getLookAndFeel());

    if (methods == nullptr)
        return;

    const auto bounds = methods->getSliderLayout (*this).sliderBounds.toFloat();
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    // The tick runs from 2.5 px inside to 3 px outside a radius 1.8 px smaller than half the
    // knob's shorter side.
    const float r = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f - 1.8f;

    const auto rotary = getRotaryParameters();
    // For example, a tick value at proportion 0.5 on the 1.25π..2.75π sweep gives a = 2π, which
    // points straight up.
    const float a = rotary.startAngleRadians
                  + (float) valueToProportionOfLength (tickValue) * (rotary.endAngleRadians - rotary.startAngleRadians);

    // Angles grow clockwise from 12 o'clock, so x uses +sin and y uses −cos.
    auto at = [&] (float q) { return juce::Point<float> (cx + std::sin (a) * q, cy - std::cos (a) * q); };

    juce::Path tick;
    tick.startNewSubPath (at (r - 2.5f));
    tick.lineTo (at (r + 3.0f));

    // A wide background-coloured stroke goes under a thin text-coloured one so that the tick stays
    // readable over the value arc.
    g.setColour (studio::Palette::background);
    g.strokePath (tick, juce::PathStrokeType (3.0f));
    g.setColour (studio::Palette::text);
    g.strokePath (tick, juce::PathStrokeType (1.3f));
}

juce::String MarkedSlider::getTextFromValue (double value)
{
    // A non-empty override replaces any reading. Otherwise, while the reach mark is shown, the box
    // formats the reach value instead of the knob's own value.
    if (textOverride.isNotEmpty())
        return textOverride;

    return juce::Slider::getTextFromValue (reach.shown ? reach.value : value);
}

double MarkedSlider::snapValue (double attemptedValue, DragMode mode)
{
    // This is how a plain click avoids moving the parameter. During the framework's press, an
    // absolute-drag value is replaced by the value recorded at the press.
    if (pressing && mode == absoluteDrag)
        attemptedValue = valueAtPress;

    if (constraint != nullptr)
        attemptedValue = constraint (attemptedValue);

    // The observer sees the value after the constraint has applied.
    if (observer != nullptr)
        observer (attemptedValue);

    return attemptedValue;
}

//==============================================================================
juce::Label* MarkedSlider::getValueBox() const
{
    // The first Label child is taken to be the value box.
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

// The colour is always applied. The text is refreshed only while the box is not being edited, so
// the user's typing is not overwritten.
void MarkedSlider::refreshValueBox (juce::Colour textColour)
{
    if (auto* box = getValueBox())
    {
        box->setColour (juce::Label::textColourId, textColour);

        if (! box->isBeingEdited())
            updateText();
    }
    else
    {
        updateText();
    }
}

void MarkedSlider::setTextOverride (const juce::String& text, juce::uint32 colour)
{
    // Returns early when nothing changed, so the per-tick calls from the editor cost no repaint.
    if (text == textOverride && colour == textOverrideColour)
        return;

    textOverride = text;
    textOverrideColour = colour;

    // The colour is chosen in this order: the override colour while override text is set, then the
    // stored reach colour while the reach mark is shown, then the palette's text colour.
    const auto boxColour = text.isNotEmpty() ? juce::Colour (colour)
                                             : (reach.shown ? storedColour (*this, "reachColour", studio::Palette::text)
                                                            : studio::Palette::text);
    refreshValueBox (boxColour);
    repaint();
}

void MarkedSlider::setReach (ReachMark mark, juce::uint32 colour)
{
    // The mark is stored as the proportion of its value clamped to the range, or −1 when hidden.
    // For example, on a 0..10 linear range a value of 15 becomes 1.0.
    const double p = mark.shown ? valueToProportionOfLength (juce::jlimit (getMinimum(), getMaximum(), mark.value))
                                : -1.0;

    const auto* stored = getProperties().getVarPointer ("reach");
    // The stored proportion is part of the test. If a range change moves the same value to a
    // different place on the arc, the mark is still updated.
    const bool unchanged = reach.shown == mark.shown
                        && (! mark.shown || reach.value == mark.value)
                        && stored != nullptr && (double) *stored == p;

    if (unchanged)
        return;

    reach = mark;
    getProperties().set ("reach", p);
    getProperties().set ("reachColour", (juce::int64) colour);

    if (auto* box = getValueBox())
    {
        // The box takes the reach colour only while no override text is set, since the override
        // colour has priority.
        if (textOverride.isEmpty())
            box->setColour (juce::Label::textColourId, mark.shown ? juce::Colour (colour) : studio::Palette::text);

        if (! box->isBeingEdited())
            updateText();
    }
    else
    {
        updateText();
    }

    repaint();
}

//==============================================================================
Knob::~Knob()
{
    // The slider's look-and-feel pointer is cleared before the slider is destroyed.
    slider.setLookAndFeel (nullptr);
}

void setupKnob (QuarnaAudioProcessorEditor& editor, Knob& knob, const juce::String& parameterID,
                const juce::String& captionText, juce::uint32 arcColour, const juce::String& helpText)
{
    auto& slider = knob.slider;

    // Each knob gets the same style, sweep, value box below the face and transparent box outline;
    // callers may change these after setup.
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (startAngle, endAngle, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 84, 18);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000u));

    if (&slider.getLookAndFeel() != &editor.lookAndFeel)
        slider.setLookAndFeel (&editor.lookAndFeel);

    slider.setVelocityBasedMode (false);
    slider.setMouseDragSensitivity (dragPixelsForFullRange);
    // Stored as an int64 ARGB component property, the same form storedColour reads.
    slider.getProperties().set ("arcColour", (juce::int64) arcColour);

    if (helpText.isNotEmpty())
        slider.setTooltip (helpText);

    editor.content.addAndMakeVisible (slider);

    auto& caption = knob.caption;
    caption.setText (captionText, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setFont (makeUiFont (9.5f, true, 1.5f));
    caption.setColour (juce::Label::textColourId, studio::Palette::caption);
    caption.setBorderSize ({ 0, 0, 0, 0 });
    caption.setInterceptsMouseClicks (false, false);
    editor.content.addAndMakeVisible (caption);

    auto& state = editor.processor.valueTreeState;
    // The attachment is created after the slider is configured. Once attached, the slider follows
    // the parameter's range and value.
    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, slider);

    // The default is stored normalised, so it is converted to the real range here. An Alt-click
    // also returns to it.
    if (auto* parameter = state.getParameter (parameterID))
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                          juce::ModifierKeys::altModifier);
}
