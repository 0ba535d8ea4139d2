// How long a clip box takes to read the largest clip it takes, on the message thread as the match
// panel reads a dropped or chosen file (MatchPanel::DropBox::readClip: the file read and decoded,
// the first 60 s kept, peaks and audible length measured), and how long headers of any size take.
//
//   ReadClip/<format>     60 s of stereo at the format's highest rate: WAV, AIFF and FLAC at
//                         192 kHz (24 bits), a ".bwclip" holding that WAV stored, MP3 at 48 kHz
//                         (320 kbit/s), Ogg Vorbis at 192 kHz and Ogg Opus at 48 kHz; the
//                         audio is a chord of sines over noise 30 dB below it, so that the lossless
//                         codecs work as on music. Counters: the file's size, and how many times
//                         faster than real time the clip reads.
//   HostileHeader/<case>  header-only files (their audio not written) whose chunks made the
//                         framework's readers take time with the square of their size or worse,
//                         at 64 kB to 64 MB: a WAV whose associated-data list holds empty labels,
//                         a WAV of empty chunks before its audio, an AIFF of markers and comments
//                         claiming 65535 entries each. Counter: seconds per byte of header, which
//                         stays flat as the size grows.
//
// The clips are written once into a temporary folder (some 400 MB, a minute or so of encoding)
// and removed at the end; run one group with --benchmark_filter=ReadClip or =HostileHeader.

#include "GuiBenchmarkMain.h"

#include "match/MatchDropBox.h"

#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <opus/opusenc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <vector>

namespace
{
constexpr double clipSeconds = 60.0;

juce::File& folder()
{
    static auto made = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quarna clip read bench", {}, false);
    return made;
}

/** `seconds` of stereo: three sines a fifth and an octave apart, over noise 30 dB down. */
juce::AudioBuffer<float> music (double rate, double seconds)
{
    const auto length = (int) (rate * seconds);
    juce::AudioBuffer<float> audio (2, length);
    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 0.01f);

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = audio.getWritePointer (channel);

        for (int i = 0; i < length; ++i)
        {
            const auto t = (double) i / rate;
            samples[i] = (float) (0.2 * std::sin (2.0 * M_PI * 220.0 * (channel + 1) * t) + 0.15 * std::sin (2.0 * M_PI * 330.0 * t)
                                  + 0.1 * std::sin (2.0 * M_PI * 440.0 * t))
                         + noise (random);
        }
    }

    return audio;
}

bool writeWithFormat (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                      int bits, int quality = 0)
{
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, bits, {}, quality));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool writeMp3 (const juce::File& file, const juce::AudioBuffer<float>& audio, int rate)
{
    auto* lame = lame_init();
    lame_set_in_samplerate (lame, rate);
    lame_set_out_samplerate (lame, rate);
    lame_set_num_channels (lame, 2);
    lame_set_brate (lame, 320);

    if (lame_init_params (lame) < 0)
    {
        lame_close (lame);
        return false;
    }

    const auto samples = audio.getNumSamples();
    std::vector<unsigned char> encoded ((size_t) samples * 5 / 4 + 7200);
    auto written = lame_encode_buffer_ieee_float (lame, audio.getReadPointer (0), audio.getReadPointer (1), samples,
                                                  encoded.data(), (int) encoded.size());
    const auto flushed = written < 0 ? -1 : lame_encode_flush (lame, encoded.data() + written, (int) encoded.size() - written);
    lame_close (lame);
    return written >= 0 && flushed >= 0 && file.replaceWithData (encoded.data(), (size_t) (written + flushed));
}

