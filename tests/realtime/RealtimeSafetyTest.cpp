// The audio callback allocates nothing, frees nothing, takes no mutex and throws nothing: for
// every ducking trigger and mode, through bypass, ring-out, tail cut, freeze and setting
// changes, with host blocks longer and shorter than announced, and after the host prepares
// again at another sample rate.

#include "AllocationGuard.h"

#include "processor/PluginProcessor.h"

#include "support/ProcessorDriving.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Play head with settings the test can change between blocks, so the callback sees playing,
// stopped and missing positions.
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    bool givesPosition = true;
    bool playing = true;
    double ppq = 0.0;
    double bpm = 128.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        // With givesPosition false the host reports no position, so the callback runs without
        // tempo or ppq.
        if (! givesPosition)
            return {};

        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }
};

class RealtimeSafety : public ::testing::Test
{
protected:
    // Aborts the test when the lock wrapper is not reached, since a lock count of zero would then
    // prove nothing.
    void SetUp() override
    {
        ASSERT_TRUE (quarna::test::lockWatchWorks()) << "the mutex watch does not see this executable's locks";
        processor.setPlayHead (&playHead);
        work.clear();
    }

    // Detaches the play head before the fixture's member playHead is destroyed.
    void TearDown() override { processor.setPlayHead (nullptr); }

    void set (const char* id, float value) { quarna::test::setParameter (processor, id, value); }

    void setBypass (bool on) { quarna::test::setBypass (processor, on); }

    void useLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out, const juce::AudioChannelSet& sideChain)
    {
        quarna::test::useLayout (processor, in, out, sideChain);
        // The block handed to processBlock needs room for every input channel, side chain
        // included, and every output: stereo in, stereo out and a stereo side chain give 4.
        channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    }

    void prepare (double rate, int block)
    {
        sampleRate = rate;
        // The rate and block size are recorded before prepareToPlay, so the processor already
        // reports them while it prepares.
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    // Runs `blocks` host blocks of `length` samples under the watch: noise on every input
    // channel (main and side chain) while `loud`, silence otherwise. The buffer's memory is
    // allocated before the watch starts, as a host's is.
    void run (const std::string& step, int blocks, int length, bool loud = true)
    {
        SCOPED_TRACE (step);
        // Lengths up to 8192 fit the work buffer, so the 5000-sample block fits while the host's
        // memory still stays preallocated.
        ASSERT_LE (length, work.getNumSamples());
        ASSERT_LE (channels, work.getNumChannels());

        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    work.setSample (c, i, loud ? 0.4f * (random.nextFloat() - 0.5f) : 0.0f);

            // The counters are reset for each block, so a failure names the block that broke the
            // rule.
            quarna::test::resetAudioThreadViolations();
            bool threw = false;
            {
                const quarna::test::ScopedAudioThreadWatch watch;
                // The wrapping buffer is built inside the watch, so its construction is checked
                // along with processBlock.
                juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), channels, length);
                // An exception counts as a failure too, and is caught so that the watch ends
                // before the assertions run.
                try
                {
                    processor.processBlock (block, midi);
                }
                catch (...)
                {
                    threw = true;
                }
            }

            const auto v = quarna::test::audioThreadViolations();
            ASSERT_FALSE (threw) << "block " << b;
            ASSERT_FALSE (v.any()) << "block " << b << ": " << v.allocations << " allocations, "
                                   << v.releases << " releases, " << v.locks << " locks";

            // Moves the play head as the host would: 512 samples at 128 bpm and 48 kHz advance ppq
            // by 512 × 128 / 60 / 48000 ≈ 0.0228 quarter notes.
            playHead.ppq += length * playHead.bpm / 60.0 / sampleRate;
        }
    }

    // Every kind of work the callback and the engine do, in one pass.
    void runEverything()
    {
        playHead.playing = true;
        run ("playing", 40, 512);
        run ("short host blocks", 20, 100);
        // One-sample blocks exercise every per-block path at its smallest length.
        run ("single samples", 64, 1);
        run ("a host block longer than announced", 4, 2048);
        run ("an odd long block", 3, 3001);

        // These settings change while audio runs, so the following blocks cover the crossfades
        // between the old and new values.
        set ("size", 0.2f);
        set ("distance", 0.9f);
        set ("predelay", 120.0f);
        set ("cattack", 300.0f);
        run ("size, distance, pre-delay and attack crossfades", 20, 512);

        set ("freeze", 1.0f);
        // Frozen blocks are fed silence, as loud is false.
        run ("frozen", 10, 512, false);
        set ("freeze", 0.0f);

        processor.setCalmHighs (false);
        run ("calm highs off", 10, 512);
        processor.setCalmHighs (true);
        run ("calm highs on", 10, 512);

        set ("decay", 0.4f);
        setBypass (true);
        // With a short decay of 0.4 the tail fades after bypass, and 200 silent blocks let the
        // ring-out finish, which tailDone confirms.
        run ("bypass fade and ring-out", 10, 512);
        run ("ring-out until stopped", 200, 512, false);
        ASSERT_TRUE (processor.bypassFader.tailDone);
        run ("stopped", 5, 512);
        setBypass (false);
        run ("bypass off from stopped", 10, 512);

        // With stopCutsTail set, stopping the transport cuts the tail instead of letting it ring.
        processor.bypassFader.stopCutsTail = true;
        playHead.playing = false;
        run ("tail cut at stop", 5, 512);
        playHead.playing = true;
        run ("playing again", 5, 512);
        playHead.givesPosition = false;
        run ("no position from the host", 10, 512);
        playHead.givesPosition = true;

        // 120 silent blocks of 512 samples are 1.28 s at 48 kHz, after which the waking block
        // follows.
        run ("silence until the engine sleeps", 120, 512, false);
        run ("waking from sleep", 5, 512);

        // A new prepare changes rate and announced size; the blocks after it are both longer and
        // shorter than announced.
        prepare (44100.0, 256);
        run ("after a prepare at 44.1 kHz", 10, 256);
        run ("longer than the new block size", 5, 1000);
        prepare (96000.0, 1024);
        run ("after a prepare at 96 kHz", 10, 1024);
        run ("much longer than announced", 2, 5000);
        run ("much shorter than announced", 10, 33);
    }

    std::unique_ptr<QuarnaAudioProcessor> owner = std::make_unique<QuarnaAudioProcessor>();
    QuarnaAudioProcessor& processor = *owner;
    TestPlayHead playHead;
    // Four channels of 8192 samples: room for stereo main plus stereo side chain, allocated once
    // before any watch.
    juce::AudioBuffer<float> work { 4, 8192 };
    juce::MidiBuffer midi;
    // A fixed seed, so every run feeds the same noise.
    juce::Random random { 17 };
    // Used by the ppq advance until a prepare replaces it.
    double sampleRate = 48000.0;
    // The width used until useLayout sets it from the processor's buses.
    int channels = 2;
};

