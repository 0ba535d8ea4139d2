#pragma once

#include "match/CodecFormat.h"

/** Reads FLAC audio through the system's libFLAC, from any seekable juce::InputStream.

    The framework's FLAC reader shifts negative samples left, which C++17 leaves undefined; this
    one scales each frame's integers to float instead. The reader gives the stream's rate,
    channels and length as its STREAMINFO states them (a stream that does not state its length
    is turned down). A damaged frame is skipped by the decoder; data that no longer decodes ends
    the audio in silence. Reading only: there is no writer.
*/
class FlacAudioFormat final : public CodecFormat
{
public:
    FlacAudioFormat();
    ~FlacAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;

    /** A reader when the stream holds FLAC audio; otherwise nullptr (and the stream is deleted
        only when deleteStreamIfOpeningFails is set).
    */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** Where the stream's "fLaC" marker stands: at the stream's position, or right after the
        ID3v2 tags there (stepped over by their headers, never read); -1 when it is in neither
        place. The stream's position is left where it was. */
    static juce::int64 findStreamStart (juce::InputStream&);
};
