// Writes PNG snapshots of the editor at the size menu's 60, 80, 100 and 160 % (100 % is
// the 900 x 662 window the editor first opens at; every file name drawn at a size ends in
// its percent), and at 80 % dimmed and under a file drag, every tab and ducking mode of the
// editor, its reach marks and the guide at 80, 100 and 160 %, the header menu, its size
// submenu, the settings and about panels at 80 and 160 %, the menu of a window reaching
// past the screen's edge, a sheet of the themed widgets, a sheet of every icon, a sheet of
// the header bar's looks, the brand mark, the preset browser as the editor opens it at 80,
// 100 and 160 % with factory and user presets, a sheet of its rows and folder bars in
// every mode, the EQ and MOTION & STEREO tabs and their graphs at 80, 100 and 160 % while a
// test signal plays through the processor, and the decay-shape graph in both views for a
// few settings at 80 and 160 %. Needs a display (run it under xvfb-run on a machine
// without one).
//
// It runs on a private, temporary HOME, so the user's settings and presets are
// neither read nor touched (the browser scenes write preset files); the HOME goes
// at the end, also when the run is stopped with Ctrl-C.
//
//   quarna_snapshot [output folder] [--no-window]
//
// By default the editor is first opened as a real window (so that the window
// code, including the OpenGL attachment or its software fallback, runs) and
// then drawn into images. The output folder defaults to "snapshots"; pointing it
// at tests/ui/reference refreshes the images the snapshot tests compare with.
//
// Without an X display JUCE knows no screen, and a menu placed on the screen (the
// header menu's scenes) would have no screen to fit into: the tool says so and
// ends before drawing anything. Exit status: see printUsage.

#include "GraphScenes.h"
#include "MatchScenes.h"
#include "SnapshotScenes.h"

#include "editor/PluginEditor.h"
#include "framework/ui/OpenGLSupport.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

namespace
{
    void printUsage (std::ostream& out)
    {
        out << "usage: quarna_snapshot [OUTPUT FOLDER] [--no-window]\n"
               "  OUTPUT FOLDER  where the PNG files go (default: snapshots); tests/ui/reference\n"
               "                 refreshes the images the UI tests compare with\n"
               "  --no-window    draw without first opening the editor as a real window\n"
               "\n"
               "Writes about 150 PNG files: the editor, its tabs, menus and panels, the widget,\n"
               "icon and header sheets, the graphs, the preset browser and the match panel, at\n"
               "several window sizes; a name ends in the size menu's percent (editor_100.png is\n"
               "the 900 x 662 window). It runs on a private, temporary HOME, removed at the end.\n"
               "\n"
               "Needs an X display: on a machine without one, run it under xvfb-run -a.\n"
               "\n"
               "Exit status:\n"
               "  0  every image written\n"
               "  1  an image could not be drawn or written, or the private HOME could not be made\n"
               "  2  bad arguments (an unknown option, a second folder) or an output folder that\n"
               "     cannot be made\n"
               "  3  no X display\n"
               "  130  stopped by Ctrl-C, with the private HOME removed (SIGTERM and SIGHUP stop it\n"
               "     alike, with their own status)\n";
    }

    /** The signal that asked the run to stop (Ctrl-C and the like), or 0. */
    std::atomic<int> stopSignal { 0 };

    extern "C" void onStopSignal (int signalNumber)
    {
        stopSignal.store (signalNumber);
    }

    /** Thrown between two images once a stop signal came, so that the run unwinds and its
        private HOME goes. */
    struct Stopped {};

    bool write (const juce::Image& image, const juce::File& file)
    {
        if (stopSignal.load() != 0)
            throw Stopped {};

        if (! snapshots::savePng (image, file))
        {
            std::cerr << "Couldn't write " << file.getFullPathName() << "\n";
            return false;
        }

        std::cout << file.getFullPathName() << "  " << image.getWidth() << " x " << image.getHeight() << "\n";
        return true;
    }

