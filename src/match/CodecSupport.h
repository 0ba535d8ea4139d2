#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// What the readers that wrap a system codec library (Opus, MP3, FLAC) share.

/** Moves a stream the way lseek() moves a file (whence is SEEK_SET, SEEK_CUR or SEEK_END), for
    the codec libraries that read through callbacks. Returns the new position, or -1 when the
    target lies before the start or past the end, or the arithmetic would overflow: offsets
    come from the data being decoded, so they are not trusted.
*/
juce::int64 seekInputStream (juce::InputStream& input, juce::int64 offset, int whence);

/** Where the audio begins in a stream that may start with ID3v2 tags, as MP3 files (and some
    FLAC files) do: past every whole tag from `position` on, and past the zero bytes some taggers
    leave after a tag beyond its stated size (64 kB of them at most). `position` itself when no
    tag stands there; -1 when a tag's header is damaged or the tag runs past the stream's end.
    The stream's position is left where it was.
*/
juce::int64 skipId3Tags (juce::InputStream& input, juce::int64 position);

/** Opens a codec reader on a stream (and whatever else its constructor takes), as
    juce::AudioFormat::createReaderFor does: a reader that found no playable stream (sample rate
    0) is dropped, and the stream goes with it only when deleteStreamIfOpeningFails says so.
*/
template <typename Reader, typename... Arguments>
juce::AudioFormatReader* openCodecReader (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails,
                                          Arguments... arguments)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<Reader> (sourceStream, arguments...);

    if (reader->sampleRate > 0)
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}
