// The history graph's drawing: the last 800 ducking records as traces in an image at device
// resolution that scrolls by whole device pixels and is extended only by the new records, the
// depth line, the captions and legend, and the draggable threshold line.

#include "DuckingGraph.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/PaintHelpers.h"
#include "processor/PluginProcessor.h"
#include "visualisers/GraphHelpers.h"

#include <cmath>
#include <cstring>

namespace
{
    using studio::Palette::textMuted;

    /** Where the image is, in device pixels, for the current history and plot. */
    struct HistoryLayout
    {
        // n records span the plot's width in device pixels. Example: s 2, plot width 300, n 800
        // gives pxPerRecord 600/799 ≈ 0.751 and width 602. At endCount 1000 the scroll position is
        // floor(750.94 − 600 − 0.751) = 150. firstAbs 200 puts record 0 at x ≈ 0.19 and record 799
        // at x ≈ 600.19.
        HistoryLayout (std::uint32_t endCount, int n, float s, juce::Rectangle<float> plot, float H)
            : scale (s),
              pxPerRecord ((double) s * (double) plot.getWidth() / (double) (n - 1)),
              width ((int) std::ceil (s * plot.getWidth()) + 2),
              height ((int) std::ceil (s * H)),
              scrollPosition ((std::int64_t) std::floor ((double) endCount * pxPerRecord
                                                         - std::ceil ((double) s * (double) plot.getWidth()) - pxPerRecord)),
              firstAbs ((std::int64_t) endCount - n),
              top (8.0f * s),
              plotHeight (plot.getHeight() * s)
        {
        }

        float x (int i, std::int64_t origin) const noexcept
        {
            // A record's x depends only on its absolute index, so the same record lands on the
            // same spot whatever the origin, less the whole pixels scrolled since.
            return (float) ((double) (firstAbs + i) * pxPerRecord - (double) origin);
        }

        // A gain of 1 maps to the plot's top, 8 px scaled, and −48 dB or less to its bottom.
        float y (float gain) const noexcept { return top + (1.0f - duckGainToUnit (gain)) * plotHeight; }

        float scale;
        double pxPerRecord;
        int width, height;
        std::int64_t scrollPosition;
        std::int64_t firstAbs;
        float top, plotHeight;
    };

    /** The non-negative remainder. */
    std::int64_t wrap (std::int64_t k, std::int64_t n) noexcept
    {
        // C++'s % keeps the dividend's sign, so this shifts negative results up: wrap(−3, 800) =
        // 797.
        const auto r = k % n;
        return r < 0 ? r + n : r;
    }
}

//==============================================================================
void DuckingGraph::drawHistoryView (juce::Graphics& g)
{
    const float H = (float) getHeight();
    const auto plot = plotArea ((float) getWidth(), H);
    // The traces count as on only while ducking is switched on and has a depth above 0.005.
    const bool on = processor.rawValue (rawParam::duckon) > 0.5f && processor.rawValue (rawParam::ducking) > 0.005f;

    // The gain that full ducking brings the wet signal to.
    if (on)
    {
        // The depth line sits at gain 1 − ducking. Example: ducking 0.5 gives gain 0.5, about −6
        // dB, which is unit 0.875, so the line is an eighth of the way down the plot.
        const float yd = plot.getBottom() - duckGainToUnit (1.0f - processor.rawValue (rawParam::ducking)) * plot.getHeight();
        g.setColour (textMuted.withAlpha (0.5f));
        drawDashedSegment (g, { 10.0f, yd }, { 10.0f + plot.getWidth(), yd }, 3.0f, 1.0f);
    }

    drawCaptions (g, plot, on);

    // Two records are needed because the spacing divides by n − 1.
    if (history.size() >= 2)
    {
        // The image is never coarser than a logical pixel.
        const float s = juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
        updateHistoryImage (s, plot, on);
        drawHistoryImage (g, plot, s, (double) s * (double) plot.getWidth() / (double) (history.size() - 1));
    }

    drawThresholdLine (g, plot);
}

juce::String DuckingGraph::historyNote() const
{
    // A silent side chain is reported first, ahead of the level mode's threshold note.
    const int trigger = processor.getDuckKeyMode();

    if (trigger == QuarnaAudioProcessor::duckKeySidechain
        && processor.sideChainSilentSamples.load() >= processor.sideChainSilenceLimit.load())
        return "NO SIDECHAIN SIGNAL";

    if (processor.isDuckLevelMode())
        return "LINE = THRESHOLD";

    return trigger == QuarnaAudioProcessor::duckKeyInput ? "SHADED = INPUT"
         : trigger == QuarnaAudioProcessor::duckKeySidechain ? "SHADED = SIDECHAIN"
                                                             : "SHADED = BEATS";
}

