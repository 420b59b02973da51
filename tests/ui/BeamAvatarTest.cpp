/*
 * Checks drawBeamAvatar against a RecordingCanvas, which logs every drawing call along with the
 * clips in force when it ran. The tests cover where the badge square lands inside a rectangle, and
 * the save and clip bracket with the ring drawn last and unclipped. They also cover the per-icon
 * shapes and colours from kBeamSpecs, a pixel placed by an icon's transform, and eye boxes and
 * mouth pen width against the side. The last two tests clamp icon indexes and pass a null canvas.
 * Each case draws on a fresh canvas, so one case's calls never reach another's.
 */
#include "ui/BeamAvatar.h"

#include <gtest/gtest.h>

#include "support/ui/RecordingCanvas.h"

namespace kxo {
namespace {

    using test::ClipEllipseCall;
    using test::EllipseCall;
    using test::FillRectCall;
    using test::PolygonCall;
    using test::PolylineCall;
    using test::RecordingCanvas;

    // The ring is the last call and outlines the square the badge was placed in.
    IntRect ringRect(const RecordingCanvas& canvas)
    {
        // Returns an empty IntRect when no ellipse was drawn, so a missing ring fails the
        // comparison instead of calling back() on an empty list.
        const auto ellipses = canvas.callsOf<EllipseCall>();
        return ellipses.empty() ? IntRect {} : ellipses.back().rect;
    }

    // One placement case: the rectangle passed in and the square the badge is expected to fill.
    struct PlacementCase {
        IntRect rect;
        IntRect square;
    };

    TEST(BeamAvatar, PlacesTheLargestCentredSquare)
    {
        // The square's side is the smaller dimension, and the slack is halved and truncated. For
        // {0,0,100,36} the side is 36 and the slack is 64, so the square starts at x 32 and ends
        // at 68. For {0,0,36,101} the slack is 65, which halves to 32, giving rows 32 to 68. For
        // {0,0,36,35} a slack of 1 halves to 0, so the square stays at the top left.
        const PlacementCase cases[] = {
            { { 0, 0, 100, 36 }, { 32, 0, 68, 36 } },
            { { 0, 0, 36, 35 }, { 0, 0, 35, 35 } },
            { { 10, 20, 46, 56 }, { 10, 20, 46, 56 } },
            { { 0, 0, 36, 101 }, { 0, 32, 36, 68 } },
            { { 14, 33, 50, 69 }, { 14, 33, 50, 69 } },
            // Empty and inverted rectangles still get a one-pixel square; halves truncate to zero.
            { { 5, 5, 5, 5 }, { 5, 5, 6, 6 } },
            { { 10, 10, 0, 0 }, { 5, 5, 6, 6 } },
        };
        for (const PlacementCase& c : cases) {
            RecordingCanvas canvas;
            // Icon 0 and the silent state throughout, so only the rectangle varies between cases.
            drawBeamAvatar(&canvas, c.rect, 0, false);
            EXPECT_EQ(ringRect(canvas), c.square) << c.rect.left << "," << c.rect.top << "," << c.rect.right;
            const auto fills = canvas.callsOf<FillRectCall>();
            // A single background fill covers exactly the square.
            ASSERT_EQ(fills.size(), 1u);
            EXPECT_EQ(fills[0].rect, c.square);
            const auto clips = canvas.callsOf<ClipEllipseCall>();
            ASSERT_EQ(clips.size(), 1u);
            // The clip ellipse is one pixel wider and taller than the square: {32,0,68,36} clips
            // to {32,0,69,37}.
            EXPECT_EQ(clips[0].rect,
                (IntRect { c.square.left, c.square.top, c.square.right + 1, c.square.bottom + 1 }));
        }
    }

