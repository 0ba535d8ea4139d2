// The editor's geometry in design pixels of the 720 x 530 content: every control's
// rectangle, the rules that follow caption texts, the ducking knob row of each
// mode, the card panels and section captions.

#include "EditorFixture.h"

#include <gtest/gtest.h>

namespace
{
    using quarna::test::hostSets;
    using quarna::test::openEditor;
    using R = juce::Rectangle<int>;

    // The entry holds a reference, so each list must be built from components of an editor that
    // stays alive during the check.
    struct Placement
    {
        const char* name;
        const juce::Component& component;
        R expected;
    };

    // Bounds are compared in the parent's coordinates, that is, the content's design pixels. There
    // is one expectation per entry, labelled with its name so a failure points at the control.
    void expectPlacements (std::initializer_list<Placement> placements)
    {
        for (auto& p : placements)
            EXPECT_EQ (p.component.getBounds(), p.expected) << p.name;
    }

    /** The x where a beside-caption square starts: 5 pixels right of the caption's centred text. */
    int besideCaptionX (const juce::Label& caption)
    {
        // The caption's centre plus half the text width is the right edge of its centred text. For
        // example, a caption at x 174 and 124 wide with text 40 wide gives 174 + 62 + 20 + 5 =
        // 261. Each half is rounded down by integer division.
        return caption.getX() + caption.getWidth() / 2 + textWidth (caption.getFont(), caption.getText()) / 2 + 5;
    }
}

