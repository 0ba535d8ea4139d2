// COPY SETTINGS and PASTE: the settings dump, and every form of text that paste accepts or
// refuses.

#include "PresetTestProcessor.h"

#include "framework/presets/PresetManager.h"
#include "framework/presets/PresetText.h"
#include "framework/presets/ProductFolder.h"
#include "framework/presets/UndoSupport.h"

#include <gtest/gtest.h>

namespace
{
/** Parameters with labels and value texts of their own, to check the dump's wording. */
class LabelledProcessor : public quarna::test::PresetTestProcessor
{
public:
    // Builds a second value tree state, labelled, from makeLabelledLayout next to the base class's
    // state; the test at the end of this group hands labelled to its PresetManager, so the dump
    // lists only these two parameters.
    LabelledProcessor()
        : labelled (*this, nullptr, "Labelled", makeLabelledLayout())
    {
    }

    // The time text "2.50 s" already ends with its label "s", so the dump shows it once. The
    // amount label " % " and text " 67 " (0.674 × 100 = 67.4, rounded to 67) carry spaces, and the
    // dump trims and joins them as "67 %".
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLabelledLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "time", 1 }, "Time", juce::NormalisableRange<float> (0.0f, 10.0f), 2.5f,
            juce::AudioParameterFloatAttributes().withLabel ("s").withStringFromValueFunction (
                [] (float v, int) { return juce::String (v, 2) + " s"; })));
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "amount", 1 }, "Amount", juce::NormalisableRange<float> (0.0f, 1.0f), 0.674f,
            juce::AudioParameterFloatAttributes().withLabel (" % ").withStringFromValueFunction (
                [] (float v, int) { return " " + juce::String (juce::roundToInt (v * 100.0f)) + " "; })));
        return layout;
    }

    // Built with no undo manager and the type "Labelled". It is kept apart from state so that this
    // manager sees only the two labelled parameters.
    juce::AudioProcessorValueTreeState labelled;
};

// Each test gets a fresh processor, undo support and manager. The constructor registers three
// older names as aliases of the product, so that text forms naming an older product can be pasted.
struct PresetPasteTest : public ::testing::Test
{
    PresetPasteTest()
    {
        for (const auto* older : { "Pendrel", "Umbrisk", "Fennoch" })
            lkv::registerProductAlias ("Quarna", older);

        // getSharedSettings is a static lookup by product name, not something the manager owns.
        // Clearing it keeps one test's stored values out of the next test's "Settings for every
        // instance" line.
        auto settings = lkv::PresetManager::getSharedSettings ("Quarna");
        settings->clear();
        undo.undoManager.clearUndoHistory();
    }

    // Snapshot of the six real values in a fixed order. Tests compare whole vectors to show that
    // an undo restored, or a refusal kept, every value at once.
    std::vector<float> values()
    {
        return { processor.value ("decay"), processor.value ("size"), processor.value ("gain"),
                 processor.value ("mode"), processor.value ("mix"), processor.value ("freeze") };
    }

    quarna::test::PresetTestProcessor processor;
    // Declared after processor and before manager because members are built in declaration order,
    // and manager takes processor.state and &undo.
    lkv::UndoSupport undo { processor.state };
    // The StringArray lists the IDs kept out of presets. The dump marks freeze "(not in presets)",
    // and paste leaves it where it was.
    lkv::PresetManager manager { processor.state, "Quarna", {}, juce::StringArray { "freeze" }, &undo };
};
} // namespace

TEST_F (PresetPasteTest, DumpsEverySetting)
{
    processor.set ("decay", 2.5f);
    processor.set ("mode", 2.0f);
    processor.set ("freeze", 1.0f);
    // Locking mix gives its dump line "(locked)". Changing gain after setCurrentName turns "Hall"
    // into "Hall (changed)".
    manager.setLocked ("mix", true);
    manager.setCurrentName ("Hall");
    processor.set ("gain", -3.5f);

    auto settings = lkv::PresetManager::getSharedSettings ("Quarna");
    // Only stopCutsTail and defaultUiScale appear in the expected last line. favourites and
    // shareFolder are stored but left out of the dump.
    settings->setValue ("stopCutsTail", true);
    settings->setValue ("favourites", "Hall");
    settings->setValue ("shareFolder", "/home/x");
    settings->setValue ("defaultUiScale", 1.5);

    // Each parameter line is "Name: value text  [id = number]", with the number in the preset
    // number format (0.674, -3.5). Mode's index 2 shows as its third choice, "C".
    EXPECT_EQ (manager.describeSettings(),
               "Preset: Hall (changed)\n"
               "Decay: " + processor.param ("decay").getCurrentValueAsText() + "  [decay = 2.5]\n"
               "Size: " + processor.param ("size").getCurrentValueAsText() + "  [size = 0.674]\n"
               "Gain: " + processor.param ("gain").getCurrentValueAsText() + "  [gain = -3.5]\n"
               "Mode: C  [mode = 2]\n"
               "Mix: " + processor.param ("mix").getCurrentValueAsText() + "  [mix = 0.32] (locked)\n"
               "Freeze: On  [freeze = 1] (not in presets)\n"
               "Settings for every instance: stopCutsTail = 1, defaultUiScale = 1.5\n");

    // setCurrentName drops the "(changed)" mark, and with the settings cleared the whole "Settings
    // for every instance" line is left out rather than printed empty.
    manager.setCurrentName ("Init");
    settings->clear();
    EXPECT_TRUE (manager.describeSettings().startsWith ("Preset: Init\nDecay: "));
    EXPECT_FALSE (manager.describeSettings().contains ("Settings for every instance"));
}

