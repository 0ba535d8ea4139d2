/*
 * Checks the filter designs against closed-form magnitudes. measureGain drives any per-sample
 * filter with a sine and reads its steady amplitude by correlating the output with sine and
 * cosine. The tests compare it with the Butterworth prototype, with biquadMagnitude, and with the
 * gains each design is meant to hit. They also cover the coefficient glide and disabled
 * pass-through of SvfSection, and check that each DampingBank lane matches a separate
 * BiquadFilter.
 */
#include "engine/BiquadFilter.h"
#include "engine/DampingBank.h"
#include "engine/SvfFilter.h"
#include "engine/SvfSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Steady-state amplitude of a unit sine at f through a per-sample process (a settle period,
    // then the peak of the analytic signal estimated over whole cycles).
    double measureGain (const std::function<float (float)>& process, double f, double fs)
    {
        // 0.2 s lets the transients die out; 0.1 s is then measured.
        const int settle = (int) (fs * 0.2);
        const int measure = (int) (fs * 0.1);
        double sumSin = 0.0, sumCos = 0.0;

        for (int i = 0; i < settle + measure; ++i)
        {
            const double phase = 2.0 * pi * f * i / fs;
            const double y = process ((float) std::sin (phase));

            if (i >= settle)
            {
                sumSin += y * std::sin (phase);
                sumCos += y * std::cos (phase);
            }
        }

        // For y = A sin (phase + p) the two sums come to about A x measure / 2 x (cos p, sin p),
        // so twice their length over measure gives A whatever the phase.
        return 2.0 * std::hypot (sumSin, sumCos) / measure;
    }

    double db (double gain) { return 20.0 * std::log10 (gain); }
}

TEST (SvfFilter, OutputsMatchTheButterworthPrototypeAtATableOfFrequencies)
{
    // With k = sqrt 2 the trapezoidal filter is the bilinear transform of a Butterworth
    // second-order section whose corner is prewarped to f0: |H_lp|^2 = 1 / (1 + r^4) with
    // r = tan(pi f / fs) / tan(pi f0 / fs).
    const double fs = 48000.0, f0 = 1000.0;

    for (double f : { 100.0, 500.0, 1000.0, 2000.0, 8000.0 })
    {
        const double r = std::tan (pi * f / fs) / std::tan (pi * f0 / fs);
        const double lowPass = 1.0 / std::sqrt (1.0 + std::pow (r, 4.0));
        const double highPass = r * r / std::sqrt (1.0 + std::pow (r, 4.0));

        SvfFilter lp, hp, ap;
        svfCoefficients (lp, (float) f0, (float) fs);
        svfCoefficients (hp, (float) f0, (float) fs);
        svfCoefficients (ap, (float) f0, (float) fs);

        EXPECT_NEAR (db (measureGain ([&] (float x) { return lp.processLowPass (x); }, f, fs)), db (lowPass), 0.02) << f;
        EXPECT_NEAR (db (measureGain ([&] (float x) { return hp.processHighPass (x); }, f, fs)), db (highPass), 0.02) << f;
        // The all-pass output keeps unit magnitude at every frequency tested.
        EXPECT_NEAR (measureGain ([&] (float x) { return ap.processAllPass (x); }, f, fs), 1.0, 1.0e-3) << f;
    }
}

TEST (SvfFilter, CoefficientsClampTheFrequency)
{
    SvfFilter a, b;
    // The return value is tan (pi f / fs); 30 kHz at 44.1 kHz is clamped to 0.45 fs (19845 Hz),
    // and 2 Hz is raised to 10 Hz.
    EXPECT_FLOAT_EQ (svfCoefficients (a, 30000.0f, 44100.0f), std::tan (3.14159265f * 0.45f));
    EXPECT_FLOAT_EQ (svfCoefficients (b, 2.0f, 48000.0f), std::tan (3.14159265f * 10.0f / 48000.0f));

    SvfFilter first;
    // k is set by hand before the design; the first-order all-pass has unit gain at 700 Hz too.
    first.k = 2.0f;
    svfCoefficients (first, 2000.0f, 48000.0f);
    EXPECT_NEAR (measureGain ([&] (float x) { return first.processFirstOrderAllPass (x); }, 700.0, 48000.0), 1.0, 1.0e-3);
}

