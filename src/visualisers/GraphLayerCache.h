#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

/** A layer of a graph that seldom changes (a panel with its grid and labels, or the inset frame
    over everything), kept as an image at device resolution whose pixels lie on the device's, and
    drawn back one image pixel per device pixel: the same picture as painting it directly, for
    the cost of one image copy (a fully opaque middle is copied and a fully transparent one
    skipped; only the rest is blended).

    The layer is painted again only when the caller's key, the component's size, the device scale
    or the component's sub-pixel position change. Message thread only.
*/
class GraphLayerCache
{
public:
    /** Draws the layer of the owner (whose paint g belongs to) from the cache, painting it first
        through paintLayer (in the owner's coordinates, onto a transparent image) when the cache
        does not hold it for this key.
    */
    void draw (juce::Graphics& g, const juce::Component& owner, std::uint64_t key,
               const std::function<void (juce::Graphics&)>& paintLayer);

    /** The same for a layer that covers only an area of the owner (in its coordinates): the
        image holds the area's device pixels and nothing is drawn outside it. */
    void draw (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<float> area, std::uint64_t key,
               const std::function<void (juce::Graphics&)>& paintLayer);

    /** Forgets the image. */
    void reset();

    /** How often the layer was painted (for tests). */
    int getRenderCount() const noexcept { return renderCount; }

private:
    /** Splits the painted image into its largest block of opaque pixels (kept as an RGB image
        that is copied rather than blended) or of transparent ones (not drawn), and the pieces
        around it.
    */
    void splitOpaqueBlock();

    struct Piece
    {
        juce::Image image;
        int x, y;   // position in the layer image
    };

    juce::Image image;
    std::vector<Piece> pieces;
    std::uint64_t imageKey = 0;
    float scale = 0.0f, offsetX = 0.0f, offsetY = 0.0f;
    int left = 0, top = 0;
    int renderCount = 0;
};

/** Mixes values into a cache key (FNV-1a over their bytes). */
struct LayerKey
{
    template <typename T>
    LayerKey& add (const T& value) noexcept
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (&value);

        for (size_t i = 0; i < sizeof (T); ++i)
            hash = (hash ^ bytes[i]) * 0x100000001b3ull;

        return *this;
    }

    std::uint64_t hash = 0xcbf29ce484222325ull;
};
