/*
 * Each Scenario renders two channels of noise in bursts through a ReverbEngine, cycling through
 * its own host block sizes. settings are applied before every block, and settingsAt may edit them
 * once per 1536-sample period. fingerprint hashes the inputs and all outputs with 64-bit FNV-1a,
 * and the parameterised test compares the hash with the scenario's expected value, printing the
 * hash in hex when they differ. It also checks that the engine reports idle only in the scenario
 * with a long silent gap.
 */
#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <string>
#include <vector>

// Fingerprints of whole renders: a 64-bit hash of every output sample's bits (the audio and the
// four analysis outputs). They pin the engine's output while its code is made faster: every path
// the processor may take (AVX-512, AVX2 and the baseline, which the sanitizer builds run) gives
// these bits, and a change that alters a single sample changes the hash. A change that is meant
// to alter the sound has to say so by updating the table.

namespace
{
    struct Scenario
    {
        std::string name;
        // Scenario fields are set in declaration order by the brace lists in scenarios(), so their
        // order has to stay as it is.
        double sampleRate = 48000.0;
        std::vector<int> hostBlocks { 512 };
        bool calmHighs = true;
        bool key = false;
        int seconds = 2;
        // Called with the period index whenever the render starts a block in a new 1536-sample
        // period; edits persist because the same settings object is reused.
        std::function<void (ReverbSettings&, int period)> settingsAt; // called every 1536 samples
        std::uint64_t expected = 0;
        bool longGap = false; // the input pauses long enough for the engine to fall asleep
    };

