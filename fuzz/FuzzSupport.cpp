/*
 * Sets up what every fuzz target shares. initialise makes a private temporary HOME with the XDG
 * config and data folders inside it, arranges for it to be removed at exit, and starts JUCE for
 * the rest of the process. initialise must run before freshScratchFolder, because the scratch
 * folder is placed inside that home. The processor is made once and never deleted. The checks read
 * every host parameter and every raw cache entry, and fail prints a message and aborts so that
 * libFuzzer keeps the input.
 */
#include "FuzzSupport.h"

#include "processor/RawParameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace quarna::fuzz
{
namespace
{
    std::filesystem::path& privateHome()
    {
        // The one path that both initialise and the exit handler use.
        static std::filesystem::path home;
        return home;
    }

    void removePrivateHome()
    {
        // Errors from the removal are ignored, since nothing is left at exit to report them.
        std::error_code ignored;

        if (! privateHome().empty())
            std::filesystem::remove_all (privateHome(), ignored);
    }
}

void initialise()
{
    static bool done = false;

    // Later calls return at once, so no second home is made and JUCE is not started twice.
    if (done)
        return;

    done = true;

    std::string pattern = (std::filesystem::temp_directory_path() / "quarna-fuzz-XXXXXX").string();

    // mkdtemp fills in the XXXXXX in place, so the string must be writable. If it fails the run
    // stops rather than use the real home.
    if (::mkdtemp (pattern.data()) == nullptr)
        std::abort();

    privateHome() = pattern;
    std::filesystem::create_directories (privateHome() / ".config");
    ::setenv ("HOME", privateHome().c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (privateHome() / ".config").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (privateHome() / ".local" / "share").c_str(), 1);
    // Registered only once the home exists, so the removal always gets a real path.
    std::atexit (removePrivateHome);

    // JUCE lives for the whole run and is never shut down: its shutdown at exit would meet
    // its own statics already destroyed.
    juce::initialiseJuce_GUI();
}

juce::File freshScratchFolder()
{
    const auto folder = juce::File (juce::String (privateHome().c_str())).getChildFile ("scratch");
    // Deleting first and then recreating gives each caller an empty folder.
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

QuarnaAudioProcessor& processor()
{
    // Kept until the process ends, like JUCE itself.
    static auto* instance = new QuarnaAudioProcessor();
    return *instance;
}

std::vector<float> normalisedValues (QuarnaAudioProcessor& p)
{
    std::vector<float> values;

    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

bool allFinite (QuarnaAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
        if (! std::isfinite (parameter->getValue()))
            return false;

    // The raw cache is checked too, over indices 0 to rawParam::count - 1.
    for (size_t i = 0; i < (size_t) rawParam::count; ++i)
        if (! std::isfinite (p.rawParameters[i]->load()))
            return false;

    return true;
}

void fail (const char* what, const juce::String& details)
{
    std::fprintf (stderr, "\n*** Quarna fuzz check failed: %s\n%s\n", what, details.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

juce::MemoryBlock stateBlock (const void* text, size_t numBytes)
{
    juce::MemoryOutputStream out;
    // The block holds a fixed marker int, the byte count, the text and then a zero byte. The zero
    // byte is not included in the count.
    out.writeInt (0x21324356);
    out.writeInt ((int) numBytes);
    out.write (text, numBytes);
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace quarna::fuzz
