#pragma once

#include "engine/BiquadFilter.h"
#include "engine/DampingBank.h"
#include "engine/DeEsser.h"
#include "engine/DelayLine.h"
#include "engine/DelayLineBank.h"
#include "engine/DelayModulatorBank.h"
#include "engine/DesignKey.h"
#include "engine/DuckKeyFilter.h"
#include "engine/DuckingEnvelope.h"
#include "engine/LateNetworkBlock.h"
#include "engine/OnsetDetector.h"
#include "engine/ReverbCoefficients.h"
#include "engine/SvfFilter.h"
#include "engine/SvfSection.h"
#include "processor/ReverbSettings.h"

#include <cstdint>

/** One attack build-up tap set: eight fractional taps per line over `attackSamples`. */
struct AttackTapSet
{
    float attackSamples = 0.0f;
    std::int32_t tapIndex[16][8] = {};
    float tapFraction[16][8] = {};
};

/** The complete stereo reverb.

    The owner prepares it with a sample rate, hands it one settings record per host block
    (`applySettingsToEngine`) and the calm-highs option (`calmHighsWanted`), then lets it process
    the block in place. The engine cuts every call into sub-blocks of at most 32 samples, moves
    its settings toward the block's target with a 50 ms time constant before each one (or takes
    them at once after prepare, reset or waking from idle), refreshes the coefficients when
    something moved, and sleeps while input and tail stay silent.

    One thread uses an engine at a time; it takes no locks and allocates only in `prepare`.
    The members are public so that the analysis feed and the tests read them directly; only the
    engine writes them.
*/
class ReverbEngine
{
public:
    ReverbEngine();
    ~ReverbEngine();

    ReverbEngine (const ReverbEngine&) = delete;
    ReverbEngine& operator= (const ReverbEngine&) = delete;

    /** Sizes every ring for the rate, computes the rate-dependent constants and resets. */
    void prepare (double newSampleRate);

    /** Clears the audio state; the next sub-block takes the targets directly. */
    void reset();

    /** Processes `numSamples` stereo samples in place (dry x dry gain plus the ducked wet
        signal). The optional outputs receive per sample the ducking gain and the mid, larger
        magnitude and side of the ducked wet signal; the key is used only when both key pointers
        are given, otherwise the engine keys from its input.
    */
    void process (float* left, float* right, int numSamples,
                  float* wetMid = nullptr, float* duckGain = nullptr,
                  const float* keyLeft = nullptr, const float* keyRight = nullptr,
                  float* wetLevel = nullptr, float* wetSide = nullptr) noexcept;

    //==============================================================================
    // Frame

    /** One smoothing step of `count` samples toward the targets; whether any smoothed value
        changed (moved a step, or landed on its target from elsewhere). */
    bool smoothParameters (int count) noexcept;

    /** Whether the mixing angle has glided on since the rotation was last designed from it. */
    bool mixingAngleMoved() const noexcept;
    void snapToTargets() noexcept;
    void processIdle (float* left, float* right, int count, float* wetMid, float* duckGain,
                      const float* keyLeft, const float* keyRight, float* wetLevel, float* wetSide) noexcept;
    void updateCalmHighs() noexcept;
    void allocateDelayLines();
    void resetLineState() noexcept;

    /** Starts a size/distance crossfade when none runs and the size scale or the distance has a
        new target: keeps the old early set and diffuser lengths, builds the new ones and draws
        the crossfade's polarity. Returns whether the crossfade runs in this sub-block.
    */
    bool startSizeCrossfade() noexcept;

    /** Advances a running size crossfade by `count` samples and writes its per-sample weights
        (sin^2 of the smoothstep of the position); writes 1 when none runs.
    */
    void advanceSizeFade (int count, float* weights) noexcept;

    /** Size crossfade weight for a crossfade position 0..1. */
    static float sizeFadeWeight (float position) noexcept;