TEST (EditorLayout, PlacesEveryControlAtItsDesignRectangle)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    // Running at scale 2.0 checks that the children's rectangles do not change with window size.
    editor->setScale (2.0f); // the layout stays in design pixels at every window size
    auto& e = *editor;

    // Entries that share a rectangle, such as pre-delay and pre-delay note or swell and swell
    // note, are alternatives for the same spot. Controls from different tabs also overlap, for
    // example the shape graph and the EQ curve. Only bounds are compared, not visibility.
    expectPlacements ({
        // Main row: knobs at x 36/188/312/436/588, y 84; captions 124 wide at y 64.
        { "pre-delay", e.preDelayKnob.slider, { 36, 84, 96, 74 } },
        { "pre-delay note", e.preDelayNoteKnob.slider, { 36, 84, 96, 74 } },
        { "decay", e.decayKnob.slider, { 188, 84, 96, 74 } },
        { "lows", e.lowsKnob.slider, { 312, 84, 96, 74 } },
        { "highs", e.highsKnob.slider, { 436, 84, 96, 74 } },
        { "mix (no value box)", e.mixKnob.slider, { 588, 84, 96, 56 } },
        { "pre-delay caption", e.preDelayKnob.caption, { 22, 64, 124, 14 } },
        { "pre-delay note caption", e.preDelayNoteKnob.caption, { 22, 64, 124, 14 } },
        { "decay caption", e.decayKnob.caption, { 174, 64, 124, 14 } },
        { "lows caption", e.lowsKnob.caption, { 298, 64, 124, 14 } },
        { "highs caption", e.highsKnob.caption, { 422, 64, 124, 14 } },
        { "mix caption", e.mixKnob.caption, { 574, 64, 124, 14 } },
        { "wet switch", e.wetSwitch, { 590, 141, 92, 18 } },

        // SHAPE
        { "shape graph", e.shapeGraph, { 22, 226, 676, 164 } },
        { "size", e.sizeKnob.slider, { 38, 450, 96, 64 } },
        { "density", e.densityKnob.slider, { 167, 450, 96, 64 } },
        { "distance", e.distanceKnob.slider, { 296, 450, 96, 64 } },
        { "lows freq", e.lowsFreqKnob.slider, { 453, 450, 96, 64 } },
        { "highs freq", e.highsFreqKnob.slider, { 582, 450, 96, 64 } },
        { "size caption", e.sizeKnob.caption, { 22, 430, 129, 14 } },
        { "distance caption", e.distanceKnob.caption, { 280, 430, 129, 14 } },
        { "highs freq caption", e.highsFreqKnob.caption, { 566, 430, 129, 14 } },

        // EQ: groups at 22/120/264/473/617; the one-knob groups 15 px left of centre.
        { "eq curve", e.eqCurve, { 22, 226, 676, 172 } },
        { "tilt", e.tiltKnob.slider, { 594, 232, 96, 34 } },
        { "tilt caption", e.tiltKnob.caption, { 560, 232, 34, 34 } },
        { "de-ess", e.deEssKnob.slider, { 442, 232, 96, 34 } },
        { "de-ess caption", e.deEssKnob.caption, { 386, 232, 56, 34 } },
        { "low cut", e.lowCutKnob.slider, { 16, 458, 65, 60 } },
        { "low cut caption", e.lowCutKnob.caption, { 16, 438, 65, 14 } },
        { "low freq", e.eqLowFreqKnob.slider, { 120, 458, 65, 60 } },
        { "low gain", e.eqLowGainKnob.slider, { 185, 458, 65, 60 } },
        { "mid freq", e.eqMidFreqKnob.slider, { 264, 458, 65, 60 } },
        { "mid gain", e.eqMidGainKnob.slider, { 329, 458, 65, 60 } },
        { "mid q", e.eqMidQKnob.slider, { 394, 458, 65, 60 } },
        { "high freq", e.eqHighFreqKnob.slider, { 473, 458, 65, 60 } },
        { "high gain", e.eqHighGainKnob.slider, { 538, 458, 65, 60 } },
        { "high cut", e.highCutKnob.slider, { 610, 458, 65, 60 } },
        { "high cut caption", e.highCutKnob.caption, { 610, 438, 65, 14 } },
        { "low cut slope", e.lowCutSlopeSwitch, { 73, 462, 26, 34 } },
        { "high cut slope", e.highCutSlopeSwitch, { 667, 454, 26, 51 } },

        // MOTION & STEREO
        { "pitch scope", e.pitchScope, { 22, 226, 392, 142 } },
        { "stereo scope", e.stereoScope, { 442, 226, 256, 142 } },
        { "mod", e.modKnob.slider, { 23, 432, 96, 68 } },
        { "mod rate", e.modRateKnob.slider, { 121, 432, 96, 68 } },
        { "chorus", e.chorusKnob.slider, { 219, 432, 96, 68 } },
        { "chorus rate", e.chorusRateKnob.slider, { 317, 432, 96, 68 } },
        { "width", e.widthKnob.slider, { 458, 432, 96, 68 } },
        { "bass mono", e.bassMonoKnob.slider, { 586, 432, 96, 68 } },
        { "mod caption", e.modKnob.caption, { 22, 412, 98, 14 } },
        { "bass mono caption", e.bassMonoKnob.caption, { 570, 412, 128, 14 } },

        // DUCKING (NOTES mode, the default)
        { "ducking graph", e.duckingGraph, { 22, 226, 428, 142 } },
        { "compact ducking graph", e.duckingCompactGraph, { 462, 226, 236, 142 } },
        { "ducking on", e.duckOnToggle, { 662, 381, 36, 20 } },
        { "ducking lock", e.lockDuckingToggle, { 639, 384, 15, 15 } },
        { "trigger", e.triggerSwitch, { 22, 414, 196, 28 } },
        { "duck by", e.duckBySwitch, { 55, 452, 130, 41 } },
        { "every", e.everyReadout, { 22, 452, 196, 41 } },
        // The key filters in two 60-pixel columns at the section's right, 4 pixels after the switches.
        { "key low cut", e.keyLowCutKnob.slider, { 222, 432, 60, 58 } },
        { "key high cut", e.keyHighCutKnob.slider, { 282, 432, 60, 58 } },
        { "key low cut caption", e.keyLowCutKnob.caption, { 222, 412, 60, 14 } },
        { "key high cut caption", e.keyHighCutKnob.caption, { 282, 412, 60, 14 } },
        { "amount", e.amountKnob.slider, { 366, 432, 72, 68 } },
        { "hold", e.holdKnob.slider, { 438, 432, 72, 68 } },
        { "hold note", e.holdNoteKnob.slider, { 438, 432, 72, 68 } },
        { "swell", e.swellKnob.slider, { 554, 432, 72, 68 } },
        { "swell note", e.swellNoteKnob.slider, { 554, 432, 72, 68 } },
        { "curve", e.curveKnob.slider, { 626, 432, 72, 68 } },
        { "swell from", e.swellFromSwitch, { 512, 442, 40, 38 } },
    });

    // The tab bar: 6 px in, as wide as its tabs, one pixel short of the row.
    EXPECT_EQ (e.tabBar.getBounds(), R (6, 172, e.tabBar.getTotalWidth(), 39));
    // The equality above takes its width from the bar itself. This lower bound stops a zero-width
    // bar from passing.
    EXPECT_GT (e.tabBar.getTotalWidth(), 200);

    // EQ badges: 20 high at y 412, centred over their groups.
    const struct { const BandSwitch& band; int groupX, groupWidth; } badges[] = {
        { e.lowCutBandSwitch, 22, 84 }, { e.lowBandSwitch, 120, 130 }, { e.midBandSwitch, 264, 195 },
        { e.highBandSwitch, 473, 130 }, { e.highCutBandSwitch, 617, 81 },
    };

    for (auto& b : badges)
    {
        EXPECT_EQ (b.band.getY(), 412) << b.band.getCaption();
        EXPECT_EQ (b.band.getHeight(), 20) << b.band.getCaption();
        EXPECT_EQ (b.band.getWidth(), b.band.getPreferredWidth()) << b.band.getCaption();
        // Each badge is centred in its group with integer division. For example, the low group at
        // 120 and 130 wide, with a badge 50 wide, gives 120 + 40 = 160.
        EXPECT_EQ (b.band.getX(), b.groupX + (b.groupWidth - b.band.getWidth()) / 2) << b.band.getCaption();
    }

    // Beside-caption squares sit 5 px right of the caption text, centred on it.
    const struct { const char* name; const juce::Label& caption; const juce::Component& square; int size, y; } squares[] = {
        { "pre-delay sync", e.preDelayKnob.caption, e.preDelaySyncToggle, 15, 63 },
        { "freeze", e.decayKnob.caption, e.freezeToggle, 18, 61 },
        { "mix lock", e.mixKnob.caption, e.lockMixToggle, 15, 63 },
        { "hold sync", e.holdKnob.caption, e.holdSyncToggle, 15, 411 },
        { "swell sync", e.swellKnob.caption, e.swellSyncToggle, 15, 411 },
    };

    // Each x comes from besideCaptionX, so the expected place follows the caption's font and text,
    // not a fixed number.
    for (auto& s : squares)
        EXPECT_EQ (s.square.getBounds(), R (besideCaptionX (s.caption), s.y, s.size, s.size)) << s.name;

    // The distance button 6 px right of the DISTANCE caption text, the panel
    // centred over it inside the tab area, its pointer on the button.
    const auto& caption = e.distanceKnob.caption;
    const auto button = e.distanceButton.getBounds();
    // This is the same text-edge formula as besideCaptionX, but with a 6-pixel gap.
    EXPECT_EQ (button, R (caption.getX() + caption.getWidth() / 2 + textWidth (caption.getFont(), caption.getText()) / 2 + 6, 429, 22, 15));

    // The 330-wide panel is centred on the button (centre minus 165) and clamped so it stays
    // between 22 and 698 (368 + 330). A button centre of 400 gives 235; a centre of 100 gives -65,
    // which clamps to 22.
    const int panelX = juce::jlimit (22, 368, button.getCentreX() - 165);
    EXPECT_EQ (e.distancePanel.getBounds(), R (panelX, 280, 330, 143));
    // pointerX is the button's centre in the panel's own coordinates.
    EXPECT_EQ (e.distancePanel.pointerX, button.getX() + button.getWidth() / 2 - panelX);

    // These knobs are placed at offsets from panelX, so they move with the clamped panel.
    expectPlacements ({
        { "attack", e.attackKnob.slider, { panelX + 13, 330, 96, 64 } },
        { "early", e.earlyKnob.slider, { panelX + 116, 330, 96, 64 } },
        { "soft start", e.softStartKnob.slider, { panelX + 220, 330, 96, 64 } },
        { "attack caption", e.attackKnob.caption, { panelX + 10, 310, 103, 14 } },
        { "early caption", e.earlyKnob.caption, { panelX + 113, 310, 103, 14 } },
        { "soft start caption", e.softStartKnob.caption, { panelX + 216, 310, 104, 14 } },
    });

    // What painting reads.
    EXPECT_EQ (e.mainRowBounds, R (0, 48, 720, 124));
    // These are geometry values the editor keeps for painting. They are checked so that painted
    // rows and dividers line up with the controls above.
    EXPECT_EQ (e.mainRowDividers, (std::vector<int> { 160, 560 }));
    EXPECT_EQ (e.tabRowBounds, R (0, 172, 720, 40));
    EXPECT_EQ (e.eqRowTop, 414);
    EXPECT_EQ (e.eqDividers, (std::vector<int> { 113, 257, 466, 610 }));

    // tabPanels is indexed by tab. The section captions below tie index 0 to ROOM/CROSSOVERS, 2 to
    // MOTION/STEREO and 3 to TRIGGER/RESPONSE.
    EXPECT_EQ (e.tabPanels[0], R (9, 398, 702, 124));
    EXPECT_EQ (e.tabPanels[1], R (9, 406, 702, 116));
    EXPECT_EQ (e.tabPanels[2], R (9, 376, 702, 146));
    EXPECT_EQ (e.tabPanels[3], R (9, 376, 702, 146));

    const struct { int tab; size_t index; R bounds; const char* caption; } sections[] = {
        { 0, 0, { 22, 406, 387, 14 }, "ROOM" },
        { 0, 1, { 437, 406, 261, 14 }, "CROSSOVERS" },
        { 2, 0, { 22, 384, 392, 14 }, "MOTION" },
        { 2, 1, { 442, 384, 256, 14 }, "STEREO" },
        { 3, 0, { 22, 384, 320, 14 }, "TRIGGER" },
        { 3, 1, { 366, 384, 265, 14 }, "RESPONSE" },
    };

    // The section counts are checked for each tab. The EQ tab, index 1, must have none.
    EXPECT_EQ (e.tabSections[0].size(), 2u);
    EXPECT_TRUE (e.tabSections[1].empty()) << "the EQ tab has no section captions";
    EXPECT_EQ (e.tabSections[2].size(), 2u);
    EXPECT_EQ (e.tabSections[3].size(), 2u);

    for (auto& s : sections)
    {
        // The ASSERT stops the test before an index past the end of that tab's sections is read.
        ASSERT_LT (s.index, e.tabSections[(size_t) s.tab].size());
        EXPECT_EQ (e.tabSections[(size_t) s.tab][s.index].bounds, s.bounds) << s.caption;
        EXPECT_EQ (e.tabSections[(size_t) s.tab][s.index].caption, s.caption);
    }
}

