/*
 * Holds the guide's text and lays it out in two scrolling columns. guideEntries lists each
 * captioned entry in page order, and leftPages and rightPages pick inclusive index runs of it for
 * each column. layoutGuide passes those pages to drawGuideSection, which takes every title and
 * entry row off the top of a column rectangle passed by reference, so the column's new top is the
 * running height; with a null Graphics it only measures. getMaxScroll and paint redo this layout
 * on each call, and paint draws it shifted up by scrollOffset, clipped to getTextArea.
 */
#include "HelpOverlay.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"

#include <cmath>

namespace
{
    // These margins are in pixels; sideMargin and topMargin are also the text area's origin.
    constexpr float sideMargin = 22.0f;
    constexpr float topMargin = 12.0f;
    constexpr float columnGutter = 32.0f;
    // The height of the area the layout runs in; it is large enough that the jmin clamps in
    // drawGuideSection never shorten a row, so the measured height is the full content height.
    constexpr float measureHeight = 100000.0f;
    // The height of the gradient that fades text into the background at a scrollable edge.
    constexpr float fadeHeight = 28.0f;

    constexpr juce::uint32 entryTextColour = 0xe6e8eaedu;

    // A page of the guide: its caption and an inclusive range of indices into guideEntries.
    struct GuidePage
    {
        const char* title;
        int first, last;
    };

    // The left column covers entries 0..21 and the right column 22..42, together the 43 rows of
    // guideEntries; each range must stay inside the array, since drawGuideSection indexes it
    // without a bounds check.
    constexpr GuidePage leftPages[] = { { "MAIN KNOBS", 0, 4 }, { "HEADER AND SETTINGS", 5, 11 }, { "SHAPE TAB", 12, 21 } };
    constexpr GuidePage rightPages[] = { { "EQ TAB", 22, 24 }, { "MOTION & STEREO TAB", 25, 30 },
                                         { "DUCKING TAB", 31, 37 }, { "PRESETS", 38, 42 } };

    // Turns a float rectangle into the int rectangle whose edges are the nearest whole pixels, for
    // the caption drawer and the clip region, which take ints.
    juce::Rectangle<int> roundedToPixels (juce::Rectangle<float> r)
    {
        return r.toNearestIntEdges();
    }
}

