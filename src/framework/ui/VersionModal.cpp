/*
 * Builds the VersionInfo record that describes the build, which includes the plug-in format, a
 * year-month-day build date taken from the compiler's date string, and the commit when the build
 * supplies one. It then shows that record on the about card. VersionModal owns two small clickable
 * children: Link opens the maker's site through openUrl, and CommitCopy copies the version line
 * through copyText. Both children reach back through their modal pointer to the modal's callbacks
 * and its info. When a commit is present, the card grows by one row; the BUILD value is drawn by
 * the CommitCopy child, not by paint. COPY SETTINGS stays hidden until setSettingsText is called,
 * and a Timer puts its label back after it shows "COPIED".
 */
#include "VersionModal.h"

#include "BrandMark.h"
#include "Fonts.h"
#include "GunmetalLookAndFeel.h"
#include "ModalCard.h"

#include "platform/SystemServices.h"

#include <cmath>

// The build system gives the build date in the compiler's form ("Oct  4 2026") and the
// commit's first seven hex digits; other builds fall back to the compiler's date.
#ifndef QUARNA_BUILD_DATE
 #define QUARNA_BUILD_DATE __DATE__
#endif

#ifndef QUARNA_BUILD_COMMIT
 // An empty commit hides CommitCopy and the BUILD row, and gives the shorter card.
 #define QUARNA_BUILD_COMMIT ""
#endif

// Joins the name and version to the format, the format to the bit width, and the version line to
// the commit; the same string also ends the maker line in the footer.
const juce::String versionSeparator (juce::CharPointer_UTF8 (" \xc2\xb7 "));

namespace
{
    // The version string that makeVersionInfo puts into every record, before any suffix is
    // appended.
    const char* const productVersion = "1.0.3";
    // Appended after the year to form the maker line.
    const char* const makerName = "Brisval";

    // Both helpers go through the look-and-feel's plain font factory and differ only in weight;
    // paint and resized call them with the same heights so their measurements match.
    juce::Font plainFont (float height)  { return lkv::GunmetalLookAndFeel::makePlainFont (height, juce::Font::plain); }
    juce::Font boldFont (float height)   { return lkv::GunmetalLookAndFeel::makePlainFont (height, juce::Font::bold); }

    int ceilWidth (const juce::Font& font, const juce::String& text)
    {
        // Rounds up so that a box sized from this width is never a fraction of a pixel too narrow
        // for its text.
        return (int) std::ceil (font.getStringWidthFloat (text));
    }

    bool hasNoModifiers (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();
        return ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    }

    /** A click: released inside the component without having been dragged since the press. */
    bool isPlainClick (const juce::Component& c, const juce::MouseEvent& e)
    {
        // Compares against the component's own bounds, so a press that slides off the component
        // before release does not count as a click.
        return ! e.mouseWasDraggedSinceMouseDown() && c.getLocalBounds().contains (e.getPosition());
    }
}

//==============================================================================
juce::String VersionInfo::describe() const
{
    // For example, name, then a space, then 1.0.3, then the separator and the format; the
    // separator and the commit follow only when the commit is not empty.
    auto text = name + " " + version + versionSeparator + format;

    if (commit.isNotEmpty())
        text << versionSeparator << commit;

    return text;
}

juce::String wrapperFormatName (int wrapperType)
{
    // Maps JUCE's wrapper types to short names; any wrapper type not listed here, including
    // undefined ones, reads "Plugin".
    switch (wrapperType)
    {
        case juce::AudioProcessor::wrapperType_VST:        return "VST";
        case juce::AudioProcessor::wrapperType_VST3:       return "VST3";
        case juce::AudioProcessor::wrapperType_AudioUnit:  return "AU";
        case juce::AudioProcessor::wrapperType_AudioUnitv3: return "AUv3";
        case juce::AudioProcessor::wrapperType_AAX:        return "AAX";
        case juce::AudioProcessor::wrapperType_Standalone: return "Standalone";
        case juce::AudioProcessor::wrapperType_Unity:      return "Unity";
        case juce::AudioProcessor::wrapperType_LV2:        return "LV2";
        default:                                           return "Plugin";
    }
}

