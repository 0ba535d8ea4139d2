// Every caption and readout of the editor as the fonts draw it: on every tab and in every
// ducking mode, with the settings at their defaults, their lowest and their highest, at every
// window size the header menu offers. A text is drawn whole (neither squeezed nor cut short, and
// inside its component), and the texts of different controls keep apart: on one line by at least
// two word spaces, so that two captions never read as one, and one above the other by 2 pixels.

#include "EditorFixture.h"
#include "UiDriving.h"

#include "support/TextRecorder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
    using quarna::test::DrawnText;
    using quarna::test::hostSets;
    using quarna::test::Mouse;
    using quarna::test::openEditor;
    using quarna::test::TextRecorder;

    /** The room a word space leaves between two words of the font, outline to outline. */
    float wordSpace (const juce::Font& font)
    {
        juce::GlyphArrangement words;
        words.addLineOfText (font, "H H", 0.0f, 0.0f);
        juce::Path first, second;
        words.getGlyph (0).createPath (first);
        words.getGlyph (2).createPath (second);
        return second.getBounds().getX() - first.getBounds().getRight();
    }

    struct Scene
    {
        juce::String name;
        int tab;
        std::vector<std::pair<const char*, float>> settings;
        bool distancePanelOpen = false;
    };

    std::vector<Scene> scenes()
    {
        std::vector<Scene> list {
            { "SHAPE", 0, {} },
            { "SHAPE, distance panel open", 0, {}, true },
            { "SHAPE, pre-delay in notes", 0, { { "predelaysync", 1.0f } } },
            { "EQ", 1, {} },
            { "MOTION & STEREO", 2, {} },
        };

        const char* triggers[] = { "input", "sidechain", "tempo" };
        const char* modes[] = { "note end", "note start", "level" };

        for (int key = 0; key < 3; ++key)
            for (int from = 0; from < 3; ++from)
                for (const float synced : { 0.0f, 1.0f })
                    list.push_back ({ juce::String ("DUCKING, ") + triggers[key] + ", " + modes[from] + (synced > 0.0f ? ", in notes" : ""),
                                      3,
                                      { { "duckkey", (float) key }, { "duckfrom", (float) from },
                                        { "duckholdsync", synced }, { "duckswellsync", synced } } });

        return list;
    }

    /** Every layout parameter at the given end of its range, or at its default. */
    void setAllParameters (QuarnaAudioProcessor& processor, int end)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (processor.valueTreeState.getParameter (ranged->getParameterID()) == ranged)
                    ranged->setValueNotifyingHost (end < 0 ? 0.0f : end > 0 ? 1.0f : ranged->getDefaultValue());
    }

    /** The percents of the header menu's "UI size" submenu. */
    std::vector<int> offeredSizes (lkv::HeaderBar& header)
    {
        std::vector<int> sizes;
        const auto menu = header.buildMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (auto* sub = it.getItem().subMenu.get())
                for (juce::PopupMenu::MenuItemIterator size (*sub); size.next();)
                    if (size.getItem().itemID > lkv::HeaderBar::sizeItemBase)
                        sizes.push_back (size.getItem().itemID - lkv::HeaderBar::sizeItemBase);

        return sizes;
    }

    juce::String quote (const DrawnText& t) { return "\"" + t.text + "\""; }
}

TEST (EditorTexts, EveryCaptionAndReadoutReadsWholeAndApartAtEverySize)
{
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;

    // Captions that sit on the line of their own knob's value, which they name.
    const std::set<std::pair<const juce::Component*, const juce::Component*>> captionAndValue {
        { &e.tiltKnob.caption, &e.tiltKnob.slider }, { &e.deEssKnob.caption, &e.deEssKnob.slider } };

    auto ownValue = [&] (const DrawnText& a, const DrawnText& b)
    {
        for (const auto& [caption, knob] : captionAndValue)
            if ((a.owner == caption && knob->isParentOf (b.owner)) || (b.owner == caption && knob->isParentOf (a.owner)))
                return true;

        return false;
    };

    // One line per fault, with the first place it was seen.
    std::map<juce::String, juce::String> faults;
    int textsSeen = 0;

    const auto sizes = offeredSizes (e.header);
    ASSERT_EQ (sizes, (std::vector<int> { 60, 80, 100, 120, 140, 160 }));

    for (const int percent : sizes)
    {
        e.setScale ((float) percent / 100.0f * e.unitScale);

        for (const int end : { 0, -1, 1 })
        {
            setAllParameters (processor, end);
            const juce::String values = end == 0 ? "defaults" : end < 0 ? "lowest settings" : "highest settings";

            for (const auto& scene : scenes())
            {
                for (const auto& [id, value] : scene.settings)
                    hostSets (processor, id, value);

                processor.getLiveState().setProperty ("tab", scene.tab);

                if (scene.distancePanelOpen != e.distancePanelOpen)
                    Mouse (e.distanceButton).click (e.distanceButton.getLocalBounds().toFloat().getCentre());

                e.timerCallback();
                quarna::test::pumpMessages();

                TextRecorder recorder;
                recorder.recordAll (e);
                const auto& texts = recorder.texts;
                textsSeen += (int) texts.size();
                const auto where = " (" + scene.name + ", " + values + ", " + juce::String (percent) + " %)";

                for (const auto& t : texts)
                {
                    if (t.squeezed)
                        faults.emplace (quote (t) + " is squeezed", where);

                    if (t.shortened)
                        faults.emplace (quote (t) + " is cut short", where);

                    if (! t.ownerArea.expanded (0.5f).contains (t.ink))
                        faults.emplace (quote (t) + " runs out of its component", where);
                }

                for (size_t i = 0; i < texts.size(); ++i)
                {
                    for (size_t j = i + 1; j < texts.size(); ++j)
                    {
                        const auto& a = texts[i];
                        const auto& b = texts[j];

                        if (a.owner == b.owner)
                            continue; // one control's own drawing: a number and its unit, a badge and its name

                        const float across = juce::jmax (a.ink.getX() - b.ink.getRight(), b.ink.getX() - a.ink.getRight());
                        const float down = juce::jmax (a.ink.getY() - b.ink.getBottom(), b.ink.getY() - a.ink.getBottom());
                        const float spaces = ownValue (a, b) ? 1.0f : 2.0f;
                        const float needed = spaces * juce::jmax (wordSpace (a.font) * a.scale, wordSpace (b.font) * b.scale);

                        if (across < needed && down < 2.0f * a.scale)
                            faults.emplace (quote (a) + " and " + quote (b) + " touch", where);
                    }
                }
            }
        }
    }

    EXPECT_GT (textsSeen, 10000) << "every scene draws its captions and readouts";

    for (const auto& [fault, where] : faults)
        ADD_FAILURE() << fault << where;
}
