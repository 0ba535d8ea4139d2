/*
 * Finds reverb settings whose render of a dry clip matches a given reverb clip. The constructor
 * trims the pair to the reverb's audible length plus half a second and builds a MatchReference
 * from it. run then goes through fixed stages: a broad population search over every normalised
 * dimension, a narrower one over five dimensions, an optional modulation fit, a tone fit and a
 * final mix and summary. Each batch of candidates is scored by scoreAll, which cuts renders into
 * stretches handed out by a RenderQueue to worker threads. renderMemory keeps one RenderMemory per
 * queue slot or worker, reused from batch to batch.
 */
#include "match/MatchSearch.h"

#include "match/LevelFit.h"
#include "match/MatchWork.h"
#include "match/ParallelFor.h"
#include "match/RenderQueue.h"
#include "match/SearchTables.h"
#include "match/ToneFit.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace
{
// A frame counts as audible when its band energy is above this share of the band's peak.
constexpr double floorRatio = 3.1622776601683795e-6;    // 10^-5.5, -55 dB in energy
// At the 10 ms hop, 50 frames are 0.5 s.
constexpr int tailFrames = 50;                          // kept after the last audible frame: 0.5 s

// Members of the broad search; exploreStride goes to stratifiedInit and exploreCrossover to
// makeTrials.
constexpr int explorePopulation = 20;
constexpr int exploreStride = 7;
constexpr double exploreCrossover = 0.85;

// The narrow search keeps 12 members for 12 generations, with crossover 1.0.
constexpr int refinePopulation = 12;
constexpr int refineStride = 5;
constexpr int refineGenerations = 12;

constexpr int modulationGenerations = 10;

/** Dimensions held near the start point in stages A and B, and how hard. */
constexpr std::size_t heldDimensions[] = { 1, 8, 9, 10, 11 };
// The cost adds 0.6 times the summed distance from the start point in the held dimensions: moves
// of 0.1 and 0.05 add 0.6 × 0.15 = 0.09.
constexpr double holdWeight = 0.6;

// Every index below count, in order: 3 gives {0, 1, 2}.
DimensionList dimensionRange (std::uint64_t count)
{
    DimensionList list;

    for (std::uint64_t d = 0; d < count; ++d)
        list.push_back (d);

    return list;
}

/** The channel cut, or padded with zeros, to length: copied in stretches of a megabyte, the cancel
    check polled between them (a minute at 192 kHz is some 46 MB a channel). */
std::vector<float> resizedCopy (const std::vector<float>& channel, std::size_t length, const CancelCheck& cancel)
{
    // 2^18 floats of 4 bytes each are one megabyte.
    constexpr std::size_t stretch = 1 << 18;
    // Samples taken from the channel; everything past them is zeros.
    const auto copied = std::min (length, channel.size());
    std::vector<float> copy;
    copy.reserve (length);

    while (copy.size() < length)
    {
        cancel.poll();
        const auto end = std::min (length, copy.size() + stretch);

        // A stretch that crosses the end of the channel copies only up to it; the next turn of the
        // loop pads the rest.
        if (copy.size() < copied)
            copy.insert (copy.end(), channel.data() + copy.size(), channel.data() + std::min (end, copied));
        else
            copy.resize (end, 0.0f);
    }

    return copy;
}

// Infinity for an empty list.
double smallestCost (const std::vector<double>& costs)
{
    double best = std::numeric_limits<double>::infinity();

    for (auto c : costs)
        if (c < best)
            best = c;

    return best;
}
} // namespace

//==============================================================================
std::size_t MatchSearch::trimmedLength (const ClipData& dry, const ClipData& reverb, const CancelCheck& cancel,
                                        std::int32_t threads)
{
    // The longer of the two clips sets the pair length, so a shorter reverb clip is padded with
    // silence.
    return trimmedLength (reverb, std::max (dry.left.size(), reverb.left.size()), cancel, threads);
}

