#pragma once

#include "engine/AnalysisRings.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

class QuarnaAudioProcessor;

/** A moment the live analysis marks: a time in seconds of the editor's clock and a value 0..1. */
struct TimedValue
{
    double time = 0.0;
    float value = 0.0f;
};

/** The bins of one log-spaced band of an FFT: the bins it covers, the bin nearest its centre
    (used when the band is narrower than a bin), its width and a display tilt of +4.5 dB per
    octave about 1 kHz (in power). */
struct BandRange
{
    int firstBin = 1;
    int lastBin = 0;
    int centreBin = 1;
    float widthHz = 0.0f;
    float weight = 1.0f;
};

/** A table of log-spaced bands from 20 Hz to 20 kHz over an FFT. */
struct SpectrumBands
{
    std::vector<BandRange> bands;
    float binHz = 0.0f;

    /** Builds the table for count bands, only when the bin width or the band count changed. */
    void configure (float binHz, int count, int fftSize);

    /** Power of band i in a magnitude spectrum: the bins' squared magnitudes, or the centre
        bin's scaled by the band's share of it when the band is narrower than a bin. */
    float power (int i, const float* magnitudes) const noexcept;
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
    dots of the ducking key, 60 held bands of the wet signal and the input's spectrogram of the
    last 40 s.

    Held by the editor and fed from the processor's analysis rings on the editor's tick (`update`
    with the editor clock's time) while the graph shows, and `reset` while it does not, so that a
    graph shown again starts from the rings' current positions and never replays what played
    while it was hidden. The rings are read without locks, by counters: a counter that went back
    (rings that started again) resets the analysis; a ring whose sample rate is 0 or not finite
    reads as silence; falling more than a ring behind skips to the newest frames.

    The input is cut into 2048-sample frames every 512 samples; each frame feeds the spectrogram
    and five onset detectors (a sound after quiet, a peak of spectral flux, a jump of the level
    between 128-sample sub-blocks, a transient in four high bands and a tonal change between
    8192-sample frames), which share one time of the last onset so they never double each other.
    Message thread only.
*/
class ScopeAnalyser
{
public:
    static constexpr int displayBandCount = 60;
    static constexpr int spectrogramBandCount = 120;
    static constexpr int maxOnsets = 500;
    static constexpr double spectrogramSeconds = 40.0;
    static constexpr double levelDotSeconds = 30.0;

    explicit ScopeAnalyser (QuarnaAudioProcessor& processor);

    /** Forgets every output and restarts the detectors from the rings' current positions. */
    void reset();

    /** Empties the spectrogram and frees its storage. */
    void clearHistory();

    /** One tick: readLevelDots, analyseInputFrames and updateBands, in that order. */
    void update (double now);

    /** Turns the new ducking-history records into level dots, one per 8 records (40 ms). */
    void readLevelDots (double now);

    /** Analyses every 512-sample step of new input: spectrogram frames and onsets. */
    void analyseInputFrames (double now);

    /** The held wet bands: a new wet block is measured, and every tick the hold falls 1.6 dB. */
    void updateBands();

    //==============================================================================
    // What the shape graph reads.

    std::deque<SpectrogramFrame> spectrogram;     // the last 40 s of input frames, oldest first
    SpectrumBands inputBands, wetBands;

    QuarnaAudioProcessor& processor;

    std::vector<TimedValue> onsets;               // input onsets {time, level 0..1}, oldest first, at most 500
    std::vector<TimedValue> levelDots;            // ducking key dots {time, clamp ((dB + 45) / 45, 0, 1)}, at most 30 s old

    /** The wet spectrum in 60 log bands from 20 Hz to 20 kHz as display values 0..1. */
    std::array<float, displayBandCount> displayBands {};

    /** The held wet band levels in dB. */
    std::array<float, displayBandCount> heldBands {};

private:
    void restartReadPositions();
    float prepareFrame (std::int64_t endPosition, std::int64_t ringStart);
    void pushSpectrogramFrame (double time, double sampleRate);
    void analyseFrame (double now, float peak, double time, std::int64_t p, std::int64_t s, double sr, std::int64_t ringStart);
    void detectSubBlockTransients (double now, std::int64_t p, std::int64_t s, double sr, std::int64_t ringStart, float level, bool loud);
    void detectHighBandTransients (const float* samples, double t, double sr, float level, bool loud);
    bool analyseLongFrame (double time, std::int64_t p, std::int64_t ringStart, double sr);
    void addOnset (double time, float level);

    static std::int64_t firstFrameEnd (std::int64_t sampleCount) noexcept;

    // Level dots.
    float keyPeakMax = 0.0f;
    int keyPeakCount = 0;
    std::int32_t lastRecordCount = 0;
    std::vector<LevelRecord> recordCopy;

    // Wet bands.
    std::int32_t lastWetBlock = 0;

    // Input frames.
    juce::dsp::FFT fft2048 { 11 };
    std::vector<float> window2048;
    std::vector<float> inputLinear;
    std::vector<float> frameBuffer;
    std::int64_t lastSampleCount = 0;

    // Spectral flux.
    std::array<std::vector<float>, 10> binHistory;
    std::array<float, 10> frameEnergy {};
    int historyCount = 0, historyHead = 0;
    int firstBin = 1, binCount = 0;
    std::vector<float> currentBins, historyMax;

    // Sub-block transients.
    std::array<float, 16> subPeak {};
    std::array<float, 16> subLevelDb {};
    int subIndex = 0;
    bool transientActive = false;

    // High-band transients.
    struct HighBand
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        std::array<float, 128> blockEnergy {};
        std::array<float, 128> blockLevelDb {};
    };

    std::array<HighBand, 4> highBands;
    double highSampleRate = 0.0;
    int shortBlocks = 1, gapBlocks = 1, lagBlocks = 1;
    int highBlockCount = 0;
    float prevScore = -100.0f, prevPrevScore = -100.0f;

    // Onset rules.
    std::vector<float> fluxHistory, fluxScratch;
    std::int64_t nextFramePos = 2048;
    float prevFlux = 0.0f, prevPrevFlux = 0.0f, fluxThreshold = 0.0f;
    float prevEnergy = -200.0f;
    bool prevLoud = false;
    double prevTime = 0.0;
    double lastOnset = -1.0e9, lastSoundStart = -1.0e9, quietSince = 0.0;

    // Tonal change.
    juce::dsp::FFT fft8192 { 13 };
    std::vector<float> window8192;
    std::vector<float> longBuffer;
    std::vector<float> longCurrent, oldMax, oldMin;
    std::array<std::vector<float>, 24> longHistory;
    int longFilled = 0, longFirstBin = 1, longBinCount = 0, longHead = 0, longCallCount = 0;
    bool partialReported = false;
    double newPartialSince = -1.0e9;

    // Wet bands.
    juce::dsp::FFT fft4096 { 12 };
    std::vector<float> window4096;
    std::vector<float> wetBuffer;
    float windowPower = -1.0f;
};
