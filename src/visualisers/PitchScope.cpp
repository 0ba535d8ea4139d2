/*
 * Draws how far the pitch of the reverb tail strays, in cents, over the last seconds. The timer
 * reads the processor's pitch history, moves a smoothed display position that trails the newest
 * frame by an adaptive lag, and calls analyseFrames. analyseFrames copies the newest frames, lays
 * out a seeded walk through the delay lines for every slice and sums the lines' cents along it for
 * every column that has level, then compresses the result and adapts the scale. paint only reads
 * what the tick left in the members: the column weights, the compressed cents and the scale index.
 * Timer and paint both run on the message thread, so no locking is needed.
 */
#include "PitchScope.h"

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
    // The index of the newest frame in the copied window.
    constexpr int lastFrame = PitchScope::frameWindow - 1;   // 1700, the newest copied frame
    constexpr int maxWalkSteps = 1000;
    constexpr float kneeCents = 165.0f;

    const juce::Colour gridColour (0xff2a2e34u);
    const juce::Colour dashColour (0xb22a2e34u);
    const juce::Colour scaleLabelColour (0xb27d848eu);

    /** Frame position of a time tau seconds before the newest frame. */
    inline float framePosition (float tau) noexcept
    {
        // Ages older than the window read the oldest frame, and negative ages read the newest.
        return juce::jlimit (0.0f, (float) lastFrame, (float) lastFrame - PitchScope::framesPerSecond * tau);
    }

    /** Rounds to the nearest integer, halves away from zero. */
    inline float roundHalfAway (float v) noexcept
    {
        return std::round (v);
    }
}

//==============================================================================
PitchScope::LineWalk::LineWalk (int slice) noexcept
    : x ((std::uint32_t) (slice + 1) * 0x9E3779B9u)
{
}

// One linear congruential step per call; bits 16..19 pick one of the 16 lines. Seeded from the
// slice, a slice's walk is the same on every tick for the same decay and delays.
int PitchScope::LineWalk::next() noexcept
{
    x = 1664525u * x + 1013904223u;
    return (int) ((x >> 16) & 15u);
}

float PitchScope::sliceDepth (int slice, float decaySeconds) noexcept
{
    // lost is the slice's midpoint share, inside 0..1, and deeper slices walk longer. Example: T 2
    // s and lost 0.5 give 0.693 * 2 / 13.81551, about 0.10 s; the result is capped at 4 s.
    const float lost = ((float) slice + 0.5f) / (float) slices;
    const float T = decaySeconds > 0.05f ? decaySeconds : 0.05f;   // NaN too
    return juce::jmin (-std::log (1.0f - lost) * T / 13.81551f, 4.0f);
}

//==============================================================================
PitchScope::PitchScope (QuarnaAudioProcessor& owner)
    : processor (owner),
      frames ((size_t) frameWindow),
      columnCents ((size_t) (columns * slices), 0.0f),
      columnWeight ((size_t) columns, 0.0f),
      levelEnvelope ((size_t) frameWindow, 0.0f),
      clock ([] { return juce::Time::getMillisecondCounterHiRes() * 0.001; })
{
    // Starting from the current counter keeps the first tick from counting the whole history as
    // new arrivals.
    lastFrameCount = (std::uint32_t) processor.pitchHistory.frameCount.load();

    // Reserving keeps prepareWalks from allocating while it fills up to maxWalkSteps steps.
    for (auto& walk : walks)
        walk.reserve (maxWalkSteps);

    // The scope only displays, so clicks go to what lies below it.
    setInterceptsMouseClicks (false, false);
    startTimer (33);
}

PitchScope::~PitchScope()
{
    stopTimer();
}

//==============================================================================
juce::Rectangle<float> PitchScope::plotArea (juce::Rectangle<float> b)
{
    // 10 px left and right, 8 px top and bottom, then a 12 px caption strip, each clamped at zero;
    // 200 x 100 bounds give (10, 8, 180, 72).
    return { b.getX() + 10.0f, b.getY() + 8.0f, juce::jmax (b.getWidth() - 20.0f, 0.0f),
             juce::jmax (juce::jmax (b.getHeight() - 16.0f, 0.0f) - 12.0f, 0.0f) };
}

