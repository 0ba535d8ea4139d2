#pragma once

#include <cstdint>

/** Running counts of the work reverb matching does, process-wide: the search's stages as it
    enters them, the renders it starts and the 512-sample blocks it renders, the analysis frames
    it transforms, and the generations and iterations of its tone fit.

    The search never reads them. Tests and the benchmark read them around a cancel, to see how
    much work goes on after it whatever the machine's load, and to find a search in a given
    stage. Every count is one relaxed atomic add per unit of work.
*/
namespace matchWork
{
/** Where a search is: the analysis of the pair before the first render, then stages A to E. */
enum class Stage : std::int32_t
{
    none = 0,
    trim,                   // the reverb clip's audible length
    modulationFeatures,     // the reverb clip's fine spectral structure
    envelopes,              // both clips' octave-band envelopes and the band masks
    onsets,                 // the dry clip's note starts
    thirdOctaves,           // both clips' third-octave rows
    explore,                // stage A
    refineOnset,            // stage B
    fitModulation,          // stage C
    fitTone,                // stage D
    finish                  // stage E
};

struct Counts
{
    std::int64_t stagesEntered = 0;
    std::int64_t rendersStarted = 0;
    std::int64_t renderBlocks = 0;
    std::int64_t analysisFrames = 0;
    std::int64_t toneSteps = 0;
    Stage stage = Stage::none;      // the stage entered last
};

Counts now() noexcept;

void enter (Stage) noexcept;
void renderStarted() noexcept;
void renderBlock() noexcept;
void analysisFrame() noexcept;
void toneStep() noexcept;
} // namespace matchWork
