// The processor's audio callback: one settings record per block for the engine, the ducking key
// (side chain or tempo pulses), the bypass fader and the engine in chunks of the prepared block
// length, and the analysis rings the editor reads.
//
// Everything here runs on the host's audio thread: no locks, no allocation, no exceptions. The
// ducking key is prepared chunk by chunk into a buffer of the prepared block length, so a host
// block longer than announced needs no larger buffer.

#include "processor/PluginProcessor.h"

#include "engine/BlockScan.h"
#include "processor/TempoSync.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr std::int32_t silentCountCap = 1 << 30;
constexpr float sideChainSilenceLevel = 1.0e-4f;

void clearExtraChannels (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}
} // namespace

//==============================================================================
void QuarnaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int inputChannels = getMainBusNumInputChannels();
    const int outputChannels = std::min (getMainBusNumOutputChannels(), buffer.getNumChannels());

    if (numSamples <= 0 || outputChannels <= 0)
        return;

    // Before the first prepare there is nothing to run the audio through.
    const int chunkLength = std::max (1, bypassFader.blockLength);
    if (! bypassFader.isPrepared() || duckKeyBuffer.getNumSamples() < chunkLength
        || duckKeyBuffer.getNumChannels() < 2 || monoScratchBuffer.getNumSamples() < chunkLength)
    {
        clearExtraChannels (buffer);
        return;
    }

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* head = getPlayHead())
        position = head->getPosition();

    if (position.hasValue())
    {
        if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0 && std::isfinite (*bpm))
            hostBpm.exchange (*bpm);

        bypassFader.notePlayState (position->getIsPlaying());
    }

    const auto isBypassed = [this] { return bypassFader.bypassParameter != nullptr && bypassFader.bypassParameter->get(); };

    auto settings = makeReverbSettings();
    if (isBypassed())
        settings.freeze = false;   // a bypassed tail always dies away

    applySettingsToEngine (engine, settings);
    engine.calmHighsWanted = calmHighs.load (std::memory_order_relaxed);

    const int keyMode = getDuckKeyMode();
    const auto sideChain = getSidechainBuffer (buffer);
    TempoGrid grid;

    if (keyMode == duckKeyTempo)
        grid = beginTempoGrid (numSamples, position);
    else
        lastGridIndex.reset();   // a later switch to Tempo starts a fresh grid

    // The side-chain silence counter, read by the editor's ducking graph.
    {
        const float magnitude = sideChain.getNumChannels() > 0 ? sideChain.getMagnitude (0, numSamples) : 0.0f;
        const auto counted = std::min ((std::int64_t) sideChainSilentSamples.load() + numSamples, (std::int64_t) silentCountCap);
        sideChainSilentSamples.exchange (magnitude > sideChainSilenceLevel ? 0 : (std::int32_t) counted);
    }

    const bool keyInUse = keyMode != duckKeyInput;
    const bool monoInput = outputChannels >= 2 && inputChannels == 1;
    const int workChannels = std::min (outputChannels, 2);

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = std::min (chunkLength, numSamples - start);

        // The key is taken before the mono copy: with a mono main input, channel 1 of the
        // block's buffer is the side chain's first channel.
        if (keyInUse)
            prepareDuckKey (keyMode, grid, sideChain, start, length);

        if (monoInput)
            buffer.copyFrom (1, start, buffer, 0, start, length);

        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), workChannels, start, length);

        bypassFader.processChunk (chunk, isBypassed(),
                                  [this, keyInUse] (juce::AudioBuffer<float>& c) { processChunk (c, keyInUse); },
                                  [this] { engine.reset(); });
    }

    clearExtraChannels (buffer);
}

//==============================================================================
int QuarnaAudioProcessor::getDuckKeyMode() const noexcept
{
    const float raw = rawValue (rawParam::duckkey);

    if (! (raw >= 0.0f))
        return duckKeyInput;

    return raw >= 2.0f ? duckKeyTempo : (int) raw;
}

