// The tone fit: the response it reads (bit for bit the display function's), the band response,
// the mapping, the cost, the simplex, and the fit's reproducibility and cancellation.

#include "MatchFixtures.h"

#include "engine/DisplayFunctions.h"
#include "match/OutputChainResponse.h"
#include "match/SearchTables.h"
#include "match/ToneFit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>

namespace
{
using quarna::test::sameBits;

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

TEST (OutputChainResponse, EqualsTheDisplayFunctionBitForBit)
{
    std::mt19937 random (21);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int compared = 0;

    for (int n = 0; n < 400; ++n)
    {
        auto s = makeDefaultReverbSettings();
        s.lowCutOn = unit (random) < 0.8f ? 1.0f : 0.0f;
        s.highCutOn = unit (random) < 0.8f ? 1.0f : 0.0f;
        s.lowCutSteep = unit (random) < 0.5f ? 1.0f : 0.0f;
        s.highCutSteep = unit (random) < 0.5f ? 1.0f : 0.0f;
        s.highCutVintage = unit (random) < 0.4f ? 1.0f : 0.0f;
        s.lowCutHz = 20.0f * std::pow (50.0f, unit (random));
        s.highCutHz = 1000.0f * std::pow (20.0f, unit (random));
        s.eqLowFreq = 60.0f * std::pow (16.0f, unit (random));
        s.eqMidFreq = 200.0f * std::pow (40.0f, unit (random));
        s.eqHighFreq = 1000.0f * std::pow (16.0f, unit (random));
        s.eqMidQ = 0.3f + 3.7f * unit (random);

        // Gains off, tiny, and across the range.
        for (auto* gain : { &s.eqLowGain, &s.eqMidGain, &s.eqHighGain, &s.eqTilt })
        {
            const auto pick = unit (random);
            *gain = pick < 0.2f ? 0.0f : pick < 0.3f ? 0.005f : 24.0f * unit (random) - 12.0f;
        }

        const OutputChainResponse response (s);

        for (int k = 0; k < 40; ++k)
        {
            const auto f = 10.0f * std::pow (2400.0f, unit (random));
            const auto point = OutputChainResponse::makePoint (f);
            const auto expected = eqResponseDb (s, f);
            const auto got = response.db (point);
            ASSERT_TRUE (sameBits (got, expected)) << n << " at " << f << " Hz: " << got << " vs " << expected;
            ++compared;
        }
    }

    EXPECT_EQ (compared, 16000);
}

ReverbSettings flatSettings()
{
    auto s = makeDefaultReverbSettings();
    s.lowCutOn = 0.0f;
    s.highCutOn = 0.0f;
    return s;
}

TEST (ToneResponse, BandsReadThreePointsBelowTheLimit)
{
    const auto flat = flatSettings();

    // At 48 kHz every band of a flat chain reads 0 dB.
    for (auto v : eqThirdOctaveResponse (flat, 48000.0))
        EXPECT_NEAR (v, 0.0, 1.0e-6);

    // At 32 kHz the 16 kHz band has one of its three points (14814 Hz) below 15680 Hz: it reads
    // that point's response less 4.77 dB. At 16 kHz it lies wholly above: -120 dB.
    EXPECT_NEAR (eqThirdOctaveResponse (flat, 32000.0)[25], -4.7712, 1.0e-3);
    EXPECT_NEAR (eqThirdOctaveResponse (flat, 32000.0)[24], 0.0, 1.0e-6);
    EXPECT_NEAR (eqThirdOctaveResponse (flat, 16000.0)[25], -120.0, 1.0e-3);

    // A boost of the mid band shows in the bands around its frequency.
    auto boosted = flat;
    boosted.eqMidGain = 6.0f;
    boosted.eqMidFreq = 1000.0f;
    const auto response = eqThirdOctaveResponse (boosted, 48000.0);
    EXPECT_NEAR (response[13], 6.0, 0.3);
    EXPECT_LT (response[0], 0.2);
}

TEST (ToneVectorMapping, EndsOfEveryRange)
{
    auto base = makeDefaultReverbSettings();
    base.width = 0.3f;
    base.eqTilt = 2.0f;

    const FilterSlopeChoice vintage { 1.0f, 1.0f, 1.0f };
    const auto low = applyToneVector (base, ToneVector (9, 0.0), vintage);
    const auto high = applyToneVector (base, ToneVector (9, 1.0), vintage);

    const std::pair<float ReverbSettings::*, std::pair<float, float>> fields[] = {
        { &ReverbSettings::lowCutHz, { 20.0f, 1000.0f } },
        { &ReverbSettings::highCutHz, { 1000.0f, 20000.0f } },
        { &ReverbSettings::eqLowFreq, { 60.0f, 1000.0f } },
        { &ReverbSettings::eqLowGain, { -12.0f, 12.0f } },
        { &ReverbSettings::eqMidFreq, { 200.0f, 8000.0f } },
        { &ReverbSettings::eqMidGain, { -12.0f, 12.0f } },
        { &ReverbSettings::eqMidQ, { 0.3f, 4.0f } },
        { &ReverbSettings::eqHighFreq, { 1000.0f, 16000.0f } },
        { &ReverbSettings::eqHighGain, { -12.0f, 12.0f } },
    };

    for (const auto& [field, ends] : fields)
    {
        EXPECT_FLOAT_EQ (low.*field, ends.first);
        EXPECT_FLOAT_EQ (high.*field, ends.second);
    }

    for (const auto* s : { &low, &high })
    {
        EXPECT_EQ (s->lowCutSteep, 1.0f);
        EXPECT_EQ (s->highCutSteep, 1.0f);
        EXPECT_EQ (s->highCutVintage, 1.0f);
        EXPECT_EQ (s->eqTilt, 0.0f);
        EXPECT_EQ (s->width, 0.3f);
        EXPECT_EQ (s->lowCutOn, base.lowCutOn);
    }

    // The frequencies clamp their exponent; the gains follow x as it comes.
    const auto beyond = applyToneVector (base, ToneVector (9, 1.5), {});
    EXPECT_FLOAT_EQ (beyond.highCutHz, 20000.0f);
    EXPECT_FLOAT_EQ (beyond.eqMidGain, 24.0f);

    // The start: both filters open, EQ at 200 Hz, 1 kHz (Q 0.7) and 5 kHz, flat.
    const auto start = applyToneVector (base, toneStartVector(), {});
    EXPECT_FLOAT_EQ (start.lowCutHz, 20.0f);
    EXPECT_FLOAT_EQ (start.highCutHz, 20000.0f);
    EXPECT_FLOAT_EQ (start.eqLowFreq, 200.0f);
    EXPECT_FLOAT_EQ (start.eqMidFreq, 1000.0f);
    EXPECT_FLOAT_EQ (start.eqMidQ, 0.7f);
    EXPECT_FLOAT_EQ (start.eqHighFreq, 5000.0f);
    EXPECT_EQ (start.eqMidGain, 0.0f);
}

TEST (ToneCost, ShapeOnlyPlusSmallCostsForGainAndClosing)
{
    ToneBandMask mask {};
    mask.fill (true);
    const auto open = applyToneVector (makeDefaultReverbSettings(), toneStartVector(), {});

    // The open chain against its own response plus a constant: nothing to pay.
    auto target = eqThirdOctaveResponse (open, 48000.0);
    for (auto& v : target)
        v += 7.5;
    EXPECT_NEAR (toneCost (open, target, mask, 48000.0), 0.0, 1.0e-9);

    // 3 dB of mid gain costs 0.27 plus the shape it adds; both filters closed cost 0.04.
    auto gained = open;
    gained.eqMidGain = 3.0f;
    EXPECT_NEAR (toneCost (gained, eqThirdOctaveResponse (gained, 48000.0), mask, 48000.0), 0.27, 1.0e-6);

    auto closed = open;
    closed.lowCutHz = 1000.0f;
    closed.highCutHz = 1000.0f;
    EXPECT_NEAR (toneCost (closed, eqThirdOctaveResponse (closed, 48000.0), mask, 48000.0), 0.04, 1.0e-9);

    // Unmasked bands never count.
    ToneBandMask none {};
    auto wrong = target;
    wrong[3] += 40.0;
    EXPECT_NEAR (toneCost (open, wrong, none, 48000.0), 0.0, 1.0e-9);
}

TEST (SimplexRefine, StartsAwayFromTheNearerBound)
{
    std::vector<ToneVector> calls;
    const ToneObjective objective = [&calls] (const ToneVector& x)
    {
        calls.push_back (x);
        return (x[0] - 0.3) * (x[0] - 0.3) + (x[1] - 0.7) * (x[1] - 0.7);
    };

    const auto refined = simplexRefine (objective, { 0.5, 0.6 }, 0.05);

    ASSERT_GE (calls.size(), 3u);
    EXPECT_DOUBLE_EQ (calls[1][0], 0.55);    // 0.5 moves up
    EXPECT_EQ (calls[1][1], 0.6);
    EXPECT_EQ (calls[2][0], 0.5);
    EXPECT_DOUBLE_EQ (calls[2][1], 0.55);    // 0.6 moves down
    EXPECT_NEAR (refined[0], 0.3, 1.0e-6);
    EXPECT_NEAR (refined[1], 0.7, 1.0e-6);

    // Points never leave [0, 1].
    for (const auto& x : calls)
        for (auto v : x)
            EXPECT_TRUE (v >= 0.0 && v <= 1.0);
}

/** A measured-looking target: a low cut near 120 Hz, a dip at 3 kHz and a rolled-off top. */
ToneBandValues exampleTarget()
{
    auto shaped = applyToneVector (makeDefaultReverbSettings(), { 0.5, 0.6, 0.4, 0.5, 0.7, 0.3, 0.5, 0.6, 0.4 }, { 1.0f, 1.0f, 0.0f });
    return eqThirdOctaveResponse (shaped, 48000.0);
}

TEST (FitToneToResponse, FindsTheStartWhenTheTargetIsItsResponse)
{
    ToneBandMask mask {};
    mask.fill (true);
    auto target = eqThirdOctaveResponse (applyToneVector (makeDefaultReverbSettings(), toneStartVector(), {}), 48000.0);
    for (auto& v : target)
        v -= 4.0;

    auto settings = makeDefaultReverbSettings();
    settings.decay = 2.5f;
    std::mt19937 random (3);
    ASSERT_TRUE (fitToneToResponse (settings, target, mask, 48000.0, random));

    EXPECT_EQ (settings.lowCutSteep, 0.0f);
    EXPECT_EQ (settings.highCutSteep, 0.0f);
    EXPECT_EQ (settings.highCutVintage, 0.0f);
    EXPECT_NEAR (settings.lowCutHz, 20.0f, 0.5f);
    EXPECT_NEAR (settings.highCutHz, 20000.0f, 200.0f);
    EXPECT_NEAR (settings.eqLowGain, 0.0f, 0.05f);
    EXPECT_NEAR (settings.eqMidGain, 0.0f, 0.05f);
    EXPECT_NEAR (settings.eqHighGain, 0.0f, 0.05f);
    EXPECT_EQ (settings.decay, 2.5f);

    // With no band to match only the gain and filter costs remain: the same neutral answer.
    auto neutral = makeDefaultReverbSettings();
    std::mt19937 other (9);
    ASSERT_TRUE (fitToneToResponse (neutral, exampleTarget(), {}, 48000.0, other));
    EXPECT_EQ (neutral.lowCutSteep, 0.0f);
    EXPECT_NEAR (neutral.lowCutHz, 20.0f, 0.5f);
    EXPECT_NEAR (neutral.eqMidGain, 0.0f, 0.05f);
}

TEST (FitToneToResponse, TheSeedDecidesAndTheThreadCountDoesNot)
{
    ToneBandMask mask {};
    mask.fill (true);
    mask[0] = mask[25] = false;
    const auto target = exampleTarget();

    std::vector<ReverbSettings> fits;
    std::vector<std::mt19937> after;

    for (const int threads : { 1, 6, 1 })
    {
        auto settings = makeDefaultReverbSettings();
        std::mt19937 random (42);
        ToneFitControl control;
        control.threads = threads;
        ASSERT_TRUE (fitToneToResponse (settings, target, mask, 48000.0, random, control));
        fits.push_back (settings);
        after.push_back (random);
    }

    EXPECT_TRUE (sameBits (fits[0], fits[1]));
    EXPECT_TRUE (sameBits (fits[0], fits[2]));
    EXPECT_EQ (after[0], after[1]);

    // It found the shape, as far as the cost of EQ gain lets it: the RMS difference from the
    // target, the mean removed, is a fraction of the flat start's.
    const auto shapeError = [&target, &mask] (const ReverbSettings& s)
    {
        const auto response = eqThirdOctaveResponse (s, 48000.0);
        double mean = 0.0, squares = 0.0;
        int n = 0;
        for (int i = 0; i < 26; ++i)
            if (mask[(size_t) i])
                mean += response[(size_t) i] - target[(size_t) i], ++n;
        mean /= n;
        for (int i = 0; i < 26; ++i)
            if (mask[(size_t) i])
                squares += std::pow (response[(size_t) i] - target[(size_t) i] - mean, 2.0);
        return std::sqrt (squares / n);
    };

    const auto start = applyToneVector (makeDefaultReverbSettings(), toneStartVector(), {});
    EXPECT_GT (shapeError (start), 3.0);
    EXPECT_LT (shapeError (fits[0]), 0.25 * shapeError (start));

    // Another seed draws another path.
    auto settings = makeDefaultReverbSettings();
    std::mt19937 random (43);
    fitToneToResponse (settings, target, mask, 48000.0, random);
    EXPECT_FALSE (sameBits (fits[0], settings));
}

TEST (FitToneToResponse, CancelsPerSlopeChoiceAndGeneration)
{
    ToneBandMask mask {};
    mask.fill (true);
    const auto target = exampleTarget();

    // Uncancelled, it asks before the fit, and in every slope choice before it starts, before
    // every generation and every simplex iteration, and once the simplex has ended.
    std::atomic<int> asked { 0 };
    ToneFitControl counting;
    counting.threads = 3;
    counting.shouldCancel = [&asked] { ++asked; return false; };
    auto settings = makeDefaultReverbSettings();
    std::mt19937 random (1);
    ASSERT_TRUE (fitToneToResponse (settings, target, mask, 48000.0, random, counting));
    EXPECT_EQ (asked.load(), 1 + 6 * (1 + 120 + 300 + 1));

    // A cancel in the middle ends the fit with the settings untouched, also late, in the simplex
    // iterations of the last slope choices.
    for (const int after : { 0, 1, 50, 500, 2400 })
    {
        std::atomic<int> calls { 0 };
        ToneFitControl control;
        control.threads = 2;
        control.shouldCancel = [&calls, after] { return calls++ >= after; };
        auto untouched = makeDefaultReverbSettings();
        untouched.eqMidGain = 1.5f;
        std::mt19937 r (1);
        EXPECT_FALSE (fitToneToResponse (untouched, target, mask, 48000.0, r, control)) << after;
        EXPECT_EQ (untouched.eqMidGain, 1.5f);
        EXPECT_EQ (untouched.lowCutHz, makeDefaultReverbSettings().lowCutHz);
    }
}
} // namespace
