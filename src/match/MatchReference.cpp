/*
 * Renders candidate settings over the dry clip and builds the reference a render is measured
 * against. PiecewiseRender drives a freshly zeroed engine block by block, appending each block to
 * a window in the RenderMemory and, when asked, feeding an analysis. It borrows the engine's delay
 * buffers from that memory when built and returns them when destroyed, so repeated renders reuse
 * the same buffers. MatchReference::build analyses both clips once: modulation features, coarse
 * band envelopes, band masks and floors, onsets on the fine analyser, then third-octave targets.
 * Later steps read the band masks the earlier ones set. measureRender and renderAndAnalyse render
 * one candidate and return its measures, and thirdOctaveResidual ties per-third gains to the
 * octave-band level fit.
 */
#include "match/MatchReference.h"

#include "engine/ReverbEngine.h"
#include "match/LevelFit.h"
#include "match/MatchWork.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

/** An engine built in zero-filled storage, so that nothing in it depends on what the memory
    held before, and destroyed with its storage. */
struct FreshEngine
{
    // The storage is aligned for the engine. If construction throws, the storage is freed and the
    // exception rethrown, so nothing leaks.
    FreshEngine()
    {
        storage = ::operator new (sizeof (ReverbEngine), std::align_val_t { alignof (ReverbEngine) });
        std::memset (storage, 0, sizeof (ReverbEngine));

        try
        {
            engine = new (storage) ReverbEngine();
        }
        catch (...)
        {
            ::operator delete (storage, std::align_val_t { alignof (ReverbEngine) });
            throw;
        }
    }

    ~FreshEngine()
    {
        // The explicit destructor call matches the placement new, and the delete passes the same
        // alignment that the allocation used.
        engine->~ReverbEngine();
        ::operator delete (storage, std::align_val_t { alignof (ReverbEngine) });
    }

    FreshEngine (const FreshEngine&) = delete;
    FreshEngine& operator= (const FreshEngine&) = delete;

    void* storage = nullptr;
    ReverbEngine* engine = nullptr;
};

namespace
{
constexpr int numBands = EnvelopeReference::numBands;
// Each band's floor sits this far below its reverb peak: a peak energy of 1.0 gives a floor of
// 3.16e-6.
constexpr double floorRatio = 3.1622776601683795e-6;    // 10^-5.5, -55 dB in energy
constexpr int renderBlock = renderBlockSamples;

// Onset finding on the fine analyser's 2.5 ms frames.
constexpr int onsetLookback = 20;       // 50 ms
constexpr int onsetSpacing = 80;        // 200 ms
constexpr int onsetSpan = 60;           // 150 ms recorded per onset
constexpr int onsetEmphasis = 32;       // 80 ms weighed twice

// Returns 0 for an empty vector, and negative values never lower it.
double largest (const std::vector<double>& values) noexcept
{
    double peak = 0.0;

    for (auto v : values)
        peak = std::max (peak, v);

    return peak;
}

/** Calls fn on the storage of every delay line of the engine, always in the same order. */
template <typename Function>
void forEachDelayStorage (ReverbEngine& engine, Function&& fn)
{
    // The order must stay fixed because lending and reclaiming pair buffers with lines by index:
    // the k-th buffer taken back is the one lent to the k-th line next time.
    for (auto* line : { &engine.preDelayLeft, &engine.preDelayRight, &engine.attackSourceLeft,
                        &engine.attackSourceRight, &engine.earlyLeft, &engine.earlyRight })
        fn (line->storage);

    for (auto& group : engine.softStartDiffusers)
        for (auto& line : group)
            fn (line.storage);

    for (auto& line : engine.diffusersLeft)
        fn (line.storage);

    for (auto& line : engine.diffusersRight)
        fn (line.storage);

    for (auto* bank : { &engine.lateLines, &engine.tapLines, &engine.lateShortLines,
                        &engine.calmLateLines, &engine.calmLateShortLines })
        fn (bank->storage);
}

/** Hands the memory's buffers to a freshly built engine's (still empty) delay lines. */
void lendDelayMemory (ReverbEngine& engine, RenderMemory& memory)
{
    // Lines beyond what the memory holds (on the first render it holds none) keep their own
    // storage.
    std::size_t k = 0;

    forEachDelayStorage (engine, [&] (RingStorage& storage)
    {
        if (k < memory.delayStorage.size())
            storage = std::move (memory.delayStorage[k]);

        ++k;
    });
}

/** Takes the delay lines' buffers back before the engine goes. */
void reclaimDelayMemory (ReverbEngine& engine, RenderMemory& memory)
{
    std::size_t k = 0;

    forEachDelayStorage (engine, [&] (RingStorage& storage)
    {
        // The memory grows to the engine's line count, so the next lend covers every line.
        if (k >= memory.delayStorage.size())
            memory.delayStorage.emplace_back();

        memory.delayStorage[k++] = std::move (storage);
    });
}
} // namespace