float PitchScope::centsToY (float cents, juce::Rectangle<float> p) const
{
    const float S = fullScale();
    // Cents are clamped to +-S, so 0 lies in the vertical middle, +S at the top and -S at the
    // bottom.
    return p.getY() + p.getHeight() * 0.5f - juce::jlimit (-S, S, cents) / S * p.getHeight() * 0.5f;
}

juce::ColourGradient PitchScope::weightGradient (juce::Rectangle<float> p, float k) const
{
    const auto colourOf = [this, k] (int column)
    {
        const float v = columnWeight[(size_t) column] * k;
        // Weights at or below 0 give alpha 0 and weights at or above 1 give alpha 255, with the
        // scaled value rounded half to even in between.
        const int alpha = v <= 0.0f ? 0 : (v >= 1.0f ? 255 : lkv::roundHalfEven (v * 255.0f));
        return studio::Palette::coral.withAlpha ((juce::uint8) alpha);
    };

    // The 180 stops are placed once for the plot; each use only recolours them.
    if (gradientStops.getNumColours() != columns || gradientStops.point1.x != p.getX() || gradientStops.point2.x != p.getRight())
    {
        // Stops are added in increasing position, so stop i belongs to column i, which the
        // recolouring below relies on.
        gradientStops = juce::ColourGradient (colourOf (0), p.getX(), 0.0f, colourOf (columns - 1), p.getRight(), 0.0f, false);

        for (int i = 1; i < columns - 1; ++i)
            gradientStops.addColour ((double) i / (double) (columns - 1), colourOf (i));
    }

    // Only the copy is recoloured; the stored stops keep their positions for the next use.
    auto gradient = gradientStops;

    for (int i = 0; i < columns; ++i)
        gradient.setColour (i, colourOf (i));

    return gradient;
}

//==============================================================================
void PitchScope::timerCallback()
{
    const double now = clock();
    const auto& history = processor.pitchHistory;

    // The counter, then the index: the writer stores the index before it moves the counter, so
    // the index can be ahead; step the counter up to the index's frame.
    const auto counterRead = (std::uint32_t) history.frameCount.load (std::memory_order_acquire);
    const std::int32_t w = history.writeIndex.load (std::memory_order_acquire) & PitchHistory::mask;
    // The same reconciliation as counterAtWriteIndex, in 32 bits: the result lies 0..mask above
    // the counter and in the write index's slot.
    const auto c = counterRead + ((std::uint32_t) (w - (std::int32_t) (counterRead & PitchHistory::mask)) & (std::uint32_t) PitchHistory::mask);

    // A counter that went back belongs to a history that started again: place the display anew.
    if ((std::int32_t) (c - lastFrameCount) < 0)
    {
        // -1 means no position yet, so the step below snaps straight to the target.
        displayPosition = -1.0;
        lagFrames = 4.0;
        lastFrameCount = c;
        lastArrivalTime = now;
    }

    if (c != lastFrameCount)
    {
        const std::uint32_t arrived = c - lastFrameCount;

        // The lag jumps up to one more than the frames that arrived at once and otherwise eases
        // down by 0.5 % per tick, within 2..100. Example: 8 frames arriving at lag 4 raise it to
        // 9, after which it falls toward 8.96, 8.91 and so on. The first placement and batches of
        // 100 frames or more are left out.
        if (displayPosition >= 0.0 && arrived < 100u)
            lagFrames = juce::jlimit (2.0, 100.0, juce::jmax (lagFrames * 0.995, (double) arrived + 1.0));

        lastArrivalTime = now;
        lastFrameCount = c;
    }

    const double newest = (double) c - 1.0;
    double target = newest - lagFrames;

    // Within 100 frames of the target the position advances at the frame rate and is pulled 5 % of
    // the way toward the target; a first tick or a larger jump snaps to it.
    if (displayPosition >= 0.0 && std::abs (target - displayPosition) <= 100.0)
    {
        // No frames for a quarter of a second (the host stopped): the picture stands still.
        if (now - lastArrivalTime >= 0.25)
            return;

        // The step is clamped to 0.1 s so that a late tick does not make the picture lurch.
        const double dt = juce::jlimit (0.0, 0.1, now - lastTickTime);
        displayPosition += (double) framesPerSecond * dt;
        target = displayPosition + 0.05 * (target - displayPosition);
    }

    // The position never runs past the newest frame.
    displayPosition = juce::jmin (target, newest);
    lastTickTime = now;

    analyseFrames (w, (float) ((newest - displayPosition) / (double) framesPerSecond));

    // The analysis runs even when hidden, so the lag and scale keep tracking; only the repaint is
    // skipped.
    if (isShowing())
        repaint();
}

