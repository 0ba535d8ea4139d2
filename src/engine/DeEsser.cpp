/*
 * Designs the de-esser's detector and reduction filters, then measures band powers and envelopes
 * on every sample and, every 8 samples, turns them into gain targets for three reduction filters
 * applied to a look-ahead-delayed copy of the input. processSample runs the detectors, calls
 * updateGains on every eighth sample, advances the per-sample gain and dry-mix ramps and blends
 * the result with the current input. updateGains sets the targets and steps that the next 8
 * samples walk along. prepare must run first, since it fills the coefficients and ends with reset.
 */
#include "engine/DeEsser.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr double pi = 3.14159265358979323846;
// Added to both sides of every decibel ratio so a silent band gives a finite value, and used as
// the level below which a band or the input counts as silent.
constexpr float tiny = 1.0e-10f;

enum Coefficient
{
    envelopeAttack,     // 0.2 ms
    envelopeRelease,    // 20 ms
    bandPowerSmoothing, // 8 ms
    slowEnvelope,       // 150 ms
    broadbandSmoothing, // 30 ms
    longPower,          // 3 s, per block
    reductionAttack,    // 0.5 ms, per block
    reductionRelease,   // 60 ms, per block
    blockSmoothing      // 20 ms, per block
};

// Power ratio to decibels, hence the factor 10: a ratio of 2 gives about 3 dB.
float decibels (float ratio) noexcept
{
    return 10.0f * std::log10 (ratio);
}

// One transposed-direct-form-II section with b1 = 0 and b2 = -b0.
float detectorSection (float x, float b0, float a1, float a2, float& s1, float& s2) noexcept
{
    const float out = b0 * x + s1;
    s1 = s2 - a1 * out;
    s2 = -b0 * x - a2 * out;
    return out;
}
} // namespace

void DeEsser::prepare (double fs) noexcept
{
    // A non-finite or non-positive rate falls back to 48 kHz, so the exponentials and filter
    // designs below stay finite.
    if (! (std::isfinite (fs) && fs > 0.0))
        fs = 48000.0;

    sampleRate = (float) fs;

    // One-pole coefficient 1 - exp(-1/(T fs)): at 48 kHz and T = 20 ms this is 1 - exp(-1/960),
    // about 0.00104.
    const auto perSample = [fs] (double seconds) { return (float) (1.0 - std::exp (-1.0 / (seconds * fs))); };
    // The 8 in the exponent makes a per-block coefficient, applied once per 8 samples, reach the
    // same time constant in samples as the per-sample form.
    const auto perBlock = [fs] (double seconds) { return (float) (1.0 - std::exp (-8.0 / (seconds * fs))); };

    coefficients[envelopeAttack] = perSample (0.0002);
    coefficients[envelopeRelease] = perSample (0.02);
    coefficients[bandPowerSmoothing] = perSample (0.008);
    coefficients[slowEnvelope] = perSample (0.15);
    coefficients[broadbandSmoothing] = perSample (0.03);
    coefficients[longPower] = perBlock (3.0);
    coefficients[reductionAttack] = perBlock (0.0005);
    coefficients[reductionRelease] = perBlock (0.06);
    coefficients[blockSmoothing] = perBlock (0.02);

    // 0.5 ms in samples, clamped to 1..127 so the read stays inside the 128-sample ring: 48 kHz
    // gives 24, 192 kHz gives 96.
    lookAhead = (std::int32_t) std::clamp (std::lround (0.0005 * fs), 1L, 127L);

    // Centre frequencies are capped at 0.45 fs to stay below Nyquist: at 16 kHz the 11 kHz band
    // and the 9 kHz low-pass both land at 7.2 kHz.
    const auto omega = [fs] (double hz) { return 2.0 * pi * std::min (hz, 0.45 * fs) / fs; };

    static constexpr double detectorHz[4] = { 3000.0, 6000.0, 11000.0, 600.0 };
    static constexpr double detectorQ[4] = { 1.4, 1.4, 0.8, 0.5 };

    for (int band = 0; band < 4; ++band)
    {
        const double w = omega (detectorHz[band]);
        // Band-pass with b0 = alpha/(1+alpha) and b2 = -b0, which peaks at unity gain at the
        // centre frequency; Q sets the width.
        const double alpha = std::sin (w) / (2.0 * detectorQ[band]);

        // The left and right lanes of a band share one design.
        for (int lane : { band, band + 4 })
        {
            detectorB0[lane] = (float) (alpha / (1.0 + alpha));
            detectorA1[lane] = (float) (-2.0 * std::cos (w) / (1.0 + alpha));
            detectorA2[lane] = (float) ((1.0 - alpha) / (1.0 + alpha));
        }
    }

    static constexpr double reductionHz[2] = { 3000.0, 6000.0 };
    for (int k = 0; k < 2; ++k)
    {
        const double w = omega (reductionHz[k]);
        // sin w / 2.2 is alpha for a band-pass with Q = 1.1.
        const double alpha = std::sin (w) / 2.2;
        reductionB0[k] = (float) (alpha / (1.0 + alpha));
        reductionB1[k] = 0.0f;
        reductionB2[k] = -reductionB0[k];
        reductionA1[k] = (float) (-2.0 * std::cos (w) / (1.0 + alpha));
        reductionA2[k] = (float) ((1.0 - alpha) / (1.0 + alpha));
    }

    {
        const double w = omega (9000.0);
        // Low-pass with Q = 1/sqrt 2, since alpha = sin w / (2Q).
        const double alpha = std::sin (w) / std::sqrt (2.0);
        const double c = std::cos (w);
        reductionB0[2] = reductionB2[2] = (float) ((1.0 - c) / 2.0 / (1.0 + alpha));
        reductionB1[2] = (float) ((1.0 - c) / (1.0 + alpha));
        reductionA1[2] = (float) (-2.0 * c / (1.0 + alpha));
        reductionA2[2] = (float) ((1.0 - alpha) / (1.0 + alpha));
    }

    reset();
}

