// Modulation features: window set-up, per-band statistics, active cells, the features of a clip
// pair with a ringing tail, and the mismatch of renders against them.

#include "match/ModulationFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr double rate = 48000.0;

/** Dry: half a second of noise, then silence. Reverb: the same noise plus a decaying noise tail
    (about 17 dB a second) made of `tail`, which runs on after the dry clip has stopped. */
struct ClipPair
{
    ClipData dry, reverb;
};

ClipPair makePair (double seconds, const std::function<float (size_t, std::mt19937&)>& tail)
{
    ClipPair pair;
    const auto length = (size_t) (seconds * rate);
    std::mt19937 random (17);
    std::normal_distribution<float> noise (0.0f, 0.2f);

    for (auto* clip : { &pair.dry, &pair.reverb })
    {
        clip->sampleRate = rate;
        clip->left.assign (length, 0.0f);
        clip->right.assign (length, 0.0f);
    }

    for (size_t i = 0; i < (size_t) (0.5 * rate) && i < length; ++i)
    {
        pair.dry.left[i] = pair.reverb.left[i] = noise (random);
        pair.dry.right[i] = pair.reverb.right[i] = noise (random);
    }

    for (size_t i = 0; i < length; ++i)
    {
        const auto envelope = (float) std::exp (-(double) i / (0.5 * rate));
        pair.reverb.left[i] += envelope * tail (i, random);
        pair.reverb.right[i] += envelope * tail (i, random);
    }

    return pair;
}

float noiseTail (size_t, std::mt19937& random)
{
    return std::normal_distribution<float> (0.0f, 0.3f) (random);
}

float toneTail (size_t i, std::mt19937&)
{
    // Sines 2.5 semitones apart: every band holds a line or two far above its floor.
    float sum = 0.0f;
    for (int k = 0; k < 40; ++k)
        sum += 0.02f * (float) std::sin (2.0 * M_PI * 300.0 * std::pow (2.0, k * 2.5 / 12.0) * (double) i / rate);
    return sum;
}

TEST (SpectralWindows, SizesAndBands)
{
    struct Case { double seconds, sampleRate; int n; size_t bands; };

    for (const auto& c : { Case { 0.17, 48000.0, 8192, 13 }, Case { 0.68, 48000.0, 32768, 19 },
                           Case { 0.17, 44100.0, 8192, 13 }, Case { 0.68, 44100.0, 32768, 19 },
                           Case { 0.17, 96000.0, 16384, 13 }, Case { 0.68, 96000.0, 65536, 19 } })
    {
        const auto window = makeSpectralWindow (c.seconds, c.sampleRate);
        EXPECT_EQ (window.fftSize, c.n) << c.seconds << " s at " << c.sampleRate;
        EXPECT_EQ (window.bands.size(), c.bands) << c.seconds << " s at " << c.sampleRate;
        EXPECT_EQ (window.window.size(), (size_t) c.n);
        EXPECT_EQ (window.twiddles.size(), (size_t) c.n / 2);

        for (const auto& [lo, hi] : window.bands)
            EXPECT_GE (hi - lo, 12);

        // From the 315 Hz band (78.7 Hz for the long window) to the 5040 Hz one.
        const auto binWidth = c.sampleRate / c.n;
        const auto firstCentre = (double) window.bands.front().first * binWidth * std::pow (2.0, 1.0 / 6.0);
        const auto lastCentre = (double) window.bands.back().first * binWidth * std::pow (2.0, 1.0 / 6.0);
        EXPECT_NEAR (firstCentre, c.seconds < 0.5 ? 315.0 : 78.7, 0.03 * firstCentre);
        EXPECT_NEAR (lastCentre, 5040.0, 0.03 * lastCentre);
    }
}

