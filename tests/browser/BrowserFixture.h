#pragma once

// The preset browser shown as the modal of a scalable editor on a real Quarna processor and its
// preset manager, over an empty product folder in the private test HOME, with the desktop
// services replaced (clipboard, choosers, file manager, clock).

#include "framework/browser/PresetBrowser.h"
#include "framework/presets/PresetStorage.h"
#include "framework/presets/ProductFolder.h"
#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/ScalableEditor.h"
#include "platform/Trash.h"
#include "presets/PresetTestProcessor.h"
#include "processor/PluginProcessor.h"
#include "support/FakeSystem.h"
#include "support/TestHome.h"
#include "support/XErrors.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>

namespace juce
{
// Readable failure messages for the values the browser tests compare.
inline void PrintTo (const String& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo (const StringArray& a, std::ostream* os) { *os << "{ \"" << a.joinIntoString ("\", \"").toStdString() << "\" }"; }
} // namespace juce

namespace quarna::test
{
struct XErrorEnvironment : public ::testing::Environment
{
    void SetUp() override { tolerateXErrors(); }
};

inline const auto* const xErrorEnvironment = ::testing::AddGlobalTestEnvironment (new XErrorEnvironment());

/** Empties the product folder, the trash and the shared settings the browser reads, before
    anything of the test is built. */
struct CleanPresetState
{
    CleanPresetState()
    {
        lkv::getProductFolder ("Quarna").deleteRecursively();
        platform::trashFolder().deleteRecursively();
        auto settings = lkv::PresetManager::getSharedSettings ("Quarna");
        settings->removeValue ("favourites");
        settings->removeValue ("shareFolder");
    }
};

/** The product's window kit without the product's controls: the theme, the 720 x 530 content
    and the modal slot, at a chosen scale, without OpenGL. */
class HostEditor : public lkv::ScalableEditor
{
public:
    explicit HostEditor (QuarnaAudioProcessor& p) : lkv::ScalableEditor (p, p.getLiveState())
    {
        setLookAndFeel (&look);
        setSize (baseWidth, baseHeight);
    }

    ~HostEditor() override
    {
        if (isOnDesktop())
            removeFromDesktop();

        modal.reset();
        setLookAndFeel (nullptr);
    }

    void paintContent (juce::Graphics& g) override { g.fillAll (studio::Palette::background); }

    std::shared_ptr<studio::Fonts::Shared> fonts = studio::Fonts::Shared::getInstance();
    studio::LookAndFeel look;
};

struct BrowserFixture : public ::testing::Test
{
    CleanPresetState clean;
    FakeSystem system;
    QuarnaAudioProcessor processor;
    lkv::PresetManager& manager = processor.presetManager;
    std::unique_ptr<HostEditor> editor;
    lkv::PresetBrowser* browser = nullptr;
    int closeCalls = 0;

    ~BrowserFixture() override
    {
        editor.reset();
        drainMessages();
    }

    /** Opens the browser as the header does: below the 48-px header, closing through the
        editor's modal slot. */
    lkv::PresetBrowser& open()
    {
        if (editor == nullptr)
            editor = std::make_unique<HostEditor> (processor);

        auto panel = std::make_unique<lkv::PresetBrowser> (manager, 48);
        browser = panel.get();
        browser->onClose = [this]
        {
            ++closeCalls;
            editor->closeModal();
        };
        editor->showModal (std::move (panel));
        return *browser;
    }

