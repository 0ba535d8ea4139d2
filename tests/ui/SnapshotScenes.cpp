/*
 * Renders the plugin's user interface into images for snapshot tests and compares those images
 * with stored PNG files. Standalone sheets of widgets, icons, header bars, brand marks and
 * preset-browser parts, plus editor scenes such as tabs, menus, modals, tail-shape graphs and the
 * preset browser, are each set up, painted through renderComponent at a requested scale, and torn
 * down. File names carry a three-digit suffix from sizeSuffix. Scenes that open menus or modals
 * close them and then drain pending messages. The browser renders write presets and favourites
 * into the product folder and shared settings, and delete them afterwards so later runs start
 * empty.
 */
#include "SnapshotScenes.h"

#include "support/LiveSignals.h"

#include "support/MessagePump.h"

#include "editor/PluginEditor.h"
#include "framework/browser/PresetBrowser.h"
#include "framework/presets/ProductFolder.h"
#include "framework/ui/BrandMark.h"
#include "framework/ui/Fonts.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/HeaderBar.h"
#include "framework/ui/IconButton.h"
#include "framework/ui/Icons.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/MenuLook.h"
#include "framework/ui/PaintHelpers.h"
#include "framework/ui/ScalableEditor.h"
#include "framework/ui/VersionModal.h"
#include "platform/SafeFiles.h"
#include "processor/PluginProcessor.h"
#include "support/XErrors.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace snapshots
{

namespace
{
    // Paints a component and all its children into a new image that is scale times the component's
    // size. For example, a 720 x 600 component at 1.25 becomes 900 x 750 pixels.
    juce::Image renderComponent (juce::Component& component, float scale)
    {
        const int w = juce::roundToInt ((float) component.getWidth() * scale);
        const int h = juce::roundToInt ((float) component.getHeight() * scale);
        // Each side is clamped to at least 1 pixel, so a zero-sized component still yields a valid
        // image. The image starts cleared to transparent and is held in software memory, so pixels
        // can be read back directly.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true, juce::SoftwareImageType());

        juce::Graphics g (image);
        // The transform scales the drawing rather than the component, so the component's layout
        // stays at its own size while the pixels come out at the requested scale.
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, false);
        return image;
    }

    /** A sheet of themed widgets: buttons, combo box, bar sliders, knobs of both
        themes, knob readouts, menu parts and the paint helpers. */
    class WidgetSheet : public juce::Component
    {
    public:
        // Every widget is placed at fixed coordinates, so each render of the sheet lines up pixel
        // for pixel with the stored picture.
        WidgetSheet()
        {
            setSize (720, 600);

            // Sets a button's text, toggle state and enabled state without sending notifications,
            // so nothing reacts to the setup.
            auto makeButton = [this] (juce::TextButton& b, const char* text, bool on, bool enabled, juce::Rectangle<int> r)
            {
                b.setButtonText (text);
                b.setToggleState (on, juce::dontSendNotification);
                b.setEnabled (enabled);
                b.setBounds (r);
                addAndMakeVisible (b);
            };

            makeButton (buttonOff, "SAVE", false, true, { 20, 40, 80, 24 });
            makeButton (buttonOn, "ON", true, true, { 110, 40, 80, 24 });
            makeButton (buttonDisabled, "DISABLED", false, false, { 200, 40, 96, 24 });
            makeButton (buttonTall, "MATCH A REVERB", false, true, { 306, 36, 150, 30 });

            combo.addItem ("Medium Hall", 1);
            combo.addItem ("Plate", 2);
            combo.setSelectedId (1, juce::dontSendNotification);
            combo.setBounds (470, 40, 150, 24);
            addAndMakeVisible (combo);

            // The three bar sliders share a style and a 0 to 1 range. The bipolar one is then
            // widened to -1 to 1 and marked with its property.
            for (auto* s : { &bar, &barBipolar, &barAlt })
            {
                s->setSliderStyle (juce::Slider::LinearBar);
                s->setRange (0.0, 1.0);
                addAndMakeVisible (s);
            }

            bar.setValue (0.65, juce::dontSendNotification);
            barBipolar.setRange (-1.0, 1.0);
            barBipolar.setValue (-0.4, juce::dontSendNotification);
            barBipolar.getProperties().set ("bipolar", true);
            barAlt.setValue (0.3, juce::dontSendNotification);
            barAlt.getProperties().set ("alt", true);
            bar.setBounds (20, 100, 180, 20);
            barBipolar.setBounds (220, 100, 180, 20);
            barAlt.setBounds (420, 100, 180, 20);

            // Knobs of the base theme.
            const double baseValues[] = { 0.0, 0.35, 0.8, 0.5 };
            // Four base-theme knobs sit 90 pixels apart. The last three are then changed to an
            // "alt" marker, a bipolar marker at 0.8, and a disabled state.
            for (int i = 0; i < 4; ++i)
            {
                auto& k = baseKnobs[(size_t) i];
                k.setSliderStyle (juce::Slider::RotaryVerticalDrag);
                k.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
                k.setRange (0.0, 1.0);
                k.setValue (baseValues[i], juce::dontSendNotification);
                k.setBounds (20 + i * 90, 150, 80, 80);
                addAndMakeVisible (k);
            }
            baseKnobs[2].getProperties().set ("alt", true);
            baseKnobs[3].getProperties().set ("bipolar", true);
            baseKnobs[3].setValue (0.8, juce::dontSendNotification);
            baseKnobs[1].setEnabled (false);

            // Knobs of the product theme, with readouts.
            studioArea.setLookAndFeel (&studioLook);
            // The product-theme knobs live inside studioArea, which has its own look-and-feel.
            // That look applies to them while the rest of the sheet uses the base theme set by
            // renderWidgetSheet.
            studioArea.setBounds (0, 250, 720, 150);
            addAndMakeVisible (studioArea);

            const char* suffixes[] = { " ms", " s", " dB", "" };
            const double values[] = { 30.0, 6.0, -4.5, 0.5 };
            const double lows[] = { 0.0, 0.1, -24.0, 0.0 };
            const double highs[] = { 500.0, 30.0, 24.0, 1.0 };

            // Each product knob gets its own range, suffix and value from the parallel arrays at
            // the same index. For example, knob 2 runs from -24 to 24 with " dB" and shows -4.5
            // with one decimal.
            for (int i = 0; i < 4; ++i)
            {
                auto& k = studioKnobs[(size_t) i];
                k.setSliderStyle (juce::Slider::RotaryVerticalDrag);
                k.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 18);
                k.setRange (lows[i], highs[i]);
                k.setTextValueSuffix (suffixes[i]);
                k.setNumDecimalPlacesToDisplay (1);
                k.setValue (values[i], juce::dontSendNotification);
                k.setBounds (20 + i * 110, 10, 96, 74);
                studioArea.addAndMakeVisible (k);
            }

            // Colours are stored as 64-bit integers of their ARGB value, because component
            // properties hold var values.
            studioKnobs[0].getProperties().set ("arcColour", (juce::int64) studio::Palette::cyan.getARGB());
            studioKnobs[1].getProperties().set ("arcColour", (juce::int64) studio::Palette::cyan.getARGB());
            studioKnobs[1].getProperties().set ("reach", 0.6);
            studioKnobs[1].getProperties().set ("reachColour", (juce::int64) studio::Palette::green.getARGB());
            studioKnobs[2].getProperties().set ("arcColour", (juce::int64) studio::Palette::coral.getARGB());
            studioKnobs[2].getProperties().set ("bipolar", true);
            studioKnobs[3].getProperties().set ("arcColour", (juce::int64) studio::Palette::amber.getARGB());
            studioKnobs[3].getProperties().set ("reach", 0.2);
            studioKnobs[3].getProperties().set ("reachColour", (juce::int64) studio::Palette::amber.getARGB());
            studioKnobs[3].setColour (juce::Slider::textBoxTextColourId, studio::Palette::amber);
            studioKnobs[3].setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 18); // re-create with its colour
            studioKnobs[3].setEnabled (true);

            // Icon buttons: normal off / on, favourite filled when on, flat menu, disabled.
            const int ids[] = { lkv::IconId::undo, lkv::IconId::power, lkv::IconId::star, lkv::IconId::menu, lkv::IconId::gear };
            // Five icon buttons are laid out three to a row: column i % 3, row i / 3. Button 4,
            // for example, lands at (520, 190).
            for (int i = 0; i < 5; ++i)
            {
                auto b = std::make_unique<lkv::IconButton> ("icon", ids[i]);
                b->setBounds (480 + (i % 3) * 40, 150 + (i / 3) * 40, 32, 28);
                addAndMakeVisible (*b);
                iconButtons.push_back (std::move (b));
            }
            iconButtons[1]->setToggleState (true, juce::dontSendNotification);
            iconButtons[2]->filledWhenOn = true;
            iconButtons[2]->setToggleState (true, juce::dontSendNotification);
            iconButtons[3]->flat = true;
            iconButtons[4]->setEnabled (false);
        }

        // Clears both look-and-feel pointers before the members holding those looks are destroyed.
        // JUCE expects no component to still use a LookAndFeel when that LookAndFeel is deleted.
        ~WidgetSheet() override
        {
            studioArea.setLookAndFeel (nullptr);
            setLookAndFeel (nullptr);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (lkv::Palette::windowBackground);

            g.setColour (lkv::Palette::textDim);
            g.setFont (makeUiFont (11.0f, true, 1.4f));
            g.drawText ("BASE THEME", 20, 10, 300, 20, juce::Justification::centredLeft);

            // Menu parts of the base theme.
            {
                // The saved state restores the origin and clip after the menu parts, so the
                // drawing below uses the sheet's own coordinates again.
                juce::Graphics::ScopedSaveState saved (g);
                g.setOrigin (380, 145);
                g.reduceClipRegion (0, 0, 90, 90);
                baseLook.drawPopupMenuBackground (g, 90, 90);
                baseLook.drawPopupMenuSectionHeader (g, { 0, 0, 90, 24 }, "Presets");
            }

            // Paint helpers and product-theme painting.
            const float top = 420.0f;
            // The strip starts 10 pixels above top and is 190 tall, so it covers y 410 to 600,
            // down to the bottom of the 600-pixel sheet.
            g.setColour (studio::Palette::background);
            g.fillRect (0.0f, top - 10.0f, 720.0f, 190.0f);

            fillPanel (g, { 20.0f, top, 160.0f, 80.0f }, 8.0f, studio::Palette::well);
            drawInsetWell (g, { 20.0f, top, 160.0f, 80.0f }, 8.0f);
            fillCard (g, { 200.0f, top, 160.0f, 80.0f }, 10.0f, studio::Palette::deep);
            fillRaisedBar (g, { 380.0f, top, 160.0f, 40.0f }, studio::Palette::deep);
            fillShadowBelow (g, { 380.0f, top, 160.0f, 40.0f }, 7.0f, 0.4f);
            drawEtchedLine (g, { 560.0f, top, 1.0f, 80.0f }, studio::Palette::rule);
            drawEtchedLine (g, { 580.0f, top + 40.0f, 120.0f, 1.0f }, studio::Palette::rule);
            studio::drawSectionCaption (g, { 20, (int) top + 100, 340, 14 }, "CROSSOVERS");
            studio::fillTintedChip (g, { 380.0f, top + 96.0f, 60.0f, 20.0f }, 5.0f, studio::Palette::cyan);
            studio::fillTintedChip (g, { 450.0f, top + 96.0f, 60.0f, 20.0f }, 5.0f, studio::Palette::neutral);
            studio::fillWellPanel (g, { 520.0f, top + 96.0f, 180.0f, 40.0f }, 6.0f);
            lkv::GunmetalLookAndFeel::drawFieldBox (g, { 20.0f, top + 130.0f, 160.0f, 26.0f }, 5.0f);

            g.setColour (studio::Palette::text);
            g.setFont (studio::makeCaptionFont());
            g.drawText ("SHAPE   EQ   MOTION & STEREO   DUCKING", 200, (int) top + 130, 400, 26,
                        juce::Justification::centredLeft);

            baseLook.drawCornerResizer (g, 18, 18, false, false);
        }

        // Constructed with three colours. Used only for direct painting calls and, through
        // renderWidgetSheet, as the sheet's own look.
        lkv::GunmetalLookAndFeel baseLook { { juce::Colour (0xff4cc3f0u), juce::Colour (0xff7f9cf5u), juce::Colour (0xffef3b36u) } };
        studio::LookAndFeel studioLook;

        juce::TextButton buttonOff, buttonOn, buttonDisabled, buttonTall;
        juce::ComboBox combo;
        juce::Slider bar, barBipolar, barAlt;
        std::array<juce::Slider, 4> baseKnobs;
        juce::Component studioArea;
        std::array<juce::Slider, 4> studioKnobs;
        std::vector<std::unique_ptr<lkv::IconButton>> iconButtons;
    };

    // Draws every icon id in its own 36-pixel column. Three rows show the stroked outline at 16,
    // 24 and 32 pixels, and a fourth row shows the path filled at 24 pixels.
    class IconSheet : public juce::Component
    {
    public:
        // The width fits 17 columns of 36 pixels plus 8 pixels of margin on each side. The height
        // fits four rows: 4 * 36 + 16 = 160.
        IconSheet() { setSize (17 * 36 + 16, 4 * 36 + 16); }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (lkv::Palette::header);

            const float sizes[] = { 16.0f, 24.0f, 32.0f };

            for (int id = 0; id < lkv::IconId::count; ++id)
            {
                const float x = 8.0f + (float) id * 36.0f;

                for (int row = 0; row < 3; ++row)
                {
                    const float s = sizes[row];
                    // Each icon is centred in a 32-pixel cell. A 16-pixel icon, for example, is
                    // offset by (32 - 16) / 2 = 8 on both axes.
                    const auto area = juce::Rectangle<float> (x + (32.0f - s) * 0.5f, 8.0f + (float) row * 36.0f + (32.0f - s) * 0.5f, s, s);
                    g.setColour (lkv::Palette::text);
                    // The stroke width grows with the icon: 1.5 pixels at 16, 2.25 at 24 and 3 at
                    // 32.
                    g.strokePath (drawIcon (id, area),
                                  juce::PathStrokeType (s / 16.0f * 1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                }

                const auto filledArea = juce::Rectangle<float> (x + 4.0f, 8.0f + 3.0f * 36.0f + 4.0f, 24.0f, 24.0f);
                g.setColour (studio::Palette::cyan);
                g.fillPath (drawIcon (id, filledArea));
            }
        }
    };
}

