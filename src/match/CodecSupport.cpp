#include "match/CodecSupport.h"

#include <cstdio>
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

    if (base < 0 || (offset > 0 && base > std::numeric_limits<juce::int64>::max() - offset))
        return -1;

    const auto target = base + offset;
    const auto total = input.getTotalLength();

    if (target < 0 || (total >= 0 && target > total))
        return -1;

    return input.setPosition (target) ? target : -1;
}
