#pragma once

// The lossless 16 x 16 mixing stage of the late network. Every sample, the sixteen line outputs are
// mixed into sixteen new line inputs by four levels of 2 x 2 rotations by one angle (which follows
// the density), with a lattice of sixteen first-order all-pass filters inside the last level. Every
// level is orthogonal and each lattice arm is reflection, all-pass, reflection, so the stage never
// changes the energy of the signal, whatever its coefficients, while the all-passes make the mixing
// depend on frequency. When calm highs runs, the calm copy of the network is mixed by the same
// coefficients with its own all-pass states.
//
// Line k = 4q + j belongs to group q at position j. Rows are sample-major: sixteen floats per sample.
class LateMixingStage
{
public:
    using Row = float[16];

    // Coefficients, written by the engine's coefficient refresh.
    float lateAngleTarget = 0.0f;        // angle the rotations glide toward, radians
    float lateRotationCos = 1.0f;        // u of the lattice rotation
    float lateRotationSin = 0.0f;        // v of the lattice rotation
    float lineAllpassCoefficient = 1.0f; // a of the sixteen first-order all-passes
    float coefficient20ms = 1.0f;        // per-sample glide of the angle

    // State.
    float lateAngle = 0.0f;
    float lateAngleApplied = 0.0f;       // the angle lateAngleCos and lateAngleSin belong to
    float lateAngleCos = 1.0f;
    float lateAngleSin = 0.0f;
    float mixAllpassState[4][4] {};      // [filter A0..A3][position j]
    float calmMixAllpassState[4][4] {};

    /** Zeroes both sets of all-pass states. The angle is kept. */
    void reset() noexcept;

    /** Makes the angle jump to its target; the next advancing sample recomputes its cosine and sine. */
    void snapAngle() noexcept { lateAngle = lateAngleTarget; }

    /** Starts the calm copy from the state of the normal copy. */
    void copyStateToCalm() noexcept;

    /** Mixes one chunk: chooses between the advancing and the fixed-angle forms, which give the same
        result while the angle is at rest. rows (and calmRows when withCalm) are replaced by the mixed
        rows; data[n] = mixed + lineInput[n] and calmData[n] = calmMixed + lineInput[n]. */
    void process (bool withCalm, Row* rows, Row* calmRows, const Row* lineInput, int count,
                  Row* data, Row* calmData) noexcept;

    /** The advancing form: the angle glides toward its target before every sample. */
    void mixLateLines (bool withCalm, Row* rows, Row* calmRows, const Row* lineInput, int count,
                       Row* data, Row* calmData) noexcept;

    /** The fixed-angle form, for both copies. */
    void mixLateLinesFixed (Row* rows, Row* calmRows, const Row* lineInput, int count,
                            Row* data, Row* calmData) noexcept;

    /** The fixed-angle form for the normal copy only. */
    void mixLateLinesFixedNormal (Row* rows, const Row* lineInput, int count, Row* data) noexcept;

private:
    void advanceAngle() noexcept;
};
