#pragma once

// Writing the match benchmarks' clips as files, for quarna_match.

#include "match/ClipFiles.h"
#include "platform/SafeFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <memory>

namespace bench
{
/** Writes a clip as a 32-bit float WAV file, so that it reads back bit for bit. The file is
    made in memory and written where the path leads, as the tools write theirs: a file or a
    link's target is replaced whole, a folder or a device is never replaced. */
inline bool writeClip (const juce::File& file, const ClipData& clip)
{
    juce::MemoryBlock bytes;

    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), clip.sampleRate, 2, 32, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release();
        const float* channels[] = { clip.left.data(), clip.right.data(), nullptr };

        if (! writer->writeFromFloatArrays (channels, 2, (int) clip.left.size()))
            return false;
    }

    return platform::writeOutputFile (file, bytes.getData(), bytes.getSize());
}

/** Writes a dry clip and its reverb clip into the folder (made when missing, relative to the
    working folder) under the two names; gives the program's exit status: 0, or 1 when a file
    could not be written. */
inline int writePair (const char* folderPath, const char* dryName, const ClipData& dry, const char* reverbName,
                      const ClipData& reverb)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (folderPath);
    folder.createDirectory();

    if (writeClip (folder.getChildFile (dryName), dry) && writeClip (folder.getChildFile (reverbName), reverb))
        return 0;

    std::fprintf (stderr, "Couldn't write the pair to %s\n", folder.getFullPathName().toRawUTF8());
    return 1;
}
} // namespace bench
