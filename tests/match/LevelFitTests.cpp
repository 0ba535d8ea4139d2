// The level fit and the match figures, on envelopes written by hand: gains, bias passes, the
// frame error against the floor, the onset blend, the summary and the third-octave residual.

#include "match/LevelFit.h"
#include "match/MatchSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr int frames = 40;

/** Reverb envelopes of varied levels in every band, a dry clip as given, all bands masked, floors
    at -55 dB of each band's peak. */
EnvelopeReference makeReference (double dryLevel = 0.0, unsigned seed = 5)
{
    EnvelopeReference reference;
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> level (0.01, 1.0);

    for (auto* envelopes : { &reference.dryEnvelopes, &reference.reverbEnvelopes })
        envelopes->frameCount = frames;

    for (int b = 0; b < 9; ++b)
    {
        auto& y = reference.reverbEnvelopes.energy[(size_t) b];
        auto& d = reference.dryEnvelopes.energy[(size_t) b];

        for (int t = 0; t < frames; ++t)
        {
            y.push_back (level (random) * (double) (b + 1));
            d.push_back (dryLevel * level (random));
        }

        reference.bandMask[(size_t) b] = true;
        reference.bandFloor[(size_t) b] = std::pow (10.0, -5.5) * *std::max_element (y.begin(), y.end());
    }

    return reference;
}

BandEnvelopes scaled (const BandEnvelopes& source, const std::array<double, 9>& factors)
{
    auto result = source;
    result.onsetEnergy = {};

    for (int b = 0; b < 9; ++b)
        for (auto& v : result.energy[(size_t) b])
            v *= factors[(size_t) b];

    return result;
}

TEST (FitLevels, ARenderEqualToTheReverbClipFitsExactly)
{
    auto reference = makeReference();
    reference.bandMask[8] = false;

    for (const bool perBand : { true, false })
    {
        // The render itself, and the render four times too loud in every band.
        for (const double factor : { 1.0, 4.0 })
        {
            std::array<double, 9> factors {};
            factors.fill (factor);
            const auto fit = fitLevels (reference, scaled (reference.reverbEnvelopes, factors), perBand);

            EXPECT_EQ (fit.dryGain, 0.0);
            EXPECT_NEAR (fit.distance, 0.0, 1.0e-5) << perBand << " " << factor;
            EXPECT_NEAR (fit.rmsDb, 0.0, 1.0e-5);
            EXPECT_EQ (fit.onsetErrorDb, 0.0);

            for (int b = 0; b < 8; ++b)
                EXPECT_NEAR (fit.wetGain[(size_t) b], 1.0 / factor, 1.0e-6 / factor) << b;

            // Masked off: no gain of its own (per band), or the shared one.
            EXPECT_EQ (fit.wetGain[8], perBand ? 0.0 : fit.wetGain[0]);
        }
    }
}

TEST (FitLevels, TheDryShareIsFoundBesideTheWetGains)
{
    // Reverb = 0.3 dry + per-band gains times the render.
    auto reference = makeReference (1.0);
    BandEnvelopes render;
    render.frameCount = frames;
    std::mt19937 random (11);
    std::uniform_real_distribution<double> level (0.01, 1.0);

    for (int b = 0; b < 9; ++b)
    {
        const double gain = 0.5 + 0.25 * b;

        for (int t = 0; t < frames; ++t)
        {
            const auto r = level (random);
            render.energy[(size_t) b].push_back (r);
            reference.reverbEnvelopes.energy[(size_t) b][(size_t) t] = 0.3 * reference.dryEnvelopes.energy[(size_t) b][(size_t) t] + gain * r;
        }
    }

    const auto fit = fitLevels (reference, render, true);
    EXPECT_NEAR (fit.dryGain, 0.3, 1.0e-9);

    for (int b = 0; b < 9; ++b)
        EXPECT_NEAR (fit.wetGain[(size_t) b], 0.5 + 0.25 * b, 1.0e-6) << b;

    EXPECT_NEAR (fit.distance, 0.0, 1.0e-5);
}

