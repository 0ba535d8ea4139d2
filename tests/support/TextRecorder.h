#pragma once

// Where the texts of a window land. A graphics context that draws nothing and keeps, for every
// text a component paints, its characters, the box its glyph outlines cover in the window's
// pixels (the widths the fonts give), and whether it was squeezed narrower than its font or cut
// short with an ellipsis. Components are painted one at a time, so that every text is known by
// the component that drew it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace quarna::test
{
struct DrawnText
{
    const juce::Component* owner = nullptr;
    juce::String text;
    juce::Rectangle<float> ink;         // the glyph outlines, in the window's pixels
    juce::Rectangle<float> ownerArea;   // the owner's bounds, in the window's pixels
    juce::Font font;                    // as the component set it
    float scale = 1.0f;                 // window pixels per unit of the component's drawing
    bool squeezed = false;              // drawn with a horizontal scale below 1
    bool shortened = false;             // holds an ellipsis
};

class TextRecorder final : public juce::LowLevelGraphicsContext
{
public:
    /** Paints one component of the window, without its children, and keeps its texts. */
    void record (const juce::Component& window, juce::Component& component)
    {
        const auto origin = window.getLocalPoint (&component, juce::Point<float>());
        const auto xAxis = window.getLocalPoint (&component, juce::Point<float> (1.0f, 0.0f));
        const auto yAxis = window.getLocalPoint (&component, juce::Point<float> (0.0f, 1.0f));

        stack.clear();
        State base;
        base.transform = juce::AffineTransform::fromTargetPoints (origin.x, origin.y, xAxis.x, xAxis.y, yAxis.x, yAxis.y);
        stack.push_back (base);
        owner = &component;
        ownerArea = component.getLocalBounds().toFloat().transformedBy (stack.back().transform);

        {
            juce::Graphics g (*this);
            component.paint (g);
            component.paintOverChildren (g);
        }

        endText();
        owner = nullptr;
    }

    /** Records every showing component inside the window (the window itself included). */
    void recordAll (juce::Component& window)
    {
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            record (window, c);

            for (auto* child : c.getChildren())
                if (child->isVisible())
                    walk (*child);
        };

        walk (window); // shown by its host, or not: it is the picture
    }

    std::vector<DrawnText> texts;

    //==============================================================================
    bool isVectorDevice() const override                            { return true; }
    void setOrigin (juce::Point<int> o) override                    { endText(); top().transform = juce::AffineTransform::translation (o).followedBy (top().transform); }
    void addTransform (const juce::AffineTransform& t) override     { endText(); top().transform = t.followedBy (top().transform); }
    float getPhysicalPixelScaleFactor() override                    { return scaleOf (top().transform); }
    bool clipToRectangle (const juce::Rectangle<int>&) override     { endText(); return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override { endText(); return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override { endText(); }
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override { endText(); }
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override { endText(); }
    bool clipRegionIntersects (const juce::Rectangle<int>&) override { endText(); return true; }
    juce::Rectangle<int> getClipBounds() const override             { return { -100000, -100000, 200000, 200000 }; }
    bool isClipEmpty() const override                               { return false; }
    void saveState() override                                       { stack.push_back (top()); }
    void restoreState() override                                    { endText(); if (stack.size() > 1) stack.pop_back(); }
    void beginTransparencyLayer (float) override                    { endText(); saveState(); }
    void endTransparencyLayer() override                            { restoreState(); }
    void setFill (const juce::FillType& f) override                 { endText(); top().fill = f; }
    void setOpacity (float o) override                              { endText(); top().opacity = o; }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool) override      { endText(); }
    void fillRect (const juce::Rectangle<float>&) override          { endText(); }
    void fillRectList (const juce::RectangleList<float>&) override  { endText(); }
    void fillPath (const juce::Path&, const juce::AffineTransform&) override { endText(); }
    void drawImage (const juce::Image&, const juce::AffineTransform&) override { endText(); }
    void drawLine (const juce::Line<float>&) override               { endText(); }
    void setFont (const juce::Font& f) override                     { top().font = f; }
    const juce::Font& getFont() override                            { return top().font; }

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        auto& state = top();
        auto typeface = state.font.getTypefacePtr();

        if (typeface == nullptr || owner == nullptr)
            return;

        const float h = state.font.getHeight();
        const auto placed = t.followedBy (state.transform);
        juce::Path outline;
        typeface->getOutlineForGlyph (glyph, outline);

        const bool visible = state.opacity > 0.0f && (state.fill.isGradient() || state.fill.isTiledImage()
                                                      || state.fill.colour.getAlpha() > 0);

        if (! visible)
            return;

        if (! inText)
        {
            current = {};
            current.owner = owner;
            current.ownerArea = ownerArea;
            current.font = state.font;
            current.scale = scaleOf (state.transform);
            inText = true;
        }

        if (! outline.isEmpty())
        {
            const auto box = outline.getBoundsTransformed (juce::AffineTransform::scale (h * state.font.getHorizontalScale(), h)
                                                               .followedBy (placed));
            current.ink = current.ink.isEmpty() ? box : current.ink.getUnion (box);
        }

        const auto& characters = charactersOf (*typeface);
        const auto found = characters.find (glyph);
        const juce::juce_wchar c = found != characters.end() ? found->second : (juce::juce_wchar) '?';

        // Spaces are not drawn: one shows as a glyph further on than the last one's advance.
        const float x = t.getTranslationX();
        const float advance = (typeface->getStringWidth (juce::String::charToString (c)) + state.font.getExtraKerningFactor())
                              * h * state.font.getHorizontalScale();

        if (current.text.isNotEmpty() && x > nextX + 0.1f * h)
            current.text += " ";

        nextX = x + advance;
        current.text += juce::String::charToString (c);
        current.squeezed = current.squeezed || state.font.getHorizontalScale() < 0.999f;
        current.shortened = current.shortened || c == 0x2026;
    }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::Font font;
        juce::FillType fill { juce::Colours::black };
        float opacity = 1.0f;
    };

    State& top() { return stack.back(); }

    static float scaleOf (const juce::AffineTransform& t) { return std::sqrt (std::abs (t.getDeterminant())); }

    void endText()
    {
        if (inText && ! current.ink.isEmpty())
            texts.push_back (current);

        inText = false;
    }

    /** Which character each glyph of the typeface stands for, for readable messages. */
    const std::map<int, juce::juce_wchar>& charactersOf (juce::Typeface& typeface)
    {
        auto& map = characterMaps[&typeface];

        if (map.empty())
        {
            auto add = [&] (juce::juce_wchar c)
            {
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

                if (glyphs.size() == 1 && map.count (glyphs[0]) == 0)
                    map[glyphs[0]] = c;
            };

            for (juce::juce_wchar c = 32; c < 127; ++c)
                add (c);

            for (juce::juce_wchar c : { 0x2026, 0x00b7, 0x2013, 0x2014, 0x00b0, 0x00b5, 0x00d7, 0x2212 })
                add (c);
        }

        return map;
    }

    std::vector<State> stack { State() };
    const juce::Component* owner = nullptr;
    juce::Rectangle<float> ownerArea;
    DrawnText current;
    float nextX = 0.0f;     // where the current text's next glyph starts, when no space comes first
    bool inText = false;
    std::map<juce::Typeface*, std::map<int, juce::juce_wchar>> characterMaps;
};
} // namespace quarna::test
