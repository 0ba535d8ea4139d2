// Cost of the reverb-matching search on a 5 s stereo clip pair at 48 kHz: the dry clip is four
// decaying noise bursts, the reverb clip that clip through the engine (decay 1.8 s, pre-delay
// 40 ms, highs 0.4, early reflections at -6 dB, mix 0.35), which rings to the clip's end.
//
//   RenderAndAnalyse/0 one candidate: a render through a fresh engine (the thread's delay memory
//                      handed on), its analysis and level fit
//   RenderAndAnalyse/1 the same over 24 candidates spread over the whole search space (attack,
//                      soft start, size, modulation and the rest drawn at random), in turn
//   EnginePrepare/0    the fresh engine alone: construction in zeroed storage and prepare
//   EnginePrepare/1    the same with the delay memory handed on from the previous render, as
//                      every thread of the search renders
//   SearchSetup        what the search does once before its first render: the trim and the
//                      analysis of the pair (envelopes, onsets, third octaves, modulation)
//   ToneFit/threads    one fitToneToResponse of a measured tone target (the result is the same
//                      whatever the thread count)
//   WholeSearch/threads  runMatchSearch at the panel's budget of 900, from the default settings
//   JuceReverb         juce::dsp::Reverb over the dry clip, the usual yardstick
//
// Run the whole search on two processors with: taskset -c 0,1 match_search_bench
//   --benchmark_filter=WholeSearch/2

#include "NoiseBursts.h"

#include "engine/ReverbEngine.h"
#include "match/LevelFit.h"
#include "match/MatchReference.h"
#include "match/MatchSearch.h"
#include "match/SearchTables.h"
#include "match/ToneFit.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double clipSeconds = 5.0;

struct Pair
{
    ClipData dry, reverb;
};

ReverbSettings reverbSettings()
{
    auto settings = makeDefaultReverbSettings();
    settings.kind = 4;
    settings.decay = 1.8f;
    settings.predelayMs = 40.0f;
    settings.highs = 0.4f;
    settings.earlyGain = 0.5f * std::pow (10.0f, -6.0f / 20.0f);
    settings.mix = 0.35f;
    return settings;
}

const Pair& pair()
{
    static const Pair result = []
    {
        Pair p;
        p.dry = bench::noiseBursts (sampleRate, clipSeconds, { 0.1, 0.9, 1.7, 2.5 });

        p.reverb.sampleRate = sampleRate;
        renderCandidate (p.dry, reverbSettings(), true, p.reverb.left, p.reverb.right);
        return p;
    }();

    return result;
}

const MatchReference& reference()
{
    static const MatchReference result = []
    {
        MatchReference r;
        r.build (pair().dry, pair().reverb);
        return r;
    }();

    return result;
}

/** A candidate as stage A would render it: the default settings made wet-only, filters open. */
ReverbSettings candidateSettings()
{
    auto settings = makeDefaultReverbSettings();
    settings.kind = 4;
    settings.mix = 1.0f;
    settings.lowCutHz = 20.0f;
    settings.highCutHz = 20000.0f;
    return settings;
}

