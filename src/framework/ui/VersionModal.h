#pragma once

#include "IconButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** The strings that describe the build. */
struct VersionInfo
{
    juce::String name;      // the product name ("QUARNA")
    juce::String kind;      // the product kind ("REVERB")
    juce::String version;   // "1.0.3", with a space and a suffix when one is given
    juce::String format;    // plug-in format " · " "64-bit"
    juce::String commit;    // seven hex digits of the build's commit; may be empty
    juce::String makerLine; // "©" + build year + " Brisval"

    /** name version · format, and · commit when there is one. */
    juce::String describe() const;
};

/** " · ": how version texts join their parts. */
extern const juce::String versionSeparator;

/** The maker's web site: the address the about panel's link opens and its short label. */
namespace makerSite
{
    inline constexpr const char* address = "https://www.brisval.example";
    inline constexpr const char* label = "brisval.example";
}

/** The record the about panel shows, for a processor and its plug-in format. */
VersionInfo makeVersionInfo (const juce::String& name, const juce::String& kind,
                             juce::AudioProcessor& processor, const juce::String& versionSuffix);

/** The format name of a wrapper type ("VST3" for VST3, "Plugin" for unknown ones). */
juce::String wrapperFormatName (int wrapperType);

/** The build date as year-month-day. */
juce::String formatBuildDate();

/** A compiler date ("Mmm dd yyyy", a second space before a one-digit day) as year-month-day;
    anything else is returned unchanged. */
juce::String formatBuildDate (const juce::String& compilerDate);

/** The build's commit identifier (seven hex digits), or empty when the build has none. */
juce::String buildCommit();

namespace lkv
{

/** The about panel: a 340-px card over the dimmed editor with the brand mark, the product's
    name and kind, its version, build and format, the maker line with a link to the maker's
    site, a close icon and COPY SETTINGS, which puts the version line and a description of
    every setting on the clipboard. Escape or Return, or a click outside the card, close it.

    The clipboard and the browser are reached through copyText and openUrl, which the opener
    (or a test) may replace. */
class VersionModal : public juce::Component,
                     public juce::Timer
{
public:
    static constexpr int cardWidth = 340;
    static constexpr int copiedMilliseconds = 1500;

    explicit VersionModal (VersionInfo&&);
    ~VersionModal() override;

    /** The web link in the footer. */
    class Link : public juce::Component,
                 public juce::SettableTooltipClient
    {
    public:
        explicit Link (VersionModal&);
        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override  { repaint(); }

        VersionModal* modal;
    };

    /** The commit identifier in the BUILD row; a click copies the version line. */
    class CommitCopy : public juce::Component,
                       public juce::SettableTooltipClient
    {
    public:
        explicit CommitCopy (VersionModal&);
        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override  { repaint(); }

        VersionModal* modal;
    };

    /** Shows COPY SETTINGS, which copies the version line and this text. */
    void setSettingsText (std::function<juce::String()>);

    /** The card: (w - 340) / 2, (h - H) / 2, 340 wide, 304 high with a commit, 282 without. */
    juce::Rectangle<int> getCardBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;

    /** The end of "COPIED": the copy button reads "COPY SETTINGS" again. */
    void timerCallback() override;

    std::function<void()> onClose;
    std::function<void (const juce::String&)> copyText;
    std::function<void (const juce::URL&)> openUrl;
    VersionInfo info;
    Link link { *this };
    CommitCopy commitCopy { *this };
    IconButton closeButton { "Close", IconId::close };
    juce::TextButton copyButton { "COPY SETTINGS" };
    std::function<juce::String()> settingsText;

private:
    void copySettings();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionModal)
};

} // namespace lkv
