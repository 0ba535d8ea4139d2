// The header menu: its items and ids, the "UI size" submenu, what each result does, the guard
// against reopening on the closing click, and a menu still open when the editor closes.

#include "HeaderFixture.h"
#include "PanelProbes.h"
#include "support/FakeSystem.h"

#include "framework/browser/PresetBrowser.h"
#include "framework/ui/MenuLook.h"
#include "framework/ui/SettingsModal.h"
#include "framework/ui/VersionModal.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarna::test;

namespace
{
    struct Row
    {
        int id;
        juce::String text, right;
        bool enabled, ticked, hasIcon, hasSubMenu;
    };

    std::vector<Row> rowsOf (const juce::PopupMenu& menu)
    {
        std::vector<Row> rows;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSeparator)
                rows.push_back ({ -1, "---", {}, true, false, false, false });
            else
                rows.push_back ({ item.itemID, item.text, item.shortcutKeyDescription, item.isEnabled, item.isTicked,
                                  item.image != nullptr, item.subMenu != nullptr });
        }

        return rows;
    }

    juce::PopupMenu sizeMenuOf (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().subMenu != nullptr)
                return *it.getItem().subMenu;

        return {};
    }

    struct MenuFixture : public HeaderFixture
    {
        MenuFixture()
        {
            header().useCompactStyle();
            header().useMenuButton();
        }

        ~MenuFixture() override
        {
            header().dismissMenu();
            pumpMessages();
        }
    };

    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    /** What a host that constrains a window size in floating point makes of it, as JUCE's VST3
        wrapper answers a host's checkSizeConstraint: both sides clamped to the limits, the side
        that is too long for the fixed ratio derived from the other (the other way round when
        that leaves the limits), then rounded up. */
    juce::Point<int> hostConstrainedSize (const juce::ComponentBoundsConstrainer& c, juce::Point<int> size)
    {
        const auto minW = (float) c.getMinimumWidth(), maxW = (float) c.getMaximumWidth();
        const auto minH = (float) c.getMinimumHeight(), maxH = (float) c.getMaximumHeight();
        const auto ratio = (float) c.getFixedAspectRatio();
        auto width = juce::jlimit (minW, maxW, (float) size.x);
        auto height = juce::jlimit (minH, maxH, (float) size.y);

        if (width / height > ratio)
        {
            width = height * ratio;

            if (width > maxW || width < minW)
            {
                width = juce::jlimit (minW, maxW, width);
                height = width / ratio;
            }
        }
        else
        {
            height = width / ratio;

            if (height > maxH || height < minH)
            {
                height = juce::jlimit (minH, maxH, height);
                width = height * ratio;
            }
        }

        return { (int) std::ceil (width), (int) std::ceil (height) };
    }
}

TEST_F (MenuFixture, ItemsIdsTextsAndIcons)
{
    host->setScale (1.25f); // 100 %
    auto rows = rowsOf (header().buildMenu());

    ASSERT_EQ (rows.size(), 5u) << "no Guide item without a guide callback, and no gap for it";
    EXPECT_EQ (rows[0].id, 1);
    EXPECT_EQ (rows[0].text, "Save preset" + ellipsis);
    EXPECT_TRUE (rows[0].hasIcon);
    EXPECT_EQ (rows[1].id, 3);
    EXPECT_EQ (rows[1].text, "Settings");
    EXPECT_TRUE (rows[1].hasIcon);
    EXPECT_EQ (rows[2].id, 0) << "the submenu row is never a result";
    EXPECT_EQ (rows[2].text, "UI size");
    EXPECT_EQ (rows[2].right, "100%");
    EXPECT_TRUE (rows[2].hasSubMenu);
    EXPECT_FALSE (rows[2].hasIcon);
    EXPECT_EQ (rows[3].text, "---");
    EXPECT_EQ (rows[4].id, 4);
    EXPECT_EQ (rows[4].text, "About Quarna");
    EXPECT_EQ (rows[4].right, "1.0.3");
    EXPECT_FALSE (rows[4].hasIcon);

    header().setOnGuide ([] {}, "What every control does");
    rows = rowsOf (header().buildMenu());
    ASSERT_EQ (rows.size(), 6u);
    EXPECT_EQ (rows[1].id, 2);
    EXPECT_EQ (rows[1].text, "Guide");
    EXPECT_TRUE (rows[1].hasIcon);
}

