/*
 * Turns the smoothed settings (currentSettings) and the block's targets (targetSettings) into the
 * values the signal path reads. updateCoefficients is the entry: it works out the density values,
 * then runs the decay, modulation, cut and bass-mono, EQ and mix stages in that order, handing the
 * decay gain sum from updateDecayFilters to updateMixAndLevel. Each coefficient group is designed
 * again only when its DesignKey or BitKey reports changed inputs, and forgetDesigns clears every
 * key so the next refresh designs everything. While snapPending is set, updateDelayLengths puts
 * every running value straight onto its target and clears the flag. prepareFixedFilters and
 * prepareVintageFilter set the constants that depend only on the sample rate.
 */
#include "engine/ReverbEngine.h"

#include <algorithm>
#include <cmath>

// How the smoothed settings become what the signal path reads: delay sets, decay gains and
// damping, cut, EQ and bass-mono filters, gains and the early-reflection set.

namespace
{
    constexpr float pi = 3.14159265358979f;
}

void ReverbEngine::updateCoefficients() noexcept
{
    const auto& c = currentSettings;
    const auto& t = targetSettings;
    const auto fs = (float) sampleRate;

    // The early pair is modelled again only when kind, chorus or earlyGain change, compared as bit
    // patterns.
    if (earlyChorusKey.changed ({ bitsOf (c.kind), bitsOf (c.chorus), bitsOf (c.earlyGain) }))
        earlyChorus = modelEarlyChorus (c);

    // Size is read from the target record, not the smoothed one: its scale moves through the size
    // crossfade rather than the 50 ms smoother.
    if (sizeScaleKey.changed ({ bitsOf (t.size) }))
        sizeScaleTarget = sizePositionToScale (t.size);

    const auto pair = earlyChorus;

    // Density: diffusion, the lines' short all-pass and the mixing angles.
    const float d = std::clamp (c.density, 0.0f, 1.0f);
    // Worked values: density 1 gives q = 0.62, diffuserGain 0.484, lateCrossMix 0.238 and an angle
    // of 0.350 rad; density 0 gives 0.1, 0 and 0.0785 rad. With d in 0..1 the upper clamps of 0.78
    // and 0.7 are not reached.
    const float q = 0.62f * d;
    diffuserGain = std::clamp (0.62f * q + 0.1f, 0.0f, 0.78f);
    lateCrossMix = std::clamp (0.62f * q * q, 0.0f, 0.7f);
    lateAngleTarget = (0.9f * q * q + 0.1f) * pi / 4.0f;

    // Until updateDelayLengths runs, lateAngle still holds the old value, so a snap designs the
    // rotation from the target.
    const float theta = snapPending ? lateAngleTarget : lateAngle;

    if (rotationDesign.changed ({ theta }))
    {
        // phi is 0 when theta is pi/4, giving cos 1 and sin 0; at theta 0.0785 it is -0.353 rad.
        const float phi = (pi / 4.0f - theta) * -0.5f;
        lateRotationCos = std::cos (phi);
        lateRotationSin = std::sin (phi);
    }

    if (lineAllpassDesign.changed ({ fs }))
    {
        // A first-order all-pass coefficient for 150 Hz, redesigned only when the rate changes. At
        // 48 kHz, v is about 0.00982, the coefficient about -0.9806 and lineAllpassDelay about
        // 101.8, which updateDecayFilters counts as extra loop length for the low band.
        const float v = std::tan (150.0f * pi / fs);
        lineAllpassCoefficient = (v - 1.0f) / (v + 1.0f);
        lineAllpassDelay = (1.0f - lineAllpassCoefficient) / (1.0f + lineAllpassCoefficient);
    }

    // The order matters: updateDecayFilters reads snapPending before updateDelayLengths below
    // clears it, and its gain sum feeds the wet level.
    const float sum = updateDecayFilters();
    updateModulation (pair);
    updateBassMono();
    updateOutputFilters();
    updateMixAndLevel (pair, sum);
    deEsser.amountTarget = std::clamp (c.tame, 0.0f, 1.0f);

    // Pre-delay is rounded to whole samples and limited to 0..2000 ms; attack stays fractional and
    // is limited to 1500 ms. At 48 samples per ms, 10 ms gives 480 samples.
    const float preDelay = std::round (std::max (0.0f, samplesPerMs * std::clamp (c.predelayMs, 0.0f, 2000.0f)));
    const float attack = samplesPerMs * std::clamp (1000.0f * c.attackSeconds, 0.0f, 1500.0f);

    // Outside a snap, only the targets are stored, and the pre-delay and attack glides elsewhere
    // move toward them.
    if (snapPending)
        updateDelayLengths (preDelay, attack);

    attackTarget = attack;
    preDelayTarget = preDelay;
}

