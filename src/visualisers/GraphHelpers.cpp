/*
 * Shared drawing and ring-reading pieces for the live graphs. drawScopeFrameLater is a scope guard
 * whose destructor paints the inset well, either straight into the Graphics or through a
 * GraphLayerCache keyed on the frame and radius. The ring readers copy atomics into plain arrays
 * and reconcile a write index with a separately stored counter by arithmetic modulo the ring mask.
 * The text, dash and level-area routines build their glyph runs or paths afresh on each call and
 * draw them into the given Graphics, so nothing carries over between calls.
 */
#include "GraphHelpers.h"

#include "visualisers/DuckingGraph.h"

#include <algorithm>
#include <cmath>

drawScopeFrameLater::drawScopeFrameLater (juce::Graphics& graphics, juce::Rectangle<float> frameArea,
                                          float radius) noexcept
    : g (graphics), frame (frameArea), cornerRadius (radius)
{
}

drawScopeFrameLater::drawScopeFrameLater (juce::Graphics& graphics, juce::Rectangle<float> frameArea, float radius,
                                          const juce::Component& owner, GraphLayerCache& layerCache) noexcept
    : g (graphics), frame (frameArea), cornerRadius (radius), graph (&owner), cache (&layerCache)
{
}

drawScopeFrameLater::~drawScopeFrameLater()
{
    // With the three-argument constructor no cache is attached, and the well is painted directly
    // on every paint.
    if (graph == nullptr || cache == nullptr)
    {
        drawInsetWell (g, frame, cornerRadius);
        return;
    }

    // The key hashes only the frame rectangle and the radius, so the cached image is repainted
    // when either changes or when the cache's own size, scale or offset checks fail; capturing
    // this works because draw calls the lambda before it returns.
    cache->draw (g, *graph, LayerKey().add (frame).add (cornerRadius).hash,
                 [this] (juce::Graphics& layer) { drawInsetWell (layer, frame, cornerRadius); });
}

//==============================================================================
bool isUsableSampleRate (double sampleRate) noexcept
{
    // Example: 44100 passes, while 0, 500 and 2e6 fail, and so do NaN and infinity.
    return std::isfinite (sampleRate) && sampleRate >= 1000.0 && sampleRate <= 1.0e6;
}

std::int64_t counterAtWriteIndex (std::int64_t counter, std::int32_t writeIndex, std::int32_t mask) noexcept
{
    // The result is congruent to writeIndex modulo mask + 1 and lies 0..mask ahead of counter.
    // Example with mask 4095: counter 10000 sits in slot 1808; writeIndex 1900 gives 10000 + 92 =
    // 10092.
    const auto slotOfCounter = (std::int32_t) (counter & (std::int64_t) mask);
    return counter + (std::int64_t) ((writeIndex - slotOfCounter) & mask);
}

void copyScopeRing4096 (const WetMidRing& ring, float* out) noexcept
{
    // The build fails if the ring size changes, since callers size their buffers for 4096 samples.
    static_assert (WetMidRing::size == 4096);
    copyScopeRing (ring, out);
}

std::int32_t copyLatestLevelRecords (const DuckingHistory& history, LevelRecord* out, int n) noexcept
{
    // The index is loaded before the counter, which is why the counter can only be ahead of it.
    const std::int32_t w = history.writeIndex.load (std::memory_order_acquire);
    const std::int32_t c = history.recordCount.load (std::memory_order_acquire);

    if (n > 0 && n <= DuckingHistory::size)
        for (int i = 0; i < n; ++i)
            out[i] = history.records[(w - n + i) & DuckingHistory::mask].load();

    // The writer moves the counter with every record and stores the index after the block, so
    // the counter can be ahead of the index: step it back to the index's record.
    const auto c32 = (std::uint32_t) c;
    // Example with mask 2047: c = 5000, w = 900; 5000 & 2047 = 904, so behind = (5000 - 900) &
    // 2047 = 4 and the result 4996 lies in slot 900.
    const auto behind = (c32 - (std::uint32_t) w) & (std::uint32_t) DuckingHistory::mask;
    return (std::int32_t) (c32 - behind);
}

void fillSpectrumBands (float* bands, float value) noexcept
{
    // Exactly 60 floats are written, so bands must have room for at least 60.
    std::fill (bands, bands + 60, value);
}

std::vector<float> makeHannWindow (int size)
{
    if (size <= 0)
        return {};

    // One point is handled apart because size - 1 would be a zero divisor.
    if (size == 1)
        return { 1.0f };

    // Dividing by size - 1 puts the last point at 0 as well; for size 5 the window is 0, 0.5, 1,
    // 0.5, 0.
    std::vector<float> w ((size_t) size);

    for (int i = 0; i < size; ++i)
        w[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (size - 1)));

    return w;
}