    //==============================================================================
    // Coefficients
    void updateCoefficients() noexcept;
    void updateDelayLengths (float preDelaySamples, float attackSamples) noexcept;
    float updateDecayFilters() noexcept;
    void updateBassMono() noexcept;
    void updateOutputFilters() noexcept;
    void updateMixAndLevel (ChorusEarly pair, float lineGainSum) noexcept;
    void computeDiffuserLengths (float size, float* left, float* right) const noexcept;
    void computeLineLengths (float size, std::int32_t (&out)[3][16]) const noexcept;
    void buildAttackTaps (AttackTapSet& set, float attackSamples) const noexcept;
    float directnessFor (float attackSamples) const noexcept;
    void computeEarlyTaps (float size, float distance, const float (&tapTimes)[2][20],
                           std::int32_t (&outIndex)[2][20], float (&outFraction)[2][20], float spreadFactor) const noexcept;
    void buildEarlySet (float distance) noexcept;
    void glideEarlyFilters (float p) noexcept;
    void prepareFixedFilters() noexcept;
    void prepareVintageFilter() noexcept;

    //==============================================================================
    // Stages run by the sub-block
    void processSubBlock (float* left, float* right, int count, float* wetMid, float* duckGain,
                          const float* keyLeft, const float* keyRight, float* wetLevel, float* wetSide) noexcept;

    /** The cut filters' on-amounts and steepness values taken at the start of a sub-block. */
    struct OutputSwitches
    {
        float lowOnPrevious = 0.0f, lowOn = 0.0f, highOnPrevious = 0.0f, highOn = 0.0f;
        float lowSteep = 0.0f, highSteep = 0.0f;
    };

    /** What the first part of each sub-block of a run hands the output stage, beside the
        network's block; the samples of consecutive sub-blocks follow one another. */
    struct RunHandoff
    {
        OutputSwitches switches[maxSubBlocksPerRun];
        float duck[maxRunSamples] = {};
        float earlyPairLeft[maxRunSamples] = {};
        float earlyPairRight[maxRunSamples] = {};
        float lateOutput[maxRunSamples][4] = {};
        float lastLineRows[maxSubBlocksPerRun][16] = {}; // each sub-block's last long-line reads
        float inputPeaks[maxSubBlocksPerRun] = {};
        float wetPeaks[maxSubBlocksPerRun] = {};
    };

    int subBlocksAtRest (const float* left, const float* right, int remaining) noexcept;
    void processRun (int run, float* left, float* right, int remaining, float* wetMid, float* duckGain,
                     const float* keyLeft, const float* keyRight, float* wetLevel, float* wetSide) noexcept;
    bool lateAngleAtRest() const noexcept;
    std::int32_t sleepAfterSamples() const noexcept;
    void countSilence (float inputPeak, float wetPeak, int count) noexcept;
    bool outputStageSpansRun (int run) const noexcept;
    bool outputStageSettled() const noexcept;
    bool runIsOneSubBlock() const noexcept;
    bool softStartAtRest() const noexcept;

    /** The soft start's blend target once its 40 ms wait is over: fully engaged from amounts of
        0.03 up (the larger of the setting and the amount reached), a smoothstep below. */
    static float softStartEngageTarget (float setting, float amount) noexcept;
    void runPartByPart (int run, float* left, float* right, int remaining, float* wetMid, float* duckGain,
                        const float* keyLeft, const float* keyRight, float* wetLevel, float* wetSide) noexcept;
    void prepareSubBlock (float* left, float* right, int count, float* duckGain, const float* keyLeft,
                          const float* keyRight, LateNetworkBlock& block, OutputSwitches& switches, float* duck,
                          float* earlyPairLeft, float* earlyPairRight) noexcept;
    void updateModulation (ChorusEarly pair) noexcept;
    void resetModulators() noexcept;

    /** One all-pass stage of a fractional length: block form when the length exceeds the block,
        sample by sample otherwise; in and out may be the same buffer. */
    static void processDiffusers (DelayLine& line, const float* in, float* out, int count, float length, float gain) noexcept;

    /** One attack stream: eight taps of `set` on the diffused signal of the line's side, blended
        with the dry (diffused) signal by sin and cos of the attack angle. */
    void processAttackTaps (const AttackTapSet& set, float cosTheta, float sinTheta, int lineIndex,
                            const float* dry, int count, float* out) const noexcept;

    /** What the first part of the soft start hands its second: the amount before and after this
        sub-block's step, and the setting it follows. */
    struct SoftStartStep
    {
        bool active = false, moved = false;
        float before = 0.0f, after = 0.0f, target = 0.0f;
    };

