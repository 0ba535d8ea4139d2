// The band analysis: set-up sizes and bin ranges, the FFT, both channels in one transform, frame
// placement, the envelope smoothing, frames at a list, and the third-octave analysis.

#include "match/BandAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>

namespace
{
// Builds a sine wave with peak `amplitude` at `hz`, sampled at `rate`, starting at phase 0.
std::vector<float> sine (size_t length, double hz, double rate, float amplitude = 0.5f)
{
    std::vector<float> samples (length);

    for (size_t i = 0; i < length; ++i)
        samples[i] = amplitude * (float) std::sin (2.0 * M_PI * hz * (double) i / rate);

    return samples;
}

// Builds an analyser through setup, with the hop and the window given in seconds. For example, a
// hop of 0.01 s at 48 kHz is 480 samples.
BandAnalyser analyser (double rate, double hop, double window)
{
    BandAnalyser a;
    a.setup (rate, hop, window);
    return a;
}

// Returns the index of the largest energy. On a tie, std::max_element gives the first one.
int loudestBand (const double* energies, int count)
{
    return (int) (std::max_element (energies, energies + count) - energies);
}

// A unit impulse at index 0 must transform to exactly 1 in every bin. A constant of 1 must put n
// into bin 0 and nothing elsewhere, within a tolerance that grows with n.
TEST (MatchFft, ImpulseAndConstant)
{
    for (int n : { 2, 8, 256, 2048 })
    {
        const auto twiddles = makeTwiddleTable (n);
        std::vector<ComplexFloat> impulse ((size_t) n), constant ((size_t) n, ComplexFloat (1.0f, 0.0f));
        impulse[0] = 1.0f;
        fftInPlace (impulse, twiddles);
        fftInPlace (constant, twiddles);

        for (int k = 0; k < n; ++k)
        {
            EXPECT_EQ (impulse[(size_t) k], ComplexFloat (1.0f, 0.0f)) << n << " " << k;
            EXPECT_NEAR (std::abs (constant[(size_t) k]), k == 0 ? (float) n : 0.0f, 1.0e-4f * (float) n) << n << " " << k;
        }
    }
}

// This compares the transform with a direct O(n²) sum using the kernel e^(-2πi·k·i/n). Two runs
// with freshly built tables must then agree bit for bit.
TEST (MatchFft, MatchesADirectTransformAndRepeatsExactly)
{
    const int n = 64;
    std::vector<ComplexFloat> x ((size_t) n);

    for (int i = 0; i < n; ++i)
        x[(size_t) i] = { (float) std::sin (0.37 * i) + 0.1f * (float) i, (float) std::cos (1.3 * i) };

    auto fast = x;
    fftInPlace (fast, makeTwiddleTable (n));

    for (int k = 0; k < n; ++k)
    {
        std::complex<double> direct;

        for (int i = 0; i < n; ++i)
            direct += std::complex<double> (x[(size_t) i]) * std::polar (1.0, -2.0 * M_PI * k * i / n);

        EXPECT_NEAR (fast[(size_t) k].real(), direct.real(), 1.0e-3);
        EXPECT_NEAR (fast[(size_t) k].imag(), direct.imag(), 1.0e-3);
    }

    auto again = x;
    fftInPlace (again, makeTwiddleTable (n));
    EXPECT_EQ (again, fast);
}

// FftPlan::transformWindowed must give the same bytes as packing both channels and then calling
// fftInPlace. The output is prefilled with 7+7i, so any slot the plan leaves unwritten fails the
// memcmp.
TEST (MatchFft, APreparedPlanGivesTheSameBits)
{
    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 0.5f);
    std::vector<float> left (10000), right (10000);

    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = noise (random);
        right[i] = noise (random);
    }

    for (int n : { 1, 2, 4, 8, 16, 256, 2048, 4096, 8192, 32768, 65536 })
    {
        const FftPlan plan (n);
        const auto window = makeHalfSampleHannWindow (n);
        const auto twiddles = makeTwiddleTable (n);
        EXPECT_EQ (plan.size(), n);

        // Inside the clip, across its start and its end, and wholly outside it.
        for (std::int64_t start : { (std::int64_t) 100, (std::int64_t) -n / 2, (std::int64_t) 10000 - n / 3, (std::int64_t) 20000 })
        {
            std::vector<ComplexFloat> expected ((size_t) n), got ((size_t) n, ComplexFloat (7.0f, 7.0f));
            packTwoRealSignals (left.data(), right.data(), left.size(), start, window, expected);
            fftInPlace (expected, twiddles);
            plan.transformWindowed (left.data(), right.data(), left.size(), start, window, got.data());

            ASSERT_EQ (std::memcmp (expected.data(), got.data(), sizeof (ComplexFloat) * (size_t) n), 0) << n << " " << start;
        }
    }
}