// Designs the sixteen lines' loop gains and their low and high damping for the current decay, and
// returns the sum of the unfrozen loop gains. A repeat with unchanged inputs returns the cached
// sum.
float ReverbEngine::updateDecayFilters() noexcept
{
    const auto& c = currentSettings;
    const auto fs = (float) sampleRate;
    const float decay = std::clamp (c.decay, 0.1f, 60.0f) * 1.09f;

    float s;

    // During a size crossfade the size scale blends from old to new by w squared, with w =
    // sin(smoothstep(sizeFade) * pi/2). At sizeFade 0.5 the smoothstep is 0.5, w is 0.707 and s
    // lies halfway.
    if (snapPending)
    {
        s = sizeScaleTarget;
    }
    else
    {
        if (sizeFadeShapeKey.changed ({ bitsOf (sizeFade) }))
            sizeFadeShape = std::sin ((3.0f - 2.0f * sizeFade) * sizeFade * sizeFade * pi / 2.0f);

        const float w = sizeFadeShape;
        s = sizeScaleOld + (sizeScale - sizeScaleOld) * w * w;
    }

    const float fh = std::clamp (c.highCrossover, 1000.0f, 20000.0f);
    // The low crossover is capped at half the high one before its own clamp, so a high crossover
    // of 1000 Hz keeps the low one at or below 500 Hz.
    const float fl = std::clamp (std::min (c.lowCrossover, 0.5f * fh), 100.0f, 2000.0f);
    const float lows = std::clamp (c.lows, 0.25f, 3.0f);
    const float f = freezeFade;

    if (! decayDesign.changed ({ decay, s, fh, fl, lows, c.highs, f, lineAllpassDelay }))
        return decayDesignSum;

    const float shortScale = effectiveSize (s);

    const float lowDecay = std::max (decay * lows, 0.01f);
    const float allpassLoss = std::pow (10.0f, -3.0f * lineAllpassDelay / (lowDecay * fs));

    float sum = 0.0f;
    BiquadFilter design;

    for (int k = 0; k < 16; ++k)
    {
        // Each line's loop length is its short-line time scaled by effectiveSize plus its
        // long-line time scaled by s.
        const float length = (shortScale * lateShortTimesMs[k] + s * lateLineTimesMs[k]) * samplesPerMs;
        const float e = -3.0f * length / fs;
        // This gives a 60 dB fall over the decay time. A 2400-sample loop at 48 kHz with a decay
        // of 2 s (2.18 after the factor) gives e = -0.15 and g = 0.854.
        const float g = std::pow (10.0f, e / decay);

        // Freeze drives every line toward a loop gain of 0.99999, not 1. The damping filters
        // blend the loop gain of their band the same way (see frozenBandGain).
        lineGain[k] = (frozenLineGain - g) * f + g;
        // The sum takes the unfrozen gain, so freezing does not change the wet level worked out
        // from it.
        sum += g;

        // r is the low band's gain over the broadband gain for the longer low decay, and it is 1
        // when lows is 1. allpassLoss adds the low band's loss over the all-pass's extra
        // lineAllpassDelay samples.
        const float r = std::pow (10.0f, (1.0f / lowDecay - 1.0f / decay) * e);
        designShelfFilter (design, true, fl, frozenBandGain (g, r * allpassLoss, f), fs);
        lowDamping.setLine (k, design);

        designHighDamping (design, fh, c.highs, length, decay, fs, f);
        highDamping.setLine (k, design);
    }

    // The calm banks take the same coefficients as the main banks, so they decay alike.
    calmLowDamping.copyCoefficientsFrom (lowDamping);
    calmHighDamping.copyCoefficientsFrom (highDamping);
    decayDesignSum = sum;
    return sum;
}

