#pragma once

#include <cstdint>

/** A state-variable section (low shelf, bell or high shelf) whose output is a mix of its input
    and its band and low outputs, y = m0 x + m1 band + m2 low, with coefficients that glide
    linearly to a new design over 32 samples.

    Coefficients c0..c5 are a1, a2, a3, m0, m1, m2. Designed by `designSvfSection`.
*/
struct SvfSection
{
    static constexpr int rampLength = 32;

    float c[6] = { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    float target[6] = { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    float increment[6] = {};
    std::int32_t rampCount = 0;
    float s1 = 0.0f, s2 = 0.0f;

    /** Filters `count` samples in place. Per sample the glide advances first (landing exactly on
        the targets on its last step); then an enabled or still gliding section filters, while
        a disabled section at rest passes the sample unchanged and holds zero state.
    */
    void processBlock (int count, float* samples, bool enabled) noexcept
    {
        // Disabled at rest, as most of the ten sections of the output EQ are: nothing to run.
        if (! enabled && rampCount == 0 && count > 0)
        {
            s1 = s2 = 0.0f;
            return;
        }

        processRunning (count, samples, enabled);
    }

    /** Ends the glide at once: the coefficients take their targets. */
    void snapToTarget() noexcept;

    void reset() noexcept { s1 = s2 = 0.0f; }

private:
    void processRunning (int count, float* samples, bool enabled) noexcept;
};

enum class SvfSectionType { lowShelf = 0, bell = 1, highShelf = 2 };

/** Designs a section: `gain` is the linear amplitude of the plateau (shelves) or of the peak
    (bell), `q` is used by the bell only. Sets the targets and starts a 32-sample glide from the
    current coefficients; states are untouched.
*/
void designSvfSection (SvfSection& section, SvfSectionType type, float f, float gain, float q, float fs) noexcept;
