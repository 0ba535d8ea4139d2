/*
 * Tests the engine's late reverb network, lateReverbNetwork driven through a LateNetworkBlock,
 * against a double-precision reference that runs one sample at a time. It also checks the decay
 * rate, the crossfade between line lengths, the calm copy, and how modulation depths, rates and
 * rotation glide. NetworkFixture prepares an engine at 48 kHz and sets its mixing and line gains
 * directly; on each run call the fill callback writes the block's inputs before the block goes to
 * the network. ReferenceNetwork rebuilds the loop of long line, two damping biquads, short
 * all-pass, line gain and mixing stage, using a second engine only for its mixLateStage. Other
 * tests set depths, rates and targets on the engine, then read back its depths, modulator rates
 * and analysis arrays after a run.
 */
#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>

#include "support/DecayMeasure.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
// Signs by which the 16 long-line reads are summed into left and right; each has eight +1 and
// eight −1, and the two patterns have a dot product of 0.
constexpr float pickupLeft[16] { 1, 1, 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, -1, -1, -1, -1 };
constexpr float pickupRight[16] { 1, -1, -1, 1, 1, -1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1 };

// Current depths take their targets and every modulator block runs at its nominal rates.
void snapModulation (ReverbEngine& e)
{
    std::memcpy (e.chorusDepth, e.chorusDepthTarget, sizeof (e.chorusDepth));
    std::memcpy (e.shortDepth, e.shortDepthTarget, sizeof (e.shortDepth));
    std::memcpy (e.longSlowDepth, e.longSlowDepthTarget, sizeof (e.longSlowDepth));
    std::memcpy (e.longFastDepth, e.longFastDepthTarget, sizeof (e.longFastDepth));
    e.fastDepth = e.fastDepthTarget;
    e.rotationDepth = e.rotationDepthTarget;
    // Banks 0 to 3 take the chorus, slow, fast and rotation rates, in that order.
    std::memcpy (e.modulators[0].rate, e.chorusRates, sizeof (e.chorusRates));
    std::memcpy (e.modulators[1].rate, e.slowRates, sizeof (e.slowRates));
    std::memcpy (e.modulators[2].rate, e.fastRates, sizeof (e.fastRates));
    std::memcpy (e.modulators[3].rate, e.rotationRates, sizeof (e.rotationRates));
}

struct Lengths
{
    float longLine[16];
    float shortLine[16];
};

Lengths makeLengths (float longScale, float shortScale)
{
    const float longMs[16] { 37.1f, 91.1f, 46.9f, 129.1f, 57.3f, 76.3f, 41.3f, 108.3f, 63.1f, 155.3f, 51.7f, 83.9f, 118.9f, 69.7f, 141.7f, 99.7f };
    const float shortMs[16] { 3.1f, 5.9f, 3.7f, 7.1f, 4.3f, 5.3f, 3.3f, 6.7f, 4.9f, 7.7f, 3.9f, 5.7f, 6.1f, 4.7f, 6.9f, 5.1f };
    Lengths l;
    for (int k = 0; k < 16; ++k)
    {
        l.longLine[k] = std::round (longMs[k] * longScale);
        l.shortLine[k] = std::round (shortMs[k] * shortScale);
    }
    return l;
}

struct NetworkFixture
{
    std::unique_ptr<ReverbEngine> net = std::make_unique<ReverbEngine>();
    std::unique_ptr<LateNetworkBlock> block = std::make_unique<LateNetworkBlock>();

    // An engine prepared at 48 kHz whose late network is driven directly with line input.
    explicit NetworkFixture (const Lengths& lengths)
    {
        net->prepare (48000.0);
        // Angle 0.33 with its current value equal, so no glide; lattice rotation −0.22 rad;
        // all-pass −0.98; a 20 ms step over 960 samples; cross mix 0.23 for the short all-pass;
        // and gain 0.9 on every line.
        net->lateAngleTarget = 0.33f;
        net->lateRotationCos = std::cos (-0.22f);
        net->lateRotationSin = std::sin (-0.22f);
        net->lineAllpassCoefficient = -0.98f;
        net->coefficient20ms = 1.0f - std::exp (-1.0f / 960.0f);
        net->lateAngle = net->lateAngleTarget;
        net->lateCrossMix = 0.23f;
        for (auto& g : net->lineGain)
            g = 0.9f;
        setLengths (lengths);
    }