namespace
{
    /** An editor of the window kit that hosts header bars for the sheet. */
    class HeaderHost : public lkv::ScalableEditor
    {
    public:
        explicit HeaderHost (QuarnaAudioProcessor& p) : lkv::ScalableEditor (p, p.getLiveState()) {}
        // Detaches OpenGL in this subclass's destructor, before the ScalableEditor base destructor
        // runs.
        ~HeaderHost() override { detachOpenGL(); }
    };

    class HeaderSheet : public juce::Component
    {
    public:
        static constexpr int rowHeight = 60;

        // Builds six header bars, each with its own processor. Every row turns on one more option
        // than the row before: compact style from row 1, maker mark from row 2, raised background
        // and menu button from row 3.
        HeaderSheet()
        {
            setLookAndFeel (&look);
            host.setSize (720, 530);

            for (int i = 0; i < 6; ++i)
            {
                auto& p = *processors.emplace_back (std::make_unique<QuarnaAudioProcessor>());

                // Only row 4 has its bypass parameter switched on, so the sheet shows the bypassed
                // look beside an otherwise identical row 3.
                if (i == 4)
                    p.bypassFader.bypassParameter->setValueNotifyingHost (1.0f);

                auto& h = *headers.emplace_back (std::make_unique<lkv::HeaderBar> ("QUARNA", "REVERB", p.presetManager,
                                                                                   p.undoSupport, p.bypassFader, &host));
                if (i >= 1)
                    h.useCompactStyle();
                if (i >= 2)
                    h.showMakerMark();
                if (i >= 3)
                {
                    h.useRaisedBackground();
                    h.useMenuButton();
                }

                // Rows are 60 pixels apart, starting 6 pixels down, and each is 48 tall. The last
                // row is narrowed to 540 pixels to show the bar at a smaller width.
                h.setBounds (0, 6 + i * rowHeight, i == 5 ? 540 : 720, 48);
                addAndMakeVisible (h);
                h.refresh();
            }

            setSize (720, 6 * rowHeight);
        }

