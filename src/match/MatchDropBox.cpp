/*
 * A component that takes one audio clip, either dropped on it or picked through a file dialog. The
 * clip is read with readClipFile, refused when silent, and then shown with its title, file name,
 * duration and rate, and a bar waveform of its peaks. While it holds no clip, it shows its hint or
 * the last error. setClip and setError are the only paths that change what it holds; both repaint
 * and then call onChange. A drop of several clip files goes to onFilesDropped when that is set.
 */
#include "MatchDropBox.h"

#include "framework/ui/Fonts.h"
#include "framework/ui/LookAndFeel.h"

#include <algorithm>

namespace
{
    namespace Palette = studio::Palette;

    constexpr int margin = 14;
    constexpr float dashLengths[] = { 5.0f, 4.0f };

    juce::Font regularFont (float height) { return makeUiFont (height, false, 0.0f); }

    // all_of is true on an empty vector, so an empty channel never stops a clip from counting as
    // silent.
    bool isAllZero (const std::vector<float>& samples)
    {
        return std::all_of (samples.begin(), samples.end(), [] (float s) { return s == 0.0f; });
    }
} // namespace

MatchPanel::DropBox::DropBox (const juce::String& boxTitle, const juce::String& boxHint)
    : title (boxTitle), hint (boxHint)
{
    // The tooltip names the formats and the click action, matching the drop and mouseUp handlers
    // below.
    setTooltip ("Drop a WAV, AIFF or FLAC file here (or a clip dragged out of Bitwig), or click to choose one");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

MatchPanel::DropBox::~DropBox() = default;

void MatchPanel::DropBox::setClip (LoadedClip loaded)
{
    clip = std::move (loaded);
    // A new clip clears any earlier error, so the empty-box hint cannot show a stale message.
    error.clear();
    repaint();

    if (onChange != nullptr)
        onChange();
}

void MatchPanel::DropBox::setError (const juce::String& text)
{
    // The clip is dropped so that paint takes the empty path, where the error is drawn in place of
    // the hint.
    clip.reset();
    error = text;
    repaint();

    if (onChange != nullptr)
        onChange();
}

bool MatchPanel::DropBox::readClip (const juce::File& file, LoadedClip& out, juce::String& errorText)
{
    LoadedClip loaded;

    if (! readClipFile (file, loaded, errorText))
        return false;

    // A clip whose every sample in both channels is exactly 0 is refused here, and out is left
    // untouched.
    if (isAllZero (loaded.data.left) && isAllZero (loaded.data.right))
    {
        errorText = loaded.fileName + " is silent";
        return false;
    }

    out = std::move (loaded);
    return true;
}

void MatchPanel::DropBox::loadFile (const juce::File& file)
{
    LoadedClip loaded;
    juce::String errorText;

    if (readClip (file, loaded, errorText))
        setClip (std::move (loaded));
    else
        setError (errorText);
}

// Each extension becomes "*ext;" and "*.bwclip" closes the list, so there is no trailing
// separator.
juce::String MatchPanel::DropBox::chooserPatterns()
{
    juce::String patterns;

    for (const auto& extension : clipExtensions())
        patterns << "*" << extension << ";";

    return patterns + "*.bwclip";
}

//==============================================================================
void MatchPanel::DropBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The frame is inset by one pixel so the 1 px stroke is not clipped at the edges; its size is
    // held at 0 or more for a tiny box.
    const auto frame = juce::Rectangle<float> (1.0f, 1.0f, (float) juce::jmax (w - 2, 0), (float) juce::jmax (h - 2, 0));
    // The corner radius is at most half the shorter side, so the rounding never overlaps.
    const float corner = juce::jmin (6.0f, frame.getWidth() * 0.5f, frame.getHeight() * 0.5f);

    if (clip.has_value())
        g.setColour (Palette::well.withAlpha (0.7f));
    else if (dragHover)
        g.setColour (Palette::well.withAlpha (0.5f));

    if (clip.has_value() || dragHover)
        g.fillRoundedRectangle (frame, corner);

    g.setColour (dragHover ? Palette::cyan : Palette::edge.brighter (0.25f));
    juce::Path outline;
    outline.addRoundedRectangle (frame, corner);

    // The outline is solid only while the box holds a clip and nothing is dragged over it;
    // otherwise it is dashed.
    if (clip.has_value() && ! dragHover)
    {
        g.strokePath (outline, juce::PathStrokeType (1.0f));
    }
    else
    {
        juce::Path dashed;
        juce::PathStrokeType (1.2f).createDashedStroke (dashed, outline, dashLengths, 2);
        g.fillPath (dashed);
    }

    const int innerWidth = juce::jmax (w - 2 * margin, 0);
    // The title sits 9 px from the top, with 9 px kept below as well, and takes at most 14 px;
    // whatever is left goes to the hint or to the clip's lines.
    const int titleHeight = juce::jmin (juce::jmax (h - 18, 0), 14);
    const int rest = juce::jmax (h - 18, 0) - titleHeight;

    g.setColour (lkv::Palette::textDim);
    g.setFont (makeUiFont (10.0f, true, 1.4f));
    g.drawText (title, margin, 9, innerWidth, titleHeight, juce::Justification::centredLeft, true);

    if (! clip.has_value())
    {
        drawEmptyHint (g, juce::Rectangle<int> (margin, 9 + titleHeight, innerWidth, rest).toFloat());
        return;
    }

    const int nameHeight = juce::jmin (rest, 19);
    g.setColour (lkv::Palette::text);
    g.setFont (regularFont (14.0f));
    g.drawText (clip->fileName, margin, 9 + titleHeight, innerWidth, nameHeight, juce::Justification::centredLeft, true);

    const auto& data = clip->data;
    const double samples = (double) data.left.size();
    // The duration is samples / rate, shown as 0 when the rate is unknown; the escape is a middle
    // dot.
    auto info = formatSeconds (data.sampleRate > 0.0 ? samples / data.sampleRate : 0.0)
              + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + formatSampleRate (data.sampleRate);

    // A truncated clip says that only its first 60 seconds were kept.
    if (clip->truncated)
        info << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 first ")) << 60 << " s used";

    const int infoHeight = juce::jmin (rest - nameHeight, 15);
    g.setColour (Palette::textMuted);
    g.setFont (regularFont (11.5f));
    g.drawText (info, margin, 9 + titleHeight + nameHeight, innerWidth, infoHeight, juce::Justification::centredLeft, true);

    const float waveWidth = (float) innerWidth;
    const float waveHeight = (float) juce::jmax (rest - nameHeight - infoHeight - 4, 0);
    // This is the same 9 px top margin plus a 2 px gap under the info line.
    const float top = (float) (titleHeight + nameHeight + infoHeight + 11);
    const float centre = top + waveHeight / 2.0f;
    const auto& peaks = clip->peaks;
    // n is held at 1 or more so the bar width below never divides by zero when there are no peaks.
    const float n = (float) juce::jmax ((int) peaks.size(), 1);
    const float barWidth = juce::jmax (waveWidth / n - 0.6f, 1.0f);

    juce::RectangleList<float> bars;

    for (size_t i = 0; i < peaks.size(); ++i)
    {
        // A peak of 1 fills the full wave height; the 0.5 px floor keeps silent stretches visible
        // as a thin line.
        const float halfHeight = juce::jmax (waveHeight * peaks[i] * 0.5f, 0.5f);
        bars.addWithoutMerging ({ (float) margin + (float) i * waveWidth / n, centre - halfHeight, barWidth, 2.0f * halfHeight });
    }

    g.setColour (Palette::cyan.withAlpha (0.75f));
    g.fillRectList (bars);
}

