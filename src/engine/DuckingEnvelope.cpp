/*
 * Turns a settings record into per-sub-block ducking parameters and runs the ducking gain from the
 * filtered key. processBlock feeds 64-sample chunks of the mono key to the onset detector and
 * passes each flag and level to processSample. processSample updates the follower and the
 * hysteresis threshold, chooses a trigger by mode, runs hold and swell, and smooths the gain.
 * prepare must set the coefficients before use, and reset or idle wake-up clears the detectors.
 */
#include "engine/DuckingEnvelope.h"

#include "engine/OnsetDetector.h"
#include "processor/ReverbSettings.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr float keyFloor = 0.0056f;   // about -45 dBFS: below it nothing triggers

// Clamps into lo..hi; a NaN takes lo.
float clampValue (float value, float lo, float hi) noexcept
{
    // Every comparison with a NaN is false, so a NaN falls to lo.
    return value > lo ? std::min (value, hi) : lo;
}

float onePole (double seconds, double sampleRate) noexcept
{
    // One-pole coefficient 1 - e^(-1/(tau * fs)). For 5 ms at 48 kHz, tau * fs is 240, giving
    // about 0.00416.
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}
} // namespace

DuckingParams makeDuckingParams (const ReverbSettings& settings, double sampleRate) noexcept
{
    const auto fs = (float) sampleRate;
    DuckingParams params;

    params.amount = clampValue (settings.duckAmount, 0.0f, 1.0f);
    // The swell advances from 0 to 1 in the swell time: 1000 ms at 48 kHz gives 1/48000 per
    // sample.
    params.swellStep = 1.0f / (clampValue (settings.duckSwellMs, 50.0f, 16000.0f) * 0.001f * fs);
    params.curve = clampValue (settings.duckCurveAmount, -1.0f, 1.0f);
    params.curveExponent = std::pow (4.0f, std::abs (params.curve));
    params.holdSamples = (std::int32_t) (clampValue (settings.duckHoldMs, 0.0f, 4000.0f) * 0.001f * fs);
    // Level mode takes precedence, so note start runs only with level off.
    params.noteStartMode = settings.duckNoteStart && ! settings.duckLevel;
    params.levelMode = settings.duckLevel;
    params.thresholdDb = clampValue (settings.duckThresholdDb, -48.0f, 0.0f);
    // Ratio 4 gives 0.75, so a key 10 dB over the threshold asks for 7.5 dB of reduction, capped
    // at rangeDb.
    params.ratioFactor = 1.0f - 1.0f / clampValue (settings.duckRatio, 1.0f, 20.0f);
    params.rangeDb = clampValue (settings.duckRangeDb, 0.0f, 48.0f);
    params.attackCoefficient = 1.0f - std::exp (-1.0f / (clampValue (settings.duckAttackMs, 0.1f, 200.0f) * 0.001f * fs));
    params.releaseCoefficient = 1.0f - std::exp (-1.0f / (clampValue (settings.duckReleaseMs, 10.0f, 4000.0f) * 0.001f * fs));
    return params;
}

float swellCurve (float x, float curve, float exponent) noexcept
{
    x = clampValue (x, 0.0f, 1.0f);
    // With curve 1 the exponent is 4, and x = 0.5 gives 1 - 0.5^4 = 0.9375, an early recovery.
    return curve >= 0.0f ? 1.0f - std::pow (1.0f - x, exponent) : std::pow (x, exponent);
}

float duckCurve (float x, float curve) noexcept
{
    const float c = clampValue (curve, -1.0f, 1.0f);
    return swellCurve (x, c, std::pow (4.0f, std::abs (c)));
}

//==============================================================================
void DuckingEnvelope::prepare (double sampleRate) noexcept
{
    followerAttack = onePole (0.005, sampleRate);
    followerRelease = onePole (0.03, sampleRate);
    gainCoefficient = onePole (0.004, sampleRate);
    tempoGainCoefficient = onePole (0.0015, sampleRate);
    slowCoefficient = onePole (0.15, sampleRate);
    peakDecay = (float) std::exp (-1.0 / (0.2 * sampleRate));
    refractoryLength = (std::int32_t) (0.04 * sampleRate);
}

void DuckingEnvelope::reset() noexcept
{
    gain = 1.0f;
    follower = 0.0f;
    depth = heldDepth = 0.0f;
    swellPosition = 1.0f;
    holdLeft = 0;
    keyWasHigh = false;
    above = false;
    peak = 0.0f;
    slowFollower = 0.0f;
    armed = true;
    idle = false;
    refractory = 0;
    levelReductionDb = 0.0f;
}