// Rows follow the page order of leftPages and rightPages; adding or removing a row shifts every
// later page's first and last and changes the array size.
const std::array<GuideEntry, 43> guideEntries { {
    // MAIN KNOBS
    { "PRE-DELAY",
      "Time until the reverb is heard: its first reflection and its tail start right when it ends. The note syncs it to the host's tempo." },
    { "DECAY",
      "Time for the reverb to fade by 60 dB, set by its mids. Lows and Highs are shares of it. When the lows ring longer, the number and a green arc show how long." },
    { "LOWS / HIGHS",
      "How long the lows and the highs ring, as a share of Decay: Lows up to 300 %, Highs up to 150 %. The tick is 100 %, as long as Decay. Where these bands begin is set on the Shape tab." },
    { "MIX",
      "Crossfades dry to reverb; at 50 % both are 3 dB down. The lock keeps Mix when presets load. The switch under it flips between your mix and 100 % (the reverb alone, for a send); turning the knob goes back to your mix." },
    { "FREEZE",
      "The ice crystal by Decay holds the current tail forever and ignores new input. Decay says Frozen while it is on." },
    // HEADER AND SETTINGS
    { "POWER",
      "Bypass: turn it off to hear the track without Quarna." },
    { "PRESETS",
      "The arrows step through presets and the star marks a favourite. Click the name to browse: rename, duplicate, delete and sort into folders. Export shares a preset, or a whole folder as one pack; Import adds them, or drop the files onto Quarna. Copy and Paste trade settings as text, in a forum or a chat." },
    { "UNDO / REDO",
      "Steps back and forward through your changes." },
    { "MATCH A REVERB",
      "In the preset browser, or drop two audio files onto Quarna. Give it a dry clip and the same clip through another reverb, and it finds the Quarna settings that sound closest. Try again for another search, then save the result as a preset of your own." },
    { "MENU",
      "Save preset, this guide, Settings, UI size and About. UI size can make the size you have the default for new Quarnas; you can also drag the corner. About can copy every setting as text, for a bug report." },
    { "CALM HIGHS",
      "In Settings. On: the tail's highs above 2 kHz move less with Mod, so they stay clear and smooth. Off saves about 25 % CPU. Only this Quarna: saved with the project, presets leave it alone." },
    { "WHEN PLAYBACK STOPS",
      "In Settings, for every Quarna. Let it ring out, or cut the tail at once when the host stops. Playing live afterwards still gets the reverb." },
    // SHAPE TAB
    { "SIZE",
      "How big the room is, from a small booth to a vast space." },
    { "DENSITY",
      "Low: separate, grainy echoes. High: one smooth wash. The deep lows stay smooth." },
    { "DISTANCE",
      "Where you stand in the room; Size is how big the room is. Close (0 %): you hear the walls at once, bright and punchy. 50 %: a classic hall. Far (100 %): the room fades in softly, with no click. Only the start changes, never the tail." },
    { "DISTANCE SETTINGS",
      "The slider button by Distance fine-tunes the start by hand with Attack, Early and Soft Start. Past 50 %, Distance turns these three further for you; the grey arcs show how far. Below 50 % it moves the walls closer, which only Distance does. Reset sets all three to 0." },
    { "ATTACK",
      "How slowly the tail of each sound builds up, from instant to 1.5 s. The first reflections still come right away; set Early to Off for a pure swell." },
    { "EARLY",
      "Level of the first reflections, from Off to +12 dB, 0 dB being the Lush Hall's: a room pattern right after the pre-delay that grows with Size. It never changes the tail." },
    { "SOFT START",
      "How the reverb starts. 0 % is a clear click of reflections, as in a real hall. Turning it up melts them into one smooth swell, brighter and shorter, like a modern algorithmic room. Only the start changes: the tail, Attack and Early stay as they are." },
    { "LOWS / HIGHS FREQ",
      "Crossovers: where the Lows and the Highs bands begin. They keep at least an octave apart, so there are always mids for Decay: turning one past the other pushes it along." },
    { "GRAPH",
      "LINES: how each band fades, green lows, blue mids and amber highs, with the time each takes to fade by 60 dB at its end. The first reflections show as a white spike. MAP: every pitch as a row, low at the bottom, brighter where it is louder." },
    { "WHILE YOU PLAY",
      "Each note leaves a dot on the lines, and mist rises under them, as thick as Density. In MAP the sound flows along the rows." },
    // EQ TAB
    { "EQ",
      "Shapes the reverb only, never the dry sound. Drag a numbered handle, or turn its knobs. Click a band's number under the curve to switch it off or on; off keeps its settings. Any band goes anywhere from 20 Hz to 20 kHz; the cuts stop at each other. Each cut can be 12 or 24 dB per octave; High Cut also has VIN (Vintage), 24 dB per octave with nothing above 11 kHz, like a 1970s digital reverb. Turning a band up or down changes the tone, not how loud the reverb is." },
    { "TILT",
      "In the corner of the curve: leans the whole EQ darker or brighter." },
    { "DE-ESS",
      "Turns down harsh highs on their way into the reverb: an \"sss\", the click of plucks and hats, sizzle that sticks out. It finds them itself in three bands (around 3 kHz, 6 kHz and above 9 kHz) and turns down only that band, only while it sticks out, by up to 24 dB, the same at any level. A sound that is simply bright stays bright, and the dry sound is never touched. 0 % is off." },
    // MOTION & STEREO TAB
    { "MOD / MOD RATE",
      "Movement inside the reverb that smears the tail into a wash, so notes do not ring. 0 % is off. Mod Rate sets only how fast it moves (not how far), in pitch wobbles per second." },
    { "CHORUS / CHORUS RATE",
      "Detunes the whole tail, from a few cents to a deep chorus. 0 % is still. Chorus Rate sets only how fast it moves (not how far), in pitch wobbles per second." },
    { "WIDTH",
      "Stereo width of the tail: 0 % is mono." },
    { "BASS MONO",
      "The tail is mono at and below this frequency, for a tight low end." },
    { "TAIL PITCH",
      "Live: how far out of tune Chorus and Mod have taken parts of the tail by the time you hear them, in cents. The scale grows to fit. Under it, the average. No sound, no lines." },
    { "STEREO SCOPE",
      "Live: each dot is a moment of the tail. Straight up is mono, out to the sides is wide, further out is louder (the rings mark every 12 dB, 0 dB at the rim). Green below Lows Freq, blue mids, amber above Highs Freq, so Bass Mono pulls the green in to the middle line. Under it, each band's width: 100 % when left and right are unrelated, 0 % mono. Amber means left and right are partly opposite in phase, so that band may thin out in mono. Click a band's colour square to hide or show its dots." },
    // DUCKING TAB
    { "DUCKING",
      "Turns the reverb down while you play, so the dry sound stays clear, and lets the tail swell back in the gaps. Made for long reverbs. The switch by Response turns it on and off and keeps every setting; the lock beside it keeps all Ducking settings when presets load." },
    { "TRIGGER",
      "What ducks it: INPUT (the sound going into Quarna), SIDECHAIN (route a kick or a vocal to Quarna's sidechain in your DAW) or TEMPO (a dip every note value, set with EVERY). Low Cut and High Cut filter only what Ducking listens to, so a bass or hats don't push the reverb down." },
    { "DUCK BY",
      "NOTES: each note dips the reverb, and Amount, Hold, Swell and Curve shape how it comes back. LEVEL: a compressor on the reverb, keyed by the trigger, with its own knobs." },
    { "AMOUNT / HOLD / SWELL / CURVE",
      "With NOTES or TEMPO. How far it dips, how long it stays down, and how long it takes to swell back. The notes sync Hold and Swell to the tempo. Curve: Early comes back quickly and eases in, Late starts slowly and rises at the end." },
    { "START / END",
      "Beside Hold, when the reverb starts to come back. Every note ducks it as it comes in. START: Hold and Swell count from the note's start, so it swells back while the note is still held. END: it stays down while you play and swells back after the note ends." },
    { "RANGE / THRESHOLD / RATIO",
      "With LEVEL. Range: the most the reverb is turned down. Threshold: how loud the trigger must be before it ducks (or drag the dashed line on the scope). Ratio: how hard it ducks over Threshold. Attack and Release: how fast it goes down and comes back." },
    { "GRAPHS",
      "Left: the last few seconds, the dry sound and the ducked reverb. Right: the dip and swell, or with LEVEL the compressor's curve and how far the reverb is down now." },
    // PRESETS
    { "CATEGORIES",
      "Starting Points, Halls, Rooms, Vocals, Drums, Guitar, Bass, Instruments, Ambient, Character, FX and Mix Tools, plus Favourites and your own. Send presets play the reverb alone (Mix 100 %), for an FX or aux track." },
    { "LUSH HALL",
      "Big, smooth and wide with gentle chorus." },
    { "DARK HALL",
      "A bigger, darker hall: short highs and a 4.5 kHz High Cut." },
    { "BRIGHT HALL",
      "Shorter and plate-like: long, airy highs and a 350 Hz Low Cut." },
    { "VOID",
      "Enormous and unreal. Notes swell in and the tail wobbles." },
} };

