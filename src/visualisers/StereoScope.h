#pragma once

#include "visualisers/GraphLayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

class QuarnaAudioProcessor;

/** The stereo graph of the MOTION & STEREO tab: where the wet signal sits between left, centre,
    right and anti-phase, band by band.

    Every 33 ms it splits the new samples of the wet mid and side signal into ten logarithmic
    sub-bands (fourth-order Linkwitz-Riley crossovers) and leaves, for about 250 samples a tick,
    a dot per sub-band with signal in a half-disc: the angle is the sub-band's stereo direction
    (up for mono, the 45 degree lines for one channel, the base for anti-phase), the distance
    the broadband peak from -48 dBFS (centre) to 0 dBFS (rim). Dots take the colour of their
    display band and fade like phosphor in a device-pixel image. Under the disc a row gives each
    band's width (side against mid) and marks bands with more side than mid in amber; clicking a
    band's label hides or shows its dots.
*/
class StereoScope : public juce::Component,
                    public juce::TooltipClient,
                    public juce::Timer
{
public:
    explicit StereoScope (QuarnaAudioProcessor& processor);
    ~StereoScope() override;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    juce::String getTooltip() override;
    void timerCallback() override;

    static constexpr int subBandCount = 10;
    static constexpr int splitCount = 9;
    static constexpr int bandCount = 3;
    static constexpr int maxSamplesPerTick = 16384;
    static constexpr int maxPendingPoints = 8000;

    /** Sub-band edge k (0..10): 30 * 533.3333^(k / 10) Hz, 30 Hz to 16 kHz. */
    static float subBandEdge (int k) noexcept;

    /** The geometric centre of sub-band i (0..9). */
    static float subBandCentre (int i) noexcept;

    /** The display band (0 LOWS, 1 MIDS, 2 HIGHS) of sub-band i by the current crossovers. */
    int bandOfSubBand (int i) const noexcept;

    /** The band whose label (grown by 4 px sideways and 3 px up and down) holds the point, or -1. */
    int bandLabelAt (juce::Point<float> point) const noexcept;

    /** The tooltip at a point: the out-of-phase explanation over an amber band's label. */
    juce::String tooltipAt (juce::Point<float> point) const;

    /** A band's width readout: "-" without signal, else the side-to-mid percentage, at most
        "100 %"; outOfPhase when it is above 100.
    */
    struct WidthReadout
    {
        juce::String text;
        bool outOfPhase = false;
    };

    WidthReadout widthReadout (int band) const;

    /** One dot waiting for the next paint. */
    struct TracePoint
    {
        std::int32_t subBand = 0;
        float angle = 0.0f;   // radians, 0 up, -pi/2 on the left of the base, +pi/2 on the right
        float level = 0.0f;   // 0..1 over -48..0 dBFS
        float weight = 0.0f;  // opacity factor 0..1
    };

    QuarnaAudioProcessor& processor;

    std::array<std::array<float, 8>, splitCount> midSplitState {};
    std::array<std::array<float, 8>, splitCount> sideSplitState {};
    std::array<float, splitCount> splitCoefficients {};
    double lastSampleRate = 0.0;
    float lowCrossoverHz = 0.0f;
    float highCrossoverHz = 0.0f;
    std::int64_t lastSampleCount = 0;
    std::vector<float> midScratch, sideScratch;
    std::vector<TracePoint> pendingPoints;
    std::int32_t ticksSincePaint = 0;
    std::array<double, subBandCount> fastMidEnergy {}, fastSideEnergy {}, slowMidEnergy {}, slowSideEnergy {};
    juce::Image traceImage;
    float traceImageScale = 1.0f;
    std::array<bool, bandCount> bandEnabled { true, true, true };
    std::array<juce::Rectangle<float>, bandCount> labelBounds {};
    std::array<bool, bandCount> bandOutOfPhase {};

private:
    /** Reads the ring's new samples and turns them into dots and energies. */
    void analyseNewSamples();
    void updateSplitCoefficients (double sampleRate);

    void paintBackground (juce::Graphics&, float W, float H, float cx, float cy, float R) const;
    void drawDotLayer (juce::Graphics&, float W, float H, float cx, float cy, float R);
    void drawBandRow (juce::Graphics&, float cx, float rowY);

    /** The panel, the half-disc with its rings and lines, and their labels. */
    GraphLayerCache background, frameLayer;

    /** The widths of the band row's labels (with their space) and of "000 %", in its font. */
    std::array<float, bandCount> labelWidths {};
    float valueWidth = -1.0f;

    /** An upper bound of every byte of the dot layer, so a faded-out layer costs nothing. */
    int traceImageMaxByte = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoScope)
};
