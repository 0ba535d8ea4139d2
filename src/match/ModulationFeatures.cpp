/*
 * Measures the fine spectral structure of a reverb clip's tail and scores a render against it. For
 * each window length that fits, every half-overlapped frame of both clips is summarised per
 * third-octave band, and the cells where the reverb is loud while the dry clip has fallen far
 * below its own peak are marked active. Features are the reverb's mean peak-to-floor ratio over
 * those cells in each third of the active frames and, for the first window kept, the mean
 * correlation of spectra a few frames apart; a render is analysed only at the frames these use.
 */
#include "match/ModulationFeatures.h"

#include "match/ParallelFor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Window lengths in seconds, rounded to a power-of-two FFT size. At 48 kHz, 0.17 s is 8160 samples
// (log2 12.99), so 8192 points; 0.68 s gives 32768.
constexpr double windowLengths[] = { 0.17, 0.68 };
// Frame distances for line features. Frames hop half a window, so a lag of 2 puts the two frames
// one whole window apart.
constexpr std::int32_t lineLags[] = { 2, 6, 12, 24 };
constexpr std::int32_t minimumBandBins = 12;

float decibels (double power) noexcept
{
    return (float) (10.0 * std::log10 (std::max (power, 1.0e-30)));
}

// The mean of the top tenth of a band's powers (at least one) over the mean of its lower half, in
// dB. With 12 bins, t is 1 and h is 6: the largest power against the mean of the six smallest. The
// vector comes back reordered.
float peakToFloor (std::vector<float>& powers) noexcept
{
    const auto n = (std::ptrdiff_t) powers.size();
    const auto t = std::max<std::ptrdiff_t> (n / 10, 1);
    const auto h = n / 2;

    // The t largest to the front, then the h smallest to the back: partial orders only.
    std::nth_element (powers.begin(), powers.begin() + (t - 1), powers.end(), std::greater<float>());
    double top = 0.0;

    for (std::ptrdiff_t i = 0; i < t; ++i)
        top += powers[(size_t) i];

    std::nth_element (powers.begin(), powers.begin() + (n - h), powers.end(), std::greater<float>());
    double bottom = 0.0;

    for (auto i = n - h; i < n; ++i)
        bottom += powers[(size_t) i];

    top /= (double) t;
    bottom /= (double) std::max<std::ptrdiff_t> (h, 1);

    const auto topLog = (float) std::log10 (std::max (top, 1.0e-30));
    const auto bottomLog = (float) std::log10 (std::max (bottom, 1.0e-30));
    return 10.0f * topLog - 10.0f * bottomLog;
}

// positions must not be empty; addPeakinessFeatures passes at least two. Each position indexes
// stats directly, which for stats covering every frame is the frame number.
double meanPeakToFloor (const SpectralFrameStats& stats, const std::vector<std::int32_t>& positions, std::int32_t band)
{
    double sum = 0.0;

    for (auto position : positions)
        sum += stats[(size_t) position][(size_t) band].peakToFloorDb;

    return sum / (double) positions.size();
}

// Counts whole windows at a hop of half a window. With 8192 points and 48000 samples: (48000 -
// 8192) / 4096 + 1 = 10, the last ending at 45056. A clip no longer than one window gives none.
std::int32_t frameCountFor (const SpectralWindow& window, std::size_t length)
{
    const auto n = (std::size_t) window.fftSize;

    if (n == 0 || length <= n)
        return 0;

    return (std::int32_t) ((length - n) / (n / 2) + 1);
}

/** Where each frame of the list stands in it (the list being ascending). */
std::int32_t positionOf (const std::vector<std::int32_t>& sortedFrames, std::int32_t frame)
{
    // The frame must be in the list, as collectNeededFrames makes it. The result is then its index
    // in stats analysed at those frames only.
    const auto it = std::lower_bound (sortedFrames.begin(), sortedFrames.end(), frame);
    return (std::int32_t) (it - sortedFrames.begin());
}
} // namespace

SpectralWindow makeSpectralWindow (double seconds, double sampleRate)
{
    SpectralWindow result;
    // The FFT size is the power of two nearest the window length on a log scale. Exponents outside
    // 1 to 24 return a window with no bands, which buildModulationFeatures skips.
    const auto exponent = std::lround (std::log2 (seconds * sampleRate));

    if (exponent < 1 || exponent > 24)
        return result;

    const auto n = (std::int32_t) 1 << exponent;
    result.fftSize = n;
    result.twiddles = makeTwiddleTable (n);
    result.window = makeHalfSampleHannWindow (n);
    result.plan = FftPlan (n);

    const auto binWidth = sampleRate / (double) n;
    // Bands are a third of an octave wide around centres 2^(j/3) kHz. They are kept only below 6
    // kHz or 0.45 of the rate, and only when they span at least twelve bins. At 48 kHz with 8192
    // points (5.86 Hz bins), the 1 kHz band covers bins 153 to 191.
    const auto highestCentre = std::min (0.45 * sampleRate, 6000.0);

    for (int j = -13; j <= 12; ++j)
    {
        const auto centre = 1000.0 * std::pow (2.0, (double) j / 3.0);
        const auto lo = (std::int32_t) std::ceil (centre * std::pow (2.0, -1.0 / 6.0) / binWidth);
        const auto hi = (std::int32_t) std::ceil (centre * std::pow (2.0, 1.0 / 6.0) / binWidth);

        if (lo >= 1 && hi - lo >= minimumBandBins && centre < highestCentre && hi <= n / 2)
            result.bands.emplace_back (lo, hi);
    }

    return result;
}

