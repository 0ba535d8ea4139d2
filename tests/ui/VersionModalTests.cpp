// The about panel and the version record: the build date, the format names, the card, keys,
// the link and the copy actions (through injected clipboard and browser functions).

#include "UiDriving.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/VersionModal.h"
#include "support/BareProcessor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quarna::test;

namespace
{
    // Separator placed between the parts of the format line and of describe(). It is built through
    // CharPointer_UTF8 so that its multi-byte bytes are read as UTF-8.
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

    // The default commit has seven characters. Passing an empty commit gives the no-commit layout
    // and the shorter describe() line checked below.
    VersionInfo sampleInfo (const juce::String& commit = "1a2b3c4", const juce::String& makerLine = "(c)2026 Brisval")
    {
        return { "QUARNA", "REVERB", "1.0.3", "VST3" + dot + "64-bit", commit, makerLine };
    }

    // Holds a panel whose copyText, openUrl and onClose hooks record into these fields, so the
    // tests never reach the real clipboard or browser. The callbacks capture this, so the fixture
    // must not be copied or moved.
    struct AboutPanel
    {
        explicit AboutPanel (VersionInfo info = sampleInfo())
            : panel (std::make_unique<lkv::VersionModal> (std::move (info)))
        {
            panel->copyText = [this] (const juce::String& text) { copied.add (text); };
            panel->openUrl = [this] (const juce::URL& url) { opened.add (url.toString (false)); };
            panel->onClose = [this] { ++closes; };
            // The size is fixed so the card's position can be checked exactly. A 340 x 304 card
            // centred in 720 x 530 sits at ((720 - 340) / 2, (530 - 304) / 2) = (190, 113).
            panel->setBounds (0, 0, 720, 530);
        }

        std::unique_ptr<lkv::VersionModal> panel;
        // Each copied text and each opened URL, in call order. closes counts every onClose call.
        juce::StringArray copied, opened;
        int closes = 0;
    };
}

// Only the compiler's "Mmm dd yyyy" form, with a space-padded day, is converted. Any other input,
// including an empty one, comes back unchanged.
TEST (BuildDate, CompilerDatesBecomeYearMonthDay)
{
    const struct { const char* in; const char* out; } cases[] = {
        { "Oct  4 2026", "2026-10-04" },
        { "Oct 14 2026", "2026-10-14" },
        { "Jan  1 2030", "2030-01-01" },
        { "Dec 31 1999", "1999-12-31" },
        { "oct  4 2026", "oct  4 2026" },    // months are case-sensitive
        { "Okt  4 2026", "Okt  4 2026" },
        { "Oct 4", "Oct 4" },                // not three pieces
        { "Oct  4 2026 x", "Oct  4 2026 x" },
        { "", "" },
        { "2026-10-04", "2026-10-04" },
    };

    for (auto& c : cases)
        EXPECT_EQ (formatBuildDate (c.in), c.out) << c.in;

    // The overload without arguments formats the build's own date, which changes from build to
    // build. So only its shape is checked: ten characters with dashes at positions 4 and 7.
    const auto built = formatBuildDate();
    EXPECT_TRUE (built.length() == 10 && built[4] == '-' && built[7] == '-' && built.containsOnly ("0123456789-"))
        << built << ": the build passes the compiler's form";
}