VersionInfo makeVersionInfo (const juce::String& name, const juce::String& kind,
                             juce::AudioProcessor& processor, const juce::String& versionSuffix)
{
    VersionInfo info;
    info.name = name;
    info.kind = kind;
    info.version = productVersion;

    // A suffix is appended after a single space, so "1.0.3" with a suffix becomes "1.0.3 "
    // followed by that suffix.
    if (versionSuffix.isNotEmpty())
        info.version << " " << versionSuffix;

    // The format field already contains the separator followed by "64-bit", which is why describe
    // joins the format as one piece.
    info.format = wrapperFormatName ((int) processor.wrapperType) + versionSeparator + "64-bit";
    info.commit = buildCommit();
    // Takes the first four characters of the year-first date from formatBuildDate, which is the
    // year whenever the compiler date parsed.
    info.makerLine = juce::String (juce::CharPointer_UTF8 ("\xc2\xa9")) + formatBuildDate().substring (0, 4) + " " + makerName;
    return info;
}

juce::String formatBuildDate (const juce::String& compilerDate)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

    juce::StringArray pieces;
    // Splitting on spaces and removing the empty strings absorbs the second space the compiler
    // puts before a one-digit day, so both forms yield three pieces: month, day and year.
    pieces.addTokens (compilerDate, " ", "");
    pieces.removeEmptyStrings();

    // The month index plus one and the day are each padded to two digits, so the day goes through
    // getIntValue first; the result is year-MM-DD.
    if (pieces.size() == 3)
        for (int m = 0; m < 12; ++m)
            if (pieces[0] == months[m])
                return pieces[2] + "-" + juce::String (m + 1).paddedLeft ('0', 2)
                       + "-" + juce::String (pieces[1].getIntValue()).paddedLeft ('0', 2);

    // Anything that is not three pieces with a known month abbreviation, such as a build-system
    // date already in another form, comes back unchanged.
    return compilerDate;
}

juce::String formatBuildDate()
{
    return formatBuildDate (QUARNA_BUILD_DATE);
}

juce::String buildCommit()
{
    return QUARNA_BUILD_COMMIT;
}

namespace lkv
{

//==============================================================================
VersionModal::Link::Link (VersionModal& owner) : modal (&owner)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Tooltip, accessibility title and description all come from makerSite, so the text shown
    // always matches the address being opened.
    setTooltip ("Open " + juce::String (makerSite::address) + " in your web browser");
    setTitle ("Visit " + juce::String (makerSite::label));
    setDescription ("Opens " + juce::String (makerSite::address) + " in your web browser");
}

