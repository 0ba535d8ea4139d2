#include "engine/DisplayFunctions.h"
#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

// Tests of the complete reverb sound: decay times, smooth changes, freeze, calm highs,
// reproducibility, idle and robustness at the extremes of every setting.

namespace
{
constexpr double pi = 3.14159265358979323846;

ReverbSettings parameterSettings()
{
    auto s = makeDefaultReverbSettings();
    s.kind = 4;
    s.predelayMs = 0.0f;
    s.attackSeconds = 0.0f;
    return s;
}

// Wet only, no filters, no early reflections, no modulation: what the decay display describes.
ReverbSettings plainTailSettings()
{
    auto s = parameterSettings();
    s.mix = 1.0f;
    s.lowCutOn = 0.0f;
    s.highCutOn = 0.0f;
    s.earlyGain = 0.0f;
    s.modulation = 0.0f;
    s.chorus = 0.0f;
    return s;
}

struct Stereo
{
    std::vector<float> left, right;
};

std::unique_ptr<ReverbEngine> makeEngine (double rate, const ReverbSettings& s, bool calmHighs = true)
{
    auto engine = std::make_unique<ReverbEngine>();
    engine->prepare (rate);
    applySettingsToEngine (*engine, s);
    engine->calmHighsWanted = calmHighs;
    return engine;
}

// Processes the input in host blocks of `block` samples, handing the settings in every block.
Stereo render (ReverbEngine& engine, const ReverbSettings& s, Stereo input, int block,
               const std::function<void (int, ReverbSettings&)>& change = {})
{
    const int n = (int) input.left.size();
    auto settings = s;

    for (int start = 0; start < n; start += block)
    {
        if (change)
            change (start, settings);

        applySettingsToEngine (engine, settings);
        const int count = std::min (block, n - start);
        engine.process (input.left.data() + start, input.right.data() + start, count);
    }

    return input;
}

Stereo impulse (int length)
{
    Stereo x { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    x.left[0] = 1.0f;
    x.right[0] = 1.0f;
    return x;
}

Stereo noise (int length, int noiseLength, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    Stereo x { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    for (int i = 0; i < noiseLength && i < length; ++i)
    {
        x.left[(size_t) i] = dist (rng);
        x.right[(size_t) i] = dist (rng);
    }
    return x;
}

// A third-octave band around f: two RBJ band-pass sections (constant 0 dB peak), in double.
std::vector<double> thirdOctaveBand (const std::vector<float>& x, double f, double fs)
{
    const double w = 2.0 * pi * f / fs, q = 4.32, alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> y (x.begin(), x.end());

    for (int section = 0; section < 2; ++section)
    {
        double z1 = 0.0, z2 = 0.0;
        for (auto& v : y)
        {
            const double in = v;
            const double out = b0 * in + z1;
            z1 = -a1 * out + z2;
            z2 = b2 * in - a2 * out;
            v = out;
        }
    }
    return y;
}

// Reverb time from the backward-integrated energy between two levels (least squares).
double decayTime (const std::vector<double>& energy, double fs, double fromDb, double toDb)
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
        const double t = (double) i / fs;
        sx += t; sy += db; sxx += t * t; sxy += t * db; ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to; ++i)
        e += (double) x[i] * x[i];
    return std::sqrt (e / (double) (to - from));
}

float largestStep (const Stereo& y, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        largest = std::max ({ largest, std::abs (y.left[i] - y.left[i - 1]), std::abs (y.right[i] - y.right[i - 1]) });
    return largest;
}

bool allFinite (const Stereo& y, float bound)
{
    for (size_t i = 0; i < y.left.size(); ++i)
        if (! std::isfinite (y.left[i]) || ! std::isfinite (y.right[i]) || std::abs (y.left[i]) > bound || std::abs (y.right[i]) > bound)
            return false;
    return true;
}
} // namespace

//==============================================================================
TEST (ReverbSound, MeasuredDecayPerBandFollowsTheDisplayedDecayTime)
{
    struct Case { const char* name; float decay, size, lows, highs, lowCrossover, highCrossover; };
    const Case cases[] = {
        { "defaults", 6.0f, 0.674f, 0.5f, 0.22f, 500.0f, 3000.0f },
        { "short small", 1.0f, 0.3f, 1.0f, 0.5f, 500.0f, 3000.0f },
        { "long large", 8.0f, 0.9f, 1.5f, 0.6f, 300.0f, 5000.0f },
        { "dark", 3.0f, 0.5f, 2.0f, 0.1f, 300.0f, 4000.0f },
    };

    // The display models the engine at 48 kHz from the mean line length; the engine runs its decay
    // 9 % longer than the setting (its 1.09 factor) and each line by its own length. A band's
    // measured time (third-octave band, -5 to -30 dB of the backward integral) must lie within
    // 12 % of 1.09 x the displayed one.
    constexpr double engineFactor = 1.09, tolerance = 0.12;
    constexpr double fs = 48000.0;

    for (const auto& c : cases)
    {
        auto s = plainTailSettings();
        s.decay = c.decay;
        s.size = c.size;
        s.lows = c.lows;
        s.highs = c.highs;
        s.lowCrossover = c.lowCrossover;
        s.highCrossover = c.highCrossover;

        const double longest = std::max ({ (double) decayTimeAtFrequency (s, 250.0f), (double) decayTimeAtFrequency (s, 1000.0f),
                                           (double) decayTimeAtFrequency (s, 8000.0f) });
        const int length = (int) (fs * std::min (8.0, 0.8 * longest + 0.3));
        auto engine = makeEngine (fs, s, false);
        const auto y = render (*engine, s, impulse (length), 512);

        // Bands on the plateaus of the damping: below the low crossover, between the two, above the high one.
        for (const float f : { 0.5f * clampedLowCrossover (s), std::sqrt (clampedLowCrossover (s) * clampedHighCrossover (s)),
                               std::min (2.0f * clampedHighCrossover (s), 16000.0f) })
        {
            const auto band = thirdOctaveBand (y.left, f, fs);
            const auto bandRight = thirdOctaveBand (y.right, f, fs);
            std::vector<double> energy (band.size());
            for (size_t i = 0; i < band.size(); ++i)
                energy[i] = band[i] * band[i] + bandRight[i] * bandRight[i];

            const double expected = decayTimeAtFrequency (s, f);
            const double measured = decayTime (energy, fs, -5.0, -30.0);
            EXPECT_NEAR (measured / expected, engineFactor, tolerance) << c.name << " at " << f << " Hz: measured " << measured
                                                               << " s, displayed " << expected << " s";
        }
    }
}
