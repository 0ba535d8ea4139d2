/*
 * Builds the plug-in's parameter state, undo support and preset manager, then adds a host bypass
 * switch and caches a pointer to each layout parameter's raw value. The cached values are read
 * through rawValue by makeReverbSettings, which turns them into a complete ReverbSettings record;
 * prepareToPlay, getTailLengthSeconds and the effective-time helpers all start from that record.
 * prepareToPlay must run before audio: it sizes the per-chunk work buffers and restarts the
 * analysis histories. Lock flags, the tab and the graph view live as properties of the preset
 * manager's live state, so they are saved with the session.
 */
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"

#include "processor/FactoryPresets.h"
#include "processor/NumberText.h"
#include "processor/ParameterLayout.h"
#include "processor/TempoSync.h"

#include <cmath>
#include <limits>

// Ties the size of the cache arrays to the layout's parameter count, so adding or removing a
// parameter fails to compile here.
static_assert (rawParam::count == 59, "one cache entry per layout parameter");

namespace
{
    /** The ducking trigger: the raw "duckkey" value truncated and clamped to 0..2
        (0 Input, 1 Sidechain, 2 Tempo); a negative or NaN value counts as Input.
    */
    int duckKeyMode (float raw)
    {
        // Written as a negated comparison so that NaN fails it as well as negatives: -0.3 and NaN
        // both give 0.
        if (! (raw >= 0.0f))
            return 0;

        // The clamp comes before the int cast, so a huge or infinite value never reaches the cast;
        // 1.9 truncates to 1 and 2.4 becomes 2.
        return raw >= 2.0f ? 2 : (int) raw;
    }

    /** What the dip follows: the raw "duckfrom" value rounded, halves to even
        (0 Note End, 1 Note Start, 2 Level).
    */
    double duckFollowMode (float raw)
    {
        // Kept as a double and compared exactly with 1.0 and 2.0 by callers: 1.5 rounds to 2
        // (Level), and 3 matches neither mode, so it behaves as Note End.
        return numberText::roundHalfEven (raw);
    }

    // The threshold sits at the midpoint, so a switch a host leaves at 0.7 reads as on.
    bool isOn (float raw)   { return raw > 0.5f; }

}

//==============================================================================
juce::String makeProductName()
{
    const juce::String productName ("Quarna");

    // Registered on every call; the constructor calls this once per instance.
    for (auto* olderName : { "Pendrel", "Umbrisk", "Fennoch" })
        lkv::registerProductAlias (productName, olderName);

    return productName;
}

// Members are built in declaration order: valueTreeState, then undoSupport and presetManager,
// which are constructed from it. The side-chain input is declared but off by default.
QuarnaAudioProcessor::QuarnaAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      valueTreeState (*this, nullptr, juce::Identifier ("QuarnaState"), createParameterLayout()),
      undoSupport (valueTreeState),
      presetManager (valueTreeState, makeProductName(), buildFactoryPresets(), juce::StringArray ("freeze"), &undoSupport)
{
    // "bypass" comes after the layout, the undo support and the preset manager: the host's
    // bypass switch is never an undo step, and presets never carry it.
    auto bypass = std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false);
    // The fader keeps a plain pointer; release hands ownership to the processor, which keeps the
    // parameter alive for the fader's lifetime.
    bypassFader.bypassParameter = bypass.get();
    addParameter (bypass.release());

    presetManager.loadStopCutsTail (bypassFader);
    // Presets loaded through the manager get the same ID rewriting that setStateInformation
    // applies to host state.
    presetManager.migrateTree = legacyStateMigrator;

    // Last, once every parameter exists; until then rawValue returns the zero-filled defaults.
    cacheParameterPointers();
}

QuarnaAudioProcessor::~QuarnaAudioProcessor() = default;

const juce::String QuarnaAudioProcessor::getName() const
{
    return "Quarna";
}

