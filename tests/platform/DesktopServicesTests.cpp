// The user's Desktop folder, opening a folder in the file manager, and the replaceable desktop
// services (clipboard, choosers, questions, clock).

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "platform/SystemServices.h"
#include "platform/UserFolders.h"
#include "support/FakeSystem.h"
#include "support/MessagePump.h"
#include "support/TestHome.h"
#include "support/XErrors.h"


namespace
{
// Builds the path from XDG_CONFIG_HOME as it is set at the moment of the call, so a test that
// changes that variable sees the file move with it.
juce::File userDirsFile()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {})).getChildFile ("user-dirs.dirs");
}
} // namespace

TEST (UserDirs, ReadsTheFolderOfAKey)
{
    const juce::File home ("/home/ana");

    // Each case pairs a user-dirs text with the folder expected for XDG_DESKTOP_DIR under the home
    // /home/ana, and an empty expected path means no folder. Taken together the cases show several
    // rules: $HOME is expanded only as a whole word at the start, and a trailing slash after it is
    // dropped. Backslash escapes are undone, and spaces around the key and unquoted values are
    // accepted. The last of two equal keys wins. Commented lines, longer keys and relative paths
    // give nothing.
    const struct { const char* text; const char* expected; } cases[] = {
        { "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/ana/Desktop" },
        { "# a comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/home/ana/Schreibtisch" },
        { "XDG_DESKTOP_DIR=\"/data/desk\"", "/data/desk" },
        { "XDG_DESKTOP_DIR=\"$HOME/\"", "/home/ana" },
        { "XDG_DESKTOP_DIR=\"$HOME\"", "/home/ana" },
        { "  XDG_DESKTOP_DIR = \"$HOME/With \\\"quotes\\\" and \\$sign\"", "/home/ana/With \"quotes\" and $sign" },
        { "XDG_DESKTOP_DIR=\"$HOME/First\"\nXDG_DESKTOP_DIR=\"$HOME/Second\"", "/home/ana/Second" },
        { "XDG_DESKTOP_DIR=$HOME/Bare", "/home/ana/Bare" },
        { "#XDG_DESKTOP_DIR=\"$HOME/Commented\"", "" },
        { "XDG_DESKTOP_DIRECTORY=\"$HOME/Other\"", "" },
        { "XDG_DESKTOP_DIR=\"relative/path\"", "" },
        { "XDG_DESKTOP_DIR=\"$HOMEWARD/x\"", "" },
        { "", "" },
    };

    // The case text is streamed into the failure message so a failing line names the input that
    // broke.
    for (const auto& c : cases)
        EXPECT_EQ (platform::userDirFromText (c.text, "XDG_DESKTOP_DIR", home).getFullPathName(), juce::String (c.expected)) << c.text;
}

