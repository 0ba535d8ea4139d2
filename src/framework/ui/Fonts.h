#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace studio::Fonts
{

/** Holds the two embedded typefaces for the whole process and makes every font
    that asks for JUCE's default sans-serif face resolve to them.

    JUCE resolves fonts through the default look-and-feel, so this object is a
    look-and-feel of its own that installs itself as the default while it lives.
    Each editor holds one shared pointer to it. It is created and destroyed on
    the message thread only (installing a default look-and-feel needs the
    message thread); a last reference dropped elsewhere posts the deletion there.
*/
class Shared : public juce::LookAndFeel_V4
{
public:
    Shared();
    ~Shared() override;

    /** The live instance, or a new one when none is alive. Call on the message
        thread; elsewhere it only hands out a live instance and returns null when
        there is none. */
    static std::shared_ptr<Shared> getInstance();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr bold;

private:
    JUCE_DECLARE_NON_COPYABLE (Shared)
};

} // namespace studio::Fonts

/** The one font factory of every widget: the default sans-serif face (the
    embedded Inter Medium, or SemiBold when bold) at the given height, with
    trackingPx extra pixels after every character. */
juce::Font makeUiFont (float height, bool bold, float trackingPx);

/** Width of a text laid out as one line of glyphs in the font (its bounding box,
    whitespace included), rounded up to a whole pixel. */
int textWidth (const juce::Font& font, const juce::String& text);

/** Width of a text button that shows this label: the label in the text-button
    font, rounded up, plus 24. */
int textButtonWidth (const juce::String& text, int buttonHeight);
