// Lowering a background thread's priority: on Linux the thread's own nice value, inherited by
// the threads it starts, and nobody else's.

#include <gtest/gtest.h>

#include "platform/Platform.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace
{
int niceOfThisThread()
{
    // On Linux the nice value is held per thread, so PRIO_PROCESS with the kernel thread ID reads
    // this thread's own value rather than the whole process's.
    return ::getpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid));
}
} // namespace

TEST (ThreadPriority, LowersOnlyTheCallingThreadAndItsLaterThreads)
{
    const int here = niceOfThisThread();
    int lowered = 0, reported = 0, inherited = 0;

    // The lowering runs on a separate thread so that the test's own thread, checked last, keeps
    // its value.
    std::thread background ([&]
    {
        reported = platform::lowerThisThreadsPriority();
        lowered = niceOfThisThread();
        std::thread worker ([&] { inherited = niceOfThisThread(); });
        worker.join();
    });
    background.join();

    // Lowering adds 10 to the nice value and caps it at 19: from 0 it lands on 10, and from 15 on
    // 19.
    EXPECT_EQ (lowered, juce::jmin (here + 10, 19));
    EXPECT_EQ (reported, lowered);
    EXPECT_EQ (inherited, lowered) << "the search's workers run as low as the job";
    EXPECT_EQ (niceOfThisThread(), here) << "the calling process's other threads keep theirs";
}

TEST (ThreadPriority, NeverGoesBeyondTheLowest)
{
    int last = 0;

    std::thread background ([&]
    {
        // Four calls add at least 40, so even a start at -20 must reach the cap by the last call.
        for (int i = 0; i < 4; ++i)
            last = platform::lowerThisThreadsPriority();
    });
    background.join();

    EXPECT_EQ (last, 19);
}
