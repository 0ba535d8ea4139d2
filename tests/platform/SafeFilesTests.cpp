// Writes through a temporary file, moves that never replace, exact path comparison and the trash.

#include <gtest/gtest.h>

#include "platform/SafeFiles.h"
#include "platform/Trash.h"
#include "support/FileSizeLimit.h"
#include "support/TestHome.h"

#include <sys/stat.h>

namespace
{
// Passes the UTF-8 bytes with their byte count rather than the character count. replace defaults
// to true, so most calls overwrite.
bool write (const juce::File& target, const juce::String& text, bool replace = true)
{
    return platform::writeFileSafely (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), replace);
}

int countEntries (const juce::File& folder)
{
    // Visible entries plus entries matching ".*" are counted, so a hidden temporary file left by a
    // write also shows.
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
           + folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*");
}
} // namespace

TEST (SafeFileWrite, WritesAndReplacesWholeFiles)
{
    quarna::test::ScratchFolder scratch;
    const auto target = scratch.get().getChildFile ("Hall.quarna");

    ASSERT_TRUE (write (target, "first"));
    EXPECT_EQ (target.loadFileAsString(), "first");

    ::chmod (target.getFullPathName().toRawUTF8(), 0600);
    // The mode was set to 0600 just before this write, so the stat below checks that the
    // replacement keeps the old file's permissions.
    ASSERT_TRUE (write (target, "second"));
    EXPECT_EQ (target.loadFileAsString(), "second");

    struct stat info;
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // Without replacing, an existing target stays as it was.
    EXPECT_FALSE (write (target, "third", false));
    EXPECT_EQ (target.loadFileAsString(), "second");
    // Even with replace false, a name that does not exist yet is written.
    EXPECT_TRUE (write (scratch.get().getChildFile ("New.quarna"), "new", false));

    EXPECT_EQ (countEntries (scratch.get()), 2); // no temporary file left behind
}

TEST (SafeFileWrite, FailedWriteKeepsTheOldFile)
{
    quarna::test::ScratchFolder scratch;
    const auto target = scratch.get().getChildFile ("Hall.quarna");
    ASSERT_TRUE (write (target, "old content"));

    {
        // While limit lives, a file may grow to at most 16 bytes, so the 1200-byte text (12
        // characters × 100) cannot be written.
        quarna::test::FileSizeLimit limit (16);
        EXPECT_FALSE (write (target, juce::String::repeatedString ("new content ", 100)));
    }

    // The old content survives, and a count of 1 shows that the failed temporary file was removed.
    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (countEntries (scratch.get()), 1);

    // A folder in the target's place is never replaced by a file.
    const auto folder = scratch.get().getChildFile ("Folder.quarna");
    // create() makes the folder together with the file inside it.
    folder.getChildFile ("inside.txt").create();
    EXPECT_FALSE (write (folder, "text"));
    EXPECT_TRUE (folder.getChildFile ("inside.txt").existsAsFile());

    // Nowhere to write.
    EXPECT_FALSE (write (scratch.get().getChildFile ("missing/Hall.quarna"), "text"));
    // A path below an existing regular file cannot be written either.
    EXPECT_FALSE (write (target.getChildFile ("below-a-file"), "text"));
}

TEST (SafeFileMove, NeverReplaces)
{
    quarna::test::ScratchFolder scratch;
    const auto a = scratch.get().getChildFile ("a.quarna");
    const auto b = scratch.get().getChildFile ("b.quarna");
    ASSERT_TRUE (write (a, "A"));
    ASSERT_TRUE (write (b, "B"));

    // b already exists, so the move fails and both files keep their content.
    EXPECT_FALSE (platform::moveWithoutReplacing (a, b));
    EXPECT_EQ (a.loadFileAsString(), "A");
    EXPECT_EQ (b.loadFileAsString(), "B");

    const auto c = scratch.get().getChildFile ("C.quarna");
    EXPECT_TRUE (platform::moveWithoutReplacing (a, c));
    EXPECT_FALSE (a.exists());
    EXPECT_EQ (c.loadFileAsString(), "A");

    const auto folder = scratch.get().getChildFile ("folder");
    const auto other = scratch.get().getChildFile ("other");
    folder.createDirectory();
    other.createDirectory();
    // An existing folder at the destination blocks the move just as a file does, while a free name
    // succeeds.
    EXPECT_FALSE (platform::moveWithoutReplacing (folder, other));
    EXPECT_TRUE (platform::moveWithoutReplacing (folder, scratch.get().getChildFile ("renamed")));
    // A source that does not exist makes the move fail.
    EXPECT_FALSE (platform::moveWithoutReplacing (scratch.get().getChildFile ("gone"), scratch.get().getChildFile ("x")));
}

