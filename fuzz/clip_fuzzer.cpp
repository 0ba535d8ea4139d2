// A clip file is anything: the first byte picks the name it is read under (a plain audio file
// of each format, or a clip archive), the rest are its bytes. Reading returns; a refused file
// leaves the clip untouched with a message; an accepted one is a stereo clip of at most 60 s
// at a rate a search takes (1 kHz to 192 kHz), finite, with 240 peaks in 0..1, and resamples
// without trouble.

#include "FuzzSupport.h"

#include "match/ClipFiles.h"
#include "match/MatchPair.h"

#include <cmath>

using namespace quarna::fuzz;

namespace
{
const char* const names[] = { "take.wav", "take.aiff", "take.flac", "take.ogg", "take.mp3", "take.bwclip", "take.caf", "take.m4a" };

juce::File folder;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    folder = freshScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const auto file = folder.getChildFile (names[data[0] % std::size (names)]);

    if (! file.replaceWithData (data + 1, size - 1))
        fail ("couldn't write the input file");

    LoadedClip clip;
    clip.fileName = "untouched";
    juce::String error;

    if (! readClipFile (file, clip, error))
    {
        if (error.isEmpty())
            fail ("a refused clip came without a message");

        if (clip.fileName != "untouched" || ! clip.data.left.empty() || ! clip.peaks.empty())
            fail ("a refused clip changed the clip", error);

        return 0;
    }

    const auto& audio = clip.data;

    if (! (audio.sampleRate >= 1000.0 && audio.sampleRate <= highestMatchRate))
        fail ("an accepted clip has a rate out of range", juce::String (audio.sampleRate));

    if (audio.left.size() != audio.right.size() || audio.left.empty())
        fail ("an accepted clip's channels differ in length or are empty");

    if ((double) audio.left.size() > 60.0 * audio.sampleRate + 1.0)
        fail ("an accepted clip is longer than 60 s", juce::String ((juce::int64) audio.left.size()));

    for (size_t i = 0; i < audio.left.size(); ++i)
        if (! std::isfinite (audio.left[i]) || ! std::isfinite (audio.right[i]))
            fail ("an accepted clip holds a sample that is no finite number");

    if (clip.peaks.size() != 240)
        fail ("an accepted clip has no 240 peaks", juce::String ((int) clip.peaks.size()));

    for (auto peak : clip.peaks)
        if (! (peak >= 0.0f && peak <= 1.0f))
            fail ("a peak lies outside 0..1", juce::String (peak));

    if (! (clip.audibleSeconds >= 0.0 && clip.audibleSeconds <= (double) audio.left.size() / audio.sampleRate + 1.0e-9))
        fail ("the audible length lies outside the clip", juce::String (clip.audibleSeconds));

    if (clip.fileName != file.getFileName())
        fail ("the clip is named after another file", clip.fileName);

    // The panel resamples the reverb clip to the dry clip's rate; short clips only, to stay fast.
    if (audio.left.size() < 200000)
    {
        auto copy = audio;
        copy.resampleTo (audio.sampleRate == 48000.0 ? 44100.0 : 48000.0);

        if (copy.left.size() != copy.right.size())
            fail ("resampling left the channels at different lengths");

        for (size_t i = 0; i < copy.left.size(); ++i)
            if (! std::isfinite (copy.left[i]) || ! std::isfinite (copy.right[i]))
                fail ("resampling made a sample that is no finite number");
    }

    return 0;
}
