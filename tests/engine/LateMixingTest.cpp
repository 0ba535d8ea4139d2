/*
 * Checks the late stage's mixing of 16 lines (mixLateStage, mixLateLines and mixLateLinesFixed)
 * against a double-precision reference written out line by line. It also checks the properties the
 * mixing must keep: at a quarter-pi angle with no lattice it is a 16 × 16 matrix of ±1/4 with
 * orthonormal columns; it keeps energy once the all-pass states are counted; its angle glides to
 * the target and rests there; the calm copy differs only through its own all-pass states; and line
 * input is added after the mixing. Most tests set the stage's fields directly through configure
 * and put the current angle at its target, so no glide runs unless a test asks for one.
 */
#include "engine/ReverbEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using Row = ReverbEngine::LateRow;
constexpr double pi = 3.14159265358979323846;

// The mixing written out line by line in double precision, as an independent check of the vector form.
struct ReferenceMixer
{
    // S and C take the sine and cosine of the stage's late angle, u and v the cosine and sine of
    // its lattice rotation, and a its all-pass coefficient; the test copies each from the stage
    // before mixing.
    double S = 0, C = 1, u = 1, v = 0, a = 1;
    // One all-pass state per lattice section (0 to 3) and per column j, kept across calls of mix
    // so the reference runs on alongside the stage from row to row.
    double state[4][4] {};

    // A 2 × 2 rotation of (p, r) by the late angle; at S = C = 1/√2 it gives ((p − r)/√2, (p +
    // r)/√2), the scaled Hadamard step behind the quarter-pi test.
    void rot (double p, double r, double& first, double& second) const
    {
        first = p * S - r * C;
        second = p * C + r * S;
    }

    // First-order all-pass y = a·x + s, s ← x − a·y. With a = 1 and a zero state the state stays 0
    // and y = x, an identity; with a = 0 it is a pure one-sample delay, y = s, s ← x.
    double ap (int i, int j, double x)
    {
        const double y = a * x + state[i][j];
        state[i][j] = x - a * y;
        return y;
    }

    void mix (const float* x, double* y)
    {
        // z[q] holds group q of four lines after it is mixed within itself: pairs (0,1) and (2,3)
        // first, then the results crosswise, stored in the order L, l, m, h.
        double z[4][4];
        for (int q = 0; q < 4; ++q)
        {
            double p0, p1, p2, p3, h, l, m, L;
            rot (x[4 * q], x[4 * q + 1], p0, p1);
            rot (x[4 * q + 2], x[4 * q + 3], p2, p3);
            rot (p0, p2, h, l);
            rot (p1, p3, m, L);
            z[q][0] = L; z[q][1] = l; z[q][2] = m; z[q][3] = h;
        }
        // Across the four groups, one column at a time: groups 2 and 3 and groups 0 and 1 are
        // rotated, each pair then passes two all-passes joined by the (u, v) rotation, and a last
        // rotation puts the results in lines j, 4 + j, 8 + j and 12 + j.
        for (int j = 0; j < 4; ++j)
        {
            double M, P, N, Q;
            rot (z[2][j], z[3][j], M, P);
            rot (z[0][j], z[1][j], N, Q);
            const double t1 = ap (0, j, P);
            // Without lattice (u = 1, v = 0) this reduces to c1 = ap(−t1) and r1 = Q, so V = −c1
            // and T = Q; with v ≠ 0 each second all-pass also sees the other branch.
            const double c1 = ap (2, j, -t1 * u - Q * v);
            const double r1 = Q * u - t1 * v;
            const double V = r1 * v - c1 * u, T = r1 * u + c1 * v;
            const double t2 = ap (1, j, M);
            const double c2 = ap (3, j, -t2 * u - N * v);
            const double r2 = N * u - t2 * v;
            const double W = r2 * v - c2 * u, G = r2 * u + c2 * v;
            rot (T, V, y[8 + j], y[j]);
            rot (G, W, y[12 + j], y[4 + j]);
        }
    }
};

