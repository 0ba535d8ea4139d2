// The search tables (normalised space to settings and back) and the matched preset text.

#include "support/ScopedLocale.h"

#include "framework/presets/JsonReader.h"
#include "match/MatchedPresetText.h"
#include "match/SearchTables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace quarna::test;

// The default settings land at known points of the twelve search dimensions. Decay fits a log map
// over its 0.3 to 30 s range: log(6 / 0.3) / log(30 / 0.3) = 1.301 / 2 = 0.6505.
TEST (SearchTables, DefaultsNormalise)
{
    const auto point = normaliseSettings (makeDefaultReverbSettings());
    ASSERT_EQ (point.size(), 12u);
    EXPECT_NEAR (point[0], 0.6505, 1.0e-4);    // decay 6 s
    EXPECT_NEAR (point[1], 0.6740, 1.0e-4);    // size
    EXPECT_NEAR (point[2], 0.3162, 1.0e-4);    // pre-delay 30 ms
    // The early level spans -24 to +12 dB around a gain of 0.5, so 0 dB sits at (0 + 24) / 36 =
    // 0.6667.
    EXPECT_NEAR (point[8], 0.6667, 1.0e-4);    // early gain 0.5, 0 dB
    // Distance 0.5 is the top of its range, as table[11].set (1.0) below also shows.
    EXPECT_NEAR (point[11], 1.0, 1.0e-12);     // distance 0.5
    EXPECT_EQ (getSearchTable().size(), 12u);
    EXPECT_EQ (getModulationTable().size(), 4u);
}

// Both tables are checked, the four modulation dimensions as well as the twelve search ones, at
// both ends and inside.
TEST (SearchTables, SettersAndGettersRoundTripInsideTheirRanges)
{
    // Each dimension set from x and read back gives x (to float precision), at a few points.
    for (const auto* table : { &getSearchTable(), &getModulationTable() })
    {
        for (size_t d = 0; d < table->size(); ++d)
        {
            for (double x : { 0.0, 0.13, 0.5, 0.87, 1.0 })
            {
                // Setting x = 0 stores a zero gain, not a dB value, so its read-back is not held
                // to return 0.
                if (table == &getSearchTable() && d == 8 && x == 0.0)
                    continue;   // the early level's bottom is "off"

                // Each point starts from fresh defaults, so no setter sees values left by an
                // earlier dimension. The crossovers constrain one another.
                auto settings = makeDefaultReverbSettings();
                (*table)[d].set (settings, x);
                // The tolerance allows for the settings being stored as float.
                EXPECT_NEAR ((*table)[d].get (settings), x, 2.0e-6) << "dimension " << d << " x " << x;
            }
        }
    }
}

// get clamps settings outside a range to 0 or 1. set clamps x and returns the value it stored.
TEST (SearchTables, RangesClampAtTheirEnds)
{
    auto settings = makeDefaultReverbSettings();
    const auto& table = getSearchTable();

    settings.decay = 40.0f;
    EXPECT_EQ (table[0].get (settings), 1.0);
    // A decay of 40 s reads as 1, and writing that back stores 30, so values past the range are
    // not kept.
    EXPECT_FLOAT_EQ (table[0].set (settings, table[0].get (settings)), 30.0f);
    settings.decay = 0.1f;
    EXPECT_EQ (table[0].get (settings), 0.0);
    EXPECT_FLOAT_EQ (table[0].set (settings, 0.0), 0.3f);
    EXPECT_FLOAT_EQ (table[0].set (settings, 1.7), 30.0f);   // clamped setter

    // The bottom of the early level turns it off rather than storing -24 dB as a gain.
    EXPECT_EQ (table[8].set (settings, 0.0), 0.0f);           // -24 dB is off
    EXPECT_EQ (settings.earlyGain, 0.0f);
    // The top is +12 dB over the 0.5 reference: 0.5 × 10^(12/20) ≈ 1.99.
    EXPECT_FLOAT_EQ (table[8].set (settings, 1.0), (float) (0.5 * std::pow (10.0, 12.0 / 20.0)));
    EXPECT_FLOAT_EQ (table[8].set (settings, 2.0 / 3.0), 0.5f);

    EXPECT_FLOAT_EQ (table[2].set (settings, 1.0), 300.0f);
    EXPECT_FLOAT_EQ (table[11].set (settings, 1.0), 0.5f);
    EXPECT_FLOAT_EQ (table[7].set (settings, 1.0), 1.5f);

    // logMap gives 0 for zero, negative and NaN inputs, where the logarithm has no finite value.
    EXPECT_EQ (logMap (0.0, 0.3, 30.0), 0.0);
    EXPECT_EQ (logMap (-1.0, 0.3, 30.0), 0.0);
    EXPECT_EQ (logMap (NAN, 0.3, 30.0), 0.0);
}

