#pragma once

#include <atomic>
#include <cstdint>

/** Single-writer rings through which the audio thread publishes what the visualisers show.

    The audio thread stores the entries, then the write index, then increments the counters
    with atomic read-modify-writes; readers on the message thread compare a counter with the
    value they saw last and copy the newest entries oldest-first, without locks.
*/

/** A mono sample ring of N samples (N a power of two). */
template <int N>
struct ScopeRing
{
    static_assert ((N & (N - 1)) == 0, "the ring length must be a power of two");
    static constexpr int size = N;
    static constexpr int mask = N - 1;

    float samples[static_cast<unsigned> (N)] = {};
    std::int32_t writeIndex = 0;
    std::atomic<std::int32_t> blockCount { 0 };
    std::atomic<std::int64_t> sampleCount { 0 };
    std::atomic<double> sampleRate { 48000.0 };
};

/** The ducked wet mid signal. */
using WetMidRing = ScopeRing<4096>;

/** The mono input, 0.5 * (L + R). */
using InputRing = ScopeRing<16384>;

/** The ducked wet signal as mid and side pairs (the same index in both planes is one pair). */
struct WetStereoRing
{
    static constexpr int size = 16384;
    static constexpr int mask = size - 1;

    float mid[size] = {};
    float side[size] = {};
    std::int32_t writeIndex = 0;
    std::atomic<std::int64_t> sampleCount { 0 };
    std::atomic<double> sampleRate { 48000.0 };
};

/** Levels of one 5 ms hop. */
struct LevelRecord
{
    float keyPeak = 0.0f;
    float dryPeak = 0.0f;
    float wetPeak = 0.0f;
    float minDuckGain = 1.0f;
    float maxDuckGain = 1.0f;
};

/** The newest 2048 hops of ducking levels, 200 a second. */
struct DuckingHistory
{
    static constexpr int size = 2048;
    static constexpr int mask = size - 1;

    LevelRecord records[size] = {};
    std::int32_t writeIndex = 0;
    std::atomic<std::int32_t> recordCount { 0 };
    std::int32_t hopLength = 240;
    std::int32_t samplesInHop = 0;
    LevelRecord accumulator {};
};

/** Pitch deviations of the 16 late lines over one 5 ms frame, and the wet level. */
struct PitchFrame
{
    float cents[16] = {};
    float level = 0.0f;
};

/** The newest 4096 pitch frames, 200 a second. */
struct PitchHistory
{
    static constexpr int size = 4096;
    static constexpr int mask = size - 1;

    PitchFrame frames[size] = {};
    std::int32_t writeIndex = 0;
    std::atomic<std::int32_t> frameCount { 0 };
    float lineDelays[16] = {};
    std::atomic<float> sampleRate { 48000.0f };
    float previousOffsets[16] = {};
    float previousCents[16] = {};
    std::int32_t hopLength = 240;
    std::int32_t samplesSinceFrame = 0;
    std::int32_t samplesForRate = 0;
    float levelPeak = 0.0f;
    bool primed = false;
};

/** The filter that shapes the ducking key for display (writer side only). */
struct KeyDisplayFilter
{
    double sampleRate = 48000.0;
    float lastLowCutHz = -1.0f;
    float lastHighCutHz = -1.0f;
    float highPassG = 0.0f;
    float lowPassG = 0.0f;
    bool highPassOn = false;
    bool lowPassOn = false;
    float highPassState[2] = {};
    float lowPassState[2] = {};
};
