// The header bar: its three layouts, what it shows after each refresh, and its buttons
// driven by mouse clicks on the real processor with undo.

#include "HeaderFixture.h"
#include "PanelProbes.h"

#include "framework/browser/PresetBrowser.h"
#include "framework/ui/SettingsModal.h"
#include "framework/ui/VersionModal.h"

#include <gtest/gtest.h>

using namespace quarna::test;

namespace
{
    /** Counts begin and end gestures of one parameter, as a host sees them. */
    struct GestureCounter : public juce::AudioProcessorParameter::Listener
    {
        // Counts every value change, whether or not it falls inside a gesture.
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
        int begins = 0, ends = 0, changes = 0;
    };

    juce::Rectangle<int> boundsOf (const juce::Component& c) { return c.getBounds(); }
}

//==============================================================================
TEST_F (HeaderFixture, ClassicLayoutAt720)
{
    // Every expected rectangle below assumes a 720-pixel bar, so the width is checked first.
    auto& h = header();
    ASSERT_EQ (h.getWidth(), 720);
    // Controls 28 pixels high, centred in the 48-pixel bar, sit at (48 - 28) / 2 = 10.
    const int a = 10;

    // From the right edge: the size box ends at 704, 16 pixels in. Bypass sits 10 pixels left of
    // it, settings 4 left of bypass, redo 12 left of settings, and undo 4 left of redo.
    EXPECT_EQ (boundsOf (h.sizeBox), juce::Rectangle<int> (630, a, 74, 28));
    EXPECT_EQ (boundsOf (h.bypassButton), juce::Rectangle<int> (588, a, 32, 28));
    EXPECT_EQ (boundsOf (h.settingsButton), juce::Rectangle<int> (552, a, 32, 28));
    EXPECT_EQ (boundsOf (h.redoButton), juce::Rectangle<int> (508, a, 32, 28));
    EXPECT_EQ (boundsOf (h.undoButton), juce::Rectangle<int> (472, a, 32, 28));

    // SAVE, the star and next follow leftwards with their gaps; the preset box is 140..210
    // wide and the previous arrow sits 4 pixels left of it.
    EXPECT_EQ (h.saveButton.getRight(), 472 - 12);
    EXPECT_EQ (h.favouriteButton.getRight(), h.saveButton.getX() - 4);
    EXPECT_EQ (h.nextButton.getRight(), h.favouriteButton.getX() - 4);
    EXPECT_EQ (h.presetBox.getRight(), h.nextButton.getX() - 4);
    EXPECT_GE (h.presetBox.getWidth(), 140);
    EXPECT_LE (h.presetBox.getWidth(), 210);
    EXPECT_EQ (h.previousButton.getRight(), h.presetBox.getX() - 4);
    EXPECT_EQ (h.presetBox.textInset, 34);
    // The name button alone takes the full 48-pixel height of the bar.
    EXPECT_EQ (boundsOf (h.nameButton), juce::Rectangle<int> (14, 0, h.getNameWidth(), 48));

    EXPECT_TRUE (h.saveButton.isVisible());
    EXPECT_TRUE (h.sizeBox.isVisible());
    EXPECT_FALSE (h.saveIconButton.isVisible());
    EXPECT_FALSE (h.menuButton.isVisible());
    EXPECT_FALSE (h.guideButton.isVisible()) << "no guide callback";
}

