// The pair a search is handed: as it was within the bound, cut where the search would trim it
// beyond the bound (so the search finds the same), and refused when the reverb's tail is longer
// than a search may take, before anything large is made.

#include "ClipFixtures.h"
#include "MatchFixtures.h"

#include "match/MatchPair.h"
#include "match/MatchSearch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace quarna::test;

/** A burst at 50 ms through the engine with a decay of 0.6 s: its tail fades below the trim's
    floor within a second, and the clip goes on to `seconds`. */
ClipData reverbClip (double rate, double seconds)
{
    auto settings = knownMatchSettings();
    settings.decay = 0.6f;
    return renderThroughEngine (makeBurstClip (rate, seconds, { 0.05 }), settings);
}

ClipData resampled (ClipData clip, double rate)
{
    clip.resampleTo (rate);
    return clip;
}

/** The first `length` samples, padded with silence. */
ClipData firstSamples (const ClipData& clip, std::size_t length)
{
    ClipData cut = clip;
    cut.left.resize (length, 0.0f);
    cut.right.resize (length, 0.0f);
    return cut;
}

bool sameSamples (const ClipData& a, const ClipData& b)
{
    return a.sampleRate == b.sampleRate && a.left == b.left && a.right == b.right;
}

std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

constexpr double dryRate = 8000.0;

TEST (MatchPair, WithinTheBoundThePairGoesAsTheSearchAlwaysTookIt)
{
    const auto dry = makeBurstClip (dryRate, 4.0, { 0.05 });
    const auto reverb = reverbClip (11025.0, 4.0);

    const auto pair = prepareMatchPair (dry, reverb);
    EXPECT_TRUE (pair.refusal.isEmpty());
    EXPECT_TRUE (sameSamples (pair.dry, dry));
    EXPECT_TRUE (sameSamples (pair.reverb, resampled (reverb, dryRate))) << "resampled whole, not cut";
}

TEST (MatchPair, ALongerPairIsCutWhereTheSearchWouldTrimIt)
{
    // Two and a half seconds at 8 kHz are longer than the bound of 1.5 s; the reverb's tail, and
    // so what the search keeps, ends before.
    constexpr std::int64_t bound = 12000;

    struct Case
    {
        const char* name;
        double drySeconds, reverbRate, reverbSeconds;
    };

    const Case cases[] {
        { "same rate, the reverb clip the longer", 1.0, dryRate, 2.5 },
        { "same rate, the dry clip the longer", 2.5, dryRate, 1.6 },
        { "the reverb clip at a lower rate", 1.0, 6000.0, 2.5 },
        { "the reverb clip at a higher rate", 1.0, 11025.0, 2.5 },
    };

    for (const auto& c : cases)
    {
        const auto dry = makeBurstClip (dryRate, c.drySeconds, { 0.05 });
        const auto reverb = reverbClip (c.reverbRate, c.reverbSeconds);
        const auto whole = resampled (reverb, dryRate);
        ASSERT_GT ((std::int64_t) std::max (dry.left.size(), whole.left.size()), bound) << c.name;

        const auto trimmed = MatchSearch::trimmedLength (dry, whole);
        ASSERT_LE ((std::int64_t) trimmed, bound) << c.name;
        ASSERT_GT (trimmed, (size_t) (1.0 * dryRate)) << c.name;

        const auto pair = prepareMatchPair (dry, reverb, bound);
        EXPECT_TRUE (pair.refusal.isEmpty()) << c.name;
        EXPECT_TRUE (sameSamples (pair.dry, firstSamples (dry, trimmed))) << c.name;
        EXPECT_TRUE (sameSamples (pair.reverb, firstSamples (whole, trimmed))) << c.name;
        EXPECT_EQ (MatchSearch::trimmedLength (pair.dry, pair.reverb), trimmed) << c.name << ": the search trims it the same";
    }
}

TEST (MatchPair, TheSearchFindsInTheCutPairWhatItFindsInTheWhole)
{
    // The dry clip is the longer, so the search pads the reverb clip: the case where a cut could
    // most easily move the trim.
    const auto dry = makeBurstClip (dryRate, 2.5, { 0.05 });
    const auto reverb = reverbClip (dryRate, 1.6);
    const auto pair = prepareMatchPair (dry, reverb, 12000);
    ASSERT_TRUE (pair.refusal.isEmpty());
    ASSERT_LT (pair.dry.left.size(), dry.left.size());

    MatchOptions options;
    options.threads = 2;
    options.evaluationBudget = 0;
    options.seed = 3;
    const auto expected = runMatchSearch (dry, reverb, options);
    const auto found = runMatchSearch (pair.dry, pair.reverb, options);

    ASSERT_FALSE (expected.failed);
    EXPECT_TRUE (sameBits (found.settings, expected.settings));
    EXPECT_EQ (bitsOf (found.differenceDb), bitsOf (expected.differenceDb));
    EXPECT_EQ (bitsOf (found.levelOffsetDb), bitsOf (expected.levelOffsetDb));
    EXPECT_EQ (found.evaluations, expected.evaluations);
}

TEST (MatchPair, ATailLongerThanASearchMayTakeIsRefused)
{
    constexpr std::int64_t bound = 8000;   // 1 s at 8 kHz: the search would keep some 1.2 s

    for (const auto reverbRate : { dryRate, 6000.0, 11025.0 })
    {
        const auto pair = prepareMatchPair (makeBurstClip (dryRate, 1.0, { 0.05 }), reverbClip (reverbRate, 2.5), bound);
        EXPECT_EQ (pair.refusal, juce::String ("The reverb clip sounds too long to match at 8 kHz: at this rate the search "
                                               "takes at most 1.0 s of it (0.1 s at 96 kHz).")) << reverbRate;
        EXPECT_TRUE (pair.dry.left.empty() && pair.reverb.left.empty()) << reverbRate;
    }
}

TEST (MatchPair, AShortDryClipAtAHighRateAndALongReverbAtALowOneAreRefusedBeforeResampling)
{
    // Resampled whole, the reverb clip alone would be 60 million samples a channel (480 MB), and
    // every render as long.
    const auto [dry, reverb] = makeFarApartRatesPair();

    const bool canMeasure = resetPeakResidentBytes() && peakResidentBytes() > 0;
    const auto before = canMeasure ? peakResidentBytes() : -1;

    const auto pair = prepareMatchPair (dry, reverb);
    EXPECT_EQ (pair.refusal, juce::String ("The reverb clip sounds too long to match at 1000 kHz: at this rate the search "
                                           "takes at most 5.8 s of it (60 s at 96 kHz)."));
    EXPECT_TRUE (pair.dry.left.empty() && pair.reverb.left.empty());

    if (before > 0)
    {
        EXPECT_LT (peakResidentBytes() - before, (std::int64_t) 32 << 20) << "nothing was resampled";
    }
}

TEST (MatchPair, RatesTheSearchRefusesGoOnUnchangedForItToSaySo)
{
    auto dry = makeBurstClip (dryRate, 0.5, { 0.05 });
    auto reverb = dry;
    reverb.sampleRate = 0.0;

    const auto pair = prepareMatchPair (dry, reverb);
    EXPECT_TRUE (pair.refusal.isEmpty());
    EXPECT_TRUE (sameSamples (pair.reverb, reverb));
    EXPECT_EQ (runMatchSearch (pair.dry, pair.reverb, {}).failure, matchFailure::badRates);
}
} // namespace
