/*
 * Tests the ducking stage: how makeDuckingParams clamps and converts settings, the recovery
 * curves, DuckingEnvelope sample by sample in level, tempo, note-end and note-start modes, the
 * sleep and wake of processBlock, and DuckKeyFilter. The Envelope helper holds a prepared, reset
 * DuckingEnvelope and feeds it one key level per sample, collecting the gains. duckingSettings
 * gives a base with no hold, an 800 ms swell and a linear curve, so each test changes only what it
 * checks. Several tests then read the envelope's public state (holdLeft, refractory, armed, idle,
 * follower, peak, gain) directly.
 */
#include "engine/DuckKeyFilter.h"
#include "engine/DuckingEnvelope.h"
#include "engine/OnsetDetector.h"
#include "processor/ReverbSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Every millisecond figure in these tests is turned into samples at this rate, so samples (5) is
// 240.
constexpr double fs = 48000.0;

// Rounds to the nearest sample: samples (55) is 2640, and the 41.59 ms follower drop in the
// note-end test becomes 1996.
int samples (double ms) { return (int) std::lround (ms * 0.001 * fs); }

// Amplitude from decibels, e.g. -6 dB gives about 0.501 and -13.5 dB about 0.211.
float decibelsToGain (float db) { return std::pow (10.0f, db / 20.0f); }

struct Envelope
{
    // prepare then reset gives each test a fresh envelope at the test rate; run passes false as
    // the onset flag, so onsets arrive only in tests that call processSample themselves.
    Envelope()
    {
        envelope.prepare (fs);
        envelope.reset();
        onsets.prepare (fs);
    }

    // Runs the envelope on a key level per sample (the key's filtered level, non-negative).
    std::vector<float> run (const std::vector<float>& level, const DuckingParams& params,
                            bool keyGiven = false, bool duckTempo = false)
    {
        std::vector<float> gains;
        // One gain per key sample, so gains[i] lines up with level[i].
        gains.reserve (level.size());
        for (float x : level)
            gains.push_back (envelope.processSample (x, false, keyGiven, duckTempo, params));
        return gains;
    }

    DuckingEnvelope envelope;
    OnsetDetector onsets;
};

// Hold 0 makes the swell start at the trigger, and curve 0 is the linear recovery (duckCurve (x,
// 0) returns x), so expected gains are easy to compute.
ReverbSettings duckingSettings (float amount)
{
    auto settings = makeDefaultReverbSettings();
    settings.duckAmount = amount;
    settings.duckHoldMs = 0.0f;
    settings.duckSwellMs = 800.0f;
    settings.duckCurveAmount = 0.0f;
    return settings;
}

std::vector<float> constantLevel (int length, float level) { return std::vector<float> ((size_t) length, level); }

// The key sits at level for noteLength samples, then resize pads silenceLength zeros to mark the
// end of the note.
std::vector<float> noteThenSilence (int noteLength, int silenceLength, float level)
{
    auto key = constantLevel (noteLength, level);
    key.resize ((size_t) (noteLength + silenceLength), 0.0f);
    return key;
}
} // namespace

