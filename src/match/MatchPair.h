#pragma once

#include "match/ClipFiles.h"

#include <cstdint>

/** The most one search may work on, in samples per channel at the dry clip's rate: 60 s at
    96 kHz. A search renders every candidate as long as the pair it works on, and holds one and a
    half renders per thread at once besides its copies of the pair, so this bounds what it holds
    whatever the two clips are (some 900 MB on seven threads at the bound).
*/
inline constexpr std::int64_t longestMatchSamples = 60 * 96000;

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
    audible tail plus half a second itself. A longer pair (which takes a rate above 96 kHz) is
    trimmed here the search's way, so that the search is handed no more than it will use: the
    reverb clip is cut to its tail (plus a second) at its own rate before it is resampled, and both
    clips to the trimmed length after. When the trimmed length is beyond `longest` the pair is
    refused with a sentence that says so, before anything is resampled if the reverb clip's own
    tail already shows it. Clips at the same rate are trimmed exactly as the search would, so the
    search finds what it would have found in the whole pair.
*/
MatchPair prepareMatchPair (const ClipData& dry, const ClipData& reverb, std::int64_t longest = longestMatchSamples);
