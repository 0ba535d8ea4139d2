/*
 * Fits the model dryGain·D + wetGain·R to the reverb clip's energy envelope Y in each masked
 * octave band, and measures how far the fitted model is from Y in dB. bandSums collects per-band
 * weighted cross products, fitLevels solves the least-squares equations for the gains in closed
 * form, and it then corrects the wet gains using the errors from residualStats. The distance
 * blends the RMS error with onsetError. summariseMatch measures a finished render using a single
 * gain, and fitThirdOctaveGains applies the same kind of fit to third-octave rows.
 */
#include "match/LevelFit.h"

#include "match/MatchSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int numBands = LevelFit::numBands;
// The lowest wet gain the fit allows, so that a band never goes fully silent in the model.
constexpr double smallestWetGain = 1.0e-12;
constexpr int biasPasses = 3;
// The cap on the correction made to one band in one pass.
constexpr double largestBiasDb = 20.0;

/** The level error of one frame, model m against target y and a floor: false when both sides
    are at or below the floor; otherwise the error in dB with either side raised to the floor. */
inline bool frameError (double y, double m, double floor, float& error) noexcept
{
    // A frame where target and model are both at or below the floor carries no level error that
    // could be trusted, so it is left out of every sum.
    if (floor >= std::max (y, m))
        return false;

    // The quieter side is raised to the floor, so a deep dip on one side cannot give an unbounded
    // error.
    error = energyDb (std::max (floor, m)) - energyDb (std::max (floor, y));
    return true;
}

/** frameError with the target's level in dB raised to the floor given (yDb, as setReverbLevels
    measures it): the same error, one logarithm fewer. */
inline bool frameError (double y, float yDb, double m, double floor, float& error) noexcept
{
    if (floor >= std::max (y, m))
        return false;

    error = energyDb (std::max (floor, m)) - yDb;
    return true;
}

/** The reverb clip's levels in dB of a band when the reference holds them for frameCount
    frames, else nothing (the fit then computes them as it goes). */
const float* reverbLevels (const EnvelopeReference& reference, int band, int frameCount) noexcept
{
    const auto& levels = reference.reverbDb[(size_t) band];
    // Stored levels are used only when they cover every frame asked for; otherwise the caller
    // computes the logarithm itself.
    return (std::int64_t) levels.size() >= frameCount ? levels.data() : nullptr;
}

/** The error of frame t of band b against the reverb clip, through its stored level when there is one. */
inline bool bandFrameError (const double* y, const float* yDb, int t, double m, double floor, float& error) noexcept
{
    return yDb != nullptr ? frameError (y[t], yDb[t], m, floor, error) : frameError (y[t], m, floor, error);
}

/** The weighted sums of one band over its first frameCount frames. */
struct BandSums
{
    double rr = 0.0, rd = 0.0, ry = 0.0, dd = 0.0, dy = 0.0;
};

BandSums bandSums (const EnvelopeReference& reference, const BandEnvelopes& render, int band, int frameCount)
{
    const auto& r = render.energy[(size_t) band];
    const auto& d = reference.dryEnvelopes.energy[(size_t) band];
    const auto& y = reference.reverbEnvelopes.energy[(size_t) band];
    const auto floor = reference.bandFloor[(size_t) band];
    BandSums sums;

    for (int t = 0; t < frameCount; ++t)
    {
        const auto yt = y[(size_t) t], rt = r[(size_t) t], dt = d[(size_t) t];
        // The weight 1 / (floor + y)^2 turns the squared energy error into roughly a relative
        // error. For example, with y = 1e-3 and a floor of 1e-6, the weight is about 1e6, so quiet
        // frames count as much as loud ones.
        const auto scale = floor + yt;

        if (! (scale > 0.0))
            continue;   // a silent band of a silent reverb clip: no weight

        const auto w = 1.0 / (scale * scale);
        sums.rr += w * rt * rt;
        sums.rd += w * rt * dt;
        sums.ry += w * rt * yt;
        sums.dd += w * dt * dt;
        sums.dy += w * dt * yt;
    }

    return sums;
}

int commonFrames (const EnvelopeReference& reference, const BandEnvelopes& render)
{
    // Negative frame counts are clamped to 0, which leaves every loop empty.
    return std::max (0, std::min ({ render.frameCount, reference.reverbEnvelopes.frameCount,
                                    reference.dryEnvelopes.frameCount }));
}
} // namespace

