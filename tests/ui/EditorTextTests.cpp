// Every caption and readout of the editor as the fonts draw it: on every tab and in every
// ducking mode, with the settings at their defaults, their lowest and their highest, at every
// window size the header menu offers. A text is drawn whole (neither squeezed nor cut short, and
// inside its component), and the texts of different controls keep apart: on one line by at least
// two word spaces, so that two captions never read as one, and one above the other by 2 pixels.
// The texts that lie over the EQ curve keep their contrast wherever a band handle passes under them.

#include "EditorFixture.h"
#include "SnapshotScenes.h"
#include "UiDriving.h"

#include "support/TextRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST (EditorTexts, TextsOverTheEqCurveStayReadableWhereverABandHandleGoes)
{
    // TILT and DE-ESS, their captions and their values, lie over the top of the EQ curve, where
    // the shelf and mid handles go at high gains. Each handle is put under each text (its middle
    // and both ends, as high as the gain range lets it), and the text must keep the contrast
    // with its surroundings that it has over the empty curve.
    QuarnaAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& e = *editor;
    auto& curve = e.eqCurve;

    auto valueBox = [] (juce::Slider& slider) -> juce::Component*
    {
        for (auto* child : slider.getChildren())
            if (dynamic_cast<juce::Label*> (child) != nullptr)
                return child;

        return nullptr;
    };

    const std::pair<juce::String, juce::Component*> texts[] = {
        { "DE-ESS", &e.deEssKnob.caption }, { "DE-ESS value", valueBox (e.deEssKnob.slider) },
        { "TILT", &e.tiltKnob.caption },    { "TILT value", valueBox (e.tiltKnob.slider) },
    };

    const char* const frequencyIds[] = { "eqlowfreq", "eqmidfreq", "eqhighfreq" };
    const char* const gainIds[] = { "eqlowgain", "eqmidgain", "eqhighgain" };

    // Relative luminance and contrast ratio, as readability is measured.
    auto luminance = [] (juce::Colour c)
    {
        auto linear = [] (juce::uint8 v)
        {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };

    auto contrast = [] (double a, double b) { return (juce::jmax (a, b) + 0.05) / (juce::jmin (a, b) + 0.05); };

    auto showFlatBands = [&]
    {
        for (int band = 0; band < 3; ++band)
            hostSets (processor, gainIds[band], 0.0f);

        processor.getLiveState().setProperty ("tab", 1);
        e.timerCallback();
        quarna::test::pumpMessages();
    };

    for (const float scale : { 1.25f, 2.0f }) // the menu's 100 % and the largest it offers
    {
        SCOPED_TRACE (scale);
        showFlatBands();
        const auto quiet = snapshots::renderEditor (e, scale);
        const double wellLuminance = luminance (studio::Palette::well);

        for (const auto& [name, label] : texts)
        {
            ASSERT_NE (label, nullptr) << name;

            TextRecorder recorder;
            recorder.record (e, *label);
            ASSERT_FALSE (recorder.texts.empty()) << name;

            auto ink = recorder.texts.front().ink;

            for (const auto& t : recorder.texts)
                ink = ink.getUnion (t.ink);

            const auto box = ink.getSmallestIntegerContainer().expanded (1);

            // A text's letters are its pixels well above the panel over the empty curve; its
            // edge is the pixels next to a letter that are not letters themselves.
            auto isLetter = [&] (int x, int y)
            {
                return box.contains (x, y) && luminance (quiet.getPixelAt (x, y)) > wellLuminance + 0.05;
            };

            auto contrastOf = [&] (const juce::Image& picture)
            {
                double letters = 0.0, edge = 0.0;
                int letterCount = 0, edgeCount = 0;

                for (int y = box.getY(); y < box.getBottom(); ++y)
                    for (int x = box.getX(); x < box.getRight(); ++x)
                    {
                        const double l = luminance (picture.getPixelAt (x, y));

                        if (isLetter (x, y))
                        {
                            letters += l;
                            ++letterCount;
                        }
                        else if (isLetter (x - 1, y) || isLetter (x + 1, y) || isLetter (x, y - 1) || isLetter (x, y + 1))
                        {
                            edge += l;
                            ++edgeCount;
                        }
                    }

                return letterCount > 0 && edgeCount > 0 ? contrast (letters / letterCount, edge / edgeCount) : 0.0;
            };

            const double quietContrast = contrastOf (quiet);
            ASSERT_GT (quietContrast, 3.0) << name << " reads over the empty curve";

            const auto middle = ink.getCentre();
            const juce::Point<float> places[] = { middle, { ink.getX() + 2.0f * scale, middle.y },
                                                  { ink.getRight() - 2.0f * scale, middle.y } };

            for (int band = 0; band < 3; ++band)
            {
                for (const auto& place : places)
                {
                    // The handle as near to the place as its parameters let it go.
                    const auto target = curve.getLocalPoint (&e, place);
                    showFlatBands();
                    hostSets (processor, frequencyIds[band], curve.xToFrequency (target.x));
                    hostSets (processor, gainIds[band], juce::jlimit (-12.0f, 12.0f, curve.yToGain (target.y)));
                    e.timerCallback();

                    const auto handle = curve.getHandlePosition (band + 1);
                    const auto handleInWindow = e.getLocalPoint (&curve, handle);
                    const auto where = name + ", handle " + juce::String (band + 2) + " at " + handleInWindow.toString();
                    ASSERT_LT (handleInWindow.getDistanceFrom (place), 3.0f * scale) << where;

                    const auto picture = snapshots::renderEditor (e, scale);
                    EXPECT_GE (contrastOf (picture), 0.85 * quietContrast) << where;
                }
            }
        }
    }
}
