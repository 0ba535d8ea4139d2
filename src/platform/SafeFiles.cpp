/*
 * Writes files so that the target holds either its old contents or all of the new. Bytes go to a
 * temporary file beside the target, which is created exclusively and fsynced, then renamed into
 * place, with or without replacing; the folder is synced afterwards. writeOutputFile first works
 * out where the path leads with findOutputPlace. It sends regular files through writeFileSafely
 * while HeldStopSignals lives, and devices or FIFOs through a plain stream write. Further helpers
 * cut names to a byte limit, rename without replacing, and compare paths by canonical text or by
 * device and inode.
 */
#include "platform/SafeFiles.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
    // Loops because write() may take fewer bytes than asked. A zero return would loop forever, so
    // it counts as failure. With retryWhenInterrupted false, EINTR ends the write so that a signal
    // can stop a stream.
    bool writeAll (int fd, const char* data, size_t size, bool retryWhenInterrupted = true)
    {
        while (size > 0)
        {
            const auto written = ::write (fd, data, size);

            if (written < 0)
            {
                if (errno == EINTR && retryWhenInterrupted)
                    continue;

                return false;
            }

            if (written == 0)
                return false;

            data += written;
            size -= (size_t) written;
        }

        return true;
    }

    // An fsync on the folder makes the rename itself durable; a folder that cannot be opened is
    // passed over, since the file is already in place.
    void syncFolder (const juce::File& folder)
    {
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    bool exists (const char* path)
    {
        struct stat info;
        return ::lstat (path, &info) == 0;
    }

    bool renameNoReplace (const char* from, const char* to)
    {
       #if defined (__linux__) && defined (RENAME_NOREPLACE)
        // RENAME_NOREPLACE tests and renames in one step. Only EINVAL, ENOSYS and ENOTSUP, which
        // mean the kernel or file system lacks it, fall through to the forms below; any other
        // error is final.
        if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return true;

        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return false;
       #endif

        // A file system without the atomic form: a hard link refuses an existing target for
        // files; folders fall back to a test and a rename.
        struct stat info;

        if (::lstat (from, &info) != 0)
            return false;

        if (! S_ISDIR (info.st_mode))
        {
            // link() refuses an existing target with EEXIST in one step, after which the source
            // name is dropped; other link errors, such as a file system without hard links, go on
            // to the test and rename.
            if (::link (from, to) == 0)
            {
                ::unlink (from);
                return true;
            }

            if (errno == EEXIST)
                return false;
        }

        if (exists (to))
            return false;

        return ::rename (from, to) == 0;
    }

    /** Where a write to the path lands, links followed as open() follows them. */
    struct OutputPlace
    {
        enum Kind { file, stream, folder, unusable };

        Kind kind = unusable;
        std::string path;
    };

    OutputPlace findOutputPlace (const std::string& given)
    {
        struct stat info;

        // stat follows every link, so a link to a folder or a device is classed by what it
        // reaches.
        if (::stat (given.c_str(), &info) == 0)
        {
            if (S_ISDIR (info.st_mode))
                return { OutputPlace::folder, given };

            if (! S_ISREG (info.st_mode))
                return { OutputPlace::stream, given };

            // A regular file, maybe behind links: it is replaced beside itself.
            std::unique_ptr<char, decltype (&std::free)> real (::realpath (given.c_str(), nullptr), &std::free);
            // realpath resolves the links, so the temporary file and the rename land beside the
            // real file and the link itself stays as it is.
            return real != nullptr ? OutputPlace { OutputPlace::file, real.get() } : OutputPlace {};
        }

        if (errno != ENOENT)
            return {};

        // Nothing there, or a link that leads to nothing yet: the file is made where the last
        // link points, as ">" makes it.
        auto path = given;

        // The chain is followed by hand, at most 40 links, because stat cannot say where a
        // dangling chain ends; e.g. dir/out -> ../data/out.bin with nothing there gives
        // dir/../data/out.bin.
        for (int hops = 0; hops < 40; ++hops)
        {
            struct stat link;

            if (::lstat (path.c_str(), &link) != 0 || ! S_ISLNK (link.st_mode))
                return { OutputPlace::file, path };

            std::string target ((size_t) PATH_MAX, '\0');
            const auto length = ::readlink (path.c_str(), target.data(), target.size());

            // readlink does not terminate the text, and a result that fills the buffer may be cut
            // short, so that case is unusable.
            if (length <= 0 || (size_t) length >= target.size())
                return {};

            target.resize ((size_t) length);

            if (target.front() == '/')
                path = target;
            else
                path = path.substr (0, path.find_last_of ('/') + 1) + target;
        }

        return {};
    }

    volatile std::sig_atomic_t heldSignal = 0;

    extern "C"
    {
        static void holdSignal (int signalNumber)
        {
            heldSignal = signalNumber;
        }
    }

    /** While it lives, SIGINT, SIGTERM and SIGHUP are noted instead of ending the process, and
        the first of them ends it as it goes; a signal the process catches or ignores is left
        to it. */
    class HeldStopSignals
    {
    public:
        HeldStopSignals()
        {
            heldSignal = 0;

            for (size_t i = 0; i < std::size (signals); ++i)
            {
                struct sigaction hold {};
                hold.sa_handler = holdSignal;
                hold.sa_flags = SA_RESTART;
                sigemptyset (&hold.sa_mask);

                // A handler goes in only where the current disposition is the default, so a
                // handler or SIG_IGN set by the host program stays in force; held records which
                // ones to restore.
                held[i] = ::sigaction (signals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler == SIG_DFL
                              && ::sigaction (signals[i], &hold, nullptr) == 0;
            }
        }

        ~HeldStopSignals()
        {
            for (size_t i = 0; i < std::size (signals); ++i)
                if (held[i])
                    ::sigaction (signals[i], &previous[i], nullptr);

            // The default handlers are restored first, so the re-raised signal ends the process as
            // it would have, but only after the file is in place or removed.
            if (const int signalNumber = heldSignal; signalNumber != 0)
                ::raise (signalNumber);
        }

        HeldStopSignals (const HeldStopSignals&) = delete;
        HeldStopSignals& operator= (const HeldStopSignals&) = delete;

    private:
        static constexpr int signals[] { SIGINT, SIGTERM, SIGHUP };
        struct sigaction previous[std::size (signals)] {};
        bool held[std::size (signals)] {};
    };

    /** Opens the device, FIFO or other special file and writes the bytes into it. */
    bool writeStream (const std::string& path, const void* data, size_t numBytes)
    {
        const auto fd = ::open (path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);

        if (fd < 0)
            return false;

        const bool ok = writeAll (fd, static_cast<const char*> (data), numBytes, false);
        return (::close (fd) == 0) && ok;
    }
}

juce::String refuseOutputPath (const juce::File& path)
{
    struct stat info;

    if (::stat (path.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode))
        return path.getFullPathName() + " is a folder: name a file to write";

    return {};
}

bool writeOutputFile (const juce::File& path, const void* data, size_t numBytes)
{
    if (path.getFullPathName().isEmpty())
        return false;

    const auto place = findOutputPlace (path.getFullPathName().toStdString());

    switch (place.kind)
    {
        case OutputPlace::file:
        {
            const HeldStopSignals held;
            return writeFileSafely (juce::File (juce::String::fromUTF8 (place.path.c_str())), data, numBytes);
        }

        case OutputPlace::stream:
            return writeStream (place.path, data, numBytes);

        case OutputPlace::folder:
        case OutputPlace::unusable:
            break;
    }

    return false;
}

juce::String cutToBytes (const juce::String& text, int maxBytes)
{
    if ((int) text.getNumBytesAsUTF8() <= maxBytes)
        return text;

    juce::String kept;
    int bytes = 0;

    // Adds whole characters while their UTF-8 bytes fit; e.g. "héllo" cut to 2 bytes keeps only
    // "h", because é needs 2 more bytes, making 3.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        bytes += (int) juce::CharPointer_UTF8::getBytesRequiredFor (c);

        if (bytes > maxBytes)
            break;

        kept << c;
    }

    return kept;
}

