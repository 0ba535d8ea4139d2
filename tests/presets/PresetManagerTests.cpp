/*
 * Tests the preset manager against a small test processor. They cover factory loads, stored
 * parameter trees, locks, the changed flag, naming, stepping, favourites and product aliases. Most
 * tests share one fixture, which builds a processor, undo support and a manager, then drives
 * parameters through the processor and reads them back with tolerances, because values pass
 * through parameter ranges and steps. Favourites live in shared settings keyed by product name, so
 * the fixture clears them before each test.
 */
#include "PresetTestProcessor.h"

#include "framework/presets/PresetManager.h"
#include "framework/presets/UndoSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using quarna::test::PresetTestProcessor;

namespace
{
// Three factory entries. Index 0 sets nothing, so it only returns parameters to defaults. Index 1
// sets decay, mix and mode. Index 2 sets freeze, the id the fixture marks as never carried by
// presets, and size. Tests rely on these indexes and on the bank holding exactly three.
std::vector<lkv::PresetManager::FactoryPreset> makeBank()
{
    return {
        { "Halls", "Init", {} },
        { "Halls", "Big", [] (lkv::PresetManager::Setter& s) { s.set ("decay", 12.0f); s.set ("mix", 0.5f); s.set ("mode", 2.0f); } },
        { "Rooms", "Frozen", [] (lkv::PresetManager::Setter& s) { s.set ("freeze", 1.0f); s.set ("size", 0.2f); } },
    };
}

// Builds a tree in the stored state form, with one PARAM child per pair in the given order.
// Duplicate ids and values of any var type, such as text, NaN or infinity, can therefore be handed
// to applyTree.
juce::ValueTree paramTree (std::initializer_list<std::pair<const char*, juce::var>> values)
{
    juce::ValueTree tree ("QuarnaState");
    for (const auto& [id, value] : values)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

struct PresetManagerTest : public ::testing::Test
{
    PresetTestProcessor processor;
    // Members are built in declaration order, so the processor exists before undo support takes
    // its state, and undo support exists before the manager takes its address.
    lkv::UndoSupport undo { processor.state };
    // "freeze" is handed in as the one id that loads keep and that presets never save.
    lkv::PresetManager manager { processor.state, "PresetTest", makeBank(), juce::StringArray { "freeze" }, &undo };

    void SetUp() override
    {
        // Favourites of an earlier test must not leak into this one.
        lkv::PresetManager::getSharedSettings ("PresetTest")->removeValue ("favourites");
    }
};
} // namespace

TEST_F (PresetManagerTest, FreshStateIsNamedInit)
{
    EXPECT_EQ (manager.getCurrentName(), "Init");
    EXPECT_EQ (processor.state.state["presetName"].toString(), "Init");
    EXPECT_FALSE (manager.dirty.load());
}

TEST (PresetManagerConstruction, KeepsANameTheStateAlreadyHas)
{
    // This test builds its own processor and manager without the fixture, so the name can be set
    // before the manager exists and no undo support is passed.
    PresetTestProcessor processor;
    processor.state.state.setProperty ("presetName", "Mine", nullptr);
    lkv::PresetManager manager (processor.state, "PresetTest", makeBank(), {}, nullptr);
    EXPECT_EQ (manager.getCurrentName(), "Mine");
    // Passing nullptr for undo support leaves the manager with no undo manager.
    EXPECT_EQ (manager.getUndoManager(), nullptr);
}

TEST_F (PresetManagerTest, InvalidFactoryIndexChangesNothing)
{
    // Decay is set away from its default and the history is cleared, so any value change or undo
    // step seen afterwards could only come from the invalid loads.
    processor.drag ("decay", 9.0f);
    undo.undoManager.clearUndoHistory();
    manager.setCurrentName ("Before");

    // -1 lies below the bank, 3 is one past its last entry, and 1000 is far past it.
    for (int index : { -1, 3, 1000 })
        manager.loadFactoryPreset (index);

    EXPECT_EQ (manager.getCurrentName(), "Before");
    EXPECT_NEAR (processor.value ("decay"), 9.0f, 1.0e-4f);
    EXPECT_FALSE (undo.undoManager.canUndo());
}

TEST_F (PresetManagerTest, FactoryLoadResetsTheRestButKeepsFreezeAndLocks)
{
    processor.drag ("size", 0.1f);
    processor.drag ("gain", 6.0f);
    processor.set ("freeze", 1.0f);
    processor.drag ("mix", 0.9f);
    manager.setLocked ("mix", true);
    undo.undoManager.clearUndoHistory();

    // Before the load, size, gain, freeze and mix were all changed, and mix is locked at 0.9.
    // Preset 1 sets decay, mix and mode only.
    manager.loadFactoryPreset (1);

    EXPECT_NEAR (processor.value ("decay"), 12.0f, 1.0e-4f);
    EXPECT_EQ (processor.value ("mode"), 2.0f);
    // Size and gain are not set by "Big", so they go back to their defaults, 0.674 and 0.
    EXPECT_NEAR (processor.value ("size"), 0.674f, 1.0e-6f);
    EXPECT_NEAR (processor.value ("gain"), 0.0f, 1.0e-6f);
    EXPECT_EQ (processor.value ("freeze"), 1.0f) << "presets never carry freeze";
    EXPECT_NEAR (processor.value ("mix"), 0.9f, 1.0e-6f) << "a locked parameter keeps its value";
    EXPECT_EQ (manager.getCurrentName(), "Big");
    EXPECT_FALSE (manager.dirty.load());

    // The whole load is one undo step.
    undo.undo();
    // Decay was at its default 3.5 before the load. A single undo restores it along with size and
    // gain, and leaves nothing further to undo.
    EXPECT_NEAR (processor.value ("decay"), 3.5f, 1.0e-4f);
    EXPECT_NEAR (processor.value ("size"), 0.1f, 1.0e-6f);
    EXPECT_NEAR (processor.value ("gain"), 6.0f, 1.0e-4f);
    EXPECT_FALSE (undo.undoManager.canUndo());
    EXPECT_TRUE (manager.dirty.load()) << "undo marks the preset changed";
}

TEST_F (PresetManagerTest, FactoryPresetMaySetAParameterPresetsNeverCarry)
{
    // The freeze exclusion covers what loads keep and presets save, not what a factory setter
    // writes, so preset 2 can still turn freeze on.
    manager.loadFactoryPreset (2);
    EXPECT_EQ (processor.value ("freeze"), 1.0f);
    EXPECT_NEAR (processor.value ("size"), 0.2f, 1.0e-6f);
}

TEST_F (PresetManagerTest, LoadWithoutChangeRecordsNoStep)
{
    // At a fresh state preset 0 changes no value, so no undo step is recorded.
    manager.loadFactoryPreset (0);
    EXPECT_FALSE (undo.undoManager.canUndo());
    EXPECT_EQ (manager.getCurrentName(), "Init");
}

TEST_F (PresetManagerTest, SetterSkipsLockedAndUnknownIdsAndNeverSetsNonFiniteValues)
{
    manager.setLocked ("mix", true);
    // locks is a local copy of the locked ids, and the setter is pointed at it, so it sees mix as
    // locked.
    const auto locks = manager.getLockedIds();
    lkv::PresetManager::Setter setter { &processor.state, &locks };

    setter.set ("mix", 0.5f);
    setter.set ("nosuchid", 0.5f);
    // Mix stays at its default 0.32 because it is locked. The unknown id changes nothing and
    // raises no error.
    EXPECT_NEAR (processor.value ("mix"), 0.32f, 1.0e-6f);

    setter.set ("decay", 100.0f);
    // 100 lies above decay's range, so it lands on the top of the range, 30.
    EXPECT_NEAR (processor.value ("decay"), 30.0f, 1.0e-4f) << "snapped into the range";

    setter.set ("gain", 3.04f);
    // 3.04 is snapped to gain's step, giving 3.0.
    EXPECT_NEAR (processor.value ("gain"), 3.0f, 1.0e-4f) << "snapped to the step";

    setter.set ("size", std::numeric_limits<float>::quiet_NaN());
    // A NaN leaves size at its default 0.674.
    EXPECT_NEAR (processor.value ("size"), 0.674f, 1.0e-6f);
    setter.set ("decay", std::numeric_limits<float>::infinity());
    // Decay was 30 after the clamp above, and infinity sends it back to its default 3.5 rather
    // than keeping 30.
    EXPECT_NEAR (processor.value ("decay"), 3.5f, 1.0e-4f);
}

TEST_F (PresetManagerTest, ApplyTreeTakesTheLastChildAndDefaultsForTheRest)
{
    processor.drag ("size", 0.9f);
    processor.drag ("gain", -6.0f);
    manager.setCurrentName ("Kept");
    processor.drag ("mix", 0.6f);
    undo.undoManager.clearUndoHistory();

    // Decay appears twice and the later value, 4.0, wins. Mode is given as an integer var.
    // nosuchid is ignored. Size and gain have no child, so they return to their defaults.
    manager.applyTree (paramTree ({ { "decay", 2.0 }, { "decay", 4.0 }, { "mode", 1 }, { "nosuchid", 1.0 } }));

    EXPECT_NEAR (processor.value ("decay"), 4.0f, 1.0e-4f);
    EXPECT_EQ (processor.value ("mode"), 1.0f);
    EXPECT_NEAR (processor.value ("size"), 0.674f, 1.0e-6f);
    EXPECT_NEAR (processor.value ("gain"), 0.0f, 1.0e-6f);
    EXPECT_EQ (manager.getCurrentName(), "Kept") << "applyTree leaves the name to its callers";
    EXPECT_TRUE (manager.dirty.load()) << "and the changed flag";

    // The whole apply is one undo step, bringing back size 0.9 and mix 0.6 from before it.
    undo.undo();
    EXPECT_NEAR (processor.value ("size"), 0.9f, 1.0e-6f);
    EXPECT_NEAR (processor.value ("mix"), 0.6f, 1.0e-6f);
    EXPECT_FALSE (undo.undoManager.canUndo());
}

TEST_F (PresetManagerTest, ApplyTreeTreatsStoredValuesThatAreNoFiniteNumbers)
{
    processor.drag ("size", 0.9f);
    processor.drag ("decay", 20.0f);
    processor.drag ("gain", 5.0f);

    // A NaN, an infinity and a text that is not a number, as a stored or hand-edited state might
    // hold.
    manager.applyTree (paramTree ({ { "size", std::numeric_limits<double>::quiet_NaN() },
                                    { "decay", std::numeric_limits<double>::infinity() },
                                    { "gain", "loud" } }));

    EXPECT_NEAR (processor.value ("size"), 0.674f, 1.0e-6f) << "NaN gives the default";
    EXPECT_NEAR (processor.value ("decay"), 3.5f, 1.0e-4f) << "infinity gives the default";
    EXPECT_NEAR (processor.value ("gain"), 0.0f, 1.0e-6f) << "text that is no number reads as 0";

    // After the apply, no parameter may hold a non-finite value.
    for (auto* p : manager.getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue())) << p->getParameterID();
}

