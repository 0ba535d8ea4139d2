#pragma once

// Reverb time of an impulse response, as acousticians measure it: the backward-integrated
// energy (Schroeder) in dB, a least-squares line between two levels, extrapolated to -60 dB.

#include <cmath>
#include <vector>

namespace quarna::test
{
inline double schroederDecayTime (const std::vector<double>& energy, double sampleRate, double fromDb, double toDb)
{
    std::vector<double> tail (energy.size() + 1, 0.0);
    for (size_t i = energy.size(); i-- > 0;)
        tail[i] = tail[i + 1] + energy[i];

    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        const double db = 10.0 * std::log10 (tail[i] / tail[0] + 1e-300);
        if (db > fromDb || db < toDb)
            continue;
        const double t = (double) i / sampleRate;
        sx += t; sy += db; sxx += t * t; sxy += t * db; ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}
} // namespace quarna::test
