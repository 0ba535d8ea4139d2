/*
 * Keeps a seldom-changing layer of a graph as an image at device resolution. draw works out the
 * device-pixel rectangle the area covers and repaints the image through the caller's callback only
 * when the key, scale, sub-pixel offset, origin or size differ from the stored ones. It then draws
 * the image back under a transform that undoes the scale, so each image pixel lands on one device
 * pixel. After every repaint splitOpaqueBlock cuts the image into pieces, and draw only ever draws
 * those pieces, so the split has to follow each repaint.
 */
#include "GraphLayerCache.h"

#include "framework/ui/PaintHelpers.h"

#include <cmath>

void GraphLayerCache::draw (juce::Graphics& g, const juce::Component& owner, std::uint64_t key,
                            const std::function<void (juce::Graphics&)>& paintLayer)
{
    // The layer spans the whole component.
    draw (g, owner, owner.getLocalBounds().toFloat(), key, paintLayer);
}

void GraphLayerCache::draw (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<float> area,
                            std::uint64_t key, const std::function<void (juce::Graphics&)>& paintLayer)
{
    // A vector device (a printer, or a recorder of what is drawn) gets the drawing itself: a
    // layer of device pixels means nothing there.
    if (g.getInternalContext().isVectorDevice())
    {
        const juce::Graphics::ScopedSaveState saved (g);
        // The clip matches what the image path would cover, since that image holds only the area.
        g.reduceClipRegion (area.getSmallestIntegerContainer());
        paintLayer (g);
        return;
    }

    const auto snap = getPixelSnap (owner, g);
    const float s = snap.scale, ox = snap.offsetX, oy = snap.offsetY;

    // The same snapping as snapRectToPixels, with the 0.001 nudges against float error on pixel
    // edges.
    const int imageLeft = (int) std::floor (area.getX() * s + ox + 0.001f);
    const int imageTop = (int) std::floor (area.getY() * s + oy + 0.001f);
    const int right = (int) std::ceil (area.getRight() * s + ox - 0.001f);
    const int bottom = (int) std::ceil (area.getBottom() * s + oy - 0.001f);
    const int w = juce::jmax (1, right - imageLeft);
    const int h = juce::jmax (1, bottom - imageTop);

    // Scale and offset are compared within a tolerance so float jitter does not force a repaint;
    // the device-pixel origin and size must match exactly.
    const bool reusable = image.isValid() && key == imageKey
                       && std::abs (s - scale) < 0.0001f
                       && std::hypot (ox - offsetX, oy - offsetY) < 0.001f
                       && imageLeft == left && imageTop == top
                       && image.getWidth() == w && image.getHeight() == h;

    if (! reusable)
    {
        // A cleared image, so the layer starts transparent.
        image = juce::Image (juce::Image::ARGB, w, h, true, juce::NativeImageType());
        imageKey = key;
        scale = s;
        offsetX = ox;
        offsetY = oy;
        left = imageLeft;
        top = imageTop;

        {
            juce::Graphics layer (image);
            // Owner coordinates times s plus the offset give device pixels, and subtracting left
            // and top moves the area's first device pixel to the image origin. Example: s 2, ox
            // 0.5, area x 10 gives left floor (20.5) = 20, and owner x 10 lands at 0.5 in the
            // image.
            layer.addTransform (juce::AffineTransform::scale (s).translated (ox - (float) left, oy - (float) top));
            paintLayer (layer);
        }

        // The pieces are rebuilt from the new image before anything is drawn.
        splitOpaqueBlock();
        ++renderCount;
    }

    // Images are drawn at the current colour's opacity: the layer is drawn whole.
    const juce::Graphics::ScopedSaveState saved (g);
    // Without this a caller's reduced opacity would fade the cached layer.
    g.setOpacity (1.0f);

    for (const auto& piece : pieces)
        g.drawImageTransformed (piece.image, juce::AffineTransform::scale (1.0f / s)
                                                 .translated (((float) (left + piece.x) - ox) / s, ((float) (top + piece.y) - oy) / s));
}

void GraphLayerCache::splitOpaqueBlock()
{
    // Pieces from an earlier image are dropped.
    pieces.clear();

    const int w = image.getWidth(), h = image.getHeight();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    // Each row's first run of pixels of one alpha.
    auto runOf = [&] (int y, juce::uint8 alpha)
    {
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
        int x0 = 0;

        // A row without that alpha yields the empty range w..w.
        while (x0 < w && row[x0].getAlpha() != alpha)
            ++x0;

        int x1 = x0;

        while (x1 < w && row[x1].getAlpha() == alpha)
            ++x1;

        return juce::Range<int> (x0, x1);
    };

    // The largest block of rows whose runs of that alpha are the widest run of all.
    auto blockOf = [&] (juce::uint8 alpha)
    {
        juce::Range<int> widest;

        for (int y = 0; y < h; ++y)
        {
            const auto run = runOf (y, alpha);

            if (run.getLength() > widest.getLength())
                widest = run;
        }

        int blockTop = 0, blockBottom = 0;

        // Rows whose run equals the widest run exactly are grouped into consecutive stretches, and
        // the tallest stretch wins; y then jumps past the stretch, or by one row when the row does
        // not match.
        for (int y = 0; y < h && widest.getLength() > 0;)
        {
            int end = y;

            while (end < h && runOf (end, alpha) == widest)
                ++end;

            if (end - y > blockBottom - blockTop)
            {
                blockTop = y;
                blockBottom = end;
            }

            y = juce::jmax (end, y + 1);
        }

        return juce::Rectangle<int> (widest.getStart(), blockTop, widest.getLength(), blockBottom - blockTop);
    };

    const auto opaque = blockOf (255);
    const auto clear = blockOf (0);
    // On a tie the opaque block is chosen, since it is still drawn as a cheap copy.
    const bool useOpaque = opaque.getWidth() * opaque.getHeight() >= clear.getWidth() * clear.getHeight();
    const auto block = useOpaque ? opaque : clear;

    // Under 8 px in either direction the split is not worth it, and the whole image is the only
    // piece.
    if (block.getWidth() < 8 || block.getHeight() < 8)
    {
        pieces.push_back ({ image, 0, 0 });
        return;
    }

    // An opaque block is copied, not blended: an RGB image of the same pixels. A transparent
    // block is not drawn at all.
    if (useOpaque)
    {
        // An RGB image has no alpha, so drawing it replaces the pixels instead of blending them.
        juce::Image copy (juce::Image::RGB, block.getWidth(), block.getHeight(), false, juce::NativeImageType());
        const juce::Image::BitmapData out (copy, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < block.getHeight(); ++y)
        {
            const auto* from = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (block.getX(), block.getY() + y));
            auto* to = out.getLinePointer (y);

            for (int x = 0; x < block.getWidth(); ++x)
                reinterpret_cast<juce::PixelRGB*> (to + x * out.pixelStride)->set (from[x]);
        }

        pieces.push_back ({ copy, block.getX(), block.getY() });
    }

    // The rest around it is blended as painted.
    const juce::Rectangle<int> around[] = {
        { 0, 0, w, block.getY() },
        { 0, block.getBottom(), w, h - block.getBottom() },
        { 0, block.getY(), block.getX(), block.getHeight() },
        { block.getRight(), block.getY(), w - block.getRight(), block.getHeight() },
    };

    for (const auto& r : around)
        if (! r.isEmpty())
            pieces.push_back ({ image.getClippedImage (r), r.getX(), r.getY() });
}

void GraphLayerCache::reset()
{
    // The next draw finds no valid image and repaints.
    image = {};
    pieces.clear();
}