// Besides bass mono, designs the low and high cut filters, since both depend only on their
// frequencies.
void ReverbEngine::updateBassMono() noexcept
{
    const auto& c = currentSettings;
    const auto fs = (float) sampleRate;
    // The high cut is kept at or above the low cut, so the pass band never inverts.
    const float highCut = std::max (c.highCutHz, c.lowCutHz);

    // Only frequencies key this design; the on amounts and steepness are taken per sub-block into
    // OutputSwitches.
    if (cutDesign.changed ({ c.lowCutHz, highCut }))
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            svfCoefficients (lowCutSecondOrder[ch], c.lowCutHz, fs);
            svfCoefficients (lowCutFourthOrder[ch][0], c.lowCutHz, fs);
            svfCoefficients (lowCutFourthOrder[ch][1], c.lowCutHz, fs);

            svfCoefficients (highCutSecondOrder[ch], highCut, fs);
            svfCoefficients (highCutFourthOrder[ch][0], highCut, fs);
            svfCoefficients (highCutFourthOrder[ch][1], highCut, fs);
        }
    }

    // A setting of 0 turns bass mono off and leaves its filters and key as they were. The filters
    // sit at twice the clamped setting, so 120 Hz designs them at 240 Hz.
    if (c.bassMonoHz > 0.0f && bassMonoDesign.changed ({ c.bassMonoHz }))
    {
        const float f = 2.0f * std::clamp (c.bassMonoHz, 60.0f, 300.0f);
        svfCoefficients (bassMonoMidAllpass, f, fs);
        svfCoefficients (bassMonoSideHighPass[0], f, fs);
        svfCoefficients (bassMonoSideHighPass[1], f, fs);
    }
}

void ReverbEngine::updateOutputFilters() noexcept
{
    const auto& c = currentSettings;
    const auto& t = targetSettings;
    const auto fs = (float) sampleRate;
    // A band stays enabled while either its current or its target gain exceeds 0.01 dB in
    // magnitude, so it keeps running while it glides to or from 0.
    const auto on = [] (float current, float target) { return std::abs (current) > 0.01f || std::abs (target) > 0.01f; };
    // Gains are limited to ±12 dB and turned into amplitude, so 6 dB becomes 1.995.
    const auto amplitude = [] (float db) { return std::pow (10.0f, std::clamp (db, -12.0f, 12.0f) / 20.0f); };
    const auto frequency = [] (float hz) { return std::clamp (hz, 20.0f, 20000.0f); };

    eqSectionEnabled[0] = on (c.eqLowGain, t.eqLowGain);
    eqSectionEnabled[1] = on (c.eqMidGain, t.eqMidGain);
    eqSectionEnabled[2] = on (c.eqHighGain, t.eqHighGain);
    eqSectionEnabled[3] = on (c.eqTilt, t.eqTilt);

    const auto designPair = [this, fs] (int first, SvfSectionType type, float f, float gain, float q)
    {
        designSvfSection (eqSections[first], type, f, gain, q, fs);
        designSvfSection (eqSections[first + 1], type, f, gain, q, fs);
    };

    // A band designed again starts a new glide; one whose settings did not change is left alone.
    if (eqLowDesign.changed ({ c.eqLowFreq, c.eqLowGain }))
        designPair (0, SvfSectionType::lowShelf, frequency (c.eqLowFreq), amplitude (c.eqLowGain), 0.7f);

    if (eqMidDesign.changed ({ c.eqMidFreq, c.eqMidGain, c.eqMidQ }))
        designPair (2, SvfSectionType::bell, frequency (c.eqMidFreq), amplitude (c.eqMidGain), std::clamp (c.eqMidQ, 0.3f, 4.0f));

    if (eqHighDesign.changed ({ c.eqHighFreq, c.eqHighGain }))
        designPair (4, SvfSectionType::highShelf, frequency (c.eqHighFreq), amplitude (c.eqHighGain), 0.7f);

    // Tilt: left sections 6 and 7, right sections 8 and 9.
    if (eqTiltDesign.changed ({ c.eqTilt }))
    {
        for (int first : { 6, 8 })
        {
            // The tilt is split in half around the two shelves: a tilt of 4 gives -2 dB below 400
            // Hz and +2 dB above 2500 Hz. Both channels get the same design.
            designSvfSection (eqSections[first], SvfSectionType::lowShelf, 400.0f, amplitude (-0.5f * c.eqTilt), 0.7f, fs);
            designSvfSection (eqSections[first + 1], SvfSectionType::highShelf, 2500.0f, amplitude (0.5f * c.eqTilt), 0.7f, fs);
        }
    }
}

