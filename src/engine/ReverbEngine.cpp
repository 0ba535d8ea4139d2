#include "engine/ReverbEngine.h"

#include "engine/BlockScan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr std::int32_t countCap = 1 << 30;
    constexpr float pi = 3.14159265358979f;

    // An optional buffer `by` samples on (null stays null).
    template <typename Sample>
    Sample* offset (Sample* pointer, int by) noexcept
    {
        return pointer != nullptr ? pointer + by : pointer;
    }

    // Samples in sub-block s of a run over the `remaining` samples of a host block.
    int subBlockLength (int remaining, int s) noexcept
    {
        return std::min (maxSubBlockSamples, remaining - s * maxSubBlockSamples);
    }

    // Whether two records hold the same value in every field (a NaN never does).
    bool sameSettings (const ReverbSettings& a, const ReverbSettings& b) noexcept
    {
        return a.kind == b.kind && a.decay == b.decay && a.size == b.size && a.density == b.density &&
            a.predelayMs == b.predelayMs && a.highs == b.highs && a.lows == b.lows &&
            a.highCrossover == b.highCrossover && a.lowCrossover == b.lowCrossover && a.lowCutHz == b.lowCutHz &&
            a.lowCutSteep == b.lowCutSteep && a.highCutHz == b.highCutHz && a.highCutSteep == b.highCutSteep &&
            a.highCutVintage == b.highCutVintage && a.lowCutOn == b.lowCutOn && a.highCutOn == b.highCutOn &&
            a.eqLowFreq == b.eqLowFreq && a.eqLowGain == b.eqLowGain && a.eqMidFreq == b.eqMidFreq &&
            a.eqMidGain == b.eqMidGain && a.eqMidQ == b.eqMidQ && a.eqHighFreq == b.eqHighFreq &&
            a.eqHighGain == b.eqHighGain && a.eqTilt == b.eqTilt && a.modulation == b.modulation &&
            a.modRate == b.modRate && a.chorusRate == b.chorusRate && a.width == b.width &&
            a.bassMonoHz == b.bassMonoHz && a.attackSeconds == b.attackSeconds && a.duckAmount == b.duckAmount &&
            a.duckHoldMs == b.duckHoldMs && a.duckSwellMs == b.duckSwellMs &&
            a.duckCurveAmount == b.duckCurveAmount && a.duckTempo == b.duckTempo &&
            a.duckNoteStart == b.duckNoteStart && a.duckLevel == b.duckLevel &&
            a.duckThresholdDb == b.duckThresholdDb && a.duckRatio == b.duckRatio &&
            a.duckAttackMs == b.duckAttackMs && a.duckReleaseMs == b.duckReleaseMs &&
            a.duckRangeDb == b.duckRangeDb && a.duckLowCutHz == b.duckLowCutHz &&
            a.duckHighCutHz == b.duckHighCutHz && a.tame == b.tame && a.distance == b.distance &&
            a.softStart == b.softStart && a.mix == b.mix && a.freeze == b.freeze && a.earlyGain == b.earlyGain &&
            a.chorus == b.chorus;
    }
}

ReverbEngine::ReverbEngine() = default;

// The rings are owned members and free themselves, in reverse order of declaration.
ReverbEngine::~ReverbEngine() = default;

void applySettingsToEngine (ReverbEngine& engine, ReverbSettings settings) noexcept
{
    const auto target = prepareSettingsBlock (settings);

    if (! sameSettings (target, engine.targetSettings))
        engine.smoothingSettled = false;

    engine.targetSettings = target;
    engine.settingsChanged = true;
}