std::size_t MatchSearch::trimmedLength (const ClipData& reverb, std::size_t pairLength, const CancelCheck& cancel,
                                        std::int32_t threads)
{
    // The analysis reads the first pairLength samples; silence past the reverb's end must be
    // there to be read, so the reverb clip is copied and padded only when it is the shorter.
    const bool padding = reverb.left.size() < pairLength || reverb.right.size() < pairLength;
    std::vector<float> paddedLeft, paddedRight;

    if (padding)
    {
        paddedLeft = resizedCopy (reverb.left, pairLength, cancel);
        paddedRight = resizedCopy (reverb.right, pairLength, cancel);
    }

    // The same hop and window as the reference's coarse analyser.
    BandAnalyser analyser;
    analyser.setup (reverb.sampleRate, 0.01, 0.04);
    const auto envelopes = analyser.envelopes (padding ? paddedLeft.data() : reverb.left.data(),
                                               padding ? paddedRight.data() : reverb.right.data(), pairLength, cancel,
                                               threads);

    // The latest frame that is audible in any band.
    int lastFrame = 0;

    for (const auto& band : envelopes.energy)
    {
        const auto peak = band.empty() ? 0.0 : *std::max_element (band.begin(), band.end());

        // Scans each band from its end, only down to the latest frame found so far, so lastFrame
        // can only move later; a band that is all zeros never exceeds its floor.
        for (int j = (int) band.size() - 1; j > lastFrame; --j)
        {
            if (band[(size_t) j] > floorRatio * peak)
            {
                lastFrame = j;
                break;
            }
        }
    }

    // At 48 kHz the hop is 480 samples; lastFrame 200 gives 480 × 250 = 120000 samples (2.5 s),
    // cut to pairLength. A silent reverb clip keeps lastFrame 0 and gives 0.5 s.
    const auto hop = (std::size_t) std::lround (reverb.sampleRate * 0.01);
    return std::min (hop * (std::size_t) (lastFrame + tailFrames), pairLength);
}

// Can throw MatchCancelled from any cancel poll, or bad_alloc; runMatchSearch turns both into
// results.
MatchSearch::MatchSearch (const ClipData& dry, const ClipData& reverb, const MatchOptions& searchOptions)
    : options (&searchOptions),
      cancel (searchOptions.shouldCancel),
      startTime (std::chrono::steady_clock::now())
{
    // Zero or fewer threads asked means the hardware's count, at least one since that count may be
    // 0.
    if (options->threads > 0)
        threadCount = options->threads;
    else
        threadCount = std::max (1, (int) std::thread::hardware_concurrency());

    // The analysis of the pair shares its frames among the search's threads.
    enterStage (matchWork::Stage::trim);
    const auto length = trimmedLength (dry, reverb, cancel, threadCount);

    // Takes the dry rate; runMatchSearch has already required both clips to share it.
    ClipData trimmedReverb;
    trimmedReverb.sampleRate = dry.sampleRate;
    trimmedReverb.left = resizedCopy (reverb.left, length, cancel);
    trimmedReverb.right = resizedCopy (reverb.right, length, cancel);

    // The dry clip is cut or padded to the same length, as build requires of the pair.
    ClipData trimmedDry;
    trimmedDry.sampleRate = dry.sampleRate;
    trimmedDry.left = resizedCopy (dry.left, length, cancel);
    trimmedDry.right = resizedCopy (dry.right, length, cancel);

    // One memory for renders made one at a time; scoreAll and finish add more as they need them.
    renderMemory.resize (1);
    // Every random draw of every stage comes from this generator, seeded from the options.
    rng.seed ((std::mt19937::result_type) options->seed);
    evaluationCount = 0;
    result = {};

    // The dry clip is moved into the reference; of the reverb clip only its analyses stay.
    reference.build (std::move (trimmedDry), trimmedReverb, cancel, threadCount);

    baseSettings = prepareSettingsBlock (options->startSettings);
    // Held dimensions are measured against this vector.
    startVector = normaliseSettings (baseSettings);
}