void renderCandidate (const ClipData& dry, const ReverbSettings& settings, bool calmHighs,
                      std::vector<float>& left, std::vector<float>& right, RenderMemory* memory,
                      const CancelCheck& cancel)
{
    RenderMemory own;
    // Without a caller's memory a local one is used, and its buffers are freed with it after this
    // render.
    auto& used = memory != nullptr ? *memory : own;

    {
        // The inner scope ends the render, whose destructor takes the delay buffers back, before
        // the window is emptied.
        PiecewiseRender render (dry, settings, calmHighs, used);
        render.renderBlocks (PiecewiseRender::blocksIn (std::min (dry.left.size(), dry.right.size())), cancel);
    }

    // Moves the window's rendered samples out into the caller's vectors.
    used.window.takeAll (left, right);
}

PiecewiseRender::PiecewiseRender (const ClipData& dryClip, const ReverbSettings& settings, bool calmHighs,
                                  RenderMemory& memoryToUse, RenderAnalysis* analysisToFeed)
    : fresh (std::make_unique<FreshEngine>()), dry (dryClip), memory (memoryToUse), analysis (analysisToFeed)
{
    matchWork::renderStarted();
    auto& engine = *fresh->engine;
    // Buffers are lent before prepare and settings run; if either throws, the catch below takes
    // them back, because a destructor never runs for a constructor that threw.
    lendDelayMemory (engine, memory);

    try
    {
        engine.prepare (dry.sampleRate);
        engine.calmHighsWanted = calmHighs;
        applySettingsToEngine (engine, settings);

        length = std::min (dry.left.size(), dry.right.size());
        // The window spans the whole clip when no analysis is fed; otherwise it keeps only the
        // analysis's history length of latest samples.
        memory.window.start ((std::int64_t) length, analysis != nullptr ? analysis->history() : (std::int64_t) length);
    }
    catch (...)
    {
        reclaimDelayMemory (engine, memory);
        throw;
    }
}

PiecewiseRender::~PiecewiseRender()
{
    reclaimDelayMemory (*fresh->engine, memory);
}

void PiecewiseRender::renderBlocks (std::int32_t endBlock, const CancelCheck& cancel)
{
    auto& engine = *fresh->engine;
    // endBlock is clamped to the clip, and blocksDone persists, so calls resume where the last one
    // stopped: renderBlocks(3) followed by renderBlocks(5) renders blocks 3 and 4 only.
    endBlock = std::min (endBlock, blocksIn (length));

    for (; blocksDone < endBlock; ++blocksDone)
    {
        const auto offset = (std::size_t) blocksDone * renderBlock;
        // The last block is shorter: count = length − offset.
        const auto count = (int) std::min<std::size_t> (renderBlock, length - offset);
        // Cancellation is checked before every block.
        cancel.poll();
        matchWork::renderBlock();
        const auto [left, right] = memory.window.append (count);
        // The dry samples are copied into the window's new slot and processed there in place, so
        // the window ends up holding the render.
        std::copy_n (dry.left.data() + offset, count, left);
        std::copy_n (dry.right.data() + offset, count, right);
        engine.process (left, right, count);

        if (analysis != nullptr)
            analysis->consume (memory.window, cancel);
    }
}

std::int32_t PiecewiseRender::blocksIn (std::size_t samples) noexcept
{
    // Ceiling division: two full blocks plus one sample make 3 blocks, and 0 samples make 0.
    return (std::int32_t) ((samples + renderBlock - 1) / renderBlock);
}

