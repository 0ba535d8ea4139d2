#pragma once

#include "match/CancelCheck.h"
#include "match/ClipFiles.h"
#include "match/MatchFft.h"

#include <cstdint>
#include <utility>
#include <vector>

/** The analysis set-up of one window length: FFT size, twiddles, half-sample Hann window and the
    third-octave bands (as FFT bin ranges lo <= k < hi) wide enough to measure fine structure. */
struct SpectralWindow
{
    std::int32_t fftSize = 0;
    std::vector<ComplexFloat> twiddles;
    std::vector<float> window;
    std::vector<std::pair<std::int32_t, std::int32_t>> bands;
    FftPlan plan;       // the transform of fftSize, prepared once: fftInPlace's bits, faster
};

/** The figures of one band in one frame. */
struct BandFrameStats
{
    float levelDb = 0.0f;              // mean bin power in dB
    float peakToFloorDb = 0.0f;        // strongest tenth of the bins over the weakest half, in dB
    std::vector<float> spectrumDb;     // bin powers in dB, mean removed (only when asked for)
};

/** Per analysed frame (in the order of the frame list), one entry per band of the window. */
using SpectralFrameStats = std::vector<std::vector<BandFrameStats>>;

/** Per frame, bit b set when band b is an active cell. */
using ActiveCells = std::vector<std::uint32_t>;

/** How far the strongest bins of a band stand above its floor over a set of tail frames. */
struct PeakinessFeature
{
    std::int32_t windowIndex = 0;
    std::int32_t band = 0;
    std::vector<std::int32_t> frames;      // at least 2
    double meanPeakToFloorDb = 0.0;        // the reverb clip's mean over those frames
};

/** How alike a band's fine spectrum stays between frames a fixed lag apart (first window only). */
struct LineFeature
{
    std::int32_t band = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> framePairs;   // (j, j + lag), at least 4
    double meanCorrelation = 0.0;          // the reverb clip's mean over those pairs
};

/** The fine spectral structure of the reverb clip where it rings on after the dry clip stopped:
    built once per search, then only read (by several threads at once). */
struct ModulationFeatures
{
    std::vector<SpectralWindow> windows;                 // the lengths that could be analysed: 0.17 s, 0.68 s
    std::vector<PeakinessFeature> peakinessFeatures;     // empty: the reference has no features
    std::vector<LineFeature> lineFeatures;
    std::vector<std::vector<std::int32_t>> neededFrames; // per window, ascending, without repeats
};

/** N = the power of two nearest to seconds * sampleRate (in the logarithmic sense), and the
    third-octave bands (centres 1000 * 2^(j/3) Hz, j = -13..12) of at least 12 bins below
    min (0.45 * sampleRate, 6 kHz). */
SpectralWindow makeSpectralWindow (double seconds, double sampleRate);

/** Frame f covers samples f * N/2 .. f * N/2 + N - 1 (silence outside the clip); both channels go
    through one FFT. Spectra are kept only when keepSpectra is set. The cancel check is polled
    before every frame; the frames are shared among up to `threads` threads. */
SpectralFrameStats analyseSpectralFrames (const SpectralWindow& window, const ClipData& clip,
                                          const std::vector<std::int32_t>& frames, bool keepSpectra,
                                          const CancelCheck& cancel = {}, std::int32_t threads = 1);

/** Work space of analyseSpectralFrame, reused from frame to frame. */
struct SpectralScratch
{
    std::vector<ComplexFloat> buffer;
    std::vector<float> powers, selection;
};

/** The figures of every band of the window over the N samples from start (silence outside
    0 .. length), as analyseSpectralFrames gives them for one frame. */
std::vector<BandFrameStats> analyseSpectralFrame (const SpectralWindow& window, const float* left, const float* right,
                                                  std::size_t length, std::int64_t start, bool keepSpectra,
                                                  SpectralScratch& scratch);

/** Cells where the reverb band is loud (within 45 dB of its own peak, in a band within 45 dB of
    the loudest) while the dry band is more than 60 dB below its own peak. */
ActiveCells markActiveCells (const SpectralFrameStats& reverbStats, const SpectralFrameStats& dryStats);

/** For each third of the active frames and each band: a feature over the band's active frames
    in that third, when there are at least 2. */
void addPeakinessFeatures (ModulationFeatures& features, std::int32_t windowIndex,
                           const SpectralFrameStats& reverbStats, const ActiveCells& active);

/** For lags of 2, 6, 12 and 24 frames and each band: a feature over the pairs of frames that
    lag apart in which the band is active in both, when there are at least 4. */
void addLineFeatures (ModulationFeatures& features, const SpectralFrameStats& reverbStats, const ActiveCells& active);

/** Fills neededFrames from the features. */
void collectNeededFrames (ModulationFeatures& features);

/** sum a b / sqrt (sum a^2 * sum b^2) over a's length, or 0 when either sum of squares is 0. */
double spectralCorrelation (const std::vector<float>& a, const std::vector<float>& b);

/** Measures the features of a clip pair of equal length and rate, the frames of each analysis
    shared among up to `threads` threads (the features are the same whatever the count). */
void buildModulationFeatures (ModulationFeatures& out, const ClipData& dry, const ClipData& reverb,
                              const CancelCheck& cancel = {}, std::int32_t threads = 1);

/** How far a render's features are off: the RMS of the peak-to-floor differences in dB and of 30
    times the line-correlation differences; NaN when there are no features. peakinessOffsetDb,
    when given, receives the mean peak-to-floor difference (reverb minus render). Only reads the
    features, so worker threads call it at once. */
float modulationMismatch (const ModulationFeatures& features, const ClipData& render, float* peakinessOffsetDb = nullptr,
                          const CancelCheck& cancel = {});

/** Whether the render's analysis keeps the spectra of window w's frames (the line features need them). */
bool keepsSpectra (const ModulationFeatures& features, std::size_t w);

/** modulationMismatch from a render's figures at the needed frames: renderStats[w] holds those
    of window w's neededFrames, in their order. */
float mismatchOfStats (const ModulationFeatures& features, const std::vector<SpectralFrameStats>& renderStats,
                       float* peakinessOffsetDb = nullptr);