//==============================================================================
void ReverbEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    samplesPerMs = (float) (sampleRate / 1000.0);
    levelNormalisationValid = false;
    forgetDesigns();

    const auto fs = (float) sampleRate;
    airLowCoefficient = airLowCoefficientBase = 1.0f - std::exp (-2.0f * pi * 4500.0f / fs);

    prepareVintageFilter();
    allocateDelayLines();
    prepareFixedFilters();
    initialiseStaticTables();

    earlyDistance = earlyDistanceOld = 0.5f;
    earlyProfile = earlyProfileOld = earlyProfileFor (0.5f);
    earlyTapLineGain = earlyTapLineGainOld = 1.0f;
    static constexpr float farAir[4] = { 16000.0f, 9000.0f, 8000.0f, 7000.0f };
    std::copy (farAir, farAir + 4, airFrequencies);
    std::copy (farAir, farAir + 4, airFrequenciesOld);
    airLowFrequency = airLowFrequencyOld = 4500.0f;
    earlyProfileFading = false;

    coefficient20ms = 1.0f - std::exp (-1.0f / (0.02f * fs));
    modulatorStep = 0.00085227273f;
    sizeFadeStep = 1.0f / (60.0f * samplesPerMs);
    shortFadeStep = 1.0f / (30.0f * samplesPerMs);
    softStartStep = 1.0f / (150.0f * samplesPerMs);
    duckingEnvelope.prepare (sampleRate);

    onsetDetector.prepare (sampleRate);
    duckKeyFilter.prepare (sampleRate);
    deEsser.prepare (sampleRate);

    reset();
}

void ReverbEngine::allocateDelayLines()
{
    const float spms = samplesPerMs;
    const auto samples = [spms] (double ms) { return (int) std::ceil (ms * (double) spms); };

    const int lateLength = samples (519.6);
    const int shortLength = samples (effectiveSize (2.0f) * 7.7 + 35.0);

    lateSpanLimitA = 40.0f * spms;
    lateSpanLimitB = 10.0f * spms;

    for (int i = 0; i < 16; ++i)
    {
        const float product = (float) (i + 1) * 0.618034f;
        const float f = product - std::floor (product);
        lateSpanA[i] = (4.0f * f + 3.0f) * spms;
        lateSpanB[i] = (2.0f * f + 1.0f) * spms;
    }

    const int diffuserLength = samples (53.6);

    for (int j = 0; j < 4; ++j)
    {
        const float product = (float) (j + 1) * 0.618034f + 0.5f;
        const float g = product - std::floor (product);
        diffuserSpan[j] = (2.0f * g + 1.0f) * spms;
    }

    int stagger = 0;
    calmLateLines.allocate (lateLength, stagger);
    lateLines.allocate (lateLength, stagger);
    tapLines.allocate (lateLength, stagger);
    lateShortLines.allocate (shortLength, stagger);
    calmLateShortLines.allocate (shortLength, stagger);

    for (auto& line : diffusersLeft)
        line.allocate (diffuserLength, stagger++);

    for (auto& line : diffusersRight)
        line.allocate (diffuserLength, stagger++);

    preDelayLeft.allocate (samples (2001.0), stagger++);
    preDelayRight.allocate (samples (2001.0), stagger++);
    attackSourceLeft.allocate (samples (1501.0) + 36, stagger++);
    attackSourceRight.allocate (samples (1501.0) + 36, stagger++);
    earlyLeft.allocate (samples (125.0) + 36, stagger++);
    earlyRight.allocate (samples (125.0) + 36, stagger++);

    static constexpr double softStartTimes[3] = { 0.71, 1.37, 2.29 };

    for (auto& group : softStartDiffusers)
        for (int t = 0; t < 3; ++t)
            group[t].allocate (samples (softStartTimes[t] * 2.4 * 1.13 + 1.0) + 4, stagger++);
}

