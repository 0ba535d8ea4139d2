#pragma once

// Pictures of the interface drawn headless, shared by the snapshot tests and the
// quarna_snapshot tool (which compiles this file too).

#include "visualisers/ShapeGraph.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace lkv { class ScalableEditor; }
class QuarnaAudioProcessor;
class QuarnaAudioProcessorEditor;

namespace snapshots
{
    /** Installs the X error handler of quarna::test::tolerateXErrors: it carries on, as a
        host does, and reports the errors a bare X server does not give as a matter of
        course. */
    void tolerateXErrors();

    /** The absolute window scales the snapshots are taken at: the size menu's 60, 80, 100 and
        160 %. */
    inline constexpr float editorScales[] = { 0.75f, 1.0f, 1.25f, 2.0f };

    /** The end of every snapshot file name drawn at a scale: the size menu's percent of a
        window at that scale, in three digits ("080" for 1.0; the menu's 100 % is the 900 x 662
        window, 1.25 times the design size). */
    juce::String sizeSuffix (float scale);

    /** File name of an editor snapshot at a scale: "editor_060.png" for 0.75. */
    juce::String editorFileName (float scale);

    /** The editor sized to the scale and drawn into an image of the window's size. */
    juce::Image renderEditor (lkv::ScalableEditor& editor, float scale);

    /** A state of the product editor worth a picture: a tab, a mode, marks. */
    struct TabScene
    {
        juce::String name;
        std::function<void (QuarnaAudioProcessor&, QuarnaAudioProcessorEditor&)> setUp;
    };

    /** One scene per tab ("shape", "eq", "motion", "ducking"), then the other modes
        of the tabs and the main row with its reach marks. */
    const std::vector<TabScene>& tabScenes();

    /** The scene with that name (the first scene when there is none). */
    const TabScene& findTabScene (const juce::String& name);

    /** File name of a scene's snapshot: "editor_eq_080.png" for "eq" at 1.0. */
    juce::String tabSceneFileName (const TabScene&, float scale);

    /** A fresh processor and editor, set up as the scene says and drawn at the scale. */
    juce::Image renderTabScene (const TabScene&, float scale);

    /** The themed widgets of both look-and-feels on one sheet, drawn at the scale. */
    juce::Image renderWidgetSheet (float scale);

    /** All shared icons, stroked and filled, at several sizes, drawn at the scale. */
    juce::Image renderIconSheet (float scale);

    /** The header bar in its looks, one under the other: classic, compact, compact with the
        maker mark, compact raised with the maker mark and the menu button (the product's),
        the product's bypassed, and the product's at 540 px wide. */
    juce::Image renderHeaderSheet (float scale);

    /** The brand mark large, at the header's 26 px and the about panel's 18 px, with and
        without snapping to device pixels. */
    juce::Image renderBrandMarkSheet (float scale);

    /** What the product editor shows over its content. */
    enum class EditorScene
    {
        menu,      // the header menu open
        sizeMenu,  // the "UI size" submenu
        settings,  // the settings panel with the calm-highs section
        about,     // the about panel (with a fixed version record)
        menuAtScreenEdge // the menu and its "UI size" submenu, the window reaching past the screen's right edge
    };

    enum class SceneView
    {
        window,   // the editor at the scale with the scene open over it
        panelOnly // only the panel or menu window, drawn at the scale
    };

    /** The scene opened on the editor and drawn; it is closed again afterwards. */
    juce::Image renderEditorScene (QuarnaAudioProcessorEditor& editor, EditorScene scene, float scale,
                                   SceneView view = SceneView::window);

    /** File name of a scene snapshot: "settings_080.png" at 1.0. */
    juce::String sceneFileName (EditorScene scene, float scale);

    /** Settings for a picture of the decay-shape graph: a name and parameter values in the
        parameters' own units, set on a fresh processor. */
    struct ShapeScene
    {
        const char* name;
        std::vector<std::pair<const char*, float>> parameters;
    };

    /** The default settings, a short bright room, a long dark hall and a frozen tail. */
    const std::vector<ShapeScene>& shapeScenes();

    /** The shape the editor hands the graph for a scene: the processor's settings, with the
        distance folded in, through the engine's display functions. */
    TailShape makeSceneShape (const ShapeScene&);

    /** The graph at its editor size (676 x 164) on the tab background, drawn at the scale
        through its pixel-aligned cache. */
    juce::Image renderShapeGraph (const TailShape&, ShapeGraph::View, float scale);

    /** The graph as above while drums play through a real processor: the editor's analyser
        and the graph's live layer ticked every 32 ms for a few seconds of audio. */
    juce::Image renderShapeGraphLive (const TailShape&, ShapeGraph::View, float scale);

    /** File name of a graph snapshot: "shape_hall_map_160.png" at 2.0. */
    juce::String shapeFileName (const ShapeScene&, ShapeGraph::View, float scale);

    /** The preset browser as the product editor opens it (with its extra action "MATCH A
        REVERB…" in the bottom row) on a real processor, with factory presets and user presets
        (written into the current HOME's product folder, which is emptied first: call it only on
        a private HOME), a user preset of a pack loaded and changed, so that SAVE shows:
        folder - the pack's folder, scrolled into the sidebar's view, and the import report
                 with UNDO;
        search - a search across folders with folder tags, the sidebar scrolled back up to
                 "All", and a copy report. */
    enum class BrowserScene
    {
        folder,
        search
    };

    /** The scales of the browser's rows and folder bars. */
    inline constexpr float browserScales[] = { 1.0f, 2.0f };

    /** The window scales of the browser scenes: the size menu's 80 and 160 %, and its 100 %,
        the size the editor first opens at (900 x 662). */
    inline constexpr float browserWindowScales[] = { 1.0f, 1.25f, 2.0f };

    /** "browser_folder_080.png" for the folder scene at 1.0. */
    juce::String browserFileName (BrowserScene, float scale);

    juce::Image renderPresetBrowser (BrowserScene, float scale);

    /** "browser_parts_080.png" at 1.0. */
    juce::String browserPartsFileName (float scale);

    /** The browser's rows in every mode (a factory row with its folder tag, the loaded user
        preset with its icons, renaming with its hint and with an error, the name entry of
        SAVE AS NEW, the delete question and its failure) and the folder bar in its modes
        (a pack folder, the presets folder, renaming with an error, the delete question),
        stacked on the panel colour and drawn at the scale. Same files as the browser scenes. */
    juce::Image renderBrowserParts (float scale);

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
