#pragma once

#include "engine/RingPlacement.h"

#include <cstdint>
#include <vector>

/** One delay ring: a power-of-two float buffer read and written through a mask.

    Conventions used by every block operation:
    - `writeIndex` is where the next sample goes; sample i of the ring is data[i & mask].
    - After a block of `count` samples has been written, "input sample n" of that block is the
      one at writeIndex - count + n.
    - Tap reads of a block just written use the one-sample convention: a tap of length D reads
      the sample D - 1 behind input sample n, blended by the fraction toward the one D behind,
      so D = 1 is no delay.
    - Per-sample reads (`readLinear`) happen before the write and return exactly D back.

    Memory is sized only in `allocate`; every other operation is allocation-free.
*/
class DelayLine
{
public:
    DelayLine() = default;
    DelayLine (const DelayLine&) = delete;
    DelayLine& operator= (const DelayLine&) = delete;

    /** Sizes the ring for delays up to `length` samples: the smallest power of two of at least
        length + 4. `stagger` places the ring start at 64 x (stagger mod 64) bytes modulo 4096 so
        that rings read at the same offsets use different cache sets. Zero-filled.
    */
    void allocate (int length, int stagger);

    /** Silence and write index 0; keeps the storage. */
    void clear() noexcept;

    int getLength() const noexcept              { return mask + 1; }

    /** Appends `count` samples at the write index and advances it. */
    void writeBlock (const float* samples, int count) noexcept;

    /** Appends one sample and advances the write index. */
    void write (float sample) noexcept
    {
        data[writeIndex] = sample;
        writeIndex = (writeIndex + 1) & mask;
    }

    /** Linear read of `count` samples: for i, p = ((start + i) & mask) - delay, out[i] =
        x[floor p] + frac(p) (x[floor p + 1] - x[floor p]). With start = writeIndex - count + 1
        after a block write a delay D gives x(n + 1 - D) blended toward x(n - D); with start =
        the write index before the block is written it gives exactly D samples back.
    */
    void readBlock (int start, float delay, int count, float* out) const noexcept;

    /** The value `delay` samples behind the write index (before the next write), linearly
        interpolated: delay 1 is the newest sample. With `ahead`, behind the place the write
        index will have reached `ahead` writes later (the sample read must be written by then).
    */
    float readLinear (float delay, int ahead = 0) const noexcept;

    /** Integer read `delay` samples behind the write index (delay 1 is the newest sample). */
    float readInteger (int delay) const noexcept  { return data[(writeIndex - delay) & mask]; }

    /** Adds gain x (x(n - (tap - 1)) + fraction (x(n - tap) - x(n - (tap - 1)))) to out[n] for
        each input sample n of the block of `count` samples just written. Contiguous when the
        run does not wrap, masked otherwise.
    */
    void addTap (int tap, float fraction, float gain, int count, float* out) const noexcept;

    float sampleAt (int index) const noexcept      { return data[index & mask]; }

    RingStorage storage;          // ring length + 1024 floats
    float* data = nullptr;        // ring start inside storage
    std::int32_t mask = 0;
    std::int32_t writeIndex = 0;
};
