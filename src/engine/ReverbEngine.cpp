#include "engine/ReverbEngine.h"

void ReverbEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    samplesPerMs = (float) (newSampleRate / 1000.0);
    reset();
}

void ReverbEngine::reset()
{
    snapPending = true;
}

void ReverbEngine::process (float* left, float* right, int numSamples,
                            float* wetMid, float* duckGain,
                            const float*, const float*,
                            float* wetLevel, float* wetSide)
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    if (snapPending)
    {
        currentSettings = targetSettings;
        snapPending = false;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        if (wetMid != nullptr)    wetMid[i] = 0.0f;
        if (duckGain != nullptr)  duckGain[i] = 1.0f;
        if (wetLevel != nullptr)  wetLevel[i] = 0.0f;
        if (wetSide != nullptr)   wetSide[i] = 0.0f;
    }
}

void applySettingsToEngine (ReverbEngine& engine, ReverbSettings settings)
{
    engine.targetSettings = prepareSettingsBlock (settings);
    engine.settingsChanged = true;
}