    /** Puts the editor into a window, so that mouse events reach it through its peer. */
    void showOnDesktop()
    {
        if (editor == nullptr)
            open();

        editor->addToDesktop (0);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    juce::File presets() const { return manager.getPresetsFolder(); }

    /** A real preset file in "User" (the presets root) or a user folder. */
    juce::File writePreset (const juce::String& folder, const juce::String& name, float decay = 3.0f)
    {
        const auto dir = folder == "User" ? presets() : presets().getChildFile (folder);
        dir.createDirectory();
        const auto file = dir.getChildFile (name + ".quarna");
        EXPECT_TRUE (file.replaceWithText ("{\"plugin\": \"Quarna\", \"version\": 2, \"parameters\": {\"decay\": "
                                           + juce::String (decay) + "}}"));
        return file;
    }

    /** A pack file with the given presets (name and decay), outside the presets folder. */
    juce::File writePack (const juce::File& target, const juce::String& packName, const juce::StringArray& names)
    {
        juce::ZipFile::Builder builder;
        lkv::addTextToZip (builder, "pack.json",
                           "{\"plugin\": \"Quarna\", \"name\": \"" + packName + "\", \"author\": \"Ana\", \"version\": \"2\"}",
                           juce::Time::getCurrentTime());

        for (const auto& name : names)
            lkv::addTextToZip (builder, name + ".quarna", "{\"plugin\": \"Quarna\", \"version\": 2, \"parameters\": {\"decay\": 5}}",
                               juce::Time::getCurrentTime());

        target.deleteFile();
        juce::FileOutputStream out (target);
        EXPECT_TRUE (out.openedOk());
        EXPECT_TRUE (builder.writeToStream (out, nullptr));
        return target;
    }

    float decay() const
    {
        auto* p = processor.valueTreeState.getParameter ("decay");
        return p->convertFrom0to1 (p->getValue());
    }

    juce::StringArray listedNames() const
    {
        juce::StringArray names;

        for (auto* row : browser->rows)
            names.add (row->entry.name);

        return names;
    }

    /** One mouse event as the window's peer delivers it, at a point of the target. */
    static void sendMouse (juce::Component& target, juce::Point<int> local, juce::ModifierKeys mods)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr) << "the editor is not in a window";

        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (target.localPointToGlobal (local.toFloat())), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

    /** Moves the mouse, without a button, to a point of the target, and the display's pointer
        with it: whether the mouse is over a component is asked of the display. Other test
        processes share the display, so a move that another process's pointer move overtook
        is made again. */
    static void hover (juce::Component& target, juce::Point<int> local)
    {
        const auto global = target.localPointToGlobal (local);

        for (int attempt = 0; attempt < 5; ++attempt)
        {
            // From outside the window, so that every attempt enters the target afresh.
            sendMouse (target, target.getLocalPoint (nullptr, juce::Point<int> (-10000, -10000)), {});
            juce::Desktop::setMousePosition (global);
            sendMouse (target, local, {});

            if (juce::Desktop::getMousePosition() == global)
                return;
        }
    }

    /** A mouse click as the window's peer delivers it: move, press, release. */
    void click (juce::Component& target, juce::Point<int> local)
    {
        sendMouse (target, local, {});
        sendMouse (target, local, juce::ModifierKeys::leftButtonModifier);
        sendMouse (target, local, {});
    }

    /** Presses the button at a point of the target and moves it, held, by each of the
        offsets from that point in turn. */
    void pressAndDrag (juce::Component& target, juce::Point<int> from, std::initializer_list<juce::Point<int>> offsets)
    {
        sendMouse (target, from, {});
        sendMouse (target, from, juce::ModifierKeys::leftButtonModifier);

        for (const auto offset : offsets)
            sendMouse (target, from + offset, juce::ModifierKeys::leftButtonModifier);
    }

    void clickCentre (juce::Component& target) { click (target, target.getLocalBounds().getCentre()); }

    /** Hovers a row and clicks the centre of a button it shows only while the mouse is over it.
        The row asks the display where the pointer is whenever the mouse enters or leaves one of
        its parts, and other test processes share the display: when one of them moved the pointer
        away while the mouse went onto the button, the row hid the button again. So the button
        is pressed only once the mouse is on it and it is still shown, and the hover is made
        again otherwise. */
    void clickShownOnHover (juce::Component& row, juce::Button& button)
    {
        const auto centre = button.getLocalBounds().getCentre();

        for (int attempt = 0; attempt < 5; ++attempt)
        {
            hover (row, { 100, 14 });
            hover (button, centre);
            sendMouse (button, centre, {});

            if (button.isShowing())
            {
                sendMouse (button, centre, juce::ModifierKeys::leftButtonModifier);
                sendMouse (button, centre, {});
                return;
            }
        }

        ADD_FAILURE() << "the button never stayed shown under the mouse";
    }
};
} // namespace quarna::test
