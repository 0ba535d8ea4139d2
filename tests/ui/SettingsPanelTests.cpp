// The settings panel with its shared "stopCutsTail" choice and the product's calm-highs
// section, on real processors.

#include "HeaderFixture.h"

#include "editor/CalmHighsSettings.h"
#include "framework/ui/SettingsModal.h"

#include <gtest/gtest.h>

using namespace quarna::test;

namespace
{
    // Adds to the header fixture a helper that opens the settings modal and another that reads the
    // stored "stopCutsTail" value back from the settings file on disk rather than from memory.
    struct SettingsFixture : public HeaderFixture
    {
        lkv::SettingsModal& open (bool withCalmHighs)
        {
            // The factory has to be installed before openSettings, because the panel is built when
            // it opens. When withCalmHighs is false, this call leaves the factory as it was.
            if (withCalmHighs)
                header().setSettingsExtraFactory ([this] { return std::make_unique<CalmHighsSettings> (*processor); });

            header().openSettings();
            auto* panel = modalAs<lkv::SettingsModal>();
            // EXPECT is used here rather than ASSERT because gtest's ASSERT macros can only return
            // from functions that return void.
            EXPECT_NE (panel, nullptr);
            return *panel;
        }

        /** The settings file as another process would read it from disk. */
        static bool storedOnDisk()
        {
            // Parsing the file shows whether the choice has actually reached the disk, which the
            // in-memory shared settings object alone would not show.
            auto file = lkv::PresetManager::getSharedSettings ("Quarna")->getFile();
            auto xml = juce::parseXML (file);

            // A missing or unreadable file counts as the choice being off.
            if (xml == nullptr)
                return false;

            // The first child named "stopCutsTail" decides the result. Only a "val" of "1" counts
            // as on, and having no such child also means off.
            for (auto* value : xml->getChildIterator())
                if (value->getStringAttribute ("name") == "stopCutsTail")
                    return value->getStringAttribute ("val") == "1";

            return false;
        }
    };
}

TEST_F (SettingsFixture, CardIs208HighAloneAnd336WithTheCalmHighsPanel)
{
    {
        // On its own, the card is 460 by 208, centred in the 720 by 530 panel: x = (720 - 460) / 2
        // = 130 and y = (530 - 208) / 2 = 161. The two choices are 203 px wide with a 6 px gap, 24
        // px in from each side of the card (363 + 203 = 566 = 590 - 24).
        auto& panel = open (false);
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 720, 530));
        EXPECT_EQ (panel.getCardBounds(), juce::Rectangle<int> (130, 161, 460, 208));
        EXPECT_EQ (panel.ringOut.getBounds(), juce::Rectangle<int> (154, 257, 203, 28));
        EXPECT_EQ (panel.cutTail.getBounds(), juce::Rectangle<int> (363, 257, 203, 28));
        EXPECT_EQ (panel.close.getY(), 161 + 158);
        EXPECT_EQ (panel.close.getX() + panel.close.getWidth() / 2, 360);
        EXPECT_EQ (panel.extraHeight, 0);
    }

    // With the calm-highs section the card grows by 128 = 106 + 22 to a height of 336, so y = (530
    // - 336) / 2 = 97. The section is 412 = 460 - 2 × 24 wide and sits 70 px below the card's top.
    auto& panel = open (true);
    const auto card = panel.getCardBounds();
    EXPECT_EQ (card, juce::Rectangle<int> (130, 97, 460, 336));
    ASSERT_NE (panel.extra, nullptr);
    EXPECT_EQ (panel.extra->getBounds(), juce::Rectangle<int> (154, 97 + 70, 412, 106));
    EXPECT_EQ (panel.ringOut.getY() - card.getY(), 96 + 128) << "the choices sit extraHeight + 22 lower";
    EXPECT_EQ (panel.close.getY() - card.getY(), 158 + 128);
}

TEST_F (SettingsFixture, TheChoiceReachesTheAudioFlagAndTheFileAtOnce)
{
    // The panel opens with the ring-out choice selected.
    auto& panel = open (false);
    EXPECT_TRUE (panel.ringOut.getToggleState());
    EXPECT_FALSE (panel.cutTail.getToggleState());

    click (panel.cutTail);
    EXPECT_TRUE (panel.cutTail.getToggleState());
    EXPECT_FALSE (panel.ringOut.getToggleState()) << "one radio group";
    EXPECT_TRUE (processor->bypassFader.stopCutsTail.load());
    // Reading the file right after the click checks that the change is written at once.
    EXPECT_TRUE (storedOnDisk()) << "saved at once, not after the file's delay";

    // A second click on the button that is already chosen must not toggle it off.
    click (panel.cutTail);
    EXPECT_TRUE (panel.cutTail.getToggleState()) << "clicking the chosen one keeps it";
    EXPECT_TRUE (processor->bypassFader.stopCutsTail.load());

    click (panel.ringOut);
    EXPECT_FALSE (processor->bypassFader.stopCutsTail.load());
    EXPECT_FALSE (storedOnDisk());
}

