#pragma once

#include "framework/ui/PaintHelpers.h"
#include "visualisers/ScopeAnalyser.h"
#include "visualisers/TailShape.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** The decay-shape graph of the SHAPE tab: what the current settings do to a short sound over
    time, drawn from a `TailShape`.

    Two views, picked by the LINES and MAP buttons of its header: LINES shows the energy
    envelopes of the whole tail, its lows and its highs over a warped time axis with a 60 dB
    range, with the early reflections and a dB grid; MAP shows a time-frequency picture of 31
    bands with the -60 dB contour. The header carries the lows and highs decay times and a
    colour legend with the crossovers; a frequency scale bar sits at the right of the plot.

    The graph has no timer and never touches the processor: the editor hands it a shape with
    `setShape` and calls `update` on its tick. It paints through a pixel-aligned cache, so it
    draws only when its shape, view or size changes; the live analysis is painted by the sibling
    `Motion` layer that the graph keeps just above itself in its parent.
*/
class ShapeGraph : public juce::Component
{
public:
    enum View : int
    {
        lines = 0,
        map = 1
    };

    /** The envelopes behind every view, for one plot rectangle and one shape. Time t (seconds
        after the input) sits at x = area x + warp (t) x area width / warpAtSpan; an energy e at
        the height levelToUnit (sqrt (e / peak)) of the area, so the top is the peak and the
        bottom 60 dB below it. */
    struct Model
    {
        juce::Rectangle<float> area;
        float span = 2.0f;                      // visible time span, s
        std::function<float (float)> warp;      // stretches the first few tenths of a second
        float warpAtSpan = 1.0f;
        std::vector<float> times;               // 0 .. span, crowded at the start
        std::vector<float> tail, lows, highs;   // energies at the time points
        std::vector<float> early;               // early reflections, all 0 when there are none
        std::vector<std::vector<float>> bands;  // 31 band envelopes, only for the map view
        bool hasBands = false;
        float peak = 1.0f;                      // the largest tail or early value, at least 1e-9

        float xForTime (float t) const { return area.getX() + warp (t) * area.getWidth() / warpAtSpan; }
    };

    using ModelPtr = std::unique_ptr<Model>;

    /** The live layer over the graph: a sibling in the graph's parent, kept just above it and
        covering the graph below its header. It ignores the mouse and paints in graph
        coordinates from the data the graph gathered on its last `update`. */
    class Motion : public juce::Component
    {
    public:
        explicit Motion (ShapeGraph& owner);
        void paint (juce::Graphics&) override;

