// The guide overlay: opened from the header, scrolled by wheel and drag, closed by a click.

#include "EditorFixture.h"
#include "UiDriving.h"

#include "editor/HelpOverlay.h"
#include "framework/ui/Fonts.h"

#include <gtest/gtest.h>

using namespace quarna::test;

namespace
{
    // Each test gets a fresh processor and an editor opened on it. The processor is declared
    // before the editor, so it already exists when openEditor receives it, and it is destroyed
    // after the editor.
    struct GuideFixture : public ::testing::Test
    {
        GuideFixture() : editor (openEditor (processor)) {}

        // Returns the editor's own overlay, so the reference is valid only while the editor lives.
        HelpOverlay& guide() { return editor->helpOverlay; }

        void chooseGuideFromTheMenu()
        {
            // Feeds the header's menu handler the guide item directly, as if the user had picked
            // it, without opening a popup menu; each call toggles the guide.
            lkv::HeaderBar::handleMenuResult (juce::Component::SafePointer<lkv::HeaderBar> (&editor->header), lkv::HeaderBar::guideItem);
        }

        QuarnaAudioProcessor processor;
        std::unique_ptr<QuarnaAudioProcessorEditor> editor;
    };

    // Paints the whole overlay into a fresh transparent ARGB image of the overlay's size and reads
    // one pixel. The second argument asks the paint to ignore the component's alpha level. x and y
    // must lie inside the overlay's current size.
    juce::Colour pixelOf (HelpOverlay& overlay, int x, int y)
    {
        juce::Image image (juce::Image::ARGB, overlay.getWidth(), overlay.getHeight(), true);
        juce::Graphics g (image);
        overlay.paintEntireComponent (g, true);
        return image.getPixelAt (x, y);
    }

    /** Equal but for the rounding of premultiplied pixels. */
    bool isBackground (juce::Colour c)
    {
        // A difference of up to 2 is allowed in every channel, alpha included.
        const juce::Colour background (0xfa141619u);
        return std::abs (c.getRed() - background.getRed()) <= 2 && std::abs (c.getGreen() - background.getGreen()) <= 2
            && std::abs (c.getBlue() - background.getBlue()) <= 2 && std::abs (c.getAlpha() - background.getAlpha()) <= 2;
    }
}

TEST_F (GuideFixture, TheHeaderMenuOpensAndClosesItOverEverythingBelowTheHeader)
{
    EXPECT_FALSE (guide().isVisible());
    // Hidden at first, the guide spans the full 720-pixel width from y 48 down, 482 pixels tall,
    // so its bottom edge sits at 530.
    EXPECT_EQ (guide().getBounds(), juce::Rectangle<int> (0, 48, 720, 482));
    EXPECT_EQ (editor->header.guideButton.getTooltip(), "What every control does");

    // Over the distance panel and its knobs, too.
    editor->distanceButton.onClick();
    chooseGuideFromTheMenu();
    EXPECT_TRUE (guide().isVisible());
    EXPECT_TRUE (editor->header.guideButton.getToggleState());
    // A higher child index is painted later, so the guide lies above the soft-start knob.
    EXPECT_GT (editor->content.getIndexOfChildComponent (&guide()),
               editor->content.getIndexOfChildComponent (&editor->softStartKnob.slider));

    chooseGuideFromTheMenu();
    EXPECT_FALSE (guide().isVisible());
    EXPECT_FALSE (editor->header.guideButton.getToggleState());

    // The guide at the front does not lift the distance panel over the window kit's dimming.
    editor->distanceButton.onClick();
    editor->distanceButton.onClick();
    auto& content = editor->content;
    EXPECT_LT (content.getIndexOfChildComponent (&editor->softStartKnob.slider), content.getIndexOfChildComponent (&editor->dimmer));
}

TEST_F (GuideFixture, AClickClosesADragScrolls)
{
    // moveBy is a vertical drag in pixels, closes is whether release hides the guide, and scrolled
    // is the expected offset. Moves of up to 3 pixels still count as a click. -4 scrolls 4 - 3 = 1
    // and -20 scrolls 17. +20 would scroll above the top, so it stays at 0.
    struct Case { float moveBy; bool closes; float scrolled; };

    for (const auto& c : { Case { 0.0f, true, 0.0f }, Case { -3.0f, true, 0.0f }, Case { -4.0f, false, 1.0f },
                           Case { -20.0f, false, 17.0f }, Case { 20.0f, false, 0.0f } })
    {
        SCOPED_TRACE (c.moveBy);
        editor->showHelpOverlay (true);
        ASSERT_TRUE (guide().isVisible());

        Mouse m (guide());
        m.press ({ 300.0f, 200.0f });

        if (c.moveBy != 0.0f)
            m.dragBy (0.0f, c.moveBy);

        m.release();
        EXPECT_EQ (guide().isVisible(), ! c.closes);
        EXPECT_EQ (guide().scrollOffset, c.scrolled) << "the first 3 pixels are not scrolled";

        if (c.closes)
        {
            EXPECT_FALSE (editor->header.guideButton.getToggleState()) << "closing turns the guide button off";
        }

        // Hiding the guide after each case lets the next showHelpOverlay(true) start again from
        // the top.
        editor->showHelpOverlay (false);
    }
}