void ReverbEngine::reset()
{
    resetLineState();
    resetModulators();

    for (auto& line : diffusersLeft)  line.clear();
    for (auto& line : diffusersRight) line.clear();
    preDelayLeft.clear();
    preDelayRight.clear();
    attackSourceLeft.clear();
    attackSourceRight.clear();

    // Early reflections and soft start
    directness = 1.0f;
    earlyAllpassRight.reset();
    std::fill (earlyAirStateLeft, earlyAirStateLeft + 4, 0.0f);
    std::fill (earlyAirStateRight, earlyAirStateRight + 4, 0.0f);
    std::fill (airLowState, airLowState + 4, 0.0f);
    earlyLeft.clear();
    earlyRight.clear();

    for (auto& group : softStartDiffusers)
        for (auto& line : group)
            line.clear();

    std::fill (softStartAirStateLeft, softStartAirStateLeft + 4, 0.0f);
    std::fill (softStartAirStateRight, softStartAirStateRight + 4, 0.0f);
    airLowCoefficient = airLowCoefficientBase;
    softStartActive = currentSettings.softStart > 0.0f;
    softStartMix = softStartActive ? 1.0f : 0.0f;
    softStartAmount = currentSettings.softStart;
    softStartSamples = countCap;
    softStartTapAmount = softStartAirAmount = softStartLowpassAmount = -1.0f;

    // Output filters
    for (auto& f : vintageLeft)  f.reset();
    for (auto& f : vintageRight) f.reset();
    lateShelfLeft.reset();
    lateShelfRight.reset();

    for (int c = 0; c < 2; ++c)
    {
        lowCutSecondOrder[c].reset();
        highCutSecondOrder[c].reset();

        for (int s = 0; s < 2; ++s)
        {
            lowCutFourthOrder[c][s].reset();
            highCutFourthOrder[c][s].reset();
        }
    }

    bassMonoMidAllpass.reset();
    bassMonoSideHighPass[0].reset();
    bassMonoSideHighPass[1].reset();

    for (auto& section : eqSections)
        section.reset();

    // Ducking and de-esser
    duckingEnvelope.reset();
    onsetDetector.reset();
    duckKeyFilter.reset();
    deEsser.reset();

    snapPending = true;
    idle = false;
    silentSamples = 0;
    subBlockWetPeak = 0.0f;
}

void ReverbEngine::resetLineState() noexcept
{
    tapSize = tapSizeOld = -1.0f;
    polarityRandomState = 12345u;
    fadePolarity = 1.0f;

    calmLateLines.clear();
    lateLines.clear();
    tapLines.clear();
    lateShortLines.clear();
    calmLateShortLines.clear();
    calmHighsQuiet = true;

    for (auto& f : calmCrossoverLow)  f.reset();
    for (auto& f : calmCrossoverHigh) f.reset();

    for (auto& row : mixAllpassState)     std::fill (row, row + 4, 0.0f);
    for (auto& row : calmMixAllpassState) std::fill (row, row + 4, 0.0f);

    lowDamping.resetStates();
    highDamping.resetStates();
    calmLowDamping.resetStates();
    calmHighDamping.resetStates();
}

//==============================================================================
void ReverbEngine::process (float* left, float* right, int numSamples,
                            float* wetMid, float* duckGain, const float* keyLeft, const float* keyRight,
                            float* wetLevel, float* wetSide) noexcept
{

    for (int off = 0; off < numSamples; off += maxSubBlockSamples)
    {
        // The refresh that new settings (at least one per host block) or a step of the mixing
        // angle ask for, as the sub-block below would make it first: with the smoothing settled its
        // step changes nothing, so the refresh may come before the test for a run, and a host
        // block whose settings stand still runs from its first sub-block on.
        if (! snapPending && ! idle && smoothingSettled && (settingsChanged || mixingAngleMoved()))
        {
            settingsChanged = false;
            updateCoefficients();
        }

        if (const int run = subBlocksAtRest (left + off, right + off, numSamples - off); run > 1)
        {
            processRun (run, left + off, right + off, numSamples - off, offset (wetMid, off), offset (duckGain, off),
                        offset (keyLeft, off), offset (keyRight, off), offset (wetLevel, off), offset (wetSide, off));
            off += (run - 1) * maxSubBlockSamples;
            continue;
        }

        const int n = std::min (maxSubBlockSamples, numSamples - off);

        if (snapPending)
        {
            snapToTargets();
        }
        else if ((smoothParameters (n) || settingsChanged || mixingAngleMoved()) && ! idle)
        {
            // While asleep the coefficients wait: waking snaps to the targets and refreshes them.
            // A refresh designs only what changed, so one per host block costs next to nothing,
            // and the coefficients follow every smoothing step and every step of the mixing
            // angle at sub-block times, whatever the host's block length.
            settingsChanged = false;
            updateCoefficients();
        }

        float* const l = left + off;
        float* const r = right + off;
        float* const mid = offset (wetMid, off);
        float* const gain = offset (duckGain, off);
        const float* const kl = offset (keyLeft, off);
        const float* const kr = offset (keyRight, off);
        float* const level = offset (wetLevel, off);
        float* const side = offset (wetSide, off);

        const float peak = largestMagnitude (l, r, n, 0.0f);

        const bool frozen = targetSettings.freeze || freezeFade > 0.0f;
        const bool silent = peak < 1.0e-6f && ! frozen;

        if (idle)
        {
            if (silent)
            {
                processIdle (l, r, n, mid, gain, kl, kr, level, side);
                continue;
            }

            idle = false;
            silentSamples = 0;
            snapPending = true;
            snapToTargets();
        }

        processSubBlock (l, r, n, mid, gain, kl, kr, level, side);
        countSilence (peak, subBlockWetPeak, n);
    }
}