    TEST(BeamAvatar, EverythingButTheRingIsClippedAndStateIsRestored)
    {
        // Runs every icon in both the silent and speaking states.
        for (int icon = 0; icon < kBeamIconCount; ++icon) {
            for (bool speaking : { false, true }) {
                RecordingCanvas canvas;
                drawBeamAvatar(&canvas, { 0, 0, 36, 36 }, icon, speaking);
                const auto& calls = canvas.calls();
                // Six calls at least, so the range checked below is never empty.
                ASSERT_GE(calls.size(), 6u);
                EXPECT_TRUE(std::holds_alternative<test::SaveCall>(calls.front().call));
                // Depth zero means every save was matched by a restore before drawing returned.
                EXPECT_EQ(canvas.depth(), 0);
                // The first two and last two calls are left out; every call between them must run
                // under exactly one clip.
                for (std::size_t i = 2; i + 2 < calls.size(); ++i) {
                    EXPECT_EQ(calls[i].clips.size(), 1u) << "icon " << icon << " call " << i;
                }
                // std::get throws if the last call is not an ellipse, which fails the test.
                const auto& ring = std::get<EllipseCall>(calls.back().call);
                EXPECT_TRUE(calls.back().clips.empty());
                // The ring has no brush, so it outlines the badge without covering it; speaking
                // swaps in a two-pixel pen of another colour.
                EXPECT_EQ(ring.brush.kind, Brush::Kind::None);
                EXPECT_EQ(ring.pen, speaking ? Pen::solid(rgb(236, 247, 244), 2) : Pen::solid(rgb(46, 70, 72), 1));
            }
        }
    }

    TEST(BeamAvatar, BodyMouthAndColoursFollowTheIconTable)
    {
        for (int icon = 0; icon < kBeamIconCount; ++icon) {
            // The spec is read with the same index that is drawn, so any change to the table is
            // followed here.
            const BeamSpec& spec = kBeamSpecs[static_cast<std::size_t>(icon)];
            RecordingCanvas canvas;
            drawBeamAvatar(&canvas, { 0, 0, 72, 72 }, icon, false);
            // at(0) throws when no fill was recorded.
            EXPECT_EQ(canvas.callsOf<FillRectCall>().at(0).colour, fromColorRef(spec.backgroundColor));

            const auto polygons = canvas.callsOf<PolygonCall>();
            ASSERT_FALSE(polygons.empty());
            const PolygonCall& body = polygons[0];
            // Icons 0 to 4 have a 32-point body, and the rest have a 28-point one.
            EXPECT_EQ(body.points.size(), icon <= 4 ? 32u : 28u) << "icon " << icon;
            EXPECT_FALSE(body.pen.visible);
            EXPECT_EQ(body.brush, Brush::solid(fromColorRef(spec.bodyColor)));

            const Colour face = fromColorRef(spec.faceColor);
            // Icons up to 4 draw the mouth as a filled 11-point polygon; higher icons draw it as a
            // 9-point polyline in the face colour.
            if (icon <= 4) {
                ASSERT_EQ(polygons.size(), 2u);
                EXPECT_EQ(polygons[1].points.size(), 11u);
                EXPECT_EQ(polygons[1].brush, Brush::solid(face));
                EXPECT_EQ(canvas.countOf<PolylineCall>(), 0u);
            } else {
                ASSERT_EQ(polygons.size(), 1u);
                const auto mouths = canvas.callsOf<PolylineCall>();
                ASSERT_EQ(mouths.size(), 1u);
                EXPECT_EQ(mouths[0].points.size(), 9u);
                EXPECT_EQ(mouths[0].pen.colour, face);
            }
            const auto ellipses = canvas.callsOf<EllipseCall>();
            ASSERT_EQ(ellipses.size(), 3u); // two eyes and the ring
            // Only the first eye's fill and pen are checked.
            EXPECT_EQ(ellipses[0].brush, Brush::solid(face));
            EXPECT_FALSE(ellipses[0].pen.visible);
        }
    }

    TEST(BeamAvatar, RoundBodyOfIconTwoSitsWhereTheTransformPutsIt)
    {
        // Icon 2: scale 1, angle 222, offset (2, 6). The first outline point (36, 18) turns to
        // 18 + 18 cos 222 + 2, 18 + 18 sin 222 + 6 = (6.62, 11.96) units, pixels (7, 12) at side 36.
        RecordingCanvas canvas;
        drawBeamAvatar(&canvas, { 0, 0, 36, 36 }, 2, false);
        const auto body = canvas.callsOf<PolygonCall>().at(0);
        // The first body point is the transformed first outline point traced in the comment above.
        EXPECT_EQ(body.points.front(), (IntPoint { 7, 12 }));
    }

