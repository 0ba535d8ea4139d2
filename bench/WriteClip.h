#pragma once

// Writing the match benchmarks' clips as files, for quarna_match.

#include "match/ClipFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <memory>

namespace bench
{
/** Writes a clip as a 32-bit float WAV file, so that it reads back bit for bit. */
inline bool writeClip (const juce::File& file, const ClipData& clip)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    juce::WavAudioFormat wav;

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), clip.sampleRate, 2, 32, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    const float* channels[] = { clip.left.data(), clip.right.data(), nullptr };
    return writer->writeFromFloatArrays (channels, 2, (int) clip.left.size());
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
