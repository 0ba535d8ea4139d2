#pragma once

#include "match/CodecFormat.h"

/** Reads Ogg Opus audio through libopusfile, from any seekable juce::InputStream.

    It claims ".opus" and ".ogg", so that an ".ogg" file that the Ogg Vorbis format turns down is
    tried as Opus; inside clip archives it is tried by content like every other format. Opus is
    always decoded at 48 kHz; the reader gives the stream's channels as they are (no down-mix),
    in the order the stream stores them. Reading only: there is no writer.
*/
class OpusAudioFormat final : public CodecFormat
{
public:
    OpusAudioFormat();
    ~OpusAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;

    /** A reader when the stream holds Opus audio; otherwise nullptr (and the stream is deleted
        only when deleteStreamIfOpeningFails is set).
    */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;
};
