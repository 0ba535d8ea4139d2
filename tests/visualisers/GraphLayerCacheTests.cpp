// The cached static layers of the graphs: painted once per key, size and pixel grid, and drawn
// back as the same picture as painting directly, at any scale and sub-pixel position.

#include "GraphTesting.h"

#include "framework/ui/LookAndFeel.h"
#include "framework/ui/PaintHelpers.h"
#include "visualisers/GraphHelpers.h"
#include "visualisers/GraphLayerCache.h"

#include "support/TextRecorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A panel with a grid and a label under a translucent line, a second label on a halo over the
    line (a layer of its own small area), painted through the caches or directly, and a frame over
    it all (drawn while the translucent colour is still set).
*/
class LayeredPanel : public juce::Component
{
public:
    explicit LayeredPanel (bool useCache) : cached (useCache) {}

    void paint (juce::Graphics& g) override
    {
        const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) getHeight() - 1.0f);
        const auto paintLayer = [bounds] (juce::Graphics& layer)
        {
            fillPanel (layer, bounds, 6.0f, studio::Palette::well);
            layer.setColour (juce::Colours::white.withAlpha (0.07f));

            for (float x = 20.0f; x < bounds.getRight(); x += 37.5f)
                layer.fillRect (juce::Rectangle<float> (std::trunc (x), 1.0f, 1.0f, bounds.getHeight() - 2.0f));

            layer.setColour (studio::Palette::textMuted);
            layer.setFont (makeUiFont (10.0f, false, 0.0f));
            layer.drawText ("1k", juce::Rectangle<float> (30.0f, 40.0f, 40.0f, 11.0f), juce::Justification::centred, false);
        };

        const auto paintLabel = [] (juce::Graphics& layer)
        {
            layer.setColour (studio::Palette::well.withAlpha (0.85f));
            layer.fillRoundedRectangle (juce::Rectangle<float> (91.0f, 35.5f, 22.0f, 12.0f), 3.0f);
            layer.setColour (studio::Palette::textMuted);
            layer.setFont (makeUiFont (10.0f, false, 0.0f));
            layer.drawText ("5k", juce::Rectangle<float> (92.0f, 36.0f, 20.0f, 11.0f), juce::Justification::centred, false);
        };

        if (cached)
        {
            const drawScopeFrameLater frame (g, bounds, 6.0f, *this, frameLayer);
            background.draw (g, *this, LayerKey().add (key).hash, paintLayer);
            g.setColour (studio::Palette::coral.withAlpha (0.5f));
            g.drawLine (0.0f, 30.0f, (float) getWidth(), 50.0f, 2.0f);
            label.draw (g, *this, labelArea, LayerKey().add (key).hash, paintLabel);
        }
        else
        {
            const drawScopeFrameLater frame (g, bounds, 6.0f);
            paintLayer (g);
            g.setColour (studio::Palette::coral.withAlpha (0.5f));
            g.drawLine (0.0f, 30.0f, (float) getWidth(), 50.0f, 2.0f);
            paintLabel (g);
        }
    }

    const bool cached;
    int key = 0;
    juce::Rectangle<float> labelArea { 89.5f, 33.25f, 26.0f, 16.5f };
    GraphLayerCache background, label, frameLayer;
};

/** Paints the panel as the child of a window content scaled like the editor's. */
juce::Image paintInScaledParent (LayeredPanel& panel, float scale, juce::Point<int> position)
{
    juce::Component parent;
    parent.setSize (300, 200);
    parent.addAndMakeVisible (panel);
    panel.setBounds ({ position.x, position.y, 180, 90 });
    parent.setTransform (juce::AffineTransform::scale (scale));

    juce::Image image (juce::Image::ARGB, juce::roundToInt (300.0f * scale), juce::roundToInt (200.0f * scale), true,
                       juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        parent.paintEntireComponent (g, false);
    }

    parent.removeChildComponent (&panel);
    return image;
}

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = juce::jmax (worst, std::abs ((int) p.getAlpha() - (int) q.getAlpha()),
                                juce::jmax (std::abs ((int) p.getRed() - (int) q.getRed()),
                                            std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                            std::abs ((int) p.getBlue() - (int) q.getBlue())));
        }

    return worst;
}
} // namespace

