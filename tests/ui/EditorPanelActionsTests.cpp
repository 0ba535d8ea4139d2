// The product editor's side of the header and the panels: bypass dimming, the calm-highs
// settings, "MATCH A REVERB…", and dropped files split between the match panel (audio
// clips) and the header's preset import.

#include "UiDriving.h"
#include "PanelProbes.h"

#include "editor/CalmHighsSettings.h"
#include "editor/PluginEditor.h"
#include "framework/browser/PresetBrowser.h"
#include "framework/presets/ProductFolder.h"
#include "framework/ui/SettingsModal.h"
#include "match/MatchPanel.h"
#include "processor/PluginProcessor.h"
#include "support/SearchGate.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

using namespace quarna::test;

namespace
{
    // The preset folder is cleared before the editor is made, so no user presets from earlier
    // tests are seen. Members are destroyed in reverse order, editor then processor then scratch,
    // and the destructor resets the editor first.
    struct EditorFixture : public ::testing::Test
    {
        EditorFixture()
        {
            lkv::getProductFolder ("Quarna").getChildFile ("Presets").deleteRecursively();
            std::unique_ptr<juce::AudioProcessorEditor> made (processor.createEditor());
            editor.reset (dynamic_cast<QuarnaAudioProcessorEditor*> (made.release()));
        }

        ~EditorFixture() override
        {
            editor.reset();
            // Messages are pumped after the editor is gone but while the processor and scratch
            // folder still exist, so work the teardown posted runs against live objects.
            pumpMessages();
        }

        /** A short real WAV clip. */
        juce::File clip (const juce::String& name)
        {
            auto file = scratch.get().getChildFile (name);
            // The clip is 4800 stereo samples, which is 0.1 s at 48 kHz. It is silent except for
            // one 0.5 sample at index 10 on channel 0.
            juce::AudioBuffer<float> buffer (2, 4800);
            buffer.clear();
            buffer.setSample (0, 10, 0.5f);

            std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
            juce::WavAudioFormat wav;
            // The settings are 48 kHz, 2 channels, 16-bit, with no metadata.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 2, 16, {}, 0));

            if (writer != nullptr)
            {
                // A JUCE writer created with a stream takes ownership of it, so out gives up the
                // stream only on success. Otherwise out deletes the stream itself.
                out.release();
                writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
            }

            return file;
        }

        juce::File presetFile (const juce::String& name)
        {
            auto& presets = processor.presetManager;
            auto file = scratch.get().getChildFile (name + ".quarna");
            // The file holds the processor's current state as preset text under the given name. It
            // is written in scratch, not in the presets folder.
            file.replaceWithText (presets.presetToText (presets.captureState(), name));
            return file;
        }

        static juce::StringArray pathsOf (std::initializer_list<juce::File> files)
        {
            juce::StringArray paths;

            for (auto& f : files)
                paths.add (f.getFullPathName());

            return paths;
        }

        void drop (const juce::StringArray& paths)
        {
            // A failed ASSERT here returns only from drop, so the calling test keeps running.
            ASSERT_TRUE (editor->isInterestedInFileDrag (paths));
            editor->fileDragEnter (paths, 10, 10);
            editor->filesDropped (paths, 10, 10);
        }

        // The result is null when the modal slot is empty or holds a different type.
        template <typename Panel>
        Panel* modalAs() { return dynamic_cast<Panel*> (editor->modal.get()); }

        // scratch is declared first, so it is destroyed last, after the editor and processor that
        // may use its files.
        ScratchFolder scratch;
        QuarnaAudioProcessor processor;
        std::unique_ptr<QuarnaAudioProcessorEditor> editor;
    };
}