TEST (FitLevels, ASharedGainMovesEveryCountedBandAlike)
{
    auto reference = makeReference();
    reference.bandMask[0] = false;
    reference.bandMask[4] = false;

    // Bands too loud by different amounts: one gain cannot fit them all.
    std::array<double, 9> factors {};
    for (int b = 0; b < 9; ++b)
        factors[(size_t) b] = std::pow (2.0, b - 4);

    const auto fit = fitLevels (reference, scaled (reference.reverbEnvelopes, factors), false);

    for (int b = 2; b < 9; ++b)
    {
        if (b != 4)
        {
            EXPECT_DOUBLE_EQ (fit.wetGain[(size_t) b], fit.wetGain[1]) << b;
        }
    }

    // The masked-off bands keep the least-squares gain; the bias passes moved the others.
    EXPECT_DOUBLE_EQ (fit.wetGain[4], fit.wetGain[0]);
    EXPECT_NE (fit.wetGain[1], fit.wetGain[0]);
    EXPECT_GT (fit.distance, 1.0);

    // Per band, each band takes its own gain and the fit is exact.
    const auto perBand = fitLevels (reference, scaled (reference.reverbEnvelopes, factors), true);
    EXPECT_NEAR (perBand.distance, 0.0, 1.0e-5);
    EXPECT_NEAR (perBand.wetGain[8], 1.0 / 16.0, 1.0e-8);
}

TEST (ResidualStats, FramesCountAgainstTheFloor)
{
    // One band, one frame each: target y, model m (the render with a wet gain of 1), floor 1.
    struct Case { double y, m; bool counts; float error; };
    const Case cases[] = {
        { 0.5, 0.9, false, 0.0f },          // both at or below the floor
        { 1.0, 1.0, false, 0.0f },          // at the floor is not above it
        { 1000.0, 0.0, true, -30.0f },      // silence against 30 dB above the floor
        { 0.0, 100.0, true, 20.0f },        // sound against silence: measured from the floor
        { 10.0, 40.0, true, 6.0206f },
    };

    for (const auto& c : cases)
    {
        EnvelopeReference reference;
        reference.bandMask[3] = true;
        reference.bandFloor[3] = 1.0;
        reference.reverbEnvelopes.frameCount = reference.dryEnvelopes.frameCount = 1;
        reference.reverbEnvelopes.energy[3] = { c.y };
        reference.dryEnvelopes.energy[3] = { 0.0 };

        BandEnvelopes render;
        render.frameCount = 1;
        render.energy[3] = { c.m };

        LevelFit fit;
        fit.wetGain[3] = 1.0;
        const auto stats = residualStats (reference, render, 1, fit);

        EXPECT_EQ (stats.count[3], c.counts ? 1 : 0) << c.y << " " << c.m;
        EXPECT_NEAR (stats.sum[3], (double) c.error, 1.0e-4) << c.y << " " << c.m;
        EXPECT_NEAR (stats.sumSquares[3], (double) c.error * c.error, 1.0e-3);
    }
}

TEST (FitLevels, OnsetsBlendIntoTheDistance)
{
    auto reference = makeReference();
    std::array<double, 9> factors {};
    factors.fill (1.0);
    factors[5] = 2.0;    // the fit absorbs this exactly, so the level error comes from band 6 only
    auto render = scaled (reference.reverbEnvelopes, factors);
    render.energy[6][10] *= 10.0;

    // Without onsets the distance is the RMS error.
    const auto plain = fitLevels (reference, render, true);
    EXPECT_GT (plain.rmsDb, 0.0);
    EXPECT_EQ (plain.distance, plain.rmsDb);

    // Onset frames of which none counts: the onset error is 0 and the distance sqrt (0.7) rms.
    reference.onsetFrames = { 3, 4 };
    reference.onsetWeights = { 2.0, 1.0 };
    const auto noneCount = fitLevels (reference, render, true);
    EXPECT_EQ (noneCount.onsetErrorDb, 0.0);
    EXPECT_NEAR (noneCount.distance, std::sqrt (0.7) * noneCount.rmsDb, 1.0e-12);

    // Counting onset frames: the weighted RMS of their errors. Band 4's render is 10 dB low in
    // the first frame (weight 2) and right in the second (weight 1).
    reference.onsetMask[4] = true;
    reference.onsetFloor[4] = 1.0e-6;
    reference.reverbEnvelopes.onsetEnergy[4] = { 1.0, 1.0 };
    reference.dryEnvelopes.onsetEnergy[4] = { 0.0, 0.0 };
    render.onsetEnergy[4] = { 0.1, 1.0 };

    std::array<double, 9> unit {};
    unit.fill (1.0);
    EXPECT_NEAR (onsetError (reference, render, 0.0, unit), std::sqrt (2.0 * 100.0 / 3.0), 1.0e-4);

    const auto counted = fitLevels (reference, render, true);
    EXPECT_NEAR (counted.distance, std::sqrt (0.3 * counted.onsetErrorDb * counted.onsetErrorDb
                                              + 0.7 * counted.rmsDb * counted.rmsDb), 1.0e-12);
    EXPECT_GT (counted.onsetErrorDb, 0.0);
}

