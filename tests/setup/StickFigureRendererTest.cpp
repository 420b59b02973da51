/*
 * Tests for the stick figure drawing, which check the calls drawStickman, drawBossStickman,
 * drawCorpseMarkers and the headphone and eye helpers make on a RecordingCanvas; the canvas keeps
 * each call as a variant that the tests pick out by type, count and order. A HeaderGame built on a
 * manual clock and silent sounds holds the figure's state, and each test sets its fields directly
 * before drawing through a FigureContext made by the fixture. Expected geometry is taken from
 * heroPose and bossPose, so these tests follow the pose code rather than fixed coordinates. Atlas
 * tests compare source cells and destination corners, and vector tests compare pens, brushes and
 * shapes.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "setup/StickFigureRenderer.h"
#include "support/ManualClock.h"
#include "support/ui/RecordingCanvas.h"

namespace kxo {
namespace {

    using test::ImageCall;
    using test::RecordingCanvas;
    using test::SmoothEllipseCall;
    using test::SmoothLineCall;

    // kCyan is the body colour expected on the inner strokes and at the lower end of the head
    // gradient; kOutline is the colour of the dark disc and the wide strokes.
    constexpr Colour kCyan = rgb(0, 229, 229);
    constexpr Colour kOutline = rgb(2, 7, 9);

    // gtest builds a fresh fixture for each test, so each test starts with an empty canvas and a
    // new game.
    class FigureTest : public ::testing::Test {
    protected:
        test::ManualClock clock;
        SilentHeaderGameSounds sounds;
        HeaderGame game { clock, sounds };
        // The canvas keeps every call until clear(), so loops clear it before each case to keep
        // earlier cases out of the counts.
        RecordingCanvas canvas;
        // A full atlas (8 x 8 cells) and one too small for any cell, whose draws fail.
        QImage atlas { 192 * 8, 128 * 8, QImage::Format_ARGB32 };
        // An 8 x 8 image cannot hold one 192 x 128 cell, so draws from it record an ImageCall
        // whose drawn flag is false.
        QImage brokenAtlas { 8, 8, QImage::Format_ARGB32 };

        // The default is no atlas, which gives the vector figure; shake is added to every drawn
        // point, as the cell corners in the atlas test show.
        FigureContext context(const QImage* image = nullptr, IntPoint shake = {}, FigureStyle style = FigureStyle::Smooth)
        {
            return FigureContext { canvas, game, shake, image, style };
        }
    };

    TEST_F(FigureTest, SmoothHeroStrokesOutlineHeadBodyDotsHeadphonesAndEyesInOrder)
    {
        game.actorX = 400;
        drawStickman(context());
        const HeroPose p = heroPose(game);
        const auto& calls = canvas.calls();
        // ASSERT rather than EXPECT, because calls[0] is read next and would be out of range on an
        // empty list.
        ASSERT_FALSE(calls.empty());

        // 1: the dark disc behind the head, 30 across.
        const auto* disc = std::get_if<SmoothEllipseCall>(&calls[0].call);
        ASSERT_NE(disc, nullptr);
        // Centred on the head: 15 to each side of head.x and head.y gives the 30 wide box.
        EXPECT_EQ(disc->rect, (RectF { p.head.x - 15.0, p.head.y - 15.0, 30, 30 }));
        EXPECT_EQ(disc->brush, Brush::solid(kOutline));

        // 2: eleven outline bones, 10 wide with round caps and joins, neck-hip first.
        const auto lines = canvas.callsOf<SmoothLineCall>();
        // 22 strokes are the 11 bones drawn twice in the same order, outline first, so stroke i
        // and stroke i + 11 share their endpoints.
        ASSERT_EQ(lines.size(), 22u);
        for (std::size_t i = 0; i < 11; ++i) {
            EXPECT_EQ(lines[i].pen.colour, kOutline);
            EXPECT_EQ(lines[i].pen.width, 10.0);
            EXPECT_EQ(lines[i].pen.cap, LineCap::Round);
            EXPECT_EQ(lines[i].pen.join, LineJoin::Round);
            EXPECT_EQ(lines[i + 11].pen.colour, kCyan);
            EXPECT_EQ(lines[i + 11].pen.width, 6.0);
            EXPECT_EQ(lines[i + 11].pen.cap, LineCap::Round);
            EXPECT_EQ(lines[i].from, lines[i + 11].from);
            EXPECT_EQ(lines[i].to, lines[i + 11].to);
        }
        EXPECT_EQ(lines[0].from, (PointF { double(p.neck.x), double(p.neck.y) }));
        EXPECT_EQ(lines[0].to, (PointF { double(p.hip.x), double(p.hip.y) }));
        EXPECT_EQ(lines[10].to, (PointF { double(p.toeB.x), double(p.toeB.y) }));

        // 3: the head, 24 across, a vertical gradient from the highlight down to the body colour.
        const auto ellipses = canvas.callsOf<SmoothEllipseCall>();
        // The head is found by its width, since the disc is 30 across and the dots about 6.4.
        const auto head = std::find_if(ellipses.begin(), ellipses.end(), [](const SmoothEllipseCall& e) { return e.rect.width == 24; });
        ASSERT_NE(head, ellipses.end());
        EXPECT_EQ(head->brush.kind, Brush::Kind::Linear);
        EXPECT_EQ(head->brush.colour, rgb(45, 246, 239));
        EXPECT_EQ(head->brush.colour2, kCyan);
        // from above to and the same x means the gradient runs straight down the head.
        EXPECT_LT(head->brush.from.y, head->brush.to.y);
        EXPECT_EQ(head->brush.from.x, head->brush.to.x);
        EXPECT_EQ(head->pen, Pen::solid(rgb(2, 8, 10), 2));

        // The order of the passes: disc, outline, shadow headphones, head, body, dots, headphones, eyes.
        std::vector<std::string> order;
        // Each call is mapped to a pass name and a run of equal names is kept once, so eleven
        // outline lines add one "outline"; ellipses of other widths get an empty name and are
        // skipped.
        for (const auto& c : calls) {
            std::string kind;
            if (const auto* e = std::get_if<SmoothEllipseCall>(&c.call)) {
                kind = e->rect.width == 30 ? "disc" : e->rect.width == 24 ? "head" : std::abs(e->rect.width - 6.4) < 1e-9 ? "dot" : "";
            } else if (const auto* l = std::get_if<SmoothLineCall>(&c.call)) {
                kind = l->pen.width == 10 ? "outline" : "body";
            } else if (const auto* a = std::get_if<test::SmoothArcCall>(&c.call)) {
                kind = a->pen.width == 6 ? "shadow phones" : "phones";
            } else if (std::holds_alternative<test::SmoothPolygonCall>(c.call)) {
                kind = "eyes";
            }
            // A pass that came back after another pass would be listed twice, so the expected list
            // also proves that each pass is drawn in one block.
            if (!kind.empty() && (order.empty() || order.back() != kind)) {
                order.push_back(kind);
            }
        }
        EXPECT_EQ(order, (std::vector<std::string> { "disc", "outline", "shadow phones", "head", "body", "dot", "phones", "eyes" }));
        // Two polygons are the two eyes; with no atlas there must be no image call.
        EXPECT_EQ(canvas.countOf<test::SmoothPolygonCall>(), 2u);
        EXPECT_EQ(canvas.countOf<ImageCall>(), 0u);
    }

    TEST_F(FigureTest, HeadphonesAndEyesFollowTheirGeometry)
    {
        // Centre (100, 50) and size 12: the band's box is 32 across with its centre at x 100, so
        // it reaches 16 to each side of the centre.
        drawSmoothHeadphones(canvas, { 100, 50 }, 12, kCyan, 3);
        const auto arcs = canvas.callsOf<test::SmoothArcCall>();
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_EQ(arcs[0].box, (RectF { 84, 33, 32, 32 }));
        EXPECT_EQ(arcs[0].startDegrees, 180);
        EXPECT_EQ(arcs[0].sweepDegrees, 180);
        EXPECT_EQ(arcs[0].pen.cap, LineCap::Round);
        const auto cups = canvas.callsOf<SmoothEllipseCall>();
        ASSERT_EQ(cups.size(), 2u);
        EXPECT_DOUBLE_EQ(cups[0].rect.width, 5.0);
        EXPECT_DOUBLE_EQ(cups[0].rect.height, 0.78 * 12);
        // Cups 5 wide sit at the band's ends: the left one from 81 to 86 and the right from 114 to
        // 119, each 0.78 * 12 = 9.36 tall.
        EXPECT_DOUBLE_EQ(cups[0].rect.x, 100 - 16 - 3.0);
        EXPECT_DOUBLE_EQ(cups[1].rect.x, 100 + 16 - 2.0);

        canvas.clear();
        // The integer version at (69, 67) and 18: the band box runs from 45 to 94 across and the
        // cups at 43..52 and 86..95 sit on its two ends.
        drawHeadphones(canvas, { 69, 67 }, 18, kCyan, 3);
        const auto band = canvas.callsOf<test::ArcCall>();
        ASSERT_EQ(band.size(), 1u);
        EXPECT_EQ(band[0].box, (IntRect { 45, 42, 94, 91 }));
        const auto plainCups = canvas.callsOf<test::RoundRectCall>();
        ASSERT_EQ(plainCups.size(), 2u);
        EXPECT_EQ(plainCups[0].rect, (IntRect { 43, 63, 52, 77 }));
        EXPECT_EQ(plainCups[1].rect, (IntRect { 86, 63, 95, 77 }));
        EXPECT_EQ(plainCups[0].cornerWidth, 7);

        canvas.clear();
        // The two eyes mirror each other around x 50: 42 pairs with 58, 48 with 52, 49 with 51 and
        // 41 with 59, and the y values match in pairs.
        drawAngryEyes(canvas, { 50, 40 }, -1);
        const auto eyes = canvas.callsOf<test::PolygonCall>();
        ASSERT_EQ(eyes.size(), 2u);
        EXPECT_EQ(eyes[0].points, (std::vector<IntPoint> { { 42, 36 }, { 48, 38 }, { 49, 43 }, { 41, 42 } }));
        EXPECT_EQ(eyes[1].points, (std::vector<IntPoint> { { 52, 38 }, { 58, 36 }, { 59, 42 }, { 51, 43 } }));
        EXPECT_EQ(eyes[0].brush, Brush::solid(rgb(2, 8, 10)));
        // The eyes are filled only; no pen outlines them.
        EXPECT_FALSE(eyes[0].pen.visible);
    }

    TEST_F(FigureTest, AFailedAtlasDrawFallsBackToTheVectorFigure)
    {
        // The cell is tried first and fails, then the whole vector figure follows with its 22
        // strokes.
        drawStickman(context(&brokenAtlas));
        const auto images = canvas.callsOf<ImageCall>();
        ASSERT_EQ(images.size(), 1u);
        EXPECT_FALSE(images[0].drawn);
        EXPECT_EQ(canvas.countOf<SmoothLineCall>(), 22u);
        EXPECT_TRUE(std::holds_alternative<ImageCall>(canvas.calls().front().call));

        canvas.clear();
        game.corpseMarkers = { { 200, 1 } };
        // A corpse marker at x 200 behaves the same way: one failed image, then the 14 lines of
        // the plain corpse.
        drawCorpseMarkers(context(&brokenAtlas));
        EXPECT_EQ(canvas.countOf<ImageCall>(), 1u);
        EXPECT_EQ(canvas.countOf<test::LineCall>(), 14u);
    }

    TEST_F(FigureTest, AtlasCellsForTheHeroStates)
    {
        struct Case {
            const char* name;
            int state;
            int ticks;
            bool headHit;
            int dir;
            double sourceX;
            double sourceY;
            bool mirrored;
        };
        // Cells are 192 x 128, read as column and row: walking uses row 1, the hop row 2, stagger
        // row 5 and falling row 6 after a body hit or row 7 after a head hit.
        const Case cases[] = {
            { "walk frame 21", HeaderGame::kWalking, 0, false, 1, 192 * 7, 128, false },
            { "walk left", HeaderGame::kWalking, 0, false, -1, 192 * 7, 128, true },
            { "hop left", HeaderGame::kDodging, 3, false, 1, 192 * 3, 256, false },
            { "stagger", HeaderGame::kStaggering, 5, false, -1, 192 * 3, 128 * 5, false },
            { "fall after a body hit", HeaderGame::kFalling, 5, false, 1, 192 * 3, 128 * 6, true },
            { "fall after a head hit", HeaderGame::kFalling, 9, true, 1, 192 * 5, 128 * 7, true },
        };
        for (const Case& c : cases) {
            canvas.clear();
            game.actorX = 400;
            game.frameCounter = 21;
            game.actorState = c.state;
            game.stateTicks = c.ticks;
            // Both counters get the same value so each state reads its own one.
            game.fallTicks = c.ticks;
            game.headHit = c.headHit;
            game.actorDir = c.dir;
            // dodgeDir is -1 in every case, which is why the hop is named left.
            game.dodgeDir = -1;
            drawStickman(context(&atlas));
            const auto images = canvas.callsOf<ImageCall>();
            ASSERT_EQ(images.size(), 1u) << c.name;
            EXPECT_TRUE(images[0].drawn) << c.name;
            EXPECT_EQ(images[0].source, (RectF { c.sourceX, c.sourceY, 192, 128 })) << c.name;
            // A mirrored cell has its upper left corner drawn to the right of its upper right
            // corner; mirroring does not simply follow actorDir, as the stagger and fall cases
            // show.
            EXPECT_EQ(images[0].upperLeft.x > images[0].upperRight.x, c.mirrored) << c.name;
            // Once the cell draws, no vector strokes follow.
            EXPECT_EQ(canvas.countOf<SmoothLineCall>(), 0u) << c.name;
        }
        // A walking hero's cell: 135 x 90 with its bottom 4 below the feet.
        game.actorState = HeaderGame::kWalking;
        game.actorDir = 1;
        canvas.clear();
        // Worked: scale 135 / 192 = 90 / 128 = 0.703; centred on x 400 + 4 = 404, the cell spans
        // 336.5 to 471.5, with its top 86 above the feet (111 - 2 - 86 = 23) and its bottom 4
        // below (113).
        drawStickman(context(&atlas, { 4, -2 }));
        const ImageCall cell = canvas.callsOf<ImageCall>().at(0);
        EXPECT_EQ(cell.upperLeft, (PointF { 400 + 4 - 67.5, 111 - 2 - 86.0 }));
        EXPECT_EQ(cell.upperRight, (PointF { 400 + 4 + 67.5, 111 - 2 - 86.0 }));
        EXPECT_EQ(cell.lowerLeft, (PointF { 400 + 4 - 67.5, 111 - 2 + 4.0 }));
    }

    TEST_F(FigureTest, BossPiecesAndWoundsForALostArm)
    {
        game.bossMode = true;
        game.actorX = 700;
        game.actorDir = -1;
        game.armBLost = true;
        drawBossStickman(context(&atlas));
        const auto pieces = canvas.callsOf<ImageCall>();
        // Five pieces drawn with one arm gone, each from its own rectangle of the atlas.
        ASSERT_EQ(pieces.size(), 5u);
        EXPECT_EQ(pieces[0].source, (RectF { 64, 8, 64, 50 }));
        EXPECT_EQ(pieces[1].source, (RectF { 94, 52, 10, 44 }));
        EXPECT_EQ(pieces[2].source, (RectF { 68, 52, 26, 46 }));
        EXPECT_EQ(pieces[3].source, (RectF { 68, 82, 30, 46 }));
        EXPECT_EQ(pieces[4].source, (RectF { 98, 82, 30, 46 }));
        // Standing, facing left: the head piece mirrored around x 700.
        EXPECT_NEAR(pieces[0].upperLeft.x, 700 - (0.9 * 64 - 86.4), 1e-9);
        EXPECT_NEAR(pieces[0].upperRight.x, 700 - (0.9 * 128 - 86.4), 1e-9);
        // y is 116 + 7.2 - 110.08 = 13.12, not mirrored.
        EXPECT_NEAR(pieces[0].upperLeft.y, 116 + 0.9 * 8 - 110.08, 1e-9);

        canvas.clear();
        drawBossStickman(context());
        const BossPose p = bossPose(game);
        const auto wounds = canvas.callsOf<SmoothEllipseCall>();
        // The smooth wound is found by its fill colour.
        const auto wound = std::find_if(wounds.begin(), wounds.end(), [](const SmoothEllipseCall& e) { return e.brush.colour == rgb(145, 13, 22); });
        ASSERT_NE(wound, wounds.end());
        // Facing left, arm B (the front arm) is on the screen's left of the neck.
        EXPECT_EQ(wound->rect, (RectF { p.neck.x - 9.0, p.neck.y - 5.0, 8, 9 }));
        // Nine bones without arm B: torso, arm A, two legs; outline 13 and body 9.
        const auto lines = canvas.callsOf<SmoothLineCall>();
        ASSERT_EQ(lines.size(), 14u);
        EXPECT_EQ(lines[0].pen.width, 13.0);
        EXPECT_EQ(lines[7].pen.width, 9.0);
    }

    TEST_F(FigureTest, BossWoundsMarkTheSideOfTheLostLimbForBothFacings)
    {
        // Each limb's wound sits on the side of the joint where that limb hangs in the pose,
        // whichever way the boss walks: 8 wide, centred 5 pixels off the joint.
        struct Limb {
            const char* name;
            bool HeaderGame::*lost;
            IntPoint BossPose::*joint;
            IntPoint BossPose::*limb;
            int dy;
        };
        // Pointers to members let one loop set each lost flag and read that limb's joint and first
        // bone end.
        const Limb limbs[] = {
            { "arm A", &HeaderGame::armALost, &BossPose::neck, &BossPose::elbowA, -5 },
            { "arm B", &HeaderGame::armBLost, &BossPose::neck, &BossPose::elbowB, -5 },
            { "leg A", &HeaderGame::legALost, &BossPose::hip, &BossPose::kneeA, -2 },
            { "leg B", &HeaderGame::legBLost, &BossPose::hip, &BossPose::kneeB, -2 },
        };
        const IntPoint shake { 3, -1 };
        for (const FigureStyle style : { FigureStyle::Smooth, FigureStyle::Plain }) {
            for (const int dir : { -1, 1 }) {
                for (const Limb& limb : limbs) {
                    const std::string name = std::string(limb.name) + (dir < 0 ? " facing left" : " facing right")
                        + (style == FigureStyle::Smooth ? ", smooth" : ", plain");
                    // The same game lives through every iteration, so all four flags are cleared
                    // before one is set.
                    game.armALost = game.armBLost = game.legALost = game.legBLost = false;
                    game.bossMode = true;
                    game.actorX = 600;
                    game.actorDir = dir;
                    game.*limb.lost = true;
                    const BossPose p = bossPose(game);
                    const IntPoint joint = p.*limb.joint;
                    // The side is read from the pose: -1 when the limb's point lies left of its
                    // joint.
                    const int side = (p.*limb.limb).x < joint.x ? -1 : 1;
                    canvas.clear();
                    drawBossStickman(context(nullptr, shake, style));
                    std::vector<RectF> wounds;
                    for (const auto& e : canvas.callsOf<SmoothEllipseCall>()) {
                        if (e.brush.colour == rgb(145, 13, 22)) {
                            wounds.push_back(e.rect);
                        }
                    }
                    // Plain wounds are integer ellipses in a darker red; they are turned into
                    // RectF so one expected box serves both styles.
                    for (const auto& e : canvas.callsOf<test::EllipseCall>()) {
                        if (e.brush.colour == rgb(126, 12, 20)) {
                            wounds.push_back(RectF { double(e.rect.left), double(e.rect.top),
                                double(e.rect.width()), double(e.rect.height()) });
                        }
                    }
                    ASSERT_EQ(wounds.size(), 1u) << name;
                    // Worked: for a limb with side -1, x is joint.x + 3 - 5 - 4 = joint.x - 6, and
                    // y is joint.y - 1 + dy.
                    const RectF expected { joint.x + shake.x + 5.0 * side - 4.0, joint.y + shake.y + double(limb.dy), 8, 9 };
                    EXPECT_EQ(wounds[0], expected) << name;
                }
            }
        }
    }

    TEST_F(FigureTest, LyingBossPiecesTurnAQuarterInItsFacingDirection)
    {
        game.bossMode = true;
        game.actorX = 500;
        game.actorDir = 1;
        game.armALost = game.armBLost = game.legALost = game.legBLost = true;
        game.actorState = HeaderGame::kLying;
        game.fallTicks = 10;
        drawBossStickman(context(&atlas));
        const auto pieces = canvas.callsOf<ImageCall>();
        // Only two pieces are left with all four limbs gone.
        ASSERT_EQ(pieces.size(), 2u);
        // R(p, q) at a quarter turn is (-q, p).
        const double left = 0.9 * 64 - 86.4;
        const double top = 0.9 * 8 - 110.08;
        // Worked: the upright offsets (-28.8, -102.88) turned a quarter give x 500 + 102.88 =
        // 602.88 and y 116 - 28.8 = 87.2.
        EXPECT_NEAR(pieces[0].upperLeft.x, 500 - top, 1e-9);
        EXPECT_NEAR(pieces[0].upperLeft.y, 116 + left, 1e-9);
    }

    TEST_F(FigureTest, CorpseOfAHeroThatWalkedLeftLiesWithItsHeadLeft)
    {
        game.corpseMarkers = { { 300, -1 } };
        // Facing left with shake (2, 1): c = 302 and m = -1.
        drawCorpseMarkers(context(nullptr, { 2, 1 }));
        const auto ellipses = canvas.callsOf<test::EllipseCall>();
        ASSERT_GE(ellipses.size(), 2u);
        // Head disc at c + 28 m with c = 302, m = -1; y from the shake.
        EXPECT_EQ(ellipses[0].rect, (IntRect { 302 - 28 - 14, 93, 302 - 28 + 15, 122 }));
        EXPECT_EQ(ellipses[0].pen.width, 10);
        const auto head = std::find_if(ellipses.begin(), ellipses.end(), [](const test::EllipseCall& e) { return e.brush.colour == rgb(64, 129, 132); });
        ASSERT_NE(head, ellipses.end());
        // The head fill is the smaller disc inside, 262 to 287.
        EXPECT_EQ(head->rect, (IntRect { 262, 95, 287, 120 }));
        const auto lines = canvas.callsOf<test::LineCall>();
        ASSERT_EQ(lines.size(), 14u);
        EXPECT_EQ(lines[0].from, (IntPoint { 302 - 18, 107 }));
        EXPECT_EQ(lines[0].to, (IntPoint { 312, 110 }));
        EXPECT_EQ(lines[7].pen, Pen::solid(rgb(64, 129, 132), 6));

        // With the atlas: cell (6, 5), mirrored against the head's side, scale 1.28.
        canvas.clear();
        drawCorpseMarkers(context(&atlas));
        const ImageCall cell = canvas.callsOf<ImageCall>().at(0);
        // Column 5, row 6 of the 192 x 128 grid.
        EXPECT_EQ(cell.source, (RectF { 192 * 5, 128 * 6, 192, 128 }));
        EXPECT_LT(cell.upperLeft.x, cell.upperRight.x);
        // Not mirrored, and 135 * 1.28 = 172.8 wide.
        EXPECT_DOUBLE_EQ(cell.upperRight.x - cell.upperLeft.x, 135 * 1.28);
    }

    TEST_F(FigureTest, PlainFiguresUseIntegerShapes)
    {
        drawStickman(context(nullptr, {}, FigureStyle::Plain));
        // The plain style draws the same 22 strokes as integer lines.
        EXPECT_EQ(canvas.countOf<SmoothLineCall>(), 0u);
        EXPECT_EQ(canvas.countOf<test::LineCall>(), 22u);
        game.bossMode = true;
        game.bossDead = true;
        game.armALost = game.armBLost = game.legALost = game.legBLost = true;
        game.actorState = HeaderGame::kLying;
        canvas.clear();
        // A dead, lying boss with all limbs gone, drawn plain.
        drawBossStickman(context(nullptr, {}, FigureStyle::Plain));
        const auto lines = canvas.callsOf<test::LineCall>();
        // Torso twice (outline, body), then the face's three strokes in its dead colour.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[1].pen, Pen::solid(rgb(122, 145, 146), 9));
        EXPECT_EQ(lines[4].pen, Pen::solid(rgb(42, 42, 40), 2));
        EXPECT_EQ(canvas.countOf<test::EllipseCall>(), 2u + 4u);
    }

} // namespace
} // namespace kxo
