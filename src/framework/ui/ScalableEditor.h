#pragma once

#include "OpenGLRendererCheck.h"
#include "framework/presets/LiveState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <memory>
#include <vector>

namespace lkv
{

/** What the window does with files dragged onto it: hint returns the text to
    show while the paths are over the window (empty: not accepted); drop handles
    them. Either may be empty. */
struct FileDropHandlers
{
    std::function<juce::String (const juce::StringArray& paths)> hint;
    std::function<void (const juce::StringArray& paths)> drop;
};

/** One extra button the product gives the header bar (and the preset browser). */
struct ExtraAction
{
    juce::String label;
    juce::String tooltip;
    std::function<void()> action;

    /** Exchanges the contents of two records. */
    void swap (ExtraAction& other) noexcept
    {
        label.swapWith (other.label);
        tooltip.swapWith (other.tooltip);
        action.swap (other.action);
    }
};

/** The base of the product's editor window.

    Everything is laid out and painted once at the 720 x 530 base size inside
    `content`, which one affine transform scales to the window. The window keeps
    the base aspect ratio between 0.75 and 2.0 times the base size; the scale is
    stored per instance in the state tree ("uiScale") and as a per-user default
    in the shared settings ("defaultUiScale"). The state is reached through the
    processor's live state, so that the scale lands in the tree the processor
    saves even after a host has restored another state with the window open, and
    a save on another thread never meets a half-written tree. It also hosts one modal panel at a
    time, a dimming layer under the header and the hint layer of file drags.

    A derived editor sets `unitScale`, `sizePercents` and its look-and-feel, then
    calls enableScaling() at the end of its constructor, and calls
    detachOpenGL() first thing in its destructor.
*/
class ScalableEditor : public juce::AudioProcessorEditor,
                       public juce::FileDragAndDropTarget
{
public:
    static constexpr int baseWidth = 720;
    static constexpr int baseHeight = 530;
    static constexpr float minScale = 0.75f;
    static constexpr float maxScale = 2.0f;
    static constexpr int headerHeight = 48;
    static constexpr int screenMarginHeight = 40;

    ScalableEditor (juce::AudioProcessor& owner, LiveState& liveState);
    ~ScalableEditor() override;

    //==============================================================================
    /** Paints the content at base size. */
    virtual void paintContent (juce::Graphics&) {}

    /** Lays out the content's children in base coordinates. */
    virtual void layoutContent() {}

    //==============================================================================
    void enableScaling();
    void setScale (float scale);
    float getScale() const;
    int getScalePercent() const;
    float getDefaultScale() const;
    void saveDefaultScale();
    bool fitsOnScreen (float scale) const;

    /** The user area of the display the window is on (the main display while it is not
        showing), or the seam's when screenUserArea is set; empty when there is no display. */
    juce::Rectangle<int> getScreenUserArea() const;

    void scheduleFitCheck();
    void fitToScreen();

    /** Stops OpenGL rendering. The most-derived editor calls it before any of its
        members go, so that the render thread never paints a half-destroyed
        window. Safe to call more than once. */
    void detachOpenGL();

    bool isOpenGLAttached() const;

    //==============================================================================
    /** Shows a panel over the whole content. A panel shown before is retired as closeModal
        retires it: hidden and taken out of the content at once, deleted from a posted message,
        so that a panel may open another from its own callback. */
    void showModal (std::unique_ptr<juce::Component> panel);

    /** Hides the modal at once and deletes it from a posted message, unless another panel
        has taken its place by then. */
    void closeModal();
    void setDimmed (bool dimmed);
    bool isDimmed() const;

    void setFileDropHandlers (FileDropHandlers handlers);

    //==============================================================================
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    //==============================================================================
    class Content : public juce::Component
    {
    public:
        explicit Content (ScalableEditor& o) : owner (o) {}
        void paint (juce::Graphics& g) override { owner.paintContent (g); }
        void resized() override                 { owner.layoutContent(); }

    private:
        ScalableEditor& owner;
    };

    class Dimmer : public juce::Component
    {
    public:
        Dimmer() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics&) override;
    };

    class DropOverlay : public juce::Component
    {
    public:
        DropOverlay() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics&) override;

        juce::String text;
    };

    //==============================================================================
    LiveState& state;
    float unitScale = 1.0f;
    juce::Array<int> sizePercents { 75, 100, 125, 150, 200 };
    std::function<juce::PropertiesFile&()> settingsProvider;

    /** The user area of the screen under the window, for the fit check. Empty
        by default: the display is taken from juce::Desktop. An empty rectangle
        from it means "no display". */
    std::function<juce::Rectangle<int>()> screenUserArea;

    bool fitCheckScheduled = false;
    Content content { *this };
    Dimmer dimmer;
    DropOverlay dropOverlay;
    FileDropHandlers fileDropHandlers;
    std::unique_ptr<juce::Component> modal;
    juce::OpenGLContext openGLContext;

    /** Keeps `openGLContext` only where a graphics card renders; where a software
        rasteriser would, the window paints through JUCE's software renderer. */
    OpenGLRendererCheck openGLRendererCheck { openGLContext };

    /** Panels replaced by showModal, waiting for their posted deletion. */
    std::vector<std::unique_ptr<juce::Component>> retiredModals;

private:
    void deleteRetiredModal (juce::Component* panel);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalableEditor)
};

/** Round to the nearest integer, halves to even (530 x 1.25 gives 662). */
int roundHalfEven (float value);

/** The smallest window height the resize limits allow: 530 x 0.75 rounded down (397), so that
    the smallest window, 540 x 398, is the one a host's constraint keeps at 540 wide. */
int smallestHeightLimit();

/** The scale a stored value stands for, clamped to 0.75..2.0: the value as a
    number (a text that is no number reads as 0), or the fallback when the value
    is absent or not a finite number. */
float scaleFromStoredValue (const juce::var& stored, float fallback);

} // namespace lkv
