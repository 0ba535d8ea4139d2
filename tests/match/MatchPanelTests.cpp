// The match panel on a real processor: where dropped clips land, its states and buttons, the
// keyboard and mouse rules, how a search's result is applied (or dropped), the job thread, the
// layout figures and one search from two clip files to an applied, undoable result.

#include "ClipFixtures.h"
#include "MatchFixtures.h"
#include "support/FakeSystem.h"
#include "support/SearchGate.h"
#include "support/TestHome.h"
#include "ui/UiDriving.h"

#include "match/MatchDropBox.h"
#include "match/MatchJob.h"
#include "match/MatchPanel.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

using namespace quarna::test;

namespace
{
/** A stereo WAV at 48 kHz: a 441 Hz tone for `audibleSeconds`, then silence up to `seconds`. */
juce::File writeToneClip (const juce::File& file, double audibleSeconds, double seconds = 6.0, float level = 0.5f)
{
    // Frame counts come from rounding seconds × 48000, so the default 6 s gives 288000 frames and
    // an audible 2.0 s gives 96000.
    const int length = (int) std::lround (seconds * 48000.0);
    const int audible = (int) std::lround (audibleSeconds * 48000.0);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();

    // jmin keeps an audible length longer than the clip inside the buffer. An audible length of 0
    // writes nothing, and clear() leaves every frame zero; that is how the silent reverb clip is
    // made further down.
    for (int i = 0; i < juce::jmin (audible, length); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 48000.0));

    juce::WavAudioFormat wav;
    // The clip is always written as 24-bit at 48 kHz. The file is returned so a call can be passed
    // straight into a drop list.
    writeWithFormat (wav, file, audio, 48000.0, 24);
    return file;
}

juce::File writeClipData (const juce::File& file, const ClipData& clip)
{
    // The buffer length comes from the left channel, and the loop reads the right channel at the
    // same index, so a ClipData passed here needs a right channel at least as long as its left.
    juce::AudioBuffer<float> audio (2, (int) clip.left.size());

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, clip.left[(size_t) i]);
        audio.setSample (1, i, clip.right[(size_t) i]);
    }

    juce::WavAudioFormat wav;
    // The file is written as 32-bit at the clip's own sample rate, which lets tests write clips at
    // rates such as 1000 Hz or 8 kHz.
    writeWithFormat (wav, file, audio, clip.sampleRate, 32);
    return file;
}

/** A result as a finished search hands it over. */
MatchResult finishedResult (float decay = 3.3f, float difference = 1.9f)
{
    // Fields not set here, cancelled and failed among them, keep MatchResult's defaults; with
    // those defaults the panel applies the result as a success.
    MatchResult r;
    r.settings.decay = decay;
    r.differenceDb = difference;
    r.levelOffsetDb = -1.25f;
    r.evaluations = 900;
    return r;
}

/** Waits for the panel's timer to take the job's result (at most 20 s). */
bool waitUntilIdle (MatchPanel& panel, int timeoutMs = 20000)
{
    // The deadline is in milliseconds on the high-resolution counter; the default gives 20 s.
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // runMessagesFor runs the message loop in 10 ms slices, which gives the panel's timer the
    // chance to take the result and leave the running state.
    while (panel.isRunning() && juce::Time::getMillisecondCounterHiRes() < end)
        runMessagesFor (10);

    // The return value is re-checked after the loop, so false means the deadline passed with the
    // panel still running; callers wrap this in ASSERT_TRUE.
    return ! panel.isRunning();
}

/** Waits for a real search to end and the panel to take its result. A search takes what it
    takes on this machine (minutes under a sanitizer on a busy one), so there is no limit here:
    the test's own timeout ends a search that never ends. */
void waitUntilSearchEnds (MatchPanel& panel)
{
    while (panel.isRunning())
        runMessagesFor (10);
}

// Each test gets its own scratch folder, processor and panel. The panel is declared last, so it is
// built after the processor it takes and destroyed before it.
struct PanelFixture : public ::testing::Test
{
    PanelFixture()
    {
        // With these bounds the layout checks put the 560 × 440 card at x0 = (720 − 560) / 2 = 80
        // and y0 = (530 − 440) / 2 = 45.
        panel.setBounds (0, 0, 720, 530);
        // Every close request is counted, so the keyboard and mouse test can see how many times
        // the panel asked to close.
        panel.onClose = [this] { ++closes; };
    }

    // The destructor body runs before the members are destroyed, so any messages still queued are
    // handled while the panel and processor still exist.
    ~PanelFixture() override { pumpMessages(); }

    // Each tone file is 6 s long in total and differs only in its audible length, so the placement
    // rules compare audible lengths and not file lengths.
    juce::File tone (const juce::String& name, double audibleSeconds) { return writeToneClip (scratch.get().getChildFile (name), audibleSeconds); }

    void drop (std::initializer_list<juce::File> files)
    {
        juce::StringArray paths;

        for (auto& f : files)
            paths.add (f.getFullPathName());

        // The drop goes to the panel as a whole, with no box or coordinates, so the panel's own
        // placement rules decide where each clip lands.
        panel.filesDropped (paths);
    }

    // Returns an empty string when the box holds no clip, for example while it shows an error.
    juce::String dryName() const { return panel.dryBox->clip ? panel.dryBox->clip->fileName : juce::String(); }
    juce::String reverbName() const { return panel.reverbBox->clip ? panel.reverbBox->clip->fileName : juce::String(); }

