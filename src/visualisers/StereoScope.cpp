/*
 * Draws the wet signal's stereo image as dots on a half-disc, with a row of per-band width
 * readouts below. Each 33 ms tick reads only the samples the processor's ring gained since the
 * last tick, splits mid and side into ten sub-bands with a cascade of crossovers, feeds their
 * energies into fast and slow running sums and queues dots for a thinned set of samples. Each
 * paint fades an off-screen image by the ticks counted since the last paint, blends the queued
 * dots into it and empties the queue. The band row records the label boxes and phase flags that
 * clicks, hit tests and tooltips read between paints.
 */
#include "StereoScope.h"

#include "engine/Float4.h"
#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/PaintHelpers.h"
#include "framework/ui/ScalableEditor.h"
#include "processor/PluginProcessor.h"
#include "visualisers/GraphHelpers.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    // The damping k of every section; step also uses it for the high-pass term.
    constexpr float butterworthDamping = 1.4142135f;

    const juce::Colour ruleColour (0xff2a2e34u);
    const juce::Colour ringColour (0xe62a2e34u);
    const juce::Colour dashColour (0xb22a2e34u);
    const juce::Colour labelColour (0xb27d848eu);

    const char* const bandLabels[StereoScope::bandCount] = { "LOWS", "MIDS", "HIGHS" };

    // Band 0 gets the LOWS colour and 1 the MIDS colour; any other index gets the HIGHS colour, in
    // the order of bandLabels.
    juce::Colour bandColour (int band)
    {
        return band == 0 ? studio::Palette::green : band == 1 ? studio::Palette::cyan : studio::Palette::amber;
    }

    /** The nine crossovers of the mid and the side signal, run four sections at a time.

        Every split point is a fourth-order Linkwitz-Riley crossover: two low-pass sections A, B
        for the sub-band below it and two high-pass sections C, D for what goes on to the next
        split point, each a two-pole state-variable section in trapezoidal form (damping k =
        sqrt 2). The first vector of a split point holds sections (mid A, mid C, side A, side C),
        the second (mid B, mid D, side B, side D); every lane does the scalar arithmetic of its
        section in the same order, so the result is the same as one section at a time.
    */
    struct SplitLanes
    {
        // States are indexed [vector][split point]: vector 0 runs sections A and C, vector 1
        // sections B and D. g and a hold each split point's coefficients broadcast to all four
        // lanes, since the four sections of a split point share its frequency.
        Float4 s1[2][StereoScope::splitCount], s2[2][StereoScope::splitCount];
        Float4 g[StereoScope::splitCount], a[StereoScope::splitCount];

        using State = std::array<std::array<float, 8>, StereoScope::splitCount>;

        // Per section of a split point, its two states in mid or side: A 0..1, B 2..3, C 4..5, D 6..7.
        void load (const State& mid, const State& side, const std::array<float, StereoScope::splitCount>& coefficients) noexcept
        {
            for (int j = 0; j < StereoScope::splitCount; ++j)
            {
                const auto& m = mid[(size_t) j];
                const auto& sd = side[(size_t) j];
                // s1[0]/s2[0] get lanes (mid A, mid C, side A, side C) and s1[1]/s2[1] get (mid B,
                // mid D, side B, side D); store undoes exactly this shuffle.
                s1[0][j] = Float4::set (m[0], m[4], sd[0], sd[4]);
                s2[0][j] = Float4::set (m[1], m[5], sd[1], sd[5]);
                s1[1][j] = Float4::set (m[2], m[6], sd[2], sd[6]);
                s2[1][j] = Float4::set (m[3], m[7], sd[3], sd[7]);

                const float gj = coefficients[(size_t) j];
                g[j] = Float4::set1 (gj);
                // a = 1 / (1 + g (g + k)) is the section's shared denominator, computed once per
                // batch rather than per sample; e.g. g = 0.00368 (about 56 Hz at 48 kHz) gives a
                // of about 0.9948.
                a[j] = Float4::set1 (1.0f / (gj * (gj + butterworthDamping) + 1.0f));
            }
        }

        // Transposes the lanes back into the per-section layout described at load, so the filter
        // state carries over unchanged into the next tick's load.
        void store (State& mid, State& side) const noexcept
        {
            for (int j = 0; j < StereoScope::splitCount; ++j)
            {
                float v[4][4];
                s1[0][j].store (v[0]);
                s2[0][j].store (v[1]);
                s1[1][j].store (v[2]);
                s2[1][j].store (v[3]);

                auto& m = mid[(size_t) j];
                auto& sd = side[(size_t) j];
                // v[0]/v[1] are s1/s2 of the first vector and v[2]/v[3] those of the second;
                // column 0 is mid A or B, 1 mid C or D, 2 side A or B, 3 side C or D.
                m = { v[0][0], v[1][0], v[2][0], v[3][0], v[0][1], v[1][1], v[2][1], v[3][1] };
                sd = { v[0][2], v[1][2], v[2][2], v[3][2], v[0][3], v[1][3], v[2][3], v[3][3] };
            }
        }

        /** One section step of all four lanes; lanes 0 and 2 give their low-pass output, lanes
            1 and 3 their high-pass output.
        */
        static inline Float4 step (Float4 u, Float4& s1, Float4& s2, Float4 g, Float4 a) noexcept
        {
            const Float4 two = Float4::set1 (2.0f);
            // Trapezoidal state-variable update: band-pass from the input and both states,
            // low-pass from the band-pass, then each state advances to twice its output minus its
            // old value.
            const Float4 bp = (g * (u - s2) + s1) * a;
            const Float4 lp = s2 + g * bp;
            s1 = two * bp - s1;
            s2 = two * lp - s2;
            // Low-pass plus k times band-pass plus high-pass equals the input.
            const Float4 hp = u - Float4::set1 (butterworthDamping) * bp - lp;
           #if QUARNA_FLOAT4_SSE
            // All bits set in lanes 0 and 2 select lp there and hp in lanes 1 and 3 without
            // branching; the fallback builds the same mix lane by lane.
            const __m128 lowLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, 0, -1, 0));
            return { _mm_or_ps (_mm_and_ps (lowLanes, lp.v), _mm_andnot_ps (lowLanes, hp.v)) };
           #else
            return { { lp.v[0], hp.v[1], lp.v[2], hp.v[3] } };
           #endif
        }

        /** Splits one mid and one side sample into their ten sub-band values. */
        inline void process (float midSample, float sideSample, float* M, float* S) noexcept
        {
            // Each signal fills two lanes because its low-pass and high-pass sections run side by
            // side on the same input.
            Float4 x = Float4::set (midSample, midSample, sideSample, sideSample);

            for (int j = 0; j < StereoScope::splitCount; ++j)
            {
                // The second stage takes the first stage's outputs lane for lane: low-pass through
                // B gives the fourth-order low, high-pass through D the fourth-order high.
                const Float4 first = step (x, s1[0][j], s2[0][j], g[j], a[j]);
                const Float4 second = step (first, s1[1][j], s2[1][j], g[j], a[j]);

                // (mid low, mid high, side low, side high): the lows are the sub-band, the
                // highs go on to the next split point.
               #if QUARNA_FLOAT4_SSE
                M[j] = _mm_cvtss_f32 (second.v);
                // movehl brings lane 2 into lane 0 for the side low; the shuffle makes (1, 1, 3,
                // 3), so each high feeds both sections of the next split point.
                S[j] = _mm_cvtss_f32 (_mm_movehl_ps (second.v, second.v));
                x = { _mm_shuffle_ps (second.v, second.v, _MM_SHUFFLE (3, 3, 1, 1)) };
               #else
                M[j] = second.v[0];
                S[j] = second.v[2];
                x = Float4::set (second.v[1], second.v[1], second.v[3], second.v[3]);
               #endif
            }

            // What remains above the last split point becomes the tenth sub-band.
            float last[4];
            x.store (last);
            M[StereoScope::splitCount] = last[0];
            S[StereoScope::splitCount] = last[2];
        }
    };

    /** 0 straight up for mono, -pi/4 for the left channel alone, +pi/4 for the right, +-pi/2 for
        anti-phase; always in the upper half. The side's sign follows the mid's, so a signal in
        one channel stays on its side whatever its polarity.
    */
    inline float stereoAngle (float mid, float side) noexcept
    {
        // x is |mid|, so the angle stays within plus or minus pi/2; e.g. mid 0.5 and side 0.5 give
        // atan2(-0.5, 0.5) = -pi/4, and flipping both signs gives the same atan2(-0.5, 0.5).
        return std::atan2 (mid >= 0.0f ? -side : side, std::abs (mid));
    }
}