void DeEsser::reset() noexcept
{
    std::fill (&detectorState[0][0], &detectorState[0][0] + 4 * 8, 0.0f);
    std::fill (&reductionState[0][0][0], &reductionState[0][0][0] + 2 * 3 * 2, 0.0f);
    std::fill (std::begin (bandEnvelope), std::end (bandEnvelope), 0.0f);
    std::fill (std::begin (bandSlowEnvelope), std::end (bandSlowEnvelope), 0.0f);
    std::fill (std::begin (bandPower), std::end (bandPower), 0.0f);
    std::fill (std::begin (bandLongPower), std::end (bandLongPower), 0.0f);
    broadbandPower = broadbandLongPower = 0.0f;
    std::fill (std::begin (reductionDb), std::end (reductionDb), 0.0f);
    std::fill (std::begin (gainStep), std::end (gainStep), 0.0f);
    std::fill (std::begin (gain), std::end (gain), 1.0f);
    std::fill (std::begin (gainTarget), std::end (gainTarget), 1.0f);
    std::fill (std::begin (delayLeft), std::end (delayLeft), 0.0f);
    std::fill (std::begin (delayRight), std::end (delayRight), 0.0f);
    delayIndex = 0;
    warmUpBlocks = 0;
    sampleCounter = 0;
    dryMixStep = 0.0f;

    // The amount and dry mix jump straight to the target: fully processed and active when it is
    // above 0, otherwise fully dry and inactive.
    smoothedAmount = amountTarget;
    active = amountTarget > 0.0f;
    dryMix = dryMixBlockTarget = active ? 0.0f : 1.0f;
}

