// Echo particles of the decay-shape graph's LINES view. Every live level dot of the ducking key
// sets off, in each band, the echoes of the reverb's delay network that are alive at this moment:
// each travels along the time axis with the dot's age and sinks as its energy falls. Density sets
// how many and how fine they are. Every echo's randomness comes from a generator seeded by its
// dot, band and number, so a particle is the same from frame to frame without stored state.

#include "visualisers/ShapeGraph.h"

#include "visualisers/GraphHelpers.h"
#include "visualisers/ShapeGraphTheme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace shapegraph;

namespace
{
    /** The 48-bit linear congruential generator of the graph's random-looking detail. */
    struct EchoRandom
    {
        // Only the low 48 bits are ever used.
        std::uint64_t state = 0;

        // A negative seed is reinterpreted as unsigned before masking, so it still maps to a valid
        // 48-bit state.
        void seed (std::int64_t s) { state = (std::uint64_t) s & ((1ULL << 48) - 1); }

        float next()
        {
            // Advances the state modulo 2^48, so equal seeds always give equal sequences.
            state = (state * 0x5DEECE66DULL + 0xBULL) & ((1ULL << 48) - 1);
            // Takes the top 32 of the 48 bits as a fraction in [0, 1). The clamp stops rounding to
            // float from reaching 1.0.
            return std::min ((float) ((double) (state >> 16) * 0x1.0p-32), 0.9999999f);
        }
    };

    // Same band numbering as the graph: 0 lows, 2 highs, anything else mids.
    const juce::Colour& bandColour (int band)
    {
        return band == 0 ? lowsColour : band == 2 ? highsColour : midsColour;
    }
}

ShapeGraph::EchoDensity ShapeGraph::echoDensity (float density)
{
    // Density is clamped to [0, 1]. A NaN density fails the test and counts as 0.
    const float d = density > 0.0f ? std::min (density, 1.0f) : 0.0f;
    // The echo count grows as d^1.3. For example, d = 0.5 gives 0.406 * 420, which rounds to 171.
    const int n = (int) std::lround (std::pow (d, 1.3f) * 420.0f);
    // Returns, in order, the count, a block size of 3, 2 or 1 px that shrinks as density rises, 3
    // / sqrt(n + 3) clamped to [0.1, 1] (about 0.227 for 171), and 0.9 + 0.4 d.
    return { n, d < 0.25f ? 3 : d < 0.55f ? 2 : 1, juce::jlimit (0.1f, 1.0f, 3.0f / std::sqrt ((float) n + 3.0f)), d * 0.4f + 0.9f };
}

bool ShapeGraph::splatGlow (std::vector<float>& grid, int gw, int gh, float x, float y, float weight,
                            float red, float green, float blue)
{
    // The negated test also rejects NaN positions.
    if (! (x >= 0.0f && y >= 0.0f))
        return false;

    const int ix = (int) x, iy = (int) y;

    // Both right and lower neighbours must exist, so a splat into the last column or row is
    // dropped and reported as false.
    if (ix + 1 >= gw || iy + 1 >= gh)
        return false;

    // The four bilinear shares add up to 1. For example, x = 2.25 at y = 0 gives 0.75 to cell 2
    // and 0.25 to cell 3.
    const float fx = x - (float) ix, fy = y - (float) iy;

    auto add = [&] (int cx, int cy, float share)
    {
        // A cell is four floats: weighted red, green and blue sums, then the total weight.
        float* cell = grid.data() + ((size_t) cy * (size_t) gw + (size_t) cx) * 4;
        const float w = share * weight;
        cell[0] += red * w;
        cell[1] += green * w;
        cell[2] += blue * w;
        cell[3] += w;
    };

    add (ix, iy, (1.0f - fx) * (1.0f - fy));
    add (ix + 1, iy, fx * (1.0f - fy));
    add (ix, iy + 1, (1.0f - fx) * fy);
    add (ix + 1, iy + 1, fx * fy);
    return true;
}

void ShapeGraph::boxBlur3 (const std::vector<float>& source, std::vector<float>& destination, int gw, int gh)
{
    // Border cells stay zero. A grid narrower or shorter than 3 cells comes out all zero.
    destination.assign (source.size(), 0.0f);

    for (int y = 1; y < gh - 1; ++y)
        for (int x = 1; x < gw - 1; ++x)
        {
            float* out = destination.data() + ((size_t) y * (size_t) gw + (size_t) x) * 4;

            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const float* in = source.data() + ((size_t) (y + dy) * (size_t) gw + (size_t) (x + dx)) * 4;

                    for (int c = 0; c < 4; ++c)
                        out[c] += in[c];
                }

            // Each inner cell becomes the mean of its 3x3 neighbourhood, channel by channel.
            for (int c = 0; c < 4; ++c)
                out[c] /= 9.0f;
        }
}

