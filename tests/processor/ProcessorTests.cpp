// The processor's answers to the host: buses, tail length, programs, preparation, the locks
// and the per-instance flags.

#include "ProcessorFixture.h"

#include <cmath>
#include <limits>

namespace
{
using quarna::test::ProcessorTest;
using Layout = juce::AudioProcessor::BusesLayout;

// A disabled input set adds no input bus at all, so the "no input bus" case yields a layout with
// zero inputs and must be rejected.
Layout makeLayout (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    Layout layout;

    if (! in.isDisabled())
        layout.inputBuses.add (in);

    layout.outputBuses.add (out);
    return layout;
}

// The side chain always becomes input bus 1. With no main input yet, a disabled placeholder is
// added first, matching the order the processor declares its buses.
Layout withSideChain (Layout layout, juce::AudioChannelSet sideChain)
{
    if (layout.inputBuses.isEmpty())
        layout.inputBuses.add (juce::AudioChannelSet::disabled());

    layout.inputBuses.add (sideChain);
    return layout;
}

//==============================================================================
TEST_F (ProcessorTest, AcceptsTheSupportedBusLayoutsOnly)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();

    // Each case carries a label that is printed when its expectation fails.
    struct Case { Layout layout; bool accepted; const char* what; };

    const Case cases[]
    {
        { makeLayout (stereo, stereo), true, "stereo in and out" },
        { makeLayout (mono, mono), true, "mono in and out" },
        { makeLayout (mono, stereo), true, "mono in, stereo out" },
        { makeLayout (stereo, mono), false, "stereo in, mono out" },
        { makeLayout (juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1()), false, "surround" },
        { makeLayout (off, stereo), false, "no input bus" },
        { withSideChain (makeLayout (stereo, stereo), off), true, "disabled side chain" },
        { withSideChain (makeLayout (stereo, stereo), mono), true, "mono side chain" },
        { withSideChain (makeLayout (stereo, stereo), stereo), true, "stereo side chain" },
        { withSideChain (makeLayout (mono, stereo), mono), true, "mono in, stereo out, mono side chain" },
        { withSideChain (makeLayout (stereo, stereo), juce::AudioChannelSet::discreteChannels (6)), false, "six-channel side chain" },
    };

    // EXPECT rather than ASSERT, so every mismatching layout is reported in one run instead of
    // stopping at the first.
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.what;
}

