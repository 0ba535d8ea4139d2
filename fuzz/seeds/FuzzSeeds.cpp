// Writes the starting corpora of the fuzz targets: what the product itself writes (states,
// preset texts, packs, the settings file, the copied settings), plus a few older forms.
//
//     quarna_fuzz_seeds <folder>    makes <folder>/<target>/ for every target

#include "FuzzSupport.h"

#include "framework/presets/PresetManager.h"
#include "framework/presets/ProductFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <limits>
#include <tuple>

using namespace quarna::fuzz;

namespace
{
juce::File targetFolder;
int counter = 0;

void write (const char* target, const void* data, size_t size)
{
    const auto folder = targetFolder.getChildFile (target);
    folder.createDirectory();

    if (! folder.getChildFile ("seed-" + juce::String (++counter)).replaceWithData (data, size))
        std::fprintf (stderr, "could not write a seed for %s\n", target);
}

void write (const char* target, const juce::String& text)
{
    write (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void write (const char* target, const juce::MemoryBlock& block)
{
    write (target, block.getData(), block.getSize());
}

/** A short stereo clip: a decaying tone. */
juce::AudioBuffer<float> seedAudio (int samples, double rate)
{
    juce::AudioBuffer<float> audio (2, samples);

    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.5f * std::exp (-6.0f * (float) i / (float) samples)
                                       * std::sin (0.06f * (float) ((c + 1) * i)));

    juce::ignoreUnused (rate);
    return audio;
}

/** The audio file the format writes, or nothing when it cannot. */
juce::MemoryBlock encode (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double rate, int bits, int quality = 0)
{
    juce::MemoryBlock bytes;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, rate, (unsigned int) audio.getNumChannels(),
                                                                             bits, {}, quality));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();
    return bytes;
}

/** A clip seed: the byte that picks the file name (see clip_fuzzer.cpp), then the file. */
void writeClip (std::uint8_t nameIndex, const juce::MemoryBlock& file)
{
    if (file.isEmpty())
        return;

    juce::MemoryBlock seed (&nameIndex, 1);
    seed.append (file.getData(), file.getSize());
    write ("clip", seed);
}

/** 4800 silent stereo frames of 16 bits at 48 kHz in an RF64 file whose ds64 chunk states the
    file's size, the data's size and the frame count as `size`. */
juce::MemoryBlock rf64WithStatedSizes (juce::int64 size)
{
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    out.writeInt (28);

    for (int field = 0; field < 3; ++field)
        out.writeInt64 (size);

    out.writeInt (0);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (48000);
    out.writeInt (48000 * 4);
    out.writeShort (4);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (-1);
    out.writeRepeatedByte (0, 4800 * 4);
    return out.getMemoryBlock();
}

/** A WAV file's format chunk body: format, channels, rate, byte rate, block size and bits. */
juce::MemoryBlock wavFormat (int format, int channels, juce::uint32 rate, juce::uint32 byteRate, int blockAlign, int bits)
{
    juce::MemoryOutputStream out;
    out.writeShort ((short) format);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) byteRate);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    return out.getMemoryBlock();
}

/** "RIFF", its size, "WAVE" and the chunks (id and body, padded to even sizes); a chunk's stated
    size is its body's unless given. */
juce::MemoryBlock riffFile (std::initializer_list<std::tuple<const char*, juce::MemoryBlock, juce::int64>> chunks)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (0);
    out.write ("WAVE", 4);

    for (const auto& [id, body, stated] : chunks)
    {
        out.write (id, 4);
        out.writeInt ((int) (stated >= 0 ? stated : (juce::int64) body.getSize()));
        out << body;

        if ((body.getSize() & 1) != 0)
            out.writeByte (0);
    }

    auto bytes = out.getMemoryBlock();
    const auto total = (juce::uint32) bytes.getSize() - 8;
    auto* size = static_cast<unsigned char*> (bytes.getData()) + 4;

    for (int i = 0; i < 4; ++i)
        size[i] = (unsigned char) (total >> (8 * i));

    return bytes;
}

