#pragma once

#include "engine/AnalysisRings.h"
#include "visualisers/GraphLayerCache.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

class QuarnaAudioProcessor;

/** The display position of a level on the ducking graphs' 48 dB scale: 1 at 0 dB and above, 0 at
    -48 dB and below (and for 0 or less), linear in dB between.
*/
float duckGainToUnit (float gain) noexcept;

/** Whether two floats are equal within an absolute or a relative tolerance (the relative one
    times the larger magnitude). Values that are not finite are equal only when identical.
*/
bool nearlyEqual (float a, float b, float absoluteTolerance, float relativeTolerance) noexcept;

/** The level ducker's output in dB for a steady key at level dB: the part above the threshold
    reduced by the ratio, the reduction limited to the range (a ratio below 1 counts as 1, a
    negative range as 0).
*/
float duckedLevel (float thresholdDb, float ratio, float rangeDb, float level) noexcept;

/** A ducking time as the graphs write it: "999 MS" below a second, "1.50 S" from one up. */
juce::String formatDuckTime (float milliseconds);

//==============================================================================
/** The live ducking graphs of the DUCKING tab, in one of two modes chosen at construction:

    - mode 1, the history graph: the last 4 seconds of the processor's ducking history (dry and
      wet level, the ducking gain, the key's activity) scrolling towards "NOW" on the right, the
      depth that full ducking reaches and, while ducking follows the level, the threshold line,
      which the user drags to set "duckthresh" (one undo step per drag);
    - mode 0, the compact graph: the level ducker's transfer curve with the live key level and
      the gain reduction while ducking follows the level, else one duck over time with a short
      summary. It takes no mouse clicks.

    Each graph polls the processor on its own 33 ms timer, also while hidden, and repaints only
    when what it shows changed. Message thread only.
*/
class DuckingGraph : public juce::Component,
                     public juce::Timer
{
public:
    DuckingGraph (QuarnaAudioProcessor& processor, int mode);
    ~DuckingGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    static constexpr int historyLength = 800;   // 4 s of 5 ms records

    /** The values the timer watches; the initial ones lie outside what can be read, so the
        first tick always counts as a change.
    */
    struct Snapshot
    {
        float amount = -1.0f;       // "ducking" while "duckon" is on, else -0.5
        float holdMs = -1.0f;
        float swellMs = -1.0f;
        float curve = -2.0f;
        float everyMs = -1.0f;
        float thresholdDb = 1.0f;
        float ratio = 0.0f;
        float rangeDb = -1.0f;
        std::int32_t trigger = -1;  // 0 INPUT, 1 SIDECHAIN, 2 TEMPO
        bool noteStart = false;
        bool level = false;

        /** Floats within FLT_EPSILON relative (FLT_MIN absolute), the rest exactly. */
        bool matches (const Snapshot& other) const noexcept;
    };

    /** The current values of the processor. */
    static Snapshot readSnapshot (const QuarnaAudioProcessor&);

    /** One duck over time, as the compact time view draws it; times in ms from the event (the
        beat, the note's start or the note's end).
    */
    struct TimeShape
    {
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;   // the plot
        float amount = 0.0f;
        float holdMs = 0.0f;
        float swellMs = 0.0f;
        float curve = 0.0f;
        float everyMs = 0.0f;
        bool tempo = false;
        bool noteStart = false;
        float leadMs = 0.0f;    // shown before the event
        float totalMs = 0.0f;   // the whole window

        /** The settings of the processor over the plot. */
        static TimeShape make (const QuarnaAudioProcessor&, juce::Rectangle<float> plot);

        /** The time from the event that the window shows at the left edge, the span after it. */
        float span() const noexcept { return tempo ? everyMs : holdMs + swellMs; }
        float xAt (float t) const noexcept { return x + (t + leadMs) * w / totalMs; }

        /** The gain the ducker applies t ms after the event. */
        float gainAt (float t) const noexcept;

        /** "HOLD " and the hold time, or nothing for a hold of 1 ms or less or narrower than
            50 px.
        */
        juce::String holdText() const;

        /** When the duck is over: "BACK AT " and the time, or in tempo mode, when the swell
            lasts past the next beat, the level reached just before it.
        */
        juce::String endText() const;
    };

    /** A level in whole dB followed by " DB" (halves to the even neighbour). */
    static juce::String levelLabel (float dB);

    /** The note in the history graph's legend: what the shading shows, that the line is the
        threshold, or that the side chain has been silent for 4 seconds.
    */
    juce::String historyNote() const;

    /** The plot inside a graph of width W and height H: 10 px in at the sides, 8 px at the top
        and the bottom, less a 12 px caption strip at the bottom.
    */
    static juce::Rectangle<float> plotArea (float W, float H) noexcept;

    /** The y of the threshold line for the current "duckthresh" (not pixel-snapped). */
    float thresholdLineY() const noexcept;

    /** Repaints the timer asked for (for tests). */
    int getTimerRepaints() const noexcept { return timerRepaints; }

    QuarnaAudioProcessor& processor;
    const int mode;

    Snapshot snapshot;
    bool dragging = false;
    bool hovering = false;

    // Compact LEVEL readout.
    float keyLevelDb = -100.0f;
    float reductionDb = 0.0f;

    /** The newest records, oldest first (mode 1). */
    std::vector<LevelRecord> history;
    std::uint32_t lastRecordCount = 0;
    std::uint32_t historyEndCount = 0;   // absolute count at the end of the copied window

    /** The history traces at device resolution, scrolled by whole pixels and extended only by
        the records that arrived since the last paint.
    */
    struct HistoryImage
    {
        juce::Image image;
        std::int64_t scrollOrigin = 0;   // the scroll position of the image's x = 0
        std::uint32_t endCountDrawn = 0;
        float scale = 0.0f;
        float plotTop = 0.0f;
        bool on = false;
    };

    HistoryImage historyImage;

    /** Where the gain trace ended for the record of absolute index k, at k mod n. */
    std::vector<float> gainCarry;

    /** How often the history image was built from scratch (for tests). */
    int historyImageBuilds = 0;

private:
    bool isOnThresholdLine (juce::Point<float>) const;
    void setThresholdFromY (float y);
    void setHovering (bool);
    juce::RangedAudioParameter* thresholdParameter() const;
    void requestRepaint();

    // The history view (mode 1).
    void drawHistoryView (juce::Graphics&);
    void drawCaptions (juce::Graphics&, juce::Rectangle<float> plot, bool on);
    void updateHistoryImage (float scale, juce::Rectangle<float> plot, bool on);
    void scrollHistoryImage (int dx);
    void drawHistoryRecords (int start, float scale, juce::Rectangle<float> plot, bool on, int clearX);
    void drawHistoryImage (juce::Graphics&, juce::Rectangle<float> plot, float scale, double pxPerRecord);
    void drawThresholdLine (juce::Graphics&, juce::Rectangle<float> plot);

    // The compact views (mode 0).
    void drawLevelView (juce::Graphics&);
    void drawTimeView (juce::Graphics&);
    void drawTempoSummary (juce::Graphics&, const TimeShape&);

    int timerRepaints = 0;
    GraphLayerCache background, frameLayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DuckingGraph)
};
