/*
 * Implements the scaling editor base: the window size follows a scale clamped to 0.75..2.0, and
 * the content, laid out at base size, is scaled by one transform. Every resize writes the scale
 * into the live state; enableScaling reads it back, falling back to the per-user default from the
 * settings. Posted fit checks step the scale down through sizePercents until the window fits its
 * display. The modal panel, the dimmer and the file-drop overlay are children of content in base
 * coordinates, and resized keeps the dimmer and modal at the front.
 */
#include "ScalableEditor.h"

#include "GunmetalLookAndFeel.h"
#include "OpenGLSupport.h"
#include "framework/presets/UntrustedText.h"

#include <charconv>
#include <cmath>

namespace lkv
{

namespace
{
    // Property names: uiScaleId in the per-instance state tree, defaultUiScaleId in the shared
    // settings file.
    const juce::Identifier uiScaleId ("uiScale");
    const juce::Identifier defaultUiScaleId ("defaultUiScale");

    float clampScale (float s)
    {
        return juce::jlimit (ScalableEditor::minScale, ScalableEditor::maxScale, s);
    }

    /** The shortest text that reads back to the same double, always with '.': a var holding a
        double turns into text through the process's C++ locale, which may use ','. */
    juce::String numberTextWithoutLocale (double value)
    {
        // On a conversion failure the text falls back to "1", which reads back as scale 1.
        char buffer[64];
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
        return result.ec == std::errc() ? juce::String (buffer, (size_t) (result.ptr - buffer)) : juce::String ("1");
    }
}

int roundHalfEven (float value)
{
    const float lower = std::floor (value);
    const float diff = value - lower;
    auto result = (int) lower;

    // Only an exact half on an odd number rounds up: 662.5 stays 662, 1.5 becomes 2, and -2.5
    // becomes -2 because -3 is odd.
    if (diff > 0.5f || (diff == 0.5f && (result % 2) != 0))
        ++result;

    return result;
}

int smallestHeightLimit()
{
    // The smallest window is 540 x 398, but the base ratio makes 540 wide 397.5 high. A host
    // that constrains in floating point (JUCE's VST3 checkSizeConstraint among them) would lift
    // 397.5 to a limit of 398 and then widen the window to 398 x 720 / 530, rounded up: 541, and
    // the stored scale would follow. The limit is therefore the exact height rounded down; the
    // ratio never lets a window that tall be narrower than 540, so none is ever 397 high.
    return (int) std::floor ((float) ScalableEditor::baseHeight * ScalableEditor::minScale);
}

float scaleFromStoredValue (const juce::var& stored, float fallback)
{
    // Absent values and values whose number is not finite both give the clamped fallback; any
    // finite number is clamped, so a stored 5.0 gives 2.0.
    if (stored.isVoid() || stored.isUndefined())
        return clampScale (fallback);

    const double value = lkv::numberOf (stored);

    if (! std::isfinite (value))
        return clampScale (fallback);

    return clampScale ((float) value);
}

//==============================================================================
ScalableEditor::ScalableEditor (juce::AudioProcessor& owner, LiveState& liveState)
    : juce::AudioProcessorEditor (owner), state (liveState)
{
    // The dimmer and overlay start hidden and are shown only by setDimmed and file drags.
    addAndMakeVisible (content);
    content.addChildComponent (dimmer);
    content.addChildComponent (dropOverlay);
}

ScalableEditor::~ScalableEditor()
{
    // detachOpenGL checks for an attached target, so calling it again after a derived editor
    // already did is harmless.
    detachOpenGL();
    modal.reset();
    retiredModals.clear();
}

//==============================================================================
void ScalableEditor::enableScaling()
{
    // Lets the children pick up the look-and-feel the derived editor set before calling this.
    sendLookAndFeelChange();

    // A scale stored in this instance's state wins; the per-user default applies only when none is
    // stored or it is not finite.
    const float s = scaleFromStoredValue (state.getProperty (uiScaleId), getDefaultScale());

    setResizable (true, true);
    // The limits come to 540 x 397 at the smallest and 1440 x 1060 at the largest.
    setResizeLimits (roundHalfEven (baseWidth * minScale), smallestHeightLimit(),
                     roundHalfEven (baseWidth * maxScale), roundHalfEven (baseHeight * maxScale));

    if (auto* aspectConstrainer = getConstrainer())
        aspectConstrainer->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);