//==============================================================================
MatchResult MatchSearch::run()
{
    // Both checks come before any render, so a silent clip costs no evaluations.
    if (! reference.hasCountableFrames())
        return failedResult (matchFailure::silentReverb);

    if (! reference.hasDrySignal())
        return failedResult (matchFailure::silentDry);

    // A poll that throws MatchCancelled inside the stages becomes a cancelled result; any other
    // exception goes on to runMatchSearch.
    try
    {
        return runStages();
    }
    catch (const MatchCancelled&)
    {
        return cancelledResult();
    }
}

MatchResult MatchSearch::runStages()
{
    const auto explored = explore();
    const auto best = refineOnset (explored);
    auto settings = candidateToSettings (baseSettings, best);

    if (cancelRequested())
        return cancelledResult();

    // The modulation stage runs only when the reference measured modulation features.
    if (! reference.modulation.peakinessFeatures.empty())
    {
        settings = fitModulation (settings);

        if (cancelRequested())
            return cancelledResult();
    }

    // fitTone returns false only on a cancel.
    if (! fitTone (settings))
        return cancelledResult();

    if (cancelRequested())
        return cancelledResult();

    finish (settings);
    // Records evaluations and elapsed time before the last progress report of 1.0.
    stopClock();
    report (1.0, result.differenceDb);
    return result;
}

CandidatePopulation MatchSearch::explore()
{
    enterStage (matchWork::Stage::explore);
    const auto dimensions = dimensionRange (startVector.size());
    // All 20 members start at startVector; stratifiedInit then spreads them over every dimension.
    CandidatePopulation population (explorePopulation, startVector);
    population.stratifiedInit (dimensions, exploreStride, rng);

    const auto settingsOf = [this] (const Candidate& c) { return candidateToSettings (baseSettings, c); };
    const auto score = [this] (const Candidate& c, const RenderMeasures& render) { return candidateCost (c, render.envelopes); };
    population.costs = scoreAll (population.members, settingsOf, {}, score);

    // One initial batch plus these generations make about the budget: 400 gives 19 generations, 20
    // + 19 × 20 = 400 renders. Fewer than 40 still gives one generation.
    const auto generations = std::max (options->evaluationBudget / explorePopulation - 1, 1);
    std::vector<Candidate> trials;

    for (int g = 1; g <= generations; ++g)
    {
        // A cancel ends the loop with the population as it stands; the next stage's enterStage
        // poll then throws.
        if (cancelRequested())
            break;

        population.makeTrials (trials, dimensions, exploreCrossover, rng);
        population.select (trials, scoreAll (trials, settingsOf, {}, score));

        if (options->onProgress)
        {
            // This stage covers progress 0 to 0.75; the last generation reports exactly 0.75.
            auto progress = (float) ((double) g * 0.75 / (double) generations);
            auto bestCost = (float) smallestCost (population.costs);

            // A false answer ends only this stage; later stages report without reading the answer.
            if (! options->onProgress (progress, bestCost))
                break;
        }
    }

    return population;
}

Candidate MatchSearch::refineOnset (const CandidatePopulation& explored)
{
    enterStage (matchWork::Stage::refineOnset);
    const DimensionList dimensions { 2, 7, 8, 10, 11 };
    const auto bestExplored = explored.bestIndex();

    // Every member starts from the best member of the broad search.
    CandidatePopulation population (refinePopulation, explored.members[bestExplored]);
    population.stratifiedInit (dimensions, refineStride, rng);

    const auto settingsOf = [this] (const Candidate& c) { return candidateToSettings (baseSettings, c); };
    const auto score = [this] (const Candidate& c, const RenderMeasures& render) { return candidateCost (c, render.envelopes); };
    population.costs = scoreAll (population.members, settingsOf, {}, score);
    population.costs[0] = explored.costs[bestExplored];

    std::vector<Candidate> trials;

    for (int g = 0; g < refineGenerations; ++g)
    {
        if (cancelRequested())
            break;

        population.makeTrials (trials, dimensions, 1.0, rng);
        population.select (trials, scoreAll (trials, settingsOf, {}, score));
    }

    return population.members[population.bestIndex()];
}

