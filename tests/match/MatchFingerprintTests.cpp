// The matched result of a few small clip pairs, field by field and figure by figure, bit for bit
// as recorded: a guard against any change to the search, its analysis or its render path that
// would alter what a user gets from a match. Each pair is searched on one thread and on four
// (where renders go on in stretches on other threads than the ones they started on).
//
// The pairs are short and the budgets small (one generation of the first stage), so the test
// runs in seconds even in a sanitizer build; together they take the search through all five
// stages, with and without the modulation stage, at three sample rates, with calm highs on and
// off, and from a start whose distance is folded into attack, soft start and early level.
//
// When a value differs, the test prints the whole result in the form of the tables below. A
// change that alters them alters matches users get: record new values only for a change that
// is meant to do that.

#include "MatchFixtures.h"

#include "match/MatchSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace quarna::test;

template <typename Value>
std::uint32_t bitsOf (Value v)
{
    static_assert (sizeof (Value) == sizeof (std::uint32_t));
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}

std::uint32_t bitsOf (bool b)
{
    return b ? 1u : 0u;
}

struct NamedWord
{
    std::string name;
    std::uint32_t bits = 0;
    bool isFloat = true;
};

/** Every field of the matched settings and every figure of the result, in a fixed order. */
std::vector<NamedWord> wordsOf (const MatchResult& r)
{
    const auto& s = r.settings;
    std::vector<NamedWord> words {
        { "kind", bitsOf (s.kind), false }, { "decay", bitsOf (s.decay) }, { "size", bitsOf (s.size) },
        { "density", bitsOf (s.density) }, { "predelayMs", bitsOf (s.predelayMs) }, { "highs", bitsOf (s.highs) },
        { "lows", bitsOf (s.lows) }, { "highCrossover", bitsOf (s.highCrossover) },
        { "lowCrossover", bitsOf (s.lowCrossover) }, { "lowCutHz", bitsOf (s.lowCutHz) },
        { "lowCutSteep", bitsOf (s.lowCutSteep) }, { "highCutHz", bitsOf (s.highCutHz) },
        { "highCutSteep", bitsOf (s.highCutSteep) }, { "highCutVintage", bitsOf (s.highCutVintage) },
        { "lowCutOn", bitsOf (s.lowCutOn) }, { "highCutOn", bitsOf (s.highCutOn) },
        { "eqLowFreq", bitsOf (s.eqLowFreq) }, { "eqLowGain", bitsOf (s.eqLowGain) },
        { "eqMidFreq", bitsOf (s.eqMidFreq) }, { "eqMidGain", bitsOf (s.eqMidGain) }, { "eqMidQ", bitsOf (s.eqMidQ) },
        { "eqHighFreq", bitsOf (s.eqHighFreq) }, { "eqHighGain", bitsOf (s.eqHighGain) },
        { "eqTilt", bitsOf (s.eqTilt) }, { "modulation", bitsOf (s.modulation) }, { "modRate", bitsOf (s.modRate) },
        { "chorusRate", bitsOf (s.chorusRate) }, { "width", bitsOf (s.width) }, { "bassMonoHz", bitsOf (s.bassMonoHz) },
        { "attackSeconds", bitsOf (s.attackSeconds) }, { "duckAmount", bitsOf (s.duckAmount) },
        { "duckHoldMs", bitsOf (s.duckHoldMs) }, { "duckSwellMs", bitsOf (s.duckSwellMs) },
        { "duckCurveAmount", bitsOf (s.duckCurveAmount) }, { "duckTempo", bitsOf (s.duckTempo), false },
        { "duckNoteStart", bitsOf (s.duckNoteStart), false }, { "duckLevel", bitsOf (s.duckLevel), false },
        { "duckThresholdDb", bitsOf (s.duckThresholdDb) }, { "duckRatio", bitsOf (s.duckRatio) },
        { "duckAttackMs", bitsOf (s.duckAttackMs) }, { "duckReleaseMs", bitsOf (s.duckReleaseMs) },
        { "duckRangeDb", bitsOf (s.duckRangeDb) }, { "duckLowCutHz", bitsOf (s.duckLowCutHz) },
        { "duckHighCutHz", bitsOf (s.duckHighCutHz) }, { "tame", bitsOf (s.tame) }, { "distance", bitsOf (s.distance) },
        { "softStart", bitsOf (s.softStart) }, { "mix", bitsOf (s.mix) }, { "freeze", bitsOf (s.freeze), false },
        { "earlyGain", bitsOf (s.earlyGain) }, { "chorus", bitsOf (s.chorus) },
        { "levelOffsetDb", bitsOf (r.levelOffsetDb) }, { "differenceDb", bitsOf (r.differenceDb) },
        { "onsetErrorDb", bitsOf (r.onsetErrorDb) }, { "modulationError", bitsOf (r.modulationError) },
        { "peakinessOffsetDb", bitsOf (r.peakinessOffsetDb) }, { "evaluations", bitsOf (r.evaluations), false },
    };

    for (int b = 0; b < MatchResult::numBands; ++b)
        words.push_back ({ "bandRmsDb[" + std::to_string (b) + "]", bitsOf (r.bandRmsDb[(size_t) b]) });

    for (int b = 0; b < MatchResult::numBands; ++b)
        words.push_back ({ "bandMeanDb[" + std::to_string (b) + "]", bitsOf (r.bandMeanDb[(size_t) b]) });

    return words;
}

