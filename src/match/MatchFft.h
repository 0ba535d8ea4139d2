#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

/** The transform every match analysis runs on: an unnormalised radix-2 FFT in single precision,
    fed with both channels of a clip at once (left in the real part, right in the imaginary part)
    and unpacked into the two channels' energies per bin.

    The arithmetic is fixed: the same input gives the same bits on every call and every thread, so
    a search scores a candidate identically whichever thread renders it.
*/
using ComplexFloat = std::complex<float>;

/** e^(-2 pi i k / N) for k = 0 .. N/2 - 1: the angle in double rounded to float, its cosine and
    sine in single precision. Empty for N < 2. */
std::vector<ComplexFloat> makeTwiddleTable (int n);

/** w[i] = 0.5 - 0.5 cos (2 pi (i + 0.5) / N), computed in double and stored as float: symmetric,
    without zero end points. */
std::vector<float> makeHalfSampleHannWindow (int n);

/** Forward FFT in place (decimation in time after a bit-reversal permutation, no scaling). The
    buffer's size N must be a power of two and the twiddle table the one of N. */
void fftInPlace (std::vector<ComplexFloat>& buffer, const std::vector<ComplexFloat>& twiddles);

/** Loads window[i] * (left[p], right[p]) for p = start + i into buffer[i], i = 0 .. N-1 (N being
    the window's size); samples before 0 or from length on read as silence. */
void packTwoRealSignals (const float* left, const float* right, std::size_t length, std::int64_t start,
                         const std::vector<float>& window, std::vector<ComplexFloat>& buffer);

/** The energy of bin k (0 < k < N/2) of both channels together, |L|^2 + |R|^2, from the packed
    transform Z: L = (Z[k] + conj Z[N-k]) / 2 and R = (Z[k] - conj Z[N-k]) / 2i, each squared
    magnitude formed in single precision. */
inline float twoChannelBinPower (const ComplexFloat* z, int n, int k) noexcept
{
    const auto a = z[k];
    const auto b = z[n - k];
    const auto leftRe = (a.real() + b.real()) * 0.5f;
    const auto leftIm = (a.imag() - b.imag()) * 0.5f;
    const auto rightRe = (a.imag() + b.imag()) * 0.5f;
    const auto rightIm = (b.real() - a.real()) * 0.5f;
    return (leftRe * leftRe + leftIm * leftIm) + (rightRe * rightRe + rightIm * rightIm);
}

/** The sum of twoChannelBinPower over first <= k < end, each bin's energy added into a double. */
double twoChannelBandEnergy (const ComplexFloat* z, int n, int first, int end) noexcept;

/** How many frames of n samples an analysis whose frames are shared among threads hands to a
    thread at a time: some 128k samples' worth, at least one. */
inline std::int64_t framesPerRun (int n) noexcept
{
    return n >= (1 << 17) ? 1 : ((std::int64_t) 1 << 17) / (n > 0 ? n : 1);
}

/** One FFT size prepared once, for analyses that transform thousands of frames: the windowed
    samples go straight to their bit-reversed places and every stage reads its twiddles in a row.
    The arithmetic is fftInPlace's operation for operation (processors with AVX2 run four
    butterflies at once where fftInPlace runs two, and with AVX-512 eight, with the same products
    and sums in every lane), so the energies it gives are the same bits.
*/
class FftPlan
{
public:
    explicit FftPlan (int n = 1);

    int size() const noexcept { return n; }

    /** packTwoRealSignals then fftInPlace with makeTwiddleTable (size()): the same result. The
        window has size() entries, and so must the buffer. */
    void transformWindowed (const float* left, const float* right, std::size_t length, std::int64_t start,
                            const std::vector<float>& window, ComplexFloat* buffer) const;

private:
    void butterflies (ComplexFloat* buffer) const;

    int n = 1;
    std::vector<std::int32_t> reversed;           // the bit-reversed place of each index
    std::vector<ComplexFloat> twiddles;           // makeTwiddleTable (n)
    std::vector<ComplexFloat> stageTwiddles;      // per stage of length 8 and up: w[k * n / length], k < length / 2
};