std::vector<BandFrameStats> analyseSpectralFrame (const SpectralWindow& window, const float* left, const float* right,
                                                  std::size_t length, std::int64_t start, bool keepSpectra,
                                                  SpectralScratch& scratch)
{
    std::vector<BandFrameStats> result (window.bands.size());
    const auto n = window.fftSize;
    auto& buffer = scratch.buffer;
    auto& powers = scratch.powers;
    buffer.resize ((size_t) n);
    window.plan.transformWindowed (left, right, length, start, window.window, buffer.data());

    for (size_t band = 0; band < window.bands.size(); ++band)
    {
        const auto [lo, hi] = window.bands[band];
        powers.resize ((size_t) (hi - lo));
        double sum = 0.0;

        for (auto k = lo; k < hi; ++k)
        {
            const auto p = twoChannelBinPower (buffer.data(), n, k);
            powers[(size_t) (k - lo)] = p;
            sum += (double) p;
        }

        auto& stats = result[band];
        stats.levelDb = decibels (sum / (double) powers.size());

        if (keepSpectra)
        {
            stats.spectrumDb.resize (powers.size());
            double mean = 0.0;

            for (size_t i = 0; i < powers.size(); ++i)
            {
                // The spectrum in dB, floored by 1e-20, minus its own mean: only its shape
                // remains, so spectralCorrelation compares shapes whatever the level.
                stats.spectrumDb[i] = (float) (10.0 * std::log10 ((double) powers[i] + 1.0e-20));
                mean += stats.spectrumDb[i];
            }

            const auto meanDb = (float) (mean / (double) powers.size());

            for (auto& value : stats.spectrumDb)
                value -= meanDb;
        }

        // peakToFloor reorders what it gets, so it works on a copy and powers stays in bin order.
        scratch.selection = powers;
        stats.peakToFloorDb = peakToFloor (scratch.selection);
    }

    return result;
}

SpectralFrameStats analyseSpectralFrames (const SpectralWindow& window, const ClipData& clip,
                                          const std::vector<std::int32_t>& frames, bool keepSpectra,
                                          const CancelCheck& cancel, std::int32_t threads)
{
    SpectralFrameStats result (frames.size());
    const auto length = std::min (clip.left.size(), clip.right.size());
    std::vector<SpectralScratch> scratch ((size_t) std::max (threads, 1));

    // Frames are shared among threads in runs. Each frame's stats land in their own slot and each
    // worker has its own scratch, so the result is the same for any thread count; cancel is polled
    // before every frame.
    parallelRuns ((std::int64_t) frames.size(), framesPerRun (window.fftSize), threads,
                  [&] (std::int64_t begin, std::int64_t end, std::int32_t worker)
    {
        for (auto k = (size_t) begin; k < (size_t) end; ++k)
        {
            cancel.poll();
            result[k] = analyseSpectralFrame (window, clip.left.data(), clip.right.data(), length,
                                              (std::int64_t) frames[k] * (window.fftSize / 2), keepSpectra,
                                              scratch[(size_t) worker]);
        }
    });

    return result;
}

ActiveCells markActiveCells (const SpectralFrameStats& reverbStats, const SpectralFrameStats& dryStats)
{
    const auto frames = std::min (reverbStats.size(), dryStats.size());
    const auto bands = frames > 0 ? std::min (reverbStats[0].size(), dryStats[0].size()) : (size_t) 0;

    std::vector<float> peakWet (bands, -300.0f), peakDry (bands, -300.0f);
    auto loudest = -300.0f;

    for (size_t f = 0; f < frames; ++f)
    {
        for (size_t b = 0; b < bands; ++b)
        {
            peakWet[b] = std::max (peakWet[b], reverbStats[f][b].levelDb);
            peakDry[b] = std::max (peakDry[b], dryStats[f][b].levelDb);
        }
    }

    for (auto peak : peakWet)
        loudest = std::max (loudest, peak);

    ActiveCells active (frames, 0u);

    // A cell is active when its band's reverb peak is within 45 dB of the loudest band's, the
    // reverb in that frame is within 45 dB of its band peak, and the dry clip is more than 60 dB
    // below its own band peak. Example: wet band peak -20, loudest -10, frame -50; dry peak -15,
    // frame -80; then -75 > -80, so the cell is active. Bands past 32 get no bit, which keeps 1u
    // << b in range.
    for (size_t f = 0; f < frames; ++f)
        for (size_t b = 0; b < bands && b < 32; ++b)
            if (peakWet[b] > loudest - 45.0f
                && reverbStats[f][b].levelDb > peakWet[b] - 45.0f
                && peakDry[b] - 60.0f > dryStats[f][b].levelDb)
                active[f] |= 1u << b;

    return active;
}

