#include "match/ClipFiles.h"

#include "match/ClipArchive.h"
#include "match/CodecReader.h"
#include "match/FlacAudioFormat.h"
#include "match/MatchPair.h"
#include "match/Mp3AudioFormat.h"
#include "match/OpusAudioFormat.h"
#include "match/PcmClipReader.h"
#include "processor/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
constexpr int peakCount = 240;
constexpr double longestClipSeconds = 60.0;
constexpr float audibleThreshold = 0.00316f;   // about -50 dB of the clip's peak

// Headers outside these bounds are not audio this plug-in can use, and a length beyond 2^40
// samples (twelve days at 1 MHz) is not a recording but a broken or hostile header.
constexpr double lowestSampleRate = 1000.0;
constexpr double highestSampleRate = 1.0e6;
constexpr juce::int64 longestPlausibleLength = (juce::int64) 1 << 40;

constexpr int readBlockSamples = 1 << 16;

// The loudest sample kept, +60 dB over full scale: a float file can hold values up to 3.4e38,
// whose sums overflow in resampling, rendering and analysis; louder values are damage, not audio.
constexpr float loudestSample = 1000.0f;

/** The framework's WAV format, also claiming the ".wave" spelling. */
class ClipWavFormat final : public juce::WavAudioFormat
{
public:
    juce::StringArray getFileExtensions() const override
    {
        auto extensions = juce::WavAudioFormat::getFileExtensions();
        extensions.addIfNotAlreadyThere (".wave");
        return extensions;
    }