        // Deletes the headers before dropping the look-and-feel. The headers refer to the
        // processors' managers and to host, so they are removed while those still exist.
        ~HeaderSheet() override
        {
            headers.clear();
            setLookAndFeel (nullptr);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (studio::Palette::background);
        }

        studio::LookAndFeel look;
        std::vector<std::unique_ptr<QuarnaAudioProcessor>> processors;
        // Declared before host, because host is constructed from it and members are initialised in
        // declaration order.
        QuarnaAudioProcessor hostProcessor;
        HeaderHost host { hostProcessor };
        std::vector<std::unique_ptr<lkv::HeaderBar>> headers;
    };

}

// Holds the shared font instance for the whole render, so the sheet's fonts stay available until
// the image is made.
juce::Image renderHeaderSheet (float scale)
{
    auto fonts = studio::Fonts::Shared::getInstance();
    HeaderSheet sheet;
    return renderComponent (sheet, scale);
}

juce::Image renderBrandMarkSheet (float scale)
{
    struct Sheet : public juce::Component
    {
        Sheet() { setSize (420, 230); }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (lkv::Palette::header);
            // Some marks are drawn with the pixel snap and some with nullptr, so the same sizes
            // can be compared with and without snapping.
            const auto snap = getPixelSnap (*this, g);

            drawBrandMark (g, { 10.0f, 10.0f, brandMark::widthForHeight (200.0f), 200.0f }, lkv::Palette::textDim, nullptr);
            drawBrandMark (g, { 230.0f, 10.0f, brandMark::widthForHeight (26.0f), 26.0f }, lkv::Palette::textDim, &snap);
            drawBrandMark (g, { 270.0f, 10.0f, brandMark::widthForHeight (18.0f), 18.0f }, lkv::Palette::textDim, &snap);
            // Same size as the first 26-pixel mark but at a fractional y of 10.3 and without
            // snapping.
            drawBrandMark (g, { 300.0f, 10.3f, brandMark::widthForHeight (26.0f), 26.0f }, lkv::Palette::textDim, nullptr);
            drawBrandMark (g, { 230.0f, 60.0f, 150.0f, 60.0f }, studio::Palette::cyan, &snap); // another aspect: centred
            g.setColour (lkv::Palette::outline);
            // Outlines the box given to the wider mark, so its placement inside a box of another
            // aspect ratio is visible.
            g.drawRect (juce::Rectangle<float> (230.0f, 60.0f, 150.0f, 60.0f));
        }
    };

    Sheet sheet;
    return renderComponent (sheet, scale);
}