TEST (SpectralFrames, PeakToFloorOfLinesAndNoise)
{
    const auto window = makeSpectralWindow (0.17, rate);
    const auto pair = makePair (2.0, noiseTail);
    ClipData tones = pair.reverb;
    std::mt19937 unused;

    for (size_t i = 0; i < tones.left.size(); ++i)
        tones.left[i] = tones.right[i] = toneTail (i, unused);

    const auto noiseStats = analyseSpectralFrames (window, pair.reverb, { 3, 5 }, true);
    const auto toneStats = analyseSpectralFrames (window, tones, { 3, 5 }, false);
    ASSERT_EQ (noiseStats.size(), 2u);
    ASSERT_EQ (noiseStats[0].size(), window.bands.size());

    for (size_t b = 0; b < window.bands.size(); ++b)
    {
        // Noise: bin powers spread exponentially, the top tenth some 10 dB over the bottom half.
        EXPECT_GT (noiseStats[0][b].peakToFloorDb, 5.0f) << b;
        EXPECT_LT (noiseStats[0][b].peakToFloorDb, 16.0f) << b;
        EXPECT_GT (toneStats[0][b].peakToFloorDb, 30.0f) << b;

        EXPECT_EQ (noiseStats[0][b].spectrumDb.size(), (size_t) (window.bands[b].second - window.bands[b].first));
        EXPECT_TRUE (toneStats[0][b].spectrumDb.empty());

        double mean = 0.0;
        for (auto v : noiseStats[0][b].spectrumDb)
            mean += v;
        EXPECT_NEAR (mean / (double) noiseStats[0][b].spectrumDb.size(), 0.0, 1.0e-3);
    }

    // Silence measures the floor of -300 dB.
    ClipData silence;
    silence.left.assign (20000, 0.0f);
    silence.right.assign (20000, 0.0f);
    EXPECT_EQ (analyseSpectralFrames (window, silence, { 0 }, false)[0][0].levelDb, -300.0f);
}

TEST (SpectralFrames, CorrelationOfSpectra)
{
    const std::vector<float> a { 1.0f, -2.0f, 1.0f }, minusA { -1.0f, 2.0f, -1.0f }, zero { 0.0f, 0.0f, 0.0f };
    EXPECT_NEAR (spectralCorrelation (a, a), 1.0, 1.0e-12);
    EXPECT_NEAR (spectralCorrelation (a, minusA), -1.0, 1.0e-12);
    EXPECT_EQ (spectralCorrelation (a, zero), 0.0);
    EXPECT_EQ (spectralCorrelation (zero, a), 0.0);
}

TEST (ActiveCells, TheThreeConditions)
{
    // Two bands, four frames; levels in dB.
    auto stats = [] (std::vector<std::vector<float>> levels)
    {
        SpectralFrameStats s (levels.size());
        for (size_t f = 0; f < levels.size(); ++f)
            for (auto level : levels[f])
                s[f].push_back ({ level, 0.0f, {} });
        return s;
    };

    const auto reverb = stats ({ { 0.0f, -30.0f }, { -10.0f, -44.0f }, { -44.9f, -60.0f }, { -46.0f, -80.0f } });
    const auto dry = stats ({ { 0.0f, -20.0f }, { -61.0f, -100.0f }, { -70.0f, -100.0f }, { -70.0f, -100.0f } });
    const auto active = markActiveCells (reverb, dry);

    // Band 0: frame 0 has the dry at its peak; frame 1 and 2 are tail (frame 2 just within
    // 45 dB of the wet peak); frame 3 is more than 45 dB down. Band 1 peaks at -30 dB, within
    // 45 dB of the loudest band; its frame 1 is within 45 dB of its peak (-44 > -75), frame 2
    // too (-60 > -75), frame 3 not (-80); its dry peak is -20, so -100 is well below.
    EXPECT_EQ (active, (ActiveCells { 0u, 3u, 3u, 0u }));

    // A band that never comes within 45 dB of the loudest band is never active.
    const auto quietBand = stats ({ { 0.0f, -50.0f }, { -10.0f, -50.0f } });
    const auto silentDry = stats ({ { 0.0f, 0.0f }, { -100.0f, -100.0f } });
    EXPECT_EQ (markActiveCells (quietBand, silentDry), (ActiveCells { 0u, 1u }));
}

