// The brand mark: the generated strands stay within the artwork's bounds, the mark keeps its
// proportions in any box, and its bar lands on whole device pixels when snapped.

#include "framework/ui/BrandMark.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    struct Point { double x, y; };

    /** The strands' polylines, read back from their SVG data. */
    std::vector<std::vector<Point>> strandsFromData()
    {
        std::vector<std::vector<Point>> strands;
        juce::StringArray tokens;
        // The path data is read as space-separated pairs: the first word of each pair carries the
        // command letter fused to x (as in "M23.7" or "L22"), and the second word is y alone; the
        // i + 1 bound drops a trailing unpaired word.
        tokens.addTokens (brandMark::makeStrandPathData(), " ", "");

        for (int i = 0; i + 1 < tokens.size(); i += 2)
        {
            const auto command = tokens[i][0];

            // Each M opens a new strand, and every later pair is appended to the latest one, so
            // the data has to begin with an M.
            if (command == 'M')
                strands.emplace_back();

            // substring (1) strips the command letter so that only x's digits are parsed.
            strands.back().push_back ({ tokens[i].substring (1).getDoubleValue(), tokens[i + 1].getDoubleValue() });
        }

        return strands;
    }

    // Classifies a coordinate rather than counting its digits: 2 when v has at most two decimals,
    // otherwise 3. For example, 21.79 gives exactly 2179 hundredths and so 2, while 21.795 is off
    // by 0.5 hundredths and gives 3.
    int decimalsOf (double v)
    {
        const auto hundredths = std::lround (v * 100.0);
        return std::abs (v * 100.0 - (double) hundredths) < 1e-6 ? 2 : 3;
    }
}

TEST (BrandMark, StrandsAreThreePolylinesFromTheBarToTheDots)
{
    const auto strands = strandsFromData();
    ASSERT_EQ (strands.size(), 3u);

    // For each strand, the x where it leaves the bar, the x of its dot's centre, and the band its
    // x may never leave.
    const struct { double startX, endX, minX, maxX; } bounds[] = {
        { 23.7, 29.6, 19.0, 29.6 },
        { 33.7, 32.0, 28.5, 35.5 },
        { 43.7, 34.4, 31.4, 43.7 },
    };

    for (size_t s = 0; s < 3; ++s)
    {
        const auto& points = strands[s];
        ASSERT_EQ (points.size(), 162u) << "a move and 161 lines";
        EXPECT_DOUBLE_EQ (points.front().x, bounds[s].startX);
        EXPECT_DOUBLE_EQ (points.front().y, 11.0) << "starts inside the bar";
        EXPECT_DOUBLE_EQ (points[1].y, 13.25) << "then the bar's lower edge";
        EXPECT_DOUBLE_EQ (points.back().x, bounds[s].endX) << "ends at its dot's centre";
        EXPECT_DOUBLE_EQ (points.back().y, 57.0);

        for (size_t i = 0; i < points.size(); ++i)
        {
            // The 1e-9 slack absorbs the parse's rounding at a strand's extreme x.
            EXPECT_GE (points[i].x, bounds[s].minX - 1e-9) << s << " " << i;
            EXPECT_LE (points[i].x, bounds[s].maxX + 1e-9) << s << " " << i;
            EXPECT_EQ (decimalsOf (points[i].x), 2);

            // The first step, from 11 to 13.25, is skipped. The remaining 160 steps cover 57 −
            // 13.25 = 43.75, which is 0.2734 each on average, so at two decimals every step rounds
            // to 27 or 28 hundredths.
            if (i >= 2)
            {
                const auto step = std::lround ((points[i].y - points[i - 1].y) * 100.0);
                EXPECT_TRUE (step == 27 || step == 28) << s << " " << i << ": " << step;
            }
        }
    }

    // The first strand begins as the artwork does.
    const Point first[] = { { 23.7, 11 }, { 22, 13.25 }, { 21.79, 13.52 }, { 21.59, 13.8 }, { 21.39, 14.07 } };

    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_DOUBLE_EQ (strands[0][i].x, first[i].x) << i;
        EXPECT_DOUBLE_EQ (strands[0][i].y, first[i].y) << i;
    }

    // A decimal comma would come from locale-dependent number formatting and would break the
    // space-and-point parse above.
    EXPECT_FALSE (brandMark::makeStrandPathData().containsChar (',')) << "numbers never follow the locale";
}

TEST (BrandMark, PathsAreParsedOnceAndCoverTheSourceBox)
{
    const auto& paths = getBrandMarkPaths();
    // The same address on both calls shows the paths are parsed once and the result is kept.
    EXPECT_EQ (&paths, &getBrandMarkPaths());

    const auto dots = paths.second.getBounds();
    // The dots span from 29.6 − 1.5 to 34.4 + 1.5, with a 1.5 radius around the first and last
    // strands' end points.
    EXPECT_NEAR (dots.getX(), 28.1f, 1e-3f);
    EXPECT_NEAR (dots.getRight(), 35.9f, 1e-3f);
    EXPECT_NEAR (dots.getCentreY(), 57.0f, 1e-3f);

    const auto strands = paths.first.getBounds();
    EXPECT_NEAR (strands.getX(), 19.0f, 0.05f);
    EXPECT_NEAR (strands.getRight(), 43.7f, 1e-3f);
    EXPECT_NEAR (strands.getY(), 11.0f, 1e-3f);
    EXPECT_NEAR (strands.getBottom(), 57.0f, 1e-3f);
}