// candidateToSettings keeps the base only where the search has no dimension. It forces a fully wet
// render, with no tilt, freeze, ducking or bass mono, and the cut filters opened to 20 Hz and 20
// kHz.
TEST (SearchTables, CandidatesBecomeCompleteWetSettings)
{
    auto base = makeDefaultReverbSettings();
    base.eqTilt = 3.0f;
    base.freeze = true;
    base.lowCutOn = 0.0f;
    base.highCutOn = 1.0f;
    base.mix = 0.2f;
    base.duckAmount = 0.7f;
    base.bassMonoHz = 120.0f;
    base.width = 0.6f;
    base.kind = 1;

    // Crossovers of 1500 and 2000 Hz: the high one rises to 3000, the low one stays.
    auto candidate = normaliseSettings (base);
    // The expected values fit a high crossover kept at least twice the low one: 2000 rises to 2 ×
    // 1500 = 3000.
    candidate[5] = logMap (2000.0, 1000.0, 20000.0);
    candidate[6] = logMap (1500.0, 100.0, 2000.0);
    const auto s = candidateToSettings (base, candidate);

    // The candidate's kind does not follow the base's.
    EXPECT_EQ (s.kind, 4);
    EXPECT_NEAR (s.highCrossover, 3000.0f, 0.01f);
    EXPECT_NEAR (s.lowCrossover, 1500.0f, 0.01f);
    EXPECT_EQ (s.eqTilt, 0.0f);
    EXPECT_FALSE (s.freeze);
    EXPECT_EQ (s.mix, 1.0f);
    EXPECT_EQ (s.duckAmount, 0.0f);
    EXPECT_EQ (s.bassMonoHz, 0.0f);
    EXPECT_EQ (s.lowCutHz, 20.0f);
    EXPECT_EQ (s.highCutHz, 20000.0f);
    EXPECT_EQ (s.lowCutOn, 0.0f);     // on flags stay as the base had them
    EXPECT_EQ (s.highCutOn, 1.0f);
    EXPECT_EQ (s.width, 0.6f);
    // Modulation has no search dimension, so the base's value passes through.
    EXPECT_EQ (s.modulation, base.modulation);

    // A low crossover above half of 20 kHz pulls down to half the capped high crossover.
    candidate[5] = 1.0;
    candidate[6] = 1.0;   // 2000 Hz
    const auto capped = candidateToSettings (base, candidate);
    EXPECT_EQ (capped.highCrossover, 20000.0f);
    EXPECT_EQ (capped.lowCrossover, 2000.0f);
}

//==============================================================================
TEST (MatchedText, NumbersAsPercentSixG)
{
    // formatMatchNumber prints six significant digits, as %.6g does. It uses exponent form for 1e6
    // and 1e-5 but not for 0.0001, rounds 123456.7 to 123457, and writes 0 for NaN and infinity.
    struct Case { double value; const char* text; };

    for (const auto& c : { Case { 6.0, "6" }, Case { 0.674, "0.674" }, Case { 20000.0, "20000" },
                           Case { 2.0 / 3.0, "0.666667" }, Case { 1.0e6, "1e+06" }, Case { 0.00001, "1e-05" },
                           Case { -24.0, "-24" }, Case { 0.0001, "0.0001" }, Case { 123456.7, "123457" },
                           Case { NAN, "0" }, Case { INFINITY, "0" } })
        EXPECT_EQ (formatMatchNumber (c.value), c.text) << c.value;
}

std::string expectedDefaultText()
{
    // The golden text holds 40 parameters in table order, the last without a comma. mod and chorus
    // go through formatMatchNumber, so the text follows whatever the defaults hold.
    return "{\n"
           "  \"plugin\": \"Quarna\",\n"
           "  \"name\": \"Matched reverb\",\n"
           "  \"version\": 2,\n"
           "  \"parameters\": {\n"
           "    \"decay\": 6,\n"
           "    \"size\": 0.674,\n"
           "    \"density\": 0.9,\n"
           "    \"predelay\": 30,\n"
           "    \"predelaysync\": 0,\n"
           "    \"highs\": 0.22,\n"
           "    \"highxover\": 3000,\n"
           "    \"lows\": 0.5,\n"
           "    \"lowxover\": 500,\n"
           "    \"lowcut\": 150,\n"
           "    \"lowcutslope\": 0,\n"
           "    \"highcut\": 12000,\n"
           "    \"highcutslope\": 0,\n"
           "    \"eqlowfreq\": 200,\n"
           "    \"eqlowgain\": 0,\n"
           "    \"eqmidfreq\": 1000,\n"
           "    \"eqmidgain\": 0,\n"
           "    \"eqmidq\": 0.7,\n"
           "    \"eqhighfreq\": 5000,\n"
           "    \"eqhighgain\": 0,\n"
           "    \"eqtilt\": 0,\n"
           "    \"lowcuton\": 1,\n"
           "    \"eqlowon\": 1,\n"
           "    \"eqmidon\": 1,\n"
           "    \"eqhighon\": 1,\n"
           "    \"highcuton\": 1,\n"
           "    \"mod\": " + formatMatchNumber (makeDefaultReverbSettings().modulation) + ",\n"
           "    \"modrate\": 0.43,\n"
           "    \"chorusrate\": 0.43,\n"
           "    \"width\": 1,\n"
           "    \"bassmono\": 0,\n"
           "    \"tame\": 0,\n"
           "    \"distance\": 0.5,\n"
           "    \"softstart\": 0,\n"
           "    \"cattack\": 0,\n"
           "    \"cearlydb\": 0,\n"
           "    \"chorus\": " + formatMatchNumber (makeDefaultReverbSettings().chorus) + ",\n"
           "    \"duckon\": 0,\n"
           "    \"freeze\": 0,\n"
           "    \"mix\": 0.31\n"
           "  }\n"
           "}\n";
}