TEST_F (ProcessorTest, DeclaresItsBusesInOrder)
{
    // ASSERT stops the test here, so the getBus calls below never index a bus that is absent. The
    // two inputs are the main input and the side chain.
    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    // The side chain starts disabled but keeps a stereo default layout, so enabling it without
    // choosing a layout gives two channels.
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_EQ (processor.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST_F (ProcessorTest, HasOneProgramAndNoMidi)
{
    EXPECT_EQ (processor.getName(), "Quarna");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // The out-of-range indices -1 and 3 return the same name as 0, so the lookup never depends on
    // the index.
    for (int index : { -1, 0, 3 })
        EXPECT_EQ (processor.getProgramName (index), "Default");

    // Both calls are ignored: an out-of-range program leaves the current program at 0, and
    // renaming leaves "Default".
    processor.setCurrentProgram (5);
    processor.changeProgramName (0, "Other");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");

    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
}

//==============================================================================
TEST_F (ProcessorTest, TailIsPredelayPlusAttackPlusTheLongestDecay)
{
    // Defaults: decay 3.5 s, lows 0.5, pre-delay 35 ms, no attack.
    EXPECT_NEAR (processor.getTailLengthSeconds(), 3.535, 1.0e-5);

    // The longest decay is the larger of decay and decay × lows. The default 0.5 keeps 3.5 s,
    // while 2.0 gives 7 s; adding the 35 ms pre-delay gives 7.035 s.
    set ("lows", 2.0f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 7.035, 1.0e-5);

    // A 1000 ms attack adds 1 s: 0.035 + 1.0 + 7.0 = 8.035 s.
    set ("cattack", 1000.0f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 8.035, 1.0e-4);

    // The far half of the distance control lengthens the attack the engine runs.
    set ("distance", 1.0f);
    // Full distance adds the 0.2 s of attack that the distance fold gives at 1.0, so 8.035 + 0.2 =
    // 8.235 s.
    EXPECT_NEAR (processor.getTailLengthSeconds(), 8.235, 1.0e-4);
}

TEST_F (ProcessorTest, TailFollowsTheSyncedPredelay)
{
    set ("predelaysync", 1.0f);
    // The synced pre-delay replaces the 35 ms one, so the tail is 1.0 s + 3.5 s decay = 4.5 s.
    set ("predelaynote", 12.0f);   // 1/2 = 1000 ms at 120 BPM
    EXPECT_NEAR (processor.getTailLengthSeconds(), 4.5, 1.0e-5);
}

TEST_F (ProcessorTest, FrozenTailIsInfiniteUnlessBypassed)
{
    set ("freeze", 1.0f);
    // EXPECT_EQ works here because infinity compares equal to itself.
    EXPECT_EQ (processor.getTailLengthSeconds(), std::numeric_limits<double>::infinity());

    // While bypassed the engine never freezes, so the tail decays.
    setBypass (true);
    // This is the same value as the unfrozen default, 0.035 + 3.5 s.
    EXPECT_NEAR (processor.getTailLengthSeconds(), 3.535, 1.0e-5);
}

//==============================================================================
struct PrepareCase { double sampleRate; int hop; int silenceLimit; };

// Being parameterised, each PrepareCase row runs on a fresh processor from the fixture.
class PrepareTest : public ProcessorTest, public ::testing::WithParamInterface<PrepareCase> {};

TEST_P (PrepareTest, SizesHopsLimitsAndBuffersForTheRate)
{
    const auto c = GetParam();

    // A non-default count is seeded so the test can see prepareToPlay reset it to 1 << 30.
    processor.sideChainSilentSamples = 5;
    processor.prepareToPlay (c.sampleRate, 256);

    EXPECT_EQ (processor.currentSampleRate, c.sampleRate);
    EXPECT_EQ (processor.duckingHistory.hopLength, c.hop);
    EXPECT_EQ (processor.pitchHistory.hopLength, c.hop);
    EXPECT_EQ (processor.sideChainSilenceLimit.load(), c.silenceLimit);
    EXPECT_EQ (processor.sideChainSilentSamples.load(), 1 << 30);
    EXPECT_EQ (processor.pitchHistory.sampleRate.load(), (float) c.sampleRate);
    EXPECT_EQ (processor.wetMidRing.sampleRate.load(), c.sampleRate);
    EXPECT_EQ (processor.inputRing.sampleRate.load(), c.sampleRate);
    EXPECT_EQ (processor.wetStereoRing.sampleRate.load(), c.sampleRate);
    EXPECT_EQ (processor.keyDisplayFilter.sampleRate, c.sampleRate);
    EXPECT_EQ (processor.keyDisplayFilter.lastLowCutHz, -1.0f);
    // The running maximum starts at 0 and the minimum at 1, so the first gain recorded between
    // them replaces both.
    EXPECT_EQ (processor.duckingHistory.accumulator.maxDuckGain, 0.0f);
    EXPECT_EQ (processor.duckingHistory.accumulator.minDuckGain, 1.0f);

    // The scratch buffers follow the block size passed to prepareToPlay (256), not the sample
    // rate.
    EXPECT_EQ (processor.monoScratchBuffer.getNumChannels(), 2);
    EXPECT_EQ (processor.monoScratchBuffer.getNumSamples(), 256);
    EXPECT_EQ (processor.duckKeyBuffer.getNumSamples(), 256);
    ASSERT_EQ (processor.analysisBlocks.duckGain.size(), 256u);
    // A gain of 1 leaves the wet signal unchanged until ducking is computed.
    EXPECT_EQ (processor.analysisBlocks.duckGain.front(), 1.0f);
    EXPECT_EQ (processor.analysisBlocks.wetMid.size(), 256u);
    EXPECT_EQ (processor.analysisBlocks.keyFiltered.size(), 256u);
    EXPECT_EQ (processor.engine.sampleRate, c.sampleRate);
}

// The hop is the rate divided by 200, with 220.5 giving 221 at 44.1 kHz. The silence limit is four
// seconds of samples, for example 4 × 48000 = 192000.
INSTANTIATE_TEST_SUITE_P (Rates, PrepareTest,
                          ::testing::Values (PrepareCase { 44100.0, 221, 176400 },
                                             PrepareCase { 48000.0, 240, 192000 },
                                             PrepareCase { 96000.0, 480, 384000 }));

// Before any prepare, the values match the 48 kHz row, and the tempo is 120 BPM.
TEST_F (ProcessorTest, StartsWithTheConstructedDefaults)
{
    EXPECT_EQ (processor.duckingHistory.hopLength, 240);
    EXPECT_EQ (processor.sideChainSilenceLimit.load(), 192000);
    EXPECT_EQ (processor.sideChainSilentSamples.load(), 1 << 30);
    EXPECT_EQ (processor.hostBpm.load(), 120.0);
    EXPECT_TRUE (processor.calmHighs.load());
    EXPECT_FALSE (processor.wetSolo.load());
    // The analysis blocks are sized only by prepareToPlay, so they are empty after construction.
    EXPECT_TRUE (processor.analysisBlocks.duckGain.empty());
    EXPECT_EQ (processor.presetManager.getCurrentName(), "Init");
    EXPECT_FALSE (processor.presetManager.dirty.load());
    EXPECT_TRUE (processor.presetManager.getLockedIds().isEmpty());
}

TEST_F (ProcessorTest, PrepareWhileBypassedNeverFreezesTheEngine)
{
    set ("freeze", 1.0f);
    setBypass (true);
    // The engine's target record is rebuilt at prepare. While bypassed it leaves freeze off; after
    // un-bypassing, the next prepare turns it back on.
    processor.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (processor.engine.targetSettings.freeze);

    setBypass (false);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (processor.engine.targetSettings.freeze);
}

TEST_F (ProcessorTest, ConstructionAndPrepareReadTheSharedTailOption)
{
    // When the shared option is absent it reads false.
    EXPECT_FALSE (processor.bypassFader.stopCutsTail.load());   // absent: let the tail ring out

    // The settings are keyed by the plug-in name, so every instance reads and writes the same
    // store.
    auto settings = lkv::PresetManager::getSharedSettings ("Quarna");
    settings->setValue ("stopCutsTail", true);

    // Another instance writing the option reaches this one at its next prepare, and a new
    // instance starts with it.
    processor.prepareToPlay (48000.0, 128);
    EXPECT_TRUE (processor.bypassFader.stopCutsTail.load());
    EXPECT_TRUE (std::make_unique<QuarnaAudioProcessor>()->bypassFader.stopCutsTail.load());

    // Removing the value both restores the false default at the next prepare and leaves the shared
    // store as later tests expect.
    settings->removeValue ("stopCutsTail");
    processor.prepareToPlay (48000.0, 128);
    EXPECT_FALSE (processor.bypassFader.stopCutsTail.load());
}

//==============================================================================
TEST_F (ProcessorTest, DuckingLockCoversTheWholeGroup)
{
    processor.setDuckingLocked (true);

    for (auto* id : duckingLockIds)
        EXPECT_TRUE (processor.presetManager.getLockedIds().contains (id)) << id;

    // The total of 19 checks that the lock adds no id beyond the group.
    EXPECT_EQ (processor.presetManager.getLockedIds().size(), 19);
    EXPECT_TRUE ((bool) processor.valueTreeState.state.getProperty ("duckingLocked"));
    EXPECT_TRUE (processor.isDuckingLocked());
    EXPECT_FALSE (processor.isMixLocked());

    processor.setDuckingLocked (false);
    EXPECT_TRUE (processor.presetManager.getLockedIds().isEmpty());
    // Unlocking stores false instead of removing the property, so the state still records the
    // choice.
    EXPECT_TRUE (processor.valueTreeState.state.hasProperty ("duckingLocked"));
    EXPECT_FALSE ((bool) processor.valueTreeState.state.getProperty ("duckingLocked"));
    EXPECT_FALSE (processor.isDuckingLocked());
}

TEST_F (ProcessorTest, MixLockIsIndependentOfTheDuckingLock)
{
    processor.setMixLocked (true);
    processor.setDuckingLocked (true);
    processor.setDuckingLocked (false);

    EXPECT_TRUE (processor.isMixLocked());
    // Locking and then unlocking ducking removes only the ducking group, leaving exactly "mix"
    // locked.
    EXPECT_EQ (processor.presetManager.getLockedIds(), juce::StringArray ("mix"));
    EXPECT_TRUE ((bool) processor.valueTreeState.state.getProperty ("mixLocked"));

    processor.setMixLocked (false);
    EXPECT_FALSE (processor.isMixLocked());
    EXPECT_FALSE ((bool) processor.valueTreeState.state.getProperty ("mixLocked"));
}

TEST_F (ProcessorTest, LockedParametersKeepTheirValuesWhenAPresetLoads)
{
    set ("mix", 0.8f);
    set ("ducking", 0.9f);
    set ("decay", 10.0f);
    processor.setMixLocked (true);
    processor.setDuckingLocked (true);

    // Loading Init brings decay back to its 3.5 s default. Mix 0.8 and ducking 0.9 were set before
    // locking and survive the load.
    processor.presetManager.loadFactoryPreset (processor.presetManager.indexOfFactoryPreset ("Init"));

    EXPECT_NEAR (raw ("mix"), 0.8f, 1.0e-6f);
    EXPECT_NEAR (raw ("ducking"), 0.9f, 1.0e-6f);
    EXPECT_NEAR (raw ("decay"), 3.5f, 1.0e-5f);
}

TEST_F (ProcessorTest, CalmHighsSetterUpdatesFlagAndState)
{
    processor.setCalmHighs (false);
    EXPECT_FALSE (processor.calmHighs.load());
    // The default passed to getProperty is the opposite of the expected value, so a missing
    // property would fail the check.
    EXPECT_FALSE ((bool) processor.valueTreeState.state.getProperty ("calmHighs", true));

    processor.setCalmHighs (true);
    EXPECT_TRUE (processor.calmHighs.load());
    EXPECT_TRUE ((bool) processor.valueTreeState.state.getProperty ("calmHighs", false));
}

TEST_F (ProcessorTest, EditorStatePropertiesReadWithDefaults)
{
    // With no "tab" or "graphView" property in the state, both getters fall back to 0.
    EXPECT_EQ (processor.getSelectedTab(), 0);
    EXPECT_EQ (processor.getGraphView(), 0);

    processor.valueTreeState.state.setProperty ("tab", 3, nullptr);
    processor.valueTreeState.state.setProperty ("graphView", 1, nullptr);
    EXPECT_EQ (processor.getSelectedTab(), 3);
    EXPECT_EQ (processor.getGraphView(), 1);
}

TEST_F (ProcessorTest, DuckModeQueriesFollowTriggerAndFollowChoice)
{
    struct Case { float key, from; bool noteStart, level; };

    // The follow choice is rounded, so 1.5 acts as 2 and 0.5 as 0. Trigger 2 turns both modes off
    // whatever the follow choice is, and a trigger of -1 behaves like 0 or 1.
    const Case cases[]
    {
        { 0, 0, false, false }, { 0, 1, true, false }, { 0, 2, false, true },
        { 1, 1, true, false }, { 1, 2, false, true },
        { 2, 1, false, false }, { 2, 2, false, false },
        { 0, 1.5f, false, true }, { 0, 0.5f, false, false }, { -1, 1, true, false },
    };

    for (const auto& c : cases)
    {
        setRaw (rawParam::duckkey, c.key);
        setRaw (rawParam::duckfrom, c.from);
        EXPECT_EQ (processor.isDuckNoteStartMode(), c.noteStart) << c.key << " " << c.from;
        EXPECT_EQ (processor.isDuckLevelMode(), c.level) << c.key << " " << c.from;

        // The settings record must agree with both query methods for every case.
        const auto settings = processor.makeReverbSettings();
        EXPECT_EQ (settings.duckNoteStart, c.noteStart);
        EXPECT_EQ (settings.duckLevel, c.level);
    }
}

//==============================================================================
TEST_F (ProcessorTest, AudioPassesThroughAndExtraChannelsAreCleared)
{
    // The raw value is written before prepare, so the block runs with mix 0 from its first sample.
    setRaw (rawParam::mix, 0.0f); // dry only: the input passes unchanged
    processor.prepareToPlay (48000.0, 64);

    // The buffer has four channels, beyond the two the processor uses, and 200 samples, more than
    // the 64 prepared for.
    juce::AudioBuffer<float> buffer (4, 200);

    for (int channel = 0; channel < 4; ++channel)
        for (int i = 0; i < 200; ++i)
            buffer.setSample (channel, i, 0.25f * (float) (channel + 1));

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // With mix 0, channels 0 and 1 keep their input values of 0.25 and 0.5.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 199), 0.25f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 0), 0.5f);
    EXPECT_EQ (buffer.getMagnitude (2, 0, 200), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, 200), 0.0f);
}

TEST_F (ProcessorTest, AudioBlockHandsTheSettingsToTheEngine)
{
    processor.prepareToPlay (48000.0, 64);
    set ("decay", 12.0f);
    processor.setCalmHighs (false);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_NEAR (processor.engine.targetSettings.decay, 12.0f, 1.0e-4f);
    // The parameter defaults give kind 4, unlike the 0 in makeDefaultReverbSettings.
    EXPECT_EQ (processor.engine.targetSettings.kind, 4);
    // The calm-highs flag reaches the engine through processBlock as well as the record.
    EXPECT_FALSE (processor.engine.calmHighsWanted);
}

TEST_F (ProcessorTest, EditorIsCreatedForTheProcessor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    // The editor points back to this processor. The unique_ptr deletes it at the end of the test
    // body, before the fixture's processor is destroyed.
    EXPECT_EQ (&editor->processor, &processor);
}
} // namespace
