/*
 * Moves a file or folder into the user's trash in the freedesktop.org layout: a files folder holds
 * the item, and an info folder holds a .trashinfo file with its percent-encoded original path and
 * local deletion time. moveToTrash reserves a free name by creating the info file exclusively,
 * then moves the item with moveWithoutReplacing. It removes the info file again when a later step
 * fails.
 */
#include "platform/Trash.h"

#include "platform/SafeFiles.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
    bool makeFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return true;

        if (! makeFolder (folder.getParentDirectory()))
            return false;

        // Parents are made first by recursion, and 0700 keeps the trash private. EEXIST with a
        // folder now present counts as success, because another process made it in the meantime.
        return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || (errno == EEXIST && folder.isDirectory());
    }

    /** A path as the trash info file stores it: bytes outside the unreserved URL characters
        and "/" are percent-encoded. */
    juce::String encodePath (const juce::String& path)
    {
        static constexpr const char* hex = "0123456789ABCDEF";
        juce::String out;

        for (const auto* p = path.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;

            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            {
                out << (char) c;
            }
            else
            {
                // Each byte, including every byte of a multi-byte character, becomes two
                // upper-case hex digits; e.g. a space (0x20) becomes %20.
                const char escape[] = { '%', hex[c >> 4], hex[c & 15], 0 };
                out << escape;
            }
        }

        return out;
    }

    juce::String deletionDate()
    {
        const auto now = std::time (nullptr);
        std::tm local {};
        ::localtime_r (&now, &local);

        char buffer[32];
        std::strftime (buffer, sizeof (buffer), "%Y-%m-%dT%H:%M:%S", &local);
        return buffer;
    }

    bool pathExists (const juce::File& f)
    {
        struct stat info;
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
    }
}

juce::File trashFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    // A relative XDG_DATA_HOME is ignored, and the default below HOME is used instead.
    if (juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome).getChildFile ("Trash");

    return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).getChildFile (".local/share/Trash");
}

bool moveToTrash (const juce::File& item)
{
    if (item.getFullPathName().isEmpty() || ! pathExists (item))
        return false;

    const auto trash = trashFolder();

    if (! juce::File::isAbsolutePath (trash.getFullPathName()))
        return false;

    const auto filesFolder = trash.getChildFile ("files");
    const auto infoFolder = trash.getChildFile ("info");

    if (! makeFolder (filesFolder) || ! makeFolder (infoFolder))
        return false;

    // Never put the trash into itself.
    if (isSamePath (item, trash) || trash.isAChildOf (item))
        return false;

    const auto info = "[Trash Info]\nPath=" + encodePath (item.getFullPathName()) + "\nDeletionDate=" + deletionDate() + "\n";
    const auto stem = item.getFileNameWithoutExtension();
    const auto extension = item.getFileExtension();

    for (int n = 1; n < 10000; ++n)
    {
        // Names run item, then stem (2), stem (3) and so on; e.g. with take.wav already trashed
        // the next try is take (2).wav, with info file take (2).wav.trashinfo.
        const auto name = n == 1 ? item.getFileName() : stem + " (" + juce::String (n) + ")" + extension;
        const auto infoFile = infoFolder.getChildFile (name + ".trashinfo");
        const auto trashed = filesFolder.getChildFile (name);

        // The info file is made first and exclusively: it reserves the name.
        const auto fd = ::open (infoFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            return false;
        }

        const auto* bytes = info.toRawUTF8();
        const auto size = info.getNumBytesAsUTF8();
        const bool written = ::write (fd, bytes, size) == (ssize_t) size;
        const bool closed = ::close (fd) == 0;

        if (! written || ! closed)
        {
            ::unlink (infoFile.getFullPathName().toRawUTF8());
            return false;
        }

        // An item can sit in the files folder without an info file, so that folder is checked too;
        // the reservation is given back before the next name is tried.
        if (pathExists (trashed))
        {
            ::unlink (infoFile.getFullPathName().toRawUTF8());
            continue;
        }

        // moveWithoutReplacing renames, so this works only when the item is on the same file
        // system as the trash. On failure the info file is removed, so no entry is left without
        // its item.
        if (moveWithoutReplacing (item, trashed))
            return true;

        ::unlink (infoFile.getFullPathName().toRawUTF8());
        return false;
    }

    return false;
}

} // namespace platform