std::unique_ptr<ReverbEngine> makeStage()
{
    return std::make_unique<ReverbEngine>();
}

// Angle and target are set equal so mixing starts at rest; coefficient20ms is the one-pole step
// for a 20 ms time constant at 48 kHz, 1 − e^(−1/960) ≈ 0.00104.
void configure (ReverbEngine& stage, float angle, float latticeAngle, float a)
{
    stage.lateAngleTarget = angle;
    stage.lateRotationCos = std::cos (latticeAngle);
    stage.lateRotationSin = std::sin (latticeAngle);
    stage.lineAllpassCoefficient = a;
    stage.coefficient20ms = 1.0f - std::exp (-1.0f / (0.02f * 48000.0f));
    stage.lateAngle = stage.lateAngleTarget;
}

// Uniform noise in [−1, 1), the same for the same seed.
std::vector<float> randomSignal (int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> s ((size_t) length);
    for (auto& x : s)
        x = dist (rng);
    return s;
}
} // namespace

TEST (LateMixing, MatchesLineByLineReferenceOverManySamples)
{
    auto stageOwner = makeStage();
    auto& stage = *stageOwner;
    configure (stage, 0.35f, -0.2f, -0.98f);
    ReferenceMixer ref;
    ref.u = stage.lateRotationCos;
    ref.v = stage.lateRotationSin;
    ref.a = stage.lineAllpassCoefficient;

    // 1536 samples, read in 3 blocks of 32 rows × 16 lines (512 each), so the stage's all-pass
    // states carry from block to block just as the reference's carry from row to row.
    const auto signal = randomSignal (16 * 96, 7);
    Row rows[32], input[32] {}, data[32], calmRows[32], calmData[32];
    double worst = 0.0;

    for (int block = 0; block < 3; ++block)
    {
        std::memcpy (rows, signal.data() + block * 512, sizeof (rows));
        stage.mixLateStage (false, rows, calmRows, input, 32, data, calmData);

        for (int n = 0; n < 32; ++n)
        {
            // The stage's angle is at rest after the snap, so its cosine and sine are those of the target.
            ref.S = stage.lateAngleSin;
            ref.C = stage.lateAngleCos;
            double y[16];
            ref.mix (signal.data() + block * 512 + n * 16, y);
            for (int k = 0; k < 16; ++k)
                worst = std::max (worst, std::abs (y[k] - data[n][k]));
        }
    }

    // Float stage against double reference over all 1536 outputs; 2e-5 leaves room for float
    // rounding only.
    EXPECT_LT (worst, 2e-5);
}

TEST (LateMixing, QuarterPiWithoutLatticeIsAScaledHadamardMatrix)
{
    auto stageOwner = makeStage();
    auto& stage = *stageOwner;
    // Angle pi/4, lattice cosine 1 and sine 0, and a = 1 so every all-pass is an identity: four
    // rotations by 1/√2 make each entry ±(1/√2)^4 = ±1/4.
    configure (stage, (float) (pi / 4), 0.0f, 1.0f);
    double gram[16][16] {};
    float matrix[16][16];

    // A unit impulse into one line gives one column of the matrix.
    for (int line = 0; line < 16; ++line)
    {
        Row rows[1] {}, input[1] {}, data[1], calm[1];
        rows[0][line] = 1.0f;
        stage.mixLateStage (false, rows, calm, input, 1, data, calm);
        for (int k = 0; k < 16; ++k)
            matrix[k][line] = data[0][k];
    }

    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
        {
            EXPECT_NEAR (std::abs (matrix[r][c]), 0.25f, 1e-6f) << r << ", " << c;
            // The Gram matrix of the columns must be the identity: the columns are orthonormal, so
            // the ±1/4 matrix is 1/4 times a 16 × 16 Hadamard matrix.
            for (int k = 0; k < 16; ++k)
                gram[r][c] += (double) matrix[k][r] * matrix[k][c];
        }

    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            EXPECT_NEAR (gram[r][c], r == c ? 1.0 : 0.0, 1e-6);
}

