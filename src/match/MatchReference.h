#pragma once

#include "engine/RingPlacement.h"
#include "match/BandAnalyser.h"
#include "match/ClipFiles.h"
#include "match/ModulationFeatures.h"
#include "match/RenderAnalysis.h"
#include "processor/ReverbSettings.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

struct LevelFit;
struct RenderMemory;

/** A level in dB as the match compares levels: 10 log10 of the energy floored at 1e-30, the
    logarithm taken in double and rounded to single precision before it is multiplied by 10. */
inline float energyDb (double energy) noexcept
{
    return 10.0f * (float) std::log10 (energy > 1.0e-30 ? energy : 1.0e-30);
}

/** The share of the fixed target that the level fit, the onset error and the match summary read:
    the octave-band envelopes of both clips, which bands take part and below which level a frame
    does not count, and the frames around the dry clip's note starts where the early part of the
    reverb is judged at 2.5 ms resolution.
*/
struct EnvelopeReference
{
    static constexpr int numBands = BandEnvelopes::numBands;

    BandEnvelopes dryEnvelopes;       // coarse; onsetEnergy holds the fine energies at the onset frames
    BandEnvelopes reverbEnvelopes;
    std::array<bool, numBands> bandMask {};      // bands that take part in the level fit
    std::array<double, numBands> bandFloor {};   // 10^-5.5 of the band's peak in the reverb clip
    std::vector<std::int32_t> onsetFrames;       // fine frames around onsets, ascending, no repeats
    std::vector<double> onsetWeights;            // 2 near each onset, 1 later
    std::array<bool, numBands> onsetMask {};     // bands that take part in the onset error (never 0..2)
    std::array<double, numBands> onsetFloor {};  // 10^-5.5 of the band's peak onset energy in the reverb clip

    /** Per band and frame, the reverb clip's level in dB raised to the band's floor, as every
        level fit compares a render with it: energyDb (max (floor, energy)). It depends on the
        clips only, so it is measured once (setReverbLevels); where it is missing, or shorter
        than the envelope, the fit computes the same values as it goes. */
    std::array<std::vector<float>, numBands> reverbDb;

    /** Fills reverbDb from the reverb clip's envelopes and the band floors. */
    void setReverbLevels();
};

/** The target of a match in analysed form: a dry clip and the same clip through another reverb,
    trimmed to one length. Built once per search, then only read: every candidate is rendered
    from the dry clip kept here and analysed the same way, by any number of threads at once.
*/
class MatchReference
{
public:
    static constexpr int numThirdBands = 26;
    using ThirdValues = std::array<double, numThirdBands>;

    /** Analyses the pair: the reverb clip must have the dry clip's length and rate. The dry clip
        is kept; of the reverb clip only its analyses are. A cancel (polled before every analysis
        frame) leaves the reference unusable. The frames of each analysis are shared among up to
        `threads` threads; the reference is the same whatever the count. */
    void build (ClipData dryClip, const ClipData& reverb, const CancelCheck& cancel = {}, std::int32_t threads = 1);

    /** The coarse envelopes of a render of the dry clip's length, with its fine energies at the
        onset frames when there are any. */
    BandEnvelopes analyseRender (const float* left, const float* right, const CancelCheck& cancel = {}) const;

    /** Renders the settings from the dry clip, fills the optional third-octave rows and
        modulation mismatch of the render, and returns its envelopes. With memory, the render
        is made in the memory's window and analysis. */
    BandEnvelopes renderAndAnalyse (const ReverbSettings& settings, bool calmHighs,
                                    ThirdOctaveRows* thirdRows, float* mismatch,
                                    RenderMemory* memory = nullptr, const CancelCheck& cancel = {}) const;

    /** Renders the settings from the dry clip and measures the render as it is made (what
        analyseRender, computeThirdOctaveBands and modulationMismatch give of the whole render).
        The cancel check is polled before every block and every analysis frame. */
    RenderMeasures measureRender (const ReverbSettings& settings, bool calmHighs, RenderRequest request,
                                  RenderMemory& memory, const CancelCheck& cancel = {}) const;