TEST (UserDirs, TheDesktopIsTheNamedFolderElseDesktopInHomeAndNeverMade)
{
    const auto home = quarna::test::privateHome();
    const auto named = home.getChildFile ("Schreibtisch");
    const auto plain = home.getChildFile ("Desktop");
    named.deleteRecursively();
    plain.deleteRecursively();
    // Both candidate folders were deleted first and the user-dirs file names Schreibtisch, so each
    // step below starts from a known state.
    ASSERT_TRUE (userDirsFile().replaceWithText ("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));

    // With neither folder present the lookup gives an empty File, and the two checks after it
    // require that it created neither folder.
    EXPECT_EQ (platform::desktopFolder(), juce::File()) << "neither exists: an empty file";
    EXPECT_FALSE (named.exists());
    EXPECT_FALSE (plain.exists()) << "never created";

    plain.createDirectory();
    // The named folder is still missing, so the lookup falls back to Desktop in the home folder.
    EXPECT_EQ (platform::desktopFolder(), plain) << "the named folder is missing: ~/Desktop";

    named.createDirectory();
    // Once the named folder exists it is chosen over Desktop, although both are present.
    EXPECT_EQ (platform::desktopFolder(), named);

    {
        // The user-dirs file is looked for in XDG_CONFIG_HOME.
        quarna::test::ScratchFolder elsewhere;
        // XDG_CONFIG_HOME now points at an empty scratch folder where no user-dirs file exists, so
        // the named folder is ignored and Desktop is returned. The variable is restored when the
        // block ends.
        quarna::test::ScopedEnvironmentVariable config ("XDG_CONFIG_HOME", elsewhere.get().getFullPathName());
        EXPECT_EQ (platform::desktopFolder(), plain);
    }

    // The user-dirs file and both folders are removed so later tests in the private home start
    // without them.
    userDirsFile().deleteFile();
    named.deleteRecursively();
    plain.deleteRecursively();
}

TEST (FileManager, AMissingFolderIsNeverOpened)
{
    quarna::test::ScratchFolder scratch;
    // Both a path that does not exist and a default File are refused with false.
    EXPECT_FALSE (platform::openFolderNatively (scratch.get().getChildFile ("missing")));
    EXPECT_FALSE (platform::openFolderNatively ({}));
}

TEST (FileManager, TheFolderReachesTheOpenerAsOneArgumentWithoutAShell)
{
    // A stand-in for xdg-open on PATH that writes what it was given; no real program starts.
    quarna::test::ScratchFolder scratch;
    const auto bin = scratch.get().getChildFile ("bin");
    const auto record = scratch.get().getChildFile ("opened.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    bin.createDirectory();
    // The script writes its argument count and first argument joined by '|', so the check below
    // sees both how many arguments arrived and the exact first one.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    // The name holds quotes, a command substitution, backquotes and a separator. If any shell
    // parsed it, touch would create a file named pwned, which the last two checks look for.
    const auto folder = scratch.get().getChildFile ("My \"Presets\" $(touch pwned) `x` ; rm");
    ASSERT_TRUE (folder.createDirectory());

    // PATH holds only the scratch bin folder, so the xdg-open that is found is the recording
    // script.
    quarna::test::ScopedEnvironmentVariable path ("PATH", bin.getFullPathName());
    ASSERT_TRUE (platform::openFolderNatively (folder));

    // The record may be written after openFolderNatively has returned, so the test polls for up to
    // 500 × 10 ms = 5 s.
    for (int i = 0; i < 500 && record.loadFileAsString().isEmpty(); ++i)
        juce::Thread::sleep (10);

    // "1|" plus the full path means exactly one argument arrived, with the name unchanged.
    EXPECT_EQ (record.loadFileAsString(), "1|" + folder.getFullPathName());
    EXPECT_FALSE (scratch.get().getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST (FileManager, WithoutAnOpenerOnThePathNothingStarts)
{
    quarna::test::ScratchFolder scratch;
    quarna::test::ScopedEnvironmentVariable path ("PATH", scratch.get().getFullPathName());
    // PATH names a folder with no xdg-open in it, so the call reports false.
    EXPECT_FALSE (platform::openFolderNatively (scratch.get()));
}

TEST (DesktopServices, TestsReplaceEveryService)
{
    // While fake lives, the platform calls below reach its fields instead of the desktop.
    quarna::test::FakeSystem fake;

    platform::copyToClipboard ("hello");
    EXPECT_EQ (fake.clipboard, "hello");
    EXPECT_EQ (platform::readClipboard(), "hello");

    EXPECT_TRUE (platform::showFolderInFileManager (juce::File ("/somewhere")));
    EXPECT_EQ (fake.shownFolders, juce::Array<juce::File> { juce::File ("/somewhere") });

    fake.now = 5.0;
    // advance adds to now: 5.0 + 2.5 = 7.5 is what millisecondsNow returns.
    fake.advance (2.5);
    EXPECT_EQ (platform::millisecondsNow(), 7.5);

    juce::Array<juce::File> chosen;
    int answers = 0;
    // The callback counts its calls, so the later steps can prove that it runs at most once.
    auto dialog = platform::FileDialog::launch ({ "Pick", juce::File ("/start"), "*.a;*.b", platform::FileDialog::Mode::save, false, true },
                                                [&] (const juce::Array<juce::File>& files) { chosen = files; ++answers; });
    ASSERT_NE (dialog, nullptr);
    ASSERT_NE (fake.lastDialog(), nullptr);
    EXPECT_EQ (fake.lastDialog()->options.title, "Pick");
    EXPECT_EQ (fake.lastDialog()->options.start, juce::File ("/start"));
    EXPECT_TRUE (fake.lastDialog()->options.warnAboutOverwriting);

    fake.answerLastDialog ({ juce::File ("/start/x.a") });
    EXPECT_EQ (answers, 1);
    EXPECT_EQ (chosen, juce::Array<juce::File> { juce::File ("/start/x.a") });

    fake.answerLastDialog ({ juce::File ("/again") });
    EXPECT_EQ (answers, 1) << "a chooser answers once";

    // The handle is reset before the fake answers, so the callback must not run and answers stays
    // at 1.
    auto abandoned = platform::FileDialog::launch ({}, [&] (const juce::Array<juce::File>&) { ++answers; });
    abandoned.reset();
    fake.answerLastDialog ({ juce::File ("/late") });
    EXPECT_EQ (answers, 1) << "an abandoned chooser never calls back";
}

TEST (DesktopServices, QuestionsAreAnsweredOnceAndNeverAfterTheyWereTakenAway)
{
    quarna::test::FakeSystem fake;
    std::vector<bool> answers;

    auto question = platform::Question::ask ({ "Replace file", "Replace it?", "Replace", "Cancel", nullptr },
                                             [&] (bool confirmed) { answers.push_back (confirmed); });
    ASSERT_NE (question, nullptr);
    ASSERT_EQ (fake.questions.size(), 1u);
    EXPECT_EQ (fake.questions[0]->options.confirmText, "Replace");

    // answerQuestion reports whether a pending question took the answer, and the second call finds
    // none.
    EXPECT_TRUE (fake.answerQuestion (true));
    EXPECT_FALSE (fake.answerQuestion (false)) << "a question answers once";
    EXPECT_EQ (answers, std::vector<bool> { true });

    auto takenAway = platform::Question::ask ({}, [&] (bool confirmed) { answers.push_back (confirmed); });
    // Dropping the handle withdraws the question, so answerQuestion finds nothing to answer and
    // returns false.
    takenAway.reset();
    EXPECT_FALSE (fake.answerQuestion (true));
    EXPECT_EQ (answers.size(), 1u);
}

namespace
{
    /** The alert box a native question put up: the modal component on top. */
    juce::Component* openAlertBox()
    {
        // Index 0 is the topmost modal component. The cast gives null when nothing is modal or the
        // top component is not an AlertWindow.
        auto* box = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        return dynamic_cast<juce::AlertWindow*> (box);
    }
}

TEST (NativeQuestion, ReturnConfirmsEscapeCancelsAndATakenAwayQuestionIsNeverAnswered)
{
    // The private X server has no window manager, which answers some window properties with
    // errors that a host would ignore.
    quarna::test::tolerateXErrors();

    std::vector<bool> answers;
    const auto record = [&] (bool confirmed) { answers.push_back (confirmed); };

    // Return is expected to confirm and Escape to cancel, which yields answers true then false.
    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
    {
        auto question = platform::Question::askNatively ({ "Replace file", "Replace it?", "Replace", "Cancel", nullptr }, record);
        auto* box = openAlertBox();
        ASSERT_NE (box, nullptr) << "the box is open";
        EXPECT_TRUE (box->isVisible());
        // The key goes straight to the box, and drainMessages lets the queued answer and the close
        // run before the box is looked for again.
        box->keyPressed (juce::KeyPress (key));
        quarna::test::drainMessages();
        EXPECT_EQ (openAlertBox(), nullptr);
    }

    EXPECT_EQ (answers, (std::vector<bool> { true, false }));

    auto question = platform::Question::askNatively ({ "Replace file", "Replace it?", "Replace", "Cancel", nullptr }, record);
    ASSERT_NE (openAlertBox(), nullptr);
    // Resetting the handle while the box is open must close the box without calling record.
    question.reset();
    quarna::test::drainMessages();
    EXPECT_EQ (openAlertBox(), nullptr) << "the box goes with the question";
    EXPECT_EQ (answers.size(), 2u) << "and answers nothing";
}

TEST (DesktopServices, TheRunsStandInsStayInPlaceAroundATestsOwn)
{
    {
        // inner replaces the services installed by the test main only until this block ends.
        quarna::test::FakeSystem inner;
        platform::copyToClipboard ("inner");
    }

    // The test main's stand-ins are back: nothing reached the real clipboard.
    ASSERT_NE (platform::systemServices().readClipboard, nullptr);
    // The read must not see "inner": when inner is destroyed, the earlier services are back in
    // place.
    EXPECT_NE (platform::readClipboard(), "inner");
}
