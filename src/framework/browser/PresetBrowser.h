#pragma once

#include "framework/presets/PresetManager.h"
#include "framework/ui/ScalableEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace lkv
{

/** The preset browser as the header and the file drops use it: a modal panel below the
    header that shows the current preset, saves the current settings under a new name, shows
    the outcome of an import and carries the product's extra button. It closes itself through
    onClose (CLOSE, Escape, a click outside the panel, after the extra action).

    This is the smallest browser those callers need; the full browser with its list, folders
    and file commands takes its place. */
class PresetBrowser : public juce::Component
{
public:
    PresetBrowser (PresetManager&, int topInset);
    ~PresetBrowser() override;

    /** Set by the opener to close the modal. */
    std::function<void()> onClose;

    /** Shows an extra button; its click closes the browser, then posts the action. */
    void setExtraAction (ExtraAction);

    /** Ready for typing the new preset's name; Return saves it into importTargetFolder(). */
    void startSaveAsNew();

    /** The folder imports go to: the browser's folder when it is a user folder, else "User". */
    juce::String importTargetFolder();

    /** Keeps the result and shows its outcome in the status line. */
    void showImportResult (const PresetManager::ImportResult&);

    /** The panel: everything below topInset. */
    juce::Rectangle<int> getPanelBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

    PresetManager& presetManager;
    int topInset;
    juce::String folder { "User" }; // the folder the browser shows
    juce::TextButton closeButton { "CLOSE" };
    juce::TextButton extraButton;
    ExtraAction extraAction;
    juce::TextEditor nameEntry;
    juce::String status;
    std::optional<PresetManager::ImportResult> lastImport;

private:
    void close();
    void saveAsNew();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};

} // namespace lkv
