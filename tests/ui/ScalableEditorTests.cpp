// The window kit: scale arithmetic, the screen fit, the modal host, dimming,
// file drops and the OpenGL attachment.

#include "framework/ui/OpenGLSupport.h"
#include "framework/ui/ScalableEditor.h"
#include "support/BareProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <memory>

namespace
{
    using quarna::test::BareProcessor;

    // Counts layoutContent calls so tests can check how often the content is laid out. Its
    // destructor detaches OpenGL while the derived editor is still whole.
    class TestEditor : public lkv::ScalableEditor
    {
    public:
        TestEditor (juce::AudioProcessor& p, lkv::LiveState& liveState) : lkv::ScalableEditor (p, liveState) {}
        ~TestEditor() override { detachOpenGL(); }

        void layoutContent() override { ++layouts; }

        int layouts = 0;
    };

    /** Flags its own deletion. */
    class Panel : public juce::Component
    {
    public:
        // Resets the flag on construction, so a flag reused for a later panel starts false again.
        explicit Panel (bool& deletedFlag) : deleted (deletedFlag) { deleted = false; }
        ~Panel() override { deleted = true; }
        bool& deleted;
    };

    // The state tree is shared by every editor a test makes, so a scale stored by one editor's
    // resize is read by the next. liveState is declared after state because it is built from it.
    struct Fixture : public ::testing::Test
    {
        BareProcessor processor;
        juce::ValueTree state { "QuarnaState" };
        lkv::LiveState liveState { state };

        std::unique_ptr<TestEditor> makeEditor (float unitScale = 1.0f, juce::Array<int> sizes = { 75, 100, 125, 150, 200 })
        {
            auto editor = std::make_unique<TestEditor> (processor, liveState);
            editor->unitScale = unitScale;
            editor->sizePercents = sizes;
            // An empty user area counts as no display, where every size fits, so no screen fit
            // changes the size unless a test sets an area.
            editor->screenUserArea = [] { return juce::Rectangle<int>(); };
            // Scaling is enabled only after the unit scale and the offered sizes are set, because
            // opening picks the size from them.
            editor->enableScaling();
            return editor;
        }

        static void pumpMessages()
        {
            quarna::test::drainMessages();
        }
    };

    std::unique_ptr<juce::PropertiesFile> makeSettings (const juce::String& name)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = name;
        options.filenameSuffix = ".settings";
        options.folderName = "QuarnaTests";
        options.osxLibrarySubFolder = "Application Support";
        auto file = std::make_unique<juce::PropertiesFile> (options);
        // Cleared so a value left by an earlier run cannot decide the result. Each test passes its
        // own name and so gets its own file.
        file->clear();
        return file;
    }
}

TEST (ScaleArithmetic, RoundsHalvesToEven)
{
    // The .5 cases are the 530 px base height at scales 0.75, 1.25 and 1.75. 397.5 goes up to the
    // even 398, 662.5 goes down to 662, and 927.5 goes up to 928.
    const struct { float value; int expected; } cases[] = {
        { 397.5f, 398 }, { 662.5f, 662 }, { 927.5f, 928 }, { 2.5f, 2 }, { 3.5f, 4 },
        { 540.0f, 540 }, { 100.49f, 100 }, { 100.51f, 101 }, { 0.0f, 0 },
    };

    for (auto& c : cases)
        EXPECT_EQ (lkv::roundHalfEven (c.value), c.expected) << c.value;
}