// How many of the next sub-blocks (up to maxSubBlocksPerRun) may run part by part: the first part
// (input to the network's inputs) of each, then the late network of each, then the output stage
// of each. That gives the same result as sub-block after sub-block while the parts hand nothing to
// one another across sub-blocks: nothing is smoothed or designed between them (a size or distance
// crossfade marks the settings changed after each of its sub-blocks), the mixing angle and the
// lines' modulation depths rest (the first part reads the depths), calm highs is not engaging (that
// copies the network's lines) and bass mono is not fading out (the first part resets it once the
// output stage has faded it), and the silence counted so far cannot reach the wait for sleep (so
// no sub-block can put the engine to sleep before the run's end: a silent sub-block counts toward sleep by its wet peak,
// known only after its output stage). Each part's code and state then stay in the processor's
// caches for the run.
int ReverbEngine::subBlocksAtRest (const float* left, const float* right, int remaining) noexcept
{
    // A host block's last sub-block (all of a block of 32 samples or fewer) makes no run.
    const int run = std::min (maxSubBlocksPerRun, (remaining + maxSubBlockSamples - 1) / maxSubBlockSamples);

    if (run < 2)
        return 0;

    if (snapPending || idle || ! smoothingSettled || settingsChanged || mixingAngleMoved() || ! lateAngleAtRest())
        return 0;

    if (calmHighsWanted && ! calmHighsActive)
        return 0;

    if (fastDepth != fastDepthTarget || rotationDepth != rotationDepthTarget)
        return 0;

    for (int k = 0; k < 16; ++k)
        if (chorusDepth[k] != chorusDepthTarget[k] || shortDepth[k] != shortDepthTarget[k]
            || longSlowDepth[k] != longSlowDepthTarget[k] || longFastDepth[k] != longFastDepthTarget[k])
            return 0;

    const bool bassMonoAtRest = bassMonoAmountTarget == 0.0f
                                  ? bassMonoAmount == 0.0f && currentSettings.bassMonoHz == 0.0f
                                  : smootherSettled (bassMonoAmount, bassMonoAmountTarget, coefficient20ms);

    if (! bassMonoAtRest)
        return 0;

    // The wait for sleep is never shorter than half a second (an attack set may change during a run).
    if ((std::int64_t) silentSamples + (std::int64_t) run * maxSubBlockSamples >= (std::int64_t) (0.5f * (float) sampleRate))
        return 0;

    for (int s = 0; s < run; ++s)
    {
        const int first = s * maxSubBlockSamples;
        runHandoff.inputPeaks[s] = largestMagnitude (left + first, right + first, std::min (maxSubBlockSamples, remaining - first), 0.0f);
    }

    return run;
}

// Silent samples (input and wet signal) after which the engine sleeps.
std::int32_t ReverbEngine::sleepAfterSamples() const noexcept
{
    const float limit = std::max (attackTapsOld.attackSamples, attackTaps.attackSamples)
                      + std::max ({ preDelayTarget, preDelayOld, preDelayCurrent })
                      + 0.5f * (float) sampleRate;
    return (std::int32_t) limit;
}

// Counts silence after a sub-block as process() does: a sub-block whose input and wet output are
// both silent adds its length, any other starts the count again.
void ReverbEngine::countSilence (float inputPeak, float wetPeak, int count) noexcept
{
    const bool frozen = targetSettings.freeze || freezeFade > 0.0f;
    const bool silent = inputPeak < 1.0e-6f && ! frozen;

    if (silent && wetPeak < 3.0e-6f)
        silentSamples = (std::int32_t) std::min ((std::int64_t) silentSamples + count, (std::int64_t) countCap);
    else
        silentSamples = 0;

    idle = sleepAfterSamples() <= silentSamples;
}

