#pragma once

#include "PaintHelpers.h"

namespace lkv
{

/** A cached component image kept at device resolution, its pixel grid aligned
    with the screen's, so that thin lines stay sharp at any window scale.

    Only invalidated areas are rendered again; the image is drawn back one image
    pixel per device pixel. A change of device scale, of the owner's sub-pixel
    position or of its size replaces the image and renders everything.
*/
class PixelAlignedCache : public juce::CachedComponentImage
{
public:
    explicit PixelAlignedCache (juce::Component& owner);
    ~PixelAlignedCache() override;

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // Read by tests and diagnostics.
    const juce::Image& getImage() const noexcept                 { return image; }
    const juce::RectangleList<int>& getValidArea() const noexcept { return validArea; }
    int getRenderCount() const noexcept                          { return renderCount; }

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;
    float lastScale = 0.0f;
    float lastOffsetX = 0.0f, lastOffsetY = 0.0f;
    int renderCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PixelAlignedCache)
};

} // namespace lkv