TEST_F (HeaderFixture, MenuLayoutAt720)
{
    auto& h = header();
    // The style calls stack up; the menu layout is checked with all four applied.
    h.useCompactStyle();
    h.showMakerMark();
    h.useRaisedBackground();
    h.useMenuButton();
    const int a = 10;

    // Menu ends 16 pixels from the right edge, and bypass sits 2 pixels left of it.
    EXPECT_EQ (boundsOf (h.menuButton), juce::Rectangle<int> (672, a, 32, 28));
    EXPECT_EQ (boundsOf (h.bypassButton), juce::Rectangle<int> (638, a, 32, 28));
    // 638 - 84 = 554.
    EXPECT_LE (h.presetBox.getRight(), 554) << "the box never reaches into the 84 pixels left of bypass";
    EXPECT_EQ (h.presetBox.getWidth(), 300);
    // A 300-pixel box whose left edge is at 210 has its centre at 360, half of 720.
    EXPECT_EQ (h.presetBox.getX() + 150, 360) << "centred on the bar where room allows";
    EXPECT_EQ (h.presetBox.textInset, 64);

    const int bx = h.presetBox.getX();
    // In this layout the arrows sit inside the box, 2 pixels in from its edges. The star takes the
    // 30 pixels left of the next arrow's slot, and undo starts 10 pixels past the box's right
    // edge.
    EXPECT_EQ (boundsOf (h.previousButton), juce::Rectangle<int> (bx + 2, a + 2, 26, 24));
    EXPECT_EQ (boundsOf (h.nextButton), juce::Rectangle<int> (bx + 300 - 30 + 2, a + 2, 26, 24));
    EXPECT_EQ (boundsOf (h.favouriteButton), juce::Rectangle<int> (bx + 300 - 30 - 30, a, 30, 28));
    EXPECT_EQ (boundsOf (h.undoButton), juce::Rectangle<int> (bx + 310, a, 28, 28));
    EXPECT_EQ (boundsOf (h.redoButton), juce::Rectangle<int> (bx + 342, a, 28, 28));

    // The casts give the initializer list a single element type.
    for (auto* hidden : { (juce::Component*) &h.settingsButton, (juce::Component*) &h.sizeBox,
                          (juce::Component*) &h.saveButton, (juce::Component*) &h.saveIconButton,
                          (juce::Component*) &h.guideButton })
        EXPECT_FALSE (hidden->isVisible()) << hidden->getName();

    EXPECT_TRUE (h.menuButton.isVisible());

    // Even with a guide callback set, the guide button stays hidden in this style.
    h.setOnGuide ([] {}, "What every control does");
    EXPECT_FALSE (h.guideButton.isVisible()) << "the menu carries the guide";
}

TEST_F (HeaderFixture, CompactLayoutKeepsTheArrowsInsideThePresetBox)
{
    auto& h = header();
    h.useCompactStyle();
    const int a = 10;

    EXPECT_EQ (boundsOf (h.sizeBox), juce::Rectangle<int> (638, a + 2, 66, 24));
    EXPECT_EQ (boundsOf (h.bypassButton), juce::Rectangle<int> (600, a, 30, 28));
    EXPECT_EQ (boundsOf (h.settingsButton), juce::Rectangle<int> (568, a, 30, 28));

    // Worked example: with x0 = 200, avail is 368 and avail - 150 = 218 lies within 150..250, so
    // the box is 218 wide. With avail = 250, the 100 is raised to 150. With avail = 120, jmin
    // keeps the box to 120.
    const int x0 = h.nameButton.getRight() + 14;
    const int avail = 568 - x0;
    const int bw = juce::jmin (avail, juce::jlimit (150, 250, avail - 150));
    EXPECT_EQ (boundsOf (h.presetBox), juce::Rectangle<int> (x0, a, bw, 28));
    EXPECT_EQ (boundsOf (h.previousButton), juce::Rectangle<int> (x0 + 2, a + 2, 26, 24));
    // The next arrow's right edge is 2 pixels inside the box: x0 + bw - 28 + 26.
    EXPECT_EQ (boundsOf (h.nextButton), juce::Rectangle<int> (x0 + bw - 28, a + 2, 26, 24));
    // The star starts 10 pixels past the box and the save icon follows it; the save icon ends at
    // x0 + bw + 70, so undo starts 10 pixels later.
    EXPECT_EQ (boundsOf (h.favouriteButton), juce::Rectangle<int> (x0 + bw + 10, a, 30, 28));
    EXPECT_EQ (boundsOf (h.saveIconButton), juce::Rectangle<int> (x0 + bw + 40, a, 30, 28));
    EXPECT_EQ (boundsOf (h.undoButton), juce::Rectangle<int> (x0 + bw + 80, a, 30, 28));
    EXPECT_EQ (boundsOf (h.redoButton), juce::Rectangle<int> (x0 + bw + 110, a, 30, 28));
    EXPECT_TRUE (h.saveIconButton.isVisible());
    EXPECT_FALSE (h.saveButton.isVisible());

    h.setOnGuide ([] {}, "What every control does");
    EXPECT_TRUE (h.guideButton.isVisible());
    // The guide button ends at 566, 2 pixels left of settings.
    EXPECT_EQ (boundsOf (h.guideButton), juce::Rectangle<int> (536, a, 30, 28));
    EXPECT_EQ (h.guideButton.getTooltip(), "What every control does");
}

