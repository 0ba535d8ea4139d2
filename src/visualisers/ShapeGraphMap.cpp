// The MAP view of the decay-shape graph: a time-frequency picture with one row per pixel from
// 20 kHz at the top to 20 Hz at the bottom and one column per pixel along the warped time axis,
// each pixel mixed from the panel colour towards its frequency's colour as its band's level
// rises from -60 dB to the peak; then the crossover lines and the -60 dB contour over it.

#include "visualisers/ShapeGraph.h"

#include "visualisers/ShapeGraphTheme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

using namespace shapegraph;

namespace
{
    /** v clamped to 0..1, with a NaN taken as 0. */
    float clamp01 (float v) { return v > 0.0f ? std::min (v, 1.0f) : 0.0f; }

    /** The grain: the 48-bit linear congruential generator, one draw per pixel in a fixed
        order from a fixed seed, so that every render paints the same grain. */
    class Grain
    {
    public:
        explicit Grain (std::uint64_t seed) : state (seed) {}

        float next()
        {
            state = (state * 0x5DEECE66DULL + 0xBULL) & ((1ULL << 48) - 1);
            return std::min ((float) ((double) (state >> 16) * 0x1.0p-32), 0.9999999f);
        }

    private:
        std::uint64_t state;
    };

    /** The last index at which the envelope is above the threshold, 0 when it never is. */
    size_t lastIndexAbove (const std::vector<float>& env, float threshold)
    {
        for (size_t i = env.size(); i > 0; --i)
            if (env[i - 1] > threshold)
                return i - 1;

        return 0;
    }
}

juce::Colour ShapeGraph::colourForFrequency (float hz) const
{
    const float a = clamp01 (std::log2 (hz / shape.lowCrossoverHz) + 0.5f);
    const float b = clamp01 (std::log2 (hz / shape.highCrossoverHz) + 0.5f);
    return lowsColour.interpolatedWith (midsColour, a).interpolatedWith (highsColour, b);
}

void ShapeGraph::renderMap (const Model& m)
{
    const int W = (int) std::ceil (m.area.getWidth());
    const int H = (int) std::ceil (m.area.getHeight());
    const int B = (int) m.bands.size();

    if (W <= 0 || H <= 0 || B == 0 || m.times.empty())
        return;

    mapImage = juce::Image (juce::Image::RGB, W, H, false, juce::NativeImageType());
    juce::Image::BitmapData pixels (mapImage, juce::Image::BitmapData::writeOnly);

    // Columns: the time point under each column's centre. The points are monotonic, so one
    // walk serves all columns.
    std::vector<size_t> columnIndex ((size_t) W);
    columnTimes.resize ((size_t) W);
    size_t j = 0;

    for (int c = 0; c < W; ++c)
    {
        const float centre = (float) c + m.area.getX() + 0.5f;

        while (j + 1 < m.times.size() && centre > m.xForTime (m.times[j + 1]))
            ++j;

        columnIndex[(size_t) c] = j;
        columnTimes[(size_t) c] = m.times[j];
    }

    // Band levels relative to the peak, floored at -90 dB.
    std::vector<float> bandDb ((size_t) B * (size_t) W);

    for (int k = 0; k < B; ++k)
        for (int c = 0; c < W; ++c)
        {
            const float e = m.bands[(size_t) k][columnIndex[(size_t) c]];
            bandDb[(size_t) k * (size_t) W + (size_t) c] = 10.0f * std::log10 (std::max (e / m.peak, 1.0e-9f));
        }

    // Columns where the early reflections are strong are lightened towards white.
    earlyHighlight.assign ((size_t) W, 0.0f);

    for (int c = 0; c < W; ++c)
    {
        const float e = m.early[columnIndex[(size_t) c]];

        if (e > 0.0f)
            earlyHighlight[(size_t) c] = juce::jlimit (0.0f, 0.6f, 0.6f * std::pow (levelToUnit (std::sqrt (e / m.peak)), 2.5f));
    }

    const float D = shape.frozen ? 1.0f : clamp01 (shape.displayDensity);
    const size_t pixelCount = (size_t) W * (size_t) H;
    mapLevel.resize (pixelCount);
    mapTexture.resize (pixelCount);
    mapIntensity.resize (pixelCount);
    rowColours.resize ((size_t) H);

    Grain grain (11);

    for (int r = 0; r < H; ++r)
    {
        const float rowPosition = 1.0f - ((float) r + 0.5f) / (float) H;
        const float p = (float) (B - 1) * rowPosition;
        const int lo = (int) std::floor (p);
        const int hi = std::min (lo + 1, B - 1);
        const float a = p - (float) lo;
        const float* dbLo = bandDb.data() + (size_t) lo * (size_t) W;
        const float* dbHi = bandDb.data() + (size_t) hi * (size_t) W;

        const auto rowColour = colourForFrequency (20.0f * std::pow (1000.0f, rowPosition));
        rowColours[(size_t) r] = rowColour;

        for (int c = 0; c < W; ++c)
        {
            const float L = shape.frozen ? 0.0f : a * dbHi[c] + (1.0f - a) * dbLo[c];
            const float u = grain.next();
            const float T = (1.3f * u * u * u + 0.35f) * (1.0f - D) + D;
            const float I = juce::jlimit (0.0f, 1.0f, std::pow (juce::jlimit (0.0f, 1.0f, (L + 60.0f) / 60.0f), 1.4f) * T);

            const size_t at = (size_t) r * (size_t) W + (size_t) c;
            mapLevel[at] = L;
            mapTexture[at] = T;
            mapIntensity[at] = I;

            auto colour = panelColour.interpolatedWith (rowColour, I);
            const float highlight = earlyHighlight[(size_t) c];

            if (highlight > 0.0f)
                colour = colour.interpolatedWith (juce::Colours::white, highlight);

            pixels.setPixelColour (c, r, colour);
        }
    }
}

