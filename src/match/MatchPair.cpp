#include "match/MatchPair.h"

#include "match/MatchSearch.h"

#include <algorithm>
#include <cmath>

namespace
{
// The rates the clip reader gives and the search takes; a pair outside them goes on unchanged,
// for the search to refuse.
constexpr double lowestRate = 1000.0;
constexpr double highestRate = 1.0e6;

/** Silence the trim must see after the reverb's last sample for the frames at its end to measure
    as they do in a longer pair: the analysis window and the widest smoothing of the envelopes,
    and the half second the trim keeps after the last loud frame, come to under 0.7 s. */
std::size_t silenceAfterTail (double rate)
{
    return (std::size_t) std::ceil (rate);
}

/** The first `length` samples of the clip, padded with silence when it is shorter. */
ClipData firstSamples (const ClipData& clip, std::size_t length)
{
    ClipData cut;
    cut.sampleRate = clip.sampleRate;
    cut.left.assign (length, 0.0f);
    cut.right.assign (length, 0.0f);
    std::copy_n (clip.left.begin(), std::min (length, clip.left.size()), cut.left.begin());
    std::copy_n (clip.right.begin(), std::min (length, clip.right.size()), cut.right.begin());
    return cut;
}

MatchPair refused (const juce::String& why)
{
    MatchPair pair;
    pair.refusal = why;
    return pair;
}

MatchPair tooLong (double rate, std::int64_t longest)
{
    // Rounded down, as the figure is a limit.
    const auto seconds = (double) longest / rate;
    const auto shown = seconds < 10.0 ? std::floor (seconds * 10.0) / 10.0 : std::floor (seconds);

    return refused ("The reverb clip sounds too long to match at " + formatSampleRate (rate)
                    + ": at this rate the search takes at most " + formatSeconds (shown)
                    + " of it (a minute at every rate up to " + formatSampleRate (highestMatchRate) + ").");
}

bool usable (double rate)
{
    return rate >= lowestRate && rate <= highestRate;
}
} // namespace

std::int64_t longestMatchSamples (double rate)
{
    if (! (rate >= lowestRate && rate <= highestMatchRate))
        return 0;

    return (std::int64_t) std::ceil (rate * longestMatchSeconds);
}

MatchPair prepareMatchPair (const ClipData& dry, const ClipData& reverb)
{
    if (! usable (dry.sampleRate) || ! usable (reverb.sampleRate))
        return prepareMatchPair (dry, reverb, 0);

    // Above the highest rate a clip is refused before anything is copied or resampled: a minute
    // of reverb at 1 MHz is 480 MB of samples, however short the dry clip.
    for (const auto& [clip, which] : { std::pair<const ClipData&, const char*> { dry, "dry" },
                                       std::pair<const ClipData&, const char*> { reverb, "reverb" } })
        if (clip.sampleRate > highestMatchRate)
            return refused ("Can't match clips above " + formatSampleRate (highestMatchRate) + ": bounce the "
                            + which + " clip at " + formatSampleRate (highestMatchRate) + " or less.");

    return prepareMatchPair (dry, reverb, longestMatchSamples (dry.sampleRate));
}

MatchPair prepareMatchPair (const ClipData& dry, const ClipData& reverb, std::int64_t longest)
{
    const auto rate = dry.sampleRate;
    MatchPair pair;

    if (! usable (rate) || ! usable (reverb.sampleRate))
    {
        pair.dry = dry;
        pair.reverb = reverb;
        return pair;
    }

    // The reverb clip's length once resampled, as ClipData::resampleTo makes it.
    const bool sameRate = reverb.sampleRate == rate;
    const auto ratio = reverb.sampleRate / rate;
    const auto resampledLength = sameRate ? reverb.left.size() : (std::size_t) ((double) reverb.left.size() / ratio);
    const auto pairLength = std::max (dry.left.size(), resampledLength);

    if ((std::int64_t) pairLength <= longest)
    {
        pair.dry = dry;
        pair.reverb = reverb;
        pair.reverb.resampleTo (rate);
        return pair;
    }

    // Longer than a search may work on: find how much of it the search would use. The reverb's
    // tail is found at its own rate first, and the clip is cut a second past it before it is
    // resampled, so that a long clip at a low rate is never stretched whole to a high one.
    const ClipData* reverbAtRate = &reverb;
    ClipData resampled;

    if (! sameRate)
    {
        const auto ownTrim = MatchSearch::trimmedLength (reverb, reverb.left.size());

        if ((double) ownTrim / ratio > (double) longest)
            return tooLong (rate, longest);

        resampled = firstSamples (reverb, std::min (reverb.left.size(), ownTrim + silenceAfterTail (reverb.sampleRate)));
        resampled.resampleTo (rate);
        resampled.sampleRate = rate;
        reverbAtRate = &resampled;
    }

    // The search's trim of the whole pair. Past the reverb (or the part of it kept) there is only
    // silence, so the pair is analysed no further than a second past it: the frames measure the
    // same, and the trimmed length is found below that second.
    const auto analysed = std::min (pairLength, reverbAtRate->left.size() + silenceAfterTail (rate));
    const auto length = MatchSearch::trimmedLength (*reverbAtRate, analysed);

    if ((std::int64_t) length > longest)
        return tooLong (rate, longest);

    // Cut to the trimmed length, the search trims both clips to that length again: within it the
    // reverb's frames and peaks are those of the whole pair.
    pair.dry = firstSamples (dry, length);
    pair.reverb = firstSamples (*reverbAtRate, length);
    pair.reverb.sampleRate = rate;
    return pair;
}