TEST_F (HeaderFixture, NarrowBarsShrinkItemsButNeverPlaceThemLeftOf16)
{
    // Style 0 is the classic layout, 1 the compact one, and 2 compact with the menu button.
    for (const int style : { 0, 1, 2 })
    {
        auto& h = header();

        if (style >= 1)
            h.useCompactStyle();
        if (style == 2)
            h.useMenuButton();

        for (const int width : { 300, 120, 40, 0 })
        {
            h.setSize (width, 48);

            for (auto* c : h.getChildren())
            {
                // The name button is left out; only visible items are checked.
                if (! c->isVisible() || c == &h.nameButton)
                    continue;

                EXPECT_GE (c->getWidth(), 0) << style << " " << width;

                // Only the right-hand controls must keep x ≥ 16; other items only need a width
                // that is not negative.
                if (c == &h.sizeBox || c == &h.bypassButton || c == &h.settingsButton || c == &h.menuButton)
                {
                    EXPECT_GE (c->getX(), 16) << c->getName() << " style " << style << " width " << width;
                }
            }
        }

        // 16 pixels at each side of a 40-pixel bar leave 40 - 32 = 8 for the size box.
        h.setSize (40, 48);
        EXPECT_EQ (h.sizeBox.isVisible() ? h.sizeBox.getWidth() : 8, 8) << "only 8 pixels left of W - 32";
        // The bar goes back to 720 wide so the next style starts from the usual width.
        h.setSize (720, 48);
    }
}

//==============================================================================
TEST_F (HeaderFixture, RefreshShowsTheChangedMarkFavouriteAndUndoState)
{
    auto& h = header();
    // Every change here is followed by refresh, and each check reads what the header showed after
    // that refresh.
    presets().loadFactoryPreset (1);
    const auto name = presets().factoryPresets[1].name;
    h.refresh();
    EXPECT_EQ (h.presetBox.getButtonText(), name);
    EXPECT_FALSE (h.favouriteButton.getToggleState());

    // Changing a parameter after a load makes the box show the name with " *" and enables undo.
    turn ("decay", 0.9f);
    h.refresh();
    EXPECT_EQ (h.presetBox.getButtonText(), name + " *");
    EXPECT_TRUE (h.undoButton.isEnabled());
    EXPECT_FALSE (h.redoButton.isEnabled());

    presets().setFavourite (name, true);
    h.refresh();
    EXPECT_TRUE (h.favouriteButton.getToggleState());

    presets().loadFactoryPreset (1);
    h.refresh();
    EXPECT_EQ (h.presetBox.getButtonText(), name) << "loading clears the mark within one refresh";
}

TEST_F (HeaderFixture, APresetNameThatNoPresetCouldHaveIsNeverShown)
{
    auto& h = header();

    // Round-trips the real state through XML, changing only the preset name and clearing the
    // changed flag. ASSERT_NE returns from the lambda only, not from the test.
    const auto restore = [this] (const juce::String& name)
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("presetName", name);
        xml->setAttribute ("presetDirty", 0);
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        processor->setStateInformation (block.getData(), (int) block.getSize());
    };

    // A path, climbing or not, or text longer than any file name: the box shows a changed
    // "Init", as for settings that are no preset's.
    for (const auto& name : { juce::String ("/home/someone/notes/target"), juce::String::repeatedString ("../", 30) + "home/x",
                              juce::String ("a/b"), juce::String::repeatedString ("long", 70) })
    {
        restore (name);
        h.refresh();
        EXPECT_EQ (h.presetBox.getButtonText(), "Init *") << name;
    }

    // A name a preset can have is shown as it is, with or without a file.
    restore ("Somebody's Hall");
    h.refresh();
    EXPECT_EQ (h.presetBox.getButtonText(), "Somebody's Hall");
}

TEST_F (HeaderFixture, BypassStateFollowsTheParameterWhoeverChangesIt)
{
    auto& h = header();
    std::vector<bool> reported;
    // Records each change the header reports, in order.
    h.onBypassChanged = [&reported] (bool b) { reported.push_back (b); };

    EXPECT_TRUE (h.bypassButton.getToggleState()) << "lit while the effect runs";

    juce::AudioProcessorParameter* bypass = processor->bypassFader.bypassParameter;
    // The second refresh sees no new change, so the callback has to stay at one report.
    bypass->setValueNotifyingHost (1.0f); // the host
    h.refresh();
    h.refresh();
    EXPECT_FALSE (h.bypassButton.getToggleState());
    EXPECT_EQ (reported, std::vector<bool> { true }) << "reported once per change";

    bypass->setValueNotifyingHost (0.0f);
    h.refresh();
    EXPECT_EQ (reported, (std::vector<bool> { true, false }));
}

