/*
 * Turns the three note-syncable times (predelay, duck hold and duck swell) into milliseconds and
 * switches each between a free value and a note value. makeSync binds a NoteSyncTime to three
 * atomics in the processor's raw-parameter cache and to a note table. currentMs reads those
 * atomics together with the host tempo. toggleNoteSync converts one side into the other and writes
 * the result through ParameterGestureSetter, which wraps each write in a begin and end change
 * gesture. Both readers pass the tempo through clampTempo and the note value through noteRowIndex
 * before they index a table.
 */
#include "processor/TempoSync.h"

#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
    // Collects the table's names in row order, so the list lines up index for index with the table
    // rows.
    template <size_t N>
    juce::StringArray namesOf (const std::array<NoteValue, N>& table)
    {
        juce::StringArray names;

        for (const auto& row : table)
            names.add (row.name);

        return names;
    }

    // The result points into the processor's cache, so it is valid only while that processor
    // lives; count is N, the whole table.
    template <size_t N>
    NoteSyncTime makeSync (const QuarnaAudioProcessor& processor, const char* msId, const char* noteId,
                           rawParam::Index ms, rawParam::Index sync, rawParam::Index note,
                           const std::array<NoteValue, N>& table)
    {
        NoteSyncTime time;
        time.msId = msId;
        time.noteId = noteId;
        time.ms = processor.rawParameters[(size_t) ms];
        time.sync = processor.rawParameters[(size_t) sync];
        time.note = processor.rawParameters[(size_t) note];
        time.table = table.data();
        time.count = (std::int32_t) N;
        return time;
    }

    // A null pointer reads as 0, so an unbound sync switch counts as off and an unbound
    // milliseconds value as 0 ms.
    float load (const std::atomic<float>* value)
    {
        return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    }
}

juce::StringArray noteNames()           { return namesOf (noteValues); }
juce::StringArray duckSwellNoteNames()  { return namesOf (duckSwellNoteValues); }
juce::StringArray duckEveryNoteNames()  { return namesOf (duckEveryNoteValues); }

double noteLengthMs (double quarterNotes, double tempo)
{
    // Example: a quarter note (1.0) at 120 BPM gives 1 * 60000 / 120 = 500 ms.
    return quarterNotes * 60000.0 / tempo;
}

double clampTempo (double bpm)
{
    // NaN is tested first because it fails both comparisons below, and std::min (NaN, 999) would
    // hand the NaN back.
    if (std::isnan (bpm))
        return 120.0;

    if (bpm < 20.0)
        return 20.0;

    return std::min (bpm, 999.0);
}

int noteRowIndex (float rawValue, int count)
{
    // Written as a negated >= so that NaN also lands on row 0. Example with 13 rows: 4.7 gives row
    // 4 and 15 gives row 12.
    if (! (rawValue >= 0.0f) || count <= 0)   // negative or NaN
        return 0;

    if (rawValue >= (float) (count - 1))
        return count - 1;

    return (int) rawValue;
}

float NoteSyncTime::currentMs (const QuarnaAudioProcessor& processor, const NoteSyncTime& time)
{
    // The switch counts as on from 0.5 upward; a NaN or null switch falls back to the free
    // milliseconds.
    if (! (load (time.sync) >= 0.5f) || time.table == nullptr)
        return load (time.ms);

    const auto row = noteRowIndex (load (time.note), time.count);
    // Example: predelay on row 7 ("1/8", 0.5 quarter notes) at 120 BPM gives 0.5 * 60000 / 120 =
    // 250 ms.
    const auto bpm = clampTempo (processor.hostBpm.load (std::memory_order_relaxed));
    return (float) noteLengthMs (time.table[row].quarterNotes, bpm);
}

NoteSyncTime makePredelaySync (const QuarnaAudioProcessor& processor)
{
    return makeSync (processor, "predelay", "predelaynote",
                     rawParam::predelay, rawParam::predelaysync, rawParam::predelaynote, noteValues);
}

NoteSyncTime makeDuckHoldSync (const QuarnaAudioProcessor& processor)
{
    return makeSync (processor, "duckhold", "duckholdnote",
                     rawParam::duckhold, rawParam::duckholdsync, rawParam::duckholdnote, noteValues);
}

NoteSyncTime makeDuckSwellSync (const QuarnaAudioProcessor& processor)
{
    return makeSync (processor, "duckswell", "duckswellnote",
                     rawParam::duckswell, rawParam::duckswellsync, rawParam::duckswellnote, duckSwellNoteValues);
}

void toggleNoteSync (QuarnaAudioProcessor& processor, const NoteSyncTime& time, bool toNote)
{
    // With no rows there is nothing to pick or read, so no parameter is written.
    if (time.table == nullptr || time.count <= 0)
        return;

    const auto bpm = clampTempo (processor.hostBpm.load());
    const ParameterGestureSetter setter { &processor };

    if (toNote)
    {
        auto ms = (double) load (time.ms);

        // A floor of 0.1 ms keeps the ratio in the log finite; 0 ms or NaN would give infinite or
        // NaN distances that no row could beat.
        if (! (ms >= 0.1))
            ms = 0.1;

        // The distance is |ln (note / ms)|. Example at 120 BPM with 300 ms: 1/8 (250 ms) scores
        // about 0.18, 1/4T (333 ms) about 0.105 and 1/8D (375 ms) about 0.22, so 1/4T wins.
        auto distanceOf = [&] (int row)
        {
            return std::abs (std::log (noteLengthMs (time.table[row].quarterNotes, bpm) / ms));
        };

        auto chosen = 0;
        auto smallest = distanceOf (0);

        for (int row = 1; row < time.count; ++row)
        {
            const auto distance = distanceOf (row);

            // A strict < keeps the lower row on a tie.
            if (distance < smallest)
            {
                smallest = distance;
                chosen = row;
            }
        }

        // The row index itself is the value written, the same reading that noteRowIndex applies.
        setter.setParameterWithGesture (time.noteId, (float) chosen);
    }
    else
    {
        const auto row = noteRowIndex (load (time.note), time.count);
        // The setter snaps the length into the ms parameter's range, so a long note at a slow
        // tempo can stop at the range's top.
        setter.setParameterWithGesture (time.msId, (float) noteLengthMs (time.table[row].quarterNotes, bpm));
    }
}

void togglePredelaySync (QuarnaAudioProcessor& processor, bool toNote)
{
    toggleNoteSync (processor, makePredelaySync (processor), toNote);
}

void toggleDuckHoldSync (QuarnaAudioProcessor& processor, bool toNote)
{
    toggleNoteSync (processor, makeDuckHoldSync (processor), toNote);
}

void toggleDuckSwellSync (QuarnaAudioProcessor& processor, bool toNote)
{
    toggleNoteSync (processor, makeDuckSwellSync (processor), toNote);
}

void ParameterGestureSetter::setParameterWithGesture (const juce::String& parameterId, float value) const
{
    if (processor == nullptr)
        return;

    auto* parameter = processor->valueTreeState.getParameter (parameterId);

    if (parameter == nullptr)
        return;

    // snapToLegalValue clamps into the range and applies its step before convertTo0to1 maps the
    // value to 0..1.
    const auto normalised = std::isfinite (value)
                              ? parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue (value))
                              : parameter->getDefaultValue();

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

// Builds a one-off setter on the stack for a single write.
void setParameterWithGesture (QuarnaAudioProcessor& processor, const juce::String& parameterId, float value)
{
    ParameterGestureSetter { &processor }.setParameterWithGesture (parameterId, value);
}
