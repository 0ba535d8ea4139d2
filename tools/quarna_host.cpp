// quarna_host: a headless VST3 host for Quarna.
//
// It loads a .vst3 bundle through JUCE's own VST3 hosting, prints what a host sees of it, and
// renders a WAV file (or a generated dry clip) through it. It never links the plug-in's code, so
// everything it shows went through the VST3 interfaces exactly as in a real host.

#include "HostEditorSnapshots.h"

#include "platform/SafeFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <optional>

namespace
{
/** The signal (Ctrl-C, SIGTERM or SIGHUP) that asked a render to stop, or 0. */
std::atomic<int> stopSignal { 0 };

extern "C" void onStopSignal (int signalNumber)
{
    stopSignal.store (signalNumber);
}

/** From here on a stop signal is noted rather than ending the host: the render stops at its
    next block and nothing more is written. Not restarted, so that a wait for a FIFO's reader
    ends at it too. A hangup that was ignored from the start (nohup) stays ignored. */
void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);

    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction previous {};

        if (signalNumber == SIGHUP && ::sigaction (signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;

        ::sigaction (signalNumber, &action, nullptr);
    }
}

bool stopped()
{
    return stopSignal.load() != 0;
}

// Locale-independent number text: hosts on Linux often run with a decimal-comma locale.
std::string formatNumber (double value, int decimals = 6)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
    return std::string (buffer, result.ptr);
}

