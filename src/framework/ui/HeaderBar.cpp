/*
 * Builds the top bar of the editor and ties each control to the preset manager, the undo history,
 * the bypass parameter or the editor's modal panels and scaling. Every action ends in refresh(),
 * and a timer calls it as well, so the bar also follows changes made elsewhere. Layout has three
 * forms: classic, compact, and menu style (compact plus the menu button). The fields style and
 * menuButtonUsed pick the form, which both resized() and updateButtonVisibility() read. Each
 * configuration call sets its flag and then re-runs visibility and layout itself, so those calls
 * may come in any order after construction.
 */
#include "HeaderBar.h"

#include "Fonts.h"
#include "GunmetalLookAndFeel.h"
#include "MenuLook.h"
#include "Quoted.h"
#include "SettingsModal.h"
#include "VersionModal.h"

#include "engine/BypassFader.h"
#include "framework/browser/PresetBrowser.h"
#include "framework/presets/UndoSupport.h"

#include <cmath>

namespace lkv
{

namespace
{
    // About fifteen polls a second: refresh() reads preset name, dirty flag, undo state, bypass
    // and scale on every tick.
    constexpr int refreshMilliseconds = 66;
    const juce::String saveTooltip ("Save the current settings as a preset of your own");

    /** Places right-hand items from right to left: each takes its gap, then as much of its
        width as is left, so items shrink to nothing on a narrow bar and never start left of
        x = 16. */
    struct RightToLeft
    {
        // Free width counted from x = 16, not an x coordinate; starting at W - 32 leaves 16 px at
        // the right. Example, W = 400: take (0, 74) gives x 310, width 74 (right edge 384); then
        // take (10, 32) gives x 268.
        int cursor;

        /** The item's x and width. */
        std::pair<int, int> take (int gap, int width)
        {
            // Clamped so the cursor never goes negative: with 5 px left a gap of 10 uses them all
            // and every later item gets width 0.
            cursor -= juce::jmin (cursor, gap);
            const int w = juce::jmin (cursor, width);
            cursor -= w;
            return { cursor + 16, w };
        }
    };

    /** Places items after the compact preset box from left to right within r pixels. */
    struct LeftToRight
    {
        // x is the next left edge and room the width still free; gaps and widths are clipped to
        // room, so trailing items collapse to width 0.
        int x, room;