TEST (MatchFft, TablesAndWindow)
{
    // Size 1 needs no twiddles. Size 8 has n/2 = 4 of them, with w[2] = e^(-iπ/2) = -i.
    EXPECT_TRUE (makeTwiddleTable (1).empty());
    const auto w = makeTwiddleTable (8);
    ASSERT_EQ (w.size(), 4u);
    EXPECT_EQ (w[0].real(), 1.0f);
    EXPECT_NEAR (w[2].imag(), -1.0f, 1.0e-7f);

    // The window is sampled half a sample in from each end. For n = 4, index 0 gives 0.5 -
    // 0.5·cos(π/4), so neither end is zero.
    const auto hann = makeHalfSampleHannWindow (4);
    ASSERT_EQ (hann.size(), 4u);
    EXPECT_FLOAT_EQ (hann[0], (float) (0.5 - 0.5 * std::cos (M_PI / 4.0)));
    EXPECT_EQ (hann[0], hann[3]);   // symmetric, no zero end points
    EXPECT_EQ (hann[1], hann[2]);
    EXPECT_GT (hann[0], 0.0f);
}

TEST (BandAnalyserSetup, SizesAndBinRanges)
{
    struct Case { double rate, hop, window; int n, hopSamples; };

    // For example, 40 ms at 48 kHz is 1920 samples, and the expected FFT size is 2048. A 2.5 ms
    // hop at 44.1 kHz is 110.25 samples, and the expected hop is 110. The last case gives a window
    // of half a sample, and the expected size is 1.
    for (const auto& c : { Case { 48000.0, 0.01, 0.04, 2048, 480 }, Case { 44100.0, 0.01, 0.04, 2048, 441 },
                           Case { 48000.0, 0.0025, 0.005, 256, 120 }, Case { 44100.0, 0.0025, 0.005, 256, 110 },
                           Case { 1000.0, 0.0001, 0.0005, 1, 1 } })
    {
        const auto a = analyser (c.rate, c.hop, c.window);
        EXPECT_EQ (a.fftSize, c.n) << c.rate;
        EXPECT_EQ (a.hopSamples, c.hopSamples) << c.rate;
        EXPECT_EQ (a.window.size(), (size_t) c.n);
    }

    // At 48 kHz with 2048 points, a bin is 23.4375 Hz wide. Band 0 holds bins 2 and 3, and band 8
    // holds bins 483 up to 965, since endBin is excluded.
    const auto coarse = analyser (48000.0, 0.01, 0.04);
    EXPECT_EQ (coarse.firstBin[0], 2);
    EXPECT_EQ (coarse.endBin[0], 4);
    EXPECT_EQ (coarse.firstBin[8], 483);
    EXPECT_EQ (coarse.endBin[8], 966);
    EXPECT_EQ (analyser (44100.0, 0.01, 0.04).endBin[8], 1024);   // Nyquist cuts it

    // With 256 points at 48 kHz, a bin is 187.5 Hz wide. Bands 0 and 1 get empty ranges (first ≥
    // end), and band 2 holds bin 1 alone.
    const auto fine = analyser (48000.0, 0.0025, 0.005);
    EXPECT_GE (fine.firstBin[0], fine.endBin[0]);
    EXPECT_GE (fine.firstBin[1], fine.endBin[1]);
    EXPECT_EQ (fine.firstBin[2], 1);
    EXPECT_EQ (fine.endBin[2], 2);
}