void addPeakinessFeatures (ModulationFeatures& features, std::int32_t windowIndex,
                           const SpectralFrameStats& reverbStats, const ActiveCells& active)
{
    // Frames with any active band are split by count into three thirds: ten frames give 0-2, 3-5
    // and 6-9.
    std::vector<std::int32_t> activeFrames;

    for (size_t f = 0; f < active.size(); ++f)
        if (active[f] != 0)
            activeFrames.push_back ((std::int32_t) f);

    const auto m = activeFrames.size();
    const auto bands = reverbStats.empty() ? (size_t) 0 : reverbStats[0].size();

    for (size_t third = 0; third < 3; ++third)
    {
        const auto begin = third * m / 3;
        const auto end = (third + 1) * m / 3;

        for (size_t band = 0; band < bands && band < 32; ++band)
        {
            std::vector<std::int32_t> frames;

            for (auto i = begin; i < end; ++i)
                if ((active[(size_t) activeFrames[i]] >> band) & 1u)
                    frames.push_back (activeFrames[i]);

            // A band needs two active frames within the third to make a feature, so each window
            // gives at most three per band.
            if (frames.size() < 2)
                continue;

            const auto mean = meanPeakToFloor (reverbStats, frames, (std::int32_t) band);
            features.peakinessFeatures.push_back ({ windowIndex, (std::int32_t) band, std::move (frames), mean });
        }
    }
}

void addLineFeatures (ModulationFeatures& features, const SpectralFrameStats& reverbStats, const ActiveCells& active)
{
    const auto frameCount = (std::int32_t) std::min (reverbStats.size(), active.size());
    const auto bands = reverbStats.empty() ? (size_t) 0 : reverbStats[0].size();

    for (auto lag : lineLags)
    {
        for (size_t band = 0; band < bands && band < 32; ++band)
        {
            std::vector<std::pair<std::int32_t, std::int32_t>> pairs;

            // The pairs of frames lag apart with the band active in both; fewer than four pairs
            // make no feature. The spectra come from the reverb stats, which must have kept them.
            for (std::int32_t j = 0; j + lag < frameCount; ++j)
                if (((active[(size_t) j] & active[(size_t) (j + lag)]) >> band) & 1u)
                    pairs.emplace_back (j, j + lag);

            if (pairs.size() < 4)
                continue;

            double sum = 0.0;

            for (const auto& [a, b] : pairs)
                sum += spectralCorrelation (reverbStats[(size_t) a][band].spectrumDb, reverbStats[(size_t) b][band].spectrumDb);

            const auto mean = sum / (double) pairs.size();
            features.lineFeatures.push_back ({ (std::int32_t) band, std::move (pairs), mean });
        }
    }
}

void collectNeededFrames (ModulationFeatures& features)
{
    // One list per window: the frames of its peakiness features, plus both frames of every
    // line-feature pair in window 0. Sorted and deduplicated, so each frame is analysed once and
    // positionOf can binary-search it.
    features.neededFrames.assign (features.windows.size(), {});

    for (const auto& feature : features.peakinessFeatures)
    {
        if (feature.windowIndex < 0 || (size_t) feature.windowIndex >= features.neededFrames.size())
            continue;

        auto& list = features.neededFrames[(size_t) feature.windowIndex];
        list.insert (list.end(), feature.frames.begin(), feature.frames.end());
    }

    if (! features.neededFrames.empty())
    {
        for (const auto& feature : features.lineFeatures)
        {
            for (const auto& [a, b] : feature.framePairs)
            {
                features.neededFrames[0].push_back (a);
                features.neededFrames[0].push_back (b);
            }
        }
    }

    for (auto& list : features.neededFrames)
    {
        std::sort (list.begin(), list.end());
        list.erase (std::unique (list.begin(), list.end()), list.end());
    }
}

double spectralCorrelation (const std::vector<float>& a, const std::vector<float>& b)
{
    const auto n = std::min (a.size(), b.size());
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        ab += (double) a[i] * (double) b[i];
        aa += (double) a[i] * (double) a[i];
        bb += (double) b[i] * (double) b[i];
    }

    // Zero when either vector has no energy or is empty. Otherwise this is the cosine of the two
    // vectors, in -1 to 1, which for mean-removed spectra is their correlation.
    if (aa == 0.0 || bb == 0.0)
        return 0.0;

    return ab / std::sqrt (aa * bb);
}

