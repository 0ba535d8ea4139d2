// The live layer of the decay-shape graph: what `ShapeGraph::Motion` paints over the cached
// graph from the data the graph took on its last update. LINES: the live band meter, the echo
// particles of the level dots, a flash of the early reflections after each onset and a dot per
// onset and band riding down the band's envelope. MAP: the picture lit from the input's
// spectrogram, with the grid, the decay contour and the band meter over it.

#include "visualisers/ShapeGraph.h"

#include "framework/ui/PaintHelpers.h"
#include "visualisers/GraphHelpers.h"
#include "visualisers/ShapeGraphTheme.h"

#include <algorithm>
#include <cmath>

using namespace shapegraph;

namespace
{
    // Band 0 gets the lows colour, band 2 the highs colour, and every other number, 1 included,
    // the mids colour.
    const juce::Colour& bandColour (int band)
    {
        return band == 0 ? lowsColour : band == 2 ? highsColour : midsColour;
    }

    // Uses the same band numbering as bandColour, so band 1 and any unknown number read the main
    // decay time.
    float bandDecay (const TailShape& shape, int band)
    {
        return band == 0 ? shape.lowsDecay : band == 2 ? shape.highsDecay : shape.decay;
    }

    /** Integer division rounding down, also for negative numerators. */
    int floorDiv (int a, int b)
    {
        // Plain integer division truncates toward zero, so a negative numerator is handled by
        // flipping the sign. For example, a = -3 and b = 2 give -((3 + 1) / 2) = -2, which is
        // floor(-1.5). This needs b > 0, which holds for the calls here that pass 2.
        return a >= 0 ? a / b : -((-a + b - 1) / b);
    }
}

//==============================================================================
void ShapeGraph::Motion::paint (juce::Graphics& g)
{
    auto& graph = *owner;

    // An empty plot or a hidden live layer paints nothing. The negated test also treats a NaN
    // width or height as empty.
    if (! (graph.plotRect.getWidth() > 0.0f && graph.plotRect.getHeight() > 0.0f) || ! graph.liveShown)
        return;

    // Painting happens in the graph's coordinates, so the plot, strip and scale bar rectangles can
    // be used as they are, even though this component sits at its own position.
    g.setOrigin (graph.getX() - getX(), graph.getY() - getY());

    const float W = (float) graph.getWidth();
    const float H = (float) graph.getHeight();
    const float w2 = std::max (W - 2.0f, 0.0f);
    const float h2 = std::max (std::max (H - panelTop, 0.0f) - 2.0f, 0.0f);
    // Clips to the panel's rounded body, inset by one pixel on each side below panelTop. The width
    // and height are clamped to zero so a tiny component still yields a valid path.
    g.reduceClipRegion (makeSmoothRoundedPath ({ 1.0f, panelTop + 1.0f, w2, h2 }, 5.0f));

    // buildModel returns the cached model unless the plot area changed or the map view needs band
    // envelopes the cache lacks.
    const auto& m = graph.buildModel (graph.plotRect);

    // Map view order is spectrogram picture first, then crossover lines, time grid and decay
    // contour over it, and the band meter last so it stays readable.
    if (graph.view == map)
    {
        graph.drawLiveMap (g, m);
        graph.drawCrossoverLines (g, m.area);
        graph.drawTimeGrid (g, m, { 0.0f, panelTop, W, std::max (H - panelTop, 0.0f) });
        graph.drawDecayContour (g, m);
        graph.drawBandMeter (g);
        return;
    }

    // Lines view order is meter, echo particles (only when there are level dots), onset flash,
    // then the riding dots on top.
    graph.drawBandMeter (g);

    if (! graph.levelDots.empty())
        graph.drawEchoParticles (g, m);

    graph.drawOnsetFlash (g, m);
    graph.drawRidingDots (g, m);
}