ReverbSettings MatchSearch::fitModulation (const ReverbSettings& settings)
{
    enterStage (matchWork::Stage::fitModulation);
    // One dimension per table entry, each read and written through the entry's get and set.
    const auto& table = getModulationTable();
    const auto dimensions = dimensionRange (table.size());

    Candidate start;

    for (const auto& param : table)
        start.push_back (param.get (settings));

    // Trial values outside 0..1 are clamped before they are set, so every trial gives usable
    // settings.
    const auto withValues = [&table, &settings] (const Candidate& values)
    {
        auto s = settings;

        for (std::size_t k = 0; k < table.size(); ++k)
            table[k].set (s, std::clamp (values[k], 0.0, 1.0));

        return s;
    };

    // Half the modulation mismatch plus the level-fit distance, with no hold term.
    const auto cost = [this] (const Candidate&, const RenderMeasures& render)
    {
        const auto fit = fitLevels (reference.levels, render.envelopes, true);
        return 0.5 * (double) render.mismatch + fit.distance;
    };

    RenderRequest request;
    // Asks measureRender for the modulation mismatch as well as the envelopes.
    request.modulation = true;

    CandidatePopulation population (refinePopulation, start);
    population.stratifiedInit (dimensions, refineStride, rng);
    population.costs = scoreAll (population.members, withValues, request, cost);

    std::vector<Candidate> trials;

    for (int g = 1; g <= modulationGenerations; ++g)
    {
        if (cancelRequested())
            break;

        population.makeTrials (trials, dimensions, 1.0, rng);
        population.select (trials, scoreAll (trials, withValues, request, cost));
        // This stage covers progress 0.75 to 0.88.
        report ((double) g * 0.13 / (double) modulationGenerations + 0.75, smallestCost (population.costs));
    }

    return withValues (population.members[population.bestIndex()]);
}

bool MatchSearch::fitTone (ReverbSettings& settings)
{
    enterStage (matchWork::Stage::fitTone);
    const auto sampleRate = reference.dry.sampleRate;
    ToneFitControl control;
    control.threads = threadCount;
    control.shouldCancel = options->shouldCancel;

    auto& memory = renderMemory.front();
    ThirdOctaveRows rows;
    // The first target is the render's third-octave residual, anchored to the fitted wet gains.
    auto envelopes = renderAndAnalyse (settings, &rows, nullptr, &memory);
    auto fit = fitLevels (reference.levels, envelopes, true);
    auto target = reference.thirdOctaveResidual (rows, fit);

    if (! fitToneToResponse (settings, target, reference.thirdMask, sampleRate, rng, control))
        return false;

    // Two correction passes, each rendering the fitted settings again and re-targeting by what is
    // still off.
    for (int pass = 0; pass < 2; ++pass)
    {
        if (cancelRequested())
            return false;

        envelopes = renderAndAnalyse (settings, &rows, nullptr, &memory);
        fit = fitLevels (reference.levels, envelopes, true);
        const auto residual = reference.thirdOctaveResidual (rows, fit);

        double sum = 0.0;
        int flagged = 0;

        for (int k = 0; k < MatchReference::numThirdBands; ++k)
        {
            if (reference.thirdMask[(size_t) k])
            {
                sum += residual[(size_t) k];
                ++flagged;
            }
        }

        // max with 1 keeps an empty mask from dividing by zero; removing the mean leaves overall
        // level to the mix. Residuals +3 and +1 give mean 2, so the targets become response +1 and
        // response −1.
        const auto mean = sum / (double) std::max (flagged, 1);
        const auto response = eqThirdOctaveResponse (settings, sampleRate);

        for (int k = 0; k < MatchReference::numThirdBands; ++k)
            if (reference.thirdMask[(size_t) k])
                target[(size_t) k] = response[(size_t) k] + residual[(size_t) k] - mean;

        if (! fitToneToResponse (settings, target, reference.thirdMask, sampleRate, rng, control))
            return false;

        // Reports 0.9, then 0.94.
        report ((double) pass * 0.04 + 0.9, fit.distance);
    }

    return true;
}

