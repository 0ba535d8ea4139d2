/*
 * Builds and runs the plug-in's editor. The constructor adds a header, a main knob row, a tab bar
 * and four tabs (shape, EQ, motion and stereo, ducking), and records each tab's components in
 * tabComponents so that showCurrentTab can show only the selected tab. A 33 ms timer polls the
 * processor: it refreshes the mix readout, rebuilds the tail shape and reach marks when a watched
 * value changed, follows the stored tab and graph view, and switches which pre-delay and ducking
 * controls are shown. Layout works in base coordinates and records the section captions, panels
 * and dividers that paintContent draws. Rules between parameters run through the knobs' constraint
 * and observer hooks.
 */
#include "PluginEditor.h"

#include "CalmHighsSettings.h"
#include "framework/ui/PaintHelpers.h"
#include "match/ClipFiles.h"
#include "match/MatchPanel.h"
#include "processor/PluginProcessor.h"
#include "processor/ReverbSettings.h"
#include "processor/TempoSync.h"
#include "processor/ValueCurves.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Property names in the processor's live state for the selected tab and the shape graph's
    // view.
    const juce::Identifier tabId ("tab");
    const juce::Identifier graphViewId ("graphView");

    // Heights of the header, the main knob row and the tab bar. The tab content starts below their
    // sum, 212 px.
    constexpr int headerHeight = 48;
    constexpr int mainRowHeight = 124;
    constexpr int tabRowHeight = 40;
    constexpr int margin = 22;
    constexpr int sectionGap = 28;

    constexpr juce::uint32 cyan = 0xff4cc3f0u;
    constexpr juce::uint32 green = 0xff7cd48fu;
    constexpr juce::uint32 amber = 0xfff2b04au;
    constexpr juce::uint32 coral = 0xffee8a78u;
    constexpr juce::uint32 reachGrey = 0xffc3c7cdu;

    // Alpha for controls whose band or ducking is switched off; they stay usable while faded.
    constexpr float fadedAlpha = 0.4f;

    juce::RangedAudioParameter& parameterOf (QuarnaAudioProcessor& processor, const char* parameterID)
    {
        auto* parameter = processor.valueTreeState.getParameter (parameterID);
        jassert (parameter != nullptr); // the editor names layout parameters only
        return *parameter;
    }

    bool isBypassed (const QuarnaAudioProcessor& processor)
    {
        // Bypass counts as on when its normalised value is at least 0.5. When there is no bypass
        // parameter, the editor is not bypassed.
        auto* bypass = processor.bypassFader.bypassParameter;
        return bypass != nullptr && static_cast<const juce::AudioProcessorParameter*> (bypass)->getValue() >= 0.5f;
    }

    void setKnobVisible (Knob& knob, bool visible)
    {
        knob.slider.setVisible (visible);
        knob.caption.setVisible (visible);
    }

    void setKnobAlpha (Knob& knob, float alpha)
    {
        knob.slider.setAlpha (alpha);
        knob.caption.setAlpha (alpha);
    }

    /** The caption takes the column's top 14 pixels; the knob, at most 96 wide and
        faceHeight + 18 high, is centred below it after a 6-pixel gap. */
    void layoutKnobInColumn (Knob& knob, juce::Rectangle<int> column, int faceHeight)
    {
        // For example, a 100-px column with face height 50 gives a 14-px caption, a 6-px gap and a
        // 68-px knob starting 20 px below the column top.
        const int captionHeight = juce::jmin (column.getHeight(), 14);
        knob.caption.setBounds (column.getX(), column.getY(), column.getWidth(), captionHeight);

        const int gap = juce::jmin (column.getHeight() - captionHeight, 6);
        const int width = juce::jmin (column.getWidth(), 96);
        knob.slider.setBounds (column.getX() + (column.getWidth() - width) / 2, column.getY() + captionHeight + gap,
                               width, faceHeight + 18);
    }

    /** An s x s square 5 pixels right of the caption's centred text. */
    void placeBesideCaption (const juce::Label& caption, juce::Component& component, int s)
    {
        // For example, a caption at x 0 that is 120 wide, with text 40 wide, puts the component's
        // left edge at 60 + 20 + 5 = 85.
        const int w = textWidth (caption.getFont(), caption.getText());
        component.setBounds (caption.getX() + caption.getWidth() / 2 + w / 2 + 5,
                             caption.getY() + caption.getHeight() / 2 - s / 2 - 1, s, s);
    }
}

//==============================================================================
QuarnaAudioProcessorEditor::QuarnaAudioProcessorEditor (QuarnaAudioProcessor& owner)
    : lkv::ScalableEditor (owner, owner.getLiveState()),
      processor (owner),
      sharedFonts (studio::Fonts::Shared::getInstance()),
      header ("QUARNA", "REVERB", owner.presetManager, owner.undoSupport, owner.bypassFader, this),
      analyser (owner),
      eqCurve (owner),
      lowCutSlopeSwitch (parameterOf (owner, "lowcutslope"), { "12", "24" }),
      highCutSlopeSwitch (parameterOf (owner, "highcutslope"), { "12", "24", "VIN" }),
      lowCutBandSwitch (parameterOf (owner, "lowcuton"), 1, "LOW CUT"),
      lowBandSwitch (parameterOf (owner, "eqlowon"), 2, "LOW"),
      midBandSwitch (parameterOf (owner, "eqmidon"), 3, "MID"),
      highBandSwitch (parameterOf (owner, "eqhighon"), 4, "HIGH"),
      highCutBandSwitch (parameterOf (owner, "highcuton"), 5, "HIGH CUT"),
      pitchScope (owner),
      stereoScope (owner),
      duckingGraph (owner, 1),
      duckingCompactGraph (owner, 0),
      triggerSwitch (parameterOf (owner, "duckkey")),
      everyReadout (parameterOf (owner, "duckevery"), "EVERY"),
      duckBySwitch (parameterOf (owner, "duckfrom")),
      swellFromSwitch (parameterOf (owner, "duckfrom"))
{
    // The look-and-feel is set first, so the editor's components are built under it.
    setLookAndFeel (&lookAndFeel);

    // The order is needed. installMatchDropHandlers wraps the drop handlers present at that
    // moment, so it follows configureHeaderBar. The tab builders fill tabComponents before
    // showCurrentTab reads them.
    configureHeaderBar();
    installMatchDropHandlers();
    buildMainKnobs();
    buildTabBar();
    buildShapeTab();
    buildEqTab();
    buildMotionStereoTab();
    buildDuckingTab();

    // The help overlay is added after every tab, so it lies above them; it starts hidden.
    helpOverlay.onClose = [this] { onHelpOverlayClosed(); };
    content.addAndMakeVisible (helpOverlay);
    helpOverlay.setVisible (false);

    unitScale = 1.25f;
    sizePercents = { 60, 80, 100, 120, 140, 160 };
    enableScaling();

    // Before the timer starts, the dimming, the visible tab and one full timer pass are taken from
    // the processor, so the first paint shows current values.
    setDimmed (isBypassed (processor));
    showCurrentTab();
    timerCallback();
    // Every 33 ms, about 30 updates a second.
    startTimer (33);
}