TEST_F (PresetManagerTest, ApplyTreeRunsTheMigrationHookFirst)
{
    // The hook renames an old id in place before the children are read, so a value stored as
    // "olddecay" reaches decay.
    manager.migrateTree = [] (juce::ValueTree& tree)
    {
        for (auto child : tree)
            if (child["id"].toString() == "olddecay")
                child.setProperty ("id", "decay", nullptr);
    };

    const auto tree = paramTree ({ { "olddecay", 6.0 } });
    manager.applyTree (tree);
    EXPECT_NEAR (processor.value ("decay"), 6.0f, 1.0e-4f);
    // juce::ValueTree copies share one underlying tree, so the caller's tree only stays unchanged
    // if the hook is run on a separate deep copy.
    EXPECT_EQ (tree.getChild (0)["id"].toString(), "olddecay") << "the caller's tree is not rewritten";
}

TEST_F (PresetManagerTest, LocksAreKeptOnceAndRemovedCompletely)
{
    // Locking the same id twice stores it once, and lookups compare case-sensitively, so "Mix" is
    // not locked.
    manager.setLocked ("mix", true);
    manager.setLocked ("mix", true);
    EXPECT_EQ (manager.getLockedIds().size(), 1);
    EXPECT_TRUE (manager.isLocked ("mix"));
    EXPECT_FALSE (manager.isLocked ("Mix"));

    manager.setLocked ("mix", false);
    EXPECT_FALSE (manager.isLocked ("mix"));
    // shouldApply is true for an unlocked id and false for freeze. isSavedInPresets is false only
    // for the excluded id.
    EXPECT_TRUE (manager.shouldApply (&processor.param ("mix")));
    EXPECT_FALSE (manager.shouldApply (&processor.param ("freeze")));
    EXPECT_FALSE (manager.isSavedInPresets (&processor.param ("freeze")));
    EXPECT_TRUE (manager.isSavedInPresets (&processor.param ("mix")));
}

