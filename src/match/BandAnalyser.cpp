/*
 * Measures short-time energy in octave bands (centred from 62.5 Hz upward) and in fixed
 * third-octave bands for a stereo signal, using windowed FFT frames. setup must run first: it
 * picks the hop, the power-of-two FFT size, the window and the bin range of each band, and every
 * later call reads these values. envelopes analyses every hop-spaced frame in parallel and then
 * applies a moving average to each band; framesAt analyses only the listed frames and averages
 * each one with its listed neighbours. The third-octave path uses a constant frame size, with its
 * window and plan built once and shared.
 */
#include "match/BandAnalyser.h"

#include "match/ParallelFor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Frame period the envelope smoothing is specified in; every caller of envelopes() uses it.
constexpr double smoothingFramePeriod = 0.01;
// Upper limit on the FFT size setup will choose, whatever window length it is asked for.
constexpr int largestFftSize = 1 << 24;

float octaveCentre (int band) noexcept
{
    // Band 0 is centred on 62.5 Hz and each band doubles the one before it, so band 4 is centred
    // on 1000 Hz.
    return 62.5f * (float) (1 << band);
}

// Half-width in frames of a band's moving average: sixteen periods of the band's width in Hz,
// kept within 20..250 ms.
int smoothingHalfWidth (int band) noexcept
{
    // An octave's width is centre × (√2 − 1/√2), about 0.707 × centre. Band 0: 44.2 Hz, so 16 /
    // 44.2 = 0.36 s, clamped to 0.25 s, giving half of 25 frames, which rounds to 13. Band 4: 16 /
    // 707 = 0.023 s, which gives a half-width of 1 frame.
    const auto width = (double) octaveCentre (band) * (std::sqrt (2.0) - 1.0 / std::sqrt (2.0));
    const auto seconds = std::clamp (16.0 / width, 0.02, 0.25);
    return (int) std::lround (seconds / smoothingFramePeriod * 0.5);
}

void smoothInPlace (std::vector<double>& values, int halfWidth, std::vector<double>& prefix)
{
    const auto count = (int) values.size();
    prefix.resize ((size_t) count + 1);
    prefix[0] = 0.0;

    // Builds prefix sums so that each window's total is a single subtraction; the cost stays
    // linear however wide the window is.
    for (int k = 0; k < count; ++k)
        prefix[(size_t) k + 1] = prefix[(size_t) k] + values[(size_t) k];

    for (int k = 0; k < count; ++k)
    {
        // Near the ends the window is cut to the samples that exist, and the divisor hi − lo
        // counts only those; with halfWidth 1, element 0 becomes the mean of elements 0 and 1.
        const auto lo = std::max (0, k - halfWidth);
        const auto hi = std::min (k + halfWidth + 1, count);
        values[(size_t) k] = (prefix[(size_t) hi] - prefix[(size_t) lo]) / (double) (hi - lo);
    }
}

constexpr int thirdOctaveFftSize = ThirdOctaveBins::frameSize;
constexpr int thirdOctaveHop = ThirdOctaveBins::hop;
constexpr int thirdOctaveBands = ThirdOctaveBins::numBands;

struct ThirdOctaveTables
{
    std::vector<float> window = makeHalfSampleHannWindow (thirdOctaveFftSize);
    FftPlan plan { thirdOctaveFftSize };
};

const ThirdOctaveTables& thirdOctaveTables()
{
    // Built on first use; function-local static initialisation is thread-safe in C++, so the
    // parallel workers share a single window and plan.
    static const ThirdOctaveTables tables;
    return tables;
}
} // namespace