    /** The EQ, MOTION & STEREO, SHAPE and DUCKING tabs and the graphs of the first two alone,
        with a signal playing. */
    bool writeLiveGraphs (QuarnaAudioProcessor& processor, juce::AudioProcessorEditor& window, const juce::File& folder)
    {
        auto* editor = dynamic_cast<QuarnaAudioProcessorEditor*> (&window);

        if (editor == nullptr)
        {
            std::cerr << "The processor's editor is not the product editor\n";
            return false;
        }

        // Bands in use, so that the curve shows its band curves and lit handles.
        for (const auto& [id, value] : { std::pair { "eqlowgain", 3.5f }, { "eqmidgain", -4.0f }, { "eqmidfreq", 900.0f },
                                         { "eqhighgain", 2.5f }, { "eqtilt", 1.5f }, { "lowcut", 90.0f } })
            editor->setParameterValue (id, value);

        snapshots::LiveSignal signal (processor);
        bool ok = true;

        for (const float scale : { 1.0f, 1.25f, 2.0f })
        {
            const auto suffix = snapshots::sizeSuffix (scale) + ".png";

            ok = write (snapshots::renderEditorTabLive (*editor, signal, 1, scale, 75), folder.getChildFile ("editor_eq_live_" + suffix)) && ok;
            ok = write (snapshots::renderGraph (editor->eqCurve, scale), folder.getChildFile ("graph_eq_" + suffix)) && ok;

            ok = write (snapshots::renderEditorTabLive (*editor, signal, 2, scale, 75), folder.getChildFile ("editor_motion_live_" + suffix)) && ok;
            ok = write (snapshots::renderEditorTabLive (*editor, signal, 0, scale, 75), folder.getChildFile ("editor_shape_live_" + suffix)) && ok;
            ok = write (snapshots::renderGraph (editor->stereoScope, scale), folder.getChildFile ("graph_stereo_" + suffix)) && ok;
            ok = write (snapshots::renderGraph (editor->pitchScope, scale), folder.getChildFile ("graph_pitch_" + suffix)) && ok;
        }

        // Ducking on the input's level: the history with its threshold line and the transfer curve.
        for (const auto& [id, value] : { std::pair { "duckon", 1.0f }, { "ducking", 1.0f }, { "duckfrom", 2.0f }, { "duckthresh", -24.0f } })
            editor->setParameterValue (id, value);

        for (const float scale : { 1.0f, 2.0f })
        {
            const auto suffix = snapshots::sizeSuffix (scale) + ".png";
            ok = write (snapshots::renderEditorTabLive (*editor, signal, 3, scale, 136), folder.getChildFile ("editor_ducking_live_" + suffix)) && ok;
        }

        // The pitch scope followed the signal's clock, which goes now.
        editor->pitchScope.clock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };
        editor->clock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };
        return ok;
    }
}

namespace
{
    /** A fresh HOME (with the XDG folders inside it) for this run; removed at the end. */
    struct PrivateHome
    {
        PrivateHome()
        {
            std::string pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("quarna-snapshot-XXXXXX").getFullPathName()).toStdString();

            if (::mkdtemp (pattern.data()) == nullptr)
                return;

            folder = juce::File (pattern);
            folder.getChildFile (".config").createDirectory();
            ::setenv ("HOME", pattern.c_str(), 1);
            ::setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_DATA_HOME", folder.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
        }

        ~PrivateHome()
        {
            if (folder != juce::File())
                folder.deleteRecursively();
        }

        juce::File folder;
    };
}

