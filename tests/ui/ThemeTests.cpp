// Fonts, look-and-feels, icons, paint helpers and the pixel-aligned cache.

#include "framework/ui/Fonts.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/IconButton.h"
#include "framework/ui/Icons.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/PaintHelpers.h"
#include "framework/ui/PixelAlignedCache.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    // Creates a cleared ARGB software image, so every pixel starts fully transparent. The pixel
    // counts below rely on that zero baseline.
    juce::Image blankImage (int w, int h)
    {
        return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    }

    // Counts every pixel with any alpha above zero, so faint antialiased edges count as drawn. The
    // tests use it to tell "drew something" from "drew nothing".
    int countNonTransparent (const juce::Image& image)
    {
        int n = 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (data.getPixelColour (x, y).getAlpha() > 0)
                    ++n;

        return n;
    }

    // Accents for the Gunmetal theme under test. The first colour, 0xff4cc3f0, reappears below as
    // the colour accentColour finds and as the RGB part of the translucent highlight colours, so
    // changing it means changing those expectations too.
    const lkv::GunmetalLookAndFeel::Accents testAccents { juce::Colour (0xff4cc3f0u), juce::Colour (0xff7f9cf5u),
                                                           juce::Colour (0xffef3b36u) };
}

//==============================================================================
TEST (Fonts, OneSharedHolderWhileAnyoneHoldsIt)
{
    // A weak pointer observes whether the shared holder dies after the scope, without keeping it
    // alive itself.
    std::weak_ptr<studio::Fonts::Shared> first;
    {
        auto a = studio::Fonts::Shared::getInstance();
        auto b = studio::Fonts::Shared::getInstance();
        ASSERT_NE (a, nullptr);
        // Two calls made while a strong reference exists must return the same object.
        EXPECT_EQ (a, b);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), a.get()) << "installed as the default";
        first = a;
    }

    // Once a and b leave the scope, no strong reference remains, so the holder is expected to be
    // destroyed.
    EXPECT_TRUE (first.expired());
    EXPECT_EQ (dynamic_cast<studio::Fonts::Shared*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "the default is reset when the last holder goes";

    // A fresh call after expiry is expected to create a new holder and install it as the default
    // again.
    auto third = studio::Fonts::Shared::getInstance();
    EXPECT_NE (third, nullptr);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), third.get());
}

