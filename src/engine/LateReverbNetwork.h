#pragma once

#include "engine/DampingBank.h"
#include "engine/DelayLineBank.h"
#include "engine/DelayModulatorBank.h"
#include "engine/LateMixingStage.h"

/** One sub-block handed from the signal path to the late network, and the network's outputs.
    Row blocks are sample-major, sixteen floats per row. Outputs and the values the pick-up reads
    have room past `count` because the network reads and writes whole groups of four samples.
*/
struct LateNetworkBlock
{
    static constexpr int maxCount = 32;
    static constexpr int paddedRows = 40;

    int count = 0;                         // 1..32 samples
    bool sizeFading = false;               // reads blend the old and the new line lengths
    bool calmHighsActive = false;          // the calm copy runs
    float fadeWeights[maxCount] {};        // weight of the new lengths per sample
    float lineInput[maxCount][16] {};      // added to each line after mixing
    float lineOutput[paddedRows][16];      // written: long-line reads of the normal copy
    float calmLineOutput[paddedRows][16];  // written while the calm copy runs
    float tapLeft[paddedRows] {};          // the pick-up adds to these
    float tapRight[paddedRows] {};
    float calmMix[paddedRows] {};          // per-sample blend toward the calm copy
    float output[paddedRows][4];           // written: left, left blended, right, right blended
    float lateLineLengths[16] {}, lateLineLengthsOld[16] {};   // samples
    float lateShortLengths[16] {}, lateShortLengthsOld[16] {}; // samples
};

/** What the delay modulation's depths and rates are computed from (see updateModulation). */
struct ModulationInputs
{
    float chorusRate = 0.43f;         // settings units (Hz)
    float modRate = 0.43f;
    float chorusDepth = 0.0f;         // 0..32, from the early/chorus model
    float modulationDepth = 0.0f;     // 0..16, the modulation position as a depth
    float sampleRate = 48000.0f;
    float samplesPerMs = 48.0f;
    float lateAngleTarget = 0.0f;     // the mixing angle the rotation depth follows
    float smallestSizeScale = 1.0f;   // smallest delay set that may be in use
    float smallestEffectiveSize = 1.0f; // effectiveSize of it (the short stages' scale)
    const float* lineTimesMs = nullptr;  // sixteen long-line times at size 1
    const float* shortTimesMs = nullptr; // sixteen short-stage times at size 1
};

/** The late reverb: sixteen feedback lines with modulated delays, per-line damping and decay
    gains, a short all-pass stage per line, a lossless 16 x 16 mixing stage and a stereo pick-up.

    Per sample, line k is read from its long line at a modulated fractional delay; the read goes
    to the pick-up and through the low and high damping filters; a Schroeder all-pass around the
    short line (coefficient `lateCrossMix`) follows; then the decay gain, an optional slow rotation
    between lines, the mixing stage and the line input; the result is written back into the long
    line and the all-pass node into the short line.

    While calm highs is active a second copy runs on its own lines and states with the same input
    and coefficients, except that the slow modulation moves it only 0.6 as far; the signal path
    takes the highs of the tail from it. During a size crossfade every read blends the old and new
    lengths with a decorrelated cross term so that the power stays constant through the fade.

    The network works in chunks no longer than its shortest line less eight samples (at most 32),
    so no read reaches a sample the chunk itself writes.
*/
class LateReverbNetwork
{
public:
    using Row = float[16];

    LateReverbNetwork();
    LateReverbNetwork (const LateReverbNetwork&) = delete;
    LateReverbNetwork& operator= (const LateReverbNetwork&) = delete;

    /** Sizes the four banks: long lines for `longLength` samples, short lines for `shortLength`,
        and the crossfade spans for the rate. Each bank takes sixteen stagger indices from the
        counter. */
    void allocate (int longLength, int shortLength, float samplesPerMs, int& staggerCounter);

    /** Silence in every line, zero filter and mixing states, modulators back to their seeds. */
    void reset() noexcept;

    /** Current depths jump to their targets and every modulator block runs at its nominal rates. */
    void snapModulation() noexcept;

    /** Starts the calm copy from the normal copy: lines, damping (coefficients and states) and the
        mixing stage's all-pass states. */
    void engageCalmCopy() noexcept;

    /** True when every per-line short, long-slow and long-fast depth and target is exactly 0. */
    bool lineModulationIsZero() const noexcept;

    /** Writes every depth target and nominal rate for the given settings. */
    void updateModulation (const ModulationInputs& in) noexcept;

    /** Runs the network for block.count samples (nothing when it is below 1). */
    void process (LateNetworkBlock& block) noexcept;

    // Lines and filters.
    DelayLineBank lateLines, lateShortLines, calmLateLines, calmLateShortLines;
    DampingBank lowDamping, highDamping, calmLowDamping, calmHighDamping;

    // Coefficients from the engine's refresh.
    float lineGain[16] {};
    float lateCrossMix = 0.0f;
    LateMixingStage mixing;

    // Crossfade decorrelation.
    float lateSpanA[16] {}, lateSpanB[16] {};
    float lateSpanLimitA = 0.0f, lateSpanLimitB = 0.0f;
    float fadePolarity = 1.0f;   // sign of the cross term, drawn at each crossfade start

    // Modulation: blocks 0 chorus, 1 slow, 2 fast, 3 rotation.
    DelayModulatorBank modulators[4];
    float chorusDepth[16] {}, chorusDepthTarget[16] {};
    float shortDepth[16] {}, shortDepthTarget[16] {};
    float longSlowDepth[16] {}, longSlowDepthTarget[16] {};
    float longFastDepth[16] {}, longFastDepthTarget[16] {};
    float fastDepth = 0.0f, fastDepthTarget = 0.0f;
    float rotationDepth = 0.0f, rotationDepthTarget = 0.0f;
    float chorusRates[16] {}, slowRates[16] {}, fastRates[16] {}, rotationRates[16] {};
    float modulatorStep = 0.00085227273f;

    // Published for the analysis after every chunk (values of its last sample).
    float lineChorusOffset[16] {};
    float lineModulationOffset[16] {};
    float lineDelay[16] {};

    static constexpr float calmSlowFactor = 0.6f;
    static constexpr float readFloor = 40.0f;
    static constexpr float rotationDepthStep = 0.0002f;
    static const float pickupLeft[16];
    static const float pickupRight[16];

private:
    void processChunk (LateNetworkBlock& block, int offset, int n) noexcept;
};