TEST (ScaleArithmetic, StoredValuesBecomeClampedScales)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // Results are clamped to 0.75 to 2.0: 3.0 gives 2.0, 0.5 gives 0.75, and text with no number
    // reads as 0 and clamps to 0.75. Absent and non-finite values, including text that overflows
    // to infinity, fall back to the given scale.
    const struct { juce::var stored; float expected; } cases[] = {
        { juce::var(), 1.1f },           // absent: the fallback
        { juce::var (1.5), 1.5f },
        { juce::var (3.0), 2.0f },
        { juce::var (0.5), 0.75f },
        { juce::var ("1.25"), 1.25f },
        { juce::var ("abc"), 0.75f },    // no number reads as 0
        { juce::var (nan), 1.1f },       // not finite: as if absent
        { juce::var (inf), 1.1f },
        { juce::var (-inf), 1.1f },
        { juce::var ("1e999"), 1.1f },
    };

    for (auto& c : cases)
        EXPECT_FLOAT_EQ (lkv::scaleFromStoredValue (c.stored, 1.1f), c.expected) << c.stored.toString();

    EXPECT_FLOAT_EQ (lkv::scaleFromStoredValue (juce::var(), 5.0f), 2.0f) << "the fallback is clamped too";
}

TEST_F (Fixture, OpensAtTheStoredScaleWithinTheLimits)
{
    // Each size is the 720 x 530 base times the clamped scale, rounded half-even. 0.5 clamps to
    // 0.75 and gives 540 x 398; 1.25 gives 900 x 662. NaN and an absent value fall back to the
    // unit scale 1.
    const struct { juce::var stored; int width, height; } cases[] = {
        { 3.0, 1440, 1060 },
        { 0.5, 540, 398 },
        { 1.25, 900, 662 },
        { 1.75, 1260, 928 },
        { std::numeric_limits<double>::quiet_NaN(), 720, 530 },
        { juce::var(), 720, 530 },
    };

    for (auto& c : cases)
    {
        // The state persists across cases, so each case must set or remove the property itself.
        if (c.stored.isVoid())
            state.removeProperty ("uiScale", nullptr);
        else
            state.setProperty ("uiScale", c.stored, nullptr);

        auto editor = makeEditor();
        EXPECT_EQ (editor->getWidth(), c.width) << c.stored.toString();
        EXPECT_EQ (editor->getHeight(), c.height) << c.stored.toString();
        // The stored scale is derived back from the width, for example 900 / 720 = 1.25.
        EXPECT_DOUBLE_EQ ((double) state.getProperty ("uiScale"), (double) c.width / 720.0)
            << "resizing stores the scale";
    }
}

TEST_F (Fixture, SetScaleSizesTheWindowAndScalesTheContent)
{
    auto editor = makeEditor();

    editor->setScale (1.25f);
    EXPECT_EQ (editor->getBounds().getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 662);
    EXPECT_FLOAT_EQ ((float) (double) state.getProperty ("uiScale"), 1.25f);
    // Only the window grows: the content keeps its 720 x 530 size and is scaled by a transform.
    EXPECT_EQ (editor->content.getBounds(), juce::Rectangle<int> (0, 0, 720, 530));
    EXPECT_EQ (editor->content.getTransform(), juce::AffineTransform::scale (1.25f));

    // Out-of-range scales are clamped: 9 becomes 2.0 and gives 1440 wide, while 0.1 becomes 0.75
    // and gives 540 x 398.
    editor->setScale (9.0f);
    EXPECT_EQ (editor->getWidth(), 1440);
    editor->setScale (0.1f);
    EXPECT_EQ (editor->getWidth(), 540);
    EXPECT_EQ (editor->getHeight(), 398);

    EXPECT_EQ (editor->layouts, 1) << "the content is laid out once, not on every resize";
}

TEST_F (Fixture, PercentagesAreRelativeToTheUnitScale)
{
    // Percent sizes are relative to the unit scale of 1.25, so 80 % is scale 1.0 and 160 % is
    // scale 2.0.
    auto editor = makeEditor (1.25f, { 60, 80, 100, 120, 140, 160 });

    EXPECT_EQ (editor->getWidth(), 900) << "without stored scale the unit scale is the default";
    EXPECT_EQ (editor->getScalePercent(), 100);
    editor->setScale (1.0f);
    EXPECT_EQ (editor->getScalePercent(), 80);
    editor->setScale (2.0f);
    EXPECT_EQ (editor->getScalePercent(), 160);
}

