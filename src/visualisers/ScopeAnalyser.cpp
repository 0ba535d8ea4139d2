/*
 * Turns the processor's rings into what the scope shows: update(now) reads new ducking records
 * into level dots, cuts the input ring into 2048-sample frames every 512 samples, and turns the
 * newest wet-mid block into held display bands, in that order. Each input frame adds a row of band
 * levels to a spectrogram and runs five onset tests: a sound after quiet, a peak of spectral flux,
 * a level jump between 128-sample sub-blocks, a rise in the high bands, and a partial swap in
 * 8192-sample frames. All input analysis reads one oldest-first copy of the ring, inputLinear.
 * Read positions are kept as counters, and a counter that goes back resets every detector.
 */
#include "visualisers/ScopeAnalyser.h"

#include "processor/PluginProcessor.h"
#include "visualisers/GraphHelpers.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int inputRingSize = InputRing::size;
    constexpr int frameSize = 2048;
    constexpr int frameStep = 512;
    constexpr int subBlock = 128;
    constexpr int longFrameSize = 8192;
    constexpr int wetFrameSize = 4096;
    // The threshold for a level dot, a loud frame and a loud long frame: 10^-2.25, about 0.0056 of
    // full scale.
    const float loudPeak = std::pow (10.0f, -2.25f);  // -45 dB

    /** A peak as a level dot or onset value: -45..0 dB as 0..1. */
    float levelOfPeak (float peak)
    {
        // Example: a peak of 0.1 is -20 dB and maps to (-20 + 45) / 45 = 0.556. A peak of 0 takes
        // the -100 dB floor and clamps to 0.
        const float dB = peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f;
        return juce::jlimit (0.0f, 1.0f, (dB + 45.0f) / 45.0f);
    }

    /** Record counters are 32-bit and wrap: their distance is taken as a signed difference. */
    std::int32_t counterDistance (std::int32_t newer, std::int32_t older) noexcept
    {
        // The subtraction is done unsigned, so it wraps modulo 2^32 before being read as signed.
        // Example: older = 2147483647 and newer = -2147483646 gives 3, so a wrapped counter still
        // reads as 3 records ahead.
        return (std::int32_t) ((std::uint32_t) newer - (std::uint32_t) older);
    }
}

//==============================================================================
void SpectrumBands::configure (float newBinHz, int count, int fftSize)
{
    // The layout is built only when the bin width or the band count changes, so calling this on
    // every frame costs a comparison.
    if (newBinHz == binHz && (int) bands.size() == count)
        return;

    binHz = newBinHz;
    bands.resize ((size_t) count);
    const int maxBin = fftSize / 2 - 1;

    for (int i = 0; i < count; ++i)
    {
        // The bands are spaced evenly on a log scale from 20 Hz to 20 kHz. With count 10, band 0
        // spans 20 to 39.9 Hz and its centre is their geometric mean, about 28.3 Hz.
        const double lo = 20.0 * std::pow (1000.0, (double) i / count);
        const double hi = 20.0 * std::pow (1000.0, (double) (i + 1) / count);
        const double fc = std::sqrt (lo * hi);

        auto& b = bands[(size_t) i];
        // Bin 0, the DC bin, is never used. For low bands narrower than a bin, lastBin can fall
        // below firstBin, and power() handles that case.
        b.firstBin = std::max ((int) std::ceil (lo / binHz), 1);
        b.lastBin = std::min ((int) (hi / binHz), maxBin);
        b.centreBin = juce::jlimit (1, maxBin, (int) std::lround (fc / binHz));
        b.widthHz = (float) (hi - lo);
        // The weight tilts the spectrum by 4.5 dB per octave about 1 kHz. A centre of 2 kHz weighs
        // 10^0.45, about 2.82, and 500 Hz weighs about 0.355.
        b.weight = (float) std::pow (10.0, 4.5 * std::log2 (fc / 1000.0) / 10.0);
    }
}

float SpectrumBands::power (int i, const float* x) const noexcept
{
    const auto& b = bands[(size_t) i];

    // No bin centre falls in the band: the centre bin's power is scaled by the share of a bin the
    // band covers. Example: a 5 Hz wide band with 21.5 Hz bins takes about 0.23 of that bin's
    // power.
    if (b.lastBin < b.firstBin)
        return x[b.centreBin] * x[b.centreBin] * b.widthHz / binHz;

    float e = 0.0f;

    // This sums the squared magnitudes from firstBin to lastBin, both included.
    for (int k = b.firstBin; k <= b.lastBin; ++k)
        e += x[k] * x[k];

    return e;
}

