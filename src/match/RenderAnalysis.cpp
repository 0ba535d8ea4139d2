/*
 * Keeps the newest samples of a render in a bounded window and measures each analysis frame as
 * soon as the window holds all of that frame's rendered samples. A render starts the window with
 * RenderAnalysis::history(), then for each block calls append and writes the block before calling
 * consume. Each analysis in consume keeps its own cursor and stops at the first frame still
 * incomplete, so every frame is measured once while its samples are still held. finish smooths and
 * combines what the frames gave.
 */
#include "match/RenderAnalysis.h"

#include "match/MatchReference.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::int64_t leastSlack = 16384;  // samples appended between two moves of the window's history
} // namespace

void RenderWindow::start (std::int64_t renderLength, std::int64_t history)
{
    // Negative lengths and histories count as 0.
    length = std::max<std::int64_t> (renderLength, 0);
    keep = std::max<std::int64_t> (history, 0);
    first = end = 0;

    // Room for the history and a stretch of new samples; the whole render when that is as long.
    // Only reserved here: the samples are written as the blocks come, so starting a render costs
    // nothing however long it is, and the window keeps its room from one render to the next.
    const auto slack = std::max (keep, leastSlack);
    // Example: a history of 4096 gives a slack of 16384 and a capacity of 20480, but a render of
    // 10000 samples gets a capacity of 10000 and is kept whole, which is what takeAll needs.
    capacity = keep + slack >= length ? length : keep + slack;

    for (auto* buffer : { &leftBuffer, &rightBuffer })
    {
        // Memory is reallocated only when the capacity changes, so renders of the same length and
        // history reuse it.
        if ((std::int64_t) buffer->capacity() != capacity)
        {
            *buffer = {};
            buffer->reserve ((size_t) capacity);
        }

        buffer->clear();
    }
}

std::pair<float*, float*> RenderWindow::append (int count)
{
    jassert (count >= 0 && count <= renderBlockSamples && end + count <= length);

    // The first time the window is full, it drops everything but the last `keep` samples. A move
    // only happens when capacity is keep + slack, so more than `keep` samples are held and the
    // move has a source.
    if (end - first + count > capacity)
    {
        // Keep the last `keep` samples: move them to the front.
        const auto from = end - keep;
        // Example: first 0, end 20480, keep 4096 gives from 16384. Samples 16384 to 20479 move to
        // the front, first becomes 16384 and the block goes at index 4096.
        const auto offset = (size_t) (from - first);
        std::memmove (leftBuffer.data(), leftBuffer.data() + offset, (size_t) keep * sizeof (float));
        std::memmove (rightBuffer.data(), rightBuffer.data() + offset, (size_t) keep * sizeof (float));
        first = from;
    }

    const auto at = (size_t) (end - first);
    end += count;

    // at + count never exceeds the capacity reserved in start, so resize never reallocates and the
    // pointers stay valid within a render.
    if (leftBuffer.size() < at + (size_t) count)
    {
        leftBuffer.resize (at + (size_t) count);
        rightBuffer.resize (at + (size_t) count);
    }

    return { leftBuffer.data() + at, rightBuffer.data() + at };
}

std::size_t RenderWindow::bytes() const noexcept
{
    // Counts reserved room, not just the samples held.
    return (leftBuffer.capacity() + rightBuffer.capacity()) * sizeof (float);
}

void RenderWindow::takeAll (std::vector<float>& left, std::vector<float>& right)
{
    jassert (first == 0 && end == length && (std::int64_t) leftBuffer.size() == length);
    left = std::move (leftBuffer);
    right = std::move (rightBuffer);
    // Leaves both buffers empty. A following start then reserves its capacity again unless the
    // vectors still have it.
    leftBuffer.clear();
    rightBuffer.clear();
}