bool writeOpus (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    std::vector<float> interleaved ((size_t) audio.getNumSamples() * 2);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[(size_t) i * 2 + (size_t) c] = audio.getSample (c, i);

    auto* comments = ope_comments_create();
    int error = 0;
    auto* encoder = ope_encoder_create_file (file.getFullPathName().toRawUTF8(), comments, 48000, 2, 0, &error);
    bool ok = encoder != nullptr && error == OPE_OK
              && ope_encoder_write_float (encoder, interleaved.data(), audio.getNumSamples()) == OPE_OK
              && ope_encoder_drain (encoder) == OPE_OK;

    if (encoder != nullptr)
        ope_encoder_destroy (encoder);

    ope_comments_destroy (comments);
    return ok;
}

/** The clips, written on first use: name to file. */
const std::map<std::string, juce::File>& clips()
{
    static const auto written = []
    {
        std::map<std::string, juce::File> files;
        folder().createDirectory();
        const auto highest = music (192000.0, clipSeconds);
        const auto at48k = music (48000.0, clipSeconds);

        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat vorbis;

        const auto add = [&files] (const char* name, const juce::File& file, bool ok)
        {
            if (ok)
                files[name] = file;
            else
                std::fprintf (stderr, "couldn't write the %s clip\n", name);
        };

        add ("WAV 192k", folder().getChildFile ("take.wav"), writeWithFormat (wav, folder().getChildFile ("take.wav"), highest, 192000.0, 24));
        add ("AIFF 192k", folder().getChildFile ("take.aiff"), writeWithFormat (aiff, folder().getChildFile ("take.aiff"), highest, 192000.0, 24));
        add ("FLAC 192k", folder().getChildFile ("take.flac"), writeWithFormat (flac, folder().getChildFile ("take.flac"), highest, 192000.0, 24));
        add ("Vorbis 192k", folder().getChildFile ("vorbis.ogg"), writeWithFormat (vorbis, folder().getChildFile ("vorbis.ogg"), highest, 192000.0, 16, 5));
        add ("MP3 48k", folder().getChildFile ("take.mp3"), writeMp3 (folder().getChildFile ("take.mp3"), at48k, 48000));
        add ("Opus 48k", folder().getChildFile ("opus.ogg"), writeOpus (folder().getChildFile ("opus.ogg"), at48k));

        {
            // The WAV stored in a clip archive, as a DAW exports a clip.
            const auto archive = folder().getChildFile ("take.bwclip");
            juce::ZipFile::Builder builder;
            builder.addFile (folder().getChildFile ("take.wav"), 0, "take.wav");
            auto out = archive.createOutputStream();
            add ("bwclip (WAV) 192k", archive, out != nullptr && builder.writeToStream (*out, nullptr));
        }

        return files;
    }();

    return written;
}

