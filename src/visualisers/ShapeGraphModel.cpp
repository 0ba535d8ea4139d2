// The envelope model of the decay-shape graph: a display model of the tail, not a simulation.
// Each band's energy after an impulse decays exponentially to -60 dB at the band's decay time,
// times a squared build-up term, shifted by the pre-delay and, when the input has an attack,
// smeared over the attack time.

#include "visualisers/ShapeGraph.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** v, or lo when v is below it or not a number. */
    float atLeast (float v, float lo) { return v >= lo ? v : lo; }

    float largest (const std::vector<float>& v, float start)
    {
        float m = start;

        for (const float x : v)
            m = std::max (m, x);

        return m;
    }
}

float ShapeGraph::levelToUnit (float a)
{
    return juce::jlimit (0.0f, 1.0f, 20.0f * std::log10 (std::max (a, 1.0e-6f)) / 60.0f + 1.0f);
}

const ShapeGraph::Model& ShapeGraph::buildModel (juce::Rectangle<float> area)
{
    if (model != nullptr && model->area == area && (model->hasBands || view == lines))
        return *model;

    auto m = std::make_unique<Model>();
    m->area = area;

    float longest = std::max ({ shape.decay, shape.highsDecay, shape.lowsDecay });

    for (const float d : shape.decayCurve)
        longest = std::max (longest, d);

    const float length = shape.frozen ? 8.0f : longest * 1.02f + shape.buildUpSeconds + shape.attackSeconds;
    const float withPredelay = length + shape.predelayMs / 1000.0f;
    m->span = withPredelay > 2.0f && std::isfinite (withPredelay) ? withPredelay : 2.0f;

    const float span = m->span;
    m->warp = [span] (float t) { return t + 0.12f * span * (1.0f - std::exp (-t / 0.1f)); };
    m->warpAtSpan = m->warp (span);

    // Two points per pixel column, spaced quadratically: half of them in the first quarter
    // of the span, where the curves change fastest.
    const int n = 2 * std::max ((int) area.getWidth(), 0);
    m->times.resize ((size_t) n + 1);
    m->times[0] = 0.0f;

    for (int i = 1; i <= n; ++i)
    {
        const float u = (float) i / (float) n;
        m->times[(size_t) i] = span * u * u;
    }

    const float attack = shape.attackSeconds > 0.01f ? shape.attackSeconds : 0.0f;

    m->tail = envelope (m->times, shape.decay, attack, 192);
    m->lows = envelope (m->times, shape.lowsDecay, attack, 192);
    m->highs = envelope (m->times, shape.highsDecay, attack, 192);
    m->peak = largest (m->tail, 1.0e-9f);

    m->early.assign (m->times.size(), 0.0f);

    if (! shape.frozen && shape.earlyDb > -60.0f && ! shape.earlyEnvelope.empty())
    {
        const auto base = attack > 0.01f ? envelope (m->times, shape.decay, 0.0f, 192) : m->tail;
        const double gain = std::pow (10.0, (double) shape.earlyDb / 10.0);
        const double basePeak = largest (base, 0.0f);
        const auto& env = shape.earlyEnvelope;
        const double predelay = shape.predelayMs / 1000.0;

        for (size_t i = 0; i < m->times.size(); ++i)
        {
            const double k = ((double) m->times[i] - predelay) * 1000.0;

            if (! (k >= 0.0))
                continue;

            const double floorK = std::floor (k);

            if (floorK + 1.0 < (double) env.size())
            {
                const auto j = (size_t) floorK;
                m->early[i] = (float) (gain * basePeak * (env[j] + (env[j + 1] - env[j]) * (k - floorK)));
            }
        }

        m->peak = largest (m->early, m->peak);
    }

    if (view == map)
    {
        m->bands.reserve (shape.decayCurve.size());

        for (const float d : shape.decayCurve)
            m->bands.push_back (envelope (m->times, d, attack, 48));
    }

    m->hasBands = view == map;
    model = std::move (m);
    return *model;
}