void DeEsser::processSample (float& left, float& right) noexcept
{
    const float inLeft = left, inRight = right;

    if (! active)
    {
        // Start from the unprocessed signal and crossfade in. On a signal that already plays
        // the references first settle for 50 ms.
        const float keptAmount = smoothedAmount;
        // reset would set smoothedAmount to the target; restoring it lets the amount keep ramping
        // from where it was.
        reset();
        smoothedAmount = keptAmount;
        active = true;
        dryMix = dryMixBlockTarget = 1.0f;
        // 50 ms in 8-sample blocks: at 48 kHz, 2400 samples give 300 blocks, during which
        // updateGains keeps every reduction target at 0.
        warmUpBlocks = inLeft * inLeft + inRight * inRight > tiny
                     ? (std::int32_t) ((std::int32_t) (0.05f * sampleRate) / 8)
                     : 0;
    }

    // Detectors: two cascaded band-pass sections per band and channel.
    float power[4];
    for (int band = 0; band < 4; ++band)
    {
        float y[2];
        for (int side = 0; side < 2; ++side)
        {
            const int lane = band + 4 * side;
            const float x = side == 0 ? inLeft : inRight;
            const float first = detectorSection (x, detectorB0[lane], detectorA1[lane], detectorA2[lane],
                                                 detectorState[0][lane], detectorState[1][lane]);
            y[side] = detectorSection (first, detectorB0[lane], detectorA1[lane], detectorA2[lane],
                                       detectorState[2][lane], detectorState[3][lane]);
        }
        // Power is averaged over both channels, so one value drives the reduction of both sides.
        power[band] = 0.5f * (y[0] * y[0] + y[1] * y[1]);
    }

    for (int band = 0; band < 4; ++band)
    {
        const float p = power[band];
        // Rises with the attack coefficient when power exceeds the envelope and falls with the
        // release one otherwise; the slow envelope follows this envelope, not the raw power.
        bandEnvelope[band] += (p - bandEnvelope[band])
                            * (p > bandEnvelope[band] ? coefficients[envelopeAttack] : coefficients[envelopeRelease]);
        bandSlowEnvelope[band] += (bandEnvelope[band] - bandSlowEnvelope[band]) * coefficients[slowEnvelope];
        bandPower[band] += (p - bandPower[band]) * coefficients[bandPowerSmoothing];
    }

    broadbandPower += (0.5f * (inLeft * inLeft + inRight * inRight) - broadbandPower) * coefficients[broadbandSmoothing];

    // The block step runs on every eighth sample, and the next 8 samples ramp toward the targets
    // it sets.
    if (++sampleCounter >= 8)
    {
        sampleCounter = 0;
        updateGains();
    }

    // Look-ahead: the processed path reads the pair written lookAhead samples ago.
    delayLeft[delayIndex] = inLeft;
    delayRight[delayIndex] = inRight;
    // After the advance, delayIndex - 1 holds the pair just written, so readIndex is lookAhead
    // samples older: with lookAhead 24 the processed path uses the input of 24 samples ago.
    delayIndex = (delayIndex + 1) & 127;
    const int readIndex = (delayIndex - 1 - lookAhead) & 127;
    const float delayed[2] = { delayLeft[readIndex], delayRight[readIndex] };

    // The step is added before use, so starting from the old target that updateGains restores, the
    // eighth sample lands exactly on the new target.
    for (int k = 0; k < 3; ++k)
        gain[k] += gainStep[k];

    float out[2];
    for (int side = 0; side < 2; ++side)
    {
        const auto reduce = [this, side] (int k, float x)
        {
            auto& s1 = reductionState[0][k][side];
            auto& s2 = reductionState[1][k][side];
            const float y = reductionB0[k] * x + s1;
            s1 = reductionB1[k] * x - reductionA1[k] * y + s2;
            s2 = reductionB2[k] * x - reductionA2[k] * y;
            return y;
        };

        const float x = delayed[side];
        // Each band-pass stage removes (1 - gain) of its band: at the centre frequency the output
        // is gain times the input, and at gain 1 the signal passes unchanged.
        const float x1 = x + (gain[0] - 1.0f) * reduce (0, x);
        const float x2 = x1 + (gain[1] - 1.0f) * reduce (1, x1);
        // The third stage scales only what the low-pass removes, the content above 9 kHz, so
        // gain[2] acts like a high shelf.
        out[side] = x2 + (gain[2] - 1.0f) * (x2 - reduce (2, x2));
    }

    dryMix += dryMixStep;

    // At dryMix 0 the blend is skipped; otherwise the current input, weighted by dryMix, is mixed
    // with the processed output.
    if (dryMix > 0.0f)
    {
        left = dryMix * inLeft + (1.0f - dryMix) * out[0];
        right = dryMix * inRight + (1.0f - dryMix) * out[1];
    }
    else
    {
        left = out[0];
        right = out[1];
    }
}

void DeEsser::processBlock (float* left, float* right, int n) noexcept
{
    // A local copy keeps the state in registers across the loop.
    DeEsser local = *this;

    // isRunning is checked on the copy, so a switch-off inside processSample takes effect from the
    // next sample.
    for (int i = 0; i < n && local.isRunning(); ++i)
        local.processSample (left[i], right[i]);

    *this = local;
}

