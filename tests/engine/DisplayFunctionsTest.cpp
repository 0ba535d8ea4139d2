/*
 * Checks the functions that turn ReverbSettings into values for display. They cover the decay
 * times, the clamped crossovers, the EQ magnitude in dB, the early level and envelope, and the
 * attack and density readouts. Each test starts from makeDefaultReverbSettings and changes only
 * the fields it needs. Results are compared with fixed numbers or with identities between two
 * settings.
 */
#include "engine/DisplayFunctions.h"
#include "processor/ReverbSettings.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (DisplayFunctions, DefaultDecayShape)
{
    auto s = makeDefaultReverbSettings();
    EXPECT_NEAR (meanLineLengthMs (s), 78.2f, 0.05f);
    EXPECT_NEAR (lowDecayTime (s), 3.09f, 0.005f);
    EXPECT_NEAR (highDecayTime (s), 1.37f, 0.005f);
    EXPECT_NEAR (decayTimeAtFrequency (s, 1000.0f), 5.45f, 0.005f);

    s.freeze = true;
    // Freeze fixes both decay readouts at 6, whatever the other settings are.
    EXPECT_EQ (lowDecayTime (s), 6.0f);
    EXPECT_EQ (highDecayTime (s), 6.0f);
}

TEST (DisplayFunctions, DecayTimeHasAFloor)
{
    auto s = makeDefaultReverbSettings();
    s.decay = 0.01f;
    s.highs = 0.02f;
    // Even with decay and highs near zero at 20 kHz, the decay time stays at or above 0.05.
    EXPECT_GE (decayTimeAtFrequency (s, 20000.0f), 0.05f);
}

TEST (DisplayFunctions, CrossoversAreTheEnginesClampedOnes)
{
    auto s = makeDefaultReverbSettings();
    s.lowCrossover = 1800.0f;
    s.highCrossover = 3000.0f;
    // In both cases the low crossover ends up at half the high one, 3000 to 1500 and 1000 to 500.
    // A lower value such as 300 passes through unchanged.
    EXPECT_EQ (clampedLowCrossover (s), 1500.0f);

    s.highCrossover = 500.0f;   // raised to 1000
    EXPECT_EQ (clampedHighCrossover (s), 1000.0f);
    EXPECT_EQ (clampedLowCrossover (s), 500.0f);
    s.lowCrossover = 300.0f;
    EXPECT_EQ (clampedLowCrossover (s), 300.0f);
}

TEST (DisplayFunctions, EqResponseOfCutsAndBands)
{
    auto s = makeDefaultReverbSettings();
    s.lowCutOn = 0.0f;
    s.highCutOn = 0.0f;
    s.eqLowGain = 0.005f;
    // These small gains of 0.005 and -0.01 must still give exactly 0 dB at every frequency tested.
    s.eqTilt = -0.01f;

    for (float f : { 20.0f, 1000.0f, 20000.0f })
        EXPECT_EQ (eqResponseDb (s, f), 0.0f);

    // A low cut at its own frequency is 3 dB down for either slope.
    s.lowCutOn = 1.0f;

    for (float steep : { 0.0f, 1.0f })
    {
        s.lowCutSteep = steep;
        // 10 * log10(0.5) ≈ -3.01 dB is half power.
        EXPECT_NEAR (eqResponseDb (s, s.lowCutHz), 10.0f * std::log10 (0.5f), 1.0e-4f);
    }

    // A high cut set below the low cut is drawn at the low cut's frequency.
    s = makeDefaultReverbSettings();
    s.lowCutHz = 800.0f;
    s.highCutHz = 300.0f;
    auto atLowCut = s;
    atLowCut.highCutHz = 800.0f;
    EXPECT_FLOAT_EQ (eqResponseDb (s, 2000.0f), eqResponseDb (atLowCut, 2000.0f));

    // EQ bands are RBJ biquads at 48 kHz: the bell's centre shows its gain.
    s = makeDefaultReverbSettings();
    s.lowCutOn = s.highCutOn = 0.0f;
    s.eqMidGain = 6.0f;
    s.eqMidFreq = 2000.0f;
    // The bell's gain at its centre frequency comes out within 1e-3 dB.
    EXPECT_NEAR (eqResponseDb (s, 2000.0f), 6.0f, 1.0e-3f);

    s.eqMidGain = 0.0f;
    s.eqTilt = 6.0f;
    // A tilt of 6 splits into about -3 dB at 20 Hz and +3 dB at 20 kHz.
    EXPECT_NEAR (eqResponseDb (s, 20.0f), -3.0f, 0.05f);
    EXPECT_NEAR (eqResponseDb (s, 20000.0f), 3.0f, 0.1f);

    // The vintage prototype is unity at DC and has a transmission zero at sqrt(z) x 10.5 kHz.
    s = makeDefaultReverbSettings();
    s.lowCutOn = 0.0f;
    s.highCutOn = 1.0f;
    s.highCutHz = 30000.0f;
    s.highCutVintage = 1.0f;
    auto noVintage = s;
    noVintage.highCutVintage = 0.0f;
    // At 10 Hz the vintage and plain high cuts agree.
    EXPECT_NEAR (eqResponseDb (s, 10.0f) - eqResponseDb (noVintage, 10.0f), 0.0f, 1.0e-4f);
    // At the zero frequency the vintage curve lies more than 60 dB below the plain one.
    EXPECT_LT (eqResponseDb (s, std::sqrt (2.5001111f) * 10500.0f) - eqResponseDb (noVintage, std::sqrt (2.5001111f) * 10500.0f), -60.0f);
}