TEST (SummariseMatch, FiguresOfTheLevelAlignedRender)
{
    auto reference = makeReference();
    reference.bandMask[2] = false;

    // A render 3 dB too loud in every band, handed over with a gain of 1: the passes align it.
    std::array<double, 9> factors {};
    factors.fill (std::pow (10.0, 0.3));
    auto render = scaled (reference.reverbEnvelopes, factors);

    MatchResult result;
    result.evaluations = 17;
    const auto counted = summariseMatch (reference, render, 1.0, result);

    EXPECT_EQ (counted, 8 * frames);
    EXPECT_NEAR (result.differenceDb, 0.0f, 1.0e-4f);
    EXPECT_NEAR (result.levelOffsetDb, -3.0f, 1.0e-3f);
    EXPECT_TRUE (std::isnan (result.bandRmsDb[2]));
    EXPECT_TRUE (std::isnan (result.bandMeanDb[2]));
    EXPECT_NEAR (result.bandRmsDb[7], 0.0f, 1.0e-4f);
    EXPECT_TRUE (std::isnan (result.onsetErrorDb));
    EXPECT_EQ (result.evaluations, 17);                 // nothing else is touched
    EXPECT_TRUE (std::isnan (result.modulationError));

    // No masked band: nothing measured, the offset is the gain handed in.
    reference.bandMask.fill (false);
    MatchResult empty;
    EXPECT_EQ (summariseMatch (reference, render, 2.0, empty), 0);
    EXPECT_EQ (empty.differenceDb, 0.0f);
    EXPECT_NEAR (empty.levelOffsetDb, 3.0103f, 1.0e-4f);

    for (int b = 0; b < 9; ++b)
        EXPECT_TRUE (std::isnan (empty.bandRmsDb[(size_t) b]));
}

