// The parameter layout as the host sees it: IDs, names, kinds, ranges, defaults, option lists,
// and the text each parameter shows and reads back.

#include "ProcessorFixture.h"

#include "processor/ParameterLayout.h"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace
{
using quarna::test::ProcessorTest;

// Chooses which checks a row gets: floating rows also compare interval and skew, logFrequency and
// bassMono rows only their class, and toggle and choice rows their class and, for choices, their
// options.
enum class Kind { floating, logFrequency, bassMono, toggle, choice };

// One expected parameter; start, end and default are compared for every kind, interval and skew
// only for floating rows, and options only for choices.
struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    // A row that gives no range details reads as a linear range from 0 to 0.
    float start = 0, end = 0, interval = 0, skew = 1;   // linear ranges
    float defaultValue = 0;
    std::vector<const char*> options {};
};

Row floatRow (const char* id, const char* name, float start, float end, float interval, float skew, float def)
{
    return { id, name, Kind::floating, start, end, interval, skew, def };
}

// Every log-frequency parameter spans 20 Hz to 20 kHz; interval and skew are not compared for this
// kind.
Row logRow (const char* id, const char* name, float def)     { return { id, name, Kind::logFrequency, 20, 20000, 0, 1, def }; }
// A toggle is a 0..1 range stepped by 1, its bool default stored as 1 or 0.
Row toggleRow (const char* id, const char* name, bool def)   { return { id, name, Kind::toggle, 0, 1, 1, 1, def ? 1.0f : 0.0f }; }

Row choiceRow (const char* id, const char* name, std::vector<const char*> options, int def)
{
    // A braced initialiser is evaluated left to right, so options.size() is read before options is
    // moved; three options give the range 0..2, and the default is an option index.
    return { id, name, Kind::choice, 0, (float) options.size() - 1, 1, 1, (float) def, std::move (options) };
}

