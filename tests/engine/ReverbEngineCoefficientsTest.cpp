#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
    constexpr float pi = 3.14159265358979f;

    struct EngineCoefficients : ::testing::Test
    {
        std::unique_ptr<ReverbEngine> engine = std::make_unique<ReverbEngine>();
        std::vector<float> left, right;

        void prepareAt (double fs) { engine->prepare (fs); }

        void SetUp() override { prepareAt (48000.0); }

        static ReverbSettings settings()
        {
            auto s = makeDefaultReverbSettings();
            s.kind = 4;
            return s;
        }

        void run (const ReverbSettings& s, int n = 32)
        {
            left.assign ((size_t) n, 0.0f);
            right.assign ((size_t) n, 0.0f);
            applySettingsToEngine (*engine, s);
            engine->process (left.data(), right.data(), n);
        }

        // The loop length in samples of line k at size scale s.
        float lineLength (int k, float s) const
        {
            return (effectiveSize (s) * lateShortTimesMs[k] + s * lateLineTimesMs[k]) * engine->samplesPerMs;
        }

        // Largest loop gain (line gain x both damping magnitudes) of every line over a grid of
        // frequencies up to Nyquist.
        float largestLoopGain() const
        {
            const auto fs = (float) engine->sampleRate;
            float largest = 0.0f;

            for (int k = 0; k < 16; ++k)
            {
                const auto low = engine->lowDamping.getLine (k);
                const auto high = engine->highDamping.getLine (k);

                for (float f = 0.0f; f < 0.5f * fs; f = f < 20.0f ? 20.0f : f * 1.05f)
                    largest = std::max (largest, engine->lineGain[k] * biquadMagnitude (low, f, fs) * biquadMagnitude (high, f, fs));
            }

            return largest;
        }
    };
}

TEST_F (EngineCoefficients, DensitySetsDiffusionAndMixing)
{
    auto s = settings();
    s.density = 1.0f;
    run (s);
    EXPECT_NEAR (engine->diffuserGain, 0.4844f, 1.0e-4f);
    EXPECT_NEAR (engine->lateCrossMix, 0.2383f, 1.0e-4f);
    EXPECT_NEAR (engine->lateAngleTarget, (0.9f * 0.3844f + 0.1f) * pi / 4.0f, 1.0e-6f);
    EXPECT_NEAR (engine->lateAngleTarget, 0.3502f, 1.0e-4f);
    EXPECT_EQ (engine->lateAngle, engine->lateAngleTarget);   // a snap jumps the angle
    // What the lattice rotation that follows from the angle does is checked by its effect on
    // the mixing (late mixing tests).

    engine->reset();
    s.density = 0.0f;
    run (s);
    EXPECT_FLOAT_EQ (engine->diffuserGain, 0.1f);
    EXPECT_EQ (engine->lateCrossMix, 0.0f);
    EXPECT_FLOAT_EQ (engine->lateAngleTarget, 0.1f * pi / 4.0f);

    // The line all-pass at 150 Hz and its low-frequency group delay.
    const float v = std::tan (150.0f * pi / 48000.0f);
    const float w = (v - 1.0f) / (v + 1.0f);
    EXPECT_FLOAT_EQ (engine->lineAllpassCoefficient, w);
    EXPECT_FLOAT_EQ (engine->lineAllpassDelay, (1.0f - w) / (1.0f + w));
}

TEST_F (EngineCoefficients, PreDelayAndAttackBecomeClampedSampleCounts)
{
    auto s = settings();
    s.predelayMs = 30.0f;
    s.attackSeconds = 2.0f;
    run (s);
    EXPECT_EQ (engine->preDelayTarget, 1440.0f);
    EXPECT_EQ (engine->preDelayCurrent, 1440.0f);
    EXPECT_EQ (engine->attackTarget, 72000.0f);
    EXPECT_EQ (engine->attackTaps.attackSamples, 72000.0f);
    EXPECT_EQ (engine->directness, 0.0f);

    s.predelayMs = 2500.0f;
    run (s);
    EXPECT_EQ (engine->preDelayTarget, 96000.0f);

    prepareAt (44100.0);
    s.predelayMs = 10.01f;
    run (s);
    EXPECT_EQ (engine->preDelayTarget, 441.0f);

    // Attack taps: u = A x position + 1 split into a whole index and a fraction.
    const auto& table = attackTapTable();
    const float u = 72000.0f * 44.1f / 48.0f * table.position[7][3] + 1.0f;
    EXPECT_EQ (engine->attackTaps.tapIndex[7][3], (int) std::floor (u));
    EXPECT_NEAR (engine->attackTaps.tapFraction[7][3], u - std::floor (u), 1.0e-2f);
}

