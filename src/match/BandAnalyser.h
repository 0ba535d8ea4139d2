#pragma once

#include "match/CancelCheck.h"
#include "match/MatchFft.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/** Energy of a clip per octave band and analysis frame: the measuring instrument of reverb
    matching.

    Both channels are measured together (their energies add) through one complex FFT per frame.
    Nine octave bands with centres 62.5 * 2^j Hz, j = 0..8, and edges at centre / sqrt 2 and
    centre * sqrt 2; a band above the Nyquist frequency or narrower than one bin has no bins and
    always measures 0. Energies are raw squared FFT magnitudes: everything that uses them works
    with ratios.

    Set up once, then only read: one analyser serves any number of threads at once, each call
    bringing its own scratch space.
*/
struct BandEnvelopes
{
    static constexpr int numBands = 9;

    int frameCount = 0;
    std::array<std::vector<double>, numBands> energy;        // smoothed energy per band and frame
    std::array<std::vector<double>, numBands> onsetEnergy;   // at the onset frames, when there are any
};

/** One row per 4096-sample frame: the energies of the 26 third-octave bands, band 0 first. */
using ThirdOctaveRows = std::vector<std::array<double, 26>>;

class BandAnalyser
{
public:
    static constexpr int numBands = BandEnvelopes::numBands;
    using BandValues = std::array<std::vector<double>, numBands>;

    /** Sets every field: the hop is sampleRate * hopSeconds rounded (at least 1), the FFT length
        the smallest power of two not below sampleRate * windowSeconds. */
    void setup (double sampleRate, double hopSeconds, double windowSeconds);

    /** The nine band energies of frame frameIndex, which is centred on sample
        frameIndex * hopSamples. scratch must hold exactly fftSize values. */
    void frameEnergies (const float* left, const float* right, std::size_t length, int frameIndex,
                        std::vector<ComplexFloat>& scratch, double out[numBands]) const;

    /** The first sample of frame frameIndex (before the clip for the first frames). */
    std::int64_t frameStart (int frameIndex) const noexcept
    {
        return (std::int64_t) frameIndex * hopSamples - fftSize / 2;
    }

    /** The nine band energies of the fftSize samples from start (silence outside 0 .. length). */
    void energiesAt (const float* left, const float* right, std::size_t length, std::int64_t start,
                     std::vector<ComplexFloat>& scratch, double out[numBands]) const;

    /** Smooths frame energies per band as envelopes() does (the moving average of each band). */
    static void smooth (BandEnvelopes& envelopes);

    /** framesAt's result from the energies of the listed frames alone: each averaged with the
        listed frames right before and after it when those are its neighbours. */
    static BandValues averageNeighbours (const std::vector<std::int32_t>& frames, const BandValues& raw);

    /** Energies of every frame (ceil (length / hop) of them), each band then smoothed by a
        centred moving average whose width follows the band's bandwidth (27 frames at 62.5 Hz
        down to 3 from 1 kHz up, for the 10 ms hop every caller uses). The cancel check is polled
        before every frame. The frames are shared among up to `threads` threads; the energies
        are the same whatever the count. */
    BandEnvelopes envelopes (const float* left, const float* right, std::size_t length,
                             const CancelCheck& cancel = {}, std::int32_t threads = 1) const;

    /** Energies at the listed frames only (ascending), each averaged with the listed frames
        right before and after it when those are its neighbours. The cancel check is polled
        before every frame; the frames are shared among up to `threads` threads. */
    BandValues framesAt (const float* left, const float* right, std::size_t length,
                         const std::vector<std::int32_t>& frames, const CancelCheck& cancel = {},
                         std::int32_t threads = 1) const;

    std::int32_t fftSize = 2048;
    std::int32_t hopSamples = 480;
    std::vector<float> window;
    std::vector<ComplexFloat> twiddles;
    std::array<std::int32_t, numBands> firstBin {};
    std::array<std::int32_t, numBands> endBin {};
    FftPlan plan;       // the transform of fftSize, prepared once

private:
    /** The energies of frames frameIndex (0) .. frameIndex (count - 1) into out[band][k], the
        frames shared among up to `threads` threads. */
    void energiesOfFrames (const float* left, const float* right, std::size_t length, std::int64_t count,
                           const std::function<int (std::int64_t)>& frameIndex, BandValues& out,
                           const CancelCheck& cancel, std::int32_t threads) const;
};

/** The fixed third-octave analysis of the tone fit: 4096-point frames every 2048 samples from
    sample 0 (ceil (length / 2048) rows), 26 bands with centres 1000 * 2^((i - 13) / 3) Hz and
    edges a sixth of an octave either side. The window and twiddles are built once per process.
    The cancel check is polled before every frame; the frames are shared among up to `threads`
    threads. */
ThirdOctaveRows computeThirdOctaveBands (const float* left, const float* right, std::size_t length, double sampleRate,
                                         const CancelCheck& cancel = {}, std::int32_t threads = 1);

/** The FFT bins of the 26 third-octave bands at one sample rate, and one frame of the analysis. */
struct ThirdOctaveBins
{
    static constexpr int frameSize = 4096;
    static constexpr int hop = 2048;
    static constexpr int numBands = 26;

    explicit ThirdOctaveBins (double sampleRate);

    /** The row of the frame from start (silence outside 0 .. length); scratch holds frameSize values. */
    std::array<double, numBands> rowAt (const float* left, const float* right, std::size_t length, std::int64_t start,
                                        std::vector<ComplexFloat>& scratch) const;

    std::array<int, numBands> first {}, end {};
};
