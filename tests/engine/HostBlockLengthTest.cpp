#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

// The engine works in sub-blocks of 32 samples whatever the host's block length; within longer
// host blocks it may take several sub-blocks part by part when nothing changes between them. The
// output must not show it: host blocks of 32 samples (one sub-block each), of 96 and of 512 give
// the same samples, bit for bit, at rest and across every kind of change.

namespace
{
    constexpr double fs = 48000.0;
    constexpr int settingsPeriod = 1536; // settings reach the engine at the same samples in every schedule
    constexpr int totalSamples = 40 * settingsPeriod;

    struct Rendered
    {
        std::vector<float> left, right, wetMid, duckGain, wetLevel, wetSide;
        bool slept = false; // the engine was asleep after some host block
    };

    struct Scenario
    {
        std::string name;
        bool calmHighs = true;
        bool key = false;
        std::function<void (ReverbSettings&, int period)> settingsAt; // may change the settings per period
        std::function<float (int sample, float noise)> input;
        int calmHighsFlipAt = -1; // the period at which calm highs is switched the other way
        bool sleeps = false;      // the engine falls asleep on the way (its wet output is then exactly 0)
    };

    // Host blocks of the given lengths, in turn; the settings are handed over every `period` samples
    // (a whole number of turns).
    Rendered render (const Scenario& scenario, const std::vector<int>& hostBlocks, int period = settingsPeriod)
    {
        auto engine = std::make_unique<ReverbEngine>();
        engine->prepare (fs);
        engine->calmHighsWanted = scenario.calmHighs;

        std::mt19937 rng (11);
        std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
        std::vector<float> inLeft (totalSamples), inRight (totalSamples), keyLeft (totalSamples), keyRight (totalSamples);

        for (int i = 0; i < totalSamples; ++i)
        {
            inLeft[(size_t) i] = scenario.input (i, dist (rng));
            inRight[(size_t) i] = scenario.input (i, dist (rng));
            keyLeft[(size_t) i] = (i / 2000) % 3 == 0 ? dist (rng) : 0.0f;
            keyRight[(size_t) i] = keyLeft[(size_t) i];
        }

        Rendered r;
        r.left = inLeft;
        r.right = inRight;

        for (auto* v : { &r.wetMid, &r.duckGain, &r.wetLevel, &r.wetSide })
            v->assign (totalSamples, 0.0f);

        auto settings = makeDefaultReverbSettings();

        for (int start = 0, turn = 0; start < totalSamples; start += hostBlocks[(size_t) turn++ % hostBlocks.size()])
        {
            const int hostBlock = std::min (hostBlocks[(size_t) turn % hostBlocks.size()], totalSamples - start);

            if (start % period == 0)
            {
                // A switch of calm highs on its own, with no settings handed over at that moment.
                if (start / period == scenario.calmHighsFlipAt)
                {
                    engine->calmHighsWanted = ! scenario.calmHighs;
                }
                else
                {
                    scenario.settingsAt (settings, start / period);
                    applySettingsToEngine (*engine, settings);
                }
            }

            const auto at = (size_t) start;
            engine->process (r.left.data() + at, r.right.data() + at, hostBlock, r.wetMid.data() + at, r.duckGain.data() + at,
                             scenario.key ? keyLeft.data() + at : nullptr, scenario.key ? keyRight.data() + at : nullptr,
                             r.wetLevel.data() + at, r.wetSide.data() + at);
            r.slept = r.slept || engine->idle;
        }

        return r;
    }

    int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                return (int) i;