//==============================================================================
ScopeAnalyser::ScopeAnalyser (QuarnaAudioProcessor& p)
    : processor (p),
      recordCopy ((size_t) DuckingHistory::size),
      window2048 (makeHannWindow (frameSize)),
      inputLinear ((size_t) inputRingSize, 0.0f),
      frameBuffer ((size_t) 2 * frameSize, 0.0f),
      window8192 (makeHannWindow (longFrameSize)),
      longBuffer ((size_t) 2 * longFrameSize, 0.0f),
      window4096 (makeHannWindow (wetFrameSize)),
      wetBuffer ((size_t) 2 * wetFrameSize, 0.0f)
{
    // The -100 dB floors make the first sub-block comparisons and the held bands start from
    // silence.
    subLevelDb.fill (-100.0f);
    heldBands.fill (-100.0f);
    // analyseFrame keeps at most 24 flux values after trimming and briefly holds 25, so these
    // capacities avoid reallocation on the audio-analysis path.
    fluxHistory.reserve (25);
    fluxScratch.reserve (25);
    // onsets is trimmed to maxOnsets only after a whole batch of frames, so it gets headroom for
    // the onsets of one batch.
    onsets.reserve (maxOnsets + 64);
    // The wet block now present counts as already seen, so updateBands starts at the next block
    // that arrives.
    lastWetBlock = processor.wetMidRing.blockCount.load (std::memory_order_acquire);
    restartReadPositions();
}

std::int64_t ScopeAnalyser::firstFrameEnd (std::int64_t sampleCount) noexcept
{
    // This gives the first frame end strictly after sampleCount on the 512-sample grid, and never
    // before 2048, so a whole frame exists. Examples: 1000 gives 2048, and 5000 gives 5120.
    return std::max ((sampleCount / frameStep) * frameStep + frameStep, (std::int64_t) frameSize);
}

void ScopeAnalyser::restartReadPositions()
{
    // Reading starts at the current counters, so nothing written before a start or reset is
    // replayed.
    lastRecordCount = processor.duckingHistory.recordCount.load (std::memory_order_acquire);
    lastSampleCount = processor.inputRing.sampleCount.load (std::memory_order_acquire);
    nextFramePos = firstFrameEnd (lastSampleCount);
}

void ScopeAnalyser::reset()
{
    onsets.clear();
    levelDots.clear();
    keyPeakMax = 0.0f;
    keyPeakCount = 0;
    restartReadPositions();
    historyCount = 0;
    transientActive = false;
    subPeak.fill (0.0f);
    subLevelDb.fill (-100.0f);
    subIndex = 0;
    highBlockCount = 0;
    fluxHistory.clear();
    prevFlux = prevPrevFlux = fluxThreshold = 0.0f;
    prevLoud = false;
    longCallCount = 0;
    longFilled = 0;
    partialReported = false;
    quietSince = 0.0;
    // -1e9 stands for "never": every gap test of the form time minus this value passes.
    newPartialSince = lastSoundStart = lastOnset = -1.0e9;
    fillSpectrumBands (heldBands.data(), -100.0f);
    fillSpectrumBands (displayBands.data(), 0.0f);
    clearHistory();
}

void ScopeAnalyser::clearHistory()
{
    // Swapped with a fresh deque to free its blocks; only when it holds frames, since the
    // editor resets the analyser on every tick while the graph is hidden.
    if (! spectrogram.empty())
        std::deque<SpectrogramFrame>().swap (spectrogram);
}

// Each pass depends on the order: readLevelDots may call reset(), which moves the input read
// position before analyseInputFrames uses it.
void ScopeAnalyser::update (double now)
{
    readLevelDots (now);
    analyseInputFrames (now);
    updateBands();
}

//==============================================================================
void ScopeAnalyser::readLevelDots (double now)
{
    auto& history = processor.duckingHistory;
    const std::int32_t c = history.recordCount.load (std::memory_order_acquire);

    // A counter that went back belongs to a history that started again: start afresh with it.
    if (counterDistance (c, lastRecordCount) < 0)
        reset();

    // n counts the records since the last read, capped at the history size. The unsigned
    // subtraction keeps it correct across counter wrap.
    const int n = (int) std::min ((std::uint32_t) c - (std::uint32_t) lastRecordCount, (std::uint32_t) DuckingHistory::size);

    if (n > 0)
    {
        const std::int32_t atIndex = copyLatestLevelRecords (history, recordCopy.data(), n);
        // The copy ends at counter atIndex, which may lag c. Only its last k = atIndex -
        // lastRecordCount entries (clamped to 0..n) are new, and the read position moves to c - (n
        // - k). Example: n = 10 and atIndex = c - 2 give k = 8, entries 2 to 9 are used, and the
        // last two records are read next time.
        const int k = juce::jlimit (0, n, counterDistance (atIndex, c) + n);
        lastRecordCount = (std::int32_t) ((std::uint32_t) c + (std::uint32_t) k - (std::uint32_t) n);

        for (int i = n - k; i < n; ++i)
        {
            keyPeakMax = std::max (keyPeakMax, recordCopy[(size_t) i].keyPeak);

            // Records arrive at 200 per second, which the dot times assume, so 8 records make the
            // 40 ms behind each dot. Quiet groups reset the running peak without adding a dot.
            if (++keyPeakCount < 8)
                continue;

            // A dot stands for the loudest key peak of 40 ms.
            if (keyPeakMax > loudPeak)
                levelDots.push_back ({ now - (double) (n - i) / 200.0, levelOfPeak (keyPeakMax) });

            keyPeakMax = 0.0f;
            keyPeakCount = 0;
        }
    }

    // Dots are appended in time order, so the stale ones form a prefix that is erased in one step.
    const auto old = std::find_if (levelDots.begin(), levelDots.end(),
                                   [now] (const TimedValue& d) { return now - d.time < levelDotSeconds; });
    levelDots.erase (levelDots.begin(), old);
}

