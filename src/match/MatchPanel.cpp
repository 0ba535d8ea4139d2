/*
 * Runs the match card. Two drop boxes take a dry and a reverb clip. MATCH prepares the pair and
 * hands it, with options, to a background job, and a timer polls the job's progress and best
 * difference until it reports done. A successful result is written as preset text and pasted
 * through the processor's preset manager. The state lives in the members: a job means running, a
 * held result means finished, and the message string carries refusals, failures and the stop
 * notice. After any change of state, updateButtons must run so that the bottom row and the boxes'
 * enabling match it. Free helpers classify dropped file names, estimate the time left and say
 * which settings were kept.
 */
#include "MatchPanel.h"

#include "MatchDropBox.h"
#include "MatchJob.h"
#include "MatchPair.h"
#include "MatchedPresetText.h"
#include "SearchTables.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/ModalCard.h"
#include "platform/SystemServices.h"
#include "processor/PluginProcessor.h"

#include <cmath>

const char* const MatchPanel::stoppedMessage = "Stopped. Your settings are as they were.";
const char* const MatchPanel::readyMessage = "Ready. It takes a minute or two, and your settings stay as they are until it finishes.";
const char* const MatchPanel::chooseMessage = "Choose both files to start.";
const char* const MatchPanel::runningMessage = "You can keep playing while it searches. Your settings stay as they are until it finishes.";
const char* const MatchPanel::resultSuffix = " About 2 dB is as close as two Quarna settings get; tail and tone match, stereo design does not.";

namespace
{
    namespace Palette = studio::Palette;

    // The bottom row geometry: buttons 130 wide on a 140 step leave 10 px between them, and
    // resized centres the row from these numbers.
    constexpr int bottomButtonWidth = 130, bottomButtonHeight = 28, bottomButtonStep = 140, bottomRowY = 390;
    // Three tiles 164 wide on a 174 step span 164 + 2 × 174 = 512 px, the same inner width the
    // card's text and dividers use.
    constexpr int tileWidth = 164, tileStep = 174, tileHeight = 50;
    // A translucent black painted over the whole panel behind the card, so the editor shows
    // through dimmed.
    const juce::Colour dimming { 0x80000000u };
    const juce::Colour divider { 0xff111316u };

    juce::Font regularFont (float height) { return makeUiFont (height, false, 0.0f); }

    // Wraps a byte literal as UTF-8, so symbols outside ASCII keep their meaning when they become
    // a juce::String.
    juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

    /** One figure tile's label and value. */
    struct Figure
    {
        juce::String label, value;
    };

    // Draws three tiles left to right at tileStep. Only the first value takes the caller's colour
    // and the others use the plain text colour, which lets the result row highlight the difference
    // alone.
    void drawFigureRow (juce::Graphics& g, int x, int y, const Figure (&figures)[3], juce::Colour firstValueColour)
    {
        for (int i = 0; i < 3; ++i)
        {
            const int left = x + tileStep * i;
            g.setColour (Palette::well.withAlpha ((juce::uint8) 0xb2));
            g.fillRoundedRectangle (juce::Rectangle<int> (left, y, tileWidth, tileHeight).toFloat(), 5.0f);

            g.setColour (lkv::Palette::textDim);
            g.setFont (makeUiFont (10.0f, true, 1.2f));
            // Text is 140 wide, which fits inside the 164 px tile after the 12 px left inset.
            g.drawText (figures[i].label, left + 12, y + 8, 140, 14, juce::Justification::centredLeft, true);

            g.setColour (i == 0 ? firstValueColour : lkv::Palette::text);
            g.setFont (regularFont (17.0f));
            // A single line with a minimum scale of 0.8: a long value is squeezed rather than
            // wrapped or cut at once.
            g.drawFittedText (figures[i].value, left + 12, y + 22, 140, 20, juce::Justification::centredLeft, 1, 0.8f);
        }
    }

