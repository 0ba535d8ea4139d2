#pragma once

#include "processor/ReverbSettings.h"

/** The complete stereo reverb as one object.

    The owner prepares it with a sample rate, hands it one settings record per host block
    (applySettingsToEngine) and the calm-highs option (calmHighsWanted), and lets it process
    stereo audio in place.

    This version only carries the interface: it passes the input through unchanged, reports no
    ducking and no wet signal.
*/
class ReverbEngine
{
public:
    ReverbEngine() = default;
    ~ReverbEngine() = default;

    ReverbEngine (const ReverbEngine&) = delete;
    ReverbEngine& operator= (const ReverbEngine&) = delete;

    /** Sizes everything for the sample rate and ends with reset(). */
    void prepare (double newSampleRate);

    /** Clears the audio state; the next sub-block takes the target settings directly. */
    void reset();

    /** Processes `numSamples` samples of left and right in place. The optional outputs
        (null skips one) receive the wet mid, the ducking gain, the wet level and the wet side;
        the optional key pair, when both are given, keys the ducking instead of the input.
    */
    void process (float* left, float* right, int numSamples,
                  float* wetMid, float* duckGain,
                  const float* keyLeft, const float* keyRight,
                  float* wetLevel, float* wetSide);

    double sampleRate = 48000.0;
    float samplesPerMs = 48.0f;
    ReverbSettings targetSettings;
    ReverbSettings currentSettings;
    bool snapPending = true;
    bool settingsChanged = true;

    /** The calm-highs option, written by the owner before each block. */
    bool calmHighsWanted = true;

    /** Per late line, after each run: total delay modulation and its chorus part (samples),
        and the nominal delay (samples).
    */
    float lineModulationOffset[16] = {};
    float lineChorusOffset[16] = {};
    float lineDelay[16] = {};
};

/** Stores the block's settings, with the far half of the distance folded in, as the engine's
    target. Called once per host block before process().
*/
void applySettingsToEngine (ReverbEngine& engine, ReverbSettings settings);
