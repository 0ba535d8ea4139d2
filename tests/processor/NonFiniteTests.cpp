// Numbers that are not finite - typed by a user, left by a host or read from a stored state -
// never reach a parameter or the engine.

#include "ProcessorFixture.h"

#include "processor/ParameterLayout.h"
#include "processor/TempoSync.h"

#include <cmath>
#include <limits>

namespace
{
using quarna::test::ProcessorTest;

constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

bool allFieldsFinite (const ReverbSettings& s)
{
    // Member pointers to the float fields of ReverbSettings let one loop check each with isfinite.
    const float ReverbSettings::* fields[]
    {
        &ReverbSettings::decay, &ReverbSettings::size, &ReverbSettings::density, &ReverbSettings::predelayMs,
        &ReverbSettings::highs, &ReverbSettings::lows, &ReverbSettings::highCrossover, &ReverbSettings::lowCrossover,
        &ReverbSettings::lowCutHz, &ReverbSettings::lowCutSteep, &ReverbSettings::highCutHz, &ReverbSettings::highCutSteep,
        &ReverbSettings::highCutVintage, &ReverbSettings::lowCutOn, &ReverbSettings::highCutOn, &ReverbSettings::eqLowFreq,
        &ReverbSettings::eqLowGain, &ReverbSettings::eqMidFreq, &ReverbSettings::eqMidGain, &ReverbSettings::eqMidQ,
        &ReverbSettings::eqHighFreq, &ReverbSettings::eqHighGain, &ReverbSettings::eqTilt, &ReverbSettings::modulation,
        &ReverbSettings::modRate, &ReverbSettings::chorusRate, &ReverbSettings::width, &ReverbSettings::bassMonoHz,
        &ReverbSettings::attackSeconds, &ReverbSettings::duckAmount, &ReverbSettings::duckHoldMs, &ReverbSettings::duckSwellMs,
        &ReverbSettings::duckCurveAmount, &ReverbSettings::duckThresholdDb, &ReverbSettings::duckRatio,
        &ReverbSettings::duckAttackMs, &ReverbSettings::duckReleaseMs, &ReverbSettings::duckRangeDb,
        &ReverbSettings::duckLowCutHz, &ReverbSettings::duckHighCutHz, &ReverbSettings::tame, &ReverbSettings::distance,
        &ReverbSettings::softStart, &ReverbSettings::mix, &ReverbSettings::earlyGain, &ReverbSettings::chorus,
    };

    // The count is pinned at 46, so adding or dropping an entry from the list fails to compile.
    static_assert (std::size (fields) == 46);

    for (auto field : fields)
        if (! std::isfinite (s.*field))
            return false;

    return true;
}

TEST_F (ProcessorTest, TypedNonNumbersGiveTheParameterDefault)
{
    const juce::String longDigits = juce::String::repeatedString ("9", 400);   // beyond any float

    // The first 59 parameters are the layout, before bypass; only float parameters read typed
    // numbers, so the others are skipped.
    for (int i = 0; i < 59; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);

        if (dynamic_cast<juce::AudioParameterFloat*> (parameter) == nullptr)
            continue;

        // Every spelling of a non-number, in any case, with spaces or with a unit after it, must
        // read as the parameter's default and never as NaN or infinity.
        const juce::StringArray words { "nan", "NaN", "inf", "-inf", "Infinity", " -NAN ms" };

        for (const auto& text : words)
            EXPECT_EQ (parameter->getValueForText (text), parameter->getDefaultValue()) << parameter->paramID << " '" << text << "'";

        // Digits that overflow a float read as the default, or as the top of a range whose
        // own reading clamps them (bass mono).
        for (const auto& text : { longDigits, longDigits + " k" })
        {
            const auto normalised = parameter->getValueForText (text);
            // Bass mono reads these digits as the top of its range, normalised 1; every other
            // float gives its default.
            EXPECT_TRUE (normalised == parameter->getDefaultValue() || normalised == 1.0f) << parameter->paramID;
        }

        // An ordinary number still reads as itself.
        EXPECT_FALSE (std::isnan (parameter->getValueForText ("1")));
    }
}

TEST (TextGuard, OnlyNonFiniteTextsAreReplaced)
{
    // A non-finite reading is replaced by the given default, 7, while an ordinary reading such as
    // -12.5 passes through.
    EXPECT_EQ (parseOrDefault (numberFromText, "nan", 7.0f), 7.0f);
    EXPECT_EQ (parseOrDefault (numberFromText, "-12.5 dB", 7.0f), -12.5f);
    // Sixty nines times a thousand are too large for a float, so frequencyFromText's result is not
    // finite and the default 7 comes back.
    EXPECT_EQ (parseOrDefault (frequencyFromText, juce::String::repeatedString ("9", 60) + "k", 7.0f), 7.0f);
    EXPECT_TRUE (namesNonFiniteNumber ("INF"));
    EXPECT_FALSE (namesNonFiniteNumber ("12 kHz"));
    EXPECT_FALSE (namesNonFiniteNumber ("Off"));

    // Only a number that is itself not finite; a word that merely holds "inf" or "nan" is text.
    const struct { const char* text; bool nonFinite; } words[] = {
        { "nan", true }, { "-inf", true }, { "+Infinity", true }, { "NaN %", true }, { "inf s", true },
        { "Info 5", false }, { "5 nanoseconds", false }, { "infinite", false }, { "Banana", false }, { "", false },
    };

    for (const auto& w : words)
        EXPECT_EQ (namesNonFiniteNumber (w.text), w.nonFinite) << w.text;
}

