#pragma once

#include "match/ClipFiles.h"

#include <cstdint>

/** What one search holds grows with two things, and these two constants bound it. The pair's
    length: the caller's two clips, the search's trimmed copy of the dry clip, and the analyses of
    both (a stereo minute at 192 kHz is 92 MB a clip). The rate: every render's engine holds delay
    memory sized for it (37 MB at 192 kHz), and a search keeps two renders per thread under way,
    at high rates fewer (MatchSearch::mostRendersUnderWay: eleven at 192 kHz). A render's own
    samples hardly count: it is measured as it is made, in a window of its latest samples (a few
    hundred kilobytes, however long the pair). So the largest pair, a stereo minute at 192 kHz
    that sounds to its end, is searched on seven threads in under 1 GB. */
inline constexpr double highestMatchRate = 192000.0;

/** The longest pair a search may work on, in seconds at the dry clip's rate: as much as a clip
    box reads. */
inline constexpr double longestMatchSeconds = 60.0;

/** The most samples per channel a search may work on at the dry clip's rate: longestMatchSeconds
    (rounded up, so that a minute read from a file at any other rate fits once resampled); none
    above highestMatchRate. */
std::int64_t longestMatchSamples (double rate);

/** The two clips one search is handed, or why the pair cannot be searched. */
struct MatchPair
{
    ClipData dry;
    ClipData reverb;         // at the dry clip's rate
    juce::String refusal;    // a sentence for the user; dry and reverb are then empty
};

/** Makes the pair a search works on from the clips of the two boxes: the reverb clip resampled to
    the dry clip's rate.

    A pair within `longest` samples per channel goes as it is: the search trims it to the reverb's
    audible tail plus half a second itself. A longer pair (which the clip boxes never hold, as
    they read a minute at most) is trimmed here the search's way, so that the search is handed no
    more than it will use: the reverb clip is cut to its tail (plus a second) at its own rate
    before it is resampled, and both clips to the trimmed length after. When the trimmed length is
    beyond `longest` the pair is refused with a sentence that says so, before anything is
    resampled if the reverb clip's own tail already shows it. Clips at the same rate are trimmed
    exactly as the search would, so the search finds what it would have found in the whole pair.
*/
MatchPair prepareMatchPair (const ClipData& dry, const ClipData& reverb, std::int64_t longest);

/** prepareMatchPair within longestMatchSamples at the dry clip's rate; a dry or a reverb clip
    above highestMatchRate is refused (the dry one first), before anything is copied. */
MatchPair prepareMatchPair (const ClipData& dry, const ClipData& reverb);
