/*
 * Tests how ReverbEngine handles settings from block to block at 48 kHz, reading its fields
 * directly after each processed block. The EngineFrame fixture prepares a fresh engine for every
 * test. Its run method fills both channels with a constant level, applies the settings with
 * applySettingsToEngine and then processes the buffers in place. The expected values come from
 * three sources: a one-pole glide with a 50 ms time constant taken per 32-sample sub-block
 * (smoothingStep), sample counts at 48 kHz, and the size crossfade step of 1/2880. The tests check
 * snapping, gliding, idle sleep, freeze, calm highs, crossfades and ring sizes.
 */
#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    // Used only to check the equal-power dry gain, cos(mix x pi / 2).
    constexpr float pi = 3.14159265358979f;

    // Baseline settings for every test here: kind 4, 30 ms pre-delay and no attack. With these
    // values the sleep tests expect a wait of 1440 + 24000 = 25440 samples.
    ReverbSettings parameterSettings()
    {
        auto s = makeDefaultReverbSettings();
        s.kind = 4;
        s.predelayMs = 30.0f;
        s.attackSeconds = 0.0f;
        return s;
    }

    void expectSameSettings (const ReverbSettings& a, const ReverbSettings& b)
    {
        // The position of a field in this list is the index printed in a failure message, so fb
        // must list the same fields in the same order.
        const float fa[] = { a.decay, a.size, a.density, a.predelayMs, a.highs, a.lows, a.highCrossover, a.lowCrossover,
                             a.lowCutHz, a.lowCutSteep, a.highCutHz, a.highCutSteep, a.highCutVintage, a.lowCutOn, a.highCutOn,
                             a.eqLowFreq, a.eqLowGain, a.eqMidFreq, a.eqMidGain, a.eqMidQ, a.eqHighFreq, a.eqHighGain, a.eqTilt,
                             a.modulation, a.modRate, a.chorusRate, a.width, a.bassMonoHz, a.attackSeconds, a.duckAmount,
                             a.duckHoldMs, a.duckSwellMs, a.duckCurveAmount, a.duckThresholdDb, a.duckRatio, a.duckAttackMs,
                             a.duckReleaseMs, a.duckRangeDb, a.duckLowCutHz, a.duckHighCutHz, a.tame, a.distance, a.softStart,
                             a.mix, a.earlyGain, a.chorus };
        const float fb[] = { b.decay, b.size, b.density, b.predelayMs, b.highs, b.lows, b.highCrossover, b.lowCrossover,
                             b.lowCutHz, b.lowCutSteep, b.highCutHz, b.highCutSteep, b.highCutVintage, b.lowCutOn, b.highCutOn,
                             b.eqLowFreq, b.eqLowGain, b.eqMidFreq, b.eqMidGain, b.eqMidQ, b.eqHighFreq, b.eqHighGain, b.eqTilt,
                             b.modulation, b.modRate, b.chorusRate, b.width, b.bassMonoHz, b.attackSeconds, b.duckAmount,
                             b.duckHoldMs, b.duckSwellMs, b.duckCurveAmount, b.duckThresholdDb, b.duckRatio, b.duckAttackMs,
                             b.duckReleaseMs, b.duckRangeDb, b.duckLowCutHz, b.duckHighCutHz, b.tame, b.distance, b.softStart,
                             b.mix, b.earlyGain, b.chorus };

        // Ties the loop bound of 46 to the length of fa, so a field added to fa must also raise
        // the count.
        static_assert (sizeof (fa) / sizeof (float) == 46, "every float field is compared");

        for (size_t i = 0; i < 46; ++i)
            EXPECT_EQ (fa[i], fb[i]) << "float field " << i;

        // These fields are compared on their own because they are not part of the float arrays.
        EXPECT_EQ (a.kind, b.kind);
        EXPECT_EQ (a.duckTempo, b.duckTempo);
        EXPECT_EQ (a.duckNoteStart, b.duckNoteStart);
        EXPECT_EQ (a.duckLevel, b.duckLevel);
        EXPECT_EQ (a.freeze, b.freeze);
    }

    struct EngineFrame : ::testing::Test
    {
        std::unique_ptr<ReverbEngine> engine = std::make_unique<ReverbEngine>();
        std::vector<float> left, right;

        // All sample counts and expected numbers in these tests assume this rate.
        void SetUp() override { engine->prepare (48000.0); }

        // Runs one host block of n samples of a constant input level.
        void run (const ReverbSettings& settings, int n, float level = 0.0f)
        {
            // The engine processes the buffers in place, so after run they hold its output.
            left.assign ((size_t) n, level);
            right.assign ((size_t) n, level);
            applySettingsToEngine (*engine, settings);
            engine->process (left.data(), right.data(), n);
        }

        // Fraction of the remaining distance that a 50 ms one-pole glide covers in count samples,
        // with a time constant of 0.05 x 48000 = 2400 samples. For count 32 it is 1 -
        // exp(-32/2400), about 0.0132.
        float smoothingStep (int count) const
        {
            return 1.0f - std::exp (-(float) count / (48000.0f * 0.05f));
        }
    };
}