    // setSize leads to resized, which writes the scale back into the state: scale 1.25 gives 900 x
    // 662.
    setSize (roundHalfEven ((float) baseWidth * s), roundHalfEven ((float) baseHeight * s));

    // Where the machine has no usable OpenGL (no GLX on the X server, no display), or
    // the process already knows that a software rasteriser would draw the window, it
    // stays on the software renderer without ever bringing up a context. Where the
    // renderer is not known yet, the check learns it from the window's own context and
    // moves the window back to the software renderer if need be.
    if (juce::OpenGLContext::getContextAttachedTo (*this) == nullptr && isOpenGLAvailable()
        && ! isSoftwareRasteriser (getOpenGLRendererName()))
        openGLRendererCheck.attachTo (*this);
}

void ScalableEditor::detachOpenGL()
{
    // Detaches only when attached, so repeated calls do nothing.
    if (openGLContext.getTargetComponent() != nullptr)
        openGLContext.detach();
}

bool ScalableEditor::isOpenGLAttached() const
{
    return openGLContext.getTargetComponent() != nullptr;
}

void ScalableEditor::setScale (float scale)
{
    const float s = clampScale (scale);
    // The clamped scale is turned into a size; getScale later reads it back from the rounded
    // width, so it can differ slightly from s.
    setSize (roundHalfEven ((float) baseWidth * s), roundHalfEven ((float) baseHeight * s));
}

float ScalableEditor::getScale() const
{
    // The scale is read from the width alone: 900 wide gives 1.25. Before the first setSize the
    // width is 0 and 1.0 is returned.
    return getWidth() > 0 ? (float) getWidth() / (float) baseWidth : 1.0f;
}

int ScalableEditor::getScalePercent() const
{
    // Percent relative to unitScale: with unitScale 1.25 a 900-wide window is 100%.
    return roundHalfEven (getScale() / unitScale * 100.0f);
}

float ScalableEditor::getDefaultScale() const
{
    if (settingsProvider == nullptr)
        return unitScale;

    auto& settings = settingsProvider();
    // A missing key becomes a void var, so scaleFromStoredValue returns unitScale.
    const auto stored = settings.containsKey (defaultUiScaleId.toString())
                            ? juce::var (settings.getValue (defaultUiScaleId.toString()))
                            : juce::var();
    return scaleFromStoredValue (stored, unitScale);
}

void ScalableEditor::saveDefaultScale()
{
    if (settingsProvider == nullptr)
        return;

    auto& settings = settingsProvider();
    // Derived from the width as getScale does, and written as locale-free text so it reads back on
    // any locale.
    const double s = getWidth() >= 1 ? (double) getWidth() / (double) baseWidth : 1.0;
    settings.setValue (defaultUiScaleId.toString(), numberTextWithoutLocale (s));
    settings.saveIfNeeded();
}

juce::Rectangle<int> ScalableEditor::getScreenUserArea() const
{
    if (screenUserArea != nullptr)
        return screenUserArea();

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // While showing, the display under the window; otherwise the primary display.
    const auto* display = isShowing() ? displays.getDisplayForRect (getScreenBounds())
                                      : displays.getPrimaryDisplay();

    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

bool ScalableEditor::fitsOnScreen (float scale) const
{
    const auto userArea = getScreenUserArea();

    // Without a display the window counts as fitting, so nothing is shrunk.
    if (userArea.getWidth() <= 0 || userArea.getHeight() <= 0)
        return true;

    // The height also needs screenMarginHeight spare: scale 1.5 gives 1080 x 795 and needs a user
    // area 835 high.
    return userArea.getWidth() >= roundHalfEven ((float) baseWidth * scale)
        && userArea.getHeight() >= roundHalfEven ((float) baseHeight * scale) + screenMarginHeight;
}

void ScalableEditor::scheduleFitCheck()
{
    // The flag set here stops further posts, and a hidden or unshown window has no display to fit.
    if (fitCheckScheduled || ! isVisible() || ! isShowing())
        return;

    fitCheckScheduled = true;

    // The safe pointer skips the check when the editor was deleted before the message arrived.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ScalableEditor> (this)]
    {
        if (safe != nullptr)
            safe->fitToScreen();
    });
}