//==============================================================================
StereoScope::StereoScope (QuarnaAudioProcessor& owner)
    : processor (owner)
{
    // The baseline is the ring's count at construction, so the first tick analyses only what the
    // counter gained after it.
    const auto& ring = processor.wetStereoRing;
    const auto counter = ring.sampleCount.load();
    lastSampleCount = counterAtWriteIndex (counter, ring.writeIndex.load (std::memory_order_acquire), WetStereoRing::mask);

    // Reserved up front so the resizes in analyseNewSamples, which never exceed maxSamplesPerTick,
    // do not allocate during ticks.
    midScratch.reserve (maxSamplesPerTick);
    sideScratch.reserve (maxSamplesPerTick);

    // At most 8000 dots wait after a tick, and a tick adds at most 10 for each of ~500 samples.
    pendingPoints.reserve (maxPendingPoints + 10 * 500);

    // About 30 ticks per second; the fade and running-sum rates are per tick, so they depend on
    // this period.
    startTimer (33);
}

StereoScope::~StereoScope()
{
    // Stops the timer before any member goes away, so no tick runs on a half-destroyed scope.
    stopTimer();
}

//==============================================================================
float StereoScope::subBandEdge (int k) noexcept
{
    // Logarithmic edges from 30 Hz at k = 0 to 30 × 533.33 = 16 kHz at k = 10, each about 1.874
    // times the last: 56.2, 105, 198, 370, 693 Hz and so on.
    return 30.0f * std::pow (533.3333f, (float) k / 10.0f);
}