void PitchScope::analyseFrames (std::int32_t writeIndex, float lagSeconds)
{
    const auto& history = processor.pitchHistory;

    for (int i = 0; i < frameWindow; ++i)
    {
        auto& frame = frames[(size_t) i];
        // The frameWindow frames just before the write index, oldest first.
        frame = history.frames[(writeIndex - frameWindow + i) & PitchHistory::mask].load();

        // A damaged frame must not spread NaN over the whole picture.
        for (int k = 0; k < 16; ++k)
        {
            auto& cents = frame.cents[k];
            cents = std::isfinite (cents) ? cents : 0.0f;
            // Each line's cents are also kept as a row of their own for the interpolation in the
            // walks.
            lineCents[(size_t) k][(size_t) i] = cents;
        }

        frame.level = std::isfinite (frame.level) ? frame.level : 0.0f;
    }

    const double rate = (double) history.sampleRate.load();

    if (! isUsableSampleRate (rate))
    {
        // Without a usable rate the line lengths are unknown: the tail reads as silent.
        std::fill (columnWeight.begin(), columnWeight.end(), 0.0f);
        // Passing a zero peak lets the scale shrink while the tail reads as silent.
        updateScale (0.0f);
        return;
    }

    float lineDelaySeconds[16];

    for (int k = 0; k < 16; ++k)
        lineDelaySeconds[k] = history.lineDelays[k].load() / (float) rate;

    // Freeze stands for a 1000 s decay, which sliceDepth caps at 4 s.
    const float T = processor.rawValue (rawParam::freeze) > 0.5f ? 1000.0f : processor.rawValue (rawParam::decay);
    prepareWalks (T, lineDelaySeconds);

    // The level's peak hold, falling with a 0.1 s time constant.
    const float fall = std::exp (-0.05f);
    float envelope = 0.0f;

    for (int i = 0; i < frameWindow; ++i)
    {
        // Running forward in time, each frame keeps the larger of its level and the decayed hold.
        envelope = juce::jmax (envelope * fall, frames[(size_t) i].level);
        levelEnvelope[(size_t) i] = envelope;
    }

    // The columns that show, and their ages: column 179 is now, column 0 4 s earlier.
    int shownColumns = 0;

    for (int c = 0; c < columns; ++c)
    {
        // The newest column has the age lagSeconds, so the columns line up with the smoothed
        // display position rather than the newest frame.
        const float age = (float) (columns - 1 - c) * spanSeconds / (float) (columns - 1) + lagSeconds;

        const float fi = framePosition (age);
        // i0 stops at lastFrame - 1 so that i0 + 1 is still inside the window.
        const int i0 = juce::jmin ((int) fi, lastFrame - 1);
        const float e = levelEnvelope[(size_t) i0] + (levelEnvelope[(size_t) i0 + 1] - levelEnvelope[(size_t) i0]) * (fi - (float) i0);
        // The envelope in dB is mapped from -60 dB to 0 and from -30 dB to 1: an envelope of 0.01
        // is -40 dB and gives 20 / 30, about 0.67.
        const float weight = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (juce::jmax (e, 1e-6f)) + 60.0f) / 30.0f);
        columnWeight[(size_t) c] = weight;

        // A silent column keeps its old values; it is neither drawn nor counted.
        if (weight > 0.0f)
        {
            // A compact list of the shown columns, so the walk loops skip silent ones.
            walkColumns[(size_t) shownColumns] = c;
            walkAges[(size_t) shownColumns] = age;
            ++shownColumns;
        }
    }

    // Every slice's walk, step by step across the columns that show: each column adds up its
    // steps in the walk's order, as if it walked alone.
    for (int j = 0; j < slices; ++j)
    {
        // Only the sums of the shown columns are reset and used.
        std::fill (walkSums.begin(), walkSums.begin() + shownColumns, 0.0f);

        for (const auto& step : walks[(size_t) j])
        {
            const float* v = lineCents[(size_t) step.line].data();

            for (int n = 0; n < shownColumns; ++n)
            {
                const float fi = framePosition (step.time + walkAges[(size_t) n]);
                const int i0 = juce::jmin ((int) fi, lastFrame - 1);
                // Each step adds its fraction of the line's cents, interpolated at the step's time
                // plus the column's age.
                walkSums[(size_t) n] += step.fraction * (v[i0] + (v[i0 + 1] - v[i0]) * (fi - (float) i0));
            }
        }

        for (int n = 0; n < shownColumns; ++n)
            columnCents[(size_t) (walkColumns[(size_t) n] * slices + j)] = walkSums[(size_t) n];
    }

    // Soft compression above 165 cents RMS, over the columns that show.
    int shown = 0;
    double squares = 0.0;

    for (int c = 0; c < columns; ++c)
    {
        if (columnWeight[(size_t) c] <= 0.0f)
            continue;

        ++shown;

        for (int j = 0; j < slices; ++j)
        {
            const double v = columnCents[(size_t) (c * slices + j)];
            squares += v * v;
        }
    }

    if (shown > 0)
    {
        // gain = 1 / ((rms / 165)^2 + 1): an RMS of 165 cents halves the values and 82.5 cents
        // keeps 0.8 of them. The gain is applied to every entry, silent columns' old values
        // included.
        const double rms = std::sqrt (squares / (double) (slices * shown));
        const auto gain = (float) (1.0 / ((rms / kneeCents) * (rms / kneeCents) + 1.0));

        for (auto& v : columnCents)
            v *= gain;
    }

    float peak = 0.0f;

    for (int c = 0; c < columns; ++c)
        if (columnWeight[(size_t) c] > 0.0f)
            for (int j = 0; j < slices; ++j)
                peak = juce::jmax (peak, std::abs (columnCents[(size_t) (c * slices + j)]));

    updateScale (peak);
}