// Uses the scene's integer value as an index into names, so the array order must follow the
// enumerators' values. For example, at scale 1.25 the size menu becomes "size_menu_100.png".
juce::String sceneFileName (EditorScene scene, float scale)
{
    const char* names[] = { "menu", "size_menu", "settings", "about", "menu_screen_edge" };
    return juce::String (names[(int) scene]) + "_" + sizeSuffix (scale) + ".png";
}

// Opens the scene's menu or modal on an existing editor, renders it, closes it, drains messages,
// and restores the editor's screen-area function. The window view sets the editor to the scale and
// paints the whole editor at 1. The other view leaves the editor at 1 and paints only the opened
// panel at the scale.
juce::Image renderEditorScene (QuarnaAudioProcessorEditor& editor, EditorScene scene, float scale, SceneView view)
{
    editor.setScale (view == SceneView::window ? scale : 1.0f);
    // The screen-area function is swapped for a fixed 1920 x 1040 area, so menu placement does not
    // depend on the machine's display. It is restored just before returning.
    const auto keepScreen = editor.screenUserArea;
    editor.screenUserArea = [] { return juce::Rectangle<int> (0, 0, 1920, 1040); };

    juce::Image image;

    // The whole window, or only the panel or menu (at the scale), without what lies under it.
    auto render = [&] (juce::Component* panel)
    {
        if (view == SceneView::window)
            return renderComponent (editor, 1.0f);

        // When the scene opened nothing, the panel view returns an invalid image rather than an
        // image of the editor.
        return panel != nullptr ? renderComponent (*panel, scale) : juce::Image();
    };

    switch (scene)
    {
        case EditorScene::menu:
        {
            editor.header.showMenu();
            image = render (editor.header.openMenuWindow.getComponent());
            editor.header.dismissMenu();
            break;
        }

        case EditorScene::sizeMenu:
        {
            // The main menu with its "UI size" submenu beside the row, as hovering opens it.
            editor.header.showMenu();
            auto* mainWindow = editor.header.openMenuWindow.getComponent();
            juce::PopupMenu sizes;
            int sizeRowIndex = 0;
            auto menu = editor.header.buildMenu();

            // Counts menu items up to the first one with a submenu and copies that submenu. If no
            // item has one, sizes stays empty and the index ends at the item count.
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++sizeRowIndex)
            {
                if (it.getItem().subMenu != nullptr)
                {
                    sizes = *it.getItem().subMenu;
                    break;
                }
            }

            // The menu window's children are its rows, in order.
            auto* sizeRow = mainWindow != nullptr ? mainWindow->getChildComponent (sizeRowIndex) : nullptr;

            sizes.setLookAndFeel (editor.header.menuLook.get());
            // The submenu is parented to the editor's content component, so it lands among the
            // editor's children, where it is removed from again below.
            auto options = juce::PopupMenu::Options().withParentComponent (&editor.content);

            if (sizeRow != nullptr)
                options = options.withTargetScreenArea (sizeRow->getScreenBounds());

            sizes.showMenuAsync (options);
            // Takes the most recent modal component, which is the submenu window just shown when
            // it opened.
            auto* subWindow = juce::Component::getCurrentlyModalComponent (0);

            // Where a submenu opens when there is no room to the right: left of the menu,
            // level with its row.
            if (subWindow != nullptr && mainWindow != nullptr && sizeRow != nullptr)
                subWindow->setTopLeftPosition (mainWindow->getX() - subWindow->getWidth(),
                                               mainWindow->getY() + sizeRow->getY() - 5);

            image = render (subWindow);

            // If no separate submenu opened, the modal found is the main menu itself. Leaving it
            // alone lets dismissMenu close it as usual.
            if (subWindow != nullptr && subWindow != mainWindow)
            {
                subWindow->exitModalState (0);
                subWindow->setVisible (false);
                editor.content.removeChildComponent (subWindow);
            }

            editor.header.dismissMenu();
            break;
        }

        case EditorScene::menuAtScreenEdge:
        {
            // A 1280 x 1024 screen that starts 100 pixels left of the window: at 160 % the
            // window reaches 160 pixels past its right edge, its menu button with it. The
            // submenu opens from the keyboard, as JUCE places it.
            const auto window = editor.getScreenBounds();
            // The screen area starts 100 pixels left of the window and is 1280 x 1024, so the
            // window's right part lies off screen.
            editor.screenUserArea = [window] { return juce::Rectangle<int> (window.getX() - 100, window.getY(), 1280, 1024); };
            editor.header.showMenu();
            auto* mainWindow = editor.header.openMenuWindow.getComponent();

            if (mainWindow != nullptr)
            {
                // Key presses walk the highlight down to the size row and open its submenu with
                // the right arrow, the same way a user would from the keyboard.
                for (int row = 0; row < 4; ++row) // save, guide, settings, "UI size"
                    mainWindow->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

                mainWindow->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
            }

            // Only the main menu is passed for the panel view; the window view shows the whole
            // editor.
            image = render (mainWindow);

            // Closes the submenu only when it is a separate window, leaving the main menu for
            // dismissMenu.
            if (auto* subWindow = juce::Component::getCurrentlyModalComponent (0); subWindow != mainWindow && subWindow != nullptr)
                subWindow->exitModalState (0);

            editor.header.dismissMenu();
            break;
        }

        case EditorScene::settings:
            editor.header.openSettings();
            // The settings panel is whatever openSettings placed in editor.modal. If that is
            // empty, the panel view gets an invalid image.
            image = render (editor.modal.get());
            editor.closeModal();
            break;

        case EditorScene::about:
        {
            VersionInfo info { "QUARNA", "REVERB", "1.0.3", "VST3" + versionSeparator + "64-bit", "1a2b3c4",
                               juce::String (juce::CharPointer_UTF8 ("\xc2\xa9")) + "2026 Brisval" };
            auto panel = std::make_unique<lkv::VersionModal> (std::move (info));
            panel->setSettingsText ([] { return juce::String ("Preset: Init"); });
            editor.showModal (std::move (panel));
            image = render (editor.modal.get());
            editor.closeModal();
            break;
        }
    }

    quarna::test::drainMessages(); // the closed panel's deletion and the menus' callbacks
    editor.screenUserArea = keepScreen;
    return image;
}