namespace
{
// The largest share of its energy that an impulse into one line leaves in a single output line
// after one pass of the stage with all-passes that are identities (a = 1): 1 for no mixing,
// 1/16 for perfect mixing.
double largestShareAfterOnePass (ReverbEngine& stage)
{
    double largest = 0.0;

    for (int line = 0; line < 16; ++line)
    {
        // With a = 1 and zeroed states the states stay 0, so each impulse runs alone and no call
        // leaks into the next.
        Row rows[1] {}, input[1] {}, data[1], calm[1];
        rows[0][line] = 1.0f;
        stage.mixLateStage (false, rows, calm, input, 1, data, calm);

        for (float x : data[0])
            largest = std::max (largest, (double) x * x);
    }

    return largest;
}
} // namespace

TEST (LateMixing, TheEnginesLatticeRotationSpreadsEachLineFurtherWithDensity)
{
    // With the coefficients the engine derives from the density, the lattice's rotation adds to
    // the mixing of the 2 x 2 levels: every line spreads over more outputs than without it, and
    // more so the denser the setting. A rotation the other way round would undo part of the
    // mixing instead (at density 1 it leaves more in one line than no lattice at all).
    double previous = 1.0;

    // previous carries the share from the last density, so the share must fall as the density
    // rises.
    for (const float density : { 0.0f, 0.5f, 1.0f })
    {
        auto engine = std::make_unique<ReverbEngine>();
        engine->prepare (48000.0);
        auto s = makeDefaultReverbSettings();
        s.kind = 4;
        s.density = density;
        applySettingsToEngine (*engine, s);
        std::vector<float> left (32, 0.0f), right (32, 0.0f);
        engine->process (left.data(), right.data(), 32);

        // All-passes made identities and their states cleared, so only the rotations decide how
        // far each line spreads.
        engine->lineAllpassCoefficient = 1.0f;
        std::memset (engine->mixAllpassState, 0, sizeof (engine->mixAllpassState));
        const double withLattice = largestShareAfterOnePass (*engine);

        // The engine's lattice cosine and sine are kept so they can be restored below with the
        // sine's sign flipped.
        const float u = engine->lateRotationCos, v = engine->lateRotationSin;
        engine->lateRotationCos = 1.0f;
        engine->lateRotationSin = 0.0f;
        const double withoutLattice = largestShareAfterOnePass (*engine);

        // With the lattice, the largest share must sit at least 0.1 below the share without it.
        EXPECT_LT (withLattice, withoutLattice - 0.1) << "density " << density;
        EXPECT_LT (withLattice, previous) << "density " << density;
        previous = withLattice;

        // Turned the other way, the lattice mixes less than it does the engine's way.
        engine->lateRotationCos = u;
        engine->lateRotationSin = -v;
        EXPECT_LT (withLattice, largestShareAfterOnePass (*engine) - 0.1) << "density " << density;
    }
}

