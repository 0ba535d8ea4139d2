// Where the headless host's outputs go: --out and --save-state written where their path leads,
// as a shell's ">" would, without ever replacing a FIFO, a link, a device or a folder.

#include <gtest/gtest.h>

#include "support/HostRunner.h"
#include "support/OutputPlaces.h"
#include "support/TestHome.h"
#include "support/ToolProcess.h"

using namespace quarna::test;

namespace
{
/** The host writing one of its outputs to the path: a short render for --out, only the state
    for --save-state. */
HostRun writeTo (const juce::String& option, const juce::File& path)
{
    if (option == "--out")
        return runHost ({ "--quiet", "--tail", "0.1", "--out", path.getFullPathName() });

    return runHost ({ "--quiet", "--save-state", path.getFullPathName() });
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

const juce::String outputOptions[] { "--out", "--save-state" };
} // namespace

TEST (HostOutput, AFifoALinkOrAFolderIsWrittenWhereItLeadsAndNeverReplaced)
{
    for (const auto& option : outputOptions)
    {
        ScratchFolder scratch;
        const auto file = [&] (const char* name) { return scratch.get().getChildFile (name); };

        // What the output holds, written to a plain file: the others must hold the same.
        const auto plain = writeTo (option, file ("plain"));
        ASSERT_EQ (plain.exitCode, 0) << option << "\n" << plain.output;
        const auto expected = contentOf (file ("plain"));
        ASSERT_GT (expected.getSize(), 100u) << option;

        // A FIFO: read from its other end, and still a FIFO.
        {
            FifoReader fifo (file ("fifo"));
            ASSERT_TRUE (fifo.isMade());
            const auto run = writeTo (option, file ("fifo"));
            EXPECT_EQ (run.exitCode, 0) << option << " into a FIFO\n" << run.output;
            EXPECT_TRUE (fifo.finish() == expected) << option << " into a FIFO";
            EXPECT_EQ (fileTypeOf (file ("fifo")), S_IFIFO) << option;
        }

        // A symbolic link: its target takes the output, the link stays a link; one that leads
        // nowhere yet makes its target, as ">" does.
        ASSERT_TRUE (file ("target").replaceWithText ("what was there\n"));
        ASSERT_TRUE (file ("target").createSymbolicLink (file ("link"), false));
        ASSERT_TRUE (file ("made by the link").createSymbolicLink (file ("dangling link"), false));

        for (const auto* name : { "link", "dangling link" })
        {
            const auto run = writeTo (option, file (name));
            EXPECT_EQ (run.exitCode, 0) << option << " into the " << name << "\n" << run.output;
            EXPECT_EQ (fileTypeOf (file (name)), S_IFLNK) << option << ": the " << name << " was replaced";
        }

        EXPECT_TRUE (contentOf (file ("target")) == expected) << option;
        EXPECT_TRUE (contentOf (file ("made by the link")) == expected) << option;

        // A folder: refused before the plug-in is loaded, and left as it was.
        ASSERT_TRUE (file ("folder").createDirectory());
        ASSERT_TRUE (file ("folder").getChildFile ("inside.txt").replaceWithText ("kept"));
        const auto folderRun = writeTo (option, file ("folder"));
        EXPECT_EQ (folderRun.exitCode, 2) << option << "\n" << folderRun.output;
        EXPECT_EQ (folderRun.output.upToFirstOccurrenceOf ("\n", false, false),
                   file ("folder").getFullPathName() + " is a folder: name a file to write") << folderRun.output;
        EXPECT_FALSE (folderRun.output.contains ("name: Quarna")) << folderRun.output;
        EXPECT_EQ (fileTypeOf (file ("folder")), S_IFDIR) << option;
        EXPECT_EQ (namesIn (file ("folder")), juce::StringArray { "inside.txt" }) << option;
        EXPECT_EQ (file ("folder").getChildFile ("inside.txt").loadFileAsString(), "kept") << option;

        // Nothing else beside them: no temporary file left.
        auto names = namesIn (scratch.get());
        names.sort (false);
        EXPECT_EQ (names, (juce::StringArray { "dangling link", "fifo", "folder", "link", "made by the link", "plain", "target" }))
            << option << ": " << names.joinIntoString (", ");
    }
}

TEST (HostOutput, ADeviceIsWrittenAsAStreamAndNeverReplaced)
{
    ScratchFolder scratch;
    const auto null = scratch.get().getChildFile ("null"), full = scratch.get().getChildFile ("full");

    if (! makeDeviceNode (null, nullDevice) || ! makeDeviceNode (full, fullDevice))
        GTEST_SKIP() << "device nodes can be made only as root";

    for (const auto& option : outputOptions)
    {
        // One that takes everything: written, still a device.
        const auto discarded = writeTo (option, null);
        EXPECT_EQ (discarded.exitCode, 0) << option << "\n" << discarded.output;
        EXPECT_EQ (fileTypeOf (null), S_IFCHR) << option;

        // One that is always full: said, and still a device.
        const auto refused = writeTo (option, full);
        EXPECT_EQ (refused.exitCode, 2) << option << "\n" << refused.output;
        EXPECT_TRUE (refused.lines.contains ("could not write " + full.getFullPathName())) << option << "\n" << refused.output;
        EXPECT_EQ (fileTypeOf (full), S_IFCHR) << option;
    }

    EXPECT_EQ (namesIn (scratch.get()).size(), 2) << namesIn (scratch.get()).joinIntoString (", ");
}