TEST_F (EngineFrame, FirstBlockAfterPrepareTakesTheTargetsDirectly)
{
    auto s = parameterSettings();
    s.mix = 0.8f;
    s.highCutVintage = 1.0f;
    s.distance = 0.3f;
    s.eqMidGain = 6.0f;
    s.freeze = true;
    run (s, 1);

    // A snap copies every target straight into the current settings, with no glide.
    expectSameSettings (engine->currentSettings, engine->targetSettings);
    EXPECT_FALSE (engine->snapPending);
    // With freeze on at the snap, the freeze fade starts at full rather than fading in.
    EXPECT_EQ (engine->freezeFade, 1.0f);
    // For mix 0.8 the dry gain is cos(0.4 pi), about 0.309.
    EXPECT_FLOAT_EQ (engine->dryGain, std::cos (0.8f * pi / 2.0f));
    EXPECT_EQ (engine->wetGain, engine->wetGainTarget);
    // A ramp count of zero shows the EQ coefficients were set directly rather than ramped.
    EXPECT_EQ (engine->eqSections[2].rampCount, 0);
    EXPECT_EQ (engine->eqSections[2].c[4], engine->eqSections[2].target[4]);
    EXPECT_EQ (engine->earlyDistance, 0.3f);

    // Reset asks for the same jump again.
    engine->reset();
    // After reset, even a 32-sample block lands mix exactly on 0.1 instead of gliding from 0.8.
    EXPECT_TRUE (engine->snapPending);
    s.mix = 0.1f;
    run (s, 32);
    EXPECT_EQ (engine->currentSettings.mix, 0.1f);
}

TEST_F (EngineFrame, TheFarHalfOfTheDistanceIsFoldedBeforeTheEngineSeesIt)
{
    auto s = parameterSettings();
    s.distance = 1.0f;
    run (s, 32);
    // With distance 1 and attack 0, the target holds distance 0.5 and an attack of 0.2 s.
    EXPECT_EQ (engine->targetSettings.distance, 0.5f);
    EXPECT_NEAR (engine->targetSettings.attackSeconds, 0.2f, 1.0e-6f);
}