QuarnaAudioProcessorEditor::~QuarnaAudioProcessorEditor()
{
    // The OpenGL render thread paints this window: it must stop before any member
    // it could paint is destroyed, not later in the base class.
    detachOpenGL();
    // The timer stops and the editor's look-and-feel is cleared; each Knob clears its own slider's
    // look-and-feel.
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
void QuarnaAudioProcessorEditor::configureHeaderBar()
{
    content.addAndMakeVisible (header);
    // The header's styles, maker mark, menu button and guide button are enabled; the guide button
    // toggles the help overlay.
    header.useCompactStyle();
    header.showMakerMark();
    header.useRaisedBackground();
    header.useMenuButton();
    header.setOnGuide ([this] { onGuideClicked(); }, "What every control does");

    // The header's bypass switch dims or restores the editor.
    header.onBypassChanged = [this] (bool bypassed) { setDimmed (bypassed); };
    // Each call of the factory makes a new CalmHighsSettings bound to the processor.
    header.setSettingsExtraFactory ([this]() -> std::unique_ptr<juce::Component>
                                    { return std::make_unique<CalmHighsSettings> (processor); });
    // The extra header action is given a label, a tooltip and a callback that opens the match
    // panel.
    header.extraAction = { juce::String (juce::CharPointer_UTF8 ("MATCH A REVERB\xe2\x80\xa6")),
                           "Make Quarna sound like another reverb, from a dry bounce and one through that reverb",
                           [this] { openMatchPanel(); } };
}

void QuarnaAudioProcessorEditor::installMatchDropHandlers()
{
    // Audio clips go to the match panel; everything else still reaches the header's preset
    // import installed before.
    auto previous = fileDropHandlers;

    // The hint picks its text from the number of audio clips. With no clips it falls back to the
    // previous hint, or to an empty string when there is none.
    setFileDropHandlers ({
        [previous] (const juce::StringArray& files) -> juce::String
        {
            const int clips = countClipFiles (files);

            if (clips >= 2)
                return "Drop to match a reverb with these two";

            if (clips == 1)
                return "Drop to match a reverb with this file";

            return previous.hint != nullptr ? previous.hint (files) : juce::String();
        },
        [this, previous] (const juce::StringArray& files)
        {
            // A drop without clips goes to the previous handler unchanged.
            if (countClipFiles (files) == 0)
            {
                if (previous.drop != nullptr)
                    previous.drop (files);

                return;
            }

            // A new panel is opened only when the modal is not a visible MatchPanel, so files
            // dropped onto an open panel keep its current state.
            auto* shown = dynamic_cast<MatchPanel*> (modal.get());

            if (shown == nullptr || ! shown->isVisible())
                openMatchPanel();

            // The modal is read again because openMatchPanel may have replaced it.
            if (auto* panel = dynamic_cast<MatchPanel*> (modal.get()))
                panel->filesDropped (files);
        } });
}

void QuarnaAudioProcessorEditor::openMatchPanel()
{
    // Each call makes a new panel, and showModal takes it over.
    auto panel = std::make_unique<MatchPanel> (processor);
    panel->onClose = [this] { closeModal(); };
    // The panel posts this to run after it has gone, so the window may have closed by then.
    panel->onSaveAsNew = [safeThis = juce::Component::SafePointer<QuarnaAudioProcessorEditor> (this)]
    {
        if (safeThis != nullptr)
            safeThis->header.openPresetBrowser (true);
    };
    showModal (std::move (panel));
}

//==============================================================================
void QuarnaAudioProcessorEditor::addKnobsToTab (int tab, std::initializer_list<Knob*> knobs)
{
    // The slider and the caption are both registered, so showCurrentTab shows and hides them
    // together.
    auto& list = tabComponents[(size_t) tab];

    for (auto* knob : knobs)
    {
        list.push_back (&knob->slider);
        list.push_back (&knob->caption);
    }
}

void QuarnaAudioProcessorEditor::addComponentsToTab (int tab, std::initializer_list<juce::Component*> components)
{
    auto& list = tabComponents[(size_t) tab];
    list.insert (list.end(), components.begin(), components.end());
}

void QuarnaAudioProcessorEditor::buildMainKnobs()
{
    // PRE-DELAY has two knobs, a time and a note value, laid at the same place.
    // updatePreDelaySyncVisibility decides which one shows.
    setupKnob (*this, preDelayKnob, "predelay", "PRE-DELAY", cyan, "Time until the reverb is heard");
    setupKnob (*this, preDelayNoteKnob, "predelaynote", "PRE-DELAY", cyan, "Pre-delay as a note value at the host's tempo");
    // DECAY and MIX are set up with empty help text, so setupKnob gives them no tooltip.
    setupKnob (*this, decayKnob, "decay", "DECAY", cyan, {});
    setupKnob (*this, lowsKnob, "lows", "LOWS", green, "How long the lows ring, as a share of Decay");
    setupKnob (*this, highsKnob, "highs", "HIGHS", amber, "How long the highs ring, as a share of Decay");

    // The value texts take the band colours; the tick marks where a band rings as
    // long as DECAY.
    lowsKnob.slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (green));
    highsKnob.slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (amber));

    for (auto* knob : { &lowsKnob, &highsKnob })
    {
        knob->slider.tickValue = 1.0;
        knob->slider.hasTick = true;
    }

    setupKnob (*this, mixKnob, "mix", "MIX", coral, {});

    auto& parameters = processor.valueTreeState;

    preDelaySyncToggle.setTooltip ("Sync the pre-delay to the host tempo, in note values");
    content.addAndMakeVisible (preDelaySyncToggle);
    preDelaySyncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, "predelaysync", preDelaySyncToggle);
    // The attachment exists before onClick is set. The attachment also runs onClick when the host
    // moves the switch, which onPreDelaySyncClicked separates from a user's click.
    preDelaySyncToggle.onClick = [this] { onPreDelaySyncClicked(); };

    freezeToggle.setTooltip ("Freeze: hold the current tail forever");
    content.addAndMakeVisible (freezeToggle);
    freezeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, "freeze", freezeToggle);

    lockMixToggle.setTooltip ("Lock Mix: presets load without changing it");
    // The mix lock is processor state rather than a parameter. It is set without notification so
    // that onClick does not run during construction.
    lockMixToggle.setToggleState (processor.isMixLocked(), juce::dontSendNotification);
    lockMixToggle.onClick = [this] { toggleMixLock(); };
    content.addAndMakeVisible (lockMixToggle);

    // The wet switch under MIX shows its value.
    mixKnob.slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    // The switch starts from the processor's atomic wet-solo flag.
    wetSwitch.setCurrentValue (processor.wetSolo.load() ? 1 : 0);
    wetSwitch.onChange = [this] (bool wet) { onWetSwitchChanged (wet); };
    // Grabbing MIX runs onMixDragStart, which leaves wet solo.
    mixKnob.slider.onDragStart = [this] { onMixDragStart(); };
    content.addAndMakeVisible (wetSwitch);
    updateMixReadout();
}

void QuarnaAudioProcessorEditor::buildTabBar()
{
    // A negative stored tab becomes 0, and one past the end becomes tabCount − 1.
    const int stored = processor.getSelectedTab();
    tabBar.setCurrentTab (stored < 0 ? 0 : juce::jmin (stored, tabCount - 1), false);
    tabBar.onChange = [this] (int index) { onTabChanged (index); };
    content.addAndMakeVisible (tabBar);
}

void QuarnaAudioProcessorEditor::buildShapeTab()
{
    // A stored view of 1 selects the map view, and any other value selects lines.
    const auto view = processor.getGraphView() == 1 ? ShapeGraph::map : ShapeGraph::lines;

    if (shapeGraph.view != view)
    {
        shapeGraph.view = view;
        shapeGraph.repaint();
    }

    shapeGraph.onViewChange = [this] (ShapeGraph::View v) { onGraphViewChanged (v); };
    content.addAndMakeVisible (shapeGraph);

    setupKnob (*this, sizeKnob, "size", "SIZE", coral, {});
    setupKnob (*this, densityKnob, "density", "DENSITY", coral, {});
    setupKnob (*this, lowsFreqKnob, "lowxover", "LOWS FREQ", green, "Below this frequency the lows fade with the Lows time");
    setupKnob (*this, highsFreqKnob, "highxover", "HIGHS FREQ", amber, "Above this frequency the highs fade with the Highs time");
    // Each crossover knob's observer pushes the other crossover so that the two stay an octave
    // apart. The observers run on every value that passes the knob's snapValue.
    lowsFreqKnob.slider.observer = [this] (double value) { pushHighsFreqUp (value); };
    highsFreqKnob.slider.observer = [this] (double value) { pushLowsFreqDown (value); };

    setupKnob (*this, distanceKnob, "distance", "DISTANCE", coral,
               "How far away the sound is played: close and bright (0 %), a hall (50 %), far away with a slow, soft swell (100 %). Only the start changes");
    setupKnob (*this, attackKnob, "cattack", "ATTACK", coral, "How slowly the reverb of each sound builds up: instant to 1.5 s");
    setupKnob (*this, earlyKnob, "cearlydb", "EARLY", coral, "Level of the first reflections");
    setupKnob (*this, softStartKnob, "softstart", "SOFT START", coral, "Melts the first reflections into one soft swell instead of a click");

    // The distance panel and its three knobs are not registered to tab 0.
    // updateDistancePanelVisibility alone decides whether they show.
    content.addAndMakeVisible (distancePanel);
    distancePanel.onReset = [this] { resetDistanceSettings(); };
    content.addAndMakeVisible (distanceButton);
    distanceButton.setTooltip ("Distance settings: how slowly the reverb builds up (Attack), the level of the first reflections (Early) and how soft the start is (Soft Start)");
    distanceButton.onClick = [this] { onDistanceButtonClicked(); };

    addKnobsToTab (0, { &sizeKnob, &densityKnob, &distanceKnob, &lowsFreqKnob, &highsFreqKnob });
    addComponentsToTab (0, { &shapeGraph, &distanceButton });
}

