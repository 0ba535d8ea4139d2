// The stereo scope: sub-bands, dot directions and readouts for the basic stereo images, the
// tick's limits, the band labels, and the dot layer.

#include "GraphTesting.h"

#include "framework/ui/LookAndFeel.h"
#include "visualisers/StereoScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using quarna::test::mouseAt;
constexpr float pi = juce::MathConstants<float>::pi;

class StereoScopeTest : public ::testing::Test
{
protected:
    StereoScopeTest() { scope->setSize (256, 142); } // the editor's bounds

    WetStereoRing& ring() { return rendering.processor->wetStereoRing; }

    /** Pushes n pairs of noise: left = l x noise, right = r x noise (mid and side as the ring
        holds them: half the sum and half the difference).
    */
    void pushNoise (int n, float left, float right, float peak = 0.5f)
    {
        std::vector<float> mid ((size_t) n), side ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            const float x = peak * (2.0f * random.nextFloat() - 1.0f);
            mid[(size_t) i] = 0.5f * (left * x + right * x);
            side[(size_t) i] = 0.5f * (left * x - right * x);
        }

        ring().push (mid.data(), side.data(), n);
    }

    /** Ticks of 33 ms of one stereo image. */
    void feed (int ticks, float left, float right)
    {
        for (int t = 0; t < ticks; ++t)
        {
            pushNoise (1584, left, right);
            scope->timerCallback();
        }
    }

    std::vector<juce::Point<int>> litDots()
    {
        std::vector<juce::Point<int>> lit;
        const auto& image = scope->traceImage;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    lit.push_back ({ x, y });

        return lit;
    }

    juce::Point<float> labelCentre (int band) const { return scope->labelBounds[(size_t) band].getCentre(); }

    quarna::test::RenderingProcessor rendering;
    std::unique_ptr<StereoScope> scope = std::make_unique<StereoScope> (*rendering.processor);
    juce::Random random { 1234 };

    // Geometry of 256 x 142: plot 236 x 113, centre (128, 110), radius 98.
    const float cx = 128.0f, cy = 110.0f;
};
} // namespace

TEST_F (StereoScopeTest, SubBandsAndTheirDisplayBands)
{
    const float edges[] = { 30.0f, 56.21f, 105.32f, 197.34f, 369.76f, 692.82f, 1298.14f, 2432.32f, 4557.43f, 8539.26f, 16000.0f };
    const float centres[] = { 41.06f, 76.94f, 144.17f, 270.13f, 506.14f, 948.35f, 1776.93f, 3329.43f, 6238.36f, 11688.8f };

    for (int k = 0; k <= 10; ++k)
        EXPECT_NEAR (StereoScope::subBandEdge (k), edges[k], 0.01f) << k;

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (StereoScope::subBandCentre (i), centres[i], 0.01f) << i;

    scope->timerCallback(); // reads the crossovers, 500 and 3000 Hz by default
    const int defaults[] = { 0, 0, 0, 0, 1, 1, 1, 2, 2, 2 };

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (scope->bandOfSubBand (i), defaults[i]) << i;

    // Crossovers the wrong way round leave no MIDS.
    rendering.set ("lowxover", 1500.0f);
    rendering.set ("highxover", 1000.0f);
    scope->timerCallback();

    for (int i = 0; i < 10; ++i)
        EXPECT_NE (scope->bandOfSubBand (i), 1) << i;

    EXPECT_EQ (scope->widthReadout (1).text, "-");
}

TEST_F (StereoScopeTest, MonoSitsOnTheCentreLineAtZeroPercent)
{
    feed (12, 1.0f, 1.0f);
    ASSERT_FALSE (scope->pendingPoints.empty());

    for (const auto& p : scope->pendingPoints)
        ASSERT_EQ (p.angle, 0.0f);

    for (int b = 0; b < 3; ++b)
        EXPECT_EQ (scope->widthReadout (b).text, "0 %") << b;

    quarna::test::paintToImage (*scope);
    const auto lit = litDots();
    ASSERT_FALSE (lit.empty());

    for (const auto& p : lit)
        ASSERT_EQ (p.x, (int) cx) << p.toString();
}