std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    double value = 0.0;
    const auto result = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);

    if (result.ec != std::errc() || result.ptr != utf8.data() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

void printUsage (std::ostream& out)
{
    out <<
        "usage: quarna_host [options]\n"
        "  --plugin PATH         the .vst3 bundle (default ~/.vst3/Quarna.vst3)\n"
        "  --in FILE.wav         audio to render (default: a generated dry test clip)\n"
        "  --out FILE.wav        render to this file\n"
        "  --rate HZ             sample rate (default 48000)\n"
        "  --block N             block size (default 512)\n"
        "  --tail SECONDS        silence rendered after the input (default 3)\n"
        "  --set ID=TEXT         set a parameter from its text, as a host's text entry does;\n"
        "                        ID is the plug-in's text ID (decay) or the numeric VST3 ID\n"
        "  --value ID=NUMBER     set a parameter's normalised value (0..1)\n"
        "  --layout NAME         mono, stereo (default) or mono-stereo\n"
        "  --sidechain NAME      off (default), mono or stereo; the side chain gets the input\n"
        "  --bpm X               give a play head at this tempo\n"
        "  --playing             the play head moves (playing) while rendering\n"
        "  --save-state FILE     write the plug-in's state after rendering\n"
        "  --load-state FILE     restore this state before setting parameters\n"
        "  --print ID            print a parameter's value and text after setting parameters\n"
        "  --check-layouts       try every bus layout, processing a few blocks in each\n"
        "  --check-state-restore set random fractional values, save the state, set others,\n"
        "                        restore it and read every parameter back, for a few seeds\n"
        "  --editor-snapshots DIR  open the plug-in's editor on the X display, click through its\n"
        "                        tabs and write a PNG of the window after each click, then\n"
        "                        list the windows nested in the editor's window\n"
        "  --editor-size         open the plug-in's editor on the X display, print its size once\n"
        "                        it has settled and close it\n"
        "  --quiet               do not list the parameters\n"
        "\n"
        "--editor-snapshots and --editor-size need an X display (run them under xvfb-run -a).\n"
        "\n"
        "Exit status:\n"
        "  0  done (with --check-layouts: every layout the plug-in accepted rendered finite audio)\n"
        "  1  the plug-in failed: no VST3 plug-in in the bundle, it could not be created, it refused\n"
        "     the layout, --check-layouts rendered audio that is not finite, --check-state-restore\n"
        "     read back a value the state does not hold, or its editor could not be shown or\n"
        "     pictured\n"
        "  2  bad arguments: an unknown option, layout or parameter ID, a value that is not a\n"
        "     number, a text a parameter reads no value from, a missing or unreadable file, or\n"
        "     an output that cannot be written (a folder, a full device)\n"
        "  3  no X display for --editor-snapshots or --editor-size\n"
        "  130  stopped by Ctrl-C while rendering or writing, no output left half written\n"
        "     (SIGTERM and SIGHUP stop it alike, with their own status)\n";
}

// Options followed by a value; every other option stands alone.
const juce::StringArray optionsWithValue { "--plugin", "--in", "--out", "--rate", "--block", "--tail", "--set", "--value",
                                           "--layout", "--sidechain", "--bpm", "--save-state", "--load-state", "--print",
                                           "--editor-snapshots" };

struct Options
{
    juce::File plugin;
    juce::File input, output, saveState, loadState, editorSnapshots;
    double sampleRate = 48000.0;
    int blockSize = 512;
    double tailSeconds = 3.0;
    juce::StringArray textSettings, valueSettings, printIds;
    juce::String layout = "stereo", sideChain = "off";
    std::optional<double> bpm;
    bool playing = false, checkLayouts = false, quiet = false, editorSize = false;
    bool helpShown = false;
    bool checkStateRestore = false;
};

std::optional<Options> parseOptions (const juce::StringArray& args)
{
    Options options;
    options.plugin = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Quarna.vst3");

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto next = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
            {
                std::cerr << "missing value after " << arg << "\n";
                return std::nullopt;
            }
            return args[++i];
        };

        if (arg == "--help" || arg == "-h") { printUsage (std::cout); options.helpShown = true; return options; }
        if (arg == "--playing") { options.playing = true; continue; }
        if (arg == "--check-layouts") { options.checkLayouts = true; continue; }
        if (arg == "--check-state-restore") { options.checkStateRestore = true; continue; }
        if (arg == "--quiet") { options.quiet = true; continue; }
        if (arg == "--editor-size") { options.editorSize = true; continue; }

        if (! optionsWithValue.contains (arg))
        {
            if (arg.startsWith ("-"))
                std::cerr << "Unknown option " << arg << "\n";
            else
                std::cerr << "Unexpected argument " << arg << " (every value follows its option)\n";

            printUsage (std::cerr);
            return std::nullopt;
        }

        const auto value = next();
        if (! value)
            return std::nullopt;

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*value);

        if (arg == "--plugin") options.plugin = file;
        else if (arg == "--in") options.input = file;
        else if (arg == "--out") options.output = file;
        else if (arg == "--save-state") options.saveState = file;
        else if (arg == "--load-state") options.loadState = file;
        else if (arg == "--editor-snapshots") options.editorSnapshots = file;
        else if (arg == "--set") options.textSettings.add (*value);
        else if (arg == "--value") options.valueSettings.add (*value);
        else if (arg == "--print") options.printIds.add (*value);
        else if (arg == "--layout") options.layout = *value;
        else if (arg == "--sidechain") options.sideChain = *value;
        else if (arg == "--rate" || arg == "--block" || arg == "--tail" || arg == "--bpm")
        {
            const auto number = parseNumber (*value);
            if (! number || *number < 0.0)
            {
                std::cerr << "not a number: " << *value << "\n";
                return std::nullopt;
            }
            if (arg == "--rate") options.sampleRate = *number;
            else if (arg == "--block") options.blockSize = (int) *number;
            else if (arg == "--tail") options.tailSeconds = *number;
            else options.bpm = *number;
        }
        else
        {
            std::cerr << "Unknown option " << arg << "\n";
            printUsage (std::cerr);
            return std::nullopt;
        }
    }

    if (options.sampleRate < 1000.0 || options.blockSize < 1)
    {
        std::cerr << "the sample rate must be at least 1000 Hz and the block at least 1 sample\n";
        return std::nullopt;
    }

    if (! juce::StringArray { "mono", "stereo", "mono-stereo" }.contains (options.layout))
    {
        std::cerr << "unknown layout " << options.layout << " (mono, stereo or mono-stereo)\n";
        return std::nullopt;
    }

    if (! juce::StringArray { "off", "mono", "stereo" }.contains (options.sideChain))
    {
        std::cerr << "unknown side chain " << options.sideChain << " (off, mono or stereo)\n";
        return std::nullopt;
    }

    return options;
}

// A play head that a host would give: a tempo and, while playing, a position that moves on
// with every block.
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    TestPlayHead (double bpmIn, bool playingIn, double sampleRateIn)
        : bpm (bpmIn), playing (playingIn), sampleRate (sampleRateIn) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds ((double) samplePosition / sampleRate);
        info.setPpqPosition ((double) samplePosition / sampleRate * bpm / 60.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature {});
        return info;
    }

    void advance (int numSamples)
    {
        if (playing)
            samplePosition += numSamples;
    }