// Note names in choice-index order; predelaynote and duckholdnote share this list, so their
// default index 4 is 1/16.
const std::vector<const char*> notes { "1/64", "1/32T", "1/32", "1/16T", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2" };
// The swell list starts at 1/16 and runs to 2/1; the default index 6 is 1/4.
const std::vector<const char*> swellNotes { "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/2T", "1/4D", "1/2", "1/2D", "1/1", "2/1" };
// The default index 5 of this list is 1/4.
const std::vector<const char*> everyNotes { "1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2", "1/1" };

// The expected layout, written out from the product's parameter table.
const std::vector<Row>& expectedLayout()
{
    // Built once on the first call; the order must match the processor's parameter order exactly,
    // since the host test compares them position by position.
    static const std::vector<Row> rows
    {
        floatRow ("decay", "Decay", 0.3f, 30, 0, 0.3760f, 3.5f),
        floatRow ("size", "Size", 0, 1, 0, 1, 0.674f),
        floatRow ("density", "Density", 0, 1, 0, 1, 0.9f),
        floatRow ("predelay", "Pre-delay", 0, 500, 0, 0.3782f, 35),
        toggleRow ("predelaysync", "Pre-delay Sync", false),
        choiceRow ("predelaynote", "Pre-delay Note", notes, 4),
        floatRow ("highs", "Highs", 0.02f, 1.5f, 0, 0.3723f, 0.35f),
        floatRow ("lows", "Lows", 0.25f, 3, 0, 0.5335f, 0.5f),
        floatRow ("highxover", "Highs Freq", 1000, 20000, 0, 0.3079f, 3000),
        floatRow ("lowxover", "Lows Freq", 100, 2000, 0, 0.2730f, 500),
        logRow ("lowcut", "Low Cut", 200),
        choiceRow ("lowcutslope", "Low Cut Slope", { "12 dB/oct", "24 dB/oct" }, 0),
        logRow ("highcut", "High Cut", 14000),
        choiceRow ("highcutslope", "High Cut Slope", { "12 dB/oct", "24 dB/oct", "Vintage" }, 0),
        floatRow ("mod", "Modulation", 0, 1, 0, 1, 0.290377f),
        logRow ("eqlowfreq", "EQ Low Freq", 200),
        floatRow ("eqlowgain", "EQ Low Gain", -12, 12, 0.1f, 1, 0),
        logRow ("eqmidfreq", "EQ Mid Freq", 1000),
        floatRow ("eqmidgain", "EQ Mid Gain", -12, 12, 0.1f, 1, 0),
        floatRow ("eqmidq", "EQ Mid Q", 0.3f, 4, 0, 0.3463f, 0.7f),
        logRow ("eqhighfreq", "EQ High Freq", 5000),
        floatRow ("eqhighgain", "EQ High Gain", -12, 12, 0.1f, 1, 0),
        toggleRow ("lowcuton", "Low Cut On", true),
        toggleRow ("eqlowon", "EQ Low On", true),
        toggleRow ("eqmidon", "EQ Mid On", true),
        toggleRow ("eqhighon", "EQ High On", true),
        toggleRow ("highcuton", "High Cut On", true),
        floatRow ("eqtilt", "EQ Tilt", -12, 12, 0.1f, 1, 0),
        floatRow ("modrate", "Mod Rate", 0.05f, 3, 0, 0.3382f, 0.43f),
        floatRow ("chorusrate", "Chorus Rate", 0.05f, 3, 0, 0.3382f, 0.43f),
        floatRow ("width", "Width", 0, 1, 0, 1, 1),
        floatRow ("tame", "De-Ess", 0, 1, 0, 1, 0),
        floatRow ("softstart", "Soft Start", 0, 1, 0, 1, 0),
        floatRow ("distance", "Distance", 0, 1, 0, 1, 0.5f),
        { "bassmono", "Bass Mono", Kind::bassMono, 0, 300, 0, 1, 0 },
        toggleRow ("duckon", "Ducking On", false),
        floatRow ("ducking", "Ducking", 0, 1, 0, 1, 0.5f),
        floatRow ("duckhold", "Ducking Hold", 0, 1000, 0, 0.4307f, 0),
        floatRow ("duckswell", "Ducking Swell", 50, 4000, 0, 0.3841f, 800),
        floatRow ("duckcurve", "Ducking Curve", -1, 1, 0, 1, 0.5f),
        toggleRow ("duckholdsync", "Ducking Hold Sync", false),
        choiceRow ("duckholdnote", "Ducking Hold Note", notes, 4),
        toggleRow ("duckswellsync", "Ducking Swell Sync", false),
        choiceRow ("duckswellnote", "Ducking Swell Note", swellNotes, 6),
        choiceRow ("duckkey", "Ducking Trigger", { "Input", "Sidechain", "Tempo" }, 0),
        choiceRow ("duckevery", "Ducking Every", everyNotes, 5),
        choiceRow ("duckfrom", "Ducking Follows", { "Note End", "Note Start", "Level" }, 0),
        floatRow ("duckthresh", "Ducking Threshold", -48, 0, 0.5f, 1, -18),
        floatRow ("duckratio", "Ducking Ratio", 1, 20, 0, 0.3755f, 4),
        floatRow ("duckattack", "Ducking Attack", 0.1f, 200, 0, 0.2306f, 10),
        floatRow ("duckrelease", "Ducking Release", 10, 4000, 0, 0.2644f, 300),
        floatRow ("duckrange", "Ducking Range", 0, 48, 0.5f, 1, 18),
        floatRow ("ducklowcut", "Ducking Low Cut", 20, 1000, 0, 0.3431f, 20),
        floatRow ("duckhighcut", "Ducking High Cut", 1000, 20000, 0, 0.4449f, 20000),
        floatRow ("mix", "Mix", 0, 1, 0, 1, 0.32f),
        toggleRow ("freeze", "Freeze", false),
        floatRow ("cattack", "Attack", 0, 1500, 0, 0.4307f, 0),
        floatRow ("cearlydb", "Early", -24, 12, 0, 1, 0),
        floatRow ("chorus", "Chorus", 0, 1, 0, 1, 0.075362f),
    };

    return rows;
}

//==============================================================================
TEST_F (ProcessorTest, HostSeesTheLayoutInOrderThenBypass)
{
    const auto& rows = expectedLayout();
    const auto& parameters = processor.getParameters();

    // 59 layout rows, then bypass as the 60th and last parameter.
    ASSERT_EQ (rows.size(), 59u);
    ASSERT_EQ (parameters.size(), 60);

    for (int i = 0; i < 59; ++i)
    {
        const auto& row = rows[(size_t) i];
        // Each failure in this pass of the loop is labelled with the row's id.
        SCOPED_TRACE (row.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->paramID, row.id);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getParameterIndex(), i);
        // The value-tree lookup must give the same object that sits in the host's list.
        EXPECT_EQ (processor.valueTreeState.getParameter (row.id), ranged);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_TRUE (ranged->getLabel().isEmpty());

        const auto& range = ranged->getNormalisableRange();
        // The default is stored normalised, so it is converted back to a real value before
        // comparing.
        const auto defaultValue = range.convertFrom0to1 (ranged->getDefaultValue());
        // The tolerance grows with the size of the value: 1e-5 for values up to 1, and 0.14 for a
        // 14000 Hz default.
        EXPECT_NEAR (defaultValue, row.defaultValue, 1.0e-5f * std::max (1.0f, std::abs (row.defaultValue)));
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);

        switch (row.kind)
        {
            case Kind::floating:
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                EXPECT_FLOAT_EQ (range.interval, row.interval);
                EXPECT_NEAR (range.skew, row.skew, 1.0e-4f);
                EXPECT_FALSE (range.symmetricSkew);
                break;

            case Kind::logFrequency:
            // These custom ranges are only checked for their class here; their mappings are tested
            // in the range tests below.
            case Kind::bassMono:
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                break;

            case Kind::toggle:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
                break;

            case Kind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (choice, nullptr);
                // ASSERT stops the test on a size mismatch, so the loop below never indexes past
                // either list.
                ASSERT_EQ ((size_t) choice->choices.size(), row.options.size());

                for (size_t k = 0; k < row.options.size(); ++k)
                    EXPECT_EQ (choice->choices[(int) k], row.options[k]);

                break;
            }
        }
    }

    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (parameters[59]);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->paramID, "bypass");
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_FALSE (bypass->get());
    EXPECT_EQ (processor.getBypassParameter(), bypass);
    // Bypass is the processor's own parameter and not part of valueTreeState, so the lookup there
    // finds nothing.
    EXPECT_EQ (processor.valueTreeState.getParameter ("bypass"), nullptr);
}