float StereoScope::subBandCentre (int i) noexcept
{
    // The geometric mean of each sub-band's edges, built once on first call; e.g. sub-band 0
    // centres at sqrt(30 × 56.2), about 41 Hz. Out-of-range indices are clamped to the first or
    // last sub-band.
    static const auto centres = []
    {
        std::array<float, subBandCount> c {};

        for (int k = 0; k < subBandCount; ++k)
            c[(size_t) k] = std::sqrt (subBandEdge (k) * subBandEdge (k + 1));

        return c;
    }();

    return centres[(size_t) juce::jlimit (0, subBandCount - 1, i)];
}

int StereoScope::bandOfSubBand (int i) const noexcept
{
    // A sub-band belongs wholly to one band, chosen by its centre against the current crossovers;
    // e.g. with crossovers at 200 Hz and 2 kHz, centres 41, 77 and 144 Hz are LOWS, 270 to 1778 Hz
    // are MIDS, and 3.3 kHz and up are HIGHS.
    const float c = subBandCentre (i);
    return c < lowCrossoverHz ? 0 : (c < highCrossoverHz ? 1 : 2);
}

int StereoScope::bandLabelAt (juce::Point<float> point) const noexcept
{
    // Returns the first band whose label box from the last drawBandRow, grown by 4 px left and
    // right and 3 px above and below, contains the point; otherwise -1.
    for (int b = 0; b < bandCount; ++b)
    {
        const auto& label = labelBounds[(size_t) b];

        if (label.isEmpty())
            continue; // not painted yet

        const juce::Rectangle<float> area (label.getX() - 4.0f, label.getY() - 3.0f,
                                           juce::jmax (label.getWidth() + 8.0f, 0.0f),
                                           juce::jmax (label.getHeight() + 6.0f, 0.0f));
        if (area.contains (point))
            return b;
    }

    return -1;
}

bool StereoScope::hitTest (int x, int y)
{
    // Only the band labels take the mouse; returning false elsewhere lets clicks reach the
    // components beneath.
    return bandLabelAt ({ (float) x, (float) y }) >= 0;
}

void StereoScope::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (bandLabelAt (e.position) >= 0 ? juce::MouseCursor::PointingHandCursor
                                                  : juce::MouseCursor::NormalCursor);
}

