/*
 * Caches an owner component's painting in an image measured in device pixels and laid on the
 * device grid, so each cached pixel lands on exactly one screen pixel. paint takes the scale and
 * sub-pixel offset from getPixelSnap, replaces the image when scale, offset or size changed,
 * renders the owner into it only where validArea does not cover the bounds, then draws it back
 * with the inverse transform. invalidate and invalidateAll shrink validArea so the next paint
 * renders again.
 */
#include "PixelAlignedCache.h"

#include <cmath>

namespace lkv
{

PixelAlignedCache::PixelAlignedCache (juce::Component& o) : owner (o) {}

PixelAlignedCache::~PixelAlignedCache()
{
    validArea.clear();
    image = {};
}

void PixelAlignedCache::paint (juce::Graphics& g)
{
    const auto snap = getPixelSnap (owner, g);
    const float s = snap.scale, ox = snap.offsetX, oy = snap.offsetY;
    const auto bounds = owner.getLocalBounds();

    // The image spans whole device pixels from the pixel holding the owner's left and top edges to
    // the one holding its right and bottom; the 0.001 tolerance keeps float error from adding a
    // column. Width 100 at scale 1.5 with offset 0.25 ends at 150.25, giving 151 columns.
    const int left = (int) std::floor (ox + 0.001f);
    const int top = (int) std::floor (oy + 0.001f);
    const int right = (int) std::ceil ((float) bounds.getWidth() * s + ox - 0.001f);
    const int bottom = (int) std::ceil ((float) bounds.getHeight() * s + oy - 0.001f);
    // At least one pixel each way, so an empty owner still gets a valid image.
    const int imageW = juce::jmax (1, right - left);
    const int imageH = juce::jmax (1, bottom - top);

    // Old pixels are only reused when they would land on the same device pixels: same scale, same
    // offset within a thousandth of a pixel, same size.
    const bool reusable = image.isValid()
                       && std::abs (s - lastScale) < 0.0001f
                       && std::hypot (ox - lastOffsetX, oy - lastOffsetY) < 0.001f
                       && image.getWidth() == imageW && image.getHeight() == imageH;

    if (! reusable)
    {
        // JUCE on this platform has one image type for temporary images (no
        // per-device preference), and its images live in main memory, so they
        // neither need a backup copy nor can they be lost with a device.
        image = juce::Image (owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB,
                             imageW, imageH, ! owner.isOpaque(), juce::NativeImageType());
        // A new image starts with nothing valid; an opaque owner gets an RGB image, which is not
        // cleared since the owner covers it.
        lastScale = s;
        lastOffsetX = ox;
        lastOffsetY = oy;
        validArea.clear();
    }

    bool render;

    // After a paint validArea holds at most the bounds; invalidate can split it into several
    // rectangles, which need the subtraction, while a single one only needs a containment test.
    if (validArea.getNumRectangles() >= 2)
    {
        juce::RectangleList<int> missing (bounds);
        missing.subtract (validArea);
        render = ! missing.isEmpty();
    }
    else if (validArea.getNumRectangles() == 1)
    {
        render = ! validArea.getRectangle (0).contains (bounds);
    }
    else
    {
        render = true;
    }

    if (render)
    {
        juce::Graphics imageGraphics (image);
        auto& context = imageGraphics.getInternalContext();
        // Logical units go to device pixels, shifted so the owner's origin falls at its fractional
        // offset inside the image rather than at pixel 0.
        context.addTransform (juce::AffineTransform::scale (s).translated (ox - (float) left, oy - (float) top));

        // Valid areas are clipped away, so only invalidated regions are repainted and the rest of
        // the image keeps its pixels.
        for (auto& r : validArea)
            context.excludeClipRectangle (r);

        // A transparent owner would blend over the stale pixels, so its invalid region is cleared
        // first; the fill goes back to black afterwards.
        if (! owner.isOpaque())
        {
            context.setFill (juce::Colours::transparentBlack);
            context.fillRect (bounds, true);
            context.setFill (juce::Colours::black);
        }

        // Rendered ignoring the owner's alpha, which is applied once when the image is drawn to
        // the screen.
        owner.paintEntireComponent (imageGraphics, true);
        ++renderCount;
    }

    // The whole bounds are valid after this; empty bounds leave the list empty, so the next paint
    // renders again.
    validArea.clear();

    if (! bounds.isEmpty())
        validArea.add (bounds);

    // Carries the owner's alpha into the image draw below.
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));

    if (! g.getInternalContext().isClipEmpty())
        g.getInternalContext().drawImage (image, juce::AffineTransform::scale (1.0f / s)
                                                     .translated (((float) left - ox) / s, ((float) top - oy) / s));
}

bool PixelAlignedCache::invalidateAll()
{
    validArea.clear();
    return true;
}

bool PixelAlignedCache::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);
    return true;
}

void PixelAlignedCache::releaseResources()
{
    // With the image gone, the next paint finds it invalid, replaces it and clears validArea, so
    // everything renders again.
    image = {};
}

} // namespace lkv
