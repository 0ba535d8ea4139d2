#pragma once

// A trash that cannot be used, for the tests of what happens when a delete cannot go there.

#include "support/TestHome.h"

namespace quarna::test
{
/** Makes the trash impossible to create while the object lives: XDG_DATA_HOME points at a
    folder in the private HOME where a file stands in the trash folder's place. */
struct BrokenTrash
{
    static juce::File makeBrokenDataHome()
    {
        const auto dataHome = privateHome().getChildFile ("broken-data");
        dataHome.createDirectory();
        dataHome.getChildFile ("Trash").replaceWithText ("in the way");
        return dataHome;
    }

    ScopedEnvironmentVariable dataHome { "XDG_DATA_HOME", makeBrokenDataHome().getFullPathName() };
};
} // namespace quarna::test