//==============================================================================
void ScopeAnalyser::analyseInputFrames (double now)
{
    const auto& ring = processor.inputRing;
    const std::int64_t s = ring.sampleCount.load (std::memory_order_acquire);
    const double sr = ring.sampleRate.load();

    // A counter that went back belongs to a ring that started again: start afresh with it.
    if (s < lastSampleCount)
        reset();

    lastSampleCount = s;

    // Without a usable rate the input has no time axis: it reads as silence and is skipped.
    if (! isUsableSampleRate (sr))
    {
        // This keeps the next frame from pointing before the counter, so frames resume fresh once
        // the rate is usable again, with no backlog.
        nextFramePos = std::max (nextFramePos, firstFrameEnd (s));
        return;
    }

    // This is the counter of the oldest sample the copy holds. Early on it is negative, and the
    // slots before sample 0 are then whatever the ring holds.
    const std::int64_t ringStart = s - inputRingSize;

    if (s < nextFramePos)
        return;

    // Fallen behind the ring: skip to the first frame that still lies in it, never replaying.
    if (nextFramePos - frameSize < ringStart)
    {
        highBlockCount = 0;
        const std::int64_t behind = ringStart - (nextFramePos - frameSize);
        nextFramePos += frameStep * ((behind + frameStep - 1) / frameStep);
    }

    // The whole ring, oldest first: index 0 is sample ringStart. Copied by counter so that the
    // index and the counter agree even while a block is being published.
    const auto w = copyScopeRing (ring, inputLinear.data());
    // atIndex is the sample counter that matches the write index the copy was taken at.
    const auto atIndex = counterAtWriteIndex (s, w, InputRing::mask);

    if (atIndex != s)
    {
        // The writer stored its index for a block it has not counted yet: shift the copy so
        // that it ends at sample s.
        const auto extra = (int) std::min (atIndex - s, (std::int64_t) inputRingSize);
        // The last `extra` entries lie past sample s. Rotating them to the front makes the copy
        // end exactly at s, which every offset below relies on.
        std::rotate (inputLinear.begin(), inputLinear.end() - extra, inputLinear.end());
    }

    // This keeps the bins from 40 Hz to 8 kHz. At 48 kHz a bin is 23.4375 Hz wide, so firstBin is
    // 1 and binCount is 341.
    const double binHz = sr / frameSize;
    firstBin = std::max ((int) (40.0 / binHz), 1);
    binCount = std::max (std::min ((int) (8000.0 / binHz), frameSize / 2 - 1) - firstBin + 1, 1);

    // Rows grow when the rate changes, and the new entries are -200 dB. That is below any stored
    // level (at least -180 dB), so they never hide a rise.
    for (auto& h : binHistory)
        if ((int) h.size() != binCount)
            h.resize ((size_t) binCount, -200.0f);

    currentBins.resize ((size_t) binCount);
    historyMax.resize ((size_t) binCount);

    // Each p is a frame's end counter. time is the frame's centre: its age behind now, less half a
    // frame (1024 samples).
    for (std::int64_t p = nextFramePos; p <= s; p += frameStep)
    {
        const float peak = prepareFrame (p, ringStart);
        const double time = now - (double) (s - p) / sr - 1024.0 / sr;
        pushSpectrogramFrame (time, sr);
        analyseFrame (now, peak, time, p, s, sr, ringStart);
        nextFramePos = p + frameStep;
    }

    if ((int) onsets.size() > maxOnsets)
        onsets.erase (onsets.begin(), onsets.end() - maxOnsets);
}