//==============================================================================
TEST (Ducking, ParametersAreClampedAndConverted)
{
    // An amount of 1.5 is clamped to 1; every other setting below is pushed past its limit as
    // well.
    auto settings = duckingSettings (1.5f);
    settings.duckSwellMs = 10.0f;
    settings.duckHoldMs = 5000.0f;
    settings.duckCurveAmount = -2.0f;
    settings.duckThresholdDb = -60.0f;
    settings.duckRatio = 0.5f;
    settings.duckRangeDb = 60.0f;
    settings.duckAttackMs = 0.0f;
    settings.duckReleaseMs = 10000.0f;
    settings.duckNoteStart = true;
    settings.duckLevel = true;

    const auto p = makeDuckingParams (settings, fs);
    EXPECT_EQ (p.amount, 1.0f);
    // The swell position moves from 0 to 1 by swellStep per sample; 2400 samples is 50 ms at 48
    // kHz, the shortest swell.
    EXPECT_FLOAT_EQ (p.swellStep, 1.0f / 2400.0f);            // swell 10 ms counts as 50 ms
    // 4000 ms at 48 samples per ms gives 192000.
    EXPECT_EQ (p.holdSamples, 192000);                        // hold 5000 ms counts as 4000 ms
    EXPECT_EQ (p.curve, -1.0f);
    // A curve of -1 maps to exponent 4, the same power that duckCurve (x, -1) = x^4 uses.
    EXPECT_FLOAT_EQ (p.curveExponent, 4.0f);
    // The threshold is clamped up from -60 to -48 dB and the range down from 60 to 48 dB; a ratio
    // under 1 leaves ratioFactor at 0, so nothing is reduced.
    EXPECT_EQ (p.thresholdDb, -48.0f);
    EXPECT_EQ (p.ratioFactor, 0.0f);
    EXPECT_EQ (p.rangeDb, 48.0f);
    // Both are one-pole coefficients 1 - exp (-1 / samples): an attack of 0 ms counts as 0.1 ms
    // (4.8 samples), and a 10 s release counts as 4 s (192000 samples).
    EXPECT_FLOAT_EQ (p.attackCoefficient, 1.0f - std::exp (-1.0f / 4.8f));
    EXPECT_FLOAT_EQ (p.releaseCoefficient, 1.0f - std::exp (-1.0f / 192000.0f));
    // With both flags set, Level mode is chosen.
    EXPECT_FALSE (p.noteStartMode);                           // Level wins over Note start
    EXPECT_TRUE (p.levelMode);

    settings.duckRatio = 4.0f;
    settings.duckHoldMs = 200.0f;
    settings.duckAmount = std::nanf ("");
    const auto q = makeDuckingParams (settings, fs);
    // ratioFactor is 1 - 1 / ratio, so a ratio of 4 gives 0.75; 200 ms of hold gives 9600 samples,
    // and a NaN amount becomes 0.
    EXPECT_FLOAT_EQ (q.ratioFactor, 0.75f);
    EXPECT_EQ (q.holdSamples, 9600);
    EXPECT_EQ (q.amount, 0.0f);
}

TEST (Ducking, CurvesShapeTheRecovery)
{
    // The exponent grows with the curve's size, 1 at 0, 2 at 0.5, 4 at 1; positive curves recover
    // early as 1 - (1 - x)^e, negative ones late as x^e, and curves beyond ±1 act as ±1.
    for (float x : { 0.0f, 0.2f, 0.5f, 0.9f, 1.0f })
    {
        EXPECT_FLOAT_EQ (duckCurve (x, 0.0f), x);                                  // linear
        EXPECT_FLOAT_EQ (duckCurve (x, 1.0f), 1.0f - std::pow (1.0f - x, 4.0f));   // early recovery
        EXPECT_FLOAT_EQ (duckCurve (x, -1.0f), std::pow (x, 4.0f));                // late recovery
        EXPECT_FLOAT_EQ (duckCurve (x, 0.5f), 1.0f - std::pow (1.0f - x, 2.0f));
        EXPECT_FLOAT_EQ (duckCurve (x, 3.0f), duckCurve (x, 1.0f));
    }
    // The position is clamped to 0..1 before shaping.
    EXPECT_EQ (duckCurve (-1.0f, 0.3f), 0.0f);
    EXPECT_EQ (duckCurve (2.0f, -0.3f), 1.0f);
    // swellCurve takes the exponent directly: with a negative curve and exponent 2, 0.5^2 = 0.25.
    EXPECT_FLOAT_EQ (swellCurve (0.5f, -0.5f, 2.0f), 0.25f);
}

//==============================================================================
struct LevelCase
{
    float keyDb, rangeDb, expectedReductionDb;
};

class DuckingLevelMode : public ::testing::TestWithParam<LevelCase> {};

