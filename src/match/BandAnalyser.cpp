#include "match/BandAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
// Frame period the envelope smoothing is specified in; every caller of envelopes() uses it.
constexpr double smoothingFramePeriod = 0.01;
constexpr int largestFftSize = 1 << 24;

float octaveCentre (int band) noexcept
{
    return 62.5f * (float) (1 << band);
}

// Half-width in frames of a band's moving average: sixteen periods of the band's width in Hz,
// kept within 20..250 ms.
int smoothingHalfWidth (int band) noexcept
{
    const auto width = (double) octaveCentre (band) * (std::sqrt (2.0) - 1.0 / std::sqrt (2.0));
    const auto seconds = std::clamp (16.0 / width, 0.02, 0.25);
    return (int) std::lround (seconds / smoothingFramePeriod * 0.5);
}

void smoothInPlace (std::vector<double>& values, int halfWidth, std::vector<double>& prefix)
{
    const auto count = (int) values.size();
    prefix.resize ((size_t) count + 1);
    prefix[0] = 0.0;

    for (int k = 0; k < count; ++k)
        prefix[(size_t) k + 1] = prefix[(size_t) k] + values[(size_t) k];

    for (int k = 0; k < count; ++k)
    {
        const auto lo = std::max (0, k - halfWidth);
        const auto hi = std::min (k + halfWidth + 1, count);
        values[(size_t) k] = (prefix[(size_t) hi] - prefix[(size_t) lo]) / (double) (hi - lo);
    }
}

constexpr int thirdOctaveFftSize = 4096;
constexpr int thirdOctaveHop = 2048;
constexpr int thirdOctaveBands = 26;

struct ThirdOctaveTables
{
    std::vector<float> window = makeHalfSampleHannWindow (thirdOctaveFftSize);
    FftPlan plan { thirdOctaveFftSize };
};

const ThirdOctaveTables& thirdOctaveTables()
{
    static const ThirdOctaveTables tables;
    return tables;
}
} // namespace

void BandAnalyser::setup (double sampleRate, double hopSeconds, double windowSeconds)
{
    hopSamples = (std::int32_t) std::max (1L, std::lround (sampleRate * hopSeconds));

    const auto windowSamples = sampleRate * windowSeconds;
    std::int32_t n = 1;

    while ((double) n < windowSamples && n < largestFftSize)
        n <<= 1;

    fftSize = n;
    window = makeHalfSampleHannWindow (n);

    const auto binWidth = sampleRate / (double) n;

    for (int band = 0; band < numBands; ++band)
    {
        const auto centre = (double) octaveCentre (band);
        firstBin[(size_t) band] = std::max (1, (std::int32_t) std::ceil (centre / std::sqrt (2.0) / binWidth));
        endBin[(size_t) band] = std::min ((std::int32_t) std::ceil (centre * std::sqrt (2.0) / binWidth), n / 2);
    }

    twiddles = makeTwiddleTable (n);
    plan = FftPlan (n);
}

void BandAnalyser::frameEnergies (const float* left, const float* right, std::size_t length, int frameIndex,
                                  std::vector<ComplexFloat>& scratch, double out[numBands]) const
{
    const auto start = (std::int64_t) frameIndex * hopSamples - fftSize / 2;
    plan.transformWindowed (left, right, length, start, window, scratch.data());

    for (int band = 0; band < numBands; ++band)
        out[band] = twoChannelBandEnergy (scratch.data(), fftSize, firstBin[(size_t) band], endBin[(size_t) band]);
}

BandEnvelopes BandAnalyser::envelopes (const float* left, const float* right, std::size_t length,
                                       const CancelCheck& cancel) const
{
    BandEnvelopes result;
    const auto hop = (std::size_t) hopSamples;
    result.frameCount = (int) ((length + hop - 1) / hop);

    for (auto& band : result.energy)
        band.assign ((size_t) result.frameCount, 0.0);

    std::vector<ComplexFloat> scratch ((size_t) fftSize);
    double frame[numBands];

    for (int f = 0; f < result.frameCount; ++f)
    {
        cancel.poll();
        frameEnergies (left, right, length, f, scratch, frame);

        for (int band = 0; band < numBands; ++band)
            result.energy[(size_t) band][(size_t) f] = frame[band];
    }

    std::vector<double> prefix;

    for (int band = 0; band < numBands; ++band)
        smoothInPlace (result.energy[(size_t) band], smoothingHalfWidth (band), prefix);

    return result;
}

BandAnalyser::BandValues BandAnalyser::framesAt (const float* left, const float* right, std::size_t length,
                                                 const std::vector<std::int32_t>& frames, const CancelCheck& cancel) const
{
    const auto count = frames.size();
    BandValues raw, result;

    for (int band = 0; band < numBands; ++band)
    {
        raw[(size_t) band].assign (count, 0.0);
        result[(size_t) band].assign (count, 0.0);
    }

    std::vector<ComplexFloat> scratch ((size_t) fftSize);
    double frame[numBands];

    for (size_t k = 0; k < count; ++k)
    {
        cancel.poll();
        frameEnergies (left, right, length, frames[k], scratch, frame);

        for (int band = 0; band < numBands; ++band)
            raw[(size_t) band][k] = frame[band];
    }

    for (size_t k = 0; k < count; ++k)
    {
        const bool previous = k > 0 && frames[k - 1] == frames[k] - 1;
        const bool next = k + 1 < count && frames[k + 1] == frames[k] + 1;
        const auto divisor = 1.0 + (previous ? 1.0 : 0.0) + (next ? 1.0 : 0.0);

        for (int band = 0; band < numBands; ++band)
        {
            const auto& values = raw[(size_t) band];
            auto sum = (previous ? values[k - 1] : 0.0) + values[k];

            if (next)
                sum += values[k + 1];

            result[(size_t) band][k] = sum / divisor;
        }
    }

    return result;
}

ThirdOctaveRows computeThirdOctaveBands (const float* left, const float* right, std::size_t length, double sampleRate,
                                         const CancelCheck& cancel)
{
    const auto& tables = thirdOctaveTables();
    const auto binWidth = sampleRate / (double) thirdOctaveFftSize;
    std::array<int, thirdOctaveBands> first {}, end {};

    for (int i = 0; i < thirdOctaveBands; ++i)
    {
        const auto centre = 1000.0 * std::pow (2.0, (double) (i - 13) / 3.0);
        first[(size_t) i] = std::max (1, (int) std::ceil (centre * std::pow (2.0, -1.0 / 6.0) / binWidth));
        end[(size_t) i] = std::min ((int) std::ceil (centre * std::pow (2.0, 1.0 / 6.0) / binWidth), thirdOctaveFftSize / 2);
    }

    ThirdOctaveRows rows;
    rows.reserve ((length + thirdOctaveHop - 1) / thirdOctaveHop);
    std::vector<ComplexFloat> scratch ((size_t) thirdOctaveFftSize);

    for (std::size_t start = 0; start < length; start += thirdOctaveHop)
    {
        cancel.poll();
        auto& row = rows.emplace_back();
        row.fill (0.0);
        tables.plan.transformWindowed (left, right, length, (std::int64_t) start, tables.window, scratch.data());

        for (int i = 0; i < thirdOctaveBands; ++i)
            row[(size_t) i] = twoChannelBandEnergy (scratch.data(), thirdOctaveFftSize, first[(size_t) i], end[(size_t) i]);
    }

    return rows;
}