void MatchPanel::DropBox::drawEmptyHint (juce::Graphics& g, juce::Rectangle<float> area)
{
    const int x = (int) area.getX(), y = (int) area.getY(), w = (int) area.getWidth(), h = (int) area.getHeight();
    const int hintHeight = juce::jmin (h, 34);

    // An error takes the place of the hint and is drawn in red.
    g.setColour (error.isNotEmpty() ? Palette::red : lkv::Palette::text.withAlpha (0.75f));
    g.setFont (regularFont (13.0f));
    // The text may wrap onto two lines and shrink to 90% before it is cut.
    g.drawFittedText (error.isNotEmpty() ? error : hint, x, y, w, hintHeight, juce::Justification::centredLeft, 2, 0.9f);

    g.setColour (Palette::textMuted);
    g.setFont (regularFont (11.5f));
    g.drawText ("or click to choose a file", x, y + hintHeight, w, juce::jmin (h - hintHeight, 16),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void MatchPanel::DropBox::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the box, after a press that was dragged away, opens no dialog.
    if (! isEnabled() || ! getLocalBounds().contains (e.getPosition()))
        return;

    platform::FileDialog::Options options;
    options.title = "Choose the " + title.toLowerCase() + " bounce";
    options.patterns = chooserPatterns();
    options.mode = platform::FileDialog::Mode::open;

    // Any earlier chooser is released before a new one is launched.
    chooser.reset();
    // The SafePointer lets the callback notice that the box was deleted while the dialog was open.
    chooser = platform::FileDialog::launch (options, [safe = juce::Component::SafePointer<DropBox> (this)] (const juce::Array<juce::File>& chosen)
    {
        // A cancelled dialog gives no file or an empty one, and the box is left unchanged.
        if (safe == nullptr || chosen.isEmpty() || chosen.getFirst() == juce::File())
            return;

        safe->loadFile (chosen.getFirst());
    });
}

bool MatchPanel::DropBox::isInterestedInFileDrag (const juce::StringArray& files)
{
    return isEnabled() && countClipFiles (files) > 0;
}

void MatchPanel::DropBox::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void MatchPanel::DropBox::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void MatchPanel::DropBox::filesDropped (const juce::StringArray& files, int, int)
{
    // The hover state is cleared before the enabled check, so a disabled box does not keep its
    // highlight.
    dragHover = false;
    repaint();

    if (! isEnabled())
        return;

    // Several clip files go to the handler; without a handler, only the first one is loaded.
    if (countClipFiles (files) > 1 && onFilesDropped != nullptr)
    {
        onFilesDropped (files);
        return;
    }

    // The first path that is absolute and has a clip file name is loaded; other paths are skipped.
    for (const auto& path : files)
        if (isClipFileName (path) && juce::File::isAbsolutePath (path))
        {
            loadFile (juce::File (path));
            return;
        }
}
