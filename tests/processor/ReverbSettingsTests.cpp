// The settings record the engine receives: defaults, how each parameter is folded in, the
// ducking flags, the early level and the distance fold.

#include "ProcessorFixture.h"

#include <cmath>

namespace
{
using quarna::test::ProcessorTest;

TEST (ReverbSettingsRecord, DefaultsAndLayout)
{
    const auto s = makeDefaultReverbSettings();

    // The size is pinned, so adding a field or changing a field's type fails here. The distance
    // test below compares whole records with memcmp.
    EXPECT_EQ (sizeof (ReverbSettings), 196u);
    EXPECT_EQ (s.kind, 0);
    EXPECT_EQ (s.decay, 6.0f);
    EXPECT_EQ (s.predelayMs, 30.0f);
    EXPECT_EQ (s.highs, 0.22f);
    EXPECT_EQ (s.lowCutHz, 150.0f);
    EXPECT_EQ (s.highCutHz, 12000.0f);
    EXPECT_EQ (s.lowCutOn, 1.0f);
    EXPECT_EQ (s.highCutOn, 1.0f);
    EXPECT_EQ (s.mix, 0.31f);
    EXPECT_EQ (s.duckSwellMs, 800.0f);
    EXPECT_EQ (s.duckHighCutHz, 20000.0f);
    EXPECT_EQ (s.earlyGain, 0.5f);
    EXPECT_EQ (s.distance, 0.5f);
    // Modulation and chorus are computed values, so they are checked within 1e-6 rather than
    // exactly.
    EXPECT_NEAR (s.modulation, 0.254637f, 1.0e-6f);
    EXPECT_NEAR (s.chorus, 0.052944f, 1.0e-6f);
    EXPECT_FALSE (s.freeze || s.duckTempo || s.duckLevel || s.duckNoteStart);
}

TEST_F (ProcessorTest, DefaultParametersGiveTheDefaultRecord)
{
    const auto s = processor.makeReverbSettings();

    // The processor's parameter defaults differ from the record defaults, for example kind 4
    // against 0 and decay 3.5 s against 6 s.
    EXPECT_EQ (s.kind, 4);
    EXPECT_NEAR (s.decay, 3.5f, 1.0e-5f);
    EXPECT_NEAR (s.predelayMs, 35.0f, 1.0e-4f);
    EXPECT_NEAR (s.highs, 0.35f, 1.0e-6f);
    EXPECT_NEAR (s.lowCutHz, 200.0f, 1.0e-3f);
    EXPECT_NEAR (s.highCutHz, 14000.0f, 0.05f);
    EXPECT_NEAR (s.earlyGain, 0.5f, 1.0e-6f);
    EXPECT_NEAR (s.mix, 0.32f, 1.0e-6f);
    EXPECT_EQ (s.duckAmount, 0.0f);
    EXPECT_NEAR (s.modulation, 0.290377f, 1.0e-6f);
    EXPECT_NEAR (s.chorus, 0.075362f, 1.0e-6f);
    EXPECT_NEAR (s.duckSwellMs, 800.0f, 1.0e-3f);
    EXPECT_EQ (s.lowCutOn, 1.0f);
    EXPECT_EQ (s.bassMonoHz, 0.0f);
    EXPECT_FALSE (s.freeze);
}

TEST_F (ProcessorTest, DuckingFlagsAndAmount)
{
    struct Case { float on, key, from, ducking; bool tempo, level, noteStart; float amount; };

    // On needs at least 1, so 0.5 is off. The trigger is truncated and clamped to 0..2, and the
    // follow choice is rounded. Level mode forces the amount to 1, ducking off forces it to 0, and
    // the flags are still set when ducking is off.
    const Case cases[]
    {
        { 1, 2, 2, 0.4f, true, false, false, 0.4f },     // tempo trigger ignores "follows"
        { 1, 0, 2, 0.4f, false, true, false, 1.0f },     // level mode ducks fully
        { 1, 1, 1, 0.4f, false, false, true, 0.4f },
        { 0, 0, 2, 0.4f, false, true, false, 0.0f },     // ducking off
        { 0.5f, 0, 0, 0.4f, false, false, false, 0.0f }, // 0.5 is not on
        { 1, 0, 1.5f, 0.4f, false, true, false, 1.0f },  // 1.5 rounds to 2
        { 1, 0, 0.5f, 0.4f, false, false, false, 0.4f }, // 0.5 rounds to 0
        { 1, 2.9f, 1, 0.4f, true, false, false, 0.4f },  // truncated to 2
        { 1, 7, 1, 0.4f, true, false, false, 0.4f },     // clamped to 2
    };

    for (const auto& c : cases)
    {
        setRaw (rawParam::duckon, c.on);
        setRaw (rawParam::duckkey, c.key);
        setRaw (rawParam::duckfrom, c.from);
        setRaw (rawParam::ducking, c.ducking);

        const auto s = processor.makeReverbSettings();
        // The trace labels every failure inside this loop with its case.
        SCOPED_TRACE (testing::Message() << c.on << " " << c.key << " " << c.from);
        EXPECT_EQ (s.duckTempo, c.tempo);
        EXPECT_EQ (s.duckLevel, c.level);
        EXPECT_EQ (s.duckNoteStart, c.noteStart);
        EXPECT_FLOAT_EQ (s.duckAmount, c.amount);
    }
}

TEST_F (ProcessorTest, SwitchesAndChoicesFoldIntoFields)
{
    // Bass mono is 0 below 60 Hz and passes through from 60 Hz up.
    setRaw (rawParam::bassmono, 59.9f);
    EXPECT_EQ (processor.makeReverbSettings().bassMonoHz, 0.0f);
    setRaw (rawParam::bassmono, 60.0f);
    EXPECT_EQ (processor.makeReverbSettings().bassMonoHz, 60.0f);

    // Slope choice 2 sets both steep and vintage, while choice 1 sets steep only.
    setRaw (rawParam::highcutslope, 2.0f);
    EXPECT_EQ (processor.makeReverbSettings().highCutSteep, 1.0f);
    EXPECT_EQ (processor.makeReverbSettings().highCutVintage, 1.0f);
    setRaw (rawParam::highcutslope, 1.0f);
    EXPECT_EQ (processor.makeReverbSettings().highCutSteep, 1.0f);
    EXPECT_EQ (processor.makeReverbSettings().highCutVintage, 0.0f);

    setRaw (rawParam::lowcutslope, 1.0f);
    setRaw (rawParam::lowcuton, 0.0f);
    EXPECT_EQ (processor.makeReverbSettings().lowCutSteep, 1.0f);
    EXPECT_EQ (processor.makeReverbSettings().lowCutOn, 0.0f);

    set ("eqmidgain", 6.0f);
    set ("eqmidfreq", 2500.0f);
    set ("eqmidon", 0.0f);
    auto s = processor.makeReverbSettings();
    // With the mid band off, only the gain drops to 0; frequency and Q still pass through.
    EXPECT_EQ (s.eqMidGain, 0.0f);
    EXPECT_NEAR (s.eqMidFreq, 2500.0f, 0.01f);
    EXPECT_NEAR (s.eqMidQ, 0.7f, 1.0e-5f);
    set ("eqmidon", 1.0f);
    EXPECT_NEAR (processor.makeReverbSettings().eqMidGain, 6.0f, 1.0e-4f);

    setRaw (rawParam::cattack, 1500.0f);
    // The attack is given in ms and converted to seconds: 1500 gives 1.5.
    EXPECT_FLOAT_EQ (processor.makeReverbSettings().attackSeconds, 1.5f);

    // Like the ducking switch, 0.5 is not on.
    setRaw (rawParam::freeze, 0.5f);
    EXPECT_FALSE (processor.makeReverbSettings().freeze);
    setRaw (rawParam::freeze, 1.0f);
    EXPECT_TRUE (processor.makeReverbSettings().freeze);
}

TEST_F (ProcessorTest, EarlyLevelFromDecibels)
{
    setRaw (rawParam::cearlydb, -24.0f);
    // -24 dB and below give exactly 0. Otherwise the gain is 0.5 × 10^(dB/20), clamped at +12 dB.
    // For example, -23.99 dB gives 0.5 × 0.0632 ≈ 0.0316, and 12 dB gives 0.5 × 3.981 ≈ 1.9905.
    EXPECT_EQ (processor.makeReverbSettings().earlyGain, 0.0f);
    setRaw (rawParam::cearlydb, -23.99f);
    EXPECT_NEAR (processor.makeReverbSettings().earlyGain, 0.0316f, 1.0e-4f);
    setRaw (rawParam::cearlydb, 12.0f);
    EXPECT_NEAR (processor.makeReverbSettings().earlyGain, 1.9905f, 1.0e-3f);
    setRaw (rawParam::cearlydb, 30.0f);
    EXPECT_NEAR (processor.makeReverbSettings().earlyGain, 1.9905f, 1.0e-3f);
}

TEST_F (ProcessorTest, WetSoloMeansFullyWet)
{
    set ("mix", 0.2f);
    // Wet solo overrides any mix with 1 and restores the parameter's value when cleared.
    processor.wetSolo = true;
    EXPECT_EQ (processor.makeReverbSettings().mix, 1.0f);
    processor.wetSolo = false;
    EXPECT_NEAR (processor.makeReverbSettings().mix, 0.2f, 1.0e-6f);
}

//==============================================================================
TEST (DistanceFold, FarHalfBecomesAttackSoftStartAndLessEarly)
{
    auto s = makeDefaultReverbSettings();
    s.attackSeconds = 0.0f;
    s.softStart = 0.0f;
    s.earlyGain = 0.5f;

    s.distance = 1.0f;
    // At full distance the attack becomes 0.2 s and soft start 0.5. The early gain is multiplied
    // by about 0.2512, a 12 dB cut, and distance folds back to 0.5.
    auto far = prepareSettingsBlock (s);
    EXPECT_NEAR (far.attackSeconds, 0.2f, 1.0e-6f);
    EXPECT_NEAR (far.softStart, 0.5f, 1.0e-6f);
    EXPECT_NEAR (far.earlyGain, 0.1256f, 1.0e-4f);
    EXPECT_EQ (far.distance, 0.5f);

    s.distance = 0.75f;
    auto half = prepareSettingsBlock (s);
    // At 0.75, halfway into the far half, the attack is one eighth of the full 0.2 s and the early
    // gain falls by about 6 dB (ratio 0.501).
    EXPECT_NEAR (half.attackSeconds, 0.025f, 1.0e-6f);
    EXPECT_NEAR (half.softStart, 0.5f, 1.0e-6f);
    EXPECT_NEAR (half.earlyGain / 0.5f, 0.501f, 1.0e-3f);

    for (float near : { 0.5f, 0.2f, 0.0f })
    {
        s.distance = near;
        const auto unchanged = prepareSettingsBlock (s);
        // At or below the midpoint the fold returns the record byte for byte.
        EXPECT_EQ (std::memcmp (&unchanged, &s, sizeof (s)), 0) << near;
    }

    s.distance = 1.0f;
    s.earlyGain = 0.05f;
    // A small early gain at full distance becomes exactly 0 rather than about 0.0126.
    EXPECT_EQ (prepareSettingsBlock (s).earlyGain, 0.0f);

    s.earlyGain = 0.5f;
    s.softStart = 0.9f;
    // Soft start is capped at 1 when the fold raises a value that is already high.
    EXPECT_EQ (prepareSettingsBlock (s).softStart, 1.0f);
}
} // namespace