void PitchScope::prepareWalks (float decaySeconds, const float* lineDelaySeconds)
{
    // The sequence of lines and the times at which the sound leaves them are the same in every
    // column; only the age the column adds differs. So each walk is laid out once per tick.
    for (int j = 0; j < slices; ++j)
    {
        auto& steps = walks[(size_t) j];
        steps.clear();

        const float depth = sliceDepth (j, decaySeconds);
        LineWalk walk (j);
        float t = 0.0f;

        for (int n = 0; n < maxWalkSteps; ++n)
        {
            const int line = walk.next();
            const float length = lineDelaySeconds[line];
            // A floor of 5 ms bounds the steps a walk can take, and NaN delays also fall to it.
            const float d = length > 0.005f ? length : 0.005f;   // NaN too
            // A line the walk passes fully counts 1, and the line where it reaches the depth
            // counts partly. Example: depth 0.1 s and lines of 0.03 s give 1, 1, 1 and then 0.33
            // at t 0.09, and the next step at t 0.12 stops the walk.
            const float f = juce::jmin ((depth - t) / d, 1.0f);

            // Written as a negated test so that a NaN fraction also ends the walk.
            if (! (f > 0.0f))
                break;

            steps.push_back ({ line, f, t });
            t += d;
        }
    }
}

void PitchScope::updateScale (float peak)
{
    // The scale grows at once, by as many steps as the peak needs.
    while (scaleIndex < 2 && peak > fullScaleCents[(size_t) scaleIndex])
        ++scaleIndex;

    // Shrinking needs 30 ticks in a row below 80 % of the next smaller scale, so a peak near a
    // boundary does not make the scale flicker.
    if (scaleIndex > 0 && peak < 0.8f * fullScaleCents[(size_t) scaleIndex - 1])
    {
        if (++shrinkTicks >= 30)
        {
            --scaleIndex;
            shrinkTicks = 0;
        }
    }
    else
    {
        shrinkTicks = 0;
    }
}