namespace
{
    // Creates the parent folder first, so files in subfolders can be written. The file holds a
    // small JSON preset with the given decay value.
    void writePresetFile (const juce::File& file, float decay)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("{\"plugin\": \"Quarna\", \"version\": 2, \"parameters\": {\"decay\": "
                              + juce::String (decay) + "}}");
    }
}

void tolerateXErrors()
{
    quarna::test::tolerateXErrors();
}

// Expresses the scale relative to 1.25 as a percentage padded to three digits. So 1.25 gives
// "100", 1.0 gives "080" and 2.0 gives "160".
juce::String sizeSuffix (float scale)
{
    return juce::String (juce::roundToInt (scale / 1.25f * 100.0f)).paddedLeft ('0', 3);
}

juce::String editorFileName (float scale)
{
    return "editor_" + sizeSuffix (scale) + ".png";
}

// The editor resizes itself for the scale, so it is painted at factor 1 to avoid scaling twice.
juce::Image renderEditor (lkv::ScalableEditor& editor, float scale)
{
    editor.setScale (scale);
    return renderComponent (editor, 1.0f);
}

// The scenes are built once, on the first call, and kept in a static vector. Each one pairs a name
// with a set-up function that runs on a fresh processor and editor before rendering.
const std::vector<TabScene>& tabScenes()
{
    // Returns a set-up function that only selects tab index tab.
    auto showTab = [] (int tab)
    {
        return [tab] (QuarnaAudioProcessor&, QuarnaAudioProcessorEditor& editor) { editor.tabBar.setCurrentTab (tab, true); };
    };

    // The DUCKING tab with ducking on and the settings made, in their order.
    auto showDucking = [] (std::vector<std::pair<const char*, float>> settings)
    {
        // Always selects tab 3, turns ducking on, then applies the settings in the order given. A
        // later setting can therefore rely on an earlier one having been applied.
        return [settings] (QuarnaAudioProcessor&, QuarnaAudioProcessorEditor& editor)
        {
            editor.tabBar.setCurrentTab (3, true);
            editor.setParameterValue ("duckon", 1.0f);

            for (const auto& [id, value] : settings)
                editor.setParameterValue (id, value);

            // Runs the editor's timer tick once by hand, so values it refreshes periodically are
            // up to date in the picture without waiting for a real timer.
            editor.timerCallback();
        };
    };

    static const std::vector<TabScene> scenes {
        { "shape", showTab (0) },
        { "eq", showTab (1) },
        { "motion", showTab (2) },
        { "ducking", showTab (3) },

        // EQ with the low cut and the mid band off, steeper slopes and boosted bands.
        { "eq_bands", [] (QuarnaAudioProcessor&, QuarnaAudioProcessorEditor& editor)
          {
              // Tab 1 is the EQ tab, the same index that the "eq" scene uses.
              editor.tabBar.setCurrentTab (1, true);
              editor.setParameterValue ("lowcuton", 0.0f);
              editor.setParameterValue ("eqmidon", 0.0f);
              editor.setParameterValue ("lowcutslope", 1.0f);
              editor.setParameterValue ("highcutslope", 2.0f);
              editor.setParameterValue ("eqlowgain", 4.5f);
              editor.setParameterValue ("eqhighgain", -6.0f);
              editor.setParameterValue ("eqtilt", 2.0f);
              editor.timerCallback();
          } },

        // EQ with the three gain bands at +12 dB under the texts over the curve: the low shelf
        // under the DE-ESS value, the mid band under the DE-ESS caption, the high shelf under the
        // TILT caption.
        { "eq_captions", [] (QuarnaAudioProcessor&, QuarnaAudioProcessorEditor& editor)
          {
              editor.tabBar.setCurrentTab (1, true);
              editor.setParameterValue ("eqlowfreq", 2100.0f);
              editor.setParameterValue ("eqlowgain", 12.0f);
              editor.setParameterValue ("eqmidfreq", 1000.0f);
              editor.setParameterValue ("eqmidgain", 12.0f);
              editor.setParameterValue ("eqhighfreq", 6600.0f);
              editor.setParameterValue ("eqhighgain", 12.0f);
              editor.timerCallback();
          } },

        // Ducking on, duck by LEVEL: the five compressor knobs.
        { "ducking_level", showDucking ({ { "duckfrom", 2.0f } }) },

        // Ducking on, triggered by the tempo, hold in note values.
        { "ducking_tempo", showDucking ({ { "duckkey", 2.0f }, { "duckholdsync", 1.0f } }) },

        // Ducking on the tempo in eighths: the swell outlasts the beat, and the summary under
        // the compact graph takes its row.
        { "ducking_tempo_eighths", showDucking ({ { "duckkey", 2.0f }, { "duckevery", 2.0f }, { "duckhold", 100.0f },
                                                  { "duckswell", 800.0f } }) },

        // Ducking on with the note start: START selected beside HOLD.
        { "ducking_notes", showDucking ({ { "duckfrom", 1.0f }, { "duckswellsync", 1.0f } }) },

        // The main row with its reach marks and the distance panel open with its own, as the
        // tick computes them: the reverb alone (MIX reach at full scale), DECAY outlasted by
        // its lows, and the distance moving the ATTACK, EARLY and SOFT START values.
        { "reach", [] (QuarnaAudioProcessor& processor, QuarnaAudioProcessorEditor& editor)
          {
              // The tab selection, parameter changes and solo flag all come before the timer tick,
              // because the tick is what computes the reach marks drawn.
              editor.tabBar.setCurrentTab (0, true);
              editor.setParameterValue ("predelaysync", 1.0f);
              editor.setParameterValue ("lows", 1.6f);
              editor.setParameterValue ("distance", 0.85f);
              editor.setParameterValue ("cattack", 120.0f);
              editor.setParameterValue ("softstart", 0.2f);
              processor.wetSolo.store (true);
              // Calls the button's click handler directly, as a real click would, to open the
              // distance panel before rendering.
              editor.distanceButton.onClick();
              editor.timerCallback();
          } },

        // The guide over the editor: at its top, half way down and at its bottom.
        { "guide_top", [] (QuarnaAudioProcessor&, QuarnaAudioProcessorEditor& editor)
          {
              editor.showHelpOverlay (true);
          } },
        { "guide_middle", [] (QuarnaAudioProcessor&, QuarnaAudioProcessorEditor& editor)
          {
              editor.showHelpOverlay (true);
              // Half the maximum scroll is rounded, so the guide stops on a whole pixel.
              editor.helpOverlay.scrollBy (std::round (editor.helpOverlay.getMaxScroll() / 2.0f));
          } },
        { "guide_bottom", [] (QuarnaAudioProcessor&, QuarnaAudioProcessorEditor& editor)
          {
              editor.showHelpOverlay (true);
              editor.helpOverlay.scrollBy (editor.helpOverlay.getMaxScroll());
          } },
    };

    return scenes;
}

