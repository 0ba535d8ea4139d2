#pragma once

#include "engine/AnalysisRings.h"
#include "engine/BypassFader.h"
#include "engine/ReverbEngine.h"
#include "framework/presets/PresetManager.h"
#include "framework/presets/UndoSupport.h"
#include "processor/RawParameters.h"
#include "processor/ReverbSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

/** Properties of the state tree beside the parameters (made once when the module loads). */
namespace stateIds
{
    inline const juce::Identifier mixLocked { "mixLocked" };
    inline const juce::Identifier duckingLocked { "duckingLocked" };
    inline const juce::Identifier calmHighs { "calmHighs" };
    inline const juce::Identifier presetName { "presetName" };
    inline const juce::Identifier presetDirty { "presetDirty" };
}

/** The parameters that the ducking lock keeps when presets load, in the order they are locked. */
inline constexpr std::array<const char*, 19> duckingLockIds
{
    "duckon", "ducking", "duckhold", "duckswell", "duckcurve", "duckholdsync", "duckholdnote",
    "duckswellsync", "duckswellnote", "duckkey", "duckevery", "duckfrom", "duckthresh",
    "duckratio", "duckattack", "duckrelease", "duckrange", "ducklowcut", "duckhighcut"
};

/** Per-chunk work vectors of the engine's analysis outputs and inputs, sized by prepareToPlay. */
struct AnalysisBlocks
{
    std::vector<float> wetMid, duckGain, wetLevel, wetSide, inputMono, inputPeak, keyMono, keyFiltered;
};

//==============================================================================
/** The plug-in instance the host creates: owner of the parameters and their state, the undo
    support, the preset manager, the bypass unit, the analysis rings and the reverb engine.
*/
class QuarnaAudioProcessor final : public juce::AudioProcessor
{
public:
    QuarnaAudioProcessor();
    ~QuarnaAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** The pre-delay, the attack build-up and max (lows, 1) x decay; infinite while the tail is
        frozen (and not bypassed).
    */
    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override     { return false; }
    bool producesMidi() const override    { return false; }
    bool isMidiEffect() const override    { return false; }

    void reset() override;

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override       { return true; }