    /** Clips are read through PcmClipReader, never the framework's reader. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        return PcmClipReader::open (stream, deleteStreamIfOpeningFails, false);
    }
};

/** The framework's AIFF format. */
class ClipAiffFormat final : public juce::AiffAudioFormat
{
public:
    /** Clips are read through PcmClipReader, never the framework's reader. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        return PcmClipReader::open (stream, deleteStreamIfOpeningFails, true);
    }
};

bool startsWith (const unsigned char* bytes, int available, const char* tag)
{
    const auto length = (int) std::strlen (tag);
    return available >= length && std::memcmp (bytes, tag, (size_t) length) == 0;
}

/** The extension of the format that the bytes at the stream's position are written in: ".wav"
    (RIFF or RF64), ".aiff" (FORM), ".flac" (fLaC, also after ID3 tags), ".ogg" (OggS), ".mp3" (ID3
    tags, or MPEG frames as Mp3AudioFormat::findFirstFrame finds them); empty for anything else.
    The stream is left where it was. */
juce::String formatOfContent (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    unsigned char head[4] = {};
    const auto got = stream.read (head, 4);
    juce::String extension;

    if (startsWith (head, got, "RIFF") || startsWith (head, got, "RF64"))
    {
        extension = ".wav";
    }
    else if (startsWith (head, got, "FORM"))
    {
        extension = ".aiff";
    }
    else if (startsWith (head, got, "fLaC"))
    {
        extension = ".flac";
    }
    else if (startsWith (head, got, "OggS"))
    {
        extension = ".ogg";
    }
    else if (startsWith (head, got, "ID3"))
    {
        // MP3 files carry ID3 tags, and so do some FLAC files.
        stream.setPosition (start);
        extension = FlacAudioFormat::findStreamStart (stream) >= 0 ? ".flac" : ".mp3";
    }
    else if (stream.setPosition (start) && Mp3AudioFormat::findFirstFrame (stream) >= 0)
    {
        // MPEG frames from the start, or a run of them a little past it.
        extension = ".mp3";
    }

    stream.setPosition (start);
    return extension;
}

std::unique_ptr<juce::AudioFormatReader> openPlainFile (const juce::File& file)
{
    // The name says whether the file is one a clip may be; its bytes say how it is read.
    auto& formats = getClipFormatManager();
    bool claimed = false;

    for (int i = 0; i < formats.getNumKnownFormats() && ! claimed; ++i)
        claimed = formats.getKnownFormat (i)->canHandleFile (file);

    if (! claimed)
        return nullptr;

    return createClipReader (formats, file.createInputStream());
}

float largestMagnitude (const ClipData& clip, size_t begin, size_t end) noexcept
{
    float peak = 0.0f;

    for (auto i = begin; i < end; ++i)
        peak = std::max (peak, std::max (std::abs (clip.left[i]), std::abs (clip.right[i])));

    return peak;
}

void measurePeaksAndAudibleLength (LoadedClip& clip)
{
    const auto& data = clip.data;
    const auto n = (juce::int64) data.left.size();

    clip.peaks.assign (peakCount, 0.0f);
    float largestBin = 0.0f;

    for (int bin = 0; bin < peakCount; ++bin)
    {
        const auto begin = (size_t) (n * bin / peakCount);
        const auto end = (size_t) (n * (bin + 1) / peakCount);
        clip.peaks[(size_t) bin] = largestMagnitude (data, begin, end);
        largestBin = std::max (largestBin, clip.peaks[(size_t) bin]);
    }

    const auto divisor = std::max (largestBin, 1.0e-9f);

    for (auto& peak : clip.peaks)
        peak /= divisor;

    const auto threshold = audibleThreshold * std::max (largestBin, 1.0e-9f);
    clip.audibleSeconds = 0.0;

    for (auto k = n - 1; k >= 0; --k)
    {
        if (std::max (std::abs (data.left[(size_t) k]), std::abs (data.right[(size_t) k])) > threshold)
        {
            clip.audibleSeconds = (double) k / data.sampleRate;
            break;
        }
    }
}

/** A stream may hold less than its header promises, or leave its length unstated (FLAC written
    as it was recorded): the clip then grows block by block and ends where the decoder finds the
    audio's end, at most a minute in, so a small file claiming a minute is never sized (or read)
    as one. */
bool readsToTheEnd (const juce::AudioFormatReader& reader)
{
    const auto* codec = dynamic_cast<const CodecReader*> (&reader);
    return codec != nullptr && ! codec->statesLength();
}

/** What the header alone decides: false, with the sentence and the reason, for a clip that is
    empty, out of bounds or at a rate no search takes. */
bool headerIsAccepted (const juce::AudioFormatReader& reader, const juce::String& name, juce::String& error,
                       ClipRefusal& refusal)
{
    const auto cantRead = "Can't read " + name + " as audio";
    const auto rate = reader.sampleRate;
    const auto length = reader.lengthInSamples;

    if (std::isnan (rate))
    {
        error = cantRead;
        return false;
    }

    const bool readToTheEnd = readsToTheEnd (reader);

    if (! (rate > 0.0) || (length < 1 && ! readToTheEnd))
    {
        error = name + " is empty";
        return false;
    }

    if (rate < lowestSampleRate || rate > highestSampleRate || reader.numChannels < 1 || length > longestPlausibleLength)
    {
        error = cantRead;
        return false;
    }

    // No search takes a clip above the highest rate: it is refused as its header states the
    // rate, before a sample is decoded (a minute at 1 MHz would be half a gigabyte of them).
    if (rate > highestMatchRate)
    {
        const auto highest = formatSampleRate (highestMatchRate);
        error = "Can't match clips above " + highest + ": bounce " + name + " at " + highest + " or less.";
        refusal = ClipRefusal::rateTooHigh;
        return false;
    }

    return true;
}

bool readFromReader (juce::AudioFormatReader& reader, const juce::String& name, LoadedClip& out, juce::String& error,
                     ClipRefusal& refusal)
{
    if (! headerIsAccepted (reader, name, error, refusal))
        return false;

    const auto cantRead = "Can't read " + name + " as audio";
    const auto rate = reader.sampleRate;
    const auto length = reader.lengthInSamples;
    const auto* codec = dynamic_cast<const CodecReader*> (&reader);
    const bool readToTheEnd = readsToTheEnd (reader);

    // An uncompressed file's length is already bounded by the frames its bytes make
    // (PcmClipReader): a header that claims more does not size the clip or mark it as cut.
    const auto longest = (juce::int64) (rate * longestClipSeconds);
    auto n = readToTheEnd ? longest : std::min (length, longest);

    if (n < 1)
    {
        error = name + " is empty";
        return false;
    }

    LoadedClip clip;
    clip.fileName = name;
    clip.truncated = longest < length;
    clip.data.sampleRate = rate;
    const bool mono = reader.numChannels == 1;

    if (codec == nullptr)
    {
        // The other readers' lengths are their headers', bounded by a minute (and by the file's
        // bytes for WAV and AIFF): the clip is sized once.
        clip.data.left.reserve ((size_t) n);
        clip.data.right.reserve ((size_t) n);
    }

    for (juce::int64 start = 0; start < n; start += readBlockSamples)
    {
        const auto count = (int) std::min ((juce::int64) readBlockSamples, n - start);
        clip.data.left.resize ((size_t) (start + count), 0.0f);
        clip.data.right.resize ((size_t) (start + count), 0.0f);
        float* channels[] = { clip.data.left.data() + start, clip.data.right.data() + start };

        if (! reader.read (channels, mono ? 1 : 2, start, count))
        {
            error = cantRead;
            return false;
        }

        if (codec != nullptr && codec->getAudioEnd() >= 0 && codec->getAudioEnd() < start + count)
        {
            n = std::max ((juce::int64) 0, codec->getAudioEnd());
            clip.data.left.resize ((size_t) n);
            clip.data.right.resize ((size_t) n);
            clip.truncated = false;   // the whole of the audio is in the clip
            break;
        }
    }

    // A compressed stream read for a whole minute without its end in sight: one sample more
    // says whether its audio goes on.
    if (codec != nullptr && n == longest && codec->getAudioEnd() < 0)
    {
        float probeLeft = 0.0f, probeRight = 0.0f;
        float* probe[] = { &probeLeft, &probeRight };
        reader.read (probe, mono ? 1 : 2, n, 1);
        clip.truncated = codec->getAudioEnd() != n;
    }

    if (n < 1)
    {
        error = name + " is empty";
        return false;
    }

    // Float files can hold NaN, infinities or values near the largest float; they must not reach
    // a render or an analysis.
    for (auto* channel : { &clip.data.left, &clip.data.right })
        for (auto& sample : *channel)
            sample = std::isfinite (sample) ? std::clamp (sample, -loudestSample, loudestSample) : 0.0f;

    if (mono)
        clip.data.right = clip.data.left;

    measurePeaksAndAudibleLength (clip);
    out = std::move (clip);
    return true;
}
} // namespace

//==============================================================================
void ClipData::resampleTo (double targetRate)
{
    if (sampleRate == targetRate || left.empty())
        return;

    const auto ratio = sampleRate / targetRate;
    const auto newLength = (size_t) ((double) left.size() / ratio);

    for (auto* channel : { &left, &right })
    {
        std::vector<float> resampled (newLength);
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, channel->data(), resampled.data(), (int) newLength, (int) channel->size(), 0);
        *channel = std::move (resampled);
    }