private:
    double bpm;
    bool playing;
    double sampleRate;
    int64_t samplePosition = 0;
};

juce::AudioBuffer<float> makeDryClip (double sampleRate)
{
    // Two seconds of material a reverb shows itself on: a click, a few decaying noise bursts
    // (snare-like) and a plucked two-note chord. Seeded, so every run renders the same clip.
    const int length = (int) std::lround (2.0 * sampleRate);
    juce::AudioBuffer<float> clip (2, length);
    clip.clear();
    juce::Random random (20261212);

    clip.setSample (0, 0, 0.8f);
    clip.setSample (1, 0, 0.8f);

    for (double start : { 0.25, 0.75, 1.25 })
    {
        const int first = (int) (start * sampleRate);
        const int burst = (int) (0.12 * sampleRate);
        for (int i = 0; i < burst && first + i < length; ++i)
        {
            const float envelope = std::exp (-6.0f * (float) i / (float) burst);
            for (int channel = 0; channel < 2; ++channel)
                clip.addSample (channel, first + i, 0.5f * envelope * (random.nextFloat() * 2.0f - 1.0f));
        }
    }

    const int chordStart = (int) (1.5 * sampleRate);
    for (int i = chordStart; i < length; ++i)
    {
        const double t = (double) (i - chordStart) / sampleRate;
        const double envelope = std::exp (-5.0 * t);
        const double tone = std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                          + 0.7 * std::sin (juce::MathConstants<double>::twoPi * 329.63 * t);
        clip.addSample (0, i, (float) (0.3 * envelope * tone));
        clip.addSample (1, i, (float) (0.3 * envelope * tone));
    }

    return clip;
}

std::optional<juce::AudioBuffer<float>> readClip (const juce::File& file, double& fileRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 28))
        return std::nullopt;

    juce::AudioBuffer<float> clip (2, (int) reader->lengthInSamples);
    reader->read (&clip, 0, (int) reader->lengthInSamples, 0, true, reader->numChannels > 1);
    if (reader->numChannels == 1)
        clip.copyFrom (1, 0, clip, 0, 0, clip.getNumSamples());
    fileRate = reader->sampleRate;
    return clip;
}

bool writeClip (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // The whole WAV file is made in memory, then written where the path leads in one go.
    juce::MemoryBlock bytes;
    bytes.ensureSize (64 + (size_t) audio.getNumSamples() * (size_t) audio.getNumChannels() * 3);

    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                              (unsigned int) audio.getNumChannels(),
                                                                              24, {}, 0));
        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return false;
    }

    file.getParentDirectory().createDirectory();
    return platform::writeOutputFile (file, bytes.getData(), bytes.getSize());
}

juce::String parameterId (juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    return juce::String (parameter.getParameterIndex());
}

// A VST3 host sees numeric parameter IDs. JUCE's wrapper makes them from the plug-in's text IDs
// (the string's hash with the top bit cleared), so a text ID such as "decay" is found through
// the same hash; the numeric ID itself is accepted too.
juce::String vst3IdForTextId (const juce::String& textId)
{
    const auto hash = (juce::uint32) textId.hashCode() & 0x7fffffffu;
    return juce::String (hash);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto hashed = vst3IdForTextId (id);
    for (auto* parameter : plugin.getParameters())
        if (parameterId (*parameter) == id || parameterId (*parameter) == hashed)
            return parameter;
    return nullptr;
}

// Whether the hosted parameter reads a value from the text, judged from what it shows through
// VST3 (the host never sees the plug-in's own parsing): a text it shows itself for the value it
// reads from it ("24 dB/oct", "1/8T", "On", "Off", "Even"; any letter case); for a continuous
// parameter also any text with a digit, as its text entry takes the number with or without its
// unit ("6 s", "40 %", "1.5 kHz"); for a switch (two steps, Off and On) also the other words a
// switch reads (yes, no, true, false) or a number.
bool readsAValue (juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    if (parameter.getText (parameter.getValueForText (text), 1024).equalsIgnoreCase (text))
        return true;

    const int steps = parameter.getNumSteps();

    if (! parameter.isDiscrete() || steps < 2)
        return text.containsAnyOf ("0123456789");

    const bool isSwitch = steps == 2 && parameter.getText (0.0f, 1024) == "Off" && parameter.getText (1.0f, 1024) == "On";
    return isSwitch && (juce::StringArray { "yes", "no", "true", "false" }.contains (text, true) || parseNumber (text).has_value());
}

