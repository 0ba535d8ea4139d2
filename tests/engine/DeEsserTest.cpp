#include "engine/DeEsser.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr float twoPi = 6.28318530718f;

int samples (double ms) { return (int) std::lround (ms * 0.001 * fs); }

struct Stereo
{
    std::vector<float> left, right;
};

// A voice-like low tone with sibilant bursts: 200 Hz throughout, and from `burstStart` for
// `burstLength` samples a 7 kHz hiss of the same level.
Stereo sibilantSignal (int length, int burstStart, int burstLength, float hiss = 0.3f)
{
    Stereo s { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    juce::Random random (5);

    for (int i = 0; i < length; ++i)
    {
        float x = 0.3f * std::sin (twoPi * 200.0f * (float) i / (float) fs);
        if (i >= burstStart && i < burstStart + burstLength)
            x += hiss * std::sin (twoPi * 7000.0f * (float) i / (float) fs) * (0.8f + 0.4f * random.nextFloat());
        s.left[(size_t) i] = x;
        s.right[(size_t) i] = x;
    }
    return s;
}

Stereo lowTone (int length)
{
    return sibilantSignal (length, length, 0);
}

void run (DeEsser& deEsser, Stereo& signal, int from = 0, int to = -1)
{
    if (to < 0)
        to = (int) signal.left.size();

    for (int i = from; i < to; ++i)
        if (deEsser.isRunning())
            deEsser.processSample (signal.left[(size_t) i], signal.right[(size_t) i]);
}

// Energy above 3 kHz (a simple difference filter is enough to separate 200 Hz from 7 kHz).
float highEnergy (const std::vector<float>& x, int from, int to)
{
    float sum = 0.0f;
    for (int i = std::max (from, 1); i < to; ++i)
    {
        const float d = x[(size_t) i] - x[(size_t) i - 1];
        sum += d * d;
    }
    return sum;
}

DeEsser prepared (float tame)
{
    DeEsser deEsser;
    deEsser.amountTarget = tame;
    deEsser.prepare (fs);
    return deEsser;
}
} // namespace

TEST (DeEsser, PrepareDesignsTheLookAheadAndTheBands)
{
    auto deEsser = prepared (0.0f);
    EXPECT_EQ (deEsser.lookAhead, 24);
    EXPECT_FALSE (deEsser.active);
    EXPECT_FALSE (deEsser.isRunning());
    EXPECT_EQ (deEsser.dryMix, 1.0f);

    deEsser.prepare (1000.0);
    EXPECT_EQ (deEsser.lookAhead, 1);
    deEsser.prepare (384000.0);
    EXPECT_EQ (deEsser.lookAhead, 127);
}

namespace
{
// The power gain of one detector band (both channels) for a steady sine: the band's 8 ms
// power average over the last 100 ms of 300 ms, relative to the sine's own power.
double detectorGainDb (int band, double rate, double hz)
{
    DeEsser deEsser;
    deEsser.amountTarget = 1.0f;
    deEsser.prepare (rate);

    const int length = (int) (0.3 * rate), averaged = (int) (0.1 * rate);
    const double amplitude = 0.05;
    double sum = 0.0;

    for (int i = 0; i < length; ++i)
    {
        float left = (float) (amplitude * std::sin (2.0 * 3.14159265358979 * hz * i / rate));
        float right = left;
        deEsser.processSample (left, right);

        if (i >= length - averaged)
            sum += deEsser.bandPower[band];
    }

    return 10.0 * std::log10 (sum / averaged / (0.5 * amplitude * amplitude));
}
} // namespace

TEST (DeEsser, EachDetectorBandPeaksAtItsFrequencyAtEveryRate)
{
    // Bands 3 kHz, 6 kHz, 11 kHz (at most 0.45 fs) and 600 Hz. Each passes a sine at its own
    // frequency at 0 dB and less of one a little above or below it; its mirror image about a
    // quarter of the rate (fs/2 - f), where a design for the wrong side of the spectrum would
    // peak, is far down.
    const double centres[4] = { 3000.0, 6000.0, 11000.0, 600.0 };

    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        for (int band = 0; band < 4; ++band)
        {
            const double f = std::min (centres[band], 0.45 * rate);
            const double atCentre = detectorGainDb (band, rate, f);
            const double above = detectorGainDb (band, rate, f * 1.1);
            const double below = detectorGainDb (band, rate, f / 1.1);

            SCOPED_TRACE (testing::Message() << "band " << band << " at " << rate << " Hz, centre " << f << " Hz");
            EXPECT_NEAR (atCentre, 0.0, 0.3);
            EXPECT_LT (above, atCentre - 0.05);
            EXPECT_LT (below, atCentre - 0.05);

            const double mirror = 0.5 * rate - f;
            if (mirror > 1.6 * f || mirror < f / 1.6)
            {
                EXPECT_LT (detectorGainDb (band, rate, mirror), -6.0) << "mirror " << mirror << " Hz";
            }
        }
    }
}

