/*
 * Holds the process-wide table of replaceable desktop services and the free functions the
 * interface calls through it. Each wrapper looks up the current function in systemServices(); when
 * a test has cleared it, the wrapper does nothing or returns an empty string, false or the real
 * clock. native() fills the table with JUCE's clipboard and clock, the native file chooser and
 * alert box, and openFolderNatively. On Linux and BSD that function finds xdg-open on PATH and
 * runs it through a double fork.
 */
#include "SystemServices.h"

#include "PlatformFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace platform
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
    /** The full path of a program found on PATH, or an empty file. */
    juce::File findOnPath (const juce::String& program)
    {
        // When PATH is unset the usual system folders are searched; relative or empty entries are
        // skipped, so the current folder is never searched.
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile (program);

            if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }

        return {};
    }

    /** Starts the program with one argument in a detached grandchild; returns whether the
        intermediate child could start it. Everything the children need is prepared before
        fork(), because between fork() and exec only async-signal-safe calls are allowed. */
    bool startDetached (const juce::File& program, const juce::String& argument)
    {
        const std::string programPath = program.getFullPathName().toStdString();
        const std::string argumentText = argument.toStdString();
        const std::string name = program.getFileName().toStdString();
        char* const argv[] = { const_cast<char*> (name.c_str()), const_cast<char*> (argumentText.c_str()), nullptr };

        const pid_t child = ::fork();

        if (child < 0)
            return false;

        if (child == 0)
        {
            // The intermediate child forks again and exits at once, so the grandchild is
            // reparented to init. This process waits only for the short-lived child, and no zombie
            // is left.
            const pid_t grandchild = ::fork();

            if (grandchild == 0)
            {
                ::setsid();

                // setsid above detaches the grandchild from the terminal session; the standard
                // streams point at /dev/null, so the file manager writes nothing into the host's
                // output.
                const int devNull = ::open ("/dev/null", O_RDWR);

                if (devNull >= 0)
                {
                    ::dup2 (devNull, 0);
                    ::dup2 (devNull, 1);
                    ::dup2 (devNull, 2);
                }

                ::execve (programPath.c_str(), argv, environ);
                ::_exit (127);
            }

            ::_exit (grandchild < 0 ? 1 : 0);
        }

        int status = 0;

        // waitpid is retried on EINTR. An exit status of 0 means the grandchild was forked, not
        // that xdg-open itself started.
        while (::waitpid (child, &status, 0) < 0)
            if (errno != EINTR)
                return false;

        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
}
#endif

bool openFolderNatively (const juce::File& folder)
{
    if (! isExistingDirectory (folder))
        return false;

   #if JUCE_LINUX || JUCE_BSD
    const auto opener = findOnPath ("xdg-open");
    return opener != juce::File() && startDetached (opener, folder.getFullPathName());
   #else
    return folder.startAsProcess();
   #endif
}

SystemServices SystemServices::native()
{
    SystemServices s;
    s.copyToClipboard = [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); };
    s.readClipboard = [] { return juce::SystemClipboard::getTextFromClipboard(); };
    s.showFolder = [] (const juce::File& folder) { return openFolderNatively (folder); };
    s.openFileDialog = [] (const FileDialog::Options& options, FileDialog::Callback done)
    {
        return FileDialog::launchNative (options, std::move (done));
    };
    s.ask = [] (const Question::Options& options, Question::Answer answer)
    {
        return Question::askNatively (options, std::move (answer));
    };
    s.milliseconds = [] { return juce::Time::getMillisecondCounterHiRes(); };
    return s;
}

SystemServices& systemServices()
{
    // A function-local static, built from native() on first use; tests then change it in place
    // through the returned reference.
    static SystemServices services = SystemServices::native();
    return services;
}

void copyToClipboard (const juce::String& text)
{
    if (auto& f = systemServices().copyToClipboard)
        f (text);
}

juce::String readClipboard()
{
    auto& f = systemServices().readClipboard;
    return f != nullptr ? f() : juce::String();
}

bool showFolderInFileManager (const juce::File& folder)
{
    auto& f = systemServices().showFolder;
    return f != nullptr && f (folder);
}

double millisecondsNow()
{
    auto& f = systemServices().milliseconds;
    return f != nullptr ? f() : juce::Time::getMillisecondCounterHiRes();
}

} // namespace platform