void BandAnalyser::setup (double sampleRate, double hopSeconds, double windowSeconds)
{
    // Hop in samples, rounded and held at 1 or more, so a very short hop can never produce zero.
    hopSamples = (std::int32_t) std::max (1L, std::lround (sampleRate * hopSeconds));

    const auto windowSamples = sampleRate * windowSeconds;
    std::int32_t n = 1;

    // Smallest power of two that covers the window, up to the cap: 48 kHz × 0.05 s = 2400 samples
    // gives 4096.
    while ((double) n < windowSamples && n < largestFftSize)
        n <<= 1;

    fftSize = n;
    window = makeHalfSampleHannWindow (n);

    const auto binWidth = sampleRate / (double) n;

    for (int band = 0; band < numBands; ++band)
    {
        const auto centre = (double) octaveCentre (band);
        // Band edges sit at centre / √2 and centre × √2. At 48 kHz with n = 4096 (11.72 Hz per
        // bin), band 0 runs from bin 4 to bin 8. The first bin is at least 1, which skips DC, and
        // the end bin is never above n / 2.
        firstBin[(size_t) band] = std::max (1, (std::int32_t) std::ceil (centre / std::sqrt (2.0) / binWidth));
        endBin[(size_t) band] = std::min ((std::int32_t) std::ceil (centre * std::sqrt (2.0) / binWidth), n / 2);
    }

    twiddles = makeTwiddleTable (n);
    plan = FftPlan (n);
}

void BandAnalyser::frameEnergies (const float* left, const float* right, std::size_t length, int frameIndex,
                                  std::vector<ComplexFloat>& scratch, double out[numBands]) const
{
    energiesAt (left, right, length, frameStart (frameIndex), scratch, out);
}

void BandAnalyser::energiesAt (const float* left, const float* right, std::size_t length, std::int64_t start,
                               std::vector<ComplexFloat>& scratch, double out[numBands]) const
{
    // scratch must already hold fftSize values; energiesOfFrames resizes each worker's buffer
    // before using it here.
    plan.transformWindowed (left, right, length, start, window, scratch.data());

    for (int band = 0; band < numBands; ++band)
        out[band] = twoChannelBandEnergy (scratch.data(), fftSize, firstBin[(size_t) band], endBin[(size_t) band]);
}

void BandAnalyser::smooth (BandEnvelopes& envelopes)
{
    // A single prefix buffer is reused for every band, so it is allocated only once.
    std::vector<double> prefix;

    for (int band = 0; band < numBands; ++band)
        smoothInPlace (envelopes.energy[(size_t) band], smoothingHalfWidth (band), prefix);
}

BandEnvelopes BandAnalyser::envelopes (const float* left, const float* right, std::size_t length,
                                       const CancelCheck& cancel, std::int32_t threads) const
{
    BandEnvelopes result;
    const auto hop = (std::size_t) hopSamples;
    // One frame per hop, rounded up: 1000 samples with a 480-sample hop gives 3 frames, and an
    // empty signal gives none.
    result.frameCount = (int) ((length + hop - 1) / hop);

    for (auto& band : result.energy)
        band.assign ((size_t) result.frameCount, 0.0);

    // Here frame number k is simply frame k; framesAt reuses the same worker code with a lookup
    // into its list.
    energiesOfFrames (left, right, length, result.frameCount, [] (std::int64_t k) { return (int) k; },
                      result.energy, cancel, threads);
    smooth (result);
    return result;
}

BandAnalyser::BandValues BandAnalyser::framesAt (const float* left, const float* right, std::size_t length,
                                                 const std::vector<std::int32_t>& frames, const CancelCheck& cancel,
                                                 std::int32_t threads) const
{
    const auto count = frames.size();
    BandValues raw;

    for (auto& band : raw)
        band.assign (count, 0.0);

    energiesOfFrames (left, right, length, (std::int64_t) count, [&frames] (std::int64_t k) { return (int) frames[(size_t) k]; },
                      raw, cancel, threads);
    // The raw energies are averaged with adjacent frames here; the moving-average smoothing of
    // envelopes is not applied.
    return averageNeighbours (frames, raw);
}

void BandAnalyser::energiesOfFrames (const float* left, const float* right, std::size_t length, std::int64_t count,
                                     const std::function<int (std::int64_t)>& frameIndex, BandValues& out,
                                     const CancelCheck& cancel, std::int32_t threads) const
{
    // One scratch buffer per worker, with at least one; the worker index passed by parallelRuns
    // picks which buffer to use.
    std::vector<std::vector<ComplexFloat>> scratch ((size_t) std::max (threads, 1));

    parallelRuns (count, framesPerRun (fftSize), threads, [&] (std::int64_t begin, std::int64_t end, std::int32_t worker)
    {
        auto& own = scratch[(size_t) worker];
        own.resize ((size_t) fftSize);
        double frame[numBands];

        for (auto k = begin; k < end; ++k)
        {
            // Cancellation is checked before every frame, so a cancel takes effect within a single
            // FFT.
            cancel.poll();
            frameEnergies (left, right, length, frameIndex (k), own, frame);

            // Iteration k writes only column k of each band, and every k is its own slot in the
            // output.
            for (int band = 0; band < numBands; ++band)
                out[(size_t) band][(size_t) k] = frame[band];
        }
    });
}

