#pragma once

// Pictures of the interface drawn headless, shared by the snapshot tests and the
// quarna_snapshot tool (which compiles this file too).

#include <juce_gui_basics/juce_gui_basics.h>

namespace lkv { class ScalableEditor; }

namespace snapshots
{
    /** Installs an X error handler that reports and carries on, as a host does.
        The plug-in's shared code installs none (the host owns that), and a bare
        X server without a window manager answers some of JUCE's window
        properties with errors that would otherwise end the process. */
    void tolerateXErrors();

    /** The absolute window scales the snapshots are taken at. */
    inline constexpr float editorScales[] = { 0.75f, 1.0f, 1.25f, 2.0f };

    /** File name of an editor snapshot at a scale: "editor_075.png" for 0.75. */
    juce::String editorFileName (float scale);

    /** The editor sized to the scale and drawn into an image of the window's size. */
    juce::Image renderEditor (lkv::ScalableEditor& editor, float scale);

    /** The themed widgets of both look-and-feels on one sheet, drawn at the scale. */
    juce::Image renderWidgetSheet (float scale);

    /** All shared icons, stroked and filled, at several sizes, drawn at the scale. */
    juce::Image renderIconSheet (float scale);

    /** The preset browser over the window kit on a real processor, with factory presets and
        user presets (written into the current HOME's product folder, which is emptied first:
        call it only on a private HOME):
        folder - a user folder made from a pack, its loaded and changed preset, the import
                 report with UNDO;
        search - a search across folders with folder tags and a copy report. */
    enum class BrowserScene
    {
        folder,
        search
    };

    inline constexpr float browserScales[] = { 1.0f, 2.0f };

    /** "browser_folder_100.png" for the folder scene at 1.0. */
    juce::String browserFileName (BrowserScene, float scale);

    juce::Image renderPresetBrowser (BrowserScene, float scale);

    struct Difference
    {
        bool sameSize = false;
        double meanChannelDifference = 0.0; // 0..255, over all channels of all pixels
        double fractionOfPixelsOff = 0.0;   // pixels with any channel off by more than the threshold
    };

    /** How far two images differ, per channel (alpha included). */
    Difference compareImages (const juce::Image& a, const juce::Image& b, int threshold = 48);

    /** Whether the difference lies within the tolerance the snapshot tests use:
        glyph positions may move by a pixel between text renderers, shapes not. */
    bool withinTolerance (const Difference&);

    juce::Image loadPng (const juce::File&);
    bool savePng (const juce::Image&, const juce::File&);
}