void ReverbEngine::processRun (int run, float* left, float* right, int remaining, float* wetMid, float* duckGain,
                               const float* keyLeft, const float* keyRight, float* wetLevel, float* wetSide) noexcept
{
    RunHandoff& h = runHandoff;
    const int total = std::min (run * maxSubBlockSamples, remaining);

    if (runIsOneSubBlock())
    {
        // Nothing in any part changes at the sub-blocks' boundaries: the run is one long sub-block.
        LateNetworkBlock& block = lateBlocks[0];
        prepareSubBlock (left, right, total, duckGain, keyLeft, keyRight, block, h.switches[0], h.duck, h.earlyPairLeft,
                         h.earlyPairRight);
        lateReverbNetwork (block);

        for (int s = 0; s < run; ++s)
            std::copy (block.lineOutput[s * maxSubBlockSamples + subBlockLength (remaining, s) - 1],
                       block.lineOutput[s * maxSubBlockSamples + subBlockLength (remaining, s) - 1] + 16, h.lastLineRows[s]);

        processOutputStage (block.output, h.lastLineRows, h.wetPeaks, h.switches[0], h.earlyPairLeft, h.earlyPairRight,
                            h.duck, left, right, total, wetMid, wetLevel, wetSide);
    }
    else
    {
        runPartByPart (run, left, right, remaining, wetMid, duckGain, keyLeft, keyRight, wetLevel, wetSide);
    }

    // The silence of each sub-block in turn, as sub-block by sub-block (none can reach sleep).
    for (int s = 0; s < run; ++s)
        countSilence (h.inputPeaks[s], h.wetPeaks[s], subBlockLength (remaining, s));

    subBlockWetPeak = h.wetPeaks[run - 1];
}

void ReverbEngine::runPartByPart (int run, float* left, float* right, int remaining, float* wetMid, float* duckGain,
                                  const float* keyLeft, const float* keyRight, float* wetLevel, float* wetSide) noexcept
{
    RunHandoff& h = runHandoff;

    for (int s = 0; s < run; ++s)
    {
        const int first = s * maxSubBlockSamples;
        prepareSubBlock (left + first, right + first, subBlockLength (remaining, s), offset (duckGain, first), offset (keyLeft, first),
                         offset (keyRight, first), lateBlocks[s], h.switches[s], h.duck + first, h.earlyPairLeft + first,
                         h.earlyPairRight + first);
    }

    for (int s = 0; s < run; ++s)
        lateReverbNetwork (lateBlocks[s]);

    if (outputStageSpansRun (run))
    {
        // One pass over the whole run: nothing in the output stage changes at the sub-blocks'
        // boundaries (every sub-block would take the same paths with the same switches).
        for (int s = 0; s < run; ++s)
        {
            std::copy (lateBlocks[s].output[0], lateBlocks[s].output[0] + 4 * subBlockLength (remaining, s), h.lateOutput[s * maxSubBlockSamples]);
            std::copy (lateBlocks[s].lineOutput[subBlockLength (remaining, s) - 1], lateBlocks[s].lineOutput[subBlockLength (remaining, s) - 1] + 16, h.lastLineRows[s]);
        }

        const int total = (run - 1) * maxSubBlockSamples + subBlockLength (remaining, run - 1);
        processOutputStage (h.lateOutput, h.lastLineRows, h.wetPeaks, h.switches[run - 1], h.earlyPairLeft,
                            h.earlyPairRight, h.duck, left, right, total, wetMid, wetLevel, wetSide);
    }
    else
    {
        for (int s = 0; s < run; ++s)
        {
            const int first = s * maxSubBlockSamples;
            const int n = subBlockLength (remaining, s);
            processOutputStage (lateBlocks[s].output, &lateBlocks[s].lineOutput[n - 1], h.wetPeaks + s, h.switches[s], h.earlyPairLeft + first,
                                h.earlyPairRight + first, h.duck + first, left + first, right + first, n, offset (wetMid, first),
                                offset (wetLevel, first), offset (wetSide, first));
        }
    }
}