struct Mode
{
    float trigger;   // 0 Input, 1 Sidechain, 2 Tempo
    float follow;    // 0 Note End, 1 Note Start, 2 Level
};

// The fixture with a Mode parameter, so one test body runs for each trigger and follow pair.
class RealtimeSafetyPerMode : public RealtimeSafety, public ::testing::WithParamInterface<Mode> {};
} // namespace

TEST_P (RealtimeSafetyPerMode, TheAudioCallbackNeitherAllocatesNorLocks)
{
    const auto mode = GetParam();
    useLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());

    // Ducking is switched on and every ducking filter and timing setting is given a value, so each
    // mode's paths all take part.
    set ("duckon", 1.0f);
    set ("ducking", 0.8f);
    set ("duckkey", mode.trigger);
    set ("duckfrom", mode.follow);
    set ("duckhold", 50.0f);
    set ("duckswell", 300.0f);
    set ("ducklowcut", 200.0f);
    set ("duckhighcut", 8000.0f);
    set ("duckevery", 0.0f);
    set ("tame", 0.6f);
    set ("bassmono", 120.0f);
    set ("highcutslope", 2.0f);
    set ("predelaysync", 1.0f);

    // Prepared after the layout and settings are in place, so the engine is sized for the side
    // chain.
    prepare (48000.0, 512);
    runEverything();
}

// All nine pairs of the three triggers and the three follow modes.
INSTANTIATE_TEST_SUITE_P (TriggersAndModes, RealtimeSafetyPerMode, ::testing::Values (
    Mode { 0.0f, 0.0f }, Mode { 0.0f, 1.0f }, Mode { 0.0f, 2.0f },
    Mode { 1.0f, 0.0f }, Mode { 1.0f, 1.0f }, Mode { 1.0f, 2.0f },
    Mode { 2.0f, 0.0f }, Mode { 2.0f, 1.0f }, Mode { 2.0f, 2.0f }));