void QuarnaAudioProcessorEditor::buildEqTab()
{
    content.addAndMakeVisible (eqCurve);

    setupKnob (*this, lowCutKnob, "lowcut", "FREQ", coral, "Cuts the reverb's lows below this frequency");
    setupKnob (*this, eqLowFreqKnob, "eqlowfreq", "FREQ", coral, "Where the low shelf starts");
    setupKnob (*this, eqLowGainKnob, "eqlowgain", "GAIN", coral, "Boost or cut the reverb's lows");
    setupKnob (*this, eqMidFreqKnob, "eqmidfreq", "FREQ", coral, "Centre of the mid band");
    setupKnob (*this, eqMidGainKnob, "eqmidgain", "GAIN", coral, "Boost or cut around the mid frequency");
    setupKnob (*this, eqMidQKnob, "eqmidq", "Q", coral, "How narrow the mid band is. Higher is narrower");
    setupKnob (*this, eqHighFreqKnob, "eqhighfreq", "FREQ", coral, "Where the high shelf starts");
    setupKnob (*this, eqHighGainKnob, "eqhighgain", "GAIN", coral, "Boost or cut the reverb's highs");
    setupKnob (*this, highCutKnob, "highcut", "FREQ", coral, "Cuts the reverb's highs above this frequency");

    // These constraints keep the low cut at or below the high cut. Each one compares the proposed
    // value with the other knob's current slider value.
    lowCutKnob.slider.constraint = [this] (double proposed) { return limitLowCutToHighCut (proposed); };
    highCutKnob.slider.constraint = [this] (double proposed) { return limitHighCutToLowCut (proposed); };

    // The three gain knobs are marked with a "bipolar" component property.
    for (auto* knob : { &eqLowGainKnob, &eqMidGainKnob, &eqHighGainKnob })
        knob->slider.getProperties().set ("bipolar", true);

    // The frequency knobs take 300 px for the full range, twice the 150 px the others use, so a
    // drag moves them more finely.
    for (auto* knob : { &lowCutKnob, &eqLowFreqKnob, &eqMidFreqKnob, &eqHighFreqKnob, &highCutKnob })
        knob->slider.setMouseDragSensitivity (300);

    lowCutSlopeSwitch.setTooltip ("Low Cut slope: 12 or 24 dB per octave");
    content.addAndMakeVisible (lowCutSlopeSwitch);
    highCutSlopeSwitch.setTooltip ("High Cut slope: 12 or 24 dB per octave, or VIN (Vintage): 24 dB per octave and nothing above 11 kHz, like the limited bandwidth of a 1970s digital reverb. Rounder and softer on top.");
    content.addAndMakeVisible (highCutSlopeSwitch);

    setupKnob (*this, tiltKnob, "eqtilt", "TILT", coral, "Tilts the whole EQ: left darker, right brighter");
    setupKnob (*this, deEssKnob, "tame", "DE-ESS", coral,
               "Turns down harsh highs, like an \"sss\", clicks and hats, on their way into the reverb, only while they stick out");

    // These two lie over the curve, where the band handles can pass under their texts.
    for (auto* knob : { &tiltKnob, &deEssKnob })
    {
        // The value text goes left of the knob and the caption is right-justified. Both carry a
        // halo property set to the well colour.
        knob->slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 18);
        knob->caption.setJustificationType (juce::Justification::centredRight);
        knob->caption.getProperties().set (studio::LookAndFeel::haloProperty, (juce::int64) studio::Palette::well.getARGB());
        knob->slider.getProperties().set (studio::LookAndFeel::haloProperty, (juce::int64) studio::Palette::well.getARGB());
    }

    for (auto* band : { &lowCutBandSwitch, &lowBandSwitch, &midBandSwitch, &highBandSwitch, &highCutBandSwitch })
    {
        content.addAndMakeVisible (*band);
        // Switching a band on or off refreshes the fading of its knobs.
        band->onChange = [this] { onBandSwitchChanged(); };
    }

    // The band knobs start with the fading that matches the current band states.
    updateEqBandDimming();

    addKnobsToTab (1, { &lowCutKnob, &eqLowFreqKnob, &eqLowGainKnob, &eqMidFreqKnob, &eqMidGainKnob, &eqMidQKnob,
                        &eqHighFreqKnob, &eqHighGainKnob, &highCutKnob, &tiltKnob, &deEssKnob });
    addComponentsToTab (1, { &eqCurve, &lowCutSlopeSwitch, &highCutSlopeSwitch, &lowCutBandSwitch, &lowBandSwitch,
                             &midBandSwitch, &highBandSwitch, &highCutBandSwitch });
}

void QuarnaAudioProcessorEditor::buildMotionStereoTab()
{
    setupKnob (*this, modKnob, "mod", "MOD", coral, "Smears the tail into a smooth wash");
    setupKnob (*this, modRateKnob, "modrate", "MOD RATE", coral, "How fast Mod moves (not how far)");
    setupKnob (*this, chorusKnob, "chorus", "CHORUS", coral, "How far the whole tail drifts in pitch");
    setupKnob (*this, chorusRateKnob, "chorusrate", "CHORUS RATE", coral, "How fast Chorus moves (not how far)");
    setupKnob (*this, widthKnob, "width", "WIDTH", coral, "Stereo width of the tail");
    setupKnob (*this, bassMonoKnob, "bassmono", "BASS MONO", coral, "The tail is mono below this frequency");

    // The pitch and stereo scopes are built from the processor in the initializer list; they are
    // only added and registered here.
    content.addAndMakeVisible (pitchScope);
    content.addAndMakeVisible (stereoScope);

    addKnobsToTab (2, { &modKnob, &modRateKnob, &chorusKnob, &chorusRateKnob, &widthKnob, &bassMonoKnob });
    addComponentsToTab (2, { &pitchScope, &stereoScope });
}

void QuarnaAudioProcessorEditor::buildDuckingTab()
{
    auto& parameters = processor.valueTreeState;

    setupKnob (*this, amountKnob, "ducking", "AMOUNT", coral, "How far the reverb dips while you play");

    duckOnToggle.setTooltip ("Ducking on or off. Off keeps every setting, so you can compare with and without the pump");
    content.addAndMakeVisible (duckOnToggle);
    // The attachment comes first. Its onClick re-evaluates the ducking controls whether the user
    // or the host flips the switch.
    duckOnAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, "duckon", duckOnToggle);
    duckOnToggle.onClick = [this] { onDuckingToggled(); };

    lockDuckingToggle.setTooltip ("Lock Ducking: presets load without changing any Ducking setting");
    // Shown without notification, as with the mix lock, so onClick runs only on a click.
    lockDuckingToggle.setToggleState (processor.isDuckingLocked(), juce::dontSendNotification);
    lockDuckingToggle.onClick = [this] { toggleDuckingLock(); };
    content.addAndMakeVisible (lockDuckingToggle);

    setupKnob (*this, holdKnob, "duckhold", "HOLD", coral,
               "How long the reverb stays down before it swells back: after the note ends, or after it starts with START beside it");
    setupKnob (*this, holdNoteKnob, "duckholdnote", "HOLD", coral, "Hold as a note value at the host's tempo");
    setupKnob (*this, swellKnob, "duckswell", "SWELL", coral, "How long the reverb takes to swell back up");
    setupKnob (*this, swellNoteKnob, "duckswellnote", "SWELL", coral, "Swell as a note value at the host's tempo");

    holdSyncToggle.setTooltip ("Sync Hold to the host tempo, in note values");
    swellSyncToggle.setTooltip ("Sync Swell to the host tempo, in note values");
    content.addAndMakeVisible (holdSyncToggle);
    content.addAndMakeVisible (swellSyncToggle);
    holdSyncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, "duckholdsync", holdSyncToggle);
    swellSyncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, "duckswellsync", swellSyncToggle);
    // Both sync toggles convert the time only on a user's click, and both refresh which hold and
    // swell knobs show.
    holdSyncToggle.onClick = [this] { onHoldSyncClicked(); };
    swellSyncToggle.onClick = [this] { onSwellSyncClicked(); };

    triggerSwitch.setTooltip ("What makes the reverb duck: your input, the sidechain input (route a kick to it in your DAW), or the tempo");
    content.addAndMakeVisible (triggerSwitch);
    everyReadout.setTooltip ("How often the tempo ducks the reverb: drag up or down");
    content.addAndMakeVisible (everyReadout);
    swellFromSwitch.setTooltip ("When the reverb starts to come back. Every note ducks it as it comes in. START: Hold and Swell count from the note's start, so it swells back while the note is still held. END: it stays down while you play and swells back after the note ends");
    content.addAndMakeVisible (swellFromSwitch);
    duckBySwitch.setTooltip ("NOTES: each note dips the reverb, and Amount, Hold, Swell and Curve shape how it comes back. LEVEL: a compressor on the reverb, keyed by the input: Threshold, Ratio, Attack, Release and Range");
    content.addAndMakeVisible (duckBySwitch);

    setupKnob (*this, thresholdKnob, "duckthresh", "THRESHOLD", coral,
               "On LEVEL: how loud the input must be before the reverb ducks. You can also drag the dashed line on the scope");
    setupKnob (*this, rangeKnob, "duckrange", "RANGE", coral, "The most the reverb is turned down, in dB");
    setupKnob (*this, ratioKnob, "duckratio", "RATIO", coral,
               "How hard it ducks over Threshold: at 4 : 1, every 4 dB the input goes over turns the reverb down 3 dB");
    setupKnob (*this, duckAttackKnob, "duckattack", "ATTACK", coral, "How fast the reverb goes down when the input gets loud");
    setupKnob (*this, keyLowCutKnob, "ducklowcut", "LOW CUT", coral,
               "Cuts the lows out of what Ducking listens to, so a bass or kick doesn't push the reverb down. The reverb itself is not filtered");
    setupKnob (*this, keyHighCutKnob, "duckhighcut", "HIGH CUT", coral,
               "Cuts the highs out of what Ducking listens to, so hats or cymbals don't push the reverb down. The reverb itself is not filtered");
    setupKnob (*this, releaseKnob, "duckrelease", "RELEASE", coral, "How fast the reverb comes back up when the input gets quieter");
    setupKnob (*this, curveKnob, "duckcurve", "CURVE", coral,
               "Early: the reverb comes back quickly, then eases in. Late: it starts slowly, then rises at the end");

    // Both ducking graphs are built from the processor with different modes (1 and 0).
    content.addAndMakeVisible (duckingGraph);
    content.addAndMakeVisible (duckingCompactGraph);

    // Every ducking knob is registered to tab 3, including both knobs of each time and note pair.
    // updateDuckingControls then hides the ones the current mode does not use.
    addKnobsToTab (3, { &amountKnob, &thresholdKnob, &holdKnob, &holdNoteKnob, &swellKnob, &swellNoteKnob, &curveKnob,
                        &rangeKnob, &ratioKnob, &duckAttackKnob, &releaseKnob, &keyLowCutKnob, &keyHighCutKnob });
    addComponentsToTab (3, { &duckOnToggle, &lockDuckingToggle, &holdSyncToggle, &swellSyncToggle, &triggerSwitch,
                             &everyReadout, &duckBySwitch, &swellFromSwitch, &duckingGraph, &duckingCompactGraph });
}