// Copies text one character at a time, turning each plain space that follows a decimal digit into
// U+00A0, so in "24 dB" the number and unit wrap as one word.
juce::String keepNumbersWithUnits (const juce::String& text)
{
    juce::String result;
    // Each replaced space grows from one to two UTF-8 bytes; the 16 extra bytes are only a hint,
    // and the string still grows past them.
    result.preallocateBytes (text.getNumBytesAsUTF8() + 16);

    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        result += (c == ' ' && previous >= '0' && previous <= '9') ? (juce::juce_wchar) 0x00a0 : c;
        // previous holds the original character, so after a digit only the first of two spaces is
        // replaced.
        previous = c;
    }

    return result;
}

//==============================================================================
juce::Rectangle<float> HelpOverlay::getTextArea() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cw = juce::jmax (w - 2.0f * sideMargin, 0.0f);
    // Leaves 24 px at the bottom for the footer and 24 px more for margins; for example, h = 500
    // gives vh = 452, so the text area ends at 464.
    const float vh = juce::jmax (juce::jmax (h - 24.0f, 0.0f) - 24.0f, 0.0f);
    return { sideMargin, topMargin, cw, vh };
}

float HelpOverlay::getMaxScroll() const
{
    const auto text = getTextArea();
    // Measures without drawing in a tall area, so the result is the whole content height.
    const float content = layoutGuide (nullptr, { text.getX(), text.getY(), text.getWidth(), measureHeight });
    // For example, 900 px of content in a 452 px area allows 448 px of scroll; content that fits
    // gives 0.
    return juce::jmax (content - text.getHeight(), 0.0f);
}