void ShapeGraph::drawGlow (juce::Image::BitmapData& layer, const PixelSnap& snap, juce::Rectangle<int> layerArea,
                           int k, juce::Point<float> origin, int gw, int gh)
{
    auto& grid = glowGrids[(size_t) k];
    boxBlur3 (grid, glowScratch, gw, gh);
    boxBlur3 (glowScratch, grid, gw, gh);
    std::swap (grid, glowScratch);

    // Every cell as a premultiplied colour: the weighted mean hue at an opacity capped at 0.7.
    glowCells.resize ((size_t) gw * (size_t) gh);
    std::vector<bool> rowLit ((size_t) gh, false);

    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x)
        {
            const float* cell = grid.data() + ((size_t) y * (size_t) gw + (size_t) x) * 4;
            const float w = cell[3];
            // Opacity is the total weight capped at 0.7. Scaling the colour sums by A / w gives
            // the mean hue premultiplied by A. For example, w = 1.4 gives f = 0.5.
            const float A = std::min (w, 0.7f);
            const float f = w > 0.0f ? A / w : 0.0f;
            auto channel = [f] (float sum) { return (juce::uint8) (int) std::min (f * sum * 255.0f, 255.0f); };

            auto& out = glowCells[(size_t) y * (size_t) gw + (size_t) x];
            out.setARGB ((juce::uint8) (int) (A * 255.0f), channel (cell[0]), channel (cell[1]), channel (cell[2]));

            // rowLit lets the device pass skip device rows whose two grid rows are both
            // transparent.
            if (out.getAlpha() > 0)
                rowLit[(size_t) y] = true;
        }

    // The grid stretched three times over the plot, sampled bilinearly at each device pixel's
    // centre. Each device column's two cells and weight are found once; each pair of grid rows
    // is mixed horizontally once for all the device rows between them. Colours are mixed as
    // two packed 16-bit lanes per word with 8-bit weights.
    const float s = snap.scale;
    const int width = layerArea.getWidth();
    columnCells.resize ((size_t) width);

    for (int px = 0; px < width; ++px)
    {
        // u is the device pixel's centre in grid cells, at 3 logical pixels per cell, minus 0.5 so
        // that cell centres are the sample points. For example, 4.5 px past the origin gives u =
        // 1, which is all cell 1.
        const float u = (((float) (layerArea.getX() + px) + 0.5f - snap.offsetX) / s - origin.x) / 3.0f - 0.5f;
        const int ix = (int) std::floor (u);
        auto& column = columnCells[(size_t) px];
        // ix = -1 and ix = gw - 1 still count as inside, so the edges fade against the clamped
        // neighbour cell.
        column.inside = ix >= -1 && ix < gw;
        column.x0 = juce::jlimit (0, gw - 1, ix);
        column.x1 = juce::jlimit (0, gw - 1, ix + 1);
        // The weight is fixed point with 256 as the whole.
        column.weight = (std::uint32_t) juce::jlimit (0, 256, (int) std::lround ((u - (float) ix) * 256.0f));
    }

    auto lerp = [] (std::uint32_t a, std::uint32_t b, std::uint32_t w)
    {
        // Each 32-bit word holds two 8-bit values in 16-bit lanes. 255 * 256 fits in a lane, so
        // the mix never carries into its neighbour, and the mask keeps both 8-bit results.
        return ((a * (256 - w) + b * w) >> 8) & 0x00ff00ffu;
    };

    mixedRows.resize ((size_t) width * 4);
    // -2 means no grid row pair has been mixed yet, since -1 is a valid iy.
    int mixedFor = -2;

    for (int py = 0; py < layerArea.getHeight(); ++py)
    {
        const float v = (((float) (layerArea.getY() + py) + 0.5f - snap.offsetY) / s - origin.y) / 3.0f - 0.5f;
        const int iy = (int) std::floor (v);

        if (iy < -1 || iy >= gh)
            continue;

        const int y0 = juce::jlimit (0, gh - 1, iy), y1 = juce::jlimit (0, gh - 1, iy + 1);

        if (! rowLit[(size_t) y0] && ! rowLit[(size_t) y1])
            continue;

        // The horizontal mix is redone only when the grid row pair changes. About 3 s device rows
        // share one pair.
        if (iy != mixedFor)
        {
            // Both grid rows mixed across every device column: even and odd bytes of each.
            mixedFor = iy;
            const auto* row0 = glowCells.data() + (size_t) y0 * (size_t) gw;
            const auto* row1 = glowCells.data() + (size_t) y1 * (size_t) gw;

            for (int px = 0; px < width; ++px)
            {
                const auto& column = columnCells[(size_t) px];
                auto* mixed = mixedRows.data() + (size_t) px * 4;
                const auto& a = row0[column.x0];
                const auto& b = row0[column.x1];
                const auto& c = row1[column.x0];
                const auto& d = row1[column.x1];

                if (! column.inside || (a.getAlpha() | b.getAlpha() | c.getAlpha() | d.getAlpha()) == 0)
                {
                    // Zeros give alpha 0, which the vertical pass skips.
                    mixed[0] = mixed[1] = mixed[2] = mixed[3] = 0;
                    continue;
                }

                mixed[0] = lerp (a.getEvenBytes(), b.getEvenBytes(), column.weight);
                mixed[1] = lerp (a.getOddBytes(), b.getOddBytes(), column.weight);
                mixed[2] = lerp (c.getEvenBytes(), d.getEvenBytes(), column.weight);
                mixed[3] = lerp (c.getOddBytes(), d.getOddBytes(), column.weight);
            }
        }

        const auto fy = (std::uint32_t) juce::jlimit (0, 256, (int) std::lround ((v - (float) iy) * 256.0f));
        auto* out = reinterpret_cast<juce::PixelARGB*> (layer.getLinePointer (py));

        for (int px = 0; px < width; ++px)
        {
            const auto* mixed = mixedRows.data() + (size_t) px * 4;
            // The odd lanes carry alpha in the upper lane and green in the lower. The even lanes
            // carry red and blue.
            const auto odd = lerp (mixed[1], mixed[3], fy);

            if ((odd >> 16) == 0)
                continue;

            const auto even = lerp (mixed[0], mixed[2], fy);
            // Blends the premultiplied, bilinearly mixed glow over whatever earlier bands left in
            // the layer.
            out[px].blend (juce::PixelARGB ((juce::uint8) (odd >> 16), (juce::uint8) (even >> 16), (juce::uint8) odd, (juce::uint8) even));
        }
    }
}