TEST_F (GuideFixture, TheWheelScrolls160PixelsPerUnitWithinTheGuide)
{
    editor->showHelpOverlay (true);
    const float max = guide().getMaxScroll();
    ASSERT_GT (max, 100.0f) << "the guide is taller than the editor";

    Mouse m (guide());
    // With 160 pixels per wheel unit, -0.1 scrolls down 16 pixels. +0.1 returns to 0, and +0.5
    // (-80 pixels) is clamped at the top.
    m.wheel ({ 300.0f, 200.0f }, 0.0f, -0.1f);
    EXPECT_FLOAT_EQ (guide().scrollOffset, 16.0f);
    m.wheel ({ 300.0f, 200.0f }, 0.0f, 0.1f);
    EXPECT_FLOAT_EQ (guide().scrollOffset, 0.0f);
    m.wheel ({ 300.0f, 200.0f }, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ (guide().scrollOffset, 0.0f);

    // A sideways wheel counts when there is no vertical movement.
    m.wheel ({ 300.0f, 200.0f }, -0.05f, 0.0f);
    // -0.05 sideways gives 0.05 × 160 = 8 pixels down.
    EXPECT_FLOAT_EQ (guide().scrollOffset, 8.0f);

    // -100 units would be 16000 pixels, which is clamped to the maximum scroll.
    m.wheel ({ 300.0f, 200.0f }, 0.0f, -100.0f);
    EXPECT_FLOAT_EQ (guide().scrollOffset, max);

    // Shown again, it starts from the top.
    editor->showHelpOverlay (false);
    editor->showHelpOverlay (true);
    EXPECT_EQ (guide().scrollOffset, 0.0f);
}

TEST_F (GuideFixture, AGuideThatFitsHasNoScrollBar)
{
    editor->showHelpOverlay (true);
    // An x position 11 pixels in from the right edge, which the test expects to fall on the scroll
    // bar.
    const int barX = guide().getWidth() - 13 + 2;

    EXPECT_FALSE (isBackground (pixelOf (guide(), barX, 100))) << "a scroll bar while the guide is taller";

    // At 6000 pixels tall the whole guide fits, so there is nothing to scroll and scrollBy leaves
    // the offset at 0.
    guide().setSize (720, 6000);
    EXPECT_EQ (guide().getMaxScroll(), 0.0f);
    guide().scrollBy (50.0f);
    EXPECT_EQ (guide().scrollOffset, 0.0f);
    EXPECT_TRUE (isBackground (pixelOf (guide(), barX, 100)));

    // Narrower, the same texts need more height.
    guide().setSize (300, 482);
    EXPECT_GT (guide().getMaxScroll(), 1000.0f);
}

TEST (Guide, HasFortyThreeEntriesWithTexts)
{
    // Forty-three entries, with fixed captions at the front, at indices 5 and 22, and at the back.
    // Every text must be longer than 20 characters once decoded as UTF-8.
    EXPECT_EQ (guideEntries.size(), 43u);
    EXPECT_STREQ (guideEntries.front().caption, "PRE-DELAY");
    EXPECT_STREQ (guideEntries[5].caption, "POWER");
    EXPECT_STREQ (guideEntries[22].caption, "EQ");
    EXPECT_STREQ (guideEntries.back().caption, "VOID");

    for (const auto& entry : guideEntries)
        EXPECT_GT (juce::String::fromUTF8 (entry.text).length(), 20) << entry.caption;
}

TEST (Guide, NumbersKeepTheirUnits)
{
    // U+00A0, the non-breaking space that joins a number to its unit.
    const juce::String nbsp = juce::String::charToString ((juce::juce_wchar) 0x00a0);
    // Only the space right after a number is replaced. With "9  x", the second space stays as it
    // is. Text without numbers, and the empty string, come back unchanged.
    const struct { const char* in; juce::String out; } cases[] = {
        { "3 dB", "3" + nbsp + "dB" },
        { "at 50 % both", "at 50" + nbsp + "% both" },
        { "1.5 s and 24 dB", "1.5" + nbsp + "s and 24" + nbsp + "dB" },
        { "no numbers here", "no numbers here" },
        { "9  x", "9" + nbsp + " x" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (keepNumbersWithUnits (c.in), c.out) << c.in;

    // Wrapping may break before a number, never between it and its unit.
    auto fonts = studio::Fonts::Shared::getInstance();
    const juce::Font font (13.5f);
    juce::AttributedString text;
    text.append (keepNumbersWithUnits ("Lows up to 300 %"), font, juce::Colours::white);
    text.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    layout.createLayout (text, font.getStringWidthFloat ("Lows up to 300") + 2.0f);
    ASSERT_EQ (layout.getNumLines(), 2);
    EXPECT_EQ (layout.getLine (1).stringRange.getStart(), juce::String ("Lows up to ").length());
}
