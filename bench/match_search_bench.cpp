// Cost of the reverb-matching search on a 5 s stereo clip pair at 48 kHz: the dry clip is four
// decaying noise bursts, the reverb clip that clip through the engine (decay 1.8 s, pre-delay
// 40 ms, highs 0.4, early reflections at -6 dB, mix 0.35), which rings to the clip's end.
// The long pair is 58 s of continuous material: sung chords in phrases of two to four seconds
// with a breath between them, to the clip's end, through the engine at decay 2.4 s, pre-delay
// 25 ms and mix 0.3 (the trim keeps all of it, and the breaths give it modulation features).
//
//   RenderAndAnalyse/0 one candidate: a render through a fresh engine (the thread's delay memory
//                      handed on), analysed as it is made, and its level fit
//   RenderAndAnalyse/1 the same over 24 candidates spread over the whole search space (attack,
//                      soft start, size, modulation and the rest drawn at random), in turn,
//                      four whole rounds of them
//   RenderAndAnalyse/2 the same on the long pair, one round
//   EnginePrepare/0    the fresh engine alone: construction in zeroed storage and prepare
//   EnginePrepare/1    the same with the delay memory handed on from the previous render, as
//                      every thread of the search renders
//   SearchSetup/clip/threads  what the search does once before its first render: the trim and
//                      the analysis of the pair (envelopes, onsets, third octaves, modulation),
//                      on the 5 s pair (0) and the long pair (1), its frames shared among the
//                      threads
//   ToneFit/threads    one fitToneToResponse of a measured tone target (the result is the same
//                      whatever the thread count)
//   WholeSearch/threads  runMatchSearch at the panel's budget of 900, from the default settings;
//                      its counters: cpuSeconds (of all the process's threads during the search)
//                      and busy (that over the wall time of the search's threads)
//   WholeSearchLong/threads  the same on the long pair
//   JuceReverb         juce::dsp::Reverb over the dry clip, the usual yardstick
//
// Run the whole search on two processors with: taskset -c 0,1 match_search_bench
//   --benchmark_filter=WholeSearch/2
// match_search_bench --write-long-pair DIR writes the long pair as DIR/long_dry.wav and
// DIR/long_reverb.wav (32-bit float) for quarna_match, and runs nothing.

#include "BenchmarkMain.h"
#include "NoiseBursts.h"
#include "WriteClip.h"

#include "engine/ReverbEngine.h"
#include "match/LevelFit.h"
#include "match/MatchReference.h"
#include "match/MatchSearch.h"
#include "match/SearchTables.h"
#include "match/ToneFit.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <ctime>
#include <map>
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

ReverbSettings longReverbSettings()
{
    auto settings = makeDefaultReverbSettings();
    settings.kind = 4;
    settings.decay = 2.4f;
    settings.predelayMs = 25.0f;
    settings.highs = 0.5f;
    settings.mix = 0.3f;
    return settings;
}

/** 58 s of sung chords: phrases of 2.3 to 4.2 s, each a chord of three harmonic tones with a
    soft start and end and a little breath noise, 0.25 to 0.45 s apart, the last one running to
    the clip's end. */
const Pair& longPair()
{
    static const Pair result = []
    {
        constexpr double seconds = 58.0;
        constexpr double twoPi = 6.283185307179586;
        static constexpr double phraseSeconds[] = { 3.1, 2.3, 4.2, 2.8, 3.6 };
        static constexpr double gapSeconds[] = { 0.3, 0.45, 0.25, 0.4 };
        static constexpr double chords[][3] = { { 220.0, 277.2, 329.6 }, { 196.0, 246.9, 293.7 },
                                                { 174.6, 220.0, 261.6 }, { 164.8, 207.7, 246.9 },
                                                { 246.9, 311.1, 370.0 } };

        Pair p;
        const auto length = (size_t) (seconds * sampleRate);
        p.dry.sampleRate = sampleRate;
        p.dry.left.assign (length, 0.0f);
        p.dry.right.assign (length, 0.0f);

        std::mt19937 random (11);
        std::normal_distribution<double> noise (0.0, 1.0);
        double start = 0.05;

        for (int phrase = 0; start < seconds; ++phrase)
        {
            const auto end = std::min (start + phraseSeconds[phrase % 5], seconds);
            const auto first = (size_t) (start * sampleRate), last = std::min ((size_t) (end * sampleRate), length);
            const auto& chord = chords[phrase % 5];

            for (size_t i = first; i < last; ++i)
            {
                const auto t = (double) (i - first) / sampleRate;
                const auto left = (double) (last - i) / sampleRate;
                const auto envelope = std::min ({ 1.0, t / 0.04, end < seconds ? left / 0.08 : 1.0 })
                                    * (0.8 + 0.2 * std::sin (twoPi * 0.7 * t));
                double l = 0.0, r = 0.0;

                for (int note = 0; note < 3; ++note)
                {
                    for (int k = 1; k <= 24 && chord[note] * k < 12000.0; ++k)
                    {
                        const auto partial = std::sin (twoPi * chord[note] * k * t + 0.37 * k * note) / (double) k;
                        l += partial * (note == 2 ? 0.6 : 1.0);
                        r += partial * (note == 0 ? 0.6 : 1.0);
                    }
                }

                p.dry.left[i] = (float) (envelope * (0.08 * l + 0.01 * noise (random)));
                p.dry.right[i] = (float) (envelope * (0.08 * r + 0.01 * noise (random)));
            }

            start = end + gapSeconds[phrase % 4];
        }

        p.reverb.sampleRate = sampleRate;
        renderCandidate (p.dry, longReverbSettings(), true, p.reverb.left, p.reverb.right);
        return p;
    }();

    return result;
}

