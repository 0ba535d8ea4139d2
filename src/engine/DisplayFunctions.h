#pragma once

struct ReverbSettings;

/** What a set of settings will sound like, without an engine: pure functions of one record that
    model the engine at a fixed 48 kHz. They take no state, allocate nothing and may run on any
    thread (the editor calls them with its own copy of the settings).
*/

/** Reverb time (RT60) at frequency f in seconds, at least 0.05 s. */
float decayTimeAtFrequency (const ReverbSettings& s, float f);

/** The decay shown for the highs (the record's decay while frozen). */
float highDecayTime (const ReverbSettings& s);

/** The decay shown for the lows (the record's decay while frozen). */
float lowDecayTime (const ReverbSettings& s);

/** Gain of the output filter chain (cuts, vintage, EQ bands, tilt) at f, in dB. */
float eqResponseDb (const ReverbSettings& s, float f);

/** Level of the early reflections in dB; -100 when they are off. */
float earlyLevelDb (const ReverbSettings& s);

/** Early-reflection energy at t ms, normalised to 0..1 by the largest value of a 0.5 ms scan. */
float earlyEnvelopeAt (const ReverbSettings& s, float timeMs);

/** Length of the attack build-up shown in the shape graph, in seconds. */
float attackDisplayTime (const ReverbSettings& s);

/** Density as shown, 0..1. */
float densityDisplay (const ReverbSettings& s);

/** The crossovers the engine uses, in Hz. */
float clampedHighCrossover (const ReverbSettings& s);
float clampedLowCrossover (const ReverbSettings& s);

/** Mean loop length of the sixteen late lines, in ms. */
float meanLineLengthMs (const ReverbSettings& s);