/** Every picture, written into the folder; false when one could not be drawn or written. */
static bool writeImages (const juce::File& folder, bool openWindow)
{
    bool ok = true;

    {
        QuarnaAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* scalable = dynamic_cast<lkv::ScalableEditor*> (editor.get());

        if (scalable == nullptr)
        {
            std::cerr << "The processor's editor is not a scalable editor\n";
            return false;
        }

        if (openWindow)
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

            // An OpenGL context says which renderer it got once it is up (a second or two at most).
            for (int i = 0; i < 200 && scalable->isOpenGLAttached() && scalable->openGLRendererCheck.getReportCount() == 0; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

            const auto renderer = lkv::getOpenGLRendererName();
            std::cout << "Window open, rendering through "
                      << (scalable->isOpenGLAttached() ? "OpenGL" : "the software renderer")
                      << (renderer.isNotEmpty() ? " (OpenGL renderer: " + renderer + ")" : juce::String()) << "\n";
        }

        for (const float scale : snapshots::editorScales)
            ok = write (snapshots::renderEditor (*scalable, scale), folder.getChildFile (snapshots::editorFileName (scale))) && ok;

        // The window dimmed (bypass) and with a file drag over it.
        scalable->setDimmed (true);
        ok = write (snapshots::renderEditor (*scalable, 1.0f), folder.getChildFile ("editor_dimmed.png")) && ok;
        scalable->setDimmed (false);

        const auto previousHandlers = scalable->fileDropHandlers;
        scalable->setFileDropHandlers ({ [] (const juce::StringArray&) { return juce::String ("Drop to import 2 presets\nThey go to the folder User"); },
                                         nullptr });
        scalable->fileDragEnter ({ "/tmp/a.qpreset" }, 0, 0);
        ok = write (snapshots::renderEditor (*scalable, 1.0f), folder.getChildFile ("editor_drop.png")) && ok;
        scalable->fileDragExit ({});
        scalable->setFileDropHandlers (previousHandlers);

        // The header menu, its size submenu, the settings and the about panel.
        if (auto* product = dynamic_cast<QuarnaAudioProcessorEditor*> (editor.get()))
        {
            for (const auto scene : { snapshots::EditorScene::menu, snapshots::EditorScene::sizeMenu,
                                      snapshots::EditorScene::settings, snapshots::EditorScene::about })
            {
                for (const float scale : { 1.0f, 2.0f })
                    ok = write (snapshots::renderEditorScene (*product, scene, scale),
                                folder.getChildFile (snapshots::sceneFileName (scene, scale))) && ok;

                // The panel alone, as the snapshot tests compare it.
                if (scene != snapshots::EditorScene::sizeMenu)
                    ok = write (snapshots::renderEditorScene (*product, scene, 1.0f, snapshots::SceneView::panelOnly),
                                folder.getChildFile ("panel_" + snapshots::sceneFileName (scene, 1.0f))) && ok;
            }

            // The menu of a window reaching past the screen's edge, at 160 % as on a 1280-wide screen.
            const auto edge = snapshots::EditorScene::menuAtScreenEdge;
            ok = write (snapshots::renderEditorScene (*product, edge, 2.0f), folder.getChildFile (snapshots::sceneFileName (edge, 2.0f))) && ok;
        }

        ok = writeLiveGraphs (processor, *editor, folder) && ok;

        if (openWindow)
        {
            editor->removeFromDesktop();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        editor.reset();
    }

    // Every tab and mode of the editor, at the size menu's 80 and 160 % and at its 100 %
    // (900 x 662), the size the editor first opens.
    for (auto& scene : snapshots::tabScenes())
        for (const float scale : { 1.0f, 1.25f, 2.0f })
            ok = write (snapshots::renderTabScene (scene, scale), folder.getChildFile (snapshots::tabSceneFileName (scene, scale))) && ok;

    ok = write (snapshots::renderWidgetSheet (1.0f), folder.getChildFile ("widgets.png")) && ok;
    ok = write (snapshots::renderWidgetSheet (2.0f), folder.getChildFile ("widgets_160.png")) && ok;
    ok = write (snapshots::renderIconSheet (2.0f), folder.getChildFile ("icons.png")) && ok;
    ok = write (snapshots::renderHeaderSheet (1.0f), folder.getChildFile ("headers.png")) && ok;
    ok = write (snapshots::renderHeaderSheet (2.0f), folder.getChildFile ("headers_160.png")) && ok;
    ok = write (snapshots::renderBrandMarkSheet (1.0f), folder.getChildFile ("brand_mark.png")) && ok;
    ok = write (snapshots::renderBrandMarkSheet (2.0f), folder.getChildFile ("brand_mark_160.png")) && ok;

    for (const auto& scene : snapshots::shapeScenes())
    {
        const auto shape = snapshots::makeSceneShape (scene);

        for (const auto view : { ShapeGraph::lines, ShapeGraph::map })
            for (const float scale : { 1.0f, 2.0f })
                ok = write (snapshots::renderShapeGraph (shape, view, scale),
                            folder.getChildFile (snapshots::shapeFileName (scene, view, scale))) && ok;
    }

    // The graph with drums playing through the processor, both views, the default and hall scenes.
    for (const auto& scene : snapshots::shapeScenes())
    {
        if (juce::String (scene.name) != "default" && juce::String (scene.name) != "hall")
            continue;

        const auto shape = snapshots::makeSceneShape (scene);

        for (const auto view : { ShapeGraph::lines, ShapeGraph::map })
            for (const float scale : { 1.0f, 2.0f })
                ok = write (snapshots::renderShapeGraphLive (shape, view, scale),
                            folder.getChildFile ("live_" + snapshots::shapeFileName (scene, view, scale))) && ok;
    }

    for (const auto& scene : snapshots::duckingScenes())
        for (const float scale : { 1.0f, 2.0f })
            ok = write (snapshots::renderDuckingScene (scene, scale), folder.getChildFile (snapshots::duckingFileName (scene, scale))) && ok;

    for (const auto scene : { snapshots::BrowserScene::folder, snapshots::BrowserScene::search })
        for (const float scale : snapshots::browserWindowScales)
            ok = write (snapshots::renderPresetBrowser (scene, scale), folder.getChildFile (snapshots::browserFileName (scene, scale))) && ok;

    for (const float scale : snapshots::browserScales)
        ok = write (snapshots::renderBrowserParts (scale), folder.getChildFile (snapshots::browserPartsFileName (scale))) && ok;

    // The match panel in each of its states.
    for (const auto scene : snapshots::matchScenes())
        for (const float scale : { 1.0f, 2.0f })
            ok = write (snapshots::renderMatchScene (scene, scale), folder.getChildFile (snapshots::matchFileName (scene, scale))) && ok;

    return ok;
}

namespace
{
    /** Empty when DISPLAY names a display; otherwise the sentence that says it needs one. An
        unset DISPLAY is not left to JUCE, which would try the default display in its place. */
    juce::String findMissingDisplayVariable()
    {
        const auto* name = std::getenv ("DISPLAY");

        if (name == nullptr || *name == 0)
            return "quarna_snapshot needs an X display and DISPLAY is not set: run it under xvfb-run -a";

        return {};
    }

    /** Draws and writes every image into the folder; 0 when every one was written. */
    int writeSnapshots (const juce::File& folder, bool openWindow)
    {
        PrivateHome home;

        if (home.folder == juce::File())
        {
            std::cerr << "Couldn't make a private home folder\n";
            return 1;
        }

        juce::ScopedJuceInitialiser_GUI gui;

        // A display that cannot be opened leaves JUCE without a screen.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::cerr << "quarna_snapshot needs an X display and the display " << std::getenv ("DISPLAY")
                      << " can't be opened: run it under xvfb-run -a\n";
            return 3;
        }

        snapshots::tolerateXErrors();

        if (! folder.createDirectory())
        {
            std::cerr << "Couldn't create " << folder.getFullPathName() << "\n";
            return 2;
        }

        try
        {
            return writeImages (folder, openWindow) ? 0 : 1;
        }
        catch (const Stopped&)
        {
            std::cerr << "Stopped\n";
            return 1;
        }
    }
}