TEST_F (Fixture, ZeroWidthCountsAsScaleOne)
{
    // Built directly without enableScaling, so it keeps zero size. A zero width reads as scale 1,
    // which is 80 % of the unit scale 1.25.
    TestEditor editor (processor, liveState);
    editor.unitScale = 1.25f;
    EXPECT_EQ (editor.getWidth(), 0);
    EXPECT_FLOAT_EQ (editor.getScale(), 1.0f);
    EXPECT_EQ (editor.getScalePercent(), 80);
}

TEST_F (Fixture, DefaultScaleComesFromTheSettingsFile)
{
    auto settings = makeSettings ("DefaultScale");
    auto editor = makeEditor (1.25f);

    EXPECT_FLOAT_EQ (editor->getDefaultScale(), 1.25f) << "no settings provider: the unit scale";

    editor->settingsProvider = [&settings]() -> juce::PropertiesFile& { return *settings; };
    EXPECT_FLOAT_EQ (editor->getDefaultScale(), 1.25f) << "absent key: the unit scale";

    // Values are parsed and clamped as stored scales are: 3 clamps to 2.0, 0.2 clamps to 0.75, and
    // 1e999 overflows and falls back to the unit scale.
    const struct { const char* stored; float expected; } cases[] = {
        { "1.5", 1.5f }, { "3", 2.0f }, { "0.2", 0.75f }, { "nan", 1.25f }, { "inf", 1.25f }, { "1e999", 1.25f },
    };

    for (auto& c : cases)
    {
        settings->setValue ("defaultUiScale", c.stored);
        const float s = editor->getDefaultScale();
        EXPECT_TRUE (std::isfinite (s)) << c.stored;

        // For nan and inf the test accepts either the fallback or 0.75, which is what a value read
        // as no number clamps to. What it rules out is a non-finite scale.
        if (juce::String (c.stored) == "nan" || juce::String (c.stored) == "inf")
            EXPECT_TRUE (s == 1.25f || s == 0.75f) << c.stored << " reads as absent or as no number, never as NaN";
        else
            EXPECT_FLOAT_EQ (s, c.expected) << c.stored;
    }

    // A NaN stored as a double, not as text, must still give a finite default.
    settings->setValue ("defaultUiScale", std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE (std::isfinite (editor->getDefaultScale()));
}

TEST_F (Fixture, NewWindowsOpenAtTheSavedDefault)
{
    auto settings = makeSettings ("SavedDefault");
    {
        auto editor = makeEditor (1.25f);
        editor->settingsProvider = [&settings]() -> juce::PropertiesFile& { return *settings; };
        editor->setScale (1.5f);
        editor->saveDefaultScale();
    }

    // saveDefaultScale writes the file itself and leaves nothing pending, and a fresh read from
    // disk sees 1.5.
    EXPECT_FALSE (settings->needsToBeSaved()) << "saved at once";
    EXPECT_DOUBLE_EQ (settings->getDoubleValue ("defaultUiScale"), 1.5);

    juce::PropertiesFile reread (settings->getFile(), juce::PropertiesFile::Options());
    EXPECT_DOUBLE_EQ (reread.getDoubleValue ("defaultUiScale"), 1.5);

    // The first editor's resize stored 1.5 in the shared state. Removing it makes the new editor's
    // size, 1.5 x 720 = 1080, come from the settings file alone.
    state.removeProperty ("uiScale", nullptr);
    auto editor = std::make_unique<TestEditor> (processor, liveState);
    editor->unitScale = 1.25f;
    editor->settingsProvider = [&settings]() -> juce::PropertiesFile& { return *settings; };
    editor->enableScaling();
    EXPECT_EQ (editor->getWidth(), 1080);
}

namespace
{
    /** Writes ',' as the decimal point, as a German host process would. */
    struct CommaDecimals : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
}

TEST_F (Fixture, SavedDefaultIsWrittenWithADotWhateverTheLocale)
{
    auto settings = makeSettings ("SavedDefaultLocale");
    // Installs the comma-decimal facet globally; the locale takes ownership of the facet created
    // with new. The previous locale is restored before the expectations, so later tests see the
    // usual one.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaDecimals));

    {
        auto editor = makeEditor (1.25f);
        editor->settingsProvider = [&settings]() -> juce::PropertiesFile& { return *settings; };
        editor->setScale (1.5f);
        editor->saveDefaultScale();
    }

    std::locale::global (previous);

    // The stored text must use a dot, so any reader parses it back as 1.5.
    EXPECT_EQ (settings->getValue ("defaultUiScale"), "1.5");

    juce::PropertiesFile reread (settings->getFile(), juce::PropertiesFile::Options());
    EXPECT_DOUBLE_EQ (reread.getDoubleValue ("defaultUiScale"), 1.5);
}

TEST_F (Fixture, FitsOnTheUserAreaWithRoomToSpare)
{
    auto editor = makeEditor();
    // A fit needs the scaled width, and the scaled height plus 40 px, inside the area. At 1.5 the
    // 795 px height plus 40 exceeds 760.
    editor->screenUserArea = [] { return juce::Rectangle<int> (0, 0, 1280, 760); };

    EXPECT_FALSE (editor->fitsOnScreen (1.5f)) << "795 + 40 > 760";
    EXPECT_TRUE (editor->fitsOnScreen (1.25f)) << "662 + 40 <= 760";
    EXPECT_TRUE (editor->fitsOnScreen (1.0f));

    // The width limit counts too: 900 wide fits in 900 but not in 899.
    editor->screenUserArea = [] { return juce::Rectangle<int> (0, 0, 900, 702); };
    EXPECT_TRUE (editor->fitsOnScreen (1.25f)) << "exactly the needed size";
    editor->screenUserArea = [] { return juce::Rectangle<int> (0, 0, 899, 702); };
    EXPECT_FALSE (editor->fitsOnScreen (1.25f));

    editor->screenUserArea = [] { return juce::Rectangle<int>(); };
    EXPECT_TRUE (editor->fitsOnScreen (2.0f)) << "no display: everything fits";
}

TEST_F (Fixture, TheScreenUserAreaIsTheSeamsOrTheMainDisplaysWhileNotShowing)
{
    auto editor = makeEditor();
    editor->screenUserArea = [] { return juce::Rectangle<int> (10, 20, 1280, 1024); };
    // When a callback is set, it decides the area.
    EXPECT_EQ (editor->getScreenUserArea(), juce::Rectangle<int> (10, 20, 1280, 1024));

    // With no callback and no window on screen, the primary display's user area is used, or an
    // empty rectangle when there is no display.
    editor->screenUserArea = nullptr;
    ASSERT_FALSE (editor->isShowing());
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    EXPECT_EQ (editor->getScreenUserArea(), main != nullptr ? main->userArea : juce::Rectangle<int>());
}

TEST_F (Fixture, FitShrinksToTheLargestOfferedSizeThatFits)
{
    auto editor = makeEditor();
    // At 1.5 (1080 x 795) the window is too tall for 760. Of the offered 75, 100, 125, 150 and 200
    // %, 125 % is the largest that fits, needing 662 + 40 = 702.
    editor->setScale (1.5f);
    editor->screenUserArea = [] { return juce::Rectangle<int> (0, 0, 1280, 760); };
    editor->fitToScreen();
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 662);

    editor->fitToScreen();
    EXPECT_EQ (editor->getWidth(), 900) << "a window that fits stays";

    // When no offered size fits, the smallest, 75 %, is used, which is 540 wide.
    editor->screenUserArea = [] { return juce::Rectangle<int> (0, 0, 300, 200); };
    editor->fitToScreen();
    EXPECT_EQ (editor->getWidth(), 540) << "nothing fits: the smallest scale";
}