TEST (Fonts, ReleasedOffTheMessageThreadTheHolderGoesOnTheMessageThread)
{
    auto holder = studio::Fonts::Shared::getInstance();
    auto* raw = holder.get();

    juce::WaitableEvent released;
    // The worker drops the only strong reference off the message thread. It then expects
    // getInstance to return null there rather than create a holder.
    std::thread worker ([&holder, &released]
    {
        holder.reset();
        EXPECT_EQ (studio::Fonts::Shared::getInstance(), nullptr) << "never created off the message thread";
        released.signal();
    });
    // Waits at most 5000 ms for the worker. The join then guarantees the worker's EXPECT has
    // finished before the main thread checks anything.
    released.wait (5000);
    worker.join();

    // The default look-and-feel still points at the old holder, so its deletion is expected to be
    // deferred to the message loop.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), raw) << "still alive until the message loop deletes it";
    // Runs the pending messages so the deferred deletion happens. Afterwards the default must no
    // longer be a Fonts::Shared.
    quarna::test::drainMessages();
    EXPECT_EQ (dynamic_cast<studio::Fonts::Shared*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (Fonts, DefaultSansResolvesToTheEmbeddedFaces)
{
    // Holding the shared fonts for the whole test keeps fonts->regular and fonts->bold alive while
    // fonts are compared against them.
    auto fonts = studio::Fonts::Shared::getInstance();

    // The arguments read as height, bold, and letter spacing in pixels. The spacing is expected to
    // be stored as a kerning factor relative to the height; for example, 1.4 px at 11 px gives a
    // factor of about 0.127, and factor times height gives 1.4 back.
    const auto plain = makeUiFont (11.0f, false, 0.0f);
    const auto bold = makeUiFont (11.0f, true, 1.4f);

    EXPECT_EQ (plain.getTypefacePtr(), fonts->regular);
    EXPECT_EQ (bold.getTypefacePtr(), fonts->bold);
    EXPECT_TRUE (fonts->regular->getName().containsIgnoreCase ("Inter"));
    EXPECT_TRUE (fonts->bold->getStyle().containsIgnoreCase ("Semi")) << fonts->bold->getStyle();

    EXPECT_FLOAT_EQ (plain.getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (plain.getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (bold.getExtraKerningFactor() * bold.getHeight(), 1.4f);

    // Letter spacing adds that many pixels after every character.
    const auto tight = makeUiFont (11.0f, true, 0.0f);
    // SHAPE has five characters, and each gains 1.4 px, so the two widths differ by 7.0 px within
    // 0.01.
    EXPECT_NEAR (bold.getStringWidthFloat ("SHAPE") - tight.getStringWidthFloat ("SHAPE"), 5 * 1.4f, 0.01f);

    // A font of another family must not resolve to the embedded regular face.
    const juce::Font other ("DejaVu Sans", 12.0f, juce::Font::plain);
    EXPECT_NE (other.getTypefacePtr(), fonts->regular) << "another family keeps its own face";

    // The theme's makePlainFont with the bold style is expected to land on the same embedded bold
    // face.
    EXPECT_EQ (lkv::GunmetalLookAndFeel::makePlainFont (22.0f, juce::Font::bold).getTypefacePtr(), fonts->bold);
}

TEST (Fonts, TextButtonWidthMeasuresInTheButtonFont)
{
    auto fonts = studio::Fonts::Shared::getInstance();

    // Empty text has zero width, so only the 24 px of padding remains.
    EXPECT_EQ (textButtonWidth ("", 24), 24);

    // Heights up to 26 are expected to use an 11.5 px font, and 27 and above a 12 px font. The
    // expected width is the ceiling of the bold string width with 1.0 spacing, plus 24; for
    // example, 30.2 px of text gives 31 + 24 = 55.
    const struct { const char* text; int height; float fontHeight; } cases[] = {
        { "SAVE", 24, 11.5f }, { "SAVE", 26, 11.5f }, { "SAVE", 27, 12.0f }, { "MATCH A REVERB…", 30, 12.0f },
    };

    for (auto& c : cases)
    {
        // fromUTF8 is needed because the ellipsis in the last case is a multi-byte UTF-8
        // character.
        const auto width = makeUiFont (c.fontHeight, true, 1.0f).getStringWidthFloat (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (textButtonWidth (juce::String::fromUTF8 (c.text), c.height), (int) std::ceil (width) + 24) << c.text;
    }

    // Going from height 26 to 27 crosses the font-size threshold, so the same text must get wider.
    EXPECT_GT (textButtonWidth ("SAVE", 27), textButtonWidth ("SAVE", 26));

    lkv::GunmetalLookAndFeel theme (testAccents);
    juce::TextButton button ("SAVE");
    // The theme's getTextButtonFont must follow the same 26/27 threshold as textButtonWidth.
    EXPECT_EQ (theme.getTextButtonFont (button, 26), makeUiFont (11.5f, true, 1.0f));
    EXPECT_EQ (theme.getTextButtonFont (button, 27), makeUiFont (12.0f, true, 1.0f));
}

//==============================================================================
TEST (Themes, AccentComesFromTheNearestGunmetalTheme)
{
    lkv::GunmetalLookAndFeel theme (testAccents);
    juce::LookAndFeel_V4 plain;
    juce::Component outer, inner;
    // inner has no look-and-feel of its own, so accentColour has to look it up through its parent
    // outer.
    outer.addChildComponent (inner);

    outer.setLookAndFeel (&plain);
    // With a plain LookAndFeel_V4 on the parent, no Gunmetal theme is found, and the expected
    // fallback is Palette::text.
    EXPECT_EQ (lkv::accentColour (inner), lkv::Palette::text);

    outer.setLookAndFeel (&theme);
    // With the theme on the parent, the first accent is found.
    EXPECT_EQ (lkv::accentColour (inner), juce::Colour (0xff4cc3f0u));

    outer.setLookAndFeel (nullptr);
}

TEST (Themes, ColourTablesOfBothThemes)
{
    lkv::GunmetalLookAndFeel base (testAccents);
    EXPECT_EQ (base.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xff262a2fu));
    // Highlight colours reuse the first accent's RGB with alpha 0x59 and 0x66, roughly 35% and 40%
    // opacity.
    EXPECT_EQ (base.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0x594cc3f0u));
    EXPECT_EQ (base.findColour (juce::Slider::textBoxHighlightColourId), juce::Colour (0x664cc3f0u));
    EXPECT_EQ (base.findColour (juce::TextButton::textColourOnId), juce::Colour (0xff15120cu));
    EXPECT_EQ (base.findColour (juce::TooltipWindow::backgroundColourId), juce::Colour (0xff3a4047u));

    studio::LookAndFeel product;
    // The product look-and-feel exposes its accents as fields, and they are expected to be cyan,
    // violet and red from studio::Palette.
    EXPECT_EQ (product.accent, studio::Palette::cyan);
    EXPECT_EQ (product.secondAccent, studio::Palette::violet);
    EXPECT_EQ (product.warning, studio::Palette::red);
    EXPECT_EQ (product.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xff141619u));
    EXPECT_EQ (product.findColour (juce::TooltipWindow::backgroundColourId), juce::Colour (0xff24282eu));
    EXPECT_EQ (product.findColour (juce::TooltipWindow::outlineColourId), juce::Colour (0xff363b42u));
}

TEST (Themes, KnobGeometryFromBounds)
{
    // Bounds are x, y, width, height. The centre is 10 + 96/2 = 58 and 20 + 74/2 = 57. The arc
    // radius is half the smaller side, 37, less 1.8. The knob radius takes a further 0.8 and a
    // 9.62 px ring off 35.2.
    const studio::KnobGeometry k (10.0f, 20.0f, 96.0f, 74.0f);
    EXPECT_FLOAT_EQ (k.centreX, 58.0f);
    EXPECT_FLOAT_EQ (k.centreY, 57.0f);
    EXPECT_FLOAT_EQ (k.arcRadius, 37.0f - 1.8f);
    EXPECT_FLOAT_EQ (k.knobRadius, 35.2f - 0.8f - 9.62f);

    const studio::KnobGeometry small (0.0f, 0.0f, 20.0f, 20.0f);
    // For a 20 by 20 box, the arc radius is 10 - 1.8 = 8.2. The ring is held at its 6 px minimum,
    // leaving a knob radius of 1.4.
    EXPECT_FLOAT_EQ (small.knobRadius, 8.2f - 0.8f - 6.0f) << "at least 6 px of ring";
}

TEST (Themes, KnobsTooSmallDrawNothing)
{
    auto fonts = studio::Fonts::Shared::getInstance();
    lkv::GunmetalLookAndFeel base (testAccents);
    studio::LookAndFeel product;
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);

    // Draws a rotary slider at proportion 0.7, spanning -2.4 to 2.4 radians, into a square of the
    // given size. It returns how many pixels were inked.
    auto drawn = [&slider] (juce::LookAndFeel_V4& theme, int size)
    {
        auto image = blankImage (64, 64);
        juce::Graphics g (image);
        theme.drawRotarySlider (g, 0, 0, size, size, 0.7f, -2.4f, 2.4f, slider);
        return countNonTransparent (image);
    };

    // The base theme stops drawing between 13 and 14 px. The product theme draws nothing at 17 px
    // but does draw at 30 px.
    EXPECT_EQ (drawn (base, 13), 0) << "r0 below 6";
    EXPECT_GT (drawn (base, 14), 0);
    EXPECT_EQ (drawn (product, 17), 0) << "knob radius below 4";
    EXPECT_GT (drawn (product, 30), 0);
}

TEST (Themes, BipolarKnobAtItsCentreHasNoArcAndNoStartDot)
{
    studio::LookAndFeel product;
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    // A pure red arc colour, stored as an int64 ARGB value, lets the arc and start dot be found by
    // colour alone.
    slider.getProperties().set ("arcColour", (juce::int64) 0xffff0000);

    auto redPixels = [&] (float pos)
    {
        auto image = blankImage (96, 96);
        {
            juce::Graphics g (image);
            product.drawRotarySlider (g, 0, 0, 96, 96, pos, -2.4f, 2.4f, slider);
        }
        int n = 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
            {
                const auto c = data.getPixelColour (x, y);
                // Counts only strongly red pixels: alpha over 128, red over 200, green under 80.
                // This leaves out the knob body and pale antialiased fringes.
                if (c.getAlpha() > 128 && c.getRed() > 200 && c.getGreen() < 80)
                    ++n;
            }
        return n;
    };

    // At proportion 0 only the start dot is red. At 0.9 the arc adds more red pixels.
    EXPECT_GT (redPixels (0.0f), 0) << "a plain knob shows its start dot";
    EXPECT_GT (redPixels (0.9f), redPixels (0.0f));

    // With bipolar set, 0.5 is the centre position and is expected to show neither arc nor dot. At
    // 0.9 an arc is still drawn.
    slider.getProperties().set ("bipolar", true);
    EXPECT_EQ (redPixels (0.5f), 0);
    EXPECT_GT (redPixels (0.9f), 0);
}

TEST (Themes, TooltipsSitUnderThePointerInsideTheParent)
{
    auto fonts = studio::Fonts::Shared::getInstance();
    studio::LookAndFeel product;
    const juce::Rectangle<int> parent (0, 0, 800, 600);

    // With the pointer at y 100, the tooltip is expected to start at y 120, 20 px below it, and to
    // be centred on the pointer's x within 1 px.
    const auto high = product.getTooltipBounds ("Time until the reverb is heard", { 400, 100 }, parent);
    EXPECT_EQ (high.getY(), 120);
    EXPECT_NEAR (high.getCentreX(), 400, 1);

    // With the pointer at y 590, in the lower half, the tooltip's bottom is expected at 580, 10 px
    // above the pointer.
    const auto low = product.getTooltipBounds ("Time until the reverb is heard", { 400, 590 }, parent);
    EXPECT_EQ (low.getBottom(), 580) << "above the pointer in the lower half";

    // A pointer near the bottom-left corner must still yield bounds wholly inside the parent.
    const auto corner = product.getTooltipBounds ("Time until the reverb is heard", { 2, 598 }, parent);
    EXPECT_TRUE (parent.contains (corner));
}

TEST (Themes, KnobReadoutsDrawTheUnitApart)
{
    auto fonts = studio::Fonts::Shared::getInstance();
    studio::LookAndFeel product;
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);
    // The slider carries the product look-and-feel, and the label is its child, as in a knob
    // readout. The look-and-feel is detached again at the end of the test.
    slider.setLookAndFeel (&product);
    slider.setBounds (0, 0, 96, 74);
    juce::Label label;
    slider.addAndMakeVisible (label);
    label.setBounds (0, 0, 96, 18);
    label.setFont (makeUiFont (14.0f, false, 0.0f));
    label.setColour (juce::Label::textColourId, studio::Palette::text);

    // Renders the label with the given text and returns two counts: opaque pixels whose red
    // channel matches the unit colour, and those matching the text colour.
    auto colours = [&] (const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        auto image = blankImage (96, 18);
        {
            juce::Graphics g (image);
            product.drawLabel (g, label);
        }
        // Count pixels near the unit colour and near the text colour.
        int unitLike = 0, textLike = 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 96; ++x)
            {
                const auto c = data.getPixelColour (x, y);
                // Pixels below alpha 250 are skipped, so edge pixels blended with transparency do
                // not add to either count.
                if (c.getAlpha() < 250) continue;
                if (c.getRed() == studio::Palette::unit.getRed()) ++unitLike;
                if (c.getRed() == studio::Palette::text.getRed()) ++textLike;
            }
        return std::pair<int, int> (unitLike, textLike);
    };

    // "30.0 ms" has a digit before the space, so the text after the space is expected in the unit
    // colour while the number keeps the text colour.
    const auto split = colours ("30.0 ms");
    EXPECT_GT (split.first, 0) << "the unit in the unit colour";
    EXPECT_GT (split.second, 0);

    // Each of these lacks the digit-then-space pattern, so no pixel is expected in the unit
    // colour.
    EXPECT_EQ (colours ("Frozen").first, 0) << "no space: drawn whole";
    EXPECT_EQ (colours (" ms").first, 0) << "only a leading space: drawn whole";
    EXPECT_EQ (colours ("Note End").first, 0) << "no digit before the space: drawn whole";

    slider.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (Icons, EveryIconIsANonEmptyPathInsideItsBox)
{
    // The boxes include an offset box, a fractional origin and a non-integer size, to check that
    // scaling and offsetting work off whole pixels.
    const juce::Rectangle<float> areas[] = { { 0, 0, 16, 16 }, { 5, 7, 24, 24 }, { 0.5f, 0.0f, 11.0f, 11.0f }, { 3, 3, 37.5f, 37.5f } };

    for (int id = 0; id < lkv::IconId::count; ++id)
    {
        for (auto& area : areas)
        {
            const auto path = drawIcon (id, area);
            ASSERT_FALSE (path.isEmpty()) << id;

            const auto bounds = path.getBounds();
            // Allows 0.1% of the box width for float rounding, for example 0.016 px for a 16 px
            // box.
            const float slack = area.getWidth() * 0.001f;
            EXPECT_TRUE (area.expanded (slack).contains (bounds)) << "icon " << id << " " << bounds.toString();
            // Width plus height must exceed half the box width, which rules out an icon shrunk to
            // a speck.
            EXPECT_GT (bounds.getWidth() + bounds.getHeight(), area.getWidth() * 0.5f) << "icon " << id << " uses its box";
        }
    }

    // Ids just outside the range 0 to count - 1 are expected to produce an empty path rather than
    // any icon.
    EXPECT_TRUE (drawIcon (-1, { 0, 0, 16, 16 }).isEmpty());
    EXPECT_TRUE (drawIcon (lkv::IconId::count, { 0, 0, 16, 16 }).isEmpty());
}