int main (int argc, char* argv[])
{
    // Relative output folders are resolved before HOME changes.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    juce::File folder = workingFolder.getChildFile ("snapshots");
    bool openWindow = true, folderGiven = false;

    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);

        if (arg == "--help" || arg == "-h")
        {
            printUsage (std::cout);
            return 0;
        }

        if (arg == "--no-window")
        {
            openWindow = false;
        }
        else if (arg.startsWith ("-"))
        {
            std::cerr << "Unknown option " << arg << "\n";
            printUsage (std::cerr);
            return 2;
        }
        else if (folderGiven)
        {
            std::cerr << "A second output folder given: " << arg << " (name one folder)\n";
            printUsage (std::cerr);
            return 2;
        }
        else
        {
            folder = workingFolder.getChildFile (arg);
            folderGiven = true;
        }
    }

    if (const auto problem = findMissingDisplayVariable(); problem.isNotEmpty())
    {
        std::cerr << problem << "\n";
        return 3;
    }

    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        std::signal (signalNumber, onStopSignal);

    const auto result = writeSnapshots (folder, openWindow);

    // Stopped by a signal: ended by it too, now that the private HOME is gone, so that a shell
    // or script sees the signal.
    if (const auto signalNumber = stopSignal.load(); signalNumber != 0)
    {
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }

    return result;
}