        ShapeGraph* const owner;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Motion)
    };

    /** One legend entry of the header: a colour swatch and "label value", with the texts whose
        width it reserves so the legend does not shift while a crossover moves. */
    struct CaptionEntry
    {
        juce::Colour colour;
        juce::String label;
        juce::String value;
        juce::StringArray widthTemplates;
    };

    ShapeGraph();
    ~ShapeGraph() override;

    /** Stores the shape and redraws when any field differs from the stored one (floats
        compared exactly, so a NaN always counts as a change). */
    void setShape (const TailShape&);

    /** Shows another view; unlike a click on a view button it does not call onViewChange. */
    void setView (View);

    /** The editor's tick: takes the live data of the analyser for the current view, or clears
        it when there is nothing to show. */
    void update (double nowSeconds, ScopeAnalyser&);

    /** The cached model for this plot rectangle, built when missing, for another rectangle, or
        without the map's bands in the map view. Valid until the next rebuild, a changed shape
        or a resize. */
    const Model& buildModel (juce::Rectangle<float> plotArea);

    /** Plotted height 0..1 of band 0 (lows), 2 (highs) or any other (tail) at time t. */
    float bandLevelAt (const Model&, int band, float t) const;

    /** Amplitude ratio to the graph's 60 dB scale: clamp (20 log10 (a) / 60 + 1, 0, 1). */
    static float levelToUnit (float amplitudeRatio);

    /** Colour of a frequency: lows, mids and highs, each crossover blended over one octave. */
    juce::Colour colourForFrequency (float hz) const;

    /** A crossover frequency as the captions show it: "250 Hz" below 1 kHz, "3.0 kHz" from there on. */
    static juce::String formatFrequency (float hz);

    /** A decay time as its readouts show it: one decimal and " s" ("12.3 s"). */
    static juce::String formatSeconds (float seconds);

    /** One line of the time grid: its time and its label ("0.5s", "1.0s" or "2s"). */
    struct TimeTick
    {
        double seconds;
        juce::String label;
    };

    /** The time grid of a span: every 5 s above 20 s, 2 s above 8 s, 1 s above 3 s, else
        every 0.5 s, up to but not including the span. */
    static std::vector<TimeTick> timeGridTicks (double span);

    /** Width of the widest digit of the font: the cell every digit of a readout takes. */
    static float digitCellWidth (const juce::Font&);

    /** Width of a text whose digits each take one digit cell. */
    static float tabularWidth (const juce::Font&, const juce::String& text);

    /** The early reflections' outline in the lines view; empty when frozen or when none show. */
    void earlyPath (juce::Path& out, const Model&) const;

    void drawTimeGrid (juce::Graphics&, const Model&, juce::Rectangle<float> area) const;
    void drawCrossoverLines (juce::Graphics&, juce::Rectangle<float> area) const;
    void drawDecayContour (juce::Graphics&, const Model&) const;

    //==============================================================================
    // The live layer's drawing, called by the motion layer's paint in graph coordinates.

    /** The live wet spectrum: a bar per band growing leftwards from the scale bar and the band's
        cell of the scale bar lit, both as strong as the band's value. */
    void drawBandMeter (juce::Graphics&) const;

    /** Particles of the reverb's echoes after every live level dot, travelling along each band's
        envelope and sinking with its decay: crisp blocks of pixels, and spread into a third-size
        grid blurred into a glow; per band its glow then its particles, the longest-lived band
        first. Both are composited into one layer at device resolution that is drawn without
        resampling. The same dots, model, update time and scale always give the same pixels. */
    void drawEchoParticles (juce::Graphics&, const Model&);

    /** What the density setting makes of the echo particles. */
    struct EchoDensity
    {
        int echoCount;       // echoes per band and dot over the band's decay
        int particleSize;    // side of a crisp particle, px
        float brightness;    // base brightness of a particle
        float glowGain;      // weight of a particle in the glow
    };

    static EchoDensity echoDensity (float density);

    /** Adds a weighted colour to the four grid cells around (x, y), bilinearly; false when the
        cells are not all inside the grid. The grid holds gw x gh cells of {r, g, b, weight}. */
    static bool splatGlow (std::vector<float>& grid, int gw, int gh, float x, float y, float weight,
                           float red, float green, float blue);

    /** destination = the 3 x 3 mean of source in every interior cell, 0 on the border. */
    static void boxBlur3 (const std::vector<float>& source, std::vector<float>& destination, int gw, int gh);

    /** Blurs band k's glow grid twice and composites it, stretched three times and sampled
        bilinearly, into the particle layer: cell (i, j) centred on area origin + 3 (i + 0.5,
        j + 0.5) in graph coordinates. */
    void drawGlow (juce::Image::BitmapData& layer, const PixelSnap& snap, juce::Rectangle<int> layerArea,
                   int band, juce::Point<float> origin, int gw, int gh);

    /** The MAP picture lit from the input's spectrogram, faded by the activity (map view). */
    void drawLiveMap (juce::Graphics&, const Model&);

    /** A white flash of the early-reflection area after every onset, for 0.4 s after its
        pre-delay (lines view). */
    void drawOnsetFlash (juce::Graphics&, const Model&) const;

    /** How strongly the early area flashes now: the largest over the live onsets of
        (0.55 + 0.45 value) (1 - a / 0.4)^2, a the onset's age after the pre-delay, 0..0.4 s. */
    float onsetFlashStrength (const Model&) const;

    /** One glowing dot per onset and band riding down the band's envelope as the onset ages,
        stamped from sprites at device resolution (lines view). */
    void drawRidingDots (juce::Graphics&, const Model&);

    /** The dot sprite of a band, size class (0..23) and half-pixel phase (0..3) at a device
        scale, drawn when missing; all sprites are dropped when the scale changes and a band's
        when its colour does. */
    const juce::Image& dotSprite (int band, int sizeClass, int phase, juce::Colour, float scale);

    void paint (juce::Graphics&) override;
    void resized() override;
    void moved() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Keeps the motion layer in the graph's parent, just above the graph, over its panel. */
    void placeMotion();

    /** Set directly by the editor (no onViewChange), which then repaints; see also setView. */
    View view = lines;

    /** Called after the user picked another view with the LINES / MAP buttons. */
    std::function<void (View)> onViewChange;

    //==============================================================================
    // Read by the motion layer and the tests; written only by the graph.

    const TailShape& getShape() const noexcept { return shape; }

    juce::Rectangle<float> plotRect;      // plot of the last paint; empty after a resize
    juce::Rectangle<float> scaleBarRect;  // frequency scale bar of the last paint
    juce::Rectangle<float> stripRect;     // darkened right-hand strip of the last paint

    /** The map view's picture: one column per plot pixel along the time axis, one row per
        pixel from 20 kHz at the top to 20 Hz at the bottom; and per pixel (rows x columns,
        row-major) the band level in dB relative to the peak, the grain and the final mix
        towards the row colour, per column its time and white highlight, per row its colour. */
    juce::Image mapImage;
    std::vector<float> mapLevel, mapTexture, mapIntensity;
    std::vector<float> columnTimes;
    std::vector<float> earlyHighlight;
    std::vector<juce::Colour> rowColours;

    ScopeAnalyser* analyser = nullptr;    // the editor's, remembered in the map view
    float activity = 0.0f;                // 0..1 fade of the live map layer
    double lastActiveTime = -1.0e9;       // newest input frame loud enough to light the map

    std::vector<TimedValue> onsets;       // analyser onsets inside the span (lines view)
    std::vector<TimedValue> levelDots;    // analyser level dots inside the span (lines view)
    std::array<float, ScopeAnalyser::displayBandCount> bands {}; // live wet bands 0..1
    double lastUpdateTime = 0.0;          // time passed to the previous update
    bool liveShown = false;               // the motion layer had something to show
    int motionRepaints = 0;               // repaints asked of the motion layer so far

    Motion motion { *this };

    // The live layer's own state, kept in the graph and built on demand.
    struct MotionDot
    {
        float x, y, intensity;
        int band;
    };

    static constexpr int spriteSizeClasses = 24;
    static constexpr int spritesPerBand = spriteSizeClasses * 4;

    juce::Image overlayImage;                     // the live MAP picture, columns x rows
    std::vector<MotionDot> motionDots;            // the riding dots of the last paint
    std::array<juce::Image, 3 * spritesPerBand> dotSprites;
    float spriteScale = 0.0f;                     // device scale the sprites were drawn for
    std::array<juce::uint32, 3> spriteColour {};  // colour each band's sprites were drawn in
    int spritesDrawn = 0;                         // sprites drawn so far (they are reused)