TEST_F (Fixture, FitUsesTheProductSizes)
{
    auto editor = makeEditor (1.25f, { 60, 80, 100, 120, 140, 160 });
    editor->setScale (2.0f);
    editor->screenUserArea = [] { return juce::Rectangle<int> (0, 0, 1366, 700); };
    // 80 % is scale 1.0, giving 720 x 530 and needing 570 px of height, which fits in 1366 x 700.
    editor->fitToScreen();
    EXPECT_EQ (editor->getScalePercent(), 80) << "100 % needs 662 + 40 > 700; 80 % fits";
    EXPECT_EQ (editor->getWidth(), 720);
}

TEST_F (Fixture, FitCheckWaitsUntilTheWindowShows)
{
    auto editor = makeEditor();
    // Made visible but never added to the desktop, so it is not showing and no check is scheduled.
    editor->setVisible (true);
    editor->scheduleFitCheck();
    EXPECT_FALSE (editor->fitCheckScheduled) << "not on screen yet";
}

TEST_F (Fixture, FirstShowShrinksAWindowTooLargeForItsScreenOnce)
{
    auto editor = makeEditor();
    editor->setScale (1.5f);
    editor->screenUserArea = [] { return juce::Rectangle<int> (0, 0, 1280, 760); };

    // Added to the desktop so that making it visible really puts it on screen and schedules the
    // check.
    editor->addToDesktop (0);
    editor->setVisible (true);
    EXPECT_TRUE (editor->fitCheckScheduled);
    EXPECT_EQ (editor->getWidth(), 1080) << "the check is posted, not run at once";

    pumpMessages();
    EXPECT_EQ (editor->getWidth(), 900);

    // Hiding and showing again under a much smaller area leaves the width at 900, because the
    // check has already run for this editor.
    editor->screenUserArea = [] { return juce::Rectangle<int> (0, 0, 600, 400); };
    editor->setVisible (false);
    editor->setVisible (true);
    pumpMessages();
    EXPECT_EQ (editor->getWidth(), 900) << "the check runs once per editor";

    editor->removeFromDesktop();
}