LevelFit fitLevels (const EnvelopeReference& reference, const BandEnvelopes& render, bool perBandWetGains)
{
    LevelFit fit;
    const auto frames = commonFrames (reference, render);

    std::array<BandSums, numBands> sums {};
    BandSums total;

    for (int b = 0; b < numBands; ++b)
    {
        // Unmasked bands keep zero sums and add nothing to the total.
        if (! reference.bandMask[(size_t) b])
            continue;

        const auto s = bandSums (reference, render, b, frames);
        sums[(size_t) b] = s;
        total.rr += s.rr;
        total.rd += s.rd;
        total.ry += s.ry;
        total.dd += s.dd;
        total.dy += s.dy;
    }

    // The dry gain, with the wet gains eliminated in closed form.
    double numerator = 0.0, denominator = 0.0;

    // Setting the derivatives of Σw(y − g·d − a·r)² to zero gives a = (ry − g·rd) / rr, and
    // substituting that gives g·(dd − rd²/rr) = dy − rd·ry/rr. Because the dry gain is shared, the
    // per-band numerators and denominators are added together.
    if (perBandWetGains)
    {
        for (int b = 0; b < numBands; ++b)
        {
            const auto& s = sums[(size_t) b];

            // A band whose render is silent under the weights (rr = 0) cannot fix a wet gain, so
            // it is left out of the dry gain.
            if (reference.bandMask[(size_t) b] && s.rr > 0.0)
            {
                numerator += s.dy - s.rd * s.ry / s.rr;
                denominator += s.dd - s.rd * s.rd / s.rr;
            }
        }
    }
    else if (total.rr > 0.0)
    {
        numerator = total.dy - total.rd * total.ry / total.rr;
        denominator = total.dd - total.rd * total.rd / total.rr;
    }

    // The denominator is never negative (Cauchy–Schwarz), and it is 0 when D and R are
    // proportional, so the two cannot be told apart; the dry gain is then 0. A negative solution
    // is clamped to 0.
    fit.dryGain = denominator > 0.0 ? std::max (numerator / denominator, 0.0) : 0.0;

    if (perBandWetGains)
    {
        for (int b = 0; b < numBands; ++b)
        {
            const auto& s = sums[(size_t) b];

            // With the dry gain fixed, this is the first normal equation solved for the band's wet
            // gain. Unmasked bands keep the wet gain 0 they started with.
            if (reference.bandMask[(size_t) b])
                fit.wetGain[(size_t) b] = s.rr > 0.0 ? std::max ((s.ry - s.rd * fit.dryGain) / s.rr, smallestWetGain)
                                                     : smallestWetGain;
        }
    }
    else
    {
        const auto shared = total.rr > 0.0 ? std::max ((total.ry - total.rd * fit.dryGain) / total.rr, smallestWetGain)
                                           : smallestWetGain;
        // The shared gain is also written into the unmasked bands, unlike the per-band case.
        fit.wetGain.fill (shared);
    }

    // Move the mean error in dB of every counted band toward 0.
    for (int pass = 0; pass < biasPasses; ++pass)
    {
        // Only the wet gains move, so the error in dB of wet·r + dry·d does not shift by exactly
        // the bias; the passes repeat the correction against the new errors.
        const auto stats = residualStats (reference, render, frames, fit);
        double sumAll = 0.0;
        std::int64_t countAll = 0;

        for (int b = 0; b < numBands; ++b)
        {
            sumAll += stats.sum[(size_t) b];
            countAll += stats.count[(size_t) b];
        }

        for (int b = 0; b < numBands; ++b)
        {
            if (! reference.bandMask[(size_t) b] || stats.count[(size_t) b] == 0)
                continue;

            // With a single shared gain, every band is moved by the pooled mean, so the bands stay
            // equal.
            auto bias = perBandWetGains ? stats.sum[(size_t) b] / (double) stats.count[(size_t) b]
                                        : sumAll / (double) std::max<std::int64_t> (1, countAll);
            bias = std::clamp (bias, -largestBiasDb, largestBiasDb);
            // A mean error of +3 dB multiplies the wet gain by 10^-0.3 ≈ 0.501.
            fit.wetGain[(size_t) b] *= std::pow (10.0, -bias / 10.0);
        }
    }

    const auto stats = residualStats (reference, render, frames, fit);
    double sumSquares = 0.0;
    std::int64_t counted = 0;

    for (int b = 0; b < numBands; ++b)
    {
        sumSquares += stats.sumSquares[(size_t) b];
        counted += stats.count[(size_t) b];
    }

    // With no counted frame, the error is reported as 0 dB, not NaN.
    fit.rmsDb = counted > 0 ? std::sqrt (sumSquares / (double) counted) : 0.0;
    fit.onsetErrorDb = onsetError (reference, render, fit.dryGain, fit.wetGain);

    // For example, an onset error of 4 dB and an RMS of 2 dB give √(0.3·16 + 0.7·4) = √7.6 ≈ 2.76
    // dB.
    if (! reference.onsetFrames.empty())
        fit.distance = std::sqrt (0.3 * fit.onsetErrorDb * fit.onsetErrorDb + 0.7 * fit.rmsDb * fit.rmsDb);
    else
        fit.distance = fit.rmsDb;

    return fit;
}