TEST_F (EngineFrame, SettingsGlideWithAFiftyMillisecondTimeConstant)
{
    auto s = parameterSettings();
    s.mix = 0.2f;
    s.highCrossover = 1000.0f;
    // This first block snaps, so the glide below starts from mix 0.2 and 1000 Hz.
    run (s, 32);

    s.mix = 0.8f;
    s.highCrossover = 4000.0f;

    // 75 sub-blocks of 32 samples are 50 ms at 48 kHz: one time constant.
    for (int i = 0; i < 75; ++i)
        run (s, 32);

    // 75 steps of 32 samples give (1 - step)^75 = exp(-75 x 32 / 2400) = exp(-1), about 0.368,
    // apart from float rounding.
    const float remaining = std::pow (1.0f - smoothingStep (32), 75.0f);
    EXPECT_NEAR (remaining, std::exp (-1.0f), 1.0e-4f);
    // Mix glides linearly: 0.8 - 0.6 x 0.368 is about 0.579.
    EXPECT_NEAR (engine->currentSettings.mix, 0.8f - 0.6f * remaining, 1.0e-4f);
    // The crossover glides in the log domain: 4000 x 0.25^0.368 is about 2400 Hz, not the linear
    // midpoint.
    EXPECT_NEAR (std::log (engine->currentSettings.highCrossover / 4000.0f), std::log (0.25f) * remaining, 1.0e-3f);

    // Discrete fields are taken at once.
    s.predelayMs = 120.0f;
    s.duckRatio = 9.0f;
    run (s, 32);
    // After a single block both values equal their targets, with no glide.
    EXPECT_EQ (engine->currentSettings.predelayMs, 120.0f);
    EXPECT_EQ (engine->currentSettings.duckRatio, 9.0f);
}

TEST_F (EngineFrame, AHundredSampleBlockIsFourSubBlocksAndTheLastStepUsesItsLength)
{
    auto s = parameterSettings();
    s.width = 0.0f;
    run (s, 32);

    s.width = 1.0f;
    run (s, 100);

    // The 100-sample block runs as three 32-sample steps plus a 4-sample step, and each step's
    // factor uses its own length.
    const float remaining = std::pow (1.0f - smoothingStep (32), 3.0f) * (1.0f - smoothingStep (4));
    EXPECT_NEAR (engine->currentSettings.width, 1.0f - remaining, 1.0e-5f);
}

TEST_F (EngineFrame, ValuesWithinToleranceLandExactly)
{
    auto s = parameterSettings();
    s.eqTilt = 0.0f;
    run (s, 32);

    s.eqTilt = 0.0005f;   // within the 1e-3 tolerance of the EQ gains
    s.bassMonoHz = 0.0f;
    run (s, 32);
    // A glide from 0 would only cover about 1.3 % of the way in one block; being within tolerance,
    // the value lands exactly.
    EXPECT_EQ (engine->currentSettings.eqTilt, 0.0005f);
}

TEST_F (EngineFrame, BassMonoOffKeepsItsLastFrequencyWhileItFades)
{
    auto s = parameterSettings();
    s.bassMonoHz = 120.0f;
    run (s, 32);
    EXPECT_EQ (engine->currentSettings.bassMonoHz, 120.0f);

    s.bassMonoHz = 0.0f;
    run (s, 32);
    // Switching bass mono off fades the amount to zero while the frequency stays at 120 Hz.
    EXPECT_EQ (engine->currentSettings.bassMonoHz, 120.0f);
    EXPECT_EQ (engine->bassMonoAmountTarget, 0.0f);
}

TEST_F (EngineFrame, EveryBlockRefreshesTheCoefficientsOnce)
{
    const auto s = parameterSettings();
    run (s, 32);
    run (s, 32);
    // After two identical blocks nothing is pending.
    EXPECT_FALSE (engine->settingsChanged);

    // lateCrossMix serves as a marker: a coefficient refresh overwrites the -1 with a value of
    // zero or more.
    engine->lateCrossMix = -1.0f;
    applySettingsToEngine (*engine, s);
    EXPECT_TRUE (engine->settingsChanged);
    left.assign (32, 0.0f);
    right.assign (32, 0.0f);
    engine->process (left.data(), right.data(), 32);
    EXPECT_GE (engine->lateCrossMix, 0.0f);
    EXPECT_FALSE (engine->settingsChanged);

    // Without new settings and with nothing moving, a further sub-block refreshes nothing.
    engine->lateCrossMix = -1.0f;
    // The settings are not applied again and nothing is gliding, so the marker must survive.
    engine->process (left.data(), right.data(), 32);
    EXPECT_EQ (engine->lateCrossMix, -1.0f);
}

