#pragma once

/** Small value curves shared by the parameter defaults, the settings record, the migration of
    older presets and the factory bank.
*/

/** The knob position (0..1) of a depth on the curve depth = b * (c^p - 1) / (c - 1), the curve
    the engine applies to the modulation and chorus positions.
*/
float curvePosition (float value, float b, float c);

/** Position of a modulation depth: curvePosition (v, 16, 18.75). */
float modDepthToPosition (float depth);

/** Position of a chorus depth: curvePosition (v, 32, 2.78). */
float chorusDepthToPosition (float depth);

/** Older releases stored a 0..1 amount whose square of twice the amount was the depth. */
float legacyModulationToPosition (float amount);
float legacyChorusToPosition (float amount);

/** A linear early level (0.5 = 0 dB) in dB, limited to -24..+12; 0 or less gives -24. */
float gainToDb (float gain);