double PitchScope::captionRms() const
{
    double weights = 0.0, weighted = 0.0;

    for (int c = 0; c < columns; ++c)
    {
        const double w = columnWeight[(size_t) c];

        if (w <= 0.0)
            continue;

        double squares = 0.0;

        for (int j = 0; j < slices; ++j)
        {
            const double v = columnCents[(size_t) (c * slices + j)];
            squares += v * v;
        }

        // The weighted mean of squares, with each column's weight counted 16 times; -1 when no
        // column shows tells paint to leave the detune out.
        weights += 16.0 * w;
        weighted += w * squares;
    }

    return weights > 0.0 ? std::sqrt (weighted / weights) : -1.0;
}

//==============================================================================
void PitchScope::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) juce::jmax (getHeight() - 1, 0);
    // Created first, so its destructor draws the frame last, over everything below, even on an
    // early return.
    const drawScopeFrameLater frame (g, { 0.0f, 0.0f, W, H }, 6.0f, *this, frameLayer);

    // The key includes scaleIndex because the background's grid labels show the scale.
    background.draw (g, *this, LayerKey().add (W).add (H).add (scaleIndex).hash,
                     [this, W, H] (juce::Graphics& layer) { paintBackground (layer, W, H); });

    const auto p = plotArea ({ 0.0f, 0.0f, W, H });
    const float pw = p.getWidth(), ph = p.getHeight();
    // The 10 px offset is plotArea's left margin, so column 0 sits on the plot's left edge and the
    // last column on its right edge.
    const auto x = [&] (int column) { return 10.0f + (float) column * pw / (float) (columns - 1); };

    if (pw > 0.0f && ph > 0.0f)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (lkv::roundHalfEven (10.0f), lkv::roundHalfEven (8.0f), lkv::roundHalfEven (pw), lkv::roundHalfEven (ph));

        // The spread of the slices and their RMS, as bands around the zero line. A silent
        // column ends a run; a run of two columns or more becomes a closed band.
        juce::Path spread, rms;
        // A run never holds more columns than there are, so these fixed arrays always suffice.
        std::array<float, columns> runX, spreadHi, spreadLo, rmsHi, rmsLo;
        int run = 0;

        const auto addBand = [&run, &runX] (juce::Path& path, const std::array<float, columns>& upper,
                                            const std::array<float, columns>& lower)
        {
            path.startNewSubPath (runX[0], upper[0]);

            for (int i = 1; i < run; ++i)
                path.lineTo (runX[(size_t) i], upper[(size_t) i]);

            for (int i = run - 1; i >= 0; --i)
                path.lineTo (runX[(size_t) i], lower[(size_t) i]);

            path.closeSubPath();
        };

        const auto endRun = [&]
        {
            if (run >= 2)
            {
                addBand (spread, spreadHi, spreadLo);
                addBand (rms, rmsHi, rmsLo);
            }

            run = 0;
        };

        // A silent column closes the current run, and a run of a single column is dropped because
        // it cannot form a band.
        for (int c = 0; c < columns; ++c)
        {
            if (columnWeight[(size_t) c] <= 0.0f)
            {
                endRun();
                continue;
            }

            const float* cents = columnCents.data() + c * slices;
            float hi = 0.0f, lo = 0.0f, squares = 0.0f;

            for (int j = 0; j < slices; ++j)
            {
                hi = juce::jmax (hi, cents[j]);
                lo = juce::jmin (lo, cents[j]);
                squares += cents[j] * cents[j];
            }

            const float r = std::sqrt (squares / (float) slices);
            const auto i = (size_t) run++;
            runX[i] = x (c);
            spreadHi[i] = centsToY (hi, p);
            spreadLo[i] = centsToY (lo, p);
            rmsHi[i] = centsToY (r, p);
            rmsLo[i] = centsToY (-r, p);
        }

        endRun();

        // The same per-column weights at different strengths: 0.12 for the spread, 0.22 for the
        // RMS band and 0.75 for the lines.
        g.setGradientFill (weightGradient (p, 0.12f));
        g.fillPath (spread);
        g.setGradientFill (weightGradient (p, 0.22f));
        g.fillPath (rms);

        // Four slices as lines, broken where the tail is silent.
        const auto lineFill = weightGradient (p, 0.75f);
        const juce::PathStrokeType lineStroke (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

        for (const int j : lineSlices)
        {
            juce::Path line;
            bool drawing = false;

            for (int c = 0; c < columns; ++c)
            {
                // A silent column breaks the line so that the next shown column starts a new
                // subpath.
                if (columnWeight[(size_t) c] <= 0.0f)
                {
                    drawing = false;
                    continue;
                }

                const juce::Point<float> point (x (c), centsToY (columnCents[(size_t) (c * slices + j)], p));

                if (drawing)
                    line.lineTo (point);
                else
                    line.startNewSubPath (point);

                drawing = true;
            }

            g.setGradientFill (lineFill);
            g.strokePath (line, lineStroke);
        }
    }

    const juce::Rectangle<float> captionRow (10.0f, ph + 9.0f, pw, 12.0f);
    juce::String caption ("TAIL PITCH");
    const double m = captionRms();

    // Only when captionRms found a shown column; otherwise the caption stays bare.
    if (m >= 0.0)
        caption << juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  DETUNE \xc2\xb1"))
                << juce::String ((juce::int64) std::nearbyint (m)) << " CENTS RMS";

    g.setFont (makeUiFont (9.0f, true, 1.0f));
    g.setColour (studio::Palette::textSecondary);
    g.drawText (caption, captionRow, juce::Justification::centred, false);
}