TEST_F (MenuFixture, SizeSubmenuTicksEnablesAndMarksTheDefault)
{
    // 101 % ticks the 100 % item; 160 % (1440 x 1060 + 40) does not fit a 1040-high screen.
    host->setScale (1.01f * 1.25f);
    auto rows = rowsOf (sizeMenuOf (header().buildMenu()));

    ASSERT_EQ (rows.size(), 8u);
    const int percents[] = { 60, 80, 100, 120, 140, 160 };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (rows[(size_t) i].id, 1000 + percents[i]);
        EXPECT_EQ (rows[(size_t) i].text, juce::String (percents[i]) + "%");
        EXPECT_EQ (rows[(size_t) i].ticked, percents[i] == 100) << percents[i];
    }

    EXPECT_FALSE (rows[5].enabled);
    EXPECT_EQ (rows[5].right, "too big");
    EXPECT_TRUE (rows[4].enabled);
    EXPECT_EQ (rows[2].right, "default") << "no stored default: 100 %";
    EXPECT_EQ (rows[6].text, "---");
    EXPECT_EQ (rows[7].id, 5);
    EXPECT_EQ (rows[7].text, "101% is the default") << "within one percent of the default";
    EXPECT_FALSE (rows[7].enabled);

    // At 160 % the current size is ticked and enabled although it does not fit.
    host->setScale (2.0f);
    rows = rowsOf (sizeMenuOf (header().buildMenu()));
    EXPECT_TRUE (rows[5].ticked);
    EXPECT_TRUE (rows[5].enabled);
    EXPECT_EQ (rows[5].right, "");
    EXPECT_EQ (rows[7].text, "Make 160% the default");
    EXPECT_TRUE (rows[7].enabled);

    // A size outside the list (the corner resizer) ticks nothing and is named as it is.
    host->setScale (1.13f * 1.25f);
    const auto menu = header().buildMenu();
    EXPECT_EQ (rowsOf (menu)[2].right, "113%");
    rows = rowsOf (sizeMenuOf (menu));

    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE (rows[(size_t) i].ticked);

    EXPECT_EQ (rows[7].text, "Make 113% the default");
}

TEST_F (MenuFixture, ADisabledSizeNeverSaysDefault)
{
    auto settings = lkv::PresetManager::getSharedSettings ("Quarna");
    settings->setValue ("defaultUiScale", 2.0);
    host->setScale (1.25f);

    const auto rows = rowsOf (sizeMenuOf (header().buildMenu()));
    EXPECT_FALSE (rows[5].enabled);
    EXPECT_EQ (rows[5].right, "too big");
    EXPECT_EQ (rows[2].right, "");
    EXPECT_EQ (rows[7].text, "Make 100% the default");
}

TEST_F (MenuFixture, ResultsActOnTheEditor)
{
    auto& h = header();
    juce::Component::SafePointer<lkv::HeaderBar> safe (&h);

    lkv::HeaderBar::handleMenuResult (safe, 1);
    auto* browser = modalAs<lkv::PresetBrowser>();
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (probe::isNamingNewPreset (*browser)) << "Save preset… opens the browser ready to save";

    int guides = 0;
    h.setOnGuide ([&guides] { ++guides; }, "What every control does");
    lkv::HeaderBar::handleMenuResult (safe, 2);
    EXPECT_EQ (guides, 1);

    lkv::HeaderBar::handleMenuResult (safe, 3);
    EXPECT_NE (modalAs<lkv::SettingsModal>(), nullptr);

    lkv::HeaderBar::handleMenuResult (safe, 4);
    EXPECT_NE (modalAs<lkv::VersionModal>(), nullptr);

    lkv::HeaderBar::handleMenuResult (safe, 1140);
    EXPECT_EQ (host->getWidth(), 1260);
    EXPECT_EQ (host->getScalePercent(), 140);

    // "Make 140% the default" writes the absolute scale and saves the file at once.
    lkv::HeaderBar::handleMenuResult (safe, 5);
    auto settings = lkv::PresetManager::getSharedSettings ("Quarna");
    EXPECT_NEAR (settings->getDoubleValue ("defaultUiScale"), 1.75, 1e-9);
    EXPECT_FALSE (settings->needsToBeSaved());
    EXPECT_FLOAT_EQ (host->getDefaultScale(), 1.75f);

    // A dismissed menu changes nothing but the button and the dismissal time.
    h.menuButton.setToggleState (true, juce::dontSendNotification);
    const auto* shown = host->modal.get();
    lkv::HeaderBar::handleMenuResult (safe, 0);
    EXPECT_FALSE (h.menuButton.getToggleState());
    EXPECT_NE (h.menuDismissTime, 0u);
    EXPECT_EQ (host->modal.get(), shown);
    EXPECT_EQ (host->getWidth(), 1260);

    lkv::HeaderBar::handleMenuResult (nullptr, 1100); // the header is gone: nothing happens
    EXPECT_EQ (host->getWidth(), 1260);
}