//==============================================================================
void ShapeGraph::drawBandMeter (juce::Graphics& g) const
{
    if (! (scaleBarRect.getWidth() > 0.0f && scaleBarRect.getHeight() > 0.0f))
        return;

    const float F = scaleBarRect.getX();
    const float top = scaleBarRect.getY();
    const float h = scaleBarRect.getHeight();
    const float rh = h / (float) bands.size();
    // room is the horizontal run from 4 px right of the strip's left edge to 2 px left of the
    // scale bar, and a full level of 1 fills it.
    const float room = (F - 2.0f) - (stripRect.getX() + 4.0f);

    // Places index i at the middle of one of 60 logarithmic steps from 20 Hz over a factor of
    // 1000. For example, i = 0 gives about 21.2 Hz and i = 59 about 18.9 kHz.
    auto colourOf = [this] (size_t i) { return colourForFrequency (20.0f * std::pow (1000.0f, ((float) i + 0.5f) / 60.0f)); };

    // First pass draws a bar that grows leftwards from the scale bar by b * room. Its gradient is
    // transparent at the far end and reaches alpha 0.25 + 0.6 b at the bar.
    for (size_t i = 0; i < bands.size(); ++i)
    {
        const float b = bands[i];

        if (! (b > 0.0f))
            continue;

        const auto colour = colourOf (i);
        const float y = top + h - (float) (i + 1) * rh;
        const float length = b * room;
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), F - 2.0f - length, y,
                                                 colour.withAlpha (b * 0.6f + 0.25f), F - 2.0f, y, false));
        // The 0.25 px inset at top and bottom leaves a half-pixel gap between neighbouring rows.
        g.fillRect (juce::Rectangle<float> (F - 2.0f - length, y + 0.25f, length, rh - 0.5f));
    }

    // Second pass lights each band's own cell inside the scale bar, at opacity b.
    for (size_t i = 0; i < bands.size(); ++i)
    {
        const float b = bands[i];

        if (! (b > 0.0f))
            continue;

        const auto c = colourOf (i);
        // Moves a channel about 44% of the way to white. For example, 0 becomes 113 and 255 stays
        // 255.
        auto lighten = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0f - (255.0f - (float) v) * 0.5555556f); };
        g.setColour (juce::Colour (lighten (c.getRed()), lighten (c.getGreen()), lighten (c.getBlue())).withAlpha (b));
        g.fillRect (juce::Rectangle<float> (F, top + h - (float) (i + 1) * rh, scaleBarWidth, rh));
    }
}

