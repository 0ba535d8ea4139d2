// The EQ curve: its geometry in the editor's bounds, the handles as the user drags them, and the
// live spectrum from the wet ring.

#include "GraphTesting.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/LookAndFeel.h"
#include "visualisers/EqCurve.h"

#include "support/TextRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using quarna::test::mouseAt;

int countPoints (const juce::Path& path)
{
    int points = 0;

    for (juce::Path::Iterator i (path); i.next();)
        if (i.elementType == juce::Path::Iterator::startNewSubPath || i.elementType == juce::Path::Iterator::lineTo)
            ++points;

    return points;
}

class EqCurveTest : public ::testing::Test
{
protected:
    EqCurveTest() { curve->setSize (676, 172); } // the editor's bounds

    float value (const char* id) const { return rendering.processor->valueTreeState.getRawParameterValue (id)->load(); }
    void set (const char* id, float v) { rendering.set (id, v); }

    /** Pushes blocks of a sine straight into the wet ring, as the audio thread would. */
    void pushSine (double hz, float peak, int samples)
    {
        std::vector<float> block (512);

        for (int done = 0; done < samples; done += 512)
        {
            for (int i = 0; i < 512; ++i)
                block[(size_t) i] = peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) (written + i) / 48000.0);

            rendering.processor->wetMidRing.push (block.data(), 512);
            written += 512;
        }
    }

    int loudestColumn() const
    {
        const auto& levels = curve->columnLevels;
        return (int) (std::max_element (levels.begin(), levels.end()) - levels.begin());
    }

    int columnOf (float hz) const { return (int) (curve->frequencyToX (hz) - curve->getPlotArea().getX()); }

    void drag (int handle, juce::Point<float> to)
    {
        const auto from = curve->getHandlePosition (handle);
        curve->mouseDown (mouseAt (*curve, from));
        curve->mouseDrag (mouseAt (*curve, to, from, 1, true));
        curve->mouseUp (mouseAt (*curve, to, from, 1, true));
    }

    quarna::test::RenderingProcessor rendering;
    std::unique_ptr<EqCurve> curve = std::make_unique<EqCurve> (*rendering.processor);
    std::int64_t written = 0;
};
} // namespace

TEST_F (EqCurveTest, GeometryInTheEditorsBounds)
{
    EXPECT_EQ (curve->getPlotArea(), juce::Rectangle<float> (12.0f, 10.0f, 652.0f, 140.0f));
    EXPECT_FLOAT_EQ (curve->getPlotArea().getBottom() + 1.0f, 151.0f) << "the label strip starts below the plot";

    const struct { float hz, x; } frequencies[] = { { 20.0f, 12.0f }, { 20000.0f, 664.0f },
                                                    { 632.45553f, 338.0f } }; // the geometric middle
    for (const auto& f : frequencies)
        EXPECT_NEAR (curve->frequencyToX (f.hz), f.x, 1e-3f) << f.hz;

    EXPECT_FLOAT_EQ (curve->xToFrequency (0.0f), 20.0f);
    EXPECT_NEAR (curve->xToFrequency (700.0f), 20000.0f, 0.01f);

    const struct { float dB, y; } gains[] = { { 0.0f, 80.0f }, { 15.0f, 10.0f }, { -15.0f, 150.0f },
                                              { 18.0f, -4.0f }, { 40.0f, -4.0f }, { -40.0f, 164.0f } };
    for (const auto& g : gains)
        EXPECT_FLOAT_EQ (curve->gainToY (g.dB), g.y) << g.dB;

    EXPECT_FLOAT_EQ (curve->yToGain (-60.0f), 30.0f) << "unclamped";

    // 652 spectrum columns, band and tilt curves of 327 points, a response of 653.
    set ("eqmidgain", 6.0f);
    set ("eqtilt", 3.0f);
    quarna::test::paintToImage (*curve);

    EXPECT_EQ (curve->columnLevels.size(), 652u);
    EXPECT_EQ (countPoints (curve->responseCurve), 653);
    EXPECT_EQ (countPoints (curve->bandCurves[2]), 327);
    EXPECT_EQ (countPoints (curve->tiltCurve), 327);
}