TEST (VersionRecord, NamesTheFormatAndDescribesTheBuild)
{
    // Type 0 and any type outside 1 to 8, such as 9 or -1, fall back to "Plugin".
    const struct { int type; const char* name; } formats[] = {
        { 0, "Plugin" }, { 1, "VST" }, { 2, "VST3" }, { 3, "AU" }, { 4, "AUv3" }, { 5, "AAX" },
        { 6, "Standalone" }, { 7, "Unity" }, { 8, "LV2" }, { 9, "Plugin" }, { -1, "Plugin" },
    };

    for (auto& f : formats)
        EXPECT_EQ (wrapperFormatName (f.type), f.name) << f.type;

    // No wrapper type was announced before this processor was made, so its format reads "Plugin".
    BareProcessor processor;
    auto info = makeVersionInfo ("QUARNA", "REVERB", processor, {});
    EXPECT_EQ (info.version, "1.0.3");
    EXPECT_EQ (info.format, "Plugin" + dot + "64-bit");
    EXPECT_EQ (info.commit, buildCommit());
    EXPECT_TRUE (info.commit.isEmpty() || info.commit.length() == 7);
    // The maker line is a leading symbol, the first four characters of formatBuildDate() (the
    // year), then the name.
    EXPECT_EQ (info.makerLine, juce::String (juce::CharPointer_UTF8 ("\xc2\xa9")) + formatBuildDate().substring (0, 4) + " Brisval");

    // The plug-in wrapper announces its format before it makes the processor.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    BareProcessor vst3;
    // Reset straight away: the announced type is process-wide and would otherwise be given to
    // processors that later tests create.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // A non-empty fourth argument is appended to the version after a space.
    info = makeVersionInfo ("QUARNA", "REVERB", vst3, "beta 2");
    EXPECT_EQ (info.version, "1.0.3 beta 2");
    EXPECT_EQ (info.format, "VST3" + dot + "64-bit");

    EXPECT_EQ (sampleInfo().describe(), "QUARNA 1.0.3" + dot + "VST3" + dot + "64-bit" + dot + "1a2b3c4");
    // Without a commit, the commit's separator is dropped as well.
    EXPECT_EQ (sampleInfo ("").describe(), "QUARNA 1.0.3" + dot + "VST3" + dot + "64-bit");
}

TEST (AboutPanel, CardShrinksWithoutACommit)
{
    AboutPanel with;
    EXPECT_EQ (with.panel->getCardBounds(), juce::Rectangle<int> (190, 113, 340, 304));
    EXPECT_TRUE (with.panel->commitCopy.isVisible());
    // The commit copy control sits at (164, 158) within the card. The close button sits 10 px in
    // from the card's top and right edges.
    EXPECT_EQ (with.panel->commitCopy.getPosition(), juce::Point<int> (190 + 164, 113 + 158));
    EXPECT_EQ (with.panel->closeButton.getBounds(), juce::Rectangle<int> (190 + 306, 113 + 10, 24, 24));
    EXPECT_FALSE (with.panel->copyButton.isVisible()) << "hidden until it has a settings text";

    with.panel->setSettingsText ([] { return juce::String ("Preset: Init"); });
    EXPECT_TRUE (with.panel->copyButton.isVisible());
    EXPECT_EQ (with.panel->copyButton.getY(), 113 + 218);
    // The button is centred on the card: 340 / 2 = 170.
    EXPECT_EQ (with.panel->copyButton.getX() + with.panel->copyButton.getWidth() / 2, 190 + 170);
    EXPECT_EQ (with.panel->link.getY(), 113 + 264);

    AboutPanel without (sampleInfo (""));
    // Without a commit the card is 22 px shorter (282 instead of 304) and stays centred, so its
    // top moves from 113 to 124. The link moves from 264 to 242 within the card.
    EXPECT_EQ (without.panel->getCardBounds(), juce::Rectangle<int> (190, 124, 340, 282));
    EXPECT_FALSE (without.panel->commitCopy.isVisible());
    EXPECT_EQ (without.panel->link.getY(), 124 + 242);
    EXPECT_EQ (without.panel->getTitle(), "QUARNA version 1.0.3");
}

TEST (AboutPanel, FooterIsCentredForAnyMakerLine)
{
    for (const auto* maker : { "(c)2026 Brisval", "(c)2026 Brisval Audio Instruments Ltd" })
    {
        AboutPanel about (sampleInfo ("1a2b3c4", maker));
        const auto& link = about.panel->link;
        const auto plain = lkv::GunmetalLookAndFeel::makePlainFont (12.0f, juce::Font::plain);
        // o is the maker line plus separator, measured in the panel's plain 12 px font and rounded
        // up.
        const int o = (int) std::ceil (plain.getStringWidthFloat (juce::String (maker) + dot));
        const int u = link.getWidth() - 23;

        // The footer runs from the maker line's start to the link's icon.
        const int left = link.getX() + 4 - o;
        const int right = link.getX() + 4 + u + 19;
        // The midpoint of the computed left and right edges must fall within 1 px of the card's
        // centre, x 360, for both a short and a long maker line.
        EXPECT_NEAR ((left + right) / 2.0, 190 + 170, 1.0) << maker;
    }
}