        return -1;
    }

    float noise (int, float x) { return x; }

    // From period `at` on the settings change once; before it they may start elsewhere.
    Scenario change (std::string name, int at, std::function<void (ReverbSettings&)> edit,
                     std::function<void (ReverbSettings&)> start = [] (ReverbSettings&) {}, bool key = false)
    {
        return { std::move (name), true, key,
                 [at, edit, start] (ReverbSettings& s, int period)
                 {
                     if (period == 0)
                         start (s);

                     if (period == at)
                         edit (s);
                 },
                 noise };
    }

    std::vector<Scenario> scenarios()
    {
        const auto none = [] (ReverbSettings&, int) {};

        return {
            { "DefaultsWithCalmHighs", true, false, none, noise },
            { "CalmHighsOff", false, false, none, noise },
            { "EverySectionAtWork", true, true,
              [] (ReverbSettings& s, int period)
              {
                  if (period == 0)
                  {
                      s.bassMonoHz = 120.0f; s.width = 0.6f; s.highCutVintage = 1.0f; s.eqMidGain = 4.0f;
                      s.duckAmount = 0.7f; s.softStart = 0.6f; s.distance = 0.8f; s.modulation = 0.9f;
                      s.lowCutSteep = 1.0f; s.highCutSteep = 1.0f; s.tame = 0.5f; s.attackSeconds = 0.08f;
                  }
              },
              noise },
            change ("SizeChange", 4, [] (ReverbSettings& s) { s.size = 0.3f; }),
            change ("DistanceChange", 4, [] (ReverbSettings& s) { s.distance = 0.9f; }),
            change ("LowCutOff", 4, [] (ReverbSettings& s) { s.lowCutOn = 0.0f; }),
            change ("HighCutOffAndSteeper", 4, [] (ReverbSettings& s) { s.highCutOn = 0.0f; s.lowCutSteep = 1.0f; }),
            change ("WidthChange", 4, [] (ReverbSettings& s) { s.width = 1.4f; }),
            change ("BassMonoIn", 4, [] (ReverbSettings& s) { s.bassMonoHz = 150.0f; }),
            change ("BassMonoOut", 4, [] (ReverbSettings& s) { s.bassMonoHz = 0.0f; }, [] (ReverbSettings& s) { s.bassMonoHz = 150.0f; }),
            change ("VintageIn", 4, [] (ReverbSettings& s) { s.highCutVintage = 1.0f; }),
            change ("VintageOut", 4, [] (ReverbSettings& s) { s.highCutVintage = 0.0f; }, [] (ReverbSettings& s) { s.highCutVintage = 1.0f; }),
            change ("DensityChange", 4, [] (ReverbSettings& s) { s.density = 0.2f; }),
            change ("ModulationToZero", 4, [] (ReverbSettings& s) { s.modulation = 0.0f; s.chorus = 0.0f; }),
            change ("ModulationFromZero", 4, [] (ReverbSettings& s) { s.modulation = 0.8f; }, [] (ReverbSettings& s) { s.modulation = 0.0f; s.chorus = 0.0f; }),
            change ("PreDelayAndAttack", 4, [] (ReverbSettings& s) { s.predelayMs = 80.0f; s.attackSeconds = 0.05f; }),
            change ("MixAndEarlyLevel", 4, [] (ReverbSettings& s) { s.mix = 0.2f; s.earlyGain = 0.3f; }),
            change ("SoftStartIn", 4, [] (ReverbSettings& s) { s.softStart = 0.6f; }),
            // At rest with an attack and a soft start (as the match search's candidates run): long
            // taps, taps shorter than a run of sub-blocks, and a soft start whose blend settles
            // below full (its amounts under 0.03) or whose amount glides to a new setting.
            change ("AttackAndSoftStartAtRest", 0, [] (ReverbSettings& s) { s.attackSeconds = 0.4f; s.softStart = 0.5f; }),
            change ("ShortAttackAndSmallSoftStartAtRest", 0,
                    [] (ReverbSettings& s) { s.attackSeconds = 0.0015f; s.softStart = 0.02f; s.predelayMs = 0.0f; }),
            change ("SmallSoftStartSettles", 4, [] (ReverbSettings& s) { s.softStart = 0.012f; },
                    [] (ReverbSettings& s) { s.attackSeconds = 0.03f; }),
            change ("SoftStartAmountGlides", 4, [] (ReverbSettings& s) { s.softStart = 0.9f; },
                    [] (ReverbSettings& s) { s.softStart = 0.2f; s.attackSeconds = 0.2f; }),
            change ("SoftStartOut", 4, [] (ReverbSettings& s) { s.softStart = 0.0f; }, [] (ReverbSettings& s) { s.softStart = 0.6f; }),
            change ("AttackOut", 4, [] (ReverbSettings& s) { s.attackSeconds = 0.0f; }, [] (ReverbSettings& s) { s.attackSeconds = 0.05f; }),
            change ("DuckingOn", 4, [] (ReverbSettings& s) { s.duckAmount = 0.8f; }, [] (ReverbSettings&) {}, true),
            change ("DuckingOff", 4, [] (ReverbSettings& s) { s.duckAmount = 0.0f; }, [] (ReverbSettings& s) { s.duckAmount = 0.8f; }, true),
            change ("DuckingOffKeyedByTheInput", 4, [] (ReverbSettings& s) { s.duckAmount = 0.0f; }, [] (ReverbSettings& s) { s.duckAmount = 0.8f; }),
            change ("DeEsserInAndOut", 4, [] (ReverbSettings& s) { s.tame = s.tame > 0.0f ? 0.0f : 0.8f; }, [] (ReverbSettings& s) { s.tame = 0.8f; }),
            change ("DecayAndTone", 4, [] (ReverbSettings& s) { s.decay = 6.0f; s.highs = 0.2f; s.eqTilt = 3.0f; }),
            { "CalmHighsSwitchedOn", false, false, none, noise, 4 },
            { "CalmHighsSwitchedOff", true, false, none, noise, 4 },
            { "ShortSilentGaps", true, false, none,
              [] (int i, float x) { return (i / 24000) % 3 == 2 ? 0.0f : x; } },
            { "FallsAsleepAndWakes", true, false,
              [] (ReverbSettings& s, int period)
              {
                  if (period == 0)
                  {
                      s.decay = 0.2f; s.predelayMs = 0.0f; s.attackSeconds = 0.0f;
                  }
              },
              [] (int i, float x) { return i < 4800 || i > 52800 ? x : 0.0f; }, -1, true },
            { "ABlipPutsSleepOff", true, false,
              [] (ReverbSettings& s, int period)
              {
                  if (period == 0)
                  {
                      s.decay = 0.2f; s.predelayMs = 0.0f; s.attackSeconds = 0.0f;
                  }
              },
              // A lone sample just above the input's silence, in the middle of a run of sub-blocks,
              // after the tail has died away: the count toward sleep starts again there.
              [] (int i, float x) { return i < 4800 ? x : (i == 30050 ? 2.0e-6f : 0.0f); }, -1, true },
            { "FreezeInAndOut", false, false,
              [] (ReverbSettings& s, int period) { s.freeze = period >= 8 && period < 20; },
              [] (int i, float x) { return i < 8 * settingsPeriod || i > 26 * settingsPeriod ? x : 0.0f; } },
        };
    }

    struct HostBlockLength : ::testing::TestWithParam<Scenario>
    {
    };

    TEST_P (HostBlockLength, DoesNotChangeAnyOutputSample)
    {
        const auto& scenario = GetParam();
        const auto single = render (scenario, { 32 });

        EXPECT_EQ (single.slept, scenario.sleeps);

        for (int hostBlock : { 96, 512 })
        {
            const auto runs = render (scenario, { hostBlock });
            const std::pair<const char*, std::pair<const std::vector<float>*, const std::vector<float>*>> outputs[] {
                { "left", { &single.left, &runs.left } },         { "right", { &single.right, &runs.right } },
                { "wetMid", { &single.wetMid, &runs.wetMid } },   { "duckGain", { &single.duckGain, &runs.duckGain } },
                { "wetLevel", { &single.wetLevel, &runs.wetLevel } }, { "wetSide", { &single.wetSide, &runs.wetSide } },
            };

            for (const auto& [name, pair] : outputs)
                EXPECT_EQ (firstDifference (*pair.first, *pair.second), -1) << name << " with host blocks of " << hostBlock;

            EXPECT_EQ (runs.slept, scenario.sleeps) << "with host blocks of " << hostBlock;
        }
    }

    // Host blocks of 100 samples end in a sub-block of 4, which runs with the three before it.
    TEST_P (HostBlockLength, EndsOfUnevenBlocksRunWithTheRest)
    {
        const auto& scenario = GetParam();
        const auto single = render (scenario, { 32, 32, 32, 4 }, 1500);
        const auto runs = render (scenario, { 100 }, 1500);
        EXPECT_EQ (firstDifference (single.left, runs.left), -1);
        EXPECT_EQ (firstDifference (single.right, runs.right), -1);
        EXPECT_EQ (firstDifference (single.wetSide, runs.wetSide), -1);
    }

    INSTANTIATE_TEST_SUITE_P (Engine, HostBlockLength, ::testing::ValuesIn (scenarios()),
                              [] (const auto& test) { return test.param.name; });
}