TEST (GraphLayerCache, DrawsThePictureOfDirectPainting)
{
    const auto fonts = studio::Fonts::Shared::getInstance();

    // At the window scales, with the panel on whole and on fractional device pixels.
    const struct { float scale; juce::Point<int> position; } cases[] = {
        { 1.0f, { 22, 10 } }, { 2.0f, { 22, 10 } }, { 1.25f, { 22, 11 } }, { 0.75f, { 23, 9 } }, { 1.5f, { 7, 3 } },
    };

    for (const auto& c : cases)
    {
        LayeredPanel direct (false), cached (true);
        const auto expected = paintInScaledParent (direct, c.scale, c.position);
        const auto first = paintInScaledParent (cached, c.scale, c.position);
        const auto second = paintInScaledParent (cached, c.scale, c.position);

        // Blending a translucent layer rounds differently from painting in place by a few
        // steps in 255 where shadows overlap.
        EXPECT_LE (largestDifference (first, expected), 8) << c.scale;
        EXPECT_EQ (largestDifference (second, first), 0) << c.scale;
        EXPECT_EQ (cached.background.getRenderCount(), 1) << "painted once, drawn twice at " << c.scale;
        EXPECT_EQ (cached.label.getRenderCount(), 1) << c.scale;
        EXPECT_EQ (cached.frameLayer.getRenderCount(), 1) << c.scale;
    }
}

TEST (GraphLayerCache, PaintsAgainForANewKeySizeOrPixelGrid)
{
    const auto fonts = studio::Fonts::Shared::getInstance();
    LayeredPanel panel (true);

    paintInScaledParent (panel, 1.0f, { 22, 10 });
    paintInScaledParent (panel, 1.0f, { 22, 10 });
    EXPECT_EQ (panel.background.getRenderCount(), 1);

    panel.key = 1;
    paintInScaledParent (panel, 1.0f, { 22, 10 });
    EXPECT_EQ (panel.background.getRenderCount(), 2) << "new key";

    paintInScaledParent (panel, 2.0f, { 22, 10 });
    EXPECT_EQ (panel.background.getRenderCount(), 3) << "new scale";

    paintInScaledParent (panel, 1.25f, { 22, 10 });
    paintInScaledParent (panel, 1.25f, { 22, 11 });
    EXPECT_EQ (panel.background.getRenderCount(), 5) << "another sub-pixel position";

    panel.background.reset();
    paintInScaledParent (panel, 1.25f, { 22, 11 });
    EXPECT_EQ (panel.background.getRenderCount(), 6) << "after a reset";
}

TEST (GraphLayerCache, ALayerOfAnAreaDrawsNothingOutsideIt)
{
    // A layer that paints everything it is given, kept to an area on fractional pixels.
    struct Flood : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            layer.draw (g, *this, area, 1, [] (juce::Graphics& l) { l.fillAll (juce::Colours::red); });
        }

        juce::Rectangle<float> area { 10.5f, 4.25f, 20.0f, 10.0f };
        GraphLayerCache layer;
    };

    for (const float scale : { 1.0f, 1.25f, 2.0f })
    {
        Flood flood;
        flood.setSize (60, 30);
        const auto image = quarna::test::paintToImage (flood, scale);
        const auto inside = (flood.area * scale).getSmallestIntegerContainer();

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                EXPECT_EQ (image.getPixelAt (x, y).getAlpha() > 0, inside.contains (x, y)) << x << ", " << y << " at " << scale;
    }
}

TEST (GraphLayerCache, AVectorDeviceGetsTheDrawingItself)
{
    // A printer, or a recorder of what is drawn, has no pixels to cache: it gets the layer's
    // own drawing, the label among it, and the cache keeps no image.
    const auto fonts = studio::Fonts::Shared::getInstance();
    LayeredPanel panel (true);
    panel.setSize (200, 80);

    quarna::test::TextRecorder recorder;
    recorder.record (panel, panel);

    ASSERT_EQ (recorder.texts.size(), 2u);
    EXPECT_EQ (recorder.texts[0].text, "1k");
    EXPECT_TRUE (juce::Rectangle<float> (30.0f, 40.0f, 40.0f, 11.0f).contains (recorder.texts[0].ink));
    EXPECT_EQ (recorder.texts[1].text, "5k");
    EXPECT_EQ (panel.background.getRenderCount(), 0);
    EXPECT_EQ (panel.label.getRenderCount(), 0);
    EXPECT_EQ (panel.frameLayer.getRenderCount(), 0);
}
