// The helpers the live graphs share: the late frame, the ring copies and their counters, the
// window, pixel snapping, tabular digits and the ducking graph's level areas.

#include "GraphTesting.h"

#include "framework/ui/Fonts.h"
#include "visualisers/DuckingGraph.h"
#include "visualisers/GraphHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace
{
juce::Image blankImage (int w = 80, int h = 60)
{
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

TEST (GraphHelpers, TheFrameIsDrawnOverEverythingWhenThePaintLeaves)
{
    const juce::Rectangle<float> frame (0.0f, 0.0f, 80.0f, 59.0f);

    auto expected = blankImage();
    {
        juce::Graphics g (expected);
        g.fillAll (juce::Colours::red);
        drawInsetWell (g, frame, 6.0f);
    }

    auto drawn = blankImage();
    {
        juce::Graphics g (drawn);
        const drawScopeFrameLater later (g, frame, 6.0f);
        g.fillAll (juce::Colours::red); // drawn after the guard, under the frame
    }

    EXPECT_TRUE (samePixels (drawn, expected));

    // A paint left by an exception still gets its frame.
    auto thrown = blankImage();
    {
        juce::Graphics g (thrown);
        g.fillAll (juce::Colours::red);

        try
        {
            const drawScopeFrameLater later (g, frame, 6.0f);
            throw std::runtime_error ("paint failed");
        }
        catch (const std::runtime_error&) {}
    }

    EXPECT_TRUE (samePixels (thrown, expected));
}

TEST (GraphHelpers, ScopeRingCopyIsInTimeOrder)
{
    auto ring = std::make_unique<WetMidRing>();
    std::vector<float> ramp (5000);
    std::iota (ramp.begin(), ramp.end(), 1.0f);
    ring->push (ramp.data(), 3000);
    ring->push (ramp.data() + 3000, 2000);

    std::vector<float> out (4096);
    copyScopeRing4096 (*ring, out.data());

    // The newest 4096 of 5000 samples, oldest first.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (out[(size_t) i], (float) (5000 - 4096 + 1 + i)) << i;
}

TEST (GraphHelpers, LevelRecordCopyReturnsTheCounterOfTheIndex)
{
    auto history = std::make_unique<DuckingHistory>();

    for (int i = 0; i < 2048; ++i)
    {
        LevelRecord r;
        r.dryPeak = (float) i;
        history->records[i].store (r);
    }

    // 5000 records written; the audio thread has counted three more of a block it has not
    // finished, so its index still stands at the end of the previous block.
    history->writeIndex = 5000 & DuckingHistory::mask;
    history->recordCount = 5003;

    std::vector<LevelRecord> out (4);
    const auto counter = copyLatestLevelRecords (*history, out.data(), 4);

    EXPECT_EQ (counter, 5000);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (out[(size_t) i].dryPeak, (float) ((5000 - 4 + i) & DuckingHistory::mask));

    // The counter matches the index across the 32-bit wrap too.
    history->writeIndex = 7;
    history->recordCount = std::numeric_limits<std::int32_t>::min() + 9; // wrapped, 2 ahead
    EXPECT_EQ (copyLatestLevelRecords (*history, out.data(), 1), std::numeric_limits<std::int32_t>::min() + 7);
}

TEST (GraphHelpers, SampleCounterFollowsAnIndexThatIsAhead)
{
    // Counter, then index: the index may already include a block whose count is not added yet.
    EXPECT_EQ (counterAtWriteIndex (100000, 100000 & 16383, 16383), 100000);
    EXPECT_EQ (counterAtWriteIndex (100000, (100000 + 512) & 16383, 16383), 100512);
    EXPECT_EQ (counterAtWriteIndex (16380, 4, 16383), 16388);
}

TEST (GraphHelpers, OnlyRatesBetweenOneKilohertzAndOneMegahertzAreUsable)
{
    const struct { double rate; bool usable; } cases[] = {
        { 48000.0, true }, { 1000.0, true }, { 1.0e6, true }, { 999.0, false }, { 1.0e6 + 1.0, false },
        { 1.0, false }, { 1.0e-300, false }, { 1.0e300, false }, { 0.0, false }, { -44100.0, false },
        { std::numeric_limits<double>::quiet_NaN(), false }, { std::numeric_limits<double>::infinity(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isUsableSampleRate (c.rate), c.usable) << c.rate;
}

TEST (GraphHelpers, HannWindowIsSymmetricAndZeroAtBothEnds)
{
    const auto w = makeHannWindow (4096);
    ASSERT_EQ (w.size(), 4096u);
    EXPECT_EQ (w.front(), 0.0f);
    EXPECT_NEAR (w.back(), 0.0f, 1e-7f);

    for (size_t i = 0; i < 2048; ++i)
        ASSERT_NEAR (w[i], w[4095 - i], 1e-6f) << i;

    EXPECT_NEAR (w[2047], 1.0f, 1e-6f);
    EXPECT_NEAR (w[1024], 0.5f - 0.5f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * 1024.0 / 4095.0), 1e-6f);

    EXPECT_EQ (makeHannWindow (1), std::vector<float> { 1.0f });
    EXPECT_TRUE (makeHannWindow (0).empty());
}

TEST (GraphHelpers, SnappedRectanglesCoverTheirDevicePixels)
{
    const struct { PixelSnap snap; juce::Rectangle<float> r; juce::Rectangle<int> expected; } cases[] = {
        { { 1.0f, 0.0f, 0.0f }, { 10.0f, 5.0f, 20.0f, 8.0f }, { 10, 5, 20, 8 } },     // on pixel edges: no growth
        { { 2.0f, 0.0f, 0.0f }, { 10.0f, 5.0f, 20.0f, 8.0f }, { 20, 10, 40, 16 } },
        { { 1.5f, 0.75f, 0.0f }, { 10.0f, 0.0f, 10.0f, 2.0f }, { 15, 0, 16, 3 } },     // 15.75 .. 30.75
        { { 1.0f, 0.0f, 0.0f }, { 3.2f, 3.2f, 0.1f, 0.0f }, { 3, 3, 1, 1 } },          // at least one pixel
        { { 1.0f, 0.0005f, 0.0f }, { 4.0f, 4.0f, 2.0f, 2.0f }, { 4, 4, 2, 2 } },       // within the tolerance
    };

    for (const auto& c : cases)
        EXPECT_EQ (snapRectToPixels (c.snap, c.r), c.expected) << c.r.toString();
}

TEST (GraphHelpers, TabularDigitsTakeOneCellEach)
{
    const auto fonts = studio::Fonts::Shared::getInstance();
    const auto font = makeUiFont (11.0f, true, 0.0f);
    auto image = blankImage (200, 20);
    juce::Graphics g (image);
    const juce::Rectangle<float> row (0.0f, 0.0f, 200.0f, 20.0f);

    auto advance = [&] (const juce::String& text)
    {
        float x = 5.0f;
        drawTabularText (g, font, text, x, row, 7.0f);
        return x - 5.0f;
    };

    EXPECT_FLOAT_EQ (advance ("11"), 14.0f);
    EXPECT_FLOAT_EQ (advance ("88"), 14.0f);
    EXPECT_FLOAT_EQ (advance ("2.5 s"), 14.0f + measureTextWidth (font, ".") + measureTextWidth (font, " s"));
    EXPECT_FLOAT_EQ (advance (""), 0.0f);
}

TEST (GraphHelpers, DuckGainToUnitIsLinearInDecibelsOver48)
{
    const struct { float gain; float unit; } cases[] = {
        { 1.0f, 1.0f }, { 2.0f, 1.0f }, { 0.0f, 0.0f }, { -1.0f, 0.0f },
        { std::pow (10.0f, -24.0f / 20.0f), 0.5f }, { std::pow (10.0f, -12.0f / 20.0f), 0.75f },
        { std::pow (10.0f, -60.0f / 20.0f), 0.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (duckGainToUnit (c.gain), c.unit, 1e-5f) << c.gain;
}

TEST (GraphHelpers, LevelAreaFillsBelowTheTraceAndStrokesIt)
{
    // 11 records 4 px apart, wet at -24 dB (the plot's middle) and dry at 0 dB (its top).
    std::vector<LevelRecord> records (11);

    for (auto& r : records)
    {
        r.dryPeak = 1.0f;
        r.wetPeak = std::pow (10.0f, -24.0f / 20.0f);
    }

    LevelAreaContext context;
    context.records = records.data();
    context.first = 0;
    context.end = 11;
    context.base = 1000;
    context.origin = 4000;   // x(i) = (1000 + i) * 4 - 4000 = 4 i
    context.step = 4.0;
    context.top = 10.0f;
    context.height = 40.0f;
    context.bottom = 50.0f;
    context.strokeScale = 1.0f;

    EXPECT_FLOAT_EQ (levelAreaX (context, 5), 20.0f);

    auto image = blankImage (80, 60);
    {
        juce::Graphics g (image);
        buildLevelArea (g, context, LevelTrace::wetPeak, juce::Colour (0xff4cc3f0u), 0.28f, 0.9f);
    }

    // Trace at y 30: nothing above, the stroke on it, the fill (alpha 71) below to the bottom.
    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (20, 30).getAlpha(), 150);
    EXPECT_NEAR (image.getPixelAt (20, 40).getAlpha(), 71, 2);
    EXPECT_NEAR (image.getPixelAt (20, 49).getAlpha(), 71, 2);
    EXPECT_EQ (image.getPixelAt (20, 55).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (60, 40).getAlpha(), 0) << "no area right of the last record";

    // The dry twin traces the dry level, here on the plot's top.
    auto dry = blankImage (80, 60);
    {
        juce::Graphics g (dry);
        buildLevelArea (g, context, LevelTrace::dryPeak, juce::Colour (0xffc3c7cdu), 0.12f, 0.4f);
    }

    EXPECT_EQ (dry.getPixelAt (20, 5).getAlpha(), 0);
    EXPECT_NEAR (dry.getPixelAt (20, 30).getAlpha(), 31, 2);

    // An empty clip or an empty range draws nothing.
    auto untouched = blankImage (80, 60);
    {
        juce::Graphics g (untouched);
        g.reduceClipRegion (juce::Rectangle<int>());
        buildLevelArea (g, context, LevelTrace::wetPeak, juce::Colours::white, 1.0f, 1.0f);
        context.end = context.first;
    }
    {
        juce::Graphics g (untouched);
        buildLevelArea (g, context, LevelTrace::wetPeak, juce::Colours::white, 1.0f, 1.0f);
    }

    EXPECT_TRUE (samePixels (untouched, blankImage (80, 60)));
}