TEST (Icons, TheGridFillsTheLargestCentredSquare)
{
    const auto reference = drawIcon (lkv::IconId::menu, { 0, 0, 16, 16 }).getBounds();

    // A 60 by 20 box has its largest centred square 20 px wide at x 20. The grid scale is 20 / 16
    // = 1.25 relative to the 16 px reference, so x and width both scale by 1.25.
    const auto wide = drawIcon (lkv::IconId::menu, { 0, 0, 60, 20 }).getBounds();
    EXPECT_NEAR (wide.getX(), 20.0f + reference.getX() * 1.25f, 0.01f);
    EXPECT_NEAR (wide.getWidth(), reference.getWidth() * 1.25f, 0.01f);

    // The tall box is the same case turned on its side: the square starts at y 20.
    const auto tall = drawIcon (lkv::IconId::menu, { 0, 0, 20, 60 }).getBounds();
    EXPECT_NEAR (tall.getY(), 20.0f + reference.getY() * 1.25f, 0.01f);
}

TEST (Icons, FavouriteStarIsFilledOnlyWhenOn)
{
    lkv::GunmetalLookAndFeel theme (testAccents);
    lkv::IconButton star ("favourite", lkv::IconId::star);
    star.setLookAndFeel (&theme);
    // flat and filledWhenOn are set directly before painting; the star is expected to be filled
    // only while the toggle is on.
    star.flat = true;
    star.filledWhenOn = true;
    star.setBounds (0, 0, 40, 40);

    // The star's centre (8, 8.4) on the 16-pixel icon of a 40-pixel flat button.
    auto centreAlpha = [&star] (bool on)
    {
        star.setToggleState (on, juce::dontSendNotification);
        auto image = blankImage (40, 40);
        {
            juce::Graphics g (image);
            star.paintButton (g, false, false);
        }
        // More than 50 inked pixels in both states show the outline is drawn either way. Only the
        // sampled centre tells filled from outlined.
        EXPECT_GT (countNonTransparent (image), 50);
        return image.getPixelAt (20, 19).getAlpha();
    };

    EXPECT_EQ (centreAlpha (false), 0) << "outlined when off";
    EXPECT_EQ (centreAlpha (true), 255) << "filled when on";

    star.setLookAndFeel (nullptr);
}