juce::Rectangle<int> snapRectToPixels (const PixelSnap& snap, juce::Rectangle<float> r) noexcept
{
    const float s = snap.scale;
    // The 0.001 nudges keep an edge that lies on a pixel boundary from taking an extra pixel
    // through float error: scale 2, x 10 gives floor (20.001) = 20, and right 30 gives ceil
    // (59.999) = 60.
    const int left = (int) std::floor (r.getX() * s + snap.offsetX + 0.001f);
    const int top = (int) std::floor (r.getY() * s + snap.offsetY + 0.001f);
    const int right = (int) std::ceil (r.getRight() * s + snap.offsetX - 0.001f);
    const int bottom = (int) std::ceil (r.getBottom() * s + snap.offsetY - 0.001f);
    return { left, top, juce::jmax (right - left, 1), juce::jmax (bottom - top, 1) };
}

float measureTextWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // Passing true counts whitespace, so trailing spaces add to the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

void drawTabularText (juce::Graphics& g, const juce::Font& font, const juce::String& text,
                      float& x, juce::Rectangle<float> row, float cellWidth)
{
    g.setFont (font);

    auto drawRun = [&] (const juce::String& run)
    {
        const float w = measureTextWidth (font, run);
        // The box is 4 px wider than the run, while x advances by the measured width alone, so the
        // slack never shifts what follows.
        g.drawText (run, juce::Rectangle<float> (x, row.getY(), w + 4.0f, row.getHeight()),
                    juce::Justification::centredLeft, false);
        x += w;
    };

    juce::String run;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        // Other characters collect in run; a digit first flushes the run so order is kept. "-12.5
        // dB" draws "-", cells for 1 and 2, ".", a cell for 5, then " dB".
        if (! juce::CharacterFunctions::isDigit (c))
        {
            run += juce::String::charToString (c);
            continue;
        }

        if (run.isNotEmpty())
        {
            drawRun (run);
            run.clear();
        }

        g.drawText (juce::String::charToString (c), juce::Rectangle<float> (x, row.getY(), cellWidth, row.getHeight()),
                    juce::Justification::centred, false);
        x += cellWidth;
    }

    if (run.isNotEmpty())
        drawRun (run);
}

void drawDashedSegment (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to,
                        float dashLength, float thickness)
{
    // Leaving early skips building the dash path when nothing can show.
    if (g.isClipEmpty())
        return;

    juce::Path segment, dashes;
    segment.startNewSubPath (from);
    segment.lineTo (to);

    const float pattern[] = { dashLength, dashLength };
    // A pattern of two entries alternates a dash and a gap, both dashLength long.
    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashes, segment, pattern, 2);
    g.fillPath (dashes);
}

//==============================================================================
float levelAreaX (const LevelAreaContext& context, int i) noexcept
{
    // Computed in double because base and origin are 64-bit record positions that float would
    // round; only the difference is narrowed. Example: base 1000, i 5, step 2, origin 1900 gives
    // 110.
    return (float) ((double) (context.base + i) * context.step - (double) context.origin);
}

void buildLevelArea (juce::Graphics& g, const LevelAreaContext& context, LevelTrace trace,
                     juce::Colour colour, float fillAlpha, float strokeAlpha)
{
    // An empty or reversed range (end <= first) draws nothing.
    if (context.records == nullptr || context.end <= context.first || g.getClipBounds().isEmpty())
        return;

    const auto valueOf = [trace] (const LevelRecord& r) { return trace == LevelTrace::dryPeak ? r.dryPeak : r.wetPeak; };

    juce::Path outline;

    for (int i = context.first; i < context.end; ++i)
    {
        const float x = levelAreaX (context, i);
        // A unit value of 1 lands at top and 0 at top + height.
        const float y = context.top + (1.0f - duckGainToUnit (valueOf (context.records[i]))) * context.height;

        if (i == context.first)
            outline.startNewSubPath (x, y);
        else
            outline.lineTo (x, y);
    }

    // The area is a copy closed down to bottom under the last and first records; the outline stays
    // open, so its stroke does not trace the bottom edge.
    juce::Path area (outline);
    area.lineTo (levelAreaX (context, context.end - 1), context.bottom);
    area.lineTo (levelAreaX (context, context.first), context.bottom);
    area.closeSubPath();

    const auto alphaByte = [] (float alpha)
    {
        // Clamping keeps an alpha outside 0..1 from wrapping the byte.
        return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (alpha * 255.0f));
    };

    g.setColour (colour.withAlpha (alphaByte (fillAlpha)));
    g.fillPath (area);

    g.setColour (colour.withAlpha (alphaByte (strokeAlpha)));
    g.strokePath (outline, juce::PathStrokeType (1.2f * context.strokeScale, juce::PathStrokeType::mitered,
                                                 juce::PathStrokeType::butt));
}
