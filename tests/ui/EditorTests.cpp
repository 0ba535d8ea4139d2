// The product editor: how it opens, its layout in design pixels, and snapshots
// at each window scale compared with the reference images; the preset browser's
// snapshots too.

#include "EditorFixture.h"
#include "SnapshotScenes.h"
#include "support/HostThreads.h"
#include "support/LiveSignals.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    using quarna::test::openEditor;

    // Registered below as a global test environment, so its SetUp runs once before the first test
    // of the binary, ahead of any editor being opened or rendered.
    struct XErrorEnvironment : public ::testing::Environment
    {
        void SetUp() override { snapshots::tolerateXErrors(); }
    };

    // Google Test takes ownership of the environment. The pointer is kept only so that the
    // registration runs during static initialisation, before the tests start; it is never read,
    // hence maybe_unused.
    [[maybe_unused]] const auto* xErrors = ::testing::AddGlobalTestEnvironment (new XErrorEnvironment());

    // Resolved from QUARNA_SOURCE_DIR, a path fixed at build time, so reference images are read
    // from the source tree and never copied into the build.
    juce::File referenceFolder()
    {
        return juce::File (QUARNA_SOURCE_DIR).getChildFile ("tests/ui/reference");
    }

    /** Compares with the reference image; on a mismatch writes what was drawn
        beside the build for a look. */
    void expectMatchesReference (const juce::Image& drawn, const juce::String& name)
    {
        const auto reference = snapshots::loadPng (referenceFolder().getChildFile (name));
        // An ASSERT inside a void helper returns from the helper only. The calling test goes on,
        // already marked failed, and no comparison is made and no failure image is written.
        ASSERT_TRUE (reference.isValid()) << "missing reference " << name
                                          << " (make it with: quarna_snapshot tests/ui/reference)";

        // compareImages reports whether the sizes agree, the mean channel difference and the
        // fraction of pixels that differ. withinTolerance decides from those: the tolerance test
        // below shows scattered single pixels pass, while a filled third of the image does not.
        const auto d = snapshots::compareImages (drawn, reference);
        const bool ok = snapshots::withinTolerance (d);

        // The failing image goes under QUARNA_BINARY_DIR/snapshot-failures with the reference's
        // own file name, so the two can be paired by name. The reference folder is never written
        // here.
        if (! ok)
            snapshots::savePng (drawn, juce::File (QUARNA_BINARY_DIR).getChildFile ("snapshot-failures").getChildFile (name));

        EXPECT_TRUE (ok) << name << ": size " << (d.sameSize ? "same" : "differs")
                         << ", mean channel difference " << d.meanChannelDifference
                         << ", pixels off " << d.fractionOfPixelsOff * 100.0 << " %";
    }
}

// 900 × 662 is the 720 × 530 design size at unitScale 1.25: 720 × 1.25 = 900, and 530 × 1.25 =
// 662.5, which rounds half-even to 662. The same rounding is used by the snapshot size checks
// below.
TEST (Editor, OpensAtTheProductsHundredPercent)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 662);
    EXPECT_EQ (editor->getScalePercent(), 100);
    EXPECT_FLOAT_EQ (editor->unitScale, 1.25f);
    // The same percent list is checked again against the header menu and the snapshot file names.
    EXPECT_EQ (editor->sizePercents, juce::Array<int> ({ 60, 80, 100, 120, 140, 160 }));
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->lookAndFeel);
    // Comparing addresses proves a child uses the editor's own lookAndFeel object, not an equal
    // copy.
    EXPECT_EQ (&editor->shapeGraph.getLookAndFeel(), &editor->lookAndFeel) << "children inherit the theme";
    // The timer is running from construction; the tests below call timerCallback directly instead
    // of waiting for it.
    EXPECT_TRUE (editor->isTimerRunning());
}

