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