TEST (BrandMark, FitsAnyBoxCentredAndKeepsItsProportions)
{
    // Both results are the height times 48.5 / 49.75 (0.97487), the source artwork's width over
    // its height.
    EXPECT_NEAR (brandMark::widthForHeight (26.0f), 25.346733f, 1e-5f);
    EXPECT_NEAR (brandMark::widthForHeight (18.0f), 17.547739f, 1e-5f);

    // A wide box: the mark is as high as the box and centred across it.
    const auto wide = brandMark::place ({ 100.0f, 20.0f, 150.0f, 60.0f }, nullptr);
    // The 150 × 60 box is wider than the mark, so height limits it: the scale is 60 / 49.75 =
    // 1.206. The mark is 48.5 × 1.206 = 58.5 wide, centred on x = 100 + 75 = 175.
    const float scale = 60.0f / 49.75f;
    EXPECT_NEAR (wide.transform.mat00, scale, 1e-5f);
    EXPECT_NEAR (wide.transform.mat11, scale, 1e-5f);
    EXPECT_NEAR (wide.bar.getX(), 175.0f - 48.5f * scale * 0.5f, 1e-3f) << "the bar spans the mark's full width";
    EXPECT_NEAR (wide.bar.getRight(), 175.0f + 48.5f * scale * 0.5f, 1e-3f);
    // Unsnapped, the bar's top sits on the box's top edge.
    EXPECT_NEAR (wide.bar.getY(), 20.0f, 1e-4f);
    EXPECT_NEAR (wide.bar.getHeight(), 4.5f * scale, 1e-4f) << "unsnapped: 4.5 source units";
}

TEST (BrandMark, SnappedBarStartsOnADevicePixelAndIsWholePixelsHigh)
{
    const juce::Rectangle<float> box (6.0f, 11.0f, brandMark::widthForHeight (26.0f), 26.0f);
    const struct { float scale, offsetY; } snaps[] = { { 1.5f, 0.0f }, { 1.5f, 0.4f }, { 1.25f, 0.0f }, { 2.0f, 0.5f }, { 1.0f, 0.25f } };

    for (auto& s : snaps)
    {
        const PixelSnap snap { s.scale, 0.0f, s.offsetY };
        const auto placed = brandMark::place (box, &snap);
        // Logical coordinates map to device pixels as y × scale + offsetY, so a snapped bar must
        // land on whole numbers in that space.
        const float top = placed.bar.getY() * s.scale + s.offsetY;
        const float height = placed.bar.getHeight() * s.scale;

        EXPECT_NEAR (top, std::round (top), 1e-3f) << s.scale << " " << s.offsetY;
        EXPECT_NEAR (height, std::round (height), 1e-3f);
        EXPECT_GE (std::round (height), 1.0f);

        // The strands and dots move with the bar.
        const float barTopFromTransform = placed.transform.mat11 * brandMark::sourceY + placed.transform.mat12;
        EXPECT_NEAR (barTopFromTransform, placed.bar.getY(), 1e-4f);
    }

    // Device scale 1.5 and a 26-px box: a 2.35-px bar becomes 4 device pixels.
    const PixelSnap snap { 1.5f, 0.0f, 0.0f };
    // The bar is 26 / 49.75 × 4.5 = 2.35 logical px, which is 3.53 device px, rounded to 4.
    EXPECT_NEAR (brandMark::place (box, &snap).bar.getHeight() * 1.5f, 4.0f, 1e-4f);

    // A tiny mark still gets a bar of one device pixel.
    const auto tiny = brandMark::place ({ 0.0f, 0.0f, 2.0f, 2.0f }, &snap);
    // Unsnapped, the bar here would be 2 / 49.75 × 4.5 × 1.5 = 0.27 device px, which rounds to
    // zero; the floor of one pixel holds.
    EXPECT_NEAR (tiny.bar.getHeight() * 1.5f, 1.0f, 1e-4f);
}

TEST (BrandMark, DrawsInOneColourInsideItsBox)
{
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    {
        juce::Graphics g (image);
        const PixelSnap snap;
        // A 40-high box at (10, 10) is 38.99 wide, so all ink should fall within x and y from 10
        // to 50.
        drawBrandMark (g, { 10.0f, 10.0f, brandMark::widthForHeight (40.0f), 40.0f }, juce::Colour (0xff9aa1aau), &snap);
    }

    int inked = 0, outside = 0;

    for (int y = 0; y < 60; ++y)
    {
        for (int x = 0; x < 60; ++x)
        {
            const auto c = image.getPixelAt (x, y);

            if (c.getAlpha() == 0)
                continue;

            ++inked;

            // Faint edge pixels are left out of the colour check but still counted as ink below.
            if (c.getAlpha() > 0x80) // edges lose some precision to premultiplied alpha
            {
                EXPECT_NEAR (c.getRed(), 0x9a, 3) << x << ", " << y;
                EXPECT_NEAR (c.getGreen(), 0xa1, 3) << x << ", " << y;
                EXPECT_NEAR (c.getBlue(), 0xaa, 3) << x << ", " << y;
            }

            // The bound is > 50, not ≥ 50, which leaves room for antialiasing in the pixel that
            // the box's far edge touches.
            if (x < 10 || x > 50 || y < 10 || y > 50)
                ++outside;
        }
    }

    // More than 200 inked pixels shows the mark was drawn at all, not just kept inside the box.
    EXPECT_GT (inked, 200);
    EXPECT_EQ (outside, 0);
}
