// The per-user folder that settings and presets live under.

#include "platform/Platform.h"

#include <gtest/gtest.h>

namespace
{
TEST (Platform, ApplicationDataFolderLiesUnderTheUsersHome)
{
    const auto folder = platform::userApplicationDataDirectory();
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));

    ASSERT_TRUE (folder.getFullPathName().isNotEmpty());
    EXPECT_TRUE (juce::File::isAbsolutePath (folder.getFullPathName()));
    EXPECT_TRUE (folder.isAChildOf (home)) << folder.getFullPathName();
}
} // namespace