TEST_F (Fixture, ModalReplacementRetiresTheOldPanelAsClosingDoes)
{
    auto editor = makeEditor();
    bool firstDeleted = false, secondDeleted = false, thirdDeleted = false;

    // The panel becomes a child of the content and covers its whole 720 x 530 area.
    editor->showModal (std::make_unique<Panel> (firstDeleted));
    auto* first = editor->modal.get();
    EXPECT_TRUE (first->isVisible());
    EXPECT_EQ (first->getParentComponent(), &editor->content);
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (0, 0, 720, 530));

    // Closing hides the panel now and posts its deletion for later.
    editor->closeModal();
    EXPECT_FALSE (first->isVisible()) << "hidden at once";
    EXPECT_FALSE (firstDeleted) << "deleted later, so a panel may close itself from its own callback";

    // Showing another panel retires the current one in the same way: it is detached at once and
    // deleted when the posted message runs.
    editor->showModal (std::make_unique<Panel> (secondDeleted));
    EXPECT_FALSE (firstDeleted) << "replaced: retired, not deleted under a running callback";
    EXPECT_EQ (first->getParentComponent(), nullptr) << "but off the screen at once";

    pumpMessages();
    EXPECT_TRUE (firstDeleted);
    // The deletion posted by the earlier close removes only retired panels, never the one now
    // shown.
    EXPECT_FALSE (secondDeleted) << "the older close leaves the new panel alone";
    ASSERT_NE (editor->modal, nullptr);

    auto* second = editor->modal.get();
    editor->showModal (std::make_unique<Panel> (thirdDeleted));
    EXPECT_FALSE (second->isVisible());
    pumpMessages();
    EXPECT_TRUE (secondDeleted);

    editor->closeModal();
    pumpMessages();
    EXPECT_TRUE (thirdDeleted);
    EXPECT_EQ (editor->modal, nullptr);

    // Reuses firstDeleted; Panel's constructor sets it back to false.
    editor->showModal (std::make_unique<Panel> (firstDeleted));
    // A null panel retires the current one and leaves no modal.
    editor->showModal (nullptr);
    EXPECT_EQ (editor->modal, nullptr) << "a null panel just removes the current one";
    pumpMessages();
    EXPECT_TRUE (firstDeleted);
    EXPECT_TRUE (editor->retiredModals.empty());
}

