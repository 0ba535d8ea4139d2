#include "ShapeGraph.h"

#include "framework/ui/PixelAlignedCache.h"

ShapeGraph::ShapeGraph()
{
    setCachedComponentImage (new lkv::PixelAlignedCache (*this));
}