float ScopeAnalyser::prepareFrame (std::int64_t p, std::int64_t ringStart)
{
    // The frame is the 2048 samples that end at counter p, placed in the copy by their offset from
    // ringStart.
    const float* frame = inputLinear.data() + (p - ringStart - frameSize);
    float peak = 0.0f;

    for (int i = 0; i < frameSize; ++i)
        peak = std::max (peak, std::abs (frame[i]));

    // The buffer is twice the frame size because the frequency-only transform works in place over
    // 2N values. A silent frame skips the FFT and leaves zero magnitudes.
    std::fill (frameBuffer.begin(), frameBuffer.end(), 0.0f);

    if (peak > 0.0f)
    {
        juce::FloatVectorOperations::multiply (frameBuffer.data(), frame, window2048.data(), frameSize);
        fft2048.performFrequencyOnlyForwardTransform (frameBuffer.data(), true);
    }

    return peak;
}

void ScopeAnalyser::pushSpectrogramFrame (double time, double sr)
{
    inputBands.configure ((float) (sr / frameSize), spectrogramBandCount, frameSize);

    SpectrogramFrame frame;
    frame.time = time;
    frame.peakDb = -200.0f;

    for (int i = 0; i < spectrogramBandCount; ++i)
    {
        const float e = inputBands.power (i, frameBuffer.data());
        // The 1e-14 floor keeps an empty band at -140 dB instead of taking the log of zero.
        const float dB = 10.0f * std::log10 (std::max (inputBands.bands[(size_t) i].weight * 2.0f * e / 1572864.0f * 120.0f / 10.0f, 1.0e-14f));
        frame.bandDb[i] = dB;
        frame.peakDb = std::max (frame.peakDb, dB);
    }

    spectrogram.push_back (frame);

    // Frames are dropped by their age behind the newest frame, so the deque covers
    // spectrogramSeconds of input time.
    while (! spectrogram.empty() && time - spectrogram.front().time > spectrogramSeconds)
        spectrogram.pop_front();
}

//==============================================================================
void ScopeAnalyser::addOnset (double time, float level)
{
    onsets.push_back ({ time, level });
    // lastOnset is the reference for the minimum gaps the flux, sub-block, high-band and partial
    // tests keep.
    lastOnset = time;
}

void ScopeAnalyser::analyseFrame (double now, float peak, double time, std::int64_t p, std::int64_t s, double sr, std::int64_t ringStart)
{
    const float* X = frameBuffer.data();

    // 1. The bins from 40 Hz to 8 kHz in dB, floored 50 dB below the loudest; the energy.
    float m = -1.0e30f;
    double sum = 0.0;

    for (int j = 0; j < binCount; ++j)
    {
        const float x = X[firstBin + j];
        // The 1e-9 offset keeps an empty bin at -180 dB.
        currentBins[(size_t) j] = 20.0f * std::log10 (x + 1.0e-9f);
        m = std::max (m, currentBins[(size_t) j]);
        sum += (double) x * x;
    }

    const float energy = (float) (10.0 * std::log10 (sum + 1.0e-12));

    // The floor 50 dB below the loudest bin stops noise in quiet bins from swinging the flux.
    for (auto& b : currentBins)
        b = std::max (b, m - 50.0f);

    // 2. Decaying: well below the louder of the last three frames.
    float recentEnergy = -1.0e30f;

    // frameEnergy is a ring of 10 and historyHead is the next slot to write, so (historyHead - k +
    // 10) % 10 is the frame k back.
    for (int k = 1; k <= std::min (historyCount, 3); ++k)
        recentEnergy = std::max (recentEnergy, frameEnergy[(size_t) ((historyHead - k + 10) % 10)]);

    // A frame more than 3 dB below the loudest of the last three is falling, and its flux stays 0.
    const bool decaying = energy < recentEnergy - 3.0f;

    // 3. Flux: how far the bins rise above the loudest of the last ten frames nearby.
    float flux = 0.0f;

    if (historyCount >= 10 && ! decaying)
    {
        // historyMax is each bin's loudest over the ten stored frames. The reference then widens
        // to the neighbouring bins, so a slight drift in pitch does not count as a rise.
        std::copy (binHistory[0].begin(), binHistory[0].end(), historyMax.begin());

        for (int f = 1; f < 10; ++f)
            for (int j = 0; j < binCount; ++j)
                historyMax[(size_t) j] = std::max (historyMax[(size_t) j], binHistory[(size_t) f][(size_t) j]);

        double total = 0.0;

        for (int j = 0; j < binCount; ++j)
        {
            float ref = historyMax[(size_t) j];

            if (j > 0)
                ref = std::max (ref, historyMax[(size_t) j - 1]);

            if (j + 1 < binCount)
                ref = std::max (ref, historyMax[(size_t) j + 1]);

            // Only a rise of more than 6 dB counts. Example: a bin at -20 dB over a reference of
            // -30 dB adds 4. The flux is the mean over all bins.
            total += std::max (currentBins[(size_t) j] - ref - 6.0f, 0.0f);
        }

        flux = (float) (total / binCount);
    }

    // 4. This frame joins the history.
    std::copy (currentBins.begin(), currentBins.end(), binHistory[(size_t) historyHead].begin());
    frameEnergy[(size_t) historyHead] = energy;
    historyHead = (historyHead + 1) % 10;
    historyCount = std::min (historyCount + 1, 10);

    // 5. The median of the recent flux values.
    float median = 0.0f;

    if (! fluxHistory.empty())
    {
        // The median is taken on a scratch copy, because nth_element reorders, and fluxHistory
        // must stay oldest-first for its trimming.
        fluxScratch.assign (fluxHistory.begin(), fluxHistory.end());
        const auto middle = fluxScratch.begin() + (std::ptrdiff_t) (fluxScratch.size() / 2);
        std::nth_element (fluxScratch.begin(), middle, fluxScratch.end());
        median = *middle;
    }

    // 6. The frame's level.
    const float level = levelOfPeak (peak);
    const bool loud = peak > loudPeak;

    // 7. A sound that starts after at least 0.1 s of quiet.
    if (loud && time - quietSince >= 0.1)
    {
        addOnset (time, level);
        lastSoundStart = time;
    }

    quietSince = loud ? 1.0e9 : std::min (quietSince, time);

    // 8. Level jumps between sub-blocks (and the high bands) over the frame's last 512 samples.
    detectSubBlockTransients (now, p, s, sr, ringStart, level, loud);

    // 9. The previous frame was a peak of the flux.
    if (prevFlux > fluxThreshold && prevFlux > prevPrevFlux && flux <= prevFlux && prevLoud
        && prevTime - lastOnset >= 0.06 && prevTime - lastSoundStart >= 0.09 && energy > prevEnergy - 3.0f)
        addOnset (prevTime, level);

    // 10. A new partial replaced an old one.
    const bool tonalChange = analyseLongFrame (now - (double) (s - p) / sr - 4096.0 / sr, p, ringStart, sr);

    // The onset takes the time the new partial first appeared, at least 0.25 s after the previous
    // onset.
    if (tonalChange && loud && ! decaying && newPartialSince - lastOnset >= 0.25)
        addOnset (newPartialSince, level);

    // 11.
    prevPrevFlux = prevFlux;
    prevFlux = flux;
    // The median leaves out this frame's flux, which is appended after, so the next frame is
    // judged against earlier values only. The 0.04 floor stops near-silent material from setting a
    // tiny threshold.
    fluxThreshold = std::max (3.0f * median, 0.04f);
    prevLoud = loud;
    prevEnergy = energy;
    prevTime = time;
    fluxHistory.push_back (flux);

    // Only the 24 newest flux values feed the median.
    if (fluxHistory.size() > 24)
        fluxHistory.erase (fluxHistory.begin());
}