    void setLengths (const Lengths& l)
    {
        // Old and new lengths are set alike, so no crossfade is under way unless a test rewrites
        // the old ones afterwards.
        std::memcpy (block->lateLineLengths, l.longLine, sizeof (l.longLine));
        std::memcpy (block->lateLineLengthsOld, l.longLine, sizeof (l.longLine));
        std::memcpy (block->lateShortLengths, l.shortLine, sizeof (l.shortLine));
        std::memcpy (block->lateShortLengthsOld, l.shortLine, sizeof (l.shortLine));
    }

    // Runs count samples; input rows and taps are taken from the callbacks.
    template <typename Fill>
    void run (int count, Fill&& fill)
    {
        // Taps are cleared over all lateBlockRows rows before fill, so a fill that sets none
        // leaves them 0; lineInput is not cleared and keeps whatever the last fill wrote.
        block->count = count;
        for (int i = 0; i < lateBlockRows; ++i)
            block->tapLeft[i] = block->tapRight[i] = 0.0f;
        fill (*block);
        net->lateReverbNetwork (*block);
    }
};

// Example damping for every line: a second-order low section and a first-order high one (b2 = a2 =
// 0), with a2 and a1 varying with k so the lines differ.
void setDampingExample (DampingBank& low, DampingBank& high)
{
    for (int k = 0; k < 16; ++k)
    {
        low.b0[k] = 0.95f; low.b1[k] = -0.6f; low.b2[k] = 0.1f; low.a1[k] = -0.62f; low.a2[k] = 0.07f + 0.002f * k;
        high.b0[k] = 0.7f; high.b1[k] = 0.3f; high.b2[k] = 0.0f; high.a1[k] = 0.01f * k; high.a2[k] = 0.0f;
    }
}

// The network written sample by sample in double precision, without modulation: integer lengths,
// reads exactly that many samples back.
struct ReferenceNetwork
{
    Lengths lengths;
    // Histories grow by one sample per step and are never trimmed; t = history[0].size() serves as
    // the current time.
    std::vector<double> history[16], shortHistory[16];
    double lowZ[16][2] {}, highZ[16][2] {};
    // An engine used only for its mixLateStage, so reference and network mix with the same code;
    // its all-pass states advance one row per step.
    std::unique_ptr<ReverbEngine> mixer = std::make_unique<ReverbEngine>();
    const DampingBank* low;
    const DampingBank* high;
    // cross is the short all-pass coefficient, copied from lateCrossMix, and gain holds the
    // per-line gains.
    double cross, gain[16];

    static double biquad (const DampingBank& b, int k, double (&z)[2], double x)
    {
        // Transposed direct form II: y = b0·x + z0, z0 ← b1·x − a1·y + z1, z1 ← b2·x − a2·y.
        const double y = b.b0[k] * x + z[0];
        z[0] = b.b1[k] * x - b.a1[k] * y + z[1];
        z[1] = b.b2[k] * x - b.a2[k] * y;
        return y;
    }

    // Returns left and right of one sample.
    std::pair<double, double> step (const float* input, float tapLeft, float tapRight)
    {
        // Outputs start from the taps and add the long-line reads by the pickup signs, before any
        // damping.
        double left = tapLeft, right = tapRight;
        float q[1][16], in[1][16], out[1][16], unused[1][16];
        double v[16];
        const size_t t = history[0].size();

        for (int k = 0; k < 16; ++k)
        {
            const size_t dl = (size_t) lengths.longLine[k], ds = (size_t) lengths.shortLine[k];
            // Index t − dl was written dl steps ago; until the history is that long the line is
            // still empty and reads 0.
            const double longRead = t >= dl ? history[k][t - dl] : 0.0;
            const double shortRead = t >= ds ? shortHistory[k][t - ds] : 0.0;
            left += pickupLeft[k] * longRead;
            right += pickupRight[k] * longRead;
            // The long read goes through the low biquad, then the high one.
            const double y = biquad (*high, k, highZ[k], biquad (*low, k, lowZ[k], longRead));
            // The short line and the cross mix form an all-pass around the short delay: v = y +
            // c·read is written to the short line, and read − c·v goes on, scaled by the line
            // gain. With c = 0.23, read 1 and y 0: v = 0.23 and q = (1 − 0.0529)·g = 0.9471·g.
            v[k] = y + cross * shortRead;
            q[0][k] = (float) ((shortRead - cross * v[k]) * gain[k]);
            in[0][k] = input[k];
        }

        // The gained rows pass the mixing stage with the line input added after it, and each
        // result becomes the next sample of its long line.
        mixer->mixLateStage (false, q, unused, in, 1, out, unused);

        for (int k = 0; k < 16; ++k)
        {
            history[k].push_back (out[0][k]);
            shortHistory[k].push_back (v[k]);
        }

        return { left, right };
    }
};

} // namespace