// Returns the first scene, "shape", when no name matches. An unknown name therefore renders the
// shape tab instead of failing.
const TabScene& findTabScene (const juce::String& name)
{
    for (auto& scene : tabScenes())
        if (scene.name == name)
            return scene;

    return tabScenes().front();
}

juce::String tabSceneFileName (const TabScene& scene, float scale)
{
    return "editor_" + scene.name + "_" + sizeSuffix (scale) + ".png";
}

// Each scene gets its own processor and editor, so settings from one scene never carry into
// another. The editor is declared after the processor, so it is destroyed first.
juce::Image renderTabScene (const TabScene& scene, float scale)
{
    QuarnaAudioProcessor processor;
    QuarnaAudioProcessorEditor editor (processor);
    scene.setUp (processor, editor);
    return renderEditor (editor, scale);
}

juce::Image renderWidgetSheet (float scale)
{
    auto fonts = studio::Fonts::Shared::getInstance();
    WidgetSheet sheet;
    // Set after construction. Children without their own look, meaning everything except
    // studioArea's knobs, take the base theme from the sheet.
    sheet.setLookAndFeel (&sheet.baseLook);
    return renderComponent (sheet, scale);
}

juce::Image renderIconSheet (float scale)
{
    IconSheet sheet;
    return renderComponent (sheet, scale);
}

// Each scene lists parameter ids with values in the parameters' own ranges. "default" lists none,
// so it keeps the processor's defaults.
const std::vector<ShapeScene>& shapeScenes()
{
    static const std::vector<ShapeScene> scenes {
        { "default", {} },
        { "room", { { "decay", 0.7f }, { "size", 0.2f }, { "density", 0.35f }, { "predelay", 4.0f },
                    { "highs", 1.3f }, { "lows", 0.6f }, { "highxover", 5000.0f }, { "cearlydb", 4.0f } } },
        { "hall", { { "decay", 14.0f }, { "size", 0.95f }, { "density", 1.0f }, { "predelay", 45.0f },
                    { "highs", 0.06f }, { "lows", 1.8f }, { "highxover", 1800.0f }, { "lowxover", 320.0f },
                    { "cattack", 400.0f } } },
        { "frozen", { { "freeze", 1.0f }, { "predelay", 80.0f } } },
    };

    return scenes;
}

TailShape makeSceneShape (const ShapeScene& scene)
{
    QuarnaAudioProcessor processor;

    // Ids that the processor does not know are skipped silently. Values are converted to the 0 to
    // 1 range before being set.
    for (const auto& [id, value] : scene.parameters)
        if (auto* parameter = processor.valueTreeState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    EarlyEnvelopeCache early;
    // A fresh envelope cache is used for each call, so no result from an earlier shape is reused.
    return makeTailShape (prepareSettingsBlock (processor.makeReverbSettings()), early);
}

juce::Image renderShapeGraph (const TailShape& shape, ShapeGraph::View view, float scale)
{
    auto fonts = studio::Fonts::Shared::getInstance();

    struct Holder : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (studio::Palette::background); }
    };

    Holder holder;
    // The graph is inset 12 pixels at the sides and 8 at the top and bottom: 700 - 24 = 676 and
    // 180 - 16 = 164.
    holder.setSize (700, 180);

    ShapeGraph graph;
    holder.addAndMakeVisible (graph);
    graph.setBounds (12, 8, 676, 164);
    graph.setShape (shape);
    graph.setView (view);

    return renderComponent (holder, scale);
}

juce::Image renderShapeGraphLive (const TailShape& shape, ShapeGraph::View view, float scale)
{
    auto fonts = studio::Fonts::Shared::getInstance();

    struct Holder : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (studio::Palette::background); }
    };

    Holder holder;
    holder.setSize (700, 180);

    ShapeGraph graph;
    holder.addAndMakeVisible (graph);
    graph.setBounds (12, 8, 676, 164);
    graph.setShape (shape);
    graph.setView (view);
    renderComponent (holder, scale); // the first paint places the plot

    // Each of the 100 ticks processes 3 blocks of 512 samples at 48 kHz, which is 32 ms per tick
    // and 3.2 s in all. After each tick the analyser and the graph are updated.
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto processor = std::make_unique<QuarnaAudioProcessor>();
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    ScopeAnalyser analyser (*processor);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::int64_t position = 0;
    // The clock advances by the same 32 ms each tick. The values passed to the analyser and graph
    // therefore depend only on the tick count, not on real time.
    double clock = 1000.0;

    // Drums every 0.45 s with a held chord under them, for 3.2 s.
    auto signal = [] (std::int64_t n)
    {
        const double t = (double) n / rate;
        const double chord = std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t) + std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t)
                           + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1760.0 * t);
        return quarna::test::drumLoop (n, rate, 0.45, 0.6f) + 0.03f * (float) chord;
    };

    for (int tick = 0; tick < 100; ++tick)
    {
        for (int b = 0; b < 3; ++b)
        {
            for (int i = 0; i < block; ++i)
                buffer.setSample (0, i, signal (position + i));

            // The mono test signal is copied into the right channel, so both inputs are the same.
            buffer.copyFrom (1, 0, buffer, 0, 0, block);
            processor->processBlock (buffer, midi);
            position += block;
        }

        clock += 3.0 * block / rate;
        analyser.update (clock);
        graph.update (clock, analyser);
    }

    return renderComponent (holder, scale);
}