void DuckingGraph::drawCaptions (juce::Graphics& g, juce::Rectangle<float> plot, bool on)
{
    const auto font = makeUiFont (9.0f, true, 1.0f);
    g.setFont (font);

    const float Wp = plot.getWidth(), Hp = plot.getHeight();
    // The row starts at the plot's bottom (8 + Hp) plus 1 px.
    const juce::Rectangle<float> row (10.0f, Hp + 9.0f, Wp, 12.0f);

    g.setColour (textMuted);
    g.drawText (juce::String (4) + " S AGO", row, juce::Justification::centredLeft, false);
    g.drawText ("NOW", row, juce::Justification::centredRight, false);

    const auto note = historyNote();

    struct Entry
    {
        juce::String text;
        juce::Colour colour;
        float width;
        bool swatch;
    };

    Entry entries[] = { { "DRY", studio::Palette::reach, 0.0f, false },
                        { "WET", studio::Palette::cyan, 0.0f, false },
                        { "DUCKING", on ? studio::Palette::coral : textMuted, 0.0f, false },
                        { note, textMuted, 0.0f, false } };

    // The total starts at −14 to take back the gap after the last entry. Only entries not drawn in
    // textMuted get an 11 px swatch, so the note never gets one, and "DUCKING" has none while the
    // traces are off.
    float total = -14.0f;

    for (auto& entry : entries)
    {
        entry.width = measureTextWidth (font, entry.text);
        entry.swatch = entry.colour != textMuted;
        total += entry.width + 14.0f + (entry.swatch ? 11.0f : 0.0f);
    }

    // Centred under the plot; on a narrow graph it may overlap the two captions.
    float x = 10.0f + Wp / 2.0f - total / 2.0f;

    for (const auto& entry : entries)
    {
        g.setColour (entry.colour);

        if (entry.swatch)
        {
            // The 7 px square starts 2.5 px below the row's top, and the text starts 4 px after
            // it.
            g.fillRect (juce::Rectangle<float> (x, Hp + 11.5f, 7.0f, 7.0f));
            x += 11.0f;
        }

        g.drawText (entry.text, juce::Rectangle<float> (x, Hp + 9.0f, entry.width + 2.0f, 12.0f),
                    juce::Justification::centredLeft, false);
        x += entry.width + 14.0f;
    }
}

//==============================================================================
void DuckingGraph::updateHistoryImage (float s, juce::Rectangle<float> plot, bool on)
{
    const int n = (int) history.size();
    const HistoryLayout layout (historyEndCount, n, s, plot, (float) getHeight());

    // A graph with no height keeps no image.
    if (layout.height < 1)
    {
        historyImage.image = {};
        return;
    }

    auto& cache = historyImage;
    // The subtraction is unsigned, so the count of new records stays correct across the counter's
    // wrap.
    const std::uint32_t arrived = historyEndCount - cache.endCountDrawn;

    // A change of size, scale or on-state, a gap of n or more new records, or a scroll position
    // behind the image's origin forces a full rebuild.
    const bool reuse = cache.image.isValid()
                    && cache.image.getWidth() == layout.width && cache.image.getHeight() == layout.height
                    && juce::approximatelyEqual (cache.scale, s) && juce::approximatelyEqual (cache.plotTop, 8.0f)
                    && cache.on == on
                    && arrived < (std::uint32_t) n
                    && layout.scrollPosition >= cache.scrollOrigin;

    if (! reuse)
    {
        // A new, cleared image is drawn whole from record 0, with no columns to clear.
        cache.image = juce::Image (juce::Image::ARGB, layout.width, layout.height, true, juce::NativeImageType());
        cache.scale = s;
        cache.on = on;
        cache.plotTop = 8.0f;
        cache.scrollOrigin = layout.scrollPosition;
        cache.endCountDrawn = historyEndCount;
        ++historyImageBuilds;
        drawHistoryRecords (0, s, plot, on, -1);
        return;
    }

    // Scrolls left by the whole pixels the window moved. scrollHistoryImage ignores a move of zero
    // or less.
    if (arrived != 0 || layout.scrollPosition != cache.scrollOrigin)
    {
        scrollHistoryImage ((int) (layout.scrollPosition - cache.scrollOrigin));
        cache.scrollOrigin = layout.scrollPosition;
    }

    if (arrived == 0)
        return;

    // From the record before the first new one, so that the traces join; then back far enough
    // that every record whose drawing reaches into the cleared columns is drawn again.
    int start = juce::jlimit (0, n - 1, n - (int) arrived - 1);
    const int clearX = (int) juce::jmax (std::floor (layout.x (start, cache.scrollOrigin) - 3.0f * s), 0.0f);

    while (start > 0 && layout.x (start, cache.scrollOrigin) > (float) clearX - 6.0f * s)
        --start;

    cache.endCountDrawn = historyEndCount;
    drawHistoryRecords (start, s, plot, on, clearX);
}