//==============================================================================
void QuarnaAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    preparedSampleRate.store (sampleRate, std::memory_order_relaxed);
    engine.prepare (sampleRate);

    auto settings = makeReverbSettings();

    // A bypassed engine is prepared unfrozen, matching getTailLengthSeconds.
    if (bypassFader.bypassParameter != nullptr && bypassFader.bypassParameter->get())
        settings.freeze = false;

    applySettingsToEngine (engine, settings);

    // Chunks are never shorter than one sample, so the work buffers always hold one chunk.
    const auto blockLength = std::max (1, samplesPerBlock);
    monoScratchBuffer.setSize (2, blockLength);
    duckKeyBuffer.setSize (2, blockLength);

    for (auto* block : { &analysisBlocks.wetMid, &analysisBlocks.wetLevel, &analysisBlocks.wetSide,
                         &analysisBlocks.inputMono, &analysisBlocks.inputPeak, &analysisBlocks.keyMono,
                         &analysisBlocks.keyFiltered })
        block->assign ((size_t) blockLength, 0.0f);

    // Unlike the other vectors, duckGain starts at 1.0, meaning no dip, rather than at 0.
    analysisBlocks.duckGain.assign ((size_t) blockLength, 1.0f);

    keyDisplayFilter = {};
    keyDisplayFilter.sampleRate = sampleRate;

    // Starts the side chain as long silent; 2^30 is far above the limit at any practical rate. The
    // limit is 4 seconds, e.g. 192000 samples at 48 kHz.
    sideChainSilentSamples.exchange (1 << 30);
    sideChainSilenceLimit.exchange ((std::int32_t) (sampleRate * 4.0));

    // 5 ms hops: 240 samples at 48 kHz, 220.5 rounded to 221 at 44.1 kHz, and never below 1.
    const auto hopLength = std::max (1, (int) std::lround (sampleRate / 200.0));

    duckingHistory.hopLength = hopLength;
    duckingHistory.samplesInHop = 0;
    duckingHistory.accumulator = { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f };

    pitchHistory.hopLength = hopLength;
    pitchHistory.samplesSinceFrame = 0;
    pitchHistory.samplesForRate = 0;
    pitchHistory.levelPeak = 0.0f;
    std::fill (std::begin (pitchHistory.previousCents), std::end (pitchHistory.previousCents), 0.0f);
    pitchHistory.primed = false;
    pitchHistory.sampleRate.store ((float) sampleRate);

    wetStereoRing.sampleRate.store (sampleRate);
    wetMidRing.sampleRate.store (sampleRate);
    inputRing.sampleRate.store (sampleRate);

    bypassFader.prepare (sampleRate, samplesPerBlock);

    // Read at each prepare, so a change to the shared setting applies from the next prepare.
    bypassFader.stopCutsTail.exchange (lkv::PresetManager::getSharedSettings (presetManager.getProductName())
                                           ->getBoolValue ("stopCutsTail", false));
}

void QuarnaAudioProcessor::releaseResources()
{
}

// Clears only the engine and the fader; the analysis histories restart only in prepareToPlay.
void QuarnaAudioProcessor::reset()
{
    engine.reset();
    bypassFader.reset();
}

//==============================================================================
double QuarnaAudioProcessor::getTailLengthSeconds() const
{
    const auto settings = makeReverbSettings();
    const auto bypassed = bypassFader.bypassParameter != nullptr && bypassFader.bypassParameter->get();

    // A frozen tail never ends; while bypassed the engine is never frozen.
    if (settings.freeze && ! bypassed)
        return std::numeric_limits<double>::infinity();

    // The attack builds the tail up after the pre-delay, so the tail ends that much later;
    // the far half of the distance control adds to the attack the engine runs.
    const auto attackSeconds = (double) prepareSettingsBlock (settings).attackSeconds;

    // Example: 20 ms pre-delay, 0.1 s attack, lows 1.5, decay 2 s gives 0.02 + 0.1 + 3 = 3.12 s;
    // lows below 1 count as 1, so lows 0.5 with decay 2 s contributes 2 s.
    return (double) settings.predelayMs / 1000.0
         + attackSeconds
         + std::max ((double) rawValue (rawParam::lows), 1.0) * (double) rawValue (rawParam::decay);
}

bool QuarnaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mainIn = layouts.getMainInputChannelSet();
    const auto mainOut = layouts.getMainOutputChannelSet();

    // Only mono or stereo output is accepted.
    if (mainOut != mono && mainOut != stereo)
        return false;

    // A layout without a second input bus skips the side-chain check; a disabled side chain always
    // passes.
    if (layouts.inputBuses.size() >= 2)
    {
        const auto sideChain = layouts.getChannelSet (true, 1);

        if (! sideChain.isDisabled() && sideChain != mono && sideChain != stereo)
            return false;
    }

    // Mono to mono and stereo to stereo pass. Mono in to stereo out is the only mixed layout;
    // stereo to mono and a disabled main input with stereo output are rejected.
    if (mainIn == mainOut)
        return true;

    return mainIn == mono && mainOut == stereo;
}