juce::String shapeFileName (const ShapeScene& scene, ShapeGraph::View view, float scale)
{
    // A view other than map is named "lines". For example, "hall" in map view at 1.25 gives
    // "shape_hall_map_100.png".
    return juce::String ("shape_") + scene.name + (view == ShapeGraph::map ? "_map_" : "_lines_")
         + sizeSuffix (scale) + ".png";
}

juce::String browserFileName (BrowserScene scene, float scale)
{
    // Any scene other than folder is named as the search scene.
    return juce::String ("browser_") + (scene == BrowserScene::folder ? "folder_" : "search_")
           + sizeSuffix (scale) + ".png";
}

namespace
{
    /** The user presets of the browser pictures: some in the presets folder, a folder of
        drum rooms and a folder made from Ana's pack, with three favourites. */
    void writeBrowserPresets (lkv::PresetManager& manager)
    {
        // Presets go into the manager's presets folder. Loose files sit at its top level, a drum
        // folder and a pack folder sit below it, and the pack folder holds a pack.json with its
        // metadata.
        const auto presets = manager.getPresetsFolder();

        writePresetFile (presets.getChildFile ("Bright Plate.quarna"), 2.5f);
        writePresetFile (presets.getChildFile ("Pad 2.quarna"), 8.0f);
        writePresetFile (presets.getChildFile ("Pad 10.quarna"), 9.0f);
        writePresetFile (presets.getChildFile ("Vocal Air.quarna"), 1.6f);
        writePresetFile (presets.getChildFile ("Drum Rooms/Kit Chamber.quarna"), 0.8f);
        writePresetFile (presets.getChildFile ("Drum Rooms/Snare Hut.quarna"), 1.1f);

        const auto pack = presets.getChildFile ("Ana's Rooms");
        writePresetFile (pack.getChildFile ("Stone Vault.quarna"), 1.4f);
        writePresetFile (pack.getChildFile ("Glass Atrium.quarna"), 1.9f);
        writePresetFile (pack.getChildFile ("Cedar Loft.quarna"), 1.2f);
        pack.getChildFile ("pack.json").replaceWithText ("{\"name\": \"Ana's Rooms\", \"author\": \"Ana\", \"version\": \"1.2\", "
                                                         "\"imported\": \"2026-01-15\"}");

        auto settings = lkv::PresetManager::getSharedSettings ("Quarna");
        // Favourites are stored in the shared settings as one string of names separated by
        // newlines. Some of the names have no file written here.
        settings->setValue ("favourites", "Cathedral\nGlass Atrium\nSmall Room");
        // Loading one pack preset makes it the current preset shown by the browser.
        manager.loadPresetFile (pack.getChildFile ("Glass Atrium.quarna"));
    }
}

juce::Image renderPresetBrowser (BrowserScene scene, float scale)
{
    // Deletes the product folder before writing, so presets from an earlier run cannot appear in
    // the picture.
    lkv::getProductFolder ("Quarna").deleteRecursively();

    QuarnaAudioProcessor processor;
    auto& manager = processor.presetManager;
    writeBrowserPresets (manager);
    auto* decay = processor.valueTreeState.getParameter ("decay");
    // Set after the presets are written, so the live decay of 2.4 differs from every preset file
    // written here.
    decay->setValueNotifyingHost (decay->convertTo0to1 (2.4f));

    juce::Image image;
    {
        // The editor lives in its own scope, so it is destroyed and its messages drained before
        // the settings and folder are cleaned up.
        QuarnaAudioProcessorEditor editor (processor);

        // What a click on the header's preset box does.
        editor.header.openPresetBrowser (false);
        // Returns an invalid image if the modal that opened is not a preset browser.
        auto* browser = dynamic_cast<lkv::PresetBrowser*> (editor.modal.get());

        if (browser != nullptr)
        {
            // The browser's copyText hook is replaced with one that discards its text, before
            // copyToClipboard is called below.
            browser->copyText = [] (const juce::String&) {};

            if (scene == BrowserScene::folder)
            {
                lkv::PresetManager::ImportResult imported;
                imported.folder = "Ana's Rooms";
                // Describes an import of three presets from one pack into the pack folder, as the
                // browser's result view shows after importing.
                imported.importedNames = { "Cedar Loft", "Glass Atrium", "Stone Vault" };
                imported.packCount = 1;
                browser->showImportResult (imported);
            }
            else
            {
                browser->selectFolder ("All");
                browser->copyToClipboard();
                browser->searchBox.setText ("room", false);
                // The search text is set without a notification, so the list is rebuilt explicitly
                // to apply the filter.
                browser->rebuildList ({}, 0);
            }

            image = renderEditor (editor, scale);
            editor.closeModal();
        }

        quarna::test::drainMessages(); // the closed browser's deletion and its retired rows
    }

    // Removes the favourites and the folder, so later tests and runs start from empty settings and
    // files.
    lkv::PresetManager::getSharedSettings ("Quarna")->removeValue ("favourites");
    lkv::getProductFolder ("Quarna").deleteRecursively();
    return image;
}

juce::String browserPartsFileName (float scale)
{
    return "browser_parts_" + sizeSuffix (scale) + ".png";
}

namespace
{
    /** Rows and folder bars of one browser, stacked as the list and its header show them. */
    class BrowserPartsSheet : public juce::Component
    {
    public:
        // The sheet is 527 + 2 * 16 = 559 pixels wide. Rows are separated by 6 pixels and folder
        // bars by 10.
        static constexpr int margin = 16, width = 527, rowGap = 6, barGap = 10;