TEST_F (HeaderFixture, AHeaderBuiltWhileBypassedRecordsItWithoutCallingBack)
{
    // The old header is destroyed first, so the new one is built while the bypass parameter is
    // already on.
    host.reset();
    processor->bypassFader.bypassParameter->setValueNotifyingHost (1.0f);
    host = std::make_unique<HeaderHost> (*processor);

    // The constructor's refresh stores the bypassed state; the callback is only set afterwards, so
    // the next refresh finds nothing new to report.
    EXPECT_TRUE (header().lastBypassed);
    EXPECT_FALSE (header().bypassButton.getToggleState());

    int calls = 0;
    header().onBypassChanged = [&calls] (bool) { ++calls; };
    header().refresh();
    EXPECT_EQ (calls, 0) << "nothing changed since the constructor's refresh";
}

TEST_F (HeaderFixture, BypassButtonIsOneGestureAndNeverAnUndoStep)
{
    auto& h = header();
    GestureCounter counter;
    juce::AudioProcessorParameter* bypass = processor->bypassFader.bypassParameter;
    bypass->addListener (&counter);
    // The changed flag and the history are cleared so the checks below see only what the bypass
    // click did.
    presets().dirty = false;
    processor->undoSupport.clearHistory();

    // One click gives exactly one begin, one end and one value change.
    click (h.bypassButton);
    EXPECT_GE (bypass->getValue(), 0.5f);
    EXPECT_FALSE (h.bypassButton.getToggleState());
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.changes, 1);

    click (h.bypassButton);
    EXPECT_LT (bypass->getValue(), 0.5f);
    EXPECT_TRUE (h.bypassButton.getToggleState());

    EXPECT_FALSE (processor->undoSupport.undoManager.canUndo());
    EXPECT_FALSE (presets().dirty.load()) << "bypass is no preset change";
    // The listener is removed before the counter goes out of scope.
    bypass->removeListener (&counter);
}

TEST_F (HeaderFixture, ArrowsStepThroughThePresetsWithWrapAround)
{
    auto& h = header();
    const auto& bank = presets().factoryPresets;
    presets().loadFactoryPreset (0);

    // Previous from the first factory preset wraps round to the last one.
    click (h.previousButton);
    EXPECT_EQ (presets().getCurrentName(), bank.back().name);
    EXPECT_EQ (h.presetBox.getButtonText(), bank.back().name) << "refreshed after the click";

    click (h.nextButton);
    EXPECT_EQ (presets().getCurrentName(), bank.front().name);

    click (h.nextButton);
    EXPECT_EQ (presets().getCurrentName(), bank[1].name);

    // A user preset joins the list after the factory presets.
    presets().saveAs ("Mine", "User");
    presets().loadFactoryPreset ((int) bank.size() - 1);
    click (h.nextButton);
    EXPECT_EQ (presets().getCurrentName(), "Mine");
    click (h.nextButton);
    EXPECT_EQ (presets().getCurrentName(), bank.front().name);
}

TEST_F (HeaderFixture, ArrowsStepFromTheLoadedPresetWhenAnotherFolderHasItsName)
{
    auto& h = header();
    const auto& bank = presets().factoryPresets;

    // "Pad" in the presets root and in "Zed", with "Zebra" between them in the list.
    ASSERT_NE (presets().saveAs ("Pad", "User"), juce::File());
    ASSERT_NE (presets().saveAs ("Zebra", "User"), juce::File());
    ASSERT_NE (presets().createFolder ("Zed"), juce::File());
    const auto userPad = presets().findPresetFile ("Pad");
    const auto zedPad = presets().folderFor ("Zed").getChildFile ("Pad.quarna");
    ASSERT_TRUE (userPad.copyFileTo (zedPad));

    // Trace: root Pad, next gives Zebra, then Zed's Pad, then a wrap to the first factory preset.
    // Previous goes back to Zed's Pad, then Zebra, then root Pad.
    presets().loadPresetFile (userPad);
    click (h.nextButton);
    EXPECT_EQ (h.presetBox.getButtonText(), "Zebra") << "the preset after the loaded Pad";
    click (h.nextButton);
    // Both presets are called Pad, so only the loaded file shows which one is current.
    EXPECT_EQ (presets().getLoadedFile(), zedPad);
    click (h.nextButton);
    EXPECT_EQ (presets().getCurrentName(), bank.front().name);
    click (h.previousButton);
    EXPECT_EQ (presets().getLoadedFile(), zedPad);
    click (h.previousButton);
    click (h.previousButton);
    EXPECT_EQ (presets().getLoadedFile(), userPad);
    EXPECT_EQ (h.presetBox.getButtonText(), "Pad");
}

