#pragma once

#include "processor/ReverbSettings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

/** The tone fit: the output filters (low cut, high cut and their slopes) and the three-band EQ
    whose response over the 26 third-octave bands best matches a target correction curve. It is
    analytic (the filters' responses, never a render): for each of six slope choices a fixed
    differential evolution and then a Nelder-Mead simplex, keeping the cheapest.

    Every random number comes from the caller's generator in a fixed order, drawn before any
    slope choice is evaluated, so the six choices can be evaluated on several threads and the
    fit still repeats exactly from the generator's state whatever the thread count.
*/
namespace tone
{
constexpr int numBands = 26;
constexpr int numValues = 9;
} // namespace tone

using ToneBandValues = std::array<double, tone::numBands>;
using ToneBandMask = std::array<bool, tone::numBands>;

/** Nine values in [0, 1]: low cut, high cut, low shelf frequency and gain, mid frequency, gain
    and Q, high shelf frequency and gain. */
using ToneVector = std::vector<double>;

/** The three slope fields a slope choice writes: lowCutSteep, highCutSteep, highCutVintage. */
struct FilterSlopeChoice
{
    float lowCutSteep = 0.0f;
    float highCutSteep = 0.0f;
    float highCutVintage = 0.0f;
};

/** The six slope choices in the order they are tried. */
const std::array<FilterSlopeChoice, 6>& filterSlopeChoices();

/** Where every tone search starts: both filters open, EQ at 200 Hz, 1 kHz (Q 0.7) and 5 kHz, flat. */
ToneVector toneStartVector();

/** The base with the nine tone values and the three slope fields written, and the tilt at 0. */
ReverbSettings applyToneVector (const ReverbSettings& base, const ToneVector& values, const FilterSlopeChoice& choice);

/** The filters' and EQ's response per third-octave band in dB: the mean power over three points
    of each band (slices of a third of the band) that lie below 0.49 x the sample rate, always
    divided by 3, so a band above that reads -120 dB. */
ToneBandValues eqThirdOctaveResponse (const ReverbSettings& settings, double sampleRate);

/** How well the settings' response matches the target over the masked bands, the mean offset
    removed (only the shape counts), plus small costs for EQ gain and for closing the filters. */
double toneCost (const ReverbSettings& settings, const ToneBandValues& target, const ToneBandMask& mask, double sampleRate);

using ToneObjective = std::function<double (const ToneVector&)>;

struct ToneBounds
{
    double low = 0.0, high = 1.0;
};

/** Differential evolution (24 members, 120 generations, weight 0.6, crossover 0.9) from the
    start vector, then simplexRefine of the best member with step 0.05. */
ToneVector evolveToneCandidates (const ToneObjective& objective, const ToneVector& start, std::mt19937& random,
                                 ToneBounds bounds = {});

/** Nelder-Mead (reflection 1, expansion 2, contraction 0.5, shrink 0.5) for 300 iterations,
    every point clamped to [0, 1]; returns the first vertex with the smallest cost. The cancel
    test, when set, is polled before every iteration: a cancel ends the iterations early. */
ToneVector simplexRefine (const ToneObjective& objective, const ToneVector& start, double step,
                          const std::function<bool()>& shouldCancel = {});

/** What a tone fit may use besides its inputs: threads for the slope choices (the result does
    not depend on it) and a cancel test polled before every slope choice, every generation and
    every simplex iteration. */
struct ToneFitControl
{
    std::int32_t threads = 1;
    std::function<bool()> shouldCancel;
};

/** Replaces the nine tone values and the three slope fields of the settings with the best found
    (every other field keeps its value; the settings stay unchanged when no choice has a finite
    cost). Returns false, leaving the settings unchanged, when cancelled. */
bool fitToneToResponse (ReverbSettings& settings, const ToneBandValues& target, const ToneBandMask& mask,
                        double sampleRate, std::mt19937& random, const ToneFitControl& control = {});
