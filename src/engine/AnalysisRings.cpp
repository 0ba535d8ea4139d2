/*
 * Audio-thread writers for the analysis rings, the display filter of the ducking key and the pitch
 * weights of the late lines. The scope and stereo rings copy each block's newest samples in at
 * most two runs, wrapping at the ring's end, and skip the stores when silence lands on a ring that
 * already holds only silence. The ducking and pitch histories fold samples into hops whose length
 * analysisHopLength gives and publish one entry per completed hop. Their prepare sets the hop
 * length and restarts the gathering, while entries and counters carry on. Two 5 x 5 tables,
 * interpolated log-linearly, give the pitch weights.
 */
#include "engine/AnalysisRings.h"

#include "engine/BlockScan.h"
#include "engine/KeyFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

// The readers rely on these counters, indices and rates being atomic without a lock, so a platform
// where any of them would need one fails to compile.
static_assert (std::atomic<std::int32_t>::is_always_lock_free);
static_assert (std::atomic<std::int64_t>::is_always_lock_free);
static_assert (std::atomic<double>::is_always_lock_free);
static_assert (std::atomic<float>::is_always_lock_free);

namespace
{
bool isUsableRate (double sampleRate) noexcept
{
    // NaN fails isfinite; zero, negative and infinite rates are rejected too, so callers keep the
    // rate they had.
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}
} // namespace

bool isPositiveZeroRun (const float* x, int n) noexcept
{
    // +0 is the only float whose bits are all zero, so the OR stays 0 only if every sample is +0;
    // a -0 sets the sign bit, and n = 0 gives true.
    std::uint32_t bits = 0;

    for (int i = 0; i < n; ++i)
    {
        std::uint32_t b;
        std::memcpy (&b, x + i, sizeof (b));
        bits |= b;
    }

    return bits == 0;
}

std::int32_t analysisHopLength (double sampleRate) noexcept
{
    if (! isUsableRate (sampleRate))
        return 240;

    // 48000 Hz gives 240 and 44100 gives lround(220.5) = 221; rates under 100 Hz round to 0, and
    // the max keeps the hop at 1.
    return (std::int32_t) std::max (1L, std::lround (sampleRate / 200.0));
}

//==============================================================================
void WetStereoRing::push (const float* midSamples, const float* sideSamples, int n) noexcept
{
    if (n <= 0)
        return;

    // With n = 20000 pairs, 3616 are skipped and the start moves past them, so the newest 16384
    // land where writing all 20000 would have left them.
    const int skipped = n > size ? n - size : 0;
    const int start = (writeIndex.load (std::memory_order_relaxed) + skipped) & mask;
    const int first = std::min (n - skipped, size - start);

    const bool silent = isPositiveZeroRun (midSamples + skipped, n - skipped) && isPositiveZeroRun (sideSamples + skipped, n - skipped);

    // Silence over a ring that holds only silence leaves every slot as it is.
    if (! (silent && zeroRun >= size))
    {
        for (auto [from, to] : { std::pair { midSamples, mid }, std::pair { sideSamples, side } })
        {
            storeRun (from + skipped, to + start, first);
            storeRun (from + skipped + first, to, n - skipped - first);
        }
    }

    // zeroRun counts the newest pairs known to be +0, capped at size; once it reaches size every
    // slot holds +0, which is why the stores above may be skipped.
    zeroRun = silent ? std::min (zeroRun + (n - skipped), size) : 0;

    // The index and sampleCount advance even when the stores were skipped, and sampleCount takes
    // the full n, skipped pairs included.
    writeIndex.store ((start + n - skipped) & mask, std::memory_order_release);
    sampleCount.fetch_add (n, std::memory_order_release);
}

//==============================================================================
void DuckingHistory::prepare (double sampleRate) noexcept
{
    // A partly gathered hop is dropped here.
    hopLength = analysisHopLength (sampleRate);
    samplesInHop = 0;
    accumulator = freshHop();
}