    int getNumPrograms() override                                   { return 1; }
    int getCurrentProgram() override                                { return 0; }
    void setCurrentProgram (int) override                           {}
    const juce::String getProgramName (int) override                { return "Default"; }
    void changeProgramName (int, const juce::String&) override      {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** A settings record from the current raw parameter values. Lock-free: any thread. Every
        field is a finite number: a parameter whose raw value is not reads as its default.
    */
    ReverbSettings makeReverbSettings() const;

    /** Fills the raw parameter cache; the constructor's last step. */
    void cacheParameterPointers();

    /** The raw value at a cache position, or the parameter's default when that value is not a
        finite number. Lock-free.
    */
    float rawValue (rawParam::Index index) const noexcept;

    /** The times that follow the host tempo while their sync switch is on. */
    float effectivePredelayMs() const;
    float effectiveDuckHoldMs() const;
    float effectiveDuckSwellMs() const;

    /** The spacing of the tempo-ducking pulses at the host tempo. */
    float duckEveryMs() const;

    /** Ducking follows note starts / the key level (never while the trigger is the tempo). */
    bool isDuckNoteStartMode() const;
    bool isDuckLevelMode() const;

    void setCalmHighs (bool on);
    void setDuckingLocked (bool locked);
    void setMixLocked (bool locked);

    /** The state tree as every thread reaches it: every write of it goes through here, so
        that the editor writes into the tree that the next save copies and a host may save
        from any thread. */
    lkv::LiveState& getLiveState() noexcept               { return presetManager.getLiveState(); }
    const lkv::LiveState& getLiveState() const noexcept   { return presetManager.getLiveState(); }

    bool isMixLocked() const;
    bool isDuckingLocked() const;
    int getSelectedTab() const;
    int getGraphView() const;

    //==============================================================================
    juce::AudioProcessorValueTreeState valueTreeState;
    lkv::UndoSupport undoSupport;
    lkv::PresetManager presetManager;
    BypassFader bypassFader;

    /** Read by the audio callback every block, written on the message thread. */
    std::atomic<bool> calmHighs { true };

    /** While set, makeReverbSettings uses a mix of 1 (fully wet). Not saved. */
    std::atomic<bool> wetSolo { false };

    WetMidRing wetMidRing;
    InputRing inputRing;
    DuckingHistory duckingHistory;
    PitchHistory pitchHistory;
    WetStereoRing wetStereoRing;

    ReverbEngine engine;

    /** The last positive tempo the host reported; 120 until it reports one. */
    std::atomic<double> hostBpm { 120.0 };
    double currentSampleRate = 48000.0;

    /** The rate of the last prepareToPlay (0 before the first), for the editor: hosts may
        prepare on their own thread while the editor is open, so the message thread reads this
        copy rather than the base class's plain field. */
    std::atomic<double> preparedSampleRate { 0.0 };

    juce::AudioBuffer<float> monoScratchBuffer;
    AnalysisBlocks analysisBlocks;
    KeyDisplayFilter keyDisplayFilter;
    LinePitchWeights linePitchWeights;
    float linePitchOffsets[16] = {};
    juce::AudioBuffer<float> duckKeyBuffer;

    /** Consecutive side-chain samples at or below 1e-4, capped at 2^30. */
    std::atomic<std::int32_t> sideChainSilentSamples { 1 << 30 };
    std::atomic<std::int32_t> sideChainSilenceLimit { 192000 };

    std::optional<double> lastGridIndex;
    double freeRunQuarterNotes = 0.0;
    std::int32_t pulseSamplesLeft = 0;

    /** Pointers to the raw values of the 59 layout parameters, in rawParam order. */
    std::array<std::atomic<float>*, rawParam::count> rawParameters {};

    //==============================================================================
    // Steps of the audio callback (engine/AudioCallback.cpp); audio thread only.

    /** The ducking trigger: 0 Input, 1 Sidechain, 2 Tempo. */
    enum DuckKeyMode { duckKeyInput = 0, duckKeySidechain = 1, duckKeyTempo = 2 };

    /** The ducking trigger that "duckkey" selects: truncated and clamped to 0..2. */
    int getDuckKeyMode() const noexcept;

    /** Where the tempo grid of one host block starts and how it moves; `running` is false
        while the host's transport is stopped (no pulses).
    */
    struct TempoGrid
    {
        bool running = false;
        double startQuarterNotes = 0.0;
        double quarterNotesPerSample = 0.0;
        double noteQuarterNotes = 1.0;
        std::int32_t pulseSamples = 1;
    };

    /** A view of the side-chain bus inside the block's buffer (no channels without one). */
    juce::AudioBuffer<float> getSidechainBuffer (juce::AudioBuffer<float>& buffer) const noexcept;

    /** The tempo grid of a block of numSamples samples at the host position (or the free-running
        grid without a musical position, which it advances by the block).
    */
    TempoGrid beginTempoGrid (int numSamples, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept;

    /** 10 ms pulses of 1.0 at every grid note boundary, for the samples offset .. offset +
        numSamples - 1 of the block, into the key channels (which must be cleared before).
    */
    void generateTempoTriggers (const TempoGrid& grid, int offset, int numSamples, float* left, float* right) noexcept;

    /** Fills channels 0 and 1 of duckKeyBuffer from sample 0 with the key of the block's samples
        start .. start + numSamples - 1: the side chain or the tempo pulses.
    */
    void prepareDuckKey (int keyMode, const TempoGrid& grid, const juce::AudioBuffer<float>& sideChain,
                         int start, int numSamples) noexcept;

    /** The engine and the analysis on one chunk (at most the prepared block length). */
    void processChunk (juce::AudioBuffer<float>& chunk, bool keyInUse) noexcept;

    /** The chunk's mono input and input peak, and the mono key when one is given. */
    void prepareAnalysisInputs (const juce::AudioBuffer<float>& chunk, const float* keyLeft, const float* keyRight) noexcept;

    /** Publishes the analysis of the chunk just processed to the rings. */
    void pushAnalysis (int numSamples, bool keyInUse) noexcept;

private:

    /** The default of each cached parameter in real units, for raw values that are not finite. */
    std::array<float, rawParam::count> rawDefaults {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuarnaAudioProcessor)
};

// Inline: the audio callback reads some sixty raw values per block.
inline float QuarnaAudioProcessor::rawValue (rawParam::Index index) const noexcept
{
    const auto i = (size_t) index;

    if (rawParameters[i] == nullptr)
        return rawDefaults[i];

    const auto value = rawParameters[i]->load (std::memory_order_relaxed);
    return std::isfinite (value) ? value : rawDefaults[i];
}

/** Registers the product's older names and returns its name, "Quarna". */
juce::String makeProductName();

/** The preset manager's migration hook: rewrites older parameter IDs of a loaded tree. */
void legacyStateMigrator (juce::ValueTree& tree);
