/*
 * Checks that migrateLegacyParameters rewrites the PARAM children of a QuarnaState tree from older
 * IDs and value scales into the current ones. It also checks the child helpers and curve
 * converters the migration is built on. makeTree lays out PARAM children in the order given,
 * migrated runs the migration on such a tree, and valueOf reads a migrated value while also
 * failing the test when its child is missing. Each test feeds in one legacy form and compares the
 * rewritten values, often against numbers from the converters checked at the end, so a change to a
 * curve shows up in both places. Elements of other types that carry a parameter's id must pass
 * through untouched.
 */
#include "processor/LegacyMigration.h"
#include "processor/ValueCurves.h"
#include "engine/DisplayFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace
{
using Values = std::initializer_list<std::pair<const char*, double>>;

// Children are appended in list order and duplicate IDs are kept, so a test can put one ID in
// twice and see which child counts.
juce::ValueTree makeTree (Values values)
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

// Each call builds a new tree from the list, so one Values list can be migrated again, or laid out
// with strays, for comparison.
juce::ValueTree migrated (Values values)
{
    auto tree = makeTree (values);
    migrateLegacyParameters (tree);
    return tree;
}

float valueOf (const juce::ValueTree& tree, const char* id)
{
    // A missing child is reported here, and the NaN fallback then makes any EXPECT_EQ or
    // EXPECT_NEAR on the result fail too, since NaN compares unequal to every number.
    EXPECT_TRUE (hasParameterChild (tree, id)) << id;
    return getParameterChildValue (tree, id, std::numeric_limits<float>::quiet_NaN());
}

int countChildren (const juce::ValueTree& tree, const char* id)
{
    // Counts elements of every type, not only PARAM, so it also sees the FOO element that
    // removeParameterChild must leave in place.
    int n = 0;
    for (const auto& child : tree)
        n += child["id"].toString() == id ? 1 : 0;
    return n;
}
} // namespace

TEST (LegacyMigration, ParameterChildOperations)
{
    // The ID "a" stands first with 1 and third with 3, so reading 1 shows that the first match
    // wins; the fallback 9 is used only for an absent ID.
    auto tree = makeTree ({ { "a", 1.0 }, { "b", 2.0 }, { "a", 3.0 } });
    EXPECT_EQ (getParameterChildValue (tree, "a", 9.0f), 1.0f) << "the first child counts";
    EXPECT_EQ (getParameterChildValue (tree, "x", 9.0f), 9.0f);

    // The update drops both "a" children and appends one new child, which is why that child is
    // then last and counted once.
    updateParameterChildValue (tree, "a", 5.0f);
    EXPECT_EQ (tree.getChild (tree.getNumChildren() - 1)["id"].toString(), "a") << "an update stands last";
    EXPECT_EQ (countChildren (tree, "a"), 1) << "and alone";
    EXPECT_EQ (getParameterChildValue (tree, "a", 9.0f), 5.0f);

    juce::ValueTree bare ("PARAM");
    bare.setProperty ("id", "novalue", nullptr);
    tree.appendChild (bare, nullptr);
    // A PARAM child that has an id but no value property counts as present and reads as 0, not as
    // the fallback 9.
    EXPECT_EQ (getParameterChildValue (tree, "novalue", 9.0f), 0.0f);

    removeParameterChild (tree, "b");
    EXPECT_FALSE (hasParameterChild (tree, "b"));
}