TEST (LateReverbNetwork, MatchesASampleBySampleReferenceForAnyBlockSplit)
{
    struct Case { float longScale, shortScale; const char* name; };
    // Long chunks (every line above 40 samples) and very short lines, where the chunk is 1..4 samples.
    const Case cases[] = { { 2.0f, 12.0f, "long chunks" }, { 0.4f, 3.6f, "short chunks" } };

    for (const auto& c : cases)
    {
        const Lengths lengths = makeLengths (c.longScale, c.shortScale);
        NetworkFixture fx (lengths);
        setDampingExample (fx.net->lowDamping, fx.net->highDamping);

        ReferenceNetwork ref;
        ref.lengths = lengths;
        // The reference uses the network's own damping banks and copies its cross mix, gains and
        // mixing fields, so only the structure is compared.
        ref.low = &fx.net->lowDamping;
        ref.high = &fx.net->highDamping;
        ref.cross = fx.net->lateCrossMix;
        for (int k = 0; k < 16; ++k)
            ref.gain[k] = fx.net->lineGain[k];
        ref.mixer->lateAngle = fx.net->lateAngle;
        ref.mixer->lateAngleTarget = fx.net->lateAngleTarget;
        ref.mixer->lateRotationCos = fx.net->lateRotationCos;
        ref.mixer->lateRotationSin = fx.net->lateRotationSin;
        ref.mixer->lineAllpassCoefficient = fx.net->lineAllpassCoefficient;
        ref.mixer->coefficient20ms = fx.net->coefficient20ms;

        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        // Blocks of 1 to 32 samples at random, so the network's split into chunks falls anywhere
        // against the reference's single samples.
        std::uniform_int_distribution<int> sizes (1, 32);
        double worst = 0.0, peak = 0.0;

        for (int done = 0; done < 3000;)
        {
            const int count = sizes (rng);
            std::vector<float> inputs ((size_t) count * 16), taps ((size_t) count * 2);
            for (auto& x : inputs)
                x = done < 400 ? dist (rng) : 0.0f;
            for (auto& x : taps)
                x = dist (rng);

            fx.run (count, [&] (LateNetworkBlock& b) {
                for (int i = 0; i < count; ++i)
                {
                    std::memcpy (b.lineInput[i], &inputs[(size_t) i * 16], sizeof (b.lineInput[i]));
                    b.tapLeft[i] = taps[(size_t) i * 2];
                    b.tapRight[i] = taps[(size_t) i * 2 + 1];
                }
            });

            for (int i = 0; i < count; ++i)
            {
                const auto [l, r] = ref.step (&inputs[(size_t) i * 16], taps[(size_t) i * 2], taps[(size_t) i * 2 + 1]);
                worst = std::max ({ worst, std::abs (l - fx.block->output[i][0]), std::abs (r - fx.block->output[i][2]) });
                peak = std::max ({ peak, std::abs (l), std::abs (r) });
                ASSERT_EQ (fx.block->output[i][0], fx.block->output[i][1]); // calm copy off: lanes equal
                ASSERT_EQ (fx.block->output[i][2], fx.block->output[i][3]);
            }
            done += count;
        }

        // Error relative to the largest output over about 3000 samples, leaving room for float
        // against double.
        EXPECT_LT (worst, 1e-4 * peak) << c.name;
    }
}