TEST (SafeFilePaths, ComparesCanonicalPathsExactly)
{
    quarna::test::ScratchFolder scratch;
    const auto folder = scratch.get().getChildFile ("Presets");
    folder.createDirectory();

    // "sub/.." comes back to Presets even though sub was never created, and a trailing slash is
    // ignored. The third check shows that differing case counts as a different path.
    EXPECT_TRUE (platform::isSamePath (folder, juce::File (folder.getFullPathName() + "/sub/..")));
    EXPECT_TRUE (platform::isSamePath (folder, juce::File (folder.getFullPathName() + "/")));
    EXPECT_FALSE (platform::isSamePath (folder, scratch.get().getChildFile ("presets")));

    const auto link = scratch.get().getChildFile ("link");
    ASSERT_TRUE (folder.createSymbolicLink (link, true));
    // The link resolves to the folder, so both comparisons treat them as one.
    EXPECT_TRUE (platform::isSamePath (link, folder));
    EXPECT_TRUE (platform::isSameFileObject (link, folder));
    EXPECT_FALSE (platform::isSameFileObject (folder, scratch.get()));
    // Two empty Files never count as the same path.
    EXPECT_FALSE (platform::isSamePath ({}, {}));
}

//==============================================================================
TEST (Trash, MovesItemsWithTheirRecords)
{
    quarna::test::ScratchFolder scratch;
    const auto trash = platform::trashFolder();
    // The trash is emptied first, so the names below are the first of their kind.
    trash.deleteRecursively();

    EXPECT_EQ (trash, quarna::test::privateHome().getChildFile (".local/share/Trash"));

    // The space and the percent sign must be escaped in the Path line, as %20 and %25.
    const auto file = scratch.get().getChildFile ("Big Hall%.quarna");
    ASSERT_TRUE (write (file, "preset"));
    ASSERT_TRUE (platform::moveToTrash (file));

    EXPECT_FALSE (file.exists());
    EXPECT_EQ (trash.getChildFile ("files/Big Hall%.quarna").loadFileAsString(), "preset");

    const auto info = trash.getChildFile ("info/Big Hall%.quarna.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=/"));
    EXPECT_TRUE (info.contains ("/Big%20Hall%25.quarna\n"));
    // Only the first character of the deletion value is checked, so the test does not depend on
    // when it runs.
    EXPECT_TRUE (info.contains ("\nDeletionDate=2")) << info;

    // A second item of the same name gets a free name; folders go whole.
    ASSERT_TRUE (write (file, "again"));
    ASSERT_TRUE (platform::moveToTrash (file));
    // The free name puts " (2)" before the extension, and the info file follows the same name.
    EXPECT_EQ (trash.getChildFile ("files/Big Hall% (2).quarna").loadFileAsString(), "again");
    EXPECT_TRUE (trash.getChildFile ("info/Big Hall% (2).quarna.trashinfo").existsAsFile());

    const auto folder = scratch.get().getChildFile ("Halls");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (write (folder.getChildFile ("a.quarna"), "a"));
    // The folder moves with its contents, and a.quarna is found inside the trashed copy.
    ASSERT_TRUE (platform::moveToTrash (folder));
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (trash.getChildFile ("files/Halls/a.quarna").existsAsFile());
}

TEST (Trash, ReportsFailureAndKeepsTheItem)
{
    quarna::test::ScratchFolder scratch;
    EXPECT_FALSE (platform::moveToTrash (scratch.get().getChildFile ("missing.quarna")));
    // A missing file and an empty File both fail without touching the trash.
    EXPECT_FALSE (platform::moveToTrash ({}));

    // A trash that cannot be made: its place is taken by a file.
    const auto dataHome = scratch.get().getChildFile ("data");
    dataHome.createDirectory();
    // A regular file named Trash sits where the trash folder would go under the XDG_DATA_HOME set
    // next.
    ASSERT_TRUE (write (dataHome.getChildFile ("Trash"), "not a folder"));

    const quarna::test::ScopedEnvironmentVariable brokenDataHome ("XDG_DATA_HOME", dataHome.getFullPathName());

    const auto file = scratch.get().getChildFile ("Keep.quarna");
    ASSERT_TRUE (write (file, "keep"));
    // The trash cannot be made, so the move fails and the file keeps its content.
    EXPECT_FALSE (platform::moveToTrash (file));
    EXPECT_EQ (file.loadFileAsString(), "keep");
}
