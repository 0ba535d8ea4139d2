// How long the reverb-matching search takes to stop once it is cancelled, at every stage, on the
// largest pair the panel accepts: 60 s of stereo at 192 kHz, a dry clip of decaying noise bursts
// every 0.75 s and the same clip through the engine (decay 1.8 s), which rings to the clip's end,
// so the search keeps all 60 s. The search runs on the panel's threads (processors minus one).
//
//   CancelDuring/stage   the time from raising the cancel flag to the search's return, the flag
//                        raised in the middle of one stage:
//                          1 trim, 2 modulation features, 3 envelopes, 4 onsets, 5 third octaves
//                            (the analysis before the first render: runMatchSearch, the flag
//                            raised halfway through the stage as an uncancelled analysis timed it)
//                          6 A explore (runMatchSearch, 2.5 s into the first batch of renders)
//                          7 B refineOnset, 8 C fitModulation, 9 D fitTone, 10 E finish (the stage
//                            alone on an analysed pair, 1 s into it)
//
// Counters: what the search did after the flag rose (renders started, 512-sample blocks rendered,
// analysis frames transformed, tone-fit steps, stages entered) and `stage`, the stage it was in.
//
//   RenderStart/0        the one step of a render that no cancel check cuts short: a fresh engine
//                        prepared at 192 kHz (its delay lines allocated and cleared) and room for
//                        the render reserved (the dry samples go in block by block as it renders),
//                        as for a thread's first render
//   RenderStart/1        the same with the memory of a previous render handed on, as for the others
// The figures need about 700 MB of memory and a minute or two; run one stage with
//   match_cancel_bench --benchmark_filter=CancelDuring/9
// match_cancel_bench --write-pair DIR [RATE] writes the pair, made at RATE (192000 if not given),
// as DIR/dry.wav and DIR/reverb.wav (32-bit float) for quarna_match, and runs nothing.

#include "BenchmarkMain.h"
#include "NoiseBursts.h"
#include "WriteClip.h"

#include "match/MatchSearch.h"
#include "match/MatchWork.h"
#include "match/SearchTables.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using matchWork::Stage;

constexpr double sampleRate = 192000.0;
constexpr double clipSeconds = 60.0;

struct Pair
{
    ClipData dry, reverb;
};

Pair makePair (double rate)
{
    std::vector<double> starts;

    for (double start = 0.1; start < clipSeconds - 0.25; start += 0.75)
        starts.push_back (start);

    Pair p;
    p.dry = bench::noiseBursts (rate, clipSeconds, starts);

    auto settings = makeDefaultReverbSettings();
    settings.kind = 4;
    settings.decay = 1.8f;
    settings.predelayMs = 40.0f;
    settings.mix = 0.35f;
    p.reverb.sampleRate = rate;
    renderCandidate (p.dry, settings, true, p.reverb.left, p.reverb.right);
    return p;
}

const Pair& largestPair()
{
    static const Pair result = makePair (sampleRate);
    return result;
}

std::atomic<bool> cancelFlag { false };

MatchOptions panelOptions()
{
    MatchOptions options;
    options.startSettings = makeDefaultReverbSettings();
    options.startSettings.kind = 4;
    options.threads = std::max (1, (int) std::thread::hardware_concurrency() - 1);
    options.evaluationBudget = 900;
    options.shouldCancel = [] { return cancelFlag.load(); };
    return options;
}

const MatchOptions& sharedOptions()
{
    static const auto options = panelOptions();
    return options;
}

/** Seconds into each stage of the analysis at which the middle of that stage falls, timed once
    on an uncancelled analysis of the pair. */
