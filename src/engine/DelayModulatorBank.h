#pragma once

#include <cstdint>

/** Sixteen smooth random curves, one per late line: Catmull-Rom segments through uniform
    random points, each curve with its own rate (phase increment per sample) and generator.
*/
struct DelayModulatorBank
{
    static constexpr int numCurves = 16;

    float y0[numCurves] = {}, y1[numCurves] = {}, y2[numCurves] = {}, y3[numCurves] = {};
    float phase[numCurves] = {};
    float rate[numCurves] = {};
    std::uint32_t randomState[numCurves] = {};
    float c1[numCurves] = {}, c2[numCurves] = {}, c3[numCurves] = {};
    std::uint16_t coefficientsStale = 0xFFFF;
};
