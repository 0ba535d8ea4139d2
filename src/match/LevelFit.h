#pragma once

#include "match/MatchReference.h"

#include <array>
#include <cstdint>

struct MatchResult;

/** How a render's levels were fitted to the reverb clip, and how far it is from it.

    The reverb clip's envelope of octave band b is modelled as dryGain D_b(t) + wetGain[b] R_b(t):
    the dry clip's share, common to all bands, plus the render scaled per band (or by one gain
    shared by all bands). The gains are power gains: 4 is 6.02 dB.
*/
struct LevelFit
{
    static constexpr int numBands = EnvelopeReference::numBands;

    double dryGain = 0.0;                        // at least 0
    std::array<double, numBands> wetGain {};
    double distance = 0.0;                       // dB: what the search minimises
    double rmsDb = 0.0;                          // RMS level error over every counted frame of the masked bands
    double onsetErrorDb = 0.0;                   // weighted RMS level error at the onset frames (0 when none count)
};

/** Per octave band: the sum of squared errors, the sum of errors (dB) and the counted frames. */
struct ResidualStats
{
    static constexpr int numBands = EnvelopeReference::numBands;

    std::array<double, numBands> sumSquares {};
    std::array<double, numBands> sum {};
    std::array<std::int32_t, numBands> count {};
};

/** Fits the dry and wet gains by weighted least squares on the energies (each frame weighted by
    the inverse square of the reverb clip's level, kept finite by the band floor), removes the
    remaining mean error in dB in three passes, and measures the distance: the RMS level error,
    blended 7 : 3 in squares with the onset error when the dry clip has onsets.
    perBandWetGains: one wet gain per band (the search), else one shared by all bands (the mix). */
LevelFit fitLevels (const EnvelopeReference& reference, const BandEnvelopes& render, bool perBandWetGains);

/** The level errors of the model fit.dryGain D + fit.wetGain R against the reverb clip over the
    first frameCount frames of every masked band. A frame where model and reverb are both at or
    below the band floor does not count; one where only one side is above it counts with the
    other raised to the floor. */
ResidualStats residualStats (const EnvelopeReference& reference, const BandEnvelopes& render,
                             int frameCount, const LevelFit& fit);

/** The weighted RMS level error in dB at the onset frames, over bands 3..8 that take part; 0
    when no frame counts. */
double onsetError (const EnvelopeReference& reference, const BandEnvelopes& render, double dryGain,
                   const std::array<double, LevelFit::numBands>& wetGains);

/** The figures the user sees of a final render that already holds the matched mix: the render
    scaled by levelGain, which three passes move until the mean error is 0, and then the
    difference, the level offset, the per-band RMS and mean errors (NaN where a band was not
    measured) and the onset error (NaN without onsets). Touches no other field of the result.
    Returns the number of frames that counted. */
std::int32_t summariseMatch (const EnvelopeReference& reference, const BandEnvelopes& render, double levelGain,
                             MatchResult& result);

/** Per third-octave band, in dB: the least-squares gain of the render against what the reverb
    clip holds beyond the dry share, each row weighted relative to the reverb's level; 0 dB for a
    band without weight. */
MatchReference::ThirdValues fitThirdOctaveGains (const MatchReference& reference, const ThirdOctaveRows& renderRows,
                                                 double dryGain);
