#pragma once

#include "match/CodecFormat.h"

/** Reads MPEG audio (layers 1, 2 and 3) through the system's libmpg123, from any seekable
    juce::InputStream.

    Clips are untrusted input, and libmpg123 is the decoder maintained as such; the framework's
    own MP3 decoder is not used. The reader gives float samples at the stream's rate, mono or
    stereo as the stream is, and its exact length (the stream is scanned once on opening, a
    LAME/Xing header's gapless trim applied). Damaged data ends the audio early: what cannot be
    decoded is silence. Reading only: there is no writer.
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
};