juce::AudioProcessorParameter* QuarnaAudioProcessor::getBypassParameter() const
{
    return bypassFader.bypassParameter;
}

juce::AudioProcessorEditor* QuarnaAudioProcessor::createEditor()
{
    return new QuarnaAudioProcessorEditor (*this);
}

//==============================================================================
void QuarnaAudioProcessor::cacheParameterPointers()
{
    for (size_t i = 0; i < rawParam::ids.size(); ++i)
    {
        // An ID the state does not know gives nullptr here, and rawValue then falls back to
        // rawDefaults, which stay 0 for that entry.
        rawParameters[i] = valueTreeState.getRawParameterValue (rawParam::ids[i]);

        if (auto* parameter = valueTreeState.getParameter (rawParam::ids[i]))
            rawDefaults[i] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }
}

ReverbSettings QuarnaAudioProcessor::makeReverbSettings() const
{
    using namespace rawParam;

    auto s = makeDefaultReverbSettings();
    s.kind = 4;

    s.decay = rawValue (decay);
    s.size = rawValue (size);
    s.density = rawValue (density);
    s.predelayMs = effectivePredelayMs();
    s.highs = rawValue (highs);
    s.lows = rawValue (lows);
    s.highCrossover = rawValue (highxover);
    s.lowCrossover = rawValue (lowxover);
    s.lowCutHz = rawValue (lowcut);
    s.lowCutSteep = isOn (rawValue (lowcutslope)) ? 1.0f : 0.0f;
    s.highCutHz = rawValue (highcut);
    s.highCutSteep = isOn (rawValue (highcutslope)) ? 1.0f : 0.0f;
    // "highcutslope" is read twice: above 0.5 it is steep, above 1.5 it is also vintage, so 2 sets
    // both flags.
    s.highCutVintage = rawValue (highcutslope) > 1.5f ? 1.0f : 0.0f;
    s.lowCutOn = isOn (rawValue (lowcuton)) ? 1.0f : 0.0f;
    s.highCutOn = isOn (rawValue (highcuton)) ? 1.0f : 0.0f;
    s.eqLowFreq = rawValue (eqlowfreq);
    // A band that is switched off passes a gain of 0 but keeps its frequency.
    s.eqLowGain = isOn (rawValue (eqlowon)) ? rawValue (eqlowgain) : 0.0f;
    s.eqMidFreq = rawValue (eqmidfreq);
    s.eqMidGain = isOn (rawValue (eqmidon)) ? rawValue (eqmidgain) : 0.0f;
    s.eqMidQ = rawValue (eqmidq);
    s.eqHighFreq = rawValue (eqhighfreq);
    s.eqHighGain = isOn (rawValue (eqhighon)) ? rawValue (eqhighgain) : 0.0f;
    s.eqTilt = rawValue (eqtilt);
    s.modulation = rawValue (mod);
    s.modRate = rawValue (modrate);
    s.chorusRate = rawValue (chorusrate);
    s.width = rawValue (width);

    const auto bassMono = rawValue (bassmono);
    // Below 60 is the off region of the bass-mono range, so 59.9 gives 0 Hz and 60 gives 60 Hz.
    s.bassMonoHz = bassMono < 60.0f ? 0.0f : bassMono;

    s.attackSeconds = rawValue (cattack) * 0.001f;

    const auto key = duckKeyMode (rawValue (duckkey));
    const auto follow = duckFollowMode (rawValue (duckfrom));
    // A tempo trigger overrides the follow mode: with key 2, neither note start nor level is set,
    // whatever "duckfrom" says.
    s.duckTempo = key == 2;
    s.duckNoteStart = key != 2 && follow == 1.0;
    s.duckLevel = key != 2 && follow == 2.0;

    if (! isOn (rawValue (duckon)))
        s.duckAmount = 0.0f;
    else
        s.duckAmount = s.duckLevel ? 1.0f : rawValue (ducking);

    s.duckHoldMs = effectiveDuckHoldMs();
    s.duckSwellMs = effectiveDuckSwellMs();
    s.duckCurveAmount = rawValue (duckcurve);
    s.duckThresholdDb = rawValue (duckthresh);
    s.duckRatio = rawValue (duckratio);
    s.duckAttackMs = rawValue (duckattack);
    s.duckReleaseMs = rawValue (duckrelease);
    s.duckRangeDb = rawValue (duckrange);
    s.duckLowCutHz = rawValue (ducklowcut);
    s.duckHighCutHz = rawValue (duckhighcut);
    s.tame = rawValue (tame);
    s.distance = rawValue (distance);
    s.softStart = rawValue (softstart);
    s.mix = wetSolo.load (std::memory_order_relaxed) ? 1.0f : rawValue (mix);
    s.freeze = isOn (rawValue (freeze));

    const auto earlyDb = rawValue (cearlydb);
    // At or below about -24 dB the early part is silent; otherwise it is half the dB gain as a
    // factor, capped at +12 dB: 0 dB gives 0.5, 6 dB about 0.998, 12 dB about 1.99.
    s.earlyGain = earlyDb <= -23.999f ? 0.0f : 0.5f * std::pow (10.0f, std::min (earlyDb, 12.0f) / 20.0f);

    s.chorus = rawValue (chorus);
    return s;
}

