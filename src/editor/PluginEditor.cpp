#include "PluginEditor.h"

#include "CalmHighsSettings.h"
#include "framework/ui/PaintHelpers.h"
#include "match/ClipFiles.h"
#include "match/MatchPanel.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
    constexpr int headerHeight = 48;
    constexpr int mainRowHeight = 124;
    constexpr int tabRowHeight = 40;
    constexpr int margin = 22;

    bool isBypassed (const QuarnaAudioProcessor& processor)
    {
        auto* bypass = processor.bypassFader.bypassParameter;
        return bypass != nullptr && static_cast<const juce::AudioProcessorParameter*> (bypass)->getValue() >= 0.5f;
    }
}

//==============================================================================
QuarnaAudioProcessorEditor::QuarnaAudioProcessorEditor (QuarnaAudioProcessor& owner)
    : lkv::ScalableEditor (owner, owner.getLiveState()),
      processor (owner),
      sharedFonts (studio::Fonts::Shared::getInstance()),
      header ("QUARNA", "REVERB", owner.presetManager, owner.undoSupport, owner.bypassFader, this),
      eqCurve (owner),
      pitchScope (owner),
      stereoScope (owner),
      duckingGraph (owner, 1),
      duckingCompactGraph (owner, 0)
{
    setLookAndFeel (&lookAndFeel);

    configureHeaderBar();
    installMatchDropHandlers();
    buildShapeTab();
    buildEqTab();
    buildMotionStereoTab();
    buildDuckingTab();

    unitScale = 1.25f;
    sizePercents = { 60, 80, 100, 120, 140, 160 };
    enableScaling();

    setDimmed (isBypassed (processor));
    showCurrentTab();
    timerCallback();
    startTimer (33);
}

QuarnaAudioProcessorEditor::~QuarnaAudioProcessorEditor()
{
    // The OpenGL render thread paints this window: it must stop before any member
    // it could paint is destroyed, not later in the base class.
    detachOpenGL();
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
void QuarnaAudioProcessorEditor::configureHeaderBar()
{
    content.addAndMakeVisible (header);
    header.useCompactStyle();
    header.showMakerMark();
    header.useRaisedBackground();
    header.useMenuButton();

    header.onBypassChanged = [this] (bool bypassed) { setDimmed (bypassed); };
    header.setSettingsExtraFactory ([this]() -> std::unique_ptr<juce::Component>
                                    { return std::make_unique<CalmHighsSettings> (processor); });
    header.extraAction = { juce::String (juce::CharPointer_UTF8 ("MATCH A REVERB\xe2\x80\xa6")),
                           "Make Quarna sound like another reverb, from a dry bounce and one through that reverb",
                           [this] { openMatchPanel(); } };
}

void QuarnaAudioProcessorEditor::installMatchDropHandlers()
{
    // Audio clips go to the match panel; everything else still reaches the header's preset
    // import installed before.
    auto previous = fileDropHandlers;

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
            if (countClipFiles (files) == 0)
            {
                if (previous.drop != nullptr)
                    previous.drop (files);

                return;
            }

            auto* shown = dynamic_cast<MatchPanel*> (modal.get());

            if (shown == nullptr || ! shown->isVisible())
                openMatchPanel();

            if (auto* panel = dynamic_cast<MatchPanel*> (modal.get()))
                panel->filesDropped (files);
        } });
}

void QuarnaAudioProcessorEditor::openMatchPanel()
{
    auto panel = std::make_unique<MatchPanel> (processor);
    panel->onClose = [this] { closeModal(); };
    panel->onSaveAsNew = [this] { header.openPresetBrowser (true); };
    showModal (std::move (panel));
}

//==============================================================================
void QuarnaAudioProcessorEditor::addComponentsToTab (int tab, std::initializer_list<juce::Component*> components)
{
    auto& list = tabComponents[(size_t) tab];
    list.insert (list.end(), components.begin(), components.end());
}

void QuarnaAudioProcessorEditor::buildShapeTab()
{
    shapeGraph.view = processor.getGraphView() == 1 ? ShapeGraph::map : ShapeGraph::lines;
    content.addAndMakeVisible (shapeGraph);
    addComponentsToTab (0, { &shapeGraph });
}

