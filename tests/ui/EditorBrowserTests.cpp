// The preset browser as the product editor opens it, from a click on the header's preset box,
// at every window size the header menu offers: a bottom row whose every label reads (the
// editor's "MATCH A REVERB…" beside the others, SAVE beside SAVE AS NEW), and a sidebar that
// shows that it scrolls and opens at the loaded preset's folder.

#include "UiDriving.h"

#include "editor/PluginEditor.h"
#include "framework/browser/PresetBrowser.h"
#include "framework/presets/ProductFolder.h"
#include "processor/PluginProcessor.h"
#include "support/ButtonLabels.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quarna::test;

namespace
{
struct EditorBrowser : public ::testing::Test
{
    EditorBrowser()
    {
        lkv::getProductFolder ("Quarna").getChildFile ("Presets").deleteRecursively();
        std::unique_ptr<juce::AudioProcessorEditor> made (processor.createEditor());
        editor.reset (dynamic_cast<QuarnaAudioProcessorEditor*> (made.release()));
    }

    ~EditorBrowser() override
    {
        editor.reset();
        pumpMessages();
        lkv::getProductFolder ("Quarna").getChildFile ("Presets").deleteRecursively();
    }

    /** A user preset file in a folder ("User" for the presets folder itself). */
    juce::File writePreset (const juce::String& folder, const juce::String& name)
    {
        const auto root = processor.presetManager.getPresetsFolder();
        const auto dir = folder == "User" ? root : root.getChildFile (folder);
        dir.createDirectory();
        const auto file = dir.getChildFile (name + ".quarna");
        EXPECT_TRUE (file.replaceWithText ("{\"plugin\": \"Quarna\", \"version\": 2, \"parameters\": {\"decay\": 4}}"));
        return file;
    }

    /** Loads a user preset and turns DECAY, as a user would before saving over it. */
    void loadAndChange (const juce::File& file)
    {
        ASSERT_TRUE (processor.presetManager.loadPresetFile (file));
        turnDecay();
    }

    /** The same with a factory preset. */
    void loadAndChange (int factoryIndex)
    {
        processor.presetManager.loadFactoryPreset (factoryIndex);
        turnDecay();
    }

    void turnDecay()
    {
        auto* decay = processor.valueTreeState.getParameter ("decay");
        decay->beginChangeGesture();
        decay->setValueNotifyingHost (decay->convertTo0to1 (9.0f));
        decay->endChangeGesture();
        ASSERT_TRUE (processor.presetManager.dirty.load());
    }

    /** The header menu's sizes, as absolute window scales. */
    std::vector<float> menuScales() const
    {
        std::vector<float> scales;

        for (const int percent : editor->sizePercents)
            scales.push_back ((float) percent / 100.0f * editor->unitScale);

        return scales;
    }

    /** Opens the browser as a user does: a click on the header's preset box. */
    lkv::PresetBrowser* clickPresetBox()
    {
        click (editor->header.presetBox);
        return dynamic_cast<lkv::PresetBrowser*> (editor->modal.get());
    }

    QuarnaAudioProcessor processor;
    std::unique_ptr<QuarnaAudioProcessorEditor> editor;
};
} // namespace

TEST_F (EditorBrowser, EveryBottomRowLabelReadsWholeAtEveryMenuSize)
{
    const struct { juce::String folder; juce::String preset; bool saveShows; } cases[] = {
        { "Zed", "Pad", true },                                           // a changed user preset: SAVE shows
        { "User", "A rather long name for a preset of my own", true },
        { {}, {}, false },                                                // a changed factory preset: no SAVE
    };

    ASSERT_EQ (menuScales().size(), 6u);

    for (const auto& c : cases)
    {
        if (c.folder.isNotEmpty())
            loadAndChange (writePreset (c.folder, c.preset));
        else
            loadAndChange (0);

        for (const float scale : menuScales())
        {
            editor->setScale (scale);
            auto* browser = clickPresetBox();
            ASSERT_NE (browser, nullptr);

            const auto where = processor.presetManager.getCurrentName() + " at " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight());
            EXPECT_TRUE (browser->extraButton.isVisible()) << "the editor's extra action is in the row: " << where;
            EXPECT_EQ (browser->saveButton.isVisible(), c.saveShows) << where;

            int previousRight = 0;

            for (auto* button : { &browser->showFolderButton, &browser->importButton, &browser->copyButton, &browser->pasteButton,
                                  &browser->extraButton, &browser->saveButton, &browser->saveAsNewButton })
            {
                if (! button->isVisible())
                    continue;

                const auto what = button->getButtonText() + ", " + where;
                const float label = paintedLabelWidth (*button);
                EXPECT_LE (label, labelRoom (*button)) << what << ": the label is cut";
                EXPECT_GE (button->getX() - previousRight, 8) << what << ": overlaps or touches the button before";
                previousRight = button->getRight();

                // In the window's own pixels, as the host shows it.
                const auto shown = editor->getLocalArea (button, button->getLocalBounds().toFloat());
                EXPECT_NEAR (shown.getWidth(), (float) button->getWidth() * scale, 0.01f) << what;
                EXPECT_GE (shown.getWidth() + 0.01f, (label + 2.0f * buttonLabelInset) * scale) << what;
            }

            EXPECT_LE (previousRight, browser->panelBounds().getRight() - 14) << "inside the panel: " << where;

            press (*browser, juce::KeyPress::escapeKey);
            pumpMessages();
            ASSERT_EQ (editor->modal, nullptr);
        }
    }
}

TEST_F (EditorBrowser, TheSidebarShowsItScrollsAndOpensAtTheLoadedFolder)
{
    for (const auto* folder : { "Alpha", "Bravo", "Charlie", "Delta" })
        writePreset (folder, juce::String ("In ") + folder);

    loadAndChange (writePreset ("Zed", "Pad"));

    for (const float scale : menuScales())
    {
        editor->setScale (scale);
        auto* browser = clickPresetBox();
        ASSERT_NE (browser, nullptr);
        const auto where = juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight());

        EXPECT_EQ (browser->currentFolder, "Zed") << where;
        EXPECT_TRUE (browser->sidebarBounds().reduced (0, 14).contains (browser->folderItemBounds ("Zed")))
            << "in view, clear of the fades: " << where;

        EXPECT_TRUE (browser->sidebarScrollBar.isVisible()) << where;
        EXPECT_GT (browser->sidebarScrollBar.getCurrentRangeStart(), 0.0) << "scrolled down to the user's folders: " << where;

        press (*browser, juce::KeyPress::escapeKey);
        pumpMessages();
    }
}
