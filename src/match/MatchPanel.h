#pragma once

#include "match/MatchSearch.h"
#include "processor/ReverbSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QuarnaAudioProcessor;

/** The "MATCH A REVERB" card the editor shows as its modal: a DRY and a REVERB clip box, a
    background search started with MATCH, its progress, and the matched settings applied to
    the instance as one undoable, unsaved preset change.

    States follow from the members: empty (a box lacks a clip), ready (both clips), running
    (a job exists), result (the last search's result is held) and stopped (cancelled). Every
    way out of a running search (CANCEL, Escape, closing, deletion) stops the job and waits
    for its thread. Message thread only.
*/
class MatchPanel : public juce::Component,
                   private juce::Timer
{
public:
    class Job;
    class DropBox;

    /** What a job runs: runMatchSearch, or a stand-in in tests. */
    using SearchFunction = std::function<MatchResult (const ClipData& dry, const ClipData& reverb, const MatchOptions&)>;

    static constexpr int cardWidth = 560, cardHeight = 440;
    static constexpr int timerIntervalMs = 83;

    explicit MatchPanel (QuarnaAudioProcessor&);
    ~MatchPanel() override;

    std::function<void()> onClose;
    std::function<void()> onSaveAsNew;

    /** Places the clip files among the paths: one into the empty or the matching box, the first
        two of several into both (by the words in their names, else by audible length, else in
        drop order). Ignored while a search runs. */
    void filesDropped (const juce::StringArray& paths);

    /** The card in the panel's coordinates. */
    juce::Rectangle<int> getCardBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

    bool isRunning() const noexcept { return job != nullptr; }

    QuarnaAudioProcessor& processor;
    std::unique_ptr<DropBox> dryBox;
    std::unique_ptr<DropBox> reverbBox;
    juce::TextButton closeButton { "CLOSE" };
    juce::TextButton matchButton { "MATCH" };
    juce::TextButton cancelButton { "CANCEL" };
    juce::TextButton matchAgainButton { "MATCH AGAIN" };
    juce::TextButton saveAsNewButton { "SAVE AS NEW" };
    juce::TextButton swapButton { "SWAP" };
    std::unique_ptr<Job> job;
    ReverbSettings startSettings;
    bool hasStartSettings = false;
    std::int32_t seed = 1;
    std::optional<MatchResult> result;
    juce::String message;
    float progress = 0.0f;
    float bestDifference = 0.0f;
    double startTimeMs = 0.0;

    /** The search every job runs; tests put a stand-in here. */
    SearchFunction search;

    /** The messages of the lower area. */
    static const char* const stoppedMessage;
    static const char* const readyMessage;
    static const char* const chooseMessage;
    static const char* const runningMessage;
    static const char* const resultSuffix;

private:
    void createButtons();
    void updateButtons();
    void startMatch();
    void cancelMatch();
    void close();
    void clearResult();
    void swapClips();
    void placeDroppedFile (const juce::File&);
    void placeDroppedPair (const juce::File& first, const juce::File& second);
    void timerCallback() override;
    void applyResult (const MatchResult&);
    void paintProgress (juce::Graphics&, int x0, int y0);
    void paintResult (juce::Graphics&, juce::Rectangle<int> area);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchPanel)
};

/** -1 for a dry bounce (the lower-cased file name holds "dry"), +1 for a reverb bounce ("wet" or
    "verb"), else 0. "dry" wins over the others. */
int classifyClipName (const juce::String& fileName);

/** The TIME LEFT figure: "…" up to 5 % progress, then the remaining time estimated from the
    elapsed time, "about 20 s" (to 5 s, at least 5 s) under a minute, else "about 3 min". */
juce::String formatTimeLeft (double elapsedSeconds, float progress);

/** The sentence that says what a result kept from the settings the search started from: width
    always, modulation and chorus only when the search left them alone (it fits them when the
    reverb clip shows modulation). */
juce::String keptSettingsSentence (const ReverbSettings& matched, const ReverbSettings& start);