TEST (Icons, DisabledFlatButtonsUseTheDimColour)
{
    lkv::GunmetalLookAndFeel theme (testAccents);
    lkv::IconButton button ("menu", lkv::IconId::menu);
    button.setLookAndFeel (&theme);
    button.flat = true;
    button.setBounds (0, 0, 40, 40);
    // The button is toggled on, disabled, and painted as highlighted. Even so, the dim colour is
    // expected to win over the accent.
    button.setToggleState (true, juce::dontSendNotification);
    button.setEnabled (false);

    auto image = blankImage (40, 40);
    {
        juce::Graphics g (image);
        button.paintButton (g, true, false);
    }

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (c.getAlpha() == 0) continue;
            ++inked;
            // Every inked pixel must stay at or below alpha 0x59, about 35%.
            EXPECT_LE (c.getAlpha(), 0x59);
            // Only the most opaque pixels have their colour checked. Faint edge pixels carry too
            // little colour to compare reliably.
            if (c.getAlpha() >= 0x50)
            {
                EXPECT_NEAR (c.getRed(), lkv::Palette::textDim.getRed(), 6) << "not the accent";
            }
        }
    EXPECT_GT (inked, 0);

    button.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (PaintHelpers, ShadeColour)
{
    const juce::Colour c (0xff204060u);
    // Amount 0 leaves the colour unchanged, -1 gives black, +1 gives white, and 0.5 is halfway
    // towards white.
    EXPECT_EQ (shadeColour (c, 0.0f), c);
    EXPECT_EQ (shadeColour (c, -1.0f), juce::Colour (0xff000000u));
    EXPECT_EQ (shadeColour (c, 1.0f), juce::Colour (0xffffffffu));
    EXPECT_EQ (shadeColour (c, 0.5f), c.interpolatedWith (juce::Colours::white, 0.5f));
}

