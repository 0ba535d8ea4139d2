#pragma once

#include "engine/AnalysisRings.h"
#include "framework/ui/PaintHelpers.h"
#include "visualisers/GraphLayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

/** The small pieces the live graphs share. Message thread only; nothing here keeps state. */

/** Draws a graph's inset frame when it goes out of scope. A paint creates it first, so that the
    frame lies over the panel, the curves and the labels, also when the paint is left early.
    Given the graph and a layer cache, the frame is painted into the cache once and drawn from
    there (only its shaded edges cost anything).
*/
struct drawScopeFrameLater
{
    drawScopeFrameLater (juce::Graphics& g, juce::Rectangle<float> frame, float cornerRadius) noexcept;
    drawScopeFrameLater (juce::Graphics& g, juce::Rectangle<float> frame, float cornerRadius,
                         const juce::Component& graph, GraphLayerCache& cache) noexcept;
    ~drawScopeFrameLater();

    juce::Graphics& g;
    juce::Rectangle<float> frame;
    float cornerRadius;
    const juce::Component* graph = nullptr;
    GraphLayerCache* cache = nullptr;

    JUCE_DECLARE_NON_COPYABLE (drawScopeFrameLater)
};

/** Whether a ring's sample rate can be divided by and converted: finite and between 1 kHz and
    1 MHz. A ring with another rate (not prepared yet, or damaged) is shown as silent, so that no
    bin index or sample count is computed from a rate that would overflow it.
*/
bool isUsableSampleRate (double sampleRate) noexcept;

/** The sample counter that belongs to a write index read just after the counter. The writers
    store the index before they move the counter, so the index can be ahead by a block that is
    being published; the two stay congruent modulo the ring length (mask + 1).
*/
std::int64_t counterAtWriteIndex (std::int64_t counter, std::int32_t writeIndex, std::int32_t mask) noexcept;

/** Copies all N samples of a ring in time order, oldest first (the slot at the write index is
    the oldest), into out, and returns the write index it read.
*/
template <int N>
std::int32_t copyScopeRing (const ScopeRing<N>& ring, float* out) noexcept
{
    const std::int32_t w = ring.writeIndex.load (std::memory_order_acquire) & ScopeRing<N>::mask;

    for (int i = 0; i < N; ++i)
        out[i] = ring.samples[(w + i) & ScopeRing<N>::mask].load();

    return w;
}

/** Copies the ring's 4096 samples in time order, oldest first, into out. */
void copyScopeRing4096 (const WetMidRing& ring, float* out) noexcept;

/** Copies the n records written last (0 < n <= 2048), oldest first, and returns the record
    counter that belongs to the write index read, so that a reader can tell how many of the
    copied records were complete. n outside 1..2048 copies nothing and returns the counter.
*/
std::int32_t copyLatestLevelRecords (const DuckingHistory& history, LevelRecord* out, int n) noexcept;

/** Sets all 60 bands to value. */
void fillSpectrumBands (float* bands, float value) noexcept;

/** The symmetric Hann window of N points, 0 at both ends (one point: 1; none: empty). */
std::vector<float> makeHannWindow (int size);

/** The device-pixel rectangle that covers r, for a component whose origin lies at the snap's
    sub-pixel offset; at least one pixel wide and high. A rectangle on pixel edges does not grow.
*/
juce::Rectangle<int> snapRectToPixels (const PixelSnap& snap, juce::Rectangle<float> r) noexcept;

/** Width of the text in the font with its whitespace, as a glyph arrangement measures it. */
float measureTextWidth (const juce::Font& font, const juce::String& text);

/** Draws text from x in the row, every digit centred in a cell of cellWidth so that a changing
    number does not move what follows; other characters take their own width. Advances x.
*/
void drawTabularText (juce::Graphics& g, const juce::Font& font, const juce::String& text,
                      float& x, juce::Rectangle<float> row, float cellWidth);

/** A dashed straight line from one point to another in the current colour: equal dashes and
    gaps of dashLength, thickness wide, with butt ends. Draws nothing into an empty clip.
*/
void drawDashedSegment (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to,
                        float dashLength, float thickness);

/** Which level of the ducking history a level area traces. */
enum class LevelTrace
{
    dryPeak,
    wetPeak
};

/** What the ducking graph hands to buildLevelArea: the history and the records to draw, how a
    record maps to x, and the plot in the drawing's pixels.
*/
struct LevelAreaContext
{
    const LevelRecord* records = nullptr;
    int first = 0;              // the first record to draw
    int end = 0;                // one past the last
    std::int64_t base = 0;      // record position of records[0]
    std::int64_t origin = 0;    // x origin in pixels: x(i) = (base + i) * step - origin
    double step = 1.0;          // pixels per record
    float top = 0.0f;           // the plot's top and height
    float height = 0.0f;
    float bottom = 0.0f;        // where the area is closed
    float strokeScale = 1.0f;   // device pixels per design pixel
};

/** The x of record i of the context (computed in double). */
float levelAreaX (const LevelAreaContext& context, int i) noexcept;

/** One level trace of the ducking graph: the outline through the records' levels, filled down to
    the bottom at fillAlpha and stroked at strokeAlpha, 1.2 times the stroke scale wide. Draws
    nothing when the clip or the range is empty.
*/
void buildLevelArea (juce::Graphics& g, const LevelAreaContext& context, LevelTrace trace,
                     juce::Colour colour, float fillAlpha, float strokeAlpha);