void DuckingGraph::scrollHistoryImage (int dx)
{
    // Each row moves left by dx pixels and its right dx pixels are zeroed. A move of the whole
    // width or more clears the row.
    if (dx <= 0 || ! historyImage.image.isValid())
        return;

    auto& image = historyImage.image;
    const int width = image.getWidth();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        auto* row = pixels.getLinePointer (y);

        if (dx < width)
        {
            std::memmove (row, row + (size_t) dx * (size_t) pixels.pixelStride, (size_t) (width - dx) * (size_t) pixels.pixelStride);
            std::memset (row + (size_t) (width - dx) * (size_t) pixels.pixelStride, 0, (size_t) dx * (size_t) pixels.pixelStride);
        }
        else
        {
            std::memset (row, 0, (size_t) width * (size_t) pixels.pixelStride);
        }
    }
}

void DuckingGraph::drawHistoryRecords (int start, float s, juce::Rectangle<float> plot, bool on, int clearX)
{
    auto& cache = historyImage;
    const int n = (int) history.size();
    const HistoryLayout layout (historyEndCount, n, s, plot, (float) getHeight());
    const auto origin = cache.scrollOrigin;
    const float c = (float) layout.pxPerRecord;

    // A partial redraw first clears the columns it draws again.
    if (clearX >= 0)
    {
        const juce::Image::BitmapData pixels (cache.image, juce::Image::BitmapData::readWrite);

        // The columns from clearX to the right edge are zeroed and drawing is then clipped to
        // them, so the pixels left of clearX keep what earlier passes drew.
        if (clearX < layout.width)
            for (int y = 0; y < layout.height; ++y)
                std::memset (pixels.getPixelPointer (clearX, y), 0, (size_t) (layout.width - clearX) * (size_t) pixels.pixelStride);
    }

    juce::Graphics g (cache.image);

    if (clearX >= 0)
        g.reduceClipRegion (clearX, 0, layout.width - clearX, layout.height);

    // The key's activity: a faint band over the whole height, full at a key peak of 0.25.
    for (int i = start; i < n; ++i)
    {
        // A key peak of 0.25 gives full strength. Negative or NaN peaks fail the first test, and
        // bands weaker than 0.01 are skipped. Each band is c + s/2 wide, centred on its record, so
        // neighbouring bands leave no gap between them.
        const float k = 4.0f * history[(size_t) i].keyPeak;

        if (! (k >= 0.0f) || ! (juce::jmin (1.0f, k) > 0.01f))
            continue;

        g.setColour (juce::Colours::white.withAlpha (0.08f * juce::jmin (1.0f, k)));
        g.fillRect (juce::Rectangle<float> (layout.x (i, origin) - c / 2.0f, s, c + s / 2.0f, (float) layout.height - 2.0f * s));
    }

    // The level areas get the same first record, spacing and origin as the gain trace, so all
    // traces line up. Wet is drawn after dry, over it.
    LevelAreaContext area;
    area.records = history.data();
    area.first = start;
    area.end = n;
    area.base = layout.firstAbs;
    area.origin = origin;
    area.step = layout.pxPerRecord;
    area.top = layout.top;
    area.height = layout.plotHeight;
    area.bottom = layout.top + layout.plotHeight;
    area.strokeScale = s;

    buildLevelArea (g, area, LevelTrace::dryPeak, studio::Palette::reach, 0.12f, 0.4f);
    buildLevelArea (g, area, LevelTrace::wetPeak, studio::Palette::cyan, 0.28f, 0.9f);

    // The gain: each hop's whole excursion as a short ramp, joined hop to hop; the carry ring
    // lets a partial redraw go on from where the record before ended.
    gainCarry.resize ((size_t) n);
    // A partial redraw continues from the end value stored for the record before start. A full
    // draw starts at the first record's highest gain.
    float prev = start > 0 ? gainCarry[(size_t) wrap (start - 1 + layout.firstAbs, n)] : history[0].maxDuckGain;
    juce::Path gain;

    for (int i = start; i < n; ++i)
    {
        const auto& r = history[(size_t) i];
        // The gain counts as having risen when its maximum is above the previous end and its
        // minimum is not below it (within 1e-6). The ramp then climbs from min to max, otherwise
        // it falls from max to min. Each ramp spans 0.9 of a record's width, and the line to the
        // next one joins them.
        const bool rose = r.maxDuckGain > prev && r.minDuckGain >= prev - 0.000001f;
        const float from = rose ? r.minDuckGain : r.maxDuckGain;
        const float to = rose ? r.maxDuckGain : r.minDuckGain;
        const float x = layout.x (i, origin);
        const juce::Point<float> first (x - 0.45f * c, layout.y (from));

        if (i == start)
            gain.startNewSubPath (first);
        else
            gain.lineTo (first);

        gain.lineTo (x + 0.45f * c, layout.y (to));
        prev = to;
        // The carry is kept by absolute index mod n, so it survives scrolling: with n 800,
        // absolute record 1003 is always kept at 203.
        gainCarry[(size_t) wrap (i + layout.firstAbs, n)] = to;
    }

    g.setColour (on ? studio::Palette::coral : textMuted);
    // The stroke scales with the device scale, so it stays 1.6 logical px wide.
    g.strokePath (gain, juce::PathStrokeType (1.6f * s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void DuckingGraph::drawHistoryImage (juce::Graphics& g, juce::Rectangle<float> plot, float s, double pxPerRecord)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const juce::Graphics::ScopedSaveState saved (g);

    // The outermost pixel ring stays as the panel drew it.
    g.reduceClipRegion (1, 1, juce::jmax (0, juce::roundToInt (W - 2.0f)), juce::jmax (0, juce::roundToInt (H - 2.0f)));
    g.setOpacity (1.0f);

    const auto snap = getPixelSnap (*this, g);
    const auto snapX = [&snap] (float v) { return (std::round (snap.scale * v + snap.offsetX) - snap.offsetX) / snap.scale; };
    const auto snapY = [&snap] (float v) { return (std::round (snap.scale * v + snap.offsetY) - snap.offsetY) / snap.scale; };

    // Only the part right of the plot's left edge shows.
    const float leftX = snapX (10.0f);
    juce::Path visible;
    visible.addRectangle (leftX, 0.0f, W - leftX, H);
    g.reduceClipRegion (visible);

    // The shift puts the newest record at the plot's right edge. Example from above: (150 −
    // 999·0.751 + 600)/2 ≈ −0.095, so the image's x 600.19 lands at 300.095 − 0.095 = 300, the
    // plot's width.
    const auto offset = (float) (((double) historyImage.scrollOrigin - ((double) historyEndCount - 1.0) * pxPerRecord
                                  + (double) plot.getWidth() * (double) s) / (double) s);

    if (historyImage.image.isValid() && ! g.isClipEmpty())
        g.drawImageTransformed (historyImage.image,
                                juce::AffineTransform::scale (1.0f / s).translated (snapX (10.0f + offset), snapY (0.0f)));
}

void DuckingGraph::drawThresholdLine (juce::Graphics& g, juce::Rectangle<float> plot)
{
    if (! processor.isDuckLevelMode())
        return;

    const float threshold = processor.rawValue (rawParam::duckthresh);
    // Rounding and then adding half a pixel centres the dashed line on a pixel row.
    const float y = std::round (thresholdLineY()) + 0.5f;
    const bool active = hovering || dragging;
    const float Wp = plot.getWidth();

    const auto bright = studio::Palette::text;
    g.setColour (active ? bright : bright.withAlpha (0.8f));
    drawDashedSegment (g, { 10.0f, y }, { 10.0f + Wp, y }, 4.0f, active ? 1.5f : 1.0f);

    // The value in a pill centred on the plot and on the line; halves go to the even neighbour.
    const auto font = makeUiFont (9.0f, true, 1.0f);
    const auto label = levelLabel (threshold);
    // The pill is 18 px wider than the text and 16 px tall. A corner radius of 8 makes its ends
    // fully round.
    const float tw = measureTextWidth (font, label) + 18.0f;
    const juce::Rectangle<float> pill (10.0f + Wp / 2.0f - tw / 2.0f, y - 8.0f, tw, 16.0f);

    g.setColour (studio::Palette::well);
    g.fillRoundedRectangle (pill, 8.0f);

    g.setColour (processor.rawValue (rawParam::duckon) > 0.5f ? studio::Palette::coral : textMuted);
    // The outline is inset half a pixel so its 1 px stroke stays inside the filled pill.
    g.drawRoundedRectangle ({ pill.getX() + 0.5f, pill.getY() + 0.5f, juce::jmax (tw - 1.0f, 0.0f), 15.0f }, 8.0f,
                            active ? 1.5f : 1.0f);

    g.setFont (font);
    g.setColour (bright);
    g.drawText (label, pill, juce::Justification::centred, false);
}