//==============================================================================
void ShapeGraph::drawLiveMap (juce::Graphics& g, const Model& m)
{
    const int columns = mapImage.isValid() ? mapImage.getWidth() : 0;
    const int rows = mapImage.isValid() ? mapImage.getHeight() : 0;
    const size_t pixelCount = (size_t) columns * (size_t) rows;
    constexpr int bandCount = ScopeAnalyser::spectrogramBandCount;

    // Every per-pixel array must match the map image's size and the per-column and per-row arrays
    // its sides. Otherwise nothing is drawn, which keeps the indexing below in range.
    if (analyser == nullptr || columns <= 0 || rows <= 0 || mapLevel.size() != pixelCount
        || mapTexture.size() != pixelCount || mapIntensity.size() != pixelCount
        || columnTimes.size() != (size_t) columns || rowColours.size() != (size_t) rows)
        return;

    // -200 dB marks a column with no frame behind it, which the level curve then leaves dark.
    columnBands.assign ((size_t) columns * bandCount, -200.0f);
    columnPeak.assign ((size_t) columns, -200.0f);

    // Each column shows the input as it was its age ago, interpolated between the two frames
    // around that moment; the scan goes back in time with the columns.
    const auto& frames = analyser->spectrogram;

    if (! frames.empty())
    {
        // Index a only ever moves back. This relies on frames being in time order and on
        // columnTimes growing with the column index.
        const double newest = frames.back().time;
        auto a = frames.size() - 1;

        for (int i = 0; i < columns; ++i)
        {
            // t is clamped to the newest frame, so columns younger than the last analysis show
            // that frame and are not extrapolated.
            const double t = std::min (newest, lastUpdateTime - (double) columnTimes[(size_t) i]);

            while (a > 0 && frames[a].time > t)
                --a;

            // When even the oldest frame is newer than t, this column and all older ones keep
            // their -200 dB defaults.
            if (frames[a].time > t)
                break;

            const auto& A = frames[a];
            const auto& B = a + 1 < frames.size() ? frames[a + 1] : A;
            // f is the fraction of the way from A to B. For example, A at 1.00 s, B at 1.02 s and
            // t = 1.005 s give f = 0.25. At the newest frame B is A itself and f is 0.
            const float f = A.time < B.time ? (float) ((t - A.time) / (B.time - A.time)) : 0.0f;
            float* out = columnBands.data() + (size_t) i * bandCount;

            for (int k = 0; k < bandCount; ++k)
                out[k] = A.bandDb[k] + f * (B.bandDb[k] - A.bandDb[k]) + 24.0f;

            columnPeak[(size_t) i] = A.peakDb + f * (B.peakDb - A.peakDb) + 24.0f;
        }
    }

    // The overlay image is reused while its size matches the map, and is only reallocated on a
    // resize.
    if (! overlayImage.isValid() || overlayImage.getWidth() != columns || overlayImage.getHeight() != rows)
        overlayImage = juce::Image (juce::Image::ARGB, columns, rows, false);

    // fade sets the floor that the stored intensity keeps under the live level. It is 1 when there
    // is no activity and 0.38 at full activity.
    const float fade = 1.0f - 0.62f * activity;
    const float bg[3] = { panelColour.getFloatRed(), panelColour.getFloatGreen(), panelColour.getFloatBlue() };

    {
        juce::Image::BitmapData pixels (overlayImage, juce::Image::BitmapData::writeOnly);

        for (int r = 0; r < rows; ++r)
        {
            // p is the row's position in band units, top row at the highest band, clamped to [0,
            // bandCount - 1]. Its whole part and fraction pick and blend two neighbouring bands.
            const float p = juce::jlimit (0.0f, (float) (bandCount - 1), (1.0f - ((float) r + 0.5f) / (float) rows) * (float) bandCount - 0.5f);
            const int lo = (int) p;
            const int hi = std::min (lo + 1, bandCount - 1);
            const float frac = p - (float) lo;
            const auto& rowColour = rowColours[(size_t) r];
            const float rc[3] = { rowColour.getFloatRed(), rowColour.getFloatGreen(), rowColour.getFloatBlue() };
            const size_t rowStart = (size_t) r * (size_t) columns;

            for (int i = 0; i < columns; ++i)
            {
                const float* cb = columnBands.data() + (size_t) i * bandCount;
                const size_t at = rowStart + (size_t) i;
                // The band level is interpolated between two bands and then shifted by the pixel's
                // own mapLevel offset.
                const float v = cb[lo] + frac * (cb[hi] - cb[lo]) + mapLevel[at];
                float alpha = std::min (levelCurveTable (v) * mapTexture[at], 1.0f);
                // Opacity follows the live level through the level curve and texture, capped at 1,
                // but never falls below the faded stored intensity.
                alpha = std::max (alpha, fade * mapIntensity[at]);

                float c[3];

                for (int k = 0; k < 3; ++k)
                    c[k] = bg[k] + alpha * (rc[k] - bg[k]);

                // Early-reflection highlighting applies only when earlyHighlight holds exactly one
                // value per column.
                const float highlight = earlyHighlight.size() == (size_t) columns ? earlyHighlight[(size_t) i] : 0.0f;

                if (highlight > 0.0f)
                {
                    // A highlighted column is pushed toward white by h, which follows that
                    // column's peak level but keeps a fade-scaled minimum.
                    const float h = std::max (levelCurveTable (columnPeak[(size_t) i]) * highlight, fade * highlight);

                    for (auto& ck : c)
                        ck += (1.0f - ck) * h;
                }

                auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (i, r));
                pixel->setARGB (255, (juce::uint8) (int) (c[0] * 255.0f + 0.5f), (juce::uint8) (int) (c[1] * 255.0f + 0.5f),
                                (juce::uint8) (int) (c[2] * 255.0f + 0.5f));
            }
        }
    }

    g.setOpacity (1.0f);
    // The overlay is drawn unscaled at the plot's top-left corner truncated to whole pixels.
    g.drawImageAt (overlayImage, (int) m.area.getX(), (int) m.area.getY());
}

