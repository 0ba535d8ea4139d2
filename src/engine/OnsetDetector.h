#pragma once

#include <cstdint>

/** One high-frequency band of the onset detector. */
struct OnsetBand
{
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    float energy = 0.0f;
    float meanSquare[32] = {};
};

/** Finds note starts in the ducking key: four high bands measured in 2.7 ms hops, an onset
    being a rise of the median band over its recent past.
*/
struct OnsetDetector
{
    OnsetBand bands[4];
    float levelDb[4][32] = {};
    std::int32_t hopLength = 1;
    std::int32_t samplesInHop = 0;
    std::int32_t historyIndex = 0;
    std::int32_t warmUpHops = 0;
    bool latched = false;
    bool needsReset = false;

    /** Band designs and hop length for the rate, then `reset`. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
};