TEST (DisplayFunctions, EarlyLevelFromTheTables)
{
    auto s = makeDefaultReverbSettings();
    s.size = 1.0f;
    s.density = 0.9f;
    s.earlyGain = 0.5f;
    EXPECT_NEAR (earlyLevelDb (s), -1.4f, 1.0e-5f);

    s.size = 0.0f;
    s.density = 0.3f;
    s.earlyGain = 1.0f;
    // Raising earlyGain from 0.5 to 1 adds 20 * log10(2) ≈ 6.02 dB to the table value.
    EXPECT_NEAR (earlyLevelDb (s), -6.1f + 20.0f * std::log10 (2.0f), 1.0e-5f);

    s.size = 0.5625f;   // halfway between 0.5 and 0.625
    s.density = 0.6f;   // halfway between the tables
    s.earlyGain = 0.5f;
    // Halfway along both axes, the result is the mean of the two neighbouring table values.
    EXPECT_NEAR (earlyLevelDb (s), 0.5f * (-3.3f + -3.1f), 1.0e-5f);

    s.earlyGain = 0.0f;
    // Zero gain reads as -100 dB.
    EXPECT_EQ (earlyLevelDb (s), -100.0f);
}

TEST (DisplayFunctions, EarlyEnvelopeIsNormalisedToItsScan)
{
    auto s = makeDefaultReverbSettings();
    // spread sets the range the test scans, from 0 to the spread, in steps of 0.5.
    const float spread = 25.0f * std::pow (4.8f, s.size) - 5.0f * std::pow (6.0f, s.size);
    float largest = 0.0f;

    for (float t = 0.0f; t <= spread; t += 0.5f)
    {
        const float e = earlyEnvelopeAt (s, t);
        EXPECT_LE (e, 1.0f + 1.0e-6f);
        EXPECT_GE (e, 0.0f);
        largest = std::max (largest, e);
    }

    // The envelope's peak over the scan is normalised to 1.
    EXPECT_NEAR (largest, 1.0f, 1.0e-6f);
    // 200 past the spread, the envelope has fallen below 1e-4.
    EXPECT_LT (earlyEnvelopeAt (s, spread + 200.0f), 1.0e-4f);

    s.softStart = 1.0f;
    // With softStart on, the envelope is already above zero at 12.
    EXPECT_GT (earlyEnvelopeAt (s, 12.0f), 0.0f);
}

TEST (DisplayFunctions, AttackAndDensityReadouts)
{
    auto s = makeDefaultReverbSettings();
    s.attackSeconds = 2.0f;
    EXPECT_NEAR (attackDisplayTime (s), 0.505f, 1.0e-6f);
    s.attackSeconds = 0.0f;
    EXPECT_NEAR (attackDisplayTime (s), 0.025f, 1.0e-7f);

    s.density = 0.5f;
    EXPECT_NEAR (densityDisplay (s), 0.375f, 1.0e-5f);
    s.density = 1.0f;
    EXPECT_NEAR (densityDisplay (s), 1.0f, 1.0e-5f);
    s.density = 0.0f;
    EXPECT_NEAR (densityDisplay (s), 0.0f, 1.0e-6f);
}