bool writeFileSafely (const juce::File& target, const void* data, size_t numBytes,
                      bool replaceExisting, bool hiddenTemporary)
{
    if (target.getFullPathName().isEmpty())
        return false;

    const auto folder = target.getParentDirectory();

    // The temporary name keeps as much of the target's name as leaves room for the rest of
    // it within the longest file name, so that a target with a long name in a script of
    // several bytes per character can still be written.
    constexpr int hexDigits = 8;
    const auto tail = juce::String ("_temp");
    // Reserved bytes are the optional dot, 5 for "_temp", 8 hex digits and the extension with its
    // dot; e.g. a hidden ".wav" target reserves 1+5+8+4 = 18, leaving 237 bytes for the stem.
    const auto reserved = (hiddenTemporary ? 1 : 0) + (int) tail.getNumBytesAsUTF8() + hexDigits
                          + (int) target.getFileExtension().getNumBytesAsUTF8();
    const auto prefix = (hiddenTemporary ? "." : "") + cutToBytes (target.getFileNameWithoutExtension(), maxNameBytes - reserved)
                      + tail;

    // Keep the permissions of a file that is being replaced.
    mode_t mode = 0644;
    struct stat old;

    // stat follows links; only a regular file's permission bits (07777 keeps setuid, setgid and
    // sticky) are carried over, otherwise 0644, which open() masks with the umask.
    if (::stat (target.getFullPathName().toRawUTF8(), &old) == 0 && S_ISREG (old.st_mode))
        mode = old.st_mode & 07777;

    juce::File temporary;
    int fd = -1;

    // O_EXCL guarantees a fresh name. Only EEXIST tries another random number, up to 100 times;
    // any other error stops at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary = folder.getChildFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', hexDigits)
                                         + target.getFileExtension());
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);

        if (fd < 0 && errno != EEXIST)
            return false;
    }

    if (fd < 0)
        return false;

    bool ok = writeAll (fd, static_cast<const char*> (data), numBytes);
    ok = ok && ::fsync (fd) == 0;
    ok = (::close (fd) == 0) && ok;

    const auto tempPath = temporary.getFullPathName().toRawUTF8();
    const auto targetPath = target.getFullPathName().toRawUTF8();

    // rename() replaces the target in one atomic step, while renameNoReplace refuses an existing
    // one. Either way a failure leaves the target as it was, and the temporary file is unlinked
    // below.
    if (ok)
        ok = replaceExisting ? ::rename (tempPath, targetPath) == 0
                             : renameNoReplace (tempPath, targetPath);

    if (! ok)
    {
        ::unlink (tempPath);
        return false;
    }

    syncFolder (folder);
    return true;
}

bool moveWithoutReplacing (const juce::File& source, const juce::File& target)
{
    if (source.getFullPathName().isEmpty() || target.getFullPathName().isEmpty())
        return false;

    return renameNoReplace (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8());
}

juce::String canonicalPath (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return {};

    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and tidies the rest by text
    // alone; on error the path comes back unchanged.
    const auto path = std::filesystem::weakly_canonical (std::filesystem::path (file.getFullPathName().toStdString()), error);

    if (error)
        return file.getFullPathName();

    auto text = juce::String (path.string());

    // "a/b/" and "a/b" are one folder.
    while (text.length() > 1 && text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);

    return text;
}

bool isSamePath (const juce::File& a, const juce::File& b)
{
    const auto pathA = canonicalPath (a);
    return pathA.isNotEmpty() && pathA == canonicalPath (b);
}

bool isSameFileObject (const juce::File& a, const juce::File& b)
{
    struct stat infoA, infoB;

    if (::stat (a.getFullPathName().toRawUTF8(), &infoA) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &infoB) != 0)
        return false;

    // Device and inode together identify one object, so hard links and different spellings of one
    // path compare equal; a missing path is never the same as anything.
    return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

} // namespace platform
