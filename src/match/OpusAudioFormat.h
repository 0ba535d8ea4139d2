#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads Ogg Opus audio through libopusfile, from any seekable juce::InputStream.

    It claims ".opus" and ".ogg", so that an ".ogg" file that the Ogg Vorbis format turns down is
    tried as Opus; inside clip archives it is tried by content like every other format. Opus is
    always decoded at 48 kHz; the reader gives the stream's channels as they are (no down-mix),
    in the order the stream stores them. Reading only: there is no writer.
*/
class OpusAudioFormat final : public juce::AudioFormat
{
public:
    OpusAudioFormat();
    ~OpusAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    /** A reader when the stream holds Opus audio; otherwise nullptr (and the stream is deleted
        only when deleteStreamIfOpeningFails is set).
    */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** Always nullptr: the plug-in never writes Opus. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo,
                                              double sampleRateToUse,
                                              unsigned int numberOfChannels,
                                              int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

    using juce::AudioFormat::createWriterFor;
};
