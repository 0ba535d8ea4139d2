/*
 * Two helpers that let codec libraries work on a framework InputStream. seekInputStream turns a
 * stdio-style seek into a position on the stream, returning the new position or -1. skipId3Tags
 * finds where audio starts past any run of ID3v2 tags and their zero padding, and leaves the
 * stream where it was.
 */
#include "match/CodecSupport.h"

#include <cstdio>
#include <cstring>
#include <limits>

juce::int64 seekInputStream (juce::InputStream& input, juce::int64 offset, int whence)
{
    juce::int64 base = 0;

    if (whence == SEEK_CUR)
        base = input.getPosition();
    else if (whence == SEEK_END)
        base = input.getTotalLength();
    else if (whence != SEEK_SET)
        return -1;

    // A base of -1 means the stream cannot report its position or length; the second test keeps
    // base + offset from overflowing.
    if (base < 0 || (offset > 0 && base > std::numeric_limits<juce::int64>::max() - offset))
        return -1;

    const auto target = base + offset;
    const auto total = input.getTotalLength();

    // When the stream's total length is unknown (-1), any target from zero up is tried.
    if (target < 0 || (total >= 0 && target > total))
        return -1;

    return input.setPosition (target) ? target : -1;
}

juce::int64 skipId3Tags (juce::InputStream& input, juce::int64 position)
{
    const auto before = input.getPosition();
    const auto total = input.getTotalLength();
    const auto result = [&]() -> juce::int64
    {
        auto at = position;
        bool tagged = false;

        for (;;)
        {
            unsigned char header[10];

            if (! input.setPosition (at) || input.read (header, 10) != 10 || std::memcmp (header, "ID3", 3) != 0)
                break;

            // Version and revision below 0xff, then flags and a size of four 7-bit bytes.
            if (header[3] == 0xff || header[4] == 0xff || (header[6] | header[7] | header[8] | header[9]) >= 0x80)
                return -1;

            // The size is four 7-bit bytes, so 00 00 02 01 gives 2*128 + 1 = 257 bytes after the
            // 10-byte header.
            const auto size = ((juce::int64) header[6] << 21) | ((juce::int64) header[7] << 14)
                            | ((juce::int64) header[8] << 7) | (juce::int64) header[9];
            // Flag bit 0x10 marks a 10-byte footer after the tag body.
            const auto footer = (header[5] & 0x10) != 0 ? 10 : 0;
            at += 10 + size + footer;
            tagged = true;

            if (total >= 0 && at > total)
                return -1;
        }

        // With no tag at position, position itself is returned.
        if (! tagged)
            return position;

        // Zero padding after the last tag.
        constexpr int mostPadding = 1 << 16;
        unsigned char padding[4096];

        // Zeros are skipped in blocks of 4096 up to 65536 bytes in all. A nonzero byte or a short
        // read ends the run.
        for (int skipped = 0; skipped < mostPadding;)
        {
            if (! input.setPosition (at))
                break;

            const auto got = input.read (padding, (int) sizeof (padding));
            int zeros = 0;

            while (zeros < got && padding[zeros] == 0)
                ++zeros;

            at += zeros;
            skipped += zeros;

            if (zeros < (int) sizeof (padding))
                break;
        }

        return at;
    }();

    input.setPosition (before);
    return result;
}