    sampleRate = targetRate;
}

const juce::StringArray& clipExtensions()
{
    static const juce::StringArray extensions { ".wav", ".wave", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".caf" };
    return extensions;
}

bool isAudioFileName (const juce::String& nameOrPath)
{
    for (const auto& extension : clipExtensions())
        if (nameOrPath.endsWithIgnoreCase (extension))
            return true;

    return false;
}

bool isClipFileName (const juce::String& nameOrPath)
{
    return nameOrPath.endsWithIgnoreCase (".bwclip") || isAudioFileName (nameOrPath);
}

int countClipFiles (const juce::StringArray& paths)
{
    return (int) std::count_if (paths.begin(), paths.end(), [] (const juce::String& path) { return isClipFileName (path); });
}

std::unique_ptr<juce::AudioFormatReader> createClipReader (juce::AudioFormatManager& formats,
                                                          std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return nullptr;

    const auto extension = formatOfContent (*stream);
    const auto start = stream->getPosition();

    if (extension.isEmpty())
        return nullptr;

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (! format->getFileExtensions().contains (extension, true))
            continue;

        if (auto* reader = format->createReaderFor (stream.get(), false))
        {
            stream.release();   // the reader owns it now
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }

        stream->setPosition (start);
    }

    return nullptr;
}

juce::AudioFormatManager& getClipFormatManager()
{
    struct ClipFormats
    {
        ClipFormats()
        {
            manager.registerFormat (new ClipWavFormat(), true);
            manager.registerFormat (new ClipAiffFormat(), false);
            manager.registerFormat (new FlacAudioFormat(), false);
            manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
            manager.registerFormat (new OpusAudioFormat(), false);
            manager.registerFormat (new Mp3AudioFormat(), false);
        }

        juce::AudioFormatManager manager;
    };

    static ClipFormats formats;
    return formats.manager;
}

bool readClipFile (const juce::File& file, LoadedClip& out, juce::String& error)
{
    ClipRefusal refusal;
    return readClipFile (file, out, error, refusal);
}

bool readClipFile (const juce::File& file, LoadedClip& out, juce::String& error, ClipRefusal& refusal)
{
    refusal = ClipRefusal::unreadable;
    const auto name = file.getFileName();
    std::unique_ptr<juce::AudioFormatReader> reader;

    if (name.endsWithIgnoreCase (".bwclip"))
    {
        ClipArchive archive (file);
        // A long entry whose header states a rate no search takes is turned down from its
        // header, as a plain file is, not after a minute of it has been inflated.
        const auto refusedForItsRate = [&name] (const juce::AudioFormatReader& header)
        {
            juce::String sentence;
            auto why = ClipRefusal::none;
            return ! headerIsAccepted (header, name, sentence, why) && why == ClipRefusal::rateTooHigh;
        };

        reader = archive.createReaderForFirstAudioEntry (getClipFormatManager(), refusedForItsRate);

        if (reader == nullptr)
        {
            error = "No audio found inside " + name;
            return false;
        }
    }
    else
    {
        reader = openPlainFile (file);

        if (reader == nullptr)
        {
            error = "Can't read " + name + " as audio";
            return false;
        }
    }

    if (! readFromReader (*reader, name, out, error, refusal))
        return false;

    refusal = ClipRefusal::none;
    return true;
}

juce::String formatSeconds (double seconds)
{
    if (seconds < 10.0)
        return numberText::fixed (seconds, 1) + " s";

    return numberText::integer (numberText::roundHalfEven (seconds)) + " s";
}

juce::String formatSampleRate (double hz)
{
    const auto kilohertz = hz / 1000.0;

    if (std::fmod (hz, 1000.0) != 0.0)
        return numberText::fixed (kilohertz, 1) + " kHz";

    return numberText::integer (numberText::roundHalfEven (kilohertz)) + " kHz";
}