TEST_F (SettingsFixture, TwoInstancesShareTheStoredChoice)
{
    // This instance is made before the change, so it starts with the stored value as it was at
    // that point.
    QuarnaAudioProcessor other;
    EXPECT_FALSE (other.bypassFader.stopCutsTail.load());

    click (open (false).cutTail);
    EXPECT_TRUE (lkv::PresetManager::getSharedSettings ("Quarna")->getBoolValue ("stopCutsTail"));
    EXPECT_FALSE (other.bypassFader.stopCutsTail.load()) << "the other instance keeps its flag until it reads the setting";

    // prepareToPlay is where this instance picks up the stored choice.
    other.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (other.bypassFader.stopCutsTail.load());

    QuarnaAudioProcessor third;
    EXPECT_TRUE (third.bypassFader.stopCutsTail.load()) << "a new instance starts with the stored choice";

    // The panel opens with the live flag of its own instance.
    processor->bypassFader.stopCutsTail = false;
    // The stored choice is now on, but the panel has to follow this instance's own flag, which was
    // just set to off.
    auto& panel = open (false);
    EXPECT_TRUE (panel.ringOut.getToggleState());
}

TEST_F (SettingsFixture, EscapeAndClicksOutsideTheCardClose)
{
    auto& panel = open (false);
    int closes = 0;
    panel.onClose = [&closes] { ++closes; };

    // press returns whether the panel used the key. Escape with ctrl and return are both passed
    // on, and only a plain escape closes the panel.
    EXPECT_FALSE (press (panel, juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (press (panel, juce::KeyPress::returnKey));
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (press (panel, juce::KeyPress::escapeKey));
    EXPECT_EQ (closes, 1);

    // The card spans y 161 to 369 and x 130 to 590, so y 150 lies outside it while (360, 200) lies
    // inside it.
    click (panel, { 360.0f, 150.0f }); // the dimmed area above the card
    EXPECT_EQ (closes, 2);
    click (panel, { 360.0f, 200.0f }); // the card's empty area
    EXPECT_EQ (closes, 2);

    click (panel.close);
    EXPECT_EQ (closes, 3);
    EXPECT_TRUE (panel.getWantsKeyboardFocus());
    EXPECT_EQ (panel.getTitle(), "Settings");
}

TEST_F (SettingsFixture, CloseGoesThroughTheEditor)
{
    auto& panel = open (true);
    click (panel.close);
    // The panel hides at once, but the host only drops it after the queued messages have run.
    EXPECT_FALSE (panel.isVisible());
    pumpMessages();
    EXPECT_EQ (host->modal, nullptr);
}

//==============================================================================
TEST_F (SettingsFixture, CalmHighsButtonsSetThisInstanceOnly)
{
    QuarnaAudioProcessor other;
    // Starting from off means the section must open with the off button chosen.
    processor->setCalmHighs (false);

    auto& panel = open (true);
    auto* calm = dynamic_cast<CalmHighsSettings*> (panel.extra.get());
    ASSERT_NE (calm, nullptr);
    EXPECT_EQ (calm->getWidth(), 412);
    // The two buttons are 203 px wide with a 6 px gap between them: 203 + 6 + 203 = 412.
    EXPECT_EQ (calm->onButton.getBounds(), juce::Rectangle<int> (0, 26, 203, 28));
    EXPECT_EQ (calm->offButton.getBounds(), juce::Rectangle<int> (209, 26, 203, 28));
    EXPECT_TRUE (calm->offButton.getToggleState()) << "opens with the instance's choice";
    EXPECT_FALSE (calm->onButton.getToggleState());

    click (calm->onButton);
    EXPECT_TRUE (calm->onButton.getToggleState());
    EXPECT_FALSE (calm->offButton.getToggleState());
    EXPECT_TRUE (processor->calmHighs.load());
    EXPECT_TRUE ((bool) processor->valueTreeState.state.getProperty ("calmHighs"));
    EXPECT_TRUE (other.calmHighs.load());

    click (calm->onButton);
    EXPECT_TRUE (calm->onButton.getToggleState()) << "clicking the chosen one keeps it";

    click (calm->offButton);
    EXPECT_FALSE (processor->calmHighs.load());
    EXPECT_FALSE ((bool) processor->valueTreeState.state.getProperty ("calmHighs"));

    // At 413 px the buttons keep their 203 px widths and their places, so the extra pixel goes
    // unused.
    calm->setSize (413, 106);
    EXPECT_EQ (calm->offButton.getBounds(), juce::Rectangle<int> (209, 26, 203, 28)) << "the odd pixel is dropped";
}
