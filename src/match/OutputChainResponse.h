#pragma once

#include "engine/BiquadFilter.h"
#include "processor/ReverbSettings.h"

#include <complex>

/** The response of one settings record's output filter and EQ chain, designed once and then
    read at any number of frequencies: what eqResponseDb computes, bit for bit, without designing
    the EQ filters again for every frequency.

    It repeats eqResponseDb's arithmetic operation for operation (same types, same order, same
    library calls), so a tone fit that reads it finds exactly the settings it would find through
    eqResponseDb; a test holds the two to the same bits.
*/
class OutputChainResponse
{
public:
    /** A frequency with what every record's response at it shares: the unit-circle point of the
        biquad magnitudes (at the display functions' 48 kHz) and the vintage stages' response. */
    struct Point
    {
        float frequency = 1000.0f;
        std::complex<float> z { 1.0f, 0.0f };
        float vintageDb = 0.0f;
    };

    static Point makePoint (float frequencyHz);

    explicit OutputChainResponse (const ReverbSettings& settings);

    /** The chain's response in dB at the point's frequency: eqResponseDb (settings, frequency). */
    float db (const Point& point) const;

private:
    static float magnitude (const BiquadFilter& filter, std::complex<float> z);

    bool lowCut = false, highCut = false, vintage = false;
    float lowCutHz = 20.0f, lowCutOrder = 4.0f;
    float highCutHz = 20000.0f, highCutOrder = 4.0f;
    bool lowShelf = false, midPeak = false, highShelf = false, tilt = false;
    BiquadFilter lowShelfFilter, midPeakFilter, highShelfFilter, tiltLowFilter, tiltHighFilter;
};