TEST (Editor, WindowSizeChangesLeaveThePresetUnchanged)
{
    QuarnaAudioProcessor processor;
    // The flag is cleared first, so it can only be true afterwards if setScale itself marked the
    // preset changed.
    processor.presetManager.dirty = false;

    auto editor = openEditor (processor);
    editor->setScale (1.75f);

    // uiScale is kept on the state tree as a ratio: 1260 window pixels over the 720 design width,
    // which is exactly 1.75.
    EXPECT_DOUBLE_EQ ((double) processor.valueTreeState.state.getProperty ("uiScale"), 1260.0 / 720.0);
    EXPECT_FALSE (processor.presetManager.dirty.load()) << "the window scale is view state, not a preset change";
}

TEST (Editor, ResizingAfterTheHostRestoresAStateLandsInTheSavedState)
{
    // Hosts restore states with the window open (their own presets, undo in the project):
    // the restored tree is the one the window must write into from then on.
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Feeding the processor its own saved blob replaces the state tree while the editor stays
    // open. The scale set afterwards must reach the replacing tree, not the one the editor saw on
    // opening.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    editor->setScale (1.5f);

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    // The state blob is read back as XML, with uiScale an attribute of its root element. The same
    // value is then checked on the live tree.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (after.getData(), (int) after.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("uiScale"), 1.5);
    EXPECT_DOUBLE_EQ ((double) processor.valueTreeState.state.getProperty ("uiScale"), 1.5);
}

TEST (Editor, OpensDimmedOnlyWhileBypassed)
{
    // 0.49 and 0.5 bracket the switch: 0.5 already counts as bypassed. Each case uses a new
    // processor, so no case sees another's state.
    const struct { float bypass; bool dimmed; } cases[] = { { 1.0f, true }, { 0.49f, false }, { 0.5f, true }, { 0.0f, false } };

    for (auto& c : cases)
    {
        QuarnaAudioProcessor processor;
        // An ASSERT inside the loop ends the whole test, not just this case.
        ASSERT_NE (processor.bypassFader.bypassParameter, nullptr);
        processor.bypassFader.bypassParameter->setValueNotifyingHost (c.bypass);

        auto editor = openEditor (processor);
        EXPECT_EQ (editor->isDimmed(), c.dimmed) << c.bypass;
    }
}

TEST (Editor, ShowsTheStoredTabAndGraphView)
{
    // With no tab property the first tab shows; 9 is brought down to the last tab, 3; −1 is
    // brought up to 0; 1 and 2 show as stored.
    const struct { juce::var tab; int shown; } cases[] = { { juce::var(), 0 }, { 9, 3 }, { -1, 0 }, { 1, 1 }, { 2, 2 } };

    for (auto& c : cases)
    {
        QuarnaAudioProcessor processor;

        if (! c.tab.isVoid())
            processor.valueTreeState.state.setProperty ("tab", c.tab, nullptr);

        auto editor = openEditor (processor);
        EXPECT_EQ (editor->getCurrentTab(), c.shown) << c.tab.toString();
        // Exactly one of the four graphs is visible, the one matching the shown tab.
        EXPECT_EQ (editor->shapeGraph.isVisible(), c.shown == 0);
        EXPECT_EQ (editor->eqCurve.isVisible(), c.shown == 1);
        EXPECT_EQ (editor->pitchScope.isVisible(), c.shown == 2);
        EXPECT_EQ (editor->duckingGraph.isVisible(), c.shown == 3);
        EXPECT_EQ (editor->shapeGraph.view, ShapeGraph::lines);
    }

    QuarnaAudioProcessor processor;
    // graphView 1 selects the map view, and leaving it unset gives lines, as the loop above
    // checks.
    processor.valueTreeState.state.setProperty ("graphView", 1, nullptr);
    auto editor = openEditor (processor);
    EXPECT_EQ (editor->shapeGraph.view, ShapeGraph::map);

    // A state load reaches the screen within one tick.
    processor.valueTreeState.state.setProperty ("graphView", 0, nullptr);
    processor.valueTreeState.state.setProperty ("tab", 3, nullptr);
    // One direct call stands in for one timer tick, which makes "within one tick" deterministic.
    editor->timerCallback();
    EXPECT_EQ (editor->shapeGraph.view, ShapeGraph::lines);
    EXPECT_TRUE (editor->duckingGraph.isVisible());
    EXPECT_FALSE (editor->shapeGraph.isVisible());

    // A stored tab beyond the last is the last tab: ticks do not show the tab again (which
    // would repaint the whole window every 33 ms). The graph hidden here stays hidden unless
    // a tick re-runs the tab's visibility.
    processor.valueTreeState.state.setProperty ("tab", 9, nullptr);
    editor->timerCallback();
    // 9 comes down to 3, the tab already showing, so this tick sees no change of tab.
    EXPECT_EQ (editor->getCurrentTab(), 3);
    editor->duckingGraph.setVisible (false);
    editor->timerCallback();
    EXPECT_FALSE (editor->duckingGraph.isVisible());
}

