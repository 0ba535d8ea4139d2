#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** What the formats that read through a system codec library (Opus, MP3, FLAC) share: float
    samples, mono or stereo, compressed, and reading only. Each format names itself, states its
    rates and opens its reader.
*/
class CodecFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override                      { return true; }
    bool canDoMono() override                        { return true; }
    bool isCompressed() override                     { return true; }

    /** Always nullptr: the plug-in never writes these formats. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
};
