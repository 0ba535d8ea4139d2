// The built Quarna.vst3's editor as a host shows it: opened through JUCE's VST3
// hosting in the headless host on the X display, its tabs clicked with the X
// server's own pointer, and its window at every size of its menu.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/HostRunner.h"
#include "support/TestHome.h"

#include "framework/presets/PresetManager.h"

using quarna::test::findLine;
using quarna::test::runHost;

namespace
{
    juce::Image loadPng (const juce::File& file)
    {
        juce::FileInputStream in (file);
        return in.openedOk() ? juce::PNGImageFormat().decodeImage (in) : juce::Image();
    }

    /** Share of the pixels in the area within a few steps of the colour. */
    double shareOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0, total = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x, ++total)
            {
                const auto c = image.getPixelAt (x, y);
                if (std::abs ((int) c.getRed() - (int) colour.getRed()) < 24
                    && std::abs ((int) c.getGreen() - (int) colour.getGreen()) < 24
                    && std::abs ((int) c.getBlue() - (int) colour.getBlue()) < 24)
                    ++n;
            }

        return total > 0 ? (double) n / (double) total : 0.0;
    }

    bool sameImage (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }
}

TEST (HostEditor, ShowsEveryTabWithItsControls)
{
    quarna::test::ScratchFolder folder;

    // The host clicks and reads the screen itself, so it gets an X server of its own: on the
    // shared one, windows that tests running beside it open can lie over the editor.
    const juce::File xvfbRun ("/usr/bin/xvfb-run");
    const auto launcher = xvfbRun.existsAsFile() ? juce::StringArray { xvfbRun.getFullPathName(), "-a", "-s", "-screen 0 1280x800x24" }
                                                 : juce::StringArray();
    const auto run = runHost ({ "--quiet", "--editor-snapshots", folder.get().getFullPathName() }, 120000, launcher);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto size = findLine (run, "editor");
    ASSERT_EQ (size.size(), 3) << run.output;
    EXPECT_EQ (size[1], "900") << "the product's 100 % is 1.25 times the design size";
    EXPECT_EQ (size[2], "662");

    const char* names[] = { "shape", "eq", "motion", "ducking" };
    juce::Image images[4];

    for (int i = 0; i < 4; ++i)
    {
        const auto line = findLine (run, "snapshot", i);
        ASSERT_EQ (line.size(), 3) << run.output;
        EXPECT_EQ (line[1], names[i]);
        images[i] = loadPng (juce::File (line[2]));
        ASSERT_TRUE (images[i].isValid()) << line[2];
        ASSERT_EQ (images[i].getWidth(), 900);
        ASSERT_EQ (images[i].getHeight(), 662);
    }

    // The main row is the same on every tab and shows its knobs: the cyan arcs of
    // PRE-DELAY and DECAY, the green of LOWS, the coral of MIX.
    const juce::Rectangle<int> mainRow (0, 60, 900, 155);
    for (auto& image : images)
    {
        EXPECT_TRUE (sameImage (image, images[0], mainRow.withTrimmedBottom (60)));
        EXPECT_GT (shareOf (image, mainRow, juce::Colour (0xff4cc3f0u)), 0.001);
        EXPECT_GT (shareOf (image, mainRow, juce::Colour (0xff7cd48fu)), 0.0005);
        EXPECT_GT (shareOf (image, mainRow, juce::Colour (0xffee8a78u)), 0.0002);
    }

    // Each click showed another tab: the lower part differs between every pair,
    // and each tab's card holds coral knob arcs (on DUCKING faded to 0.4 over the
    // card while Ducking is off).
    const juce::Rectangle<int> tabArea (0, 470, 900, 192);
    for (int i = 0; i < 4; ++i)
    {
        const auto arc = i < 3 ? juce::Colour (0xffee8a78u) : juce::Colour (113, 74, 70);
        EXPECT_GT (shareOf (images[i], tabArea, arc), 0.001) << names[i];

        for (int j = i + 1; j < 4; ++j)
            EXPECT_FALSE (sameImage (images[i], images[j], tabArea)) << names[i] << " and " << names[j];
    }

    // Under Xvfb OpenGL is Mesa's software rasteriser, so once settled the editor paints
    // through JUCE's software renderer: the host's window holds its embedding window, which
    // holds the plug-in's, and nothing lies inside that (an OpenGL context would put its
    // window there).
    int deepest = 0;

    for (int i = 0; findLine (run, "window", i).size() == 4; ++i)
        deepest = juce::jmax (deepest, findLine (run, "window", i)[1].getIntValue());

    EXPECT_EQ (deepest, 2) << run.output;
}

TEST (HostEditor, OpensAtEverySizeOfItsMenuToThePixel)
{
    // A host constrains the editor's size when it shows it (JUCE's hosting asks the plug-in's
    // checkSizeConstraint, in floating point): the window must keep the size of the menu's
    // percent, set here as the default size every new window opens at.
    const struct { int percent; const char* scale; int width, height; } sizes[] = {
        { 60, "0.75", 540, 398 }, { 80, "1", 720, 530 },     { 100, "1.25", 900, 662 },
        { 120, "1.5", 1080, 795 }, { 140, "1.75", 1260, 928 }, { 160, "2", 1440, 1060 },
    };

    // A screen of its own, tall enough that the largest size fits and is kept.
    const juce::File xvfbRun ("/usr/bin/xvfb-run");
    const auto launcher = xvfbRun.existsAsFile() ? juce::StringArray { xvfbRun.getFullPathName(), "-a", "-s", "-screen 0 1920x1200x24" }
                                                 : juce::StringArray();
    auto settings = lkv::PresetManager::getSharedSettings ("Quarna");

    struct ForgetTheDefault
    {
        std::shared_ptr<juce::PropertiesFile> settings;

        ~ForgetTheDefault()
        {
            settings->removeValue ("defaultUiScale");
            settings->saveIfNeeded();
        }
    } forget { settings };

    for (const auto& size : sizes)
    {
        settings->setValue ("defaultUiScale", size.scale);
        ASSERT_TRUE (settings->saveIfNeeded());

        const auto run = runHost ({ "--quiet", "--editor-size" }, 120000, launcher);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto shown = findLine (run, "editor");
        ASSERT_EQ (shown.size(), 3) << run.output;
        EXPECT_EQ (shown[1].getIntValue(), size.width) << size.percent << " %";
        EXPECT_EQ (shown[2].getIntValue(), size.height) << size.percent << " %";
    }
}
