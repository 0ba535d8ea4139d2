#pragma once

#include <array>
#include <deque>
#include <vector>

class QuarnaAudioProcessor;

/** A moment the live analysis marks: a time in seconds of the editor's clock and a value 0..1. */
struct TimedValue
{
    double time = 0.0;
    float value = 0.0f;
};

/** One analysed frame of the input: its centre time (editor clock), its loudest band level and
    the levels of 120 log-spaced bands from 20 Hz to 20 kHz, in dB. */
struct SpectrogramFrame
{
    double time = 0.0;
    float peakDb = -200.0f;
    float bandDb[120] = {};
};

/** What the decay-shape graph shows of the audio that is playing: onsets of the input, level
    dots of the ducking key, 60 display bands of the wet signal and the input's spectrogram.
    Held by the editor and fed from the processor's analysis rings on the editor's tick; the
    graph copies what it draws from the members below.

    The analysis itself is not built yet: every output stays empty until it is.
*/
class ScopeAnalyser
{
public:
    static constexpr int displayBandCount = 60;

    explicit ScopeAnalyser (QuarnaAudioProcessor& processor);

    /** Forgets every output, so that a graph shown again starts afresh. */
    void reset();

    /** Empties the spectrogram and frees its storage. */
    void clearHistory();

    /** One tick: readLevelDots, analyseInputFrames and updateBands, in that order. */
    void update (double now);

    QuarnaAudioProcessor& processor;

    /** Input onsets {time, level 0..1}, oldest first, at most 500. */
    std::vector<TimedValue> onsets;

    /** Level dots of the ducking key {time, clamp ((dB + 45) / 45, 0, 1)}, oldest first, at
        most 30 s old. */
    std::vector<TimedValue> levelDots;

    /** The wet spectrum in 60 log bands from 20 Hz to 20 kHz as display values 0..1. */
    std::array<float, displayBandCount> displayBands {};

    /** The input's frames of the last 40 s, oldest first. */
    std::deque<SpectrogramFrame> spectrogram;
};