const std::map<Stage, double>& analysisMidpoints()
{
    static const auto midpoints = []
    {
        std::map<Stage, Clock::time_point> entered;
        auto seen = matchWork::now().stagesEntered;
        std::atomic<bool> finished { false };
        std::thread analysis ([&finished]
        {
            const MatchSearch search (largestPair().dry, largestPair().reverb, sharedOptions());
            finished = true;
        });

        while (! finished)
        {
            const auto counts = matchWork::now();

            if (counts.stagesEntered != seen)
            {
                seen = counts.stagesEntered;
                entered[counts.stage] = Clock::now();
            }

            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        const auto end = Clock::now();
        analysis.join();

        std::map<Stage, double> result;

        for (auto it = entered.begin(); it != entered.end(); ++it)
        {
            const auto next = std::next (it);
            const auto stageEnd = next != entered.end() ? next->second : end;
            result[it->first] = 0.5 * std::chrono::duration<double> (stageEnd - it->second).count();
        }

        return result;
    }();

    return midpoints;
}

/** A search analysed once, for the stages after A, which run here on their own. */
MatchSearch& analysedSearch()
{
    static MatchSearch search (largestPair().dry, largestPair().reverb, sharedOptions());
    return search;
}

/** Runs the work on a thread of its own, raises the flag `into` seconds after the search has
    entered the stage, and reports how long the work took to end after that and what it did. */
template <typename Work>
void measureCancel (benchmark::State& state, Stage stage, double into, Work&& work)
{
    cancelFlag = false;
    const auto stagesBefore = matchWork::now().stagesEntered;
    std::atomic<bool> finished { false };
    Clock::time_point ended;

    std::thread searching ([&]
    {
        try
        {
            work();
        }
        catch (...)
        {
        }

        ended = Clock::now();
        finished = true;
    });

    const auto inStage = [&]
    {
        const auto counts = matchWork::now();
        return counts.stagesEntered > stagesBefore && counts.stage == stage;
    };

    while (! finished && ! inStage())
        std::this_thread::sleep_for (std::chrono::microseconds (100));

    const auto entered = Clock::now();

    while (! finished && Clock::now() - entered < std::chrono::duration<double> (into))
        std::this_thread::sleep_for (std::chrono::microseconds (100));

    const auto atCancel = matchWork::now();
    const auto raised = Clock::now();
    cancelFlag = true;
    searching.join();

    const auto after = matchWork::now();
    state.SetIterationTime (std::chrono::duration<double> (ended - raised).count());
    state.counters["stage"] = (double) atCancel.stage;
    state.counters["rendersAfter"] = (double) (after.rendersStarted - atCancel.rendersStarted);
    state.counters["blocksAfter"] = (double) (after.renderBlocks - atCancel.renderBlocks);
    state.counters["framesAfter"] = (double) (after.analysisFrames - atCancel.analysisFrames);
    state.counters["toneStepsAfter"] = (double) (after.toneSteps - atCancel.toneSteps);
    state.counters["stagesAfter"] = (double) (after.stagesEntered - atCancel.stagesEntered);
    cancelFlag = false;
}

void CancelDuring (benchmark::State& state)
{
    const auto stage = (Stage) state.range (0);
    const auto& pair = largestPair();
    const auto& options = sharedOptions();

    for (auto _ : state)
    {
        if (stage <= Stage::thirdOctaves)
        {
            const auto into = analysisMidpoints().at (stage);
            measureCancel (state, stage, into, [&] { runMatchSearch (pair.dry, pair.reverb, options); });
        }
        else if (stage == Stage::explore)
        {
            measureCancel (state, stage, 2.5, [&] { runMatchSearch (pair.dry, pair.reverb, options); });
        }
        else
        {
            auto& search = analysedSearch();
            auto settings = candidateToSettings (search.baseSettings, search.startVector);

            measureCancel (state, stage, 1.0, [&]
            {
                if (stage == Stage::refineOnset)
                    search.refineOnset (CandidatePopulation (20, search.startVector));
                else if (stage == Stage::fitModulation)
                    search.fitModulation (settings);
                else if (stage == Stage::fitTone)
                    search.fitTone (settings);
                else
                    search.finish (settings);
            });
        }
    }
}
void RenderStart (benchmark::State& state)
{
    const auto& dry = largestPair().dry;
    const auto settings = candidateToSettings (makeDefaultReverbSettings(), std::vector<double> (12, 0.5));
    RenderMemory handedOn;

    for (auto _ : state)
    {
        RenderMemory fresh;
        auto& memory = state.range (0) != 0 ? handedOn : fresh;
        const PiecewiseRender render (dry, settings, true, memory);
        benchmark::DoNotOptimize (memory.window.left());
    }
}
} // namespace

BENCHMARK (RenderStart)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (CancelDuring)->DenseRange (1, 10)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && std::strcmp (argv[1], "--write-pair") == 0)
    {
        char* end = nullptr;
        const auto rate = argc == 4 ? std::strtod (argv[3], &end) : sampleRate;

        if ((argc == 4 && (end == argv[3] || *end != '\0')) || ! (rate >= 8000.0 && rate <= 192000.0))
        {
            std::fprintf (stderr, "The rate must lie between 8000 and 192000\n");
            return 2;
        }

        const auto pair = makePair (rate);
        return bench::writePair (argv[2], "dry.wav", pair.dry, "reverb.wav", pair.reverb);
    }

    return runBenchmarks (argc, argv);
}