void printPluginInfo (const juce::PluginDescription& description, juce::AudioPluginInstance& plugin, bool listParameters)
{
    std::cout << "name: " << description.name << "\n"
              << "vendor: " << description.manufacturerName << "\n"
              << "version: " << description.version << "\n"
              << "category: " << description.category << "\n"
              << "inputs: " << plugin.getTotalNumInputChannels() << "\n"
              << "outputs: " << plugin.getTotalNumOutputChannels() << "\n"
              << "tail: " << formatNumber (plugin.getTailLengthSeconds(), 3) << "\n";

    const auto& parameters = plugin.getParameters();
    std::cout << "parameters: " << parameters.size() << "\n";

    if (! listParameters)
        return;

    for (auto* parameter : parameters)
    {
        const auto defaultValue = parameter->getDefaultValue();
        std::cout << "param\t" << parameter->getParameterIndex()
                  << "\t" << parameterId (*parameter)
                  << "\t" << parameter->getName (128)
                  << "\t" << formatNumber (defaultValue)
                  << "\t" << parameter->getText (defaultValue, 128) << "\n";
    }
}

bool applySettings (juce::AudioPluginInstance& plugin, const Options& options)
{
    for (const auto& setting : options.textSettings)
    {
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
        auto* parameter = findParameter (plugin, id);
        if (parameter == nullptr)
        {
            std::cerr << "no parameter with the ID " << id << "\n";
            return false;
        }

        if (! readsAValue (*parameter, text))
        {
            std::cerr << "Not a value for " << id << ": \"" << text << "\"\n";
            return false;
        }

        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    for (const auto& setting : options.valueSettings)
    {
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto number = parseNumber (setting.fromFirstOccurrenceOf ("=", false, false));
        auto* parameter = findParameter (plugin, id);
        if (parameter == nullptr || ! number)
        {
            std::cerr << "cannot set " << setting << "\n";
            return false;
        }
        parameter->setValueNotifyingHost ((float) juce::jlimit (0.0, 1.0, *number));
    }

    return true;
}

juce::AudioChannelSet channelSetNamed (const juce::String& name)
{
    if (name == "mono") return juce::AudioChannelSet::mono();
    if (name == "stereo") return juce::AudioChannelSet::stereo();
    return juce::AudioChannelSet::disabled();
}

// Starts from the plug-in's own buses, so the layout always has as many buses as it declares; a
// side chain is set only where the plug-in has a second input bus.
juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& in,
                                              const juce::AudioChannelSet& out, const juce::AudioChannelSet& sideChain)
{
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return layout;

    layout.inputBuses.getReference (0) = in;
    layout.outputBuses.getReference (0) = out;
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = sideChain;
    return layout;
}

bool applyLayout (juce::AudioPluginInstance& plugin, const Options& options)
{
    juce::AudioChannelSet in = juce::AudioChannelSet::stereo(), out = juce::AudioChannelSet::stereo();
    if (options.layout == "mono")
        in = out = juce::AudioChannelSet::mono();
    else if (options.layout == "mono-stereo")
        in = juce::AudioChannelSet::mono();
    else if (options.layout != "stereo")
    {
        std::cerr << "unknown layout " << options.layout << "\n";
        return false;
    }

    const auto sideChain = channelSetNamed (options.sideChain);
    if (sideChain.isDisabled() && options.sideChain != "off")
    {
        std::cerr << "unknown side chain " << options.sideChain << "\n";
        return false;
    }

    if (! plugin.setBusesLayout (makeLayout (plugin, in, out, sideChain)))
    {
        std::cerr << "the plug-in refused the layout " << options.layout << " with side chain " << options.sideChain << "\n";
        return false;
    }
    return true;
}