void DuckingHistory::push (const float* keyFiltered, const float* inputPeak, const float* wetLevel,
                           const float* duckGain, int n) noexcept
{
    int index = writeIndex.load (std::memory_order_relaxed);

    // Hop by hop: the samples up to the end of the hop being gathered fold into it at once.
    for (int i = 0; i < n;)
    {
        // Each run ends at most at the end of the hop. With a hop of 240, 200 samples gathered and
        // n = 512, the runs are 40 (completing a hop), 240 (another) and 232 (left pending); the
        // max keeps a run at least 1 sample long.
        const int run = std::min (n - i, std::max (1, hopLength - samplesInHop));

        accumulator.keyPeak = largestMagnitude (keyFiltered + i, run, accumulator.keyPeak);
        accumulator.dryPeak = largestMagnitude (inputPeak + i, run, accumulator.dryPeak);
        accumulator.wetPeak = largestMagnitude (wetLevel + i, run, accumulator.wetPeak);
        accumulator.minDuckGain = smallestValue (duckGain + i, run, accumulator.minDuckGain);
        accumulator.maxDuckGain = largestValue (duckGain + i, run, accumulator.maxDuckGain);
        samplesInHop += run;
        i += run;

        if (samplesInHop >= hopLength)
        {
            records[index].store (accumulator);
            samplesInHop = 0;
            accumulator = freshHop();
            recordCount.fetch_add (1, std::memory_order_release);
            // The write index is published once, after the loop, when all of this call's records
            // are stored.
            index = (index + 1) & mask;
        }
    }

    writeIndex.store (index, std::memory_order_release);
}

//==============================================================================
void PitchHistory::prepare (double rate) noexcept
{
    // An unusable rate leaves the stored rate unchanged, while the hop falls back to 240.
    if (isUsableRate (rate))
        sampleRate.store ((float) rate);

    hopLength = analysisHopLength (rate);
    samplesSinceFrame = 0;
    samplesForRate = 0;
    levelPeak = 0.0f;
    std::fill (std::begin (previousCents), std::end (previousCents), 0.0f);
    primed = false;
}

void PitchHistory::pushFrames (const float* offsets, const float* delays, const float* wetLevels, int n) noexcept
{
    if (n <= 0)
        return;

    if (! primed)
    {
        // The first chunk becomes its own reference, so the first emitted rates compare offsets
        // within this stream only.
        std::copy (offsets, offsets + 16, previousOffsets);
        primed = true;
    }

    levelPeak = largestValue (wetLevels, n, levelPeak);

    samplesSinceFrame += n;
    samplesForRate += n;

    if (samplesSinceFrame < hopLength)
        return;

    float cents[16];
    const auto elapsed = (float) std::max (samplesForRate, 1);

    for (int j = 0; j < 16; ++j)
    {
        // A delay that grows lowers the pitch: the read point moves slower than the writes.
        const float rate = 1.0f - (offsets[j] - previousOffsets[j]) / elapsed;
        cents[j] = 1200.0f * std::log2 (std::max (rate, 0.5f));
        lineDelays[j].store (delays[j]);
    }

    // With a hop of 240 and 1000 samples gathered, 4 frames come out and the 40 left over carry
    // into the next emission.
    const int frameTotal = samplesSinceFrame / hopLength;
    int index = writeIndex.load (std::memory_order_relaxed);

    for (int f = 1; f <= frameTotal; ++f)
    {
        // t steps 0.25, 0.5, 0.75 and 1 for 4 frames, so the last frame carries the new cents
        // exactly.
        const float t = (float) f / (float) frameTotal;
        PitchFrame frame;

        for (int j = 0; j < 16; ++j)
            frame.cents[j] = previousCents[j] + t * (cents[j] - previousCents[j]);

        frame.level = levelPeak;
        frames[index].store (frame);
        index = (index + 1) & mask;
    }

    std::copy (cents, cents + 16, previousCents);
    writeIndex.store (index, std::memory_order_release);
    frameCount.fetch_add (frameTotal, std::memory_order_release);
    std::copy (offsets, offsets + 16, previousOffsets);
    samplesSinceFrame -= frameTotal * hopLength;
    samplesForRate = 0;
    levelPeak = 0.0f;
}

//==============================================================================
void KeyDisplayFilter::prepare (double newSampleRate) noexcept
{
    if (isUsableRate (newSampleRate))
        sampleRate = newSampleRate;

    lastLowCutHz = lastHighCutHz = -1.0f;
    highPassG = lowPassG = 0.0f;
    highPassOn = lowPassOn = false;
    // The states are cleared so the first samples after prepare do not carry state from before it.
    highPassState[0] = highPassState[1] = 0.0f;
    lowPassState[0] = lowPassState[1] = 0.0f;
}

