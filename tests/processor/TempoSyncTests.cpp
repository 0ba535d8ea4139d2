// Times that follow the host tempo, and the switch between free milliseconds and note values.

#include "ProcessorFixture.h"

#include "processor/TempoSync.h"

namespace
{
using quarna::test::ProcessorTest;

TEST (NoteTables, HoldTheNoteLengths)
{
    ASSERT_EQ (noteValues.size(), 13u);
    ASSERT_EQ (duckSwellNoteValues.size(), 13u);
    ASSERT_EQ (duckEveryNoteValues.size(), 9u);

    EXPECT_STREQ (noteValues[1].name, "1/32T");
    EXPECT_DOUBLE_EQ (noteValues[1].quarterNotes, 1.0 / 12.0);
    EXPECT_DOUBLE_EQ (noteValues[6].quarterNotes, 0.375);
    EXPECT_DOUBLE_EQ (duckSwellNoteValues[7].quarterNotes, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ (duckSwellNoteValues[12].quarterNotes, 8.0);
    EXPECT_DOUBLE_EQ (duckEveryNoteValues[8].quarterNotes, 4.0);

    EXPECT_EQ (noteNames().joinIntoString (" "), "1/64 1/32T 1/32 1/16T 1/16 1/8T 1/16D 1/8 1/4T 1/8D 1/4 1/4D 1/2");
    EXPECT_EQ (duckSwellNoteNames().joinIntoString (" "), "1/16 1/8T 1/16D 1/8 1/4T 1/8D 1/4 1/2T 1/4D 1/2 1/2D 1/1 2/1");
    EXPECT_EQ (duckEveryNoteNames().joinIntoString (" "), "1/16 1/8T 1/8 1/4T 1/8D 1/4 1/4D 1/2 1/1");
}

TEST (NoteRows, AreTruncatedAndClamped)
{
    EXPECT_EQ (noteRowIndex (4.9f, 13), 4);
    EXPECT_EQ (noteRowIndex (-3.0f, 13), 0);
    EXPECT_EQ (noteRowIndex (40.0f, 9), 8);
    EXPECT_EQ (noteRowIndex (std::numeric_limits<float>::quiet_NaN(), 13), 0);

    EXPECT_EQ (clampTempo (10.0), 20.0);
    EXPECT_EQ (clampTempo (2000.0), 999.0);
    EXPECT_EQ (clampTempo (133.0), 133.0);
    EXPECT_EQ (clampTempo (std::numeric_limits<double>::quiet_NaN()), 120.0);
}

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
    processor.hostBpm = c.bpm;

    set ("predelaysync", 1.0f);
    set ("predelaynote", (float) c.predelayNote);
    set ("duckswellsync", 1.0f);
    set ("duckswellnote", (float) c.swellNote);
    set ("duckholdsync", 1.0f);
    set ("duckholdnote", (float) c.predelayNote);
    set ("duckevery", (float) c.everyNote);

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

TEST_F (ProcessorTest, FreeTimesIgnoreTheNoteWhileSyncIsOff)
{
    set ("predelay", 120.0f);
    set ("predelaynote", 12.0f);
    processor.hostBpm = 60.0;

    EXPECT_NEAR (processor.effectivePredelayMs(), 120.0f, 1.0e-3f);
    EXPECT_NEAR (processor.makeReverbSettings().predelayMs, 120.0f, 1.0e-3f);
}

TEST_F (ProcessorTest, BeforeTheHostReportsATempoNotesUse120)
{
    set ("predelaysync", 1.0f);
    set ("predelaynote", 10.0f);
    EXPECT_NEAR (processor.effectivePredelayMs(), 500.0f, 1.0e-3f);
}

TEST_F (ProcessorTest, TurningSyncOnPicksTheNearestNote)
{
    set ("predelay", 100.0f);
    togglePredelaySync (processor, true);
    EXPECT_EQ (parameter ("predelaynote").getCurrentValueAsText(), "1/16T");   // 83.3 ms beats 125 ms

    set ("duckhold", 0.0f);
    toggleDuckHoldSync (processor, true);
    EXPECT_EQ (raw ("duckholdnote"), 0.0f);   // 0 ms counts as 0.1 ms: the shortest note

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
    EXPECT_NEAR (raw ("duckswell"), 4000.0f, 1.0e-3f);

    processor.hostBpm = 120.0;
    set ("predelaynote", 7.0f);     // 1/8 = 250 ms
    togglePredelaySync (processor, false);
    EXPECT_NEAR (raw ("predelay"), 250.0f, 1.0e-3f);
}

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
    setParameterWithGesture (processor, "duckthresh", -17.8f);
    EXPECT_EQ (raw ("duckthresh"), -18.0f);

    setParameterWithGesture (processor, "duckthresh", -100.0f);
    EXPECT_EQ (raw ("duckthresh"), -48.0f);

    setParameterWithGesture (processor, "nosuchparameter", 1.0f);
    setParameterWithGesture (processor, "bypass", 1.0f);   // not a layout parameter
    EXPECT_FALSE (processor.bypassFader.bypassParameter->get());
}
} // namespace
