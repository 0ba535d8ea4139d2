// The pair a search is handed: as it was within the bound, cut where the search would trim it
// beyond the bound (so the search finds the same), and refused when the reverb's tail is longer
// than a search may take, or the rate too high, before anything large is made; and the bound
// itself: a minute read at any rate is taken whole at every rate up to 192 kHz.

#include "ClipFixtures.h"
#include "MatchFixtures.h"

#include "match/MatchPair.h"
#include "match/MatchReference.h"
#include "match/MatchSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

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

/** `seconds` of a 100 Hz tone at the rate, as the clip reader gives them: it sounds to its end. */
ClipData toneClip (double rate, double seconds)
{
    ClipData clip;
    clip.sampleRate = rate;
    const auto length = (std::size_t) (rate * seconds);
    clip.left.resize (length);

    for (std::size_t i = 0; i < length; ++i)
        clip.left[i] = 0.3f * (float) std::sin (2.0 * 3.141592653589793 * 100.0 * (double) i / rate);

    clip.right = clip.left;
    return clip;
}

TEST (MatchPair, ATailLongerThanASearchMayTakeIsRefused)
{
    const auto refusalAt8kHz = [] (const char* most)
    {
        return juce::String ("The reverb clip sounds too long to match at 8 kHz: at this rate the search takes at most ")
               + most + " of it (a minute at every rate up to 192 kHz).";
    };

    constexpr std::int64_t bound = 8000;   // 1 s at 8 kHz: the search would keep some 1.2 s

    for (const auto reverbRate : { dryRate, 6000.0, 11025.0 })
    {
        const auto pair = prepareMatchPair (makeBurstClip (dryRate, 1.0, { 0.05 }), reverbClip (reverbRate, 2.5), bound);
        EXPECT_EQ (pair.refusal, refusalAt8kHz ("1.0 s")) << reverbRate;
        EXPECT_TRUE (pair.dry.left.empty() && pair.reverb.left.empty()) << reverbRate;
    }

    // Longer than a clip box reads: only a caller that makes its own clips can hand it over.
    const auto pair = prepareMatchPair (makeBurstClip (dryRate, 1.0, { 0.05 }), toneClip (dryRate, 61.0));
    EXPECT_EQ (pair.refusal, refusalAt8kHz ("60 s"));
    EXPECT_TRUE (pair.dry.left.empty() && pair.reverb.left.empty());
}

TEST (MatchPair, AMinuteReadAtAnyRateIsTakenWholeAtEveryRateUpTo192kHz)
{
    // A minute of each clip, as long as the clip reader makes it at its rate, the reverb sounding
    // to its end: the search would keep all of it, and the pair goes as it is.
    struct Case
    {
        double dryRate, reverbRate;
    };

    std::map<double, ClipData> minutes;

    for (const auto rate : { 1000.0, 8000.0, 44100.0, 48000.0, 192000.0 })
        minutes[rate] = toneClip (rate, 60.0);

    for (const auto& c : { Case { 192000.0, 1000.0 }, Case { 192000.0, 44100.0 }, Case { 48000.0, 44100.0 },
                           Case { 44100.0, 48000.0 }, Case { 8000.0, 192000.0 } })
    {
        const auto& dry = minutes.at (c.dryRate);
        const auto& reverb = minutes.at (c.reverbRate);

        const auto pair = prepareMatchPair (dry, reverb);
        EXPECT_TRUE (pair.refusal.isEmpty()) << c.dryRate << " " << c.reverbRate << ": " << pair.refusal;
        EXPECT_TRUE (sameSamples (pair.dry, dry)) << c.dryRate << " " << c.reverbRate;

        // Resampled whole (a sample may go in the rounding), not cut to a tail.
        EXPECT_EQ (pair.reverb.sampleRate, c.dryRate);
        EXPECT_NEAR ((double) pair.reverb.left.size(), 60.0 * c.dryRate, 1.0) << c.dryRate << " " << c.reverbRate;
        EXPECT_EQ (pair.reverb.right.size(), pair.reverb.left.size());
    }

    EXPECT_EQ (longestMatchSamples (192001.0), 0);
}

TEST (MatchPair, AShortDryClipAboveTheHighestRateIsRefusedBeforeResampling)
{
    // 0.01 s of dry at 1 MHz and 60 s of reverb at 1 kHz that sound to the end. Resampled whole,
    // the reverb clip alone would be 60 s a channel at the dry clip's rate (480 MB), and every
    // render as long.
    const auto [dry, reverb] = makeFarApartRatesPair (1.0e6);
    const PeakMemoryWatch memory;

    const auto pair = prepareMatchPair (dry, reverb);
    EXPECT_EQ (pair.refusal, juce::String ("Can't match clips above 192 kHz: bounce the dry clip at 192 kHz or less."));
    EXPECT_TRUE (pair.dry.left.empty() && pair.reverb.left.empty());

    if (const auto held = memory.heldBytes(); held >= 0)
    {
        EXPECT_LT (held, (std::int64_t) 16 << 20) << "nothing was resampled";
    }
}

TEST (MatchPair, AReverbClipAboveTheHighestRateIsRefusedBeforeItIsCopied)
{
    // A second of dry at 1 kHz and two seconds of reverb at 1 MHz (16 MB): resampled, the reverb
    // is a mere 2000 samples, but the copy made to resample it is the whole clip (a minute at
    // 1 MHz held a search at nearly a gigabyte). The pair is refused as a dry clip at that rate
    // is, with nothing copied. Both above it: the dry clip is named.
    auto dry = makeBurstClip (1000.0, 1.0, { 0.1 });
    ClipData reverb;
    reverb.sampleRate = 1.0e6;
    reverb.left.assign (2000000, 0.25f);
    reverb.right = reverb.left;

    const PeakMemoryWatch memory;
    const auto pair = prepareMatchPair (dry, reverb);
    EXPECT_EQ (pair.refusal, juce::String ("Can't match clips above 192 kHz: bounce the reverb clip at 192 kHz or less."));
    EXPECT_TRUE (pair.dry.left.empty() && pair.reverb.left.empty());

    if (const auto held = memory.heldBytes(); held >= 0)
    {
        EXPECT_LT (held, (std::int64_t) 4 << 20) << "nothing was copied";
    }

    dry.sampleRate = 192001.0;
    EXPECT_TRUE (prepareMatchPair (dry, reverb).refusal.contains ("bounce the dry clip"));

    // At the highest rate both go on.
    dry.sampleRate = 1000.0;
    reverb.sampleRate = 192000.0;
    EXPECT_TRUE (prepareMatchPair (dry, reverb).refusal.isEmpty());
}

TEST (MatchPair, RatesTheSearchRefusesGoOnUnchangedForItToSaySo)
{
    const auto clip = makeBurstClip (dryRate, 0.5, { 0.05 });

    for (const auto& [dryRateGiven, reverbRateGiven] : { std::pair { dryRate, 0.0 }, std::pair { 0.0, dryRate },
                                                         std::pair { dryRate, 2.0e6 } })
    {
        auto dry = clip, reverb = clip;
        dry.sampleRate = dryRateGiven;
        reverb.sampleRate = reverbRateGiven;

        const auto pair = prepareMatchPair (dry, reverb);
        EXPECT_TRUE (pair.refusal.isEmpty());
        EXPECT_TRUE (sameSamples (pair.dry, dry));
        EXPECT_TRUE (sameSamples (pair.reverb, reverb));
        EXPECT_EQ (runMatchSearch (pair.dry, pair.reverb, {}).failure, matchFailure::badRates);
    }
}
} // namespace