// Feeds `clip` through the plug-in block by block. Main input channels take the clip, the side
// chain (when enabled) takes it too; the output's first two channels are returned. A stop signal
// ends it at the next block; `renderedLength` is how far it got.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& clip,
                                 int totalLength, const Options& options, double& secondsSpent, int& renderedLength)
{
    const int blockSize = options.blockSize;
    plugin.setRateAndBufferSizeDetails (options.sampleRate, blockSize);
    plugin.prepareToPlay (options.sampleRate, blockSize);

    std::unique_ptr<TestPlayHead> playHead;
    if (options.bpm)
    {
        playHead = std::make_unique<TestPlayHead> (*options.bpm, options.playing, options.sampleRate);
        plugin.setPlayHead (playHead.get());
    }

    const int mainIns = plugin.getMainBusNumInputChannels();
    const int outs = plugin.getTotalNumOutputChannels();
    const int channels = juce::jmax (plugin.getTotalNumInputChannels(), outs);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::AudioBuffer<float> result (2, totalLength);
    juce::MidiBuffer midi;

    const auto start = std::chrono::steady_clock::now();
    renderedLength = 0;

    for (int position = 0; position < totalLength && ! stopped(); position += blockSize)
    {
        const int count = juce::jmin (blockSize, totalLength - position);
        block.setSize (channels, count, false, false, true);
        block.clear();

        for (int channel = 0; channel < plugin.getTotalNumInputChannels(); ++channel)
        {
            const int source = channel < mainIns ? channel : channel - mainIns;
            const int clipChannel = juce::jmin (source, clip.getNumChannels() - 1);
            const int available = juce::jlimit (0, count, clip.getNumSamples() - position);
            if (available > 0)
                block.copyFrom (channel, 0, clip, clipChannel, position, available);
        }

        plugin.processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            result.copyFrom (channel, position, block, juce::jmin (channel, outs - 1), 0, count);

        if (playHead != nullptr)
            playHead->advance (count);

        renderedLength = position + count;
    }
    secondsSpent = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    plugin.releaseResources();
    plugin.setPlayHead (nullptr);
    return result;
}

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (channel, i)))
                return false;
    return true;
}

// Tries every layout a host may ask for and processes a little audio in the accepted ones.
bool checkLayouts (juce::AudioPluginInstance& plugin, const Options& options)
{
    struct Case { const char* in; const char* out; const char* side; };
    const Case cases[] = {
        { "mono", "mono", "off" },   { "stereo", "stereo", "off" },   { "mono", "stereo", "off" },
        { "mono", "mono", "mono" },  { "stereo", "stereo", "mono" },  { "mono", "stereo", "mono" },
        { "mono", "mono", "stereo" },{ "stereo", "stereo", "stereo" },{ "mono", "stereo", "stereo" },
        { "stereo", "mono", "off" },
    };

    bool allGood = true;
    const auto clip = makeDryClip (options.sampleRate);

    for (const auto& c : cases)
    {
        const auto layout = makeLayout (plugin, channelSetNamed (c.in), channelSetNamed (c.out), channelSetNamed (c.side));
        const bool accepted = plugin.setBusesLayout (layout);
        std::cout << "layout\t" << c.in << "\t" << c.out << "\t" << c.side << "\t"
                  << (accepted ? "accepted" : "refused");

        if (accepted)
        {
            Options copy = options;
            double seconds = 0.0;
            int rendered = 0;
            const auto output = render (plugin, clip, juce::jmin (clip.getNumSamples(), (int) options.sampleRate / 4), copy, seconds, rendered);
            const bool finite = allFinite (output);
            allGood = allGood && finite;
            std::cout << "\t" << (finite ? "finite" : "NOT-FINITE");
        }
        std::cout << "\n";
    }

    return allGood;
}

// Every file the options name to be read is there, before the plug-in is loaded.
bool namedFilesExist (const Options& options)
{
    for (const auto& file : { options.plugin, options.input, options.loadState })
    {
        if (file != juce::File() && ! file.exists())
        {
            std::cerr << "No such file: " << file.getFullPathName() << "\n";
            return false;
        }
    }

    return true;
}

