// Runs the reverb-matching search outside the editor: reads a dry clip and the same clip through
// another reverb, searches, and prints the figures and the matched preset text.
//
//   quarna_match DRY REVERB [--budget N] [--threads N] [--seed N] [--out FILE]
//
// Any clip file the match panel takes will do (WAV, AIFF, FLAC, Ogg, MP3, ".bwclip"); the reverb
// clip is resampled to the dry clip's rate as the panel does, and a pair longer than a search may
// take is refused as the panel refuses it; a clip above 192 kHz is refused as its header is read,
// before any of it is decoded. The search starts from the default settings with calm
// highs on, as a fresh instance would. Progress goes to stderr; Ctrl-C cancels, also while the
// clips are still being read.
// --out writes the matched preset text, ready to paste into the plug-in, where the path leads as a
// shell's ">" would (a device or FIFO as a stream, a link's target), never over a folder.
//
// Exit status: 0 matched, 1 nothing to match, a pair too long to match (or either clip above
// 192 kHz) or the search failed, 2 bad arguments, a missing or unreadable clip or an unwritable
// --out file, 3 cancelled.

#include "match/ClipFiles.h"
#include "match/MatchPair.h"
#include "match/MatchSearch.h"
#include "match/MatchedPresetText.h"
#include "platform/SafeFiles.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace
{
std::atomic<bool> interrupted { false };

extern "C" void onInterrupt (int)
{
    interrupted.store (true);
}

void printUsage (std::ostream& out)
{
    out << "quarna_match DRY REVERB [--budget N] [--threads N] [--seed N] [--out FILE]\n"
           "  --budget N   sets the first stage's generations (default 900, as the panel)\n"
           "  --threads N  threads that render candidates (default: the processors minus one)\n"
           "  --seed N     seed of the search (default 1)\n"
           "  --out FILE   writes the matched preset text to FILE\n"
           "\n"
           "Limits: the first minute of each clip is used (a search takes a minute at every rate\n"
           "up to 192 kHz); either clip above 192 kHz is refused from its header, before any of\n"
           "it is decoded.\n"
           "\n"
           "Exit status:\n"
           "  0  matched\n"
           "  1  nothing to match (a silent clip), a pair beyond what a search may take (either\n"
           "     clip above 192 kHz, or too long), or the search failed\n"
           "  2  bad arguments, a missing or unreadable clip or an unwritable --out file (a\n"
           "     folder, a full device)\n"
           "  3  cancelled (Ctrl-C)\n";
}

/** A whole decimal number within [low, high], or nothing. */
bool parseCount (const std::string& text, long low, long high, long& value)
{
    if (text.empty())
        return false;

    char* end = nullptr;
    errno = 0;
    const auto parsed = std::strtol (text.c_str(), &end, 10);

    if (errno != 0 || end == nullptr || *end != '\0' || parsed < low || parsed > high)
        return false;

    value = parsed;
    return true;
}

std::string figure (double value, const char* unit)
{
    if (! std::isfinite (value))
        return "-";

    char text[64];
    std::snprintf (text, sizeof (text), "%.2f%s", value, unit);
    return text;
}

/** Reads a clip, or says on stderr why it was turned down and returns why. */
ClipRefusal readClip (const std::string& path, LoadedClip& clip)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
    juce::String error;
    auto refusal = ClipRefusal::none;

    if (! readClipFile (file, clip, error, refusal))
    {
        std::cerr << error << "\n";
        return refusal;
    }

    if (clip.truncated)
        std::cerr << clip.fileName << ": only the first 60 s are used\n";

    return ClipRefusal::none;
}

void printResult (const MatchResult& result, const std::string& presetText)
{
    static const char* const bandNames[] = { "62.5", "125", "250", "500", "1k", "2k", "4k", "8k", "16k" };

    std::cout << "difference      " << figure (result.differenceDb, " dB") << "\n"
              << "level offset    " << figure (result.levelOffsetDb, " dB") << "\n"
              << "onset error     " << figure (result.onsetErrorDb, " dB") << "\n"
              << "modulation      " << figure (result.modulationError, "") << "\n"
              << "peakiness       " << figure (result.peakinessOffsetDb, " dB") << "\n"
              << "decay           " << figure (result.settings.decay, " s") << "\n"
              << "pre-delay       " << figure (result.settings.predelayMs, " ms") << "\n"
              << "mix             " << figure (result.settings.mix, "") << "\n"
              << "renders         " << result.evaluations << "\n"
              << "elapsed         " << figure (result.elapsedSeconds, " s") << "\n"
              << "band (Hz)   rms dB   mean dB\n";

    for (int b = 0; b < MatchResult::numBands; ++b)
    {
        char line[96];
        std::snprintf (line, sizeof (line), "%-10s %7s %9s\n", bandNames[b],
                       figure (result.bandRmsDb[(size_t) b], "").c_str(), figure (result.bandMeanDb[(size_t) b], "").c_str());
        std::cout << line;
    }

    std::cout << "\n" << presetText;
}
} // namespace