void setClipCounter (benchmark::State& state)
{
    state.counters["clip"] = benchmark::Counter (1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Candidates spread over the whole search space, as stage A's first generations render them:
    each dimension drawn uniformly from 0..1 around the stage-A settings. */
std::vector<ReverbSettings> spreadCandidates()
{
    const auto base = candidateSettings();
    const auto dimensions = normaliseSettings (base).size();
    std::mt19937 random (3);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<ReverbSettings> list;

    for (int k = 0; k < 24; ++k)
    {
        std::vector<double> candidate (dimensions);

        for (auto& x : candidate)
            x = unit (random);

        list.push_back (candidateToSettings (base, candidate));
    }

    return list;
}

void RenderAndAnalyse (benchmark::State& state)
{
    const auto& ref = reference();
    const auto list = state.range (0) == 0 ? std::vector<ReverbSettings> { candidateSettings() } : spreadCandidates();
    RenderMemory memory;
    std::size_t next = 0;

    for (auto _ : state)
    {
        const auto& settings = list[next++ % list.size()];
        auto& render = memory.render;
        renderCandidate (ref.dry, settings, true, render.left, render.right, &memory);
        const auto envelopes = ref.analyseRender (render.left.data(), render.right.data());
        benchmark::DoNotOptimize (fitLevels (ref.levels, envelopes, true).distance);
    }

    setClipCounter (state);
    state.counters["seconds"] = (double) ref.dry.left.size() / sampleRate;
}

void EnginePrepare (benchmark::State& state)
{
    // A render of one sample: construction, prepare and a single sub-block.
    ClipData click;
    click.sampleRate = sampleRate;
    click.left = click.right = { 1.0f };
    const auto settings = candidateSettings();
    const bool handOn = state.range (0) != 0;
    RenderMemory memory;

    for (auto _ : state)
    {
        std::vector<float> left, right;
        renderCandidate (click, settings, true, left, right, handOn ? &memory : nullptr);
        benchmark::DoNotOptimize (left.data());
    }
}

void ToneFit (benchmark::State& state)
{
    const auto& ref = reference();
    auto settings = candidateSettings();
    ThirdOctaveRows rows;
    const auto envelopes = ref.renderAndAnalyse (settings, true, &rows, nullptr);
    const auto target = ref.thirdOctaveResidual (rows, fitLevels (ref.levels, envelopes, true));

    ToneFitControl control;
    control.threads = (std::int32_t) state.range (0);

    for (auto _ : state)
    {
        auto fitted = settings;
        std::mt19937 random (1);
        fitToneToResponse (fitted, target, ref.thirdMask, sampleRate, random, control);
        benchmark::DoNotOptimize (fitted.eqMidGain);
    }
}

void SearchSetup (benchmark::State& state)
{
    // What the search does once before its first render: the trim and the analysis of the pair.
    MatchOptions options;
    options.threads = 1;

    for (auto _ : state)
    {
        MatchSearch search (pair().dry, pair().reverb, options);
        benchmark::DoNotOptimize (search.reference.levels.bandMask.data());
    }
}

/** The bytes of ReverbSettings that belong to a field: its padding (after the flags) holds
    whatever the memory held before, so it takes no part in a comparison. Found by building the
    defaults over zeroed and over filled storage: only the padding keeps the difference. */
const std::array<bool, sizeof (ReverbSettings)>& settingsFieldBytes()
{
    static const auto mask = []
    {
        alignas (ReverbSettings) unsigned char zeroed[sizeof (ReverbSettings)], filled[sizeof (ReverbSettings)];
        std::memset (zeroed, 0, sizeof (zeroed));
        std::memset (filled, 0xff, sizeof (filled));
        new (zeroed) ReverbSettings;
        new (filled) ReverbSettings;

        std::array<bool, sizeof (ReverbSettings)> fieldBytes {};

        for (std::size_t i = 0; i < sizeof (ReverbSettings); ++i)
            fieldBytes[i] = zeroed[i] == filled[i];

        return fieldBytes;
    }();

    return mask;
}

/** FNV-1a over the bits of the matched settings and the figures, 32 bits so that a counter
    holds it exactly. */
std::uint32_t resultFingerprint (const MatchResult& result)
{
    std::uint32_t hash = 2166136261u;

    const auto add = [&hash] (const void* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<const unsigned char*> (data)[i]) * 16777619u;
    };

    const auto* settingsBytes = reinterpret_cast<const unsigned char*> (&result.settings);

    for (std::size_t i = 0; i < sizeof (ReverbSettings); ++i)
        if (settingsFieldBytes()[i])
            add (settingsBytes + i, 1);

    add (&result.differenceDb, sizeof (float));
    add (&result.levelOffsetDb, sizeof (float));
    add (&result.onsetErrorDb, sizeof (float));
    add (result.bandRmsDb.data(), sizeof (result.bandRmsDb));
    add (result.bandMeanDb.data(), sizeof (result.bandMeanDb));
    add (&result.modulationError, sizeof (float));
    add (&result.evaluations, sizeof (result.evaluations));
    return hash;
}

void WholeSearch (benchmark::State& state)
{
    MatchOptions options;
    options.startSettings = makeDefaultReverbSettings();
    options.startSettings.kind = 4;
    options.threads = (std::int32_t) state.range (0);
    options.evaluationBudget = 900;
    options.calmHighs = true;
    options.seed = 1;

    MatchResult result;

    for (auto _ : state)
        result = runMatchSearch (pair().dry, pair().reverb, options);

    state.counters["renders"] = result.evaluations;
    state.counters["differenceDb"] = result.differenceDb;
    state.counters["decay"] = result.settings.decay;

    // The matched settings and figures must not depend on the thread count: every run after the
    // first of this program compares its result with the first one, bit for bit.
    const auto fingerprint = resultFingerprint (result);
    static const auto first = fingerprint;
    state.counters["fingerprint"] = (double) fingerprint;
    state.counters["sameAsFirst"] = fingerprint == first ? 1.0 : 0.0;
}

void JuceReverb (benchmark::State& state)
{
    const auto& clip = pair().dry;
    const auto length = clip.left.size();
    std::vector<float> left (length), right (length);
    juce::dsp::Reverb reverb;
    reverb.prepare ({ sampleRate, 512, 2 });

    for (auto _ : state)
    {
        reverb.reset();
        left = clip.left;
        right = clip.right;

        for (size_t offset = 0; offset < length; offset += 512)
        {
            float* channels[] = { left.data() + offset, right.data() + offset };
            juce::dsp::AudioBlock<float> block (channels, 2, std::min<size_t> (512, length - offset));
            reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        benchmark::DoNotOptimize (left.data());
    }

    setClipCounter (state);
}
} // namespace

BENCHMARK (RenderAndAnalyse)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (EnginePrepare)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (SearchSetup)->Unit (benchmark::kMillisecond);
BENCHMARK (ToneFit)->Arg (1)->Arg (6)->Unit (benchmark::kMillisecond);
BENCHMARK (WholeSearch)->Arg (8)->Arg (2)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (JuceReverb)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
