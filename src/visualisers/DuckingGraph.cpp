#include "DuckingGraph.h"

#include <cmath>

DuckingGraph::DuckingGraph (QuarnaAudioProcessor& owner, int graphMode) : processor (owner), mode (graphMode) {}

float duckGainToUnit (float gain) noexcept
{
    // NaN and levels of 0 or less sit on the bottom edge.
    const float dB = gain > 0.0f ? 20.0f * std::log10 (gain) : -48.0f;
    const float unit = 1.0f - dB / -48.0f;
    return unit > 0.0f ? juce::jmin (unit, 1.0f) : 0.0f;
}