// Above the threshold the reduction is (key dB - threshold) x ratioFactor, capped at the range; 1
// s of a constant key is long enough for the 10 ms attack to settle.
TEST_P (DuckingLevelMode, SettlesAtTheComputedReduction)
{
    const auto c = GetParam();
    auto settings = duckingSettings (1.0f);
    settings.duckLevel = true;
    settings.duckThresholdDb = -18.0f;
    settings.duckRatio = 4.0f;
    settings.duckRangeDb = c.rangeDb;
    settings.duckAttackMs = 10.0f;
    settings.duckReleaseMs = 300.0f;

    Envelope e;
    const auto gains = e.run (constantLevel (samples (1000), decibelsToGain (c.keyDb)), makeDuckingParams (settings, fs));

    EXPECT_NEAR (e.envelope.levelReductionDb, c.expectedReductionDb, 0.01f);
    // With amount 1 the gain is the plain linear form of the reduction, e.g. 9 dB gives about
    // 0.355.
    EXPECT_NEAR (gains.back(), decibelsToGain (-c.expectedReductionDb), 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Examples, DuckingLevelMode, ::testing::Values (
    LevelCase { -6.0f, 18.0f, 9.0f },      // (-6 + 18) x (1 - 1/4)
    LevelCase { 0.0f, 18.0f, 13.5f },
    LevelCase { 0.0f, 12.0f, 12.0f },      // the range stops it
    LevelCase { -24.0f, 18.0f, 0.0f }));   // below the threshold

// With amount 0.5 the gain is 1 - (1 - reduction gain) x 0.5; the key is 2 s at full level and
// then 4 s of silence.
TEST (Ducking, LevelModeFollowsAttackAndReleaseAndScalesWithAmount)
{
    auto settings = duckingSettings (0.5f);
    settings.duckLevel = true;
    settings.duckAttackMs = 50.0f;
    settings.duckReleaseMs = 500.0f;
    const auto params = makeDuckingParams (settings, fs);

    Envelope e;
    auto key = constantLevel (samples (2000), 1.0f);
    key.resize ((size_t) samples (6000), 0.0f);
    const auto gains = e.run (key, params);

    // Reduction 13.5 dB; after one attack time about 63 % of it is reached (the 5 ms key
    // follower adds a little delay).
    const float full = 1.0f - (1.0f - decibelsToGain (-13.5f)) * 0.5f;
    // 13.5 x 0.632 is about 8.53 dB, checked at 55 ms, which is the 50 ms attack plus the
    // follower's lag.
    const float atAttack = 13.5f * (1.0f - std::exp (-1.0f));
    EXPECT_NEAR (gains[(size_t) samples (55)], 1.0f - (1.0f - decibelsToGain (-atAttack)) * 0.5f, 0.02f);
    EXPECT_NEAR (gains[(size_t) samples (1990)], full, 1.0e-3f);

    // Release: after 500 ms about 37 % of the reduction is left.
    const float atRelease = 13.5f * std::exp (-1.0f);
    // 500 ms into the release, 13.5 x 0.368 is about 4.97 dB of reduction.
    EXPECT_NEAR (gains[(size_t) samples (2500)], 1.0f - (1.0f - decibelsToGain (-atRelease)) * 0.5f, 0.02f);
    // Four seconds is eight release times, so the gain has almost fully returned.
    EXPECT_GT (gains.back(), 0.999f);
}

//==============================================================================
TEST (Ducking, TempoPulseDipsQuicklyAndRecoversAlongTheCurve)
{
    auto settings = duckingSettings (0.5f);
    settings.duckTempo = true;
    settings.duckCurveAmount = 0.5f;
    const auto params = makeDuckingParams (settings, fs);

    Envelope e;
    std::vector<float> key ((size_t) samples (1000), 0.0f);
    // 480 samples is 10 ms at 48 kHz; the rest of the key is silent.
    std::fill (key.begin(), key.begin() + 480, 1.0f);   // one 10 ms pulse
    const auto gains = e.run (key, params, true, true);

    // The first sample of the pulse starts the 1.5 ms dip towards 0.5.
    const float c = 1.0f - std::exp (-1.0f / (0.0015f * 48000.0f));
    EXPECT_NEAR (gains[0], 1.0f - 0.5f * c, 1.0e-6f);
    // 5 ms is about 3.3 dip time constants, so the gain is already close to 0.5.
    EXPECT_LT (gains[(size_t) samples (5)], 0.56f);

    // Hold 0: the swell starts at once, and once the dip meets the swell the gain follows the
    // curve exactly, without smoothing on the rise.
    for (int k : { samples (100), samples (400), samples (790) })
    {
        // Swell position from the pulse start: at 100 ms, 4800 / 38400 = 0.125, duckCurve gives 1
        // - 0.875^2 = 0.234, and the expected gain is 1 - 0.766 x 0.5 = 0.617.
        const float position = std::min (1.0f, (float) k * params.swellStep);
        const float expected = 1.0f - (1.0f - duckCurve (position, 0.5f)) * 0.5f;
        EXPECT_NEAR (gains[(size_t) k], expected, 1.0e-4f) << k;
    }
    // The 800 ms swell is over well before 1 s, so the last gain is exactly 1.
    EXPECT_EQ (gains.back(), 1.0f);
}

TEST (Ducking, TempoFlagWithoutAKeyKeysFromTheInputAsNoteEnd)
{
    auto settings = duckingSettings (1.0f);
    settings.duckTempo = true;
    const auto params = makeDuckingParams (settings, fs);

    // A key level of 0.3 never crosses 0.5, so as a tempo key it would never trigger.
    Envelope withKey, withoutKey;
    const auto key = constantLevel (samples (200), 0.3f);
    // As a tempo key, 0.3 stays under the 0.5 trigger level, so the gain never moves.
    EXPECT_EQ (withKey.run (key, params, true, true).back(), 1.0f);
    // Without a key the same level drives note-end ducking, and amount 1 takes the gain close to
    // 0.
    EXPECT_LT (withoutKey.run (key, params, false, true).back(), 0.01f);
}

TEST (Ducking, NoteEndHoldsWhileTheNoteSoundsThenHoldsAndSwells)
{
    auto settings = duckingSettings (0.8f);
    settings.duckHoldMs = 200.0f;
    settings.duckSwellMs = 800.0f;
    const auto params = makeDuckingParams (settings, fs);

    Envelope e;
    const int note = samples (500);
    const auto gains = e.run (noteThenSilence (note, samples (1500), 0.5f), params);
    // With amount 0.8 a full duck leaves a gain of 0.2.
    const float ducked = 1.0f - 0.8f;

    EXPECT_NEAR (gains[(size_t) samples (100)], ducked, 1.0e-3f);
    EXPECT_NEAR (gains[(size_t) (note - 1)], ducked, 1.0e-3f);

    // The follower (30 ms release) falls below a quarter of its peak about 42 ms after the
    // note; the hold lasts 200 ms from there, then the swell takes 800 ms.
    const int dropped = note + samples (1000.0 * 0.03 * std::log (4.0));
    // 190 ms into the 200 ms hold the gain is still at the floor.
    EXPECT_NEAR (gains[(size_t) (dropped + samples (190))], ducked, 1.0e-3f);
    // 400 ms into the 800 ms linear swell the gain should be near 0.6, between these bounds.
    EXPECT_GT (gains[(size_t) (dropped + samples (600))], ducked + 0.1f);
    EXPECT_LT (gains[(size_t) (dropped + samples (600))], 0.9f);
    // Hold plus swell is 1000 ms; the extra 50 ms is slack.
    EXPECT_NEAR (gains[(size_t) (dropped + samples (1050))], 1.0f, 1.0e-3f);
}

TEST (Ducking, AKeyBelowTheFloorNeverTriggers)
{
    // Both the note-end and note-start paths must ignore a key at 0.005 (about -46 dB), both while
    // it sounds and in the silence after.
    for (bool noteStart : { false, true })
    {
        auto settings = duckingSettings (1.0f);
        settings.duckNoteStart = noteStart;
        const auto params = makeDuckingParams (settings, fs);

        Envelope e;
        const auto gains = e.run (noteThenSilence (samples (300), samples (300), 0.005f), params);
        for (float g : gains)
            ASSERT_EQ (g, 1.0f) << noteStart;
    }
}

// With hold 0 the 300 ms swell runs while the note still sounds, and the 0.5 s gap has to rearm
// the envelope before the second note.
TEST (Ducking, NoteStartDucksAtTheStartOnlyAndRearmsForTheNextNote)
{
    auto settings = duckingSettings (1.0f);
    settings.duckNoteStart = true;
    settings.duckSwellMs = 300.0f;
    const auto params = makeDuckingParams (settings, fs);

    Envelope e;
    // A sustained note of 1 s, a gap of 0.5 s, another note.
    auto key = noteThenSilence (samples (1000), samples (500), 0.5f);
    const auto second = constantLevel (samples (500), 0.5f);
    key.insert (key.end(), second.begin(), second.end());
    const auto gains = e.run (key, params);

    // Ducked at the note start (the 300 ms swell starts at once) ...
    EXPECT_LT (gains[(size_t) samples (20)], 0.1f);
    // ... back while the note still sounds ...
    EXPECT_NEAR (gains[(size_t) samples (900)], 1.0f, 1.0e-5f);
    // ... and the next note ducks again.
    EXPECT_LT (gains[(size_t) samples (1520)], 0.1f);
}

TEST (Ducking, NoteStartOnsetsWaitForTheRefractoryTime)
{
    auto settings = duckingSettings (1.0f);
    settings.duckNoteStart = true;
    // A 1 s hold keeps holdLeft counting down through the whole test, so a retrigger shows up as
    // holdLeft jumping back to holdSamples.
    settings.duckHoldMs = 1000.0f;
    const auto params = makeDuckingParams (settings, fs);

    DuckingEnvelope envelope;
    envelope.prepare (fs);
    envelope.reset();

    // The level jump of the first note triggers; the level then stays, so only onsets can.
    for (int i = 0; i < samples (5); ++i)
        envelope.processSample (0.5f, false, false, false, params);
    // The first 5 ms of a level jump from silence are enough to trigger and disarm the envelope.
    ASSERT_FALSE (envelope.armed);

    for (int i = 0; i < samples (15); ++i)
        envelope.processSample (0.5f, false, false, false, params);

    // 20 ms after the trigger an onset is inside the 40 ms refractory time: no new trigger.
    const int holdBefore = envelope.holdLeft;
    envelope.processSample (0.5f, true, false, false, params);
    // Inside the refractory time the onset is ignored, and holdLeft only falls by one per sample
    // as usual.
    EXPECT_EQ (envelope.holdLeft, holdBefore - 1);

    for (int i = 0; i < samples (30); ++i)
        envelope.processSample (0.5f, false, false, false, params);

    // 50 ms after: the onset triggers again and the hold starts anew.
    envelope.processSample (0.5f, true, false, false, params);
    EXPECT_EQ (envelope.holdLeft, params.holdSamples);
    // refractory reads 0 right after the trigger, so the wait starts again from this onset.
    EXPECT_EQ (envelope.refractory, 0);
}

//==============================================================================
TEST (Ducking, SleepsWhenOffAndWakesWithEmptyDetectors)
{
    auto settings = duckingSettings (1.0f);
    DuckingEnvelope envelope;
    OnsetDetector onsets;
    envelope.prepare (fs);
    envelope.reset();
    onsets.prepare (fs);

    // Mono is all zeros; only the level buffer drives the envelope.
    float level[32], mono[32] = {}, gains[32];
    std::fill (std::begin (level), std::end (level), 0.5f);

    auto params = makeDuckingParams (settings, fs);
    // 30 blocks of 32 samples is 20 ms of key at 0.5, which with amount 1 ducks almost fully.
    for (int block = 0; block < 30; ++block)
        envelope.processBlock (level, mono, false, false, params, onsets, gains, 32);
    ASSERT_LT (envelope.gain, 0.01f);

    // Ducking off: the gain returns to 1 with the 4 ms smoothing, then the stage sleeps.
    settings.duckAmount = 0.0f;
    params = makeDuckingParams (settings, fs);
    envelope.processBlock (level, mono, false, false, params, onsets, gains, 32);
    // In a single block the gain rises towards 1, showing the smoothing at work.
    EXPECT_GT (gains[31], gains[0]);
    // The loop stops at the first idle block; 2000 blocks bound it if the stage never sleeps.
    for (int block = 0; block < 2000 && ! envelope.idle; ++block)
        envelope.processBlock (level, mono, false, false, params, onsets, gains, 32);
    ASSERT_TRUE (envelope.idle);
    EXPECT_NEAR (envelope.gain, 1.0f, 1.0e-5f);
    const float sleepingGain = envelope.gain;
    // Going to sleep asks for the onset detector to be reset.
    EXPECT_TRUE (onsets.needsReset);

    // Asleep, it only copies the gain.
    envelope.follower = 0.3f;
    envelope.processBlock (level, mono, false, false, params, onsets, gains, 32);
    EXPECT_EQ (envelope.follower, 0.3f);
    EXPECT_EQ (gains[7], sleepingGain);

    // Switched on, it wakes with empty detectors; the gain goes on from where it was.
    settings.duckAmount = 1.0f;
    params = makeDuckingParams (settings, fs);
    // A single silent sample is enough to wake the stage and check the cleared follower and peak.
    float silent[1] = { 0.0f };
    envelope.processBlock (silent, mono, false, false, params, onsets, gains, 1);
    EXPECT_FALSE (envelope.idle);
    EXPECT_LT (envelope.follower, 1.0e-9f);
    EXPECT_EQ (envelope.peak, 0.0f);
    EXPECT_NEAR (gains[0], sleepingGain, 1.0e-6f);
}

TEST (Ducking, TempoGainBelowOneKeepsTheStageAwake)
{
    auto settings = duckingSettings (0.0f);
    settings.duckTempo = true;
    const auto params = makeDuckingParams (settings, fs);

    DuckingEnvelope envelope;
    OnsetDetector onsets;
    envelope.prepare (fs);
    envelope.reset();
    onsets.prepare (fs);
    // Starting asleep with a gain of 0.5 while ducking is off: a tempo key given must wake the
    // stage so the gain can climb back.
    envelope.gain = 0.5f;
    envelope.idle = true;

    float level[32] = {}, mono[32] = {}, gains[32];
    envelope.processBlock (level, mono, true, true, params, onsets, gains, 32);
    EXPECT_FALSE (envelope.idle);
    EXPECT_GT (gains[31], 0.5f);
}

//==============================================================================
TEST (Ducking, KeyFilterPassesTheKeyWhenOpen)
{
    DuckKeyFilter filter;
    filter.prepare (fs);

    const float left[4] = { 0.5f, -0.25f, 0.0f, 1.0f };
    const float right[4] = { -0.75f, 0.25f, 0.1f, 1.0f };
    float level[4], mono[4];
    // Cut-offs of 20 Hz and 20 kHz are the open setting, which passes the key without filtering.
    filter.process (20.0f, 20000.0f, left, right, level, mono, 4);

    // level is the larger of |left| and |right| (|-0.75| for the first pair), and mono is their
    // mean, (0.5 - 0.75) / 2 = -0.125.
    const float expectedLevel[4] = { 0.75f, 0.25f, 0.1f, 1.0f };
    const float expectedMono[4] = { -0.125f, 0.0f, 0.05f, 1.0f };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (level[i], expectedLevel[i]);
        EXPECT_EQ (mono[i], expectedMono[i]);
    }
    // The high-pass state stays at zero, so the open filter never ran.
    EXPECT_EQ (filter.highPassLeft.s1, 0.0f);
}

