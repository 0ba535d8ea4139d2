/*
 * Paints the modal cards' shared look and heading, and moves keyboard focus to a modal only once
 * it is really on screen.
 */
#include "ModalCard.h"

#include "Fonts.h"
#include "GunmetalLookAndFeel.h"
#include "PaintHelpers.h"

void drawModalCard (juce::Graphics& g, juce::Rectangle<int> modalArea, juce::Rectangle<int> card)
{
    constexpr float radius = 8.0f;
    const auto r = card.toFloat();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRect (modalArea);

    // The corner radius is capped at half the card's height, so a card 12 px high gets 6-px
    // corners.
    const auto shape = makeSmoothRoundedPath (r, juce::jmin (r.getHeight() * 0.5f, radius));
    // The shadow is cast from the same shape before the fill, so the card covers the shadow's
    // inside and only the 28-px blur, 10 px lower, shows around it.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x8c), 28, { 0, 10 }).drawForPath (g, shape);

    g.setGradientFill (juce::ColourGradient (lkv::Palette::panel, 0.0f, r.getY(),
                                             lkv::Palette::panelShade, 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, radius);

    g.setColour (lkv::Palette::border);
    // The half-pixel inset keeps the 1-px rim crisp and inside the card.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, radius, 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    // The highlight stops one radius short of each side, so it stays off the rounded corners.
    g.fillRect (juce::Rectangle<float> (r.getX() + radius, r.getY() + 1.0f, r.getWidth() - 2.0f * radius, 1.0f));
}

void drawModalHeading (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& text)
{
    g.setColour (lkv::Palette::textDim);
    g.setFont (makeUiFont (11.0f, true, 1.4f));
    g.drawText (text, juce::Rectangle<int> (area.getX(), area.getY(), area.getWidth(), 18),
                juce::Justification::centredLeft, true);
}

void lkv::grabFocusWhenShown (juce::Component& modal)
{
    if (! modal.isVisible())
        return;

    bool showing = false;

    // With a parent the parent's visibility decides; a top-level modal needs a peer that is not
    // minimised; with neither, focus is not taken.
    if (auto* parent = modal.getParentComponent())
        showing = parent->isShowing();
    else if (auto* peer = modal.getPeer())
        showing = ! peer->isMinimised();

    if (showing)
        modal.grabKeyboardFocus();
}
