// Writes PNG snapshots of the editor at 75, 100, 125 and 200 % of the base size
// (and at 100 % dimmed and under a file drag), the EQ and MOTION & STEREO tabs and
// their graphs at 100 and 200 % while a test signal plays through the processor,
// a sheet of the themed widgets and a sheet of every icon. Needs a display
// (run it under xvfb-run on a machine without one).
//
//   quarna_snapshot [output folder] [--no-window]
//
// By default the editor is first opened as a real window (so that the window
// code, including the OpenGL attachment or its software fallback, runs) and
// then drawn into images. The output folder defaults to "snapshots"; pointing it
// at tests/ui/reference refreshes the images the snapshot tests compare with.

#include "GraphScenes.h"
#include "SnapshotScenes.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <iostream>
#include <memory>

namespace
{
    bool write (const juce::Image& image, const juce::File& file)
    {
        if (! snapshots::savePng (image, file))
        {
            std::cerr << "Couldn't write " << file.getFullPathName() << "\n";
            return false;
        }

        std::cout << file.getFullPathName() << "  " << image.getWidth() << " x " << image.getHeight() << "\n";
        return true;
    }

    /** The EQ and MOTION & STEREO tabs and their graphs alone, with a signal playing. */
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

        for (const float scale : { 1.0f, 2.0f })
        {
            const auto suffix = juce::String (juce::roundToInt (scale * 100.0f)).paddedLeft ('0', 3) + ".png";

            ok = write (snapshots::renderEditorTabLive (*editor, signal, 1, scale, 75), folder.getChildFile ("editor_eq_" + suffix)) && ok;
            ok = write (snapshots::renderGraph (editor->eqCurve, scale), folder.getChildFile ("graph_eq_" + suffix)) && ok;

            ok = write (snapshots::renderEditorTabLive (*editor, signal, 2, scale, 75), folder.getChildFile ("editor_motion_" + suffix)) && ok;
            ok = write (snapshots::renderGraph (editor->stereoScope, scale), folder.getChildFile ("graph_stereo_" + suffix)) && ok;
            ok = write (snapshots::renderGraph (editor->pitchScope, scale), folder.getChildFile ("graph_pitch_" + suffix)) && ok;
        }

        // The pitch scope followed the signal's clock, which goes now.
        editor->pitchScope.clock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };
        return ok;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;
    snapshots::tolerateXErrors();

    juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    bool openWindow = true;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--no-window")
            openWindow = false;
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << "quarna_snapshot [output folder] [--no-window]\n";
            return 0;
        }
        else
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
    }

    if (! folder.createDirectory())
    {
        std::cerr << "Couldn't create " << folder.getFullPathName() << "\n";
        return 1;
    }

    bool ok = true;

    {
        QuarnaAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* scalable = dynamic_cast<lkv::ScalableEditor*> (editor.get());

        if (scalable == nullptr)
        {
            std::cerr << "The processor's editor is not a scalable editor\n";
            return 1;
        }

        if (openWindow)
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
            std::cout << "Window open, rendering through "
                      << (scalable->isOpenGLAttached() ? "OpenGL" : "the software renderer") << "\n";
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

        ok = writeLiveGraphs (processor, *editor, folder) && ok;

        if (openWindow)
        {
            editor->removeFromDesktop();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        editor.reset();
    }

    ok = write (snapshots::renderWidgetSheet (1.0f), folder.getChildFile ("widgets.png")) && ok;
    ok = write (snapshots::renderWidgetSheet (2.0f), folder.getChildFile ("widgets_200.png")) && ok;
    ok = write (snapshots::renderIconSheet (2.0f), folder.getChildFile ("icons.png")) && ok;

    return ok ? 0 : 1;
}