TEST (BandAnalyserFrames, BothChannelsCountAlike)
{
    const auto a = analyser (48000.0, 0.01, 0.04);
    const auto tone = sine (48000, 1000.0, 48000.0);
    const std::vector<float> silence (tone.size(), 0.0f);
    std::vector<ComplexFloat> scratch ((size_t) a.fftSize);

    double leftOnly[9], rightOnly[9], both[9];
    // Both channels share one transform, yet each must count alone. A tone on the left only must
    // equal the same tone on the right only, and the tone on both must read exactly twice as much,
    // showing that the channels' energies are summed.
    a.frameEnergies (tone.data(), silence.data(), tone.size(), 50, scratch, leftOnly);
    a.frameEnergies (silence.data(), tone.data(), tone.size(), 50, scratch, rightOnly);
    a.frameEnergies (tone.data(), tone.data(), tone.size(), 50, scratch, both);

    EXPECT_EQ (loudestBand (leftOnly, 9), 4);

    for (int b = 0; b < 9; ++b)
    {
        // The tolerance is relative to band 4, the loudest band, because the near-empty bands hold
        // only leakage.
        EXPECT_NEAR (leftOnly[b], rightOnly[b], 1.0e-6 * leftOnly[4]) << b;
        EXPECT_NEAR (both[b], 2.0 * leftOnly[b], 1.0e-6 * leftOnly[4]) << b;
    }

    // Bands without bins read exactly 0: the fine analyser's two lowest, and band 8 at 22.05 kHz.
    const auto fine = analyser (48000.0, 0.0025, 0.005);
    std::vector<ComplexFloat> fineScratch ((size_t) fine.fftSize);
    const auto noise = sine (48000, 77.0, 48000.0);
    double energies[9];
    // A 77 Hz sine in frame 40. The empty bin ranges must give exactly 0.0, not a tiny leakage
    // value.
    fine.frameEnergies (noise.data(), noise.data(), noise.size(), 40, fineScratch, energies);
    EXPECT_EQ (energies[0], 0.0);
    EXPECT_EQ (energies[1], 0.0);

    const auto low = analyser (22050.0, 0.01, 0.04);
    std::vector<ComplexFloat> lowScratch ((size_t) low.fftSize);
    low.frameEnergies (noise.data(), noise.data(), noise.size(), 10, lowScratch, energies);
    EXPECT_EQ (energies[8], 0.0);
}

TEST (BandAnalyserFrames, FramesAreCentredOnTheirHop)
{
    const auto a = analyser (48000.0, 0.01, 0.04);
    const std::vector<float> ones (1000, 1.0f);
    // 1000 samples with a 480-sample hop give frames at samples 0, 480 and 960, so three frames.
    const auto envelopes = a.envelopes (ones.data(), ones.data(), ones.size());
    EXPECT_EQ (envelopes.frameCount, 3);
    EXPECT_TRUE (envelopes.onsetEnergy[0].empty());

    // Frame 0 is centred on sample 0: its first half reads silence. An impulse at sample 1023
    // sits in frame 0's window; one at sample 1024 lies just past it (window -1024 .. 1023).
    std::vector<float> impulse (2000, 0.0f);
    std::vector<ComplexFloat> scratch ((size_t) a.fftSize);
    double energies[9];
    impulse[1023] = 1.0f;
    // Frame 0's 2048-point window spans samples -1024 to 1023, so sample 1023 is its last sample.
    a.frameEnergies (impulse.data(), impulse.data(), impulse.size(), 0, scratch, energies);
    EXPECT_GT (energies[4], 0.0);
    impulse[1023] = 0.0f;
    impulse[1024] = 1.0f;
    a.frameEnergies (impulse.data(), impulse.data(), impulse.size(), 0, scratch, energies);
    EXPECT_EQ (energies[4], 0.0);

    // An empty clip yields no frames.
    EXPECT_EQ (a.envelopes (ones.data(), ones.data(), 0).frameCount, 0);
}

TEST (BandAnalyserEnvelopes, ImpulseSpreadsByTheBandsWidth)
{
    // 48000 samples with a hop of 480 give 100 frames, and sample 24000 is 50 × 480.
    const auto a = analyser (48000.0, 0.01, 0.04);
    std::vector<float> impulse (48000, 0.0f);
    impulse[24000] = 1.0f;   // centred on frame 50
    const auto envelopes = a.envelopes (impulse.data(), impulse.data(), impulse.size());
    ASSERT_EQ (envelopes.frameCount, 100);

    // The raw impulse lights frames 48..52 (the 40 ms window spans the neighbours); smoothing
    // widens that by the half-width: 13 frames each side in band 0, 1 in band 8.
    auto litFrames = [&] (int band)
    {
        int count = 0;
        for (auto e : envelopes.energy[(size_t) band])
            count += e > 0.0 ? 1 : 0;
        return count;
    };

    std::vector<double> raw (100);
    std::vector<ComplexFloat> scratch ((size_t) a.fftSize);
    int rawLit = 0;

    for (int f = 0; f < 100; ++f)
    {
        double e[9];
        a.frameEnergies (impulse.data(), impulse.data(), impulse.size(), f, scratch, e);
        raw[(size_t) f] = e[8];
        rawLit += e[0] > 0.0 ? 1 : 0;
    }

    // rawLit counts the frames lit in band 0 and is used for band 8 as well, since the same
    // impulse lights the same frames in every band. Smoothing then adds 13 frames each side in
    // band 0, and 1 each side in band 8.
    EXPECT_EQ (litFrames (0), rawLit + 2 * 13);
    EXPECT_EQ (litFrames (8), rawLit + 2 * 1);

    // Band 8 is a three-frame mean of the raw energies.
    EXPECT_NEAR (envelopes.energy[8][50], (raw[49] + raw[50] + raw[51]) / 3.0, 1.0e-12 * raw[50]);

    // At the ends the mean is over the frames that exist.
    std::vector<float> early (48000, 0.0f);
    early[0] = 1.0f;
    const auto start = a.envelopes (early.data(), early.data(), early.size());
    double e0[9], e1[9];
    a.frameEnergies (early.data(), early.data(), early.size(), 0, scratch, e0);
    a.frameEnergies (early.data(), early.data(), early.size(), 1, scratch, e1);
    // Frame 0 has no frame before it, so its band-8 value is the mean of frames 0 and 1 only.
    EXPECT_NEAR (start.energy[8][0], (e0[8] + e1[8]) / 2.0, 1.0e-12 * e0[8]);
}