void StereoScope::mouseUp (const juce::MouseEvent& e)
{
    const int b = bandLabelAt (e.position);

    // A release after a drag, or away from any label, changes nothing. Points of a disabled band
    // are still queued and then dropped at the next paint, so enabling the band again shows only
    // new dots.
    if (b < 0 || e.mouseWasDraggedSinceMouseDown())
        return;

    bandEnabled[(size_t) b] = ! bandEnabled[(size_t) b];
    repaint();
}

juce::String StereoScope::tooltipAt (juce::Point<float> point) const
{
    const int b = bandLabelAt (point);

    // bandOutOfPhase is set by drawBandRow, so the tooltip follows the readout as last painted.
    if (b >= 0 && bandOutOfPhase[(size_t) b])
        return "Amber: left and right are partly opposite in phase, so this band may thin out in mono";

    return {};
}

juce::String StereoScope::getTooltip()
{
    // An empty string shows no tooltip.
    return tooltipAt (getMouseXYRelative().toFloat());
}

StereoScope::WidthReadout StereoScope::widthReadout (int band) const
{
    // Sums the slow running energies of the sub-bands that currently fall in this band, then
    // reports side as a percentage of mid by RMS.
    double midSum = 0.0, sideSum = 0.0;

    for (int i = 0; i < subBandCount; ++i)
    {
        if (bandOfSubBand (i) != band)
            continue;

        midSum += slowMidEnergy[(size_t) i];
        sideSum += slowSideEnergy[(size_t) i];
    }

    // The negated test also catches NaN; near-silence shows a dash instead of a noisy ratio.
    if (! (midSum + sideSum > 1e-6))
        return { "-", false };

    // e.g. side 0.25 against mid 1.0 gives 100 × sqrt(0.25) = 50 %; side 1.44 against mid 1.0
    // gives 120, shown as 100 % and flagged because side outweighs mid. The 1e-12 floor keeps a
    // side-only band from dividing by zero.
    const double percent = std::nearbyint (100.0 * std::sqrt (sideSum / juce::jmax (midSum, 1e-12)));
    return { juce::String ((int) juce::jmin (percent, 100.0)) + " %", percent > 100.0 };
}

//==============================================================================
void StereoScope::updateSplitCoefficients (double sampleRate)
{
    // Recorded so analyseNewSamples recomputes the coefficients only when the ring reports a
    // different rate.
    lastSampleRate = sampleRate;

    for (int j = 0; j < splitCount; ++j)
    {
        // Split point j sits at the upper edge of sub-band j, with g = tan(pi f / fs). f is held
        // to 0.45 fs so the tangent stays finite near Nyquist; e.g. the top split point, about 8.5
        // kHz, is held to 7.2 kHz at fs = 16 kHz.
        const double f = (double) subBandEdge (j + 1);
        splitCoefficients[(size_t) j] = (float) std::tan (juce::MathConstants<double>::pi
                                                          * juce::jmin (0.45 * sampleRate, f) / sampleRate);
    }
}

void StereoScope::timerCallback()
{
    // Read every tick, so dots and readouts regroup their sub-bands as soon as a crossover moves.
    lowCrossoverHz = processor.rawValue (rawParam::lowxover);
    highCrossoverHz = processor.rawValue (rawParam::highxover);

    analyseNewSamples();

    // If no paint drained the queue, for instance while the scope is not showing, only the newest
    // maxPendingPoints dots are kept.
    if (pendingPoints.size() > (size_t) maxPendingPoints)
        pendingPoints.erase (pendingPoints.begin(), pendingPoints.end() - maxPendingPoints);

    if (isShowing())
        repaint();
}

