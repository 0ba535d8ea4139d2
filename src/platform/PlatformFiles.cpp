/*
 * Tests whether a path is an existing folder or a non-folder file, and copies single files and
 * whole folder trees. On Windows the tests and the file copy call Win32 directly; elsewhere they
 * defer to juce::File. copyDirectory builds on the others, using copyFile for each file and itself
 * for each sub-folder.
 */
#include "PlatformFiles.h"

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace platform
{

bool isExistingDirectory (const juce::File& path)
{
    // An empty path names nothing, so it is turned down before any system call.
    if (path.getFullPathName().isEmpty())
        return false;

   #if JUCE_WINDOWS
    // GetFileAttributesW returns INVALID_FILE_ATTRIBUTES for a missing path, so both tests check
    // for it first; then only the directory bit tells a folder from a file.
    const auto attributes = GetFileAttributesW (path.getFullPathName().toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
   #else
    return path.isDirectory();
   #endif
}

bool isExistingFile (const juce::File& path)
{
    if (path.getFullPathName().isEmpty())
        return false;

   #if JUCE_WINDOWS
    const auto attributes = GetFileAttributesW (path.getFullPathName().toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
   #else
    return path.existsAsFile();
   #endif
}

bool copyFile (const juce::File& source, const juce::File& target)
{
   #if JUCE_WINDOWS
    return CopyFileW (source.getFullPathName().toWideCharPointer(),
                      target.getFullPathName().toWideCharPointer(), FALSE) != 0;
   #else
    return source.copyFileTo (target);
   #endif
}

bool copyDirectory (const juce::File& source, const juce::File& target)
{
    if (! isExistingDirectory (source) || ! target.createDirectory())
        return false;

    for (const auto& f : source.findChildFiles (juce::File::findFiles, false))
        if (! copyFile (f, target.getChildFile (f.getFileName())))
            return false;

    for (const auto& d : source.findChildFiles (juce::File::findDirectories, false))
        if (! copyDirectory (d, target.getChildFile (d.getFileName())))
            return false;

    return true;
}

} // namespace platform