TEST_F (EqCurveTest, HandlesSitOnTheirParameters)
{
    set ("lowcut", 100.0f);
    set ("highcut", 8000.0f);
    set ("eqlowgain", 6.0f);

    EXPECT_NEAR (curve->getHandlePosition (0).x, curve->frequencyToX (100.0f), 0.01f);
    EXPECT_FLOAT_EQ (curve->getHandlePosition (0).y, curve->gainToY (-3.0f));
    EXPECT_FLOAT_EQ (curve->getHandlePosition (1).y, curve->gainToY (6.0f));

    // The high cut is drawn at max(low cut, high cut).
    set ("highcut", 50.0f);
    EXPECT_NEAR (curve->getHandlePosition (4).x, curve->frequencyToX (100.0f), 0.01f);

    // Picking: strictly within 14 px; the nearer of two handles.
    const auto mid = curve->getHandlePosition (2);
    EXPECT_EQ (curve->handleAt (mid + juce::Point<float> (13.9f, 0.0f)), 2);
    EXPECT_EQ (curve->handleAt (mid + juce::Point<float> (14.0f, 0.0f)), -1);
}

TEST_F (EqCurveTest, GainOf004IsFlatAnd005IsNot)
{
    const auto handle = curve->getHandlePosition (2);
    const juce::Point<int> fill ((int) handle.x - 5, (int) handle.y); // inside the disc, beside the number

    for (const float gain : { 0.04f, -0.04f, 0.05f, -0.05f })
    {
        // Raw values below the parameter's 0.1 dB step, as a host may write them.
        rendering.processor->valueTreeState.getRawParameterValue ("eqmidgain")->store (gain);
        const auto image = quarna::test::paintToImage (*curve);
        const bool flat = std::abs (gain) < 0.05f;

        EXPECT_EQ (curve->isBandFlat (2), flat) << gain;
        EXPECT_EQ (curve->bandCurves[2].isEmpty(), flat) << gain;
        EXPECT_TRUE (quarna::test::near (image.getPixelAt (fill.x, fill.y), flat ? studio::Palette::edge : studio::Palette::coral))
            << gain << " " << image.getPixelAt (fill.x, fill.y).toDisplayString (true);
    }
}

TEST_F (EqCurveTest, DraggingTheLowCutStopsAtTheHighCut)
{
    set ("lowcut", 100.0f);
    set ("highcut", 2000.0f);

    drag (0, { curve->frequencyToX (9000.0f), 40.0f });

    EXPECT_NEAR (value ("lowcut"), 2000.0f, 2000.0f * 0.01f);
    EXPECT_NEAR (value ("highcut"), 2000.0f, 0.01f);
    EXPECT_EQ (rendering.processor->undoSupport.getGestureDepth(), 0) << "the gesture was closed";
    EXPECT_TRUE (rendering.processor->undoSupport.undoManager.canUndo()) << "one undo step";

    // The high cut likewise stops at the low cut.
    set ("lowcut", 500.0f);
    drag (4, { curve->frequencyToX (30.0f), 40.0f });
    EXPECT_NEAR (value ("highcut"), 500.0f, 5.0f);
}

TEST_F (EqCurveTest, ShelfDraggedToTheTopGivesPlusTwelve)
{
    const struct { int handle; const char* gain; float y; float expected; } cases[] = {
        { 1, "eqlowgain", 0.0f, 12.0f }, { 3, "eqhighgain", 0.0f, 12.0f },
        { 3, "eqhighgain", 171.0f, -12.0f }, { 2, "eqmidgain", curve->gainToY (4.5f), 4.5f },
    };

    for (const auto& c : cases)
    {
        drag (c.handle, { curve->getHandlePosition (c.handle).x, c.y });
        EXPECT_NEAR (value (c.gain), c.expected, 0.051f) << c.gain << " at " << c.y;
    }
}

TEST_F (EqCurveTest, WheelChangesQOnlyNearTheMidHandle)
{
    set ("eqmidq", 1.0f);
    const auto mid = curve->getHandlePosition (2);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.25f;

    curve->mouseWheelMove (mouseAt (*curve, mid + juce::Point<float> (0.0f, 14.5f)), wheel);
    EXPECT_NEAR (value ("eqmidq"), 1.0f, 1e-5f) << "14.5 px away";

    curve->mouseWheelMove (mouseAt (*curve, curve->getHandlePosition (1)), wheel);
    EXPECT_NEAR (value ("eqmidq"), 1.0f, 1e-5f) << "over another handle";

    curve->mouseWheelMove (mouseAt (*curve, mid + juce::Point<float> (0.0f, 10.0f)), wheel);
    EXPECT_NEAR (value ("eqmidq"), 1.25f, 0.01f);

    wheel.deltaY = -0.5f;
    curve->mouseWheelMove (mouseAt (*curve, mid), wheel);
    EXPECT_NEAR (value ("eqmidq"), 1.25f / 1.5625f, 0.01f);

    wheel.deltaY = 100.0f;
    curve->mouseWheelMove (mouseAt (*curve, mid), wheel);
    EXPECT_NEAR (value ("eqmidq"), 4.0f, 1e-5f) << "limited by the range";
}