// The text must parse with the project's own JSON reader. The key names are compared by position,
// so the writer's key order must match getMatchParameterTable.
void expectParsesWithFortyKeys (const std::string& text)
{
    juce::var parsed;
    ASSERT_TRUE (lkv::json::parse (juce::String::fromUTF8 (text.c_str()), parsed).wasOk());
    EXPECT_EQ (parsed["plugin"].toString(), "Quarna");
    EXPECT_EQ ((int) parsed["version"], 2);

    auto* parameters = parsed["parameters"].getDynamicObject();
    ASSERT_NE (parameters, nullptr);
    const auto& table = getMatchParameterTable();
    ASSERT_EQ (parameters->getProperties().size(), 40);
    ASSERT_EQ (table.size(), 40u);

    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (parameters->getProperties().getName (i).toString(), juce::String (table[(size_t) i].id));
}

// The default settings must give the golden text byte for byte.
TEST (MatchedText, GoldenTextParsesWithFortyKeysInOrder)
{
    const auto text = writeMatchedPresetJson (makeDefaultReverbSettings(), "Matched reverb");
    EXPECT_EQ (text, expectedDefaultText());
    expectParsesWithFortyKeys (text);
    EXPECT_EQ (getMatchParameterTable().back().id, std::string ("mix"));
}

// The global C++ locale uses comma decimals, and the C locale is German where the system has it.
// The writer must still print points.
TEST (MatchedText, TheSameUnderADecimalCommaLocale)
{
    const ScopedGlobalLocale comma (std::locale (std::locale::classic(), new CommaDecimals));
    const auto german = germanLocale();
    std::optional<ScopedGlobalLocale> cLocale;

    if (german)
        cLocale.emplace (*german, "de_DE.UTF-8");

    char printed[32];
    // The snprintf check only runs where the German locale exists. It shows the C library alone
    // would have printed a comma.
    std::snprintf (printed, sizeof (printed), "%.6g", 0.674);

    if (german)
    {
        EXPECT_STREQ (printed, "0,674");   // the C library would follow the locale
    }

    EXPECT_EQ (formatMatchNumber (0.674), "0.674");
    EXPECT_EQ (writeMatchedPresetJson (makeDefaultReverbSettings(), "Matched reverb"), expectedDefaultText());
}

// The cut slopes come from two flags: highcutslope is 2 when the filter is both steep and vintage,
// and 1 when it is only steep, as checked at the end.
TEST (MatchedText, FlagsSlopesNamesAndValuesThatAreNotFinite)
{
    auto settings = makeDefaultReverbSettings();
    settings.highCutSteep = 1.0f;
    settings.highCutVintage = 1.0f;
    settings.lowCutSteep = 1.0f;
    settings.lowCutOn = 0.0f;
    settings.attackSeconds = 0.25f;
    settings.earlyGain = 0.0f;
    settings.decay = NAN;
    settings.mix = INFINITY;

    // Quotes and backslashes in the name are escaped in the text.
    const auto text = writeMatchedPresetJson (settings, "Say \"hi\" \\ bye\nnext");
    EXPECT_NE (text.find ("\"name\": \"Say \\\"hi\\\" \\\\ bye\nnext\",\n"), std::string::npos);
    EXPECT_NE (text.find ("\"highcutslope\": 2,"), std::string::npos);
    EXPECT_NE (text.find ("\"lowcutslope\": 1,"), std::string::npos);
    EXPECT_NE (text.find ("\"lowcuton\": 0,"), std::string::npos);
    // Attack is written in milliseconds, so 0.25 s becomes 250, and a zero early gain becomes -24
    // dB.
    EXPECT_NE (text.find ("\"cattack\": 250,"), std::string::npos);
    EXPECT_NE (text.find ("\"cearlydb\": -24,"), std::string::npos);

    // NaN and infinity never reach the text: those parameters are left out (and so return to
    // their defaults when the text is applied), and the last line still has no comma.
    EXPECT_EQ (text.find ("nan"), std::string::npos);
    EXPECT_EQ (text.find ("inf"), std::string::npos);
    EXPECT_EQ (text.find ("\"decay\""), std::string::npos);
    EXPECT_EQ (text.find ("\"mix\""), std::string::npos);
    // With mix dropped, freeze becomes the last key, and the writer must leave its trailing comma
    // off.
    EXPECT_NE (text.find ("\"freeze\": 0\n  }\n}\n"), std::string::npos);

    settings.highCutVintage = 0.0f;
    EXPECT_NE (writeMatchedPresetJson (settings, "x").find ("\"highcutslope\": 1,"), std::string::npos);
}
} // namespace
