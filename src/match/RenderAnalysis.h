#pragma once

#include "match/BandAnalyser.h"
#include "match/CancelCheck.h"
#include "match/ModulationFeatures.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

class MatchReference;

/** Renders go through the engine in blocks of this many samples (the last one shorter). */
constexpr int renderBlockSamples = 512;

/** The latest samples of a render as it is made: samples first .. end - 1 of a render `length`
    samples long, left()[0] being sample `first`. As samples arrive it keeps at least the last
    `history` of them (all of them when the render is not much longer), so a render of a minute
    needs a few hundred kilobytes, not the whole clip. Reused from render to render.
*/
class RenderWindow
{
public:
    /** Starts a render of `length` samples that keeps at least `history` samples back. */
    void start (std::int64_t length, std::int64_t history);

    /** Room for the next `count` samples (at most one block) behind the last ones, moving
        the samples older than `history` out when full; the samples then count as rendered.
        Gives where the left and right samples go. */
    std::pair<float*, float*> append (int count);

    const float* left() const noexcept { return leftBuffer.data(); }
    const float* right() const noexcept { return rightBuffer.data(); }

    /** How many samples the window holds: end - first. */
    std::size_t held() const noexcept { return (std::size_t) (end - first); }

    /** Whether the samples of [begin, begin + size) that lie in the render are all rendered. */
    bool completes (std::int64_t begin, std::int64_t size) const noexcept { return std::min (begin + size, length) <= end; }

    /** The memory the window holds, in bytes. */
    std::size_t bytes() const noexcept;

    /** Moves the whole render out: only for a window that kept every sample (first 0, end length). */
    void takeAll (std::vector<float>& left, std::vector<float>& right);

    std::int64_t first = 0, end = 0, length = 0;

private:
    std::vector<float> leftBuffer, rightBuffer;
    std::int64_t keep = 0, capacity = 0;
};

/** What a render is measured for, beside its envelopes (always). */
struct RenderRequest
{
    bool thirdRows = false;     // the third-octave rows, for the tone fit
    bool modulation = false;    // the modulation mismatch and peakiness offset
};

/** What a render measured. */
struct RenderMeasures
{
    BandEnvelopes envelopes;    // coarse, with the fine energies at the reference's onset frames
    ThirdOctaveRows thirdRows;  // when asked for
    float mismatch = std::numeric_limits<float>::quiet_NaN();            // NaN without features
    float peakinessOffsetDb = std::numeric_limits<float>::quiet_NaN();   // NaN likewise
};

/** Measures a render of the reference's dry clip as it is made, block by block: each analysis
    frame as soon as the render has completed its samples, while they are still in the window
    (and the processor's caches). The frames are the reference's own (coarse envelopes, fine
    energies at the onset frames, third-octave rows, the modulation features' needed frames)
    and each gives exactly what analysing the whole render gives.

    Used by one thread at a time; a render may move between threads with it. */
class RenderAnalysis
{
public:
    /** Starts measuring a render of the reference's dry clip. */
    void begin (const MatchReference& reference, RenderRequest request);

    /** How many samples back from the newest the analysis may still read: its longest frame. */
    std::int64_t history() const noexcept { return longestFrame; }

    /** Measures every frame the window has completed since the last call, polling the cancel
        check before each. */
    void consume (const RenderWindow& window, const CancelCheck& cancel = {});

    /** The measures, once the whole render has been consumed. */
    RenderMeasures finish();

private:
    const MatchReference* reference = nullptr;
    RenderRequest request;
    std::int64_t longestFrame = 0;

    RenderMeasures measures;
    std::int32_t nextCoarse = 0;
    std::size_t nextOnset = 0;
    BandAnalyser::BandValues onsetRaw;
    std::vector<ComplexFloat> coarseScratch, fineScratch, thirdScratch;

    std::optional<ThirdOctaveBins> thirdBins;
    std::size_t thirdRowCount = 0;

    std::vector<std::size_t> nextNeeded;                // per modulation window
    std::vector<SpectralFrameStats> modulationStats;    // per modulation window, per needed frame
    SpectralScratch spectralScratch;
};