//==============================================================================
void MatchReference::build (ClipData dryClip, const ClipData& reverb, const CancelCheck& cancel, std::int32_t threads)
{
    dry = std::move (dryClip);
    // The fine analyser's 0.0025 s is the 2.5 ms frame that the onset constants are counted in.
    coarse.setup (dry.sampleRate, 0.01, 0.04);
    fine.setup (dry.sampleRate, 0.0025, 0.005);
    cancel.poll();
    matchWork::enter (matchWork::Stage::modulationFeatures);
    buildModulationFeatures (modulation, dry, reverb, cancel, threads);

    // levels is cleared here because findOnsets can return early, and it must then leave
    // onsetFrames empty rather than holding frames from a previous build.
    levels = {};
    dryThirds.clear();
    reverbThirds.clear();
    thirdMask.fill (false);
    thirdFloor.fill (0.0);

    const auto n = dry.left.size();
    cancel.poll();
    matchWork::enter (matchWork::Stage::envelopes);
    levels.dryEnvelopes = coarse.envelopes (dry.left.data(), dry.right.data(), n, cancel, threads);
    // The reverb clip is read over the dry clip's sample count, so it must hold at least that many
    // samples per channel.
    levels.reverbEnvelopes = coarse.envelopes (reverb.left.data(), reverb.right.data(), n, cancel, threads);

    // Masks and floors come before setReverbLevels, which clamps to the floors, and before
    // findOnsets, which reads bandMask.
    setBandMasks();
    levels.setReverbLevels();
    cancel.poll();
    matchWork::enter (matchWork::Stage::onsets);
    findOnsets (reverb, cancel, threads);
    cancel.poll();
    matchWork::enter (matchWork::Stage::thirdOctaves);
    setThirdOctaveTargets (reverb, cancel, threads);
}

void EnvelopeReference::setReverbLevels()
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto& energy = reverbEnvelopes.energy[(size_t) b];
        const auto floor = bandFloor[(size_t) b];
        auto& levels = reverbDb[(size_t) b];
        levels.resize (energy.size());

        for (size_t t = 0; t < energy.size(); ++t)
            levels[t] = energyDb (std::max (floor, energy[t]));
    }
}

void MatchReference::setBandMasks()
{
    std::array<double, numBands> reverbPeak {}, dryPeak {};
    double reverbTop = 0.0, dryTop = 0.0;

    for (int b = 0; b < numBands; ++b)
    {
        reverbPeak[(size_t) b] = largest (levels.reverbEnvelopes.energy[(size_t) b]);
        dryPeak[(size_t) b] = largest (levels.dryEnvelopes.energy[(size_t) b]);
        reverbTop = std::max (reverbTop, reverbPeak[(size_t) b]);
        dryTop = std::max (dryTop, dryPeak[(size_t) b]);
    }

    for (int b = 0; b < numBands; ++b)
    {
        const bool hasBins = coarse.firstBin[(size_t) b] < coarse.endBin[(size_t) b];
        // A band counts only if it has analysis bins and both clips' peaks in it lie within 45 dB
        // of that clip's loudest band.
        levels.bandMask[(size_t) b] = hasBins
                                   && energyDb (reverbPeak[(size_t) b]) > energyDb (reverbTop) - 45.0f
                                   && energyDb (dryPeak[(size_t) b]) > energyDb (dryTop) - 45.0f;
        levels.bandFloor[(size_t) b] = floorRatio * reverbPeak[(size_t) b];
    }
}