TEST_F (PresetManagerTest, LocksChangedOnAnotherThreadDuringLoadsStayConsistent)
{
    std::atomic<bool> stop { false };
    std::thread host ([&]
    {
        // The thread cycles: i=0 locks mix, i=1 locks decay, i=2 unlocks mix, i=3 unlocks decay,
        // and then repeats.
        for (int i = 0; ! stop.load(); ++i)
            manager.setLocked (i % 2 == 0 ? "mix" : "decay", (i / 2) % 2 == 0);
    });

    // 200 loads cycle through indexes 0, 1 and 2 while the other thread changes the lock list.
    for (int i = 0; i < 200; ++i)
        manager.loadFactoryPreset (i % 3);

    stop = true;
    host.join();

    // After the join, both ids are unlocked. An empty list shows the racing changes left no
    // doubled or stray entry behind.
    manager.setLocked ("mix", false);
    manager.setLocked ("decay", false);
    EXPECT_TRUE (manager.getLockedIds().isEmpty());
}

TEST_F (PresetManagerTest, ChangedFlagFollowsEditsButNotLoads)
{
    manager.loadFactoryPreset (1);
    ASSERT_FALSE (manager.dirty.load());

    // The set happens on another thread, as host automation would. join() finishes it before the
    // flag is read.
    std::thread automation ([this] { processor.set ("size", 0.3f); });
    automation.join();
    EXPECT_TRUE (manager.dirty.load()) << "host automation marks the preset changed";

    // setCurrentName returns true only when the name changes, and a rename clears the changed
    // flag. Setting the same name again returns false.
    EXPECT_TRUE (manager.setCurrentName ("Other"));
    EXPECT_FALSE (manager.dirty.load());
    EXPECT_FALSE (manager.setCurrentName ("Other"));

    // Bypass is not a preset parameter, so changing it leaves the flag clear.
    processor.bypass->setValueNotifyingHost (1.0f);
    EXPECT_FALSE (manager.dirty.load()) << "bypass is no preset parameter";

    processor.state.state.setProperty ("uiScale", 1.5, nullptr);
    EXPECT_FALSE (manager.dirty.load()) << "properties of the state itself are no preset change";
}