void MatchSearch::finish (ReverbSettings& settings)
{
    enterStage (matchWork::Stage::finish);
    const auto wetOnly = renderAndAnalyse (settings, nullptr, nullptr, &renderMemory.front());
    const auto fit = fitLevels (reference.levels, wetOnly, false);
    const auto d = fit.dryGain;
    const auto w = fit.wetGain[0];

    // 0.6366… is 2/π, mapping atan of the wet-to-dry amplitude ratio onto 0..1: w equal to d gives
    // atan (1) = π/4, so mix 0.5; w of 0 gives 0; d of 0 or less gives 1.
    settings.mix = d <= 0.0 ? 1.0f : (float) (std::atan (std::sqrt (w / d)) * 0.6366197723675814);
    result.settings = settings;

    // The final figures and, when the reference has modulation features, the modulation figures
    // of a second render of the same settings: two renders, made side by side.
    const bool measureModulation = ! reference.modulation.peakinessFeatures.empty();
    BandEnvelopes mixed;
    float modulationError = std::numeric_limits<float>::quiet_NaN();
    float peakinessOffset = std::numeric_limits<float>::quiet_NaN();

    // A second render only when there are modulation figures to measure.
    const auto renders = measureModulation ? 2 : 1;

    if (renderMemory.size() < (size_t) renders)
        renderMemory.resize ((size_t) renders);

    // Each item writes only its own variables and uses the memory of the worker that runs it.
    parallelForWorkers (renders, threadCount, [&] (std::int32_t item, std::int32_t worker)
    {
        auto& memory = renderMemory[(size_t) worker];

        if (item == 0)
        {
            mixed = renderAndAnalyse (settings, nullptr, nullptr, &memory);
            return;
        }

        // Counted here because measureRender does not pass through renderAndAnalyse, which counts
        // its own.
        ++evaluationCount;
        RenderRequest request;
        request.modulation = true;
        const auto measured = reference.measureRender (settings, options->calmHighs, request, memory, cancel);
        modulationError = measured.mismatch;
        peakinessOffset = measured.peakinessOffsetDb;
    });

    // The summary takes the sum of the fitted dry and wet gains.
    summariseMatch (reference.levels, mixed, d + w, result);

    // Without modulation features these fields keep their defaults from result.
    if (measureModulation)
    {
        result.modulationError = modulationError;
        result.peakinessOffsetDb = peakinessOffset;
    }
}

double MatchSearch::scoreCandidate (const Candidate& candidate, RenderMemory* memory)
{
    const auto settings = candidateToSettings (baseSettings, candidate);
    ++evaluationCount;

    RenderMemory own;
    // Without a memory the render works in a local one, allocated afresh for this call.
    const auto measured = reference.measureRender (settings, options->calmHighs, {}, memory != nullptr ? *memory : own, cancel);
    return candidateCost (candidate, measured.envelopes);
}

double MatchSearch::candidateCost (const Candidate& candidate, const BandEnvelopes& envelopes) const
{
    const auto fit = fitLevels (reference.levels, envelopes, true);

    double hold = 0.0;

    // Indexes up to 11, so candidates and startVector need at least 12 entries.
    for (auto d : heldDimensions)
        hold += std::abs (candidate[d] - startVector[d]);

    return fit.distance + holdWeight * hold;
}

BandEnvelopes MatchSearch::renderAndAnalyse (const ReverbSettings& settings, ThirdOctaveRows* thirdRows, float* mismatch,
                                             RenderMemory* memory)
{
    // Every render through here counts as one evaluation.
    ++evaluationCount;
    return reference.renderAndAnalyse (settings, options->calmHighs, thirdRows, mismatch, memory, cancel);
}