void HelpOverlay::scrollBy (float delta)
{
    // getMaxScroll redoes the full layout, so every scroll step measures all entries again.
    const float next = juce::jlimit (0.0f, getMaxScroll(), scrollOffset + delta);

    if (next != scrollOffset)
    {
        scrollOffset = next;
        repaint();
    }
}

float HelpOverlay::layoutGuide (juce::Graphics* g, juce::Rectangle<float> area) const
{
    // Each column gets half the width minus half the gutter, so the two are exactly columnGutter
    // apart; a width below the gutter gives columns of width 0.
    const float columnWidth = juce::jmax (area.getWidth() / 2.0f - columnGutter / 2.0f, 0.0f);
    juce::Rectangle<float> left (area.getX(), area.getY(), columnWidth, area.getHeight());
    juce::Rectangle<float> right (area.getX() + area.getWidth() / 2.0f + columnGutter / 2.0f, area.getY(),
                                  columnWidth, area.getHeight());

    // Each call shrinks left or right from the top, so after the loops each top edge sits below
    // the last row laid out in that column.
    for (const auto& page : leftPages)
        drawGuideSection (g, left, page.title, page.first, page.last);

    for (const auto& page : rightPages)
        drawGuideSection (g, right, page.title, page.first, page.last);

    // The content height is the taller column's used space, measured from the area's top.
    return juce::jmax (left.getY() - area.getY(), right.getY() - area.getY());
}

void HelpOverlay::drawGuideSection (juce::Graphics* g, juce::Rectangle<float>& column, const juce::String& title,
                                    int first, int last) const
{
    // Each step takes at most what is left of the column, so a short area cuts rows off instead of
    // producing negative heights.
    const auto titleRow = column.removeFromTop (juce::jmin (16.0f, column.getHeight()));

    if (g != nullptr)
        studio::drawSectionCaption (*g, roundedToPixels (titleRow), title);

    // The gap between the page title and its first entry.
    column.removeFromTop (juce::jmin (6.0f, column.getHeight()));

    const juce::Font textFont (13.5f);
    const auto captionFont = makeUiFont (11.5f, true, 1.2f);

    // Each row is a 17 px caption line, then the wrapped text, then a 10 px gap.
    for (int i = first; i <= last; ++i)
    {
        const auto& entry = guideEntries[(size_t) i];

        juce::AttributedString text;
        text.append (keepNumbersWithUnits (juce::String::fromUTF8 (entry.text)), textFont, juce::Colour (entryTextColour));
        text.setJustification (juce::Justification::left);
        text.setWordWrap (juce::AttributedString::byWord);
        text.setLineSpacing (3.0f);

        juce::TextLayout layout;
        // The layout is built even when only measuring, because its height sets the row's height;
        // the huge maximum height keeps it from being cut short.
        layout.createLayout (text, column.getWidth(), 10000000.0f);
        // Rounded up so rows start on whole pixels; for example, a text height of 52.3 gives 53
        // and a row of 17 + 53 + 10 = 80 px.
        const float textHeight = std::ceil (layout.getHeight());

        const auto row = column.removeFromTop (juce::jmin (17.0f + textHeight + 10.0f, column.getHeight()));

        if (g != nullptr)
        {
            g->setColour (studio::Palette::cyan);
            g->setFont (captionFont);
            // The caption goes in the row's top 17 px, without an ellipsis.
            g->drawText (juce::String::fromUTF8 (entry.caption),
                         row.withHeight (juce::jmin (17.0f, row.getHeight())),
                         juce::Justification::centredLeft, false);

            // The text starts below the caption and uses its own layout height, not the rounded
            // one.
            layout.draw (*g, { row.getX(), row.getY() + 17.0f, row.getWidth(), layout.getHeight() });
        }
    }

    // The gap after a page, before the next page's title.
    column.removeFromTop (juce::jmin (8.0f, column.getHeight()));
}