TEST (ModulationFeatures, ATailGivesFeaturesAndAnIdenticalRenderMatchesExactly)
{
    const auto pair = makePair (3.0, noiseTail);
    ModulationFeatures features;
    buildModulationFeatures (features, pair.dry, pair.reverb);

    ASSERT_EQ (features.windows.size(), 2u);
    EXPECT_EQ (features.windows[0].fftSize, 8192);
    EXPECT_FALSE (features.peakinessFeatures.empty());
    EXPECT_FALSE (features.lineFeatures.empty());
    ASSERT_EQ (features.neededFrames.size(), 2u);

    for (const auto& feature : features.peakinessFeatures)
    {
        EXPECT_GE (feature.frames.size(), 2u);
        for (auto f : feature.frames)
            EXPECT_TRUE (std::binary_search (features.neededFrames[(size_t) feature.windowIndex].begin(),
                                             features.neededFrames[(size_t) feature.windowIndex].end(), f));
    }

    for (const auto& feature : features.lineFeatures)
    {
        EXPECT_GE (feature.framePairs.size(), 4u);
        const auto lag = feature.framePairs[0].second - feature.framePairs[0].first;
        EXPECT_TRUE (lag == 2 || lag == 6 || lag == 12 || lag == 24);
    }

    for (const auto& list : features.neededFrames)
        EXPECT_TRUE (std::adjacent_find (list.begin(), list.end(), std::greater_equal<>()) == list.end());

    float offset = 99.0f;
    EXPECT_EQ (modulationMismatch (features, pair.reverb, &offset), 0.0f);
    EXPECT_EQ (offset, 0.0f);

    // A render whose tail is made of steady lines is peakier than the noise tail (a negative
    // offset: reverb minus render) and its spectra stay alike from frame to frame.
    const auto lines = makePair (3.0, toneTail);
    const auto mismatch = modulationMismatch (features, lines.reverb, &offset);
    EXPECT_GT (mismatch, 3.0f);
    EXPECT_LT (offset, -3.0f);

    // Without the offset output the figure is the same.
    EXPECT_EQ (modulationMismatch (features, lines.reverb), mismatch);
}

TEST (ModulationFeatures, ShortClipsAndDrySignalsThatNeverStopGiveNone)
{
    // At 48 kHz a clip of 8192 samples has no frame in either window.
    auto shortPair = makePair (8192.0 / rate, noiseTail);
    ModulationFeatures features;
    buildModulationFeatures (features, shortPair.dry, shortPair.reverb);
    EXPECT_TRUE (features.windows.empty());
    EXPECT_TRUE (features.peakinessFeatures.empty());

    float offset = 7.0f;
    EXPECT_TRUE (std::isnan (modulationMismatch (features, shortPair.reverb, &offset)));
    EXPECT_EQ (offset, 7.0f);   // left untouched

    // A dry clip that never falls 60 dB below its peak: no active cell, no feature.
    auto steady = makePair (2.0, noiseTail);
    std::mt19937 random (3);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    for (size_t i = 0; i < steady.dry.left.size(); ++i)
    {
        steady.dry.left[i] = noise (random);
        steady.dry.right[i] = noise (random);
    }

    buildModulationFeatures (features, steady.dry, steady.reverb);
    EXPECT_EQ (features.windows.size(), 2u);
    EXPECT_TRUE (features.peakinessFeatures.empty());
    EXPECT_TRUE (features.lineFeatures.empty());
}

TEST (ModulationFeatures, WithoutLineFeaturesTheMismatchIsThePeakinessRms)
{
    const auto pair = makePair (3.0, noiseTail);
    ModulationFeatures features;
    buildModulationFeatures (features, pair.dry, pair.reverb);
    features.lineFeatures.clear();
    collectNeededFrames (features);

    const auto lines = makePair (3.0, toneTail);
    float offset = 0.0f;
    const auto mismatch = modulationMismatch (features, lines.reverb, &offset);

    // Recompute the RMS of the peak-to-floor differences from the render's own statistics.
    double sumSquares = 0.0;
    for (const auto& feature : features.peakinessFeatures)
    {
        const auto stats = analyseSpectralFrames (features.windows[(size_t) feature.windowIndex], lines.reverb, feature.frames, false);
        double sum = 0.0;
        for (const auto& frame : stats)
            sum += frame[(size_t) feature.band].peakToFloorDb;
        const auto d = feature.meanPeakToFloorDb - sum / (double) stats.size();
        sumSquares += d * d;
    }

    EXPECT_NEAR (mismatch, std::sqrt (sumSquares / (double) features.peakinessFeatures.size()), 1.0e-4);
}
} // namespace