void KeyDisplayFilter::process (float lowCutHz, float highCutHz, const float* input, float* output, int n) noexcept
{
    designKeyFilter (*this, lowCutHz, highCutHz);

    if (! highPassOn && ! lowPassOn)
    {
        std::copy (input, input + n, output);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        float x = input[i];

        // On each sample the high pass runs before the low pass, each with its own two state
        // values.
        if (highPassOn)
            x = stepKeyFilter (highPassState[0], highPassState[1], highPassG, x, false);

        if (lowPassOn)
            x = stepKeyFilter (lowPassState[0], lowPassState[1], lowPassG, x, true);

        output[i] = x;
    }
}

//==============================================================================
const RateDecayTable modulationPitchWeights
{
    { 1.89f, 1.63f, 1.32f, 1.15f, 1.08f },
    { 2.07f, 1.80f, 1.45f, 1.21f, 1.09f },
    { 1.99f, 1.86f, 1.54f, 1.23f, 1.06f },
    { 1.69f, 1.69f, 1.53f, 1.21f, 1.01f },
    { 1.56f, 1.59f, 1.50f, 1.20f, 0.97f },
};

const RateDecayTable chorusPitchWeights
{
    { 2.15f, 1.87f, 1.69f, 1.75f, 1.84f },
    { 1.90f, 1.69f, 1.48f, 1.45f, 1.53f },
    { 1.70f, 1.54f, 1.30f, 1.20f, 1.26f },
    { 1.51f, 1.43f, 1.22f, 1.08f, 1.10f },
    { 1.35f, 1.36f, 1.19f, 1.02f, 1.03f },
};

float interpolateRateDecayTable (const RateDecayTable& table, float rate, float decay) noexcept
{
    static constexpr float rates[5] = { 0.05f, 0.15f, 0.43f, 1.2f, 3.0f };
    static constexpr float decays[5] = { 0.6f, 1.5f, 3.0f, 8.0f, 20.0f };

    // NaN takes the lowest grid value.
    rate = rate > rates[0] ? std::min (rate, rates[4]) : rates[0];
    decay = decay > decays[0] ? std::min (decay, decays[4]) : decays[0];

    int i = 0;
    // i stops at 3 so i + 1 stays on the grid; a clamped rate of 3 Hz gives i = 3 and fr = 1.
    while (i < 3 && rate > rates[i + 1])
        ++i;

    int j = 0;
    while (j < 3 && decay > decays[j + 1])
        ++j;

    // Fractions are taken in the logarithm of the axis: a rate of 0.26 Hz lies between 0.15 and
    // 0.43, giving fr = ln(0.26/0.15) / ln(0.43/0.15), about 0.52.
    const float fr = std::log (rate / rates[i]) / std::log (rates[i + 1] / rates[i]);
    const float fd = std::log (decay / decays[j]) / std::log (decays[j + 1] / decays[j]);

    // The table is indexed [decay row][rate column]; the logarithms of the weights are blended
    // along rate on both rows, then along decay, and exp turns the result back, a geometric blend
    // that returns grid values exactly.
    const float low = std::log (table[j][i]) + fr * (std::log (table[j][i + 1]) - std::log (table[j][i]));
    const float high = std::log (table[j + 1][i]) + fr * (std::log (table[j + 1][i + 1]) - std::log (table[j + 1][i]));
    return std::exp (low + fd * (high - low));
}

void LinePitchWeights::update (float decay, bool frozen, float modRate, float chorusRate) noexcept
{
    // While frozen the lookup uses the 20 s row.
    const float lookupDecay = frozen ? 20.0f : decay;

    if (lookedUp.changed ({ lookupDecay, modRate, chorusRate }))
    {
        modulation = interpolateRateDecayTable (modulationPitchWeights, modRate, lookupDecay);
        chorus = interpolateRateDecayTable (chorusPitchWeights, chorusRate, lookupDecay);
    }
}

void computeLinePitchOffsets (const float* modulationOffsets, const float* chorusOffsets,
                              float decay, bool frozen, float modRate, float chorusRate,
                              float* offsets) noexcept
{
    // A fresh LinePitchWeights is made on each call, so both tables are looked up every time.
    LinePitchWeights weights;
    weights.update (decay, frozen, modRate, chorusRate);
    computeLinePitchOffsets (modulationOffsets, chorusOffsets, weights, offsets);
}

void computeLinePitchOffsets (const float* modulationOffsets, const float* chorusOffsets,
                              const LinePitchWeights& weights, float* offsets) noexcept
{
    for (int j = 0; j < 16; ++j)
        offsets[j] = weights.modulation * (modulationOffsets[j] - chorusOffsets[j]) + weights.chorus * chorusOffsets[j];
}
