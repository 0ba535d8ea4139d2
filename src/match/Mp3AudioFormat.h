#pragma once

#include "match/CodecFormat.h"

/** Reads MPEG audio (layers 1, 2 and 3) through the system's libmpg123, from any seekable
    juce::InputStream.

    Clips are untrusted input, and libmpg123 is the decoder maintained as such; the framework's
    own MP3 decoder is not used. The reader gives float samples at the stream's rate, mono or
    stereo as the stream is, and its exact length (the stream is scanned once on opening, a
    LAME/Xing header's gapless trim applied). Damaged data ends the audio early: what cannot be
    decoded is silence. Reading only: there is no writer.

    A stream is MPEG audio only when it is from its first bytes: an MPEG frame right at the start
    or after ID3v2 tags, which the next frame's header confirms, or a run of frames that begins
    a little past either (as decoders resync past a few junk or zero bytes). The decoder would
    find frames in anything by skipping what it cannot parse (a WAV file, raw samples, noise) and
    play that as noise; such a stream is refused. The decoder is shown the stream from its first
    frame on: the tags and junk before it are never read.
*/
class Mp3AudioFormat final : public CodecFormat
{
public:
    Mp3AudioFormat();
    ~Mp3AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;

    /** A reader when the stream holds MPEG audio; otherwise nullptr (and the stream is deleted
        only when deleteStreamIfOpeningFails is set).
    */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** Where the stream's first MPEG frame begins; -1 when the stream does not start with MPEG
        audio. That is right at the start or after ID3v2 tags (and the zero padding some taggers
        leave) when the next frame's header (or the stream's end, or an ID3v1 tag) follows where
        the frame's length says; free-format frames, whose length no header states, need a
        matching header within 8 kB. Otherwise it is the first of four frames in a row, each
        where the one before ends (or of two or three that end the stream or meet its ID3v1 tag),
        beginning within 4 kB past that point. Tags are stepped over by their headers, never
        read. The stream's position is left where it was.
    */
    static juce::int64 findFirstFrame (juce::InputStream&);
};