// Works out the dry and wet gain targets and the other level and switch targets. The level
// normalisation is computed again only when a target that feeds it differs from the record it was
// last computed for.
void ReverbEngine::updateMixAndLevel (ChorusEarly pair, float lineGainSum) noexcept
{
    const auto& c = currentSettings;
    const auto& t = targetSettings;
    const auto& n = normalisedSettings;

    // Mix, width, freeze, distance and the other settings are left out, so changing them keeps the
    // stored normalisation.
    const bool changed = t.decay != n.decay || t.size != n.size || t.highs != n.highs || t.lows != n.lows
                      || t.highCrossover != n.highCrossover || t.lowCrossover != n.lowCrossover
                      || t.lowCutHz != n.lowCutHz || t.lowCutSteep != n.lowCutSteep
                      || t.highCutHz != n.highCutHz || t.highCutSteep != n.highCutSteep
                      || t.highCutVintage != n.highCutVintage || t.lowCutOn != n.lowCutOn || t.highCutOn != n.highCutOn
                      || t.eqLowFreq != n.eqLowFreq || t.eqLowGain != n.eqLowGain
                      || t.eqMidFreq != n.eqMidFreq || t.eqMidGain != n.eqMidGain || t.eqMidQ != n.eqMidQ
                      || t.eqHighFreq != n.eqHighFreq || t.eqHighGain != n.eqHighGain || t.eqTilt != n.eqTilt;

    if (! levelNormalisationValid || changed)
    {
        normalisedSettings = t;
        levelNormalisation = computeLevelNormalisation (t, (float) sampleRate);
        levelNormalisationValid = true;
    }

    if (mixDesign.changed ({ c.mix, lineGainSum, levelNormalisation }))
    {
        const float meanGain = lineGainSum / 16.0f;
        // tail = (1 - mean^2)^0.25, floored at 0.1. A mean gain of 0.854 gives 0.722, so longer
        // decays get a smaller wet gain.
        const float tail = std::pow (std::max (1.0f - meanGain * meanGain, 0.0001f), 0.25f);
        // An equal-power law: mix 0.5 gives m = pi/4 and a dry gain of 0.707, while the wet gain
        // is 0.707 * 2.18 * tail * normalisation.
        const float m = std::clamp (c.mix, 0.0f, 1.0f) * pi / 2.0f;
        dryGainTarget = std::cos (m);
        wetGainTarget = std::sin (m) * 2.18f * tail * levelNormalisation;
    }

    // Freeze closes the network's input, and the lines keep circulating at their frozen loop gain.
    wetInputGainTarget = c.freeze ? 0.0f : 1.0f;
    widthGainTarget = std::clamp (c.width, 0.0f, 1.0f);
    bassMonoAmountTarget = t.bassMonoHz > 0.0f ? 1.0f : 0.0f;
    // Vintage only engages when the targets have both the vintage and the high-cut flags above
    // 0.5.
    vintageAmountTarget = (t.highCutVintage > 0.5f && t.highCutOn > 0.5f) ? 1.0f : 0.0f;
    earlyLevelTarget = 0.25f * pair.earlyAmount;
}