TEST (LegacyMigration, OnlyParamChildrenCarryParameters)
{
    // Elements of another type that happen to carry a parameter's "id" (a hand-edited or foreign
    // preset) are neither read, nor replaced, nor removed: the preset text keeps them apart and
    // writes them after the parameters, so that reading them would convert a preset and its
    // stored copy differently. Each legacy form is migrated with such elements before and after
    // its PARAM children (holding other values) and must give the PARAM children it gives alone.
    const Values forms[] = {
        { { "modulation", 0.4 } },
        { { "modulation", 0.4 }, { "mod", 0.1 } },
        { { "cchorus", 0.6 } },
        { { "type", 1.0 }, { "cchorus", 0.9 }, { "size", 0.5 } },
        { { "spacetype", 2.0 } },
        { { "cearly", 0.25 } },
        { { "cspace", 0.5 } },
        { { "ctone", 0.7 }, { "lowcut", 40.0 } },
        { { "damping", 0.5 }, { "decay", 4.0 } },
        { { "ducking", 0.3 } },
        { { "ducking", 0.0001 } },
        { { "cbloom", 1.0 }, { "modrate", 2.0 } },
    };

    // Strays with every ID the migration reads or writes, other values than any form's.
    const char* const strayIds[] = { "modulation", "mod", "cchorus", "chorus", "type", "spacetype", "distance",
                                     "cearly", "cearlydb", "cspace", "size", "ctone", "damping", "highs",
                                     "decay", "lowcut", "ducking", "duckon", "modrate", "chorusrate", "cbloom",
                                     "lows", "lowxover", "eqmidon" };

    // Copies only the PARAM children, in order, into a fresh tree, so the comparison below ignores
    // the strays but still sees the order and number of the parameter children.
    const auto paramChildren = [] (const juce::ValueTree& tree)
    {
        juce::ValueTree params ("QuarnaState");

        for (const auto& child : tree)
            if (child.hasType ("PARAM"))
                params.appendChild (child.createCopy(), nullptr);

        return params;
    };

    for (const auto& form : forms)
    {
        const auto alone = migrated (form);

        // The lower-case and capitalised "param" types check that the type match is exact in
        // letter case.
        for (const auto* strayType : { "FOO", "param", "Param" })
        {
            juce::ValueTree strays ("QuarnaState");

            for (const auto* id : strayIds)
            {
                juce::ValueTree stray (strayType);
                stray.setProperty ("id", id, nullptr);
                stray.setProperty ("value", 0.0, nullptr);
                strays.appendChild (stray, nullptr);
            }

            // The strays go first, then the form's PARAM children, then the strays again, so each
            // stray ID stands both before and after the parameters.
            auto tree = strays.createCopy();

            for (const auto& child : makeTree (form))
                tree.appendChild (child.createCopy(), nullptr);

            for (const auto& stray : strays)
                tree.appendChild (stray.createCopy(), nullptr);

            const auto where = juce::String (strayType) + " before and after " + form.begin()->first;
            migrateLegacyParameters (tree);

            // Migrating the mixed tree must give the same PARAM children, value for value and in
            // the same order, as migrating the form alone.
            EXPECT_TRUE (paramChildren (tree).isEquivalentTo (paramChildren (alone))) << where;

            int kept = 0;

            for (const auto& child : tree)
                kept += child.hasType (strayType) && (double) child["value"] == 0.0 ? 1 : 0;

            EXPECT_EQ (kept, 2 * (int) std::size (strayIds)) << "every stray element stays as it was: " << where;
        }
    }

    // The first PARAM child counts, whatever stands before it.
    auto tree = makeTree ({ { "modulation", 0.4 } });
    juce::ValueTree foreign ("FOO");
    foreign.setProperty ("id", "modulation", nullptr);
    foreign.setProperty ("value", 0.0, nullptr);
    // Index 0 places the FOO element ahead of the PARAM child with the same id.
    tree.addChild (foreign, 0, nullptr);
    EXPECT_FLOAT_EQ (getParameterChildValue (tree, "modulation", 9.0f), 0.4f);
    removeParameterChild (tree, "modulation");
    EXPECT_FALSE (hasParameterChild (tree, "modulation"));
    EXPECT_EQ (countChildren (tree, "modulation"), 1) << "the FOO element stays";
}

TEST (LegacyMigration, AddsWhatOlderStatesLacked)
{
    // An old state with only decay and modrate gains the five filter switches set to on, lows 1
    // and lowxover 250, and a chorusrate copied from modrate.
    const auto tree = migrated ({ { "decay", 2.0 }, { "modrate", 1.2 } });

    for (auto* id : { "lowcuton", "eqlowon", "eqmidon", "eqhighon", "highcuton" })
        EXPECT_EQ (valueOf (tree, id), 1.0f) << id;

    EXPECT_EQ (valueOf (tree, "lows"), 1.0f);
    EXPECT_EQ (valueOf (tree, "lowxover"), 250.0f);
    EXPECT_FLOAT_EQ (valueOf (tree, "chorusrate"), 1.2f);
    // Without a modrate, chorusrate takes 0.43.
    EXPECT_FLOAT_EQ (valueOf (migrated ({}), "chorusrate"), 0.43f);
}

