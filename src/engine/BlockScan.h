#pragma once

/** Folds over a block of samples that the audio thread runs on every chunk (peaks for the
    engine's silence test and the analysis rings, the range of the ducking gain).

    Each gives exactly what the left fold with std::max or std::min from `start` gives, NaN
    samples passed over included, but four lanes at a time: the largest and smallest of a set of
    numbers do not depend on the order in which they are compared.
*/

/** std::max (... std::max (start, |x[0]|) ..., |x[n - 1]|). */
float largestMagnitude (const float* x, int n, float start) noexcept;

/** std::max (... std::max (start, std::max (|x[0]|, |y[0]|)) ..., std::max (|x[n - 1]|, |y[n - 1]|)). */
float largestMagnitude (const float* x, const float* y, int n, float start) noexcept;

/** std::max (... std::max (start, x[0]) ..., x[n - 1]). */
float largestValue (const float* x, int n, float start) noexcept;

/** std::min (... std::min (start, x[0]) ..., x[n - 1]). */
float smallestValue (const float* x, int n, float start) noexcept;

/** out[i] = std::max (|x[i]|, |y[i]|); out may be neither x nor y. */
void pairMagnitudes (const float* x, const float* y, float* out, int n) noexcept;

/** out[i] = 0.5 (x[i] + y[i]); out may be neither x nor y. */
void pairMeans (const float* x, const float* y, float* out, int n) noexcept;
