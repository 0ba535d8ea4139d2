#pragma once

// What the header, drop and panel-action tests look at in the preset browser and the match
// panel beyond the calls the editor makes on them, in one place.

#include "framework/browser/PresetBrowser.h"
#include "match/MatchDropBox.h"
#include "match/MatchPanel.h"
#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quarna::test::probe
{
/** The import result the browser was handed last, or null. */
inline const lkv::PresetManager::ImportResult* lastImport (lkv::PresetBrowser& browser)
{
    return browser.pendingImport.has_value() ? &*browser.pendingImport : nullptr;
}

/** The y below which the browser's panel lies. */
inline int topInsetOf (lkv::PresetBrowser& browser)
{
    return browser.topInset;
}

/** The browser waits for the name of a new preset. */
inline bool isNamingNewPreset (lkv::PresetBrowser& browser)
{
    return ! browser.rows.isEmpty() && browser.rows[0]->mode == 2;
}

/** Types a name into the new preset's row and confirms it with Return. */
inline void nameNewPreset (lkv::PresetBrowser& browser, const juce::String& name)
{
    if (! isNamingNewPreset (browser))
        return;

    auto& row = *browser.rows[0];
    row.nameEditor.setText (name);
    row.textEditorReturnKeyPressed (row.nameEditor);
}

/** The listed row of a preset, or null when the list shows none of that name. */
inline lkv::PresetBrowser::Row* rowNamed (lkv::PresetBrowser& browser, const juce::String& name)
{
    for (auto* row : browser.rows)
        if (row->entry.name == name)
            return row;

    return nullptr;
}

/** The browser's extra button, or null while it shows none. */
inline juce::Button* extraButton (lkv::PresetBrowser& browser)
{
    return browser.extraButton.isVisible() ? &browser.extraButton : nullptr;
}

/** Shows a folder in the browser, as a click on it in the sidebar does. */
inline void showFolder (lkv::PresetBrowser& browser, const juce::String& folder)
{
    browser.selectFolder (folder);
}

/** The file names of the dry and reverb clips the match panel holds (empty where a box holds
    none). */
inline std::pair<juce::String, juce::String> clipsOf (MatchPanel& panel)
{
    const auto name = [] (const MatchPanel::DropBox& box) { return box.clip.has_value() ? box.clip->fileName : juce::String(); };
    return { name (*panel.dryBox), name (*panel.reverbBox) };
}

inline juce::Button& saveAsNewButton (MatchPanel& panel)
{
    return panel.saveAsNewButton;
}

/** Runs a match on the panel's two clips with a stand-in search that returns the result at
    once, and waits for the panel's timer to take it. False when no search could start. */
inline bool finishMatchWith (MatchPanel& panel, const MatchResult& found)
{
    panel.search = [found] (const ClipData&, const ClipData&, const MatchOptions&) { return found; };

    if (! panel.matchButton.isVisible() || ! panel.matchButton.isEnabled())
        return false;

    panel.matchButton.triggerClick();
    drainMessages();

    for (int i = 0; i < 400 && panel.isRunning(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return ! panel.isRunning();
}
} // namespace quarna::test::probe