TEST (PaintHelpers, SmoothRoundedPathKeepsToItsRectangle)
{
    const juce::Rectangle<float> r (10, 20, 100, 12);
    // The radius of 20 exceeds half the 12 px height, yet the path is still expected to fit the
    // rectangle exactly.
    const auto path = makeSmoothRoundedPath (r, 20.0f);
    int closes = 0;
    // Counting closePath elements confirms the outline is one closed subpath.
    for (juce::Path::Iterator it (path); it.next();)
        closes += it.elementType == juce::Path::Iterator::closePath ? 1 : 0;
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (path.getBounds().expanded (0.001f).contains (r));
    EXPECT_TRUE (r.expanded (0.001f).contains (path.getBounds()));
    // A point half a pixel inside the corner falls outside the path because the corner is rounded
    // away. The rectangle's centre is inside.
    EXPECT_FALSE (path.contains (10.5f, 20.5f)) << "the corner is cut";
    EXPECT_TRUE (path.contains (60.0f, 26.0f));
}

TEST (PaintHelpers, LinesBarsAndShadows)
{
    auto image = blankImage (10, 10);
    {
        juce::Graphics g (image);
        // A 1 by 1 rectangle is treated as horizontal, so the red line covers (2, 2) with a
        // highlight below it and nothing to its right.
        drawEtchedLine (g, { 2, 2, 1, 1 }, juce::Colour (0xffff0000u));
    }
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xffff0000u));
    EXPECT_GT (image.getPixelAt (2, 3).getAlpha(), 0) << "a 1 x 1 line gets its highlight below";
    EXPECT_EQ (image.getPixelAt (3, 2).getAlpha(), 0);

    auto vertical = blankImage (10, 10);
    {
        juce::Graphics g (vertical);
        // A rectangle taller than it is wide is treated as vertical, so the highlight moves to the
        // column on its right.
        drawEtchedLine (g, { 2, 2, 1, 5 }, juce::Colour (0xffff0000u));
    }
    EXPECT_GT (vertical.getPixelAt (3, 4).getAlpha(), 0) << "a vertical line gets its highlight to the right";

    auto bar = blankImage (10, 10);
    {
        juce::Graphics g (bar);
        // A bar of zero height must draw nothing at all.
        fillRaisedBar (g, { 0, 5, 10, 0 }, juce::Colours::grey);
    }
    EXPECT_EQ (countNonTransparent (bar), 0);

    auto shadow = [] (float alpha)
    {
        auto strip = blankImage (10, 20);
        juce::Graphics g (strip);
        // The shadow hangs 10 px below a 5 px tall rectangle, so it covers rows 5 to 14, fading
        // downwards.
        fillShadowBelow (g, { 0, 0, 10, 5 }, 10.0f, alpha);
        return strip;
    };
    const auto strong = shadow (1.5f), full = shadow (1.0f);
    EXPECT_GT (strong.getPixelAt (5, 5).getAlpha(), 240) << "opaque black at the top of the strip";
    // An alpha of 1.5 is expected to clamp to 1, giving pixels identical to the 1.0 shadow.
    EXPECT_EQ (strong.getPixelAt (5, 5), full.getPixelAt (5, 5)) << "alpha clamped to 1";
    EXPECT_EQ (strong.getPixelAt (5, 10), full.getPixelAt (5, 10));
    EXPECT_LT (strong.getPixelAt (5, 14).getAlpha(), 40);
    // Row 4 lies inside the rectangle itself, which the shadow must leave untouched.
    EXPECT_EQ (strong.getPixelAt (5, 4).getAlpha(), 0);
}