TEST (LateReverbNetwork, TailDecaysAtTheRateTheLineGainsSet)
{
    // Flat damping, no modulation: the loss per trip is only what lineGain takes, so gains made
    // for a reverb time T give a tail whose energy falls 60 dB in T.
    for (const double T : { 0.5, 2.0 })
    {
        const Lengths lengths = makeLengths (48.0f, 48.0f * 0.8f);
        NetworkFixture fx (lengths);
        for (int k = 0; k < 16; ++k)
            fx.net->lineGain[k] = (float) std::pow (10.0, -3.0 * (lengths.longLine[k] + lengths.shortLine[k]) / (48000.0 * T));

        std::vector<double> energy;
        // Runs for 1.2·T seconds in blocks of 32: 900 blocks at T = 0.5, 3600 at T = 2.
        for (int blockIndex = 0; blockIndex < (int) (T * 1.2 * 48000 / 32); ++blockIndex)
        {
            fx.run (32, [&] (LateNetworkBlock& b) {
                std::memset (b.lineInput, 0, sizeof (b.lineInput));
                // Only the first sample of the first block excites the lines: +1 on every third
                // line and −0.5 on the rest.
                if (blockIndex == 0)
                    for (int k = 0; k < 16; ++k)
                        b.lineInput[0][k] = (k % 3 == 0) ? 1.0f : -0.5f;
            });
            // Lanes 0 and 2 are the normal left and right; their squares add to the energy of each
            // sample.
            for (int i = 0; i < 32; ++i)
                energy.push_back ((double) fx.block->output[i][0] * fx.block->output[i][0]
                                  + (double) fx.block->output[i][2] * fx.block->output[i][2]);
        }

        // The decay time from the −5 to −35 dB span of the energy curve must be within 5% of T.
        const double measured = quarna::test::schroederDecayTime (energy, 48000.0, -5.0, -35.0);
        EXPECT_NEAR (measured, T, 0.05 * T);
    }
}

TEST (LateReverbNetwork, FinishedCrossfadeReadsTheNewLengthsOnly)
{
    const Lengths newLengths = makeLengths (48.0f, 48.0f);
    Lengths oldLengths = makeLengths (60.0f, 60.0f);
    NetworkFixture faded (newLengths), plain (newLengths);
    // The faded network reads old lengths of scale 60 with sizeFading on and every weight 1, while
    // the plain one never fades; weight 1 must read the new lengths only, so both outputs agree.
    std::memcpy (faded.block->lateLineLengthsOld, oldLengths.longLine, sizeof (oldLengths.longLine));
    std::memcpy (faded.block->lateShortLengthsOld, oldLengths.shortLine, sizeof (oldLengths.shortLine));

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    double worst = 0.0;

    for (int b = 0; b < 300; ++b)
    {
        float rows[32][16];
        for (auto& row : rows)
            for (auto& x : row)
                x = b < 20 ? dist (rng) : 0.0f;

        auto fill = [&] (LateNetworkBlock& blk) { std::memcpy (blk.lineInput, rows, sizeof (rows)); };
        faded.block->sizeFading = true;
        for (auto& w : faded.block->fadeWeights)
            w = 1.0f;
        faded.run (32, fill);
        plain.run (32, fill);

        for (int i = 0; i < 32; ++i)
            worst = std::max (worst, (double) std::abs (faded.block->output[i][0] - plain.block->output[i][0]));
    }

    // Within 1e-5 on the left output over 300 blocks, the first 20 of them noise.
    EXPECT_LT (worst, 1e-5);
}

