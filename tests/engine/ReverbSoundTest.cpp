#include "engine/DisplayFunctions.h"
#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>

#include "support/DecayMeasure.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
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


double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to; ++i)
        e += (double) x[i] * x[i];
    return std::sqrt (e / (double) (to - from));
}

// The largest sample-to-sample step relative to the signal's level in the window: a steady tone
// gives about 2 pi f / fs x sqrt 2, a click far more.
float relativeStep (const Stereo& y, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        largest = std::max ({ largest, std::abs (y.left[i] - y.left[i - 1]), std::abs (y.right[i] - y.right[i - 1]) });
    const double level = 0.5 * (rms (y.left, from, to) + rms (y.right, from, to));
    return (float) (largest / level);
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
// The decay per band, measured at every sample rate: a rate baked into a length or a
// coefficient shows as a wrong decay.
namespace
{
struct DecayCase { const char* name; float decay, size, lows, highs, lowCrossover, highCrossover; };

const DecayCase decayCases[] = {
    { "defaults", 6.0f, 0.674f, 0.5f, 0.22f, 500.0f, 3000.0f },
    { "short small", 1.0f, 0.3f, 1.0f, 0.5f, 500.0f, 3000.0f },
    { "long large", 8.0f, 0.9f, 1.5f, 0.6f, 300.0f, 5000.0f },
    { "dark", 3.0f, 0.5f, 2.0f, 0.1f, 300.0f, 4000.0f },
};

ReverbSettings decaySettings (const DecayCase& c)
{
    auto s = plainTailSettings();
    s.decay = c.decay;
    s.size = c.size;
    s.lows = c.lows;
    s.highs = c.highs;
    s.lowCrossover = c.lowCrossover;
    s.highCrossover = c.highCrossover;
    return s;
}

// Bands on the plateaus of the damping: below the low crossover, between the two, above the
// high one. The lines' six-point Lagrange reads lose a little of the top octaves on every
// pass (0.1 to 0.2 dB at a quarter of the sample rate), which the display does not model and
// which shortens long high decays at low rates: the top band stays at 6 kHz or below.
std::array<float, 3> decayBands (const ReverbSettings& s)
{
    return { 0.5f * clampedLowCrossover (s), std::sqrt (clampedLowCrossover (s) * clampedHighCrossover (s)),
             std::min (2.0f * clampedHighCrossover (s), 6000.0f) };
}

// The reverb time of each band (third-octave band, -5 to -30 dB of the backward integral) of
// the engine's impulse response at the rate.
std::array<double, 3> measuredBandDecays (const ReverbSettings& s, double fs)
{
    const double longest = std::max ({ (double) decayTimeAtFrequency (s, 250.0f), (double) decayTimeAtFrequency (s, 1000.0f),
                                       (double) decayTimeAtFrequency (s, 8000.0f) });
    const int length = (int) (fs * std::min (8.0, 0.8 * longest + 0.3));
    auto engine = makeEngine (fs, s, false);
    const auto y = render (*engine, s, impulse (length), 512);

    std::array<double, 3> times {};
    const auto bands = decayBands (s);

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const auto band = thirdOctaveBand (y.left, bands[b], fs);
        const auto bandRight = thirdOctaveBand (y.right, bands[b], fs);
        std::vector<double> energy (band.size());
        for (size_t i = 0; i < band.size(); ++i)
            energy[i] = band[i] * band[i] + bandRight[i] * bandRight[i];

        times[b] = quarna::test::schroederDecayTime (energy, fs, -5.0, -30.0);
    }

    return times;
}
} // namespace

class MeasuredDecay : public ::testing::TestWithParam<double> {};

TEST_P (MeasuredDecay, PerBandFollowsTheDisplayedDecayTime)
{
    // The display models the engine at 48 kHz from the mean line length; the engine runs its decay
    // 9 % longer than the setting (its 1.09 factor) and each line by its own length. A band's
    // measured time must lie within 12 % of 1.09 x the displayed one, and within 5 % of the
    // same band's time at 48 kHz (a length or coefficient made for 48 kHz would be 9 % off at
    // 44.1 kHz and twice as long at 96 kHz).
    constexpr double engineFactor = 1.09, tolerance = 0.12, acrossRates = 0.05;
    const double fs = GetParam();

    for (const auto& c : decayCases)
    {
        const auto s = decaySettings (c);
        const auto bands = decayBands (s);
        const auto measured = measuredBandDecays (s, fs);
        const auto at48k = fs == 48000.0 ? measured : measuredBandDecays (s, 48000.0);

        for (size_t b = 0; b < bands.size(); ++b)
        {
            const double expected = decayTimeAtFrequency (s, bands[b]);
            EXPECT_NEAR (measured[b] / expected, engineFactor, tolerance) << c.name << " at " << bands[b] << " Hz: measured "
                                                                        << measured[b] << " s, displayed " << expected << " s";
            EXPECT_NEAR (measured[b] / at48k[b], 1.0, acrossRates) << c.name << " at " << bands[b] << " Hz: " << measured[b]
                                                                   << " s, at 48 kHz " << at48k[b] << " s";
        }
    }
}