//==============================================================================
void HelpOverlay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto text = getTextArea();
    const auto background = studio::Palette::background;

    // Nearly opaque, so the editor barely shows through.
    g.fillAll (background.withAlpha ((juce::uint8) 0xfa));

    {
        const juce::Graphics::ScopedSaveState clip (g);
        // Clipping to the text area keeps rows scrolled above or below it off the margins and the
        // footer.
        g.reduceClipRegion (roundedToPixels (text));
        // This is the same tall area that getMaxScroll measures, moved up by scrollOffset, so the
        // drawn and measured layouts agree.
        layoutGuide (&g, { text.getX(), text.getY() - scrollOffset, text.getWidth(), measureHeight });
    }

    // This measures the layout again after drawing, so paint lays the guide out twice.
    const float maxScroll = getMaxScroll();
    const float vh = text.getHeight();

    if (maxScroll > 0.0f)
    {
        const auto clear = background.withAlpha ((juce::uint8) 0);

        // The bottom fade is drawn only while more content lies below.
        if (scrollOffset < maxScroll)
        {
            const juce::Rectangle<float> fade (text.getX(), text.getY() + vh - fadeHeight, text.getWidth(), fadeHeight);
            g.setGradientFill (juce::ColourGradient (clear, 0.0f, fade.getY(), background, 0.0f, fade.getBottom(), false));
            g.fillRect (fade);
        }

        // The top fade is drawn only once something has scrolled off above.
        if (scrollOffset > 0.0f)
        {
            const juce::Rectangle<float> fade (text.getX(), text.getY(), text.getWidth(), fadeHeight);
            g.setGradientFill (juce::ColourGradient (background, 0.0f, fade.getY(), clear, 0.0f, fade.getBottom(), false));
            g.fillRect (fade);
        }

        // The scroll track sits 13 px from the right edge, 4 px wide, and spans the text area's
        // height.
        const float x = w - 13.0f;
        g.setColour (studio::Palette::edge);
        g.fillRoundedRectangle ({ x, text.getY(), 4.0f, vh }, 2.0f);

        // The thumb length is the visible share of the content, at least 24 px; for example, vh
        // 452 and maxScroll 448 give 452 * 452 / 900 = 227 px.
        const float thumb = juce::jmax (vh * vh / (vh + maxScroll), 24.0f);
        // maxScroll is above 0 in this branch, so the division is defined; an offset of 0 puts the
        // thumb at the top and maxScroll puts it at the bottom.
        const float y = text.getY() + (vh - thumb) * scrollOffset / maxScroll;
        g.setColour (studio::Palette::textMuted);
        g.fillRoundedRectangle ({ x, y, 4.0f, thumb }, 2.0f);
    }

    const float bottom = juce::jmax (h - 24.0f, 0.0f);
    const float footerHeight = juce::jmin (14.0f, bottom);
    // With bottom = h - 24, the footer spans bottom - 2 to bottom + 12, ending 12 px above the
    // component's bottom; for h = 500 that is 474 to 488.
    const juce::Rectangle<float> footer (text.getX(), bottom + 12.0f - footerHeight, text.getWidth(), footerHeight);

    g.setFont (juce::Font (12.0f));
    g.setColour (studio::Palette::textMuted);
    // Both texts share the footer rectangle, one right-justified and one left-justified; with
    // nothing to scroll, scrollOffset < maxScroll is false and the shorter close hint is shown.
    g.drawText (scrollOffset < maxScroll ? "Scroll for more. Click to close" : "Click anywhere to close",
                footer, juce::Justification::centredRight, false);
    g.drawText ("Knobs: drag up or right. Shift-drag for fine steps, double-click for the default.",
                footer, juce::Justification::centredLeft, false);
}

//==============================================================================
void HelpOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Each press starts as a possible click; mouseUp closes the guide unless mouseDrag sets
    // dragged.
    lastDragY = e.y;
    dragged = false;
}

void HelpOverlay::mouseDrag (const juce::MouseEvent& e)
{
    // The first 3 pixels of a press still count as a click; what moved within them is not
    // scrolled.
    if (e.getDistanceFromDragStart() > 3)
    {
        dragged = true;
        // Moving the pointer up scrolls forward, so the content follows it; the step is the
        // movement since the last event.
        scrollBy ((float) (lastDragY - e.y));
    }

    lastDragY = e.y;
}

void HelpOverlay::mouseUp (const juce::MouseEvent&)
{
    // A press that never moved more than 3 px counts as a click and closes the guide.
    if (! dragged && onClose != nullptr)
        onClose();

    dragged = false;
}

void HelpOverlay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Falls back to the horizontal delta when a device scrolls only sideways.
    const float delta = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
    // Negated so that a wheel turned down (negative delta) scrolls forward; for example, deltaY
    // -0.25 moves 40 px.
    scrollBy (-delta * 160.0f);
}
