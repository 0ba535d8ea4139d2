// The slopes of the EQ tab's cuts as the curve shows them: each option of the two slope
// switches, clicked with the mouse, against the response the curve draws an octave and two
// octaves beyond its cut.

#include "EditorFixture.h"

#include "engine/DisplayFunctions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using quarna::test::hostSets;
    using quarna::test::Mouse;
    using quarna::test::openEditor;

    /** The height of the drawn path at x, between the two points around it. */
    float pathYAt (const juce::Path& path, float x)
    {
        juce::Point<float> previous;
        bool first = true;

        for (juce::Path::Iterator i (path); i.next();)
        {
            const juce::Point<float> point (i.x1, i.y1);

            if (! first && previous.x <= x && x <= point.x)
                return point.x > previous.x ? previous.y + (point.y - previous.y) * (x - previous.x) / (point.x - previous.x)
                                            : point.y;

            previous = point;
            first = false;
        }

        return std::nanf ("");
    }

    struct SlopeCase
    {
        const char* label;  // the option as the switch shows it
        int row;
        bool lowCut;
        float dBPerOctave;
        bool vintage;       // nothing above 11 kHz, wherever the cut is
    };
}

TEST (EqCutSlopes, TheCurveFallsByTheSlopeOfEachSwitchOption)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& curve = editor->eqCurve;

    // Each cut on its own, the other switched off and moved out of the way.
    constexpr float lowCutHz = 1600.0f, highCutHz = 600.0f;

    const SlopeCase cases[] = { { "12", 0, true, 12.0f, false }, { "24", 1, true, 24.0f, false },
                                { "12", 0, false, 12.0f, false }, { "24", 1, false, 24.0f, false },
                                { "VIN", 2, false, 24.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lowCut ? "low cut " : "high cut ") + c.label);
        hostSets (processor, "lowcuton", c.lowCut ? 1.0f : 0.0f);
        hostSets (processor, "highcuton", c.lowCut ? 0.0f : 1.0f);
        hostSets (processor, "lowcut", c.lowCut ? lowCutHz : 20.0f);
        hostSets (processor, "highcut", c.lowCut ? 20000.0f : highCutHz);

        auto& slopeSwitch = c.lowCut ? editor->lowCutSlopeSwitch : editor->highCutSlopeSwitch;
        Mouse (slopeSwitch).click (slopeSwitch.getOptionBounds (c.row).getCentre());

        const auto settings = processor.makeReverbSettings();
        const float cutHz = c.lowCut ? lowCutHz : highCutHz;
        auto octavesBeyond = [&] (float octaves) { return cutHz * std::pow (2.0f, c.lowCut ? -octaves : octaves); };

        const float oneOctave = eqResponseDb (settings, octavesBeyond (1.0f));
        const float twoOctaves = eqResponseDb (settings, octavesBeyond (2.0f));
        EXPECT_NEAR (oneOctave, -c.dBPerOctave, 1.0f) << "an octave beyond the cut";
        EXPECT_NEAR (twoOctaves - oneOctave, -c.dBPerOctave, 1.0f) << "the second octave";

        // The curve on screen traces that response (down to the bottom of its range).
        juce::Image image (juce::Image::ARGB, curve.getWidth(), curve.getHeight(), true);
        juce::Graphics g (image);
        curve.paintEntireComponent (g, false);

        for (const float hz : { octavesBeyond (1.0f), octavesBeyond (2.0f) })
            EXPECT_NEAR (pathYAt (curve.responseCurve, curve.frequencyToX (hz)),
                         curve.gainToY (eqResponseDb (settings, hz)), 0.5f) << hz;

        if (c.lowCut)
            continue;

        // The high cut at the top of its range: only the vintage band limit is left.
        hostSets (processor, "highcut", 20000.0f);
        const auto open = processor.makeReverbSettings();
        EXPECT_NEAR (eqResponseDb (open, 9000.0f), 0.0f, 0.5f) << "the band below the vintage corner stays";

        if (c.vintage)
            EXPECT_LT (eqResponseDb (open, 14000.0f), -40.0f) << "nothing above 11 kHz";
        else
            EXPECT_GT (eqResponseDb (open, 14000.0f), -1.0f);
    }
}