void ScopeAnalyser::detectSubBlockTransients (double now, std::int64_t p, std::int64_t s, double sr, std::int64_t ringStart, float level, bool loud)
{
    for (int i = 0; i < 4; ++i)
    {
        // The four sub-blocks cover the last 512 samples of the frame, which are the samples new
        // since the previous frame.
        const float* block = inputLinear.data() + (p - ringStart - 512 + subBlock * i);
        float blockPeak = 0.0f;

        for (int n = 0; n < subBlock; ++n)
            blockPeak = std::max (blockPeak, std::abs (block[n]));

        subPeak[(size_t) subIndex] = blockPeak;
        float o = 0.0f;

        // o is the loudest of the last four sub-block peaks, this one included, so 512 samples.
        // low is the quietest level of the eight sub-blocks before it.
        for (int k = 0; k < 4; ++k)
            o = std::max (o, subPeak[(size_t) ((subIndex - k + 16) % 16)]);

        const float lvl = o > 0.0f ? std::max (20.0f * std::log10 (o), -100.0f) : -100.0f;
        float low = lvl;

        for (int k = 1; k <= 8; ++k)
            low = std::min (low, subLevelDb[(size_t) ((subIndex - k + 16) % 16)]);

        subLevelDb[(size_t) subIndex] = lvl;
        subIndex = (subIndex + 1) % 16;

        // The time of the sub-block's first sample.
        const double t = now - (double) (s - p + 512 - subBlock * i) / sr;

        // A jump of 12 dB or more counts. Example: a level of -10 dB after a low of -30 dB jumps
        // 20 dB. transientActive allows one onset per run of jumping sub-blocks. `lastOnset < t`
        // stops an onset from landing before one already reported.
        if (lvl - low >= 12.0f && o > loudPeak)
        {
            if (! transientActive && t - lastOnset >= 0.06 && lastOnset < t)
                addOnset (t, level);

            transientActive = true;
        }
        else
        {
            transientActive = false;
        }

        detectHighBandTransients (block, t, sr, level, loud);
    }
}