float DuckingEnvelope::processSample (float x, bool onset, bool keyGiven, bool duckTempo, const DuckingParams& params) noexcept
{
    const bool tempo = keyGiven && duckTempo;

    // The follower rises with the 5 ms coefficient and falls with the 30 ms one.
    follower += (x - follower) * (x > follower ? followerAttack : followerRelease);

    // Adaptive threshold: rise above half of the decayed peak to start, fall below a quarter
    // of the peak to stop.
    if (above)
    {
        peak = std::max (peak, follower);
        // Hysteresis: starting needs half the decayed peak but staying needs only a quarter, with
        // keyFloor under both.
        above = follower > std::max (0.25f * peak, keyFloor);
    }
    else
    {
        peak *= peakDecay;
        above = follower > std::max (0.5f * peak, keyFloor);
        if (above)
            peak = follower;
    }

    bool trigger = false;

    if (tempo)
    {
        // In tempo mode the key carries pulses, and only a rising edge through 0.5 triggers.
        const bool high = x > 0.5f;
        trigger = high && ! keyWasHigh;
        keyWasHigh = high;
    }
    else if (params.levelMode)
    {
        // Level mode returns here and skips hold, swell and smoothing. A 6 dB reduction at amount
        // 0.5 gives 1 - (1 - 0.501) * 0.5 ≈ 0.75.
        const float levelDb = follower > 1.0e-6f ? 20.0f * std::log10 (follower) : -120.0f;
        const float reduction = std::clamp ((levelDb - params.thresholdDb) * params.ratioFactor, 0.0f, params.rangeDb);
        levelReductionDb += (reduction - levelReductionDb)
                          * (reduction > levelReductionDb ? params.attackCoefficient : params.releaseCoefficient);
        gain = 1.0f - (1.0f - std::pow (10.0f, -levelReductionDb / 20.0f)) * params.amount;
        return gain;
    }
    else if (params.noteStartMode)
    {
        // The slow follower may never exceed the follower. A note start is a jump above twice it,
        // and the detector re-arms once the key falls below 1.5 times it or below the floor.
        slowFollower = std::min (slowFollower + (follower - slowFollower) * slowCoefficient, follower);

        if (armed && follower > keyFloor && follower > 2.0f * slowFollower)
        {
            armed = false;
            refractory = 0;
            trigger = true;
        }
        else
        {
            if (follower < 1.5f * slowFollower || follower < keyFloor)
                armed = true;

            // An onset flag triggers only after refractoryLength samples without a trigger, which
            // keeps retriggers at least 40 ms apart.
            if (onset && follower > keyFloor && refractory >= refractoryLength)
            {
                refractory = 0;
                trigger = true;
            }
            else
            {
                refractory = std::min (refractory + 1, refractoryLength);
            }
        }
    }
    else
    {
        // Note end: every sample above the threshold triggers again, so the hold starts only
        // once the key has dropped.
        trigger = above;
    }

    bool swelling = false;

    if (trigger)
    {
        // A trigger restarts full depth, the hold countdown and the swell from 0.
        depth = 1.0f;
        heldDepth = 1.0f;
        swellPosition = 0.0f;
        holdLeft = params.holdSamples;
    }
    else if (holdLeft > 0)
    {
        --holdLeft;
    }
    else if (swellPosition < 1.0f)
    {
        swellPosition = std::min (swellPosition + params.swellStep, 1.0f);
        if (params.amount > 0.0f)
            depth = (1.0f - swellCurve (swellPosition, params.curve, params.curveExponent)) * heldDepth;
        swelling = true;
    }
    else
    {
        depth = 0.0f;
    }

    // At amount 0 the target is 1 whatever the depth, so the untouched depth does no harm.
    const float target = 1.0f - depth * params.amount;

    if (tempo)
    {
        // The swell curve itself shapes the recovery; only the dip is smoothed.
        if (swelling && target > gain)
            gain = target;
        else
            gain += (target - gain) * tempoGainCoefficient;
    }
    else
    {
        gain += (target - gain) * gainCoefficient;
    }

    return gain;
}

void DuckingEnvelope::processBlock (const float* level, const float* monoKey, bool keyGiven, bool duckTempo,
                                    const DuckingParams& params, OnsetDetector& onsets, float* gainOut, int n) noexcept
{
    if (n <= 0)
        return;

    const bool tempo = keyGiven && duckTempo;
    // Settled means the amount is 0 and, in tempo mode, the gain has also reached 1.
    const auto settled = [&] { return params.amount <= 0.0f && (gain >= 1.0f || ! tempo); };

    if (idle)
    {
        if (settled())
        {
            // While idle every sample gets the held gain, and the onset detector is told to start
            // afresh.
            std::fill (gainOut, gainOut + n, gain);
            onsets.needsReset = true;
            return;
        }

        // Wake up with empty detectors; the gain goes on from where it was.
        idle = false;
        armed = true;
        follower = depth = heldDepth = 0.0f;
        holdLeft = 0;
        keyWasHigh = false;
        above = false;
        peak = slowFollower = levelReductionDb = 0.0f;
        refractory = 0;
        swellPosition = 1.0f;
    }

    const bool runOnsets = params.noteStartMode && ! tempo;

    // The detector resets only on the first block it runs after a pause, so its state carries
    // across consecutive note-start blocks.
    if (runOnsets && onsets.needsReset)
        onsets.reset();
    else if (! runOnsets)
        onsets.needsReset = true;

    // Onset flags come in 64-sample chunks so that the flag buffer stays a fixed array on the
    // stack.
    constexpr int flagBlock = 64;
    bool flags[flagBlock] = {};
    float gainBeforeLast = gain;

    for (int start = 0; start < n; start += flagBlock)
    {
        const int count = std::min (flagBlock, n - start);

        if (runOnsets)
            onsets.process (monoKey + start, count, flags);

        for (int i = 0; i < count; ++i)
        {
            gainBeforeLast = gain;
            gainOut[start + i] = processSample (level[start + i], runOnsets && flags[i], keyGiven, duckTempo, params);
        }
    }

    // The envelope sleeps only when the last sample left the gain unchanged and the block is
    // settled.
    idle = gainBeforeLast == gain && settled();
}