TEST_F (RealtimeSafety, MonoBusesNeitherAllocateNorLock)
{
    set ("duckon", 1.0f);
    set ("duckkey", 1.0f);

    // Mono main with a mono side chain gives 2 input channels, and the stereo output gives 2, so
    // channels becomes 2; the later mono layout with no side chain gives 1.
    useLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono());
    prepare (48000.0, 512);
    run ("mono in, stereo out, mono side chain", 20, 512);
    run ("longer than announced", 3, 2000);

    useLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled());
    // The block size drops to 128 so that 1000 samples is longer than announced and 7 is shorter.
    prepare (48000.0, 128);
    run ("mono in and out", 20, 128);
    run ("longer than announced", 3, 1000);
    run ("shorter than announced", 10, 7);
}

TEST_F (RealtimeSafety, TheWatchSeesAllocations)
{
    // The watch itself works: an allocation under it is counted.
    quarna::test::resetAudioThreadViolations();
    {
        const quarna::test::ScopedAudioThreadWatch watch;
        // A volatile pointer, so the new and delete pair is kept.
        static int* volatile kept = nullptr;
        // new goes through allocate, which counts once either in malloc or in allocate itself,
        // depending on the build.
        kept = new int (3);
        delete kept;
    }
    const auto v = quarna::test::audioThreadViolations();
    EXPECT_EQ (v.allocations, 1);
    EXPECT_EQ (v.releases, 1);
}

TEST_F (RealtimeSafety, TheWatchSeesEveryCHeapFunction)
{
    // Sanitizer builds do not replace the C functions, so the expected counts would not hold
    // there.
    if (! quarna::test::heapWatchSeesCAllocations())
        GTEST_SKIP() << "sanitizer builds keep the sanitizer's allocator";

    // Each case runs under the watch; what it leaves in `kept` is released afterwards, outside
    // it. The pointers pass through a volatile, so that the compiler keeps every call.
    static void* volatile kept = nullptr;

    // takesKept marks a case that works on the pointer the previous case left, which must
    // therefore not be freed first; the two counts are what the watch must see.
    struct Case { const char* name; bool takesKept; std::function<void()> call; int allocations, releases; };
    const Case cases[] = {
        { "malloc", false, [] { kept = std::malloc (24); }, 1, 0 },
        { "calloc", false, [] { kept = std::calloc (3, 8); }, 1, 0 },
        { "realloc of nothing", false, [] { kept = std::realloc (nullptr, 40); }, 1, 0 },
        { "realloc", true, [] { kept = std::realloc (kept, 4000); }, 1, 1 },
        { "free", true, [] { std::free (kept); kept = nullptr; }, 0, 1 },
        { "free of nothing", false, [] { std::free (kept); }, 0, 0 },
        { "posix_memalign", false, [] { void* p = nullptr; kept = ::posix_memalign (&p, 64, 100) == 0 ? p : nullptr; }, 1, 0 },
        { "aligned_alloc", false, [] { kept = ::aligned_alloc (64, 128); }, 1, 0 },
        { "a HeapBlock", false, [] { juce::HeapBlock<float> block (256, true); kept = block.get(); kept = nullptr; }, 1, 1 },
        { "AudioBuffer::setSize", false, [] { juce::AudioBuffer<float> b; b.setSize (2, 512); kept = b.getWritePointer (0); kept = nullptr; }, 1, 1 },
        { "a growing std::vector", false, [] { std::vector<float> v (300); kept = v.data(); kept = nullptr; }, 1, 1 },
    };

    for (const auto& c : cases)
    {
        // The previous case's block is freed outside the watch, so its release is not counted: the
        // 4000-byte realloc result is kept for the free case, while the 24-byte malloc result is
        // freed here.
        if (! c.takesKept)
        {
            std::free (kept);
            kept = nullptr;
        }

        quarna::test::resetAudioThreadViolations();
        {
            const quarna::test::ScopedAudioThreadWatch watch;
            // realloc of a live pointer counts one allocation and one release, while realloc of
            // null counts only the allocation, since null releases are skipped.
            c.call();
        }
        const auto v = quarna::test::audioThreadViolations();
        EXPECT_EQ (v.allocations, c.allocations) << c.name;
        EXPECT_EQ (v.releases, c.releases) << c.name;
    }

    // Releases whatever the last case left, outside any watch.
    std::free (kept);
}
