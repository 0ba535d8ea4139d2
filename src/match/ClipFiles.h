#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** A stereo clip at its own sample rate: the audio a match search works on. */
struct ClipData
{
    std::vector<float> left;
    std::vector<float> right;    // as many samples as left
    double sampleRate = 48000.0;

    /** Resamples both channels in place with the framework's 5-point Lagrange interpolator. The
        new length is the old length divided by the rate ratio, truncated; past the old end the
        interpolator reads silence. Nothing changes when the rate already matches or the clip is
        empty (an empty clip keeps its rate).
    */
    void resampleTo (double targetRate);
};

/** What a clip box holds: at most the first 60 seconds of a file, with what the box shows. */
struct LoadedClip
{
    ClipData data;
    juce::String fileName;          // with its extension, without folders
    std::vector<float> peaks;       // 240 waveform peaks, 0..1
    bool truncated = false;         // the file is longer than 60 s; only its first 60 s were read
    double audibleSeconds = 0.0;    // time of the last sample above -50 dB of the clip's peak
};

/** The audio file names a clip may have, in this order: ".wav", ".wave", ".aif", ".aiff",
    ".flac", ".ogg", ".mp3", ".m4a", ".caf". Clip files are these plus ".bwclip" archives.
*/
const juce::StringArray& clipExtensions();

/** True when the name or path ends in one of clipExtensions, ignoring case. */
bool isAudioFileName (const juce::String& nameOrPath);

/** True for a clip archive (".bwclip", ignoring case) or an audio file name. */
bool isClipFileName (const juce::String& nameOrPath);

/** How many of the paths are clip files. */
int countClipFiles (const juce::StringArray& paths);

/** The formats clips are decoded with, created on first use and shared by the process: WAV
    (also ".wave"), AIFF, FLAC, Ogg Vorbis, Opus (".ogg" streams that are not Vorbis), MP3.
*/
juce::AudioFormatManager& getClipFormatManager();

/** A reader over a clip's bytes in the format they are written in, as their first bytes show:
    RIFF or RF64 (WAV), FORM (AIFF), fLaC (FLAC, also after ID3 tags), OggS (Vorbis, else Opus),
    or MPEG frames at the start or after ID3 tags, or a run of them a little past either (MP3),
    each through the manager's formats that claim that format's extension. nullptr for anything
    else: no decoder is asked to find audio in bytes that are not written as audio. The reader
    owns the stream. */
std::unique_ptr<juce::AudioFormatReader> createClipReader (juce::AudioFormatManager& formats,
                                                          std::unique_ptr<juce::InputStream> stream);

/** Reads a clip file: a plain audio file whose name a format claims, through createClipReader
    (so a WAV file named ".mp3" is read as WAV), or a ".bwclip" archive through its first audio
    entry that decodes. Mono files give identical channels; of more channels the first two are
    used; at most 60 s are read.

    On success fills every field of out and returns true. On failure sets error to a sentence for
    the user and returns false, leaving out unchanged:
      "No audio found inside X"  a clip archive without a readable audio entry
      "Can't read X as audio"    no format claims the name, the bytes are no format's, the
                                 header is out of bounds (a rate outside 1 kHz..1 MHz, no
                                 channels, an absurd length) or disagrees with itself, or decoding
                                 fails
      "X is empty"               a rate of 0 or no samples
      "Can't match clips above 192 kHz: bounce X at 192 kHz or less."
                                 a rate above highestMatchRate, as the header states it: no
                                 sample is decoded
    X is the file's name. Samples that are not finite are read as silence.
*/
bool readClipFile (const juce::File& file, LoadedClip& out, juce::String& error);

/** Why readClipFile turned a file down. */
enum class ClipRefusal
{
    none,          // the clip was read
    unreadable,    // no audio that can be read, or none at all
    rateTooHigh    // audio above the highest rate a search takes
};

/** readClipFile, also saying why a file was turned down. */
bool readClipFile (const juce::File& file, LoadedClip& out, juce::String& error, ClipRefusal& refusal);

/** "4.2 s" under 10 s, else the nearest whole second ("12 s", halves to even). */
juce::String formatSeconds (double seconds);

/** "44.1 kHz" for a rate that is not a whole number of kilohertz, else "48 kHz". */
juce::String formatSampleRate (double hz);