/** "FORM", its size, "AIFF" and the chunks, sizes big-endian. */
juce::MemoryBlock formFile (std::initializer_list<std::pair<const char*, juce::MemoryBlock>> chunks)
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeInt (0);
    out.write ("AIFF", 4);

    for (const auto& [id, body] : chunks)
    {
        out.write (id, 4);
        out.writeIntBigEndian ((int) body.getSize());
        out << body;

        if ((body.getSize() & 1) != 0)
            out.writeByte (0);
    }

    auto bytes = out.getMemoryBlock();
    const auto total = (juce::uint32) bytes.getSize() - 8;
    auto* size = static_cast<unsigned char*> (bytes.getData()) + 4;

    for (int i = 0; i < 4; ++i)
        size[i] = (unsigned char) (total >> (24 - 8 * i));

    return bytes;
}

/** An AIFF common chunk: two channels, 100 frames of 16 bits at 48 kHz. */
juce::MemoryBlock aiffCommon()
{
    const unsigned char body[18] = { 0, 2, 0, 0, 0, 100, 0, 16, 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    return { body, sizeof (body) };
}

/** `frames` MPEG-1 layer III frames of 128 kbit/s at 44.1 kHz, all zero after their headers. */
juce::MemoryBlock mpegFrames (int frames)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < frames; ++i)
    {
        const unsigned char header[4] = { 0xff, 0xfb, 0x90, 0x64 };
        out.write (header, 4);
        out.writeRepeatedByte (0, 417 - 4);
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock joined (const juce::MemoryBlock& first, const juce::MemoryBlock& second)
{
    auto bytes = first;
    bytes.append (second.getData(), second.getSize());
    return bytes;
}

juce::MemoryBlock zipOf (const char* name, const juce::MemoryBlock& entry)
{
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (entry, true), 9, name, juce::Time (2020, 0, 1, 0, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

juce::MemoryBlock save (QuarnaAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** An older release's state: the model, tone, damping, space and linear amounts. */
juce::String legacyStateText()
{
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QuarnaState presetName=\"Old\" mixLocked=\"1\">";

    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, const char*>> {
             { "type", "2" }, { "spacetype", "1" }, { "modulation", "0.3" }, { "cchorus", "0.6" }, { "cearly", "0.25" },
             { "cspace", "0.5" }, { "damping", "0.4" }, { "ctone", "-0.5" }, { "ducking", "0.0004" }, { "decay", "2.5" },
             { "cbloom", "1" }, { "smooth", "0.5" } })
        xml << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";

    return xml + "</QuarnaState>";
}

/** An older preset whose parameters follow other elements that carry the same IDs: such
    elements carry no parameters, and the text form writes them after the parameters. */
juce::String legacyPresetWithOtherElements()
{
    return "<QuarnaState><FOO id=\"modulation\" value=\"0\"/><PARAM id=\"modulation\" value=\"0.4\"/>"
           "<FOO id=\"cchorus\" value=\"0\"/><PARAM id=\"cchorus\" value=\"0.6\"/>"
           "<FOO id=\"highs\" value=\"0.1\"/><PARAM id=\"ducking\" value=\"0.3\"/></QuarnaState>";
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: quarna_fuzz_seeds <folder>\n");
        return 2;
    }

    initialise();
    targetFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    targetFolder.createDirectory();

    for (const auto* older : { "Pendrel", "Umbrisk", "Fennoch" })
        lkv::registerProductAlias ("Quarna", older);

    auto& p = processor();
    auto& manager = p.presetManager;

    // States and preset texts: the default, some factory presets, locks and bypass.
    write ("state", save (p));
    write ("preset_text", manager.currentStateAsText());

    for (int i = 0; i < (int) manager.factoryPresets.size(); i += 7)
    {
        manager.loadFactoryPreset (i);
        write ("state", save (p));
        write ("preset_text", manager.currentStateAsText());
        write ("preset_text", manager.captureState().toXmlString());
    }

    p.setMixLocked (true);
    p.setDuckingLocked (true);
    p.setCalmHighs (false);
    p.bypassFader.bypassParameter->setValueNotifyingHost (1.0f);
    write ("state", save (p));

    const auto legacy = legacyStateText();
    write ("state", stateBlock (legacy.toRawUTF8(), legacy.getNumBytesAsUTF8()));
    write ("state", legacy);
    write ("preset_text", legacy);
    write ("preset_text", legacyPresetWithOtherElements());

    // Pasted text: the settings dump, a preset inside a mail, single lines.
    write ("paste", manager.describeSettings());
    write ("paste", "Hi, try this one:\n\n" + manager.currentStateAsText() + "\nCheers");
    write ("paste", juce::String ("decay = 3\nmix = 0.25\n[size = 0.5]"));

    // Packs: an exported folder, and one with an older product's description.
    manager.createFolder ("Seeds");
    manager.loadFactoryPreset (1);
    manager.saveAs ("First", "Seeds");
    manager.loadFactoryPreset (2);
    manager.saveAs ("Second", "Seeds");

    const auto scratch = freshScratchFolder();
    const auto pack = scratch.getChildFile ("Seeds.quarnapack");

    if (manager.exportPack ("Seeds", pack) == lkv::PresetManager::PackExport::written)
    {
        juce::MemoryBlock bytes;
        pack.loadFileAsData (bytes);
        write ("pack", bytes);
    }

    {
        juce::ZipFile::Builder builder;
        lkv::addTextToZip (builder, "pack.json", "{\"plugin\": \"Pendrel\", \"name\": \"Old\", \"version\": 3}", juce::Time::getCurrentTime());
        lkv::addTextToZip (builder, "presets/Old.pendrel", manager.currentStateAsText(), juce::Time::getCurrentTime());
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        write ("pack", out.getMemoryBlock());
    }

    // The settings file after every key has been written.
    {
        const auto settings = lkv::PresetManager::getSharedSettings ("Quarna");
        manager.setFavourite ("First", true);
        manager.setFavourite ("Big Hall", true);
        settings->setValue ("stopCutsTail", true);
        settings->setValue ("defaultUiScale", 1.25);
        settings->setValue ("shareFolder", "/home/someone/Presets <shared>");
        settings->saveIfNeeded();

        juce::MemoryBlock bytes;
        settings->getFile().loadFileAsData (bytes);
        write ("settings", bytes);
    }

    // Clip files: each format the clip reader takes, small, and a clip archive behind other data.
    {
        const auto audio = seedAudio (2400, 48000.0);
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;
        const auto wavBytes = encode (wav, audio, 48000.0, 16);
        writeClip (0, wavBytes);
        writeClip (0, encode (wav, seedAudio (800, 8000.0), 8000.0, 24));
        writeClip (1, encode (aiff, audio, 44100.0, 16));
        writeClip (2, encode (flac, audio, 48000.0, 16));
        writeClip (3, encode (ogg, audio, 48000.0, 16, 2));

        // Sizes of 2^63 - 1 in an RF64 file's ds64 chunk: the framework's reader once added them
        // to a position.
        writeClip (0, rf64WithStatedSizes (std::numeric_limits<juce::int64>::max()));

        // Headers that once crashed or froze the framework's readers, headers only: a format
        // chunk whose byte rate divided by its rate is INT_MIN / -1 (SIGFPE), plainly and in an
        // archive; an associated-data list of empty labels, each of which made the WAV reader
        // reread the rest of the file; markers and comments claiming 65535 entries each in two
        // bytes, for the AIFF reader to read past.
        const auto sigfpe = riffFile ({ { "fmt ", wavFormat (1, 2, 0xffffffffu, 0x80000000u, 4, 65), -1 },
                                        { "data", {}, -1 } });
        writeClip (0, sigfpe);
        writeClip (5, zipOf ("take.wav", sigfpe));

        juce::MemoryOutputStream labels;
        labels.write ("adtl", 4);

        for (int i = 0; i < 8000; ++i)
        {
            labels.write ("labl", 4);
            labels.writeInt (0);
        }

        const auto format = wavFormat (1, 2, 48000, 48000 * 4, 4, 16);
        writeClip (0, riffFile ({ { "fmt ", format, -1 }, { "LIST", labels.getMemoryBlock(), -1 }, { "data", {}, 48000 * 4 } }));
        writeClip (0, riffFile ({ { "fmt ", format, -1 }, { "data", juce::MemoryBlock (400, true), -1 }, { "LIST", labels.getMemoryBlock(), -1 } }));
        writeClip (1, formFile ({ { "COMM", aiffCommon() }, { "MARK", juce::MemoryBlock ("\xff\xff", 2) },
                                  { "COMT", juce::MemoryBlock ("\xff\xff", 2) }, { "SSND", juce::MemoryBlock (8 + 400, true) } }));

        // What the MP3 decoder once played as noise: a WAV file, raw samples and noise under
        // MP3 names, and a clip archive's WAV entry that is noise. Then MPEG frames as the
        // format reads them: from the first byte, and after an ID3 tag.
        writeClip (4, wavBytes);
        writeClip (4, juce::MemoryBlock (static_cast<const char*> (wavBytes.getData()) + 44, wavBytes.getSize() - 44));
        juce::Random random (42);
        juce::MemoryBlock noise (4096);
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        writeClip (4, noise);
        writeClip (5, zipOf ("take.wav", noise));
        writeClip (4, mpegFrames (3));
        writeClip (4, joined (juce::MemoryBlock ("ID3\x04\x00\x00\x00\x00\x00\x00", 10), mpegFrames (2)));

        // MPEG frames a little past the start, as stream rips and cut files have them: after zero
        // bytes, after junk that follows an ID3 tag, and from inside a frame; then a run that
        // begins too far in, and two frames alone in junk, which are refused. And an ID3 tag's
        // header stating 256 MB, in front of the frames.
        writeClip (4, joined (juce::MemoryBlock (4, true), mpegFrames (4)));
        writeClip (4, joined (juce::MemoryBlock (1024, true), mpegFrames (4)));
        writeClip (4, joined (joined (juce::MemoryBlock ("ID3\x04\x00\x00\x00\x00\x00\x00junk", 14), juce::MemoryBlock (3, true)),
                              mpegFrames (4)));
        writeClip (4, [] { auto frames = mpegFrames (5); return juce::MemoryBlock (static_cast<const char*> (frames.getData()) + 100, frames.getSize() - 100); }());
        writeClip (4, joined (juce::MemoryBlock (4097, true), mpegFrames (4)));
        writeClip (4, joined (joined (noise, mpegFrames (2)), noise));
        writeClip (4, joined (juce::MemoryBlock ("ID3\x03\x00\x00\x7f\x7f\x7f\x7f", 10), mpegFrames (2)));

        // Rates above 192 kHz in each header that states one, refused before any audio is read:
        // WAV at 1 MHz and at 192001 Hz, AIFF at 384 kHz, FLAC at 1 MHz (a stream written at
        // 48 kHz whose stream info then states the rate).
        writeClip (0, riffFile ({ { "fmt ", wavFormat (1, 1, 1000000, 1000000, 1, 8), -1 }, { "data", juce::MemoryBlock (400, true), -1 } }));
        writeClip (0, riffFile ({ { "fmt ", wavFormat (1, 2, 192001, 192001 * 4, 4, 16), -1 }, { "data", juce::MemoryBlock (400, true), -1 } }));
        const unsigned char at384k[18] = { 0, 2, 0, 0, 0, 100, 0, 16, 0x40, 0x11, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
        writeClip (1, formFile ({ { "COMM", juce::MemoryBlock (at384k, sizeof (at384k)) }, { "SSND", juce::MemoryBlock (8 + 400, true) } }));

        if (auto flacAt1MHz = encode (flac, audio, 48000.0, 16); flacAt1MHz.getSize() > 21)
        {
            // The rate: 20 bits from byte 10 of the stream info, which follows the 8 bytes of
            // "fLaC" and the block header.
            auto* info = static_cast<unsigned char*> (flacAt1MHz.getData()) + 8;
            const juce::uint32 rate = 1000000;
            info[10] = (unsigned char) (rate >> 12);
            info[11] = (unsigned char) (rate >> 4);
            info[12] = (unsigned char) (((rate & 0x0f) << 4) | (info[12] & 0x0f));
            writeClip (2, flacAt1MHz);
        }

        // The audio before its format: WAV's data before fmt, AIFF's sound data before its
        // common chunk.
        writeClip (0, riffFile ({ { "data", juce::MemoryBlock (400, true), -1 }, { "fmt ", format, -1 } }));
        writeClip (1, formFile ({ { "SSND", juce::MemoryBlock (8 + 400, true) }, { "COMM", aiffCommon() } }));

        juce::MemoryBlock archive;
        {
            juce::MemoryOutputStream out (archive, false);
            out.writeString ("a clip's own data before the archive");
            juce::ZipFile::Builder builder;
            builder.addEntry (new juce::MemoryInputStream (wavBytes, true), 0, "audio/take.wav", juce::Time::getCurrentTime());
            builder.writeToStream (out, nullptr);
        }
        writeClip (5, archive);
    }

    std::printf ("wrote %d seeds into %s\n", counter, targetFolder.getFullPathName().toRawUTF8());
    return 0;
}