    // One eye case: the square side, the icon, and the expected boxes of both eyes.
    struct EyeCase {
        int side;
        int icon;
        IntRect leftEye;
        IntRect rightEye;
    };

    TEST(BeamAvatar, EyeBoxesGrowWithTheSide)
    {
        // Icon 4's face is only moved by (-4, 0): eye points (10.75, 15) and (16.75, 15) units.
        const EyeCase cases[] = {
            { 36, 4, { 10, 14, 13, 18 }, { 16, 14, 19, 18 } },
            { 72, 4, { 20, 28, 26, 35 }, { 32, 28, 38, 35 } },
            // Below 54 pixels the eye stays 1 + 2 pixels around its point.
            { 53, 4, { 15, 21, 18, 25 }, { 24, 21, 27, 25 } },
        };
        // Each side is drawn in a square at the origin, so the boxes are in plain pixel
        // coordinates.
        for (const EyeCase& c : cases) {
            RecordingCanvas canvas;
            drawBeamAvatar(&canvas, { 0, 0, c.side, c.side }, c.icon, false);
            const auto ellipses = canvas.callsOf<EllipseCall>();
            ASSERT_EQ(ellipses.size(), 3u);
            // The first two ellipses are the eyes; the third is the ring.
            EXPECT_EQ(ellipses[0].rect, c.leftEye) << "side " << c.side;
            EXPECT_EQ(ellipses[1].rect, c.rightEye) << "side " << c.side;
        }
    }

    TEST(BeamAvatar, ClosedMouthPenWidthFollowsTheSide)
    {
        // Width stays 1 up to side 47, steps to 2 at 48, and reaches 4 by side 100.
        const std::pair<int, double> cases[] = { { 36, 1 }, { 47, 1 }, { 48, 2 }, { 72, 3 }, { 100, 4 } };
        for (const auto& [side, width] : cases) {
            RecordingCanvas canvas;
            // Icon 8 has a polyline mouth, so its pen width can be read.
            drawBeamAvatar(&canvas, { 0, 0, side, side }, 8, false);
            const auto mouths = canvas.callsOf<PolylineCall>();
            ASSERT_EQ(mouths.size(), 1u);
            EXPECT_EQ(mouths[0].pen.width, width) << "side " << side;
        }
    }

    TEST(BeamAvatar, IndexesAreClamped)
    {
        // Indexes below 0 clamp to 0, and those above 9 clamp to 9.
        const std::pair<int, int> cases[] = { { -3, 0 }, { -1, 0 }, { 10, 9 }, { 12, 9 } };
        for (const auto& [given, drawn] : cases) {
            RecordingCanvas clamped;
            RecordingCanvas expected;
            drawBeamAvatar(&clamped, { 0, 0, 40, 40 }, given, true);
            drawBeamAvatar(&expected, { 0, 0, 40, 40 }, drawn, true);
            // The whole recorded call lists must match, not just the colours.
            EXPECT_EQ(clamped.calls(), expected.calls()) << given;
            EXPECT_EQ(beamAvatarAccent(given), beamAvatarAccent(drawn));
        }
        // Out-of-range indexes clamp the accent colour too, and icons 0 and 9 share the same
        // accent.
        EXPECT_EQ(beamAvatarAccent(0), colorRef(214, 90, 82));
        EXPECT_EQ(beamAvatarAccent(2), colorRef(56, 196, 176));
        EXPECT_EQ(beamAvatarAccent(6), colorRef(227, 178, 79));
        EXPECT_EQ(beamAvatarAccent(9), colorRef(214, 90, 82));
    }

    // The test passes if the call returns without touching the null canvas; it has no
    // expectations.
    TEST(BeamAvatar, NullCanvasDrawsNothing) { drawBeamAvatar(nullptr, { 0, 0, 36, 36 }, 3, true); }

} // namespace
} // namespace kxo
