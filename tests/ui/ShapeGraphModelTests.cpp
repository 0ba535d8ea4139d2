// The decay-shape graph's model: span, time points, envelopes, the early curve and the level
// scale; and the shape the editor builds from the processor's settings.

#include "processor/PluginProcessor.h"
#include "support/ProcessorDriving.h"
#include "visualisers/ShapeGraph.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The plot rectangle that the editor's 676 by 164 graph gets; it is also the default area for
    // model().
    const juce::Rectangle<float> plot { 1.0f, 42.0f, 582.0f, 116.0f };

    /** A graph holding the shape, in the given view, sized as on the editor's SHAPE tab. */
    struct Graph
    {
        // The size is set before the shape and the view, matching the order in which the editor's
        // tab sets up the graph.
        explicit Graph (const TailShape& shape, ShapeGraph::View view = ShapeGraph::lines)
        {
            graph.setSize (676, 164);
            graph.setShape (shape);
            graph.setView (view);
        }

        // Returns the graph's own cached model, so the reference stays the same object until a new
        // area, shape or band need causes a rebuild.
        const ShapeGraph::Model& model (juce::Rectangle<float> area = plot) { return graph.buildModel (area); }

        ShapeGraph graph;
    };

    /** The impulse envelope exp(-alpha tau) (1 - exp(-beta tau))^2 of a decay and build-up. */
    double impulse (double tau, double decay, double buildUp)
    {
        // Nothing comes before the onset. At tau = 0 the squared build-up term is also 0.
        if (tau < 0.0)
            return 0.0;

        // alpha makes the envelope fall by a factor of exp(-13.8155) at tau = decay; for example,
        // a decay of 2 s gives alpha of about 6.91 per second. The floors of 0.05 s and 0.005 s
        // keep zero or negative times finite.
        const double alpha = 13.8155 / std::max (decay, 0.05);
        const double beta = 1.23 / std::max (buildUp, 0.005);
        // The build-up term rises from 0 towards 1. With buildUp at 0.05 s, beta is 24.6, so b is
        // about 0.71 after 50 ms.
        const double b = 1.0 - std::exp (-beta * tau);
        return std::exp (-alpha * tau) * b * b;
    }

    /** The attack's smear summed term by term, the slow and obvious way. */
    double smeared (double tau, double decay, double buildUp, double attack, int steps)
    {
        // S rises smoothly from 0 at u = 0 to 1 at u = 1, so the slice weights S((k+1)/steps) -
        // S(k/steps) add up to 1.
        auto S = [] (double u) { return (3.0 - 2.0 * u) * u * u; };
        const double l = attack / steps;
        double sum = 0.0;

        for (int k = 0; k < steps; ++k)
        {
            // Each slice fires one impulse at its middle. With an attack of 0.5 s and 192 steps,
            // slice 0 fires at about 1.3 ms.
            const double start = (k + 0.5) * l;

            // floor(tau / l + 0.5) > k holds once tau has reached slice k's start, so only
            // impulses that have already begun are summed.
            if (std::floor (tau / l + 0.5) > k)
                sum += (S ((k + 1.0) / steps) - S ((double) k / steps)) * impulse (tau - start, decay, buildUp);
        }

        return std::max (0.0, sum);
    }

    // v must not be empty.
    float largest (const std::vector<float>& v)
    {
        return *std::max_element (v.begin(), v.end());
    }
}

TEST (ShapeGraphModel, SpanCoversTheLongestDecayAndThePredelay)
{
    // Each expected span is the longest decay times 1.02 plus 0.05 s, plus the predelay (30 ms by
    // default) and any attack. Short decays give 0.5 × 1.02 + 0.05 = 0.56 s, which is raised to 2
    // s. A frozen shape gets 8 s plus its 100 ms predelay.
    const struct { const char* what; TailShape shape; float span; } cases[] = {
        { "default shape", TailShape(), 6.0f * 1.02f + 0.05f + 0.03f },
        { "short decays", [] { TailShape s; s.decay = s.highsDecay = s.lowsDecay = 0.5f; s.predelayMs = 0.0f; return s; }(), 2.0f },
        { "frozen", [] { TailShape s; s.frozen = true; s.predelayMs = 100.0f; return s; }(), 8.1f },
        { "a band decay is the longest", [] { TailShape s; s.decayCurve.assign (31, 1.0f); s.decayCurve[30] = 9.0f; return s; }(),
          9.0f * 1.02f + 0.05f + 0.03f },
        { "attack adds its time", [] { TailShape s; s.attackSeconds = 0.5f; return s; }(), 6.0f * 1.02f + 0.05f + 0.5f + 0.03f },
    };

    for (const auto& c : cases)
    {
        Graph g (c.shape);
        EXPECT_NEAR (g.model().span, c.span, 1.0e-5f) << c.what;
    }
}

