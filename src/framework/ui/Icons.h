#pragma once

#include <juce_graphics/juce_graphics.h>

namespace lkv
{

/** The shared icons, each designed on a 16 x 16 grid to be stroked about
    1.5 px wide at 16 px. */
namespace IconId
{
    enum : int
    {
        previous = 0,
        next,
        star,
        undo,
        redo,
        power,
        gear,
        save,
        guide,
        pencil,
        duplicate,
        trash,
        close,
        magnifier,
        folder,
        exportArrow,
        menu,

        count
    };
}

} // namespace lkv

/** The icon's path scaled so that its 16 x 16 grid fills the largest centred
    square of the area; empty for an unknown id. */
juce::Path drawIcon (int iconId, juce::Rectangle<float> area);