TEST_F (MenuFixture, AClickWithin200msOfTheMenuClosingIsIgnored)
{
    FakeSystem desktop; // its clock moves only when the test moves it
    auto& h = header();
    EXPECT_EQ (h.menuDismissTime, 0u);

    click (h.menuButton);
    ASSERT_NE (h.openMenuWindow, nullptr) << "the first click after construction opens the menu";
    EXPECT_TRUE (h.menuButton.getToggleState());
    EXPECT_TRUE (host->content.isParentOf (h.openMenuWindow)) << "inside the scaled content";
    EXPECT_NE (dynamic_cast<lkv::MenuLook*> (&h.openMenuWindow->getLookAndFeel()), nullptr);

    // The closing click: JUCE dismisses the menu, then the click reaches the button.
    h.dismissMenu();
    pumpMessages();
    EXPECT_FALSE (h.menuButton.getToggleState());
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);

    EXPECT_EQ (h.menuDismissTime, lkv::HeaderBar::menuClock());

    for (const double laterMs : { 0.0, 150.0, 200.0 })
    {
        desktop.now = (double) h.menuDismissTime + laterMs;
        click (h.menuButton);
        EXPECT_EQ (h.openMenuWindow, nullptr) << "ignored " << laterMs << " ms after the menu closed";
    }

    desktop.now = (double) h.menuDismissTime + 201.0;
    click (h.menuButton);
    EXPECT_NE (h.openMenuWindow, nullptr) << "a click more than 200 ms later opens it again";
}

TEST_F (MenuFixture, TheGuardHoldsWhenTheMillisecondCountWraps)
{
    // The count is 32 bits wide, as the framework's millisecond counter: it wraps after
    // 49.7 days of uptime, between the menu closing and the next click.
    FakeSystem desktop;
    auto& h = header();
    const double wrap = 4294967296.0;

    desktop.now = wrap - 100.0;
    click (h.menuButton);
    ASSERT_NE (h.openMenuWindow, nullptr);
    h.dismissMenu();
    pumpMessages();
    EXPECT_EQ (h.menuDismissTime, 4294967196u);

    desktop.now = wrap + 80.0;
    EXPECT_EQ (lkv::HeaderBar::menuClock(), 80u);
    click (h.menuButton);
    EXPECT_EQ (h.openMenuWindow, nullptr) << "180 ms after the close, across the wrap";

    desktop.now = wrap + 110.0;
    click (h.menuButton);
    EXPECT_NE (h.openMenuWindow, nullptr) << "210 ms after the close";
}

TEST_F (MenuFixture, MenusOpenAgainstTheirButtonInsideTheVisibleScreen)
{
    // A 1280 x 1024 screen (inside the test display) with the window at 160 %, 1440 pixels
    // wide and 100 pixels from the screen's left: the menu button lies past its right edge.
    const juce::Rectangle<int> screen (0, 0, 1280, 1024);
    host->screenUserArea = [screen] { return screen; };
    host->setScale (2.0f);
    host->setTopLeftPosition (100, 0);
    auto& h = header();
    const auto button = h.menuButton.getScreenBounds();
    ASSERT_GT (button.getX(), screen.getRight());

    click (h.menuButton);
    auto* menu = h.openMenuWindow.getComponent();
    ASSERT_NE (menu, nullptr);
    EXPECT_TRUE (host->content.isParentOf (menu)) << "the menu still scales with the content";

    const auto shown = menu->getScreenBounds();
    EXPECT_TRUE (screen.contains (shown)) << shown.toString();
    EXPECT_GE (shown.getRight(), screen.getRight() - 40) << "at the screen's edge, as near the button as it can be";
    EXPECT_NEAR (shown.getY(), button.getBottom(), 12) << "under the button's row";

    // The "UI size" row (third) and its submenu, opened from the keyboard.
    for (int i = 0; i < 3; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

    menu->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    auto* sizes = juce::Component::getCurrentlyModalComponent (0);
    ASSERT_NE (sizes, nullptr);
    ASSERT_NE (sizes, menu) << "the size submenu is open";
    EXPECT_TRUE (screen.contains (sizes->getScreenBounds())) << sizes->getScreenBounds().toString();
    EXPECT_FALSE (sizes->getScreenBounds().intersects (shown)) << "beside the menu, not over it";

    h.dismissMenu();
    pumpMessages();
    EXPECT_EQ (h.menuLayer.getParentComponent(), nullptr) << "nothing of the menu stays in the content";

    // The window on the screen: the menu opens under its button, inside the window.
    host->setTopLeftPosition (-200, 0);
    ASSERT_TRUE (screen.contains (h.menuButton.getScreenBounds()));
    FakeSystem desktop; // the guard against reopening counts from the close
    desktop.now += 1000.0;
    click (h.menuButton);
    menu = h.openMenuWindow.getComponent();
    ASSERT_NE (menu, nullptr);
    EXPECT_NEAR (menu->getScreenBounds().getY(), h.menuButton.getScreenBounds().getBottom(), 12);
    EXPECT_TRUE (host->getScreenBounds().contains (menu->getScreenBounds()));
}

TEST_F (MenuFixture, AnOpenMenuIsDismissedWhenTheEditorCloses)
{
    click (header().menuButton);
    ASSERT_NE (header().openMenuWindow, nullptr);
    ASSERT_EQ (juce::Component::getNumCurrentlyModalComponents(), 1);

    host.reset();
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0)
        << "a menu left modal would block every other window of the host";
    pumpMessages(); // the menu's callback arrives and finds the header gone

    // Another editor of the same processor opens and works as usual.
    host = std::make_unique<HeaderHost> (*processor);
    header().useCompactStyle();
    header().useMenuButton();
    click (header().menuButton);
    EXPECT_NE (header().openMenuWindow, nullptr);
}