MatchReference referenceOf (const Pair& clips)
{
    MatchReference r;
    r.build (clips.dry, clips.reverb);
    return r;
}

const MatchReference& reference()
{
    static const auto result = referenceOf (pair());
    return result;
}

const MatchReference& longReference()
{
    static const auto result = referenceOf (longPair());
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

/** One candidate's render, analysis and level fit: a function of its own, so that callgrind
    counts it alone (--toggle-collect='*timedCandidate*'). */
[[gnu::noinline]] double timedCandidate (const MatchReference& ref, const ReverbSettings& settings, RenderMemory& memory)
{
    const auto measured = ref.measureRender (settings, true, {}, memory);
    return fitLevels (ref.levels, measured.envelopes, true).distance;
}

void RenderAndAnalyse (benchmark::State& state)
{
    const auto& ref = state.range (0) == 2 ? longReference() : reference();
    const auto list = state.range (0) == 0 ? std::vector<ReverbSettings> { candidateSettings() } : spreadCandidates();
    RenderMemory memory;
    std::size_t next = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (timedCandidate (ref, list[next++ % list.size()], memory));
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
    options.threads = (std::int32_t) state.range (1);
    const auto& clips = state.range (0) == 0 ? pair() : longPair();

    for (auto _ : state)
    {
        MatchSearch search (clips.dry, clips.reverb, options);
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

void runWholeSearch (benchmark::State& state, const Pair& clips)
{
    MatchOptions options;
    options.startSettings = makeDefaultReverbSettings();
    options.startSettings.kind = 4;
    options.threads = (std::int32_t) state.range (0);
    options.evaluationBudget = 900;
    options.calmHighs = true;
    options.seed = 1;

    MatchResult result;
    double cpuSeconds = 0.0, wallSeconds = 0.0;

    for (auto _ : state)
    {
        // The search's own share of the processors: the process's CPU time over the wall time
        // of its threads (std::clock counts every thread of the process).
        const auto cpuBefore = std::clock();
        const auto wallBefore = std::chrono::steady_clock::now();
        result = runMatchSearch (clips.dry, clips.reverb, options);
        cpuSeconds += (double) (std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
    }

    state.counters["cpuSeconds"] = cpuSeconds;
    state.counters["busy"] = cpuSeconds / std::max (wallSeconds * (double) options.threads, 1.0e-9);
    state.counters["renders"] = result.evaluations;
    state.counters["differenceDb"] = result.differenceDb;
    state.counters["decay"] = result.settings.decay;

    // The matched settings and figures must not depend on the thread count: every run of a pair
    // after the first of this program compares its result with the first one, bit for bit.
    const auto fingerprint = resultFingerprint (result);
    static std::map<const Pair*, std::uint32_t> firsts;
    const auto first = firsts.emplace (&clips, fingerprint).first->second;
    state.counters["fingerprint"] = (double) fingerprint;
    state.counters["sameAsFirst"] = fingerprint == first ? 1.0 : 0.0;

    // The counter prints six digits; the label all of them.
    char label[32];
    std::snprintf (label, sizeof (label), "fingerprint %08x", (unsigned) fingerprint);
    state.SetLabel (label);
}

void WholeSearch (benchmark::State& state)
{
    runWholeSearch (state, pair());
}

void WholeSearchLong (benchmark::State& state)
{
    runWholeSearch (state, longPair());
    state.counters["seconds"] = (double) longPair().dry.left.size() / sampleRate;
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

BENCHMARK (RenderAndAnalyse)->Arg (0)->Unit (benchmark::kMillisecond);
// Whole rounds of the 24 candidates, so that every run weighs the same mix of dear and cheap ones.
BENCHMARK (RenderAndAnalyse)->Arg (1)->Iterations (4 * 24)->Unit (benchmark::kMillisecond);
BENCHMARK (RenderAndAnalyse)->Arg (2)->Iterations (24)->Unit (benchmark::kMillisecond);
BENCHMARK (EnginePrepare)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (SearchSetup)->Args ({ 0, 1 })->Args ({ 1, 1 })->Args ({ 1, 8 })->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (ToneFit)->Arg (1)->Arg (6)->Unit (benchmark::kMillisecond);
BENCHMARK (WholeSearch)->Arg (8)->Arg (2)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (WholeSearchLong)->Arg (8)->Arg (2)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
BENCHMARK (JuceReverb)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--write-long-pair") == 0)
        return bench::writePair (argv[2], "long_dry.wav", longPair().dry, "long_reverb.wav", longPair().reverb);

    return runBenchmarks (argc, argv);
}