TEST_F (StereoScopeTest, OneChannelSitsOnItsDashedLineAtHundredPercent)
{
    const struct { float left, right, angle; } channels[] = { { 1.0f, 0.0f, -pi / 4.0f }, { 0.0f, 1.0f, pi / 4.0f } };

    for (const auto& channel : channels)
    {
        scope = std::make_unique<StereoScope> (*rendering.processor);
        scope->setSize (256, 142);
        feed (12, channel.left, channel.right);
        ASSERT_FALSE (scope->pendingPoints.empty());

        // The noise has both polarities: a channel stays on its own side either way.
        for (const auto& p : scope->pendingPoints)
            ASSERT_NEAR (p.angle, channel.angle, 1e-5f);

        for (int b = 0; b < 3; ++b)
        {
            EXPECT_EQ (scope->widthReadout (b).text, "100 %") << b;
            EXPECT_FALSE (scope->widthReadout (b).outOfPhase) << b;
        }

        quarna::test::paintToImage (*scope);

        for (const auto& p : litDots())
            ASSERT_NEAR ((float) p.x - cx, std::tan (channel.angle) * (cy - (float) p.y), 1.5f) << p.toString();

        EXPECT_TRUE (scope->tooltipAt (labelCentre (1)).isEmpty());
    }
}

TEST_F (StereoScopeTest, AntiPhaseSitsOnTheBaseInAmberWithATooltip)
{
    feed (12, 1.0f, -1.0f);
    ASSERT_FALSE (scope->pendingPoints.empty());

    for (const auto& p : scope->pendingPoints)
        ASSERT_NEAR (std::abs (p.angle), pi / 2.0f, 1e-6f);

    const auto image = quarna::test::paintToImage (*scope);

    for (const auto& p : litDots())
        ASSERT_NEAR ((float) p.y, cy, 1.0f) << p.toString();

    for (int b = 0; b < 3; ++b)
    {
        EXPECT_EQ (scope->widthReadout (b).text, "100 %");
        EXPECT_TRUE (scope->bandOutOfPhase[(size_t) b]);
        EXPECT_EQ (scope->tooltipAt (labelCentre (b)),
                   "Amber: left and right are partly opposite in phase, so this band may thin out in mono");
    }

    // The value text is amber: the right end of the MIDS cell holds amber pixels.
    const auto cell = scope->labelBounds[1].toNearestInt();
    int amber = 0;

    for (int y = cell.getY(); y < cell.getBottom(); ++y)
        for (int x = cell.getCentreX(); x < cell.getRight(); ++x)
            amber += quarna::test::near (image.getPixelAt (x, y), studio::Palette::amber, 30) ? 1 : 0;

    EXPECT_GT (amber, 3);
    EXPECT_TRUE (scope->tooltipAt ({ 5.0f, 5.0f }).isEmpty()) << "no tooltip off the labels";
}

TEST_F (StereoScopeTest, ReadoutRoundsAndMarksOnlyAboveHundred)
{
    scope->timerCallback();
    const struct { double mid, side; const char* text; bool amber; } cases[] = {
        { 1.0, 1.0, "100 %", false }, { 1.0, 1.0201, "100 %", true }, { 1.0, 0.25, "50 %", false },
        { 4e-7, 4e-7, "-", false }, { 0.0, 1.0, "100 %", true }, { 1.0, 0.0, "0 %", false },
    };

    for (const auto& c : cases)
    {
        scope->slowMidEnergy.fill (0.0);
        scope->slowSideEnergy.fill (0.0);
        scope->slowMidEnergy[5] = c.mid; // a MIDS sub-band
        scope->slowSideEnergy[5] = c.side;

        const auto readout = scope->widthReadout (1);
        EXPECT_EQ (readout.text, c.text) << c.mid << " " << c.side;
        EXPECT_EQ (readout.outOfPhase, c.amber) << c.mid << " " << c.side;
    }
}

TEST_F (StereoScopeTest, OnlyTheNewest16384SamplesOfATickAreAnalysed)
{
    // 3616 loud samples, then 16384 of silence: only the silence is looked at.
    pushNoise (3616, 1.0f, 1.0f);
    pushNoise (16384, 1.0f, 1.0f, 0.0f);
    scope->timerCallback();

    EXPECT_EQ (scope->midScratch.size(), 16384u);
    EXPECT_TRUE (scope->pendingPoints.empty());

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (scope->slowMidEnergy[(size_t) i], 0.0);

    // Fewer new samples are all analysed.
    pushNoise (1000, 1.0f, 1.0f);
    scope->timerCallback();
    EXPECT_EQ (scope->midScratch.size(), 1000u);
    EXPECT_FALSE (scope->pendingPoints.empty());
}