TEST (BandAnalyserFramesAt, NeighboursAreAveragedOnlyWhenAdjacent)
{
    // The tone is ramped up over the clip, so that each frame's energy differs from its
    // neighbours' and every average can be told apart.
    const auto a = analyser (48000.0, 0.0025, 0.005);
    const auto tone = sine (48000, 3000.0, 48000.0);
    std::vector<float> ramped (tone.size());

    for (size_t i = 0; i < tone.size(); ++i)
        ramped[i] = tone[i] * (float) i / 48000.0f;

    // framesAt returns values[band][position in the list]. Frames 10, 11 and 12 are adjacent,
    // while frame 40 stands alone.
    const auto values = a.framesAt (ramped.data(), ramped.data(), ramped.size(), { 10, 11, 12, 40 });
    std::vector<ComplexFloat> scratch ((size_t) a.fftSize);
    double raw[4][9];
    int index = 0;

    for (int f : { 10, 11, 12, 40 })
        a.frameEnergies (ramped.data(), ramped.data(), ramped.size(), f, scratch, raw[index++]);

    const int b = 5;
    // Frame 9 is not in the list, so frame 10 is averaged with frame 11 only. Frame 40 has no
    // listed neighbour and keeps its raw value.
    EXPECT_DOUBLE_EQ (values[b][0], (raw[0][b] + raw[1][b]) / 2.0);
    EXPECT_DOUBLE_EQ (values[b][1], (raw[0][b] + raw[1][b] + raw[2][b]) / 3.0);
    EXPECT_DOUBLE_EQ (values[b][2], (raw[1][b] + raw[2][b]) / 2.0);
    EXPECT_DOUBLE_EQ (values[b][3], raw[3][b]);
}

TEST (ThirdOctaves, RowsBandsAndThreads)
{
    const auto tone = sine (48000, 1000.0, 48000.0);
    // The row count steps from 2 to 3 between 4096 and 4097 samples, and an empty clip gives no
    // rows.
    EXPECT_EQ (computeThirdOctaveBands (tone.data(), tone.data(), 4096, 48000.0).size(), 2u);
    EXPECT_EQ (computeThirdOctaveBands (tone.data(), tone.data(), 4097, 48000.0).size(), 3u);
    EXPECT_TRUE (computeThirdOctaveBands (tone.data(), tone.data(), 0, 48000.0).empty());

    const auto rows = computeThirdOctaveBands (tone.data(), tone.data(), tone.size(), 48000.0);
    // Each row holds 26 bands, and the 1 kHz tone must peak in band 13 of row 5.
    EXPECT_EQ (loudestBand (rows[5].data(), 26), 13);

    // Simultaneous first use from several threads, and every thread measures the same.
    std::vector<ThirdOctaveRows> results (4);
    std::vector<std::thread> threads;
    // `results` is sized before any thread starts, so it never reallocates. Each thread writes
    // only to its own element through the captured reference.
    for (auto& result : results)
        threads.emplace_back ([&result, &tone] { result = computeThirdOctaveBands (tone.data(), tone.data(), tone.size(), 44100.0); });
    for (auto& t : threads)
        t.join();
    for (const auto& result : results)
        EXPECT_EQ (result, results[0]);
}
} // namespace