    /** The visible buttons of the bottom row, left to right, by their text. */
    juce::StringArray bottomRow() const
    {
        juce::Array<const juce::TextButton*> shown;

        // Only these five buttons are considered, and only the visible ones are kept.
        for (auto* b : { &panel.closeButton, &panel.cancelButton, &panel.matchAgainButton, &panel.matchButton, &panel.saveAsNewButton })
            if (b->isVisible())
                shown.add (b);

        // Sorting by x gives the order on screen, not the order in which the buttons are declared.
        std::sort (shown.begin(), shown.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
        juce::StringArray texts;

        for (auto* b : shown)
            texts.add (b->getButtonText());

        return texts;
    }

    /** A stand-in search that records its requests and returns `answer`. */
    void answerWith (const MatchResult& answer)
    {
        // The search records every request's options and both clips' sample rates, then returns
        // the same answer whatever it is given. The tests read these vectors only after
        // waitUntilIdle has seen the panel stop running.
        panel.search = [this, answer] (const ClipData& dry, const ClipData& reverb, const MatchOptions& options)
        {
            requests.push_back (options);
            rates.push_back ({ dry.sampleRate, reverb.sampleRate });
            return answer;
        };
    }

    /** A stand-in search that reports a little progress, then waits to be cancelled. */
    void searchUntilCancelled (float reportedProgress = 0.3f, float best = 4.25f)
    {
        // One progress report is sent, then the search polls shouldCancel every 2 ms and returns a
        // result marked cancelled. The panel therefore stays running until CANCEL, Escape or
        // deleting the panel stops it.
        panel.search = [reportedProgress, best] (const ClipData&, const ClipData&, const MatchOptions& options)
        {
            float p = reportedProgress, b = best;
            options.onProgress (p, b);

            while (! options.shouldCancel())
                juce::Thread::sleep (2);

            MatchResult r;
            r.cancelled = true;
            return r;
        };
    }

    // Pumping messages after the click lets the start of the search and any state change it posts
    // take effect before the test asserts.
    void clickMatch()
    {
        click (panel.matchButton);
        pumpMessages();
    }

    float parameter (const char* id) const
    {
        // convertFrom0to1 turns the normalised value back into the parameter's own range, so a
        // test can compare it directly with a result's settings, for example 5.0 for decay.
        auto* p = processor.valueTreeState.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void setParameter (const char* id, float value)
    {
        auto* p = processor.valueTreeState.getParameter (id);
        // The value is set through setValueNotifyingHost as a normalised value, so listeners see
        // the change the same way they see one made by the host.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    ScratchFolder scratch;
    QuarnaAudioProcessor processor;
    std::vector<MatchOptions> requests;
    std::vector<std::pair<double, double>> rates;
    int closes = 0;
    MatchPanel panel { processor };
};
} // namespace

//==============================================================================
TEST (MatchPanelRules, ClipNamesAreClassifiedDryFirst)
{
    // Roles are −1 for dry, 1 for reverb and 0 for neither. The cases show that only the file name
    // is read, not its folders; that case does not matter ("reVERB"); that a word inside another
    // word counts ("Lexverb"); and that "Drywet" is classed as dry.
    const struct { const char* name; int role; } cases[] = {
        { "Vocal DRY.wav", -1 }, { "pad_wet.flac", 1 }, { "Lexverb take.aif", 1 }, { "Drywet mix.wav", -1 },
        { "guitar.wav", 0 }, { "/folder/dry stuff/guitar.wav", 0 }, { "C:\\dry\\guitar.wav", 0 }, { "reVERB.bwclip", 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (classifyClipName (c.name), c.role) << c.name;
}

TEST (MatchPanelRules, TimeLeftIsRoundedToFiveSecondsOrMinutes)
{
    // The escaped text is the placeholder expected at progress 0 and 0.05. Every other case agrees
    // with a remaining time of elapsed × (1 − progress) / progress: 60 s at 0.25 leaves 180 s,
    // "about 3 min"; 2 s at 0.5 leaves 2 s, shown as the 5 s floor; 12.5 and 17.5 leave 12.5 and
    // 17.5, shown as 10 and 20 s.
    const struct { double elapsed; float progress; const char* text; } cases[] = {
        { 100.0, 0.0f, "\xe2\x80\xa6" },  { 100.0, 0.05f, "\xe2\x80\xa6" }, { 20.0, 0.5f, "about 20 s" },
        { 60.0, 0.25f, "about 3 min" },   { 2.0, 0.5f, "about 5 s" },       { 62.0, 0.5f, "about 1 min" },
        { 12.5, 0.5f, "about 10 s" },     { 17.5, 0.5f, "about 20 s" },     { 0.0, 1.0f, "about 5 s" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatTimeLeft (c.elapsed, c.progress), juce::String (juce::CharPointer_UTF8 (c.text)))
            << c.elapsed << " s at " << c.progress;
}

TEST (MatchPanelRules, TheKeptSettingsSentenceNamesOnlyWhatTheSearchLeftAlone)
{
    // Settings equal to the defaults are named as kept. Changing only decay names all three;
    // halving chorus drops both modulation and chorus from the sentence, leaving width.
    const auto start = makeDefaultReverbSettings();
    auto matched = start;
    matched.decay = 4.0f;
    EXPECT_EQ (keptSettingsSentence (matched, start), "Modulation, chorus and width are kept from your settings.");

    matched.chorus = start.chorus * 0.5f;
    EXPECT_EQ (keptSettingsSentence (matched, start), "Width is kept from your settings.");
}

//==============================================================================
TEST_F (PanelFixture, SingleFilesFillTheEmptyBoxesThenFollowTheirNames)
{
    // With both boxes empty, the first single file goes to the dry box and the next one to the
    // reverb box.
    drop ({ tone ("one.wav", 2.0) });
    EXPECT_EQ (dryName(), "one.wav");
    drop ({ tone ("two.wav", 2.0) });
    EXPECT_EQ (reverbName(), "two.wav");

    // Both full: a "dry" name replaces the dry clip, whatever its length.
    drop ({ tone ("take dry.wav", 5.0) });
    EXPECT_EQ (dryName(), "take dry.wav");
    EXPECT_EQ (reverbName(), "two.wav");

    // Both full, no role word: at most as long as the dry clip replaces it, longer the reverb.
    drop ({ tone ("short.wav", 3.0) });
    EXPECT_EQ (dryName(), "short.wav");
    drop ({ tone ("long.wav", 4.0) });
    EXPECT_EQ (reverbName(), "long.wav");
    EXPECT_EQ (dryName(), "short.wav");

    // With only the reverb box full, a file without a role goes to DRY.
    panel.dryBox->setError ("gone");
    drop ({ tone ("three.wav", 1.0) });
    EXPECT_EQ (dryName(), "three.wav");
}

TEST_F (PanelFixture, PairsArePlacedByNameWordsThenAudibleLengthThenDropOrder)
{
    // In the first three cases the shorter audible clip goes to dry, and a tie goes to the first
    // file dropped. A "wet" or "verb" word sends its file to the reverb box even when it is the
    // shorter one. Between two "dry" names the shorter clip is placed as dry (3 s against 5 s).
    const struct { const char* a; double lengthA; const char* b; double lengthB; const char* dry; } cases[] = {
        { "first.wav", 3.0, "second.wav", 5.2, "first.wav" },
        { "first.wav", 5.2, "second.wav", 3.0, "second.wav" },
        { "first.wav", 3.0, "second.wav", 3.0, "first.wav" },
        { "the wet.wav", 1.0, "plain.wav", 5.0, "plain.wav" },
        { "plain.wav", 5.0, "the verb.wav", 1.0, "plain.wav" },
        { "plain.wav", 1.0, "a dry.wav", 5.0, "a dry.wav" },
        { "x dry.wav", 5.0, "y dry.wav", 3.0, "y dry.wav" },
    };

    for (const auto& c : cases)
    {
        const auto a = tone (c.a, c.lengthA), b = tone (c.b, c.lengthB);
        drop ({ a, b });
        EXPECT_EQ (dryName(), c.dry) << c.a << " + " << c.b;
        EXPECT_EQ (reverbName(), juce::String (c.dry) == c.a ? c.b : c.a) << c.a << " + " << c.b;
        // Each case writes its own pair of files and removes them afterwards.
        a.deleteFile();
        b.deleteFile();
    }
}

TEST_F (PanelFixture, OnlyTheFirstTwoClipFilesCountAndOtherFilesAreIgnored)
{
    const auto notes = scratch.get().getChildFile ("notes.txt");
    notes.replaceWithText ("not audio");

    // Only a (4 s) and b (2 s) are placed, and b, the shorter one, becomes dry; c is never read.
    drop ({ tone ("a.wav", 4.0), tone ("b.wav", 2.0), tone ("c.wav", 1.0) });
    EXPECT_EQ (dryName(), "b.wav");
    EXPECT_EQ (reverbName(), "a.wav");

    // A text file and one clip: a single-file drop, which replaces the shorter-or-equal box.
    drop ({ notes, tone ("d.wav", 1.0) });
    // Once the text file is skipped, d is audible for 1 s, no longer than b's 2 s, so it replaces
    // the dry clip.
    EXPECT_EQ (dryName(), "d.wav");
    EXPECT_EQ (reverbName(), "a.wav");
}

TEST_F (PanelFixture, UnreadableAndSilentClipsAreRefusedInTheirBox)
{
    // The file name holds a "dry" word but the content is text, so the dry box shows a read error.
    // The silent clip is named "wet" and is written with no audible part.
    const auto broken = scratch.get().getChildFile ("broken dry.wav");
    broken.replaceWithText ("RIFF but not really");
    const auto silent = writeToneClip (scratch.get().getChildFile ("quiet wet.wav"), 0.0);

    drop ({ broken, silent });
    EXPECT_FALSE (panel.dryBox->clip.has_value());
    EXPECT_EQ (panel.dryBox->error, "Can't read broken dry.wav as audio");
    EXPECT_FALSE (panel.reverbBox->clip.has_value());
    EXPECT_EQ (panel.reverbBox->error, "quiet wet.wav is silent");
    // MATCH needs a clip in both boxes, and a box showing an error holds no clip.
    EXPECT_FALSE (panel.matchButton.isEnabled());
    EXPECT_TRUE (panel.swapButton.isVisible()) << "errors can be swapped too";

    // A good file takes the place of the error.
    drop ({ tone ("good dry.wav", 1.0) });
    EXPECT_EQ (dryName(), "good dry.wav");
    EXPECT_TRUE (panel.dryBox->error.isEmpty());
}

TEST_F (PanelFixture, DropsOnABoxLoadIntoItOrGoToThePanel)
{
    const auto notes = scratch.get().getChildFile ("notes.txt");
    notes.replaceWithText ("text");
    const auto dry = tone ("the dry.wav", 1.0);

    // One clip among other files loads into the box it was dropped on, whatever its name.
    EXPECT_TRUE (panel.reverbBox->isInterestedInFileDrag ({ notes.getFullPathName(), dry.getFullPathName() }));
    EXPECT_FALSE (panel.reverbBox->isInterestedInFileDrag ({ notes.getFullPathName() }));
    panel.reverbBox->filesDropped ({ notes.getFullPathName(), dry.getFullPathName() }, 5, 5);
    // The clip goes to the box it was dropped on even though its name holds a "dry" word.
    EXPECT_EQ (reverbName(), "the dry.wav");

    // Two clips go to the panel's placement.
    panel.reverbBox->filesDropped ({ tone ("x wet.wav", 1.0).getFullPathName(), dry.getFullPathName() }, 5, 5);
    // Two clips dropped on a box follow the panel's name rules, so "the dry.wav" moves to the dry
    // box and "x wet.wav" takes the reverb box.
    EXPECT_EQ (dryName(), "the dry.wav");
    EXPECT_EQ (reverbName(), "x wet.wav");
}

TEST_F (PanelFixture, TheBoxesChooserLoadsTheChosenFile)
{
    // FakeSystem records the dialogs the panel opens, so the test can read their options and
    // answer them itself.
    FakeSystem system;
    click (*panel.reverbBox);
    auto* dialog = system.lastDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->options.title, "Choose the reverb bounce");
    EXPECT_EQ (dialog->options.patterns, "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.caf;*.bwclip");

    system.answerLastDialog ({ tone ("picked.wav", 1.0) });
    EXPECT_EQ (reverbName(), "picked.wav");

    // A chooser answered after the panel has gone does nothing.
    click (*panel.dryBox);
    // Resetting dryBox destroys the box whose chooser is still open; the late answer has to be
    // ignored without touching it.
    panel.dryBox.reset();
    system.answerLastDialog ({ tone ("late.wav", 1.0) });
}

//==============================================================================
TEST_F (PanelFixture, ButtonsAndTheBottomRowFollowTheState)
{
    // Every expected bound is an offset from the card's corner, here x0 = 80 and y0 = 45.
    const int x0 = (720 - 560) / 2, y0 = (530 - 440) / 2;
    EXPECT_EQ (bottomRow(), juce::StringArray ({ "CLOSE", "MATCH" }));
    EXPECT_FALSE (panel.matchButton.isEnabled());
    EXPECT_FALSE (panel.swapButton.isVisible());
    // The dry box spans 24 to 274 and the reverb box 286 to 536, which leaves 12 px between them
    // and 24 px of margin on each side of the 560-wide card.
    EXPECT_EQ (panel.closeButton.getBounds(), juce::Rectangle<int> (x0 + 145, y0 + 390, 130, 28));
    EXPECT_EQ (panel.dryBox->getBounds(), juce::Rectangle<int> (x0 + 24, y0 + 96, 250, 84));
    EXPECT_EQ (panel.reverbBox->getBounds(), juce::Rectangle<int> (x0 + 286, y0 + 96, 250, 84));

    drop ({ tone ("a dry.wav", 1.0), tone ("a wet.wav", 1.0) });
    EXPECT_TRUE (panel.matchButton.isEnabled());
    // The swap button ends at 472 + 64 = 536, in line with the reverb box's right edge, and its
    // bottom at 91 is 5 px above the boxes.
    EXPECT_EQ (panel.swapButton.getBounds(), juce::Rectangle<int> (x0 + 472, y0 + 69, 64, 22));
    // The toggle state is what marks MATCH as the primary button while idle.
    EXPECT_TRUE (panel.matchButton.getToggleState()) << "MATCH reads as the primary action";

    searchUntilCancelled();
    clickMatch();
    ASSERT_TRUE (panel.isRunning());
    // The expected x values fit 130-wide buttons 10 px apart and centred on the card: one button
    // sits at (560 − 130) / 2 = 215, two at (560 − 270) / 2 = 145, and three at (560 − 410) / 2 =
    // 75, with the third at 75 + 280 = 355.
    EXPECT_EQ (bottomRow(), juce::StringArray ({ "CANCEL" }));
    EXPECT_EQ (panel.cancelButton.getX(), x0 + 215);
    EXPECT_FALSE (panel.swapButton.isVisible());
    EXPECT_FALSE (panel.dryBox->isEnabled());
    // The tone file is written only so the box has a real clip path to be offered.
    EXPECT_FALSE (panel.reverbBox->isInterestedInFileDrag ({ tone ("b.wav", 1.0).getFullPathName() })) << "no drops while searching";

    drop ({ tone ("c dry.wav", 1.0) });
    EXPECT_EQ (dryName(), "a dry.wav") << "drops are ignored while searching";

    // Cancelling takes effect inside the click: the panel is idle without any message pumping, and
    // the search sees shouldCancel and returns.
    click (panel.cancelButton);
    EXPECT_FALSE (panel.isRunning());
    EXPECT_EQ (panel.message, "Stopped. Your settings are as they were.");
    EXPECT_EQ (bottomRow(), juce::StringArray ({ "CLOSE", "MATCH" }));
    EXPECT_TRUE (panel.swapButton.isVisible());

    answerWith (finishedResult());
    clickMatch();
    ASSERT_TRUE (waitUntilIdle (panel));
    EXPECT_EQ (bottomRow(), juce::StringArray ({ "CLOSE", "MATCH AGAIN", "SAVE AS NEW" }));
    EXPECT_EQ (panel.closeButton.getX(), x0 + 75);
    EXPECT_EQ (panel.saveAsNewButton.getX(), x0 + 355);
    EXPECT_TRUE (panel.swapButton.isVisible());
}

TEST_F (PanelFixture, MatchAgainStartsFromTheFirstCaptureWithTheNextSeeds)
{
    // Decay is set to 2 before the first search; that value is captured when MATCH starts.
    setParameter ("decay", 2.0f);
    drop ({ tone ("a dry.wav", 1.0), tone ("a wet.wav", 1.0) });
    answerWith (finishedResult (5.0f));

    clickMatch();
    ASSERT_TRUE (waitUntilIdle (panel));
    // After the first search the processor holds decay 5, yet each MATCH AGAIN below starts again
    // from the captured 2.
    EXPECT_NEAR (parameter ("decay"), 5.0f, 0.01f) << "the result was applied";

    for (int again = 0; again < 2; ++again)
    {
        click (panel.matchAgainButton);
        ASSERT_TRUE (waitUntilIdle (panel));
    }

    ASSERT_EQ (requests.size(), 3u);

    for (int i = 0; i < 3; ++i)
    {
        // Each of the three searches gets the next seed: 1, 2 and 3.
        EXPECT_EQ (requests[(size_t) i].seed, i + 1);
        EXPECT_NEAR (requests[(size_t) i].startSettings.decay, 2.0f, 0.01f) << "search " << i + 1;
        EXPECT_EQ (requests[(size_t) i].evaluationBudget, 900);
        // The thread count is one less than the number of CPUs, and never less than 1.
        EXPECT_EQ (requests[(size_t) i].threads, juce::jmax (juce::SystemStats::getNumCpus() - 1, 1));
        // calmHighs follows the processor's flag when a search starts; the flag is cleared further
        // down, and the fourth request then carries false.
        EXPECT_TRUE (requests[(size_t) i].calmHighs);
    }

    // SWAP forgets the capture: the next search starts from the applied result.
    click (panel.swapButton);
    // SWAP clears the result, and with it the captured start settings.
    EXPECT_FALSE (panel.result.has_value());
    processor.calmHighs = false;
    clickMatch();
    ASSERT_TRUE (waitUntilIdle (panel));
    ASSERT_EQ (requests.size(), 4u);
    // The fourth search, started with MATCH after SWAP, carries seed 3 like the third, not 1 and
    // not 4.
    EXPECT_EQ (requests[3].seed, 3) << "the seed is not reset";
    EXPECT_NEAR (requests[3].startSettings.decay, 5.0f, 0.01f);
    EXPECT_FALSE (requests[3].calmHighs);

    // So does a new clip.
    setParameter ("decay", 7.0f);
    // A new dry clip also drops the capture, so the fifth search starts from the current decay of
    // 7.
    drop ({ tone ("b dry.wav", 1.0) });
    clickMatch();
    ASSERT_TRUE (waitUntilIdle (panel));
    ASSERT_EQ (requests.size(), 5u);
    EXPECT_NEAR (requests[4].startSettings.decay, 7.0f, 0.01f);
}

TEST_F (PanelFixture, TheReverbClipIsResampledToTheDryRate)
{
    // The reverb clip is written at 44.1 kHz as 16-bit, while the tone clips are always 48 kHz.
    juce::AudioBuffer<float> audio = makeSines (2, 44100, 44100.0);
    juce::WavAudioFormat wav;
    const auto wet = scratch.get().getChildFile ("at 44k wet.wav");
    ASSERT_TRUE (writeWithFormat (wav, wet, audio, 44100.0, 16));

    drop ({ tone ("dry.wav", 1.0), wet });
    answerWith (finishedResult());
    clickMatch();
    ASSERT_TRUE (waitUntilIdle (panel));
    ASSERT_EQ (rates.size(), 1u);
    // The search gets both clips at the dry clip's 48 kHz; only the copy handed to the search is
    // resampled.
    EXPECT_EQ (rates[0], std::make_pair (48000.0, 48000.0));
    EXPECT_EQ (panel.reverbBox->clip->data.sampleRate, 44100.0) << "the box keeps its own clip";
}

TEST_F (PanelFixture, APairBeyondWhatASearchMayTakeIsRefusedAndNoSearchStarts)
{
    // 80 kB and 480 kB of files: a dry clip at 1 MHz, and a reverb clip that at that rate would
    // be 60 s at 1 MHz. The clip above the highest rate is refused as its box reads it, from its
    // header, and MATCH stays off.
    const auto [dry, reverb] = makeFarApartRatesPair();
    // Each file is written at the rate its ClipData carries, so the dry file's header shows a rate
    // above the limit.
    drop ({ writeClipData (scratch.get().getChildFile ("hit dry.wav"), dry),
            writeClipData (scratch.get().getChildFile ("hit wet.wav"), reverb) });
    EXPECT_FALSE (panel.dryBox->clip.has_value());
    EXPECT_EQ (panel.dryBox->error, "Can't match clips above 192 kHz: bounce hit dry.wav at 192 kHz or less.");
    ASSERT_TRUE (panel.reverbBox->clip.has_value());
    // The reverb clip is read in full: 60000 samples.
    EXPECT_EQ (panel.reverbBox->clip->data.left.size(), 60000u) << "the other box keeps its clip";
    EXPECT_FALSE (panel.matchButton.isEnabled());

    answerWith (finishedResult());
    // The click hits a disabled MATCH, so no request reaches the search and the panel stays idle.
    clickMatch();
    EXPECT_FALSE (panel.isRunning());
    EXPECT_TRUE (requests.empty()) << "no search was started";
    EXPECT_FALSE (panel.result.has_value());
    EXPECT_EQ (bottomRow(), juce::StringArray ({ "CLOSE", "MATCH" }));

    // The same clips the other way round: the reverb clip is the one above the highest rate.
    drop ({ writeClipData (scratch.get().getChildFile ("tone dry.wav"), reverb),
            writeClipData (scratch.get().getChildFile ("hit verb.wav"), dry) });
    // The file named "tone dry.wav" carries the pair's reverb data, 60000 samples at 1000 Hz, and
    // loads into the dry box. The file named with "verb" carries the data that is refused.
    ASSERT_TRUE (panel.dryBox->clip.has_value());
    EXPECT_EQ (panel.dryBox->clip->data.sampleRate, 1000.0);
    EXPECT_FALSE (panel.reverbBox->clip.has_value());
    EXPECT_EQ (panel.reverbBox->error, "Can't match clips above 192 kHz: bounce hit verb.wav at 192 kHz or less.");
    EXPECT_FALSE (panel.matchButton.isEnabled());
    clickMatch();
    EXPECT_FALSE (panel.isRunning());
    EXPECT_TRUE (requests.empty()) << "no search was started";
}

TEST_F (PanelFixture, AnAppliedResultIsOneUndoStepAndSaysWhatItKept)
{
    // The dirty flag is cleared and the preset name remembered, so the test can see what the match
    // itself changes.
    processor.presetManager.dirty = false;
    const auto name = processor.presetManager.getCurrentName();
    const float decayBefore = parameter ("decay");
    setParameter ("mix", 40.0f);
    const float mixBefore = parameter ("mix");
    // The history is cleared and dirty reset after mix is moved, so the mix change is neither
    // undoable here nor counted as the match's change.
    processor.undoSupport.undoManager.clearUndoHistory();
    processor.presetManager.dirty = false;

    drop ({ tone ("a dry.wav", 1.0), tone ("a wet.wav", 1.0) });
    auto found = finishedResult (4.5f, 2.6f);
    // Starting the found settings from the processor's own settings makes every field the search
    // did not touch equal to the current one; the kept-settings sentence then names modulation,
    // chorus and width.
    found.settings = processor.makeReverbSettings();   // the search left modulation and chorus alone
    found.settings.decay = 4.5f;
    found.settings.mix = 0.8f;
    answerWith (found);
    // Mix is locked before the search ends, so applying the result skips it and the message adds
    // the locked-setting sentence.
    processor.presetManager.setLocked ("mix", true);
    clickMatch();
    ASSERT_TRUE (waitUntilIdle (panel));

    ASSERT_TRUE (panel.result.has_value());
    EXPECT_EQ (panel.message, "Applied as an unsaved change (undo goes back). Modulation, chorus and width are kept from "
                              "your settings. Mix is locked, so it stayed as it was.");
    EXPECT_NEAR (parameter ("decay"), 4.5f, 0.01f);
    EXPECT_EQ (parameter ("mix"), mixBefore) << "the locked mix stays";
    EXPECT_TRUE (processor.presetManager.dirty.load());
    // The result is applied as an unsaved change to the current preset, so the preset keeps its
    // name.
    EXPECT_EQ (processor.presetManager.getCurrentName(), name);

    processor.undoSupport.undoManager.undo();
    EXPECT_NEAR (parameter ("decay"), decayBefore, 0.01f) << "one undo takes the whole match back";
    // One undo brings decay back and leaves nothing more to undo, so the whole match was recorded
    // as a single step.
    EXPECT_FALSE (processor.undoSupport.undoManager.canUndo());
}

TEST_F (PanelFixture, CancelledAndFailedSearchesApplyNothing)
{
    drop ({ tone ("a dry.wav", 1.0), tone ("a wet.wav", 1.0) });
    const float decayBefore = parameter ("decay");

    // This result carries real settings (decay 9) but is marked cancelled, so the panel must drop
    // it rather than apply it.
    MatchResult cancelled = finishedResult (9.0f);
    cancelled.cancelled = true;
    answerWith (cancelled);
    clickMatch();
    ASSERT_TRUE (waitUntilIdle (panel));
    EXPECT_FALSE (panel.result.has_value()) << "a cancelled result is dropped silently";
    EXPECT_TRUE (panel.message.isEmpty());
    EXPECT_EQ (bottomRow(), juce::StringArray ({ "CLOSE", "MATCH" }));

    MatchResult failed;
    failed.failed = true;
    failed.failure = matchFailure::silentReverb;
    answerWith (failed);
    clickMatch();
    ASSERT_TRUE (waitUntilIdle (panel));
    EXPECT_FALSE (panel.result.has_value());
    // A failed result's failure text becomes the panel's message unchanged.
    EXPECT_EQ (panel.message, matchFailure::silentReverb);

    // The search throws on the job's thread; the panel ends in the idle state with a general
    // message, and nothing is applied.
    panel.search = [] (const ClipData&, const ClipData&, const MatchOptions&) -> MatchResult { throw std::runtime_error ("boom"); };
    clickMatch();
    ASSERT_TRUE (waitUntilIdle (panel));
    EXPECT_FALSE (panel.result.has_value());
    EXPECT_EQ (panel.message, "Couldn't finish the search");
    EXPECT_EQ (bottomRow(), juce::StringArray ({ "CLOSE", "MATCH" }));
    EXPECT_EQ (parameter ("decay"), decayBefore);
}

TEST_F (PanelFixture, EscapeAndOutsideClicksFollowTheState)
{
    // (10, 10) lies outside the card, which spans 80 to 640 across and 45 to 485 down; (360, 300)
    // lies on it.
    const auto outside = juce::Point<float> (10.0f, 10.0f), onCard = juce::Point<float> (360.0f, 300.0f);

    // Idle: a click on the card does nothing, a click outside closes, and so does Escape.
    click (panel, onCard);
    EXPECT_EQ (closes, 0);
    click (panel, outside);
    EXPECT_EQ (closes, 1);
    // press returns whether the panel used the key: Escape with Shift and a plain letter are both
    // passed on.
    EXPECT_FALSE (press (panel, juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (press (panel, 'a'));
    EXPECT_TRUE (press (panel, juce::KeyPress::escapeKey));
    EXPECT_EQ (closes, 2);

    // Running: outside clicks do nothing; Escape cancels and keeps the panel.
    drop ({ tone ("a dry.wav", 1.0), tone ("a wet.wav", 1.0) });
    searchUntilCancelled();
    clickMatch();
    // While a search runs, a click outside neither closes the panel nor stops the search.
    click (panel, outside);
    EXPECT_TRUE (panel.isRunning());
    // Escape is used and cancels the search at once, and closes is still 2.
    EXPECT_TRUE (press (panel, juce::KeyPress::escapeKey));
    EXPECT_FALSE (panel.isRunning());
    EXPECT_EQ (closes, 2);
    EXPECT_EQ (panel.message, "Stopped. Your settings are as they were.");

    // Stopped is idle again: Escape closes.
    EXPECT_TRUE (press (panel, juce::KeyPress::escapeKey));
    EXPECT_EQ (closes, 3);
}

TEST_F (PanelFixture, DeletingThePanelEndsItsSearch)
{
    // A second panel on the heap can be deleted in the middle of a search, while the fixture's
    // panel stays untouched.
    auto other = std::make_unique<MatchPanel> (processor);
    // Atomics are used because the search sets these flags on the job's thread while the test
    // thread reads them.
    std::atomic<bool> searching { false }, stopped { false };
    other->search = [&] (const ClipData&, const ClipData&, const MatchOptions& options)
    {
        searching = true;

        while (! options.shouldCancel())
            juce::Thread::sleep (1);

        stopped = true;
        return MatchResult {};
    };

    other->filesDropped ({ tone ("a dry.wav", 1.0).getFullPathName(), tone ("a wet.wav", 1.0).getFullPathName() });
    click (other->matchButton);
    ASSERT_TRUE (other->isRunning());

    // Spinning until the search has started makes the deletion land during the search and not
    // before it begins.
    while (! searching)
        juce::Thread::sleep (1);

    other.reset();
    // stopped is read right after reset returns, so deleting the panel must cancel the search and
    // wait for its function to return.
    EXPECT_TRUE (stopped.load()) << "the search had ended when the deletion returned";
}

TEST_F (PanelFixture, ProgressIsPublishedAndTheBarNeverDrawsNarrowerThan8Pixels)
{
    drop ({ tone ("a dry.wav", 1.0), tone ("a wet.wav", 1.0) });
    // A progress of 0.001 would draw as much less than a pixel, which is what tests the 8 px
    // minimum.
    searchUntilCancelled (0.001f, 0.0f);
    clickMatch();
    ASSERT_TRUE (panel.isRunning());

    // The loop polls for up to 200 × 10 ms for the timer to copy the progress across.
    for (int i = 0; i < 200 && panel.progress == 0.0f; ++i)
        runMessagesFor (10);

    ASSERT_EQ (panel.progress, 0.001f) << "the timer copies what the search reported";

    // x0 is the card's left edge, the bar starts 24 px into the card, and y is a row inside the
    // bar.
    const int x0 = 80, y = 45 + 262 + 4;
    auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    const auto cyan = juce::Colour (0xff4cc3f0u);
    EXPECT_EQ (image.getPixelAt (x0 + 24 + 4, y), cyan);
    EXPECT_EQ (image.getPixelAt (x0 + 24 + 6, y), cyan);
    // With an 8 px minimum the bar covers offsets 0 to 7, so offsets 4 and 6 are bar-coloured and
    // offset 12 shows the colour behind the bar.
    EXPECT_NE (image.getPixelAt (x0 + 24 + 12, y), cyan);
    EXPECT_EQ (image.getPixelAt (x0 + 24 + 12, y), juce::Colour (0xff101215u));
}

//==============================================================================
TEST (MatchJob, RunsLowOnItsNamedThreadAndPublishesTheResult)
{
    // −100 lies outside Linux's nice range, so it shows that the search has not recorded a value
    // yet.
    std::atomic<int> niceInSearch { -100 };
    juce::String threadName;
    // SYS_gettid gives the calling thread's id, so getpriority reads this thread's nice value and
    // not the whole process's.
    const int niceHere = ::getpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid));

    MatchOptions options;
    options.seed = 7;
    // The job starts its search as soon as it is made; the test only polls done. The empty clips
    // are never read by this search.
    auto job = makeMatchJob ({}, {}, options, [&] (const ClipData&, const ClipData&, const MatchOptions& o)
    {
        niceInSearch = ::getpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid));
        threadName = juce::Thread::getCurrentThread()->getThreadName();
        float p = 0.5f, best = 3.0f;
        o.onProgress (p, best);
        auto r = finishedResult();
        // The seed is sent back as the evaluation count, which proves the options reach the
        // search.
        r.evaluations = o.seed;
        return r;
    });

    // The loop waits for up to about 2 s; the acquire load orders the later read of the plain
    // result field after the done flag.
    for (int i = 0; i < 2000 && ! job->done.load (std::memory_order_acquire); ++i)
        juce::Thread::sleep (1);

    ASSERT_TRUE (job->done.load (std::memory_order_acquire));
    EXPECT_EQ (job->result.evaluations, 7);
    EXPECT_EQ (job->progress.load(), 0.5f);
    EXPECT_EQ (job->bestDifference.load(), 3.0f);
    EXPECT_EQ (threadName, "Quarna match");
    // A higher nice value means a lower priority, so the search runs below the thread that started
    // it.
    EXPECT_GT (niceInSearch.load(), niceHere) << "below the priority of the thread that started it";
}

TEST (MatchJob, BeforeTheFirstReportEverythingReadsZero)
{
    std::atomic<bool> release { false };
    auto job = makeMatchJob ({}, {}, {}, [&] (const ClipData&, const ClipData&, const MatchOptions& o)
    {
        // The search waits for release or for a cancel, so at the end of the test it can return
        // and the job can be destroyed.
        while (! release && ! o.shouldCancel())
            juce::Thread::sleep (1);

        return MatchResult {};
    });

    EXPECT_EQ (job->progress.load(), 0.0f);
    EXPECT_EQ (job->bestDifference.load(), 0.0f);
    EXPECT_FALSE (job->done.load());
    // modulationError is NaN while the search has not returned, which tells an unfinished result
    // from a finished one.
    EXPECT_TRUE (std::isnan (job->result.modulationError));
    release = true;
}

TEST (MatchJob, DeletingARealSearchRightAfterStartingItReturnsAtOnce)
{
    // Held at its first poll, in the analysis before any render; deleting the job then stops it
    // within one analysis frame: nothing is rendered and no stage begins.
    auto dry = makeBurstClip (48000.0, 1.5, { 0.1, 0.6 });
    auto wet = renderThroughEngine (dry, knownMatchSettings());
    MatchOptions options;
    options.threads = juce::jmax (juce::SystemStats::getNumCpus() - 1, 1);

    // The gate holds the search at its first poll in the trim stage; searchFunction is given 900.
    SearchGate gate (matchWork::Stage::trim);
    auto job = makeMatchJob (std::move (dry), std::move (wet), options, gate.searchFunction (900));
    ASSERT_TRUE (gate.waitUntilHeld());

    // Nothing is cancelled by hand: destroying the job has to stop the search.
    job.reset();
    EXPECT_TRUE (gate.endedCancelled());

    // workAfterHeld counts only the work done after the gate released the held search.
    const auto after = gate.workAfterHeld();
    EXPECT_EQ (after.stagesEntered, 0);
    EXPECT_EQ (after.rendersStarted, 0);
    EXPECT_EQ (after.renderBlocks, 0);
    EXPECT_LE (after.analysisFrames, 1);
}

//==============================================================================
TEST_F (PanelFixture, TwoClipFilesMatchedEndToEndAndUndone)
{
    // A real search on a short pair rendered through the engine with known settings; the
    // budget is cut to one generation, as this test is about the road, not the search.
    const auto dryClip = makeBurstClip (48000.0, 1.5, { 0.05, 0.7 });
    const auto dryFile = writeClipData (scratch.get().getChildFile ("burst.wav"), dryClip);
    const auto wetFile = writeClipData (scratch.get().getChildFile ("burst verb.wav"), renderThroughEngine (dryClip, knownMatchSettings()));

    // The real search runs, but with a budget of 40 evaluations instead of whatever the panel asks
    // for.
    panel.search = [] (const ClipData& dry, const ClipData& reverb, const MatchOptions& options)
    {
        auto cheaper = options;
        cheaper.evaluationBudget = 40;
        return runMatchSearch (dry, reverb, cheaper);
    };

    const float decayBefore = parameter ("decay");
    processor.undoSupport.undoManager.clearUndoHistory();
    // The wet file is dropped first, but its "verb" name still puts it in the reverb box.
    drop ({ wetFile, dryFile });
    ASSERT_EQ (dryName(), "burst.wav");
    ASSERT_EQ (reverbName(), "burst verb.wav");

    clickMatch();
    ASSERT_TRUE (panel.isRunning());
    waitUntilSearchEnds (panel);

    ASSERT_TRUE (panel.result.has_value()) << panel.message;
    EXPECT_TRUE (panel.message.startsWith ("Applied as an unsaved change (undo goes back).")) << panel.message;
    EXPECT_GT (panel.result->evaluations, 0);
    EXPECT_TRUE (std::isfinite (panel.result->differenceDb));
    // The allowed difference is 2 % of the result's decay plus 0.01; for a decay of 3 that is
    // 0.07.
    EXPECT_NEAR (parameter ("decay"), panel.result->settings.decay, 0.02f * panel.result->settings.decay + 0.01f);
    EXPECT_TRUE (processor.presetManager.dirty.load());

    processor.undoSupport.undoManager.undo();
    EXPECT_NEAR (parameter ("decay"), decayBefore, 0.01f);
    EXPECT_FALSE (processor.undoSupport.undoManager.canUndo()) << "the match was one undo step";
}

//==============================================================================
TEST_F (PanelFixture, CancelEscapeAndClosingStopTheSearchWithinOneUnitOfWorkAtEveryStage)
{
    // Bursts at 8 kHz with the reverb ringing on between them: the search goes through all five
    // stages (the reference has modulation features) in about a second.
    const auto dryClip = makeBurstClip (8000.0, 0.9, { 0.02, 0.25 }, 0.1);
    const auto dryFile = writeClipData (scratch.get().getChildFile ("bursts dry.wav"), dryClip);
    const auto wetFile = writeClipData (scratch.get().getChildFile ("bursts wet.wav"), renderThroughEngine (dryClip, knownMatchSettings()));
    const float decayBefore = parameter ("decay");

    using matchWork::Stage;
    using Counts = matchWork::Counts;
    // A point is reached once three more render blocks are done since the stage began; analysing
    // counts three more frames, and fittingTone needs any tone step.
    const SearchGate::Point rendering = [] (const Counts& start, const Counts& now) { return now.renderBlocks >= start.renderBlocks + 3; };
    const SearchGate::Point analysing = [] (const Counts& start, const Counts& now) { return now.analysisFrames >= start.analysisFrames + 3; };
    const SearchGate::Point fittingTone = [] (const Counts& start, const Counts& now) { return now.toneSteps > start.toneSteps; };

    // Twelve points cover every stage at least once, and some stages at both rendering and
    // analysis.
    const struct { Stage stage; const SearchGate::Point& point; const char* where; } points[] = {
        { Stage::trim, analysing, "measuring the reverb's audible length" },
        { Stage::modulationFeatures, analysing, "measuring the modulation features" },
        { Stage::envelopes, analysing, "measuring the envelopes" },
        { Stage::onsets, analysing, "finding the onsets" },
        { Stage::thirdOctaves, analysing, "measuring the third octaves" },
        { Stage::explore, rendering, "rendering the first candidates" },
        { Stage::explore, analysing, "analysing the first finished render" },
        { Stage::refineOnset, rendering, "rendering onset candidates" },
        { Stage::fitModulation, analysing, "measuring a render's modulation" },
        { Stage::fitTone, rendering, "rendering for the tone fit" },
        { Stage::fitTone, fittingTone, "fitting the tone" },
        { Stage::finish, rendering, "rendering the final settings" },
    };

    enum class Way { cancelButton, escape, closingThePanel };

    for (size_t i = 0; i < std::size (points); ++i)
    {
        const auto& p = points[i];
        // i % 3 rotates the way of stopping, so each way is used at four of the twelve points.
        const auto way = (Way) (i % 3);
        SCOPED_TRACE (juce::String (p.where) + (way == Way::cancelButton ? ", CANCEL" : way == Way::escape ? ", Escape" : ", closing"));

        SearchGate gate (p.stage, p.point);
        auto matchPanel = std::make_unique<MatchPanel> (processor);
        matchPanel->setBounds (0, 0, 720, 530);
        // Each point gets a fresh gate and a fresh panel, so a stopped search leaves no state for
        // the next point.
        matchPanel->search = gate.searchFunction (0);
        matchPanel->filesDropped ({ dryFile.getFullPathName(), wetFile.getFullPathName() });
        ASSERT_TRUE (matchPanel->matchButton.isEnabled());

        click (matchPanel->matchButton);
        ASSERT_TRUE (matchPanel->isRunning());
        ASSERT_TRUE (gate.waitUntilHeld()) << "the search reached the point";
        EXPECT_EQ (gate.heldStage(), p.stage);

        if (way == Way::cancelButton)
            click (matchPanel->cancelButton);
        else if (way == Way::escape)
            EXPECT_TRUE (press (*matchPanel, juce::KeyPress::escapeKey));
        else
            matchPanel.reset();

        // A closed panel is gone, so its state and message are checked only for CANCEL and Escape.
        if (matchPanel != nullptr)
        {
            EXPECT_FALSE (matchPanel->isRunning());
            EXPECT_EQ (matchPanel->message, MatchPanel::stoppedMessage);
        }

        EXPECT_TRUE (gate.endedCancelled());

        // At most the unit each thread was in when the search was held: the start of a render,
        // one block, one frame or one tone-fit step per thread, and no further stage.
        const auto after = gate.workAfterHeld();
        EXPECT_EQ (after.stagesEntered, 0);
        // Each search thread may finish at most the one unit it was in when the search was held,
        // so the total work is bounded by the thread count.
        EXPECT_LE (after.rendersStarted + after.renderBlocks + after.analysisFrames + after.toneSteps, gate.searchThreads())
            << after.rendersStarted << " renders, " << after.renderBlocks << " blocks, " << after.analysisFrames
            << " frames, " << after.toneSteps << " tone-fit steps";
    }

    // Decay is still the value read before the twelve stopped searches, so none of them applied
    // anything.
    EXPECT_EQ (parameter ("decay"), decayBefore) << "no stopped search changes the settings";
}