TEST (PaintHelpers, PixelSnapFindsTheSubPixelOrigin)
{
    juce::Component top, child;
    top.setBounds (0, 0, 100, 100);
    top.addAndMakeVisible (child);
    child.setBounds (10, 0, 20, 20);
    // The child sits at x 10 plus a 0.5 translation, so 10.5 logical px. At scale 1.5 that becomes
    // 15.75 device px, a fractional offset of 0.75.
    child.setTransform (juce::AffineTransform::translation (0.5f, 0.0f));

    auto image = blankImage (200, 200);
    juce::Graphics g (image);

    g.addTransform (juce::AffineTransform::scale (1.5f));
    auto snap = getPixelSnap (child, g);
    EXPECT_FLOAT_EQ (snap.scale, 1.5f);
    EXPECT_NEAR (snap.offsetX, 0.75f, 1e-4f);
    EXPECT_NEAR (snap.offsetY, 0.0f, 1e-6f);

    child.setTransform ({});
    juce::Graphics g2 (image);
    g2.addTransform (juce::AffineTransform::scale (2.0f));
    // Without the translation, 10 at scale 2 is exactly 20 device px, so there is no sub-pixel
    // offset.
    snap = getPixelSnap (child, g2);
    EXPECT_FLOAT_EQ (snap.offsetX, 0.0f);

    // Inside a scaled parent the device scale is divided by the parent's scale.
    juce::Component scaled;
    top.addAndMakeVisible (scaled);
    scaled.setBounds (0, 0, 50, 50);
    scaled.setTransform (juce::AffineTransform::scale (1.25f));
    juce::Component inner;
    scaled.addAndMakeVisible (inner);
    inner.setBounds (3, 0, 10, 10);
    juce::Graphics g3 (image);
    g3.addTransform (juce::AffineTransform::scale (1.25f));
    snap = getPixelSnap (inner, g3);
    EXPECT_NEAR (snap.offsetX, 0.75f, 1e-4f) << "3 x 1.25 = 3.75 device pixels";
}