TEST (ReverbSound, EarlyReflectionsSpanTheSpreadOfTheSizeAndDistanceAtEveryRate)
{
    // The early reflections are the difference between two renders that differ only in the
    // early level. Their last echo arrives at the spread of the size and distance (in ms,
    // from 4 + 24 x for near and 25 x 4.8^x - 5 x 6^x for far, x the size position) times the
    // latest tap time of the left side; the air filters smear it by a fraction of a millisecond.
    struct Case { float size, distance; double spreadMs; };
    const Case cases[] = { { 0.0f, 0.0f, 4.0 }, { 1.0f, 0.0f, 28.0 }, { 0.0f, 0.5f, 20.0 }, { 1.0f, 0.5f, 90.0 } };

    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            auto s = plainTailSettings();
            s.size = c.size;
            s.distance = c.distance;
            s.earlyGain = 0.5f;
            auto silent = s;
            silent.earlyGain = 0.0f;

            const int length = (int) (0.15 * fs);
            auto withEarly = makeEngine (fs, s);
            auto withoutEarly = makeEngine (fs, silent);
            const auto a = render (*withEarly, s, impulse (length), 256);
            const auto b = render (*withoutEarly, silent, impulse (length), 256);

            float latestTap = 0.0f;
            for (const float t : withEarly->earlyProfile.tapTimes[0])
                latestTap = std::max (latestTap, t);

            std::vector<float> early ((size_t) length);
            float peak = 0.0f;
            for (size_t i = 0; i < early.size(); ++i)
            {
                early[i] = a.left[i] - b.left[i];
                peak = std::max (peak, std::abs (early[i]));
            }

            ASSERT_GT (peak, 1.0e-3f) << fs << " Hz, size " << c.size << ", distance " << c.distance;

            size_t last = 0;
            for (size_t i = 0; i < early.size(); ++i)
                if (std::abs (early[i]) > 1.0e-3f * peak)
                    last = i;

            const double lastMs = 1000.0 * (double) last / fs;
            const double expectedMs = c.spreadMs * latestTap;
            EXPECT_GE (lastMs, expectedMs - 0.05) << fs << " Hz, size " << c.size << ", distance " << c.distance;
            EXPECT_LE (lastMs, expectedMs + 1.0) << fs << " Hz, size " << c.size << ", distance " << c.distance;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (ReverbSound, MeasuredDecay, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const ::testing::TestParamInfo<double>& rate) { return std::to_string ((int) rate.param) + "Hz"; });