TEST_F (EqCurveTest, DoubleClickResetsABandGainOnly)
{
    set ("eqmidgain", 5.0f);
    set ("highcut", 9000.0f);

    const float highCut = value ("highcut");
    curve->mouseDoubleClick (mouseAt (*curve, curve->getHandlePosition (4), curve->getHandlePosition (4), 2));
    EXPECT_EQ (value ("highcut"), highCut);
    EXPECT_EQ (value ("eqmidgain"), 5.0f);

    curve->mouseDoubleClick (mouseAt (*curve, curve->getHandlePosition (2), curve->getHandlePosition (2), 2));
    EXPECT_EQ (value ("eqmidgain"), 0.0f);
}

TEST_F (EqCurveTest, ClosingDuringADragEndsTheGesture)
{
    curve->mouseDown (mouseAt (*curve, curve->getHandlePosition (1)));
    EXPECT_EQ (curve->dragIndex, 1);
    EXPECT_GT (rendering.processor->undoSupport.getGestureDepth(), 0);

    curve.reset();
    EXPECT_EQ (rendering.processor->undoSupport.getGestureDepth(), 0);
}

TEST_F (EqCurveTest, SinePeaksAtItsColumn)
{
    for (const float hz : { 200.0f, 1000.0f, 5000.0f })
    {
        pushSine (hz, 0.5f, 4096);
        ASSERT_TRUE (curve->pollForChanges());
        quarna::test::paintToImage (*curve);

        EXPECT_TRUE (curve->spectrumLive);
        EXPECT_NEAR (loudestColumn(), columnOf (hz), 2) << hz;

        curve->columnLevels.clear(); // forget the held peak before the next tone
    }
}

TEST_F (EqCurveTest, SilentRingSinksAndTheTimerStopsRepainting)
{
    pushSine (1000.0, 0.5f, 8192);
    int paints = 0;

    while (curve->pollForChanges() && paints < 1000)
    {
        quarna::test::paintToImage (*curve);
        ++paints;
    }

    // Loud to -90 dB at 1.6 dB a paint, plus the first look at the EQ values.
    EXPECT_GT (paints, 20);
    EXPECT_LT (paints, 120);
    EXPECT_FALSE (curve->spectrumLive);
    EXPECT_TRUE (std::all_of (curve->columnLevels.begin(), curve->columnLevels.end(), [] (float v) { return v == -90.0f; }));
    EXPECT_FALSE (curve->pollForChanges());

    // A change of the EQ wakes it once.
    set ("eqhighgain", 3.0f);
    EXPECT_TRUE (curve->pollForChanges());
    EXPECT_FALSE (curve->pollForChanges());
}

