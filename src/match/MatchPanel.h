#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QuarnaAudioProcessor;

/** The reverb-matching panel as the editor uses it: shown as the editor's modal, handed the
    clip files dropped on the editor, closed through onClose (CLOSE, Escape, a click outside
    its card) and, after SAVE AS NEW, through onClose followed by onSaveAsNew.

    This is the smallest panel the editor needs; the matching panel with its clip boxes and
    search takes its place. */
class MatchPanel : public juce::Component
{
public:
    explicit MatchPanel (QuarnaAudioProcessor&);
    ~MatchPanel() override;

    std::function<void()> onClose;
    std::function<void()> onSaveAsNew;

    /** Keeps the clip files among the paths: one fills the empty box (dry first), two or
        more fill both in drop order. */
    void filesDropped (const juce::StringArray& paths);

    juce::Rectangle<int> getCardBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

    QuarnaAudioProcessor& processor;
    juce::File dryClip, reverbClip;
    juce::TextButton closeButton { "CLOSE" };
    juce::TextButton saveAsNewButton { "SAVE AS NEW" };

private:
    void close();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchPanel)
};
