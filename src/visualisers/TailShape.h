#pragma once

#include <vector>

struct ReverbSettings;

/** What the decay-shape graph draws of the current settings: the band decay times, the
    crossovers, the pre-delay and build-up, the early reflections, the density and the
    freeze flag. A plain value, copied by value; the member initialisers are what a graph
    shows before it is given a shape.

    Two shapes are equal when every float is exactly equal (so a NaN never is), both lists
    hold the same elements and the frozen flags match.
*/
struct TailShape
{
    float decay = 6.0f;             // decay time of the whole tail, s
    float highsDecay = 2.0f;        // decay time of the highs band, s
    float lowsDecay = 6.0f;         // decay time of the lows band, s
    float predelayMs = 30.0f;       // ms
    float buildUpSeconds = 0.05f;   // build-up time of the tail without any attack, s
    float attackSeconds = 0.0f;     // attack build-up of the input, s
    float lowCrossoverHz = 250.0f;
    float highCrossoverHz = 3000.0f;
    float earlyDb = -100.0f;        // level of the early reflections; -100 when there are none
    std::vector<float> earlyEnvelope; // 0..1 per millisecond after the pre-delay; empty at -60 dB or below
    float displayDensity = 1.0f;    // 0..1
    float density = 0.9f;           // 0..1
    std::vector<float> decayCurve;  // 31 decay times at 20 x 1000^(i/30) Hz, or the decay 31 times when frozen
    bool frozen = false;

    /** The frequencies of the decay curve: 20 Hz to 20 kHz in 31 log steps. */
    static constexpr int decayCurvePoints = 31;
    static float decayCurveFrequency (int index) noexcept;

    bool operator== (const TailShape&) const noexcept;
    bool operator!= (const TailShape& other) const noexcept { return ! operator== (other); }
};

/** The normalised early-reflection envelope in 1 ms steps, kept for the three settings it
    depends on (size, soft start and distance) and computed again only when one of them moved.
*/
class EarlyEnvelopeCache
{
public:
    /** The envelope for these settings, recomputed when size, soft start or distance differ
        from the last call's (a NaN never matches). */
    const std::vector<float>& update (const ReverbSettings& effective);

    const std::vector<float>& get() const noexcept { return envelope; }

private:
    float size = -1.0f, softStart = -1.0f, distance = -1.0f;
    std::vector<float> envelope;
};

/** The shape of a set of effective settings (after the distance macro), through the engine's
    display functions; the early envelope comes from the cache, and only while the early
    reflections are above -60 dB. */
TailShape makeTailShape (const ReverbSettings& effective, EarlyEnvelopeCache& earlyCache);
