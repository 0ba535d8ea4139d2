/*
 * Tests the free functions behind the reverb's coefficients: the curves from size, modulation and
 * kind to engine values, the static line-ratio and attack-tap tables and their one-time build,
 * early-reflection and distance profiles, decay-damping filter design and the wet level
 * normalisation. Most checks compare against reference numbers within small tolerances or hold
 * invariants such as unit tap energy and loop gains below the frozen gain. Each check starts from
 * makeDefaultReverbSettings and changes single fields.
 */
#include "engine/ReverbCoefficients.h"
#include "processor/ReverbSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

TEST (ReverbCurves, SizeAndModulationCurvesHitTheirEnds)
{
    EXPECT_FLOAT_EQ (sizePositionToScale (0.0f), 0.15f);
    EXPECT_NEAR (sizePositionToScale (1.0f), 2.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (sizePositionToScale (-3.0f), 0.15f);
    // effectiveSize lifts small scales: 0.15 becomes 0.65, and 0.65 becomes 0.65 + 0.04 / 0.8 =
    // 0.7, while 0.85 and 2.0 pass through unchanged.
    EXPECT_FLOAT_EQ (effectiveSize (0.15f), 0.65f);
    EXPECT_FLOAT_EQ (effectiveSize (2.0f), 2.0f);
    EXPECT_NEAR (effectiveSize (0.85f), 0.85f, 1.0e-6f);
    EXPECT_NEAR (effectiveSize (0.65f), 0.2f * 0.2f / 0.8f + 0.65f, 1.0e-6f);
    EXPECT_FLOAT_EQ (modPositionToDepth (0.0f), 0.0f);
    EXPECT_NEAR (modPositionToDepth (1.0f), 16.0f, 1.0e-4f);
}

TEST (ReverbCurves, EarlyAndChorusModelsFollowTheKind)
{
    auto s = makeDefaultReverbSettings();
    const auto defaults = modelEarlyChorus (s);   // kind 0
    EXPECT_FLOAT_EQ (defaults.chorusDepth, 1.0f);
    EXPECT_FLOAT_EQ (defaults.earlyAmount, 1.0f);

    s.kind = 3;
    EXPECT_FLOAT_EQ (modelEarlyChorus (s).chorusDepth, 4.0f);
    EXPECT_FLOAT_EQ (modelEarlyChorus (s).earlyAmount, 0.0f);

    // For kind 4 a full chorus setting gives a depth of 32, and an earlyGain of 3 gives an
    // earlyAmount of 4.
    s.kind = 4;
    s.chorus = 1.0f;
    s.earlyGain = 3.0f;
    EXPECT_NEAR (modelEarlyChorus (s).chorusDepth, 32.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (modelEarlyChorus (s).earlyAmount, 4.0f);
    s.chorus = 0.0f;
    EXPECT_FLOAT_EQ (modelEarlyChorus (s).chorusDepth, 0.0f);
}

TEST (ReverbTables, LineRatioRowsMatchTheSeededSequence)
{
    // Three rows are compared with reference values to 2e-6. Then every row's second and third
    // ratios must lie in their ranges, about 0.33 to 0.53 and 0.61 to 0.82.
    const auto& rows = lineRatioTable();
    const struct { int row; float ratio[3]; float sign[3]; } expected[] = {
        { 0, { 0.0f, 0.509019f, 0.691734f }, { -1, 1, 1 } },
        { 1, { 0.015f, 0.464869f, 0.76986f }, { 1, 1, 1 } },
        { 4, { 0.165434f, 0.349328f, 0.757749f }, { 1, 1, -1 } },
    };

    for (const auto& e : expected)
    {
        for (int t = 0; t < 3; ++t)
        {
            EXPECT_NEAR (rows[(size_t) e.row].ratio[t], e.ratio[t], 2.0e-6f) << "row " << e.row << " tap " << t;
            EXPECT_EQ (rows[(size_t) e.row].sign[t], e.sign[t]) << "row " << e.row << " tap " << t;
        }
    }

    for (const auto& row : rows)
    {
        EXPECT_GE (row.ratio[1], 0.328f);
        EXPECT_LE (row.ratio[1], 0.53f);
        EXPECT_GE (row.ratio[2], 0.614f);
        EXPECT_LE (row.ratio[2], 0.815f);
    }
}

TEST (ReverbTables, AttackTapsSitInTheMiddleOfTheirEighthsWithUnitEnergy)
{
    const auto& table = attackTapTable();

    for (int i = 0; i < 16; ++i)
    {
        double energy = 0.0;

        for (int t = 0; t < 8; ++t)
        {
            // within is the tap's offset inside its own eighth. For example, tap 4 at position
            // 0.52 gives 0.52 * 8 - 4 = 0.16, inside the 0.15 to 0.85 middle.
            const float within = table.position[i][t] * 8.0f - (float) t;
            EXPECT_GE (within, 0.15f - 1.0e-5f);
            EXPECT_LE (within, 0.85f + 1.0e-5f);
            energy += (double) table.gain[i][t] * table.gain[i][t];
        }

        EXPECT_NEAR (energy, 1.0, 1.0e-6);
    }

    EXPECT_NEAR (std::abs (table.gain[0][0]), 0.20728905f, 1.0e-7f);
    EXPECT_NEAR (std::abs (table.gain[5][3]), 0.42847842f, 1.0e-7f);
}

TEST (ReverbTables, BuiltOnceWhicheverThreadComesFirst)
{
    std::vector<const AttackTapTable*> seen (8);
    std::vector<std::thread> threads;

    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { initialiseStaticTables(); seen[i] = &attackTapTable(); });

    for (auto& t : threads)
        t.join();

    for (auto* p : seen)
        EXPECT_EQ (p, seen[0]);

    const auto fresh = buildAttackTapTable();
    EXPECT_EQ (fresh.position[15][7], attackTapTable().position[15][7]);
}

TEST (EarlyReflections, ProfileForTheFarDistanceMatchesItsReferenceValues)
{
    const auto p = earlyProfileFor (0.5f);
    EXPECT_EQ (p.tapTimes[0][0], 0.0f);
    EXPECT_NEAR (p.tapTimes[1][0], 0.03f, 1.0e-7f);
    EXPECT_NEAR (p.tapTimes[0][1], 0.153611f, 2.0e-6f);
    EXPECT_NEAR (p.tapTimes[0][2], 0.228872f, 2.0e-6f);
    EXPECT_NEAR (p.tapTimes[0][3], 0.259066f, 2.0e-6f);
    EXPECT_NEAR (p.tapGains[0][0], 0.570306f, 2.0e-6f);
    EXPECT_NEAR (p.tapGains[0][1], -0.343217f, 2.0e-6f);
    EXPECT_NEAR (p.tapGains[0][2], 0.331831f, 2.0e-6f);
    EXPECT_NEAR (p.tapGains[0][3], -0.208014f, 2.0e-6f);
    EXPECT_NEAR (p.tapGains[1][0], 0.520577f, 2.0e-6f);

    for (const auto& side : p.tapGains)
    {
        double energy = 0.0;

        for (float g : side)
            energy += (double) g * g;

        EXPECT_NEAR (energy, 1.0, 1.0e-5);
    }

    // Distances above the neutral half are never far-er than far.
    const auto farther = earlyProfileFor (0.9f);
    EXPECT_EQ (farther.tapGains[0][5], p.tapGains[0][5]);
}

TEST (EarlyReflections, DistanceProfileInterpolatesLinearlyAndGeometrically)
{
    const auto nearProfile = distanceProfile (0.0f);
    EXPECT_FLOAT_EQ (nearProfile.tapLineGain, 1.4f);
    EXPECT_FLOAT_EQ (nearProfile.airFrequencies[0], 19000.0f);

    const auto farProfile = distanceProfile (0.5f);
    EXPECT_FLOAT_EQ (farProfile.airLowFrequency, 4500.0f);
    EXPECT_FLOAT_EQ (farProfile.tapTimeExponent, 0.75f);

    const auto between = distanceProfile (0.25f);
    // Frequencies interpolate geometrically, so at 0.25, halfway to far, the low air frequency is
    // sqrt(9000 * 4500), about 6364 Hz. gainSlope interpolates linearly.
    EXPECT_NEAR (between.airLowFrequency, std::sqrt (9000.0f * 4500.0f), 0.05f);
    EXPECT_NEAR (between.gainSlope, 4.5f, 1.0e-6f);
    EXPECT_NEAR (between.airFrequencies[1], std::sqrt (15000.0f * 9000.0f), 0.05f);

    // With a first argument of 1, the spread is 28 at 0 and 25 * 4.8 - 30 = 90 at 0.5, so 0.25
    // must land halfway, at 59.
    EXPECT_FLOAT_EQ (erSpread (0.0f, 0.0f), 4.0f);
    EXPECT_FLOAT_EQ (erSpread (1.0f, 0.0f), 28.0f);
    EXPECT_NEAR (erSpread (1.0f, 0.5f), 25.0f * 4.8f - 30.0f, 1.0e-4f);
    EXPECT_NEAR (erSpread (1.0f, 0.25f), 0.5f * 90.0f + 0.5f * 28.0f, 1.0e-4f);
}

TEST (DecayFilters, HighDampingUsesAShelfUpToOneAndALimitedPeakAbove)
{
    const float fs = 48000.0f, decay = 1.0f, length = 4800.0f;
    // e is the decay exponent over one loop: -3 * 4800 / 48000 = -0.3. A highs ratio of 0.5
    // therefore gives 10^(1 * -0.3), about 0.50, near Nyquist.
    const float e = -3.0f * length / fs;

    BiquadFilter shelf;
    designHighDamping (shelf, 3000.0f, 0.5f, length, decay, fs, 0.0f);
    EXPECT_NEAR (biquadMagnitude (shelf, 0.0f, fs), 1.0f, 1.0e-4f);
    EXPECT_NEAR (biquadMagnitude (shelf, 23999.0f, fs), std::pow (10.0f, (1.0f / 0.5f - 1.0f) * e), 1.0e-3f);

    // Highs 1.5 with a 1 s decay: min(1 + 2/1, 1.5) = 1.5 times the mids' time, as a boost.
    BiquadFilter peak;
    designHighDamping (peak, 3000.0f, 1.5f, length, decay, fs, 0.0f);
    // The peak is measured at its centre, the geometric mean of 3 and 9 kHz, about 5196 Hz.
    const float centre = std::sqrt (3000.0f * 9000.0f);
    EXPECT_NEAR (biquadMagnitude (peak, centre, fs), std::pow (10.0f, (1.0f / 1.5f - 1.0f) * e), 1.0e-4f);
    EXPECT_GT (biquadMagnitude (peak, centre, fs), 1.0f);

    // With a 10 s decay the boost is limited to 1 + 2/10 = 1.2 times the mids' time.
    BiquadFilter limited;
    designHighDamping (limited, 3000.0f, 1.5f, length, 10.0f, fs, 0.0f);
    // (1/12 - 1/10) * -0.3 = 0.005, so the limited peak is 10^0.005, about a 1.2% boost.
    EXPECT_NEAR (biquadMagnitude (limited, centre, fs), std::pow (10.0f, (1.0f / 12.0f - 1.0f / 10.0f) * e), 1.0e-4f);
}

TEST (DecayFilters, FrozenBandGainKeepsTheLoopGainBelowTheFrozenGain)
{
    // Unfrozen the filter gain is the band's own; frozen it is flat.
    EXPECT_EQ (frozenBandGain (0.3f, 2.5f, 0.0f), 2.5f);
    EXPECT_FLOAT_EQ (frozenBandGain (0.3f, 2.5f, 1.0f), 1.0f);

    for (float g : { 0.001f, 0.3f, 0.9f })
    {
        for (float r : { 0.1f, 0.9f, 1.5f, 50.0f, 900.0f })
        {
            // Only pairs whose unfrozen loop gain g * r stays below 1 are tested.
            if (g * r >= 1.0f)
                continue;

            for (int i = 0; i <= 100; ++i)
            {
                const float f = (float) i / 100.0f;
                // The line gain blends linearly from g to frozenLineGain as the fade f goes from 0
                // to 1. At every step its product with frozenBandGain must stay at or below
                // frozenLineGain.
                const float line = (frozenLineGain - g) * f + g;
                EXPECT_LE (line * frozenBandGain (g, r, f), frozenLineGain * (1.0f + 1.0e-6f)) << g << " " << r << " " << f;
            }
        }
    }
}

TEST (LevelNormalisation, DefaultDampingAndFlatEqNeedNoCorrection)
{
    auto s = makeDefaultReverbSettings();

    for (float decay : { 0.3f, 6.0f, 40.0f })
    {
        for (float size : { 0.0f, 0.674f, 1.0f })
        {
            s.decay = decay;
            s.size = size;
            // Exact equality is required: the default damping with a flat EQ must return exactly 1
            // for each decay, size and both rates.
            EXPECT_EQ (computeLevelNormalisation (s, 48000.0f), 1.0f);
            EXPECT_EQ (computeLevelNormalisation (s, 44100.0f), 1.0f);
        }
    }

    // A boosting EQ and brighter highs make the wet louder: the correction turns it down.
    s = makeDefaultReverbSettings();
    s.eqMidGain = 9.0f;
    const float boosted = computeLevelNormalisation (s, 48000.0f);
    EXPECT_LT (boosted, 1.0f);
    EXPECT_GE (boosted, 0.125f);

    s = makeDefaultReverbSettings();
    // Here the correction must rise above 1, the opposite direction to the EQ boost above.
    s.highs = 0.05f;
    s.lows = 0.25f;
    EXPECT_GT (computeLevelNormalisation (s, 48000.0f), 1.0f);
}