void buildModulationFeatures (ModulationFeatures& out, const ClipData& dry, const ClipData& reverb,
                              const CancelCheck& cancel, std::int32_t threads)
{
    out = {};
    // Frame counts come from the dry clip's left length and its rate. The reverb is analysed at
    // the same frames, so both clips are read at one rate.
    const auto length = dry.left.size();

    for (auto seconds : windowLengths)
    {
        auto window = makeSpectralWindow (seconds, dry.sampleRate);
        const auto frameCount = frameCountFor (window, length);

        if (window.bands.empty() || frameCount == 0)
            continue;

        std::vector<std::int32_t> frames ((size_t) frameCount);

        for (std::int32_t f = 0; f < frameCount; ++f)
            frames[(size_t) f] = f;

        // Only the first window kept keeps the reverb's spectra and makes line features. It
        // becomes window 0, which keepsSpectra and mismatchOfStats rely on.
        const bool first = out.windows.empty();
        const auto reverbStats = analyseSpectralFrames (window, reverb, frames, first, cancel, threads);
        const auto dryStats = analyseSpectralFrames (window, dry, frames, false, cancel, threads);
        const auto active = markActiveCells (reverbStats, dryStats);

        addPeakinessFeatures (out, (std::int32_t) out.windows.size(), reverbStats, active);

        if (first)
            addLineFeatures (out, reverbStats, active);

        out.windows.push_back (std::move (window));
    }

    collectNeededFrames (out);
}

bool keepsSpectra (const ModulationFeatures& features, std::size_t w)
{
    return w == 0 && ! features.lineFeatures.empty();
}

float modulationMismatch (const ModulationFeatures& features, const ClipData& render, float* peakinessOffsetDb,
                          const CancelCheck& cancel)
{
    if (features.peakinessFeatures.empty())
        return std::numeric_limits<float>::quiet_NaN();

    std::vector<SpectralFrameStats> renderStats;
    renderStats.reserve (features.windows.size());

    // Each window is analysed only at its needed frames, so the render's stats are indexed by
    // position in neededFrames, not by frame.
    for (size_t w = 0; w < features.windows.size(); ++w)
        renderStats.push_back (analyseSpectralFrames (features.windows[w], render, features.neededFrames[w], keepsSpectra (features, w), cancel));

    return mismatchOfStats (features, renderStats, peakinessOffsetDb);
}

float mismatchOfStats (const ModulationFeatures& features, const std::vector<SpectralFrameStats>& renderStats,
                       float* peakinessOffsetDb)
{
    if (features.peakinessFeatures.empty())
        return std::numeric_limits<float>::quiet_NaN();

    double sumSquares = 0.0;
    double sumDifferences = 0.0;

    for (const auto& feature : features.peakinessFeatures)
    {
        const auto& needed = features.neededFrames[(size_t) feature.windowIndex];
        const auto& stats = renderStats[(size_t) feature.windowIndex];
        double sum = 0.0;

        for (auto frame : feature.frames)
            sum += stats[(size_t) positionOf (needed, frame)][(size_t) feature.band].peakToFloorDb;

        // d is the reference's mean peak-to-floor minus the render's; it is positive when the
        // render is less peaky.
        const auto d = feature.meanPeakToFloorDb - sum / (double) feature.frames.size();
        sumDifferences += d;
        sumSquares += d * d;
    }

    for (const auto& feature : features.lineFeatures)
    {
        const auto& needed = features.neededFrames[0];
        const auto& stats = renderStats[0];
        double sum = 0.0;

        for (const auto& [a, b] : feature.framePairs)
            sum += spectralCorrelation (stats[(size_t) positionOf (needed, a)][(size_t) feature.band].spectrumDb,
                                        stats[(size_t) positionOf (needed, b)][(size_t) feature.band].spectrumDb);

        // Correlation differences are scaled by 30 to weigh against dB, so a difference of 0.1
        // counts like 3 dB.
        const auto e = 30.0 * (feature.meanCorrelation - sum / (double) feature.framePairs.size());
        sumSquares += e * e;
    }

    const auto peakinessCount = (double) features.peakinessFeatures.size();

    if (peakinessOffsetDb != nullptr)
        *peakinessOffsetDb = (float) (sumDifferences / peakinessCount);

    // The result is the RMS over all features, and the offset is the mean of the peakiness d.
    // Example: d of 2 and -1 plus one line error of 3 give sqrt((4 + 1 + 9) / 3) ≈ 2.16, with an
    // offset of 0.5.
    return (float) std::sqrt (sumSquares / (peakinessCount + (double) features.lineFeatures.size()));
}