TEST (LateMixing, ImpulseEnergyIsPreservedForAnyCoefficients)
{
    struct Case { float angle, lattice, a; };
    // Angles, lattice angles and all-pass coefficients, up to a = −0.999, whose all-pass rings
    // longest.
    const Case cases[] = { { 0.35f, -0.2f, -0.9805f }, { 0.0785f, -0.35f, -0.5f }, { 0.7854f, 0.0f, 0.3f }, { 0.2f, 0.6f, -0.999f } };

    for (const auto& c : cases)
        for (int line : { 0, 5, 15 })
        {
            auto stageOwner = makeStage();
            auto& stage = *stageOwner;
            configure (stage, c.angle, c.lattice, c.a);
            Row rows[32] {}, input[32] {}, data[32], calm[32];
            double energy = 0.0;
            rows[0][line] = 1.0f;

            // An impulse in the first row, then zeros for 2000 blocks (64,000 samples): enough for
            // the tail to die even at a = −0.999, whose pole lies at 0.999 in magnitude.
            for (int block = 0; block < 2000; ++block)
            {
                stage.mixLateStage (false, rows, calm, input, 32, data, calm);
                for (auto& row : data)
                    for (float x : row)
                        energy += (double) x * x;
                // Only the first block carries the impulse; every later block feeds zeros.
                std::memset (rows, 0, sizeof (rows));
            }

            // The summed squares of every output sample must give back the impulse's energy of 1,
            // because the rotations are orthogonal and each all-pass passes energy unchanged.
            EXPECT_NEAR (energy, 1.0, 1e-4) << "a " << c.a << ", line " << line;
        }
}

TEST (LateMixing, RowEnergyIsPreservedSampleBySampleOnceStatesAreIncluded)
{
    // Orthogonality in state space: the energy of the input row plus the all-pass states equals the
    // energy of the output row plus the new states (each all-pass is lossless in its normalised state).
    auto stageOwner = makeStage();
    auto& stage = *stageOwner;
    configure (stage, 0.3f, -0.25f, 0.0f); // a = 0: each all-pass is a pure one-sample delay
    const auto signal = randomSignal (16 * 32, 3);
    Row rows[32], input[32] {}, data[32], calm[32];
    std::memcpy (rows, signal.data(), sizeof (rows));
    double before = 0.0, after = 0.0;

    for (float x : signal)
        before += (double) x * x;

    stage.mixLateStage (false, rows, calm, input, 32, data, calm);

    for (auto& row : data)
        for (float x : row)
            after += (double) x * x;
    // The all-pass states hold the energy not yet out; with a = 0 each holds the last sample fed
    // to it.
    for (auto& s : stage.mixAllpassState)
        for (float x : s)
            after += (double) x * x;

    EXPECT_NEAR (after, before, 1e-5 * before);
}

TEST (LateMixing, AngleGlidesTowardItsTargetAndRestsThere)
{
    auto stageOwner = makeStage();
    auto& stage = *stageOwner;
    configure (stage, 0.1f, -0.3f, -0.97f);
    stage.lateAngleTarget = 0.35f;
    Row rows[32] {}, input[32] {}, data[32], calm[32];

    // After one block of 32 samples the angle has left 0.1 but not reached 0.35, and the cosine
    // stored is that of the angle reached.
    stage.mixLateStage (false, rows, calm, input, 32, data, calm);
    EXPECT_GT (stage.lateAngle, 0.1f);
    EXPECT_LT (stage.lateAngle, 0.35f);
    EXPECT_EQ (stage.lateAngle, stage.lateAngleApplied);
    EXPECT_FLOAT_EQ (stage.lateAngleCos, std::cos (stage.lateAngle));

    // 2000 more blocks, 64,000 samples: about 67 time constants of 960 samples.
    for (int i = 0; i < 2000; ++i)
        stage.mixLateStage (false, rows, calm, input, 32, data, calm);

    // The glide stops where its step no longer changes a float: within about 1.5e-5 rad.
    EXPECT_NEAR (stage.lateAngle, 0.35f, 2e-5f);
    const float settled = stage.lateAngle;
    // Once settled, a further block leaves the angle unchanged bit for bit.
    stage.mixLateStage (false, rows, calm, input, 32, data, calm);
    EXPECT_EQ (stage.lateAngle, settled);
}

