#pragma once

#include "match/CancelCheck.h"
#include "match/CandidatePopulation.h"
#include "match/ClipFiles.h"
#include "match/MatchReference.h"
#include "match/MatchWork.h"
#include "processor/ReverbSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

/** What the match panel asks of a search; the job copies it. */
struct MatchOptions
{
    /** The settings the search starts from: the instance's settings as the panel captured them. */
    ReverbSettings startSettings = makeDefaultReverbSettings();

    /** Threads that render candidates, the calling thread included; 0 or less: the hardware
        concurrency (1 when that reports less than 2). The result does not depend on it. */
    std::int32_t threads = 0;

    /** Sets the number of generations of the first stage: max (budget / 20 - 1, 1). */
    std::int32_t evaluationBudget = 900;

    /** The engine's calm-highs option for every render. */
    bool calmHighs = true;

    /** Seed of the search's one random generator. */
    std::int32_t seed = 1;

    /** Called on the searching thread only, with the progress 0..1 and the best difference so
        far; during the first stage a false return ends that stage early. May be empty. */
    std::function<bool (float& progress, float& best)> onProgress;

    /** True cancels the search. Called on the searching thread and on every worker thread, so it
        must be safe to call concurrently. May be empty. */
    std::function<bool()> shouldCancel;
};

/** What a search returns. A result that is cancelled or failed holds only the render count and
    the elapsed time besides its flags: nothing in it may be applied. */
struct MatchResult
{
    static constexpr int numBands = EnvelopeReference::numBands;

    ReverbSettings settings = makeDefaultReverbSettings();     // the matched settings
    float levelOffsetDb = 0.0f;                                // level alignment of the final render
    float differenceDb = 0.0f;                                 // RMS envelope difference: the panel's DIFFERENCE
    std::array<float, numBands> bandRmsDb {};                  // per octave band, NaN where not measured
    float onsetErrorDb = 0.0f;                                 // NaN without onsets
    std::array<float, numBands> bandMeanDb {};                 // per octave band, NaN where not measured
    float modulationError = std::numeric_limits<float>::quiet_NaN();     // NaN without modulation features
    float peakinessOffsetDb = std::numeric_limits<float>::quiet_NaN();   // NaN likewise
    std::int32_t evaluations = 0;                              // candidate renders made
    double elapsedSeconds = 0.0;
    bool cancelled = false;

    /** The search could not produce settings: the clips hold nothing to match, or it ran out of
        memory or threads. failure says why in a sentence for the user. */
    bool failed = false;
    juce::String failure;
};

/** The sentences of a failed search. */
namespace matchFailure
{
inline const char* const silentReverb = "The reverb clip is silent, so there is nothing to match.";
inline const char* const silentDry = "The dry clip is silent, so there is nothing to match.";
inline const char* const outOfMemory = "There was not enough memory to search.";
inline const char* const noThreads = "Couldn't start the search threads.";
inline const char* const unexpected = "The search stopped on an unexpected error.";
inline const char* const badRates = "The clips can't be matched: their sample rates differ or are out of range.";
} // namespace matchFailure

/** One reverb-matching search: finds the settings whose render of the dry clip through a fresh
    engine sounds closest to the reverb clip, in five stages.

      A  explore        all twelve search dimensions, differential evolution of 20 members
      B  refineOnset    pre-delay, attack, early level, soft start, distance, 12 members
      C  fitModulation  modulation, chorus and their rates, 12 members (only when the reference
                        has modulation features)
      D  fitTone        output filters and EQ, fitted analytically to the remaining tone
      E  finish         the mix, then the figures of the final render

    Candidates are scored on up to `threadCount` threads; all random numbers are drawn on the
    searching thread and every cost lands in its own slot, so the result depends only on the
    clips and the options (never on the thread count).

    Cancellation is polled before every analysis frame and every rendered block (from the
    analysis of the pair on, which the constructor does), every generation and simplex iteration
    of the tone fit and every stage, so a cancel stops the search within one such unit of work
    per thread. Once cancelled, the constructor and the stages throw MatchCancelled; run and
    runMatchSearch turn it into a cancelled result.
*/
class MatchSearch
{
public:
    /** The trimmed length of a pair: the reverb clip's last frame within 55 dB of its band's
        peak in any octave band, plus half a second, at most the longer clip. The reverb clip's
        frames are shared among up to `threads` threads. */
    static std::size_t trimmedLength (const ClipData& dry, const ClipData& reverb, const CancelCheck& cancel = {},
                                      std::int32_t threads = 1);