void StereoScope::analyseNewSamples()
{
    const auto& ring = processor.wetStereoRing;
    const double fs = ring.sampleRate.load();
    const bool usableRate = isUsableSampleRate (fs);

    if (usableRate && fs != lastSampleRate)
        updateSplitCoefficients (fs);

    const auto counterRead = ring.sampleCount.load (std::memory_order_acquire);
    const std::int32_t w = ring.writeIndex.load (std::memory_order_acquire) & WetStereoRing::mask;
    const auto counter = counterAtWriteIndex (counterRead, w, WetStereoRing::mask);

    // A counter that went back belongs to rings that started again: what they hold since is new.
    std::int64_t newSamples = counter >= lastSampleCount ? counter - lastSampleCount : juce::jmax (counter, (std::int64_t) 0);
    // The baseline advances even when nothing is analysed, so skipped samples are never counted
    // twice.
    lastSampleCount = counter;

    // Without a usable rate the ring reads as silence: its samples are consumed unseen.
    const int count = usableRate ? (int) juce::jmin (newSamples, (std::int64_t) maxSamplesPerTick) : 0;

    // Counts ticks for the phosphor fade; drawDotLayer resets it on each paint.
    ++ticksSincePaint;

    // This tick's mean squares per sub-band. They stay zero when nothing is read, so the running
    // sums below only decay.
    std::array<double, subBandCount> midEnergy {}, sideEnergy {};

    if (count > 0)
    {
        midScratch.resize ((size_t) count);
        sideScratch.resize ((size_t) count);

        for (int n = 0; n < count; ++n)
        {
            // Reads the newest count samples, oldest first, ending just before the write index;
            // when more than maxSamplesPerTick arrived, the older ones are skipped.
            const int slot = (w + n - count) & WetStereoRing::mask;
            midScratch[(size_t) n] = ring.mid[slot].load();
            sideScratch[(size_t) n] = ring.side[slot].load();
        }

        std::array<float, subBandCount> expected {};

        // Fast energy settles at a steady tick's mean divided by 1 - 0.85 = 0.15, so multiplying
        // by 0.15 turns it back into a typical tick's mean square.
        for (int i = 0; i < subBandCount; ++i)
            expected[(size_t) i] = (float) ((fastMidEnergy[(size_t) i] + fastSideEnergy[(size_t) i]) * 0.15);

        // Filter state lives in the members between ticks; the lanes hold it only for this batch,
        // and store writes it back.
        SplitLanes lanes;
        lanes.load (midSplitState, sideSplitState, splitCoefficients);

        // Dots come from every step-th sample, fewer than 500 per tick: e.g. 1600 samples give
        // step 6 and 267 dotted samples, while 499 samples give step 1.
        const int step = juce::jmax (1, count / 250);
        float M[subBandCount], S[subBandCount];

        for (int n = 0; n < count; ++n)
        {
            const float m = midScratch[(size_t) n];
            const float s = sideScratch[(size_t) n];
            const float peak = juce::jmax (std::abs (m - s), std::abs (m + s));

            lanes.process (m, s, M, S);

            // Energies accumulate on every sample, not just the dotted ones, so the readouts do
            // not depend on the thinning.
            for (int i = 0; i < subBandCount; ++i)
            {
                midEnergy[(size_t) i] += (double) (M[i] * M[i]);
                sideEnergy[(size_t) i] += (double) (S[i] * S[i]);
            }

            if (n % step != 0)
                continue;

            // Maps the peak from -48..0 dB onto 0..1, the dot's fraction of the radius; e.g. a
            // peak of 0.25 is about -12 dB, giving level 0.75 on the -12 dB ring. The 0.001 floor
            // keeps log10 finite.
            const float level = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (juce::jmax (0.001f, peak)) + 48.0f) / 48.0f);

            for (int i = 0; i < subBandCount; ++i)
            {
                const float energy = M[i] * M[i] + S[i] * S[i];
                const float magnitude = std::sqrt (energy);

                // Sub-bands below 0.001 (-60 dB), and NaN, add no dot.
                if (! (magnitude >= 0.001f))
                    continue;

                const float e = expected[(size_t) i];
                // Compares this sample's energy with a typical tick: r = 1 gives weight 0.5, and r
                // = 2 or more gives full weight 1. With no history yet, r is taken as 1.
                const float r = e > 0.0f ? energy / e : 1.0f;
                pendingPoints.push_back ({ i, stereoAngle (M[i], S[i]), level, juce::jmin (0.5f * r, 1.0f) });
            }
        }

        lanes.store (midSplitState, sideSplitState);

        for (int i = 0; i < subBandCount; ++i)
        {
            // Turns the sums into per-sample mean squares, so the running sums do not depend on
            // how many samples a tick held.
            midEnergy[(size_t) i] /= (double) count;
            sideEnergy[(size_t) i] /= (double) count;
        }
    }

    for (int i = 0; i < subBandCount; ++i)
    {
        // These are leaky sums rather than averages: fast settles at 1/0.15 ≈ 6.7 and slow at
        // 1/0.03 ≈ 33 times a steady tick mean, and they halve in about 4 and 23 silent ticks.
        fastMidEnergy[(size_t) i] = 0.85 * fastMidEnergy[(size_t) i] + midEnergy[(size_t) i];
        fastSideEnergy[(size_t) i] = 0.85 * fastSideEnergy[(size_t) i] + sideEnergy[(size_t) i];
        slowMidEnergy[(size_t) i] = 0.97 * slowMidEnergy[(size_t) i] + midEnergy[(size_t) i];
        slowSideEnergy[(size_t) i] = 0.97 * slowSideEnergy[(size_t) i] + sideEnergy[(size_t) i];
    }
}

