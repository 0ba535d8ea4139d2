#include "platform/Platform.h"

namespace platform
{

juce::File userApplicationDataDirectory()
{
    // JUCE resolves XDG_CONFIG_HOME from user-dirs.dirs and otherwise uses ~/.config. A path
    // whose parent does not exist (no home folder) is of no use for settings and presets.
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (folder.getFullPathName().isNotEmpty() && folder.getParentDirectory().isDirectory())
        return folder;

    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    if (juce::File::isAbsolutePath (home) && juce::File (home).isDirectory())
        return juce::File (home).getChildFile (".config");

    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

} // namespace platform

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace platform
{

int lowerThisThreadsPriority()
{
   #if JUCE_LINUX
    // On Linux the nice value belongs to each thread: PRIO_PROCESS with a thread id sets only
    // that thread's.
    const auto thread = (id_t) ::syscall (SYS_gettid);
    errno = 0;
    const int current = ::getpriority (PRIO_PROCESS, thread);

    if (current == -1 && errno != 0)
        return 0;

    ::setpriority (PRIO_PROCESS, thread, juce::jmin (current + 10, 19));
    errno = 0;
    const int now = ::getpriority (PRIO_PROCESS, thread);
    return (now == -1 && errno != 0) ? current : now;
   #else
    return 0;
   #endif
}

} // namespace platform