// Whether the whole run may go through every part as one sub-block: besides the output stage
// (outputStageSpansRun), the first part takes the same paths in every sub-block (no early-filter
// glide, no attack crossfade, no pre-delay crossfade, calm highs neither engaging nor fading out,
// the soft start off or at rest, and a ducking envelope that is either working or asleep, since
// it may fall asleep only at the end of a sub-block); the late network works in chunks whatever
// the sub-blocks, and at rest gives the same samples. A resting attack build-up reads, sample by
// sample, what the sub-blocks would read: its taps reach only samples already written.
bool ReverbEngine::runIsOneSubBlock() const noexcept
{
    const auto& c = currentSettings;
    const bool attackRests = attackFade >= 1.0f && attackTarget == attackTaps.attackSamples;
    const bool switchesRest = std::clamp (c.lowCutOn, 0.0f, 1.0f) == lowCutOnApplied
                              && std::clamp (c.highCutOn, 0.0f, 1.0f) == highCutOnApplied;

    return ! earlyProfileFading && attackRests && preDelayFade >= 1.0f && preDelayCurrent == preDelayTarget
           && calmHighsWanted == calmHighsActive && softStartAtRest()
           && (duckingParams.amount > 0.0f || duckingEnvelope.idle) && switchesRest && outputStageSettled();
}

// Whether the soft start does the same in every sub-block of a run: it is off and stays off, or it
// is on with its amount at the setting, past its 40 ms wait and its blend at the engage target
// (so nothing it keeps moves, and it neither switches its smearing in place nor deactivates).
bool ReverbEngine::softStartAtRest() const noexcept
{
    const float setting = currentSettings.softStart;

    if (! softStartActive)
        return setting <= 0.0f;

    if (! (setting > 0.0f) || (float) softStartSamples < 40.0f * samplesPerMs)
        return false;

    const float target = std::min (setting, 1.0f);
    return softStartAmount == target && softStartMix == softStartEngageTarget (target, softStartAmount);
}

float ReverbEngine::softStartEngageTarget (float setting, float amount) noexcept
{
    const float e = std::min (1.0f, std::max (setting, amount) / 0.03f);
    return e * e * (3.0f - 2.0f * e);
}

// Whether the output stage may take a run's sub-blocks in one pass: the cut switches are the same
// for all of them, and the smoothed width, wet gain and vintage amount have settled, so that every
// sub-block would take the same paths (bass mono is at rest for any run).
bool ReverbEngine::outputStageSpansRun (int run) const noexcept
{
    const auto& h = runHandoff.switches;

    for (int s = 1; s < run; ++s)
        if (h[s].lowOnPrevious != h[0].lowOnPrevious || h[s].lowOn != h[0].lowOn || h[s].highOnPrevious != h[0].highOnPrevious
            || h[s].highOn != h[0].highOn || h[s].lowSteep != h[0].lowSteep || h[s].highSteep != h[0].highSteep)
            return false;

    if (h[0].lowOnPrevious != h[0].lowOn || h[0].highOnPrevious != h[0].highOn)
        return false;

    return outputStageSettled();
}

bool ReverbEngine::outputStageSettled() const noexcept
{
    return smootherSettled (widthGain, widthGainTarget, coefficient20ms) && smootherSettled (wetGain, wetGainTarget, coefficient20ms)
           && smootherSettled (vintageAmount, vintageAmountTarget, coefficient20ms);
}

bool ReverbEngine::lateAngleAtRest() const noexcept
{
    const float next = lateAngle + (lateAngleTarget - lateAngle) * coefficient20ms;
    return std::memcmp (&next, &lateAngle, sizeof (float)) == 0 && lateAngle == lateAngleApplied;
}

void ReverbEngine::processIdle (float* left, float* right, int count, float* wetMid, float* duckGain,
                                const float* keyLeft, const float* keyRight, float* wetLevel, float* wetSide) noexcept
{
    const bool keyGiven = keyLeft != nullptr && keyRight != nullptr;
    float level[maxSubBlockSamples], mono[maxSubBlockSamples], gains[maxSubBlockSamples];

    filterDuckKey (keyGiven ? keyLeft : left, keyGiven ? keyRight : right, level, mono, count);
    const auto params = updateDucking();
    processDucking (level, mono, keyGiven, params, gains, count);

    if (duckGain != nullptr)
        std::copy (gains, gains + count, duckGain);

    for (float* silent : { wetMid, wetLevel, wetSide })
        if (silent != nullptr)
            std::fill (silent, silent + count, 0.0f);

    const float gain = dryGain;

    for (float* channel : { left, right })
        for (int i = 0; i < count; ++i)
            channel[i] *= gain;
}