TEST_F (ProcessorTest, RawCacheFollowsItsOwnOrder)
{
    // rawParameters is indexed by rawParam's own order, not the host order; each slot must hold
    // the same value the value tree gives for that id.
    for (size_t i = 0; i < rawParam::ids.size(); ++i)
        EXPECT_EQ (processor.rawParameters[i], processor.valueTreeState.getRawParameterValue (rawParam::ids[i])) << rawParam::ids[i];

    // Spot checks tie a few named indices to their ids.
    EXPECT_STREQ (rawParam::ids[rawParam::predelaysync], "predelaysync");
    EXPECT_STREQ (rawParam::ids[rawParam::chorus], "chorus");
    EXPECT_STREQ (rawParam::ids[rawParam::freeze], "freeze");
}

//==============================================================================
TEST (FrequencyRange, IsLogarithmicAndClampsOutsideValues)
{
    const auto range = makeFrequencyRange (20.0f, 20000.0f);

    EXPECT_NEAR (range.convertFrom0to1 (0.0f), 20.0f, 1.0e-3f);
    // The mapping is logarithmic, so the midpoint is the geometric mean, √(20 × 20000) ≈ 632.456
    // Hz.
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 632.456f, 0.01f);
    EXPECT_NEAR (range.convertFrom0to1 (1.0f), 20000.0f, 0.05f);
    // log (2000 / 20) / log (20000 / 20) = log 100 / log 1000 = 2/3.
    EXPECT_NEAR (range.convertTo0to1 (2000.0f), 2.0f / 3.0f, 1.0e-6f);

    // 0 Hz or a NaN typed into a frequency box lands on the end of the range, not on -inf.
    EXPECT_EQ (range.convertTo0to1 (0.0f), 0.0f);
    EXPECT_EQ (range.convertTo0to1 (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (range.convertTo0to1 (1.0e9f), 1.0f);
    // Values outside 20..20000 snap to the nearer end, and values inside stay as they are.
    EXPECT_EQ (range.snapToLegalValue (5.0f), 20.0f);
    EXPECT_EQ (range.snapToLegalValue (30000.0f), 20000.0f);
    EXPECT_EQ (range.snapToLegalValue (440.0f), 440.0f);
}

TEST (BassMonoRange, BottomSixPercentIsOff)
{
    const auto range = makeBassMonoRange();

    // Normalised positions below 0.06 all map to 0, which shows as off; from 0.06 the range climbs
    // from 60 Hz to 300 Hz at 1.
    EXPECT_EQ (range.convertFrom0to1 (0.05f), 0.0f);
    EXPECT_NEAR (range.convertFrom0to1 (0.06f), 60.0f, 1.0e-3f);
    EXPECT_NEAR (range.convertFrom0to1 (1.0f), 300.0f, 1.0e-2f);
    // Anything below 60 Hz, even 59.9, goes back to position 0.
    EXPECT_EQ (range.convertTo0to1 (59.9f), 0.0f);
    EXPECT_NEAR (range.convertTo0to1 (60.0f), 0.06f, 1.0e-6f);
    EXPECT_NEAR (range.convertTo0to1 (300.0f), 1.0f, 1.0e-6f);

    // Values between off and 60 Hz snap to one of those two, 29 to 0 and 45 to 60; above 300 they
    // clamp, and NaN gives 0.
    EXPECT_EQ (range.snapToLegalValue (29.0f), 0.0f);
    EXPECT_EQ (range.snapToLegalValue (45.0f), 60.0f);
    EXPECT_EQ (range.snapToLegalValue (400.0f), 300.0f);
    EXPECT_EQ (range.snapToLegalValue (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

//==============================================================================
struct TextCase
{
    // std::function lets plain functions and rateText objects share one table; every case passes 0
    // as the second argument.
    std::function<juce::String (float, int)> toText;
    float value;
    const char* text;
};

TEST (ValueToText, GivesTheDisplayedTexts)
{
    // Whole-unit texts round halves to even: msText 12.5 gives 12 and 13.5 gives 14, dbText 18.5
    // and 17.5 both give 18. gainText signs only a non-zero rounded value, and rateText multiplies
    // by its factor, so 3.0 × 2.25 = 6.75 shows as 6.8 Hz and 0.43 × 3.33 ≈ 1.43 as 1.4 Hz.
    const std::vector<TextCase> cases
    {
        { secondsText, 3.5f, "3.5 s" }, { secondsText, 12.0f, "12 s" }, { secondsText, 9.94f, "9.9 s" },
        { msText, 35.0f, "35 ms" }, { msText, 12.5f, "12 ms" }, { msText, 13.5f, "14 ms" },
        { percentText, 0.674f, "67 %" }, { percentText, 1.0f, "100 %" }, { percentText, 0.0f, "0 %" },
        { frequencyText, 999.4f, "999 Hz" }, { frequencyText, 1000.0f, "1.0 kHz" }, { frequencyText, 14000.0f, "14.0 kHz" },
        { frequencyText, 200.0f, "200 Hz" },
        { gainText, 0.1f, "+0.1 dB" }, { gainText, 0.04f, "0.0 dB" }, { gainText, -3.0f, "-3.0 dB" }, { gainText, 12.0f, "+12.0 dB" },
        { twoDecimalsText, 0.7f, "0.70" }, { twoDecimalsText, 4.0f, "4.00" },
        { dbText, -18.0f, "-18 dB" }, { dbText, 18.5f, "18 dB" }, { dbText, 17.5f, "18 dB" },
        { ratioText, 4.0f, "4.0 : 1" }, { ratioText, 9.94f, "9.9 : 1" }, { ratioText, 12.5f, "12.5 : 1" }, { ratioText, 20.0f, "20 : 1" },
        { attackMsText, 0.1f, "0.1 ms" }, { attackMsText, 10.0f, "10 ms" }, { attackMsText, 150.4f, "150 ms" },
        { msOrSecondsText, 999.0f, "999 ms" }, { msOrSecondsText, 1500.0f, "1.50 s" }, { msOrSecondsText, 0.0f, "0 ms" },
        { curveText, 0.004f, "Even" }, { curveText, 0.5f, "Early 50 %" }, { curveText, -0.25f, "Late 25 %" },
        { duckLowCutText, 20.0f, "Off" }, { duckLowCutText, 21.0f, "21 Hz" },
        { duckHighCutText, 20000.0f, "Off" }, { duckHighCutText, 19900.0f, "19.9 kHz" },
        { bassMonoText, 0.0f, "Off" }, { bassMonoText, 59.9f, "Off" }, { bassMonoText, 60.0f, "60 Hz" },
        { earlyText, -24.0f, "Off" }, { earlyText, 0.03f, "0.0 dB" }, { earlyText, 3.46f, "+3.5 dB" }, { earlyText, -6.0f, "-6.0 dB" },
        { earlyText, 12.0f, "+12.0 dB" },
        { rateText { 2.25f }, 0.43f, "0.97 Hz" }, { rateText { 2.25f }, 3.0f, "6.8 Hz" }, { rateText { 3.33f }, 0.43f, "1.4 Hz" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.toText (c.value, 0), juce::String (c.text)) << "value " << c.value;
}

TEST (ValueToText, ChoosesUnitAndDigitsFromTheValueAsShown)
{
    // Values a float round trip leaves just below a unit's boundary read as the rounded value.
    const std::vector<TextCase> cases
    {
        { frequencyText, 999.99994f, "1.0 kHz" }, { frequencyText, 999.5f, "1.0 kHz" }, { frequencyText, 999.49f, "999 Hz" },
        { secondsText, 9.96f, "10 s" }, { secondsText, 9.949f, "9.9 s" },
        { attackMsText, 9.96f, "10 ms" }, { attackMsText, 9.94f, "9.9 ms" },
        { msOrSecondsText, 999.6f, "1.00 s" }, { msOrSecondsText, 999.4f, "999 ms" },
        { rateText { 2.25f }, 0.4427f, "1.0 Hz" }, { rateText { 2.25f }, 0.44f, "0.99 Hz" },
        { gainText, -0.04f, "0.0 dB" }, { gainText, 0.06f, "+0.1 dB" }, { gainText, -0.06f, "-0.1 dB" },
        { duckHighCutText, 19999.4f, "20.0 kHz" }, { duckLowCutText, 999.7f, "1.0 kHz" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.toText (c.value, 0), juce::String (c.text)) << "value " << c.value;
}

TEST (ValueToText, RoundValuesOfTheLayoutReadRightAfterTheRangeRoundTrip)
{
    // The host, the settings dump and the controls all ask the parameter, which turns its
    // normalised value back into a real one first: 1000 Hz comes back as 999.99994.
    QuarnaAudioProcessor processor;
    // A fresh processor, so every parameter sits at its default.
    auto& midFreq = *processor.valueTreeState.getParameter ("eqmidfreq");

    EXPECT_EQ (midFreq.getText (midFreq.getDefaultValue(), 128), "1.0 kHz");
    EXPECT_EQ (midFreq.getCurrentValueAsText(), "1.0 kHz");
    // The settings dump lists name, displayed text and raw value, so the rounded text must stand
    // beside the raw 1000.
    EXPECT_TRUE (processor.presetManager.describeSettings().contains ("EQ Mid Freq: 1.0 kHz  [eqmidfreq = 1000]"));

    // Every float's default, as the host shows it.
    const std::map<juce::String, juce::String> defaultTexts {
        { "decay", "3.5 s" }, { "size", "67 %" }, { "density", "90 %" }, { "predelay", "35 ms" }, { "highs", "35 %" },
        { "lows", "50 %" }, { "highxover", "3.0 kHz" }, { "lowxover", "500 Hz" }, { "lowcut", "200 Hz" },
        { "highcut", "14.0 kHz" }, { "mod", "29 %" }, { "eqlowfreq", "200 Hz" }, { "eqlowgain", "0.0 dB" },
        { "eqmidfreq", "1.0 kHz" }, { "eqmidgain", "0.0 dB" }, { "eqmidq", "0.70" }, { "eqhighfreq", "5.0 kHz" },
        { "eqhighgain", "0.0 dB" }, { "eqtilt", "0.0 dB" }, { "modrate", "0.97 Hz" }, { "chorusrate", "1.4 Hz" },
        { "width", "100 %" }, { "tame", "0 %" }, { "softstart", "0 %" }, { "distance", "50 %" }, { "bassmono", "Off" },
        { "ducking", "50 %" }, { "duckhold", "0 ms" }, { "duckswell", "800 ms" }, { "duckcurve", "Early 50 %" },
        { "duckthresh", "-18 dB" }, { "duckratio", "4.0 : 1" }, { "duckattack", "10 ms" }, { "duckrelease", "300 ms" },
        { "duckrange", "18 dB" }, { "ducklowcut", "Off" }, { "duckhighcut", "Off" }, { "mix", "32 %" },
        { "cattack", "0 ms" }, { "cearlydb", "0.0 dB" }, { "chorus", "8 %" },
    };

    // Counting the floats makes the test fail when a float is added that has no expected text, as
    // well as when one is removed.
    int floats = 0;

    for (auto* p : processor.presetManager.getParameters())
    {
        if (dynamic_cast<juce::AudioParameterFloat*> (p) == nullptr)
            continue;

        ++floats;
        ASSERT_EQ (defaultTexts.count (p->paramID), 1u) << p->paramID;
        EXPECT_EQ (p->getText (p->getDefaultValue(), 128), defaultTexts.at (p->paramID)) << p->paramID;
    }

    // 41 of the 59 layout parameters are floats.
    EXPECT_EQ (floats, 41);
}

struct ParseCase
{
    std::function<float (const juce::String&)> fromText;
    const char* text;
    float value;
};

TEST (TextToValue, ReadsTypedTexts)
{
    // bassMonoFromText lifts values between 0 and 60 to 60 and clamps above 300, so 45 gives 60
    // and 1k gives 300; percentFromText divides by 100, curveFromText reads a percentage with Late
    // as negative, and rateFromText divides by its factor, 0.97 / 2.25.
    const std::vector<ParseCase> cases
    {
        { frequencyFromText, "2.5k", 2500 }, { frequencyFromText, "2.5 kHz", 2500 }, { frequencyFromText, "800 Hz", 800 },
        { msOrSecondsFromText, "1.5 s", 1500 }, { msOrSecondsFromText, "250 ms", 250 }, { msOrSecondsFromText, "250", 250 },
        { curveFromText, "Late 25 %", -0.25f }, { curveFromText, "-25", -0.25f }, { curveFromText, "Early 40 %", 0.4f },
        { earlyFromText, " OFF ", -24 }, { earlyFromText, "-6.5 dB", -6.5f },
        { bassMonoFromText, "45", 60 }, { bassMonoFromText, "0", 0 }, { bassMonoFromText, "1k", 300 }, { bassMonoFromText, "off", 0 },
        { bassMonoFromText, "120 Hz", 120 },
        { duckLowCutFromText, "Off", 20 }, { duckLowCutFromText, "150 Hz", 150 },
        { duckHighCutFromText, "off", 20000 }, { duckHighCutFromText, "5k", 5000 },
        { percentFromText, "67 %", 0.67f }, { percentFromText, "-5", -0.05f },
        { numberFromText, "-18 dB", -18 }, { numberFromText, "+3.0 dB", 3 },
        { ratioFromText, "4.0 : 1", 4 }, { ratioFromText, "10 : 1", 10 }, { ratioFromText, "6", 6 },
        { rateFromText { 2.25f }, "0.97 Hz", 0.97f / 2.25f }, { rateFromText { 3.33f }, "1.4", 1.4f / 3.33f },
    };

    // EXPECT_FLOAT_EQ allows a few units in the last place, so a division such as 0.97f / 2.25f
    // need not match bit for bit.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.fromText (c.text), c.value) << c.text;
}

// Whatever a parameter displays, typing it back in gives a value that displays the same.
TEST_F (ProcessorTest, EveryDisplayedTextReadsBackToTheSameText)
{
    for (int i = 0; i < 59; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);

        if (dynamic_cast<juce::AudioParameterFloat*> (parameter) == nullptr)
            continue;

        // 21 evenly spaced positions, 0, 0.05 and so on up to 1, for each float parameter.
        for (int step = 0; step <= 20; ++step)
        {
            const auto normalised = (float) step / 20.0f;
            const auto text = parameter->getText (normalised, 0);
            const auto readBack = parameter->getValueForText (text);

            // Texts are compared rather than values, so a typed value may differ from the stored
            // one as long as it displays the same.
            EXPECT_EQ (parameter->getText (readBack, 0), text) << parameter->paramID << " at " << normalised;
        }
    }
}

TEST_F (ProcessorTest, ChoicesAndSwitchesShowTheirOptions)
{
    // The defaults are indices into the note lists: index 4 of notes is 1/16, index 6 of
    // swellNotes and index 5 of everyNotes are both 1/4.
    EXPECT_EQ (parameter ("predelaynote").getCurrentValueAsText(), "1/16");
    EXPECT_EQ (parameter ("duckswellnote").getCurrentValueAsText(), "1/4");
    EXPECT_EQ (parameter ("duckevery").getCurrentValueAsText(), "1/4");
    EXPECT_EQ (parameter ("duckfrom").getCurrentValueAsText(), "Note End");

    auto& slope = parameter ("highcutslope");
    EXPECT_EQ (slope.getText (1.0f, 0), "Vintage");
    // "24 dB/oct" is index 1 of three options, normalised as 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ (slope.getValueForText ("24 dB/oct"), 0.5f);
}

//==============================================================================
TEST (ValueCurves, MatchTheKnownPositions)
{
    EXPECT_NEAR (modDepthToPosition (1.0f), 0.254637f, 1.0e-6f);
    EXPECT_NEAR (chorusDepthToPosition (1.0f), 0.052944f, 1.0e-6f);
    EXPECT_NEAR (legacyModulationToPosition (0.55f), 0.290377f, 1.0e-6f);
    EXPECT_NEAR (legacyChorusToPosition (0.6f), 0.075362f, 1.0e-6f);
    // curvePosition clamps its result to 0..1, for values below or far above the range.
    EXPECT_EQ (curvePosition (-1.0f, 16.0f, 18.75f), 0.0f);
    EXPECT_EQ (curvePosition (1.0e9f, 16.0f, 18.75f), 1.0f);
    EXPECT_EQ (legacyModulationToPosition (std::numeric_limits<float>::quiet_NaN()), 0.0f);

    // gainToDb is relative to 0.5, so 0.5 is 0 dB and 0.25 is 20 log10 (0.5) ≈ -6.02 dB; results
    // clamp to -24..12, and zero, negative and NaN gains give -24.
    EXPECT_EQ (gainToDb (0.0f), -24.0f);
    EXPECT_EQ (gainToDb (-1.0f), -24.0f);
    EXPECT_NEAR (gainToDb (0.5f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (gainToDb (0.25f), -6.0206f, 1.0e-4f);
    EXPECT_EQ (gainToDb (100.0f), 12.0f);
    EXPECT_EQ (gainToDb (std::numeric_limits<float>::quiet_NaN()), -24.0f);
}
} // namespace
