#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class BypassFader;

namespace lkv
{

class PresetManager;

/** The framework's settings panel: a 460-px card over the dimmed editor with one setting for
    every instance of the product, what happens to the reverb tail when the host stops
    ("stopCutsTail" in the shared settings, live in the bypass unit), and room for one extra
    panel that the product supplies above it. Escape or a click outside the card closes it. */
class SettingsModal : public juce::Component
{
public:
    static constexpr int cardWidth = 460;
    static constexpr int radioGroup = 24183;

    SettingsModal (PresetManager&, BypassFader&, std::unique_ptr<juce::Component> extra, int extraHeight);
    ~SettingsModal() override;

    /** Set by the opener to close the modal. */
    std::function<void()> onClose;

    /** Stores the choice in the bypass unit (for the audio thread) and in the shared settings,
        which are saved at once. */
    void setStopCutsTail (bool cut);

    /** The card: (w - 460) / 2, (h - H) / 2, 460 wide, H = extraHeight + 230 with an extra
        panel and 208 without. */
    juce::Rectangle<int> getCardBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

    PresetManager* presetManager;
    BypassFader* bypassUnit;
    std::unique_ptr<juce::Component> extra;
    int extraHeight;
    juce::TextButton ringOut { "LET IT RING OUT" };
    juce::TextButton cutTail { "CUT THE TAIL" };
    juce::TextButton close { "CLOSE" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsModal)
};

} // namespace lkv