TEST (MenuLook, DrawsRowsOfTheHeaderMenu)
{
    lkv::MenuLook look (juce::Colour (0xff4cc3f0u));
    int w = 0, h = 0;
    look.getIdealPopupMenuItemSize ("Settings", false, 24, w, h);
    EXPECT_EQ (h, 28);
    EXPECT_EQ (w, (int) std::ceil (look.getPopupMenuFont().getStringWidthFloat ("Settings")) + 68);
    look.getIdealPopupMenuItemSize ({}, true, 24, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 9);
    EXPECT_EQ (look.getPopupMenuBorderSize(), 5);
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xfe202327u);

    // A ticked row draws the tick in the accent where the icon would go.
    juce::Image image (juce::Image::ARGB, 200, 28, true);
    {
        juce::Graphics g (image);
        look.drawPopupMenuItem (g, { 0, 0, 200, 28 }, false, true, false, true, false, "100%", "default", nullptr, nullptr);
    }
    bool accentInIconBox = false;

    for (int y = 7; y < 21; ++y)
        for (int x = 12; x < 26; ++x)
            accentInIconBox = accentInIconBox || image.getPixelAt (x, y).getBlue() > 200;

    EXPECT_TRUE (accentInIconBox);

    const auto icon = lkv::makeMenuIcon (lkv::IconId::gear);
    auto* path = dynamic_cast<juce::DrawablePath*> (icon.get());
    ASSERT_NE (path, nullptr);
    EXPECT_EQ (path->getStrokeFill().colour.getARGB(), 0xffaeb3bbu);
    EXPECT_FLOAT_EQ (path->getStrokeType().getStrokeThickness(), 1.3f);
}

TEST_F (MenuFixture, EverySizeOfTheMenuKeepsItsPixelsAndIsStoredAsChosen)
{
    // Each size chosen from the menu gives its exact window, which neither the editor's own
    // constrainer (the corner resizer, a host's constrained resize) nor a host's floating-point
    // constraint moves, stores the menu's scale as it is, and opens the same way again.
    const struct { int percent, width, height; double scale; } sizes[] = {
        { 60, 540, 398, 0.75 }, { 80, 720, 530, 1.0 }, { 100, 900, 662, 1.25 },
        { 120, 1080, 795, 1.5 }, { 140, 1260, 928, 1.75 }, { 160, 1440, 1060, 2.0 },
    };

    auto& state = processor->getLiveState();

    auto expectChosenSize = [&] (const auto& size, const char* when)
    {
        const auto where = juce::String (size.percent) + " % " + when;
        EXPECT_EQ (host->getWidth(), size.width) << where;
        EXPECT_EQ (host->getHeight(), size.height) << where;
        EXPECT_EQ ((double) state.getProperty ("uiScale"), size.scale) << where;
        EXPECT_EQ (host->getScalePercent(), size.percent) << where;

        auto* constrainer = host->getConstrainer();
        ASSERT_NE (constrainer, nullptr);

        const auto bounds = host->getBounds();
        const juce::Rectangle<int> screen (0, 0, 4000, 4000);

        for (const bool corner : { false, true }) // as set, and as the corner resizer drags it
        {
            auto checked = bounds;
            constrainer->checkBounds (checked, bounds, screen, false, false, corner, corner);
            EXPECT_EQ (checked.toString(), bounds.toString()) << where << (corner ? ", dragged by its corner" : ", constrained");
        }

        EXPECT_EQ (hostConstrainedSize (*constrainer, { size.width, size.height }).toString(),
                   juce::Point<int> (size.width, size.height).toString())
            << where << ", as a host constrains it";
    };

    for (const auto& size : sizes)
    {
        lkv::HeaderBar::handleMenuResult (&header(), lkv::HeaderBar::sizeItemBase + size.percent);
        expectChosenSize (size, "chosen");

        host.reset();
        pumpMessages();
        host = std::make_unique<HeaderHost> (*processor);
        expectChosenSize (size, "reopened");
    }
}
