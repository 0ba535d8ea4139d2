#pragma once

/** The ducking key's low cut and high cut: Butterworth state-variable filters per channel,
    redesigned only when a cut-off changes.
*/
struct DuckKeyFilter
{
    struct State { float s1 = 0.0f, s2 = 0.0f; };

    double sampleRate = 48000.0;
    float lastLowCutHz = -1.0f;
    float lastHighCutHz = -1.0f;
    float highPassG = 0.0f;
    float lowPassG = 0.0f;
    bool highPassOn = false;
    bool lowPassOn = false;
    State highPassLeft, highPassRight, lowPassLeft, lowPassRight;

    /** New rate; forgets the designs so that the next key step designs them. */
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        lastLowCutHz = lastHighCutHz = -1.0f;
        reset();
    }

    void reset() noexcept
    {
        highPassLeft = highPassRight = lowPassLeft = lowPassRight = State {};
    }
};
