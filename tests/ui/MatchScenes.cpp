#include "MatchScenes.h"

#include "SnapshotScenes.h"
#include "support/MessagePump.h"

#include "editor/PluginEditor.h"
#include "match/MatchDropBox.h"
#include "match/MatchPanel.h"
#include "platform/SystemServices.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace snapshots
{

const std::vector<MatchScene>& matchScenes()
{
    static const std::vector<MatchScene> scenes { MatchScene::empty, MatchScene::ready, MatchScene::running, MatchScene::result,
                                                  MatchScene::stopped, MatchScene::failed, MatchScene::errors };
    return scenes;
}

juce::String matchFileName (MatchScene scene, float scale)
{
    // The names are indexed by the enum's integer value, so their order must follow the MatchScene
    // enumerators.
    static const char* const names[] = { "empty", "ready", "running", "result", "stopped", "failed", "errors" };
    return juce::String ("match_") + names[(int) scene] + "_" + sizeSuffix (scale) + ".png";
}

LoadedClip makeSceneClip (const juce::String& fileName, double seconds, double sampleRate, bool truncated, float decay)
{
    LoadedClip clip;
    clip.fileName = fileName;
    clip.data.sampleRate = sampleRate;
    // The sample count is seconds times rate, rounded. For example, 12.5 s at 44100 gives 551250
    // zeroed samples per channel.
    const auto length = (size_t) std::lround (seconds * sampleRate);
    clip.data.left.assign (length, 0.0f);
    clip.data.right.assign (length, 0.0f);

    // A few chords that swell and fade: the peaks of a 240-bar waveform.
    for (int i = 0; i < 240; ++i)
    {
        // t runs from 0 to just under 1 within each 60-bar cycle, giving four cycles over the 240
        // bars.
        const float t = (float) (i % 60) / 60.0f;
        const float onset = juce::jmin (1.0f, t * 12.0f);
        // The onset reaches 1 by bar 5 of each cycle, then the peak decays by exp(-t·decay) with a
        // small ripple added, clamped to 0..1. For example, at i = 5 with decay 3: 0.85·exp(-0.25)
        // ≈ 0.662, plus 0.04·3/7 ≈ 0.017, gives about 0.679.
        clip.peaks.push_back (juce::jlimit (0.0f, 1.0f, 0.85f * onset * std::exp (-t * decay) + 0.04f * (float) ((i * 37) % 7) / 7.0f));
    }

    // Only the first sample of each channel is nonzero.
    clip.data.left[0] = clip.data.right[0] = 0.5f;
    clip.truncated = truncated;
    // The audible length is the full length, whether or not the clip is marked truncated.
    clip.audibleSeconds = seconds;
    return clip;
}

namespace
{
    void waitWhileRunning (MatchPanel& panel)
    {
        // Waits at most 500 rounds of 10 ms, about five seconds.
        for (int i = 0; i < 500 && panel.isRunning(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    /** A stand-in search that reports, then waits to be cancelled. */
    MatchPanel::SearchFunction searchUntilCancelled (float reported, float best)
    {
        // Reports one progress value and one best value, then polls the cancel flag every 2 ms. It
        // returns a cancelled result only once the panel asks it to stop.
        return [reported, best] (const ClipData&, const ClipData&, const MatchOptions& options)
        {
            float p = reported, b = best;
            options.onProgress (p, b);

            while (! options.shouldCancel())
                juce::Thread::sleep (2);

            MatchResult r;
            r.cancelled = true;
            return r;
        };
    }

    MatchPanel::SearchFunction answer (const MatchResult& found)
    {
        return [found] (const ClipData&, const ClipData&, const MatchOptions&) { return found; };
    }

    void runMatch (MatchPanel& panel)
    {
        panel.matchButton.triggerClick();
        quarna::test::drainMessages();
    }
} // namespace

void setUpMatchScene (MatchPanel& panel, MatchScene scene)
{
    // The empty scene leaves the panel exactly as it was created.
    if (scene == MatchScene::empty)
        return;

    if (scene == MatchScene::errors)
    {
        // Both boxes get error texts and no clips, and the dry box is drawn as if a file were
        // hovering over it.
        panel.dryBox->setError ("Can't read take 3.mid as audio");
        panel.reverbBox->setError ("pad through hall.wav is silent");
        panel.dryBox->dragHover = true;
        return;
    }

    // Every remaining scene starts with both clips loaded. The reverb clip is 60 seconds at 48 kHz
    // and marked truncated.
    panel.dryBox->setClip (makeSceneClip ("pad dry.wav", 12.5, 44100.0, false, 3.0f));
    panel.reverbBox->setClip (makeSceneClip ("pad through hall.wav", 60.0, 48000.0, true, 1.2f));

    switch (scene)
    {
        case MatchScene::running:
        {
            panel.search = searchUntilCancelled (0.42f, 3.14f);
            runMatch (panel);

            // Waits until the reported progress has reached the panel. The search itself keeps
            // running, blocked on its cancel flag.
            for (int i = 0; i < 500 && panel.progress == 0.0f; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

            // Moves the recorded start time 30000 ms into the past.
            panel.startTimeMs = platform::millisecondsNow() - 30000.0;
            break;
        }

        case MatchScene::result:
        {
            MatchResult found;
            found.settings = panel.processor.makeReverbSettings();
            found.settings.decay = 3.4f;
            found.differenceDb = 1.9f;
            found.levelOffsetDb = -2.3f;
            panel.search = answer (found);
            runMatch (panel);
            waitWhileRunning (panel);
            break;
        }

        case MatchScene::stopped:
            panel.search = searchUntilCancelled (0.2f, 5.0f);
            runMatch (panel);
            // Cancels right after starting, then drains messages so the stopped state is handled
            // before drawing.
            panel.cancelButton.triggerClick();
            quarna::test::drainMessages();
            break;

        case MatchScene::failed:
        {
            MatchResult refused;
            refused.failed = true;
            refused.failure = matchFailure::silentReverb;
            panel.search = answer (refused);
            runMatch (panel);
            waitWhileRunning (panel);
            break;
        }

        // Ready needs only the loaded clips. Empty and errors returned earlier.
        case MatchScene::empty:
        case MatchScene::ready:
        case MatchScene::errors:
            break;
    }
}

juce::Image renderMatchScene (MatchScene scene, float scale)
{
    QuarnaAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> made (processor.createEditor());
    // If the editor or the modal turns out not to be the expected type, an empty image is
    // returned.
    auto* editor = dynamic_cast<QuarnaAudioProcessorEditor*> (made.get());

    if (editor == nullptr)
        return {};

    editor->openMatchPanel();
    auto* panel = dynamic_cast<MatchPanel*> (editor->modal.get());

    if (panel == nullptr)
        return {};

    setUpMatchScene (*panel, scene);
    auto image = renderEditor (*editor, scale);
    // The editor is destroyed, and its pending messages drained, while the processor still exists.
    made.reset();
    quarna::test::drainMessages();
    return image;
}

} // namespace snapshots
