#pragma once

#include "match/ClipFiles.h"

#include <cstdint>

/** The highest rate of a dry clip that can be matched. */
inline constexpr double highestMatchRate = 192000.0;

/** What one render of a search may hold, in bytes: the render (two channels of floats as long as
    the trimmed pair) and its engine's delay memory, together no more than they take for a minute
    at 96 kHz (46 MB and 19 MB). A search holds two renders per thread at once (each its engine and
    the window of the render its analysis still reads) besides two copies of the pair, so this
    bounds what it holds whatever the two clips are (under 1 GB on seven threads). */
inline constexpr std::int64_t largestRenderBytes = 66000000;

/** The most samples per channel a search may work on at the dry clip's rate: a render that long
    and the engine's delay memory at the rate within largestRenderBytes (a minute and more up to
    96 kHz, 18.9 s at 192 kHz); none above highestMatchRate. An engine is prepared at the rate to
    measure its memory. */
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
    audible tail plus half a second itself. A longer pair (which takes a rate above 96 kHz) is
    trimmed here the search's way, so that the search is handed no more than it will use: the
    reverb clip is cut to its tail (plus a second) at its own rate before it is resampled, and both
    clips to the trimmed length after. When the trimmed length is beyond `longest` the pair is
    refused with a sentence that says so, before anything is resampled if the reverb clip's own
    tail already shows it. Clips at the same rate are trimmed exactly as the search would, so the
    search finds what it would have found in the whole pair.
*/
MatchPair prepareMatchPair (const ClipData& dry, const ClipData& reverb, std::int64_t longest);

/** prepareMatchPair within longestMatchSamples at the dry clip's rate; a dry clip above
    highestMatchRate is refused. */
MatchPair prepareMatchPair (const ClipData& dry, const ClipData& reverb);