// Puts every gliding value onto its target at once and ends the size, pre-delay, attack and
// early-profile crossfades by making old equal new. It is only called while snapPending is set,
// and it clears the flag.
void ReverbEngine::updateDelayLengths (float preDelaySamples, float attackSamples) noexcept
{
    sizeScale = sizeScaleOld = sizeScaleTarget;
    sizeFade = 1.0f;

    computeDiffuserLengths (sizeScale, diffuserLengthsLeft, diffuserLengthsRight);
    std::copy (diffuserLengthsLeft, diffuserLengthsLeft + 4, diffuserLengthsOldLeft);
    std::copy (diffuserLengthsRight, diffuserLengthsRight + 4, diffuserLengthsOldRight);

    wetInputGain = wetInputGainTarget;
    dryGain = dryGainTarget;
    wetGain = wetGainTarget;
    widthGain = widthGainTarget;
    vintageAmount = vintageAmountTarget;
    bassMonoAmount = bassMonoAmountTarget;

    preDelayCurrent = preDelayOld = preDelaySamples;
    preDelayFade = 1.0f;

    buildAttackTaps (attackTaps, attackSamples);
    attackFade = 1.0f;

    lateAngle = lateAngleTarget;

    std::copy (chorusDepthTarget, chorusDepthTarget + 16, chorusDepth);
    std::copy (shortDepthTarget, shortDepthTarget + 16, shortDepth);
    std::copy (longSlowDepthTarget, longSlowDepthTarget + 16, longSlowDepth);
    std::copy (longFastDepthTarget, longFastDepthTarget + 16, longFastDepth);
    fastDepth = fastDepthTarget;
    rotationDepth = rotationDepthTarget;
    std::copy (chorusRates, chorusRates + 16, modulators[0].rate);
    std::copy (slowRates, slowRates + 16, modulators[1].rate);
    std::copy (fastRates, fastRates + 16, modulators[2].rate);
    std::copy (rotationRates, rotationRates + 16, modulators[3].rate);

    earlyLevel = earlyLevelTarget;
    directness = directnessFor (attackTaps.attackSamples);

    const auto& c = currentSettings;
    softStartActive = c.softStart > 0.0f;
    softStartMix = softStartActive ? 1.0f : 0.0f;
    softStartAmount = c.softStart;
    softStartSamples = 1 << 30;
    // The -1 values make the soft start's taps, air coefficients and low-pass amount be worked out
    // again on their next use.
    softStartTapAmount = softStartAirAmount = softStartLowpassAmount = -1.0f;

    deEsser.reset();

    const float distance = targetSettings.distance;

    // The early set is rebuilt only for a new distance, and its filters are glided to the end at
    // once (p = 1). Resetting tapSize forces the tap lines to be laid out again.
    if (distance != earlyDistance || std::isnan (distance) || std::isnan (earlyDistance))
    {
        buildEarlySet (distance);
        glideEarlyFilters (1.0f);
        tapSize = tapSizeOld = -1.0f;
    }

    earlyDistanceOld = earlyDistance;
    earlyProfileOld = earlyProfile;
    snapPending = false;
    earlyTapLineGainOld = earlyTapLineGain;
}

//==============================================================================
void ReverbEngine::computeDiffuserLengths (float size, float* left, float* right) const noexcept
{
    // x is 0.9 at size 0.86 and grows by the power 1.43. Each length is at least one sample.
    const float x = std::pow (size / 0.86f, 1.43f) * 0.9f;

    for (int k = 0; k < 4; ++k)
    {
        left[k] = std::max (1.0f, x * diffuserTimesLeftMs[k] * samplesPerMs);
        right[k] = std::max (1.0f, x * diffuserTimesRightMs[k] * samplesPerMs);
    }
}