TEST (BiquadFilter, ShelfAndPeakDesignsMeetTheirDefiningGains)
{
    const float fs = 48000.0f;

    BiquadFilter flat;
    // At a gain of 1 the numerator equals the denominator, so the shelf is flat.
    designShelfFilter (flat, true, 500.0f, 1.0f, fs);
    EXPECT_FLOAT_EQ (flat.b0, 1.0f);
    EXPECT_FLOAT_EQ (flat.b1, flat.a1);
    EXPECT_FLOAT_EQ (flat.b2, flat.a2);

    // Low shelf: the plateau at DC, half of the gain in dB at the corner, unity at Nyquist.
    BiquadFilter low;
    designShelfFilter (low, true, 500.0f, 4.0f, fs);
    EXPECT_NEAR (biquadMagnitude (low, 0.0f, fs), 4.0f, 5.0e-4f);
    EXPECT_NEAR (biquadMagnitude (low, 500.0f, fs), 2.0f, 1.0e-3f);
    EXPECT_NEAR (biquadMagnitude (low, 24000.0f, fs), 1.0f, 1.0e-3f);

    // The late shelf of the engine: -2 dB high shelf at 3 kHz.
    BiquadFilter high;
    // 10^-0.1 is -2 dB; the corner should sit at half of that, -1 dB = 10^-0.05.
    designShelfFilter (high, false, 3000.0f, std::pow (10.0f, -0.1f), fs);
    EXPECT_NEAR (biquadMagnitude (high, 0.0f, fs), 1.0f, 1.0e-5f);
    EXPECT_NEAR (biquadMagnitude (high, 24000.0f, fs), std::pow (10.0f, -0.1f), 1.0e-3f);
    EXPECT_NEAR (biquadMagnitude (high, 3000.0f, fs), std::pow (10.0f, -0.05f), 1.0e-3f);

    BiquadFilter peak;
    // Gain 2.5 at the centre frequency; the fourth argument is 1.2.
    designPeakFilter (peak, 2000.0f, 2.5f, 1.2f, fs);
    EXPECT_NEAR (biquadMagnitude (peak, 2000.0f, fs), 2.5f, 1.0e-4f);
    EXPECT_NEAR (biquadMagnitude (peak, 0.0f, fs), 1.0f, 1.0e-5f);
    EXPECT_NEAR (biquadMagnitude (peak, 24000.0f, fs), 1.0f, 1.0e-4f);

    // The frequency is capped at 0.45 fs.
    BiquadFilter capped, atCap;
    designShelfFilter (capped, false, 30000.0f, 0.5f, fs);
    // 21600 Hz is 0.45 x 48 kHz, so a 30 kHz request must give the same coefficients.
    designShelfFilter (atCap, false, 21600.0f, 0.5f, fs);
    EXPECT_FLOAT_EQ (capped.b0, atCap.b0);

    BiquadFilter identity;
    // A default-constructed biquad has unit magnitude.
    EXPECT_FLOAT_EQ (biquadMagnitude (identity, 1234.0f, fs), 1.0f);
}

TEST (BiquadFilter, ProcessingFollowsTheDesignedMagnitude)
{
    BiquadFilter peak;
    designPeakFilter (peak, 1500.0f, 0.3f, 2.0f, 44100.0f);

    for (double f : { 200.0, 1000.0, 1500.0, 3000.0, 12000.0 })
    {
        // A fresh copy for each frequency, so no filter state carries over between probes and peak
        // keeps its coefficients for biquadMagnitude.
        auto copy = peak;
        EXPECT_NEAR (measureGain ([&] (float x) { return copy.processSample (x); }, f, 44100.0),
                     biquadMagnitude (peak, (float) f, 44100.0f), 2.0e-3) << f;
    }
}

TEST (SvfSection, GainOneDesignsPassTheSignalUnchanged)
{
    for (auto type : { SvfSectionType::lowShelf, SvfSectionType::bell, SvfSectionType::highShelf })
    {
        SvfSection section;
        designSvfSection (section, type, 800.0f, 1.0f, 0.7f, 48000.0f);
        EXPECT_FLOAT_EQ (section.target[3], 1.0f);
        EXPECT_FLOAT_EQ (section.target[4], 0.0f);
        EXPECT_FLOAT_EQ (section.target[5], 0.0f);
    }
}