TEST (LegacyMigration, DuckingSwitchFollowsTheOldAmount)
{
    // An old ducking amount of 0.0004 counts as off: the switch is written as 0 and the amount is
    // reset to 0.5. A missing amount gives the same pair, while 0.3 switches ducking on and stays
    // 0.3.
    auto quiet = migrated ({ { "ducking", 0.0004 } });
    EXPECT_EQ (valueOf (quiet, "duckon"), 0.0f);
    EXPECT_EQ (valueOf (quiet, "ducking"), 0.5f);

    auto absent = migrated ({});
    EXPECT_EQ (valueOf (absent, "duckon"), 0.0f);
    EXPECT_EQ (valueOf (absent, "ducking"), 0.5f);

    auto active = migrated ({ { "ducking", 0.3 } });
    EXPECT_EQ (valueOf (active, "duckon"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (active, "ducking"), 0.3f);
}

TEST (LegacyMigration, SpaceTypeBecomesDistance)
{
    struct Case { double spacetype; float distance; };
    // Spacetype 1 gives distance 0, each of 1.5, 2 and 2.5 gives 1, and 0.5 and 3 give 0.5; the
    // old ID is removed in every case.
    for (const auto& c : { Case { 1.0, 0.0f }, Case { 2.0, 1.0f }, Case { 2.5, 1.0f }, Case { 1.5, 1.0f },
                           Case { 0.5, 0.5f }, Case { 3.0, 0.5f } })
    {
        const auto tree = migrated ({ { "spacetype", c.spacetype } });
        EXPECT_EQ (valueOf (tree, "distance"), c.distance) << c.spacetype;
        EXPECT_FALSE (hasParameterChild (tree, "spacetype"));
    }

    // A distance that is already stored wins over spacetype, and no second distance child is
    // added.
    const auto kept = migrated ({ { "spacetype", 2.0 }, { "distance", 0.3 } });
    EXPECT_FLOAT_EQ (valueOf (kept, "distance"), 0.3f);
    EXPECT_EQ (countChildren (kept, "distance"), 1);
}

TEST (LegacyMigration, ModelTypeWritesTheModelsValues)
{
    // Model 3 (from 3.9): chorus amount 1, early 0, space curve 1, tone ln 0.8 / ln 3.
    const auto three = migrated ({ { "type", 3.9 }, { "size", 0.5 } });
    EXPECT_FALSE (hasParameterChild (three, "type"));
    EXPECT_FLOAT_EQ (valueOf (three, "chorus"), legacyChorusToPosition (1.0f));
    EXPECT_EQ (valueOf (three, "cearlydb"), -24.0f);
    EXPECT_NEAR (valueOf (three, "size"), legacySpaceToSize (0.5f, 1.0f), 1.0e-6f);
    EXPECT_FALSE (hasParameterChild (three, "ctone"));
    EXPECT_FALSE (hasParameterChild (three, "cspace"));
    EXPECT_FALSE (hasParameterChild (three, "cearly"));

    // Model 4 (from 7) only removes the old ID.
    const auto four = migrated ({ { "type", 7.0 } });
    EXPECT_FALSE (hasParameterChild (four, "type"));
    EXPECT_FALSE (hasParameterChild (four, "chorus"));
    EXPECT_FALSE (hasParameterChild (four, "cearlydb"));
    EXPECT_FALSE (hasParameterChild (four, "size"));

    // -2 is model 0, the neutral row: space 0.5 with the fallback size 0.8 gives 0.674, early 0 dB.
    const auto zero = migrated ({ { "type", -2.0 } });
    EXPECT_NEAR (valueOf (zero, "size"), 0.674f, 1.0e-3f);
    EXPECT_NEAR (valueOf (zero, "cearlydb"), 0.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (valueOf (zero, "chorus"), legacyChorusToPosition (0.5f));
    EXPECT_EQ (valueOf (zero, "highxover"), 3000.0f) << "tone 0 keeps the default crossover";
}

TEST (LegacyMigration, ModelDecidesTheChorusOverTheOldAmount)
{
    // Model 2 writes its own chorus position, taken from the model table whose amount 0.647703 is
    // checked at the end. The stored cchorus 0.9 is dropped rather than converted.
    const auto tree = migrated ({ { "type", 2.0 }, { "cchorus", 0.9 } });
    EXPECT_FALSE (hasParameterChild (tree, "cchorus"));
    EXPECT_FLOAT_EQ (valueOf (tree, "chorus"), legacyModelChorusEarly (2).second);
    EXPECT_NEAR (valueOf (tree, "chorus"), legacyChorusToPosition (0.647703f), 1.0e-5f);
}

TEST (LegacyMigration, LinearAmountsBecomePositionsAndDecibels)
{
    // Three linear amounts at once: modulation 0.55 becomes the mod position 0.290377, cchorus 0.6
    // becomes the chorus position 0.075362, and cearly 0.25 becomes about -6.02 dB. Each old ID is
    // removed.
    const auto tree = migrated ({ { "modulation", 0.55 }, { "cchorus", 0.6 }, { "cearly", 0.25 } });
    EXPECT_NEAR (valueOf (tree, "mod"), 0.290377f, 1.0e-5f);
    EXPECT_NEAR (valueOf (tree, "chorus"), 0.075362f, 1.0e-5f);
    EXPECT_NEAR (valueOf (tree, "cearlydb"), -6.0206f, 1.0e-3f);
    for (auto* gone : { "modulation", "cchorus", "cearly" })
        EXPECT_FALSE (hasParameterChild (tree, gone)) << gone;

    // An early level of 0 maps to the -24 dB floor rather than to minus infinity.
    EXPECT_EQ (valueOf (migrated ({ { "cearly", 0.0 } }), "cearlydb"), -24.0f);

    // Where the new IDs mod and cearlydb are already stored, their values stay and the old amounts
    // are ignored.
    const auto kept = migrated ({ { "modulation", 0.9 }, { "mod", 0.1 }, { "cearly", 1.0 }, { "cearlydb", 3.0 } });
    EXPECT_FLOAT_EQ (valueOf (kept, "mod"), 0.1f);
    EXPECT_FLOAT_EQ (valueOf (kept, "cearlydb"), 3.0f);
}

TEST (LegacyMigration, RemovedControlsDisappear)
{
    // These four IDs are dropped, and no replacement value is written for them.
    const auto tree = migrated ({ { "cbloom", 1.0 }, { "cdiffusion", 1.0 }, { "smooth", 1.0 }, { "smoothfocus", 1.0 } });
    for (auto* id : { "cbloom", "cdiffusion", "smooth", "smoothfocus" })
        EXPECT_FALSE (hasParameterChild (tree, id)) << id;
}

TEST (LegacyMigration, SpaceScaleFoldsIntoSize)
{
    // cspace 0.5 with no size stored uses the fallback size 0.8 and gives about 0.674, matching
    // legacySpaceToSize (0.8, 0.5) below. Scale 1 with size 1 and scale 0 with size 0 keep the two
    // ends of the range.
    EXPECT_NEAR (valueOf (migrated ({ { "cspace", 0.5 } }), "size"), 0.674f, 1.0e-3f);
    EXPECT_NEAR (valueOf (migrated ({ { "cspace", 1.0 }, { "size", 1.0 } }), "size"), 1.0f, 1.0e-5f);
    EXPECT_NEAR (valueOf (migrated ({ { "cspace", 0.0 }, { "size", 0.0 } }), "size"), 0.0f, 1.0e-5f);
}

TEST (LegacyMigration, NeutralToneKeepsTheCutFilters)
{
    // A neutral tone writes a crossover of 3000 Hz, a lowcut of 150 Hz, a highcut of 12000 Hz and
    // highs of 0.22 when these are absent.
    const auto defaults = migrated ({ { "ctone", 0.0 } });
    EXPECT_EQ (valueOf (defaults, "highxover"), 3000.0f);
    EXPECT_EQ (valueOf (defaults, "lowcut"), 150.0f);
    EXPECT_EQ (valueOf (defaults, "highcut"), 12000.0f);
    EXPECT_FLOAT_EQ (valueOf (defaults, "highs"), 0.22f);
    EXPECT_FALSE (hasParameterChild (defaults, "ctone"));

    // Stored cut frequencies survive a neutral tone.
    const auto own = migrated ({ { "ctone", 0.0 }, { "lowcut", 90.0 }, { "highcut", 7000.0 } });
    EXPECT_EQ (valueOf (own, "lowcut"), 90.0f);
    EXPECT_EQ (valueOf (own, "highcut"), 7000.0f);
}

TEST (LegacyMigration, ToneMovesFiltersAndHighs)
{
    // A fully dark tone lowers highcut from 6000 to about 4500 Hz and highs from 0.17 to about
    // 0.0732. It leaves lowcut alone and puts the crossover near 2090.5 Hz.
    const auto dark = migrated ({ { "ctone", -1.0 }, { "highs", 0.17 }, { "lowcut", 180.0 }, { "highcut", 6000.0 } });
    EXPECT_NEAR (valueOf (dark, "highcut"), 4500.0f, 0.01f);
    EXPECT_EQ (valueOf (dark, "lowcut"), 180.0f);
    EXPECT_NEAR (valueOf (dark, "highs"), 0.0732f, 1.0e-4f);
    EXPECT_NEAR (valueOf (dark, "highxover"), 2090.5f, 0.5f);

    // A fully bright tone raises lowcut from 300 to 350 Hz and leaves highcut alone. It raises
    // highs from 0.33 to about 0.712 and sets the crossover near 4171 Hz.
    const auto bright = migrated ({ { "ctone", 1.0 }, { "lowcut", 300.0 }, { "highcut", 16000.0 }, { "highs", 0.33 } });
    EXPECT_NEAR (valueOf (bright, "lowcut"), 350.0f, 1.0e-3f);
    EXPECT_EQ (valueOf (bright, "highcut"), 16000.0f);
    EXPECT_NEAR (valueOf (bright, "highs"), 0.712f, 1.0e-3f);
    EXPECT_NEAR (valueOf (bright, "highxover"), 4171.0f, 1.0f);
}

TEST (LegacyMigration, DampingIsSolvedForTheDecayAtEightKilohertz)
{
    // Counts the dampings whose solved highs fall strictly inside the range, the only ones that
    // can meet the target.
    int solvedInside = 0;

    for (double damping : { 0.0, 0.4, 0.8, 1.0 })
    {
        const auto tree = migrated ({ { "damping", damping }, { "decay", 4.0 } });
        const auto highs = valueOf (tree, "highs");
        EXPECT_FALSE (hasParameterChild (tree, "damping"));
        EXPECT_GE (highs, 0.02f);
        EXPECT_LE (highs, 1.0f);

        // The solved highs give the decay of a first-order lowpass at the old damping's cutoff.
        auto settings = makeDefaultReverbSettings();
        settings.kind = 4;
        settings.decay = 4.0f;
        settings.lows = 1.0f;
        settings.earlyGain = 0.5f;
        // The old damping maps to a cutoff of 20000 Hz times 0.06 to the power of damping, clamped
        // to 400 to 21600 Hz. Damping 0 gives 20000 Hz, 0.4 gives about 6490 Hz and 1 gives 1200
        // Hz.
        const auto cutoff = std::clamp (20000.0f * std::pow (0.06f, (float) damping), 400.0f, 21600.0f);
        const auto lineMs = meanLineLengthMs (settings);
        // The attenuation at 8 kHz of a first-order lowpass is 10 log10 (1 + (8000 / cutoff)^2);
        // at a cutoff of 6490 Hz that is about 4.0 dB.
        const auto lossDb = 10.0f * std::log10 (1.0f + std::pow (8000.0f / cutoff, 2.0f));
        // Losing lossDb on each pass through a line of lineMs milliseconds adds lossDb * 1000 /
        // lineMs dB per second to the 15 dB per second of a 4 s decay. 60 dB divided by that sum
        // is the decay time at 8 kHz.
        const auto target = 60.0f / (lossDb * 1000.0f / lineMs + 60.0f / 4.0f);

        settings.highs = highs;
        // Highs pinned at either end of the 0.02 to 1 range cannot reach the target, so only inner
        // results are compared, within 1 %.
        if (highs > 0.021f && highs < 0.999f)
        {
            ++solvedInside;
            EXPECT_NEAR (decayTimeAtFrequency (settings, 8000.0f), target, 0.01f * target) << damping;
        }
    }

    EXPECT_GE (solvedInside, 2) << "most dampings lie inside the range of highs";

    // With "highs" present the damping is left in the tree untouched.
    const auto both = migrated ({ { "damping", 0.5 }, { "highs", 0.4 } });
    // A damping stored alongside a highs value is not converted and stays in the tree.
    EXPECT_TRUE (hasParameterChild (both, "damping"));
    EXPECT_FLOAT_EQ (valueOf (both, "highs"), 0.4f);
}

TEST (LegacyMigration, CurrentStatesPassUnchanged)
{
    juce::ValueTree tree ("QuarnaState");
    tree.setProperty ("presetName", "Hall", nullptr);
    // Every ID here is current, so the migration must leave the tree exactly as it was, its
    // presetName property included.
    const Values current = { { "decay", 3.5 }, { "size", 0.674 }, { "lowcuton", 1.0 }, { "eqlowon", 0.0 },
                             { "eqmidon", 1.0 }, { "eqhighon", 1.0 }, { "highcuton", 0.0 }, { "lows", 0.5 },
                             { "lowxover", 500.0 }, { "duckon", 0.0 }, { "ducking", 0.0 }, { "chorusrate", 2.0 },
                             { "mod", 0.29 }, { "chorus", 0.07 }, { "cearlydb", -3.0 }, { "highs", 0.35 } };
    for (const auto& child : makeTree (current))
        tree.appendChild (child.createCopy(), nullptr);

    const auto before = tree.createCopy();
    migrateLegacyParameters (tree);
    EXPECT_TRUE (tree.isEquivalentTo (before));
}

TEST (LegacyMigration, ValuesThatAreNoFiniteNumbersReadAsZero)
{
    // NaN and infinity stored as values must each be read as 0, and no child may keep a value that
    // is not finite.
    const auto tree = migrated ({ { "type", std::numeric_limits<double>::quiet_NaN() },
                                  { "ducking", std::numeric_limits<double>::infinity() } });
    // NaN as the model reads as 0: the neutral row.
    EXPECT_FLOAT_EQ (valueOf (tree, "chorus"), legacyChorusToPosition (0.5f));
    // An infinite ducking reads as 0, so ducking comes out switched off.
    EXPECT_EQ (valueOf (tree, "duckon"), 0.0f);

    for (const auto& child : tree)
        EXPECT_TRUE (std::isfinite ((double) child["value"])) << child["id"].toString();
}

TEST (LegacyConverters, SpaceToneAndModelTables)
{
    // Size 0.8 with space 0.5 gives the 0.674 that the migration tests use; the ends 0 and 1 map
    // to themselves.
    EXPECT_NEAR (legacySpaceToSize (0.8f, 0.5f), 0.674f, 1.0e-3f);
    EXPECT_NEAR (legacySpaceToSize (0.0f, 0.0f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (legacySpaceToSize (1.0f, 1.0f), 1.0f, 1.0e-6f);

    // tonePower is 1 at a neutral tone, 3 at +1 and 0.3 at -1, and inputs below -1 are held at
    // 0.3.
    EXPECT_FLOAT_EQ (tonePower (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (tonePower (1.0f), 3.0f);
    EXPECT_FLOAT_EQ (tonePower (-1.0f), 0.3f);
    EXPECT_FLOAT_EQ (tonePower (-5.0f), 0.3f);

    // The model tables give these amounts, curves and tones per model number; the chorus test
    // above relies on model 2's amount of 0.647703.
    EXPECT_NEAR (legacyModelChorusAmount (1), 0.337534f, 1.0e-5f);
    EXPECT_NEAR (legacyModelChorusAmount (2), 0.647703f, 1.0e-5f);
    EXPECT_NEAR (legacyModelSpaceCurve (1), 0.689256f, 1.0e-5f);
    EXPECT_NEAR (legacyModelSpaceCurve (2), 0.568752f, 1.0e-5f);
    EXPECT_NEAR (legacyModelTone (3), -0.203114f, 1.0e-5f);
    EXPECT_EQ (legacyModelChorusEarly (1).first, 0.2f);
    EXPECT_EQ (legacyModelChorusEarly (4).first, 0.5f);

    auto settings = makeDefaultReverbSettings();
    const auto mild = legacyToneToFilters (settings, 0.2f);
    EXPECT_EQ (mild.lowcut, settings.lowCutHz) << "a tone within +-0.3 leaves the cut filters";
    EXPECT_EQ (mild.highcut, settings.highCutHz);
}