void DeEsser::updateGains() noexcept
{
    broadbandLongPower += (broadbandPower - broadbandLongPower) * coefficients[longPower];

    // How fast the low mids are rising: a broadband attack lifts them too and is reduced less.
    const float referenceRise = 0.3f * std::max (0.0f, decibels ((bandEnvelope[3] + tiny) / (bandSlowEnvelope[3] + tiny)));

    for (int j = 0; j < 3; ++j)
    {
        bandLongPower[j] += (bandPower[j] - bandLongPower[j]) * coefficients[longPower];

        float target = 0.0f;

        // No reduction is aimed for while a band is silent or during warm-up, so the current
        // reduction releases toward 0.
        if (bandEnvelope[j] > tiny && warmUpBlocks == 0)
        {
            // How far the band's share of the signal exceeds its usual share ...
            const float excess = decibels ((bandPower[j] + tiny) / (broadbandPower + tiny))
                               - decibels ((bandLongPower[j] + tiny) / (broadbandLongPower + tiny)) - 3.5f;
            // ... and how fast the band jumps beyond the low mids.
            const float rise = decibels ((bandEnvelope[j] + tiny) / (bandSlowEnvelope[j] + tiny)) - referenceRise - 2.5f;
            // The larger of excess and rise gives 3 dB of reduction per dB, limited to 0..24: a
            // band 10 dB above its usual share has an excess of 6.5 dB and a target of 19.5 dB.
            target = std::clamp (3.0f * std::max (excess, rise), 0.0f, 24.0f);
        }

        // The reduction grows with the 0.5 ms coefficient and recovers with the 60 ms one, both
        // applied per block.
        reductionDb[j] += (target - reductionDb[j])
                        * (target > reductionDb[j] ? coefficients[reductionAttack] : coefficients[reductionRelease]);
    }

    // When warm-up ends, the slow and long references jump to the current values, so comparisons
    // start from the signal that is playing rather than from zero.
    if (warmUpBlocks > 0 && --warmUpBlocks == 0)
    {
        for (int j = 0; j < 4; ++j)
            bandSlowEnvelope[j] = bandEnvelope[j];
        for (int j = 0; j < 3; ++j)
            bandLongPower[j] = bandPower[j];
        broadbandLongPower = broadbandPower;
    }

    smoothedAmount += (amountTarget - smoothedAmount) * coefficients[blockSmoothing];
    // Snapping within 1e-4 lets the amount reach exactly 0, which the switch-off test below needs.
    if (std::abs (amountTarget - smoothedAmount) < 1.0e-4f)
        smoothedAmount = amountTarget;

    bool allUnity = true;
    for (int k = 0; k < 3; ++k)
    {
        // gain restarts from the previous target, which drops any rounding error left by summing
        // eight steps.
        gain[k] = gainTarget[k];
        const float reduction = -smoothedAmount * reductionDb[k];
        // Reductions under 0.01 dB count as exact unity, which lets allUnity become true. Example:
        // 6 dB at amount 0.5 gives -3 dB, a gain of about 0.708.
        const float newTarget = reduction > -0.01f ? 1.0f : std::pow (10.0f, reduction / 20.0f);
        allUnity = allUnity && gainTarget[k] == 1.0f && newTarget == 1.0f;
        gainStep[k] = (newTarget - gainTarget[k]) / 8.0f;
        gainTarget[k] = newTarget;
    }

    const float start = dryMixBlockTarget;
    dryMix = start;
    // Dry is wanted only when both the target and the smoothed amount are 0 and every old and new
    // gain is 1; in any other case the mix fades toward fully processed.
    const float wanted = amountTarget <= 0.0f && smoothedAmount <= 0.0f && allUnity ? 1.0f : 0.0f;
    // The block target moves toward wanted by the 20 ms per-block coefficient and snaps once
    // within 0.001; dryMix then ramps per sample from the old block target to the new one.
    float next = start + (wanted - start) * coefficients[blockSmoothing];
    if (std::abs (next - wanted) < 0.001f)
        next = wanted;

    dryMixBlockTarget = next;
    dryMixStep = (next - start) / 8.0f;

    // It switches off only once this block's ramp starts at fully dry, so the output is already
    // the unprocessed input; a later positive target restarts it through the inactive branch of
    // processSample.
    if (wanted == 1.0f && start >= 1.0f)
        active = false;
}
