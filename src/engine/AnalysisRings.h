#pragma once

#include "engine/DesignKey.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

/** Single-writer rings through which the audio thread publishes what the visualisers show.

    Publication: the audio thread stores the entries, then the write index (a release store),
    then increments the counters (release read-modify-writes). Readers on the message thread load
    a counter and the index with acquire, compare the counter with the value they saw last
    (inequality only: the 32-bit counters wrap) and copy the newest entries oldest-first from the
    write index back, without locks. Every entry is kept in relaxed atomic words (`RingSlot`), so
    a reader that copies a slot while the writer refills it gets a mix of old and new words, never
    a data race; on the usual processors those accesses are plain loads and stores. Contents, write
    indices and counters survive prepare and reset, so a counter never goes back; prepare only
    changes the sample rates, the hop lengths and the gathering state.
*/

/** One ring entry as relaxed atomic 32-bit words: `store` on the audio thread, `load` anywhere.
    T is a plain record of 4-byte fields (a float, `LevelRecord`, `PitchFrame`).
*/
template <typename T>
class RingSlot
{
public:
    static_assert (std::is_trivially_copyable_v<T> && sizeof (T) % 4 == 0, "a ring entry is a plain record of 4-byte words");
    static constexpr std::size_t wordCount = sizeof (T) / 4;

    RingSlot() noexcept { store (T {}); }
    RingSlot (const RingSlot&) = delete;
    RingSlot& operator= (const RingSlot&) = delete;

    void store (const T& value) noexcept
    {
        std::uint32_t w[wordCount];
        std::memcpy (w, &value, sizeof (T));

        for (std::size_t i = 0; i < wordCount; ++i)
            words[i].store (w[i], std::memory_order_relaxed);
    }

    T load() const noexcept
    {
        std::uint32_t w[wordCount];

        for (std::size_t i = 0; i < wordCount; ++i)
            w[i] = words[i].load (std::memory_order_relaxed);

        T value;
        std::memcpy (&value, w, sizeof (T));
        return value;
    }

    RingSlot& operator= (const T& value) noexcept { store (value); return *this; }
    operator T() const noexcept { return load(); }

private:
    std::atomic<std::uint32_t> words[wordCount];
};

/** Whether all n samples are +0 (bit for bit, so -0 is not), n >= 0. */
bool isPositiveZeroRun (const float* x, int n) noexcept;

/** Stores count values into consecutive slots (audio thread). */
template <typename T>
void storeRun (const T* from, RingSlot<T>* to, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        to[i].store (from[i]);
}

/** Hop length of the 200-per-second histories: max(1, lround(fs / 200)). */
std::int32_t analysisHopLength (double sampleRate) noexcept;

/** A mono sample ring of N samples (N a power of two). */
template <int N>
struct ScopeRing
{
    static_assert (N > 0 && (N & (N - 1)) == 0, "the ring length must be a power of two");
    static constexpr int size = N;
    static constexpr int mask = N - 1;

    RingSlot<float> samples[(std::size_t) N];
    std::atomic<std::int32_t> writeIndex { 0 };
    int zeroRun = N;                                  // writer only: newest samples known to be +0
    std::atomic<std::int32_t> blockCount { 0 };
    std::atomic<std::int64_t> sampleCount { 0 };
    std::atomic<double> sampleRate { 48000.0 };

    /** Appends n samples as one block (audio thread). */
    void push (const float* data, int n) noexcept
    {
        if (n <= 0)
            return;

        // Of a block longer than the ring only the newest N samples can survive; they go in as
        // at most two runs, up to the ring's end and on from its start.
        const int skipped = n > N ? n - N : 0;
        const int start = (writeIndex.load (std::memory_order_relaxed) + skipped) & mask;
        const int first = std::min (n - skipped, N - start);
        const bool silent = isPositiveZeroRun (data + skipped, n - skipped);

        // Silence over a ring that holds only silence leaves every slot as it is.
        if (! (silent && zeroRun >= N))
        {
            storeRun (data + skipped, samples + start, first);
            storeRun (data + skipped + first, samples, n - skipped - first);
        }

        zeroRun = silent ? std::min (zeroRun + (n - skipped), N) : 0;

        writeIndex.store ((start + n - skipped) & mask, std::memory_order_release);
        sampleCount.fetch_add (n, std::memory_order_release);
        blockCount.fetch_add (1, std::memory_order_release);
    }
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

    RingSlot<float> mid[size];
    RingSlot<float> side[size];
    std::atomic<std::int32_t> writeIndex { 0 };
    int zeroRun = size;                               // writer only: newest pairs known to be +0
    std::atomic<std::int64_t> sampleCount { 0 };
    std::atomic<double> sampleRate { 48000.0 };