TEST (Editor, ClosesSafelyWhileItsWindowIsRendering)
{
    // With OpenGL the window is painted from a render thread; the editor must stop
    // it before its members go. Without OpenGL the software renderer paints.
    QuarnaAudioProcessor processor;

    // Three rounds on one processor, each opening, showing, repainting, rescaling and closing. Any
    // rendering started by a round can still be pending when its editor is destroyed.
    for (int round = 0; round < 3; ++round)
    {
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        // A native window with no style flags, so painting goes through a real peer rather than an
        // off-screen image.
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Pumping the message loop for 60 ms lets the window actually paint before it is changed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
        editor->repaint();
        editor->setScale (1.5f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        // The editor is destroyed here, while its window may still be rendering the rescale.
        editor.reset();
    }

    auto editor = openEditor (processor);
    EXPECT_NE (editor, nullptr) << "the processor opens a new window after the others closed";
}

TEST (Editor, SurvivesAutomationAudioAndRateChangesOnOtherThreadsWhileOpenedAndClosed)
{
    QuarnaAudioProcessor processor;
    // The object acts as the host's other threads working on the processor until host.stop()
    // below. As the test name says, that means automation, audio and rate changes.
    quarna::test::HostThreads host (processor);

    for (int round = 0; round < 6; ++round)
    {
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        // Alternating 1.5 and 0.75 with tab round % 4, the six rounds give every tab at least once
        // and both scales. The true argument makes the tab bar send its change message.
        editor->setScale (round % 2 == 0 ? 1.5f : 0.75f);
        editor->tabBar.setCurrentTab (round % 4, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
        editor.reset();
        // A short pump between rounds delivers what the closing editor posted before the next one
        // opens.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    host.stop();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

    // The controls still follow the parameters once the storm is over.
    auto editor = openEditor (processor);
    auto* decay = processor.valueTreeState.getParameter ("decay");
    // setValueNotifyingHost takes a 0–1 value, so 2.0 in decay's own units is converted first. The
    // knob is read back with no message pump, so it must follow the notification directly.
    decay->setValueNotifyingHost (decay->convertTo0to1 (2.0f));
    EXPECT_NEAR (editor->decayKnob.slider.getValue(), 2.0, 1e-3);
}

TEST (Editor, TickStepsTheAnalyserOnlyWhileTheShapeGraphShows)
{
    QuarnaAudioProcessor processor;
    // Both the rate details and prepareToPlay use 48 kHz with 512-sample blocks, matching the
    // buffer and loop below.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    double now = 500.0;
    // The analyser's time stamps come from this injected clock, so they advance only with now,
    // starting at 500 s.
    editor->clock = [&now] { return now; };

    // Paint once so that the graph has its plot, as a shown window would.
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g (image);
        // Painting once gives the graph its plot, as it would have in a shown window.
        editor->paintEntireComponent (g, false);
    }

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::int64_t position = 0;

    // Drums through the processor for a second, ticking as the editor's timer would.
    auto play = [&] (int ticks)
    {
        for (int t = 0; t < ticks; ++t)
        {
            // Three 512-sample blocks are 1536 samples, which at 48 kHz is 32 ms: the 0.032 s the
            // clock advances per tick. Thirty ticks are therefore 0.96 s of audio.
            for (int b = 0; b < 3; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (ch, i, quarna::test::drumLoop (position + i, 48000.0, 0.3));

                processor.processBlock (buffer, midi);
                position += 512;
            }

            now += 0.032;
            editor->timerCallback();
        }
    };

    ASSERT_TRUE (editor->shapeGraph.isVisible());
    play (30);
    EXPECT_FALSE (editor->analyser.onsets.empty());
    EXPECT_FALSE (editor->analyser.spectrogram.empty());
    EXPECT_FALSE (editor->shapeGraph.onsets.empty()) << "the graph took the analyser's onsets";
    EXPECT_TRUE (editor->shapeGraph.liveShown);
    // The newest spectrogram frame lies within 50 ms of the clock, so frames are stamped with the
    // injected time, not a real one.
    EXPECT_NEAR (editor->analyser.spectrogram.back().time, now, 0.05) << "stamped on the editor's clock";

    // Another tab: the analyser is reset on every tick and the graph clears.
    processor.valueTreeState.state.setProperty ("tab", 1, nullptr);
    // Used only in failure messages, to show when hiding began.
    const double hiddenFrom = now;
    play (30);
    EXPECT_FALSE (editor->shapeGraph.isVisible());
    EXPECT_TRUE (editor->analyser.onsets.empty());
    EXPECT_TRUE (editor->analyser.spectrogram.empty());
    EXPECT_FALSE (editor->shapeGraph.liveShown);

    // Back on SHAPE: nothing from the hidden second comes back.
    processor.valueTreeState.state.setProperty ("tab", 0, nullptr);
    // After one tick back on SHAPE, every onset and frame must be stamped no more than 50 ms
    // before this moment. Anything left from the 0.96 s hidden stretch would be older.
    const double shownAt = now;
    play (1);
    ASSERT_TRUE (editor->shapeGraph.isVisible());

    for (const auto& onset : editor->analyser.onsets)
        EXPECT_GE (onset.time, shownAt - 0.05) << "hidden from " << hiddenFrom;

    for (const auto& frame : editor->analyser.spectrogram)
        EXPECT_GE (frame.time, shownAt - 0.05);
}

TEST (Editor, TwoEditorsShareTheFontsUntilBothClose)
{
    QuarnaAudioProcessor first, second;
    // A weak_ptr observes the shared fonts without keeping them alive, so it expires only after
    // the last editor holding them is gone.
    std::weak_ptr<studio::Fonts::Shared> fonts;
    {
        auto a = openEditor (first);
        auto b = openEditor (second);
        // The two editors belong to different processors yet hold the same fonts object, so
        // sharing is not per processor.
        EXPECT_EQ (a->sharedFonts, b->sharedFonts);
        fonts = a->sharedFonts;
    }
    EXPECT_TRUE (fonts.expired());
}

TEST (Editor, SetsParametersAsOneGesture)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);

    editor->setParameterValue ("decay", 4.0f);
    EXPECT_NEAR (editor->getParameterValue ("decay"), 4.0f, 1e-3f);

    // NaN must leave the previous 4.0 in place.
    editor->setParameterValue ("decay", std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR (editor->getParameterValue ("decay"), 4.0f, 1e-3f) << "a value that is no number is ignored";

    editor->setParameterValue ("nosuchparameter", 1.0f);
    // An unknown ID is accepted without failing and reads back as 0.
    EXPECT_EQ (editor->getParameterValue ("nosuchparameter"), 0.0f);
}

//==============================================================================
class EditorSnapshot : public ::testing::TestWithParam<float> {};

TEST_P (EditorSnapshot, MatchesTheReferenceImage)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    const float scale = GetParam();
    const auto image = snapshots::renderEditor (*editor, scale);
    // The rendered size is the 720 × 530 design size at the parameter's scale, rounded half-even:
    // at 1.25 that is 900 × 662.
    EXPECT_EQ (image.getWidth(), lkv::roundHalfEven (720.0f * scale));
    EXPECT_EQ (image.getHeight(), lkv::roundHalfEven (530.0f * scale));

    expectMatchesReference (image, snapshots::editorFileName (scale));
}