TEST_F (HeaderFixture, StarMarksTheCurrentPresetAsAFavourite)
{
    auto& h = header();
    presets().loadFactoryPreset (2);
    const auto name = presets().getCurrentName();

    click (h.favouriteButton);
    EXPECT_TRUE (presets().isFavourite (name));
    EXPECT_TRUE (h.favouriteButton.getToggleState());

    click (h.favouriteButton);
    EXPECT_FALSE (presets().isFavourite (name));
    EXPECT_FALSE (h.favouriteButton.getToggleState());
}

TEST_F (HeaderFixture, UndoAndRedoButtonsWalkTheHistory)
{
    auto& h = header();
    auto* decay = processor->valueTreeState.getParameter ("decay");
    const float before = decay->getValue();
    // History is cleared so undo starts disabled, whatever the fixture did before.
    processor->undoSupport.clearHistory();
    h.refresh();
    EXPECT_FALSE (h.undoButton.isEnabled());

    turn ("decay", 0.8f);
    h.refresh();
    ASSERT_TRUE (h.undoButton.isEnabled());

    click (h.undoButton);
    EXPECT_NEAR (decay->getValue(), before, 1e-6f);
    EXPECT_FALSE (h.undoButton.isEnabled()) << "refreshed after the click";
    EXPECT_TRUE (h.redoButton.isEnabled());

    click (h.redoButton);
    EXPECT_NEAR (decay->getValue(), 0.8f, 1e-6f);
    EXPECT_FALSE (h.redoButton.isEnabled());
}

//==============================================================================
TEST_F (HeaderFixture, SizeBoxFollowsTheWindowWithinOnePercent)
{
    auto& h = header();
    // Item ids equal the percentages, so 100 is the 100 % item.
    EXPECT_EQ (h.sizeBox.getNumItems(), 6) << "rebuilt from the editor's sizes set after the header";
    EXPECT_EQ (h.sizeBox.getItemText (0), "60%");
    EXPECT_EQ (h.sizeBox.getSelectedId(), 100);

    // A scale of 1.25 is 100 %, so 1.01 × 1.25 reads as 101 %, within one percent of the 100 %
    // item. At 103 % no item matches, the id is 0, and the text shows the percentage.
    host->setScale (1.01f * 1.25f);
    EXPECT_EQ (host->getScalePercent(), 101);
    EXPECT_EQ (h.sizeBox.getSelectedId(), 100) << "101 % is the 100 % item";

    host->setScale (1.03f * 1.25f);
    EXPECT_EQ (host->getScalePercent(), 103);
    EXPECT_EQ (h.sizeBox.getSelectedId(), 0);
    EXPECT_EQ (h.sizeBox.getText(), "103%");

    h.sizeBox.setSelectedId (140, juce::sendNotificationSync);
    // 1260 / 1.4 = 900 pixels at 100 %.
    EXPECT_EQ (host->getWidth(), 1260);
    EXPECT_EQ (h.sizeBox.getSelectedId(), 140);
}

