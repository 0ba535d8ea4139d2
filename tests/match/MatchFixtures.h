#pragma once

// Clip pairs for the search tests, made at test time: a dry clip of decaying noise bursts and the
// same clip rendered through the engine with known settings, exactly as a candidate is rendered.

#include "match/ClipFiles.h"
#include "processor/ReverbSettings.h"

#include <array>
#include <utility>

namespace quarna::test
{
/** Silence with decaying noise bursts (both channels, different noise): each burst starts at one
    of the given times in seconds and decays by 60 dB in burstSeconds. */
ClipData makeBurstClip (double sampleRate, double seconds, std::initializer_list<double> burstStarts,
                        double burstSeconds = 0.25, unsigned seed = 7);

/** A pair from an odd session: 0.01 s of a burst at dryRate (1 MHz by default) and 60 s of a
    100 Hz tone at 1 kHz (reverb). Small as files, but the reverb clip resampled whole to the dry
    clip's rate would be 60 s at that rate, and it sounds to its end. */
std::pair<ClipData, ClipData> makeFarApartRatesPair (double dryRate = 1.0e6);

/** Settings inside the search space: decay 1.8 s, pre-delay 40 ms, highs 0.4, early reflections
    at -6 dB and a mix of 0.35; everything else at its default. */
ReverbSettings knownMatchSettings();

/** The dry clip rendered through a fresh engine with the settings (calm highs on). */
ClipData renderThroughEngine (const ClipData& dry, const ReverbSettings& settings);

/** True when every field of the two holds the same bits. The padding after the flags holds
    whatever the memory held before, so a memcmp of whole settings can differ by chance. */
bool sameBits (const ReverbSettings& a, const ReverbSettings& b);

/** Of every byte of ReverbSettings, whether it belongs to a field (not to the padding). */
const std::array<bool, sizeof (ReverbSettings)>& settingsFieldBytes();
} // namespace quarna::test