TEST_F (EditorFixture, HeaderIsTheProductsCompactMenuBar)
{
    auto& h = editor->header;
    EXPECT_EQ (h.getParentComponent(), &editor->content);
    EXPECT_EQ (h.getBounds(), juce::Rectangle<int> (0, 0, 720, 48));
    EXPECT_EQ (h.style, 1);
    EXPECT_TRUE (h.makerMarkVisible);
    EXPECT_TRUE (h.raisedBackground);
    EXPECT_TRUE (h.isMenuStyle());
    EXPECT_EQ (h.productName, "QUARNA");
    EXPECT_EQ (h.settingsExtraHeight, 106);
    // The text is built with CharPointer_UTF8, so the escaped bytes are read as UTF-8 and not in
    // the platform's narrow encoding.
    EXPECT_EQ (h.extraAction.label, juce::String (juce::CharPointer_UTF8 ("MATCH A REVERB\xe2\x80\xa6")));
    // In JUCE a lower child index paints behind, so the header lies under the controls and graphs.
    EXPECT_LT (editor->content.getIndexOfChildComponent (&h), editor->content.getIndexOfChildComponent (&editor->shapeGraph))
        << "added before the controls and graphs";
    EXPECT_EQ (h.sizeBox.getNumItems(), 6);
}

TEST_F (EditorFixture, BypassFromTheHeaderDimsTheEditor)
{
    EXPECT_FALSE (editor->isDimmed());
    click (editor->header.bypassButton);
    EXPECT_TRUE (editor->isDimmed());

    // The host switches it back: the header's next refresh undims.
    processor.bypassFader.bypassParameter->setValueNotifyingHost (0.0f);
    // refresh is called directly, so undimming is checked right after the host's change without
    // running the message loop.
    editor->header.refresh();
    EXPECT_FALSE (editor->isDimmed());
}

TEST_F (EditorFixture, SettingsCarryTheCalmHighsPanel)
{
    editor->header.openSettings();
    auto* settings = modalAs<lkv::SettingsModal>();
    ASSERT_NE (settings, nullptr);
    EXPECT_NE (dynamic_cast<CalmHighsSettings*> (settings->extra.get()), nullptr);
    EXPECT_EQ (settings->getCardBounds().getHeight(), 336);
}

TEST_F (EditorFixture, ClipsOpenTheMatchPanelAndReuseIt)
{
    const auto dry = clip ("vocal dry.wav");
    const auto wet = clip ("vocal wet.wav");
    const auto third = clip ("other.wav");

    // The hint text changes with the number of audio clips dropped.
    EXPECT_EQ (editor->fileDropHandlers.hint (pathsOf ({ dry })), "Drop to match a reverb with this file");
    EXPECT_EQ (editor->fileDropHandlers.hint (pathsOf ({ dry, wet })), "Drop to match a reverb with these two");

    drop (pathsOf ({ dry }));
    auto* panel = modalAs<MatchPanel>();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (probe::clipsOf (*panel).first, dry.getFileName());

    // Both clips go into the reused panel. The file whose name contains "wet" goes to the second
    // box and the other to the first, whatever the drop order.
    drop (pathsOf ({ wet, third }));
    EXPECT_EQ (modalAs<MatchPanel>(), panel) << "an open match panel is reused";
    EXPECT_EQ (probe::clipsOf (*panel), std::make_pair (third.getFileName(), wet.getFileName()))
        << "the name with \"wet\" goes to the reverb box";
}

TEST_F (EditorFixture, AMixWithTwoClipsGoesWhollyToTheMatchPanel)
{
    const auto preset = presetFile ("Plate One");
    const auto a = clip ("a.wav");
    const auto b = clip ("b.wav");

    EXPECT_EQ (editor->fileDropHandlers.hint (pathsOf ({ preset, a, b })), "Drop to match a reverb with these two");
    drop (pathsOf ({ preset, a, b }));

    auto* panel = modalAs<MatchPanel>();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (probe::clipsOf (*panel), std::make_pair (a.getFileName(), b.getFileName()));
    // The fixture emptied the presets folder, so any file found by that name would have come from
    // an import.
    EXPECT_FALSE (processor.presetManager.findPresetFile ("Plate One").existsAsFile()) << "nothing imported";
}