void MatchReference::findOnsets (const ClipData& reverb, const CancelCheck& cancel, std::int32_t threads)
{
    const auto n = dry.left.size();
    const auto hop = (std::size_t) fine.hopSamples;
    const auto frameCount = (std::int32_t) ((n + hop - 1) / hop);

    std::vector<std::int32_t> allFrames ((size_t) frameCount);

    for (std::int32_t t = 0; t < frameCount; ++t)
        allFrames[(size_t) t] = t;

    const auto energies = fine.framesAt (dry.left.data(), dry.right.data(), n, allFrames, cancel, threads);
    std::vector<double> strength ((size_t) frameCount, 0.0);

    // Only masked bands from index 3 up add to onset strength, so the lowest three bands never
    // trigger an onset.
    for (int b = 3; b < numBands; ++b)
        if (levels.bandMask[(size_t) b])
            for (std::int32_t t = 0; t < frameCount; ++t)
                strength[(size_t) t] += energies[(size_t) b][(size_t) t];

    const auto peak = largest (strength);

    // An empty clip or silence in every counted band finds no onsets, and onsetFrames stays empty.
    if (frameCount == 0 || ! (peak > 0.0))
        return;

    std::vector<std::int32_t> frames;
    std::vector<double> weights;
    // Starting at −onsetSpacing lets frame 0 itself be an onset.
    std::int32_t last = -onsetSpacing;

    for (std::int32_t t = 0; t < frameCount; ++t)
    {
        double base = 0.0;

        // The base is the minimum over the preceding 20 frames; for the first 20 frames it stays
        // 0.
        if (t >= onsetLookback)
            base = *std::min_element (strength.begin() + (t - onsetLookback), strength.begin() + t);

        const auto s = strength[(size_t) t];

        // An onset needs at least 200 ms since the last one, at least 1e-4 of the peak, and ten
        // times the recent minimum (floored at 1e-9 of the peak). With a peak of 1 and a base of
        // 0.002, s must reach 0.02.
        if (t - last < onsetSpacing || s < 1.0e-4 * peak || s < 10.0 * std::max (1.0e-9 * peak, base))
            continue;

        last = t;

        // Records from one frame before the onset to 150 ms after, skipping frames already taken,
        // so the list stays ascending and unique. Frames before t + 32, the earlier frame
        // included, are weighted 2.
        for (auto k = std::max (t - 1, 0); k < std::min (t + onsetSpan, frameCount); ++k)
        {
            if (! frames.empty() && k <= frames.back())
                continue;

            frames.push_back (k);
            weights.push_back (k - t < onsetEmphasis ? 2.0 : 1.0);
        }
    }

    if (frames.empty())
        return;

    levels.onsetFrames = std::move (frames);
    levels.onsetWeights = std::move (weights);
    levels.dryEnvelopes.onsetEnergy = fine.framesAt (dry.left.data(), dry.right.data(), n, levels.onsetFrames, cancel, threads);
    levels.reverbEnvelopes.onsetEnergy = fine.framesAt (reverb.left.data(), reverb.right.data(), n, levels.onsetFrames, cancel,
                                                        threads);

    for (int b = 0; b < numBands; ++b)
    {
        const auto onsetPeak = largest (levels.reverbEnvelopes.onsetEnergy[(size_t) b]);
        // As with onset strength, the lowest three bands are excluded, and so is any band whose
        // reverb has no onset energy.
        levels.onsetMask[(size_t) b] = b >= 3 && levels.bandMask[(size_t) b] && onsetPeak > 0.0;
        levels.onsetFloor[(size_t) b] = floorRatio * onsetPeak;
    }
}

void MatchReference::setThirdOctaveTargets (const ClipData& reverb, const CancelCheck& cancel, std::int32_t threads)
{
    const auto n = dry.left.size();
    dryThirds = computeThirdOctaveBands (dry.left.data(), dry.right.data(), n, dry.sampleRate, cancel, threads);
    reverbThirds = computeThirdOctaveBands (reverb.left.data(), reverb.right.data(), n, dry.sampleRate, cancel, threads);

    ThirdValues reverbPeak {}, dryPeak {};
    double reverbTop = 0.0, dryTop = 0.0;

    for (int i = 0; i < numThirdBands; ++i)
    {
        for (const auto& row : reverbThirds)
            reverbPeak[(size_t) i] = std::max (reverbPeak[(size_t) i], row[(size_t) i]);

        for (const auto& row : dryThirds)
            dryPeak[(size_t) i] = std::max (dryPeak[(size_t) i], row[(size_t) i]);

        reverbTop = std::max (reverbTop, reverbPeak[(size_t) i]);
        dryTop = std::max (dryTop, dryPeak[(size_t) i]);
    }

    for (int i = 0; i < numThirdBands; ++i)
    {
        // Band 13 is 1 kHz, and bands step by a third of an octave, so band 0 is about 49.6 Hz.
        const auto centre = 1000.0 * std::pow (2.0, (double) (i - 13) / 3.0);
        // A third counts only if its upper edge (centre × 2^(1/6)) lies below 0.49 of the rate,
        // about 21.6 kHz at 44.1 kHz, and both clips reach within 90 dB of their loudest third.
        thirdMask[(size_t) i] = 0.49 * dry.sampleRate > centre * std::pow (2.0, 1.0 / 6.0)
                             && energyDb (reverbPeak[(size_t) i]) > energyDb (reverbTop) - 90.0f
                             && energyDb (dryPeak[(size_t) i]) > energyDb (dryTop) - 90.0f;
        thirdFloor[(size_t) i] = floorRatio * reverbPeak[(size_t) i];
    }
}