        explicit BrowserPartsSheet (lkv::PresetBrowser& b) : browser (b)
        {
            setLookAndFeel (&look);
            browser.selectFolder ("All");

            // Returns an empty entry when no preset of that name is in the "All" folder.
            const auto entryOf = [this] (const juce::String& name)
            {
                for (const auto& e : browser.entries)
                    if (e.name == name)
                        return e;

                return lkv::PresetBrowser::Entry {};
            };

            addRow (entryOf ("Cathedral"), 0, {});
            addRow (entryOf ("Glass Atrium"), 0, {});
            addRow (entryOf ("Stone Vault"), 1, {});
            // The same preset appears in several rows in mode 1, once with no error and once with
            // each error text, so every error layout can be compared.
            addRow (entryOf ("Stone Vault"), 1, "Names can't use \\ / : * ? \" < > | or control characters");
            addRow (entryOf ("Stone Vault"), 1, "That name is too long",
                    juce::String::repeatedString (juce::String::fromUTF8 ("Cath\xc3\xa9\x64rale de pierre, "), 10) + "et encore");
            // This row is built from a hand-made entry naming the pack folder rather than a preset
            // file.
            addRow ({ {}, "Ana's Rooms", -1, {} }, 2, {});
            addRow (entryOf ("Cedar Loft"), 3, {});
            addRow (entryOf ("Cedar Loft"), 3, "Couldn't delete the file");

            addBar ("Ana's Rooms", 0, {});
            addBar ("User", 0, {});
            addBar ("Ana's Rooms", 1, "That name is taken");
            addBar ("Ana's Rooms", 2, {});

            // The last bar leaves y one barGap past its bottom. Subtracting that gap and adding
            // margin gives the sheet a bottom margin equal to its top one.
            setSize (width + 2 * margin, y + margin - barGap);
        }

        // Deletes the rows and bars before clearing the look-and-feel, so no child still uses the
        // look when it goes.
        ~BrowserPartsSheet() override
        {
            rows.clear();
            bars.clear();
            setLookAndFeel (nullptr);
        }

        void paint (juce::Graphics& g) override { g.fillAll (lkv::Palette::windowBackground); }

    private:
        // Rows are stacked from y downwards. Typed text is put into the name editor only when it
        // is given, and the error text is stored on the row.
        void addRow (lkv::PresetBrowser::Entry entry, int mode, const juce::String& error, const juce::String& typed = {})
        {
            auto* row = rows.add (new lkv::PresetBrowser::Row (&browser, std::move (entry), mode));

            if (typed.isNotEmpty())
                row->nameEditor.setText (typed, false);

            row->error = error;
            row->setBounds (margin, y, width, lkv::PresetBrowser::rowHeight);
            addAndMakeVisible (row);
            y += lkv::PresetBrowser::rowHeight + rowGap;
        }

        void addBar (const juce::String& folder, int mode, const juce::String& error)
        {
            // Only the first bar adds the extra gap, which separates the bars from the rows above.
            if (bars.isEmpty())
                y += barGap;

            auto* bar = bars.add (new lkv::PresetBrowser::FolderBar (&browser));
            bar->setBounds (margin, y, width, 44);
            bar->setFolder (folder);
            bar->setMode (mode);
            bar->error = error;
            addAndMakeVisible (bar);
            y += 44 + barGap;
        }

        // Held by reference, so the browser must outlive the sheet. In renderBrowserParts it is
        // declared before the sheet for this reason.
        lkv::PresetBrowser& browser;
        studio::LookAndFeel look;
        juce::OwnedArray<lkv::PresetBrowser::Row> rows;
        juce::OwnedArray<lkv::PresetBrowser::FolderBar> bars;
        int y = margin;
    };
}

juce::Image renderBrowserParts (float scale)
{
    lkv::getProductFolder ("Quarna").deleteRecursively();

    {
        auto fonts = studio::Fonts::Shared::getInstance();
        QuarnaAudioProcessor processor;
        auto& manager = processor.presetManager;
        writeBrowserPresets (manager);

        // The browser is built on its own, without an editor, and only lends its rows, bars and
        // entries to the sheet.
        lkv::PresetBrowser browser (manager, lkv::ScalableEditor::headerHeight);
        BrowserPartsSheet sheet (browser);
        auto image = renderComponent (sheet, scale);

        lkv::PresetManager::getSharedSettings ("Quarna")->removeValue ("favourites");
        lkv::getProductFolder ("Quarna").deleteRecursively();
        return image;
    }
}

// Measures how far two images differ. meanChannelDifference is the average absolute difference
// over all four channels of all pixels. fractionOfPixelsOff is the share of pixels whose largest
// channel difference exceeds threshold. For example, in 100 pixels, one pixel differing by (10, 0,
// 0, 2) with threshold 8 gives a mean of 12 / 400 = 0.03 and a fraction of 0.01.
Difference compareImages (const juce::Image& a, const juce::Image& b, int threshold)
{
    Difference d;

    // When either image is invalid or their sizes differ, d is returned with sameSize left at its
    // default. Returning here also means the divisions below never see zero pixels.
    if (! a.isValid() || ! b.isValid() || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return d;

    d.sameSize = true;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    double total = 0.0;
    juce::int64 off = 0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto ca = da.getPixelColour (x, y), cb = db.getPixelColour (x, y);
            const int diffs[] = { std::abs ((int) ca.getRed() - (int) cb.getRed()),
                                  std::abs ((int) ca.getGreen() - (int) cb.getGreen()),
                                  std::abs ((int) ca.getBlue() - (int) cb.getBlue()),
                                  std::abs ((int) ca.getAlpha() - (int) cb.getAlpha()) };
            int worst = 0;

            for (const int v : diffs)
            {
                total += v;
                worst = juce::jmax (worst, v);
            }

            // A pixel counts as off only when its single worst channel is past the threshold, so
            // many small differences in one pixel do not mark it.
            if (worst > threshold)
                ++off;
        }
    }

    const double pixels = (double) a.getWidth() * (double) a.getHeight();
    d.meanChannelDifference = total / (pixels * 4.0);
    d.fractionOfPixelsOff = (double) off / pixels;
    return d;
}

bool withinTolerance (const Difference& d)
{
    // Both limits are strict. The example of one pixel off in 100 gives exactly 0.01 and fails.
    return d.sameSize && d.meanChannelDifference < 1.5 && d.fractionOfPixelsOff < 0.01;
}

juce::Image loadPng (const juce::File& file)
{
    juce::FileInputStream in (file);
    // Returns an invalid image when the file cannot be opened, and otherwise whatever the PNG
    // decoder produces.
    return in.openedOk() ? juce::PNGImageFormat().decodeImage (in) : juce::Image();
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream png;

    // The image is encoded into memory first, so a failed encode leaves no file or folder behind.
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return false;

    file.getParentDirectory().createDirectory();
    // Creates the folder before writing, and returns whether the write succeeded.
    return platform::writeOutputFile (file, png.getData(), png.getDataSize());
}

} // namespace snapshots