TEST (LateReverbNetwork, CrossfadeKeepsThePowerOfUncorrelatedLinesConstant)
{
    // With no feedback the long lines hold the noise of the line input; a fade between two lengths
    // must neither dip nor swell the power of the reads.
    const Lengths newLengths = makeLengths (48.0f, 48.0f);
    const Lengths oldLengths = makeLengths (70.0f, 70.0f);
    NetworkFixture fx (newLengths);
    // Line gains of 0 cut the feedback, so the long lines hold only recent line input and its
    // power stays steady.
    for (auto& g : fx.net->lineGain)
        g = 0.0f;
    fx.net->fadePolarity = -1.0f;

    std::mt19937 rng (8);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    float lowState[16][2] {};
    // 2880 samples: 90 blocks of 32.
    const int fadeLength = 2880;
    int position = 0;
    double powerBefore = 0.0, powerDuring[4] {};
    int samplesBefore = 0, samplesDuring[4] {};

    for (int b = 0; b < 1000; ++b)
    {
        // Old lengths until every line is full of noise and measured, then a fade to the new ones.
        const bool fading = b >= 600 && position < fadeLength;
        fx.block->sizeFading = fading;
        if (fading)
        {
            // setLengths makes old equal to new, so the old lengths are written back after it on
            // every fading block.
            fx.setLengths (newLengths);
            std::memcpy (fx.block->lateLineLengthsOld, oldLengths.longLine, sizeof (oldLengths.longLine));
            std::memcpy (fx.block->lateShortLengthsOld, oldLengths.shortLine, sizeof (oldLengths.shortLine));
            for (int i = 0; i < 32; ++i)
            {
                // Position s runs in (0, 1], is smoothed by s²(3 − 2s), mapped to an angle from 0
                // to π/2 and squared through the sine to give the weight of the new lengths. At s
                // = 0.5 the smoothstep is 0.5, the angle π/4 and the weight 0.5.
                const double s = std::min (1.0, (double) (++position) / fadeLength);
                const double angle = pi / 2 * s * s * (3 - 2 * s);
                fx.block->fadeWeights[i] = (float) (std::sin (angle) * std::sin (angle));
            }
        }
        else
            fx.setLengths (b < 600 ? oldLengths : newLengths);

        fx.run (32, [&] (LateNetworkBlock& blk) {
            for (auto& row : blk.lineInput)
                for (int k = 0; k < 16; ++k)
                {
                    // Noise low-passed around 1.5 kHz: the fractional reads of the cross term then
                    // keep its power, as they do for a reverb tail.
                    lowState[k][0] += 0.18f * (noise (rng) - lowState[k][0]);
                    lowState[k][1] += 0.18f * (lowState[k][0] - lowState[k][1]);
                    row[k] = lowState[k][1];
                }
        });

        double p = 0.0;
        for (int i = 0; i < 32; ++i)
            for (int k = 0; k < 16; ++k)
                p += (double) fx.block->lineOutput[i][k] * fx.block->lineOutput[i][k];

        // Blocks 400 to 599 give the reference power: the longest old line, 155.3 × 70 = 10871
        // samples (about 340 blocks), is full of noise by block 400.
        if (b >= 400 && b < 600)
        {
            powerBefore += p;
            samplesBefore += 32;
        }
        else if (fading)
        {
            // The quarter comes from the block's last position: the first fading block ends at 32,
            // giving (31·4)/2880 → 0; the last ends at 2880, giving (2879·4)/2880 → 3; min keeps
            // it at most 3.
            const int quarter = std::min (3, (position - 1) * 4 / fadeLength);
            powerDuring[quarter] += p;
            samplesDuring[quarter] += 32;
        }
    }

    // Each quarter's mean power per sample must be within 10% of this reference.
    const double reference = powerBefore / samplesBefore;
    for (int q = 0; q < 4; ++q)
        EXPECT_NEAR (powerDuring[q] / samplesDuring[q] / reference, 1.0, 0.1) << "quarter " << q;
}