TEST_F (PresetManagerTest, SavedNameAndFlagTravelWithTheState)
{
    manager.setCurrentName ("Hall");
    // dirty is an atomic and can be set directly to check that it is written out.
    manager.dirty = true;

    juce::ValueTree copy ("QuarnaState");
    // writeToState stores the name as presetName and the flag as presetDirty.
    manager.writeToState (copy);
    EXPECT_EQ (copy["presetName"].toString(), "Hall");
    EXPECT_TRUE ((bool) copy["presetDirty"]);

    // A state without those properties resets the manager to "Init" and not dirty.
    manager.restoreFromState (juce::ValueTree ("QuarnaState"));
    EXPECT_EQ (manager.getCurrentName(), "Init");
    EXPECT_FALSE (manager.dirty.load());

    manager.restoreFromState (copy);
    EXPECT_EQ (manager.getCurrentName(), "Hall");
    EXPECT_TRUE (manager.dirty.load());
}

TEST_F (PresetManagerTest, FactoryNamesAreFoundExactly)
{
    // Lookup is exact and case-sensitive, and an unknown name gives -1.
    EXPECT_EQ (manager.indexOfFactoryPreset ("Big"), 1);
    EXPECT_EQ (manager.indexOfFactoryPreset ("big"), -1);
    EXPECT_EQ (manager.indexOfFactoryPreset ("Nothing"), -1);
}

TEST_F (PresetManagerTest, SteppingWrapsAroundTheFactoryBank)
{
    // "Frozen" is the last of three, so +1 wraps to index 0, "Init", and -1 from there wraps back.
    // A name outside the bank starts before the first entry for +1 and after the last for -1.
    manager.loadFactoryPreset (2);
    manager.stepPreset (1);
    EXPECT_EQ (manager.getCurrentName(), "Init");

    manager.stepPreset (-1);
    EXPECT_EQ (manager.getCurrentName(), "Frozen");

    manager.setCurrentName ("Nowhere");
    manager.stepPreset (-1);
    EXPECT_EQ (manager.getCurrentName(), "Frozen");

    manager.setCurrentName ("Nowhere");
    manager.stepPreset (1);
    EXPECT_EQ (manager.getCurrentName(), "Init");
}