namespace
{
    /** A panel whose button closes it and opens the next panel, then looks at itself again,
        as the match panel's SAVE AS NEW does. */
    class ChainingPanel : public juce::Component
    {
    public:
        ChainingPanel (lkv::ScalableEditor& e, bool& deletedFlag, bool& nextDeletedFlag)
            : editor (e), deleted (deletedFlag), nextDeleted (nextDeletedFlag)
        {
            deleted = false;
            // The callback closes its own panel and opens the next, then reads and writes its own
            // members. This works only because its deletion is deferred until the callback has
            // returned.
            button.onClick = [this]
            {
                editor.closeModal();
                editor.showModal (std::make_unique<Panel> (nextDeleted));
                aliveAfterOpening = ! deleted;
                button.setButtonText ("done"); // touches this panel after the next one opened
            };
            addAndMakeVisible (button);
            button.setBounds (10, 10, 80, 30);
        }

        ~ChainingPanel() override { deleted = true; }

        lkv::ScalableEditor& editor;
        bool& deleted;
        bool& nextDeleted;
        bool aliveAfterOpening = false;
        juce::TextButton button { "next" };
    };
}

TEST_F (Fixture, APanelMayOpenAnotherFromItsOwnButton)
{
    auto editor = makeEditor();
    bool deleted = false, nextDeleted = false;
    editor->showModal (std::make_unique<ChainingPanel> (*editor, deleted, nextDeleted));
    auto* panel = dynamic_cast<ChainingPanel*> (editor->modal.get());
    ASSERT_NE (panel, nullptr);

    const auto centre = panel->button.getLocalBounds().toFloat().getCentre();
    const auto now = juce::Time::getCurrentTime();
    // Builds mouse events at the button's centre, aimed at the button itself, so no window or real
    // mouse is needed.
    auto event = [&] (juce::ModifierKeys mods)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, mods, 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &panel->button, &panel->button, now, centre, now, 1, false);
    };

    // Calling through the Component reference dispatches to the button's own handlers. The press
    // and release inside its bounds fire onClick.
    static_cast<juce::Component&> (panel->button).mouseDown (event (juce::ModifierKeys::leftButtonModifier));
    static_cast<juce::Component&> (panel->button).mouseUp (event ({}));

    EXPECT_TRUE (panel->aliveAfterOpening);
    EXPECT_FALSE (deleted);
    EXPECT_EQ (panel->button.getButtonText(), "done");
    EXPECT_NE (editor->modal.get(), panel) << "the next panel is shown";

    // The closed panel is deleted only once messages run, and the next panel stays current.
    pumpMessages();
    EXPECT_TRUE (deleted) << "deleted once its callback has returned";
    EXPECT_NE (editor->modal, nullptr);
    EXPECT_FALSE (nextDeleted);
}

TEST_F (Fixture, RetiredPanelsGoWithTheEditor)
{
    // When the editor goes, one panel is retired and the other is current; both are deleted with
    // the editor.
    bool first = false, second = false;
    {
        auto editor = makeEditor();
        editor->showModal (std::make_unique<Panel> (first));
        editor->showModal (std::make_unique<Panel> (second));
    }
    EXPECT_TRUE (first);
    EXPECT_TRUE (second);
    pumpMessages(); // the posted deletion finds the editor gone
}

TEST_F (Fixture, ClosingAfterTheEditorIsGoneDoesNothing)
{
    bool deleted = false;
    {
        auto editor = makeEditor();
        editor->showModal (std::make_unique<Panel> (deleted));
        // Closing posts a deletion that outlives the editor, but destroying the editor deletes the
        // panel itself.
        editor->closeModal();
    }
    EXPECT_TRUE (deleted);
    pumpMessages(); // the posted deletion finds the editor gone
}