//==============================================================================
int QuarnaAudioProcessorEditor::getCurrentTab() const
{
    return tabBar.getCurrentIndex();
}

void QuarnaAudioProcessorEditor::showCurrentTab()
{
    const int tab = getCurrentTab();

    // The order matters. This loop shows every registered component of the tab, and the two
    // updates that follow then hide the mode-dependent ones. In the other order, this loop would
    // show them again.
    for (int i = 0; i < tabCount; ++i)
        for (auto* component : tabComponents[(size_t) i])
            component->setVisible (i == tab);

    updateDuckingControls();
    updateDistancePanelVisibility();
    repaint();
}

int QuarnaAudioProcessorEditor::getDuckingLayoutMode() const
{
    // Level (compressor) mode wins whatever the key is. Otherwise 1 means the tempo key and 0
    // means an audio key.
    if (processor.isDuckLevelMode())
        return 2;

    return processor.getDuckKeyMode() == QuarnaAudioProcessor::duckKeyTempo ? 1 : 0;
}

void QuarnaAudioProcessorEditor::updateDuckingControls()
{
    const bool onTab = getCurrentTab() == 3;
    const bool tempo = processor.getDuckKeyMode() == QuarnaAudioProcessor::duckKeyTempo;
    const bool level = processor.isDuckLevelMode();
    // Raw values above 0.5 count as switched on.
    const bool holdSync = processor.rawValue (rawParam::duckholdsync) > 0.5f;
    const bool swellSync = processor.rawValue (rawParam::duckswellsync) > 0.5f;
    const bool duckOn = processor.rawValue (rawParam::duckon) > 0.5f;
    // notes means the ducking tab is shown and the mode is not level.
    const bool notes = onTab && ! level;

    // Within each pair, exactly one knob shows in notes mode. For example, with hold sync on,
    // holdNoteKnob is visible and holdKnob is hidden. Outside notes mode, both are hidden.
    setKnobVisible (holdKnob, notes && ! holdSync);
    setKnobVisible (holdNoteKnob, notes && holdSync);
    setKnobVisible (swellKnob, notes && ! swellSync);
    setKnobVisible (swellNoteKnob, notes && swellSync);
    holdSyncToggle.setVisible (notes);
    swellSyncToggle.setVisible (notes);
    setKnobVisible (amountKnob, notes);
    setKnobVisible (curveKnob, notes);

    for (auto* knob : { &rangeKnob, &ratioKnob, &duckAttackKnob, &releaseKnob, &thresholdKnob })
        setKnobVisible (*knob, onTab && level);

    // With the tempo key, the EVERY readout replaces the duck-by switch, and the key filters and
    // swell-from switch are hidden.
    everyReadout.setVisible (onTab && tempo);
    duckBySwitch.setVisible (onTab && ! tempo);
    swellFromSwitch.setVisible (notes && ! tempo);
    setKnobVisible (keyLowCutKnob, onTab && ! tempo);
    setKnobVisible (keyHighCutKnob, onTab && ! tempo);

    // Faded while Ducking is off, but still usable.
    const float alpha = duckOn ? 1.0f : fadedAlpha;

    // Alpha is applied whether or not a control is visible, so a control that appears later
    // already has the right fade.
    for (auto* knob : { &amountKnob, &holdKnob, &holdNoteKnob, &swellKnob, &swellNoteKnob, &curveKnob })
        setKnobAlpha (*knob, alpha);

    for (auto* component : std::initializer_list<juce::Component*> { &holdSyncToggle, &swellSyncToggle, &triggerSwitch,
                                                                      &everyReadout, &duckBySwitch, &swellFromSwitch,
                                                                      &duckingCompactGraph })
        component->setAlpha (alpha);

    for (auto* knob : { &rangeKnob, &ratioKnob, &duckAttackKnob, &releaseKnob, &keyLowCutKnob, &keyHighCutKnob, &thresholdKnob })
        setKnobAlpha (*knob, alpha);

    // layoutDuckingTab records the mode it laid out. A relayout runs only when the current mode
    // differs, because the knob columns and the section caption depend on it.
    if (lastDuckingLayoutMode != getDuckingLayoutMode())
    {
        layoutContent();
        content.repaint(); // the right section's caption follows the mode
    }
}

void QuarnaAudioProcessorEditor::updateEqBandDimming()
{
    // Each band's knobs, and its slope switch if it has one, are fully opaque while the band is on
    // and at 0.4 while it is off.
    auto alphaFor = [] (const BandSwitch& band) { return band.isOn() ? 1.0f : fadedAlpha; };

    setKnobAlpha (lowCutKnob, alphaFor (lowCutBandSwitch));
    lowCutSlopeSwitch.setAlpha (alphaFor (lowCutBandSwitch));

    setKnobAlpha (eqLowFreqKnob, alphaFor (lowBandSwitch));
    setKnobAlpha (eqLowGainKnob, alphaFor (lowBandSwitch));

    setKnobAlpha (eqMidFreqKnob, alphaFor (midBandSwitch));
    setKnobAlpha (eqMidGainKnob, alphaFor (midBandSwitch));
    setKnobAlpha (eqMidQKnob, alphaFor (midBandSwitch));

    setKnobAlpha (eqHighFreqKnob, alphaFor (highBandSwitch));
    setKnobAlpha (eqHighGainKnob, alphaFor (highBandSwitch));

    setKnobAlpha (highCutKnob, alphaFor (highCutBandSwitch));
    highCutSlopeSwitch.setAlpha (alphaFor (highCutBandSwitch));

    eqCurve.repaint();
}