void ShapeGraph::drawEchoParticles (juce::Graphics& g, const Model& m)
{
    const auto& area = m.area;
    const int W = (int) std::ceil (area.getWidth());
    const int H = (int) std::ceil (area.getHeight());

    if (W <= 0 || H <= 0)
        return;

    // One grid cell covers 3 px, plus two spare cells so a splat near the right or bottom edge has
    // its neighbour. For example, W = 300 gives gw = 102.
    const int gw = W / 3 + 2, gh = H / 3 + 2;

    // 1. Empty grids and particle lists.
    for (size_t k = 0; k < 3; ++k)
    {
        glowGrids[k].assign ((size_t) gw * (size_t) gh * 4, 0.0f);
        crispParticles[k].clear();
    }

    // 2. What the density sets.
    const auto density = echoDensity (shape.density);
    const int n = density.echoCount;
    const int size = density.particleSize;
    const float base = density.brightness;
    const float glowGain = density.glowGain;

    float colours[3][3];

    for (int k = 0; k < 3; ++k)
    {
        const auto& c = bandColour (k);
        colours[k][0] = c.getFloatRed();
        colours[k][1] = c.getFloatGreen();
        colours[k][2] = c.getFloatBlue();
    }

    // 3. Dot values smoothed over seven neighbours.
    const int dotCount = (int) levelDots.size();
    std::vector<float> smoothed ((size_t) dotCount);

    for (int i = 0; i < dotCount; ++i)
    {
        // The window is clipped at both ends and divided by the number of dots it really holds.
        // For example, dot 0 averages dots 0 to 3.
        const int from = std::max (i - 3, 0), to = std::min (i + 3, dotCount - 1);
        float sum = 0.0f;

        for (int j = from; j <= to; ++j)
            sum += levelDots[(size_t) j].value;

        smoothed[(size_t) i] = sum / (float) (to - from + 1);
    }

    // 4. The echoes alive now.
    const float pd = shape.predelayMs / 1000.0f;
    // Indexed by band number, 0 lows, 1 mids and 2 highs, matching bandColour.
    const float decays[3] = { shape.lowsDecay, shape.decay, shape.highsDecay };
    std::array<bool, 3> hasGlow {};
    EchoRandom random;

    for (int i = 0; i < dotCount; ++i)
    {
        const auto& dot = levelDots[(size_t) i];
        const float age = (float) (lastUpdateTime - dot.time);

        // Only dots past the pre-delay and still inside the plotted span set off echoes.
        if (! (pd < age && age < m.span))
            continue;

        // The seed comes only from the dot's time in milliseconds, so a dot gets the same seed on
        // every frame.
        const std::int64_t seed = (std::int64_t) std::llround (dot.time * 1000.0) * 1009;

        for (const int k : { 0, 2, 1 })
        {
            // The band's length is split into n + 3 echo slots. For example, a decay of 2 s, no
            // attack, 0.1 s build-up and n = 171 give about 12 ms.
            const float interval = (std::max (decays[k], 0.05f) + shape.attackSeconds + shape.buildUpSeconds) / (float) (n + 3);
            const float rel = age - pd;
            // Only slots that started within the last 0.9 s can be alive, because life is at most
            // 0.9 s. j1 is capped at the last slot, n + 2.
            const int j0 = std::max ((int) std::floor ((rel - 0.9f) / interval), 0);
            const int j1 = std::min ((int) std::floor (rel / interval), n + 2);

            if (j0 > j1)
                continue;

            const float L = bandLevelAt (m, k, age);

            if (! (L > 0.01f))
                continue;

            // stride thins each band's run to at most about 48 echoes, and the glow weight is
            // multiplied by stride to keep the total. For example, 100 slots give a stride of 3.
            const int stride = (j1 - j0) / 48 + 1;
            const float bright = (smoothed[(size_t) i] * 0.65f + 0.35f) * base * std::min (2.0f * L, 1.0f);
            // The first slot is offset by the seed modulo stride, made non-negative, so the same
            // subset is kept from frame to frame.
            const int first = j0 + (int) (((seed % stride) + stride) % stride);

            for (int j = first; j <= j1; j += stride)
            {
                // Each echo reseeds from its slot, its dot's seed and its band, so its six draws
                // repeat exactly on every frame.
                random.seed ((std::int64_t) j + seed + 7919 * (std::int64_t) k);
                const float u1 = random.next();
                const float te = ((float) j + u1) * interval + pd;
                const float u2 = random.next();
                // Each echo lives between 0.5 s and 0.9 s.
                const float life = u2 * 0.39999998f + 0.5f;

                if (! (te <= age && age <= te + life))
                    continue;

                const float u3 = random.next();
                const float u4 = random.next();
                // c lies in (0, 1] and leans toward 1, because it is the cube root of a uniform
                // draw. 1 - c is how far below its band's level the echo starts.
                const float c = std::cbrt (1.0f - u4);
                const float u5 = random.next();
                const float u6 = random.next();
                // The product of two draws leans toward small values, so most echoes trail the
                // dot's time by much less than the 0.15 s maximum.
                const float tj = age - 0.15f * u5 * u6;
                const float x = m.xForTime (tj) - area.getX();

                const float p = (age - te) / life;
                // The echo sinks quadratically over its life and is dropped once q reaches 1.
                const float q = 0.3f * p * p + (1.0f - c);

                if (q >= 1.0f)
                    continue;

                const float e = 1.0f - q;
                const float fadeIn = std::min (p / 0.15f, 1.0f);
                const float fadeOut = std::min ((1.0f - p) / 0.3f, 1.0f);
                // Intensity is e^1.5 times brightness, faded in over the first 15% of life and out
                // over the last 30%.
                const float intensity = e * bright * std::sqrt (e) * fadeIn * fadeOut;

                // Horizontal spread widens with progress and with a lower start. u3 scatters the
                // echo on either side of x.
                const float xs = (p * 36.0f + 3.0f + (1.0f - c) * 16.0f) * (u3 - 0.5f) + x;
                // The height is e * L of the plot, measured from the bottom, plus a 1.5 px drop.
                const float ys = (1.0f - e * L) * area.getHeight() + 1.5f;

                // Positions are divided by 3 to give grid cells. A splat that falls off the grid
                // does not mark the band as glowing.
                if (splatGlow (glowGrids[(size_t) k], gw, gh, xs / 3.0f, ys / 3.0f, intensity * glowGain * (float) stride,
                               colours[k][0], colours[k][1], colours[k][2]))
                    hasGlow[(size_t) k] = true;

                // The crisp particle: a size x size block of the plot, clipped to it.
                const int left = (int) xs - size / 2, top = (int) ys - size / 2;

                // Blocks wholly outside the plot are dropped. Partly visible ones are clipped when
                // drawn.
                if (left + size <= 0 || left >= W || top + size <= 0 || top >= H)
                    continue;

                // Alpha is 1.3 times the intensity, capped at full and stored in 8 bits.
                const int a = juce::jlimit (0, 255, (int) (std::min (intensity * 1.3f, 1.0f) * 255.0f));
                crispParticles[(size_t) k].push_back ({ left, top, (juce::uint8) a });
            }
        }
    }

    // Returns before touching the layer when nothing is lit.
    if (! hasGlow[0] && ! hasGlow[1] && ! hasGlow[2]
        && crispParticles[0].empty() && crispParticles[1].empty() && crispParticles[2].empty())
        return;

    // 5. One layer in device pixels over the plot: per band its glow, then its particles, the
    // longest-lived band first so the shorter-lived ones lie on top.
    const auto snap = getPixelSnap (*this, g);
    const float s = snap.scale;
    const auto R = snapRectToPixels (snap, area);

    if (particleLayer.isValid() && particleLayer.getWidth() == R.getWidth() && particleLayer.getHeight() == R.getHeight())
        particleLayer.clear (particleLayer.getBounds());
    else
        particleLayer = juce::Image (juce::Image::ARGB, R.getWidth(), R.getHeight(), true, juce::SoftwareImageType());

    int order[3] = { 0, 1, 2 };
    // Longest decay first. The stable sort keeps bands with equal decays in the order 0, 1, 2.
    std::stable_sort (std::begin (order), std::end (order), [&decays] (int a, int b) { return decays[a] > decays[b]; });

    {
        juce::Image::BitmapData layer (particleLayer, juce::Image::BitmapData::readWrite);
        // Crisp blocks are placed from the plot origin truncated to whole pixels, matching the
        // truncation of xs and ys into block corners.
        const auto plotOrigin = juce::Point<float> ((float) (int) area.getX(), (float) (int) area.getY());

        for (const int k : order)
        {
            if (hasGlow[(size_t) k])
                drawGlow (layer, snap, R, k, area.getPosition(), gw, gh);

            if (crispParticles[(size_t) k].empty())
                continue;

            const auto& c = bandColour (k);
            // Moves a channel about 47% of the way to white. For example, 0 becomes 120.
            auto towardsWhite = [] (juce::uint8 v) { return (juce::uint8) (int) (255.0f - (255.0f - (float) v) * 0.5263158f); };
            const juce::PixelARGB colour (255, towardsWhite (c.getRed()), towardsWhite (c.getGreen()), towardsWhite (c.getBlue()));

            // Converts a logical coordinate to a rounded device pixel relative to the layer's
            // start.
            auto toDevice = [&] (float v, float offset, int layerStart) { return (int) std::lround (v * s + offset) - layerStart; };

            for (const auto& particle : crispParticles[(size_t) k])
            {
                // A block is clipped first to the plot in logical pixels and then to the layer in
                // device pixels.
                const int cx0 = std::max (particle.x, 0), cx1 = std::min (particle.x + size, W);
                const int cy0 = std::max (particle.y, 0), cy1 = std::min (particle.y + size, H);
                const int x0 = std::max (toDevice (plotOrigin.x + (float) cx0, snap.offsetX, R.getX()), 0);
                const int x1 = std::min (toDevice (plotOrigin.x + (float) cx1, snap.offsetX, R.getX()), R.getWidth());
                const int y0 = std::max (toDevice (plotOrigin.y + (float) cy0, snap.offsetY, R.getY()), 0);
                const int y1 = std::min (toDevice (plotOrigin.y + (float) cy1, snap.offsetY, R.getY()), R.getHeight());

                auto source = colour;
                source.setAlpha (particle.alpha);
                // blend takes a premultiplied source, so the alpha is set first and then
                // premultiplied.
                source.premultiply();

                for (int py = y0; py < y1; ++py)
                {
                    auto* line = reinterpret_cast<juce::PixelARGB*> (layer.getLinePointer (py));

                    for (int px = x0; px < x1; ++px)
                        line[px].blend (source);
                }
            }
        }
    }

    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    // Same mapping as the riding dots: the layer at 1/s with the snap offset removed.
    g.drawImageTransformed (particleLayer, juce::AffineTransform::scale (1.0f / s)
                                               .translated (((float) R.getX() - snap.offsetX) / s, ((float) R.getY() - snap.offsetY) / s));
}