void ShapeGraph::drawCrossoverLines (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const float dashes[] = { 3.0f, 3.0f };

    for (const auto& [hz, colour] : { std::pair<float, juce::Colour> { shape.lowCrossoverHz, lowsColour },
                                      std::pair<float, juce::Colour> { shape.highCrossoverHz, highsColour } })
    {
        const float y = frequencyToY (hz, area.getBottom(), area.getHeight());
        g.setColour (colour.withAlpha ((juce::uint8) 178));
        g.drawDashedLine ({ area.getX(), y, area.getRight(), y }, dashes, 2, 0.8f);
    }
}

void ShapeGraph::drawDecayContour (juce::Graphics& g, const Model& m) const
{
    const int B = (int) m.bands.size();

    if (shape.frozen || ! m.hasBands || B < 2)
        return;

    const float threshold = m.peak * 1.0e-6f;
    const float bottom = m.area.getBottom();
    const float height = m.area.getHeight();

    // The contour: where each band has fallen 60 dB below the peak.
    std::vector<juce::Point<float>> points ((size_t) B);

    for (int k = 0; k < B; ++k)
    {
        const auto j = lastIndexAbove (m.bands[(size_t) k], threshold);
        points[(size_t) k] = { m.xForTime (m.times[j]), bottom - height * (float) k / (float) (B - 1) };
    }

    for (int k = 0; k + 1 < B; ++k)
    {
        g.setColour (colourForFrequency (20.0f * std::pow (1000.0f, ((float) k + 0.5f) / (float) (B - 1))));
        g.drawLine ({ points[(size_t) k], points[(size_t) k + 1] }, 2.0f);
    }

    // Markers on the contour for the lows, the tail and the highs, labelled with their times.
    struct Marker
    {
        float hz;
        float seconds;
        juce::Colour colour;
        const std::vector<float>* env;
    };

    const Marker markers[] = {
        { shape.lowCrossoverHz * 0.5f, shape.lowsDecay, lowsColour, &m.lows },
        { std::sqrt (shape.lowCrossoverHz * shape.highCrossoverHz), shape.decay, midsColour, &m.tail },
        { std::min (2.0f * shape.highCrossoverHz, 20000.0f), shape.highsDecay, highsColour, &m.highs },
    };

    const auto font = boldFont (11.0f);
    g.setFont (font);

    for (const auto& marker : markers)
    {
        const auto j = lastIndexAbove (*marker.env, threshold);
        const float x = m.xForTime (m.times[std::min (j, m.times.size() - 1)]);
        const float y = frequencyToY (marker.hz, bottom, height);

        g.setColour (panelColour);
        g.fillEllipse (x - 4.5f, y - 4.5f, 9.0f, 9.0f);
        g.setColour (marker.colour);
        g.drawEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f, 1.8f);

        const auto text = formatSeconds (marker.seconds);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        const float w = glyphs.getBoundingBox (0, -1, true).getWidth() + 4.0f;

        // The label sits right of its marker, or left of it where it would pass the plot's edge.
        float lx = x + 10.0f;
        auto justification = juce::Justification::centredLeft;

        if (lx + w > m.area.getRight())
        {
            lx = x - 10.0f - w;
            justification = juce::Justification::centredRight;
        }

        g.setColour (panelColour.withAlpha ((juce::uint8) 204));
        g.fillRoundedRectangle (lx - 2.0f, y - 7.0f, std::max (w + 4.0f, 0.0f), 14.0f, 3.0f);
        g.setColour (marker.colour);
        g.drawText (text, juce::Rectangle<float> (lx, y - 7.0f, w, 14.0f), justification, false);
    }
}

float levelCurveTable (float levelDb)
{
    static const auto table = []
    {
        std::array<float, 241> t {};

        for (size_t i = 0; i < t.size(); ++i)
            t[i] = std::pow ((float) i / 240.0f, 1.4f);

        return t;
    }();

    if (! (levelDb > -60.0f))
        return 0.0f;

    if (levelDb >= 0.0f)
        return 1.0f;

    return table[(size_t) ((levelDb + 60.0f) * 4.0f)];
}
