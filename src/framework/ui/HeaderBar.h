#pragma once

#include "IconButton.h"
#include "ScalableEditor.h"

#include "framework/presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class BypassFader;
struct VersionInfo;

namespace lkv
{

class MenuLook;
class UndoSupport;

/** The bar across the top of the editor: the product name (opens the about panel), preset
    navigation (previous, next, the current preset, the favourite star), saving, undo and
    redo, settings, the window size and bypass, in the classic style (text and a size box) or
    the compact style (flat icons), optionally with one menu button that gathers save, guide,
    settings and size.

    A 66 ms timer keeps it in step with the preset manager, the undo history, the bypass
    parameter and the window size. The header opens the modal panels (settings, about, preset
    browser) through the editor, installs the editor's settings provider and file-drop
    callbacks, and carries the product's extra browser action. Message thread only.
*/
class HeaderBar : public juce::Component,
                  public juce::Timer,
                  public juce::ComponentListener
{
public:
    /** The product name at the left; opens the about panel. */
    class NameButton : public juce::Button
    {
    public:
        explicit NameButton (HeaderBar& o) : juce::Button ("Plugin name"), owner (o) {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        HeaderBar& owner;
    };

    /** The current preset's name (with " *" while changed); opens the preset browser. */
    class PresetBox : public juce::Button
    {
    public:
        PresetBox() : juce::Button ("Preset") {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        bool compact = false;
        bool raised = false;
        int textInset = 34; // room for the arrows at each side in the compact box
    };

    HeaderBar (const juce::String& productName, const juce::String& productKind,
               PresetManager&, UndoSupport&, BypassFader& bypassUnit, ScalableEditor* editor);
    ~HeaderBar() override;

    //==============================================================================
    // Configuration, used once by the product editor right after construction.
    void useCompactStyle();
    void useMenuButton();
    void showMakerMark();
    void useRaisedBackground();
    void setOnGuide (std::function<void()> action, const juce::String& tooltip);
    void setSettingsExtraFactory (std::function<std::unique_ptr<juce::Component>()> factory);
    void setGuideToggle (bool on);
    void updateButtonVisibility();

    //==============================================================================
    /** Brings the preset line, favourite, undo/redo, bypass and size box up to date. */
    void refresh();
    void syncSizeBox();

    void openSettings();
    void openAbout();
    void openPresetBrowser (bool saveAsNew);
    void toggleBypass();
    VersionInfo makeHeaderVersionInfo();

    /** The plug-in is bypassed: its bypass parameter exists and reads 0.5 or more. */
    bool isBypassed() const;

    /** The menu style: the compact style with the menu button. */
    bool isMenuStyle() const noexcept { return menuButtonUsed && style == 1; }

    //==============================================================================
    // The header menu.

    /** Menu item ids. Sizes are 1000 + percent. */
    enum MenuId { saveItem = 1, guideItem = 2, settingsItem = 3, aboutItem = 4, makeDefaultItem = 5, sizeItemBase = 1000 };

    /** The menu as it is built on each click (the main menu with its "UI size" submenu). */
    juce::PopupMenu buildMenu();

    /** Builds the menu and shows it asynchronously inside the editor's content. */
    void showMenu();

    /** The menu's completion callback; does nothing once the header is gone. */
    static void handleMenuResult (juce::Component::SafePointer<HeaderBar> header, int resultId);

    /** Closes a menu that is still open (the editor is closing). */
    void dismissMenu();

    /** The millisecond count that the guard against reopening the menu compares: the desktop
        services' clock in whole milliseconds, wrapping at 2^32. */
    static juce::uint32 menuClock();

    //==============================================================================
    // Files dropped on the editor.

    /** The drop overlay's text for the dragged paths; empty when nothing can be imported. */
    juce::String dropHintText (const juce::StringArray& paths);

    /** Imports the dropped files into the target folder, loads a single plain preset and shows
        the outcome in the preset browser. */
    void importDroppedFiles (const juce::StringArray& paths);

    /** The user folder a drop would import into now. */
    juce::String importTargetFolderName();

    //==============================================================================
    /** The width the name button asks for. */
    int getNameWidth() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    //==============================================================================
    std::function<void (bool bypassed)> onBypassChanged;
    juce::String productName;
    juce::String productKind;
    PresetManager& presetManager;
    UndoSupport& undoSupport;
    BypassFader& bypassUnit;
    ScalableEditor& editor;
    NameButton nameButton { *this };
    IconButton previousButton { "Previous preset", IconId::previous };
    IconButton nextButton { "Next preset", IconId::next };
    IconButton favouriteButton { "Favourite", IconId::star };
    PresetBox presetBox;
    juce::TextButton saveButton { "SAVE" };
    IconButton undoButton { "Undo", IconId::undo };
    IconButton redoButton { "Redo", IconId::redo };
    IconButton settingsButton { "Settings", IconId::gear };
    juce::ComboBox sizeBox;
    IconButton saveIconButton { "Save preset", IconId::save };
    IconButton guideButton { "Guide", IconId::guide };
    IconButton menuButton { "Menu", IconId::menu };
    IconButton bypassButton { "Bypass", IconId::power };
    std::unique_ptr<MenuLook> menuLook;
    std::function<void()> onGuide;
    int style = 0;
    bool makerMarkVisible = false;
    bool raisedBackground = false;
    bool menuButtonUsed = false;
    juce::uint32 menuDismissTime = 0;
    std::function<std::unique_ptr<juce::Component>()> settingsExtraFactory;
    ExtraAction extraAction;
    int settingsExtraHeight = 0;
    bool lastBypassed = false;

    /** The window of the menu while it is open. */
    juce::Component::SafePointer<juce::Component> openMenuWindow;

    /** While a menu is open, the part of the editor's content that the display shows: the
        menu and its submenus open inside it, against their button. Clicks pass through it. */
    juce::Component menuLayer;

private:
    void placeMenuLayer (juce::Component& content);
    void removeMenuLayer();
    void fillSizeBox();
    void layoutClassic();
    void layoutCompact();
    void layoutMenu();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};

/** The text in curly double quotes (U+201C before, U+201D after). */
juce::String quoteCurly (const juce::String& text);

/** A file's name without its extension as the drop hint shows it: up to the last dot when
    that dot comes after the first character. */
juce::String nameWithoutExtension (const juce::String& fileName);

} // namespace lkv