//==============================================================================
void StereoScope::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) juce::jmax (getHeight() - 1, 0);
    const drawScopeFrameLater frame (g, { 0.0f, 0.0f, W, H }, 6.0f, *this, frameLayer);

    // The plot keeps 10 px side margins and stops 28 px above the bottom for the band row; e.g. a
    // 300 × 200 view gives pw 280, ph 171 and centre (150, 168).
    const float pw = juce::jmax (W - 20.0f, 0.0f);
    const float ph = juce::jmax (juce::jmax (H - 16.0f, 0.0f) - 12.0f, 0.0f);
    const float cx = 10.0f + pw * 0.5f;
    const float cy = ph - 3.0f;
    // R fits both the height and the width, keeping 16 px at each side for the L and R labels; in
    // the 300 × 200 example R = min(156, 124) = 124.
    const float R = juce::jmax (juce::jmin (ph - 15.0f, pw * 0.5f - 16.0f), 0.0f);

    // The panel, the rings and lines of the half-disc and its labels depend on the size only.
    // (The labels lie outside the disc, so no dot ever covers them.)
    background.draw (g, *this, LayerKey().add (W).add (H).hash,
                     [=] (juce::Graphics& layer) { paintBackground (layer, W, H, cx, cy, R); });

    // Dots go above the cached background and below the band row.
    drawDotLayer (g, W, H, cx, cy, R);

    g.setFont (makeUiFont (9.0f, true, 1.0f));
    // Drawing the row also refreshes the label boxes and phase flags used by mouse handling.
    drawBandRow (g, cx, ph + 9.0f);
}