void QuarnaAudioProcessorEditor::updateDistancePanelVisibility()
{
    // The open flag survives tab changes; the panel shows only on the shape tab.
    const bool visible = distancePanelOpen && getCurrentTab() == 0;

    distanceButton.open = distancePanelOpen;
    distanceButton.repaint();

    distancePanel.setVisible (visible);

    // The three distance knobs show and hide with the panel.
    for (auto* knob : { &attackKnob, &earlyKnob, &softStartKnob })
        setKnobVisible (*knob, visible);

    if (! visible)
        return;

    // Above every other control, the knobs above the panel, but under the layers of the
    // window kit (dimming, drop hint, modal panel) and so under the guide, which shows
    // at the front.
    for (auto* component : std::initializer_list<juce::Component*> { &distancePanel,
                                                                      &attackKnob.slider, &attackKnob.caption,
                                                                      &earlyKnob.slider, &earlyKnob.caption,
                                                                      &softStartKnob.slider, &softStartKnob.caption })
        component->toBehind (&dimmer);
}

void QuarnaAudioProcessorEditor::showHelpOverlay (bool show)
{
    if (show)
    {
        // Opening the overlay resets its scroll offset to 0, so it starts at the top.
        helpOverlay.scrollOffset = 0.0f;
        helpOverlay.repaint();
    }

    helpOverlay.setVisible (show);
    header.setGuideToggle (show);

    // The overlay is brought to the front only after it is made visible, so it lies above the
    // distance panel and the other layers.
    if (show)
        helpOverlay.toFront (false);
}

//==============================================================================
void QuarnaAudioProcessorEditor::onPreDelaySyncClicked()
{
    // The toggle's attachment has already written "predelaysync"; which PRE-DELAY knob
    // shows follows on the next tick. The attachment also runs this when the host moves
    // the switch: the host's own automation then carries the time, so only a click converts.
    if (preDelaySyncToggle.isUserClick())
        toggleNoteSync (processor, makePredelaySync (processor), preDelaySyncToggle.getToggleState());
}

void QuarnaAudioProcessorEditor::toggleMixLock()
{
    // The lock is stored in the processor from the toggle's new state.
    processor.setMixLocked (lockMixToggle.getToggleState());
}

void QuarnaAudioProcessorEditor::onWetSwitchChanged (bool wet)
{
    // Sets the processor's wet-solo flag and updates the readout to match.
    processor.wetSolo = wet;
    updateMixReadout();
}

void QuarnaAudioProcessorEditor::onMixDragStart()
{
    // Grabbing MIX goes back to the user's own mix.
    if (processor.wetSolo.load())
    {
        processor.wetSolo = false;
        updateMixReadout();
    }
}

void QuarnaAudioProcessorEditor::onTabChanged (int index)
{
    // The tab is stored in the live state under "tab". syncViewStateFromProcessor compares
    // processor.getSelectedTab() with the bar on each tick.
    processor.getLiveState().setProperty (tabId, index);
    showCurrentTab();
}

void QuarnaAudioProcessorEditor::onGraphViewChanged (ShapeGraph::View view)
{
    // The graph has switched and repainted itself already.
    processor.getLiveState().setProperty (graphViewId, view == ShapeGraph::map ? 1 : 0);
}

void QuarnaAudioProcessorEditor::pushHighsFreqUp (double newValue)
{
    // The high crossover stays at least an octave above the low one.
    if (2.0 * newValue > (double) getParameterValue ("highxover"))
        setParameterValue ("highxover", (float) (2.0 * newValue));
}

void QuarnaAudioProcessorEditor::pushLowsFreqDown (double newValue)
{
    // For example, highs moved to 800 with lows at 500 lowers lows to 400.
    if ((double) getParameterValue ("lowxover") > 0.5 * newValue)
        setParameterValue ("lowxover", (float) (0.5 * newValue));
}

void QuarnaAudioProcessorEditor::onDistanceButtonClicked()
{
    // Toggles the panel's open flag; whether the panel shows still depends on the current tab.
    distancePanelOpen = ! distancePanelOpen;
    updateDistancePanelVisibility();
}

void QuarnaAudioProcessorEditor::resetDistanceSettings()
{
    // Three gestures, so that undo and the host see each knob return to 0 on its own.
    for (auto* id : { "cattack", "cearlydb", "softstart" })
        setParameterValue (id, 0.0f);
}

double QuarnaAudioProcessorEditor::limitLowCutToHighCut (double proposed) const
{
    // For example, a high cut at 8000 turns a proposed low cut of 9000 into 8000. The comparison
    // uses the other knob's slider value, not the parameter.
    return juce::jmin (proposed, highCutKnob.slider.getValue());
}

double QuarnaAudioProcessorEditor::limitHighCutToLowCut (double proposed) const
{
    // The mirror rule: a proposed high cut below the low cut becomes the low cut.
    return juce::jmax (proposed, lowCutKnob.slider.getValue());
}

void QuarnaAudioProcessorEditor::onBandSwitchChanged()
{
    updateEqBandDimming();
}

void QuarnaAudioProcessorEditor::onDuckingToggled()
{
    updateDuckingControls();
}

void QuarnaAudioProcessorEditor::toggleDuckingLock()
{
    processor.setDuckingLocked (lockDuckingToggle.getToggleState());
}

void QuarnaAudioProcessorEditor::onHoldSyncClicked()
{
    // The time is converted only on a user's click. The controls are refreshed either way, because
    // a host-driven switch still changes which hold knob shows.
    if (holdSyncToggle.isUserClick())
        toggleNoteSync (processor, makeDuckHoldSync (processor), holdSyncToggle.getToggleState());

    updateDuckingControls();
}

void QuarnaAudioProcessorEditor::onSwellSyncClicked()
{
    // Same rule as the hold toggle, for Swell.
    if (swellSyncToggle.isUserClick())
        toggleNoteSync (processor, makeDuckSwellSync (processor), swellSyncToggle.getToggleState());

    updateDuckingControls();
}

void QuarnaAudioProcessorEditor::onGuideClicked()
{
    // The guide button toggles the overlay.
    showHelpOverlay (! helpOverlay.isVisible());
}

void QuarnaAudioProcessorEditor::onHelpOverlayClosed()
{
    // Closing from inside the overlay also clears the header's guide toggle, so the two agree.
    helpOverlay.setVisible (false);
    header.setGuideToggle (false);
}

//==============================================================================
void QuarnaAudioProcessorEditor::timerCallback()
{
    // Each tick runs in this order: the mix readout, the shape (only after a change), the stored
    // view and tab (which may run showCurrentTab), the pre-delay knobs, the ducking controls, the
    // locks, and the analyser.
    updateMixReadout();

    if (haveParametersChanged())
        refreshShapeGraph();

    syncViewStateFromProcessor();
    updatePreDelaySyncVisibility();
    updateDuckingControls();
    updateLockToggles();
    updateAnalysisAndShapeMotion (clock());
}

void QuarnaAudioProcessorEditor::updateMixReadout()
{
    const bool wet = processor.wetSolo.load();
    // The switch always reflects the processor's flag, including changes made elsewhere.
    wetSwitch.setCurrentValue (wet ? 1 : 0);

    auto& mix = mixKnob.slider;
    const double value = mix.getValue();

    // The text is made only when the value moved, so that an idle tick allocates nothing.
    if (! (value == mixTextValue))
    {
        mixTextValue = value;
        // The base class's formatting is used deliberately. While wet solo is on, the knob's reach
        // mark would make its own override print the maximum instead of the user's mix.
        const auto text = mix.juce::Slider::getTextFromValue (value);

        if (text != wetSwitch.getMixText())
            wetSwitch.setMixText (text);
    }

    // While wet solo is on, the knob shows a reach mark at its maximum in coral. setReach returns
    // early when nothing changed.
    mix.setReach ({ mix.getMaximum(), wet }, coral);
}

bool QuarnaAudioProcessorEditor::haveParametersChanged()
{
    // The first call collects the raw value pointer of each ranged parameter that has one. The +4
    // reserves room for the three effective times and the sample rate.
    if (watchedValues.empty())
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (auto* raw = processor.valueTreeState.getRawParameterValue (ranged->getParameterID()))
                    watchedValues.push_back (raw);

        currentValues.reserve (watchedValues.size() + 4);
        previousValues.reserve (watchedValues.size() + 4);
    }

    // The three times carry the host tempo into the poll while they are synced to notes.
    currentValues.clear();

    for (auto* value : watchedValues)
        currentValues.push_back (value->load (std::memory_order_relaxed));

    currentValues.push_back (processor.effectivePredelayMs());
    currentValues.push_back (processor.effectiveDuckHoldMs());
    currentValues.push_back (processor.effectiveDuckSwellMs());
    // The sample rate is converted to float so it fits the same list.
    currentValues.push_back ((float) processor.preparedSampleRate.load (std::memory_order_relaxed));

    // Compared as floats, so a NaN counts as a change on every tick.
    if (currentValues.size() == previousValues.size()
        && std::equal (currentValues.begin(), currentValues.end(), previousValues.begin()))
        return false;

    // Swapping keeps both buffers' capacity. On the first call previousValues is empty, the sizes
    // differ, and the result is true.
    std::swap (currentValues, previousValues);
    return true;
}