    /** The soft start's first part, once the early rings hold the sub-block: activation, the
        amount's step, the soft taps and their four group streams per side (streams[side][group]),
        and the soft air coefficients. Inactive, it changes nothing and gives active = false. */
    SoftStartStep beginSoftStart (int count, bool sizeFading, const float* fadeWeights,
                                  float (*streams)[4][maxRunSamples]) noexcept;

    /** The second part, given the soft early pair after its air cascade in outLeft/outRight:
        smears that pair and the tap-line pair (in place), blends them from the normal onset
        (earlyInLeft/earlyInRight) toward the soft one, opens the early lanes' low-pass and
        deactivates once the setting and the blend are both at 0. */
    void finishSoftStart (const SoftStartStep& step, int count, const float* earlyInLeft, const float* earlyInRight,
                          float* tapLeft, float* tapRight, float* outLeft, float* outRight) noexcept;

    /** Calm-highs crossover, late shelf, early pair, cut filters, EQ, vintage, width, bass mono,
        the analysis outputs and the mix into the caller's buffers; for one sub-block or a run of
        them at rest. Gives each sub-block's wet peak (its output and its last long-line reads,
        lastLineRows[s]) in wetPeaks[s]. */
    void processOutputStage (const float (*lateOutput)[4], const float (*lastLineRows)[16], float* wetPeaks,
                             const OutputSwitches& switches, const float* earlyPairLeft, const float* earlyPairRight,
                             const float* duck, float* left, float* right, int count,
                             float* wetMid, float* wetLevel, float* wetSide) noexcept;

    //==============================================================================
    // The late network and its mixing stage
    using LateRow = float[16];

    /** Runs the sixteen-line network for block.count samples in chunks that never read what they write. */
    void lateReverbNetwork (LateNetworkBlock& block) noexcept;
    void processLateChunk (LateNetworkBlock& block, int offset, int count) noexcept;

    /** Mixes one chunk of line rows, choosing the fixed-angle form while the angle rests: rows (and
        calmRows) are replaced by the mixed rows, data = mixed + lineInput (calmData likewise). */
    void mixLateStage (bool withCalm, LateRow* rows, LateRow* calmRows, const LateRow* lineInput, int count,
                       LateRow* data, LateRow* calmData) noexcept;
    void mixLateLines (bool withCalm, LateRow* rows, LateRow* calmRows, const LateRow* lineInput, int count,
                       LateRow* data, LateRow* calmData) noexcept;
    void mixLateLinesFixed (LateRow* rows, LateRow* calmRows, const LateRow* lineInput, int count,
                            LateRow* data, LateRow* calmData) noexcept;
    void mixLateLinesFixedNormal (LateRow* rows, const LateRow* lineInput, int count, LateRow* data) noexcept;
    void advanceLateAngle() noexcept;
    DuckingParams updateDucking() noexcept;
    void filterDuckKey (const float* keyLeft, const float* keyRight, float* level, float* mono, int count) noexcept;
    void processDucking (const float* level, const float* mono, bool keyGiven,
                         const DuckingParams& params, float* gainOut, int count) noexcept;

    //==============================================================================
    OnsetDetector onsetDetector;
    DuckKeyFilter duckKeyFilter;
    double sampleRate = 48000.0;
    float samplesPerMs = 48.0f;
    ReverbSettings targetSettings = makeDefaultReverbSettings();
    ReverbSettings currentSettings = makeDefaultReverbSettings();
    ReverbSettings normalisedSettings = makeDefaultReverbSettings();
    float levelNormalisation = 1.0f;
    bool levelNormalisationValid = false;
    float freezeFade = 0.0f;
    float smoothingSeconds = 0.05f;
    bool snapPending = true;
    bool settingsChanged = true;

    /** The last smoothing step changed nothing and the targets have not changed since (a step
        would change nothing again). Cleared by applySettingsToEngine with a different record. */
    bool smoothingSettled = false;
    bool idle = false;
    std::int32_t silentSamples = 0;
    float subBlockWetPeak = 0.0f;