// The test records every content child's bounds, then changes the scale and lays out again. Each
// child must come back with the same rectangle.
TEST (EditorLayout, LayingOutAgainGivesTheSameRectangles)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);

    std::vector<R> before;
    for (auto* child : editor->content.getChildren())
        before.push_back (child->getBounds());

    editor->setScale (0.75f);
    editor->layoutContent();

    size_t i = 0;
    // This relies on layout leaving the child order unchanged. The message is only built on
    // failure, after i has been incremented, so i - 1 is the index just compared.
    for (auto* child : editor->content.getChildren())
        EXPECT_EQ (child->getBounds(), before[i++]) << "child " << (int) i - 1;
}

TEST (EditorLayout, DuckingKnobRowFollowsTheMode)
{
    // key and from are real values for duckkey and duckfrom, and caption is the second section's
    // caption. In these cases, from 2 with key 0 or 1 expects mode 2 (COMPRESSOR), key 2 expects
    // mode 1 whatever from is, and the rest expect mode 0.
    const struct
    {
        const char* name;
        float key, from;
        int mode;
        const char* caption;
    } cases[] = {
        { "INPUT, note end", 0.0f, 0.0f, 0, "RESPONSE" },
        { "SIDECHAIN, note start", 1.0f, 1.0f, 0, "RESPONSE" },
        { "TEMPO", 2.0f, 0.0f, 1, "RESPONSE" },
        { "TEMPO over LEVEL", 2.0f, 2.0f, 1, "RESPONSE" },
        { "INPUT, LEVEL", 0.0f, 2.0f, 2, "COMPRESSOR" },
        { "SIDECHAIN, LEVEL", 1.0f, 2.0f, 2, "COMPRESSOR" },
    };

    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;
    // This selects tab 3, the one whose sections the test checks.
    e.tabBar.setCurrentTab (3, true);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hostSets (processor, "duckkey", c.key);
        hostSets (processor, "duckfrom", c.from);
        // The update is called directly after the host-style changes, so the checks do not wait on
        // any later refresh.
        e.updateDuckingControls();

        EXPECT_EQ (e.getDuckingLayoutMode(), c.mode);
        // Both the computed mode and the stored last mode must match, which shows the update
        // applied the layout for that mode.
        EXPECT_EQ (e.lastDuckingLayoutMode, c.mode);
        ASSERT_EQ (e.tabSections[3].size(), 2u);
        EXPECT_EQ (e.tabSections[3][1].caption, c.caption);

        if (c.mode == 2)
        {
            // In the compressor row, five knobs start at 366: four 66 wide and the last 68 wide,
            // ending at 698.
            expectPlacements ({
                { "range", e.rangeKnob.slider, { 366, 432, 66, 68 } },
                { "threshold", e.thresholdKnob.slider, { 432, 432, 66, 68 } },
                { "ratio", e.ratioKnob.slider, { 498, 432, 66, 68 } },
                { "attack", e.duckAttackKnob.slider, { 564, 432, 66, 68 } },
                { "release", e.releaseKnob.slider, { 630, 432, 68, 68 } },
                { "release caption", e.releaseKnob.caption, { 630, 412, 68, 14 } },
            });
        }
        else
        {
            // Mode 0 uses 72-wide knobs: amount 366–438 and hold 438–510, leaving a gap up to 554
            // where the swell-from switch sits at 512. Mode 1 uses 83-wide knobs packed edge to
            // edge: 366, 449, 532 and 615, ending at 698.
            const int u = c.mode == 0 ? 72 : 83;
            const int hold = c.mode == 0 ? 438 : 449, swell = c.mode == 0 ? 554 : 532, curve = c.mode == 0 ? 626 : 615;

            expectPlacements ({
                { "amount", e.amountKnob.slider, { 366, 432, u, 68 } },
                { "hold", e.holdKnob.slider, { hold, 432, u, 68 } },
                { "hold note", e.holdNoteKnob.slider, { hold, 432, u, 68 } },
                { "swell", e.swellKnob.slider, { swell, 432, u, 68 } },
                { "swell note", e.swellNoteKnob.slider, { swell, 432, u, 68 } },
                { "curve", e.curveKnob.slider, { curve, 432, u, 68 } },
                { "swell from", e.swellFromSwitch, { c.mode == 0 ? 512 : 534, 442, 40, 38 } },
            });
        }
    }
}