TEST (Ducking, KeyFilterCutsLowsAndHighsOfTheKey)
{
    // Filters a 400 ms sine fed to both channels and returns the peak level over the second half,
    // after the filters have settled.
    const auto keyLevel = [] (float lowCut, float highCut, float hz)
    {
        DuckKeyFilter filter;
        filter.prepare (fs);
        const int n = samples (400);
        std::vector<float> key ((size_t) n), level ((size_t) n), mono ((size_t) n);
        for (int i = 0; i < n; ++i)
            key[(size_t) i] = std::sin (2.0f * 3.14159265f * hz * (float) i / (float) fs);
        filter.process (lowCut, highCut, key.data(), key.data(), level.data(), mono.data(), n);
        return *std::max_element (level.begin() + n / 2, level.end());
    };

    // 100 Hz is more than three octaves below a 1 kHz low cut and comes out under 0.02.
    EXPECT_LT (keyLevel (1000.0f, 20000.0f, 100.0f), 0.02f);
    EXPECT_GT (keyLevel (1000.0f, 20000.0f, 7000.0f), 0.95f);
    EXPECT_NEAR (keyLevel (1000.0f, 20000.0f, 1000.0f), std::sqrt (0.5f), 0.02f);   // -3 dB at the cut-off
    // A 500 Hz high cut takes 5 kHz below 0.02, while 50 Hz passes.
    EXPECT_LT (keyLevel (20.0f, 500.0f, 5000.0f), 0.02f);
    EXPECT_GT (keyLevel (20.0f, 500.0f, 50.0f), 0.95f);
}