void MatchSearch::stopClock()
{
    // evaluationCount is read with load, as worker threads may add to it.
    result.evaluations = evaluationCount.load();
    const auto elapsed = std::chrono::steady_clock::now() - startTime;
    result.elapsedSeconds = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count() / 1.0e9;
}

MatchResult MatchSearch::cancelledResult()
{
    // Anything already found is dropped: a cancelled result carries only timing and the evaluation
    // count.
    result = {};
    result.cancelled = true;
    stopClock();
    return result;
}

MatchResult MatchSearch::failedResult (const juce::String& why)
{
    result = {};
    result.failed = true;
    result.failure = why;
    stopClock();
    return result;
}

bool MatchSearch::cancelRequested() const
{
    // Asks the callback directly and never throws, unlike enterStage's poll.
    return options->shouldCancel && options->shouldCancel();
}

void MatchSearch::enterStage (matchWork::Stage stage) const
{
    cancel.poll();
    matchWork::enter (stage);
}

std::int32_t MatchSearch::mostRendersUnderWay (double sampleRate)
{
    // An engine's delay memory is in proportion to the rate (37 MB at 192 kHz).
    constexpr double enginesAt192kHz = 11.0;
    // 48 kHz gives floor (11 × 4) = 44 renders; 44.1 kHz gives floor (47.89) = 47; 192 kHz gives
    // 11. The rate is raised to at least 1 before dividing.
    const auto most = std::floor (enginesAt192kHz * 192000.0 / std::max (sampleRate, 1.0));
    return (std::int32_t) std::min (most, (double) std::numeric_limits<std::int32_t>::max());
}

std::vector<double> MatchSearch::scoreAll (const std::vector<Candidate>& candidates, const SettingsFunction& settingsOf,
                                           RenderRequest request, const RenderCost& costOf)
{
    // Costs start at the largest double, so a candidate left unrendered by a cancel or failure
    // never wins a selection.
    const auto count = (std::int32_t) candidates.size();
    std::vector<double> costs ((size_t) count, std::numeric_limits<double>::max());

    // No more threads than candidates: one more would find nothing to render.
    const auto threads = std::max<std::int32_t> (1, std::min (count, threadCount));
    // The queue is sized by candidates, threads, blocks per render and the most renders under way
    // at once; slots() is how many memories it can use at the same time.
    RenderQueue queue (count, threads, PiecewiseRender::blocksIn (reference.dry.left.size()),
                       mostRendersUnderWay (reference.dry.sampleRate));

    if (renderMemory.size() < (size_t) queue.slots())
        renderMemory.resize ((size_t) queue.slots());

    // A render outlives its stretch, so a later stretch of the same candidate, perhaps on another
    // thread, goes on with it.
    std::vector<std::unique_ptr<PiecewiseRender>> renders ((size_t) count);
    std::mutex queueLock;
    std::condition_variable stretchFinished;
    bool stop = false; // a cancel or a failure: nothing more is handed out

    const auto halt = [&]
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        stop = true;
        stretchFinished.notify_all();
    };

    const auto renderStretch = [&] (const RenderQueue::Stretch& stretch)
    {
        const auto c = (std::size_t) stretch.candidate;
        auto& memory = renderMemory[(size_t) stretch.slot];

        // The first stretch of a candidate begins the slot's analysis and builds its render.
        if (stretch.starts())
        {
            ++evaluationCount;
            memory.analysis.begin (reference, request);
            renders[c] = std::make_unique<PiecewiseRender> (reference.dry, settingsOf (candidates[c]), options->calmHighs,
                                                            memory, &memory.analysis);
        }

        renders[c]->renderBlocks (stretch.endBlock, cancel);

        // The render is destroyed before the cost is read, so its engine gives the memory's
        // buffers back first.
        if (stretch.last)
        {
            renders[c].reset();
            costs[c] = costOf (candidates[c], memory.analysis.finish());
        }
    };

    // Every thread takes stretches until the batch is handed out, waiting while the only ones
    // left belong to renders under way on other threads.
    parallelForWorkers (threads, threads, [&] (std::int32_t, std::int32_t)
    {
        // Handed to queue.next as the candidate this thread last rendered.
        std::int32_t previous = -1;

        for (;;)
        {
            RenderQueue::Stretch stretch;

            {
                std::unique_lock<std::mutex> lock (queueLock);

                for (;;)
                {
                    // Leave on a stop; take a stretch if one is ready; leave when all are handed
                    // out or none is running that could free one; otherwise wait for a finished
                    // stretch.
                    if (stop)
                        return;

                    stretch = queue.next (previous);

                    if (stretch.candidate >= 0)
                        break;

                    if (queue.allHandedOut() || ! queue.anyRunning())
                        return;

                    stretchFinished.wait (lock);
                }
            }

            // The stretch's duration is handed to the queue when it finishes.
            const auto started = std::chrono::steady_clock::now();

            try
            {
                // A cancel seen before a stretch halts the batch and wakes every waiting thread.
                if (cancelRequested())
                    return halt();

                renderStretch (stretch);
            }
            catch (...)
            {
                // Wakes the others so none waits forever, then passes the exception on.
                halt();
                throw;
            }

            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            const std::lock_guard<std::mutex> lock (queueLock);
            // Updated under the lock, then every waiting thread is woken to look again.
            queue.finished (stretch, took.count());
            previous = stretch.candidate;
            stretchFinished.notify_all();
        }
    });

    return costs;
}

