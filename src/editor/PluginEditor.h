#pragma once

#include "framework/ui/Fonts.h"
#include "framework/ui/HeaderBar.h"
#include "framework/ui/LookAndFeel.h"
#include "framework/ui/ScalableEditor.h"
#include "visualisers/DuckingGraph.h"
#include "visualisers/EqCurve.h"
#include "visualisers/PitchScope.h"
#include "visualisers/ShapeGraph.h"
#include "visualisers/StereoScope.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

class QuarnaAudioProcessor;

/** One captioned rule across a section of a tab. */
struct SectionFrame
{
    juce::Rectangle<int> bounds;
    juce::String caption;
};

/** The plug-in's window: a 48-pixel header, the main knob row, the tab row and
    the four tabs "SHAPE", "EQ", "MOTION & STEREO" and "DUCKING", all laid out
    in the 720 x 530 design area of the scalable editor. */
class QuarnaAudioProcessorEditor : public lkv::ScalableEditor,
                                   public juce::Timer
{
public:
    static constexpr int tabCount = 4;

    explicit QuarnaAudioProcessorEditor (QuarnaAudioProcessor&);
    ~QuarnaAudioProcessorEditor() override;

    void paintContent (juce::Graphics&) override;
    void layoutContent() override;
    void timerCallback() override;

    /** Sets a layout parameter to a real value as one complete host gesture. */
    void setParameterValue (const char* parameterID, float value);

    /** A layout parameter's current real value (0 for an ID the state does not hold). */
    float getParameterValue (const char* parameterID) const;

    /** The stored tab, clamped to the tabs that exist. */
    int getCurrentTab() const;

    /** Shows the components of the current tab and hides those of the others. */
    void showCurrentTab();

    /** Opens a new reverb-matching panel as the modal, replacing any panel shown before. */
    void openMatchPanel();

    QuarnaAudioProcessor& processor;
    std::shared_ptr<studio::Fonts::Shared> sharedFonts;
    studio::LookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 600 };
    lkv::HeaderBar header;

    ShapeGraph shapeGraph;
    EqCurve eqCurve;
    int eqRowTop = 0;
    PitchScope pitchScope;
    StereoScope stereoScope;
    DuckingGraph duckingGraph;
    DuckingGraph duckingCompactGraph;

    std::array<std::vector<juce::Component*>, tabCount> tabComponents;
    std::array<std::vector<SectionFrame>, tabCount> tabSections;
    std::vector<int> mainRowDividers;
    std::vector<int> eqDividers;
    std::array<juce::Rectangle<int>, tabCount> tabPanels;
    juce::Rectangle<int> mainRowBounds, tabRowBounds;

private:
    void addComponentsToTab (int tab, std::initializer_list<juce::Component*> components);

    void configureHeaderBar();
    void installMatchDropHandlers();

    void buildShapeTab();
    void buildEqTab();
    void buildMotionStereoTab();
    void buildDuckingTab();

    void syncViewStateFromProcessor();
    void computeTabPanels();

    int shownTab = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuarnaAudioProcessorEditor)
};