TEST_F (Fixture, DimmerCoversTheAreaBelowTheHeaderUnderTheModal)
{
    auto editor = makeEditor();
    bool deleted = false;
    editor->showModal (std::make_unique<Panel> (deleted));

    editor->setDimmed (true);
    EXPECT_TRUE (editor->isDimmed());
    // The dimmer starts below a 48 px header and reaches the content's bottom: 48 + 482 = 530.
    EXPECT_EQ (editor->dimmer.getBounds(), juce::Rectangle<int> (0, 48, 720, 482));
    bool clicksOnDimmer = true, clicksOnChildren = true;
    editor->dimmer.getInterceptsMouseClicks (clicksOnDimmer, clicksOnChildren);
    EXPECT_FALSE (clicksOnDimmer) << "controls under the dimmer keep working";

    auto indexOf = [&] (juce::Component& c) { return editor->content.getIndexOfChildComponent (&c); };
    // The modal must come after the dimmer in child order so it is drawn over it.
    EXPECT_GT (indexOf (*editor->modal), indexOf (editor->dimmer));

    // Dimming a second time keeps it dimmed.
    editor->setDimmed (true);
    EXPECT_TRUE (editor->isDimmed());

    editor->setScale (1.5f);
    EXPECT_GT (indexOf (*editor->modal), indexOf (editor->dimmer)) << "resizing keeps the modal above the dimmer";

    editor->setDimmed (false);
    EXPECT_FALSE (editor->isDimmed());
}

TEST_F (Fixture, FileDragsShowTheHintAndReachTheDropHandler)
{
    auto editor = makeEditor();
    const juce::StringArray files { "/tmp/a.wav" };

    // With no handlers set, no drag is accepted.
    EXPECT_FALSE (editor->isInterestedInFileDrag (files)) << "no hint callback: refused";

    juce::StringArray dropped;
    // The hint callback returns text for .wav paths and an empty string otherwise. Interest in a
    // drag follows whether the hint is empty.
    editor->setFileDropHandlers ({ [] (const juce::StringArray& paths)
                                   { return paths[0].endsWith (".wav") ? juce::String ("Drop to match\nOne clip") : juce::String(); },
                                   [&dropped] (const juce::StringArray& paths) { dropped = paths; } });

    EXPECT_TRUE (editor->isInterestedInFileDrag (files));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ "/tmp/a.txt" }));

    editor->fileDragEnter (files, 10, 10);
    EXPECT_TRUE (editor->dropOverlay.isVisible());
    EXPECT_EQ (editor->dropOverlay.text, "Drop to match\nOne clip");
    EXPECT_EQ (editor->dropOverlay.getBounds(), juce::Rectangle<int> (0, 0, 720, 530));

    // A drop hides the overlay, clears its text and hands the same paths to the drop handler.
    editor->filesDropped (files, 10, 10);
    EXPECT_FALSE (editor->dropOverlay.isVisible());
    EXPECT_TRUE (editor->dropOverlay.text.isEmpty());
    EXPECT_EQ (dropped, files);

    editor->fileDragEnter ({ "/tmp/a.txt" }, 0, 0);
    EXPECT_FALSE (editor->dropOverlay.isVisible()) << "an empty hint shows nothing";
}

TEST_F (Fixture, OpenGLIsAttachedOnlyWhereItCanRender)
{
    auto editor = makeEditor();
    // OpenGL is attached exactly when it is available and the renderer's name is not a software
    // rasteriser's.
    EXPECT_EQ (editor->isOpenGLAttached(),
               lkv::isOpenGLAvailable() && ! lkv::isSoftwareRasteriser (lkv::getOpenGLRendererName()));

    // A real window: with OpenGL it renders through a context, without it through
    // the software renderer; either way showing and closing it must not fail.
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages();
    editor->repaint();
    pumpMessages();

    editor->detachOpenGL();
    EXPECT_FALSE (editor->isOpenGLAttached());
    // A second detach must not fail, and neither may the third call from TestEditor's destructor.
    editor->detachOpenGL();
    editor->removeFromDesktop();
}