std::vector<float> ShapeGraph::envelope (const std::vector<float>& times, float decaySeconds, float attackSeconds, int steps) const
{
    const int N = std::max (steps, 1);

    // Weights of the attack's small impulses: steps of the smoothstep S(u) = (3 - 2u) u^2.
    std::vector<double> weights ((size_t) N);
    auto smoothstep = [] (double u) { return (3.0 - 2.0 * u) * u * u; };

    for (int k = 0; k < N; ++k)
        weights[(size_t) k] = smoothstep ((k + 1.0) / N) - smoothstep ((double) k / N);

    // h(tau) = exp(-alpha tau) (1 - exp(-beta tau))^2 = exp(-r0 tau) - 2 exp(-r1 tau) + exp(-r2 tau).
    const double alpha = 13.8155 / (double) atLeast (decaySeconds, 0.05f);
    const double beta = 1.23 / (double) atLeast (shape.buildUpSeconds, 0.005f);
    const double rates[3] = { alpha, alpha + beta, alpha + 2.0 * beta };
    const double coefficients[3] = { 1.0, -2.0, 1.0 };

    const double predelay = (double) shape.predelayMs / 1000.0;
    const double A = (double) attackSeconds;
    const double l = A / N;
    double q[3] = {};

    for (int r = 0; r < 3; ++r)
        q[r] = std::exp (-rates[r] * l);

    std::vector<float> out (times.size(), 0.0f);

    for (size_t i = 0; i < times.size(); ++i)
    {
        const double tau = (double) times[i] - predelay;

        if (! (tau >= 0.0))
            continue;

        if (shape.frozen)
        {
            out[i] = 1.0f;
            continue;
        }

        if (! (A > 0.0))
        {
            double h = 0.0;

            for (int r = 0; r < 3; ++r)
                h += coefficients[r] * std::exp (-rates[r] * tau);

            out[i] = (float) h;
            continue;
        }

        // The attack as N impulses of weights w_k starting at (k + 0.5) l; v have started.
        const int v = (int) std::min (std::floor (tau / l + 0.5), (double) N);

        if (v < 1)
            continue;

        double sum = 0.0;

        for (int r = 0; r < 3; ++r)
        {
            // The newest impulse's term, then each older one by one more factor q, in four
            // interleaved runs.
            const double newest = std::exp (-rates[r] * (tau - (v - 0.5) * l));
            const double q2 = q[r] * q[r];
            const double q4 = q2 * q2;
            double term[4] = { newest, newest * q[r], newest * q2, newest * q2 * q[r] };
            double partial[4] = {};
            int k = v - 1;

            for (; k >= 3; k -= 4)
            {
                partial[0] += weights[(size_t) k] * term[0];
                partial[1] += weights[(size_t) k - 1] * term[1];
                partial[2] += weights[(size_t) k - 2] * term[2];
                partial[3] += weights[(size_t) k - 3] * term[3];

                for (auto& t : term)
                    t *= q4;
            }

            for (int lane = 0; k >= 0; --k, ++lane)
                partial[lane] += weights[(size_t) k] * term[lane];

            sum += coefficients[r] * (partial[0] + partial[1] + partial[2] + partial[3]);
        }

        out[i] = (float) std::max (0.0, sum);
    }

    return out;
}

float ShapeGraph::bandLevelAt (const Model& m, int band, float t) const
{
    if (! (t > 0.0f && t < m.span))
        return 0.0f;

    const auto& env = band == 0 ? m.lows : band == 2 ? m.highs : m.tail;
    const auto count = std::min (env.size(), m.times.size());
    const auto j = (size_t) (std::upper_bound (m.times.begin(), m.times.begin() + (std::ptrdiff_t) count, t) - m.times.begin());

    if (j == 0 || j >= count)
        return 0.0f;

    const float d = std::max (m.times[j] - m.times[j - 1], 1.0e-9f);
    const float e = env[j - 1] + (t - m.times[j - 1]) / d * (env[j] - env[j - 1]);

    if (! (e > 0.0f))
        return 0.0f;

    if (shape.frozen)
        return 0.85f;

    return levelToUnit (std::sqrt (e / m.peak));
}