void QuarnaAudioProcessorEditor::refreshShapeGraph()
{
    // The raw settings come from the parameters. prepareSettingsBlock derives the effective ones,
    // and the shape is built from those with the early-envelope cache.
    const auto raw = processor.makeReverbSettings();
    const auto effective = prepareSettingsBlock (raw);
    const auto shape = makeTailShape (effective, earlyEnvelopeCache);

    updateDecayReach (shape);

    // Attack is compared in milliseconds, the knob's own unit.
    setReachIfDifferent (attackKnob.slider, raw.attackSeconds * 1000.0, effective.attackSeconds * 1000.0);
    setReachIfDifferent (softStartKnob.slider, raw.softStart, effective.softStart);
    // Early is compared in dB. A zero or negative effective gain is shown as −24 dB instead of
    // being converted.
    setReachIfDifferent (earlyKnob.slider, processor.rawValue (rawParam::cearlydb),
                         effective.earlyGain > 0.0f ? gainToDb (effective.earlyGain) : -24.0);

    shapeGraph.setShape (shape);
}

void QuarnaAudioProcessorEditor::updateDecayReach (const TailShape& shape)
{
    // The longer band shows how long the tail really rings; the lows win a tie.
    const bool lows = shape.lowsDecay >= shape.highsDecay;
    // For example, a decay of 2.0 with lows at 3.0 and highs at 1.5 picks the lows, and the mark
    // shows 3.0 in green.
    const double band = lows ? shape.lowsDecay : shape.highsDecay;
    auto& knob = decayKnob.slider;

    // The mark shows only when the band rings longer than Decay and the two values format to
    // different texts.
    const bool shown = band > (double) shape.decay
                    && knob.juce::Slider::getTextFromValue (shape.decay) != knob.juce::Slider::getTextFromValue (band);

    knob.setReach ({ band, shown }, lows ? green : amber);
    // While frozen, "Frozen" in cyan replaces the reading. Otherwise the empty string clears the
    // override.
    knob.setTextOverride (shape.frozen ? juce::String ("Frozen") : juce::String(), cyan);
}

void QuarnaAudioProcessorEditor::setReachIfDifferent (MarkedSlider& knob, double knobValue, double effectiveValue)
{
    // A difference too small to read in the knob's text shows no mark.
    const bool differs = knob.juce::Slider::getTextFromValue (knobValue) != knob.juce::Slider::getTextFromValue (effectiveValue);
    knob.setReach ({ effectiveValue, differs }, reachGrey);
}

void QuarnaAudioProcessorEditor::updateLockToggles()
{
    // A lock that a state load changed shows without running the toggles' click callbacks.
    lockMixToggle.setToggleState (processor.isMixLocked(), juce::dontSendNotification);
    lockDuckingToggle.setToggleState (processor.isDuckingLocked(), juce::dontSendNotification);
}

void QuarnaAudioProcessorEditor::updateAnalysisAndShapeMotion (double nowSeconds)
{
    // The analyser runs only while the shape graph is visible and is reset otherwise. The graph
    // still receives the time and the analyser on each tick.
    if (shapeGraph.isVisible())
        analyser.update (nowSeconds);
    else
        analyser.reset();

    shapeGraph.update (nowSeconds, analyser);
}

void QuarnaAudioProcessorEditor::syncViewStateFromProcessor()
{
    // The view follows the processor's stored value, which can change without a click on the
    // graph.
    const auto view = processor.getGraphView() == 1 ? ShapeGraph::map : ShapeGraph::lines;

    if (shapeGraph.view != view)
    {
        shapeGraph.view = view;
        shapeGraph.repaint();
    }

    // A stored tab outside the bar counts as its nearest tab, so that it does not differ
    // from the shown one on every tick.
    const int tab = juce::jlimit (0, tabCount - 1, processor.getSelectedTab());

    // A different stored tab switches the bar without notification and then shows that tab's
    // components.
    if (tab != tabBar.getCurrentIndex())
    {
        tabBar.setCurrentTab (tab, false);
        showCurrentTab();
    }
}

void QuarnaAudioProcessorEditor::updatePreDelaySyncVisibility()
{
    // Exactly one of the two PRE-DELAY knobs shows: the note knob while synced, the time knob
    // otherwise.
    const bool synced = processor.rawValue (rawParam::predelaysync) > 0.5f;
    setKnobVisible (preDelayKnob, ! synced);
    setKnobVisible (preDelayNoteKnob, synced);
}

//==============================================================================
void QuarnaAudioProcessorEditor::setParameterValue (const char* parameterID, float value)
{
    // Non-finite values are ignored.
    if (! std::isfinite (value))
        return;

    if (auto* parameter = processor.valueTreeState.getParameter (parameterID))
    {
        parameter->beginChangeGesture();
        // The value is given in real units: it is snapped to a legal value, normalised and sent as
        // one complete gesture.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue (value)));
        parameter->endChangeGesture();
    }
}

float QuarnaAudioProcessorEditor::getParameterValue (const char* parameterID) const
{
    // Returns the real, unnormalised value, or 0 for an unknown ID.
    if (auto* raw = processor.valueTreeState.getRawParameterValue (parameterID))
        return raw->load();

    return 0.0f;
}

//==============================================================================
void QuarnaAudioProcessorEditor::layoutContent()
{
    // Everything is laid out in base coordinates, whatever the window's scale.
    const juce::Rectangle<int> area (0, 0, baseWidth, baseHeight);

    header.setBounds (0, 0, area.getWidth(), headerHeight);
    // The help overlay covers everything below the header.
    helpOverlay.setBounds (0, headerHeight, area.getWidth(), area.getHeight() - headerHeight);
    layoutMainRow ({ 0, headerHeight, area.getWidth(), mainRowHeight });
    layoutTabRow ({ 0, headerHeight + mainRowHeight, area.getWidth(), tabRowHeight });

    const int tabTop = headerHeight + mainRowHeight + tabRowHeight;
    // The tab area starts 212 px down, with 22-px side margins and 14 px trimmed from the top.
    const auto tabArea = juce::Rectangle<int> (0, tabTop, area.getWidth(), area.getHeight() - tabTop)
                             .withTrimmedLeft (margin).withTrimmedRight (margin).withTrimmedTop (14);

    // The layout functions append their section captions on each run. Without this clear, the
    // captions would pile up.
    for (auto& sections : tabSections)
        sections.clear();

    layoutShapeTab (tabArea);
    layoutDistancePanel (tabArea);
    layoutEqTab (tabArea);
    layoutMotionStereoTab (tabArea);
    layoutDuckingTab (tabArea);
    // Panels are computed last because they read each tab's sections and eqRowTop.
    computeTabPanels();
}

void QuarnaAudioProcessorEditor::layoutMainRow (juce::Rectangle<int> row)
{
    mainRowBounds = row;
    mainRowDividers.clear();

    // Five 124-pixel columns with a 28-pixel gap after PRE-DELAY and before MIX.
    const int c = (row.getWidth() - 100) / 5;
    const int x0 = row.getX() + margin;
    // The gaps come after the first column and before the last, so DECAY, LOWS and HIGHS sit
    // together.
    const int xs[] = { x0, x0 + c + sectionGap, x0 + 2 * c + sectionGap, x0 + 3 * c + sectionGap, x0 + 4 * c + 2 * sectionGap };
    Knob* columns[] = { &preDelayKnob, &decayKnob, &lowsKnob, &highsKnob, &mixKnob };

    const int top = row.getY() + 16;

    for (int i = 0; i < 5; ++i)
        layoutKnobInColumn (*columns[i], { xs[i], top, c, row.getBottom() - top }, 56);

    // The note knob takes the pre-delay knob's exact place; only one of them shows.
    preDelayNoteKnob.caption.setBounds (preDelayKnob.caption.getBounds());
    preDelayNoteKnob.slider.setBounds (preDelayKnob.slider.getBounds());

    // Each divider sits at the centre of a gap.
    mainRowDividers = { x0 + c + sectionGap / 2, x0 + 4 * c + sectionGap + sectionGap / 2 };

    placeBesideCaption (preDelayKnob.caption, preDelaySyncToggle, 15);
    placeBesideCaption (decayKnob.caption, freezeToggle, 18);
    placeBesideCaption (mixKnob.caption, lockMixToggle, 15);

    // MIX has no value box: the wet switch sits where it would be.
    const auto mix = mixKnob.slider.getBounds();
    // The knob loses the 18 px of its value box. The 92 × 18 wet switch is centred in the knob's
    // bottom 17–18 px.
    mixKnob.slider.setBounds (mix.withHeight (mix.getHeight() - 18));
    wetSwitch.setBounds (mix.getX() + (mix.getWidth() - 92) / 2, mix.getY() + mix.getHeight() - 17, 92, 18);
}

