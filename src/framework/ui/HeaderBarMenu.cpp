// The header menu of the compact style: save, guide, settings, the "UI size" submenu and
// about, shown asynchronously inside the editor's content.

#include "HeaderBar.h"

#include "GunmetalLookAndFeel.h"
#include "Icons.h"
#include "MenuLook.h"
#include "VersionModal.h"

#include "platform/SystemServices.h"

#include <cmath>

namespace lkv
{

namespace
{
    juce::PopupMenu::Item makeItem (int id, const juce::String& text)
    {
        juce::PopupMenu::Item item (text);
        item.itemID = id;
        return item;
    }

    /** "About Quarna" from "QUARNA". */
    juce::String aboutText (const juce::String& productName)
    {
        return "About " + productName.substring (0, 1).toUpperCase() + productName.substring (1).toLowerCase();
    }
}

juce::PopupMenu HeaderBar::buildMenu()
{
    const int current = editor.getScalePercent();
    const int defaultPercent = roundHalfEven (editor.getDefaultScale() / editor.unitScale * 100.0f);
    const juce::String currentText = juce::String (current) + "%";

    juce::PopupMenu sizes;

    for (const int p : editor.sizePercents)
    {
        auto item = makeItem (sizeItemBase + p, juce::String (p) + "%");
        item.isTicked = std::abs (p - current) <= 1;
        item.isEnabled = item.isTicked || editor.fitsOnScreen ((float) p / 100.0f * editor.unitScale);

        if (! item.isEnabled)
            item.shortcutKeyDescription = "too big";
        else if (std::abs (p - defaultPercent) <= 1)
            item.shortcutKeyDescription = "default";

        sizes.addItem (std::move (item));
    }

    sizes.addSeparator();

    if (std::abs (current - defaultPercent) <= 1)
    {
        auto item = makeItem (makeDefaultItem, currentText + " is the default");
        item.isEnabled = false;
        sizes.addItem (std::move (item));
    }
    else
    {
        sizes.addItem (makeItem (makeDefaultItem, "Make " + currentText + " the default"));
    }

    juce::PopupMenu menu;

    auto withIcon = [] (juce::PopupMenu::Item item, int iconId)
    {
        item.image = makeMenuIcon (iconId);
        return item;
    };

    menu.addItem (withIcon (makeItem (saveItem, juce::String (juce::CharPointer_UTF8 ("Save preset\xe2\x80\xa6"))), IconId::save));

    if (onGuide != nullptr)
        menu.addItem (withIcon (makeItem (guideItem, "Guide"), IconId::guide));

    menu.addItem (withIcon (makeItem (settingsItem, "Settings"), IconId::gear));

    {
        // A submenu entry. JUCE gives a new item the id -1, which a click on the row would
        // return; with 0 the row only opens its submenu and is never a result.
        juce::PopupMenu::Item item ("UI size");
        item.itemID = 0;
        item.subMenu = std::make_unique<juce::PopupMenu> (std::move (sizes));
        item.shortcutKeyDescription = currentText;
        menu.addItem (std::move (item));
    }

    menu.addSeparator();

    {
        auto item = makeItem (aboutItem, aboutText (productName));
        item.shortcutKeyDescription = makeHeaderVersionInfo().version;
        menu.addItem (std::move (item));
    }

    return menu;
}

void HeaderBar::showMenu()
{
    if (menuLook == nullptr)
        menuLook = std::make_unique<MenuLook> (accentColour (*this));

    auto menu = buildMenu();
    menu.setLookAndFeel (menuLook.get());

    menuButton.setToggleState (true, juce::dontSendNotification);

    auto options = juce::PopupMenu::Options()
                       .withTargetComponent (&menuButton)
                       .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards);

    // Inside the editor's content, so that the menu scales with it, and inside the part of it
    // that the display shows: a window reaching past the screen's edge keeps its menu on the
    // screen, against the button's visible side.
    auto* content = getParentComponent();

    if (content != nullptr)
    {
        placeMenuLayer (*content);
        const int border = menuLook->getPopupMenuBorderSizeWithOptions (options) + 1;
        const auto reachable = menuLayer.getScreenBounds().reduced (border);
        options = options.withTargetScreenArea (menuButton.getScreenBounds().constrainedWithin (reachable))
                         .withParentComponent (&menuLayer);
    }

    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<HeaderBar> (this)] (int result)
    {
        handleMenuResult (safe, result);
    });

    // The menu is modal while it is open: keep its window, to close it with the editor.
    auto* window = juce::Component::getCurrentlyModalComponent (0);
    openMenuWindow = window != nullptr && content != nullptr && content->isParentOf (window) ? window : nullptr;
}

void HeaderBar::placeMenuLayer (juce::Component& content)
{
    const auto shown = editor.getScreenUserArea().getIntersection (content.getScreenBounds());
    auto area = content.getLocalBounds();

    // A window off every display, or no display known: the whole content.
    if (! shown.isEmpty())
        area = area.getIntersection (content.getLocalArea (nullptr, shown));

    menuLayer.setBounds (area);
    content.addAndMakeVisible (menuLayer);
    menuLayer.toFront (false);
}

void HeaderBar::removeMenuLayer()
{
    if (auto* content = menuLayer.getParentComponent())
        content->removeChildComponent (&menuLayer);
}

void HeaderBar::handleMenuResult (juce::Component::SafePointer<HeaderBar> header, int resultId)
{
    if (header == nullptr)
        return;

    auto& h = *header;
    h.openMenuWindow = nullptr;
    h.removeMenuLayer();
    h.menuButton.setToggleState (false, juce::dontSendNotification);
    h.menuDismissTime = menuClock();

    switch (resultId)
    {
        case saveItem:     h.openPresetBrowser (true); return;
        case guideItem:    if (h.onGuide != nullptr) h.onGuide(); return;
        case settingsItem: h.openSettings(); return;
        case aboutItem:    h.openAbout(); return;
        case makeDefaultItem: h.editor.saveDefaultScale(); return;
        default: break;
    }

    if (resultId > sizeItemBase)
        h.editor.setScale ((float) (resultId - sizeItemBase) / 100.0f * h.editor.unitScale);
}

juce::uint32 HeaderBar::menuClock()
{
    // Through a signed 64-bit count, so that the cast wraps instead of overflowing.
    return (juce::uint32) (juce::int64) std::floor (platform::millisecondsNow());
}

void HeaderBar::dismissMenu()
{
    if (auto* window = openMenuWindow.getComponent())
    {
        openMenuWindow = nullptr;
        window->exitModalState (0);
        window->setVisible (false);

        if (auto* parent = window->getParentComponent())
            parent->removeChildComponent (window);
    }

    removeMenuLayer();
}

} // namespace lkv