TEST (ReverbSound, JumpsOfSizeDistanceAttackAndPreDelayAreClickFree)
{
    // A steady low tone through the reverb: its output changes by little from sample to sample.
    // A delay set that switched abruptly would show as a step far larger than that.
    struct Case { const char* name; std::function<void (ReverbSettings&)> jump; };
    const Case cases[] = {
        { "size", [] (ReverbSettings& s) { s.size = 0.1f; } },
        { "distance", [] (ReverbSettings& s) { s.distance = 0.0f; } },
        { "attack", [] (ReverbSettings& s) { s.attackSeconds = 0.5f; } },
        { "pre-delay", [] (ReverbSettings& s) { s.predelayMs = 400.0f; } },
        { "size and distance", [] (ReverbSettings& s) { s.size = 1.0f; s.distance = 0.2f; } },
    };

    constexpr double fs = 48000.0;
    const int length = (int) fs * 3;
    const int jumpAt = (int) fs * 2;
    Stereo tone { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    for (int i = 0; i < length; ++i)
        tone.left[(size_t) i] = tone.right[(size_t) i] = 0.5f * (float) std::sin (2.0 * pi * 110.0 * i / fs);

    for (const auto& c : cases)
    {
        auto s = parameterSettings();
        s.mix = 1.0f;
        s.predelayMs = 20.0f;
        s.attackSeconds = 0.05f;
        auto engine = makeEngine (fs, s);
        const auto y = render (*engine, s, tone, 256, [&] (int start, ReverbSettings& settings) {
            if (start >= jumpAt)
                c.jump (settings);
        });

        const float before = relativeStep (y, (size_t) fs, (size_t) jumpAt);
        EXPECT_LT (before, 0.05f);
        for (int window = 0; window < 10; ++window) // ten windows of 50 ms after the jump
        {
            const auto from = (size_t) (jumpAt + window * 2400);
            EXPECT_LT (relativeStep (y, from, from + 2400), 1.5f * before) << c.name << ", window " << window;
        }
    }
}

TEST (ReverbSound, EnginesWithEqualSettingsGiveIdenticalOutput)
{
    auto s = parameterSettings();
    s.modulation = 0.8f;
    s.chorus = 0.6f;
    s.softStart = 0.4f;
    s.attackSeconds = 0.1f;
    s.bassMonoHz = 120.0f;
    s.highCutVintage = 1.0f;
    s.highCutSteep = 1.0f;

    const auto input = noise (48000, 12000, 5);
    const auto change = [] (int start, ReverbSettings& settings) {
        if (start >= 24000)
            settings.size = 0.3f;
    };

    auto a = makeEngine (48000.0, s);
    auto b = makeEngine (48000.0, s);
    const auto ya = render (*a, s, input, 512, change);
    const auto yb = render (*b, s, input, 512, change);
    EXPECT_EQ (ya.left, yb.left);
    EXPECT_EQ (ya.right, yb.right);

    // A reset engine starts over exactly as a new one.
    a->reset();
    const auto again = render (*a, s, input, 512, change);
    EXPECT_EQ (again.left, ya.left);
}

TEST (ReverbSound, FreezeHoldsTheTailLevel)
{
    for (const bool calm : { true, false })
    {
        auto s = parameterSettings();
        s.mix = 1.0f;
        s.decay = 1.0f;
        auto engine = makeEngine (48000.0, s, calm);
        const int second = 48000;
        const auto y = render (*engine, s, noise (8 * second, second), 512, [&] (int start, ReverbSettings& settings) {
            settings.freeze = start >= second; // frozen from the end of the noise on
        });

        // Once frozen the tail stays: every half second within 1.5 dB of the level after the
        // freeze settled, although the decay setting would have let it fall 60 dB per second.
        const double reference = rms (y.left, (size_t) (1.5 * second), (size_t) (2 * second));
        EXPECT_GT (reference, 1e-3);
        for (int half = 4; half < 16; ++half)
        {
            const double level = rms (y.left, (size_t) (half * second / 2), (size_t) ((half + 1) * second / 2));
            EXPECT_NEAR (20.0 * std::log10 (level / reference), 0.0, 1.5) << "calm " << calm << ", half second " << half;
        }
    }
}

TEST (ReverbSound, CalmHighsOnAndOffAreStableAndSwitchSmoothly)
{
    auto s = parameterSettings();
    s.mix = 1.0f;
    s.decay = 20.0f;
    s.modulation = 1.0f;
    s.chorus = 1.0f;
    s.modRate = 3.0f;
    s.chorusRate = 3.0f;
    const int second = 48000;

    for (const bool calm : { true, false })
    {
        auto engine = makeEngine (48000.0, s, calm);
        const auto y = render (*engine, s, noise (10 * second, second / 2), 512);
        EXPECT_TRUE (allFinite (y, 10.0f));
        EXPECT_EQ (engine->calmHighsActive, calm);

        // A 20 s decay falls 3 dB per second in the mids (the damped highs faster): the late
        // seconds must neither grow nor die away.
        const double early = rms (y.left, (size_t) second, (size_t) (2 * second));
        const double late = rms (y.left, (size_t) (9 * second), (size_t) (10 * second));
        EXPECT_LT (late, early);
        EXPECT_GT (late, 1e-3 * early);
    }

    // Switching calm highs during the tail blends over 50 ms, without a step.
    auto engine = makeEngine (48000.0, s, true);
    auto input = noise (4 * second, second / 2);
    const int n = (int) input.left.size();
    for (int start = 0; start < n; start += 512)
    {
        engine->calmHighsWanted = (start / second) % 2 == 0;
        applySettingsToEngine (*engine, s);
        engine->process (input.left.data() + start, input.right.data() + start, std::min (512, n - start));
    }
    const float steady = relativeStep (input, (size_t) (second * 0.6), (size_t) second);
    for (int window = 0; window < 4; ++window)
    {
        const auto from = (size_t) (second + window * 2400);
        EXPECT_LT (relativeStep (input, from, from + 2400), 1.5f * steady) << window;
    }
}

TEST (ReverbSound, SilenceAfterTheTailIsExactSilenceWithoutDenormals)
{
    auto s = parameterSettings();
    s.decay = 0.5f;
    s.predelayMs = 30.0f;
    auto engine = makeEngine (48000.0, s);
    const int second = 48000;
    const auto y = render (*engine, s, noise (6 * second, second / 4), 480);

    for (size_t i = 0; i < y.left.size(); ++i)
    {
        ASSERT_NE (std::fpclassify (y.left[i]), FP_SUBNORMAL) << i;
        ASSERT_NE (std::fpclassify (y.right[i]), FP_SUBNORMAL) << i;
    }

    // The engine sleeps once input and tail are silent; from then on it outputs exact zeros.
    EXPECT_TRUE (engine->idle);
    for (size_t i = (size_t) (5 * second); i < y.left.size(); ++i)
    {
        ASSERT_EQ (y.left[i], 0.0f) << i;
        ASSERT_EQ (y.right[i], 0.0f) << i;
    }

    // A new sound wakes it up.
    Stereo again = noise (4800, 480, 9);
    render (*engine, s, again, 480);
    EXPECT_FALSE (engine->idle);
}

TEST (ReverbSound, OutputIsFiniteAtTheExtremesOfEverySetting)
{
    using Edit = std::function<void (ReverbSettings&)>;
    struct Extreme { const char* name; Edit edit; };
    const Extreme extremes[] = {
        { "decay 0.1", [] (ReverbSettings& s) { s.decay = 0.1f; } },
        { "decay 60", [] (ReverbSettings& s) { s.decay = 60.0f; } },
        { "size 0", [] (ReverbSettings& s) { s.size = 0.0f; } },
        { "size 1", [] (ReverbSettings& s) { s.size = 1.0f; } },
        { "density 0", [] (ReverbSettings& s) { s.density = 0.0f; } },
        { "density 1", [] (ReverbSettings& s) { s.density = 1.0f; } },
        { "pre-delay 2000", [] (ReverbSettings& s) { s.predelayMs = 2000.0f; } },
        { "highs 0.02", [] (ReverbSettings& s) { s.highs = 0.02f; } },
        { "highs 1.5", [] (ReverbSettings& s) { s.highs = 1.5f; s.decay = 0.1f; } },
        { "lows 0.25", [] (ReverbSettings& s) { s.lows = 0.25f; } },
        { "lows 3 decay 60", [] (ReverbSettings& s) { s.lows = 3.0f; s.decay = 60.0f; } },
        { "crossovers low", [] (ReverbSettings& s) { s.highCrossover = 1000.0f; s.lowCrossover = 100.0f; } },
        { "crossovers high", [] (ReverbSettings& s) { s.highCrossover = 20000.0f; s.lowCrossover = 2000.0f; } },
        { "cuts crossed", [] (ReverbSettings& s) { s.lowCutHz = 2000.0f; s.highCutHz = 20.0f; s.lowCutSteep = 1.0f; s.highCutSteep = 1.0f; } },
        { "cuts wide", [] (ReverbSettings& s) { s.lowCutHz = 20.0f; s.highCutHz = 20000.0f; } },
        { "vintage", [] (ReverbSettings& s) { s.highCutSteep = 1.0f; s.highCutVintage = 1.0f; } },
        { "eq +12", [] (ReverbSettings& s) { s.eqLowGain = s.eqMidGain = s.eqHighGain = s.eqTilt = 12.0f; s.eqMidQ = 4.0f; s.eqHighFreq = 20000.0f; } },
        { "eq -12", [] (ReverbSettings& s) { s.eqLowGain = s.eqMidGain = s.eqHighGain = s.eqTilt = -12.0f; s.eqMidQ = 0.3f; s.eqLowFreq = 20.0f; } },
        { "modulation max", [] (ReverbSettings& s) { s.modulation = 1.0f; s.modRate = 3.0f; s.chorus = 1.0f; s.chorusRate = 3.0f; } },
        { "modulation slow", [] (ReverbSettings& s) { s.modulation = 1.0f; s.modRate = 0.05f; s.chorus = 1.0f; s.chorusRate = 0.05f; } },
        { "width 0", [] (ReverbSettings& s) { s.width = 0.0f; } },
        { "bass mono 60", [] (ReverbSettings& s) { s.bassMonoHz = 60.0f; } },
        { "bass mono 300", [] (ReverbSettings& s) { s.bassMonoHz = 300.0f; } },
        { "attack 1.5", [] (ReverbSettings& s) { s.attackSeconds = 1.5f; } },
        { "distance 0", [] (ReverbSettings& s) { s.distance = 0.0f; } },
        { "distance 1", [] (ReverbSettings& s) { s.distance = 1.0f; } },
        { "soft start 1", [] (ReverbSettings& s) { s.softStart = 1.0f; } },
        { "soft start tiny", [] (ReverbSettings& s) { s.softStart = 0.01f; } },
        { "mix 0", [] (ReverbSettings& s) { s.mix = 0.0f; } },
        { "early +12 dB", [] (ReverbSettings& s) { s.earlyGain = 2.0f; } },
        { "tame 1", [] (ReverbSettings& s) { s.tame = 1.0f; } },
        { "freeze", [] (ReverbSettings& s) { s.freeze = true; s.decay = 60.0f; s.highs = 1.5f; s.lows = 3.0f; } },
        { "everything high", [] (ReverbSettings& s) {
              s.decay = 60.0f; s.size = 1.0f; s.density = 1.0f; s.highs = 1.5f; s.lows = 3.0f; s.modulation = 1.0f;
              s.chorus = 1.0f; s.modRate = 3.0f; s.chorusRate = 3.0f; s.attackSeconds = 1.5f; s.softStart = 1.0f;
              s.earlyGain = 2.0f; s.eqLowGain = s.eqMidGain = s.eqHighGain = 12.0f; s.bassMonoHz = 300.0f; } },
        { "everything low", [] (ReverbSettings& s) {
              s.decay = 0.1f; s.size = 0.0f; s.density = 0.0f; s.highs = 0.02f; s.lows = 0.25f; s.width = 0.0f;
              s.eqLowGain = s.eqMidGain = s.eqHighGain = -12.0f; s.distance = 0.0f; } },
    };

    struct Rate { double fs; int block; };
    const Rate rates[] = { { 8000.0, 1 }, { 44100.0, 100 }, { 48000.0, 512 }, { 192000.0, 37 } };

    for (const auto& rate : rates)
    {
        const int length = (int) (0.4 * rate.fs);
        const auto input = noise (length, length / 4, 3);

        for (const auto& e : extremes)
        {
            // Start from the defaults, jump to the extreme, then back: the glides and crossfades
            // between the two must stay finite as well.
            auto s = parameterSettings();
            auto engine = makeEngine (rate.fs, s);
            const auto y = render (*engine, s, input, rate.block, [&] (int start, ReverbSettings& settings) {
                settings = parameterSettings();
                if (start >= length / 8 && start < length * 3 / 4)
                    e.edit (settings);
            });
            EXPECT_TRUE (allFinite (y, 50.0f)) << e.name << " at " << rate.fs << " Hz";

            // And taking the extreme from the start.
            auto direct = parameterSettings();
            e.edit (direct);
            auto fresh = makeEngine (rate.fs, direct);
            EXPECT_TRUE (allFinite (render (*fresh, direct, input, rate.block), 50.0f)) << e.name << " from the start at " << rate.fs << " Hz";
        }
    }
}

TEST (ReverbSound, BassMonoMakesTheSideMonoBelowTheSettingAndHalvesItAtTwice)
{
    // The side passes two second-order high-pass stages designed at twice the setting: -6 dB there,
    // and at the setting itself more than 20 dB down, so the lows below the setting are mono.
    for (const float setting : { 60.0f, 150.0f, 300.0f })
    {
        auto s = parameterSettings();
        s.bassMonoHz = setting;
        auto engine = makeEngine (48000.0, s);
        render (*engine, s, impulse (64), 64);

        const auto gainAt = [&] (double f)
        {
            SvfFilter a = engine->bassMonoSideHighPass[0], b = engine->bassMonoSideHighPass[1];
            a.reset();
            b.reset();
            double peak = 0.0;
            for (int i = 0; i < 48000; ++i)
            {
                const float y = b.processHighPass (a.processHighPass ((float) std::sin (2.0 * pi * f * i / 48000.0)));
                if (i >= 24000)
                    peak = std::max (peak, (double) std::abs (y));
            }
            return 20.0 * std::log10 (peak);
        };

        EXPECT_NEAR (gainAt (2.0 * setting), -6.02, 0.1) << setting;
        EXPECT_LT (gainAt (setting), -20.0) << setting;
        EXPECT_GT (gainAt (8.0 * setting), -0.1) << setting;
    }
}