TEST_F (EqCurveTest, RingWithoutAUsableRateReadsAsSilence)
{
    for (const double rate : { 0.0, -48000.0, 1.0e-300, 1.0e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        curve->columnLevels.clear();
        rendering.processor->wetMidRing.sampleRate.store (rate);
        pushSine (1000.0, 0.5f, 4096);

        ASSERT_TRUE (curve->pollForChanges());
        quarna::test::paintToImage (*curve);

        EXPECT_FALSE (curve->spectrumLive) << rate;
        EXPECT_EQ (*std::max_element (curve->columnLevels.begin(), curve->columnLevels.end()), -90.0f) << rate;
    }
}

TEST_F (EqCurveTest, SpectrumOfTheProcessorsWetSignal)
{
    // A 1 kHz tone through the real processor: the wet ring fills, the next tick repaints, and
    // the spectrum peaks at the tone.
    rendering.render (0.6, quarna::test::sine (1000.0, 0.5f));

    ASSERT_TRUE (curve->pollForChanges());
    quarna::test::paintToImage (*curve);

    EXPECT_TRUE (curve->spectrumLive);
    EXPECT_NEAR (loudestColumn(), columnOf (1000.0f), 3);
    EXPECT_GT (curve->columnLevels[(size_t) columnOf (1000.0f)], -60.0f);

    // The line over the tone takes the mids' colour (1 kHz lies between the crossovers).
    const auto image = quarna::test::paintToImage (*curve);
    const int x = (int) curve->frequencyToX (1000.0f) + 3;
    bool cyan = false;

    for (int y = 11; y < 150 && ! cyan; ++y)
        cyan = quarna::test::near (image.getPixelAt (x, y), studio::Palette::cyan, 40);

    EXPECT_TRUE (cyan);
}

TEST_F (EqCurveTest, LabelsKeepTheirContrastOverThePlayingSpectrum)
{
    // Relative luminance and the contrast ratio of two luminances, as readability is measured.
    auto luminance = [] (juce::Colour c)
    {
        auto linear = [] (juce::uint8 v)
        {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };

    auto contrast = [] (double a, double b) { return (juce::jmax (a, b) + 0.05) / (juce::jmin (a, b) + 0.05); };

    // At the editor's 100 % and at twice the design size.
    for (const float scale : { 1.25f, 2.0f })
    {
        SCOPED_TRACE (scale);

        // Where each label's letters are, as the font draws them, and its pixels with no spectrum.
        quarna::test::TextRecorder recorder;
        recorder.record (*curve, *curve);
        curve->columnLevels.assign (652, -90.0f);
        const auto quiet = quarna::test::paintToImage (*curve, scale);
        ASSERT_FALSE (curve->spectrumLive);
        const double wellLuminance = luminance (studio::Palette::well);

        const juce::StringArray names { "50", "100", "200", "500", "1k", "2k", "5k", "10k", "+12", "+6", "-6", "-12" };
        std::vector<juce::Rectangle<int>> labels;

        for (const auto& t : recorder.texts)
            if (names.contains (t.text))
                labels.push_back ((t.ink * scale).getSmallestIntegerContainer().expanded (1));

        ASSERT_EQ (labels.size(), (size_t) names.size());

        // A label's letters are its pixels well above the panel in the quiet picture; their edge
        // is the pixels next to a letter pixel that are not letters themselves.
        auto contrastOf = [&] (const juce::Image& picture, juce::Rectangle<int> box)
        {
            auto isLetter = [&] (int x, int y) { return box.contains (x, y) && luminance (quiet.getPixelAt (x, y)) > wellLuminance + 0.05; };
            double letters = 0.0, edge = 0.0;
            int letterCount = 0, edgeCount = 0;

            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                {
                    const double l = luminance (picture.getPixelAt (x, y));

                    if (isLetter (x, y))
                    {
                        letters += l;
                        ++letterCount;
                    }
                    else if (isLetter (x - 1, y) || isLetter (x + 1, y) || isLetter (x, y - 1) || isLetter (x, y + 1))
                    {
                        edge += l;
                        ++edgeCount;
                    }
                }

            return letterCount > 0 && edgeCount > 0 ? contrast (letters / letterCount, edge / edgeCount) : 0.0;
        };

        // The spectrum held at a level, without new audio: its line through the frequency labels
        // (-62 to -58 dB), through the lowest gain label (-55 dB), and over all of them.
        rendering.processor->wetMidRing.blockCount.store (curve->lastBlockCount);

        for (const float level : { -62.0f, -60.0f, -58.0f, -55.0f, -45.0f, -35.0f })
        {
            curve->columnLevels.assign (652, level + 1.6f); // a paint lets the held level fall 1.6 dB
            const auto playing = quarna::test::paintToImage (*curve, scale);
            ASSERT_TRUE (curve->spectrumLive);

            // The spectrum takes at most a seventh of any label's contrast with its surroundings.
            for (const auto& box : labels)
                EXPECT_GE (contrastOf (playing, box), 0.85 * contrastOf (quiet, box))
                    << "label at " << box.toString() << " over a spectrum at " << level << " dB";
        }
    }
}

TEST_F (EqCurveTest, TransformGivesTheMagnitudesOfThe4096PointRealTransform)
{
    juce::Random random (3);
    std::vector<float> reference (8192, 0.0f);
    curve->fftBuffer.assign (8192, 0.0f);

    for (int i = 0; i < 4096; ++i)
        reference[(size_t) i] = curve->fftBuffer[(size_t) i] = 2.0f * random.nextFloat() - 1.0f;

    juce::dsp::FFT (12).performFrequencyOnlyForwardTransform (reference.data(), true);
    curve->magnitudesOfRealTransform();

    for (int k = 0; k < 2048; ++k)
        ASSERT_NEAR (curve->fftBuffer[(size_t) k], reference[(size_t) k], 2e-3f + 2e-5f * reference[(size_t) k]) << k;
}