TEST (LateReverbNetwork, CalmCopyStartsFromTheNormalCopyAndBlendsByCalmMix)
{
    const Lengths lengths = makeLengths (48.0f, 48.0f);
    NetworkFixture fx (lengths);
    setDampingExample (fx.net->lowDamping, fx.net->highDamping);
    std::mt19937 rng (4);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    auto noiseInput = [&] (LateNetworkBlock& b) {
        for (auto& row : b.lineInput)
            for (auto& x : row)
                x = dist (rng);
    };

    // 50 blocks of noise so the lines hold a tail before the calm copy is engaged.
    for (int b = 0; b < 50; ++b)
        fx.run (32, noiseInput);

    // Without modulation the calm copy, started from the normal one, stays identical to it.
    fx.net->calmHighsWanted = true;
    fx.net->calmHighsActive = false;
    fx.net->calmHighsQuiet = false;
    fx.net->updateCalmHighs(); // engages the calm copy from the normal one
    // The block's calmHighsActive is set directly and every calmMix entry set to 1, so lane 1
    // takes the calm copy's pickup.
    fx.block->calmHighsActive = true;
    for (auto& m : fx.block->calmMix)
        m = 1.0f;
    for (int b = 0; b < 20; ++b)
    {
        fx.run (32, noiseInput);
        for (int i = 0; i < 32; ++i)
        {
            ASSERT_EQ (fx.block->output[i][0], fx.block->output[i][1]);
            ASSERT_EQ (0, std::memcmp (fx.block->lineOutput[i], fx.block->calmLineOutput[i], sizeof (float) * 16));
        }
    }

    // With slow modulation the calm copy moves only 0.6 as far, so it differs; the blended lanes
    // are the calm pick-up at calmMix 1 and the normal one at calmMix 0.
    for (int k = 0; k < 16; ++k)
    {
        // Slow modulation only: short depth 3, long slow depth 20 and slow rate 2/48000, with
        // targets equal to depths so nothing glides.
        fx.net->shortDepth[k] = fx.net->shortDepthTarget[k] = 3.0f;
        fx.net->longSlowDepth[k] = fx.net->longSlowDepthTarget[k] = 20.0f;
        fx.net->slowRates[k] = 2.0f / 48000.0f;
    }
    snapModulation (*fx.net);

    bool differed = false;
    for (int b = 0; b < 100; ++b)
    {
        // calmMix alternates between 1 and 0 from block to block; 40 entries are written, more
        // than the 32 samples that run.
        for (int i = 0; i < 40; ++i)
            fx.block->calmMix[i] = (b % 2 == 0) ? 1.0f : 0.0f;
        fx.run (32, noiseInput);

        for (int i = 0; i < 32; ++i)
        {
            // Taps are 0 here, cleared by run and never set by noiseInput, so each left value is
            // only the pickup sum of its line outputs.
            float calmLeft = fx.block->tapLeft[i], normalLeft = fx.block->tapLeft[i];
            for (int k = 0; k < 16; ++k)
            {
                calmLeft += pickupLeft[k] * fx.block->calmLineOutput[i][k];
                normalLeft += pickupLeft[k] * fx.block->lineOutput[i][k];
            }
            EXPECT_NEAR (fx.block->output[i][0], normalLeft, 1e-4f);
            EXPECT_NEAR (fx.block->output[i][1], b % 2 == 0 ? calmLeft : normalLeft, 1e-4f);
            // The calm and normal pickups must part by more than 1e-3 somewhere, or the lane
            // checks above would prove nothing.
            differed = differed || std::abs (calmLeft - normalLeft) > 1e-3f;
        }
    }
    EXPECT_TRUE (differed);
}

TEST (LateReverbNetwork, FallingDepthsSlowTheirModulatorsAndGlideTowardTheTargets)
{
    const Lengths lengths = makeLengths (48.0f, 48.0f);
    NetworkFixture fx (lengths);
    // Chorus depth falls from 10 to 5, long slow depth from 3 to 1, and short depth stays at 1.
    for (int k = 0; k < 16; ++k)
    {
        fx.net->chorusRates[k] = 1.0f / 48000.0f;
        fx.net->slowRates[k] = 0.5f / 48000.0f;
        fx.net->fastRates[k] = 1.2f / 48000.0f;
        fx.net->chorusDepth[k] = 10.0f;
        fx.net->chorusDepthTarget[k] = 5.0f;
        fx.net->shortDepth[k] = fx.net->shortDepthTarget[k] = 1.0f;
        fx.net->longSlowDepth[k] = 3.0f;
        fx.net->longSlowDepthTarget[k] = 1.0f;
    }

    fx.run (32, [] (LateNetworkBlock&) {});

    // Depths glide linearly by modulatorStep per sample, so one block moves them 32 steps.
    const float chorusAfter = 10.0f - 32.0f * fx.net->modulatorStep;
    EXPECT_NEAR (fx.net->chorusDepth[0], chorusAfter, 1e-5f);
    // The chorus rate is scaled by target over the depth reached at the block's end,
    // 5/chorusAfter: a little above half the nominal rate.
    EXPECT_NEAR (fx.net->modulators[0].rate[0], (1.0f / 48000.0f) * 5.0f / chorusAfter, 1e-10f);
    // The slow block compares the sums of its short and long depths (long depth before its chunk glide).
    EXPECT_NEAR (fx.net->modulators[1].rate[0], (0.5f / 48000.0f) * 2.0f / 4.0f, 1e-10f);
    EXPECT_NEAR (fx.net->longSlowDepth[0], 3.0f - 32.0f * fx.net->modulatorStep, 1e-5f);
    // A rising or settled depth keeps the nominal rate.
    EXPECT_EQ (fx.net->modulators[2].rate[0], 1.2f / 48000.0f);

    // After 400 more blocks (12,800 samples) the depths sit exactly on their targets and the
    // chorus rate is nominal again.
    for (int b = 0; b < 400; ++b)
        fx.run (32, [] (LateNetworkBlock&) {});
    EXPECT_EQ (fx.net->chorusDepth[3], 5.0f);
    EXPECT_EQ (fx.net->longSlowDepth[3], 1.0f);
    EXPECT_EQ (fx.net->modulators[0].rate[3], 1.0f / 48000.0f);
}