    /** The level by which a render must change per third-octave band to match the reverb clip,
        in dB: the third-octave gains of the render, anchored in every usable octave to that
        octave's fitted wet gain. */
    ThirdValues thirdOctaveResidual (const ThirdOctaveRows& renderRows, const LevelFit& fit) const;

    /** Whether some masked band of the reverb clip has a frame above its floor, that is, whether
        any frame would count in a level fit. A silent reverb clip has none. */
    bool hasCountableFrames() const;

    /** Whether the dry clip has energy in some masked band: a silent dry clip renders silence
        whatever the settings. */
    bool hasDrySignal() const;

    ClipData dry;
    BandAnalyser coarse;        // 10 ms hop, 40 ms window
    BandAnalyser fine;          // 2.5 ms hop, 5 ms window
    ModulationFeatures modulation;
    EnvelopeReference levels;
    ThirdOctaveRows dryThirds, reverbThirds;
    std::array<bool, numThirdBands> thirdMask {};    // bands that take part in the tone fit
    ThirdValues thirdFloor {};                       // 10^-5.5 of the band's peak in the reverb clip

private:
    void setBandMasks();
    void findOnsets (const ClipData& reverb, const CancelCheck& cancel, std::int32_t threads);
    void setThirdOctaveTargets (const ClipData& reverb, const CancelCheck& cancel, std::int32_t threads);
};

/** What one render at a time works in, handed on from each render to the next: the delay memory
    of its engine, the window its samples go to and the analysis that measures them. Every render
    still builds a fresh engine, whose own prepare sizes and zeroes each delay line: the memory
    only spares the allocation (and the operating system's zeroing of new pages), so a render
    sounds exactly as with fresh memory. Used by one thread at a time. */
struct RenderMemory
{
    std::vector<RingStorage> delayStorage;   // one buffer per delay line of the engine, in a fixed order
    RenderWindow window;
    RenderAnalysis analysis;
};

/** The dry clip through a freshly prepared engine with the settings and the calm-highs option,
    in 512-sample blocks, exactly as long as the clip: the tail that would ring on is not
    rendered. No state carries over from one render to the next, and no two renders share an
    engine. With memory, the engine's delay lines take their buffers from it and give them back.
    The cancel check is polled before every block. */
void renderCandidate (const ClipData& dry, const ReverbSettings& settings, bool calmHighs,
                      std::vector<float>& left, std::vector<float>& right, RenderMemory* memory = nullptr,
                      const CancelCheck& cancel = {});

struct FreshEngine;

/** renderCandidate in stretches of whole 512-sample blocks: the render is set up when built,
    renderBlocks goes on up to a block, and the engine (with the memory's buffers) goes when it
    is destroyed. Each block's dry samples are copied into the memory's window as it is
    rendered, so a render's start is its engine's prepare alone. The window keeps every sample
    when nothing analyses them as they come; given an analysis, it keeps only what the analysis
    may still read, and every block is handed to the analysis once rendered. A render may go on
    on another thread than the one it started on, one thread at a time; any cut into stretches
    gives exactly renderCandidate's output. */
class PiecewiseRender
{
public:
    PiecewiseRender (const ClipData& dry, const ReverbSettings& settings, bool calmHighs, RenderMemory& memory,
                     RenderAnalysis* analysis = nullptr);
    ~PiecewiseRender();

    PiecewiseRender (const PiecewiseRender&) = delete;
    PiecewiseRender& operator= (const PiecewiseRender&) = delete;

    /** Renders the blocks from where the render stands up to endBlock (at most blocksIn),
        polling the cancel check before every block and, given an analysis, before every
        analysis frame the block completes. */
    void renderBlocks (std::int32_t endBlock, const CancelCheck& cancel = {});

    /** The blocks of a clip of this many samples, the last one possibly short. */
    static std::int32_t blocksIn (std::size_t samples) noexcept;

private:
    std::unique_ptr<FreshEngine> fresh;
    const ClipData& dry;
    RenderMemory& memory;
    RenderAnalysis* analysis = nullptr;
    std::size_t length = 0;
    std::int32_t blocksDone = 0;
};