void ScopeAnalyser::detectHighBandTransients (const float* samples, double t, double fs, float level, bool loud)
{
    // The filters are redesigned only when the rate changes. Bands 0 to 2 are band-passes at the
    // geometric centre of 2.5–4, 4–6.3 and 6.3–10 kHz, with Q as centre over width, and band 3 is
    // a high-pass at 10 kHz.
    if (fs != highSampleRate)
    {
        highSampleRate = fs;
        const double edges[] = { 2500.0, 4000.0, 6300.0, 10000.0 };

        auto design = [fs] (HighBand& band, bool bandPass, double f, double q)
        {
            const double w = juce::MathConstants<double>::twoPi * f / fs;
            const double alpha = std::sin (w) / (2.0 * q);
            const double a0 = 1.0 + alpha;
            const double cw = std::cos (w);

            if (bandPass)
            {
                band.b0 = (float) (alpha / a0);
                band.b1 = 0.0f;
                band.b2 = (float) (-alpha / a0);
            }
            else
            {
                band.b0 = (float) ((1.0 + cw) / 2.0 / a0);
                band.b1 = (float) (-(1.0 + cw) / a0);
                band.b2 = band.b0;
            }

            band.a1 = (float) (-2.0 * cw / a0);
            band.a2 = (float) ((1.0 - alpha) / a0);
        };

        for (int b = 0; b < 3; ++b)
        {
            const double lo = edges[b], hi = edges[b + 1];

            // When the upper edge reaches 0.45·fs, the band becomes a high-pass at its lower edge.
            // At 22050 Hz, 0.45·fs is 9922.5, so band 2 becomes a high-pass at 6.3 kHz, and band
            // 3's corner clamps to 0.4·fs = 8820 Hz.
            if (0.45 * fs <= hi)
                design (highBands[(size_t) b], false, std::min (0.4 * fs, lo), 0.7071);
            else
                design (highBands[(size_t) b], true, std::min (0.4 * fs, std::sqrt (lo * hi)), std::sqrt (lo * hi) / (hi - lo));
        }

        design (highBands[3], false, std::min (0.4 * fs, 10000.0), 0.7071);

        // This converts seconds to 128-sample blocks, clamped to 1..32. At 48 kHz, 16 ms gives 6
        // blocks and 21 ms rounds to 8.
        auto blocks = [fs] (double seconds) { return juce::jlimit (1, 32, (int) std::lround (seconds * fs / subBlock)); };
        shortBlocks = blocks (0.016);
        lagBlocks = gapBlocks = blocks (0.021);
        highBlockCount = 0;
    }

    // A zero count means a fresh start, after a redesign, a skip ahead in the ring or a reset. The
    // filter memories and the score history clear so that stale state cannot make a peak.
    if (highBlockCount == 0)
    {
        for (auto& band : highBands)
            band.x1 = band.x2 = band.y1 = band.y2 = 0.0f;

        prevScore = prevPrevScore = -100.0f;
    }

    // blockEnergy and blockLevelDb are rings of 128 blocks, and f is this block's slot.
    const int f = highBlockCount % 128;
    ++highBlockCount;
    std::array<float, 4> scores {};

    for (size_t b = 0; b < highBands.size(); ++b)
    {
        auto& band = highBands[b];
        double energy = 0.0;

        for (int n = 0; n < subBlock; ++n)
        {
            const float x = samples[n];
            const float y = band.b0 * x + band.b1 * band.x1 + band.b2 * band.x2 - band.a1 * band.y1 - band.a2 * band.y2;
            band.x2 = band.x1;
            band.x1 = x;
            band.y2 = band.y1;
            band.y1 = y;
            energy += (double) y * y;
        }

        band.blockEnergy[(size_t) f] = (float) (energy / subBlock);

        double recent = 0.0;

        for (int k = 0; k < shortBlocks; ++k)
            recent += band.blockEnergy[(size_t) ((f - k + 128) % 128)];

        // The level is the mean energy of the last shortBlocks blocks in dB, and the +1e-14 keeps
        // silence finite.
        band.blockLevelDb[(size_t) f] = (float) (10.0 * std::log10 (recent / shortBlocks + 1.0e-14));

        auto atLag = [&band, f] (int lag) { return band.blockLevelDb[(size_t) ((f - lag % 128 + 128) % 128)]; };
        // A is the level lagBlocks ago, B one short window before it, and C a gap further back.
        // The score rewards a rise from B to A out of a steady stretch (|B − C| small), less any
        // further rise since A. Example: C = B = -60, A = -40 and now -38 give 20 − 0 − 2 = 18.
        const float A = atLag (lagBlocks);
        const float B = atLag (shortBlocks + lagBlocks);
        const float C = atLag (gapBlocks + shortBlocks + lagBlocks);
        scores[b] = (A - B) - std::abs (B - C) - std::max (band.blockLevelDb[(size_t) f] - A, 0.0f);
    }

    float score = -100.0f;

    // The score is held at -100 until C's window lies wholly in filled blocks.
    if (highBlockCount > 2 * shortBlocks + lagBlocks + gapBlocks)
    {
        std::sort (scores.begin(), scores.end());
        // The mean of the middle two of the four sorted scores, so no single band can trigger an
        // onset or veto one.
        score = 0.5f * (scores[1] + scores[2]);
    }

    // The previous score must be a peak of at least 4 that is now falling. The onset moves back
    // (shortBlocks + lagBlocks) × 128 samples, the span the score looks behind.
    if (prevScore >= 4.0f && prevScore >= prevPrevScore && score < prevScore && loud)
    {
        const double onsetTime = t - (double) ((shortBlocks + lagBlocks) * subBlock) / fs;

        if (onsetTime - lastOnset >= 0.06)
            addOnset (onsetTime, level);
    }

    prevPrevScore = prevScore;
    prevScore = score;
}