TEST_F (EngineCoefficients, DecayGainsFollowTheLoopLengths)
{
    auto s = settings();
    s.decay = 2.0f;
    s.size = 0.4f;
    run (s);

    const float scale = sizePositionToScale (0.4f);
    EXPECT_FLOAT_EQ (engine->sizeScale, scale);
    const float t = 2.0f * 1.09f;

    for (int k : { 0, 7, 9, 15 })
    {
        const float length = lineLength (k, scale);
        const float g = std::pow (10.0f, -3.0f * length / 48000.0f / t);
        EXPECT_NEAR (engine->lineGain[k], g, 1.0e-6f) << "line " << k;

        // Mid band: both dampings are flat around 1 kHz... the low shelf's DC gain is its own
        // band's relative gain, corrected for the mixing all-pass's delay.
        const float lowDecay = t * 0.5f;
        const float r = std::pow (10.0f, (1.0f / lowDecay - 1.0f / t) * (-3.0f * length / 48000.0f));
        const float a = std::pow (10.0f, -3.0f * engine->lineAllpassDelay / (lowDecay * 48000.0f));
        EXPECT_NEAR (biquadMagnitude (engine->lowDamping.getLine (k), 0.0f, 48000.0f), r * a, 1.0e-4f);
        EXPECT_EQ (engine->calmLowDamping.b0[k], engine->lowDamping.b0[k]);
        EXPECT_EQ (engine->calmHighDamping.a2[k], engine->highDamping.a2[k]);
    }

    // Diffusers and tap lines of the delay set.
    const float x = std::pow (scale / 0.86f, 1.43f) * 0.9f;
    EXPECT_FLOAT_EQ (engine->diffuserLengthsLeft[2], x * 12.73f * 48.0f);
    EXPECT_FLOAT_EQ (engine->diffuserLengthsRight[3], x * 8.93f * 48.0f);
    EXPECT_EQ (engine->diffuserLengthsOldLeft[2], engine->diffuserLengthsLeft[2]);

    std::int32_t taps[3][16];
    engine->computeLineLengths (1.0f, taps);
    EXPECT_EQ (taps[0][0], 3);                                             // ratio 0
    EXPECT_EQ (taps[1][0], (int) std::lround (0.509019f * 37.1f * 48.0f + 3.0f));
    EXPECT_EQ (taps[2][4], (int) std::lround (0.757749f * 57.3f * 48.0f + 3.0f));
}

TEST_F (EngineCoefficients, FreezeDrivesTheLinesToAFlatNearUnityLoop)
{
    auto s = settings();
    s.freeze = true;
    run (s);

    for (int k = 0; k < 16; ++k)
    {
        EXPECT_FLOAT_EQ (engine->lineGain[k], 0.99999f);
        EXPECT_NEAR (biquadMagnitude (engine->lowDamping.getLine (k), 0.0f, 48000.0f), 1.0f, 1.0e-4f);
        EXPECT_NEAR (biquadMagnitude (engine->highDamping.getLine (k), 20000.0f, 48000.0f), 1.0f, 1.0e-4f);
    }

    EXPECT_EQ (engine->wetInputGainTarget, 0.0f);
    EXPECT_EQ (engine->wetInputGain, 0.0f);
}

TEST_F (EngineCoefficients, FreezeFadingInOrOutNeverLetsABandLoopGainPassTheFrozenGain)
{
    // Short decay, lows that ring three times longer, the largest size: unfrozen, the low band
    // needs a shelf gain of about 100 against a line gain of about 0.001. Blending the two
    // factors apart would give a loop gain far above 1 halfway through the fade.
    auto s = settings();
    s.decay = 0.3f;
    s.lows = 3.0f;
    s.size = 1.0f;
    run (s);
    EXPECT_LT (largestLoopGain(), 1.0f);

    const float tolerance = 0.99999f * 1.0e-4f;
    s.freeze = true;
    int steps = 0;

    do
    {
        run (s);
        ++steps;
        ASSERT_LE (largestLoopGain(), 0.99999f + tolerance) << "freeze fade " << engine->freezeFade;
    }
    while (engine->freezeFade < 1.0f && steps < 2000);

    s.freeze = false;

    do
    {
        run (s);
        ASSERT_LE (largestLoopGain(), 0.99999f + tolerance) << "freeze fade " << engine->freezeFade;
    }
    while (engine->freezeFade > 0.0f && --steps > -2000);

    // Highs above 1 (a peaking boost) take the same rule.
    s.highs = 1.5f;
    s.lows = 1.0f;
    engine->reset();
    run (s);
    s.freeze = true;

    for (int i = 0; i < 40; ++i)
    {
        run (s);
        ASSERT_LE (largestLoopGain(), 0.99999f + tolerance) << "freeze fade " << engine->freezeFade;
    }
}