    // Pre-delay and attack
    DelayLine preDelayLeft, preDelayRight;
    DelayLine attackSourceLeft, attackSourceRight;
    AttackTapSet attackTapsOld, attackTaps;
    float preDelayTarget = 0.0f, preDelayOld = 0.0f, preDelayCurrent = 0.0f;
    float preDelayFade = 1.0f, attackFade = 1.0f;
    float shortFadeStep = 1.0f / 1440.0f;

    // Early reflections
    DelayLine earlyLeft, earlyRight;
    float earlyAirCoefficients[4] = {};
    float earlyAirStateLeft[4] = {}, earlyAirStateRight[4] = {};
    float airLowState[4] = {};
    float airLowCoefficient = 0.0f;
    SvfFilter earlyAllpassRight;
    BiquadFilter lateShelfLeft, lateShelfRight;
    float directness = 1.0f;
    float earlyLevel = 0.0f, earlyLevelTarget = 0.0f;
    std::int32_t earlyTapIndex[2][2][20] = {};      // [set: current, fading][side][tap]
    float earlyTapFraction[2][2][20] = {};
    float earlyDistance = 0.5f, earlyDistanceOld = 0.5f;
    EarlyProfile earlyProfile {}, earlyProfileOld {};
    float earlyTapLineGain = 1.0f, earlyTapLineGainOld = 1.0f;
    float airFrequencies[4] = { 16000.0f, 9000.0f, 8000.0f, 7000.0f };
    float airFrequenciesOld[4] = { 16000.0f, 9000.0f, 8000.0f, 7000.0f };
    float airLowFrequency = 4500.0f, airLowFrequencyOld = 4500.0f;
    bool earlyProfileFading = false;

    // Soft start
    DelayLine softStartDiffusers[4][3];
    float softStartMix = 0.0f;
    float softStartAmount = 0.0f;
    float softStartStep = 1.0f / 7200.0f;
    std::int32_t softStartSamples = 1 << 30;
    bool softStartActive = false;
    float airLowCoefficientBase = 0.0f;
    std::int32_t softStartTapIndex[2][20] = {};
    float softStartTapFraction[2][20] = {};
    float softStartTapAmount = -1.0f, softStartTapSize = -1.0f;
    float softStartAirCoefficients[4] = {};
    float softStartAirAmount = -1.0f;
    float softStartAirStateLeft[4] = {}, softStartAirStateRight[4] = {};
    float softStartLowpassAmount = -1.0f;

    // Output filters
    SvfFilter lowCutSecondOrder[2];
    SvfFilter lowCutFourthOrder[2][2];      // [channel][stage]
    SvfFilter highCutSecondOrder[2];
    SvfFilter highCutFourthOrder[2][2];
    SvfSection eqSections[10];              // low L, low R, mid L, mid R, high L, high R, tilt L x2, tilt R x2
    bool eqSectionEnabled[4] = {};
    float lowCutOnApplied = 0.0f, highCutOnApplied = 0.0f;

    // Input diffusion
    DelayLine diffusersLeft[4], diffusersRight[4];
    float diffuserLengthsLeft[4] = {}, diffuserLengthsRight[4] = {};
    float diffuserGain = 0.5f;

    // Late network
    DelayLineBank lateLines;
    DelayLineBank tapLines;
    std::int32_t tapDelays[3][16] = {}, tapDelaysOld[3][16] = {};
    float tapSize = -1.0f, tapSizeOld = -1.0f;
    DelayLineBank lateShortLines;
    DelayLineBank calmLateLines, calmLateShortLines;
    DampingBank calmLowDamping, calmHighDamping;
    bool calmHighsWanted = true;
    bool calmHighsActive = true;
    bool calmHighsQuiet = true;
    float calmHighsMix = 1.0f;
    SvfFilter calmCrossoverLow[4], calmCrossoverHigh[4];
    float lineGain[16] = {};
    DampingBank lowDamping, highDamping;
    float lateCrossMix = 0.0f;
    float lateAngle = 0.0f, lateAngleTarget = 0.0f, lateAngleApplied = 0.0f;
    float lateAngleCos = 1.0f, lateAngleSin = 0.0f;
    float mixAllpassState[4][4] = {}, calmMixAllpassState[4][4] = {};
    float lateRotationCos = 1.0f, lateRotationSin = 0.0f;
    float lineAllpassCoefficient = 0.0f, lineAllpassDelay = 0.0f;