bool isNan (std::uint32_t bits)
{
    return (bits & 0x7f800000u) == 0x7f800000u && (bits & 0x007fffffu) != 0u;
}

/** Bit for bit; a NaN figure (a band not measured) matches any NaN. */
bool sameWord (std::uint32_t a, std::uint32_t b, bool isFloat)
{
    return a == b || (isFloat && isNan (a) && isNan (b));
}

std::string hex (std::uint32_t bits)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw (8) << std::setfill ('0') << bits;
    return text.str();
}

std::string asTable (const std::vector<NamedWord>& words)
{
    std::string text;

    for (size_t i = 0; i < words.size(); ++i)
        text += hex (words[i].bits) + (i % 8 == 7 ? ",\n" : ", ");

    return text;
}

//==============================================================================
struct RecordedPair
{
    const char* name;
    ClipData (*makeDry)();
    ReverbSettings (*reverbSettings)();
    MatchOptions (*options)();
    /** The words of wordsOf in order: the 51 fields of the settings (kind to chorus), then
        levelOffsetDb, differenceDb, onsetErrorDb, modulationError, peakinessOffsetDb, the
        render count, and the nine bandRmsDb and nine bandMeanDb. */
    std::vector<std::uint32_t> recorded;
};

ReverbSettings brightRoom()
{
    auto settings = knownMatchSettings();
    settings.decay = 0.9f;
    settings.size = 0.4f;
    settings.highs = 0.7f;
    settings.highCutHz = 6000.0f;
    settings.eqMidGain = 4.0f;
    settings.mix = 0.5f;
    return settings;
}

MatchOptions defaultStart (int seed, int budget, bool calmHighs)
{
    MatchOptions options;
    options.startSettings = makeDefaultReverbSettings();
    options.startSettings.kind = 4;
    options.evaluationBudget = budget;
    options.calmHighs = calmHighs;
    options.seed = seed;
    return options;
}