// What a plug-in validator's state test does, on the hosted plug-in's parameters: every
// parameter but the bypass takes a random fractional value (a switch 0.7, say), the state is
// saved, every parameter takes another random value, the state is restored and each parameter
// is read back. It must read what the state holds, the same after every restore whatever was
// written before, and a discrete parameter (a switch, a choice) one of its steps. What the
// state holds is read after restoring it once. The first round starts from the state the
// plug-in was made with, without writing anything first.
//
// One line per round and parameter: "restore", the round, the parameter's ID, the value
// written before the save (-1 in the first round), the value read after restoring the state
// once, the value written before the second restore, the value read after it, and "ok",
// "MISMATCH" (the two reads differ) or "OFF-STEP" (a discrete parameter between its steps).
bool checkStateRestore (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> parameters;
    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter() && parameter->isAutomatable())
            parameters.push_back (parameter);

    const auto isOnAStep = [] (const juce::AudioProcessorParameter& parameter, float value)
    {
        const int steps = parameter.getNumSteps();
        if (! parameter.isDiscrete() || steps < 2)
            return true;
        const auto scaled = value * (float) (steps - 1);
        return std::abs (scaled - std::round (scaled)) <= 1.0e-4f;
    };

    const auto restore = [&plugin] (const juce::MemoryBlock& state)
    {
        plugin.setStateInformation (state.getData(), (int) state.getSize());
    };

    bool allGood = ! parameters.empty();

    for (int round = 0; round < 6; ++round)
    {
        juce::Random random (round);
        std::vector<float> first (parameters.size(), -1.0f), held, second, restored;

        if (round > 0)
            for (size_t i = 0; i < parameters.size(); ++i)
                parameters[i]->setValue (first[i] = random.nextFloat());

        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        restore (state);

        for (auto* parameter : parameters)
            held.push_back (parameter->getValue());

        for (auto* parameter : parameters)
        {
            second.push_back (random.nextFloat());
            parameter->setValue (second.back());
        }

        restore (state);

        for (auto* parameter : parameters)
            restored.push_back (parameter->getValue());

        for (size_t i = 0; i < parameters.size(); ++i)
        {
            const bool mismatch = std::abs (restored[i] - held[i]) > 1.0e-6f;
            const bool offStep = ! isOnAStep (*parameters[i], held[i]);
            allGood = allGood && ! mismatch && ! offStep;
            const auto* status = mismatch ? "MISMATCH" : offStep ? "OFF-STEP" : "ok";
            std::cout << "restore\t" << round << "\t" << parameterId (*parameters[i]) << "\t" << formatNumber (first[i])
                      << "\t" << formatNumber (held[i]) << "\t" << formatNumber (second[i]) << "\t"
                      << formatNumber (restored[i]) << "\t" << status << "\n";
        }
    }

    return allGood;
}
/** Says that a stop signal ended the run (and how far, when it stopped a render), and the
    status it ends with should the signal not end the process once re-raised. */
int sayStopped (const std::string& howFar = {})
{
    std::cerr << "Stopped" << howFar << "\n";
    return 128 + stopSignal.load();
}

/** Writes one of the outputs; a stop signal that cut the write short is said as a stop. */
bool writeOutput (const juce::File& file, const std::function<bool()>& write, int& status)
{
    // What was printed goes first, should the output be the standard output.
    std::cout << std::flush;

    if (write())
        return true;

    if (stopped())
    {
        status = sayStopped();
        return false;
    }

    std::cerr << "could not write " << file.getFullPathName() << "\n";
    status = 2;
    return false;
}

