#pragma once

#include "editor/BandSwitch.h"
#include "editor/ChoiceSwitch.h"
#include "editor/DistancePanel.h"
#include "editor/HelpOverlay.h"
#include "editor/IconToggle.h"
#include "editor/MarkedSlider.h"
#include "editor/NoteReadout.h"
#include "framework/ui/Fonts.h"
#include "framework/ui/HeaderBar.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/ScalableEditor.h"
#include "framework/ui/TabBar.h"
#include "visualisers/DuckingGraph.h"
#include "visualisers/EqCurve.h"
#include "visualisers/PitchScope.h"
#include "visualisers/ScopeAnalyser.h"
#include "visualisers/ShapeGraph.h"
#include "visualisers/StereoScope.h"
#include "visualisers/TailShape.h"

#include <array>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

class QuarnaAudioProcessor;

/** One captioned rule across a section of a tab. */
struct SectionFrame
{
    juce::Rectangle<int> bounds;
    juce::String caption;
};

/** The plug-in's window: a 48-pixel header, the main knob row (PRE-DELAY, DECAY,
    LOWS, HIGHS, MIX), the tab row and the four tabs "SHAPE", "EQ",
    "MOTION & STEREO" and "DUCKING", all laid out in the 720 x 530 design area of
    the scalable editor. Every child lives on the scalable editor's content. */
class QuarnaAudioProcessorEditor : public lkv::ScalableEditor,
                                   public juce::Timer
{
public:
    static constexpr int tabCount = 4;
    using ButtonAttachment = std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>;

    explicit QuarnaAudioProcessorEditor (QuarnaAudioProcessor&);
    ~QuarnaAudioProcessorEditor() override;

    void paintContent (juce::Graphics&) override;
    void layoutContent() override;
    void timerCallback() override;

    /** Sets a layout parameter to a real value as one complete host gesture. */
    void setParameterValue (const char* parameterID, float value);

    /** A layout parameter's current real value (0 for an ID the state does not hold). */
    float getParameterValue (const char* parameterID) const;

    /** The selected tab: the tab bar's index. */
    int getCurrentTab() const;

    //==============================================================================
    /** Shows the components of the selected tab and hides those of the others,
        then brings the ducking controls and the distance panel in line. */
    void showCurrentTab();

    /** Opens a new reverb-matching panel as the modal, replacing any panel shown before. */
    void openMatchPanel();

    /** Shows the DUCKING controls that the trigger and the duck-by mode use,
        fades them while Ducking is off, and lays the window out again when the
        ducking layout mode changed. */
    void updateDuckingControls();

    /** The shape graph's live data: while the graph is visible the analyser reads what the
        rings gathered since the last tick, else it is reset so that it starts from the rings'
        current positions when the graph shows again; then the graph takes its live data. */
    void updateAnalysisAndShapeMotion (double nowSeconds);

    /** The clock of the analysis time stamps and the graph's motion, in seconds: the
        high-resolution counter; tests replace it. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };

    /** 2 LEVEL (compressor), 1 TEMPO, else 0 NOTES. */
    int getDuckingLayoutMode() const;

    /** Fades the controls of every switched-off EQ band. */
    void updateEqBandDimming();

    /** Shows the distance panel and its knobs while it is open on the SHAPE tab. */
    void updateDistancePanelVisibility();

    /** Shows the guide from its top, or hides it; the header's guide button follows
        without a click. */
    void showHelpOverlay (bool show);

    //==============================================================================
    QuarnaAudioProcessor& processor;
    std::shared_ptr<studio::Fonts::Shared> sharedFonts;
    studio::LookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 600 };
    lkv::HeaderBar header;

    // Main row
    Knob preDelayKnob, preDelayNoteKnob, decayKnob, lowsKnob, highsKnob, mixKnob;
    IconToggle lockMixToggle { IconToggle::padlock };
    WetSwitch wetSwitch;
    IconToggle preDelaySyncToggle { IconToggle::note };
    ButtonAttachment preDelaySyncAttachment;
    IconToggle freezeToggle { IconToggle::crystal };
    ButtonAttachment freezeAttachment;

    studio::TabBar tabBar { juce::StringArray { "SHAPE", "EQ", "MOTION & STEREO", "DUCKING" } };

    // SHAPE
    ShapeGraph shapeGraph;
    ScopeAnalyser analyser;                 // the live data the shape graph shows, stepped by the tick
    Knob sizeKnob, densityKnob, lowsFreqKnob, highsFreqKnob, distanceKnob, attackKnob, earlyKnob, softStartKnob;
    DistanceButton distanceButton;
    DistancePanel distancePanel;
    bool distancePanelOpen = false;

    // EQ
    EqCurve eqCurve;
    Knob tiltKnob, deEssKnob, lowCutKnob, eqLowFreqKnob, eqLowGainKnob, eqMidFreqKnob, eqMidGainKnob, eqMidQKnob,
         eqHighFreqKnob, eqHighGainKnob, highCutKnob;
    SlopeSwitch lowCutSlopeSwitch, highCutSlopeSwitch;
    BandSwitch lowCutBandSwitch, lowBandSwitch, midBandSwitch, highBandSwitch, highCutBandSwitch;
    int eqRowTop = 0;

    // MOTION & STEREO
    Knob modKnob, modRateKnob, chorusKnob, chorusRateKnob, widthKnob, bassMonoKnob;
    PitchScope pitchScope;
    StereoScope stereoScope;

    // DUCKING
    DuckingGraph duckingGraph;
    DuckingGraph duckingCompactGraph;
    IconToggle duckOnToggle { IconToggle::slideSwitch };
    IconToggle lockDuckingToggle { IconToggle::padlock };
    ButtonAttachment duckOnAttachment;
    Knob amountKnob, holdKnob, holdNoteKnob, swellKnob, swellNoteKnob, curveKnob, thresholdKnob, rangeKnob,
         ratioKnob, duckAttackKnob, releaseKnob, keyLowCutKnob, keyHighCutKnob;
    int lastDuckingLayoutMode = 0;
    IconToggle holdSyncToggle { IconToggle::note };
    IconToggle swellSyncToggle { IconToggle::note };
    ButtonAttachment holdSyncAttachment, swellSyncAttachment;
    TriggerSwitch triggerSwitch;
    NoteReadout everyReadout;
    DuckBySwitch duckBySwitch;
    SwellFromSwitch swellFromSwitch;

    HelpOverlay helpOverlay;

    // What each tab shows and paints, as the last layout left it
    std::array<std::vector<juce::Component*>, tabCount> tabComponents;
    std::array<std::vector<SectionFrame>, tabCount> tabSections;
    std::vector<int> mainRowDividers;
    std::vector<int> eqDividers;
    std::array<juce::Rectangle<int>, tabCount> tabPanels;
    juce::Rectangle<int> mainRowBounds, tabRowBounds;