//==============================================================================
bool ReverbEngine::smoothParameters (int count) noexcept
{
    auto& c = currentSettings;
    const auto& t = targetSettings;
    // Once a step has changed nothing, further steps toward the same targets change nothing.
    if (smoothingSettled)
        return false;

    if (smoothingStep.changed ({ (float) count, (float) sampleRate, smoothingSeconds }))
        smoothingFraction = 1.0f - std::exp (-(float) count / ((float) sampleRate * smoothingSeconds));

    const float p = smoothingFraction;
    bool moved = false;

    // A value that lands on its target counts as moved too when landing changed it, so that the
    // coefficients follow it in this sub-block rather than at the next host block.
    const auto land = [&moved] (float& current, float target)
    {
        if (current != target)
        {
            current = target;
            moved = true;
        }
    };

    const auto geometric = [p, &moved, &land] (float& current, float target)
    {
        if (current > 0.0f && target > 0.0f && std::abs (target - current) > 1.0e-4f * target)
        {
            current *= std::pow (target / current, p);
            moved = true;
        }
        else
        {
            land (current, target);
        }
    };

    const auto linear = [p, &moved, &land] (float& current, float target, float tolerance)
    {
        if (std::abs (target - current) <= tolerance)
        {
            land (current, target);
        }
        else
        {
            current += (target - current) * p;
            moved = true;
        }
    };

    // Taken at once: faded inside the signal path or discrete.
    c.kind = t.kind;
    c.predelayMs = t.predelayMs;
    c.attackSeconds = t.attackSeconds;
    c.duckHoldMs = t.duckHoldMs;
    c.duckSwellMs = t.duckSwellMs;
    c.duckCurveAmount = t.duckCurveAmount;
    c.duckTempo = t.duckTempo;
    c.duckNoteStart = t.duckNoteStart;
    c.duckLevel = t.duckLevel;
    c.duckThresholdDb = t.duckThresholdDb;
    c.duckRatio = t.duckRatio;
    c.duckAttackMs = t.duckAttackMs;
    c.duckReleaseMs = t.duckReleaseMs;
    c.duckRangeDb = t.duckRangeDb;
    c.duckLowCutHz = t.duckLowCutHz;
    c.duckHighCutHz = t.duckHighCutHz;
    c.freeze = t.freeze;

    // Frequencies, times and the Q glide geometrically.
    geometric (c.decay, t.decay);
    geometric (c.highs, t.highs);
    geometric (c.lows, t.lows);
    geometric (c.highCrossover, t.highCrossover);
    geometric (c.lowCrossover, t.lowCrossover);
    geometric (c.lowCutHz, t.lowCutHz);
    geometric (c.highCutHz, t.highCutHz);
    geometric (c.eqLowFreq, t.eqLowFreq);
    geometric (c.eqMidFreq, t.eqMidFreq);
    geometric (c.eqMidQ, t.eqMidQ);
    geometric (c.eqHighFreq, t.eqHighFreq);
    geometric (c.modRate, t.modRate);
    geometric (c.chorusRate, t.chorusRate);

    // Bass mono off keeps the last frequency while its blend fades out.
    if (t.bassMonoHz > 0.0f)
        geometric (c.bassMonoHz, t.bassMonoHz);

    // Levels and amounts glide linearly.
    linear (c.size, t.size, 1.0e-5f);
    linear (c.density, t.density, 1.0e-5f);
    linear (c.modulation, t.modulation, 1.0e-5f);
    linear (c.width, t.width, 1.0e-5f);
    linear (c.duckAmount, t.duckAmount, 1.0e-5f);
    linear (c.tame, t.tame, 1.0e-5f);
    linear (c.softStart, t.softStart, 1.0e-5f);
    linear (c.mix, t.mix, 1.0e-5f);
    linear (c.earlyGain, t.earlyGain, 1.0e-5f);
    linear (c.chorus, t.chorus, 1.0e-5f);
    linear (c.lowCutSteep, t.lowCutSteep, 1.0e-4f);
    linear (c.highCutSteep, t.highCutSteep, 1.0e-4f);
    linear (c.lowCutOn, t.lowCutOn, 1.0e-4f);
    linear (c.highCutOn, t.highCutOn, 1.0e-4f);
    linear (c.eqLowGain, t.eqLowGain, 1.0e-3f);
    linear (c.eqMidGain, t.eqMidGain, 1.0e-3f);
    linear (c.eqHighGain, t.eqHighGain, 1.0e-3f);
    linear (c.eqTilt, t.eqTilt, 1.0e-3f);

    const float freezeTarget = c.freeze ? 1.0f : 0.0f;

    if (std::abs (freezeTarget - freezeFade) <= 1.0e-4f)
    {
        land (freezeFade, freezeTarget);
    }
    else
    {
        freezeFade += (freezeTarget - freezeFade) * p;
        moved = true;
    }

    smoothingSettled = ! moved;
    return moved;
}

