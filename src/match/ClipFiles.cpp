#include "match/ClipFiles.h"

#include "match/ClipArchive.h"
#include "match/CodecReader.h"
#include "match/FlacAudioFormat.h"
#include "match/Mp3AudioFormat.h"
#include "match/OpusAudioFormat.h"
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

// The framework's WAV and AIFF readers take whole frames through a buffer of 5760 bytes: a frame
// that does not fit (thousands of channels in a hostile header) makes them loop for ever. No
// clip has more channels than this, so the frames this allows always fit.
constexpr unsigned int mostChannels = 1024;
constexpr unsigned int mostBitsPerSample = 1024;
constexpr juce::int64 largestFrameBytes = 4096;

// The loudest sample kept, +60 dB over full scale: a float file can hold values up to 3.4e38,
// whose sums overflow in resampling, rendering and analysis; louder values are damage, not audio.
constexpr float loudestSample = 1000.0f;

// An RF64 file states its sizes in 64 bits. No file has more bytes than a plausible length of
// frames of the largest size allows: sizes beyond that are damage or hostile, and the framework's
// reader adds them to positions (80 + 2^63 - 1 overflows).
constexpr juce::uint64 largestPlausibleBytes = (juce::uint64) longestPlausibleLength * (juce::uint64) largestFrameBytes;

/** What the chunks of a RIFF (WAV, RF64) or FORM (AIFF) file say, walked without trusting them. */
struct ChunkLayout
{
    /** Every chunk other than the audio chunk fits in the file's bytes. The framework's readers
        allocate what a metadata chunk's header claims before reading it, so a header claiming
        gigabytes in a small file would make them allocate gigabytes. The audio chunk may claim
        more than is there (a cut-short recording): its frames are bounded by the file's bytes
        when the clip is read. */
    bool metadataFits = true;

    /** The sizes of an RF64 file's ds64 chunk are ones a file can have. */
    bool sizesPlausible = true;

    /** Where the last audio chunk's frames begin (as the framework's readers take the last),
        -1 when there is none. */
    juce::int64 audioStart = -1;
};

/** Walks the chunks of the file that begins at `start` in the stream, which is left where it was. */
ChunkLayout walkChunks (juce::InputStream& stream, juce::int64 start, bool bigEndian, const char* audioChunk)
{
    ChunkLayout layout;
    const auto before = stream.getPosition();
    const auto total = stream.getTotalLength();

    if (total < 0)
        return layout;   // a stream of unknown length: nothing to compare with

    char fileId[4] = {};
    const bool rf64 = stream.setPosition (start) && stream.read (fileId, 4) == 4 && std::memcmp (fileId, "RF64", 4) == 0;

    auto position = start + 12;   // past the file header (id, size, form type)
    constexpr int mostChunks = 100000;

    for (int chunk = 0; chunk < mostChunks && position + 8 <= total && layout.metadataFits; ++chunk)
    {
        if (! stream.setPosition (position))
            break;

        char id[4] = {};

        if (stream.read (id, 4) != 4)
            break;

        const auto size = (juce::int64) (std::uint32_t) (bigEndian ? stream.readIntBigEndian() : stream.readInt());
        const auto end = position + 8 + size;
        const bool isAudio = std::memcmp (id, audioChunk, 4) == 0;

        if (! isAudio && end > total)
            layout.metadataFits = false;

        // The ds64 chunk the framework reads: right after the header, with the file's, the audio
        // chunk's and the frame count's 64-bit sizes.
        if (rf64 && chunk == 0 && std::memcmp (id, "ds64", 4) == 0 && size >= 24)
        {
            for (int field = 0; field < 3; ++field)
            {
                const auto value = (juce::uint64) stream.readInt64();
                const auto largest = field == 2 ? (juce::uint64) longestPlausibleLength : largestPlausibleBytes;

                if (value > largest)
                    layout.sizesPlausible = false;
            }
        }

        if (isAudio)
        {
            // AIFF's sound data chunk starts with the offset of the frames after its own 8 bytes.
            layout.audioStart = position + 8;

            if (bigEndian)
                layout.audioStart += 8 + (juce::int64) stream.readIntBigEndian();
        }

        position = end + (size & 1);   // chunks are padded to an even length
    }

    stream.setPosition (before);
    return layout;
}

