#include "BrandMark.h"

#include <cmath>

namespace brandMark
{

namespace
{
    /** One strand: it starts inside the bar at (startX, 11), drops to (topX, 13.25) on the
        bar's lower edge and then waves down to its dot at (endX, 57). The wave is
        amplitude x sin (2 pi cycles t), faded towards the dot by (1 - t)^fade, on top of
        the straight line from topX to endX (t runs from 0 at the bar to 1 at the dot). */
    struct StrandWave
    {
        double startX, topX, endX, amplitude, cycles, fade;
    };

    constexpr StrandWave strandWaves[strandCount] = {
        { 23.7, 22.0, 29.6, -6.0, 1.1, 1.4 },
        { 33.7, 32.0, 32.0, -4.8, 1.1, 1.4 },
        { 43.7, 42.0, 34.4, -12.6, 1.1, 1.4 },
    };

    constexpr double strandStartY = 11.0, strandTopY = 13.25, dotY = 57.0;

    /** A coordinate in hundredths, written with at most two decimals and a dot whatever the
        locale ("22", "21.8", "21.79"). */
    juce::String hundredthsText (long hundredths)
    {
        const bool negative = hundredths < 0;
        const long magnitude = std::labs (hundredths);
        juce::String text = (negative ? "-" : "") + juce::String ((juce::int64) (magnitude / 100));
        const long fraction = magnitude % 100;

        if (fraction != 0)
            text << "." << (fraction % 10 == 0 ? juce::String ((int) (fraction / 10))
                                                : juce::String ((int) fraction).paddedLeft ('0', 2));
        return text;
    }

    long toHundredths (double v)
    {
        return std::lround (v * 100.0);
    }
}

float widthForHeight (float height)
{
    return height * sourceWidth / sourceHeight;
}

juce::String makeStrandPathData()
{
    constexpr int steps = pointsPerStrand - 2; // lines after the one into the bar's edge
    constexpr double pi = juce::MathConstants<double>::pi;
    juce::String data;
    data.preallocateBytes (6400);

    for (const auto& wave : strandWaves)
    {
        data << (data.isEmpty() ? "M" : " M") << hundredthsText (toHundredths (wave.startX)) << " "
             << hundredthsText (toHundredths (strandStartY));

        // y grows by 0.27 or 0.28 per point: the straight run from the bar's edge to the
        // dot rounded to hundredths.
        const long topY = toHundredths (strandTopY);
        const long spanY = toHundredths (dotY) - topY;

        for (int j = 0; j <= steps; ++j)
        {
            const double t = (double) j / (double) steps;
            const double x = wave.topX + (wave.endX - wave.topX) * t
                           + wave.amplitude * std::sin (2.0 * pi * wave.cycles * t) * std::pow (1.0 - t, wave.fade);
            const long y = topY + std::lround ((double) spanY * (double) j / (double) steps);

            data << " L" << hundredthsText (j == steps ? toHundredths (wave.endX) : toHundredths (x))
                 << " " << hundredthsText (y);
        }
    }

    return data;
}

const char* dotPathData()
{
    return "M28.1 57 A1.5 1.5 0 1 0 31.1 57 A1.5 1.5 0 1 0 28.1 57 Z "
           "M30.5 57 A1.5 1.5 0 1 0 33.5 57 A1.5 1.5 0 1 0 30.5 57 Z "
           "M32.9 57 A1.5 1.5 0 1 0 35.9 57 A1.5 1.5 0 1 0 32.9 57 Z";
}

Placement place (juce::Rectangle<float> box, const PixelSnap* snap)
{
    const juce::Rectangle<float> source (sourceX, sourceY, sourceWidth, sourceHeight);
    auto t = juce::RectanglePlacement (juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid)
                 .getTransformToFit (source, box);

    const float half = t.mat00 * barHalfHeight;
    float barTop = t.mat10 * 0.0f + t.mat11 * sourceY + t.mat12;
    float barHeight = 2.0f * half;

    if (snap != nullptr)
    {
        const float s = snap->scale;
        const float m = s * barTop + snap->offsetY;
        const float dy = ((float) juce::roundToInt (m) - m) / s;
        t.mat12 += dy;
        barTop += dy;
        barHeight = (float) juce::jmax (juce::roundToInt (barHeight * s), 1) / s;
    }

    const float x = t.mat00 * barLeftCentre + t.mat02 - half;
    const float right = t.mat00 * barRightCentre + t.mat02 + half;
    return { t, { x, barTop, right - x, barHeight } };
}

} // namespace brandMark

const std::pair<juce::Path, juce::Path>& getBrandMarkPaths()
{
    static const std::pair<juce::Path, juce::Path> paths {
        juce::Drawable::parseSVGPath (brandMark::makeStrandPathData()),
        juce::Drawable::parseSVGPath (brandMark::dotPathData())
    };
    return paths;
}

void drawBrandMark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour, const PixelSnap* snap)
{
    const auto placement = brandMark::place (box, snap);
    const auto& paths = getBrandMarkPaths();

    g.setColour (colour);

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (placement.transform);

        if (! g.getClipBounds().isEmpty() && ! paths.first.isEmpty())
            g.strokePath (paths.first, juce::PathStrokeType (brandMark::strandWidth, juce::PathStrokeType::curved,
                                                             juce::PathStrokeType::butt));
        g.fillPath (paths.second);
    }

    g.fillRoundedRectangle (placement.bar, placement.bar.getHeight() * 0.5f);
}