void ScalableEditor::fitToScreen()
{
    if (fitsOnScreen (getScale()))
        return;

    const int current = getScalePercent();

    // Walks sizePercents from the end, skipping sizes at or above the current one; the first that
    // fits wins. At 150% with a 768-high user area, 125% (900 x 662, needing 702) is chosen.
    for (int i = sizePercents.size(); --i >= 0;)
    {
        const int percent = sizePercents[i];

        if (percent >= current)
            continue;

        const float s = (float) percent / 100.0f * unitScale;

        if (fitsOnScreen (s))
        {
            setScale (s);
            return;
        }
    }

    // When no listed size fits, the smallest scale is used anyway.
    setScale (minScale);
}

//==============================================================================
void ScalableEditor::showModal (std::unique_ptr<juce::Component> panel)
{
    // The old panel may be the caller (a button of it opening the next panel): it leaves the
    // screen now and goes once its callback has returned.
    if (modal != nullptr)
    {
        auto* retired = modal.get();
        retired->setVisible (false);
        content.removeChildComponent (retired);
        retiredModals.push_back (std::move (modal));

        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ScalableEditor> (this), retired]
        {
            if (safe != nullptr)
                safe->deleteRetiredModal (retired);
        });
    }

    // With no new panel, the old one has already been retired, so showModal(nullptr) closes at
    // once.
    if (panel == nullptr)
        return;

    modal = std::move (panel);
    modal->setVisible (true);
    content.addChildComponent (*modal);
    // Base coordinates, since content's transform scales everything to the window.
    modal->setBounds (0, 0, baseWidth, baseHeight);
    modal->toFront (true);
}

void ScalableEditor::closeModal()
{
    if (modal == nullptr)
        return;

    // The modal stays owned until the posted message, which checks the pointer so it never deletes
    // a panel shown in the meantime.
    modal->setVisible (false);

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ScalableEditor> (this),
                                      closing = modal.get()]
    {
        if (safe != nullptr && safe->modal.get() == closing)
            safe->modal.reset();
    });
}

void ScalableEditor::deleteRetiredModal (juce::Component* panel)
{
    // Panels are found by pointer; one not in the list is left alone.
    for (auto it = retiredModals.begin(); it != retiredModals.end(); ++it)
    {
        if (it->get() == panel)
        {
            auto doomed = std::move (*it);
            retiredModals.erase (it);
            return; // doomed goes here, after the list is consistent again
        }
    }
}

void ScalableEditor::setDimmed (bool dimmed)
{
    // Bounds are set on every call: the dimmer covers content below the header, 0, 48, 720 x 482.
    dimmer.setBounds (0, headerHeight, baseWidth, baseHeight - headerHeight);

    // Restacks only on a change, keeping any modal above the dimmer.
    if (dimmed != dimmer.isVisible())
    {
        dimmer.setVisible (dimmed);
        dimmer.toFront (false);

        if (modal != nullptr)
            modal->toFront (true);
    }
}

bool ScalableEditor::isDimmed() const
{
    return dimmer.isVisible();
}

void ScalableEditor::setFileDropHandlers (FileDropHandlers handlers)
{
    fileDropHandlers.hint = std::move (handlers.hint);
    fileDropHandlers.drop = std::move (handlers.drop);
}

//==============================================================================
bool ScalableEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A hint with text means the files are accepted.
    return fileDropHandlers.hint != nullptr && fileDropHandlers.hint (files).isNotEmpty();
}