ResidualStats residualStats (const EnvelopeReference& reference, const BandEnvelopes& render, int frameCount,
                             const LevelFit& fit)
{
    ResidualStats stats;
    // A caller's count larger than the envelopes hold is cut back to what all three hold.
    frameCount = std::min (frameCount, commonFrames (reference, render));

    for (int b = 0; b < numBands; ++b)
    {
        if (! reference.bandMask[(size_t) b])
            continue;

        const auto& r = render.energy[(size_t) b];
        const auto& d = reference.dryEnvelopes.energy[(size_t) b];
        const auto* y = reference.reverbEnvelopes.energy[(size_t) b].data();
        const auto* yDb = reverbLevels (reference, b, frameCount);
        const auto floor = reference.bandFloor[(size_t) b];
        const auto wet = fit.wetGain[(size_t) b];
        double sumSquares = 0.0, sum = 0.0;
        std::int32_t count = 0;

        for (int t = 0; t < frameCount; ++t)
        {
            float e = 0.0f;

            // This model is the same one fitLevels solved for, evaluated frame by frame.
            if (bandFrameError (y, yDb, t, wet * r[(size_t) t] + fit.dryGain * d[(size_t) t], floor, e))
            {
                sumSquares += (double) e * (double) e;
                sum += (double) e;
                ++count;
            }
        }

        stats.sumSquares[(size_t) b] = sumSquares;
        stats.sum[(size_t) b] = sum;
        stats.count[(size_t) b] = count;
    }

    return stats;
}

double onsetError (const EnvelopeReference& reference, const BandEnvelopes& render, double dryGain,
                   const std::array<double, LevelFit::numBands>& wetGains)
{
    const auto frames = reference.onsetFrames.size();
    double weighted = 0.0, weights = 0.0;

    // The loop starts at band 3, so the three lowest octave bands never count toward the onset
    // error.
    for (int b = 3; b < numBands; ++b)
    {
        const auto& r = render.onsetEnergy[(size_t) b];
        const auto& d = reference.dryEnvelopes.onsetEnergy[(size_t) b];
        const auto& y = reference.reverbEnvelopes.onsetEnergy[(size_t) b];

        if (! reference.onsetMask[(size_t) b] || r.empty())
            continue;

        // Every onset list is bounded by the shortest of them, so a short render or weight list
        // cannot be read past its end.
        const auto count = std::min ({ frames, r.size(), d.size(), y.size(), reference.onsetWeights.size() });

        for (std::size_t k = 0; k < count; ++k)
        {
            float e = 0.0f;

            if (frameError (y[k], dryGain * d[k] + wetGains[(size_t) b] * r[k], reference.onsetFloor[(size_t) b], e))
            {
                // Each onset frame carries its own weight, the same one in every band.
                const auto w = reference.onsetWeights[k];
                weighted += w * (double) e * (double) e;
                weights += w;
            }
        }
    }

    return weights > 0.0 ? std::sqrt (weighted / weights) : 0.0;
}