TEST_F (EngineCoefficients, OutputFiltersFollowTheCutsAndTheEq)
{
    auto s = settings();
    s.lowCutHz = 800.0f;
    s.highCutHz = 300.0f;   // below the low cut: designed at the low cut
    s.eqMidGain = 6.0f;
    s.eqTilt = 0.005f;
    run (s);

    const float g = std::tan (pi * 800.0f / 48000.0f);
    EXPECT_FLOAT_EQ (engine->highCutSecondOrder[0].g, g);
    EXPECT_FLOAT_EQ (engine->highCutFourthOrder[1][1].g, g);
    EXPECT_FLOAT_EQ (engine->lowCutFourthOrder[0][0].k, 1.8477590f);
    EXPECT_FLOAT_EQ (engine->lowCutFourthOrder[0][1].k, 0.76536686f);
    EXPECT_FLOAT_EQ (engine->lowCutSecondOrder[1].k, 1.41421356f);

    EXPECT_FALSE (engine->eqSectionEnabled[0]);
    EXPECT_TRUE (engine->eqSectionEnabled[1]);
    EXPECT_FALSE (engine->eqSectionEnabled[3]);

    // A band that glides back to 0 stays enabled while either end is on.
    // (The refresh alone, as before a sub-block: the signal path's output stage runs the
    // glide as soon as the sub-block is processed.)
    s.eqMidGain = 0.0f;
    applySettingsToEngine (*engine, s);
    engine->smoothParameters (32);
    engine->updateCoefficients();
    EXPECT_TRUE (engine->eqSectionEnabled[1]);
    EXPECT_EQ (engine->eqSections[2].rampCount, 32);   // a new design glides over 32 samples

    // Bass mono at twice its clamped frequency.
    s.bassMonoHz = 400.0f;
    run (s);
    EXPECT_EQ (engine->bassMonoAmountTarget, 1.0f);
    EXPECT_GT (engine->bassMonoMidAllpass.g, std::tan (pi * 599.0f / 48000.0f));
    EXPECT_LE (engine->bassMonoMidAllpass.g, std::tan (pi * 600.0f / 48000.0f));
}

// Hosts hand the same settings over every block. Once the smoothing has settled, such a refresh
// designs nothing again: no filter glide restarts toward the design it already has, and the cut
// and damping coefficients are left as they are. A changed band is designed alone.
TEST_F (EngineCoefficients, AnUnchangedHandOverRedesignsNothing)
{
    auto s = settings();
    s.eqLowGain = 3.0f;
    s.eqMidGain = -4.0f;
    s.eqHighGain = 2.0f;
    s.eqTilt = 1.5f;

    for (int i = 0; i < 400; ++i)   // long past every glide and smoother
        run (s);

    // Marks in coefficients that only a new design would overwrite.
    const auto refresh = [this, &s]
    {
        applySettingsToEngine (*engine, s);
        engine->smoothParameters (32);
        engine->updateCoefficients();
    };
    const auto mark = [this]
    {
        engine->highCutSecondOrder[0].g = -1.0f;
        engine->lowCutFourthOrder[1][1].g = -1.0f;
        engine->lowDamping.b0[3] = -1.0f;
        engine->lateRotationCos = -1.0f;
    };

    mark();
    refresh();
    refresh();

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (engine->eqSections[i].rampCount, 0) << "section " << i;

    EXPECT_EQ (engine->highCutSecondOrder[0].g, -1.0f);
    EXPECT_EQ (engine->lowCutFourthOrder[1][1].g, -1.0f);
    EXPECT_EQ (engine->lowDamping.b0[3], -1.0f);
    EXPECT_EQ (engine->lateRotationCos, -1.0f);

    // One band changes: its two sections glide, the others stay at rest.
    s.eqMidGain = -3.0f;
    refresh();

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (engine->eqSections[i].rampCount, i == 2 || i == 3 ? 32 : 0) << "section " << i;

    EXPECT_EQ (engine->highCutSecondOrder[0].g, -1.0f);

    // A changed cut is designed again, both sides and every stage.
    s.highCutHz = 6000.0f;
    refresh();
    EXPECT_GT (engine->highCutSecondOrder[0].g, 0.0f);
    EXPECT_GT (engine->lowCutFourthOrder[1][1].g, 0.0f);
    EXPECT_EQ (engine->lowDamping.b0[3], -1.0f);
}