void StereoScope::paintBackground (juce::Graphics& g, float W, float H, float cx, float cy, float R) const
{
    fillPanel (g, { 0.0f, 0.0f, W, H }, 6.0f, studio::Palette::well);

    const auto font = makeUiFont (9.0f, true, 1.0f);
    g.setFont (font);

    const juce::PathStrokeType oneDashStroke (1.0f);
    const float dashes[] = { 2.0f, 3.0f };

    // Level rings at -12, -24 and -36 dB.
    for (const float dB : { -12.0f, -24.0f, -36.0f })
    {
        // Uses the same -48..0 dB mapping as dot levels, so -12 dB sits at 0.75 R.
        const float r = (dB + 48.0f) / 48.0f * R;
        juce::Path arc, dashed;
        // JUCE arc angles run clockwise from 12 o'clock, so -pi/2..pi/2 is the upper half.
        arc.addCentredArc (cx, cy, r, r, 0.0f, -pi * 0.5f, pi * 0.5f, true);
        // Filled rather than stroked, because createDashedStroke returns the outline of the
        // dashes.
        oneDashStroke.createDashedStroke (dashed, arc, dashes, 2);
        g.setColour (ringColour);
        g.fillPath (dashed);
    }

    // The half-disc and its centre line.
    {
        juce::Path disc;
        disc.addCentredArc (cx, cy, R, R, 0.0f, -pi * 0.5f, pi * 0.5f, true);
        // The arc ends at the right rim; this line closes the baseline back to the left rim.
        disc.lineTo (cx - R, cy);
        g.setColour (ruleColour);
        g.strokePath (disc, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        g.drawLine (cx, cy, cx, cy - R, 1.0f);
    }

    // Pure left and pure right.
    g.setColour (dashColour);

    // Plus and minus pi/4 are where stereoAngle puts one channel alone.
    for (const float angle : { -pi * 0.25f, pi * 0.25f })
        g.drawDashedLine ({ cx, cy, cx + std::sin (angle) * R, cy - std::cos (angle) * R }, dashes, 2, 1.0f);

    g.setColour (labelColour);
    g.drawText ("L", juce::Rectangle<float> (cx - R - 14.0f, cy - 12.0f, 10.0f, 12.0f), juce::Justification::centred, false);
    g.drawText ("R", juce::Rectangle<float> (cx + R + 4.0f, cy - 12.0f, 10.0f, 12.0f), juce::Justification::centred, false);

    for (const int v : { -36, -24, -12, 0 })
    {
        // Labels run right from the centre along the baseline at their dB radius; each is centred
        // on its number alone, so " DB" trails past the 0 dB rim.
        const float xv = cx + (float) (v + 48) / 48.0f * R;
        const juce::String number (v);
        const juce::String text = v == 0 ? number + " DB" : number;
        const float numberWidth = measureTextWidth (font, number);
        g.drawText (text, juce::Rectangle<float> (xv - numberWidth * 0.5f - 1.0f, cy + 1.0f, measureTextWidth (font, text) + 2.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }
}

void StereoScope::drawDotLayer (juce::Graphics& g, float W, float H, float cx, float cy, float R)
{
    // The dot image works in physical pixels, at least one per logical pixel.
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int iw = (int) std::ceil (s * W);
    const int ih = (int) std::ceil (s * H);

    if (iw < 1 || ih < 1)
    {
        // Nothing to draw into: the dots are dropped.
        traceImage = {};
        pendingPoints.clear();
        ticksSincePaint = 0;
        return;
    }

    // A new size or scale starts a blank image, dropping the old trail and resetting the byte
    // bound.
    if (! traceImage.isValid() || traceImage.getWidth() != iw || traceImage.getHeight() != ih
        || ! juce::approximatelyEqual (traceImageScale, s))
    {
        traceImage = juce::Image (juce::Image::ARGB, iw, ih, true, juce::NativeImageType());
        traceImageScale = s;
        traceImageMaxByte = 0;
    }

    // Dot side in physical pixels: 1 at scale 1, 2 at scale 2.
    const int dot = juce::jmax (1, lkv::roundHalfEven (s));

    // Dots land only on the half-disc: outside its box the layer stays transparent, so only the
    // box is faded and drawn.
    const auto box = juce::Rectangle<int>::leftTopRightBottom ((int) (s * (cx - R)) - dot, (int) (s * (cy - R)) - dot,
                                                               (int) (s * (cx + R)) + dot + 1, (int) (s * cy) + dot + 1)
                         .getIntersection (traceImage.getBounds());

    const juce::Image::BitmapData pixels (traceImage, juce::Image::BitmapData::readWrite);

    // Phosphor: every byte loses 30 % per tick since the last paint (all of it after 20).
    if (ticksSincePaint > 0)
    {
        // f is the fade factor in units of 1/256: one tick gives round(0.7 × 256) = 179, and at 20
        // ticks 0.7^20 × 256 ≈ 0.2 rounds to 0.
        const int f = lkv::roundHalfEven ((float) std::pow (0.7, juce::jmin (ticksSincePaint, 20)) * 256.0f);

        // traceImageMaxByte is an upper bound on every byte of the image; at 0 the image is blank,
        // so fading is skipped.
        if (traceImageMaxByte > 0)
        {
            for (int y = box.getY(); y < box.getBottom(); ++y)
            {
                auto* row = pixels.getPixelPointer (box.getX(), y);
                const int bytes = box.getWidth() * pixels.pixelStride;

                for (int i = 0; i < bytes; ++i)
                    row[i] = (juce::uint8) (((unsigned) row[i] * (unsigned) f) >> 8);
            }
        }

        // The bound fades with the pixels: e.g. 255 × 179 >> 8 = 178.
        traceImageMaxByte = (traceImageMaxByte * f) >> 8;
        ticksSincePaint = 0;
    }

    // LOWS first and HIGHS last, so that later bands land on top; each band keeps its order.
    for (int band = 0; band < bandCount; ++band)
    {
        // Points of disabled bands are skipped here and then cleared below with the rest.
        if (! bandEnabled[(size_t) band])
            continue;

        const auto colour = juce::PixelARGB (bandColour (band).getPixelARGB());

        for (const auto& point : pendingPoints)
        {
            if (bandOfSubBand (point.subBand) != band)
                continue;

            // Same polar mapping as the background: the angle is measured from straight up, and
            // the radius is level × R.
            const float x = cx + std::sin (point.angle) * R * point.level;
            const float y = cy - std::cos (point.angle) * R * point.level;
            // Top-left corner of a dot × dot square centred on the point; the loops clip it to the
            // image.
            const int X = (int) (s * x) - dot / 2;
            const int Y = (int) (s * y) - dot / 2;
            // Weight 1 gives alpha 230 at most, so a single dot never fully covers what lies
            // beneath.
            const auto alpha = (juce::uint32) (int) (point.weight * 230.0f);

            for (int py = juce::jmax (Y, 0); py < juce::jmin (Y + dot, ih); ++py)
            {
                auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (py));

                for (int px = juce::jmax (X, 0); px < juce::jmin (X + dot, iw); ++px)
                    row[px].blend (colour, alpha);
            }

            // A drawn dot may set a byte to full, so the bound goes to its maximum.
            traceImageMaxByte = 255;
        }
    }

    // Each queued point is drawn once; after that only the fade carries it.
    pendingPoints.clear();

    if (traceImageMaxByte > 0 && ! box.isEmpty())
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (1.0f);
        // Draws only the box, mapped from physical pixels back to logical coordinates by 1/s plus
        // the box offset.
        g.drawImageTransformed (traceImage.getClippedImage (box),
                                juce::AffineTransform::scale (1.0f / s).translated ((float) box.getX() / s, (float) box.getY() / s));
    }
}

void StereoScope::drawBandRow (juce::Graphics& g, float cx, float rowY)
{
    // Widths are measured once, with the font in effect on the first paint; a negative valueWidth
    // means they are not yet measured.
    if (valueWidth < 0.0f)
    {
        const auto font = g.getCurrentFont();
        // Sized for the widest readout, three digits and a percent sign, so cells do not shift as
        // values change.
        valueWidth = measureTextWidth (font, "000 %");

        for (int b = 0; b < bandCount; ++b)
            labelWidths[(size_t) b] = measureTextWidth (font, juce::String (bandLabels[b]) + " ");
    }

    const float w0 = valueWidth;
    const auto& nameWidth = labelWidths;
    std::array<float, bandCount> cell {};

    for (int b = 0; b < bandCount; ++b)
        cell[(size_t) b] = nameWidth[(size_t) b] + 11.0f + w0;

    // The three cells with two 14 px gaps are centred on the disc and rounded to a whole pixel.
    float x = std::round (cx - (cell[0] + cell[1] + cell[2] + 28.0f) * 0.5f);

    for (int b = 0; b < bandCount; ++b)
    {
        const auto readout = widthReadout (b);
        // Stored for tooltipAt and bandLabelAt, which run between paints.
        bandOutOfPhase[(size_t) b] = readout.outOfPhase;
        labelBounds[(size_t) b] = { x, rowY, cell[(size_t) b], 12.0f };

        const bool enabled = bandEnabled[(size_t) b];
        g.setColour (bandColour (b));

        // A shown band gets a filled swatch and a hidden one an outline; the hidden band's text is
        // also dimmed to alpha 115.
        if (enabled)
            g.fillRect (juce::Rectangle<float> (x, rowY + 2.5f, 7.0f, 7.0f));
        else
            g.drawRect (juce::Rectangle<float> (x + 0.5f, rowY + 3.0f, 6.0f, 6.0f), 1.0f);

        const auto alpha = (juce::uint8) (enabled ? 255 : 115);

        g.setColour (studio::Palette::textMuted.withAlpha (alpha));
        g.drawText (juce::String (bandLabels[b]) + " ", juce::Rectangle<float> (x + 11.0f, rowY, nameWidth[(size_t) b] + 2.0f, 12.0f),
                    juce::Justification::centredLeft, false);

        g.setColour ((readout.outOfPhase ? studio::Palette::amber : studio::Palette::textSecondary).withAlpha (alpha));
        g.drawText (readout.text, juce::Rectangle<float> (x + 11.0f + nameWidth[(size_t) b], rowY, w0 + 2.0f, 12.0f),
                    juce::Justification::centredLeft, false);

        x += cell[(size_t) b] + 14.0f;
    }
}
