#include "engine/ReverbEngine.h"

// The engine's ducking stage: the key filter, the per-sub-block parameters and the envelope,
// run once per sub-block by the signal path and by the idle path, so that the ducking gain
// stays valid while the engine sleeps.

DuckingParams ReverbEngine::updateDucking() noexcept
{
    const auto& c = currentSettings;

    if (duckingDesign.changed ({ c.duckAmount, c.duckSwellMs, c.duckCurveAmount, c.duckHoldMs,
                                 c.duckNoteStart ? 1.0f : 0.0f, c.duckLevel ? 1.0f : 0.0f, c.duckThresholdDb,
                                 c.duckRatio, c.duckRangeDb, c.duckAttackMs, c.duckReleaseMs }))
        duckingParams = makeDuckingParams (c, sampleRate);

    return duckingParams;
}

void ReverbEngine::filterDuckKey (const float* keyLeft, const float* keyRight, float* level, float* mono, int count) noexcept
{
    duckKeyFilter.process (currentSettings.duckLowCutHz, currentSettings.duckHighCutHz,
                           keyLeft, keyRight, level, mono, count);
}

void ReverbEngine::processDucking (const float* level, const float* mono, bool keyGiven,
                                   const DuckingParams& params, float* gainOut, int count) noexcept
{
    duckingEnvelope.processBlock (level, mono, keyGiven, currentSettings.duckTempo, params,
                                  onsetDetector, gainOut, count);
}
