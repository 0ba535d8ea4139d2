/*
 * Builds the clips and settings the match tests run on: decaying noise bursts on silence, a pair
 * whose rates lie far apart, settings inside the search space, and a dry clip rendered through the
 * engine. It also compares settings by their field bytes alone. settingsFieldBytes builds a mask
 * once, and sameBits consults it on each call.
 */
#include "MatchFixtures.h"

#include "match/MatchReference.h"

#include <cmath>
#include <cstring>
#include <new>
#include <random>

namespace quarna::test
{
ClipData makeBurstClip (double sampleRate, double seconds, std::initializer_list<double> burstStarts,
                        double burstSeconds, unsigned seed)
{
    ClipData clip;
    clip.sampleRate = sampleRate;
    // Lengths round to the nearest sample: 0.125 s at 16 kHz gives 2000 samples.
    const auto length = (size_t) std::lround (seconds * sampleRate);
    clip.left.assign (length, 0.0f);
    clip.right.assign (length, 0.0f);

    // One generator feeds both channels in turn, so left and right get different noise, and one
    // seed always gives one clip.
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.25f);
    const auto burstLength = (size_t) std::lround (burstSeconds * sampleRate);

    for (auto start : burstStarts)
    {
        const auto first = (size_t) std::lround (start * sampleRate);

        // A burst that runs past the clip's end is cut there, and overlapping bursts add.
        for (size_t i = 0; i < burstLength && first + i < length; ++i)
        {
            // The envelope is 10^(-3 i / burstLength): at half the burst it is -30 dB, and it
            // would reach -60 dB at burstLength.
            const auto envelope = (float) std::pow (10.0, -3.0 * (double) i / (double) burstLength);
            clip.left[first + i] += envelope * noise (random);
            clip.right[first + i] += envelope * noise (random);
        }
    }

    return clip;
}

std::pair<ClipData, ClipData> makeFarApartRatesPair (double dryRate)
{
    ClipData reverb;
    reverb.sampleRate = 1000.0;

    // 60000 samples at 1 kHz make 60 s of a 100 Hz tone, ten samples a cycle, sounding to the end.
    for (int i = 0; i < 60000; ++i)
    {
        const auto sample = 0.3f * (float) std::sin (2.0 * 3.141592653589793 * 100.0 * i / 1000.0);
        reverb.left.push_back (sample);
        reverb.right.push_back (sample);
    }

    return { makeBurstClip (dryRate, 0.01, { 0.0 }, 0.005), reverb };
}

ReverbSettings knownMatchSettings()
{
    auto settings = makeDefaultReverbSettings();
    settings.kind = 4;
    settings.decay = 1.8f;
    settings.predelayMs = 40.0f;
    settings.highs = 0.4f;
    // The factor is 10^(-6/20), about 0.501, giving some 0.251.
    settings.earlyGain = 0.5f * std::pow (10.0f, -6.0f / 20.0f);
    settings.mix = 0.35f;
    return settings;
}

ClipData renderThroughEngine (const ClipData& dry, const ReverbSettings& settings)
{
    ClipData wet;
    wet.sampleRate = dry.sampleRate;
    renderCandidate (dry, settings, true, wet.left, wet.right);
    return wet;
}
const std::array<bool, sizeof (ReverbSettings)>& settingsFieldBytes()
{
    // The defaults built over zeroed and over filled storage: only the padding keeps the
    // difference.
    static const auto mask = []
    {
        // Both copies are built the same way, so field bytes agree and only padding keeps 0x00
        // against 0xff.
        alignas (ReverbSettings) unsigned char zeroed[sizeof (ReverbSettings)], filled[sizeof (ReverbSettings)];
        std::memset (zeroed, 0, sizeof (zeroed));
        std::memset (filled, 0xff, sizeof (filled));
        new (zeroed) ReverbSettings;
        new (filled) ReverbSettings;

        std::array<bool, sizeof (ReverbSettings)> fieldBytes {};

        for (std::size_t i = 0; i < sizeof (ReverbSettings); ++i)
            fieldBytes[i] = zeroed[i] == filled[i];

        return fieldBytes;
    }();

    return mask;
}

bool sameBits (const ReverbSettings& a, const ReverbSettings& b)
{
    const auto* x = reinterpret_cast<const unsigned char*> (&a);
    const auto* y = reinterpret_cast<const unsigned char*> (&b);

    for (std::size_t i = 0; i < sizeof (ReverbSettings); ++i)
        if (settingsFieldBytes()[i] && x[i] != y[i])
            return false;

    return true;
}
} // namespace quarna::test