int runHost (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto options = parseOptions (args);
    if (! options)
        return 2;

    if (options->helpShown)
        return 0;

    if (! namedFilesExist (*options))
        return 2;

    for (const auto& file : { options->output, options->saveState })
    {
        if (const auto refusal = platform::refuseOutputPath (file); file != juce::File() && refusal.isNotEmpty())
        {
            std::cerr << refusal << "\n";
            return 2;
        }
    }

    if (options->editorSnapshots != juce::File() || options->editorSize)
    {
        const auto problem = findEditorDisplayProblem (options->editorSize ? "--editor-size" : "--editor-snapshots");

        if (problem.isNotEmpty())
        {
            std::cerr << problem << "\n";
            return 3;
        }
    }

    if (options->editorSnapshots != juce::File() && ! options->editorSnapshots.createDirectory())
    {
        std::cerr << "could not create " << options->editorSnapshots.getFullPathName() << "\n";
        return 2;
    }

    // The clip is read before the plug-in is loaded, so that a file that is no audio is said at once.
    std::optional<juce::AudioBuffer<float>> inputClip;
    double inputRate = 0.0;

    if (options->input != juce::File())
    {
        inputClip = readClip (options->input, inputRate);

        if (! inputClip)
        {
            std::cerr << "Can't read " << options->input.getFullPathName() << " as audio\n";
            return 2;
        }
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, options->plugin.getFullPathName());
    if (descriptions.isEmpty())
    {
        std::cerr << "no VST3 plug-in found in " << options->plugin.getFullPathName() << "\n";
        return 1;
    }

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*descriptions[0], options->sampleRate, options->blockSize, error);
    if (plugin == nullptr)
    {
        std::cerr << "could not create the plug-in: " << error << "\n";
        return 1;
    }

    if (options->loadState != juce::File())
    {
        juce::MemoryBlock state;

        if (! options->loadState.loadFileAsData (state))
        {
            std::cerr << "could not read the state file " << options->loadState.getFullPathName() << "\n";
            return 2;
        }

        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    if (! applySettings (*plugin, *options))
        return 2;

    printPluginInfo (*descriptions[0], *plugin, ! options->quiet);

    for (const auto& id : options->printIds)
    {
        auto* parameter = findParameter (*plugin, id);
        if (parameter == nullptr)
        {
            std::cerr << "no parameter with the ID " << id << "\n";
            return 2;
        }
        std::cout << "value\t" << id << "\t" << formatNumber (parameter->getValue())
                  << "\t" << parameter->getCurrentValueAsText() << "\n";
    }

    if (options->checkLayouts)
        return checkLayouts (*plugin, *options) ? 0 : 1;

    if (options->checkStateRestore)
        return checkStateRestore (*plugin) ? 0 : 1;

    if (options->editorSnapshots != juce::File() && ! writeHostEditorSnapshots (*plugin, options->editorSnapshots))
        return 1;

    if (options->editorSize && ! printHostEditorSize (*plugin))
        return 1;

    if (options->output != juce::File() || options->saveState != juce::File())
        catchStopSignals();

    int status = 0;

    if (options->output != juce::File())
    {
        if (! applyLayout (*plugin, *options))
            return 1;

        juce::AudioBuffer<float> clip;
        if (inputClip)
        {
            clip = std::move (*inputClip);
            if (std::abs (inputRate - options->sampleRate) > 0.5)
                std::cerr << "note: the clip's rate is " << formatNumber (inputRate, 0) << " Hz, rendered at "
                          << formatNumber (options->sampleRate, 0) << " Hz\n";
        }
        else
        {
            clip = makeDryClip (options->sampleRate);
        }

        const int total = clip.getNumSamples() + (int) std::lround (options->tailSeconds * options->sampleRate);
        double seconds = 0.0;
        int rendered = 0;
        const auto output = render (*plugin, clip, total, *options, seconds, rendered);

        if (stopped())
            return sayStopped (" after " + formatNumber (rendered / options->sampleRate, 3) + " of "
                               + formatNumber (total / options->sampleRate, 3) + " s of audio");

        if (! writeOutput (options->output, [&] { return writeClip (options->output, output, options->sampleRate); }, status))
            return status;

        const double audioSeconds = (double) total / options->sampleRate;
        std::cout << "rendered: " << options->output.getFullPathName() << "\n"
                  << "seconds: " << formatNumber (audioSeconds, 3) << "\n"
                  << "peak: " << formatNumber (output.getMagnitude (0, output.getNumSamples()), 6) << "\n"
                  << "finite: " << (allFinite (output) ? "yes" : "no") << "\n"
                  << "realtime factor: " << formatNumber (seconds > 0.0 ? audioSeconds / seconds : 0.0, 1) << "x\n";
    }

    if (options->saveState != juce::File())
    {
        if (stopped())
            return sayStopped();

        juce::MemoryBlock state;
        plugin->getStateInformation (state);

        if (! writeOutput (options->saveState, [&] { return platform::writeOutputFile (options->saveState, state.getData(), state.getSize()); },
                           status))
            return status;

        std::cout << "state saved: " << options->saveState.getFullPathName() << " (" << state.getSize() << " bytes)\n";
    }

    // A stop that came while the last output was written, after it was whole.
    return stopped() ? sayStopped() : 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto status = runHost (argc, argv);

    // Stopped by a signal: ended by it too, once the plug-in is released, so that a shell or
    // script sees the signal.
    if (const auto signalNumber = stopSignal.load(); signalNumber != 0)
    {
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }

    return status;
}