void QuarnaAudioProcessorEditor::layoutTabRow (juce::Rectangle<int> row)
{
    tabRowBounds = row;
    // One pixel is left free at the bottom for the etched line paintContent draws there.
    tabBar.setBounds (row.getX() + 6, row.getY(), tabBar.getTotalWidth(), row.getHeight() - 1);
}

void QuarnaAudioProcessorEditor::layoutShapeTab (juce::Rectangle<int> area)
{
    shapeGraph.setBounds (area.getX(), area.getY(), area.getWidth(), 164);

    const int captionY = shapeGraph.getBottom() + 16;
    // The width minus one gap is split into five columns: three for the room and two for the
    // crossovers, after a 28-px gap. For example, a width of 676 gives e = 129.
    const int e = (area.getWidth() - sectionGap) / 5;
    const int crossoversX = area.getX() + 3 * e + sectionGap;

    tabSections[0].push_back ({ { area.getX(), captionY, 3 * e, 14 }, "ROOM" });
    tabSections[0].push_back ({ { crossoversX, captionY, area.getRight() - crossoversX, 14 }, "CROSSOVERS" });

    // Knobs start 10 px below the 14-px section caption.
    const int top = captionY + 14 + 10;
    const int height = area.getBottom() - top;
    layoutKnobInColumn (sizeKnob, { area.getX(), top, e, height }, 46);
    layoutKnobInColumn (densityKnob, { area.getX() + e, top, e, height }, 46);
    layoutKnobInColumn (distanceKnob, { area.getX() + 2 * e, top, e, height }, 46);
    layoutKnobInColumn (lowsFreqKnob, { crossoversX, top, e, height }, 46);
    layoutKnobInColumn (highsFreqKnob, { crossoversX + e, top, e, height }, 46);

    const auto& caption = distanceKnob.caption;
    const int textW = textWidth (caption.getFont(), caption.getText());
    // The 22 × 15 distance button sits 6 px right of the DISTANCE caption text, centred on the
    // caption's height.
    distanceButton.setBounds (caption.getX() + caption.getWidth() / 2 + textW / 2 + 6,
                              caption.getY() + caption.getHeight() / 2 - 8, 22, 15);
}

void QuarnaAudioProcessorEditor::layoutDistancePanel (juce::Rectangle<int> area)
{
    constexpr int panelWidth = 330, panelHeight = 143;
    const auto button = distanceButton.getBounds();

    // The panel is centred on the button, then clamped into the area. Its left edge is never left
    // of the area, and its right edge is never past it unless the area is narrower than 330 px.
    int x = button.getX() + button.getWidth() / 2 - panelWidth / 2;
    x = x < area.getX() ? area.getX() : juce::jmin (x, area.getRight() - panelWidth);
    // The 143-px panel sits with its top 149 px above the button's top, leaving 6 px between its
    // bottom and the button.
    const int y = button.getY() - 149;

    distancePanel.setBounds (x, y, panelWidth, panelHeight);
    // pointerX is the button's centre measured from the panel's left edge.
    distancePanel.pointerX = button.getX() + button.getWidth() / 2 - x;
    distancePanel.repaint();

    // Three columns over the panel's inner width, the last taking the rest.
    const int inner = panelWidth - 20;
    const int third = inner / 3;
    const int columnX[] = { x + 10, x + 10 + third, x + 10 + 2 * third };
    const int columnW[] = { third, third, inner - 2 * third };
    Knob* knobs[] = { &attackKnob, &earlyKnob, &softStartKnob };

    for (int i = 0; i < 3; ++i)
        layoutKnobInColumn (*knobs[i], { columnX[i], y + 30, columnW[i], panelHeight - 30 }, 46);
}

void QuarnaAudioProcessorEditor::layoutEqTab (juce::Rectangle<int> area)
{
    eqCurve.setBounds (area.getX(), area.getY(), area.getWidth(), 172);

    // DE-ESS and TILT in the curve's top right corner, laid from the right.
    {
        const int top = eqCurve.getY() + 6, height = 34;
        // take() lays components leftward from 8 px inside the curve's right edge: TILT's knob and
        // caption, a 22-px gap, then DE-ESS's knob and caption.
        int right = eqCurve.getRight() - 8;

        auto take = [&right, top, height] (juce::Component& c, int width)
        {
            right -= width;
            c.setBounds (right, top, width, height);
        };

        take (tiltKnob.slider, 96);
        take (tiltKnob.caption, 34);
        right -= 22;
        take (deEssKnob.slider, 96);
        take (deEssKnob.caption, 56);
    }

    // The band row sits 16 px below the curve. The 20-px badges are centred on that 16-px strip,
    // so they overhang it by 2 px above and below.
    eqRowTop = eqCurve.getBottom() + 16;
    eqDividers.clear();

    struct Group
    {
        BandSwitch& band;
        std::vector<Knob*> knobs;
        SlopeSwitch* slope;
    };

    const Group groups[] = {
        { lowCutBandSwitch, { &lowCutKnob }, &lowCutSlopeSwitch },
        { lowBandSwitch, { &eqLowFreqKnob, &eqLowGainKnob }, nullptr },
        { midBandSwitch, { &eqMidFreqKnob, &eqMidGainKnob, &eqMidQKnob }, nullptr },
        { highBandSwitch, { &eqHighFreqKnob, &eqHighGainKnob }, nullptr },
        { highCutBandSwitch, { &highCutKnob }, &highCutSlopeSwitch },
    };

    constexpr int groupGap = 14;
    const int count = (int) std::size (groups);
    // The widths add up to 9.6 units: the groups hold 1, 2, 3, 2 and 1 knobs, and each single-knob
    // group is 1.3 units wide, so 2.6 + 7 = 9.6.
    const int u = lkv::roundHalfEven ((float) (area.getWidth() - (count - 1) * groupGap) / 9.6f);
    const int oneKnobWidth = lkv::roundHalfEven (1.3f * (float) u);
    const int captionY = eqRowTop + 16 + 8;
    int x = area.getX();

    for (int g = 0; g < count; ++g)
    {
        const auto& group = groups[g];
        const int n = (int) group.knobs.size();
        const bool last = g == count - 1;
        // The last group takes whatever is left, so rounding leaves no gap at the right edge.
        const int width = last ? area.getRight() - x : (n == 1 ? oneKnobWidth : n * u);

        const int badgeWidth = group.band.getPreferredWidth();
        group.band.setBounds (x + (width - badgeWidth) / 2, eqRowTop + (16 - 20) / 2, badgeWidth, 20);

        const int blockX = x + (width - n * u) / 2;
        // A knob block is centred in its group. A single knob shifts 15 px left to make room for
        // the slope switch beside it.
        const int knobsX = n == 1 ? blockX - 15 : blockX; // room for the slope switch

        for (int i = 0; i < n; ++i)
            layoutKnobInColumn (*group.knobs[(size_t) i], { knobsX + i * u, captionY, u, area.getBottom() - captionY }, 42);

        if (group.slope != nullptr)
        {
            const int options = (int) group.slope->getOptionValues().size();
            // Each option takes 17 px: two options give 34 px and three give 51. The switch is
            // centred 21 px below the knob's top.
            const int height = 17 * options;
            const int knobY = group.knobs.front()->slider.getY();
            group.slope->setBounds (blockX + u / 2 + 10, knobY - height / 2 + 21, 26, height);
        }

        // A divider sits at the centre of the gap after each group except the last.
        if (! last)
            eqDividers.push_back (x + width + groupGap / 2);

        x += width + groupGap;
    }
}