bool ScopeAnalyser::analyseLongFrame (double time, std::int64_t p, std::int64_t ringStart, double sr)
{
    // This runs on every second frame, so once per 1024 samples.
    if (++longCallCount < 2)
        return false;

    longCallCount = 0;

    // The copy holds fewer than 8192 samples before p, so the comparison history restarts.
    if (p - ringStart < longFrameSize)
    {
        longFilled = 0;
        return false;
    }

    const double binHz = sr / longFrameSize;
    // This keeps the bins from 60 Hz to 5 kHz. At 48 kHz a bin is about 5.86 Hz wide, giving
    // firstBin 10 and 844 bins.
    longFirstBin = std::max ((int) (60.0 / binHz), 1);
    const int count = std::max (std::min ((int) (5000.0 / binHz), longFrameSize / 2 - 1) - longFirstBin + 1, 1);

    if (count != longBinCount)
    {
        longBinCount = count;
        longFilled = 0;
        longCurrent.assign ((size_t) count, -40.0f);
        oldMax.assign ((size_t) count, -40.0f);
        oldMin.assign ((size_t) count, 0.0f);

        for (auto& h : longHistory)
            h.assign ((size_t) count, -40.0f);
    }

    const float* frame = inputLinear.data() + (p - ringStart - longFrameSize);
    float peak = 0.0f;

    for (int i = 0; i < longFrameSize; ++i)
        peak = std::max (peak, std::abs (frame[i]));

    // A quiet long frame ends any tracking: the history empties and a pending new partial is
    // dropped.
    if (peak < loudPeak)
    {
        longFilled = 0;
        newPartialSince = -1.0e9;
        partialReported = false;
        return false;
    }

    // Only the upper half needs clearing, because the multiply overwrites the lower half.
    std::fill (longBuffer.begin() + longFrameSize, longBuffer.end(), 0.0f);
    juce::FloatVectorOperations::multiply (longBuffer.data(), frame, window8192.data(), longFrameSize);
    fft8192.performFrequencyOnlyForwardTransform (longBuffer.data(), true);

    float m = -1.0e30f;

    for (int j = 0; j < longBinCount; ++j)
    {
        longCurrent[(size_t) j] = 20.0f * std::log10 (longBuffer[(size_t) (longFirstBin + j)] + 1.0e-9f);
        m = std::max (m, longCurrent[(size_t) j]);
    }

    // Levels become relative to the loudest bin, from 0 down to a -40 dB floor. oldMin starts at
    // 0, the highest possible value, so the minimums below work.
    for (auto& v : longCurrent)
        v = std::max (v - m, -40.0f);

    bool newPartial = false, lostPartial = false;

    if (longFilled >= 24)
    {
        // The spectrum 8 to 24 long frames ago: each bin's loudest and quietest.
        std::fill (oldMax.begin(), oldMax.end(), -40.0f);
        std::fill (oldMin.begin(), oldMin.end(), 0.0f);

        for (int age = 8; age <= 24; ++age)
        {
            // longHead is the next slot, so age 24 is the oldest stored frame. Ages 8 to 24 give
            // 17 frames, which leaves out the most recent 7.
            const auto& old = longHistory[(size_t) ((longHead - age + 48) % 24)];

            for (int j = 0; j < longBinCount; ++j)
            {
                oldMax[(size_t) j] = std::max (oldMax[(size_t) j], old[(size_t) j]);
                oldMin[(size_t) j] = std::min (oldMin[(size_t) j], old[(size_t) j]);
            }
        }

        auto largestNear = [this] (const std::vector<float>& v, int j, int reach)
        {
            float largest = -40.0f;

            for (int k = std::max (j - reach, 0); k <= std::min (j + reach, longBinCount - 1); ++k)
                largest = std::max (largest, v[(size_t) k]);

            return largest;
        };

        auto isLocalPeak = [this] (const std::vector<float>& v, int j)
        {
            for (int k = std::max (j - 2, 0); k <= std::min (j + 2, longBinCount - 1); ++k)
                if (v[(size_t) k] > v[(size_t) j])
                    return false;

            return true;
        };

        for (int j = 0; j < longBinCount && ! (newPartial && lostPartial); ++j)
        {
            // The search reach grows with frequency, about 1.2 % of the bin index and at least 1
            // bin. Example: bin 200 reaches 2 bins each way.
            const int reach = std::max ((int) std::lround ((j + longFirstBin) * 0.012), 1);

            // A new partial is a local peak within 20 dB of the loudest bin that stands at least
            // 12 dB above everything the old frames held nearby.
            if (! newPartial && longCurrent[(size_t) j] >= -20.0f && isLocalPeak (longCurrent, j)
                && longCurrent[(size_t) j] - largestNear (oldMax, j, reach) >= 12.0f)
                newPartial = true;

            // A lost partial was a local peak in every old frame (its minimum at least -20 dB) and
            // is now at least 12 dB lower everywhere within reach. The loop stops once both have
            // been found.
            if (! lostPartial && oldMin[(size_t) j] >= -20.0f && isLocalPeak (oldMin, j)
                && largestNear (longCurrent, j, reach) <= oldMin[(size_t) j] - 12.0f)
                lostPartial = true;
        }
    }

    std::copy (longCurrent.begin(), longCurrent.end(), longHistory[(size_t) longHead].begin());
    longHead = (longHead + 1) % 24;
    longFilled = std::min (longFilled + 1, 24);

    if (! newPartial)
    {
        newPartialSince = -1.0e9;
        partialReported = false;
        return false;
    }

    // -1e9 means no run of new partials is open. The first frame of a run stamps its time.
    if (newPartialSince < -1.0e8)
        newPartialSince = time;

    // The answer is true only when a lost partial comes within 0.35 s of the run's start.
    // partialReported follows lostPartial, so the same continuing loss is reported once.
    const bool answer = lostPartial && ! partialReported && time - newPartialSince <= 0.35;
    partialReported = lostPartial;
    return answer;
}