BandAnalyser::BandValues BandAnalyser::averageNeighbours (const std::vector<std::int32_t>& frames, const BandValues& raw)
{
    const auto count = frames.size();
    BandValues result;

    for (auto& band : result)
        band.assign (count, 0.0);

    for (size_t k = 0; k < count; ++k)
    {
        // Neighbours count only when they are both next to each other in the list and consecutive
        // frame numbers. For frames {10, 11, 12, 20}, the divisors are 2, 3, 2 and 1.
        const bool previous = k > 0 && frames[k - 1] == frames[k] - 1;
        const bool next = k + 1 < count && frames[k + 1] == frames[k] + 1;
        const auto divisor = 1.0 + (previous ? 1.0 : 0.0) + (next ? 1.0 : 0.0);

        for (int band = 0; band < numBands; ++band)
        {
            const auto& values = raw[(size_t) band];
            // Sums come from the raw values, never from results already written, so the result
            // does not depend on the order of k.
            auto sum = (previous ? values[k - 1] : 0.0) + values[k];

            if (next)
                sum += values[k + 1];

            result[(size_t) band][k] = sum / divisor;
        }
    }

    return result;
}

ThirdOctaveBins::ThirdOctaveBins (double sampleRate)
{
    const auto binWidth = sampleRate / (double) thirdOctaveFftSize;

    for (int i = 0; i < thirdOctaveBands; ++i)
    {
        // Band 13 is centred on 1000 Hz and each step is a third of an octave; band 0 is 1000 ×
        // 2^(−13/3), about 49.6 Hz.
        const auto centre = 1000.0 * std::pow (2.0, (double) (i - 13) / 3.0);
        // Edges lie a sixth of an octave either side of the centre; as in setup, the first bin is
        // held at 1 or above and the end bin at half the frame size or below.
        first[(size_t) i] = std::max (1, (int) std::ceil (centre * std::pow (2.0, -1.0 / 6.0) / binWidth));
        end[(size_t) i] = std::min ((int) std::ceil (centre * std::pow (2.0, 1.0 / 6.0) / binWidth), thirdOctaveFftSize / 2);
    }
}

std::array<double, ThirdOctaveBins::numBands> ThirdOctaveBins::rowAt (const float* left, const float* right, std::size_t length,
                                                                      std::int64_t start, std::vector<ComplexFloat>& scratch) const
{
    const auto& tables = thirdOctaveTables();
    std::array<double, numBands> row {};
    // Uses the shared window and plan instead of per-instance ones, since every ThirdOctaveBins
    // has the same frame size.
    tables.plan.transformWindowed (left, right, length, start, tables.window, scratch.data());

    for (int i = 0; i < thirdOctaveBands; ++i)
        row[(size_t) i] = twoChannelBandEnergy (scratch.data(), thirdOctaveFftSize, first[(size_t) i], end[(size_t) i]);

    return row;
}

ThirdOctaveRows computeThirdOctaveBands (const float* left, const float* right, std::size_t length, double sampleRate,
                                         const CancelCheck& cancel, std::int32_t threads)
{
    const ThirdOctaveBins bins (sampleRate);
    // One row per hop, rounded up, with frame k starting at sample k × hop.
    ThirdOctaveRows rows ((length + thirdOctaveHop - 1) / thirdOctaveHop);
    std::vector<std::vector<ComplexFloat>> scratch ((size_t) std::max (threads, 1));

    parallelRuns ((std::int64_t) rows.size(), framesPerRun (thirdOctaveFftSize), threads,
                  [&] (std::int64_t begin, std::int64_t end, std::int32_t worker)
    {
        auto& own = scratch[(size_t) worker];
        own.resize ((size_t) thirdOctaveFftSize);

        for (auto k = begin; k < end; ++k)
        {
            cancel.poll();
            rows[(size_t) k] = bins.rowAt (left, right, length, k * thirdOctaveHop, own);
        }
    });

    return rows;
}
