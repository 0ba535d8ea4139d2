#include "engine/OnsetDetector.h"

#include <algorithm>
#include <cmath>

void OnsetDetector::prepare (double fs) noexcept
{
    static constexpr double edges[4][2] = { { 2500.0, 4000.0 }, { 4000.0, 6300.0 }, { 6300.0, 10000.0 }, { 10000.0, 16000.0 } };
    constexpr double pi = 3.14159265358979323846;

    for (int b = 0; b < 4; ++b)
    {
        const double lo = edges[b][0], hi = edges[b][1];
        auto& band = bands[b];

        if (hi < 0.45 * fs)
        {
            const double fc = std::min (std::sqrt (lo * hi), 0.4 * fs);
            const double q = std::sqrt (lo * hi) / (hi - lo);
            const double w = 2.0 * pi * fc / fs;
            const double alpha = std::sin (w) / (2.0 * q);
            band.b0 = (float) (alpha / (1.0 + alpha));
            band.b1 = 0.0f;
            band.b2 = (float) (-alpha / (1.0 + alpha));
            band.a1 = (float) (-2.0 * std::cos (w) / (1.0 + alpha));
            band.a2 = (float) ((1.0 - alpha) / (1.0 + alpha));
        }
        else
        {
            const double w = 2.0 * pi * std::min (lo, 0.4 * fs) / fs;
            const double alpha = std::sin (w) / std::sqrt (2.0);
            const double c = std::cos (w);
            band.b0 = band.b2 = (float) ((1.0 + c) / 2.0 / (1.0 + alpha));
            band.b1 = (float) (-(1.0 + c) / (1.0 + alpha));
            band.a1 = (float) (-2.0 * c / (1.0 + alpha));
            band.a2 = (float) ((1.0 - alpha) / (1.0 + alpha));
        }
    }

    hopLength = std::max (1, (int) std::lround (0.0027 * fs));
    reset();
}

void OnsetDetector::reset() noexcept
{
    for (auto& band : bands)
    {
        band.x1 = band.x2 = band.y1 = band.y2 = 0.0f;
        band.energy = 0.0f;
        std::fill (band.meanSquare, band.meanSquare + 32, 0.0f);
    }

    for (auto& ring : levelDb)
        std::fill (ring, ring + 32, -140.0f);

    samplesInHop = historyIndex = warmUpHops = 0;
    latched = needsReset = false;
}
