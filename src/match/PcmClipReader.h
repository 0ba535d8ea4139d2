#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** How an uncompressed clip's frames are written and where they lie, as the header of a WAV
    (RIFF or RF64) or AIFF (FORM) file states it, checked against itself and against the file. */
struct PcmLayout
{
    bool valid = false;              // a header this reader reads; the rest means nothing otherwise
    bool aiff = false;               // FORM (AIFF or AIFF-C); else RIFF or RF64 (WAV)
    double sampleRate = 0.0;
    unsigned int channels = 0;
    unsigned int bitsPerSample = 0;  // 8, 16, 24 or 32
    bool floatingPoint = false;      // 32-bit IEEE floats
    bool littleEndian = true;
    bool unsignedBytes = false;      // 8-bit WAV samples are unsigned, 8-bit AIFF ones signed
    juce::int64 dataStart = 0;       // where the first frame begins, as a position in the stream
    juce::int64 frames = 0;          // as many as the header states, never more than the file's bytes make

    int bytesPerFrame() const noexcept { return (int) (channels * bitsPerSample / 8); }
};

/** Reads the frames of an uncompressed clip: WAV (RIFF or RF64; PCM, IEEE float or the
    extensible header of either) and AIFF or AIFF-C (big-endian, "sowt" little-endian or "fl32").

    Clip files come from outside, and the framework's own WAV and AIFF readers trust their
    headers: they divide by the stated rate, allocate what a metadata chunk claims, reread the
    rest of the file for every empty label, and loop for ever on frames wider than their buffer.
    They never see a clip. readLayout walks the header instead, looking at each chunk's 8-byte
    header and the format chunk alone, and this reader reads the frames it found with the
    framework's own sample conversion, so a clip's samples are those the framework would give.
*/
class PcmClipReader final : public juce::AudioFormatReader
{
public:
    /** Walks the header of the file that begins at the stream's position, which is left where it
        was: chunk after chunk until both the format chunk and the audio chunk are found, in
        either order, never past the file's end nor past the size its header states, in time in
        proportion to the bytes walked and in fixed memory. Invalid unless there is one format
        chunk, stating one to 1024 channels of 8, 16, 24 or 32 bits (32 only for floats) in
        frames of at most 4096 bytes, agreeing with its block size, at a rate above 0; every
        chunk walked lies within the file, except an audio chunk that comes after the format
        (a recording cut short reads as far as it goes); an audio chunk before the format is the
        only one there; and an RF64 file's sizes are ones a file can have. A file without audio
        chunk is valid with no frames.
    */
    static PcmLayout readLayout (juce::InputStream&);

    /** A reader over the stream when it holds a WAV (or, with aiff set, an AIFF) file whose
        header is valid; otherwise nullptr, and the stream is deleted only when
        deleteStreamIfOpeningFails says so. */
    static juce::AudioFormatReader* open (juce::InputStream*, bool deleteStreamIfOpeningFails, bool aiff);

    /** Takes the stream whose header readLayout found valid. */
    PcmClipReader (juce::InputStream*, const PcmLayout&);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    const PcmLayout& getLayout() const noexcept { return layout; }

private:
    void convert (const char* source, int* const* destChannels, int numDestChannels, int destOffset, int frameCount) const;

    template <typename Endianness>
    void convertFrames (const char* source, int* const* destChannels, int numDestChannels, int destOffset, int frameCount) const;

    const PcmLayout layout;
    std::vector<char> buffer;

    JUCE_DECLARE_NON_COPYABLE (PcmClipReader)
};
