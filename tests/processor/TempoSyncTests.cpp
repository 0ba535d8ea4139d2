// Times that follow the host tempo, and the switch between free milliseconds and note values.

#include "ProcessorFixture.h"

#include "processor/TempoSync.h"

namespace
{
using quarna::test::ProcessorTest;

// The three tables row by row, written from the note names: a plain 1/n note is 4/n quarter
// notes, a triplet ("T") two thirds of it, a dotted one ("D") one and a half times it.
constexpr double triplet = 2.0 / 3.0, dotted = 3.0 / 2.0;

// One row of a note table: the option's name and its length in quarter notes, so at a tempo its
// length in ms is quarterNotes * 60000 / bpm.
struct Row
{
    const char* name;
    double quarterNotes;
};

// Thirteen rows, shortest first: 1/32T is 4/32 * 2/3 = 0.0833 quarter notes, which lies between
// 1/64 (0.0625) and 1/32 (0.125).
const Row expectedNoteValues[] = {
    { "1/64", 4.0 / 64 }, { "1/32T", 4.0 / 32 * triplet }, { "1/32", 4.0 / 32 }, { "1/16T", 4.0 / 16 * triplet },
    { "1/16", 4.0 / 16 }, { "1/8T", 4.0 / 8 * triplet }, { "1/16D", 4.0 / 16 * dotted }, { "1/8", 4.0 / 8 },
    { "1/4T", 4.0 / 4 * triplet }, { "1/8D", 4.0 / 8 * dotted }, { "1/4", 4.0 / 4 }, { "1/4D", 4.0 / 4 * dotted },
    { "1/2", 4.0 / 2 },
};

// The swell table runs longer, up to 2/1, which is 8 quarter notes.
const Row expectedSwellNoteValues[] = {
    { "1/16", 4.0 / 16 }, { "1/8T", 4.0 / 8 * triplet }, { "1/16D", 4.0 / 16 * dotted }, { "1/8", 4.0 / 8 },
    { "1/4T", 4.0 / 4 * triplet }, { "1/8D", 4.0 / 8 * dotted }, { "1/4", 4.0 / 4 }, { "1/2T", 4.0 / 2 * triplet },
    { "1/4D", 4.0 / 4 * dotted }, { "1/2", 4.0 / 2 }, { "1/2D", 4.0 / 2 * dotted }, { "1/1", 4.0 }, { "2/1", 8.0 },
};

// Nine rows for the ducking interval, from 1/16 (0.25 quarter notes) to 1/1 (4).
const Row expectedEveryNoteValues[] = {
    { "1/16", 4.0 / 16 }, { "1/8T", 4.0 / 8 * triplet }, { "1/8", 4.0 / 8 }, { "1/4T", 4.0 / 4 * triplet },
    { "1/8D", 4.0 / 8 * dotted }, { "1/4", 4.0 / 4 }, { "1/4D", 4.0 / 4 * dotted }, { "1/2", 4.0 / 2 }, { "1/1", 4.0 },
};

// Both sizes are template arguments deduced from the arrays; the size assertion returns before any
// indexing when they differ, so neither array is indexed past its end.
template <size_t size, size_t expectedSize>
void expectRows (const std::array<NoteValue, size>& table, const Row (&expected)[expectedSize], const char* tableName)
{
    ASSERT_EQ (size, expectedSize) << tableName;

    for (size_t i = 0; i < size; ++i)
    {
        EXPECT_STREQ (table[i].name, expected[i].name) << tableName << " row " << i;
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so each product above must
        // equal the table's value to within rounding.
        EXPECT_DOUBLE_EQ (table[i].quarterNotes, expected[i].quarterNotes) << tableName << " row " << i << " " << expected[i].name;
    }
}

TEST (NoteTables, HoldTheNoteLengths)
{
    expectRows (noteValues, expectedNoteValues, "noteValues");
    expectRows (duckSwellNoteValues, expectedSwellNoteValues, "duckSwellNoteValues");
    expectRows (duckEveryNoteValues, expectedEveryNoteValues, "duckEveryNoteValues");

    // The name lists must be in the same order as the rows, since option i of a note parameter is
    // row i.
    EXPECT_EQ (noteNames().joinIntoString (" "), "1/64 1/32T 1/32 1/16T 1/16 1/8T 1/16D 1/8 1/4T 1/8D 1/4 1/4D 1/2");
    EXPECT_EQ (duckSwellNoteNames().joinIntoString (" "), "1/16 1/8T 1/16D 1/8 1/4T 1/8D 1/4 1/2T 1/4D 1/2 1/2D 1/1 2/1");
    EXPECT_EQ (duckEveryNoteNames().joinIntoString (" "), "1/16 1/8T 1/8 1/4T 1/8D 1/4 1/4D 1/2 1/1");
}

TEST (NoteRows, AreTruncatedAndClamped)
{
    // The row index is truncated toward zero and clamped to the table: 4.9 gives row 4, -3 gives
    // 0, 40 in a 9-row table gives 8, and NaN gives 0.
    EXPECT_EQ (noteRowIndex (4.9f, 13), 4);
    EXPECT_EQ (noteRowIndex (-3.0f, 13), 0);
    EXPECT_EQ (noteRowIndex (40.0f, 9), 8);
    EXPECT_EQ (noteRowIndex (std::numeric_limits<float>::quiet_NaN(), 13), 0);

    // Tempo is clamped into 20..999 BPM, and NaN falls back to 120.
    EXPECT_EQ (clampTempo (10.0), 20.0);
    EXPECT_EQ (clampTempo (2000.0), 999.0);
    EXPECT_EQ (clampTempo (133.0), 133.0);
    EXPECT_EQ (clampTempo (std::numeric_limits<double>::quiet_NaN()), 120.0);
}

// One tempo and three row indices; the predelay row is used for the ducking hold as well, so both
// are expected to come out as predelayMs.
struct SyncedCase
{
    double bpm;
    int predelayNote;
    int swellNote;
    int everyNote;
    float predelayMs, swellMs, everyMs;
};

class SyncedTimes : public ProcessorTest, public ::testing::WithParamInterface<SyncedCase> {};

TEST_P (SyncedTimes, FollowTheHostTempo)
{
    const auto c = GetParam();
    // The tempo is written straight into the processor before the times are built from it.
    processor.hostBpm = c.bpm;

    set ("predelaysync", 1.0f);
    set ("predelaynote", (float) c.predelayNote);
    set ("duckswellsync", 1.0f);
    set ("duckswellnote", (float) c.swellNote);
    set ("duckholdsync", 1.0f);
    set ("duckholdnote", (float) c.predelayNote);
    set ("duckevery", (float) c.everyNote);

    // Predelay, hold and swell come from the settings struct; the ducking interval has its own
    // accessor.
    const auto s = processor.makeReverbSettings();
    EXPECT_NEAR (s.predelayMs, c.predelayMs, 1.0e-3f);
    EXPECT_NEAR (s.duckHoldMs, c.predelayMs, 1.0e-3f);
    EXPECT_NEAR (s.duckSwellMs, c.swellMs, 1.0e-3f);
    EXPECT_NEAR (processor.duckEveryMs(), c.everyMs, 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Tempi, SyncedTimes, ::testing::Values (
    SyncedCase { 120.0, 7, 12, 5, 250.0f, 4000.0f, 500.0f },     // 1/8, 2/1, 1/4
    SyncedCase { 120.0, 0, 0, 8, 31.25f, 125.0f, 2000.0f },      // 1/64, 1/16, 1/1
    SyncedCase { 120.0, 12, 11, 0, 1000.0f, 2000.0f, 125.0f },   // 1/2, 1/1, 1/16
    SyncedCase { 90.0, 10, 6, 5, 666.6667f, 666.6667f, 666.6667f },
    SyncedCase { 140.0, 9, 7, 3, 321.4286f, 571.4286f, 285.7143f },
    SyncedCase { 10.0, 10, 6, 5, 3000.0f, 3000.0f, 3000.0f },    // counts as 20 BPM
    SyncedCase { 2000.0, 10, 12, 5, 60.06006f, 480.4805f, 60.06006f }));   // counts as 999 BPM

TEST_F (ProcessorTest, EveryNoteChoiceGivesItsLengthAtTheHostTempo)
{
    // Through the parameters, as the engine and the displays get them: each option of a note
    // parameter is the row of the same name. At 90 BPM a quarter note is 666.67 ms.
    processor.hostBpm = 90.0;
    // 60000 ms per minute over 90 beats: 666.67 ms per quarter note.
    const double quarterMs = 60000.0 / 90.0;

    set ("predelaysync", 1.0f);
    set ("duckholdsync", 1.0f);
    set ("duckswellsync", 1.0f);

    // Predelay and hold share the 13-row table; the option text must equal the row name, which
    // ties option i to row i.
    for (int i = 0; i < 13; ++i)
    {
        const auto& row = expectedNoteValues[i];
        set ("predelaynote", (float) i);
        set ("duckholdnote", (float) i);
        EXPECT_EQ (parameter ("predelaynote").getCurrentValueAsText(), row.name);
        EXPECT_NEAR (processor.effectivePredelayMs(), row.quarterNotes * quarterMs, 1.0e-3) << row.name;
        EXPECT_NEAR (processor.effectiveDuckHoldMs(), row.quarterNotes * quarterMs, 1.0e-3) << row.name;
    }

    // The swell has its own 13-row table, so the same index names a different note: row 7 is 1/2T
    // here but 1/8 above.
    for (int i = 0; i < 13; ++i)
    {
        const auto& row = expectedSwellNoteValues[i];
        set ("duckswellnote", (float) i);
        EXPECT_EQ (parameter ("duckswellnote").getCurrentValueAsText(), row.name);
        EXPECT_NEAR (processor.effectiveDuckSwellMs(), row.quarterNotes * quarterMs, 1.0e-3) << row.name;
    }

    // The interval table has only 9 rows, indices 0..8.
    for (int i = 0; i < 9; ++i)
    {
        const auto& row = expectedEveryNoteValues[i];
        set ("duckevery", (float) i);
        EXPECT_EQ (parameter ("duckevery").getCurrentValueAsText(), row.name);
        EXPECT_NEAR (processor.duckEveryMs(), row.quarterNotes * quarterMs, 1.0e-3) << row.name;
    }
}

// With sync off the free millisecond value is used, and the note (1/2, which is 2000 ms at 60 BPM)
// has no effect.
TEST_F (ProcessorTest, FreeTimesIgnoreTheNoteWhileSyncIsOff)
{
    set ("predelay", 120.0f);
    set ("predelaynote", 12.0f);
    processor.hostBpm = 60.0;

    EXPECT_NEAR (processor.effectivePredelayMs(), 120.0f, 1.0e-3f);
    EXPECT_NEAR (processor.makeReverbSettings().predelayMs, 120.0f, 1.0e-3f);
}

// No tempo is set here, so the 120 BPM fallback applies: row 10 is 1/4, which is 500 ms.
TEST_F (ProcessorTest, BeforeTheHostReportsATempoNotesUse120)
{
    set ("predelaysync", 1.0f);
    set ("predelaynote", 10.0f);
    EXPECT_NEAR (processor.effectivePredelayMs(), 500.0f, 1.0e-3f);
}

TEST_F (ProcessorTest, TurningSyncOnPicksTheNearestNote)
{
    set ("predelay", 100.0f);
    // 1/16T is a sixth of a quarter note, 83.3 ms at 120 BPM, and is the nearer of the two rows
    // around 100 ms.
    togglePredelaySync (processor, true);
    EXPECT_EQ (parameter ("predelaynote").getCurrentValueAsText(), "1/16T");   // 83.3 ms beats 125 ms

    set ("duckhold", 0.0f);
    toggleDuckHoldSync (processor, true);
    EXPECT_EQ (raw ("duckholdnote"), 0.0f);   // 0 ms counts as 0.1 ms: the shortest note

    // At 60 BPM a quarter note is 1000 ms, so 1/2D (3 quarter notes) is exactly the 3000 ms set
    // below.
    processor.hostBpm = 60.0;
    set ("duckswell", 3000.0f);
    toggleDuckSwellSync (processor, true);
    EXPECT_EQ (parameter ("duckswellnote").getCurrentValueAsText(), "1/2D");   // exactly 3000 ms
}

TEST_F (ProcessorTest, TurningSyncOffWritesTheNoteLength)
{
    processor.hostBpm = 60.0;
    set ("duckswellnote", 12.0f);   // 2/1 = 8000 ms, beyond the 4000 ms range
    toggleDuckSwellSync (processor, false);
    // The note length is clamped into the free parameter's range when it is written back.
    EXPECT_NEAR (raw ("duckswell"), 4000.0f, 1.0e-3f);

    processor.hostBpm = 120.0;
    set ("predelaynote", 7.0f);     // 1/8 = 250 ms
    togglePredelaySync (processor, false);
    // At 120 BPM a 1/8 note is half of 500 ms, which is within range, so it is written unchanged.
    EXPECT_NEAR (raw ("predelay"), 250.0f, 1.0e-3f);
}

// Clearing the history first leaves only the toggle's own step, so one undo must empty the history
// and put the note back to what it was.
TEST_F (ProcessorTest, EachToggleIsOneUndoStep)
{
    set ("predelay", 100.0f);
    processor.undoSupport.undoManager.clearUndoHistory();

    togglePredelaySync (processor, true);
    ASSERT_TRUE (processor.undoSupport.undoManager.canUndo());

    processor.undoSupport.undo();
    EXPECT_FALSE (processor.undoSupport.undoManager.canUndo());
    EXPECT_EQ (parameter ("predelaynote").getCurrentValueAsText(), "1/16");
}

TEST_F (ProcessorTest, GestureSetterSnapsAndIgnoresUnknownIds)
{
    // The value is snapped to the parameter's step: -17.8 becomes -18.
    setParameterWithGesture (processor, "duckthresh", -17.8f);
    EXPECT_EQ (raw ("duckthresh"), -18.0f);

    // Below the range it is clamped to the lowest value, -48.
    setParameterWithGesture (processor, "duckthresh", -100.0f);
    EXPECT_EQ (raw ("duckthresh"), -48.0f);

    // An ID that has no parameter in the layout is ignored without failing, and so is bypass,
    // which stays off.
    setParameterWithGesture (processor, "nosuchparameter", 1.0f);
    setParameterWithGesture (processor, "bypass", 1.0f);   // not a layout parameter
    EXPECT_FALSE (processor.bypassFader.bypassParameter->get());
}
} // namespace