    /** The same for a reverb clip cut or padded with silence to pairLength samples, at its own
        rate: the reverb is copied only when it must be padded. */
    static std::size_t trimmedLength (const ClipData& reverb, std::size_t pairLength, const CancelCheck& cancel = {},
                                      std::int32_t threads = 1);

    /** The most renders a batch keeps under way at the rate (each holds an engine's delay
        memory, which grows with the rate): as many as eleven engines hold at 192 kHz, which keeps
        a minute at 192 kHz on seven threads within a gigabyte. */
    static std::int32_t mostRendersUnderWay (double sampleRate);

    MatchSearch (const ClipData& dry, const ClipData& reverb, const MatchOptions& options);

    /** Stages A to E; a cancelled or failed result when the search is cancelled or the clips
        hold nothing to match. */
    MatchResult run();

    CandidatePopulation explore();
    Candidate refineOnset (const CandidatePopulation& explored);
    ReverbSettings fitModulation (const ReverbSettings& settings);
    bool fitTone (ReverbSettings& settings);
    void finish (ReverbSettings& settings);

    /** The cost of stages A and B: the level-fit distance of the candidate's render plus a pull
        of size, early level, density, soft start and distance towards the start. The memory, when
        given, is the rendering thread's own. */
    double scoreCandidate (const Candidate& candidate, RenderMemory* memory = nullptr);

    /** One counted render of the settings, analysed (with third-octave rows and the modulation
        mismatch when asked for). */
    BandEnvelopes renderAndAnalyse (const ReverbSettings& settings, ThirdOctaveRows* thirdRows, float* mismatch,
                                    RenderMemory* memory = nullptr);

    void stopClock();
    MatchResult cancelledResult();
    MatchResult failedResult (const juce::String& why);

    const MatchOptions* options = nullptr;
    CancelCheck cancel;                         // polls options->shouldCancel
    std::chrono::steady_clock::time_point startTime;
    std::int32_t threadCount = 1;
    std::mt19937 rng;                           // every random draw of the search, on the searching thread
    std::atomic<std::int32_t> evaluationCount { 0 };
    MatchResult result;
    MatchReference reference;
    ReverbSettings baseSettings;
    Candidate startVector;

    /** Memory handed from render to render: as many as renders may be under way at once (a
        batch's render slots, the last stage's two), each render keeping its own until it is
        analysed. More threads than a batch has candidates add none. */
    std::vector<RenderMemory> renderMemory;

private:
    MatchResult runStages();

    using SettingsFunction = std::function<ReverbSettings (const Candidate&)>;
    using RenderCost = std::function<double (const Candidate&, const RenderMeasures& render)>;

    bool cancelRequested() const;

    /** Counts the stage as entered, unless the search has been cancelled (then it throws). */
    void enterStage (matchWork::Stage stage) const;

    /** scoreCandidate's cost of the candidate's render, from its envelopes. */
    double candidateCost (const Candidate& candidate, const BandEnvelopes& render) const;

    /** Costs of every candidate: the render of its settings, measured as the request says and
        scored. The renders are shared among the search's threads in stretches by a RenderQueue,
        so that every thread stays busy to the batch's end; the costs are the same however they
        are shared. A candidate whose render would start after a cancel costs the largest finite
        double; a cancel seen within a render or its analysis throws MatchCancelled. No more
        threads than candidates take part. */
    std::vector<double> scoreAll (const std::vector<Candidate>& candidates, const SettingsFunction& settingsOf,
                                  RenderRequest request, const RenderCost& costOf);
    void report (double progress, double best);
};

/** The whole search behind the match panel, blocking; the reverb clip must have the dry clip's
    sample rate (1 kHz to 1 MHz). Never throws: a search that cannot run (a silent clip, rates
    that differ or are out of range, no memory, no thread) returns a result marked failed, and
    one cancelled at any point, the analysis before the first render included, a result marked
    cancelled. */
MatchResult runMatchSearch (const ClipData& dry, const ClipData& reverb, const MatchOptions& options);