TEST (LateReverbNetwork, RotationRunsOnlyWhileItsDepthIsAboveZero)
{
    const Lengths lengths = makeLengths (48.0f, 48.0f);
    NetworkFixture rotating (lengths), still (lengths);
    // Both fixtures get the same rotation rate; only rotating ever gets a depth target, so still
    // serves as the unrotated reference.
    for (auto* fx : { &rotating, &still })
        for (auto& r : fx->net->rotationRates)
            r = 1.0f / 48000.0f;

    auto impulse = [] (LateNetworkBlock& b) {
        std::memset (b.lineInput, 0, sizeof (b.lineInput));
        b.lineInput[0][3] = 1.0f;
    };
    auto silence = [] (LateNetworkBlock& b) { std::memset (b.lineInput, 0, sizeof (b.lineInput)); };

    // Depth 0 and target 0: the rotation block does not advance.
    const float phaseBefore = rotating.net->modulators[3].phase[2];
    rotating.run (32, impulse);
    still.run (32, impulse);
    EXPECT_EQ (rotating.net->modulators[3].phase[2], phaseBefore);

    // A target above 0: the depth rises by at most 0.0002 per sample and the rotation changes the tail.
    rotating.net->rotationDepthTarget = 0.05f;
    rotating.run (32, silence);
    still.run (32, silence);
    // 32 × 0.0002 = 0.0064, still short of the 0.05 target.
    EXPECT_NEAR (rotating.net->rotationDepth, 32 * 0.0002f, 1e-7f);
    EXPECT_GT (rotating.net->modulators[3].phase[2], phaseBefore);

    // Over 1000 blocks of tail, the tail must stay audible (level above 1) and the rotation must
    // change it by more than 0.1% of that level.
    double difference = 0.0, level = 0.0;
    for (int b = 0; b < 1000; ++b)
    {
        rotating.run (32, silence);
        still.run (32, silence);
        for (int i = 0; i < 32; ++i)
        {
            difference += std::abs (rotating.block->output[i][0] - still.block->output[i][0]);
            level += std::abs (still.block->output[i][0]);
        }
    }
    EXPECT_GT (level, 1.0);
    EXPECT_GT (difference, 1e-3 * level);

    // Back to 0: while it falls the block slows in proportion (here to rate 0), then stops.
    rotating.net->rotationDepthTarget = 0.0f;
    // The loop ends only once the depth has come down to exactly 0.
    while (rotating.net->rotationDepth > 0.0f)
        rotating.run (32, silence);
    const float stopped = rotating.net->modulators[3].phase[2];
    rotating.run (32, silence);
    EXPECT_EQ (rotating.net->modulators[3].phase[2], stopped);
}