TEST (SvfSection, DesignsReachTheirGainsAfterTheGlide)
{
    const double fs = 48000.0;
    // The low shelf at its corner gives sqrt 3, half of its gain in dB; the high shelf gives 0.25
    // near Nyquist and 1 far below; a bell hits its gain at the centre.
    const struct { SvfSectionType type; float f, gain; double probe; double expected; } cases[] = {
        { SvfSectionType::lowShelf, 300.0f, 3.0f, 10.0, 3.0 },
        { SvfSectionType::lowShelf, 300.0f, 3.0f, 300.0, std::sqrt (3.0) },
        { SvfSectionType::highShelf, 4000.0f, 0.25f, 22000.0, 0.25 },
        { SvfSectionType::highShelf, 4000.0f, 0.25f, 20.0, 1.0 },
        { SvfSectionType::bell, 1000.0f, 2.0f, 1000.0, 2.0 },
        { SvfSectionType::bell, 1000.0f, 0.5f, 1000.0, 0.5 },
    };

    for (const auto& c : cases)
    {
        SvfSection section;
        designSvfSection (section, c.type, c.f, c.gain, 1.0f, (float) fs);
        // Filters the single sample in place with the section enabled; the lambda then returns the
        // filtered value.
        const double gain = measureGain ([&] (float x) { section.processBlock (1, &x, true); return x; }, c.probe, fs);
        EXPECT_NEAR (db (gain), db (c.expected), 0.05) << "type " << (int) c.type << " at " << c.probe;
    }
}

TEST (SvfSection, GlideLandsOnTheTargetsAndARestingDisabledSectionPasses)
{
    SvfSection section;
    designSvfSection (section, SvfSectionType::bell, 1000.0f, 4.0f, 2.0f, 48000.0f);
    float block[32];

    for (int i = 0; i < 32; ++i)
        block[i] = 1.0f;

    // The first 31 samples glide; the 32nd lands exactly.
    section.processBlock (31, block, true);
    // After 31 samples one glide step remains and c[4] has not reached its target yet.
    EXPECT_EQ (section.rampCount, 1);
    EXPECT_NE (section.c[4], section.target[4]);
    section.processBlock (1, block, true);
    EXPECT_EQ (section.rampCount, 0);

    for (int j = 0; j < 6; ++j)
        EXPECT_EQ (section.c[j], section.target[j]);

    // Filtering the ones has left the state non-zero, and the next block shows that pass-through
    // clears it.
    EXPECT_NE (section.s1, 0.0f);

    float pass[4] = { 0.5f, -0.25f, 1.0f, 2.0f };
    // Disabled and not gliding, the section passes samples unchanged and zeroes its state.
    section.processBlock (4, pass, false);
    EXPECT_EQ (pass[0], 0.5f);
    EXPECT_EQ (pass[3], 2.0f);
    EXPECT_EQ (section.s1, 0.0f);
    EXPECT_EQ (section.s2, 0.0f);

    // A disabled section still filters while a new design glides.
    designSvfSection (section, SvfSectionType::bell, 1000.0f, 1.0f, 2.0f, 48000.0f);
    float gliding[2] = { 1.0f, 1.0f };
    section.processBlock (2, gliding, false);
    EXPECT_NE (section.s1, 0.0f);

    section.snapToTarget();
    EXPECT_EQ (section.rampCount, 0);
    // snapToTarget ends the glide at once; a gain-1 bell targets c[4] = 0.
    EXPECT_EQ (section.c[4], 0.0f);
}

TEST (DampingBank, EveryLaneRunsItsOwnBiquad)
{
    DampingBank bank;
    BiquadFilter reference[16];

    for (int k = 0; k < 16; ++k)
    {
        // Low and high shelves alternate lane by lane, from 200 Hz to 4700 Hz with gains from 0.2
        // to 1.7, so any mix-up between lanes shows.
        designShelfFilter (reference[k], (k % 2) == 0, 200.0f + 300.0f * (float) k, 0.2f + 0.1f * (float) k, 48000.0f);
        bank.setLine (k, reference[k]);
    }

    for (int n = 0; n < 64; ++n)
    {
        float row[16];

        for (int k = 0; k < 16; ++k)
            row[k] = std::sin (0.3f * (float) n + (float) k);

        float expected[16];

        for (int k = 0; k < 16; ++k)
            expected[k] = reference[k].processSample (row[k]);

        // processRow filters the 16 samples in place, one step of each lane's filter;
        // ASSERT_FLOAT_EQ allows a few ulps, not exact bits.
        bank.processRow (row);

        for (int k = 0; k < 16; ++k)
            ASSERT_FLOAT_EQ (row[k], expected[k]) << "lane " << k << " sample " << n;
    }

    DampingBank fresh;
    // Only the first three lanes are non-zero, the rest start at 0.
    float row[16] = { 1.0f, 2.0f, 3.0f };
    fresh.processRow (row);
    EXPECT_EQ (row[1], 2.0f);   // identity at construction
}
