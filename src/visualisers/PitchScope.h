#pragma once

#include "engine/AnalysisRings.h"
#include "visualisers/GraphLayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QuarnaAudioProcessor;

/** The pitch graph of the MOTION & STEREO tab: how far the pitch of the reverb tail wanders, in
    cents, over the last 4 seconds.

    A sound in the tail has passed through a chain of modulated delay lines; its detune is the sum
    of the deviations of the lines it left, each taken when it left. For 16 energy slices of the
    tail (the freshest sound to sound that lost 97 % of its energy) the scope follows a fixed
    pseudo-random walk through the lines at 180 moments over 4 s, draws the spread and the RMS of
    the slices as bands and four slices as lines, fades them where the tail is quiet, ranges its
    scale between 50, 100 and 200 cents and states the RMS detune in its caption.
*/
class PitchScope : public juce::Component,
                   public juce::Timer
{
public:
    explicit PitchScope (QuarnaAudioProcessor& processor);
    ~PitchScope() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    static constexpr int columns = 180;
    static constexpr int slices = 16;
    static constexpr int frameWindow = 1701;
    static constexpr float framesPerSecond = 200.0f;
    static constexpr float spanSeconds = 4.0f;
    static constexpr std::array<float, 3> fullScaleCents { 50.0f, 100.0f, 200.0f };
    static constexpr std::array<int, 4> lineSlices { 2, 6, 10, 14 };

    /** (x + 10, y + 8, w - 20, h - 16 - 12), sizes at least 0. */
    static juce::Rectangle<float> plotArea (juce::Rectangle<float> bounds);

    /** The y of a detune, clamped to the current full scale. */
    float centsToY (float cents, juce::Rectangle<float> plot) const;

    /** The trace colour with each column's weight times k as its alpha, across the plot. */
    juce::ColourGradient weightGradient (juce::Rectangle<float> plot, float k) const;

    /** The age in seconds at which a tail of decay time T has lost the fraction (j + 0.5) / 16 of
        its energy, at most 4 s.
    */
    static float sliceDepth (int slice, float decaySeconds) noexcept;

    /** The line a walk visits at each step: slice j's fixed sequence (linear congruential). */
    struct LineWalk
    {
        explicit LineWalk (int slice) noexcept;
        int next() noexcept;
        std::uint32_t x;
    };

    /** The current full scale in cents. */
    float fullScale() const noexcept { return fullScaleCents[(size_t) scaleIndex]; }

    /** The weighted RMS detune the caption shows, or a negative value when nothing is shown. */
    double captionRms() const;

    QuarnaAudioProcessor& processor;

    std::vector<PitchFrame> frames;
    std::uint32_t lastFrameCount = 0;
    double displayPosition = -1.0;
    double lastTickTime = 0.0;
    double lastArrivalTime = 0.0;
    double lagFrames = 4.0;
    std::vector<float> columnCents;      // columns x slices, column-major
    std::vector<float> columnWeight;
    std::vector<float> levelEnvelope;
    std::int32_t scaleIndex = 0;
    std::int32_t shrinkTicks = 0;

    /** Seconds on a monotonic clock; the high-resolution counter unless a test sets another. */
    std::function<double()> clock;

private:
    /** Copies the newest frames and walks every slice of every column. */
    void analyseFrames (std::int32_t writeIndex, float lagSeconds);
    void prepareWalks (float decaySeconds, const float* lineDelaySeconds);
    void updateScale (float peak);

    /** The steps of the 16 walks for the current delays and decay: line, weight and start time. */
    struct WalkStep
    {
        std::int32_t line;
        float fraction;
        float time;
    };

    std::array<std::vector<WalkStep>, slices> walks;

    // Work space of a tick: each line's cents over the copied frames, and the columns that show
    // with their ages and running sums.
    std::array<std::array<float, frameWindow>, 16> lineCents {};
    std::array<int, columns> walkColumns {};
    std::array<float, columns> walkAges {}, walkSums {};

    /** The stops of the weight gradients, placed across the plot. */
    mutable juce::ColourGradient gradientStops;

    /** The panel, the grid, the scale labels and the time captions. */
    GraphLayerCache background, frameLayer;
    void paintBackground (juce::Graphics&, float W, float H) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchScope)
};