void ReadClip (benchmark::State& state, const std::string& name)
{
    const auto found = clips().find (name);

    if (found == clips().end())
    {
        state.SkipWithError ("the clip could not be written");
        return;
    }

    LoadedClip clip;
    double wallSeconds = 0.0;

    for (auto _ : state)
    {
        juce::String error;
        const auto start = std::chrono::steady_clock::now();

        if (! MatchPanel::DropBox::readClip (found->second, clip, error))
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    const auto seconds = (double) clip.data.left.size() / clip.data.sampleRate;
    state.counters["file MB"] = (double) found->second.getSize() / 1.0e6;
    state.counters["clip s"] = seconds;
    state.counters["x real time"] = seconds * (double) state.iterations() / wallSeconds;
}

//==============================================================================
juce::MemoryBlock header (const char* fileId, const char* form, bool bigEndian, const std::vector<std::pair<const char*, juce::MemoryBlock>>& chunks)
{
    juce::MemoryOutputStream out;
    const auto put32 = [&out, bigEndian] (juce::uint32 v) { bigEndian ? out.writeIntBigEndian ((int) v) : out.writeInt ((int) v); };
    out.write (fileId, 4);
    put32 (0);
    out.write (form, 4);

    for (const auto& [id, body] : chunks)
    {
        out.write (id, 4);
        put32 ((juce::uint32) body.getSize());
        out << body;
    }

    auto bytes = out.getMemoryBlock();
    const auto total = (juce::uint32) bytes.getSize() - 8;
    auto* size = static_cast<unsigned char*> (bytes.getData()) + 4;

    for (int i = 0; i < 4; ++i)
        size[i] = (unsigned char) (bigEndian ? total >> (24 - 8 * i) : total >> (8 * i));

    return bytes;
}

juce::MemoryBlock wavFormat()
{
    juce::MemoryOutputStream out;
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (48000);
    out.writeInt (48000 * 4);
    out.writeShort (4);
    out.writeShort (16);
    return out.getMemoryBlock();
}

/** A header-only file of about `bytes` bytes of the given kind. */
juce::MemoryBlock hostileHeader (int kind, std::int64_t bytes)
{
    const auto count = (int) (bytes / 10);

    if (kind == 0)
    {
        juce::MemoryOutputStream labels;
        labels.write ("adtl", 4);

        for (int i = 0; i < count * 10 / 8; ++i)
        {
            labels.write ("labl", 4);
            labels.writeInt (0);
        }

        return header ("RIFF", "WAVE", false, { { "fmt ", wavFormat() }, { "LIST", labels.getMemoryBlock() }, { "data", {} } });
    }

    std::vector<std::pair<const char*, juce::MemoryBlock>> chunks;

    if (kind == 1)
    {
        chunks.push_back ({ "fmt ", wavFormat() });

        for (int i = 0; i < count * 10 / 8; ++i)
            chunks.push_back ({ "JUNK", {} });

        chunks.push_back ({ "data", {} });
        return header ("RIFF", "WAVE", false, chunks);
    }

    const unsigned char common[18] = { 0, 2, 0, 0, 0, 100, 0, 16, 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    chunks.push_back ({ "COMM", juce::MemoryBlock (common, sizeof (common)) });

    for (int i = 0; i < count; ++i)
        chunks.push_back ({ i % 2 == 0 ? "MARK" : "COMT", juce::MemoryBlock ("\xff\xff", 2) });

    chunks.push_back ({ "SSND", juce::MemoryBlock (8, true) });
    return header ("FORM", "AIFF", true, chunks);
}

void HostileHeader (benchmark::State& state)
{
    static const char* const kinds[] = { "labels.wav", "empty chunks.wav", "markers.aiff" };
    const auto kind = (int) state.range (0);
    const auto file = folder().getChildFile (kinds[kind]);
    folder().createDirectory();
    const auto bytes = hostileHeader (kind, state.range (1));

    if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
    {
        state.SkipWithError ("the header could not be written");
        return;
    }

    for (auto _ : state)
    {
        LoadedClip clip;
        juce::String error;
        benchmark::DoNotOptimize (MatchPanel::DropBox::readClip (file, clip, error));
    }

    state.SetLabel (kinds[kind]);
    state.counters["header MB"] = (double) bytes.getSize() / 1.0e6;
    state.counters["s per byte"] = benchmark::Counter ((double) bytes.getSize() * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

int main (int argc, char** argv)
{
    for (const auto* name : { "WAV 192k", "AIFF 192k", "FLAC 192k", "bwclip (WAV) 192k", "MP3 48k", "Vorbis 192k", "Opus 48k" })
        benchmark::RegisterBenchmark ((std::string ("ReadClip/") + name).c_str(), ReadClip, std::string (name))
            ->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);

    for (int kind = 0; kind < 3; ++kind)
        for (const std::int64_t size : { (std::int64_t) 64 << 10, (std::int64_t) 1 << 20, (std::int64_t) 4400000, (std::int64_t) 64 << 20 })
            benchmark::RegisterBenchmark ("HostileHeader", HostileHeader)->Args ({ kind, size })->Unit (benchmark::kMillisecond)->UseRealTime();

    const auto result = runBenchmarksWithGui (argc, argv);
    folder().deleteRecursively();
    return result;
}