void ScalableEditor::fileDragEnter (const juce::StringArray& files, int, int)
{
    // Empty hint text keeps the overlay hidden.
    dropOverlay.text = fileDropHandlers.hint != nullptr ? fileDropHandlers.hint (files) : juce::String();
    dropOverlay.setBounds (0, 0, baseWidth, baseHeight);
    dropOverlay.setVisible (dropOverlay.text.isNotEmpty());
    dropOverlay.toFront (false);
    dropOverlay.repaint();
}

void ScalableEditor::fileDragExit (const juce::StringArray&)
{
    dropOverlay.setVisible (false);
    dropOverlay.text.clear();
}

void ScalableEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // The overlay is hidden before the handler runs, so a panel it opens is not covered.
    fileDragExit (files);

    if (fileDropHandlers.drop != nullptr)
        fileDropHandlers.drop (files);
}

//==============================================================================
void ScalableEditor::resized()
{
    const float s = getScale();

    // Content stays at base size and the transform scales it up to the window.
    content.setTransform (juce::AffineTransform::scale (s));
    content.setBounds (0, 0, baseWidth, baseHeight);

    // Written on every resize, host resizes included, so the state always holds the current window
    // scale.
    state.setProperty (uiScaleId, (double) s);

    // The dimmer goes to the front, then any modal above it, without taking keyboard focus.
    dimmer.toFront (false);

    if (modal != nullptr)
        modal->toFront (false);
}

void ScalableEditor::visibilityChanged()
{
    scheduleFitCheck();
}

void ScalableEditor::parentHierarchyChanged()
{
    scheduleFitCheck();
}

//==============================================================================
void ScalableEditor::Dimmer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x80262a2fu));
}

void ScalableEditor::DropOverlay::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x99));

    const auto* theme = findGunmetalLookAndFeel (*this);
    // A fixed accent stands in when no theme is found above the overlay.
    const auto accent = theme != nullptr ? theme->accent : juce::Colour (0xffe6e9edu);

    // The card is inset 40 units at the sides and 60 at the top and bottom, clamped to zero.
    const auto card = juce::Rectangle<float> (40.0f, 60.0f, (float) juce::jmax (W - 80, 0), (float) juce::jmax (H - 120, 0));

    g.setColour (juce::Colour (0xff262a2fu).withAlpha ((juce::uint8) 0xf7));
    g.fillRoundedRectangle (card, 12.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 0x0f));
    g.fillRoundedRectangle (card, 12.0f);

    juce::Path outline;
    outline.addRoundedRectangle (card, 12.0f);
    const float dashes[] = { 8.0f, 6.0f };
    juce::Path dashed;
    juce::PathStrokeType (2.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (accent);
    g.fillPath (dashed);

    // The first line is the bold title; the rest, up to two lines, goes below it in smaller grey
    // text.
    const int lineBreak = text.indexOf ("\n");
    const auto firstLine = lineBreak >= 0 ? text.substring (0, lineBreak) : text;
    const auto rest = lineBreak >= 0 ? text.substring (lineBreak + 1) : juce::String();

    const int CW = juce::jmax (juce::roundToInt (card.getWidth()) - 60, 0);
    const int CH = juce::jmax (juce::roundToInt (card.getHeight()), 0);

    g.setColour (juce::Colour (0xffe6e9edu));
    g.setFont (GunmetalLookAndFeel::makePlainFont (22.0f, juce::Font::bold));
    // Text sits 30 units inside the card. At 720 x 530 the card is 640 x 410, CW is 580, and a
    // two-part message puts the title at y 230 and the rest at y 267.
    g.drawFittedText (firstLine, 70, 60 + (CH - 34) / 2 - (rest.isNotEmpty() ? 18 : 0), CW, 34,
                      juce::Justification::centred, 1);

    if (rest.isNotEmpty())
    {
        g.setColour (juce::Colour (0xff9aa1aau));
        g.setFont (GunmetalLookAndFeel::makePlainFont (13.5f, juce::Font::plain));
        g.drawFittedText (rest, 70, 82 + (CH - 40) / 2, CW, 40, juce::Justification::centredTop, 2);
    }
}

} // namespace lkv