TEST (PresetPasteLabels, AddsTheLabelUnlessTheTextEndsWithIt)
{
    LabelledProcessor processor;
    // No IDs are excluded and no undo support is given, so every line has only the value text and
    // the bracketed number.
    lkv::PresetManager manager { processor.labelled, "Quarna", {}, {}, nullptr };

    EXPECT_EQ (manager.describeSettings(),
               "Preset: Init\n"
               "Time: 2.50 s  [time = 2.5]\n"
               "Amount: 67 %  [amount = 0.674]\n");
}

TEST_F (PresetPasteTest, AcceptsEveryForm)
{
    // A state to paste, taken as text, then the processor goes back to other values.
    processor.set ("decay", 12.0f);
    processor.set ("size", 0.25f);
    processor.set ("mode", 1.0f);
    // Captured while the name is still "Init", which the ASSERT checks, so that the "text form
    // with a name" case really replaces a name.
    const auto textForm = manager.currentStateAsText();
    const auto dump = manager.describeSettings();
    ASSERT_TRUE (textForm.contains ("\"name\": \"Init\""));

    const struct
    {
        const char* label;
        juce::String text;
        float decay, size, mode;
    } cases[] = {
        { "text form", textForm, 12.0f, 0.25f, 1.0f },
        { "text form inside a mail", "Hi,\r\ntry this one:\r\n\r\n" + textForm + "\r\nCheers", 12.0f, 0.25f, 1.0f },
        { "older product", textForm.replace ("\"Quarna\"", "\"Pendrel\""), 12.0f, 0.25f, 1.0f },
        { "text form with a name", textForm.replace ("\"Init\"", "\"Some Other\""), 12.0f, 0.25f, 1.0f },
        { "settings dump", dump, 12.0f, 0.25f, 1.0f },
        { "one line", "decay = 3", 3.0f, 0.674f, 0.0f },
        { "lines with CR, LF and CR LF", "decay = 3\rsize = +0.5e0\r\nmode = 2.0.1\nmix = 1e-1\n", 3.0f, 0.5f, 2.0f },
        { "dump lines among others", "Decay: 3 s  [decay = 3]\nnot a setting\nsize = 0.5 extra\n[size = 0.75]", 3.0f, 0.75f, 0.0f },
        { "JSON of no product with lines", "{\"a\": 1}\ndecay = 4", 4.0f, 0.674f, 0.0f },
    };

    // The cases show which parameters a paste moves. "one line" expects size 0.674 and mode 0,
    // their defaults, so a paste of setting lines puts parameters it doesn't name back to their
    // defaults. "mode = 2.0.1" reads as 2, and size ends at 0.75 from the last line naming it. A
    // JSON object with no product doesn't block the "decay = 4" line after it.
    for (const auto& c : cases)
    {
        // Every pass starts from the same values. mix is set only after locking, and undo history
        // is cleared so that the single undo at the end reverts only this paste.
        processor.set ("decay", 1.0f);
        processor.set ("size", 0.9f);
        processor.set ("mode", 0.0f);
        processor.set ("freeze", 1.0f);
        manager.setLocked ("mix", true);
        processor.set ("mix", 0.9f);
        manager.setCurrentName ("Kept");
        undo.undoManager.clearUndoHistory();
        const auto before = values();

        // An empty return means the paste was accepted. Any other text is the message shown to the
        // user.
        EXPECT_EQ (manager.pasteFromText (c.text), "") << c.label;
        EXPECT_FLOAT_EQ (processor.value ("decay"), c.decay) << c.label;
        EXPECT_NEAR (processor.value ("size"), c.size, 1e-6) << c.label;
        EXPECT_FLOAT_EQ (processor.value ("mode"), c.mode) << c.label;
        // freeze is excluded from presets and mix is locked, so both must keep 1 and 0.9. The name
        // stays "Kept" while the state is marked changed.
        EXPECT_FLOAT_EQ (processor.value ("freeze"), 1.0f) << c.label;
        EXPECT_FLOAT_EQ (processor.value ("mix"), 0.9f) << c.label;
        EXPECT_EQ (manager.getCurrentName(), "Kept") << c.label;
        EXPECT_TRUE (manager.dirty.load()) << c.label;

        // One undo step brings the values from before the paste back.
        undo.undo();
        // One undo brings all six values back, so a paste is recorded as a single undo step,
        // however many parameters it moves.
        EXPECT_EQ (values(), before) << c.label;
        manager.setLocked ("mix", false);
    }
}