TEST (DeEsser, ReducesSibilantBurstsOnly)
{
    const int length = samples (1500);
    const int burst = samples (1000);
    auto input = sibilantSignal (length, burst, samples (150));
    auto output = input;

    auto deEsser = prepared (1.0f);
    ASSERT_TRUE (deEsser.active);
    run (deEsser, output);

    // The processed path is 24 samples late.
    std::vector<float> delayed ((size_t) length, 0.0f);
    std::copy (input.left.begin(), input.left.end() - 24, delayed.begin() + 24);

    const int from = burst + samples (5), to = burst + samples (140);
    const float reduction = 10.0f * std::log10 (highEnergy (output.left, from, to) / highEnergy (delayed, from, to));
    EXPECT_LT (reduction, -6.0f);
    EXPECT_GT (reduction, -24.5f);

    // The low tone alone passes untouched (only delayed) once its own onset has been forgotten.
    for (int i = samples (700); i < burst - samples (2); ++i)
        ASSERT_NEAR (output.left[(size_t) i], delayed[(size_t) i], 1.0e-6f) << i;
}

TEST (DeEsser, LeavesALowToneAlone)
{
    auto signal = lowTone (samples (1000));
    const auto input = signal;
    auto deEsser = prepared (1.0f);
    run (deEsser, signal);

    for (float db : deEsser.reductionDb)
        EXPECT_LT (db, 0.01f);
    // Its onset out of silence lifts the high bands' envelopes for a moment; after that the
    // gains are exactly 1 and the tone passes, only delayed.
    for (int i = samples (700); i < samples (1000); ++i)
        ASSERT_NEAR (signal.right[(size_t) i], input.right[(size_t) i - 24], 1.0e-6f);
}

TEST (DeEsser, TameScalesTheLargestReduction)
{
    for (float tame : { 0.5f, 1.0f })
    {
        auto signal = sibilantSignal (samples (1200), samples (1000), samples (200), 3.0f);
        auto deEsser = prepared (tame);

        float lowest = 1.0f;
        for (size_t i = 0; i < signal.left.size(); ++i)
        {
            deEsser.processSample (signal.left[i], signal.right[i]);
            for (float g : deEsser.gain)
                lowest = std::min (lowest, g);
        }

        EXPECT_GE (lowest, std::pow (10.0f, -24.0f * tame / 20.0f) - 1.0e-4f) << tame;
        EXPECT_LT (lowest, 0.5f) << tame;
    }
}

TEST (DeEsser, StartingOnAPlayingSignalWarmsUpFor50ms)
{
    auto signal = sibilantSignal (samples (400), samples (200), samples (200));
    auto deEsser = prepared (0.0f);
    run (deEsser, signal, 0, samples (200));
    EXPECT_FALSE (deEsser.active);

    // "tame" raised while the hiss plays: no reduction for 50 ms, then it may start.
    deEsser.amountTarget = 1.0f;
    float before = 0.0f;
    for (int i = samples (200); i < samples (400); ++i)
    {
        deEsser.processSample (signal.left[(size_t) i], signal.right[(size_t) i]);
        if (i == samples (200))
        {
            EXPECT_TRUE (deEsser.active);
            EXPECT_EQ (deEsser.warmUpBlocks, 300);
        }
        if (i < samples (249))
            before = std::max (before, deEsser.reductionDb[1] + deEsser.reductionDb[2] + deEsser.reductionDb[0]);
    }
    EXPECT_EQ (before, 0.0f);
    EXPECT_EQ (deEsser.warmUpBlocks, 0);
}

TEST (DeEsser, StartingInSilenceNeedsNoWarmUp)
{
    auto deEsser = prepared (0.0f);
    deEsser.amountTarget = 0.7f;
    float l = 0.0f, r = 0.0f;
    deEsser.processSample (l, r);
    EXPECT_TRUE (deEsser.active);
    EXPECT_EQ (deEsser.warmUpBlocks, 0);
    EXPECT_EQ (deEsser.dryMix, 1.0f);   // starts from the unprocessed signal
}

TEST (DeEsser, TameBackToZeroCrossfadesOutAndStops)
{
    auto signal = sibilantSignal (samples (2000), samples (200), samples (300));
    auto deEsser = prepared (1.0f);
    run (deEsser, signal, 0, samples (400));
    ASSERT_TRUE (deEsser.active);

    deEsser.amountTarget = 0.0f;
    run (deEsser, signal, samples (400), samples (2000));
    EXPECT_FALSE (deEsser.active);
    EXPECT_FALSE (deEsser.isRunning());

    // Once off, the engine passes the signal on untouched; a run of processSample would only
    // start it again.
    EXPECT_EQ (deEsser.smoothedAmount, 0.0f);
    EXPECT_EQ (deEsser.dryMix, 1.0f);
}