TEST (LateReverbNetwork, AnalysisArraysHoldTheLastSampleOfTheLastChunk)
{
    const Lengths lengths = makeLengths (0.4f, 3.6f); // chunks shorter than the sub-block
    NetworkFixture fx (lengths);
    for (int k = 0; k < 16; ++k)
    {
        // Chorus only, depth 2 at rate 3/48000, snapped so that depth and rate hold still.
        fx.net->chorusDepth[k] = fx.net->chorusDepthTarget[k] = 2.0f;
        fx.net->chorusRates[k] = 3.0f / 48000.0f;
    }
    snapModulation (*fx.net);
    // A copy of the chorus bank taken before the run replays the same 30 values the network's bank
    // produces.
    DelayModulatorBank copy;
    copy = fx.net->modulators[0];

    // 30 samples, not a whole sub-block.
    fx.run (30, [] (LateNetworkBlock&) {});

    float rows[30][16];
    copy.process (rows, 30);
    for (int k = 0; k < 16; ++k)
    {
        // Both arrays hold the last of the 30 values times the depth of 2; here the modulation
        // offset equals the chorus offset.
        EXPECT_FLOAT_EQ (fx.net->lineChorusOffset[k], rows[29][k] * 2.0f);
        EXPECT_FLOAT_EQ (fx.net->lineModulationOffset[k], rows[29][k] * 2.0f);
        // lineDelay is the long plus the short length: the unmodulated trip through the line.
        EXPECT_EQ (fx.net->lineDelay[k], lengths.longLine[k] + lengths.shortLine[k]);
    }
}

TEST (LateReverbNetwork, ModulationTargetsFollowTheSettings)
{
    // The engine is never prepared; only the modulation update is tested, from currentSettings set
    // directly.
    auto owner = std::make_unique<ReverbEngine>();
    auto& net = *owner;
    net.lateAngleTarget = 0.35f;
    net.currentSettings.modulation = 0.0f;
    net.currentSettings.modRate = 0.43f;
    net.currentSettings.chorusRate = 0.43f;

    // No modulation and no chorus: every line depth 0, so calm highs may stay off.
    net.updateModulation ({ 0.0f, 1.0f });
    EXPECT_EQ (net.fastDepthTarget, 0.0f);
    EXPECT_EQ (net.rotationDepthTarget, 0.0f);
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ (net.shortDepthTarget[k], 0.0f);
        EXPECT_EQ (net.longSlowDepthTarget[k], 0.0f);
        EXPECT_EQ (net.longFastDepthTarget[k], 0.0f);
        EXPECT_EQ (net.chorusDepthTarget[k], 0.0f);
    }

    // At 0.43 Hz the slow rate of line k is 1.8 f_k / fs.
    EXPECT_NEAR (net.slowRates[0], 1.8f * (0.6f + 0.8f * 0.618034f) / 48000.0f, 1e-10f);

    // Modulation and chorus: the slow motion goes to the short stage first, within its room, and
    // no long line moves by more than its room.
    for (const float position : { 0.58f, 1.0f }) // depths of about 4 and 16
    {
        net.currentSettings.modulation = position;
        net.updateModulation ({ 32.0f, 1.0f });
        for (int k = 0; k < 16; ++k)
        {
            // The long line's length in samples at 48 kHz.
            const float longLength = lateLineTimesMs[k] * 48.0f;
            EXPECT_GE (net.shortDepthTarget[k], 0.0f);
            EXPECT_GE (net.longSlowDepthTarget[k], 0.0f);
            EXPECT_GE (net.longFastDepthTarget[k], 0.0f);
            // The three long-line depths together stay within 0.7 of the line's length, capped at
            // 80 ms (3840 samples), then divided by 1.23; a line of 4000 samples would allow
            // 2800/1.23 ≈ 2276.
            EXPECT_LE (net.chorusDepthTarget[k] + net.longSlowDepthTarget[k] + net.longFastDepthTarget[k],
                       std::min (0.7f * longLength, 80.0f * 48.0f) / 1.23f + 1e-3f);
            // Below full modulation, the short stage must carry part of the slow motion, and
            // together with the fast depth stay within 0.62 of the short line's length over 1.23.
            if (position < 1.0f)
            {
                EXPECT_GT (net.shortDepthTarget[k], 0.0f);
                EXPECT_LE (net.shortDepthTarget[k] + net.fastDepthTarget, 0.62f * lateShortTimesMs[k] * 48.0f / 1.23f + 1e-3f);
            }
        }
        // In both cases modulation is on and rotation gets a depth target above 0.
        EXPECT_GT (net.rotationDepthTarget, 0.0f);
    }
}
