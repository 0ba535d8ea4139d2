#include "processor/ReverbSettings.h"

#include <algorithm>
#include <cmath>

ReverbSettings makeDefaultReverbSettings()
{
    // Made once: two of the defaults are positions worked out with logarithms, and the audio
    // callback starts a record from the defaults every block.
    static const ReverbSettings defaults {};
    return defaults;
}

ReverbSettings prepareSettingsBlock (ReverbSettings settings)
{
    const auto d = settings.distance;

    if (! (d > 0.5f))
        return settings;

    const auto a = std::min (1.0f, 2.0f * (d - 0.5f));

    settings.attackSeconds += 0.2f * a * a * a;
    settings.softStart = std::min (1.0f, settings.softStart + 0.5f * std::min (1.0f, 2.0f * a));

    // Below the level of -23.99 dB (on the scale where 0.5 is 0 dB) the early sound is off.
    const auto earlyFloor = 0.5f * std::pow (10.0f, -1.1995f);
    settings.earlyGain *= std::pow (10.0f, -12.0f * a / 20.0f);

    if (settings.earlyGain < earlyFloor)
        settings.earlyGain = 0.0f;

    settings.distance = 0.5f;
    return settings;
}