int main (int argc, char* argv[])
{
    std::vector<std::string> clips;
    long budget = 900, seed = 1, threads = 0;
    std::string outPath;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);
        const bool hasValue = i + 1 < argc;

        if (arg == "--help" || arg == "-h")
        {
            printUsage (std::cout);
            return 0;
        }

        if (arg == "--budget" || arg == "--threads" || arg == "--seed" || arg == "--out")
        {
            if (! hasValue)
            {
                std::cerr << arg << " needs a value\n";
                return 2;
            }

            const std::string value (argv[++i]);
            bool ok = true;

            if (arg == "--budget")
                ok = parseCount (value, 0, 1000000, budget);
            else if (arg == "--threads")
                ok = parseCount (value, 1, 1024, threads);
            else if (arg == "--seed")
                ok = parseCount (value, INT32_MIN, INT32_MAX, seed);
            else
                outPath = value;

            if (! ok || (arg == "--out" && outPath.empty()))
            {
                std::cerr << "Not a usable value for " << arg << ": " << value << "\n";
                return 2;
            }

            continue;
        }

        if (arg.size() > 1 && arg[0] == '-')
        {
            std::cerr << "Unknown option " << arg << "\n";
            printUsage (std::cerr);
            return 2;
        }

        clips.push_back (arg);
    }

    if (clips.size() != 2)
    {
        if (clips.empty())
            std::cerr << "No clips given: name the dry clip and the reverb clip\n";
        else if (clips.size() == 1)
            std::cerr << "Only one clip given: name the dry clip and the reverb clip\n";
        else
        {
            std::cerr << "More than two clips given:";

            for (size_t i = 2; i < clips.size(); ++i)
                std::cerr << " " << clips[i];

            std::cerr << " (name only the dry clip and the reverb clip)\n";
        }

        printUsage (std::cerr);
        return 2;
    }

    // Both clips are there before either is read: reading the first may take a while.
    for (const auto& clip : clips)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (clip));

        if (! file.exists())
        {
            std::cerr << "No such file: " << file.getFullPathName() << "\n";
            return 2;
        }
    }

    const auto target = outPath.empty() ? juce::File()
                                        : juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (outPath));

    if (const auto refusal = platform::refuseOutputPath (target); refusal.isNotEmpty())
    {
        std::cerr << refusal << "\n";
        return 2;
    }

    // Ctrl-C cancels from here on, while the clips are read too: reading and preparing them run
    // to their end (a few seconds at most), then the run ends as cancelled.
    std::signal (SIGINT, onInterrupt);

    const auto cancelledBeforeSearching = []
    {
        std::cerr << "Cancelled before the search began\n";
        return 3;
    };

    // A clip above the highest rate is refused as it is read, and ends the run as a pair that
    // cannot be matched (1); an unreadable clip, either of them, ends it as one (2).
    LoadedClip dry, reverb;
    const auto dryRefusal = readClip (clips[0], dry);
    auto reverbRefusal = ClipRefusal::none;

    if (dryRefusal != ClipRefusal::unreadable && ! interrupted.load())
        reverbRefusal = readClip (clips[1], reverb);

    if (interrupted.load())
        return cancelledBeforeSearching();

    if (dryRefusal == ClipRefusal::unreadable || reverbRefusal == ClipRefusal::unreadable)
        return 2;

    if (dryRefusal == ClipRefusal::rateTooHigh || reverbRefusal == ClipRefusal::rateTooHigh)
        return 1;

    // The panel's pair: the reverb clip at the dry clip's rate, or the sentence that refuses it.
    auto pair = prepareMatchPair (dry.data, reverb.data);

    if (interrupted.load())
        return cancelledBeforeSearching();

    if (pair.refusal.isNotEmpty())
    {
        std::cerr << pair.refusal << "\n";
        return 1;
    }

    MatchOptions options;
    options.startSettings = makeDefaultReverbSettings();
    options.threads = threads > 0 ? (std::int32_t) threads
                                  : std::max (1, juce::SystemStats::getNumCpus() - 1);
    options.evaluationBudget = (std::int32_t) budget;
    options.calmHighs = true;
    options.seed = (std::int32_t) seed;

    const bool terminal = isatty (STDERR_FILENO) != 0;
    int lastShown = -1;

    options.onProgress = [terminal, &lastShown] (float& progress, float& best)
    {
        const auto percent = (int) std::floor (progress * 100.0f);

        if (terminal || percent / 5 != lastShown / 5 || progress >= 1.0f)
        {
            char line[80];
            std::snprintf (line, sizeof (line), "%3d %%  best %s", percent, figure (best, " dB").c_str());
            std::cerr << (terminal ? "\r" : "") << line << (terminal ? "   " : "\n") << std::flush;
            lastShown = percent;
        }

        return ! interrupted.load();
    };
    options.shouldCancel = [] { return interrupted.load(); };

    const auto result = runMatchSearch (pair.dry, pair.reverb, options);
    std::signal (SIGINT, SIG_DFL);

    if (terminal)
        std::cerr << "\n";

    if (result.cancelled)
    {
        std::cerr << "Cancelled after " << result.evaluations << " renders\n";
        return 3;
    }

    if (result.failed)
    {
        std::cerr << result.failure << "\n";
        return 1;
    }

    const auto text = writeMatchedPresetJson (result.settings, "Matched reverb");
    printResult (result, text);

    if (target != juce::File())
    {
        std::cout << std::flush; // what was printed goes first, should --out be the standard output

        if (! platform::writeOutputFile (target, text.data(), text.size()))
        {
            std::cerr << "Couldn't write " << target.getFullPathName() << "\n";
            return 2;
        }
    }

    return 0;
}