    // Lets GoogleTest print a scenario by its name rather than by its bytes.
    void PrintTo (const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

    // Three blocks of 512 samples.
    constexpr int settingsPeriod = 1536;

    struct Fnv
    {
        // FNV-1a: each byte is XORed in, then multiplied by the 64-bit FNV prime, starting from
        // the standard offset basis.
        std::uint64_t hash = 14695981039346656037ull;

        void add (const std::vector<float>& samples)
        {
            for (float x : samples)
            {
                std::uint32_t bits;
                // memcpy reads the float's bit pattern, so -0.0 and 0.0, or two NaNs with
                // different payloads, hash differently.
                std::memcpy (&bits, &x, sizeof (bits));

                for (int b = 0; b < 4; ++b)
                {
                    // Bytes go in low byte first, taken by shifts, so the hash does not depend on
                    // the host's byte order.
                    hash ^= (bits >> (8 * b)) & 0xFFu;
                    hash *= 1099511628211ull;
                }
            }
        }
    };

    // Noise in bursts with silent gaps (so renders also run through silent input), from a generator
    // of our own so the input is the same with every standard library. A long gap lasts from 0.5 s
    // to 1.7 s.
    std::vector<float> noiseInBursts (int length, std::uint32_t seed, double sampleRate, bool longGap)
    {
        std::vector<float> x ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            // A 32-bit linear congruential step; the unsigned arithmetic wraps mod 2^32 by
            // definition.
            seed = 1664525u * seed + 1013904223u;
            // The top 24 bits over 2^24 lie in [0, 1); after the shift and the 0.6 scale, samples
            // lie in [-0.3, 0.3).
            const float value = (float) (seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
            const double t = i / sampleRate;
            // Without a long gap, every fourth stretch of 12000 samples is silent: samples 36000
            // to 47999, 84000 to 95999, and so on.
            const bool silent = longGap ? t >= 0.5 && t < 1.7 : (i / 12000) % 4 == 3;
            x[(size_t) i] = silent ? 0.0f : 0.6f * value;
        }

        return x;
    }

    std::uint64_t fingerprint (const Scenario& scenario)
    {
        auto engine = std::make_unique<ReverbEngine>();
        engine->prepare (scenario.sampleRate);
        engine->calmHighsWanted = scenario.calmHighs;

        // A 96 kHz scenario of 1 s renders 96000 samples.
        const int length = scenario.seconds * (int) scenario.sampleRate;
        auto left = noiseInBursts (length, 5, scenario.sampleRate, scenario.longGap);
        auto right = noiseInBursts (length, 6, scenario.sampleRate, scenario.longGap);
        // The key gets its own seed and never the long gap; the same buffer feeds both key
        // channels when a scenario uses one.
        auto keyLeft = noiseInBursts (length, 7, scenario.sampleRate, false);
        std::vector<float> wetMid ((size_t) length), duckGain ((size_t) length), wetLevel ((size_t) length), wetSide ((size_t) length);
        bool slept = false;

        auto settings = makeDefaultReverbSettings();
        int period = -1;

        for (int start = 0, turn = 0; start < length; ++turn)
        {
            // Block sizes repeat in turn, and the last block is cut to what is left, e.g. { 32, 7,
            // 500, 1, 96 } gives 32, 7, 500, 1, 96, 32, ...
            const int n = std::min (scenario.hostBlocks[(size_t) turn % scenario.hostBlocks.size()], length - start);

            // A settings change lands at the first block that starts in a new period, so with
            // blocks of 100 period 1 begins at sample 1600, not 1536.
            if (start / settingsPeriod != period)
            {
                period = start / settingsPeriod;
                scenario.settingsAt (settings, period);
            }

            applySettingsToEngine (*engine, settings);
            const auto at = (size_t) start;
            engine->process (left.data() + at, right.data() + at, n, wetMid.data() + at, duckGain.data() + at,
                             scenario.key ? keyLeft.data() + at : nullptr, scenario.key ? keyLeft.data() + at : nullptr,
                             wetLevel.data() + at, wetSide.data() + at);
            // Once idle is seen in any block, slept stays true.
            slept = slept || engine->idle;
            start += n;
        }

        EXPECT_EQ (slept, scenario.longGap) << "the engine falls asleep in the long gap only";

        Fnv fnv;

        // The inputs are hashed too, so a change to the noise generator also shows up.
        for (const auto* v : { &left, &right, &wetMid, &duckGain, &wetLevel, &wetSide })
            fnv.add (*v);

        return fnv.hash;
    }

    // Settings as the match search renders its candidates: wet only, filters open.
    ReverbSettings candidate()
    {
        auto s = makeDefaultReverbSettings();
        s.kind = 4;
        s.mix = 1.0f;
        s.lowCutHz = 20.0f;
        s.highCutHz = 20000.0f;
        return s;
    }

    // The same settings from the first period on.
    std::function<void (ReverbSettings&, int)> steady (std::function<void (ReverbSettings&)> edit)
    {
        // Edits only in period 0; later periods keep the edited settings because they are never
        // reset.
        return [edit] (ReverbSettings& s, int period)
        {
            if (period == 0)
                edit (s);
        };
    }

    std::vector<Scenario> scenarios()
    {
        const auto defaults = steady ([] (ReverbSettings&) {});

        // UnevenHostBlocks expects the same hash as Defaults: the output must not depend on how
        // the host splits the blocks.
        return {
            { "Defaults", 48000.0, { 512 }, true, false, 2, defaults, 0x3014426e2152f6b1ull },
            { "CalmHighsOff", 48000.0, { 512 }, false, false, 2, defaults, 0x9b8b4e563183ad43ull },
            { "DefaultsAt44100InBlocksOf100", 44100.0, { 100 }, true, false, 2, defaults, 0x09975cfb9b362573ull },
            { "DefaultsAt96000InBlocksOf64", 96000.0, { 64 }, true, false, 1, defaults, 0x01bcf89d2cb9b1cfull },
            { "UnevenHostBlocks", 48000.0, { 32, 7, 500, 1, 96 }, true, false, 2, defaults, 0x3014426e2152f6b1ull },
            { "CandidateLongAttackAndSoftStart", 48000.0, { 512 }, true, false, 2,
              steady ([] (ReverbSettings& s) { s = candidate(); s.attackSeconds = 0.4f; s.softStart = 0.5f; }), 0xa15c7abfa7e32dd0ull },
            { "CandidateAttackOfASecondAndAHalf", 48000.0, { 512 }, true, false, 3,
              steady ([] (ReverbSettings& s) { s = candidate(); s.attackSeconds = 1.5f; s.softStart = 1.0f; s.predelayMs = 250.0f; }), 0xb12e8dd593640a85ull },
            { "ShortAttackAndSmallSoftStart", 48000.0, { 512 }, true, false, 2,
              steady ([] (ReverbSettings& s) { s = candidate(); s.attackSeconds = 0.012f; s.softStart = 0.02f; s.size = 0.1f; }), 0xcf7fb43cfc6ae257ull },
            { "ShortAttackAt44100InBlocksOf100", 44100.0, { 100 }, false, false, 2,
              steady ([] (ReverbSettings& s) { s.attackSeconds = 0.003f; s.softStart = 0.01f; s.predelayMs = 0.0f; }), 0x79a48d1bba3fd144ull },
            { "CandidateWithModulationAndChorus", 48000.0, { 512 }, true, false, 2,
              steady ([] (ReverbSettings& s)
              {
                  s = candidate(); s.attackSeconds = 0.2f; s.softStart = 0.3f; s.modulation = 1.0f; s.chorus = 1.0f;
                  s.modRate = 2.5f; s.chorusRate = 0.1f; s.density = 0.3f; s.distance = 0.2f; s.earlyGain = 0.0f;
              }), 0x09c8159530128abcull },
            { "MovingSoftStart", 48000.0, { 512 }, true, false, 2,
              [] (ReverbSettings& s, int period)
              {
                  // Indexed by period % 10; two seconds at 48 kHz covers periods 0 to 62, so the
                  // pattern repeats about six times.
                  const float amounts[] { 0.0f, 0.7f, 0.7f, 0.02f, 0.02f, 0.0f, 0.0f, 0.0f, 0.4f, 1.0f };
                  s.softStart = amounts[period % 10];
                  s.attackSeconds = 0.1f;
              }, 0x70998900d206c14cull },
            { "AttackCrossfades", 48000.0, { 512 }, true, false, 2,
              [] (ReverbSettings& s, int period)
              {
                  // Indexed by period % 7, so each attack time recurs while the previous crossfade
                  // may still be running.
                  const float attacks[] { 0.0f, 0.3f, 0.05f, 0.05f, 0.0004f, 1.0f, 0.0f };
                  s.attackSeconds = attacks[period % 7];
                  s.softStart = 0.5f;
              }, 0x65f0ff8b60ac60f9ull },
            { "SizeDistanceAttackAndPreDelayMoving", 48000.0, { 512 }, true, false, 2,
              [] (ReverbSettings& s, int period)
              {
                  // Moduli 2, 3 and 4 make the four settings change in different combinations from
                  // period to period.
                  s.size = period % 2 == 0 ? 0.35f : 0.8f;
                  s.distance = period % 3 == 0 ? 0.1f : 0.45f;
                  s.attackSeconds = period % 2 == 0 ? 0.1f : 0.25f;
                  s.predelayMs = period % 4 == 0 ? 5.0f : 60.0f;
                  s.softStart = 0.5f;
              }, 0xadae80d772066339ull },
            { "EverySectionAtWork", 48000.0, { 96 }, true, true, 2,
              steady ([] (ReverbSettings& s)
              {
                  s.bassMonoHz = 120.0f; s.width = 0.6f; s.highCutVintage = 1.0f; s.eqMidGain = 4.0f; s.eqTilt = -2.0f;
                  s.duckAmount = 0.7f; s.softStart = 0.6f; s.distance = 0.8f; s.modulation = 0.9f;
                  s.lowCutSteep = 1.0f; s.highCutSteep = 0.5f; s.tame = 0.5f; s.attackSeconds = 0.08f;
              }), 0xa3340009d9da9255ull },
            { "ShapedFallsAsleepAndWakes", 48000.0, { 512 }, true, false, 3,
              steady ([] (ReverbSettings& s) { s = candidate(); s.decay = 0.3f; s.attackSeconds = 0.1f; s.softStart = 0.4f; }),
              0x17a9314bf4b23140ull, true },
            { "CutsSwitchedOnAndOff", 48000.0, { 512, 96 }, true, false, 2,
              [] (ReverbSettings& s, int period)
              {
                  // Each cut alone, both at once and neither, while the other moves or rests.
                  const float low[] { 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f };
                  const float high[] { 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f };
                  s.lowCutOn = low[period % 7];
                  s.highCutOn = high[period % 7];
                  s.lowCutSteep = period % 3 == 0 ? 1.0f : 0.0f;
                  s.highCutSteep = period % 2 == 0 ? 0.5f : 1.0f;
                  s.highCutHz = 6000.0f;
                  s.attackSeconds = 0.1f;
              }, 0xb243e96e544fb5f3ull },
            { "FreezeInAndOut", 48000.0, { 512 }, false, false, 2,
              [] (ReverbSettings& s, int period) { s.freeze = period >= 8 && period < 30; s.attackSeconds = 0.05f; }, 0x7e543c817df4056cull },
        };
    }

    struct EngineFingerprint : ::testing::TestWithParam<Scenario>
    {
    };

    TEST_P (EngineFingerprint, RenderKeepsItsFingerprint)
    {
        const auto& scenario = GetParam();
        const auto hash = fingerprint (scenario);
        EXPECT_EQ (hash, scenario.expected) << "0x" << std::hex << std::setw (16) << std::setfill ('0') << hash;
    }

    // The third argument names each test instance after its scenario.
    INSTANTIATE_TEST_SUITE_P (Engine, EngineFingerprint, ::testing::ValuesIn (scenarios()),
                              [] (const auto& test) { return test.param.name; });
}