//==============================================================================
float ShapeGraph::onsetFlashStrength (const Model& m) const
{
    // There is no flash when frozen or when the early-reflection curve is zero everywhere.
    if (shape.frozen || ! std::any_of (m.early.begin(), m.early.end(), [] (float e) { return e > 0.0f; }))
        return 0.0f;

    float strength = 0.0f;

    for (const auto& onset : onsets)
    {
        // a is the time since this onset's early reflections began, which is its age minus the
        // pre-delay.
        const double a = (lastUpdateTime - onset.time) - (double) shape.predelayMs / 1000.0;

        // Each onset flashes for 0.4 s with a quadratic fall, and the strongest onset wins. For
        // example, value 1 at a = 0.2 s gives fall 0.5 and strength 0.25.
        if (a >= 0.0 && a < 0.4)
        {
            const float fall = 1.0f - (float) a / 0.4f;
            strength = std::max (strength, (0.55f + 0.45f * onset.value) * fall * fall);
        }
    }

    return strength;
}

void ShapeGraph::drawOnsetFlash (juce::Graphics& g, const Model& m) const
{
    const float strength = onsetFlashStrength (m);

    if (! (strength > 0.0f))
        return;

    juce::Path area;
    earlyPath (area, m);

    if (area.isEmpty())
        return;

    // The fill uses a closed copy, while the strokes keep the open path so the closing segment is
    // not drawn.
    auto closed = area;
    closed.closeSubPath();
    g.setColour (juce::Colours::white.withAlpha (0.3f * strength));
    g.fillPath (closed);
    g.setColour (juce::Colours::white.withAlpha (0.25f * strength));
    // A wide faint halo goes first, then a narrow line at full strength over it.
    g.strokePath (area, juce::PathStrokeType (6.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (juce::Colours::white.withAlpha (std::min (strength, 1.0f)));
    g.strokePath (area, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
void ShapeGraph::drawRidingDots (juce::Graphics& g, const Model& m)
{
    // motionDots is rebuilt on every paint from the onsets and the model.
    motionDots.clear();
    const float pd = shape.predelayMs / 1000.0f;

    // Lows first, then highs, then mids, so the mids dots end up on top.
    for (const int band : { 0, 2, 1 })
    {
        for (const auto& onset : onsets)
        {
            const float age = (float) (lastUpdateTime - onset.time);
            // bandLevelAt gives 0 outside the span and before the pre-delay, so such onsets are
            // skipped by the threshold below.
            const float e = bandLevelAt (m, band, age);

            if (e <= 0.005f)
                continue;

            // u is the share of the band's decay time since the pre-delay. Intensity falls
            // linearly with it to a floor of 0.15. For example, value 1, a decay of 2 s and 1 s
            // elapsed give 0.5.
            const float u = (age - pd) / std::max (bandDecay (shape, band), 0.05f);
            const float intensity = (0.55f + 0.45f * onset.value) * juce::jlimit (0.15f, 1.0f, 1.0f - u);
            motionDots.push_back ({ m.xForTime (age), m.area.getBottom() - m.area.getHeight() * e, intensity, band });
        }
    }

    if (motionDots.empty())
        return;

    const auto snap = getPixelSnap (*this, g);
    const float s = snap.scale;
    // The dot layer is the plot grown by 14 px on every side so the glow of dots near an edge is
    // not cut, then snapped to device pixels.
    const auto R = snapRectToPixels (snap, { m.area.getX() - 14.0f, m.area.getY() - 14.0f,
                                             std::max (m.area.getWidth() + 28.0f, 0.0f), std::max (m.area.getHeight() + 28.0f, 0.0f) });

    if (dotsImage.isValid() && dotsImage.getWidth() == R.getWidth() && dotsImage.getHeight() == R.getHeight())
        dotsImage.clear (dotsImage.getBounds());
    else
        dotsImage = juce::Image (juce::Image::ARGB, R.getWidth(), R.getHeight(), true);

    {
        juce::Graphics dots (dotsImage);

        for (const auto& dot : motionDots)
        {
            // hx and hy are the dot's position relative to the layer in half device pixels. Their
            // parity picks the sprite phase and floorDiv by 2 gives the whole pixel.
            const int hx = (int) std::floor ((dot.x * s + snap.offsetX - (float) R.getX()) * 2.0f + 0.5f);
            const int hy = (int) std::floor ((dot.y * s + snap.offsetY - (float) R.getY()) * 2.0f + 0.5f);
            // Maps intensity 0.15..1 onto size classes 0..23. For example, 0.575 gives 11.5, which
            // rounds to 12. The result is clamped by spriteSizeClasses.
            const int sizeClass = juce::jlimit (0, spriteSizeClasses - 1, (int) std::lround ((dot.intensity - 0.15f) / 0.85f * 23.0f));
            // Phase 0 to 3 records half-pixel offsets: bit 0 for x and bit 1 for y.
            const int phase = 2 * (hy & 1) + (hx & 1);
            const auto& sprite = dotSprite (dot.band, sizeClass, phase, bandColour (dot.band), s);

            dots.setOpacity (juce::jlimit (0.0f, 1.0f, dot.intensity));
            // The sprite is centred on the dot's whole device pixel, and its baked-in half-pixel
            // offset supplies the rest.
            dots.drawImageAt (sprite, floorDiv (hx, 2) - sprite.getWidth() / 2, floorDiv (hy, 2) - sprite.getHeight() / 2);
        }
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    // Drawn back at 1/s with the snap offset removed, so each layer pixel lands on one device
    // pixel.
    g.drawImageTransformed (dotsImage, juce::AffineTransform::scale (1.0f / s)
                                           .translated (((float) R.getX() - snap.offsetX) / s, ((float) R.getY() - snap.offsetY) / s));
}

const juce::Image& ShapeGraph::dotSprite (int band, int sizeClass, int phase, juce::Colour colour, float s)
{
    // Sprites are drawn in device pixels, so a new scale drops every cached sprite.
    if (! juce::approximatelyEqual (s, spriteScale))
    {
        for (auto& sprite : dotSprites)
            sprite = {};

        spriteScale = s;
    }

    // A band's colour change drops only that band's sprites.
    if (colour.getARGB() != spriteColour[(size_t) band])
    {
        for (int i = 0; i < spritesPerBand; ++i)
            dotSprites[(size_t) (band * spritesPerBand + i)] = {};

        spriteColour[(size_t) band] = colour.getARGB();
    }

    // Sprites are laid out as band, then size class in fours, then phase. This needs
    // spritesPerBand to cover 4 * spriteSizeClasses.
    auto& sprite = dotSprites[(size_t) (band * spritesPerBand + sizeClass * 4 + phase)];

    if (sprite.isValid())
        return sprite;

    // Inverts the size-class mapping back to an intensity in 0.15..1.
    const float size = (float) sizeClass * 0.85f / 23.0f + 0.15f;
    const float glow = 1.5f + 4.5f * size;
    const float core = 1.1f + 0.8f * size;
    // n is the half-size in device pixels, enough for the glow radius plus one logical pixel. The
    // sprite is (2n + 1) square with its centre at pixel n.
    const int n = (int) std::ceil ((glow + 1.0f) * s);

    sprite = juce::Image (juce::Image::ARGB, 2 * n + 1, 2 * n + 1, true);
    juce::Graphics sg (sprite);
    sg.addTransform (juce::AffineTransform::scale (s));

    // The centre sits at pixel n plus half a device pixel in each direction whose phase bit is
    // set, divided by s because the context is scaled.
    const float cx = ((float) (phase & 1) * 0.5f + (float) n) / s;
    const float cy = ((float) (phase / 2) * 0.5f + (float) n) / s;

    // Drawn as a faint glow disc, then a nearly opaque core, then a thin white ring around the
    // core.
    sg.setColour (colour.withAlpha ((juce::uint8) 0x29));
    sg.fillEllipse (cx - glow, cy - glow, 2.0f * glow, 2.0f * glow);
    sg.setColour (colour.withAlpha ((juce::uint8) 0xf2));
    sg.fillEllipse (cx - core, cy - core, 2.0f * core, 2.0f * core);
    sg.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    sg.drawEllipse (cx - core, cy - core, 2.0f * core, 2.0f * core, 0.56f);

    // Counts sprite builds. A cached sprite returns early and is not counted.
    ++spritesDrawn;
    return sprite;
}