//==============================================================================
void RenderAnalysis::begin (const MatchReference& matchReference, RenderRequest what)
{
    reference = &matchReference;
    request = what;

    const auto length = matchReference.dry.left.size();
    const auto& coarse = matchReference.coarse;
    const auto& fine = matchReference.fine;
    const auto& onsetFrames = matchReference.levels.onsetFrames;
    const auto& modulation = matchReference.modulation;

    measures = {};
    // The frame count is the length divided by the hop, rounded up. Example: 1000 samples at a hop
    // of 256 give 4 frames.
    measures.envelopes.frameCount = (int) ((length + (size_t) coarse.hopSamples - 1) / (size_t) coarse.hopSamples);

    for (auto& band : measures.envelopes.energy)
        band.assign ((size_t) measures.envelopes.frameCount, 0.0);

    nextCoarse = 0;
    coarseScratch.resize ((size_t) coarse.fftSize);
    // longestFrame becomes the largest FFT size of the analyses in use, and history() reports it.
    longestFrame = coarse.fftSize;

    nextOnset = 0;

    for (auto& band : onsetRaw)
        band.assign (onsetFrames.size(), 0.0);

    // Without onset frames the fine analysis never runs, so it needs no scratch.
    if (! onsetFrames.empty())
    {
        fineScratch.resize ((size_t) fine.fftSize);
        longestFrame = std::max<std::int64_t> (longestFrame, fine.fftSize);
    }

    thirdBins.reset();
    thirdRowCount = 0;

    if (request.thirdRows)
    {
        thirdBins.emplace (matchReference.dry.sampleRate);
        // The row count is rounded up the same way as the frame count.
        thirdRowCount = (length + ThirdOctaveBins::hop - 1) / ThirdOctaveBins::hop;
        measures.thirdRows.reserve (thirdRowCount);
        thirdScratch.resize (ThirdOctaveBins::frameSize);
        longestFrame = std::max<std::int64_t> (longestFrame, ThirdOctaveBins::frameSize);
    }

    nextNeeded.clear();
    modulationStats.clear();

    // Without the request or without features, nextNeeded stays empty, consume skips this analysis
    // and finish leaves mismatch and peakiness NaN.
    if (request.modulation && ! modulation.peakinessFeatures.empty())
    {
        nextNeeded.assign (modulation.windows.size(), 0);
        modulationStats.resize (modulation.windows.size());

        for (std::size_t w = 0; w < modulation.windows.size(); ++w)
        {
            modulationStats[w].reserve (modulation.neededFrames[w].size());
            longestFrame = std::max<std::int64_t> (longestFrame, modulation.windows[w].fftSize);
        }
    }
}

void RenderAnalysis::consume (const RenderWindow& window, const CancelCheck& cancel)
{
    const auto* left = window.left();
    const auto* right = window.right();
    const auto held = window.held();
    const auto first = window.first;

    // Each frame reads the window from its start relative to the window's first sample; a frame
    // that starts before the render reads silence there (the window then still starts at 0), and
    // one that runs past the render's end reads silence there (the render is then complete).
    const auto& coarse = reference->coarse;
    double energies[BandEnvelopes::numBands];

    // nextCoarse persists across calls, so each consume resumes where the last one stopped.
    for (; nextCoarse < measures.envelopes.frameCount; ++nextCoarse)
    {
        const auto start = coarse.frameStart (nextCoarse);

        if (! window.completes (start, coarse.fftSize))
            break;

        // cancel is polled before every frame, so a cancelled render stops within one frame.
        cancel.poll();
        // start - first turns a render position into an index within the window.
        coarse.energiesAt (left, right, held, start - first, coarseScratch, energies);

        for (int b = 0; b < BandEnvelopes::numBands; ++b)
            measures.envelopes.energy[(size_t) b][(size_t) nextCoarse] = energies[b];
    }

    const auto& fine = reference->fine;
    const auto& onsetFrames = reference->levels.onsetFrames;

    for (; nextOnset < onsetFrames.size(); ++nextOnset)
    {
        const auto start = fine.frameStart (onsetFrames[nextOnset]);

        if (! window.completes (start, fine.fftSize))
            break;

        cancel.poll();
        fine.energiesAt (left, right, held, start - first, fineScratch, energies);

        for (int b = 0; b < BandEnvelopes::numBands; ++b)
            onsetRaw[(size_t) b][nextOnset] = energies[b];
    }

    if (thirdBins.has_value())
    {
        while (measures.thirdRows.size() < thirdRowCount)
        {
            const auto start = (std::int64_t) measures.thirdRows.size() * ThirdOctaveBins::hop;

            if (! window.completes (start, ThirdOctaveBins::frameSize))
                break;

            cancel.poll();
            measures.thirdRows.push_back (thirdBins->rowAt (left, right, held, start - first, thirdScratch));
        }
    }

    const auto& modulation = reference->modulation;

    for (std::size_t w = 0; w < nextNeeded.size(); ++w)
    {
        const auto& spectral = modulation.windows[w];
        const auto& needed = modulation.neededFrames[w];

        // next is a reference into nextNeeded, so the window's progress is saved for the next
        // consume.
        for (auto& next = nextNeeded[w]; next < needed.size(); ++next)
        {
            // Needed frames lie half an FFT apart. Example: needed frame 3 with an FFT of 2048
            // starts at 3072.
            const auto start = (std::int64_t) needed[next] * (spectral.fftSize / 2);

            if (! window.completes (start, spectral.fftSize))
                break;

            cancel.poll();
            modulationStats[w].push_back (analyseSpectralFrame (spectral, left, right, held, start - first,
                                                                keepsSpectra (modulation, w), spectralScratch));
        }
    }
}

RenderMeasures RenderAnalysis::finish()
{
    // Smoothing runs only here, on the complete envelopes.
    BandAnalyser::smooth (measures.envelopes);

    if (! reference->levels.onsetFrames.empty())
        measures.envelopes.onsetEnergy = BandAnalyser::averageNeighbours (reference->levels.onsetFrames, onsetRaw);

    if (! modulationStats.empty())
        measures.mismatch = mismatchOfStats (reference->modulation, modulationStats, &measures.peakinessOffsetDb);

    modulationStats.clear();
    // measures is moved out; begin resets it before the next render.
    return std::move (measures);
}