TEST (AboutPanel, ReturnAndEscapeCloseButShiftEscapeDoesNot)
{
    AboutPanel about;
    // Modified keys, and keys other than return and escape, are not consumed and do not close the
    // panel.
    EXPECT_FALSE (press (*about.panel, juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (press (*about.panel, juce::KeyPress::returnKey, juce::ModifierKeys::altModifier));
    EXPECT_FALSE (press (*about.panel, juce::KeyPress::spaceKey));
    EXPECT_EQ (about.closes, 0);

    EXPECT_TRUE (press (*about.panel, juce::KeyPress::returnKey));
    EXPECT_TRUE (press (*about.panel, juce::KeyPress::escapeKey));
    EXPECT_EQ (about.closes, 2);

    // The card spans x 190 to 530 and y 113 to 417, so (100, 100) lies outside it and (360, 200)
    // lies inside.
    click (*about.panel, { 100.0f, 100.0f }); // outside the card
    EXPECT_EQ (about.closes, 3);
    click (*about.panel, { 360.0f, 200.0f }); // on the card
    EXPECT_EQ (about.closes, 3);

    click (about.panel->closeButton);
    EXPECT_EQ (about.closes, 4);
}

TEST (AboutPanel, LinkOpensTheSiteOnlyOnAPlainClick)
{
    AboutPanel about;
    auto& link = about.panel->link;
    const auto centre = link.getLocalBounds().toFloat().getCentre();

    // Every dragAndRelease event after the press is flagged as dragged, so neither a release far
    // away nor a 1 px move counts as a click.
    dragAndRelease (link, centre, { centre.x + 200.0f, centre.y });
    EXPECT_TRUE (about.opened.isEmpty()) << "press, drag, release outside: nothing";

    dragAndRelease (link, centre, { centre.x + 1.0f, centre.y });
    EXPECT_TRUE (about.opened.isEmpty()) << "a drag inside is no click either";

    click (link);
    ASSERT_EQ (about.opened.size(), 1);
    EXPECT_EQ (about.opened[0], "https://www.brisval.example");
    EXPECT_EQ (link.getTooltip(), "Open https://www.brisval.example in your web browser");
    EXPECT_EQ (link.getTitle(), "Visit brisval.example");
}

TEST (AboutPanel, CommitCopiesTheVersionLine)
{
    AboutPanel about;
    click (about.panel->commitCopy);
    EXPECT_EQ (about.copied, juce::StringArray (sampleInfo().describe()));

    // The release at x 500 is outside the control, so no second copy is made.
    dragAndRelease (about.panel->commitCopy, { 5.0f, 5.0f }, { 500.0f, 5.0f });
    EXPECT_EQ (about.copied.size(), 1);
}

TEST (AboutPanel, CopySettingsCopiesAndSaysCopiedFor1500msAfterTheLastClick)
{
    AboutPanel about;
    auto& button = about.panel->copyButton;

    click (button);
    EXPECT_TRUE (about.copied.isEmpty()) << "nothing without a settings text";

    about.panel->setSettingsText ([] { return juce::String ("Preset: Init\n"); });
    const auto firstClick = juce::Time::getMillisecondCounterHiRes();
    click (button);
    ASSERT_EQ (about.copied.size(), 1);
    // The copied text is the version line, a newline, then the settings text exactly as returned.
    EXPECT_EQ (about.copied[0], sampleInfo().describe() + "\nPreset: Init\n");
    EXPECT_EQ (button.getButtonText(), "COPIED");
    EXPECT_EQ (about.panel->getTimerInterval(), 1500);

    runMessagesFor (1000);
    const auto secondClick = juce::Time::getMillisecondCounterHiRes();
    // A second click while the label reads COPIED restarts the 1500 ms countdown from this click.
    click (button);
    EXPECT_EQ (about.copied.size(), 2);

    runMessagesFor (800);
    const auto now = juce::Time::getMillisecondCounterHiRes();

    // Past 1500 ms since the first click the label still reads COPIED, as long as the
    // second click is less than 1500 ms ago (a slow machine may have overslept).
    if (now - firstClick > 1500.0 && now - secondClick < 1450.0)
    {
        EXPECT_EQ (button.getButtonText(), "COPIED");
    }

    // Polls in 50 ms steps for at most 5 s, so a slow machine still sees the label return.
    for (int i = 0; i < 100 && button.getButtonText() != "COPY SETTINGS"; ++i)
        runMessagesFor (50);

    EXPECT_EQ (button.getButtonText(), "COPY SETTINGS");
    // Once the label is restored, the timer is stopped rather than left ticking.
    EXPECT_FALSE (about.panel->isTimerRunning());
}