        std::pair<int, int> take (int gap, int width)
        {
            const int g = juce::jmin (room, gap);
            x += g;
            room -= g;
            const int w = juce::jmin (room, width);
            const int at = x;
            x += w;
            room -= w;
            return { at, w };
        }
    };
}

//==============================================================================
HeaderBar::HeaderBar (const juce::String& name, const juce::String& kind, PresetManager& presets,
                      UndoSupport& undo, BypassFader& bypass, ScalableEditor* owner)
    : productName (name),
      productKind (kind),
      presetManager (presets),
      undoSupport (undo),
      bypassUnit (bypass),
      editor (*owner)
{
    favouriteButton.filledWhenOn = true;

    // Captures the product name by value, so the provider does not refer to the header.
    editor.settingsProvider = [product = presetManager.getProductName()]() -> juce::PropertiesFile&
    {
        return *PresetManager::getSharedSettings (product);
    };

    nameButton.setTooltip ("Version");
    nameButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    nameButton.onClick = [this] { openAbout(); };

    previousButton.setTooltip ("Previous preset");
    // Refreshes at once rather than waiting for the next timer tick.
    previousButton.onClick = [this] { presetManager.stepPreset (-1); refresh(); };

    nextButton.setTooltip ("Next preset");
    nextButton.onClick = [this] { presetManager.stepPreset (+1); refresh(); };

    favouriteButton.setTooltip ("Mark this preset as a favourite");
    favouriteButton.onClick = [this]
    {
        const auto current = presetManager.getCurrentName();
        presetManager.setFavourite (current, ! presetManager.isFavourite (current));
        refresh();
    };

    presetBox.setTooltip ("Browse, rename and delete presets");
    presetBox.onClick = [this] { openPresetBrowser (false); };

    saveButton.setTooltip (saveTooltip);
    saveButton.onClick = [this] { openPresetBrowser (true); };

    undoButton.setTooltip ("Undo");
    undoButton.onClick = [this] { undoSupport.undo(); refresh(); };

    redoButton.setTooltip ("Redo");
    redoButton.onClick = [this] { undoSupport.redo(); refresh(); };

    settingsButton.setTooltip ("Settings");
    settingsButton.onClick = [this] { openSettings(); };

    sizeBox.setTooltip ("Window size. You can also drag the corner");
    sizeBox.onChange = [this]
    {
        // Item ids are the percents themselves (see fillSizeBox); id 0 means the box shows free
        // text from syncSizeBox, so nothing is applied. Example: 150 sets the scale to 1.5 ×
        // unitScale.
        const int percent = sizeBox.getSelectedId();

        if (percent > 0)
            editor.setScale ((float) percent / 100.0f * editor.unitScale);
    };

    saveIconButton.setTooltip (saveTooltip);
    saveIconButton.onClick = [this] { openPresetBrowser (true); };

    guideButton.onClick = [this] { if (onGuide != nullptr) onGuide(); };

    menuLayer.setInterceptsMouseClicks (false, true);

    menuButton.setTooltip ("Save, guide, settings and size");
    menuButton.onClick = [this]
    {
        // A click within 200 ms of the menu closing is ignored, so the press that dismissed the
        // menu does not reopen it. The unsigned subtraction stays correct across the clock's wrap.
        if (menuClock() - menuDismissTime > 200u)
            showMenu();
    };

    bypassButton.setTooltip ("Bypass. Turn off to hear the track without the plugin");
    bypassButton.onClick = [this] { toggleBypass(); };

    fillSizeBox();

    editor.setFileDropHandlers ({ [this] (const juce::StringArray& paths) { return dropHintText (paths); },
                                  [this] (const juce::StringArray& paths) { importDroppedFiles (paths); } });

    // The power button is on while the plug-in is active, so its state is the negation of bypass.
    bypassButton.setToggleState (! isBypassed(), juce::dontSendNotification);
    addAndMakeVisible (bypassButton);

    menuButton.flat = true;

    // The casts give the initializer list a single element type.
    for (juce::Component* c : { (juce::Component*) &nameButton, (juce::Component*) &presetBox,
                                (juce::Component*) &previousButton, (juce::Component*) &nextButton,
                                (juce::Component*) &favouriteButton, (juce::Component*) &saveButton,
                                (juce::Component*) &undoButton, (juce::Component*) &redoButton,
                                (juce::Component*) &settingsButton, (juce::Component*) &sizeBox })
        addAndMakeVisible (c);

    // Hidden until updateButtonVisibility shows them for the chosen style.
    addChildComponent (saveIconButton);
    addChildComponent (guideButton);
    addChildComponent (menuButton);

    // Listening to the editor lets the size box follow a resize made by dragging the corner.
    editor.addComponentListener (this);
    refresh();
    startTimer (refreshMilliseconds);
}

HeaderBar::~HeaderBar()
{
    // The timer stops and the listener is removed before members go away. dismissMenu closes a
    // menu window still open inside the editor's content.
    stopTimer();
    editor.removeComponentListener (this);
    dismissMenu();
}

//==============================================================================
void HeaderBar::useCompactStyle()
{
    // style 0 is classic and 1 is compact.
    style = 1;
    presetBox.compact = true;

    for (auto* b : { &previousButton, &nextButton, &favouriteButton, &undoButton, &redoButton,
                     &settingsButton, &saveIconButton, &guideButton, &bypassButton })
    {
        b->flat = true;
        b->repaint();
    }

    updateButtonVisibility();
    resized();
    repaint();
}

void HeaderBar::useMenuButton()
{
    menuButtonUsed = true;
    updateButtonVisibility();
    resized();
    repaint();
}

void HeaderBar::showMakerMark()
{
    makerMarkVisible = true;
    resized();
    repaint();
}

void HeaderBar::useRaisedBackground()
{
    raisedBackground = true;
    presetBox.raised = true;
    presetBox.repaint();
    repaint();
}

void HeaderBar::setOnGuide (std::function<void()> action, const juce::String& tooltip)
{
    onGuide = std::move (action);
    guideButton.setTooltip (tooltip);
    updateButtonVisibility();
    resized();
}

void HeaderBar::setSettingsExtraFactory (std::function<std::unique_ptr<juce::Component>()> factory)
{
    settingsExtraFactory = std::move (factory);
    // Height in pixels the settings modal reserves for the extra component.
    settingsExtraHeight = 106;
}

void HeaderBar::setGuideToggle (bool on)
{
    guideButton.setToggleState (on, juce::dontSendNotification);
}

void HeaderBar::updateButtonVisibility()
{
    const bool compact = style == 1;
    const bool menuStyle = isMenuStyle();

    // The text SAVE button exists only in the classic style. Menu style folds save, guide,
    // settings and size into the menu button.
    saveButton.setVisible (! compact);
    saveIconButton.setVisible (compact && ! menuStyle);
    guideButton.setVisible (onGuide != nullptr && ! menuStyle);
    settingsButton.setVisible (! menuStyle);
    sizeBox.setVisible (! menuStyle);
    menuButton.setVisible (menuStyle);
}

//==============================================================================
bool HeaderBar::isBypassed() const
{
    const juce::AudioProcessorParameter* bypass = bypassUnit.bypassParameter;
    // The normalised value counts as bypassed from 0.5 up; with no bypass parameter the plug-in
    // never reads as bypassed.
    return bypass != nullptr && bypass->getValue() >= 0.5f;
}

void HeaderBar::refresh()
{
    const auto current = presetManager.getCurrentName();
    // dirty is an atomic, read with load().
    const auto line = presetManager.dirty.load() ? current + " *" : current;

    // Set only on change, so the timer does not repaint the box on every tick.
    if (presetBox.getButtonText() != line)
        presetBox.setButtonText (line);

    favouriteButton.setToggleState (presetManager.isFavourite (current), juce::dontSendNotification);

    undoButton.setEnabled (undoSupport.undoManager.canUndo());
    redoButton.setEnabled (undoSupport.undoManager.canRedo());

    const bool bypassed = isBypassed();
    bypassButton.setToggleState (! bypassed, juce::dontSendNotification);

    // lastBypassed starts false, so an initially bypassed plug-in reports its state on the first
    // refresh.
    if (bypassed != lastBypassed)
    {
        lastBypassed = bypassed;
        repaint();

        if (onBypassChanged != nullptr)
            onBypassChanged (bypassed);
    }

    syncSizeBox();
}

void HeaderBar::fillSizeBox()
{
    // Entries of 0 are skipped, and the percent serves as the item id, which a ComboBox needs to
    // be non-zero.
    for (const int percent : editor.sizePercents)
        if (percent != 0)
            sizeBox.addItem (juce::String (percent) + "%", percent);
}

void HeaderBar::syncSizeBox()
{
    int offered = 0;

    for (const int percent : editor.sizePercents)
        if (percent != 0)
            ++offered;

    const int firstOffered = [this]
    {
        for (const int percent : editor.sizePercents)
            if (percent != 0)
                return percent;
        return 0;
    }();

    // Rebuilds when the offered list changed in count or first entry. Selections go through
    // dontSendNotification, so onChange does not fire and rescale.
    if (sizeBox.getNumItems() != offered || (offered > 0 && sizeBox.getItemId (0) != firstOffered))
    {
        sizeBox.clear (juce::dontSendNotification);
        fillSizeBox();
    }

    const int p = editor.getScalePercent();

    for (const int percent : editor.sizePercents)
    {
        // Within 2 percent counts as a match: a scale of 149% selects the 150% item.
        if (percent != 0 && std::abs (p - percent) < 2)
        {
            if (sizeBox.getSelectedId() != percent)
                sizeBox.setSelectedId (percent, juce::dontSendNotification);
            return;
        }
    }

    // No preset matches, so the exact percent is shown as text with no selected id (for example
    // "137%").
    const auto text = juce::String (p) + "%";

    if (sizeBox.getSelectedId() != 0 || sizeBox.getText() != text)
        sizeBox.setText (text, juce::dontSendNotification);
}

//==============================================================================
void HeaderBar::openSettings()
{
    // The extra component is optional; without a factory nullptr is passed.
    auto extra = settingsExtraFactory != nullptr ? settingsExtraFactory() : nullptr;
    auto panel = std::make_unique<SettingsModal> (presetManager, bypassUnit, std::move (extra), settingsExtraHeight);
    // Captures the editor, not the header, for closing.
    panel->onClose = [&owner = editor] { owner.closeModal(); };
    editor.showModal (std::move (panel));
}

void HeaderBar::openAbout()
{
    auto panel = std::make_unique<VersionModal> (makeHeaderVersionInfo());
    panel->onClose = [&owner = editor] { owner.closeModal(); };
    panel->setSettingsText ([&presets = presetManager] { return presets.describeSettings(); });
    editor.showModal (std::move (panel));
}

VersionInfo HeaderBar::makeHeaderVersionInfo()
{
    return makeVersionInfo (productName, productKind, *editor.getAudioProcessor(), {});
}

void HeaderBar::openPresetBrowser (bool saveAsNew)
{
    // getBottom() lets the browser open below the bar.
    auto browser = std::make_unique<PresetBrowser> (presetManager, getBottom());
    browser->onClose = [&owner = editor] { owner.closeModal(); };

    if (extraAction.action != nullptr)
        browser->setExtraAction (extraAction);

    if (saveAsNew)
        browser->startSaveAsNew();

    editor.showModal (std::move (browser));
}

void HeaderBar::toggleBypass()
{
    if (juce::AudioProcessorParameter* bypass = bypassUnit.bypassParameter)
    {
        // The gesture bracket makes the host see a single edit; the value flips between 0 and 1.
        bypass->beginChangeGesture();
        bypass->setValueNotifyingHost (bypass->getValue() >= 0.5f ? 0.0f : 1.0f);
        bypass->endChangeGesture();
    }

    refresh();
}

//==============================================================================
void HeaderBar::timerCallback()
{
    refresh();
}

void HeaderBar::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        syncSizeBox();
}

