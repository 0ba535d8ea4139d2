#pragma once

#include <cstdint>

/** One high-frequency band of the onset detector: a biquad in direct form I and the energy of
    its output per hop.
*/
struct OnsetBand
{
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    float energy = 0.0f;              // sum of squares in the current hop
    float meanSquare[32] = {};        // per-hop mean squares
};

/** Finds note starts in the mono ducking key, also where the level hardly rises: four bands
    between 2.5 and 16 kHz are measured in hops of 2.7 ms, each band's level is compared with
    its recent past, and a rise of the median band by 3 dB or more is an onset, reported once
    per rise. The first 16 hops after a reset never report.
*/
struct OnsetDetector
{
    OnsetBand bands[4];
    float levelDb[4][32] = {};        // per band, smoothed hop levels in dB
    std::int32_t hopLength = 1;
    std::int32_t samplesInHop = 0;
    std::int32_t historyIndex = 0;
    std::int32_t warmUpHops = 0;
    bool latched = false;
    bool needsReset = false;          // the detector did not run; the next run starts afresh

    /** Band designs and hop length for the rate, then `reset`. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** n samples of the mono key; flags[i] is true only on a sample that ends a hop in which an
        onset was found.
    */
    void process (const float* monoKey, int n, bool* flags) noexcept;

    /** The end of a hop: updates the band levels and decides whether the hop is an onset. */
    bool decideHop() noexcept;
};
