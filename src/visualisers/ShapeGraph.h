#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The decay-shape graph of the SHAPE tab, in its LINES or MAP view. The
    drawing, the live motion and the view buttons arrive with the visualiser
    itself; for now it holds its view and caches its painting. */
class ShapeGraph : public juce::Component
{
public:
    enum View : int
    {
        lines = 0,
        map = 1
    };

    ShapeGraph();

    /** Set directly by the editor (no onViewChange), which then repaints. */
    View view = lines;

    /** Called after the user picks a view. */
    std::function<void (View)> onViewChange;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShapeGraph)
};