void QuarnaAudioProcessorEditor::layoutMotionStereoTab (juce::Rectangle<int> area)
{
    // The left part takes 58 % of the width, and the right part takes what remains after a 28-px
    // gap.
    const int left = juce::jmin (area.getWidth(), lkv::roundHalfEven ((float) area.getWidth() * 0.58f));
    const int right = area.getWidth() - left - sectionGap;
    const int rightX = area.getX() + left + sectionGap;

    pitchScope.setBounds (area.getX(), area.getY(), left, 142);
    stereoScope.setBounds (rightX, area.getY(), right, 142);

    const int captionY = area.getY() + 142 + 16;
    tabSections[2].push_back ({ { area.getX(), captionY, left, 14 }, "MOTION" });
    tabSections[2].push_back ({ { rightX, captionY, right, 14 }, "STEREO" });

    const int rowY = captionY + 14 + 14;
    // MOTION is split into four equal columns and STEREO into two.
    const int motionColumn = left / 4;
    Knob* motion[] = { &modKnob, &modRateKnob, &chorusKnob, &chorusRateKnob };

    for (int i = 0; i < 4; ++i)
        layoutKnobInColumn (*motion[i], { area.getX() + i * motionColumn, rowY, motionColumn, 100 }, 50);

    const int stereoColumn = right / 2;
    layoutKnobInColumn (widthKnob, { rightX, rowY, stereoColumn, 100 }, 50);
    layoutKnobInColumn (bassMonoKnob, { rightX + stereoColumn, rowY, stereoColumn, 100 }, 50);
}

void QuarnaAudioProcessorEditor::layoutDuckingTab (juce::Rectangle<int> area)
{
    // The compact graph takes the right 236 px, and the main graph takes the rest minus a 12-px
    // gap.
    duckingCompactGraph.setBounds (area.getRight() - 236, area.getY(), 236, 142);
    duckingGraph.setBounds (area.getX(), area.getY(), area.getWidth() - 236 - 12, 142);

    const int captionY = area.getY() + 142 + 16;
    constexpr int leftWidth = 320;
    tabSections[3].push_back ({ { area.getX(), captionY, leftWidth, 14 }, "TRIGGER" });

    const int rightX = area.getX() + leftWidth + 24;
    // The duck-on switch ends at the right edge of the caption line, with the lock 8 px left of
    // it. The right section's caption ends 8 px before the lock.
    duckOnToggle.setBounds (area.getRight() - 36, captionY + (14 - 20) / 2, 36, 20);
    lockDuckingToggle.setBounds (duckOnToggle.getX() - 8 - 15, captionY + (14 - 15) / 2, 15, 15);
    tabSections[3].push_back ({ { rightX, captionY, lockDuckingToggle.getX() - 8 - rightX, 14 },
                                processor.isDuckLevelMode() ? "COMPRESSOR" : "RESPONSE" });

    const int rowY = captionY + 14 + 14;
    layoutDuckingSwitches ({ area.getX(), rowY, leftWidth, 100 });
    // The mode is recorded before layoutDuckingKnobs, which reads it.
    lastDuckingLayoutMode = getDuckingLayoutMode();
    layoutDuckingKnobs ({ rightX, rowY, area.getRight() - rightX, 100 });
}

void QuarnaAudioProcessorEditor::layoutDuckingSwitches (juce::Rectangle<int> section)
{
    // Two 60-pixel columns keep "LOW CUT" and "HIGH CUT" two word spaces apart, so that they
    // never read as one caption; the switches keep their 196 pixels.
    constexpr int keyColumn = 60, switchGap = 4;
    // Two 60-px columns at the section's right end hold the key filters.
    const int keyX = section.getRight() - 2 * keyColumn;
    layoutKnobInColumn (keyLowCutKnob, { keyX, section.getY(), keyColumn, section.getHeight() }, 40);
    layoutKnobInColumn (keyHighCutKnob, { keyX + keyColumn, section.getY(), keyColumn, section.getHeight() }, 40);

    const int width = section.getWidth() - 2 * keyColumn - switchGap;
    triggerSwitch.setBounds (section.getX(), section.getY() + 2, width, 28);

    const int duckByY = section.getY() + 28 + 12;
    // The duck-by switch, at two thirds of the width, is centred where the full-width EVERY
    // readout lies. updateDuckingControls never shows both.
    const int duckByWidth = width * 2 / 3;
    duckBySwitch.setBounds (section.getX() + (width - duckByWidth) / 2, duckByY, duckByWidth, 41);
    everyReadout.setBounds (section.getX(), duckByY, width, 41);
}

void QuarnaAudioProcessorEditor::layoutDuckingKnobs (juce::Rectangle<int> section)
{
    const int x = section.getX(), y = section.getY(), h = section.getHeight();

    if (lastDuckingLayoutMode == 2)
    {
        // Level mode uses five equal columns, with the last one taking the rounding remainder.
        Knob* columns[] = { &rangeKnob, &thresholdKnob, &ratioKnob, &duckAttackKnob, &releaseKnob };
        const int c = section.getWidth() / 5;

        for (int i = 0; i < 5; ++i)
        {
            const int columnX = x + i * c;
            layoutKnobInColumn (*columns[i], { columnX, y, i == 4 ? section.getRight() - columnX : c, h }, 50);
        }
    }
    else
    {
        // With an audio key, 44 extra pixels open between HOLD and SWELL for the 40-px swell-from
        // switch. With the tempo key that switch is hidden, so the extra space is 0.
        const int extra = lastDuckingLayoutMode == 0 ? 44 : 0;
        const int u = (section.getWidth() - extra) / 4;
        const int holdX = x + u;
        const int swellX = holdX + u + extra;
        const int curveX = swellX + u;

        layoutKnobInColumn (amountKnob, { x, y, u, h }, 50);
        layoutKnobInColumn (holdKnob, { holdX, y, u, h }, 50);
        // Each time knob and its note knob share one column.
        layoutKnobInColumn (holdNoteKnob, { holdX, y, u, h }, 50);
        layoutKnobInColumn (swellKnob, { swellX, y, u, h }, 50);
        layoutKnobInColumn (swellNoteKnob, { swellX, y, u, h }, 50);
        layoutKnobInColumn (curveKnob, { curveX, y, section.getRight() - curveX, h }, 50);

        swellFromSwitch.setBounds (holdX + u + 2, holdKnob.slider.getY() + 10, 40, 38);
    }

    // The sync toggles are placed in every mode; updateDuckingControls hides them outside notes
    // mode.
    placeBesideCaption (holdKnob.caption, holdSyncToggle, 15);
    placeBesideCaption (swellKnob.caption, swellSyncToggle, 15);
}

void QuarnaAudioProcessorEditor::computeTabPanels()
{
    for (int tab = 0; tab < tabCount; ++tab)
    {
        // A panel's top is its highest section caption. The EQ tab has no sections, so its panel
        // starts at eqRowTop.
        int top = tab == 1 ? eqRowTop : baseHeight;

        for (auto& section : tabSections[(size_t) tab])
            top = juce::jmin (top, section.bounds.getY());

        // The card starts 8 px above that top and is inset 9 px from each side. For example, a top
        // of 400 gives a card from y = 392 to the bottom.
        tabPanels[(size_t) tab] = { 9, top - 8, baseWidth - 18, baseHeight - top };
    }
}

//==============================================================================
void QuarnaAudioProcessorEditor::paintContent (juce::Graphics& g)
{
    const auto whole = juce::Rectangle<int> (0, 0, baseWidth, baseHeight).toFloat();
    const auto row = mainRowBounds.toFloat();

    // The content is drawn as the background gradient, the raised main row, then the shadows under
    // that row and under the header.
    fillPanelGradient (g, whole, studio::Palette::background);
    fillRaisedBar (g, row, studio::Palette::deep);
    fillShadowBelow (g, row, 7.0f, 0.4f);
    fillShadowBelow (g, juce::Rectangle<float> (0.0f, 0.0f, (float) baseWidth, row.getY()), 6.0f, 0.45f);

    // The main-row dividers stop 22 px short of the row's top and bottom.
    for (const int x : mainRowDividers)
        drawEtchedLine (g, juce::Rectangle<float> ((float) x, row.getY() + 22.0f, 1.0f, row.getHeight() - 44.0f),
                        studio::Palette::rule);

    drawEtchedLine (g, juce::Rectangle<float> (0.0f, (float) tabRowBounds.getBottom() - 1.0f, (float) baseWidth, 1.0f),
                    studio::Palette::rule);

    const int tab = getCurrentTab();
    // Only the current tab's card and section captions are drawn.
    fillCard (g, tabPanels[(size_t) tab].toFloat(), 10.0f, studio::Palette::deep);

    for (auto& section : tabSections[(size_t) tab])
        studio::drawSectionCaption (g, section.bounds, section.caption);

    // On the EQ tab, the group dividers start 2 px below eqRowTop and are 96 px long.
    if (tab == 1)
        for (const int x : eqDividers)
            drawEtchedLine (g, juce::Rectangle<float> ((float) x, (float) eqRowTop + 2.0f, 1.0f, 96.0f),
                            studio::Palette::rule);
}