TEST_F (EditorFixture, FilesWithoutClipsReachThePresetImport)
{
    const auto preset = presetFile ("Plate Two");
    const auto hint = editor->fileDropHandlers.hint (pathsOf ({ preset }));
    EXPECT_TRUE (hint.startsWith ("Drop to load ")) << hint;
    // A drop with only presets gets the header's own hint, showing that the editor hands such
    // drops to the header.
    EXPECT_EQ (hint, editor->header.dropHintText (pathsOf ({ preset })));

    drop (pathsOf ({ preset }));
    EXPECT_NE (modalAs<lkv::PresetBrowser>(), nullptr);
    EXPECT_EQ (processor.presetManager.getCurrentName(), "Plate Two");

    // A clip dropped on the open browser replaces it by the match panel.
    drop (pathsOf ({ clip ("c.wav") }));
    EXPECT_NE (modalAs<MatchPanel>(), nullptr);
}

TEST_F (EditorFixture, MatchAReverbReplacesAnOpenPanelWithANewOne)
{
    drop (pathsOf ({ clip ("d.wav") }));
    auto* first = modalAs<MatchPanel>();
    ASSERT_NE (first, nullptr);

    // The header's action is called directly, not through a click.
    editor->header.extraAction.action();
    auto* second = modalAs<MatchPanel>();
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first);
    EXPECT_EQ (probe::clipsOf (*second), std::make_pair (juce::String(), juce::String())) << "a new, empty panel";
    // Pumping lets the replaced panel's deferred cleanup run while the editor still exists.
    pumpMessages();
}

TEST_F (EditorFixture, MatchThroughTheBrowsersExtraButton)
{
    editor->header.openPresetBrowser (false);
    auto* browser = modalAs<lkv::PresetBrowser>();
    ASSERT_NE (browser, nullptr);
    auto* extra = probe::extraButton (*browser);
    ASSERT_NE (extra, nullptr);

    click (*extra);
    // Messages are pumped before checking, so a panel switch deferred to the message loop is
    // counted.
    pumpMessages();
    EXPECT_NE (modalAs<MatchPanel>(), nullptr);
}

TEST_F (EditorFixture, SaveAsNewFromTheMatchPanelOpensTheBrowserSafely)
{
    drop (pathsOf ({ clip ("pad dry.wav"), clip ("pad wet.wav") }));
    // The SafePointer becomes null once the panel is deleted, so the test can follow the panel's
    // lifetime without a dangling pointer.
    juce::Component::SafePointer<MatchPanel> panel (modalAs<MatchPanel>());
    ASSERT_NE (panel, nullptr);
    // A default MatchResult finishes the match without running a search, which makes the
    // save-as-new button appear.
    ASSERT_TRUE (probe::finishMatchWith (*panel, MatchResult {}));
    ASSERT_TRUE (probe::saveAsNewButton (*panel).isVisible());

    // Its button closes the panel; the browser opens once the click is over, so it never takes
    // the modal slot while the panel's own handler still runs.
    click (probe::saveAsNewButton (*panel));
    ASSERT_NE (panel, nullptr) << "the match panel outlives its own click";
    EXPECT_FALSE (panel->isVisible());
    EXPECT_EQ (modalAs<lkv::PresetBrowser>(), nullptr);

    // The first pump runs the deferred step: the browser opens in naming mode and the panel is
    // deleted.
    pumpMessages();
    auto* browser = modalAs<lkv::PresetBrowser>();
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (probe::isNamingNewPreset (*browser));
    EXPECT_EQ (panel, nullptr) << "the panel is gone";
    pumpMessages();
    // A second pump checks that nothing still pending removes the browser.
    EXPECT_EQ (modalAs<lkv::PresetBrowser>(), browser) << "the panel's deferred deletion leaves the browser alone";
}