TEST_F (ProcessorTest, TextHoldingInfOrNanInsideAWordReadsItsNumber)
{
    auto& decay = parameter ("decay");
    // "Info 5" does not name a non-finite number, so its 5 is read, while "inf" alone falls back
    // to decay's 3.5 s default.
    EXPECT_NEAR (decay.convertFrom0to1 (decay.getValueForText ("Info 5")), 5.0f, 1.0e-4f);
    EXPECT_NEAR (decay.convertFrom0to1 (decay.getValueForText ("inf")), 3.5f, 1.0e-4f) << "the default";

    auto& lowCut = parameter ("lowcut");
    // "nanny 2k" reads as 2 kHz, that is 2000 Hz.
    EXPECT_NEAR (lowCut.convertFrom0to1 (lowCut.getValueForText ("nanny 2k")), 2000.0f, 0.5f);
}

TEST_F (ProcessorTest, RawValuesThatAreNotNumbersReadAsDefaults)
{
    // Even indices get NaN and odd ones infinity, so both kinds reach every raw slot.
    for (int i = 0; i < rawParam::count; ++i)
        setRaw ((rawParam::Index) i, (i % 2) == 0 ? nan : inf);

    // A NaN host tempo is added so that tempo-derived times are also checked for finite results.
    processor.hostBpm = std::numeric_limits<double>::quiet_NaN();

    // Each broken raw value must become that parameter's layout default: decay 3.5 s, pre-delay 35
    // ms, mix 0.32.
    const auto s = processor.makeReverbSettings();
    EXPECT_TRUE (allFieldsFinite (s));
    EXPECT_NEAR (s.decay, 3.5f, 1.0e-5f);
    EXPECT_NEAR (s.predelayMs, 35.0f, 1.0e-4f);
    EXPECT_NEAR (s.mix, 0.32f, 1.0e-6f);
    // A NaN in freeze's raw slot must read as off.
    EXPECT_FALSE (s.freeze);

    EXPECT_TRUE (std::isfinite (processor.getTailLengthSeconds()));
    EXPECT_TRUE (std::isfinite (processor.duckEveryMs()));
    EXPECT_TRUE (std::isfinite (processor.effectiveDuckSwellMs()));
}

TEST_F (ProcessorTest, SyncedTimesStayFiniteWithABrokenNoteValue)
{
    set ("predelaysync", 1.0f);
    // With sync on and a NaN note value, the time falls back to row 0 of the note list, 1/64: a
    // quarter at 120 BPM is 500 ms, so 500 / 16 = 31.25 ms.
    setRaw (rawParam::predelaynote, nan);
    EXPECT_NEAR (processor.effectivePredelayMs(), 31.25f, 1.0e-3f);   // row 0 at 120 BPM
}

TEST_F (ProcessorTest, GestureSetterGivesTheDefaultForNonNumbers)
{
    set ("decay", 10.0f);
    // NaN through the gesture setter gives decay's default 3.5, not the 10 set before.
    setParameterWithGesture (processor, "decay", nan);
    EXPECT_NEAR (raw ("decay"), 3.5f, 1.0e-5f);

    set ("lowcut", 500.0f);
    // Minus infinity gives lowcut's default of 200 Hz, not the 500 set before nor the bottom of
    // the range.
    setParameterWithGesture (processor, "lowcut", -inf);
    EXPECT_NEAR (raw ("lowcut"), 200.0f, 1.0e-3f);
}

TEST_F (ProcessorTest, StoredNonNumbersLoadAsDefaults)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // The saved block is decoded to XML so single PARAM values can be rewritten before loading.
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);

    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");

        if (id == "decay")     child->setAttribute ("value", "nan");
        if (id == "mix")       child->setAttribute ("value", "-inf");
        if (id == "highcut")   child->setAttribute ("value", juce::String::repeatedString ("9", 400));
        // width gets an ordinary value to show that finite values still load beside the broken
        // ones.
        if (id == "width")     child->setAttribute ("value", "0.25");
    }

    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);

    auto other = std::make_unique<QuarnaAudioProcessor>();
    auto& target = *other;
    // decay is moved away from its default first, so reading 3.5 afterwards proves the load wrote
    // the default instead of keeping the old value.
    target.valueTreeState.getParameter ("decay")->setValueNotifyingHost (0.9f);
    target.setStateInformation (changed.getData(), (int) changed.getSize());

    const auto s = target.makeReverbSettings();
    EXPECT_TRUE (allFieldsFinite (s));
    EXPECT_NEAR (s.decay, 3.5f, 1.0e-5f);
    EXPECT_NEAR (s.mix, 0.32f, 1.0e-6f);
    // 400 nines are too large, so highcut loads as its default of 14 kHz.
    EXPECT_NEAR (s.highCutHz, 14000.0f, 0.05f);
    EXPECT_NEAR (s.width, 0.25f, 1.0e-6f);

    for (int i = 0; i < rawParam::count; ++i)
        EXPECT_TRUE (std::isfinite (target.rawParameters[(size_t) i]->load())) << rawParam::ids[(size_t) i];
}
} // namespace