bool ReverbEngine::mixingAngleMoved() const noexcept
{
    return rotationDesign.known && rotationDesign.values[0] != lateAngle;
}

void ReverbEngine::snapToTargets() noexcept
{
    currentSettings = targetSettings;
    freezeFade = currentSettings.freeze ? 1.0f : 0.0f;
    lowCutOnApplied = std::clamp (currentSettings.lowCutOn, 0.0f, 1.0f);
    highCutOnApplied = std::clamp (currentSettings.highCutOn, 0.0f, 1.0f);

    updateCoefficients();

    for (auto& section : eqSections)
        section.snapToTarget();
}

void ReverbEngine::updateCalmHighs() noexcept
{
    bool allZero = true;

    for (int k = 0; k < 16 && allZero; ++k)
        allZero = shortDepth[k] == 0.0f && shortDepthTarget[k] == 0.0f
               && longSlowDepth[k] == 0.0f && longSlowDepthTarget[k] == 0.0f
               && longFastDepth[k] == 0.0f && longFastDepthTarget[k] == 0.0f;

    if (! calmHighsWanted)
    {
        if (calmHighsActive && ! allZero)
            calmHighsQuiet = false;

        return;
    }

    if (calmHighsActive)
    {
        if (calmHighsQuiet && allZero)
            calmHighsActive = false;
        else
            calmHighsQuiet = false;

        return;
    }

    if (calmHighsQuiet && allZero)
        return;

    // Engage the calm copy from the main network's state, never from silence.
    calmLateLines.copyFrom (lateLines);
    calmLateShortLines.copyFrom (lateShortLines);
    calmLowDamping = lowDamping;
    calmHighDamping = highDamping;
    std::copy (&mixAllpassState[0][0], &mixAllpassState[0][0] + 16, &calmMixAllpassState[0][0]);
    calmHighsActive = true;
    calmHighsQuiet = allZero;
}

//==============================================================================
float ReverbEngine::sizeFadeWeight (float position) noexcept
{
    const float s = std::sin (0.5f * pi * position * position * (3.0f - 2.0f * position));
    return s * s;
}

bool ReverbEngine::startSizeCrossfade() noexcept
{
    if (sizeFade >= 1.0f && (sizeScale != sizeScaleTarget || earlyDistance != targetSettings.distance))
    {
        earlyDistanceOld = earlyDistance;
        earlyProfileOld = earlyProfile;
        earlyTapLineGainOld = earlyTapLineGain;

        if (earlyDistance != targetSettings.distance)
        {
            buildEarlySet (targetSettings.distance);
            tapSize = tapSizeOld = -1.0f;
        }

        sizeScaleOld = sizeScale;
        std::copy (diffuserLengthsLeft, diffuserLengthsLeft + 4, diffuserLengthsOldLeft);
        std::copy (diffuserLengthsRight, diffuserLengthsRight + 4, diffuserLengthsOldRight);
        sizeScale = sizeScaleTarget;
        computeDiffuserLengths (sizeScale, diffuserLengthsLeft, diffuserLengthsRight);

        polarityRandomState = polarityRandomState * 1664525u + 1013904223u;
        fadePolarity = (std::int32_t) polarityRandomState >= 0 ? 1.0f : -1.0f;
        sizeFade = 0.0f;
    }

    return sizeFade < 1.0f;
}

void ReverbEngine::advanceSizeFade (int count, float* weights) noexcept
{
    if (sizeFade >= 1.0f)
    {
        std::fill (weights, weights + count, 1.0f);
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        sizeFade = std::min (1.0f, sizeFade + sizeFadeStep);
        weights[i] = sizeFadeWeight (sizeFade);
    }
}