//==============================================================================
void HeaderBar::resized()
{
    nameButton.setBounds (14, 0, getNameWidth(), getHeight());

    if (style == 0)
        layoutClassic();
    else if (isMenuStyle())
        layoutMenu();
    else
        layoutCompact();
}

void HeaderBar::layoutClassic()
{
    const int W = getWidth(), H = getHeight();
    // Top offset that centres 28 px controls: H = 40 gives 6.
    const int a = (H - 28) / 2;
    RightToLeft items { W - 32 };

    auto place = [&] (juce::Component& c, int gap, int width)
    {
        const auto [x, w] = items.take (gap, width);
        c.setBounds (x, a, w, 28);
    };

    // Placed from the right edge leftward: size box first, previous button last, just left of the
    // preset box.
    place (sizeBox, 0, 74);
    place (bypassButton, 10, 32);
    place (settingsButton, 4, 32);
    place (redoButton, 12, 32);
    place (undoButton, 4, 32);
    // The SAVE label's measured width plus 24 px padding.
    place (saveButton, 12, (int) std::ceil (makeUiFont (12.0f, true, 1.0f).getStringWidthFloat ("SAVE")) + 24);
    place (favouriteButton, 4, 32);
    place (nextButton, 4, 32);

    {
        const int kindWidth = (int) std::ceil (makeUiFont (11.0f, false, 1.2f).getStringWidthFloat (productKind));
        items.cursor -= juce::jmin (items.cursor, 4);
        const int c = items.cursor;
        // Width is what remains after the name, product kind and 62 px, clamped to 140–210 and
        // then to the cursor. Example: cursor 500, name 100, kind 60 gives 278 and so 210; cursor
        // 150 gives 140.
        const int wanted = juce::jmin (c, juce::jlimit (140, 210, c - getNameWidth() - kindWidth - 62));
        const auto [x, w] = items.take (0, wanted);
        presetBox.setBounds (x, a, w, 28);
    }

    place (previousButton, 4, 32);
    presetBox.textInset = 34;

    syncSizeBox();
}