//==============================================================================
void ScopeAnalyser::updateBands()
{
    // With no new wet block the bands stay at -100 dB, so the held levels just decay.
    std::array<float, displayBandCount> bandDb;
    bandDb.fill (-100.0f);

    const auto& ring = processor.wetMidRing;
    const auto block = ring.blockCount.load (std::memory_order_acquire);

    if (block != lastWetBlock)
    {
        lastWetBlock = block;
        const double sr = ring.sampleRate.load();

        // Without a usable rate the ring has no frequency axis: it reads as silence.
        if (isUsableSampleRate (sr))
        {
            std::fill (wetBuffer.begin(), wetBuffer.end(), 0.0f);
            copyScopeRing4096 (ring, wetBuffer.data());

            // An all-zero block skips the FFT. Its zero powers reach the 1e-12 floor, which is
            // -120 dB.
            const bool silent = std::all_of (wetBuffer.begin(), wetBuffer.begin() + wetFrameSize, [] (float v) { return v == 0.0f; });

            if (! silent)
            {
                juce::FloatVectorOperations::multiply (wetBuffer.data(), window4096.data(), wetFrameSize);
                fft4096.performFrequencyOnlyForwardTransform (wetBuffer.data(), true);
            }

            // A negative value marks the window's sum of squares as not yet computed, and it is
            // computed once.
            if (windowPower < 0.0f)
            {
                double sum = 0.0;

                for (const float v : window4096)
                    sum += (double) v * v;

                windowPower = (float) sum;
            }

            wetBands.configure ((float) (sr / wetFrameSize), displayBandCount, wetFrameSize);

            for (int i = 0; i < displayBandCount; ++i)
            {
                const float e = wetBands.power (i, wetBuffer.data());
                bandDb[(size_t) i] = 10.0f * std::log10 (std::max (wetBands.bands[(size_t) i].weight * 2.0f * e / (windowPower * (float) wetFrameSize) * 60.0f / 10.0f, 1.0e-12f));
            }
        }
    }

    for (int i = 0; i < displayBandCount; ++i)
    {
        // The hold falls 1.6 dB per call unless a new level is higher. The display maps -72..-24
        // dB to 0..1, so -48 dB shows as 0.5.
        heldBands[(size_t) i] = std::max (heldBands[(size_t) i] - 1.6f, bandDb[(size_t) i]);
        displayBands[(size_t) i] = juce::jlimit (0.0f, 1.0f, (heldBands[(size_t) i] + 72.0f) / 48.0f);
    }
}