TEST_F (EditorFixture, SaveAsNewWithTheWindowClosedBeforeItsTurnDoesNothing)
{
    drop (pathsOf ({ clip ("pad dry.wav"), clip ("pad wet.wav") }));
    auto* panel = modalAs<MatchPanel>();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (probe::finishMatchWith (*panel, MatchResult {}));

    click (probe::saveAsNewButton (*panel));
    // The editor is destroyed between the click and the message loop's turn. The deferred step
    // must then leave no editor open.
    editor.reset();
    pumpMessages();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

namespace
{
    /** A 1.5 s stereo WAV of decaying noise bursts, the tail `decaySeconds` long. */
    juce::File noiseClip (const juce::File& file, double decaySeconds)
    {
        // 72000 samples is 1.5 s at 48 kHz. Seed 42 makes the noise the same on every run.
        juce::AudioBuffer<float> audio (2, 72000);
        juce::Random random (42);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            // t restarts every 36000 samples (0.75 s), which gives two bursts.
            const double t = (i % 36000) / 48000.0;
            // The envelope 10^(-3t/decay) falls 60 dB over decaySeconds. With decay 0.1, t = 0.1 s
            // gives 0.001.
            const auto envelope = (float) std::pow (10.0, -3.0 * t / decaySeconds);

            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, 0.3f * envelope * (random.nextFloat() * 2.0f - 1.0f));
        }

        // A JUCE file output stream writes after any existing content, so the old file is removed
        // first to start empty.
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 2, 24, {}, 0));

        if (writer != nullptr)
        {
            out.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        return file;
    }
} // namespace

// The search is held in mid-render, then the editor is closed. The search must end cancelled, do
// almost no further work, and all threads it started must go away.
TEST_F (EditorFixture, ClosingTheEditorDuringASearchStopsItAtOnce)
{
    // JUCE's timer thread starts with the first timer of the process: let it start before the count.
    juce::Timer::callAfterDelay (1, [] {});
    // The throwaway timer and the 20 ms run make the timer thread exist before the baseline count,
    // so it is not mistaken for a search thread.
    runMessagesFor (20);
    const int threadsBefore = threadsInProcess();
    drop (pathsOf ({ noiseClip (scratch.get().getChildFile ("hit dry.wav"), 0.1),
                     noiseClip (scratch.get().getChildFile ("hit wet.wav"), 0.6) }));
    auto* panel = modalAs<MatchPanel>();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (panel->matchButton.isEnabled());

    // The panel's own search, held in the middle of its first candidates' renders.
    SearchGate gate (matchWork::Stage::explore, [] (const matchWork::Counts& start, const matchWork::Counts& now)
    {
        // The gate holds once the explore stage has rendered three more blocks than it had when
        // the stage began.
        return now.renderBlocks >= start.renderBlocks + 3;
    });
    panel->search = gate.searchFunction (900);

    click (panel->matchButton);
    ASSERT_TRUE (panel->isRunning());
    // A true result means the search reached the hold point. Only then do the extra threads and
    // the close mean anything.
    ASSERT_TRUE (gate.waitUntilHeld()) << "the search is under way";
    EXPECT_GT (threadsInProcess(), threadsBefore);

    // The editor is destroyed while the search is held. The expectations that follow check it
    // ended cancelled right away.
    editor.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_TRUE (gate.endedCancelled()) << "the search had ended when the editor was gone";

    // After the close, each thread finished at most the block (or render start) it was in.
    const auto after = gate.workAfterHeld();
    EXPECT_EQ (after.stagesEntered, 0);
    // After the hold, each search thread may finish at most the one unit it was in. The total of
    // renders started, blocks, frames and tone steps is therefore bounded by the thread count.
    EXPECT_LE (after.rendersStarted + after.renderBlocks + after.analysisFrames + after.toneSteps, gate.searchThreads())
        << after.rendersStarted << " renders, " << after.renderBlocks << " blocks, " << after.analysisFrames << " frames";

    // JUCE's threads report their end a moment before the system has taken them down (the job
    // thread's name can still be listed): wait for that, however busy the machine.
    for (int wait = 0; wait < 1000 && threadsInProcess() > threadsBefore; ++wait)
        juce::Thread::sleep (10);

    // The loop before this waits up to 1000 × 10 ms, that is 10 s, for the system to take the
    // ended threads down before this final count.
    EXPECT_LE (threadsInProcess(), threadsBefore) << "the job thread and the search's workers have all ended";
}
