// Cost of the match search's analyses of one candidate, on a 5 s stereo clip at 48 kHz, beside
// one render of the same clip through a freshly prepared ReverbEngine (what every candidate
// costs anyway) and juce::dsp::Reverb over it as the usual yardstick. The ratios are what matter.
//
//   CoarseEnvelopes      BandAnalyser::envelopes with the 10 ms / 40 ms set-up (every candidate)
//   FineFramesAt         BandAnalyser::framesAt over every 2.5 ms / 5 ms frame (onset finding)
//   ModulationMismatch   modulationMismatch of a render against features of a ringing tail
//   EngineRender         prepare + 512-sample blocks of the default settings, fully wet
//   JuceReverb           juce::dsp::Reverb over the same clip

#include "engine/ReverbEngine.h"
#include "match/BandAnalyser.h"
#include "match/ModulationFeatures.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr size_t clipLength = 5 * 48000;

/** Dry: a second of noise bursts, then silence; reverb: the same plus a decaying noise tail. */
struct Clips
{
    ClipData dry, reverb;
};

const Clips& clips()
{
    static const Clips result = []
    {
        Clips c;
        std::mt19937 random (17);
        std::normal_distribution<float> noise (0.0f, 0.2f);

        for (auto* clip : { &c.dry, &c.reverb })
        {
            clip->sampleRate = sampleRate;
            clip->left.assign (clipLength, 0.0f);
            clip->right.assign (clipLength, 0.0f);
        }

        for (size_t i = 0; i < clipLength; ++i)
        {
            const float burst = i < 48000 && (i / 4800) % 2 == 0 ? 1.0f : 0.0f;
            const auto tail = (float) std::exp (-(double) i / 24000.0);
            c.dry.left[i] = burst * noise (random);
            c.dry.right[i] = burst * noise (random);
            c.reverb.left[i] = c.dry.left[i] + tail * noise (random);
            c.reverb.right[i] = c.dry.right[i] + tail * noise (random);
        }

        return c;
    }();

    return result;
}

void setClipCounter (benchmark::State& state)
{
    state.counters["clip"] = benchmark::Counter (1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CoarseEnvelopes (benchmark::State& state)
{
    BandAnalyser coarse;
    coarse.setup (sampleRate, 0.01, 0.04);
    const auto& clip = clips().reverb;

    for (auto _ : state)
        benchmark::DoNotOptimize (coarse.envelopes (clip.left.data(), clip.right.data(), clipLength));

    setClipCounter (state);
}

void FineFramesAt (benchmark::State& state)
{
    BandAnalyser fine;
    fine.setup (sampleRate, 0.0025, 0.005);
    const auto& clip = clips().dry;
    std::vector<std::int32_t> frames ((clipLength + 119) / 120);
    std::iota (frames.begin(), frames.end(), 0);

    for (auto _ : state)
        benchmark::DoNotOptimize (fine.framesAt (clip.left.data(), clip.right.data(), clipLength, frames));

    setClipCounter (state);
}

void ModulationMismatch (benchmark::State& state)
{
    ModulationFeatures features;
    buildModulationFeatures (features, clips().dry, clips().reverb);

    // A render with a different tail: the reference's own tail one octave of noise lower.
    auto render = clips().reverb;
    for (size_t i = 1; i < clipLength; ++i)
    {
        render.left[i] = 0.5f * (render.left[i] + render.left[i - 1]);
        render.right[i] = 0.5f * (render.right[i] + render.right[i - 1]);
    }

    state.counters["features"] = (double) (features.peakinessFeatures.size() + features.lineFeatures.size());

    for (auto _ : state)
        benchmark::DoNotOptimize (modulationMismatch (features, render));

    setClipCounter (state);
}

void EngineRender (benchmark::State& state)
{
    ReverbSettings settings;
    settings.kind = 4;
    settings.mix = 1.0f;
    const auto& clip = clips().dry;
    std::vector<float> left (clipLength), right (clipLength);

    for (auto _ : state)
    {
        auto engine = std::make_unique<ReverbEngine>();
        engine->prepare (sampleRate);
        applySettingsToEngine (*engine, settings);
        left = clip.left;
        right = clip.right;

        for (size_t offset = 0; offset < clipLength; offset += 512)
            engine->process (left.data() + offset, right.data() + offset, (int) std::min<size_t> (512, clipLength - offset));

        benchmark::DoNotOptimize (left.data());
    }

    setClipCounter (state);
}

void JuceReverb (benchmark::State& state)
{
    const auto& clip = clips().dry;
    std::vector<float> left (clipLength), right (clipLength);
    juce::dsp::Reverb reverb;
    reverb.prepare ({ sampleRate, 512, 2 });

    for (auto _ : state)
    {
        reverb.reset();
        left = clip.left;
        right = clip.right;

        for (size_t offset = 0; offset < clipLength; offset += 512)
        {
            float* channels[] = { left.data() + offset, right.data() + offset };
            juce::dsp::AudioBlock<float> block (channels, 2, std::min<size_t> (512, clipLength - offset));
            reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        benchmark::DoNotOptimize (left.data());
    }

    setClipCounter (state);
}
} // namespace

BENCHMARK (CoarseEnvelopes)->Unit (benchmark::kMillisecond);
BENCHMARK (FineFramesAt)->Unit (benchmark::kMillisecond);
BENCHMARK (ModulationMismatch)->Unit (benchmark::kMillisecond);
BENCHMARK (EngineRender)->Unit (benchmark::kMillisecond);
BENCHMARK (JuceReverb)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