TEST (PresetStepping, FindsTheTargetInTheCombinedList)
{
    // The combined list puts factory names at 0..2 and files at 3..6 (Hall 3, Room 4, Hall 5,
    // Plate 6). The result indexes this list, or is -1 when both are empty.
    const juce::StringArray factory { "Init", "Big", "Small" };
    const juce::StringArray files { "Hall", "Room", "Hall", "Plate" };

    struct Case { const char* current; int delta; int expected; };
    // Worked case: "Big" is 1, and 1 - 8 = -7 wraps modulo the 7 entries to 0. "Hall" resolves to
    // the later copy at 5, so +1 gives 6 and -1 gives 4.
    const Case cases[] = {
        { "Init", 1, 1 },
        { "Small", 1, 3 },       // into the user files
        { "Plate", 1, 0 },       // wraps to the first factory preset
        { "Init", -1, 6 },       // wraps to the last user file
        { "Hall", 1, 6 },        // the later of two files with the name counts
        { "Hall", -1, 4 },
        { "Nowhere", 1, 0 },
        { "Nowhere", -1, 6 },
        { "Big", 0, 1 },
        { "Big", -8, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lkv::findStepTarget (c.current, factory, files, c.delta), c.expected) << c.current << " " << c.delta;

    EXPECT_EQ (lkv::findStepTarget ("Init", {}, {}, 1), -1);

    // The loaded file, when known, is where the step starts, whatever else has its name.
    struct Loaded { int file; int delta; int expected; };
    // File f is combined index 3 + f. File 0 is 3, giving 4 and 2. File 2 is 5, giving 6. File 3
    // is 6, and +1 wraps to 0. File 4 is past the four files, so the name lookup picks 5 and +1
    // gives 6. File -1 falls back to the name as well, and 5 - 1 = 4.
    const Loaded loaded[] = {
        { 0, 1, 4 },   // the first "Hall"
        { 0, -1, 2 },
        { 2, 1, 6 },   // the second "Hall"
        { 3, 1, 0 },
        { 4, 1, 6 },   // no such file: found by its name, the later "Hall"
        { -1, -1, 4 },
    };

    for (const auto& c : loaded)
        EXPECT_EQ (lkv::findStepTarget ("Hall", factory, files, c.delta, c.file), c.expected) << c.file << " " << c.delta;
}

TEST_F (PresetManagerTest, FavouritesAreStoredOnceAndCaseSensitive)
{
    // Repeated favourites are stored once. The list is kept as names joined by "\n", in the order
    // they were added.
    manager.setFavourite ("Hall", true);
    manager.setFavourite ("Hall", true);
    manager.setFavourite ("Room", true);

    auto settings = lkv::PresetManager::getSharedSettings ("PresetTest");
    EXPECT_EQ (settings->getValue ("favourites"), "Hall\nRoom");
    EXPECT_TRUE (manager.isFavourite ("Hall"));
    EXPECT_FALSE (manager.isFavourite ("hall"));

    manager.setFavourite ("Hall", false);
    EXPECT_FALSE (manager.isFavourite ("Hall"));
    EXPECT_TRUE (manager.isFavourite ("Room"));

    // A name with a line break (from a state, or a file made outside) would star two names.
    manager.setFavourite ("Plate\nHall", true);
    manager.setFavourite ("Plate\r", true);
    // Both names containing a line break, "\n" or "\r", are refused, which leaves the list at
    // "Room".
    EXPECT_EQ (settings->getValue ("favourites"), "Room");
}

TEST_F (PresetManagerTest, FavouritesListIsCleanedAtTheNextChange)
{
    auto settings = lkv::PresetManager::getSharedSettings ("PresetTest");
    // A stored list with empty lines at the start, middle and end still reads correctly.
    settings->setValue ("favourites", "\nHall\n\nRoom\n");
    EXPECT_TRUE (manager.isFavourite ("Room"));

    manager.setFavourite ("Plate", true);
    // The next change writes the list back without the empty entries.
    EXPECT_EQ (settings->getValue ("favourites"), "Hall\nRoom\nPlate");
    // needsToBeSaved being false shows the change was written to disk as part of the call.
    EXPECT_FALSE (settings->needsToBeSaved()) << "favourites are written at once";
}

TEST (PresetManagerProductNames, OlderNamesAreRegisteredOnceAndCompareExactly)
{
    // Registering an alias twice keeps one copy. Aliases are listed in the order they were
    // registered.
    lkv::registerProductAlias ("AliasTest", "Oldname");
    lkv::registerProductAlias ("AliasTest", "Oldname");
    lkv::registerProductAlias ("AliasTest", "Older");
    EXPECT_EQ (lkv::getProductAliases ("AliasTest"), (juce::StringArray { "Oldname", "Older" }));
    EXPECT_TRUE (lkv::getProductAliases ("NoSuchProduct").isEmpty());

    PresetTestProcessor processor;
    // A manager with no factory presets, no locks and no undo support is enough to check product
    // names.
    lkv::PresetManager manager (processor.state, "AliasTest", {}, {}, nullptr);
    EXPECT_TRUE (manager.isOwnProductName ("AliasTest"));
    EXPECT_TRUE (manager.isOwnProductName ("Older"));
    // Aliases compare exactly, so a lower-case "oldname" is not recognised.
    EXPECT_FALSE (manager.isOwnProductName ("oldname"));
    EXPECT_FALSE (manager.isOwnProductName ("Other"));
}