TEST_F (EngineFrame, SleepsAfterAttackPlusPreDelayPlusHalfASecondOfSilence)
{
    const auto s = parameterSettings();   // attack 0, pre-delay 30 ms: 1440 + 24000 samples
    // One block short of 25440 samples the engine is still awake, and every silent sample has been
    // counted.
    run (s, 25440 - 32);
    EXPECT_FALSE (engine->idle);
    EXPECT_EQ (engine->silentSamples, 25440 - 32);

    run (s, 32);
    EXPECT_TRUE (engine->idle);

    // Asleep: no wet outputs, the dry signal at the dry gain, the ducking gain still reported.
    std::vector<float> mid (32, 9.0f), gain (32, 9.0f), level (32, 9.0f), side (32, 9.0f);
    // At this tiny level the engine stays asleep, so the output is exactly the input times the dry
    // gain.
    left.assign (32, 5.0e-7f);
    right.assign (32, -5.0e-7f);
    const float dry = engine->dryGain;
    // The extra output buffers are filled with 9 beforehand, so a write of zero shows up. The two
    // null pointers are outputs left unrequested.
    engine->process (left.data(), right.data(), 32, mid.data(), gain.data(), nullptr, nullptr, level.data(), side.data());
    EXPECT_TRUE (engine->idle);

    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (mid[(size_t) i], 0.0f);
        EXPECT_EQ (level[(size_t) i], 0.0f);
        EXPECT_EQ (side[(size_t) i], 0.0f);
        EXPECT_EQ (gain[(size_t) i], engine->duckingEnvelope.gain);
        EXPECT_EQ (left[(size_t) i], 5.0e-7f * dry);
        EXPECT_EQ (right[(size_t) i], -5.0e-7f * dry);
    }

    // One louder sample wakes it and restarts the count.
    left.assign (32, 0.0f);
    right.assign (32, 0.0f);
    // One sample of 1e-3 is enough to wake the engine and reset the silence count.
    left[10] = 1.0e-3f;
    engine->process (left.data(), right.data(), 32);
    EXPECT_FALSE (engine->idle);
    EXPECT_EQ (engine->silentSamples, 0);
}

TEST_F (EngineFrame, AttackAndPreDelayLengthenTheWait)
{
    auto s = parameterSettings();
    s.attackSeconds = 0.1f;   // 4800 samples
    s.predelayMs = 100.0f;    // 4800 samples
    // The wait is attack (4800) + pre-delay (4800) + half a second (24000) = 33600 samples.
    run (s, 4800 + 4800 + 24000 - 32);
    EXPECT_FALSE (engine->idle);
    run (s, 32);
    EXPECT_TRUE (engine->idle);
}

TEST_F (EngineFrame, WakingFromIdleSnapsToSettingsChangedWhileAsleep)
{
    auto s = parameterSettings();
    s.mix = 0.3f;
    run (s, 25440);
    ASSERT_TRUE (engine->idle);

    s.mix = 0.9f;
    // While asleep the mix still glides toward 0.9 but does not reach it.
    run (s, 64);   // silent: still asleep, the smoothing moves
    EXPECT_TRUE (engine->idle);
    EXPECT_LT (engine->currentSettings.mix, 0.9f);

    run (s, 32, 0.5f);
    EXPECT_FALSE (engine->idle);
    // Waking snaps the current settings to the targets, so the glide is cut short.
    EXPECT_EQ (engine->currentSettings.mix, 0.9f);
    EXPECT_FLOAT_EQ (engine->dryGain, std::cos (0.9f * pi / 2.0f));
}