TEST_F (PresetPasteTest, RefusesWhatIsNoPresetAndChangesNothing)
{
    // The general refusal message, used for every case that doesn't name a foreign product or
    // break the length limit.
    const juce::String nothing = "The clipboard doesn't hold a Quarna preset";

    const struct
    {
        const char* label;
        juce::String text;
        juce::String message;
    } cases[] = {
        { "other product", "{\"plugin\": \"Otherverb\", \"parameters\": {\"decay\": 3}}", "That's a preset for Otherverb" },
        { "product name in other case", "{\"plugin\": \"quarna\", \"parameters\": {}}", "That's a preset for quarna" },
        { "JSON without plugin", "{\"parameters\": {\"decay\": 3}}", nothing },
        { "text form without parameters", "{\"plugin\": \"Quarna\"}", nothing },
        { "value with a unit", "[decay = 3 s]", nothing },
        { "unknown ID", "nothing = 3", nothing },
        { "no number", "decay = -", nothing },
        { "plain text", "hello", nothing },
        { "empty", "", nothing },
        { "deep nesting", "{\"plugin\": \"Quarna\", \"parameters\": {}, \"state\": " + juce::String::repeatedString ("[", 200000)
                              + juce::String::repeatedString ("]", 200000) + "}", nothing },
        { "over a mebibyte", "decay = 3\n" + juce::String::repeatedString ("x", lkv::maxUntrustedTextBytes),
          "That text is too long to be a Quarna preset" },
        { "a long product name", "{\"plugin\": \"" + juce::String::repeatedString ("Z", 5000) + "\"}",
          "That's a preset for " + juce::String::repeatedString ("Z", 79) + juce::String::fromUTF8 ("\xe2\x80\xa6") },
    };

    // Set once before the loop. Since no case may change anything, the same before, name and clean
    // state must hold after every case.
    processor.set ("decay", 5.0f);
    manager.setCurrentName ("Hall");
    undo.undoManager.clearUndoHistory();
    const auto before = values();

    for (const auto& c : cases)
    {
        EXPECT_EQ (manager.pasteFromText (c.text), c.message) << c.label;
        EXPECT_EQ (values(), before) << c.label;
        EXPECT_EQ (manager.getCurrentName(), "Hall") << c.label;
        // setCurrentName at the start left the state unchanged, and no refusal may mark it dirty
        // or leave an undo step behind.
        EXPECT_FALSE (manager.dirty.load()) << c.label;
        EXPECT_FALSE (undo.undoManager.canUndo()) << c.label;
    }
}

TEST_F (PresetPasteTest, ReadsDumpLinesIntoATree)
{
    juce::String error;
    // The "Preset:" and "Settings for every instance:" lines add no children. The tree takes the
    // state's own type "QuarnaState" and has no pluginName, unlike a tree read from a text form.
    const auto tree = manager.parseClipboardText ("Preset: Hall (changed)\nDecay: 3.00 s  [decay = 3]\nFreeze: On  [freeze = 1] (not in presets)\n"
                                                  "Settings for every instance: stopCutsTail = 1",
                                                  error);
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (tree.getType().toString(), "QuarnaState");
    EXPECT_FALSE (tree.hasProperty ("pluginName"));
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0)["id"].toString(), "decay");
    EXPECT_EQ ((double) tree.getChild (0)["value"], 3.0);
    // freeze is still in the tree despite its "(not in presets)" note. Leaving it untouched
    // happens later, when the tree is applied.
    EXPECT_EQ (tree.getChild (1)["id"].toString(), "freeze");
}

//==============================================================================
#include "processor/PluginProcessor.h"