void HeaderBar::layoutCompact()
{
    const int W = getWidth(), H = getHeight();
    const int a = (H - 28) / 2;
    RightToLeft items { W - 32 };
    int lastLeft = 0;

    auto place = [&] (juce::Component& c, int gap, int width, int y, int height)
    {
        const auto [x, w] = items.take (gap, width);
        c.setBounds (x, y, w, height);
        lastLeft = x;
    };

    place (sizeBox, 0, 66, a + 2, 24);
    place (bypassButton, 8, 30, a, 28);
    place (settingsButton, 2, 30, a, 28);

    if (guideButton.isVisible())
        place (guideButton, 2, 30, a, 28);

    // The preset box starts 14 px after the name and may extend up to the leftmost right-hand
    // button.
    const int x0 = nameButton.getRight() + 14;
    const int avail = juce::jmax (lastLeft - x0, 0);
    // Leaves up to 150 px after the box for the four buttons that follow it: avail 380 gives 230,
    // and avail 200 gives 150.
    const int bw = juce::jmin (avail, juce::jlimit (150, 250, avail - 150));

    presetBox.setBounds (x0, a, bw, 28);
    presetBox.textInset = 34;

    // The arrows sit inside the box in 30 px slots at each end, inset by 2 px; on a narrow box
    // they shrink, and jmax keeps the widths from going negative.
    const int A = juce::jmin (bw, 30);
    const int B = juce::jmin (bw - A, 30);
    previousButton.setBounds (x0 + 2, a + 2, juce::jmax (A - 4, 0), 24);
    nextButton.setBounds (x0 + bw - B + 2, a + 2, juce::jmax (B - 4, 0), 24);

    // The favourite, save, undo and redo buttons fill the room right of the box, collapsing when
    // it runs out.
    LeftToRight after { x0 + bw, avail - bw };

    for (auto [button, gap] : { std::pair<juce::Component*, int> { &favouriteButton, 10 }, { &saveIconButton, 0 },
                                { &undoButton, 10 }, { &redoButton, 0 } })
    {
        const auto [x, w] = after.take (gap, 30);
        button->setBounds (x, a, w, 28);
    }

    syncSizeBox();
}