//==============================================================================
TEST_F (HeaderFixture, ButtonsOpenThePanelsAsTheEditorsModal)
{
    auto& h = header();
    h.setSettingsExtraFactory ([] { return std::make_unique<juce::Component>(); });
    // Setting an extra factory gives the settings panel 106 pixels for it.
    EXPECT_EQ (h.settingsExtraHeight, 106);

    click (h.settingsButton);
    auto* settings = modalAs<lkv::SettingsModal>();
    ASSERT_NE (settings, nullptr);
    EXPECT_NE (settings->extra, nullptr);
    EXPECT_EQ (settings->extraHeight, 106);

    click (h.nameButton);
    auto* about = modalAs<lkv::VersionModal>();
    ASSERT_NE (about, nullptr) << "the about panel replaces the settings";
    EXPECT_EQ (about->info.name, "QUARNA");
    EXPECT_EQ (about->info.kind, "REVERB");
    EXPECT_TRUE (about->copyButton.isVisible()) << "the header gives it the settings description";

    int extraRuns = 0;
    // A MATCH action whose callback counts its runs.
    h.extraAction = { "MATCH", "Match a reverb", [&extraRuns] { ++extraRuns; } };
    click (h.presetBox);
    auto* browser = modalAs<lkv::PresetBrowser>();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (probe::topInsetOf (*browser), 48) << "below the header";
    EXPECT_FALSE (probe::isNamingNewPreset (*browser));
    auto* extra = probe::extraButton (*browser);
    ASSERT_NE (extra, nullptr);
    EXPECT_EQ (extra->getButtonText(), "MATCH");

    // The browser closes at once, but the action waits until the message loop runs.
    click (*extra);
    EXPECT_FALSE (browser->isVisible()) << "the extra action closes the browser first";
    EXPECT_EQ (extraRuns, 0);
    pumpMessages();
    EXPECT_EQ (extraRuns, 1);
    EXPECT_EQ (host->modal, nullptr);

    click (h.saveButton);
    browser = modalAs<lkv::PresetBrowser>();
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (probe::isNamingNewPreset (*browser)) << "SAVE opens the browser ready for a new name";

    // The panels close through the editor.
    browser->onClose();
    pumpMessages();
    EXPECT_EQ (host->modal, nullptr);
}

TEST_F (HeaderFixture, SavingANewPresetFromTheBrowser)
{
    click (header().saveButton);
    auto* browser = modalAs<lkv::PresetBrowser>();
    ASSERT_NE (browser, nullptr);
    ASSERT_TRUE (probe::isNamingNewPreset (*browser));

    probe::nameNewPreset (*browser, "Bright Room");

    EXPECT_TRUE (presets().findPresetFile ("Bright Room").existsAsFile());
    EXPECT_EQ (presets().getCurrentName(), "Bright Room");
    header().refresh();
    EXPECT_EQ (header().presetBox.getButtonText(), "Bright Room");
}

TEST_F (HeaderFixture, RowActionsInTheBrowserReachTheHeader)
{
    click (header().saveButton);
    auto* browser = modalAs<lkv::PresetBrowser>();
    ASSERT_NE (browser, nullptr);
    probe::nameNewPreset (*browser, "Bright Room");
    pumpMessages();

    // Messages were pumped before the row is looked up.
    auto* row = probe::rowNamed (*browser, "Bright Room");
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (row->isCurrent());
    EXPECT_TRUE (row->deleteButton.isVisible()) << "the loaded preset's row shows its icons";

    click (row->star);
    header().refresh();
    EXPECT_TRUE (header().favouriteButton.getToggleState()) << "starred in the browser, starred in the header";

    const auto file = presets().findPresetFile ("Bright Room");
    // The first click puts the row in mode 3 and deletes nothing yet; cancel brings it back to
    // mode 0.
    click (row->deleteButton);
    ASSERT_EQ (row->mode, 3);
    ASSERT_TRUE (file.existsAsFile()) << "the first click only asks";

    click (row->cancelButton);
    pumpMessages();
    EXPECT_EQ (row->mode, 0);
    EXPECT_TRUE (file.existsAsFile()) << "cancelled";
    header().refresh();
    EXPECT_EQ (header().presetBox.getButtonText(), "Bright Room") << "nothing changed";

    click (row->deleteButton);
    ASSERT_EQ (row->mode, 3);
    // Confirming removes the file and its row. The header keeps the name with " *", and the star
    // is off.
    click (row->confirmButton);
    pumpMessages();

    EXPECT_FALSE (presets().findPresetFile ("Bright Room").existsAsFile());
    EXPECT_EQ (probe::rowNamed (*browser, "Bright Room"), nullptr);
    header().refresh();
    EXPECT_EQ (header().presetBox.getButtonText(), "Bright Room *") << "the loaded preset lost its file";
    EXPECT_FALSE (header().favouriteButton.getToggleState());
}