std::int32_t summariseMatch (const EnvelopeReference& reference, const BandEnvelopes& render, double levelGain,
                             MatchResult& result)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // The model here is x·R alone, so the dry envelopes do not bound the frames.
    const auto frames = std::max (0, std::min (render.frameCount, reference.reverbEnvelopes.frameCount));
    auto x = levelGain;
    std::int64_t counted = 0;

    // The first three passes move x so the mean error approaches 0; the fourth pass only measures,
    // so the reported figures belong to the final x.
    for (int pass = 0; pass < 4; ++pass)
    {
        counted = 0;
        double total = 0.0, totalSquares = 0.0;

        for (int b = 0; b < numBands; ++b)
        {
            // Reset in every pass, so a band that counts no frame in the last pass reads NaN, not
            // an earlier value.
            result.bandRmsDb[(size_t) b] = nan;
            result.bandMeanDb[(size_t) b] = nan;

            if (! reference.bandMask[(size_t) b] || frames <= 0)
                continue;

            const auto& r = render.energy[(size_t) b];
            const auto* y = reference.reverbEnvelopes.energy[(size_t) b].data();
            const auto* yDb = reverbLevels (reference, b, frames);
            const auto floor = reference.bandFloor[(size_t) b];
            double sumSquares = 0.0, sum = 0.0;
            std::int32_t count = 0;

            for (int t = 0; t < frames; ++t)
            {
                float e = 0.0f;

                if (bandFrameError (y, yDb, t, x * r[(size_t) t], floor, e))
                {
                    sumSquares += (double) e * (double) e;
                    sum += (double) e;
                    ++count;
                }
            }

            if (count == 0)
                continue;

            result.bandRmsDb[(size_t) b] = (float) std::sqrt (sumSquares / (double) count);
            result.bandMeanDb[(size_t) b] = (float) (sum / (double) count);
            counted += count;
            total += sum;
            totalSquares += sumSquares;
        }

        result.differenceDb = counted > 0 ? (float) std::sqrt (totalSquares / (double) counted) : 0.0f;

        // For example, a mean error of +1.5 dB scales x by 10^-0.15 ≈ 0.708.
        if (pass < 3 && counted > 0)
            x *= std::pow (10.0, -(total / (double) counted) / 10.0);
    }

    result.levelOffsetDb = energyDb (x);

    if (reference.onsetFrames.empty())
    {
        result.onsetErrorDb = nan;
    }
    else
    {
        std::array<double, numBands> gains {};
        gains.fill (x);
        // A dry gain of 0 and x in every band match the model the passes measured.
        result.onsetErrorDb = (float) onsetError (reference, render, 0.0, gains);
    }

    // The count comes from the last, measuring pass.
    return (std::int32_t) counted;
}

MatchReference::ThirdValues fitThirdOctaveGains (const MatchReference& reference, const ThirdOctaveRows& renderRows,
                                                 double dryGain)
{
    MatchReference::ThirdValues gains {};
    // Only the rows that all three tables share take part.
    const auto rows = std::min ({ reference.reverbThirds.size(), reference.dryThirds.size(), renderRows.size() });

    for (int i = 0; i < MatchReference::numThirdBands; ++i)
    {
        const auto a = reference.thirdFloor[(size_t) i];
        double numerator = 0.0, denominator = 0.0;

        for (std::size_t t = 0; t < rows; ++t)
        {
            const auto r = renderRows[t][(size_t) i];
            const auto y = reference.reverbThirds[t][(size_t) i];
            const auto d = reference.dryThirds[t][(size_t) i];
            const auto scale = a + y;

            if (! (scale > 0.0))
                continue;   // a band the reverb clip never reaches: no weight

            // The weight includes r, so numerator / denominator is Σ r(y − g·d)/s² over Σ r²/s²:
            // the weighted least-squares gain of the render against the reverb less its dry share.
            const auto w = r / (scale * scale);
            numerator += (y - dryGain * d) * w;
            denominator += w * r;
        }

        // A gain below 1e-6 is raised to it, which keeps the dB value finite; a band without
        // weight gets gain 1, which is 0 dB.
        const auto gain = denominator > 0.0 ? std::max (numerator / denominator, 1.0e-6) : 1.0;
        gains[(size_t) i] = (double) energyDb (gain);
    }

    return gains;
}
