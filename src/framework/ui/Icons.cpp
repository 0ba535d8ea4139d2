/*
 * Defines each shared icon as a path on a 16 x 16 grid and scales it into a requested area.
 * gridPath switches on the id and draws the shape through Pen's chained moves, lines and curves or
 * through juce::Path shape calls on the same path; an id with no case yields an empty path.
 * drawIcon returns an empty path as is and otherwise scales the grid into the largest square
 * centred in the area.
 */
#include "Icons.h"

#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Angle 0 points straight up and angles grow clockwise on screen because y grows downward;
    // e.g. angle pi/2 at radius 7.2 lands 7.2 units right of the centre.
    juce::Point<float> polar (float cx, float cy, float radius, float angle)
    {
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    // Builds a path from M/L/C steps in grid units.
    struct Pen
    {
        // Each method returns the Pen so steps chain; gridPath reads the finished path straight
        // from p, which also lets it mix Pen steps with direct Path calls.
        juce::Path p;
        Pen& M (float x, float y) { p.startNewSubPath (x, y); return *this; }
        Pen& L (float x, float y) { p.lineTo (x, y); return *this; }
        Pen& C (float x1, float y1, float x2, float y2, float x, float y) { p.cubicTo (x1, y1, x2, y2, x, y); return *this; }
        Pen& Z() { p.closeSubPath(); return *this; }
    };

    // Coordinates are grid units from 0 to 16 on both axes; drawIcon does all scaling. The using
    // directive reaches IconId, which lives in lkv while this helper does not.
    juce::Path gridPath (int id)
    {
        using namespace lkv;
        Pen pen;
        auto& p = pen.p;

        switch (id)
        {
            case IconId::previous: pen.M (10, 3).L (5, 8).L (10, 13); break;
            case IconId::next:     pen.M (6, 3).L (11, 8).L (6, 13); break;

            case IconId::star:
                // Ten vertices alternate between five outer points at radius 7.2 and five inner
                // points at radius 3.0, each inner point turned pi/5 past its outer one; the first
                // outer point, straight up, opens the sub-path and Z closes it.
                for (int k = 0; k < 5; ++k)
                {
                    const float angle = 2.0f * pi * (float) k / 5.0f;
                    const auto outer = polar (8.0f, 8.4f, 7.2f, angle);
                    const auto inner = polar (8.0f, 8.4f, 3.0f, angle + pi / 5.0f);

                    if (k == 0)
                        p.startNewSubPath (outer);
                    else
                        p.lineTo (outer);

                    p.lineTo (inner);
                }
                pen.Z();
                break;

            case IconId::undo:
                pen.M (4, 6).L (10, 6).C (15, 6, 15, 13.5f, 10, 13.5f).L (7, 13.5f);
                pen.M (6.5f, 3).L (3.5f, 6).L (6.5f, 9);
                break;

            case IconId::redo:
                pen.M (12, 6).L (6, 6).C (1, 6, 1, 13.5f, 6, 13.5f).L (9, 13.5f);
                pen.M (9.5f, 3).L (12.5f, 6).L (9.5f, 9);
                break;

            case IconId::power:
                // The arc and the stem from y 1.8 to 8 are separate sub-paths; the arc is centred
                // one unit below the grid's centre.
                p.addCentredArc (8.0f, 9.0f, 5.8f, 5.8f, 0.0f, 0.7225664f, 5.5606189f, true);
                pen.M (8, 1.8f).L (8, 8);
                break;

            case IconId::gear:
                // Eight teeth of four points each, a root at radius 5.3, two tips at 7.2 and
                // another root, all joined into one closed outline; b shifts the teeth by pi/8 so
                // tooth 0 is centred straight up.
                for (int i = 0; i < 8; ++i)
                {
                    const float b = (float) i * pi / 4.0f - pi / 8.0f;
                    const juce::Point<float> pts[] = { polar (8, 8, 5.3f, b + pi / 50.0f),
                                                       polar (8, 8, 7.2f, b + 3.0f * pi / 40.0f),
                                                       polar (8, 8, 7.2f, b + 7.0f * pi / 40.0f),
                                                       polar (8, 8, 5.3f, b + 23.0f * pi / 100.0f) };

                    for (int j = 0; j < 4; ++j)
                    {
                        if (i == 0 && j == 0)
                            p.startNewSubPath (pts[j]);
                        else
                            p.lineTo (pts[j]);
                    }
                }
                pen.Z();
                // A circle of radius 2.2 about (8, 8), added as its own sub-path.
                p.addEllipse (5.8f, 5.8f, 4.4f, 4.4f);
                break;

            case IconId::save:
                pen.M (2.5f, 2.5f).L (11, 2.5f).L (13.5f, 5).L (13.5f, 13.5f).L (2.5f, 13.5f).Z();
                pen.M (5, 2.5f).L (5, 6).L (10, 6).L (10, 2.5f);
                pen.M (5, 13.5f).L (5, 9.5f).L (11, 9.5f).L (11, 13.5f);
                break;

            case IconId::guide:
                p.addEllipse (1.5f, 1.5f, 13.0f, 13.0f);
                pen.M (6, 6.2f).C (6, 3.6f, 10.2f, 3.6f, 10.2f, 6.2f).C (10.2f, 7.9f, 8, 8, 8, 9.6f);
                // A 0.2-unit square whose visible size comes almost wholly from the stroke width.
                p.addRectangle (7.9f, 11.6f, 0.2f, 0.2f);
                break;

            case IconId::pencil:
                pen.M (2.5f, 13.5f).L (3.2f, 10.4f).L (10.6f, 3).L (13, 5.4f).L (5.6f, 12.8f).Z();
                pen.M (9, 4.6f).L (11.4f, 7);
                break;

            case IconId::duplicate:
                p.addRoundedRectangle (5.5f, 5.5f, 8.0f, 8.0f, 1.2f);
                pen.M (10.5f, 2.5f).L (3.5f, 2.5f).L (2.5f, 3.5f).L (2.5f, 10.5f);
                break;

            case IconId::trash:
                pen.M (2.5f, 4).L (13.5f, 4);
                pen.M (6, 4).L (6, 2.2f).L (10, 2.2f).L (10, 4);
                pen.M (3.8f, 4).L (4.6f, 13.8f).L (11.4f, 13.8f).L (12.2f, 4);
                pen.M (6.6f, 6.8f).L (6.8f, 11.2f);
                pen.M (9.4f, 6.8f).L (9.2f, 11.2f);
                break;

            case IconId::close:
                pen.M (3.5f, 3.5f).L (12.5f, 12.5f);
                pen.M (12.5f, 3.5f).L (3.5f, 12.5f);
                break;

            case IconId::magnifier:
                p.addEllipse (2.5f, 2.5f, 8.5f, 8.5f);
                pen.M (9.8f, 9.8f).L (13.5f, 13.5f);
                break;

            case IconId::folder:
                pen.M (2, 4).L (6.2f, 4).L (7.6f, 5.6f).L (14, 5.6f).L (14, 13).L (2, 13).Z();
                break;

            case IconId::exportArrow:
                pen.M (8, 10).L (8, 2.2f);
                pen.M (5, 5).L (8, 2).L (11, 5);
                pen.M (3, 8).L (3, 13.5f).L (13, 13.5f).L (13, 8);
                break;

            case IconId::menu:
                pen.M (2, 3.5f).L (14, 3.5f);
                pen.M (2, 8).L (14, 8);
                pen.M (2, 12.5f).L (14, 12.5f);
                break;

            default:
                break;
        }

        return p;
    }
}

juce::Path drawIcon (int iconId, juce::Rectangle<float> area)
{
    auto path = gridPath (iconId);

    // Unknown ids come back empty and skip the transform.
    if (path.isEmpty())
        return path;

    // The scale is the smaller side over 16 and the grid's origin moves to the centred square's
    // corner: a 20 x 12 area at (0, 0) gives m = 12, s = 0.75 and offset (4, 0), so grid point
    // (16, 16) lands at (16, 12).
    const float m = juce::jmin (area.getWidth(), area.getHeight());
    const float s = m / 16.0f;
    path.applyTransform (juce::AffineTransform::scale (s).translated (area.getCentreX() - m * 0.5f,
                                                                     area.getCentreY() - m * 0.5f));
    return path;
}
