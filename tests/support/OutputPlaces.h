#pragma once

// Paths of the kinds a tool may be given to write its output to, made in a test's own folder: a
// FIFO read from its other end, and device nodes (as root). Never the real /dev.

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quarna::test
{
/** What the path itself is (S_IFREG, S_IFLNK, S_IFIFO, S_IFCHR, S_IFDIR), links not followed;
    0 when nothing is there. */
inline mode_t fileTypeOf (const juce::File& path)
{
    struct stat info;
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

/** A FIFO made at the path and read to its end by a thread of its own, its reading end open
    from the start as a shell's reader would have it, so that a tool writing into it never
    waits for ever; nor does the test, should the tool never write into it (or remove it). */
class FifoReader
{
public:
    explicit FifoReader (const juce::File& fifoPath)
    {
        const auto path = fifoPath.getFullPathName().toRawUTF8();

        if (::mkfifo (path, 0600) == 0)
            fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd >= 0)
            reader = std::thread ([this] { readUntilTheWriterIsGone(); });
    }

    ~FifoReader()
    {
        finish();

        if (fd >= 0)
            ::close (fd);
    }

    bool isMade() const noexcept { return fd >= 0; }

    /** Once the tool has ended: everything that came through the FIFO. */
    juce::MemoryBlock finish()
    {
        if (reader.joinable())
        {
            toldToEnd.store (true);
            reader.join();
        }

        return bytes;
    }

    FifoReader (const FifoReader&) = delete;
    FifoReader& operator= (const FifoReader&) = delete;

private:
    void readUntilTheWriterIsGone()
    {
        char buffer[65536];

        for (;;)
        {
            pollfd ready { fd, POLLIN, 0 };
            ::poll (&ready, 1, 20);
            const auto got = ::read (fd, buffer, sizeof (buffer));

            if (got > 0)
            {
                bytes.append (buffer, (size_t) got);
                continue;
            }

            // Nothing to read: a writer came and went (the end), none came yet, or one is there
            // that has not written yet.
            if ((got == 0 && (ready.revents & POLLHUP) != 0) || toldToEnd.load())
                return;
        }
    }

    int fd = -1;
    std::thread reader;
    std::atomic<bool> toldToEnd { false };
    juce::MemoryBlock bytes;
};

/** Makes a character device node at the path, as the system's own: 1,3 takes and discards what
    is written (as /dev/null), 1,7 is always full (as /dev/full). Only root may; false
    otherwise. */
inline bool makeDeviceNode (const juce::File& path, unsigned int minor)
{
    return ::geteuid() == 0 && ::mknod (path.getFullPathName().toRawUTF8(), S_IFCHR | 0600, makedev (1, minor)) == 0;
}

constexpr unsigned int nullDevice = 3, fullDevice = 7;
} // namespace quarna::test
