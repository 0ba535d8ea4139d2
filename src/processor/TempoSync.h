#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

class QuarnaAudioProcessor;

/** A note value and its length in quarter notes (a whole note is 4; "T" marks a triplet, two
    thirds of the plain value; "D" a dotted note, one and a half times the plain value).
*/
struct NoteValue
{
    const char* name;
    double quarterNotes;
};

/** The choices of "predelaynote" and "duckholdnote"; a note parameter's value is a row. */
inline constexpr std::array<NoteValue, 13> noteValues
{{
    { "1/64", 0.0625 }, { "1/32T", 1.0 / 12.0 }, { "1/32", 0.125 }, { "1/16T", 1.0 / 6.0 },
    { "1/16", 0.25 }, { "1/8T", 1.0 / 3.0 }, { "1/16D", 0.375 }, { "1/8", 0.5 },
    { "1/4T", 2.0 / 3.0 }, { "1/8D", 0.75 }, { "1/4", 1.0 }, { "1/4D", 1.5 }, { "1/2", 2.0 }
}};

/** The choices of "duckswellnote". */
inline constexpr std::array<NoteValue, 13> duckSwellNoteValues
{{
    { "1/16", 0.25 }, { "1/8T", 1.0 / 3.0 }, { "1/16D", 0.375 }, { "1/8", 0.5 },
    { "1/4T", 2.0 / 3.0 }, { "1/8D", 0.75 }, { "1/4", 1.0 }, { "1/2T", 4.0 / 3.0 },
    { "1/4D", 1.5 }, { "1/2", 2.0 }, { "1/2D", 3.0 }, { "1/1", 4.0 }, { "2/1", 8.0 }
}};

/** The choices of "duckevery", the spacing of the tempo-ducking pulses. */
inline constexpr std::array<NoteValue, 9> duckEveryNoteValues
{{
    { "1/16", 0.25 }, { "1/8T", 1.0 / 3.0 }, { "1/8", 0.5 }, { "1/4T", 2.0 / 3.0 },
    { "1/8D", 0.75 }, { "1/4", 1.0 }, { "1/4D", 1.5 }, { "1/2", 2.0 }, { "1/1", 4.0 }
}};

juce::StringArray noteNames();
juce::StringArray duckSwellNoteNames();
juce::StringArray duckEveryNoteNames();

/** quarterNotes * 60000 / tempo, unclamped: callers pass a clamped tempo. */
double noteLengthMs (double quarterNotes, double tempo);

/** A host tempo clamped into 20..999 BPM; a tempo that is not a number counts as 120. */
double clampTempo (double bpm);

/** The row a note parameter's raw value selects: truncated, then clamped into 0..count - 1. */
int noteRowIndex (float rawValue, int count);

/** One time that is either free milliseconds or a note value at the host tempo. A small value
    built on the stack for each use; the pointers lead into the processor's raw value cache.
*/
struct NoteSyncTime
{
    const char* msId = nullptr;
    const char* noteId = nullptr;
    const std::atomic<float>* ms = nullptr;
    const std::atomic<float>* sync = nullptr;
    const std::atomic<float>* note = nullptr;
    const NoteValue* table = nullptr;
    std::int32_t count = 0;

    /** The milliseconds value while the sync switch is off, else the note's length at the
        host tempo. Reads only atomics: safe on the audio thread.
    */
    static float currentMs (const QuarnaAudioProcessor& processor, const NoteSyncTime& time);
};

NoteSyncTime makePredelaySync (const QuarnaAudioProcessor& processor);
NoteSyncTime makeDuckHoldSync (const QuarnaAudioProcessor& processor);
NoteSyncTime makeDuckSwellSync (const QuarnaAudioProcessor& processor);

/** Called when a sync switch changes, with its new state: toNote picks the note row nearest to
    the milliseconds value (on a log scale, ties to the lower row); otherwise the milliseconds
    parameter takes the current note's length. One change gesture on one parameter; the sync
    switch itself is left to the caller. Message thread.
*/
void toggleNoteSync (QuarnaAudioProcessor& processor, const NoteSyncTime& time, bool toNote);
void togglePredelaySync (QuarnaAudioProcessor& processor, bool toNote);
void toggleDuckHoldSync (QuarnaAudioProcessor& processor, bool toNote);
void toggleDuckSwellSync (QuarnaAudioProcessor& processor, bool toNote);

/** Sets layout parameters of one processor, each as a complete change gesture. */
struct ParameterGestureSetter
{
    QuarnaAudioProcessor* processor = nullptr;

    /** Snaps the real value into the parameter's range and sets it between a begin and an end
        of a change gesture. A value that is not a finite number sets the parameter's default;
        an ID that the layout lacks does nothing.
    */
    void setParameterWithGesture (const juce::String& parameterId, float value) const;
};

void setParameterWithGesture (QuarnaAudioProcessor& processor, const juce::String& parameterId, float value);
