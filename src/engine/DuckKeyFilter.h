#pragma once

/** The ducking key's low cut and high cut: Butterworth state-variable filters on both key
    channels, redesigned only when a cut-off changes. Gives per sample the key level
    max(|L'|, |R'|) and the mono key 0.5 (L' + R') of the filtered pair.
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
    void prepare (double newSampleRate) noexcept;

    /** Clears the filter states. */
    void reset() noexcept;

    /** Filters n samples of the key pair with the cut-offs in Hz into the level and mono
        outputs. With both filters off the key passes unfiltered and the states stay untouched.
    */
    void process (float lowCutHz, float highCutHz, const float* left, const float* right,
                  float* level, float* mono, int n) noexcept;
};