    // Delay modulation: blocks 0 chorus, 1 slow, 2 fast, 3 rotation
    DelayModulatorBank modulators[4];
    float chorusDepth[16] = {}, chorusDepthTarget[16] = {};
    float shortDepth[16] = {}, shortDepthTarget[16] = {};
    float longSlowDepth[16] = {}, longSlowDepthTarget[16] = {};
    float longFastDepth[16] = {}, longFastDepthTarget[16] = {};
    float fastDepth = 0.0f, fastDepthTarget = 0.0f;
    float rotationDepth = 0.0f, rotationDepthTarget = 0.0f;
    float chorusRates[16] = {}, slowRates[16] = {}, fastRates[16] = {}, rotationRates[16] = {};
    float lineModulationOffset[16] = {}, lineChorusOffset[16] = {}, lineDelay[16] = {};
    float modulatorStep = 0.00085227273f;

    // Size and distance crossfade
    float sizeScale = 1.0f, sizeScaleTarget = 1.0f, sizeScaleOld = 1.0f;
    float sizeFade = 1.0f, sizeFadeStep = 1.0f / 2880.0f;
    float lateSpanA[16] = {}, lateSpanB[16] = {};
    float diffuserSpan[4] = {};
    float lateSpanLimitA = 0.0f, lateSpanLimitB = 0.0f;
    float fadePolarity = 1.0f;
    std::uint32_t polarityRandomState = 12345u;

    // Gains
    float wetInputGain = 1.0f, wetInputGainTarget = 1.0f;
    float dryGain = 1.0f, dryGainTarget = 1.0f;
    float wetGain = 0.0f, wetGainTarget = 0.0f;
    float widthGain = 1.0f, widthGainTarget = 1.0f;
    SvfFilter bassMonoMidAllpass;
    SvfFilter bassMonoSideHighPass[2];
    BiquadFilter vintageLeft[4], vintageRight[4];
    float vintageAmount = 0.0f, vintageAmountTarget = 0.0f;
    float bassMonoAmount = 0.0f, bassMonoAmountTarget = 0.0f;
    float diffuserLengthsOldLeft[4] = {}, diffuserLengthsOldRight[4] = {};
    float coefficient20ms = 1.0f;

    // Ducking
    DuckingEnvelope duckingEnvelope;

    float attackTarget = 0.0f;
    DeEsser deEsser;

    // The inputs of the last design of each coefficient group: a refresh designs again only the
    // groups whose inputs changed (prepare forgets them all).
    DesignKey<1> lineAllpassDesign;
    DesignKey<1> rotationDesign;
    DesignKey<8> decayDesign;
    float decayDesignSum = 0.0f;
    DesignKey<6> modulationDesign;
    DesignKey<2> cutDesign;
    DesignKey<1> bassMonoDesign;
    DesignKey<2> eqLowDesign, eqHighDesign;
    DesignKey<3> eqMidDesign;
    DesignKey<1> eqTiltDesign;
    DesignKey<3> mixDesign;
    DesignKey<11> duckingDesign;
    DuckingParams duckingParams;
    DesignKey<3> smoothingStep;
    float smoothingFraction = 0.0f;

    // Curves the refresh every host block asks for would work out again with the same inputs.
    BitKey<1> sizeScaleKey;
    BitKey<3> earlyChorusKey;
    ChorusEarly earlyChorus {};
    BitKey<1> sizeFadeShapeKey;
    float sizeFadeShape = 1.0f;
    void forgetDesigns() noexcept;

    // Scratch of the sub-blocks' exchange with the late network and the output stage (kept here
    // rather than on the stack, so it is not cleared every sub-block): one per sub-block of a run.
    LateNetworkBlock lateBlocks[maxSubBlocksPerRun];
    RunHandoff runHandoff;
};

/** True when one step of the smoother x += (target - x) c leaves x where it is: every later step
    does the same, so a constant can stand for it. */
inline bool smootherSettled (float x, float target, float c) noexcept
{
    return x + (target - x) * c == x;
}

/** Hands the engine the settings of the next host block: folds the distance, stores the record
    as the target and asks for a coefficient refresh before the next sub-block.
*/
void applySettingsToEngine (ReverbEngine& engine, ReverbSettings settings) noexcept;