void QuarnaAudioProcessorEditor::buildEqTab()
{
    content.addAndMakeVisible (eqCurve);
    addComponentsToTab (1, { &eqCurve });
}

void QuarnaAudioProcessorEditor::buildMotionStereoTab()
{
    content.addAndMakeVisible (pitchScope);
    content.addAndMakeVisible (stereoScope);
    addComponentsToTab (2, { &pitchScope, &stereoScope });
}

void QuarnaAudioProcessorEditor::buildDuckingTab()
{
    content.addAndMakeVisible (duckingGraph);
    content.addAndMakeVisible (duckingCompactGraph);
    addComponentsToTab (3, { &duckingGraph, &duckingCompactGraph });
}

//==============================================================================
int QuarnaAudioProcessorEditor::getCurrentTab() const
{
    return juce::jlimit (0, tabCount - 1, processor.getSelectedTab());
}

void QuarnaAudioProcessorEditor::showCurrentTab()
{
    shownTab = getCurrentTab();

    for (int tab = 0; tab < tabCount; ++tab)
        for (auto* component : tabComponents[(size_t) tab])
            component->setVisible (tab == shownTab);

    repaint();
}

void QuarnaAudioProcessorEditor::syncViewStateFromProcessor()
{
    const auto view = processor.getGraphView() == 1 ? ShapeGraph::map : ShapeGraph::lines;

    if (shapeGraph.view != view)
    {
        shapeGraph.view = view;
        shapeGraph.repaint();
    }

    if (getCurrentTab() != shownTab)
        showCurrentTab();
}

void QuarnaAudioProcessorEditor::timerCallback()
{
    syncViewStateFromProcessor();
}

//==============================================================================
void QuarnaAudioProcessorEditor::setParameterValue (const char* parameterID, float value)
{
    if (! std::isfinite (value))
        return;

    if (auto* parameter = processor.valueTreeState.getParameter (parameterID))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue (value)));
        parameter->endChangeGesture();
    }
}

float QuarnaAudioProcessorEditor::getParameterValue (const char* parameterID) const
{
    if (auto* raw = processor.valueTreeState.getRawParameterValue (parameterID))
        return raw->load();

    return 0.0f;
}