float QuarnaAudioProcessor::effectivePredelayMs() const
{
    const auto ms = NoteSyncTime::currentMs (*this, makePredelaySync (*this));
    // A synced time that comes out non-finite falls back to the parameter's default in
    // milliseconds; the two helpers below follow the same pattern.
    return std::isfinite (ms) ? ms : rawDefaults[(size_t) rawParam::predelay];
}

float QuarnaAudioProcessor::effectiveDuckHoldMs() const
{
    const auto ms = NoteSyncTime::currentMs (*this, makeDuckHoldSync (*this));
    return std::isfinite (ms) ? ms : rawDefaults[(size_t) rawParam::duckhold];
}

float QuarnaAudioProcessor::effectiveDuckSwellMs() const
{
    const auto ms = NoteSyncTime::currentMs (*this, makeDuckSwellSync (*this));
    return std::isfinite (ms) ? ms : rawDefaults[(size_t) rawParam::duckswell];
}

float QuarnaAudioProcessor::duckEveryMs() const
{
    const auto row = noteRowIndex (rawValue (rawParam::duckevery), (int) duckEveryNoteValues.size());
    const auto bpm = clampTempo (hostBpm.load (std::memory_order_relaxed));
    return (float) noteLengthMs (duckEveryNoteValues[(size_t) row].quarterNotes, bpm);
}

bool QuarnaAudioProcessor::isDuckNoteStartMode() const
{
    // Must match the mode logic in makeReverbSettings; the editor asks this without building a
    // full settings record.
    return duckKeyMode (rawValue (rawParam::duckkey)) != 2 && duckFollowMode (rawValue (rawParam::duckfrom)) == 1.0;
}

bool QuarnaAudioProcessor::isDuckLevelMode() const
{
    return duckKeyMode (rawValue (rawParam::duckkey)) != 2 && duckFollowMode (rawValue (rawParam::duckfrom)) == 2.0;
}

//==============================================================================
void QuarnaAudioProcessor::setCalmHighs (bool on)
{
    calmHighs.store (on);
    // The atomic serves the audio thread; the state property is what gets saved and restored by
    // setStateInformation.
    getLiveState().setProperty (stateIds::calmHighs, on);
}

void QuarnaAudioProcessor::setDuckingLocked (bool locked)
{
    // All 19 ducking IDs are locked together, which is why isDuckingLocked checks only "ducking".
    for (auto* id : duckingLockIds)
        presetManager.setLocked (id, locked);

    getLiveState().setProperty (stateIds::duckingLocked, locked);
}

void QuarnaAudioProcessor::setMixLocked (bool locked)
{
    presetManager.setLocked ("mix", locked);
    getLiveState().setProperty (stateIds::mixLocked, locked);
}

// The editor asks these on every tick: the names are made once, so asking allocates nothing.
bool QuarnaAudioProcessor::isMixLocked() const
{
    static const juce::String id ("mix");
    return presetManager.isLocked (id);
}

bool QuarnaAudioProcessor::isDuckingLocked() const
{
    static const juce::String id ("ducking");
    return presetManager.isLocked (id);
}

int QuarnaAudioProcessor::getSelectedTab() const
{
    static const juce::Identifier id ("tab");
    // Falls back to tab 0 when the state has no such property.
    return (int) getLiveState().getProperty (id, 0);
}

int QuarnaAudioProcessor::getGraphView() const
{
    static const juce::Identifier id ("graphView");
    return (int) getLiveState().getProperty (id, 0);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host's entry point for creating an instance.
    return new QuarnaAudioProcessor();
}