    /** Appends n pairs (audio thread). */
    void push (const float* midSamples, const float* sideSamples, int n) noexcept;
};

/** Levels of one 5 ms hop. */
struct LevelRecord
{
    float keyPeak = 0.0f;      // peak of the displayed ducking key
    float dryPeak = 0.0f;      // peak of the input, both channels
    float wetPeak = 0.0f;      // peak of the ducked wet signal
    float minDuckGain = 1.0f;  // lowest ducking gain of the hop
    float maxDuckGain = 1.0f;  // highest ducking gain of the hop
};

/** The newest 2048 hops of ducking levels, 200 a second. */
struct DuckingHistory
{
    static constexpr int size = 2048;
    static constexpr int mask = size - 1;

    RingSlot<LevelRecord> records[size];
    std::atomic<std::int32_t> writeIndex { 0 };
    std::atomic<std::int32_t> recordCount { 0 };
    std::int32_t hopLength = 240;
    std::int32_t samplesInHop = 0;
    LevelRecord accumulator {};

    /** Hop length for the rate; starts a fresh hop. Records and counters stay. */
    void prepare (double sampleRate) noexcept;

    /** Gathers n samples of the displayed key, the input peak, the wet level and the ducking
        gain; every completed hop becomes one record (audio thread).
    */
    void push (const float* keyFiltered, const float* inputPeak, const float* wetLevel,
               const float* duckGain, int n) noexcept;

    /** The accumulator of a fresh hop: the highest gain starts at 0 so that the hop's own
        gains set it.
    */
    static constexpr LevelRecord freshHop() noexcept { return { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f }; }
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

    RingSlot<PitchFrame> frames[size];
    std::atomic<std::int32_t> writeIndex { 0 };
    std::atomic<std::int32_t> frameCount { 0 };
    RingSlot<float> lineDelays[16];         // each line's nominal delay, samples (read by the editor)
    std::atomic<float> sampleRate { 48000.0f };
    float previousOffsets[16] = {};
    float previousCents[16] = {};
    std::int32_t hopLength = 240;
    std::int32_t samplesSinceFrame = 0;
    std::int32_t samplesForRate = 0;
    float levelPeak = 0.0f;
    bool primed = false;

    /** Rate and hop length; forgets the gathering state. Frames and counters stay. */
    void prepare (double sampleRate) noexcept;

    /** One chunk of n samples: the per-line pitch offsets (delay modulation in samples) at its
        end, each line's nominal delay and the chunk's wet levels. Emits the frames whose hops
        are complete, with cents stepping linearly from the previous emission (audio thread).
    */
    void pushFrames (const float* offsets, const float* delays, const float* wetLevels, int n) noexcept;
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

    /** Rate; forgets the designs, the on-flags and the states. */
    void prepare (double newSampleRate) noexcept;

    /** Filters n samples of the mono key with the key's low cut and high cut in Hz. A filter
        that is off passes the key and keeps its state.
    */
    void process (float lowCutHz, float highCutHz, const float* input, float* output, int n) noexcept;
};

/** Pitch weights of the delay modulation and of the chorus, by decay time (rows 0.6, 1.5, 3,
    8 and 20 s) and rate (columns 0.05, 0.15, 0.43, 1.2 and 3 Hz).
*/
using RateDecayTable = float[5][5];
extern const RateDecayTable modulationPitchWeights;
extern const RateDecayTable chorusPitchWeights;

/** A weight of the table at a rate in Hz and a decay in seconds, both clamped to the grid,
    interpolated log-linearly on both axes in the logarithm of the table.
*/
float interpolateRateDecayTable (const RateDecayTable& table, float rate, float decay) noexcept;

/** The two weights of the line pitch offsets: the modulation's and the chorus's table at the
    current decay (20 s while frozen) and rate. The writer keeps one and looks the tables up
    again only when the decay, the freeze state or a rate changed.
*/
struct LinePitchWeights
{
    float modulation = 1.0f;
    float chorus = 1.0f;
    DesignKey<3> lookedUp;

    void update (float decay, bool frozen, float modRate, float chorusRate) noexcept;
};

/** The pitch offset of each late line that the pitch scope shows: the delay modulation without
    the chorus, and the chorus part, each weighted by its table at the current decay (20 s while
    frozen) and rate.
*/
void computeLinePitchOffsets (const float* modulationOffsets, const float* chorusOffsets,
                              float decay, bool frozen, float modRate, float chorusRate,
                              float* offsets) noexcept;

/** The same with weights looked up before. */
void computeLinePitchOffsets (const float* modulationOffsets, const float* chorusOffsets,
                              const LinePitchWeights& weights, float* offsets) noexcept;
