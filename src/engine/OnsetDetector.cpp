/*
 * Splits the mono key into four high bands, sums each band's squared output over a hop, and at
 * each hop end turns the sums into smoothed dB levels kept in 32-slot rings. decideHop compares
 * each band's newest level with its recent past and decides the onset from the median of the four
 * strengths. prepare sets the filters and the hop length and then calls reset, so it has to run
 * before process.
 */
#include "engine/OnsetDetector.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr int historyLength = 32;
constexpr int warmUpLength = 16;
constexpr float onsetThresholdDb = 3.0f;

// Masking needs historyLength to be a power of two; negative indices wrap too, so ringSlot (-1) is
// 31.
int ringSlot (int index) noexcept
{
    return index & (historyLength - 1);
}
} // namespace

void OnsetDetector::prepare (double fs) noexcept
{
    static constexpr double edges[4][2] = { { 2500.0, 4000.0 }, { 4000.0, 6300.0 }, { 6300.0, 10000.0 }, { 10000.0, 16000.0 } };
    constexpr double pi = 3.14159265358979323846;

    for (int b = 0; b < 4; ++b)
    {
        const double lo = edges[b][0], hi = edges[b][1];
        auto& band = bands[b];

        // At 48 kHz every top edge is below 21600 Hz and all four bands are band-passes; at 32 kHz
        // the limit is 14400 Hz, so only the 10 to 16 kHz band becomes a high-pass.
        if (hi < 0.45 * fs)
        {
            // Constant-peak band-pass between the band's edges, 0 dB at the centre.
            const double centre = std::sqrt (lo * hi);
            // For the lowest band the centre is about 3162 Hz and q = 3162 / 1500, about 2.1.
            const double q = centre / (hi - lo);
            const double w = 2.0 * pi * std::min (centre, 0.4 * fs) / fs;
            const double alpha = std::sin (w) / (2.0 * q);
            band.b0 = (float) (alpha / (1.0 + alpha));
            band.b1 = 0.0f;
            band.b2 = (float) (-alpha / (1.0 + alpha));
            band.a1 = (float) (-2.0 * std::cos (w) / (1.0 + alpha));
            band.a2 = (float) ((1.0 - alpha) / (1.0 + alpha));
        }
        else
        {
            // The band's top edge is out of reach: everything above its low edge.
            const double w = 2.0 * pi * std::min (lo, 0.4 * fs) / fs;
            const double alpha = std::sin (w) / std::sqrt (2.0);
            const double c = std::cos (w);
            band.b0 = band.b2 = (float) ((1.0 + c) / 2.0 / (1.0 + alpha));
            band.b1 = (float) (-(1.0 + c) / (1.0 + alpha));
            band.a1 = (float) (-2.0 * c / (1.0 + alpha));
            band.a2 = (float) ((1.0 - alpha) / (1.0 + alpha));
        }
    }

    // At 48 kHz a hop is 129.6 samples, rounded to 130.
    hopLength = (std::int32_t) std::max (1L, std::lround (0.0027 * fs));
    reset();
}

void OnsetDetector::reset() noexcept
{
    for (auto& band : bands)
    {
        band.x1 = band.x2 = band.y1 = band.y2 = 0.0f;
        band.energy = 0.0f;
        std::fill (std::begin (band.meanSquare), std::end (band.meanSquare), 0.0f);
    }

    // -140 dB, the same floor decideHop adds, so unfilled ring slots read as silence.
    const float silentDb = 10.0f * std::log10 (1.0e-14f);
    for (auto& ring : levelDb)
        std::fill (std::begin (ring), std::end (ring), silentDb);

    samplesInHop = 0;
    historyIndex = 0;
    warmUpHops = 0;
    latched = false;
    needsReset = false;
}

void OnsetDetector::process (const float* monoKey, int n, bool* flags) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x = monoKey[i];

        for (auto& band : bands)
        {
            const float y = band.b0 * x + band.b1 * band.x1 + band.b2 * band.x2 - band.a1 * band.y1 - band.a2 * band.y2;
            band.x2 = band.x1;
            band.x1 = x;
            band.y2 = band.y1;
            band.y1 = y;
            band.energy += y * y;
        }

        // decideHop runs only when the hop is full, and it clears samplesInHop itself.
        flags[i] = ++samplesInHop >= hopLength && decideHop();
    }
}

bool OnsetDetector::decideHop() noexcept
{
    samplesInHop = 0;
    const int b = historyIndex;
    float strengths[4];

    for (int k = 0; k < 4; ++k)
    {
        auto& band = bands[k];
        auto& levels = levelDb[k];

        band.meanSquare[b] = band.energy / (float) hopLength;
        band.energy = 0.0f;
        levels[b] = 10.0f * std::log10 (0.5f * (band.meanSquare[b] + band.meanSquare[ringSlot (b - 1)]) + 1.0e-14f);

        // The hop just before this one belongs to neither window.
        float recent = -300.0f, older = -300.0f;
        // levels[b] shares the previous hop's mean square with the level at b - 1, so starting at
        // b - 2 keeps the recent window from sharing any hop with it.
        for (int d = 2; d <= 7; ++d)
            recent = std::max (recent, levels[ringSlot (b - d)]);
        for (int d = 8; d <= 13; ++d)
            older = std::max (older, levels[ringSlot (b - d)]);

        // A band that was already rising has that rise taken off.
        strengths[k] = (levels[b] - recent) - std::max (recent - older, 0.0f);
    }

    historyIndex = ringSlot (b + 1);

    // The median of four is the mean of the middle two, so one band rising alone does not reach
    // it.
    std::sort (std::begin (strengths), std::end (strengths));
    const float median = 0.5f * (strengths[1] + strengths[2]);

    // The counter stops at 17: hops 1 to 16 after a reset return false, and the 17th is the first
    // that can report.
    if (warmUpHops <= warmUpLength)
        ++warmUpHops;

    if (warmUpHops <= warmUpLength)
    {
        latched = false;
        return false;
    }

    // Only the first hop of a run at or above the threshold reports; the latch opens on the first
    // hop below it.
    if (median >= onsetThresholdDb)
    {
        const bool report = ! latched;
        latched = true;
        return report;
    }

    latched = false;
    return false;
}
