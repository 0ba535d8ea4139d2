#include "visualisers/ScopeAnalyser.h"

ScopeAnalyser::ScopeAnalyser (QuarnaAudioProcessor& p)
    : processor (p)
{
}

void ScopeAnalyser::reset()
{
    onsets.clear();
    levelDots.clear();
    displayBands.fill (0.0f);
    clearHistory();
}

void ScopeAnalyser::clearHistory()
{
    // Swapped with a fresh deque to free its blocks; only when it holds frames, since the
    // editor resets the analyser on every tick while the graph is hidden.
    if (! spectrogram.empty())
        std::deque<SpectrogramFrame>().swap (spectrogram);
}

void ScopeAnalyser::update (double)
{
    // The analysis of the rings is not built yet: every output stays empty.
}
