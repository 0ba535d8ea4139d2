#include "Fonts.h"

#include <QuarnaFontData.h>

#include <cmath>

namespace studio::Fonts
{

namespace
{
    struct Cache
    {
        juce::SpinLock lock;
        std::weak_ptr<Shared> instance;
    };

    Cache& cache()
    {
        static Cache c;
        return c;
    }

    bool onMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    // The last reference may go on any thread; the look-and-feel default is only
    // ever changed on the message thread, so the deletion is posted there.
    void deleteOnMessageThread (Shared* s)
    {
        if (onMessageThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        {
            delete s;
            return;
        }

        if (! juce::MessageManager::callAsync ([s] { delete s; }))
            jassertfalse; // the message loop is gone: leak rather than touch the default off its thread
    }
}

Shared::Shared()
{
    regular = juce::Typeface::createSystemTypefaceFor (QuarnaFontData::InterMedium_otf,
                                                       (size_t) QuarnaFontData::InterMedium_otfSize);
    bold = juce::Typeface::createSystemTypefaceFor (QuarnaFontData::InterSemiBold_otf,
                                                    (size_t) QuarnaFontData::InterSemiBold_otfSize);

    juce::LookAndFeel::setDefaultLookAndFeel (this);

    // Faces resolved before this holder existed must not stay cached.
    juce::Typeface::clearTypefaceCache();
}

Shared::~Shared()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // Drop cached references to the embedded faces so they go with this holder.
    juce::Typeface::clearTypefaceCache();

    bold = nullptr;
    regular = nullptr;
}

std::shared_ptr<Shared> Shared::getInstance()
{
    auto& c = cache();

    {
        const juce::SpinLock::ScopedLockType lock (c.lock);

        if (auto live = c.instance.lock())
            return live;
    }

    if (! onMessageThread())
    {
        jassertfalse; // the fonts holder is made on the message thread only
        return {};
    }

    // Built outside the lock: installing the default look-and-feel notifies
    // desktop windows, which may ask for the instance again. Only the message
    // thread ever gets here, so no second instance can be built meanwhile.
    std::shared_ptr<Shared> created (new Shared(), deleteOnMessageThread);

    const juce::SpinLock::ScopedLockType lock (c.lock);
    c.instance = created;
    return created;
}

juce::Typeface::Ptr Shared::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName()
        && regular != nullptr && bold != nullptr)
        return font.isBold() ? bold : regular;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

} // namespace studio::Fonts

juce::Font makeUiFont (float height, bool bold, float trackingPx)
{
    juce::Font font (juce::String(), bold ? "Bold" : "Regular", height);

    if (height > 0.0f)
        font.setExtraKerningFactor (trackingPx / height);

    return font;
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
}

int textButtonWidth (const juce::String& text, int buttonHeight)
{
    const auto font = makeUiFont (buttonHeight <= 26 ? 11.5f : 12.0f, true, 1.0f);
    return (int) std::ceil (font.getStringWidthFloat (text)) + 24;
}