bool MatchReference::hasCountableFrames() const
{
    for (int b = 0; b < numBands; ++b)
    {
        if (! levels.bandMask[(size_t) b])
            continue;

        const auto floor = levels.bandFloor[(size_t) b];

        // Returns true at the first reverb frame above its band floor in any counted band.
        for (auto y : levels.reverbEnvelopes.energy[(size_t) b])
            if (y > floor)
                return true;
    }

    return false;
}

bool MatchReference::hasDrySignal() const
{
    for (int b = 0; b < numBands; ++b)
        if (levels.bandMask[(size_t) b] && largest (levels.dryEnvelopes.energy[(size_t) b]) > 0.0)
            return true;

    return false;
}

//==============================================================================
BandEnvelopes MatchReference::analyseRender (const float* left, const float* right, const CancelCheck& cancel) const
{
    const auto n = dry.left.size();
    // A render is analysed over the dry clip's length, and onset energies are measured only at the
    // onset frames the reference found.
    auto result = coarse.envelopes (left, right, n, cancel);

    if (! levels.onsetFrames.empty())
        result.onsetEnergy = fine.framesAt (left, right, n, levels.onsetFrames, cancel);

    return result;
}

BandEnvelopes MatchReference::renderAndAnalyse (const ReverbSettings& settings, bool calmHighs,
                                                ThirdOctaveRows* thirdRows, float* mismatch,
                                                RenderMemory* memory, const CancelCheck& cancel) const
{
    RenderMemory own;
    // The request asks only for the third-octave rows and mismatch that the caller gave somewhere
    // to put.
    auto measures = measureRender (settings, calmHighs, { thirdRows != nullptr, mismatch != nullptr },
                                   memory != nullptr ? *memory : own, cancel);

    if (thirdRows != nullptr)
        *thirdRows = std::move (measures.thirdRows);

    if (mismatch != nullptr)
        *mismatch = measures.mismatch;

    return std::move (measures.envelopes);
}

RenderMeasures MatchReference::measureRender (const ReverbSettings& settings, bool calmHighs, RenderRequest request,
                                              RenderMemory& memory, const CancelCheck& cancel) const
{
    memory.analysis.begin (*this, request);

    {
        // The scope ends the render, which takes the delay buffers back, before the analysis is
        // finished.
        PiecewiseRender render (dry, settings, calmHighs, memory, &memory.analysis);
        render.renderBlocks (PiecewiseRender::blocksIn (dry.left.size()), cancel);
    }

    return memory.analysis.finish();
}

MatchReference::ThirdValues MatchReference::thirdOctaveResidual (const ThirdOctaveRows& renderRows, const LevelFit& fit) const
{
    const auto gains = fitThirdOctaveGains (*this, renderRows, fit.dryGain);

    std::array<bool, numBands> hasAnchor {};
    std::array<double, numBands> anchor {};

    for (int b = 0; b < numBands; ++b)
    {
        double sum = 0.0;
        int count = 0;

        // Octave band b covers thirds 3b to 3b + 2, and only the counted thirds enter the mean.
        for (int i = 3 * b; i < std::min (3 * b + 3, numThirdBands); ++i)
        {
            if (thirdMask[(size_t) i])
            {
                sum += gains[(size_t) i];
                ++count;
            }
        }

        if (levels.bandMask[(size_t) b] && count > 0)
        {
            hasAnchor[(size_t) b] = true;
            // The anchor is the band's wet gain in dB less the mean of its thirds' gains, so
            // adding it moves the thirds onto the octave fit: a wet gain of −6 dB with a mean of
            // −4 dB gives −2 dB.
            anchor[(size_t) b] = (double) energyDb (fit.wetGain[(size_t) b]) - sum / (double) count;
        }
    }

    ThirdValues out {};

    for (int i = 0; i < numThirdBands; ++i)
    {
        out[(size_t) i] = gains[(size_t) i];
        const auto octave = i / 3;

        // Searches outward for the nearest band with an anchor, and at equal distance the lower
        // band wins. If no band has one, the raw gain stays.
        for (int d = 0; d < numBands; ++d)
        {
            const int below = octave - d, above = octave + d;
            int chosen = -1;

            if (below >= 0 && hasAnchor[(size_t) below])
                chosen = below;
            else if (above < numBands && hasAnchor[(size_t) above])
                chosen = above;

            if (chosen >= 0)
            {
                out[(size_t) i] = gains[(size_t) i] + anchor[(size_t) chosen];
                break;
            }
        }
    }

    return out;
}
