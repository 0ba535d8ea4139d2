#pragma once

#include "processor/RawParameters.h"
#include "visualisers/GraphLayerCache.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <complex>
#include <vector>

class QuarnaAudioProcessor;

/** The parameters behind the five handles of the EQ curve; the number on screen is the index
    plus one. The cuts have no gain.
*/
namespace EqCurveHandleTable
{
    inline constexpr int count = 5;
    inline constexpr const char* frequencyIds[count] = { "lowcut", "eqlowfreq", "eqmidfreq", "eqhighfreq", "highcut" };
    inline constexpr const char* onIds[count] = { "lowcuton", "eqlowon", "eqmidon", "eqhighon", "highcuton" };
    inline constexpr const char* gainIds[count] = { nullptr, "eqlowgain", "eqmidgain", "eqhighgain", nullptr };

    inline constexpr rawParam::Index frequencyValues[count] = { rawParam::lowcut, rawParam::eqlowfreq, rawParam::eqmidfreq,
                                                                rawParam::eqhighfreq, rawParam::highcut };
    inline constexpr rawParam::Index onValues[count] = { rawParam::lowcuton, rawParam::eqlowon, rawParam::eqmidon,
                                                         rawParam::eqhighon, rawParam::highcuton };
    inline constexpr rawParam::Index gainValues[count] = { rawParam::count, rawParam::eqlowgain, rawParam::eqmidgain,
                                                           rawParam::eqhighgain, rawParam::count };
}

/** The large graph of the EQ tab: over 20 Hz..20 kHz and +-15 dB, the response of the output
    filters (cuts, shelves, bell, tilt), each band's own response, the live spectrum of the wet
    signal behind them, and five numbered handles that drag the band frequencies and gains.

    It polls the processor every 33 ms and repaints only when audio arrived, the spectrum is
    still falling or an EQ value changed; the FFT runs in paint, and the curves and the glow
    image are cached under their inputs.
*/
class EqCurve : public juce::Component,
                public juce::Timer
{
public:
    explicit EqCurve (QuarnaAudioProcessor& processor);
    ~EqCurve() override;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void timerCallback() override;

    /** What the timer does apart from repainting: true when the graph needs a repaint (new
        audio, a falling spectrum, or EQ values that differ from the ones it saw last).
    */
    bool pollForChanges();

    /** The bounds less 12 px left and right, 10 px top and bottom and the 12 px label strip. */
    juce::Rectangle<float> getPlotArea() const;

    float frequencyToX (float hz) const;
    float xToFrequency (float x) const;
    float gainToY (float dB) const;
    float yToGain (float y) const;

    /** Where handle 0..4 is drawn; the high cut at max(low cut, high cut), the cuts at -3 dB. */
    juce::Point<float> getHandlePosition (int index) const;

    /** The handle nearest to the point within 14 px, else -1. */
    int handleAt (juce::Point<float> point) const;

    /** Sets a parameter to a real value, snapped to its range (callers hold a gesture). */
    void setParameterValue (const char* parameterID, float value);

    /** A band is on above 0.5; an on band with a gain below 0.05 dB in magnitude is flat. */
    bool isBandOn (int index) const;
    bool isBandFlat (int index) const;

    /** Green below the low crossover, cyan between, amber above, each change over an octave. */
    static juce::Colour spectrumColourAt (float hz, float lowCrossover, float highCrossover);

    /** The mean of the entries index - radius .. index + radius that lie inside the values. */
    static float movingAverage (const std::vector<float>& values, int index, int radius);

    /** Replaces the first 2048 of the 4096 samples in fftBuffer by the magnitudes of bins
        0..2047 of their real transform.
    */
    void magnitudesOfRealTransform();

    QuarnaAudioProcessor& processor;

    int dragIndex = -1;
    int hoverIndex = -1;
    std::array<float, 20> lastEqValues {};

    /** The 4096-point real transform, done as a 2048-point complex one. */
    juce::dsp::FFT fft;
    std::vector<float> window;
    std::vector<float> fftBuffer;
    std::vector<std::complex<float>> halfSpectrum, twiddles;

    /** The held spectrum of every plot column in dB (-90 is silence). */
    std::vector<float> columnLevels;
    std::int32_t lastBlockCount = 0;
    bool spectrumLive = false;
    juce::Image spectrumImage;

    std::array<float, 31> curveKey {};
    bool curveKeyValid = false;
    std::array<juce::Path, 5> bandCurves;
    juce::Path tiltCurve, responseCurve;

private:
    float value (rawParam::Index index) const;
    void beginGestures (int handle);
    void endGestures (int handle);

    void paintBackground (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintFrequencyLabels (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintGainLabels (juce::Graphics&, juce::Rectangle<float> plot) const;
    void updateSpectrum (juce::Rectangle<float> plot);
    void analyseWetMidRing (juce::Rectangle<float> plot, int count);
    void drawSpectrum (juce::Graphics&, juce::Rectangle<float> plot);
    void updateCurves (juce::Rectangle<float> plot);
    void drawCurves (juce::Graphics&);
    void drawHandles (juce::Graphics&);

    // The panel with its grid, the grid's labels (drawn over the spectrum) and the frame.
    GraphLayerCache background, frequencyLabels, gainLabels, frameLayer;

    // The curves' outlines as stroked, rebuilt with the curves.
    std::array<juce::Path, 5> bandOutlines;
    juce::Path tiltOutline, responseOutline;

    // Work space of one spectrum and its drawing, kept to spare allocations.
    std::vector<float> rawLevels, levels, curveY, glowDecay;
    std::vector<juce::PixelARGB> glowColours;
    std::vector<float> glowTops;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqCurve)
};