/** Whether a framework reader may open the stream: false (and the stream deleted when asked)
    when a metadata chunk claims more bytes than the file has, or an RF64 size no file has. */
bool streamMayOpen (juce::InputStream* stream, bool deleteStreamIfOpeningFails, bool bigEndian, const char* audioChunk)
{
    if (stream == nullptr)
        return true;

    const auto layout = walkChunks (*stream, stream->getPosition(), bigEndian, audioChunk);

    if (layout.metadataFits && layout.sizesPlausible)
        return true;

    if (deleteStreamIfOpeningFails)
        delete stream;

    return false;
}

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

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        if (! streamMayOpen (stream, deleteStreamIfOpeningFails, false, "data"))
            return nullptr;

        return juce::WavAudioFormat::createReaderFor (stream, deleteStreamIfOpeningFails);
    }
};

/** The framework's AIFF format. */
class ClipAiffFormat final : public juce::AiffAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        if (! streamMayOpen (stream, deleteStreamIfOpeningFails, true, "SSND"))
            return nullptr;

        return juce::AiffAudioFormat::createReaderFor (stream, deleteStreamIfOpeningFails);
    }
};

std::unique_ptr<juce::AudioFormatReader> openPlainFile (const juce::File& file)
{
    auto& formats = getClipFormatManager();

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        auto stream = file.createInputStream();

        if (stream == nullptr)
            continue;

        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }

    return nullptr;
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

bool readFromReader (juce::AudioFormatReader& reader, const juce::String& name, LoadedClip& out, juce::String& error)
{
    const auto cantRead = "Can't read " + name + " as audio";
    const auto rate = reader.sampleRate;
    const auto length = reader.lengthInSamples;

    // The framework's WAV and AIFF readers divide by the bytes of a frame: a header whose
    // frames have none (no bits per sample, or fewer than eight) cannot be read, nor one whose
    // frames are too big for their buffer. A hostile header's channel and bit counts can each be
    // near 2^32, so their product is taken only once both are plausible (otherwise: no bytes).
    const auto formatName = reader.getFormatName();
    const bool uncompressed = formatName == "WAV file" || formatName == "AIFF file";
    const bool plausibleFrame = reader.numChannels <= mostChannels && reader.bitsPerSample <= mostBitsPerSample;
    const auto bytesPerFrame = plausibleFrame ? (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8
                                              : (juce::int64) 0;

    if (std::isnan (rate) || (uncompressed && (bytesPerFrame < 1 || bytesPerFrame > largestFrameBytes)))
    {
        error = cantRead;
        return false;
    }

    // A compressed stream may hold less than its header promises, or leave its length unstated
    // (FLAC written as it was recorded): the clip grows block by block and ends where the decoder
    // finds the audio's end, at most a minute in, so a small file claiming a minute is never
    // sized (or read) as one.
    const auto* codec = dynamic_cast<const CodecReader*> (&reader);
    const bool readToTheEnd = codec != nullptr && ! codec->statesLength();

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

    const auto longest = (juce::int64) (rate * longestClipSeconds);
    auto n = readToTheEnd ? longest : std::min (length, longest);
    auto framesHeld = length;

    // An uncompressed file cannot hold more frames than its bytes make: a header that claims
    // more (damaged or hostile) must not size the clip, make us read silence for a minute, or
    // mark a short clip as cut to its first minute.
    if (uncompressed && reader.input != nullptr && reader.input->getTotalLength() >= 0)
    {
        const auto total = reader.input->getTotalLength();
        n = std::min (n, total / bytesPerFrame);

        const bool aiff = formatName == "AIFF file";
        const auto audioStart = walkChunks (*reader.input, 0, aiff, aiff ? "SSND" : "data").audioStart;
        framesHeld = std::min (length, std::max ((juce::int64) 0, total - std::max (audioStart, (juce::int64) 0)) / bytesPerFrame);
    }

    if (n < 1)
    {
        error = name + " is empty";
        return false;
    }

    LoadedClip clip;
    clip.fileName = name;
    clip.truncated = longest < framesHeld;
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
    const auto name = file.getFileName();
    std::unique_ptr<juce::AudioFormatReader> reader;

    if (name.endsWithIgnoreCase (".bwclip"))
    {
        ClipArchive archive (file);
        reader = archive.createReaderForFirstAudioEntry (getClipFormatManager());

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

    return readFromReader (*reader, name, out, error);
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