//==============================================================================
void QuarnaAudioProcessorEditor::layoutContent()
{
    const int width = baseWidth, height = baseHeight;

    header.setBounds (0, 0, width, headerHeight);

    // Main row: five 124-pixel columns from x 22 with a 28-pixel gap after the
    // first and after the fourth; a divider in the middle of each gap.
    mainRowBounds = { 0, headerHeight, width, mainRowHeight };
    mainRowDividers.clear();
    {
        const int column = (width - 100) / 5;
        const int gap = 28;
        const int firstRight = margin + column;
        const int fourthRight = margin + column + gap + 3 * column;
        mainRowDividers = { firstRight + gap / 2, fourthRight + gap / 2 };
    }

    tabRowBounds = { 0, mainRowBounds.getBottom(), width, tabRowHeight };

    const auto area = juce::Rectangle<int> (0, tabRowBounds.getBottom(), width, height - tabRowBounds.getBottom())
                          .withTrimmedLeft (margin).withTrimmedRight (margin).withTrimmedTop (14);

    for (auto& sections : tabSections)
        sections.clear();

    // SHAPE
    {
        shapeGraph.setBounds (area.getX(), area.getY(), area.getWidth(), 164);
        const int captionY = shapeGraph.getBottom() + 16;
        const int column = (area.getWidth() - 28) / 5;
        tabSections[0].push_back ({ { area.getX(), captionY, 3 * column, 14 }, "ROOM" });
        const int crossoversX = area.getX() + 3 * column + 28;
        tabSections[0].push_back ({ { crossoversX, captionY, area.getRight() - crossoversX, 14 }, "CROSSOVERS" });
    }

    // EQ: five band groups in units of u with 14-pixel gaps, a divider in each gap.
    {
        eqCurve.setBounds (area.getX(), area.getY(), area.getWidth(), 172);
        eqRowTop = eqCurve.getBottom() + 16;
        eqDividers.clear();

        const int gaps = 4 * 14;
        const int u = lkv::roundHalfEven ((float) (area.getWidth() - gaps) / 9.6f);
        const int oneKnob = lkv::roundHalfEven (1.3f * (float) u);
        const int widths[] = { oneKnob, 2 * u, 3 * u, 2 * u };
        int x = area.getX();

        for (const int w : widths)
        {
            eqDividers.push_back (x + w + 7);
            x += w + 14;
        }
    }

    // MOTION & STEREO
    {
        const int left = juce::jmin (area.getWidth(), lkv::roundHalfEven ((float) area.getWidth() * 0.58f));
        const int right = area.getWidth() - left - 28;
        pitchScope.setBounds (area.getX(), area.getY(), left, 142);
        stereoScope.setBounds (area.getX() + left + 28, area.getY(), right, 142);

        const int captionY = area.getY() + 142 + 16;
        tabSections[2].push_back ({ { area.getX(), captionY, left, 14 }, "MOTION" });
        tabSections[2].push_back ({ { stereoScope.getX(), captionY, right, 14 }, "STEREO" });
    }

    // DUCKING
    {
        duckingCompactGraph.setBounds (area.getRight() - 236, area.getY(), 236, 142);
        duckingGraph.setBounds (area.getX(), area.getY(), area.getWidth() - 236 - 12, 142);

        const int captionY = area.getY() + 142 + 16;
        tabSections[3].push_back ({ { area.getX(), captionY, 320, 14 }, "TRIGGER" });

        // The right section's caption ends left of the on switch (36) and the lock
        // (15), each with an 8-pixel gap.
        const int rightX = area.getX() + 320 + 24;
        const int rightWidth = area.getRight() - rightX - 36 - 8 - 15 - 8;
        tabSections[3].push_back ({ { rightX, captionY, rightWidth, 14 },
                                    processor.isDuckLevelMode() ? "COMPRESSOR" : "RESPONSE" });
    }

    computeTabPanels();
}

void QuarnaAudioProcessorEditor::computeTabPanels()
{
    for (int tab = 0; tab < tabCount; ++tab)
    {
        int top = tab == 1 ? eqRowTop : baseHeight;

        for (auto& section : tabSections[(size_t) tab])
            top = juce::jmin (top, section.bounds.getY());

        tabPanels[(size_t) tab] = { 9, top - 8, baseWidth - 18, baseHeight - top };
    }
}

void QuarnaAudioProcessorEditor::paintContent (juce::Graphics& g)
{
    const auto whole = juce::Rectangle<int> (0, 0, baseWidth, baseHeight).toFloat();
    const auto row = mainRowBounds.toFloat();

    fillPanelGradient (g, whole, studio::Palette::background);
    fillRaisedBar (g, row, studio::Palette::deep);
    fillShadowBelow (g, row, 7.0f, 0.4f);
    fillShadowBelow (g, juce::Rectangle<float> (0.0f, 0.0f, (float) baseWidth, row.getY()), 6.0f, 0.45f);

    for (const int x : mainRowDividers)
        drawEtchedLine (g, juce::Rectangle<float> ((float) x, row.getY() + 22.0f, 1.0f, row.getHeight() - 44.0f),
                        studio::Palette::rule);

    drawEtchedLine (g, juce::Rectangle<float> (0.0f, (float) tabRowBounds.getBottom() - 1.0f, (float) baseWidth, 1.0f),
                    studio::Palette::rule);

    const int tab = getCurrentTab();
    fillCard (g, tabPanels[(size_t) tab].toFloat(), 10.0f, studio::Palette::deep);

    for (auto& section : tabSections[(size_t) tab])
        studio::drawSectionCaption (g, section.bounds, section.caption);

    if (tab == 1)
        for (const int x : eqDividers)
            drawEtchedLine (g, juce::Rectangle<float> ((float) x, (float) eqRowTop + 2.0f, 1.0f, 96.0f),
                            studio::Palette::rule);
}
