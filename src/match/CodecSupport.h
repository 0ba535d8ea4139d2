#pragma once

#include <juce_core/juce_core.h>

// What the readers that wrap a system codec library (Opus, MP3) share.

/** Moves a stream the way lseek() moves a file (whence is SEEK_SET, SEEK_CUR or SEEK_END), for
    the codec libraries that read through callbacks. Returns the new position, or -1 when the
    target lies before the start or past the end, or the arithmetic would overflow: offsets
    come from the data being decoded, so they are not trusted.
*/
juce::int64 seekInputStream (juce::InputStream& input, juce::int64 offset, int whence);

/** Copies count frames of interleaved float samples, starting at frame from, into a float
    reader's destination channels at destOffset. Destination channels the source lacks are
    silenced; null destination channels are skipped.
*/
void copyInterleaved (const float* interleaved, int sourceChannels, int from, int count,
                      int* const* destChannels, int numDestChannels, int destOffset);

/** Silences count samples of every non-null destination channel from destOffset. */
void clearDestination (int* const* destChannels, int numDestChannels, int destOffset, int count);