TEST (FitLevels, TheReverbLevelsMeasuredOnceGiveTheSameBits)
{
    // The search measures the reverb clip's levels in dB once; every fit and the summary then
    // read them instead of taking the logarithm again, and come out the same bits as without
    // them (and as with levels measured for fewer frames than the envelopes, which are ignored).
    // The render: the reverb clip scaled per band, with noise, some frames below the floor.
    auto reference = makeReference (0.3, 9);
    reference.bandMask[1] = false;
    std::mt19937 random (4);
    std::uniform_real_distribution<double> wobble (0.5, 2.0);
    auto render = reference.reverbEnvelopes;

    for (int b = 0; b < 9; ++b)
        for (auto& v : render.energy[(size_t) b])
            v *= wobble (random) * (b == 5 ? 1.0e-9 : 0.7);

    auto measured = reference;
    measured.setReverbLevels();
    auto cut = reference;
    cut.setReverbLevels();

    for (auto& levels : cut.reverbDb)
        levels.resize ((size_t) frames - 1);

    for (int b = 0; b < 9; ++b)
        for (int t = 0; t < frames; ++t)
            ASSERT_EQ (measured.reverbDb[(size_t) b][(size_t) t],
                       energyDb (std::max (reference.bandFloor[(size_t) b], reference.reverbEnvelopes.energy[(size_t) b][(size_t) t])));

    for (const bool perBand : { true, false })
    {
        const auto plain = fitLevels (reference, render, perBand);

        for (const auto* other : { &measured, &cut })
        {
            const auto fit = fitLevels (*other, render, perBand);
            EXPECT_EQ (fit.dryGain, plain.dryGain);
            EXPECT_EQ (fit.wetGain, plain.wetGain);
            EXPECT_EQ (fit.distance, plain.distance);
            EXPECT_EQ (fit.rmsDb, plain.rmsDb);
        }
    }

    const auto stats = residualStats (reference, render, frames, fitLevels (reference, render, true));
    const auto measuredStats = residualStats (measured, render, frames, fitLevels (reference, render, true));
    EXPECT_EQ (measuredStats.sumSquares, stats.sumSquares);
    EXPECT_EQ (measuredStats.sum, stats.sum);
    EXPECT_EQ (measuredStats.count, stats.count);
    EXPECT_GT (stats.count[5], 0);      // frames where only the reverb is above the floor count too

    MatchResult plainSummary, measuredSummary;
    EXPECT_EQ (summariseMatch (measured, render, 1.5, measuredSummary), summariseMatch (reference, render, 1.5, plainSummary));
    EXPECT_EQ (measuredSummary.differenceDb, plainSummary.differenceDb);
    EXPECT_EQ (measuredSummary.levelOffsetDb, plainSummary.levelOffsetDb);

    for (int b = 0; b < 9; ++b)
    {
        EXPECT_EQ (std::isnan (measuredSummary.bandRmsDb[(size_t) b]), std::isnan (plainSummary.bandRmsDb[(size_t) b]));

        if (! std::isnan (plainSummary.bandRmsDb[(size_t) b]))
        {
            EXPECT_EQ (measuredSummary.bandRmsDb[(size_t) b], plainSummary.bandRmsDb[(size_t) b]);
            EXPECT_EQ (measuredSummary.bandMeanDb[(size_t) b], plainSummary.bandMeanDb[(size_t) b]);
        }
    }
}

//==============================================================================
/** A reference whose third-octave rows are all 1 (reverb) and 0 (dry), all bands masked. */
MatchReference thirdsReference()
{
    MatchReference reference;
    std::array<double, 26> ones {}, zeros {};
    ones.fill (1.0);
    reference.reverbThirds.assign (4, ones);
    reference.dryThirds.assign (4, zeros);
    reference.thirdMask.fill (true);
    reference.thirdFloor.fill (std::pow (10.0, -5.5));
    reference.levels.bandMask.fill (true);
    return reference;
}

TEST (ThirdOctaves, GainsAndTheResidualAnchoredToTheOctaves)
{
    auto reference = thirdsReference();

    // The render twice as loud as the reverb everywhere, band 7 silent: -3 dB, and 0 dB where
    // there is no weight.
    std::array<double, 26> twos {};
    twos.fill (2.0);
    twos[7] = 0.0;
    const ThirdOctaveRows render (4, twos);
    const auto gains = fitThirdOctaveGains (reference, render, 0.0);
    EXPECT_NEAR (gains[0], -3.0103, 1.0e-4);
    EXPECT_EQ (gains[7], 0.0);

    // Octaves 0 and 1 masked off: third-octave bands 0..5 take octave 2's anchor. Octave 4 masked
    // off too: its bands, as far from octave 3 as from 5, take octave 3's.
    reference.levels.bandMask[0] = reference.levels.bandMask[1] = reference.levels.bandMask[4] = false;
    twos[7] = 2.0;
    const ThirdOctaveRows flat (4, twos);

    LevelFit fit;
    for (int b = 0; b < 9; ++b)
        fit.wetGain[(size_t) b] = std::pow (10.0, (double) b / 10.0);     // octave b's anchor: b dB + 3.01

    const auto residual = reference.thirdOctaveResidual (flat, fit);

    for (int i = 0; i < 26; ++i)
    {
        int octave = i / 3;

        if (octave < 2)
            octave = 2;
        else if (octave == 4)
            octave = 3;

        EXPECT_NEAR (residual[(size_t) i], (double) octave, 1.0e-3) << i;
    }
}
} // namespace