//==============================================================================
namespace
{
    // Records the clip bounds of each paint call, so tests can see which area the cache asked it
    // to render. It fills with colour and draws a white line on the first row.
    class CountingComponent : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override
        {
            paintedAreas.push_back (g.getClipBounds());
            g.fillAll (colour);
            g.setColour (juce::Colours::white);
            g.drawLine (0.0f, 0.5f, (float) getWidth(), 0.5f, 1.0f);
        }

        // Public so a test can switch it to transparent between renders.
        juce::Colour colour { 0xff204060u };
        std::vector<juce::Rectangle<int>> paintedAreas;
    };

    // Paints the cache into a fresh 200 by 200 image under the given scale and returns that image,
    // letting tests inspect both the result and the owner's paint calls.
    juce::Image paintThroughCache (lkv::PixelAlignedCache& cache, float scale)
    {
        auto target = blankImage (200, 200);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        cache.paint (g);
        return target;
    }
}

TEST (PixelAlignedCache, RendersOnlyWhatWasInvalidated)
{
    CountingComponent owner;
    owner.setBounds (0, 0, 40, 30);
    // An opaque owner, unlike the transparent case further down.
    owner.setOpaque (true);
    lkv::PixelAlignedCache cache (owner);

    paintThroughCache (cache, 1.0f);
    // The first paint must render the whole 40 by 30 bounds once, into a 40 px wide image at scale
    // 1.
    ASSERT_EQ (owner.paintedAreas.size(), 1u);
    EXPECT_EQ (owner.paintedAreas[0], owner.getLocalBounds());
    EXPECT_EQ (cache.getImage().getWidth(), 40);

    paintThroughCache (cache, 1.0f);
    EXPECT_EQ (owner.paintedAreas.size(), 1u) << "an unchanged frame is only drawn back";

    // After invalidating a 10 by 10 area, only that area is handed to the owner's paint.
    cache.invalidate ({ 5, 5, 10, 10 });
    paintThroughCache (cache, 1.0f);
    ASSERT_EQ (owner.paintedAreas.size(), 2u);
    EXPECT_EQ (owner.paintedAreas[1], juce::Rectangle<int> (5, 5, 10, 10)) << "only the invalid area";

    // Alpha is applied when the cached image is drawn back: 0.5 of 255 gives about 128, without
    // asking the owner to render again.
    owner.setAlpha (0.5f);
    const auto faded = paintThroughCache (cache, 1.0f);
    EXPECT_EQ (owner.paintedAreas.size(), 2u) << "alpha changes need no new rendering";
    EXPECT_NEAR (faded.getPixelAt (20, 20).getAlpha(), 128, 2);
}

