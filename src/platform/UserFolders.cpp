/*
 * Finds the user's home and Desktop folders. homeFolder uses HOME only when it is an absolute
 * path, and otherwise asks JUCE. desktopFolder looks for user-dirs.dirs under XDG_CONFIG_HOME, or
 * under ~/.config when that variable is not absolute. It has userDirFromText read the
 * XDG_DESKTOP_DIR assignment, with unquoteShellValue undoing the shell quoting, and falls back to
 * ~/Desktop. A candidate is returned only when isExistingDirectory accepts it; otherwise the
 * result is an empty File.
 */
#include "UserFolders.h"

#include "PlatformFiles.h"

namespace platform
{

namespace
{
    /** The text between the double quotes of a shell assignment's value, with the
        backslash escapes of a double-quoted shell string undone; the bare value when it is
        not quoted. */
    juce::String unquoteShellValue (const juce::String& value)
    {
        // Trimming first means that spaces after the '=' do not hide the opening quote.
        const auto v = value.trim();

        if (! v.startsWithChar ('"'))
            return v;

        juce::String result;

        // Starts at 1 to skip the opening quote and stops at the first unescaped closing quote, so
        // anything after it is dropped. An unterminated value keeps everything to its end.
        for (int i = 1; i < v.length(); ++i)
        {
            const auto c = v[i];

            if (c == '"')
                break;

            // Only \", \\, \$ and \` are escapes here; any other backslash is kept along with the
            // next character. For example, "a\"b" gives a"b, while "a\nb" keeps the backslash and
            // the n.
            if (c == '\\' && i + 1 < v.length() && juce::String ("\"\\$`").containsChar (v[i + 1]))
            {
                result << v[++i];
                continue;
            }

            result << c;
        }

        return result;
    }
}

juce::File homeFolder()
{
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    if (juce::File::isAbsolutePath (home))
        return juce::File (home);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File userDirFromText (const juce::String& userDirsText, const juce::String& key, const juce::File& home)
{
    juce::String value;
    bool found = false;

    // Every matching line overwrites value, so when a key is assigned twice the last assignment
    // wins.
    for (const auto& rawLine : juce::StringArray::fromLines (userDirsText))
    {
        const auto line = rawLine.trim();

        if (line.startsWithChar ('#') || ! line.startsWith (key))
            continue;

        const auto rest = line.substring (key.length()).trimStart();

        // startsWith (key) also accepts longer keys such as XDG_DESKTOP_DIRS; those leave text
        // other than '=' in rest and are skipped here.
        if (! rest.startsWithChar ('='))
            continue;

        value = unquoteShellValue (rest.substring (1));
        found = true;
    }

    if (! found)
        return {};

    // With home /home/u, "$HOME/Desktop" gives the tail "/Desktop" and so /home/u/Desktop. "$HOME"
    // alone gives home itself. "$HOMEX" is rejected because its tail does not start with '/'.
    if (value.startsWith ("$HOME"))
    {
        const auto tail = value.substring (5);

        if (tail.isEmpty())
            return home;

        if (! tail.startsWithChar ('/') || home == juce::File())
            return {};

        return juce::File (home.getFullPathName() + tail);
    }

    // Requires a leading '/' as well as an absolute path, so relative values give an empty File.
    return juce::File::isAbsolutePath (value) && value.startsWithChar ('/') ? juce::File (value) : juce::File();
}

juce::File desktopFolder()
{
    const auto home = homeFolder();
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto configFolder = juce::File::isAbsolutePath (configHome) ? juce::File (configHome)
                                                                      : home.getChildFile (".config");
    const auto userDirs = configFolder.getChildFile ("user-dirs.dirs");

    // The 64 KiB limit bounds how much text is loaded. A larger file is ignored and the ~/Desktop
    // fallback is used.
    if (userDirs.existsAsFile() && userDirs.getSize() < 65536)
    {
        const auto named = userDirFromText (userDirs.loadFileAsString(), "XDG_DESKTOP_DIR", home);

        if (isExistingDirectory (named))
            return named;
    }

    // An empty home gives no fallback at all, rather than a relative "Desktop".
    const auto fallback = home == juce::File() ? juce::File() : home.getChildFile ("Desktop");
    return isExistingDirectory (fallback) ? fallback : juce::File();
}

} // namespace platform