juce::AudioBuffer<float> QuarnaAudioProcessor::getSidechainBuffer (juce::AudioBuffer<float>& buffer) const noexcept
{
    if (getBusCount (true) < 2)
        return {};

    const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
    const int count = getChannelCountOfBus (true, 1);

    if (count <= 0 || first < 0 || first + count > buffer.getNumChannels())
        return {};

    return juce::AudioBuffer<float> (buffer.getArrayOfWritePointers() + first, count, buffer.getNumSamples());
}

QuarnaAudioProcessor::TempoGrid QuarnaAudioProcessor::beginTempoGrid (int numSamples,
                                                                      const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
{
    TempoGrid grid;
    const auto row = noteRowIndex (rawValue (rawParam::duckevery), (int) duckEveryNoteValues.size());
    const double rate = currentSampleRate > 0.0 ? currentSampleRate : 48000.0;

    grid.noteQuarterNotes = duckEveryNoteValues[(size_t) row].quarterNotes;
    grid.quarterNotesPerSample = clampTempo (hostBpm.load()) / 60.0 / rate;
    grid.pulseSamples = (std::int32_t) std::max (1L, std::lround (0.01 * rate));

    const auto ppq = position.hasValue() ? position->getPpqPosition() : juce::Optional<double>();

    if (ppq.hasValue() && std::isfinite (*ppq))
    {
        if (! position->getIsPlaying())
        {
            // No pulses while the transport stands; starting again begins a fresh grid.
            lastGridIndex.reset();
            pulseSamplesLeft = 0;
            return grid;
        }

        grid.startQuarterNotes = *ppq;
    }
    else
    {
        grid.startQuarterNotes = freeRunQuarterNotes;
        freeRunQuarterNotes += numSamples * grid.quarterNotesPerSample;
    }

    grid.running = true;
    return grid;
}

void QuarnaAudioProcessor::generateTempoTriggers (const TempoGrid& grid, int offset, int numSamples,
                                                  float* left, float* right) noexcept
{
    if (! grid.running)
        return;

    const double L = grid.noteQuarterNotes;
    const double q = grid.quarterNotesPerSample;

    for (int i = 0; i < numSamples; ++i)
    {
        const double p = grid.startQuarterNotes + (double) (offset + i) * q;
        // A position a hair below a boundary counts as on it.
        const double g = std::floor (p / L + 1.0e-9);

        if (! lastGridIndex.has_value() || *lastGridIndex != g)
        {
            // The first boundary after a fresh start fires only when it lies within the last
            // one and a half samples: starting in the middle of a note waits for the next one.
            if (lastGridIndex.has_value() || p - g * L < 1.5 * q)
                pulseSamplesLeft = grid.pulseSamples;

            lastGridIndex = g;
        }

        if (pulseSamplesLeft > 0)
        {
            --pulseSamplesLeft;
            left[i] = 1.0f;
            right[i] = 1.0f;
        }
    }
}

void QuarnaAudioProcessor::prepareDuckKey (int keyMode, const TempoGrid& grid, const juce::AudioBuffer<float>& sideChain,
                                           int start, int numSamples) noexcept
{
    numSamples = std::min (numSamples, duckKeyBuffer.getNumSamples());
    duckKeyBuffer.clear (0, numSamples);

    if (keyMode == duckKeyTempo)
    {
        generateTempoTriggers (grid, start, numSamples, duckKeyBuffer.getWritePointer (0), duckKeyBuffer.getWritePointer (1));
        return;
    }

    // Without side-chain channels the key stays silent: the reverb is not ducked.
    const int channels = sideChain.getNumChannels();
    if (channels <= 0)
        return;

    for (int c = 0; c < 2; ++c)
    {
        if (sideChain.hasBeenCleared())
            duckKeyBuffer.clear (c, 0, numSamples);
        else
            duckKeyBuffer.copyFrom (c, 0, sideChain, std::min (c, channels - 1), start, numSamples);
    }
}

//==============================================================================
void QuarnaAudioProcessor::processChunk (juce::AudioBuffer<float>& chunk, bool keyInUse) noexcept
{
    const int n = chunk.getNumSamples();
    auto& blocks = analysisBlocks;

    const float* keyLeft = keyInUse ? duckKeyBuffer.getReadPointer (0) : nullptr;
    const float* keyRight = keyInUse ? duckKeyBuffer.getReadPointer (1) : nullptr;

    const bool analysed = (int) std::min ({ blocks.wetMid.size(), blocks.duckGain.size(), blocks.wetLevel.size(),
                                            blocks.wetSide.size(), blocks.inputMono.size(), blocks.inputPeak.size(),
                                            blocks.keyMono.size(), blocks.keyFiltered.size() }) >= n;

    if (analysed)
        prepareAnalysisInputs (chunk, keyLeft, keyRight);

    float* const wetMid = analysed ? blocks.wetMid.data() : nullptr;
    float* const duckGain = analysed ? blocks.duckGain.data() : nullptr;
    float* const wetLevel = analysed ? blocks.wetLevel.data() : nullptr;
    float* const wetSide = analysed ? blocks.wetSide.data() : nullptr;

    if (chunk.getNumChannels() >= 2)
    {
        engine.process (chunk.getWritePointer (0), chunk.getWritePointer (1), n,
                        wetMid, duckGain, keyLeft, keyRight, wetLevel, wetSide);
    }
    else
    {
        // A mono chunk runs through the engine as a stereo pair and comes back as its average.
        // processBlock hands over no chunk longer than the scratch pair that prepareToPlay
        // sized, so nothing is allocated here.
        monoScratchBuffer.copyFrom (0, 0, chunk, 0, 0, n);
        monoScratchBuffer.copyFrom (1, 0, chunk, 0, 0, n);

        engine.process (monoScratchBuffer.getWritePointer (0), monoScratchBuffer.getWritePointer (1), n,
                        wetMid, duckGain, keyLeft, keyRight, wetLevel, wetSide);

        chunk.copyFrom (0, 0, monoScratchBuffer.getReadPointer (0), n, 0.5f);
        chunk.addFrom (0, 0, monoScratchBuffer.getReadPointer (1), n, 0.5f);
    }

    if (analysed)
        pushAnalysis (n, keyInUse);
}

void QuarnaAudioProcessor::prepareAnalysisInputs (const juce::AudioBuffer<float>& chunk,
                                                  const float* keyLeft, const float* keyRight) noexcept
{
    const int n = chunk.getNumSamples();
    const float* left = chunk.getReadPointer (0);
    const float* right = chunk.getReadPointer (chunk.getNumChannels() >= 2 ? 1 : 0);
    auto& blocks = analysisBlocks;

    pairMeans (left, right, blocks.inputMono.data(), n);
    pairMagnitudes (left, right, blocks.inputPeak.data(), n);

    if (keyLeft != nullptr && keyRight != nullptr)
        pairMeans (keyLeft, keyRight, blocks.keyMono.data(), n);
}

void QuarnaAudioProcessor::pushAnalysis (int numSamples, bool keyInUse) noexcept
{
    auto& blocks = analysisBlocks;
    const int n = numSamples;

    wetMidRing.push (blocks.wetMid.data(), n);
    inputRing.push (blocks.inputMono.data(), n);

    keyDisplayFilter.process (rawValue (rawParam::ducklowcut), rawValue (rawParam::duckhighcut),
                              keyInUse ? blocks.keyMono.data() : blocks.inputMono.data(),
                              blocks.keyFiltered.data(), n);

    duckingHistory.push (blocks.keyFiltered.data(), blocks.inputPeak.data(), blocks.wetLevel.data(),
                         blocks.duckGain.data(), n);

    linePitchWeights.update (rawValue (rawParam::decay), rawValue (rawParam::freeze) > 0.5f,
                             rawValue (rawParam::modrate), rawValue (rawParam::chorusrate));
    computeLinePitchOffsets (engine.lineModulationOffset, engine.lineChorusOffset, linePitchWeights, linePitchOffsets);
    pitchHistory.pushFrames (linePitchOffsets, engine.lineDelay, blocks.wetLevel.data(), n);

    wetStereoRing.push (blocks.wetMid.data(), blocks.wetSide.data(), n);
}