private:
    void addKnobsToTab (int tab, std::initializer_list<Knob*> knobs);
    void addComponentsToTab (int tab, std::initializer_list<juce::Component*> components);

    void configureHeaderBar();
    void installMatchDropHandlers();
    void buildMainKnobs();
    void buildTabBar();

    void buildShapeTab();
    void buildEqTab();
    void buildMotionStereoTab();
    void buildDuckingTab();

    void layoutMainRow (juce::Rectangle<int> row);
    void layoutTabRow (juce::Rectangle<int> row);
    void layoutShapeTab (juce::Rectangle<int> area);
    void layoutDistancePanel (juce::Rectangle<int> area);
    void layoutEqTab (juce::Rectangle<int> area);
    void layoutMotionStereoTab (juce::Rectangle<int> area);
    void layoutDuckingTab (juce::Rectangle<int> area);
    void layoutDuckingSwitches (juce::Rectangle<int> section);
    void layoutDuckingKnobs (juce::Rectangle<int> section);
    void computeTabPanels();

    // Callbacks of the controls
    void onPreDelaySyncClicked();
    void toggleMixLock();
    void onWetSwitchChanged (bool wet);
    void onMixDragStart();
    void onTabChanged (int index);
    void onGraphViewChanged (ShapeGraph::View view);
    void pushHighsFreqUp (double newValue);
    void pushLowsFreqDown (double newValue);
    void onDistanceButtonClicked();
    void resetDistanceSettings();
    double limitLowCutToHighCut (double proposed) const;
    double limitHighCutToLowCut (double proposed) const;
    void onBandSwitchChanged();
    void onDuckingToggled();
    void toggleDuckingLock();
    void onHoldSyncClicked();
    void onSwellSyncClicked();
    void onGuideClicked();
    void onHelpOverlayClosed();

    // Parts of the timer tick
    void updateMixReadout();
    bool haveParametersChanged();
    void refreshShapeGraph();
    void updateDecayReach (const TailShape& shape);
    void setReachIfDifferent (MarkedSlider& knob, double knobValue, double effectiveValue);
    void syncViewStateFromProcessor();
    void updatePreDelaySyncVisibility();
    void updateLockToggles();

    // What the tick keeps between ticks
    EarlyEnvelopeCache earlyEnvelopeCache;                  // the early envelope for the last size, soft start and distance
    std::vector<const std::atomic<float>*> watchedValues;   // every layout parameter's raw value, filled on the first tick
    std::vector<float> currentValues, previousValues;       // this tick's poll and the last one that changed; they swap
    double mixTextValue = std::numeric_limits<double>::quiet_NaN(); // the MIX value the wet switch's text was made for

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuarnaAudioProcessorEditor)
};