const RecordedPair recordedPairs[] = {
    {
        "bursts at 8 kHz, modulation stage",
        [] { return makeBurstClip (8000.0, 0.9, { 0.02, 0.25 }, 0.1); },
        knownMatchSettings,
        []
        {
            auto options = defaultStart (1, 0, true);
            options.startSettings.decay = 0.5f;
            options.startSettings.size = 0.3f;
            return options;
        },
        {
            0x00000004, 0x406cb267, 0x3e9432db, 0x3f62b8c1, 0x3f196dba, 0x3e5f3cea, 0x3f0d49c4, 0x45346a35,
            0x44b46a35, 0x4355d5c8, 0x00000000, 0x46969fdb, 0x3f800000, 0x00000000, 0x3f800000, 0x3f800000,
            0x44310121, 0xc02ee4d6, 0x45433623, 0x413ffc36, 0x400b3a81, 0x450d9dfa, 0x41351436, 0x00000000,
            0x3e79a90f, 0x3d5b8b4c, 0x3fac580a, 0x3f800000, 0x00000000, 0x3d4b5231, 0x00000000, 0x00000000,
            0x44480000, 0x3f000000, 0x00000000, 0x00000000, 0x00000000, 0xc1900000, 0x40800000, 0x41200000,
            0x43960000, 0x41900000, 0x41a00000, 0x469c4000, 0x00000000, 0x3efea177, 0x3dbba26d, 0x3f45b603,
            0x00000000, 0x3ee12989, 0x3e6599fd, 0x4102f5ba, 0x40394ebc, 0x40193704, 0x40746428, 0xbf741166,
            0x0000014e, 0x40455e75, 0x406a6f5f, 0x407b2c59, 0x401dc8b3, 0x3f964dd9, 0x3fedfadf, 0x40486248,
            0x7fc00000, 0x7fc00000, 0x3f22ed63, 0xbf86361d, 0x3b28f369, 0x3f32c760, 0x3e3b7005, 0x3d6656e2,
            0xbf359c5e, 0x7fc00000, 0x7fc00000
        },
    },
    {
        "one short burst at 16 kHz, far start, calm highs off",
        [] { return makeBurstClip (16000.0, 0.125, { 0.005 }, 0.04, 11); },
        knownMatchSettings,
        []
        {
            auto options = defaultStart (2, 59, false);
            options.startSettings.decay = 3.0f;
            options.startSettings.distance = 0.8f;
            options.startSettings.softStart = 0.3f;
            return options;
        },
        {
            0x00000004, 0x40c1d45f, 0x3cff4ad7, 0x3f5874d6, 0x420fdba1, 0x3efaa2d8, 0x3e9b1ab3, 0x454fb897,
            0x446d01b3, 0x428c06f8, 0x3f800000, 0x4688307e, 0x3f800000, 0x00000000, 0x3f800000, 0x3f800000,
            0x43197d0f, 0xc0543e2d, 0x45b41563, 0x412690de, 0x3ff6701a, 0x454a5f67, 0x411ac870, 0x00000000,
            0x3e825fd7, 0x3edc28f6, 0x3edc28f6, 0x3f800000, 0x00000000, 0x3c95cb12, 0x00000000, 0x00000000,
            0x44480000, 0x3f000000, 0x00000000, 0x00000000, 0x00000000, 0xc1900000, 0x40800000, 0x41200000,
            0x43960000, 0x41900000, 0x41a00000, 0x469c4000, 0x00000000, 0x3e9de85d, 0x3e7b1f5f, 0x3f26cfc7,
            0x00000000, 0x3e0a2620, 0x3d58dc25, 0x408a4852, 0x3f81b0e5, 0x401ea043, 0x7fc00000, 0x7fc00000,
            0x000000c9, 0x3d5193c0, 0x3eac090b, 0x3f972c54, 0x3fd0d248, 0x3f4b2cf1, 0x3f1f9e6c, 0x3f597691,
            0x3fc225eb, 0x7fc00000, 0x3d5193c0, 0x3e828c6d, 0xbf5b4e16, 0x3f23fd9a, 0x3e10513b, 0xbe177dbb,
            0x3f1db68b, 0xbf32fa62, 0x7fc00000
        },
    },
    {
        "bright room at 44.1 kHz",
        [] { return makeBurstClip (44100.0, 0.3, { 0.01, 0.12 }, 0.05, 5); },
        brightRoom,
        [] { return defaultStart (3, 40, true); },
        {
            0x00000004, 0x410ce4f0, 0x3eedd100, 0x3ef96953, 0x421e23c0, 0x3edf2b1e, 0x3f0be1ee, 0x46981c46,
            0x42d44a39, 0x430aeba8, 0x00000000, 0x45c7ad80, 0x00000000, 0x00000000, 0x3f800000, 0x3f800000,
            0x43f6cead, 0xc08fba37, 0x448e79e8, 0x40930a0c, 0x40420059, 0x4527702a, 0xc089ac9c, 0x00000000,
            0x3e825fd7, 0x3edc28f6, 0x3edc28f6, 0x3f800000, 0x00000000, 0x39a36e38, 0x00000000, 0x00000000,
            0x44480000, 0x3f000000, 0x00000000, 0x00000000, 0x00000000, 0xc1900000, 0x40800000, 0x41200000,
            0x43960000, 0x41900000, 0x41a00000, 0x469c4000, 0x00000000, 0x3ede0436, 0x3ea8c9d9, 0x3f098a2f,
            0x00000000, 0x3f42b1b3, 0x3d58dc25, 0x3f883466, 0x3fbb2e69, 0x4008e9cf, 0x7fc00000, 0x7fc00000,
            0x000000c9, 0x3e9fae6d, 0x3f29be79, 0x40058ce3, 0x3fc5eb58, 0x3fe3ffdf, 0x3f9970a1, 0x3fd037cf,
            0x3fd1177f, 0x3fb6ce63, 0x3e95c6fb, 0xbf0b2a9b, 0x3e909c9d, 0xbe860c4c, 0x3ed6c3ab, 0xbe878e65,
            0xbd9ddeeb, 0x3e6106c6, 0xbd890c0c
        },
    },
};

class MatchFingerprint : public ::testing::TestWithParam<int>
{
};

TEST_P (MatchFingerprint, EveryFieldAndFigureAsRecorded)
{
    const auto& pair = recordedPairs[GetParam()];
    const auto dry = pair.makeDry();
    const auto reverb = renderThroughEngine (dry, pair.reverbSettings());

    for (const int threads : { 1, 4 })
    {
        auto options = pair.options();
        options.threads = threads;
        const auto result = runMatchSearch (dry, reverb, options);

        ASSERT_FALSE (result.failed) << result.failure;
        ASSERT_FALSE (result.cancelled);

        const auto words = wordsOf (result);
        ASSERT_EQ (words.size(), pair.recorded.size()) << pair.name << ", " << threads << " threads:\n" << asTable (words);

        bool same = true;

        for (size_t i = 0; i < words.size(); ++i)
        {
            const auto& w = words[i];

            if (! sameWord (w.bits, pair.recorded[i], w.isFloat))
            {
                same = false;
                ADD_FAILURE() << pair.name << ", " << threads << " threads: " << w.name << " is " << hex (w.bits)
                              << ", recorded " << hex (pair.recorded[i]);
            }
        }

        EXPECT_TRUE (same) << "the whole result:\n" << asTable (words);
    }
}

INSTANTIATE_TEST_SUITE_P (Pairs, MatchFingerprint, ::testing::Range (0, (int) std::size (recordedPairs)));
} // namespace