private:
    // The live layer's scratch, reused from paint to paint.
    std::vector<float> columnBands;               // per column the input's 120 band levels, dB
    std::vector<float> columnPeak;
    juce::Image dotsImage;                        // the riding dots, in device pixels

    struct CrispParticle
    {
        int x, y;             // top-left in plot pixels
        juce::uint8 alpha;
    };

    juce::Image particleLayer;                    // glow and particles, in device pixels
    std::array<std::vector<CrispParticle>, 3> crispParticles;
    std::array<std::vector<float>, 3> glowGrids;
    std::vector<float> glowScratch;
    std::vector<juce::PixelARGB> glowCells;

    struct ColumnCells
    {
        int x0, x1;
        std::uint32_t weight;  // of x1, 0..256
        bool inside;
    };

    std::vector<ColumnCells> columnCells;
    std::vector<std::uint32_t> mixedRows;

    std::vector<float> envelope (const std::vector<float>& times, float decaySeconds, float attackSeconds, int steps) const;
    void renderMap (const Model&);

    void takeLiveData (double now, ScopeAnalyser&);
    void advanceMap (double now, float dt, ScopeAnalyser&);
    void clearLiveData();
    void repaintMotion();

    void drawDecayReadouts (juce::Graphics&) const;
    void drawViewButtons (juce::Graphics&) const;
    void drawLegend (juce::Graphics&) const;
    void drawScaleBar (juce::Graphics&, float barLeft, float plotHeight);

    void drawLines (juce::Graphics&, const Model&) const;
    void fillCurve (juce::Graphics&, const Model&, const std::vector<float>& envelope, juce::Colour, float alpha) const;
    juce::Path curvePath (const Model&, const std::vector<float>& envelope, bool closed) const;
    void drawDbScale (juce::Graphics&, juce::Rectangle<float> area) const;

    TailShape shape;
    ModelPtr model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShapeGraph)
};

/** The map's intensity curve clamp ((L + 60) / 60, 0, 1)^1.4 of a level L in dB relative to the
    peak, looked up in 0.25 dB steps (for the live map layer). */
float levelCurveTable (float levelDb);