void PitchScope::paintBackground (juce::Graphics& g, float W, float H) const
{
    fillPanel (g, { 0.0f, 0.0f, W, H }, 6.0f, studio::Palette::well);
    g.setFont (makeUiFont (9.0f, true, 1.0f));

    const auto p = plotArea ({ 0.0f, 0.0f, W, H });
    const float pw = p.getWidth(), ph = p.getHeight();
    const float cy = 8.0f + ph * 0.5f;
    const float S = fullScale();

    // Grid: the zero line solid, +-40 % and +-80 % of the scale dashed.
    for (const float share : { -0.8f, -0.4f, 0.0f, 0.4f, 0.8f })
    {
        const float v = share * S;
        // The extra 0.5 centres a 1 px line on a pixel row.
        const float y = roundHalfAway (cy - v / S * ph * 0.5f) + 0.5f;

        if (share == 0.0f)
        {
            g.setColour (gridColour);

            if (pw > 0.0f)
                g.fillRect (juce::Rectangle<float> (10.0f, y - 0.5f, pw, 1.0f));
        }
        else
        {
            const float dashes[] = { 2.0f, 3.0f };
            g.setColour (dashColour);
            g.drawDashedLine ({ 10.0f, y, 10.0f + pw, y }, dashes, 2, 1.0f);
        }
    }

    // The labels show 80 % of the full scale, rounded, at the outer dashed lines.
    const juce::String n (juce::roundToInt (0.8f * S));
    g.setColour (scaleLabelColour);
    g.drawText ("+" + n + " CT", juce::Rectangle<float> (12.0f, cy - 0.8f * ph * 0.5f - 13.0f, 60.0f, 12.0f),
                juce::Justification::bottomLeft, false);
    g.drawText ("-" + n + " CT", juce::Rectangle<float> (12.0f, cy + 0.8f * ph * 0.5f + 2.0f, 60.0f, 12.0f),
                juce::Justification::topLeft, false);

    // The time captions; the detune caption between them changes and is drawn with the traces.
    const juce::Rectangle<float> captionRow (10.0f, ph + 9.0f, pw, 12.0f);
    g.setColour (studio::Palette::textMuted);
    g.drawText (juce::String ((int) spanSeconds) + " S AGO", captionRow, juce::Justification::centredLeft, false);
    g.drawText ("NOW", captionRow, juce::Justification::centredRight, false);
}