void HeaderBar::layoutMenu()
{
    const int W = getWidth(), H = getHeight();
    const int a = (H - 28) / 2;
    RightToLeft items { W - 32 };

    {
        const auto [x, w] = items.take (0, 32);
        menuButton.setBounds (x, a, w, 28);
    }
    {
        const auto [x, w] = items.take (2, 32);
        bypassButton.setBounds (x, a, w, 28);
    }

    const int left = nameButton.getRight() + 14;
    // Keeps 84 px clear left of bypass for undo and redo, which sit right of the box.
    const int right = bypassButton.getX() - 84;
    const int centre = W / 2;

    // Centred width: the wider of the largest symmetric width (at most 300) and min (right - left,
    // 150). Example W = 600, left 120: bypass lands at 518 and right at 434, so bw = 268 and bx =
    // 166.
    const int bw = juce::jmax (juce::jmin (2 * (centre - left), 2 * (right - centre), 300),
                               juce::jmin (right - left, 150));
    int bx = juce::jmax (left, centre - bw / 2);

    // The fallback width can overrun right, so the box is pushed back left.
    if (bx + bw > right)
        bx = right - bw;

    presetBox.setBounds (bx, a, bw, 28);
    // The wider inset leaves room for both next and favourite at the right end.
    presetBox.textInset = 64;

    const int A = juce::jmin (bw, 30);
    const int B = juce::jmin (bw - A, 30);
    const int F = juce::jmin (bw - A - B, 30);
    previousButton.setBounds (bx + 2, a + 2, juce::jmax (A - 4, 0), 24);
    nextButton.setBounds (bx + bw - B + 2, a + 2, juce::jmax (B - 4, 0), 24);
    // The star sits inside the box, just left of the next arrow.
    favouriteButton.setBounds (bx + bw - B - F, a, F, 28);

    // Undo and redo are 28 px wide with a 4 px gap between them, starting 10 px after the box.
    undoButton.setBounds (bx + bw + 10, a, 28, 28);
    redoButton.setBounds (bx + bw + 42, a, 28, 28);
}

//==============================================================================
juce::String quoteCurly (const juce::String& text)
{
    return quoted (text);
}

} // namespace lkv