void MatchSearch::report (double progress, double best)
{
    if (! options->onProgress)
        return;

    // The callback's answer is not read here, so it cannot stop these stages.
    auto p = (float) progress;
    auto b = (float) best;
    options->onProgress (p, b);
}

//==============================================================================
MatchResult runMatchSearch (const ClipData& dry, const ClipData& reverb, const MatchOptions& options)
{
    // Times failures that happen before, or while, a search is built.
    const auto started = std::chrono::steady_clock::now();

    const auto stopped = [&started]
    {
        MatchResult result;
        result.elapsedSeconds = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (
                                    std::chrono::steady_clock::now() - started).count() / 1.0e9;
        return result;
    };

    const auto failure = [&stopped] (const char* why)
    {
        auto failed = stopped();
        failed.failed = true;
        failed.failure = why;
        return failed;
    };

    // The panel resamples the reverb clip and the clip reader takes only these rates; anything
    // else would be analysed at a wrong rate or size the engine from nonsense.
    const auto rate = dry.sampleRate;

    // A NaN rate fails too, as every comparison with it is false.
    if (! (rate >= 1000.0 && rate <= 1.0e6) || reverb.sampleRate != rate)
        return failure (matchFailure::badRates);

    std::unique_ptr<MatchSearch> search;

    try
    {
        search = std::make_unique<MatchSearch> (dry, reverb, options);
        return search->run();
    }
    catch (const MatchCancelled&)
    {
        // Cancelled while the pair was analysed, before any render.
        auto cancelled = stopped();
        cancelled.cancelled = true;
        return cancelled;
    }
    catch (const std::bad_alloc&)
    {
        auto failed = failure (matchFailure::outOfMemory);
        // search is still null when its constructor threw, so the count is then 0.
        failed.evaluations = search != nullptr ? search->evaluationCount.load() : 0;
        return failed;
    }
    catch (const std::system_error&)
    {
        auto failed = failure (matchFailure::noThreads);
        failed.evaluations = search != nullptr ? search->evaluationCount.load() : 0;
        return failed;
    }
    catch (...)
    {
        auto failed = failure (matchFailure::unexpected);
        failed.evaluations = search != nullptr ? search->evaluationCount.load() : 0;
        return failed;
    }
}