// The name generator turns the scale into a whole percent, so 1.25 gives Scale125. Google Test
// needs unique names made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Scales, EditorSnapshot, ::testing::ValuesIn (snapshots::editorScales),
                          [] (const ::testing::TestParamInfo<float>& scale) { return "Scale" + std::to_string (juce::roundToInt (scale.param * 100.0f)); });

TEST (SnapshotNames, EndInThePercentTheSizeMenuShowsForTheWindow)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    for (const float scale : snapshots::editorScales)
    {
        editor->setScale (scale);
        const auto percent = editor->getScalePercent();

        EXPECT_TRUE (editor->sizePercents.contains (percent)) << percent << " % is not in the size menu";
        // Percents are padded to three digits, so 60 gives editor_060.png and 100 gives
        // editor_100.png.
        EXPECT_EQ (snapshots::editorFileName (scale), "editor_" + juce::String (percent).paddedLeft ('0', 3) + ".png");
        EXPECT_TRUE (snapshots::browserFileName (snapshots::BrowserScene::folder, scale).endsWith (snapshots::sizeSuffix (scale) + ".png"));
    }

    // Scale 1.25 carries the suffix 100, the same scale the opening test expects the editor to
    // start at.
    EXPECT_EQ (snapshots::sizeSuffix (1.25f), "100") << "the size the editor first opens at is the menu's 100 %";
}

