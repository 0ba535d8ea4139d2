// Displayed values and the saved state read '.' as the decimal point whatever locale the host
// process runs in.

#include "ProcessorFixture.h"
#include "support/ScopedLocale.h"

#include "processor/NumberText.h"
#include "processor/ParameterLayout.h"

#include <clocale>
#include <locale>
#include <optional>
#include <string>

namespace
{
using quarna::test::ProcessorTest;
using quarna::test::CommaDecimals;
using quarna::test::germanLocale;
using quarna::test::ScopedGlobalLocale;

// Every formatter and reader here must produce and accept '.' as the decimal point; the locale
// tests call it under locales whose own decimal point is a comma.
void expectDotTexts()
{
    EXPECT_EQ (secondsText (3.5f, 0), "3.5 s");
    EXPECT_EQ (msOrSecondsText (1500.0f, 0), "1.50 s");
    EXPECT_EQ (frequencyText (14000.0f, 0), "14.0 kHz");
    EXPECT_EQ (gainText (-3.0f, 0), "-3.0 dB");
    EXPECT_EQ (twoDecimalsText (0.7f, 0), "0.70");
    EXPECT_EQ (ratioText (12.5f, 0), "12.5 : 1");
    EXPECT_EQ (ratioText (4.0f, 0), "4.0 : 1");
    EXPECT_EQ (earlyText (3.46f, 0), "+3.5 dB");
    EXPECT_EQ (attackMsText (2.5f, 0), "2.5 ms");
    // rateText is built with its factor, 2.25, and shows the value times that factor: 0.43 × 2.25
    // = 0.9675, shown as 0.97 Hz.
    EXPECT_EQ (rateText { 2.25f } (0.43f, 0), "0.97 Hz");
    EXPECT_EQ (numberText::roundTrip (0.1), "0.1");
    EXPECT_EQ (numberText::integer (12345.0), "12345");

    EXPECT_FLOAT_EQ (frequencyFromText ("2.5 kHz"), 2500.0f);
    EXPECT_FLOAT_EQ (msOrSecondsFromText ("1.5 s"), 1500.0f);
}

class LocaleTest : public ProcessorTest
{
protected:
    /** Saves this processor's state with some fractional values and loads it into another. */
    void expectStateRoundTrip()
    {
        set ("decay", 3.7f);
        set ("eqmidq", 1.35f);
        set ("mix", 0.455f);
        // uiScale is a plain state property rather than a parameter, so it checks the state tree's
        // own writing of numbers as well.
        processor.valueTreeState.state.setProperty ("uiScale", 1.25, nullptr);

        juce::MemoryBlock block;
        processor.getStateInformation (block);

        // The text lies after the 8-byte header of magic and length and before the closing zero
        // byte, hence size minus 9 bytes.
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
        // "3,7" would show that the decay value had been written with the locale's comma.
        EXPECT_FALSE (text.contains ("3,7")) << text;
        EXPECT_TRUE (text.contains ("uiScale=\"1.25\"")) << text;

        // A value written with a comma would be cut at the comma when read back, 3,7 becoming 3,
        // far outside the tolerances below.
        QuarnaAudioProcessor other;
        other.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_NEAR (other.valueTreeState.getRawParameterValue ("decay")->load(), 3.7f, 1.0e-5f);
        EXPECT_NEAR (other.valueTreeState.getRawParameterValue ("eqmidq")->load(), 1.35f, 1.0e-5f);
        EXPECT_NEAR (other.valueTreeState.getRawParameterValue ("mix")->load(), 0.455f, 1.0e-6f);
        EXPECT_EQ ((double) other.valueTreeState.state.getProperty ("uiScale"), 1.25);
    }
};

//==============================================================================
TEST_F (LocaleTest, CommaFacetChangesNothingWeWrite)
{
    // The facet makes the global C++ locale use a comma, which the framework's own number text
    // follows.
    const ScopedGlobalLocale comma (std::locale (std::locale::classic(), new CommaDecimals));

    // Without care the framework itself would write a comma here.
    ASSERT_EQ (juce::String (3.5, 1), "3,5") << "the facet must take effect for this test to mean anything";

    expectDotTexts();
    expectStateRoundTrip();
}

TEST_F (LocaleTest, GermanSystemLocaleChangesNothingWeWrite)
{
    // germanLocale comes back empty when the system lacks the locale, in which case the test is
    // skipped rather than failed.
    const auto german = germanLocale();

    if (! german.has_value())
        GTEST_SKIP() << "the de_DE locale is not installed";

    const ScopedGlobalLocale scoped (*german, "de_DE.UTF-8");

    expectDotTexts();
    expectStateRoundTrip();
}

TEST (NumberText, MatchesTheFrameworkInTheClassicLocale)
{
    // Values such as 0.125, 2.675 and 999.95 sit at or near a halfway point in binary, so
    // numberText::fixed must round exactly as juce::String does for one and two decimals.
    for (double value : { 0.0, 0.05, 0.125, 1.0 / 3.0, 2.675, 12.0, 999.95, -3.25, 19999.5 })
        for (int decimals : { 1, 2 })
            EXPECT_EQ (numberText::fixed (value, decimals), juce::String (value, decimals)) << value << " " << decimals;

    EXPECT_EQ (numberText::general (12.5), "12.5");
    EXPECT_EQ (numberText::general (20.0), "20");
    EXPECT_EQ (numberText::general (12.345678), "12.3457");

    // Exact halves go to the even neighbour, for negative values too.
    EXPECT_EQ (numberText::roundHalfEven (2.5), 2.0);
    EXPECT_EQ (numberText::roundHalfEven (3.5), 4.0);
    EXPECT_EQ (numberText::roundHalfEven (-2.5), -2.0);
    // Negative zero prints as "0", with no sign.
    EXPECT_EQ (numberText::integer (-0.0), "0");

    // roundTrip must give a text that reads back to exactly the same double, including float
    // values widened to double.
    for (double value : { (double) 0.674f, (double) 3.7f, 1.0e-7, 123456789.125, -0.3 })
        EXPECT_EQ (numberText::roundTrip (value).getDoubleValue(), value);
}
} // namespace
