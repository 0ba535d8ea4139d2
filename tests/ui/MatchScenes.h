#pragma once

// Pictures of the match panel over the product editor, one per state, shared by the snapshot
// tests and the quarna_snapshot tool.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MatchPanel;
struct LoadedClip;

namespace snapshots
{
    enum class MatchScene
    {
        empty,    // no clips: the hints and "Choose both files to start."
        ready,    // both clips, MATCH enabled; the reverb clip longer than 60 s
        running,  // a search at 42 % after 30 s
        result,   // a close result applied (green difference), MATCH AGAIN and SAVE AS NEW
        stopped,  // cancelled
        failed,   // the search refused the clips
        errors    // both boxes refused their files, a drag over the dry box
    };

    const std::vector<MatchScene>& matchScenes();

    /** "match_running_160.png" at 2.0 */
    juce::String matchFileName (MatchScene, float scale);

    /** A clip as a box holds it, made in memory: a decaying shape in the waveform. */
    LoadedClip makeSceneClip (const juce::String& fileName, double seconds, double sampleRate, bool truncated, float decay);

    /** Puts the panel into the scene's state (clips placed, a stand-in search run or left
        running). The panel must be showing in an editor or at least sized. */
    void setUpMatchScene (MatchPanel&, MatchScene);

    /** A fresh processor and editor with the match panel open in the scene, drawn at the scale. */
    juce::Image renderMatchScene (MatchScene, float scale);
}