TEST_F (EngineFrame, FreezeKeepsTheEngineAwakeUntilItHasFadedOut)
{
    auto s = parameterSettings();
    s.freeze = true;
    run (s, 48000);
    EXPECT_FALSE (engine->idle);
    // While frozen the silence count is held at zero, even after a second of silent input.
    EXPECT_EQ (engine->silentSamples, 0);

    s.freeze = false;
    int samples = 0;

    // The 480000-sample bound, ten seconds, makes a fade that never ends fail the test instead of
    // hanging it.
    while (engine->freezeFade > 0.0f && samples < 480000)
    {
        run (s, 32);
        samples += 32;

        if (engine->freezeFade > 0.0f)
        {
            EXPECT_EQ (engine->silentSamples, 0);
        }
    }

    EXPECT_EQ (engine->freezeFade, 0.0f);
    // Only once the fade has reached zero does the 25440-sample silence count run to sleep.
    run (s, 25440);
    EXPECT_TRUE (engine->idle);
}

TEST_F (EngineFrame, CalmHighsStaysOffUntilSomeLineIsModulated)
{
    auto s = parameterSettings();
    s.modulation = 0.0f;
    s.chorus = 0.0f;
    run (s, 32);
    EXPECT_FALSE (engine->calmHighsActive);
    EXPECT_TRUE (engine->calmHighsQuiet);

    // A line that starts to move engages the calm copy from the main network's state.
    engine->lateLines.rings[5][17] = 0.25f;
    engine->lateLines.writeIndex = 40;
    engine->lowDamping.z1[3] = 0.125f;
    engine->mixAllpassState[2][1] = -0.5f;
    engine->shortDepthTarget[3] = 0.5f;
    engine->updateCalmHighs();

    EXPECT_TRUE (engine->calmHighsActive);
    EXPECT_FALSE (engine->calmHighsQuiet);
    EXPECT_EQ (engine->calmLateLines.rings[5][17], 0.25f);
    EXPECT_EQ (engine->calmLateLines.writeIndex, 40);
    EXPECT_EQ (engine->calmLowDamping.z1[3], 0.125f);
    EXPECT_EQ (engine->calmMixAllpassState[2][1], -0.5f);

    // Not wanted: it keeps running until the blend has fallen to zero.
    engine->calmHighsWanted = false;
    // Once calm highs is active, clearing the wish does not stop it at once.
    engine->updateCalmHighs();
    EXPECT_TRUE (engine->calmHighsActive);
}

TEST_F (EngineFrame, SizeChangesCrossfadeOverSixtyMillisecondsOneAtATime)
{
    auto s = parameterSettings();
    s.size = 0.5f;
    run (s, 32);
    const float first = engine->sizeScale;
    // A sizeFade of 1 means no crossfade is running.
    EXPECT_EQ (engine->sizeFade, 1.0f);

    s.size = 0.7f;
    run (s, 32);
    EXPECT_LT (engine->sizeFade, 1.0f);
    // The crossfade lasts 2880 samples (60 ms at 48 kHz), so one 32-sample block reaches 32/2880.
    EXPECT_NEAR (engine->sizeFade, 32.0f / 2880.0f, 1.0e-5f);
    EXPECT_EQ (engine->sizeScaleOld, first);
    EXPECT_FLOAT_EQ (engine->sizeScale, sizePositionToScale (0.7f));
    EXPECT_TRUE (engine->settingsChanged);

    // A second change during the fade waits for it to end.
    s.size = 0.9f;
    int blocks = 1;

    // During the running fade the request for 0.9 waits, and sizeScale stays at the value for 0.7.
    while (engine->sizeFade < 1.0f)
    {
        run (s, 32);
        ++blocks;
        EXPECT_TRUE (engine->settingsChanged || engine->sizeFade >= 1.0f);

        if (engine->sizeFade < 1.0f)
        {
            EXPECT_FLOAT_EQ (engine->sizeScale, sizePositionToScale (0.7f));
        }
    }

    // 2880 / 32 = 90 blocks, counting the one that started the fade.
    EXPECT_NEAR (blocks, 90, 1);   // 2880 steps of 1/2880, give or take the float sum
    run (s, 32);
    EXPECT_FLOAT_EQ (engine->sizeScale, sizePositionToScale (0.9f));
    // The block after the fade ends starts a new fade toward 0.9.
    EXPECT_LT (engine->sizeFade, 1.0f);
}