TEST (PixelAlignedCache, ScaleChangeRebuildsTheImage)
{
    juce::Component window;
    window.setBounds (0, 0, 100, 100);
    CountingComponent owner;
    window.addAndMakeVisible (owner);
    owner.setBounds (0, 0, 40, 30);
    lkv::PixelAlignedCache cache (owner);

    paintThroughCache (cache, 1.0f);
    // Going from scale 1 to 1.5 rebuilds the image at 40 × 1.5 = 60 by 30 × 1.5 = 45 px and
    // renders all of it again.
    paintThroughCache (cache, 1.5f);
    ASSERT_EQ (owner.paintedAreas.size(), 2u);
    EXPECT_EQ (owner.paintedAreas[1], owner.getLocalBounds()) << "everything is rendered again";
    EXPECT_EQ (cache.getImage().getWidth(), 60);
    EXPECT_EQ (cache.getImage().getHeight(), 45);

    paintThroughCache (cache, 1.5f);
    EXPECT_EQ (owner.paintedAreas.size(), 2u);

    // The same scale at a new sub-pixel position also rebuilds: the image is
    // always aligned to the device grid.
    owner.setTransform (juce::AffineTransform::translation (0.5f, 0.0f));
    paintThroughCache (cache, 1.5f);
    EXPECT_EQ (owner.paintedAreas.size(), 3u);

    // Releasing drops the image, so the next paint must render everything again.
    cache.releaseResources();
    EXPECT_FALSE (cache.getImage().isValid());
    paintThroughCache (cache, 1.5f);
    EXPECT_EQ (owner.paintedAreas.size(), 4u);
}

TEST (PixelAlignedCache, TransparentOwnersAreClearedBeforeRepainting)
{
    CountingComponent owner;
    owner.setBounds (0, 0, 20, 20);
    lkv::PixelAlignedCache cache (owner);

    paintThroughCache (cache, 1.0f);
    // The new fill is transparent black, which draws nothing. If the cache did not clear the
    // invalid area first, the old 0xff204060 fill would remain at (10, 10).
    owner.colour = juce::Colours::transparentBlack;
    cache.invalidateAll();
    const auto result = paintThroughCache (cache, 1.0f);
    EXPECT_EQ (result.getPixelAt (10, 10).getAlpha(), 0) << "old pixels never show through";
}

TEST (PixelAlignedCache, ZeroSizedOwner)
{
    // An owner that was never given bounds has zero size. The cache is expected to keep a 1 by 1
    // image with an empty valid area.
    CountingComponent owner;
    lkv::PixelAlignedCache cache (owner);
    paintThroughCache (cache, 2.0f);
    EXPECT_EQ (cache.getImage().getWidth(), 1);
    EXPECT_EQ (cache.getImage().getHeight(), 1);
    EXPECT_TRUE (cache.getValidArea().isEmpty());
}