TEST_F (EngineCoefficients, MixAndLevelGains)
{
    auto s = settings();
    s.mix = 0.4f;
    s.width = 0.3f;
    s.earlyGain = 0.25f;
    run (s);

    float sum = 0.0f;

    for (float gain : engine->lineGain)
        sum += gain;

    const float tail = std::pow (std::max (1.0f - (sum / 16.0f) * (sum / 16.0f), 0.0001f), 0.25f);
    EXPECT_FLOAT_EQ (engine->dryGainTarget, std::cos (0.4f * pi / 2.0f));
    EXPECT_FLOAT_EQ (engine->wetGainTarget, std::sin (0.4f * pi / 2.0f) * 2.18f * tail * engine->levelNormalisation);
    EXPECT_FLOAT_EQ (engine->widthGainTarget, 0.3f);
    EXPECT_FLOAT_EQ (engine->earlyLevelTarget, 0.25f * 0.5f);
    EXPECT_EQ (engine->vintageAmountTarget, 0.0f);

    s.highCutVintage = 1.0f;
    run (s);
    EXPECT_EQ (engine->vintageAmountTarget, 1.0f);

    // Before any parameter-built record the fixed middle model applies.
    ReverbEngine fresh;
    fresh.prepare (48000.0);
    left.assign (32, 0.0f);
    right.assign (32, 0.0f);
    fresh.process (left.data(), right.data(), 32);
    EXPECT_FLOAT_EQ (fresh.earlyLevelTarget, 0.25f);
}

TEST_F (EngineCoefficients, LevelNormalisationIsRecomputedOnlyForItsOwnFields)
{
    auto s = settings();
    run (s);
    EXPECT_EQ (engine->normalisedSettings.mix, s.mix);

    s.predelayMs = 200.0f;
    s.mix = 0.9f;
    run (s);
    EXPECT_NE (engine->normalisedSettings.mix, 0.9f);   // not recomputed
    EXPECT_NE (engine->normalisedSettings.predelayMs, 200.0f);

    s.eqLowGain = 3.0f;
    run (s);
    EXPECT_EQ (engine->normalisedSettings.eqLowGain, 3.0f);
    EXPECT_EQ (engine->normalisedSettings.mix, 0.9f);
    EXPECT_EQ (engine->levelNormalisation, computeLevelNormalisation (engine->targetSettings, 48000.0f));
}

TEST_F (EngineCoefficients, SnapBuildsTheEarlySetForTheDistance)
{
    auto s = settings();
    s.distance = 0.25f;
    run (s);
    EXPECT_EQ (engine->earlyDistance, 0.25f);
    EXPECT_FALSE (engine->earlyProfileFading);
    EXPECT_NEAR (engine->airLowFrequency, std::sqrt (9000.0f * 4500.0f), 0.05f);
    EXPECT_FLOAT_EQ (engine->earlyTapLineGain, 1.2f);
    EXPECT_FLOAT_EQ (engine->airLowCoefficientBase, 1.0f - std::exp (-2.0f * pi * engine->airLowFrequency / 48000.0f));

    // A tap at time 0 reads the current sample. Where the other taps land in time is measured
    // on the engine's output at three rates (the reverb sound tests).
    std::int32_t index[2][20];
    float fraction[2][20];
    engine->computeEarlyTaps (2.0f, 0.5f, engine->earlyProfile.tapTimes, index, fraction, 1.0f);
    EXPECT_EQ (index[0][0], 1);
    EXPECT_EQ (fraction[0][0], 0.0f);
}

TEST_F (EngineCoefficients, VintageSectionsAreUnityAtDcWithZerosAboveTheCorner)
{
    prepareAt (22050.0);
    const double fc = 9922.5;   // min(0.45 fs, 10.5 kHz)
    const double k = 1.0 / std::tan (3.14159265358979 * fc / 22050.0);

    for (int i = 0; i < 4; ++i)
    {
        const auto& filter = engine->vintageLeft[i];
        EXPECT_NEAR (biquadMagnitude (filter, 0.0f, 22050.0f), 1.0f, 1.0e-4f) << "section " << i;
        EXPECT_EQ (filter.b1, engine->vintageRight[i].b1);

        // The analogue zero at sqrt(z) warps to atan(sqrt(z) / K) x fs / pi.
        const double zero = std::atan (std::sqrt (vintageSections[i].z) / k) * 22050.0 / 3.14159265358979;

        if (zero < 11000.0)
        {
            EXPECT_LT (biquadMagnitude (filter, (float) zero, 22050.0f), 1.0e-3f) << "section " << i;
        }
    }
}