// Every tab, the other modes of the EQ and DUCKING tabs and the reach marks.
class EditorSceneSnapshot : public ::testing::TestWithParam<juce::String> {};

TEST_P (EditorSceneSnapshot, MatchesTheReferenceImage)
{
    const auto& scene = snapshots::findTabScene (GetParam());
    // Fails the test if the scene found is not the one asked for by name.
    ASSERT_EQ (scene.name, GetParam());
    expectMatchesReference (snapshots::renderTabScene (scene, 1.0f), snapshots::tabSceneFileName (scene, 1.0f));
}

// Scene names are used verbatim as test names, so they must stay letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Scenes, EditorSceneSnapshot,
                          ::testing::Values ("shape", "eq", "motion", "ducking", "eq_bands", "eq_captions", "ducking_level",
                                             "ducking_tempo", "ducking_notes", "reach", "guide_top",
                                             "guide_middle", "guide_bottom"),
                          [] (const ::testing::TestParamInfo<juce::String>& scene) { return scene.param.toStdString(); });

TEST (ThemeSnapshot, WidgetsMatchTheReferenceImage)
{
    expectMatchesReference (snapshots::renderWidgetSheet (1.0f), "widgets.png");
}

TEST (ThemeSnapshot, IconsMatchTheReferenceImage)
{
    // The icon sheet is rendered at scale 2.0, unlike the widget sheet at 1.0.
    expectMatchesReference (snapshots::renderIconSheet (2.0f), "icons.png");
}

TEST (ThemeSnapshot, ComparisonToleratesTextShiftsButNotShapes)
{
    const auto base = snapshots::renderIconSheet (1.0f);

    auto shifted = base.createCopy();
    {
        // A few scattered pixels off by a lot: what moved glyph edges look like.
        juce::Graphics g (shifted);
        g.setColour (juce::Colours::red);
        // The 20 one-pixel dots land at (i × 29 mod width, i × 7 mod height), scattered over the
        // sheet.
        for (int i = 0; i < 20; ++i)
            g.fillRect (i * 29 % shifted.getWidth(), i * 7 % shifted.getHeight(), 1, 1);
    }
    EXPECT_TRUE (snapshots::withinTolerance (snapshots::compareImages (base, shifted)));

    auto broken = base.createCopy();
    {
        juce::Graphics g (broken);
        g.setColour (juce::Colours::red);
        // Filling the left third of the sheet is the kind of shape change the comparison must
        // reject.
        g.fillRect (0, 0, broken.getWidth() / 3, broken.getHeight());
    }
    EXPECT_FALSE (snapshots::withinTolerance (snapshots::compareImages (base, broken)));

    // The same sheet at twice the scale has another size, which compareImages reports as
    // different.
    EXPECT_FALSE (snapshots::compareImages (base, snapshots::renderIconSheet (2.0f)).sameSize);
}

