#pragma once

/** Keeps sibilance out of the reverb's input: a dynamic equaliser on three high regions with a
    short look-ahead, scaled by the "tame" amount, that switches itself off at amount 0.

    `amountTarget` is written by the engine's coefficient refresh; the engine runs the de-esser
    only while it is `active` or the target is above 0.
*/
struct DeEsser
{
    float sampleRate = 48000.0f;
    float smoothedAmount = 0.0f;
    float amountTarget = 0.0f;
    bool active = false;

    void prepare (double fs) noexcept
    {
        sampleRate = (float) fs;
        reset();
    }

    void reset() noexcept
    {
        smoothedAmount = amountTarget;
        active = amountTarget > 0.0f;
    }
};