TEST_F (StereoScopeTest, CounterThatGoesBackIsARestart)
{
    feed (3, 1.0f, 0.0f);
    scope->pendingPoints.clear();

    // The ring starts again (cleared by a new prepare) and 1000 pairs arrive.
    ring().writeIndex = 0;
    ring().sampleCount = 0;
    pushNoise (1000, 1.0f, 0.0f);
    scope->timerCallback();

    EXPECT_EQ (scope->midScratch.size(), 1000u) << "the pairs since the restart, not a wrapped difference";
    EXPECT_EQ (scope->lastSampleCount, 1000);
    ASSERT_FALSE (scope->pendingPoints.empty());

    for (const auto& p : scope->pendingPoints)
        ASSERT_NEAR (p.angle, -pi / 4.0f, 1e-5f);
}

TEST_F (StereoScopeTest, RingWithoutAUsableRateReadsAsSilence)
{
    for (const double rate : { 0.0, -1.0, 1.0e-300, 1.0e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        ring().sampleRate.store (rate);
        pushNoise (1600, 1.0f, 0.0f);
        scope->timerCallback();

        EXPECT_TRUE (scope->pendingPoints.empty()) << rate;

        for (int i = 0; i < 10; ++i)
        {
            EXPECT_TRUE (std::isfinite (scope->fastMidEnergy[(size_t) i])) << rate;
            EXPECT_TRUE (std::isfinite (scope->midSplitState[0][0])) << rate;
        }
    }

    // Back at a usable rate the scope picks up what arrives from then on.
    ring().sampleRate.store (44100.0);
    pushNoise (1600, 1.0f, 0.0f);
    scope->timerCallback();
    EXPECT_FALSE (scope->pendingPoints.empty());
    EXPECT_EQ (scope->lastSampleRate, 44100.0);
}

TEST_F (StereoScopeTest, ClickingALabelHidesItsBand)
{
    feed (6, 1.0f, 1.0f);
    quarna::test::paintToImage (*scope);

    const auto lows = labelCentre (0);
    EXPECT_TRUE (scope->hitTest ((int) lows.x, (int) lows.y));
    EXPECT_FALSE (scope->hitTest ((int) cx, 60)) << "clicks elsewhere go to what lies behind";

    // A press that moved does not toggle; nor does a release off the labels.
    scope->mouseUp (mouseAt (*scope, lows, lows - juce::Point<float> (30.0f, 0.0f), 1, true));
    scope->mouseUp (mouseAt (*scope, { cx, 60.0f }));
    EXPECT_TRUE (scope->bandEnabled[0]);

    scope->mouseUp (mouseAt (*scope, lows));
    EXPECT_FALSE (scope->bandEnabled[0]);

    // LOWS dots are no longer drawn, the readout stays. With the crossovers at 2000 and 1000 Hz
    // sub-bands 0 to 6 are LOWS and the rest HIGHS: only amber dots are left.
    rendering.set ("lowxover", 2000.0f);
    rendering.set ("highxover", 1000.0f);
    scope->traceImage = {};
    feed (2, 1.0f, 1.0f);
    quarna::test::paintToImage (*scope);
    const auto lit = litDots();
    ASSERT_FALSE (lit.empty());

    for (const auto& p : lit)
        ASSERT_TRUE (quarna::test::near (scope->traceImage.getPixelAt (p.x, p.y).withAlpha (1.0f), studio::Palette::amber, 12))
            << scope->traceImage.getPixelAt (p.x, p.y).toDisplayString (true);

    EXPECT_EQ (scope->widthReadout (0).text, "0 %");

    scope->mouseUp (mouseAt (*scope, lows));
    EXPECT_TRUE (scope->bandEnabled[0]);
}

TEST_F (StereoScopeTest, DotsFadeLikePhosphorAndAResizeClearsThem)
{
    feed (4, 1.0f, 0.0f);
    quarna::test::paintToImage (*scope);
    ASSERT_FALSE (litDots().empty());

    // One tick fades by 30 %, a paint without a tick does not fade.
    const auto before = litDots().front();
    const int alpha = scope->traceImage.getPixelAt (before.x, before.y).getAlpha();
    scope->timerCallback();
    quarna::test::paintToImage (*scope);
    const int faded = scope->traceImage.getPixelAt (before.x, before.y).getAlpha();
    EXPECT_NEAR (faded, alpha * 179 / 256, 1);
    quarna::test::paintToImage (*scope);
    EXPECT_EQ (scope->traceImage.getPixelAt (before.x, before.y).getAlpha(), faded);

    // 20 ticks without a paint wipe the layer.
    for (int t = 0; t < 20; ++t)
        scope->timerCallback();

    quarna::test::paintToImage (*scope);
    EXPECT_TRUE (litDots().empty());

    // The layer follows the device pixels; a new size or scale starts it empty.
    feed (2, 1.0f, 0.0f);
    quarna::test::paintToImage (*scope, 2.0f);
    EXPECT_EQ (scope->traceImage.getWidth(), 512);
    EXPECT_EQ (scope->traceImage.getHeight(), 282);
    EXPECT_FLOAT_EQ (scope->traceImageScale, 2.0f);
    EXPECT_FALSE (litDots().empty());

    scope->setSize (250, 142);
    quarna::test::paintToImage (*scope, 2.0f);
    EXPECT_TRUE (litDots().empty());
}

TEST_F (StereoScopeTest, ProcessorsWetSignalAtZeroWidthIsMono)
{
    // A tone through the real processor with the width at 0: the wet ring's side is silent, so
    // every dot stands on the centre line and the readouts say 0 %.
    rendering.set ("width", 0.0f);
    rendering.render (0.4, quarna::test::sine (700.0, 0.5f, 1.0f, 0.3f));
    scope->pendingPoints.clear();
    scope->lastSampleCount = ring().sampleCount.load() - 1600;

    for (int t = 0; t < 6; ++t)
    {
        rendering.render (0.033, quarna::test::sine (700.0, 0.5f, 1.0f, 0.3f));
        scope->timerCallback();
    }

    ASSERT_FALSE (scope->pendingPoints.empty());

    for (const auto& p : scope->pendingPoints)
        ASSERT_NEAR (p.angle, 0.0f, 1e-3f);

    EXPECT_EQ (scope->widthReadout (1).text, "0 %");

    // At full width the tail spreads: dots leave the centre line.
    rendering.set ("width", 1.0f);
    rendering.render (0.3, quarna::test::sine (700.0, 0.5f, 1.0f, 0.3f));
    scope->pendingPoints.clear();
    scope->lastSampleCount = ring().sampleCount.load() - 1600;
    scope->timerCallback();

    float widest = 0.0f;

    for (const auto& p : scope->pendingPoints)
        widest = juce::jmax (widest, std::abs (p.angle));

    EXPECT_GT (widest, 0.1f);
}

TEST_F (StereoScopeTest, SubBandEnergiesFollowTheCrossoverChain)
{
    // The split, written out one section at a time as the scope defines it, against the scope's
    // energies after one tick of noise in both planes.
    std::vector<float> mid (1600), side (1600);

    for (size_t n = 0; n < mid.size(); ++n)
    {
        mid[n] = 0.5f * (2.0f * random.nextFloat() - 1.0f);
        side[n] = 0.2f * (2.0f * random.nextFloat() - 1.0f);
    }

    ring().push (mid.data(), side.data(), (int) mid.size());
    scope->timerCallback();

    const float k = 1.4142135f;
    float g[9], a[9];

    for (int j = 0; j < 9; ++j)
    {
        g[j] = (float) std::tan (juce::MathConstants<double>::pi * juce::jmin (0.45 * 48000.0, (double) StereoScope::subBandEdge (j + 1)) / 48000.0);
        a[j] = 1.0f / (g[j] * (g[j] + k) + 1.0f);
    }

    auto section = [&] (float u, float& s1, float& s2, int j, bool highPass)
    {
        const float bp = (g[j] * (u - s2) + s1) * a[j];
        const float lp = s2 + g[j] * bp;
        s1 = 2.0f * bp - s1;
        s2 = 2.0f * lp - s2;
        return highPass ? u - k * bp - lp : lp;
    };

    for (const auto* plane : { &mid, &side })
    {
        float state[9][8] = {};
        double energy[10] = {};

        for (const float sample : *plane)
        {
            float x = sample;

            for (int j = 0; j < 9; ++j)
            {
                const float low = section (section (x, state[j][0], state[j][1], j, false), state[j][2], state[j][3], j, false);
                x = section (section (x, state[j][4], state[j][5], j, true), state[j][6], state[j][7], j, true);
                energy[j] += (double) (low * low);
            }

            energy[9] += (double) (x * x);
        }

        const auto& measured = plane == &mid ? scope->slowMidEnergy : scope->slowSideEnergy;

        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (measured[(size_t) i], energy[i] / 1600.0) << (plane == &mid ? "mid " : "side ") << i;
    }
}