//==============================================================================
// The header and its panels on their own, so that what the editor shows under them does not
// enter the comparison.
TEST (HeaderSnapshot, LooksMatchTheReferenceImage)
{
    expectMatchesReference (snapshots::renderHeaderSheet (1.0f), "headers.png");
}

namespace snapshots
{
    // Defined in the snapshots namespace so Google Test finds it by argument-dependent lookup.
    // EditorScene parameters then print as their file name up to the first underscore instead of
    // as raw bytes.
    void PrintTo (EditorScene scene, std::ostream* out)
    {
        *out << sceneFileName (scene, 1.0f).upToFirstOccurrenceOf ("_", false, false);
    }
}

class PanelSnapshot : public ::testing::TestWithParam<snapshots::EditorScene> {};

TEST_P (PanelSnapshot, MatchesTheReferenceImage)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    const auto scene = GetParam();
    // panelOnly renders the scene's panel on its own, as the header snapshot does, leaving out the
    // editor beneath it.
    const auto image = snapshots::renderEditorScene (*editor, scene, 1.0f, snapshots::SceneView::panelOnly);
    ASSERT_TRUE (image.isValid());
    // The panel_ prefix keeps these reference files apart from full-editor images of the same
    // scene.
    expectMatchesReference (image, "panel_" + snapshots::sceneFileName (scene, 1.0f));
}

// Test names come from the same prefix PrintTo prints, so a parameter and its test name agree.
INSTANTIATE_TEST_SUITE_P (Scenes, PanelSnapshot,
                          ::testing::Values (snapshots::EditorScene::menu, snapshots::EditorScene::settings,
                                             snapshots::EditorScene::about),
                          [] (const ::testing::TestParamInfo<snapshots::EditorScene>& scene)
                          { return snapshots::sceneFileName (scene.param, 1.0f).upToFirstOccurrenceOf ("_", false, false).toStdString(); });

class BrowserSnapshot : public ::testing::TestWithParam<std::tuple<snapshots::BrowserScene, float>> {};

TEST_P (BrowserSnapshot, MatchesTheReferenceImage)
{
    // The tuple is unpacked in the order Combine builds it: scene first, then scale.
    const auto [scene, scale] = GetParam();
    const auto image = snapshots::renderPresetBrowser (scene, scale);
    // The browser fills the same 720 × 530 design area as the editor, scaled and rounded
    // half-even.
    EXPECT_EQ (image.getWidth(), lkv::roundHalfEven (720.0f * scale));
    EXPECT_EQ (image.getHeight(), lkv::roundHalfEven (530.0f * scale));

    expectMatchesReference (image, snapshots::browserFileName (scene, scale));
}

class BrowserPartsSnapshot : public ::testing::TestWithParam<float> {};

TEST_P (BrowserPartsSnapshot, MatchesTheReferenceImage)
{
    expectMatchesReference (snapshots::renderBrowserParts (GetParam()), snapshots::browserPartsFileName (GetParam()));
}

// These scales come from browserScales, a separate list from the browserWindowScales the full
// browser scenes use.
INSTANTIATE_TEST_SUITE_P (Scales, BrowserPartsSnapshot, ::testing::ValuesIn (snapshots::browserScales),
                          [] (const ::testing::TestParamInfo<float>& scale) { return "Scale" + std::to_string (juce::roundToInt (scale.param * 100.0f)); });

// Combine yields every pairing of the two scenes with each window scale. The name joins the scene
// and the rounded percent, so folder at 1.25 becomes Folder125.
INSTANTIATE_TEST_SUITE_P (Scenes, BrowserSnapshot,
                          ::testing::Combine (::testing::Values (snapshots::BrowserScene::folder, snapshots::BrowserScene::search),
                                              ::testing::ValuesIn (snapshots::browserWindowScales)),
                          [] (const auto& scene)
                          {
                              return std::string (std::get<0> (scene.param) == snapshots::BrowserScene::folder ? "Folder" : "Search")
                                     + std::to_string (juce::roundToInt (std::get<1> (scene.param) * 100.0f));
                          });