void VersionModal::Link::paint (juce::Graphics& g)
{
    // isMouseOver (true) also counts the mouse over a child; mouseEnter and mouseExit trigger a
    // repaint so the hover state is refreshed.
    const bool hover = isMouseOver (true);
    auto colour = accentColour (*this);

    if (hover)
        colour = colour.brighter (0.45f);

    const auto font = boldFont (12.0f);
    // The label's measured width sets both the underline length and the icon position, and resized
    // sizes this component from the same font and label.
    const float lw = font.getStringWidthFloat (makerSite::label);
    const float h = (float) getHeight();

    g.setColour (colour);
    g.setFont (font);
    g.drawText (makerSite::label, juce::Rectangle<float> (4.0f, 0.0f, lw + 1.0f, h), juce::Justification::centredLeft, false);

    if (hover)
        g.fillRect (juce::Rectangle<float> (4.0f, h / 2.0f + font.getAscent() / 2.0f + 2.0f, lw, 1.0f));

    // The external-link icon starts 10 px after the label text, a 9 px box with an arrow out of
    // its top-right corner; its right edge reaches lw + 20.5, within the u + 23 width that resized
    // gives.
    const float ix = lw + 10.0f, iy = h / 2.0f - 5.5f;
    juce::Path icon;
    icon.startNewSubPath (ix + 4.05f, iy);
    icon.lineTo (ix, iy);
    icon.lineTo (ix, iy + 9.0f);
    icon.lineTo (ix + 9.0f, iy + 9.0f);
    icon.lineTo (ix + 9.0f, iy + 4.95f);
    icon.startNewSubPath (ix + 4.5f, iy + 4.5f);
    icon.lineTo (ix + 10.5f, iy - 1.5f);
    icon.startNewSubPath (ix + 6.0f, iy - 1.5f);
    icon.lineTo (ix + 10.5f, iy - 1.5f);
    icon.lineTo (ix + 10.5f, iy + 3.0f);
    g.strokePath (icon, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void VersionModal::Link::mouseUp (const juce::MouseEvent& e)
{
    // Opens the site only on a plain click, and only if the opener has not cleared openUrl.
    if (isPlainClick (*this, e) && modal->openUrl != nullptr)
        modal->openUrl (juce::URL (makerSite::address));
}

//==============================================================================
VersionModal::CommitCopy::CommitCopy (VersionModal& owner) : modal (&owner)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Copy the version and commit, to paste into a bug report");
    setTitle ("Copy the version");
}

void VersionModal::CommitCopy::paint (juce::Graphics& g)
{
    const bool hover = isMouseOver (true);
    const auto font = plainFont (12.5f);
    const auto& commit = modal->info.commit;
    // The commit text width places the copy icon 8 px after the text; resized gives this component
    // the commit width plus 22 so that the icon fits.
    const float cw = font.getStringWidthFloat (commit);
    const float h = (float) getHeight();

    g.setColour (hover ? Palette::text : Palette::textDim);
    g.setFont (font);
    g.drawText (commit, juce::Rectangle<float> (2.0f, 0.0f, cw + 1.0f, h), juce::Justification::centredLeft, true);

    const float ix = cw + 8.0f, iy = (h - 10.0f) / 2.0f;
    // The icon is drawn as two overlapping squares, a full rounded square in front and an open
    // corner behind it; without hover it is slightly more transparent than the text.
    g.setColour (hover ? Palette::text : Palette::textDim.withAlpha ((juce::uint8) 0xbf));
    g.drawRoundedRectangle (ix + 3.7f, iy + 3.7f, 5.8f, 5.8f, 1.5f, 1.2f);

    juce::Path back;
    back.startNewSubPath (ix + 2.7f, iy + 6.3f);
    back.lineTo (ix + 0.5f, iy + 6.3f);
    back.lineTo (ix + 0.5f, iy + 0.5f);
    back.lineTo (ix + 6.3f, iy + 0.5f);
    back.lineTo (ix + 6.3f, iy + 2.7f);
    g.strokePath (back, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void VersionModal::CommitCopy::mouseUp (const juce::MouseEvent& e)
{
    // Copies describe(), the whole version line with name, version, format and commit, not the
    // commit alone.
    if (isPlainClick (*this, e) && modal->copyText != nullptr)
        modal->copyText (modal->info.describe());
}

//==============================================================================
VersionModal::VersionModal (VersionInfo&& versionInfo)
    : copyText ([] (const juce::String& text) { platform::copyToClipboard (text); }),
      openUrl ([] (const juce::URL& url) { url.launchInDefaultBrowser(); }),
      info (std::move (versionInfo))
{
    closeButton.flat = true;
    closeButton.setTooltip ("Close");
    closeButton.onClick = [this] { if (onClose != nullptr) onClose(); };
    addAndMakeVisible (closeButton);

    addAndMakeVisible (link);
    addChildComponent (commitCopy);
    // CommitCopy is added hidden and shown only when a commit exists, which matches the taller
    // card and the BUILD row.
    commitCopy.setVisible (info.commit.isNotEmpty());

    copyButton.setTooltip ("Copy every setting as text, to paste into a bug report or a chat");
    copyButton.onClick = [this] { copySettings(); };
    // COPY SETTINGS starts hidden; only setSettingsText makes it visible.
    addChildComponent (copyButton);

    setTitle (info.name + " version " + info.version);
    setWantsKeyboardFocus (true);
}

VersionModal::~VersionModal()
{
    // Stops any pending COPIED reset so timerCallback cannot run against a modal being torn down.
    stopTimer();
}

void VersionModal::setSettingsText (std::function<juce::String()> text)
{
    settingsText = std::move (text);
    // Passing an empty function hides the button again; resized is called so the layout is updated
    // straight away, not on the next size change.
    copyButton.setVisible (settingsText != nullptr);
    resized();
}

juce::Rectangle<int> VersionModal::getCardBounds() const
{
    // The extra 22 px is the height of the BUILD row.
    const int H = info.commit.isNotEmpty() ? 304 : 282;
    return { (getWidth() - cardWidth) / 2, (getHeight() - H) / 2, cardWidth, H };
}

void VersionModal::resized()
{
    const auto card = getCardBounds();
    const int X = card.getX(), Y = card.getY();
    const bool withCommit = info.commit.isNotEmpty();

    const int copyWidth = ceilWidth (makeUiFont (12.0f, true, 1.0f), "COPY SETTINGS") + 40;
    // Centred on X + 170, the middle of the 340 px card; with a commit it sits 22 px lower, below
    // the third row.
    copyButton.setBounds (X + 170 - copyWidth / 2, Y + (withCommit ? 218 : 196), copyWidth, 28);

    // Top-right corner: 340 - 34 leaves a 10 px margin beside the 24 px icon.
    closeButton.setBounds (X + 306, Y + 10, 24, 24);

    const int footerY = Y + (withCommit ? 264 : 242);
    const int o = ceilWidth (plainFont (12.0f), info.makerLine + versionSeparator);
    const int u = ceilWidth (boldFont (12.0f), makerSite::label);
    // The maker text (o) and the link (u + 19) are centred together on X+170, and the link starts
    // where the maker text ends, minus the 4 px inset it draws its label with. With o = 120 and u
    // = 100 the group starts at X+51 and the link at X+167, 123 px wide.
    link.setBounds (X + 170 - (u + 19 + o) / 2 - 4 + o, footerY, u + 23, 20);

    const int w = ceilWidth (plainFont (12.5f), info.commit);
    // Y + 158 is the second row (136 + 22), and the 2 px text inset in CommitCopy puts the commit
    // at X + 166, the same column as the other values.
    commitCopy.setBounds (X + 164, Y + 158, w + 22, 22);
}

void VersionModal::paint (juce::Graphics& g)
{
    const auto card = getCardBounds();
    const int X = card.getX(), Y = card.getY();
    const float fx = (float) X, fy = (float) Y;

    drawModalCard (g, getLocalBounds(), card);

    // Wordmark: the brand mark and the maker's name, centred together.
    {
        const auto font = makeUiFont (10.5f, true, 4.5f);
        const float tw = font.getStringWidthFloat ("BRISVAL");
        const float markWidth = brandMark::widthForHeight (18.0f);
        // The group width is the text plus the mark plus a 9 px gap; its left edge is rounded to a
        // whole pixel so the mark and the text stay crisp.
        const float gw = tw + markWidth + 9.0f;
        const float left = (float) juce::roundToInt (fx + 170.0f - gw / 2.0f);
        const auto snap = getPixelSnap (*this, g);

        drawBrandMark (g, { left, fy + 26.0f, markWidth, 18.0f }, Palette::textDim, &snap);
        g.setColour (Palette::textDim);
        g.setFont (font);
        g.drawText ("BRISVAL", juce::Rectangle<float> (left + markWidth + 9.0f, fy + 26.0f, gw, 18.0f),
                    juce::Justification::centredLeft, false);
    }

    g.setColour (accentColour (*this));
    g.setFont (makeUiFont (28.0f, true, 6.0f));
    g.drawText (info.name, juce::Rectangle<int> (X, Y + 54, cardWidth, 34), juce::Justification::centred, false);

    g.setColour (Palette::textDim.withAlpha ((juce::uint8) 0xcc));
    g.setFont (makeUiFont (10.5f, false, 2.5f));
    g.drawText (info.kind, juce::Rectangle<int> (X, Y + 90, cardWidth, 16), juce::Justification::centred, true);

    g.setColour (Palette::border.withAlpha ((juce::uint8) 0x99));
    // Divider inset 28 px from each side of the 340 px card.
    g.fillRect (X + 28, Y + 124, 284, 1);

    int rowY = Y + 136;

    // Each row puts a right-aligned label in the first 150 px and the value at X + 166, then moves
    // down 22 px. Starting at Y+136, rows land at Y+136, Y+158 and Y+180 when a commit is shown.
    auto row = [&] (const char* label, const juce::String& value)
    {
        g.setColour (Palette::textDim.withAlpha ((juce::uint8) 0xbf));
        g.setFont (makeUiFont (9.5f, true, 1.4f));
        g.drawText (label, juce::Rectangle<int> (X, rowY, 150, 22), juce::Justification::centredRight, false);

        if (value.isNotEmpty())
        {
            g.setColour (Palette::textDim);
            g.setFont (plainFont (12.5f));
            g.drawText (value, juce::Rectangle<int> (X + 166, rowY, 174, 22), juce::Justification::centredLeft, true);
        }

        rowY += 22;
    };

    row ("VERSION", info.version);

    if (info.commit.isNotEmpty())
        row ("BUILD", {});

    row ("FORMAT", info.format);

    // The maker line ends just where the link's text begins.
    const auto footer = info.makerLine + versionSeparator;
    const auto footerFont = plainFont (12.0f);
    const int tw = ceilWidth (footerFont, footer);
    const auto l = link.getBounds();
    g.setColour (Palette::textDim.withAlpha ((juce::uint8) 0xcc));
    g.setFont (footerFont);
    // Reads the link's bounds as set by resized: with the numbers traced there, l.getX() - tw + 4
    // = X+167 - 120 + 4 = X+51, the left edge of the centred group.
    g.drawText (footer, juce::Rectangle<int> (l.getX() - tw + 4, l.getY(), tw + 1, l.getHeight()),
                juce::Justification::centredLeft, false);
}

void VersionModal::copySettings()
{
    // Does nothing while no settings text is set; the button is hidden in that state anyway.
    if (settingsText == nullptr)
        return;

    const auto text = info.describe() + "\n" + settingsText();

    if (copyText != nullptr)
        copyText (text);

    copyButton.setButtonText ("COPIED");
    // startTimer restarts the countdown, so copying again while "COPIED" is shown keeps the label
    // for another 1500 ms from the latest click.
    startTimer (copiedMilliseconds);
}

void VersionModal::timerCallback()
{
    // Stopping first makes the timer fire once, so the label is reset a single time.
    stopTimer();
    copyButton.setButtonText ("COPY SETTINGS");
}

bool VersionModal::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    // Escape and Return are consumed even when onClose is not set; every other key returns false
    // and is passed on.
    if ((code == juce::KeyPress::escapeKey || code == juce::KeyPress::returnKey) && hasNoModifiers (key))
    {
        if (onClose != nullptr)
            onClose();

        return true;
    }

    return false;
}

void VersionModal::mouseDown (const juce::MouseEvent& e)
{
    // Same rule as the settings card: only a press on the backdrop outside the card closes it.
    if (e.eventComponent == this && ! getCardBounds().contains (e.getPosition()) && onClose != nullptr)
        onClose();
}

void VersionModal::parentHierarchyChanged()
{
    // Runs on every change of parent; keyPressed can only receive Escape and Return while this
    // component has keyboard focus.
    grabFocusWhenShown (*this);
}

} // namespace lkv
