#pragma once

#include "match/ClipFiles.h"
#include "match/MatchPanel.h"
#include "platform/FileDialog.h"

#include <functional>
#include <memory>
#include <optional>

/** One clip box of the match panel ("DRY" or "REVERB"): empty with its hint, holding a clip
    (name, length and rate, waveform) or showing why a file was refused. A click opens a file
    chooser; a dropped clip file loads into the box, two or more go to the panel to share out.
    The panel disables the boxes while a search runs, which refuses drags and clicks. */
class MatchPanel::DropBox : public juce::Component,
                            public juce::FileDragAndDropTarget,
                            public juce::SettableTooltipClient
{
public:
    DropBox (const juce::String& title, const juce::String& hint);
    ~DropBox() override;

    /** Holds the clip, clears the error, repaints and calls onChange. */
    void setClip (LoadedClip);
    /** Drops the clip, shows the error, repaints and calls onChange. */
    void setError (const juce::String&);
    /** Reads the file into this box (readClip), showing the clip or the error. */
    void loadFile (const juce::File&);

    /** readClipFile, refusing a clip whose samples are all zero ("X is silent"): there is
        nothing in it to match. */
    static bool readClip (const juce::File&, LoadedClip& out, juce::String& error);

    /** The chooser's patterns: "*.wav;*.wave;…;*.caf;*.bwclip". */
    static juce::String chooserPatterns();

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    std::optional<LoadedClip> clip;
    std::function<void()> onChange;
    std::function<void (const juce::StringArray&)> onFilesDropped;
    juce::String error;
    juce::String title;
    juce::String hint;
    bool dragHover = false;
    std::unique_ptr<platform::FileDialog> chooser;

private:
    void drawEmptyHint (juce::Graphics&, juce::Rectangle<float> area);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DropBox)
};