void ReverbEngine::computeLineLengths (float size, std::int32_t (&out)[3][16]) const noexcept
{
    const auto& rows = lineRatioTable();

    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 16; ++k)
            out[t][k] = (std::int32_t) std::lround (rows[(size_t) k].ratio[t] * lateLineTimesMs[k] * size * samplesPerMs + 3.0f);
}

void ReverbEngine::buildAttackTaps (AttackTapSet& set, float attackSamples) const noexcept
{
    const auto& table = attackTapTable();
    set.attackSamples = attackSamples;

    for (int k = 0; k < 16; ++k)
    {
        for (int j = 0; j < 8; ++j)
        {
            // Each position is offset by one sample and split into a whole index and a fraction: u
            // = 123.4 gives index 123 and fraction 0.4.
            const float u = attackSamples * table.position[k][j] + 1.0f;
            const float whole = std::floor (u);
            set.tapIndex[k][j] = (std::int32_t) whole;
            set.tapFraction[k][j] = u - whole;
        }
    }
}

float ReverbEngine::directnessFor (float attackSamples) const noexcept
{
    // The value is 1 with no attack and falls linearly to 0 at 40 ms of attack, so 20 ms gives
    // 0.5.
    return 1.0f - std::min (attackSamples / (40.0f * samplesPerMs), 1.0f);
}

void ReverbEngine::computeEarlyTaps (float size, float distance, const float (&tapTimes)[2][20],
                                     std::int32_t (&outIndex)[2][20], float (&outFraction)[2][20], float spreadFactor) const noexcept
{
    // Size 0.15 maps to 0 and 2.0 (0.15 * 13.333) to 1 on a log scale; smaller sizes give 0 and
    // larger ones exceed 1.
    const float sizePosition = std::log (std::max (size, 0.15f) / 0.15f) / std::log (13.333333f);
    const float scale = erSpread (sizePosition, distance) * samplesPerMs * spreadFactor;

    for (int side = 0; side < 2; ++side)
    {
        for (int j = 0; j < 20; ++j)
        {
            const float u = scale * tapTimes[side][j] + 1.0f;
            const float whole = std::floor (u);
            outIndex[side][j] = (std::int32_t) whole;
            outFraction[side][j] = u - whole;
        }
    }
}

// Starts a profile fade: the current air frequencies become the fade's starting point before the
// new distance's profile is stored.
void ReverbEngine::buildEarlySet (float distance) noexcept
{
    std::copy (airFrequencies, airFrequencies + 4, airFrequenciesOld);
    airLowFrequencyOld = airLowFrequency;
    earlyDistance = distance;
    earlyProfile = earlyProfileFor (distance);
    earlyTapLineGain = distanceProfile (distance).tapLineGain;
    earlyProfileFading = true;
    softStartTapAmount = -1.0f;
}

void ReverbEngine::glideEarlyFilters (float p) noexcept
{
    const auto fs = (float) sampleRate;
    const auto profile = distanceProfile (earlyDistance);
    // This is the one-pole coefficient 1 - exp(-2 pi f / fs), with f capped at 0.45 fs so it stays
    // below Nyquist, for example 14.4 kHz at 32 kHz.
    const auto onePole = [fs] (float hz) { return 1.0f - std::exp (-2.0f * pi * std::min (hz, 0.45f * fs) / fs); };
    const bool finished = p >= 1.0f;

    for (int k = 0; k < 4; ++k)
    {
        const float from = airFrequenciesOld[k];
        const float to = profile.airFrequencies[k];
        // The glide is geometric: halfway from 16000 Hz to 4000 Hz gives 8000 Hz.
        airFrequencies[k] = finished ? to : from * std::pow (to / from, p);
        earlyAirCoefficients[k] = onePole (airFrequencies[k]);
    }

    airLowFrequency = finished ? profile.airLowFrequency
                               : airLowFrequencyOld * std::pow (profile.airLowFrequency / airLowFrequencyOld, p);
    airLowCoefficientBase = onePole (airLowFrequency);

    // While the soft start is active it owns airLowCoefficient, so only the base is updated here.
    if (! softStartActive)
        airLowCoefficient = airLowCoefficientBase;

    softStartAirAmount = softStartLowpassAmount = -1.0f;

    if (finished)
        earlyProfileFading = false;
}

