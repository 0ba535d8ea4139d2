/*
 * Shows the settings card, where a pair of radio buttons chooses whether stopping playback lets
 * the tail ring out or cuts it, with an optional panel supplied by the caller placed above them. A
 * click on either button goes through setStopCutsTail, which writes the choice to the bypass
 * unit's atomic flag for the audio thread and to the shared settings on disk. Every layout
 * position is measured from getCardBounds, so paint, resized and mouseDown all agree on where the
 * card sits. Closing is left to the opener through onClose, which is reached from the CLOSE
 * button, from Escape, and from a click outside the card.
 */
#include "SettingsModal.h"

#include "Fonts.h"
#include "GunmetalLookAndFeel.h"
#include "ModalCard.h"

#include "engine/BypassFader.h"
#include "framework/presets/PresetManager.h"

#include <cmath>

namespace lkv
{

namespace
{
    // Key under which setStopCutsTail writes the choice into the product's shared settings.
    const juce::String stopCutsTailKey ("stopCutsTail");

    int closeButtonWidth()
    {
        // Button width is the bold caption's width rounded up, plus 20 px of padding on each side;
        // a text 48.3 px wide gives 49 + 40 = 89.
        return (int) std::ceil (makeUiFont (12.0f, true, 1.0f).getStringWidthFloat ("CLOSE")) + 40;
    }

    bool hasNoModifiers (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        // Only Shift, Ctrl and Alt are tested; if any of them is held, the key press is not
        // treated as a plain key.
        return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    }
}

SettingsModal::SettingsModal (PresetManager& manager, BypassFader& fader,
                              std::unique_ptr<juce::Component> extraPanel, int extraPanelHeight)
    : presetManager (&manager),
      bypassUnit (&fader),
      extra (std::move (extraPanel)),
      extraHeight (extra != nullptr ? extraPanelHeight : 0)
{
    setTitle ("Settings");
    setWantsKeyboardFocus (true);

    if (extra != nullptr)
        addAndMakeVisible (*extra);

    // Both buttons share radioGroup, so turning one on turns the other off and exactly one choice
    // shows as selected.
    for (auto* choice : { &ringOut, &cutTail })
    {
        choice->setClickingTogglesState (true);
        choice->setRadioGroupId (radioGroup);
        addAndMakeVisible (*choice);
    }

    ringOut.setTooltip ("When playback stops, the sound dies away naturally");
    cutTail.setTooltip ("When playback stops, the tail fades out at once. Playing live afterwards still gets the effect");

    // The starting state is read from the bypass unit rather than from the settings file;
    // dontSendNotification keeps the onClick handlers from writing the value straight back.
    const bool cut = bypassUnit->stopCutsTail.load();
    ringOut.setToggleState (! cut, juce::dontSendNotification);
    cutTail.setToggleState (cut, juce::dontSendNotification);

    // The toggle-state guard means a handler that runs while its button is off writes nothing, so
    // only the button that ends up selected sets the value.
    ringOut.onClick = [this] { if (ringOut.getToggleState()) setStopCutsTail (false); };
    cutTail.onClick = [this] { if (cutTail.getToggleState()) setStopCutsTail (true); };
    close.onClick = [this] { if (onClose != nullptr) onClose(); };
    addAndMakeVisible (close);
}

SettingsModal::~SettingsModal() = default;

void SettingsModal::setStopCutsTail (bool cut)
{
    // The atomic store is what the audio thread reads; the settings write below only makes the
    // choice persist.
    bypassUnit->stopCutsTail.store (cut);

    auto settings = PresetManager::getSharedSettings (presetManager->getProductName());
    settings->setValue (stopCutsTailKey, cut);

    {
        // The lock is held across needsToBeSaved and save so that the check and the write happen
        // as one step with respect to other users of the same settings object.
        const juce::ScopedLock lock (settings->getLock());

        if (settings->needsToBeSaved())
            settings->save();
    }

    repaint();
}

juce::Rectangle<int> SettingsModal::getCardBounds() const
{
    // With a 100 px extra panel the card is 330 high: the panel takes Y+70..Y+170, the radio row
    // sits at Y+218, CLOSE at Y+280. Without a panel these are Y+96 and Y+158 on a 208 px card.
    const int H = extra != nullptr ? extraHeight + 230 : 208;
    return { (getWidth() - cardWidth) / 2, (getHeight() - H) / 2, cardWidth, H };
}

void SettingsModal::resized()
{
    const auto card = getCardBounds();
    const int X = card.getX(), Y = card.getY();

    int rowY = Y + 96;

    if (extra != nullptr)
    {
        extra->setBounds (X + 24, Y + 70, 412, extraHeight);
        // Pushes the radio row 48 px below the panel's bottom edge, which leaves room for the
        // heading that paint draws 22 px above the row.
        rowY = Y + extraHeight + 118;
    }

    ringOut.setBounds (X + 24, rowY, 203, 28);
    cutTail.setBounds (X + 233, rowY, 203, 28);

    const int w = closeButtonWidth();
    // X + 230 is the centre of the 460 px card, so CLOSE stays centred whatever width the font
    // gives it.
    close.setBounds (X + 230 - w / 2, extra != nullptr ? Y + extraHeight + 180 : Y + 158, w, 28);
}

void SettingsModal::paint (juce::Graphics& g)
{
    const auto card = getCardBounds();
    const int X = card.getX(), Y = card.getY();

    drawModalCard (g, getLocalBounds(), card);

    g.setColour (accentColour (*this));
    g.setFont (makeUiFont (18.0f, true, 3.0f));
    g.drawText ("SETTINGS", juce::Rectangle<int> (X, Y + 22, cardWidth, 30), juce::Justification::centred, false);

    g.setColour (Palette::outline);
    g.fillRect (X + 24, Y + 56, 412, 1);

    // The heading follows the same offset as the radio row, so it stays 26 px above the buttons
    // whether or not a panel is present.
    drawModalHeading (g, { X + 24, extra != nullptr ? Y + extraHeight + 92 : Y + 70, 412, 18 }, "WHEN PLAYBACK STOPS");
}

bool SettingsModal::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && hasNoModifiers (key))
    {
        if (onClose != nullptr)
            onClose();

        return true;
    }

    return false;
}

void SettingsModal::mouseDown (const juce::MouseEvent& e)
{
    // Only presses on the modal itself count, which means the dimmed backdrop; presses on child
    // buttons or inside the card do not close it.
    if (e.eventComponent == this && ! getCardBounds().contains (e.getPosition()) && onClose != nullptr)
        onClose();
}

void SettingsModal::parentHierarchyChanged()
{
    // keyPressed only receives Escape while this component has keyboard focus, and
    // setWantsKeyboardFocus in the constructor allows it to take that focus.
    grabFocusWhenShown (*this);
}

} // namespace lkv