TEST (LateMixing, FixedAndAdvancingFormsAgreeWhileTheAngleRests)
{
    auto aOwner = makeStage(), bOwner = makeStage();
    auto& a = *aOwner;
    auto& b = *bOwner;
    configure (a, 0.3f, -0.25f, -0.9f);
    configure (b, 0.3f, -0.25f, -0.9f);
    Row warm[1] {}, in[1] {}, out[1], calm[1];
    a.mixLateStage (false, warm, calm, in, 1, out, calm); // computes cos and sin of the snapped angle
    b.mixLateStage (false, warm, calm, in, 1, out, calm);

    const auto signal = randomSignal (16 * 32, 11);
    Row ra[32], rb[32], input[32], da[32], db[32], ca[32], cb[32];
    std::memcpy (ra, signal.data(), sizeof (ra));
    std::memcpy (rb, signal.data(), sizeof (rb));
    std::memcpy (input, signal.data(), sizeof (input));
    std::memcpy (ca, signal.data(), sizeof (ca));

    // The advancing form with its calm flag on, against the fixed form with the same rows, calm
    // rows and line input: while the angle rests, both normal and calm outputs must agree bit for
    // bit.
    a.mixLateLines (true, ra, ca, input, 32, da, cb);
    // ca is reloaded from the signal so the fixed form starts from the same calm rows that the
    // advancing form got.
    std::memcpy (ca, signal.data(), sizeof (ca));
    Row cb2[32];
    b.mixLateLinesFixed (rb, ca, input, 32, db, cb2);

    EXPECT_EQ (0, std::memcmp (da, db, sizeof (da)));
    EXPECT_EQ (0, std::memcmp (cb, cb2, sizeof (cb)));
}

TEST (LateMixing, CalmCopyDiffersOnlyThroughItsOwnStates)
{
    auto stageOwner = makeStage();
    auto& stage = *stageOwner;
    configure (stage, 0.3f, -0.25f, -0.9f);
    const auto signal = randomSignal (16 * 32, 5);
    Row rows[32], calmRows[32], input[32] {}, data[32], calmData[32];
    std::memcpy (rows, signal.data(), sizeof (rows));
    std::memcpy (calmRows, signal.data(), sizeof (calmRows));

    // With calm rows equal to the rows on a fresh stage, the calm output must equal the normal one
    // bit for bit.
    stage.mixLateStage (true, rows, calmRows, input, 32, data, calmData);
    EXPECT_EQ (0, std::memcmp (data, calmData, sizeof (data)));

    // Disturbing a single calm all-pass state must change the calm output.
    stage.calmMixAllpassState[1][2] += 0.5f;
    std::memcpy (rows, signal.data(), sizeof (rows));
    std::memcpy (calmRows, signal.data(), sizeof (calmRows));
    stage.mixLateStage (true, rows, calmRows, input, 32, data, calmData);
    EXPECT_NE (0, std::memcmp (data, calmData, sizeof (data)));

    // Copying the normal states into the calm ones makes the two copies agree again, shown on one
    // row.
    std::memcpy (stage.calmMixAllpassState, stage.mixAllpassState, sizeof (stage.mixAllpassState));
    std::memcpy (rows, signal.data(), sizeof (rows));
    std::memcpy (calmRows, signal.data(), sizeof (calmRows));
    stage.mixLateStage (true, rows, calmRows, input, 1, data, calmData);
    EXPECT_EQ (0, std::memcmp (data[0], calmData[0], sizeof (data[0])));
}

TEST (LateMixing, LineInputIsAddedAfterMixing)
{
    auto stageOwner = makeStage();
    auto& stage = *stageOwner;
    configure (stage, 0.3f, -0.25f, -0.9f);
    // Rows and states are zero, so mixing gives zero and each output row is exactly its line
    // input: row 0 stays 0 and row 1 is 0, 1, …, 15, unscaled.
    Row rows[2] {}, input[2] {}, data[2], calm[2];
    for (int k = 0; k < 16; ++k)
        input[1][k] = (float) k;

    stage.mixLateStage (false, rows, calm, input, 2, data, calm);
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ (data[0][k], 0.0f);
        EXPECT_EQ (data[1][k], (float) k);
    }
}