void ReverbEngine::forgetDesigns() noexcept
{
    lineAllpassDesign.forget();
    rotationDesign.forget();
    decayDesign.forget();
    modulationDesign.forget();
    cutDesign.forget();
    bassMonoDesign.forget();
    eqLowDesign.forget();
    eqMidDesign.forget();
    eqHighDesign.forget();
    eqTiltDesign.forget();
    mixDesign.forget();
    duckingDesign.forget();
    smoothingStep.forget();
    sizeScaleKey.forget();
    earlyChorusKey.forget();
    sizeFadeShapeKey.forget();
}

//==============================================================================
void ReverbEngine::prepareFixedFilters() noexcept
{
    const auto fs = (float) sampleRate;

    for (int ch = 0; ch < 2; ++ch)
    {
        // The fourth-order cuts use two stages with k = 2cos(pi/8) and 2cos(3pi/8).
        lowCutFourthOrder[ch][0].k = highCutFourthOrder[ch][0].k = 1.8477590f;
        lowCutFourthOrder[ch][1].k = highCutFourthOrder[ch][1].k = 0.76536686f;
    }

    for (int i = 0; i < 4; ++i)
    {
        calmCrossoverLow[i].k = calmCrossoverHigh[i].k = 1.41421356f;
        svfCoefficients (calmCrossoverLow[i], 2000.0f, fs);
        svfCoefficients (calmCrossoverHigh[i], 2000.0f, fs);
    }

    earlyAllpassRight.k = 2.0f;
    svfCoefficients (earlyAllpassRight, 2000.0f, fs);

    // 10^-0.1 is about 0.794, or -2 dB, at 3000 Hz on both channels.
    designShelfFilter (lateShelfLeft, false, 3000.0f, std::pow (10.0f, -0.1f), fs);
    designShelfFilter (lateShelfRight, false, 3000.0f, std::pow (10.0f, -0.1f), fs);

    static constexpr float airHz[4] = { 16000.0f, 9000.0f, 8000.0f, 7000.0f };

    // These are the same one-pole coefficients glideEarlyFilters computes, here for the default
    // air frequencies.
    for (int k = 0; k < 4; ++k)
        earlyAirCoefficients[k] = 1.0f - std::exp (-2.0f * pi * std::min (airHz[k], 0.45f * fs) / fs);
}

void ReverbEngine::prepareVintageFilter() noexcept
{
    constexpr double piDouble = 3.14159265358979323846;
    // The corner is capped at 0.45 of the rate so the tangent stays finite, and kk prewarps it so
    // fc maps to the prototype's 1 rad/s.
    const double fc = std::min (0.45 * sampleRate, vintageCornerHz);
    const double kk = 1.0 / std::tan (piDouble * fc / sampleRate);
    const double k2 = kk * kk;

    for (int i = 0; i < 4; ++i)
    {
        const auto& s = vintageSections[i];
        // Each section is the bilinear transform of gk (s^2 + z) / (s^2 + p1 s + p0), and every
        // coefficient is divided by d so that a0 is 1.
        const double d = k2 + s.p1 * kk + s.p0;

        for (auto* filter : { &vintageLeft[i], &vintageRight[i] })
        {
            filter->b0 = filter->b2 = (float) (s.gk * (k2 + s.z) / d);
            filter->b1 = (float) (2.0 * s.gk * (s.z - k2) / d);
            filter->a1 = (float) (2.0 * (s.p0 - k2) / d);
            filter->a2 = (float) ((k2 - s.p1 * kk + s.p0) / d);
        }
    }
}
