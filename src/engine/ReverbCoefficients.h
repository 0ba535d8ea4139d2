#pragma once

#include "engine/BiquadFilter.h"

#include <array>
#include <cstdint>

struct ReverbSettings;

/** Loop times of the sixteen late lines in ms at size scale 1: the long part and the short
    (all-pass) stage.
*/
constexpr float lateLineTimesMs[16]  = { 37.1f, 91.1f, 46.9f, 129.1f, 57.3f, 76.3f, 41.3f, 108.3f,
                                         63.1f, 155.3f, 51.7f, 83.9f, 118.9f, 69.7f, 141.7f, 99.7f };
constexpr float lateShortTimesMs[16] = { 3.1f, 5.9f, 3.7f, 7.1f, 4.3f, 5.3f, 3.3f, 6.7f,
                                         4.9f, 7.7f, 3.9f, 5.7f, 6.1f, 4.7f, 6.9f, 5.1f };

/** Input diffuser times in ms at size factor 1. */
constexpr float diffuserTimesLeftMs[4]  = { 4.77f, 3.59f, 12.73f, 9.3f };
constexpr float diffuserTimesRightMs[4] = { 4.97f, 3.37f, 13.19f, 8.93f };

/** Early-reflection taps of one distance: tap times as fractions 0..1 of the early spread and
    signed gains (each side's twenty gains have unit energy). Side 0 is left, 1 right.
*/
struct EarlyProfile
{
    float tapTimes[2][20];
    float tapGains[2][20];
};

/** How the early reflections change with distance (near at 0, far from 0.5 on). */
struct DistanceProfile
{
    float tapTimeExponent;
    float gainSlope;
    float negativeShare;
    float airFrequencies[4];
    float tapLineGain;
    float airLowFrequency;
};

/** Tap ratios and signs of one tap line. */
struct LineRatioRow
{
    float ratio[3];
    float sign[3];
};

/** Positions (fractions of the attack time) and signed gains of the eight attack taps of each
    of the sixteen lines.
*/
struct AttackTapTable
{
    float position[16][8];
    float gain[16][8];
};

/** The chorus depth (0..32) and the early amount a settings record asks for. */
struct ChorusEarly
{
    float chorusDepth;
    float earlyAmount;
};

/** One section of the vintage high cut's analogue prototype gk (s^2 + z) / (s^2 + p1 s + p0),
    normalised to its corner frequency.
*/
struct VintageSection
{
    double z, p1, p0, gk;
};

extern const VintageSection vintageSections[4];

/** Corner of the vintage high cut in Hz (capped at 0.45 fs by the engine). */
constexpr double vintageCornerHz = 10500.0;

//==============================================================================
/** Size position curve of the short stages: 0.65 below 0.45, a parabola up to 0.85, then x. */
float effectiveSize (float x) noexcept;

/** Size position 0..1 to the scale of the delay set: 0.15 .. 2.0. */
float sizePositionToScale (float position) noexcept;

/** Modulation position 0..1 to a depth 0..16. */
float modPositionToDepth (float position) noexcept;

/** The chorus depth and early amount of a record: its own fields for kind 4, a fixed model of
    an older reverb for kinds 1 to 3, middle values otherwise.
*/
ChorusEarly modelEarlyChorus (const ReverbSettings& settings) noexcept;

/** The sixteen tap-line rows, built once per process. */
const std::array<LineRatioRow, 16>& lineRatioTable();

/** The attack tap table, built once per process. */
const AttackTapTable& attackTapTable();

AttackTapTable buildAttackTapTable();

/** Builds both tables now (thread-safe; later calls return at once). */
void initialiseStaticTables();

DistanceProfile distanceProfile (float distance) noexcept;
EarlyProfile earlyProfileFor (float distance) noexcept;

/** Spread of the early reflections in ms for a size position and a distance. */
float erSpread (float sizePosition, float distance) noexcept;

/** Designs the high-band damping of one line of L samples for a mid decay T (s): a high shelf
    at the crossover, or for highs above 1 a peaking boost limited to 1 + 2/T times the mid
    decay. `freezeFade` blends the band's loop gain toward that of a frozen line.
*/
void designHighDamping (BiquadFilter& out, float crossover, float highs, float lineLength,
                        float decay, float fs, float freezeFade) noexcept;

/** Gain for a damping filter of a line whose unfrozen line gain is g and unfrozen band gain r,
    while freeze has faded in by f. The loop gain of the band (line gain x band gain) is blended
    toward the frozen 0.99999 and never exceeds it, and the filter takes what the blended line
    gain leaves: blending the two factors apart would overshoot 1 mid-fade whenever the band
    gain is above 1.
*/
float frozenBandGain (float g, float r, float f) noexcept;

/** The loop gain of a frozen line. */
constexpr float frozenLineGain = 0.99999f;

/** Level correction of the wet signal for a record, 0.125..8: compares its weighted wet power
    with that of the default damping and a flat EQ. Pure.
*/
float computeLevelNormalisation (const ReverbSettings& settings, float fs);