TEST_F (EngineFrame, ADistanceChangeAloneCrossfadesToANewEarlySet)
{
    auto s = parameterSettings();
    s.distance = 0.2f;
    run (s, 32);
    const auto oldProfile = engine->earlyProfile;

    s.distance = 0.4f;
    run (s, 32);
    // Only the distance changed, yet the same crossfade used by size starts.
    EXPECT_LT (engine->sizeFade, 1.0f);
    EXPECT_EQ (engine->earlyDistance, 0.4f);
    EXPECT_EQ (engine->earlyDistanceOld, 0.2f);
    EXPECT_EQ (engine->earlyProfileOld.tapTimes[0][5], oldProfile.tapTimes[0][5]);
    EXPECT_EQ (engine->earlyProfile.tapTimes[0][5], earlyProfileFor (0.4f).tapTimes[0][5]);
    // The tap sets are rebuilt for the new early set in the same sub-block.
    EXPECT_EQ (engine->tapSize, engine->sizeScale);
    std::int32_t index[2][20];
    float fraction[2][20];
    // Recomputes the taps with the new profile and distance, so one entry can be compared with the
    // engine's rebuilt set.
    engine->computeEarlyTaps (engine->sizeScale, 0.4f, engine->earlyProfile.tapTimes, index, fraction, 1.0f);
    EXPECT_EQ (engine->earlyTapIndex[0][0][7], index[0][7]);
}

TEST_F (EngineFrame, CrossfadeWeightsRiseSmoothlyToOne)
{
    EXPECT_EQ (ReverbEngine::sizeFadeWeight (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (ReverbEngine::sizeFadeWeight (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (ReverbEngine::sizeFadeWeight (1.0f), 1.0f);

    // The polarity of each crossfade comes from the seeded generator: reproducible.
    ReverbEngine other;
    other.prepare (48000.0);
    auto s = parameterSettings();
    run (s, 32);
    applySettingsToEngine (other, s);
    left.assign (32, 0.0f);
    right.assign (32, 0.0f);
    other.process (left.data(), right.data(), 32);

    s.size = 0.2f;
    run (s, 32);
    applySettingsToEngine (other, s);
    other.process (left.data(), right.data(), 32);
    EXPECT_EQ (engine->fadePolarity, other.fadePolarity);
    // One step of the generator from 12345, computed in unsigned arithmetic, so it wraps modulo
    // 2^32.
    EXPECT_EQ (engine->polarityRandomState, 12345u * 1664525u + 1013904223u);
}

TEST_F (EngineFrame, PrepareSizesTheRingsForTheRate)
{
    EXPECT_EQ (engine->lateLines.getLength(), 32768);
    EXPECT_EQ (engine->preDelayLeft.getLength(), 131072);
    EXPECT_EQ (engine->lateShortLines.getLength(), 4096);
    // 40 ms at 48 samples per millisecond is 1920 samples.
    EXPECT_FLOAT_EQ (engine->lateSpanLimitA, 40.0f * 48.0f);

    engine->prepare (96000.0);
    // Doubling the rate doubles the ring length, and prepare requests a new snap.
    EXPECT_EQ (engine->lateLines.getLength(), 65536);
    EXPECT_TRUE (engine->snapPending);
    // The fade step halves at 96 kHz, so the crossfade still lasts 60 ms (5760 samples).
    EXPECT_FLOAT_EQ (engine->sizeFadeStep, 1.0f / 5760.0f);
}