TEST (ShapeGraphModel, TimePointsCrowdAtTheStart)
{
    Graph g { TailShape() };
    // A width of 400.7 px gives 400 whole columns, so there are 2 × 400 + 1 = 801 points.
    const auto& m = g.model ({ 1.0f, 42.0f, 400.7f, 100.0f });

    ASSERT_EQ (m.times.size(), 801u) << "two points per whole pixel column, plus one";
    EXPECT_EQ (m.times.front(), 0.0f);
    EXPECT_FLOAT_EQ (m.times.back(), m.span);
    // This fits times that grow with the square of the index: point 200 of 800 sits at (200 /
    // 800)² = 1/16 of the span.
    EXPECT_FLOAT_EQ (m.times[200], m.span / 16.0f) << "a quarter of the points cover a sixteenth of the span";

    // xForTime runs from the area's left edge at time 0 to left + width = 401.7 at the span.
    EXPECT_FLOAT_EQ (m.xForTime (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (m.xForTime (m.span), 401.7f);
    // Time 0.3 s sits more than 5 % of the width to the right of where a linear axis would put it.
    EXPECT_GT (m.xForTime (0.3f) - 1.0f, 400.7f * 0.3f / m.span + 0.05f * 400.7f) << "the first tenths are stretched";

    const auto& tiny = g.model ({ 1.0f, 42.0f, 0.5f, 100.0f });
    // Half a pixel holds no whole column, so there are 2 × 0 + 1 = 1 points.
    EXPECT_EQ (tiny.times.size(), 1u) << "a plot under a pixel wide has one point";
}

TEST (ShapeGraphModel, EnvelopesFollowTheImpulseModel)
{
    TailShape shape;
    shape.decay = 2.0f;
    shape.lowsDecay = 3.0f;
    shape.highsDecay = 1.0f;
    Graph g (shape);
    const auto& m = g.model();

    // Each envelope is the impulse with its own decay, the default 0.05 s build-up and the default
    // 30 ms predelay. Every 37th point is checked.
    for (size_t i = 0; i < m.times.size(); i += 37)
    {
        const double tau = (double) m.times[i] - 0.03;
        EXPECT_NEAR (m.tail[i], impulse (tau, 2.0, 0.05), 1.0e-6) << m.times[i];
        EXPECT_NEAR (m.lows[i], impulse (tau, 3.0, 0.05), 1.0e-6) << m.times[i];
        EXPECT_NEAR (m.highs[i], impulse (tau, 1.0, 0.05), 1.0e-6) << m.times[i];
    }

    // The peak comes from the tail alone, so the longer lows, which are drawn against it, can rise
    // above it.
    EXPECT_FLOAT_EQ (m.peak, largest (m.tail)) << "the lows do not raise the peak";
    EXPECT_GT (largest (m.lows), m.peak) << "the lows are drawn against the tail's peak";
    EXPECT_TRUE (m.bands.empty());
    EXPECT_FALSE (m.hasBands);
}

TEST (ShapeGraphModel, AnAttackSmearsTheOnset)
{
    TailShape shape;
    shape.attackSeconds = 0.5f;
    shape.predelayMs = 20.0f;
    Graph g (shape);
    const auto& m = g.model();
    // The first of the 192 impulses comes half a slice after the 20 ms predelay: 0.02 + 0.5 / 192
    // / 2, which is about 21.3 ms.
    const double firstImpulse = 0.02 + 0.5 / 192.0 * 0.5;

    for (size_t i = 0; i < m.times.size(); ++i)
    {
        const double t = m.times[i];
        const double expected = smeared (t - 0.02, 6.0, 0.05, 0.5, 192);
        // The tolerance grows with the value: 1e-5 of it, on top of a tiny floor.
        EXPECT_NEAR (m.tail[i], expected, 1.0e-9 + 1.0e-5 * expected) << t;

        if (t < firstImpulse - 1.0e-6)
        {
            EXPECT_EQ (m.tail[i], 0.0f) << "nothing before the first of the attack's impulses, " << t;
        }
    }

    TailShape instant;
    instant.attackSeconds = 0.01f;
    Graph g2 (instant);
    const auto& m2 = g2.model();
    // With 10 ms of attack, the tail is the plain impulse at the default predelay, as if there
    // were no attack at all.
    EXPECT_NEAR (m2.tail[400], impulse (m2.times[400] - 0.03, 6.0, 0.05), 1.0e-6) << "an attack of 10 ms or less is none";
}

TEST (ShapeGraphModel, NoEnergyBeforeOrAtThePredelay)
{
    TailShape shape;
    shape.predelayMs = 250.0f;
    Graph g (shape);
    const auto& m = g.model();

    // The loop stops at the first point after 0.25 s. The point at the predelay itself is zero
    // because the build-up term is 0 there.
    for (size_t i = 0; i < m.times.size() && m.times[i] <= 0.25f; ++i)
        EXPECT_EQ (m.tail[i], 0.0f) << m.times[i];

    // Band 1 is the tail: it has nothing at 0.2 s, which is before the predelay, and is over half
    // scale at 0.3 s.
    EXPECT_EQ (g.graph.bandLevelAt (m, 1, 0.2f), 0.0f);
    EXPECT_GT (g.graph.bandLevelAt (m, 1, 0.3f), 0.5f);
}

TEST (ShapeGraphModel, FrozenBandsHoldTheirLevelFromThePredelayOn)
{
    TailShape shape;
    shape.frozen = true;
    shape.predelayMs = 100.0f;
    Graph g (shape);
    const auto& m = g.model();

    // A frozen tail is a step from 0 to 1 at the predelay.
    for (size_t i = 0; i < m.times.size(); ++i)
        EXPECT_EQ (m.tail[i], m.times[i] < 0.1f ? 0.0f : 1.0f) << m.times[i];

    for (const int band : { 0, 1, 2 })
    {
        EXPECT_EQ (g.graph.bandLevelAt (m, band, 0.05f), 0.0f);
        // Every band holds 0.85 from the predelay until just before the 8.1 s span.
        EXPECT_EQ (g.graph.bandLevelAt (m, band, 0.2f), 0.85f);
        EXPECT_EQ (g.graph.bandLevelAt (m, band, 8.0f), 0.85f);
        EXPECT_EQ (g.graph.bandLevelAt (m, band, 8.1f), 0.0f) << "only strictly inside the span";
        EXPECT_EQ (g.graph.bandLevelAt (m, band, -1.0f), 0.0f);
    }
}

TEST (ShapeGraphModel, BandLevelInterpolatesOnTheSixtyDecibelScale)
{
    TailShape shape;
    shape.lowsDecay = 4.0f;
    shape.highsDecay = 1.0f;
    Graph g (shape);
    const auto& m = g.model();
    // A time halfway between two points, so the band level has to be interpolated.
    const float t = 0.5f * (m.times[300] + m.times[301]);

    auto expected = [&] (const std::vector<float>& env)
    {
        // The expected level averages the two samples, takes the square root of their ratio to the
        // peak, and places the result on the 60 dB scale.
        const float e = 0.5f * (env[300] + env[301]);
        return ShapeGraph::levelToUnit (std::sqrt (e / m.peak));
    };

    EXPECT_FLOAT_EQ (g.graph.bandLevelAt (m, 0, t), expected (m.lows));
    EXPECT_FLOAT_EQ (g.graph.bandLevelAt (m, 2, t), expected (m.highs));
    EXPECT_FLOAT_EQ (g.graph.bandLevelAt (m, 1, t), expected (m.tail));
    // Band 0 reads the lows, band 2 reads the highs, and every other band reads the tail.
    EXPECT_FLOAT_EQ (g.graph.bandLevelAt (m, 7, t), expected (m.tail)) << "any other band is the tail";
}

TEST (ShapeGraphModel, LevelToUnitSpansSixtyDecibels)
{
    // The unit is 1 + 20·log10(ratio) / 60, clamped to the range 0 to 1. For example, 0.1 is -20
    // dB, giving 1 - 20 / 60 = 2/3, and 0.0316228 is -30 dB, giving 0.5. A ratio of 0.001 or
    // anything quieter, as well as zero or negative ratios, gives 0, and ratios above 1 give 1.
    const struct { float ratio; float unit; } cases[] = {
        { 1.0f, 1.0f }, { 10.0f, 1.0f }, { 0.001f, 0.0f }, { 0.0316228f, 0.5f }, { 1.0e-6f, 0.0f }, { 1.0e-9f, 0.0f },
        { 0.0f, 0.0f }, { -1.0f, 0.0f }, { 0.1f, 2.0f / 3.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (ShapeGraph::levelToUnit (c.ratio), c.unit, 1.0e-5f) << c.ratio;
}

TEST (ShapeGraphModel, EarlyCurveScalesTheEnvelopeByTheEarlyLevel)
{
    TailShape shape;
    shape.earlyDb = -59.0f;
    // 100 samples rising linearly from 0 to 1, one per millisecond after the predelay.
    shape.earlyEnvelope.assign (100, 0.0f);

    for (size_t i = 0; i < 100; ++i)
        shape.earlyEnvelope[i] = (float) i / 99.0f;

    Graph g (shape);
    const auto& m = g.model();
    const double tailPeak = largest (m.tail);

    size_t checked = 0;

    for (size_t i = 0; i < m.times.size(); ++i)
    {
        // k is the time after the default 30 ms predelay, in milliseconds, which is also the
        // envelope's sample index.
        const double k = ((double) m.times[i] - 0.03) * 1000.0;

        // The test expects no early curve before the predelay or from 98 ms onward.
        if (k < 0.0 || k >= 98.0)
        {
            EXPECT_EQ (m.early[i], 0.0f) << "outside the envelope, " << m.times[i];
            continue;
        }

        // The early curve is the envelope scaled by 10^(-59 / 10) = 10^-5.9 of the tail's peak.
        EXPECT_NEAR (m.early[i], std::pow (10.0, -5.9) * tailPeak * k / 99.0, 1.0e-6 * tailPeak * 1.0e-5) << m.times[i];
        ++checked;
    }

    EXPECT_GT (checked, 20u);
    EXPECT_FLOAT_EQ (m.peak, (float) tailPeak) << "a faint early curve leaves the peak to the tail";

    juce::Path p;
    g.graph.earlyPath (p, m);
    ASSERT_FALSE (p.isEmpty());
    // sqrt(10^-5.9) is 10^-2.95, which is 59 dB down. levelToUnit therefore gives 1 - 59 / 60 =
    // 1/60, and the curve stands about 116 / 60, or 1.9 px, tall.
    EXPECT_NEAR (p.getBounds().getHeight(), plot.getHeight() / 60.0f, 0.15f) << "-59 dB sits about 1 dB above the floor";

    shape.earlyDb = 6.0f;
    Graph loud (shape);
    const auto& ml = loud.model();
    // At +6 dB the early curve's peak is above the tail's peak and becomes the model's peak.
    EXPECT_GT (ml.peak, largest (ml.tail)) << "a loud early curve raises the peak";
    loud.graph.earlyPath (p, ml);
    EXPECT_FALSE (p.isEmpty());
    EXPECT_FLOAT_EQ (p.getBounds().getBottom(), plot.getBottom()) << "the area closes down to the plot's floor";

    // The test expects -60 dB and below to draw nothing.
    for (const auto& quiet : { -60.0f, -100.0f })
    {
        shape.earlyDb = quiet;
        Graph none (shape);
        EXPECT_EQ (largest (none.model().early), 0.0f) << quiet << " dB draws no early curve";
    }

    shape.earlyDb = 0.0f;
    // A frozen tail has no early curve, even at 0 dB.
    shape.frozen = true;
    Graph frozen (shape);
    EXPECT_EQ (largest (frozen.model().early), 0.0f) << "a frozen tail has no early curve";
}

TEST (ShapeGraphModel, IsCachedUntilTheAreaShapeOrBandNeedChanges)
{
    TailShape shape;
    shape.decayCurve.assign (31, 2.0f);
    Graph g (shape);

    // The models are compared by address: the same rectangle must hand back the same model object.
    const auto* first = &g.model();
    EXPECT_EQ (&g.model(), first) << "the same rectangle reuses the model";
    EXPECT_FALSE (first->hasBands);

    // The map view needs per-band envelopes: 31 rows, one per decay-curve point, each as long as
    // the time list.
    g.graph.setView (ShapeGraph::map);
    const auto& withBands = g.model();
    ASSERT_TRUE (withBands.hasBands);
    ASSERT_EQ (withBands.bands.size(), 31u);
    EXPECT_EQ (withBands.bands[5].size(), withBands.times.size());

    g.graph.setView (ShapeGraph::lines);
    // Back in the lines view, the banded model is still current and is reused.
    EXPECT_EQ (&g.model(), &withBands) << "a model with bands still serves the lines view";
    // A narrower rectangle produces a new model whose area is the new rectangle.
    EXPECT_NE (g.model ({ 1.0f, 42.0f, 300.0f, 116.0f }).area.getWidth(), 582.0f) << "another rectangle rebuilds";
}

TEST (ShapeGraphModel, DamagedShapesStayDrawable)
{
    TailShape shape;
    // NaN decay, negative build-up, infinite predelay and NaN band decays, all at once.
    shape.decay = std::numeric_limits<float>::quiet_NaN();
    shape.buildUpSeconds = -1.0f;
    shape.predelayMs = std::numeric_limits<float>::infinity();
    shape.decayCurve.assign (31, std::numeric_limits<float>::quiet_NaN());
    Graph g (shape, ShapeGraph::map);
    const auto& m = g.model();

    EXPECT_TRUE (std::isfinite (m.span));
    // The model still gets a finite span of at least 2 s, and 2 × 582 + 1 = 1165 points for the
    // 582 px plot.
    EXPECT_GE (m.span, 2.0f);
    EXPECT_EQ (m.times.size(), 1165u);

    juce::Image image (juce::Image::ARGB, 676, 164, true);
    juce::Graphics gr (image);
    // Painting the whole graph must complete.
    g.graph.paintEntireComponent (gr, false);
}

//==============================================================================
TEST (TailShape, ComparesEveryFieldExactly)
{
    // Every field starts from a set value, so each change below is a real difference.
    const TailShape base = [] { TailShape s; s.decayCurve.assign (31, 1.5f); s.earlyEnvelope = { 0.1f, 1.0f }; s.earlyDb = -3.0f; return s; }();
    EXPECT_EQ (base, base);

    // Each change alters one field, including the lengths of the two vectors, and must make the
    // shapes unequal.
    const std::function<void (TailShape&)> changes[] = {
        [] (TailShape& s) { s.decay += 0.001f; },
        [] (TailShape& s) { s.highsDecay = 1.0f; },
        [] (TailShape& s) { s.lowsDecay = 1.0f; },
        [] (TailShape& s) { s.predelayMs = 31.0f; },
        [] (TailShape& s) { s.buildUpSeconds = 0.025f; },
        [] (TailShape& s) { s.attackSeconds = 0.2f; },
        [] (TailShape& s) { s.lowCrossoverHz = 251.0f; },
        [] (TailShape& s) { s.highCrossoverHz = 2999.0f; },
        [] (TailShape& s) { s.earlyDb = -3.5f; },
        [] (TailShape& s) { s.earlyEnvelope[1] = 0.9f; },
        [] (TailShape& s) { s.earlyEnvelope.push_back (0.0f); },
        [] (TailShape& s) { s.displayDensity = 0.5f; },
        [] (TailShape& s) { s.density = 0.2f; },
        [] (TailShape& s) { s.decayCurve.back() = 1.6f; },
        [] (TailShape& s) { s.decayCurve.pop_back(); },
        [] (TailShape& s) { s.frozen = true; },
        [] (TailShape& s) { s.decay = std::numeric_limits<float>::quiet_NaN(); },
    };

    for (size_t i = 0; i < std::size (changes); ++i)
    {
        auto changed = base;
        changes[i] (changed);
        EXPECT_NE (changed, base) << "change " << i;
    }

    // With a NaN density, a shape does not equal even itself.
    auto nan = base;
    nan.density = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE (nan, nan) << "a NaN never equals itself";
}

TEST (TailShape, IsBuiltFromTheProcessorsSettings)
{
    QuarnaAudioProcessor processor;
    // cattack is given in milliseconds, so 200 becomes 0.2 s of attack.
    quarna::test::setParameter (processor, "decay", 4.0f);
    quarna::test::setParameter (processor, "highxover", 4000.0f);
    quarna::test::setParameter (processor, "lowxover", 300.0f);
    quarna::test::setParameter (processor, "cattack", 200.0f);

    const auto settings = prepareSettingsBlock (processor.makeReverbSettings());
    EarlyEnvelopeCache cache;
    const auto shape = makeTailShape (settings, cache);

    EXPECT_FLOAT_EQ (shape.decay, 4.0f);
    EXPECT_NEAR (shape.attackSeconds, 0.2f, 1.0e-4f);
    // The build-up stays at 0.025 s, while the attack is kept separately in attackSeconds.
    EXPECT_FLOAT_EQ (shape.buildUpSeconds, 0.025f) << "the build-up without the attack";
    EXPECT_FLOAT_EQ (shape.highCrossoverHz, 4000.0f);
    EXPECT_FLOAT_EQ (shape.lowCrossoverHz, 300.0f);
    EXPECT_FLOAT_EQ (shape.predelayMs, settings.predelayMs);
    EXPECT_FLOAT_EQ (shape.density, settings.density);
    EXPECT_FALSE (shape.frozen);

    ASSERT_EQ (shape.decayCurve.size(), 31u);
    // The points run logarithmically from 20 Hz to 20 kHz as 20 × 1000^(i / 30), so point 10 is 20
    // × 10 = 200 Hz.
    EXPECT_FLOAT_EQ (TailShape::decayCurveFrequency (0), 20.0f);
    EXPECT_NEAR (TailShape::decayCurveFrequency (30), 20000.0f, 0.01f);
    EXPECT_NEAR (TailShape::decayCurveFrequency (10), 200.0f, 0.001f);
    EXPECT_GT (shape.decayCurve[5], shape.decayCurve[28]) << "the highs die first with the default damping";
    EXPECT_GT (shape.lowsDecay, shape.highsDecay);

    // The default settings give audible early reflections and an envelope whose largest sample is
    // about 1.
    EXPECT_GT (shape.earlyDb, -60.0f);
    ASSERT_FALSE (shape.earlyEnvelope.empty());
    EXPECT_NEAR (largest (shape.earlyEnvelope), 1.0f, 0.02f) << "normalised to its peak";

    quarna::test::setParameter (processor, "freeze", 1.0f);
    quarna::test::setParameter (processor, "cearlydb", -24.0f);
    // The same cache is reused. Freezing sets every band to the 4 s decay.
    const auto frozen = makeTailShape (prepareSettingsBlock (processor.makeReverbSettings()), cache);
    EXPECT_TRUE (frozen.frozen);
    EXPECT_EQ (frozen.decayCurve, std::vector<float> (31, 4.0f));
    EXPECT_FLOAT_EQ (frozen.highsDecay, 4.0f);
    EXPECT_FLOAT_EQ (frozen.lowsDecay, 4.0f);
    // When frozen, the early level is -100 dB and the envelope is empty, even with cearlydb at
    // -24.
    EXPECT_EQ (frozen.earlyDb, -100.0f);
    EXPECT_TRUE (frozen.earlyEnvelope.empty()) << "no envelope for silent early reflections";
}

TEST (TailShape, EarlyEnvelopeIsComputedAgainOnlyForItsThreeSettings)
{
    auto s = makeDefaultReverbSettings();
    EarlyEnvelopeCache cache;
    const auto first = cache.update (s);
    ASSERT_FALSE (first.empty());

    s.decay = 20.0f;
    s.predelayMs = 300.0f;
    // Changes to decay and predelay leave the cached list as it is.
    EXPECT_EQ (cache.update (s), first) << "other settings leave the envelope";

    // The unary plus turns each captureless lambda into a function pointer, so every element of
    // the list has the same type.
    for (const auto change : { +[] (ReverbSettings& r) { r.size = 0.1f; },
                               +[] (ReverbSettings& r) { r.softStart = 0.8f; },
                               +[] (ReverbSettings& r) { r.distance = 0.0f; } })
    {
        auto changed = makeDefaultReverbSettings();
        change (changed);
        EarlyEnvelopeCache fresh;
        // A fresh cache shows what each changed setting produces, and the reused cache must then
        // match it.
        EXPECT_NE (fresh.update (changed), first);
        EXPECT_EQ (cache.update (changed), fresh.get());
    }

    s.size = std::numeric_limits<float>::quiet_NaN();
    const auto& damaged = cache.update (s);
    // A NaN size must still give a bounded list of finite values.
    EXPECT_LE (damaged.size(), 2000u) << "a damaged size never sizes the list";

    for (const float v : damaged)
        EXPECT_TRUE (std::isfinite (v));
}