TEST (PresetTextWithTheProduct, EveryParameterTravelsThroughTextAndFiles)
{
    // The full product processor, so every real parameter, and not only the test set, must survive
    // text, dump and file.
    QuarnaAudioProcessor processor;
    auto& manager = processor.presetManager;

    // Move every parameter away from its default, to a value that text keeps exactly enough.
    auto* freeze = processor.valueTreeState.getParameter ("freeze");

    // A normalised 0.37 for everything but freeze, which is switched on so that its dump line
    // reads "[freeze = 1]".
    for (auto* p : manager.getParameters())
        p->setValueNotifyingHost (p == freeze ? 1.0f : 0.37f);

    // What each parameter means, in its own units (a switch at 0.37 is off).
    const auto realValue = [] (juce::RangedAudioParameter* p)
    {
        const auto& range = p->getNormalisableRange();
        return range.snapToLegalValue (range.convertFrom0to1 (p->getValue()));
    };

    const auto expectSame = [&] (juce::RangedAudioParameter* p, float wanted)
    {
        // A relative tolerance of 1e-5 plus 1e-6 absolute, enough for values written with six
        // significant digits and for values near zero.
        EXPECT_NEAR (realValue (p), wanted, std::abs (wanted) * 1.0e-5f + 1.0e-6f) << p->getParameterID();
    };

    // Recorded before any round trip, in real units, so that each later check compares against the
    // values as they were set.
    std::map<juce::String, float> expected;
    for (auto* p : manager.getParameters())
        expected[p->getParameterID()] = realValue (p);

    const auto text = manager.currentStateAsText();
    const auto dump = manager.describeSettings();

    // captureState builds one child per parameter except the excluded freeze, and the text form
    // never names it.
    EXPECT_EQ (manager.captureState().getNumChildren(), (int) manager.getParameters().size() - 1); // no "freeze"
    EXPECT_FALSE (text.contains ("\"freeze\""));
    EXPECT_TRUE (dump.contains ("[freeze = 1] (not in presets)"));

    for (const auto& source : { text, dump })
    {
        // Reset to defaults and then switch freeze back on. Paste never touches freeze, so its
        // expected value of 1 must already be in place.
        for (auto* p : manager.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());

        freeze->setValueNotifyingHost (1.0f);
        ASSERT_EQ (manager.pasteFromText (source), "");

        for (auto* p : manager.getParameters())
            expectSame (p, expected[p->getParameterID()]);
    }

    // The same through a saved file.
    const auto file = manager.saveAs ("Every Parameter", "User");
    ASSERT_TRUE (file.existsAsFile());

    for (auto* p : manager.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());

    ASSERT_TRUE (manager.loadPresetFile (file));

    // freeze is skipped: the file doesn't hold it, and after the reset it stays at its default
    // rather than the expected 1.
    for (auto* p : manager.getParameters())
        if (p != freeze)
            expectSame (p, expected[p->getParameterID()]);

    EXPECT_TRUE (manager.deletePresetFile (file));
}

TEST (PresetTextWithTheProduct, PastedSettingLinesMoveOnlyWhatTheyName)
{
    QuarnaAudioProcessor processor;
    auto& manager = processor.presetManager;

    const auto real = [&] (const char* id)
    {
        auto* p = processor.valueTreeState.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    };
    const auto setReal = [&] (const char* id, float value)
    {
        auto* p = processor.valueTreeState.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };

    // The IDs that the migration of older states fills in when they are absent.
    setReal ("lows", 2.0f);
    setReal ("lowxover", 800.0f);
    setReal ("modrate", 1.0f);
    setReal ("chorusrate", 2.0f);

    // Pasting a setting line moves decay and puts the other parameters back to their defaults. It
    // doesn't run the migration meant for older states.
    ASSERT_EQ (manager.pasteFromText ("decay = 3"), "");
    EXPECT_NEAR (real ("decay"), 3.0f, 1.0e-4f);
    EXPECT_NEAR (real ("lows"), 0.5f, 1.0e-5f) << "the default, not the migration's 1";
    EXPECT_NEAR (real ("lowxover"), 500.0f, 1.0e-2f) << "the default, not the migration's 250";
    EXPECT_NEAR (real ("chorusrate"), 0.43f, 1.0e-5f) << "the default, not a copy of Mod Rate";

    // A preset text form is still read as a preset: one without "lows" is an older one.
    ASSERT_EQ (manager.pasteFromText ("{\"plugin\": \"Quarna\", \"parameters\": {\"decay\": 4, \"modrate\": 1.5}}"), "");
    EXPECT_NEAR (real ("decay"), 4.0f, 1.0e-4f);
    EXPECT_NEAR (real ("lows"), 1.0f, 1.0e-5f);
    EXPECT_NEAR (real ("lowxover"), 250.0f, 1.0e-2f);
    EXPECT_NEAR (real ("chorusrate"), 1.5f, 1.0e-4f);
}