    void drawMatchMessage (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
    {
        g.setColour (Palette::textMuted);
        g.setFont (regularFont (12.0f));
        // Up to three lines inside the area, and never squeezed horizontally (minimum scale 1.0).
        g.drawFittedText (text, area, juce::Justification::topLeft, 3, 1.0f);
    }

    /** The file name part of a path: after the last slash or backslash. */
    juce::String fileNameOf (const juce::String& path)
    {
        // Both separators are stripped in turn, so forward-slash and backslash paths both reduce
        // to the name, and a bare name comes back whole.
        return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    }
} // namespace

//==============================================================================
int classifyClipName (const juce::String& fileName)
{
    // Only the file name is tested, lower-cased, so a folder called "dry" has no effect and
    // "Pad_DRY.wav" gives -1.
    const auto name = fileNameOf (fileName).toLowerCase();

    // Tested first, so a name holding both words, such as "dry_into_verb.wav", counts as dry.
    if (name.contains ("dry"))
        return -1;

    if (name.contains ("wet") || name.contains ("verb"))
        return 1;

    return 0;
}

juce::String formatTimeLeft (double elapsedSeconds, float progress)
{
    // The negated comparison also sends a NaN progress here, so up to and including 5 % only the
    // ellipsis is shown.
    if (! (progress > 0.05f))
        return utf8 ("\xe2\x80\xa6");

    // Linear extrapolation, remaining = elapsed × (1 − p) / p: 30 s elapsed at 25 % gives 90 s.
    const double remaining = (1.0 - progress) * elapsedSeconds / progress;

    // Nearest integer, halves to even, as the figures are rounded everywhere else.
    const auto nearest = [] (double v) { return (int) std::nearbyint (v); };

    // Rounded to the nearest 5 s with a floor of 5: 12 s gives 2.4, which rounds to 2 and shows as
    // 10 s, and 1 s rounds to 0 and is raised to 5 s.
    if (remaining < 60.0)
        return "about " + juce::String (juce::jmax (5, 5 * nearest (remaining / 5.0))) + " s";

    // Whole minutes, halves to even: 90 s gives 1.5, which rounds to 2 min, and 150 s gives 2.5,
    // which also rounds to 2 min.
    return "about " + juce::String (nearest (remaining / 60.0)) + " min";
}

juce::String keptSettingsSentence (const ReverbSettings& matched, const ReverbSettings& start)
{
    // Every parameter in the modulation table is compared between the two settings. A single
    // difference means the search changed modulation, and then only width is said to be kept.
    bool modulationKept = true;

    for (const auto& param : getModulationTable())
        modulationKept = modulationKept && param.get (matched) == param.get (start);

    return modulationKept ? "Modulation, chorus and width are kept from your settings."
                          : "Width is kept from your settings.";
}

//==============================================================================
MatchPanel::MatchPanel (QuarnaAudioProcessor& owner)
    : processor (owner),
      startSettings (makeDefaultReverbSettings())
{
    // Each new panel starts at seed 1, and MATCH AGAIN increments it, so a repeat search runs with
    // a different seed from the same start settings.
    seed = 1;
    setName ("Match a reverb");
    setTitle ("Match a reverb");
    setWantsKeyboardFocus (true);

    dryBox = std::make_unique<DropBox> ("DRY", "Drop the dry bounce here");
    reverbBox = std::make_unique<DropBox> ("REVERB", "Drop the bounce through the other reverb");

    for (auto* box : { dryBox.get(), reverbBox.get() })
    {
        // Any change to either box drops the held result and the captured start settings, because
        // they belonged to the previous pair.
        box->onChange = [this] { clearResult(); };
        // Files dropped on either box go through the panel's own placement, so a single drop can
        // fill the other box or both boxes.
        box->onFilesDropped = [this] (const juce::StringArray& files) { filesDropped (files); };
        addAndMakeVisible (*box);
    }

    // createButtons adds the buttons hidden with addChildComponent, and updateButtons then decides
    // which ones show.
    createButtons();
    updateButtons();
}

MatchPanel::~MatchPanel()
{
    // The timer is stopped first, so that no tick polls the job while it is being destroyed.
    stopTimer();
    job.reset();
}

void MatchPanel::createButtons()
{
    cancelButton.setTooltip ("Stop searching and keep the settings as they were");
    matchAgainButton.setTooltip ("Search again from the same starting settings: another try may come closer");
    matchButton.setTooltip ("Find the Quarna settings that sound closest to the other reverb");
    saveAsNewButton.setTooltip ("Keep the matched settings as a preset of your own");
    swapButton.setTooltip ("Swap the two files, if the dry one ended up in the reverb box");

    closeButton.onClick = [this] { close(); };
    cancelButton.onClick = [this] { cancelMatch(); };
    matchAgainButton.onClick = [this]
    {
        ++seed;
        startMatch();
    };
    matchButton.onClick = [this] { startMatch(); };
    saveAsNewButton.onClick = [this]
    {
        // The callback is copied before close(), because onClose may delete this panel, and the
        // member could not be read after that.
        auto open = onSaveAsNew;
        close();

        // After the panel has gone: the browser takes the modal slot this panel holds.
        if (open != nullptr)
            juce::MessageManager::callAsync (std::move (open));
    };
    swapButton.onClick = [this] { swapClips(); };

    // The two primary buttons are held in the on state, and clicking them never changes it.
    for (auto* primary : { &matchButton, &saveAsNewButton })
    {
        primary->setToggleState (true, juce::dontSendNotification);
        primary->setClickingTogglesState (false);
    }

    for (auto* button : { &closeButton, &matchButton, &cancelButton, &matchAgainButton, &saveAsNewButton, &swapButton })
    {
        // No button takes keyboard focus, so focus stays with the panel, which asks for it.
        button->setWantsKeyboardFocus (false);
        addChildComponent (*button);
    }
}

void MatchPanel::updateButtons()
{
    const bool running = isRunning();
    const bool hasResult = result.has_value();
    const bool bothClips = dryBox->clip.has_value() && reverbBox->clip.has_value();
    // Read errors count as content too, so a file that failed to load in the wrong box can still
    // be swapped out.
    const bool anyContent = dryBox->clip.has_value() || reverbBox->clip.has_value()
                         || dryBox->error.isNotEmpty() || reverbBox->error.isNotEmpty();

    // Exactly one of CLOSE and CANCEL shows. MATCH and the MATCH AGAIN / SAVE AS NEW pair exclude
    // each other by whether a result is held. MATCH stays visible but disabled until both boxes
    // hold clips.
    closeButton.setVisible (! running);
    cancelButton.setVisible (running);
    matchAgainButton.setVisible (! running && hasResult);
    matchButton.setVisible (! running && ! hasResult);
    matchButton.setEnabled (bothClips);
    saveAsNewButton.setVisible (! running && hasResult);
    swapButton.setVisible (! running && anyContent);

    dryBox->setEnabled (! running);
    reverbBox->setEnabled (! running);

    // Called directly because the set of visible buttons has just changed, and resized centres
    // only the visible ones.
    resized();
}

//==============================================================================
juce::Rectangle<int> MatchPanel::getCardBounds() const
{
    // The card is centred; with integer division, an odd leftover pixel falls to the right and the
    // bottom.
    return { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

void MatchPanel::resized()
{
    const auto card = getCardBounds();
    const int x0 = card.getX(), y0 = card.getY();

    dryBox->setBounds (x0 + 24, y0 + 96, 250, 84);
    reverbBox->setBounds (x0 + 286, y0 + 96, 250, 84);
    swapButton.setBounds (x0 + 472, y0 + 69, 64, 22);

    juce::Array<juce::Button*> row;

    for (auto* button : { &closeButton, &cancelButton, &matchAgainButton, &matchButton, &saveAsNewButton })
        if (button->isVisible())
            row.add (button);

    // The row is centred on the card's middle (x0 + 280). It is n × 140 − 10 px wide, so two
    // buttons span 270 px and start at x0 + 145.
    int x = x0 + 280 - (row.size() * bottomButtonStep - 10) / 2;

    for (auto* button : row)
    {
        button->setBounds (x, y0 + bottomRowY, bottomButtonWidth, bottomButtonHeight);
        x += bottomButtonStep;
    }
}

void MatchPanel::paint (juce::Graphics& g)
{
    const auto card = getCardBounds();
    const int x0 = card.getX(), y0 = card.getY();
    const auto cardArea = card.toFloat();

    g.fillAll (dimming);

    juce::Path cardShape;
    cardShape.addRoundedRectangle (cardArea, 8.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.55f), 28, { 0, 10 }).drawForPath (g, cardShape);

    g.setGradientFill (juce::ColourGradient (lkv::Palette::panel, 0.0f, cardArea.getY(),
                                             lkv::Palette::panelShade, 0.0f, cardArea.getBottom(), false));
    g.fillPath (cardShape);

    g.setColour (lkv::Palette::border);
    // The outline is inset half a pixel and drawn one pixel smaller than the card (559 × 439), so
    // the 1 px stroke lands on whole pixels.
    g.drawRoundedRectangle (cardArea.getX() + 0.5f, cardArea.getY() + 0.5f, 559.0f, 439.0f, 8.0f, 1.0f);

    g.setColour (Palette::cyan);
    g.setFont (makeUiFont (18.0f, true, 3.0f));
    g.drawText ("MATCH A REVERB", x0, y0 + 22, cardWidth, 30, juce::Justification::centred, false);

    g.setColour (divider);
    g.fillRect (x0 + 24, y0 + 62, 512, 1);

    drawModalHeading (g, { x0 + 24, y0 + 72, 512, 18 }, "1. DROP TWO BOUNCES OF THE SAME SOUND");

    g.setColour (Palette::textMuted);
    g.setFont (regularFont (12.0f));
    g.drawFittedText ("Bounce the sound dry to an audio file, then play that file through the other reverb. "
                      "Not a synth played twice: it never sounds quite the same, and that throws the match off. "
                      "A pad, a chord or a held lead works best.",
                      x0 + 24, y0 + 188, 512, 46, juce::Justification::topLeft, 3, 1.0f);

    drawModalHeading (g, { x0 + 24, y0 + 238, 512, 18 }, "2. MATCH");

    const juce::Rectangle<int> lower (x0 + 24, y0 + 262, 512, 118);

    // The lower area shows one thing, in this priority: progress while running, then the result,
    // then any message (a refusal, a failure or the stop notice), then the ready or choose prompt.
    if (isRunning())
        paintProgress (g, x0, y0);
    else if (result.has_value())
        paintResult (g, lower);
    else if (message.isNotEmpty())
        drawMatchMessage (g, lower, message);
    else
        drawMatchMessage (g, lower, dryBox->clip.has_value() && reverbBox->clip.has_value() ? readyMessage : chooseMessage);
}

void MatchPanel::paintProgress (juce::Graphics& g, int x0, int y0)
{
    const int y = y0 + 262;
    g.setColour (Palette::well);
    g.fillRoundedRectangle (juce::Rectangle<int> (x0 + 24, y, 512, 8).toFloat(), 4.0f);

    // The fill is clamped to 0–1 of the 512 px track, with at least 8 px, so the rounded bar is
    // still visible at zero progress.
    const float fill = juce::jmax (512.0f * juce::jlimit (0.0f, 1.0f, progress), 8.0f);
    g.setColour (Palette::cyan);
    g.fillRoundedRectangle ({ (float) (x0 + 24), (float) y, fill, 8.0f }, 4.0f);

    // Seconds since startMatch, which feed the time-left estimate.
    const double elapsed = (platform::millisecondsNow() - startTimeMs) / 1000.0;
    const Figure figures[3] = {
        { "PROGRESS", juce::String (juce::roundToInt (progress * 100.0f)) + " %" },
        { "DIFFERENCE SO FAR", bestDifference > 0.0f ? juce::String (bestDifference, 1) + " dB" : utf8 ("\xe2\x80\x94") },
        { "TIME LEFT", formatTimeLeft (elapsed, progress) }
    };

    drawFigureRow (g, x0 + 24, y0 + 282, figures, lkv::Palette::text);
    drawMatchMessage (g, { x0 + 24, y0 + 342, 512, 38 }, runningMessage);
}

void MatchPanel::paintResult (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto& r = *result;
    const float level = r.levelOffsetDb;
    const Figure figures[3] = {
        { "DIFFERENCE", juce::String (r.differenceDb, 1) + " dB" },
        { "DECAY", formatSeconds (r.settings.decay) },
        { "LEVEL", "other reverb " + (level >= 0.0f ? juce::String ("+") : utf8 ("\xe2\x88\x92"))
                       + juce::String (std::abs (level), 1) + " dB" }
    };

    // Only a difference under 2.5 dB turns the first value green.
    drawFigureRow (g, area.getX(), area.getY(), figures, r.differenceDb < 2.5f ? Palette::green : lkv::Palette::text);
    // The message sits below the 50 px tiles by trimming 60 px (or the whole area if it is
    // smaller), and the resultSuffix sentence follows every result message.
    drawMatchMessage (g, area.withTrimmedTop (juce::jmin (60, area.getHeight())), message + resultSuffix);
}

//==============================================================================
void MatchPanel::startMatch()
{
    // Ignores a second start while a job exists, or a start without both clips.
    if (job != nullptr || ! dryBox->clip.has_value() || ! reverbBox->clip.has_value())
        return;

    // The reverb clip at the dry clip's rate, both no longer than the search will use; a pair
    // longer than a search may take is refused here, and nothing runs.
    auto pair = prepareMatchPair (dryBox->clip->data, reverbBox->clip->data);

    // A refused pair replaces any held result with the refusal sentence, and no job is made.
    if (pair.refusal.isNotEmpty())
    {
        result.reset();
        message = pair.refusal;
        updateButtons();
        repaint();
        return;
    }

    // Start settings are taken from the processor only once per pair. MATCH AGAIN reuses them even
    // though the first result was applied to the processor, so every retry starts from the user's
    // settings rather than from the matched ones. clearResult re-arms this.
    if (! hasStartSettings)
    {
        startSettings = processor.makeReverbSettings();
        hasStartSettings = true;
    }

    MatchOptions options;
    options.startSettings = startSettings;
    // Leaves one CPU for the rest of the program, but always uses at least one thread.
    options.threads = juce::jmax (juce::SystemStats::getNumCpus() - 1, 1);
    options.evaluationBudget = 900;
    options.calmHighs = processor.calmHighs.load();
    options.seed = seed;

    result.reset();
    message.clear();
    // The figures are reset before the first tick, so the previous run's numbers never show on the
    // new progress bar.
    progress = 0.0f;
    bestDifference = 0.0f;
    startTimeMs = platform::millisecondsNow();

    // The prepared clips are moved into the job, and the panel keeps no copy of the pair.
    job = makeMatchJob (std::move (pair.dry), std::move (pair.reverb), options, search);

    startTimer (timerIntervalMs);
    updateButtons();
    repaint();
}

void MatchPanel::timerCallback()
{
    if (job == nullptr)
    {
        stopTimer();
        return;
    }

    // Read on every tick, including the last one, so the final figures are the ones left on
    // screen.
    progress = job->progress.load();
    bestDifference = job->bestDifference.load();

    // The result is copied out only after done reads true, and the copy is taken before the job is
    // destroyed.
    if (job->done.load (std::memory_order_acquire))
    {
        auto finished = job->result;
        job.reset();
        stopTimer();

        // A cancelled result applies nothing and leaves the message as it is.
        if (finished.failed)
        {
            // Nothing to apply: say why, and offer MATCH again.
            message = finished.failure.isNotEmpty() ? finished.failure : juce::String (Job::unfinishedMessage);
            repaint();
        }
        else if (! finished.cancelled)
        {
            applyResult (finished);
        }

        updateButtons();
    }

    const auto card = getCardBounds();
    // Repaints only the card's lower part, from 258 px below its top to its bottom (258 + 182 =
    // 440), where progress and results are drawn.
    repaint (card.getX(), card.getY() + 258, cardWidth, 182);
}

void MatchPanel::applyResult (const MatchResult& found)
{
    result = found;

    // The result goes through the preset text path, so applying it is a paste: one undoable,
    // unsaved change, as the message tells the user.
    const auto text = writeMatchedPresetJson (found.settings, "Matched reverb");
    const auto error = processor.presetManager.pasteFromText (juce::String::fromUTF8 (text.data(), (int) text.size()));

    // An empty error string from the paste means the settings went in.
    if (error.isNotEmpty())
    {
        message = "Couldn't apply the settings: " + error;
    }
    else
    {
        message = "Applied as an unsaved change (undo goes back). " + keptSettingsSentence (found.settings, startSettings);

        // The mix lock is read after the paste, to tell the user why the mix did not follow the
        // match.
        if (processor.isMixLocked())
            message << " Mix is locked, so it stayed as it was.";
    }

    repaint();
}

void MatchPanel::cancelMatch()
{
    // Destroying the job discards its result, so the processor's settings stay untouched.
    job.reset();
    stopTimer();
    message = stoppedMessage;
    updateButtons();
    repaint();
}

void MatchPanel::close()
{
    job.reset();
    stopTimer();

    // onClose may destroy the panel, so nothing after this call touches members.
    if (onClose != nullptr)
        onClose();
}

void MatchPanel::clearResult()
{
    // Clearing this makes the next MATCH capture the processor's current settings afresh.
    hasStartSettings = false;
    result.reset();
    message.clear();
    updateButtons();
    repaint();
}

void MatchPanel::swapClips()
{
    if (isRunning())
        return;

    // Clips and errors are swapped together, so a read failure moves along with its file.
    std::swap (dryBox->clip, reverbBox->clip);
    std::swap (dryBox->error, reverbBox->error);
    dryBox->repaint();
    reverbBox->repaint();
    clearResult();
}

//==============================================================================
void MatchPanel::filesDropped (const juce::StringArray& paths)
{
    if (isRunning())
        return;

    juce::StringArray clips;

    // Keeps clip-file names with absolute paths, in drop order. Of two or more, only the first two
    // are placed and the rest are ignored.
    for (const auto& path : paths)
        if (isClipFileName (path) && juce::File::isAbsolutePath (path))
            clips.add (path);

    if (clips.size() == 1)
        placeDroppedFile (juce::File (clips[0]));
    else if (clips.size() >= 2)
        placeDroppedPair (juce::File (clips[0]), juce::File (clips[1]));
}

void MatchPanel::placeDroppedFile (const juce::File& file)
{
    LoadedClip loaded;
    juce::String error;
    const bool ok = DropBox::readClip (file, loaded, error);

    // By default the file fills the reverb box when only the dry box holds a clip, and otherwise
    // the dry box. A name role overrides this. When both boxes are full and the name says nothing,
    // a file no longer (audibly) than the current dry clip replaces it: a 4 s drop against a 6 s
    // dry clip goes to the dry box.
    auto* box = (dryBox->clip.has_value() && ! reverbBox->clip.has_value()) ? reverbBox.get() : dryBox.get();
    const int role = classifyClipName (file.getFileName());

    if (role != 0)
        box = role < 0 ? dryBox.get() : reverbBox.get();
    else if (ok && dryBox->clip.has_value() && reverbBox->clip.has_value())
        box = loaded.audibleSeconds <= dryBox->clip->audibleSeconds ? dryBox.get() : reverbBox.get();

    // A failed read still lands in the chosen box, as its error.
    if (ok)
        box->setClip (std::move (loaded));
    else
        box->setError (error);
}

void MatchPanel::placeDroppedPair (const juce::File& first, const juce::File& second)
{
    LoadedClip a, b;
    juce::String errorA, errorB;
    const bool okA = DropBox::readClip (first, a, errorA);
    const bool okB = DropBox::readClip (second, b, errorB);
    const int roleA = classifyClipName (first.getFileName());
    const int roleB = classifyClipName (second.getFileName());

    bool firstIsDry;

    // Different roles decide the order: the first file is dry if it says dry, or if it says
    // nothing against a reverb name. With equal roles, a failed read keeps drop order; otherwise
    // the audibly shorter file is dry, and a tie keeps the first as dry.
    if (roleA != roleB)
        firstIsDry = roleA < 0 || (roleA == 0 && roleB > 0);
    else
        firstIsDry = ! (okA && okB) || a.audibleSeconds <= b.audibleSeconds;

    auto* boxA = firstIsDry ? dryBox.get() : reverbBox.get();
    auto* boxB = firstIsDry ? reverbBox.get() : dryBox.get();

    if (okA)
        boxA->setClip (std::move (a));
    else
        boxA->setError (errorA);

    if (okB)
        boxB->setClip (std::move (b));
    else
        boxB->setError (errorB);
}

//==============================================================================
bool MatchPanel::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    // Only a bare Escape is handled; anything else returns false, so other handlers still see it.
    if (key.getKeyCode() != juce::KeyPress::escapeKey
        || modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown())
        return false;

    // Escape while running only cancels, and a second Escape then closes the panel.
    if (isRunning())
        cancelMatch();
    else
        close();

    return true;
}

void MatchPanel::mouseDown (const juce::MouseEvent& e)
{
    // Clicks that land on child components are ignored, and so are all clicks while a search runs,
    // so a stray click cannot end it.
    if (isRunning() || e.eventComponent != this)
        return;

    // A click on the dimmed area outside the card closes the panel.
    if (! getCardBounds().contains (e.getPosition()))
        close();
}

void MatchPanel::parentHierarchyChanged()
{
    // Runs on each change of parent, because keyPressed needs the panel to hold keyboard focus for
    // Escape to work.
    lkv::grabFocusWhenShown (*this);
}
