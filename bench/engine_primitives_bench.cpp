// Costs of the engine's inner kernels: the Lagrange reads of the late network, a bank's block
// write, a coefficient refresh with nothing new to design (what every host block asks for) and
// the level normalisation.

#include "engine/DelayLineBank.h"
#include "engine/ReverbEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    // One sub-block of reads: sixteen lines x 32 samples, four samples per read, with delays
    // that wander as the modulation makes them: argument 0 keeps the four lanes of a read on one
    // integer part (the contiguous path), argument 1 spreads them (the gather path).
    void lagrangeSubBlock (benchmark::State& state)
    {
        DelayLineBank bank;
        int stagger = 0;
        bank.allocate (24941, stagger);

        for (int k = 0; k < DelayLineBank::numRings; ++k)
            for (int p = 0; p <= bank.mask; ++p)
                bank.rings[k][p] = std::sin (0.001f * (float) (p * (k + 1)));

        float delays[16][32];

        for (int k = 0; k < 16; ++k)
            for (int n = 0; n < 32; ++n)
                delays[k][n] = 1800.0f + 97.0f * (float) k + 0.3f * std::sin (0.01f * (float) n) + (float) state.range (0) * 0.37f * (float) n;

        float out[16][32];

        for (auto _ : state)
        {
            for (int k = 0; k < 16; ++k)
                for (int n = 0; n < 32; n += 4)
                    bank.readLagrange4 (k, n, &delays[k][n]).store (&out[k][n]);

            benchmark::DoNotOptimize (out);
            bank.writeIndex = (bank.writeIndex + 32) & bank.mask;
        }

        state.SetItemsProcessed (state.iterations() * 16 * 32);
    }

    void bankWriteBlock (benchmark::State& state)
    {
        DelayLineBank bank;
        int stagger = 0;
        bank.allocate (24941, stagger);
        float rows[32 * 16];

        for (int i = 0; i < 32 * 16; ++i)
            rows[i] = (float) i;

        for (auto _ : state)
        {
            bank.writeBlock (bank.writeIndex, rows, 32);
            bank.advance (32);
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * 32 * 16);
    }

    void coefficientRefresh (benchmark::State& state)
    {
        auto engine = std::make_unique<ReverbEngine>();
        engine->prepare (48000.0);
        auto settings = makeDefaultReverbSettings();
        settings.kind = 4;
        settings.eqMidGain = 3.0f;
        settings.bassMonoHz = 120.0f;
        applySettingsToEngine (*engine, settings);
        std::vector<float> left (32), right (32);
        engine->process (left.data(), right.data(), 32);

        for (auto _ : state)
        {
            engine->updateCoefficients();
            benchmark::DoNotOptimize (engine->lineGain);
        }
    }

    void levelNormalisation (benchmark::State& state)
    {
        auto settings = makeDefaultReverbSettings();
        settings.eqLowGain = 2.0f;

        for (auto _ : state)
        {
            settings.decay += 1.0e-6f;
            benchmark::DoNotOptimize (computeLevelNormalisation (settings, 48000.0f));
        }
    }
}

BENCHMARK (lagrangeSubBlock)->Arg (0)->Arg (1);
BENCHMARK (bankWriteBlock);
BENCHMARK (coefficientRefresh);
BENCHMARK (levelNormalisation);

BENCHMARK_MAIN();
