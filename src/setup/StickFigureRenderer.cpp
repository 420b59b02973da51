/*
 * Draws the header game's hero, boss and corpse markers onto a Canvas, either as frames cut from a
 * sprite atlas or, when that draws nothing, as vector stick figures. The public draw functions try
 * the atlas first, using drawStickmanAtlasFrame or the boss's per-limb pieces. When that draws
 * nothing they fall back to vector painters, which take joints from heroPose or bossPose and add
 * the header shake. The vector painters lay a thick dark outline pass under a thinner
 * body-coloured pass. FigureStyle picks antialiased floating-point calls or integer calls, but
 * corpses always use the integer path.
 */
#include "setup/StickFigureRenderer.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kxo {
namespace {

    constexpr Colour kBodyColour = rgb(0, 229, 229);
    constexpr Colour kHeadHighlight = rgb(45, 246, 239);
    constexpr Colour kOutlineColour = rgb(2, 7, 9);
    constexpr Colour kDarkDetail = rgb(2, 8, 10);
    constexpr Colour kDarkDetail2 = rgb(4, 8, 10);
    constexpr Colour kDeadBossColour = rgb(78, 117, 119);
    constexpr Colour kDeadBossHighlight = rgb(91, 135, 137);
    constexpr Colour kCorpseColour = rgb(64, 129, 132);
    constexpr Colour kSmoothWound = rgb(145, 13, 22);
    constexpr Colour kPlainWound = rgb(126, 12, 20);

    // The size of one atlas cell; the row and column indices given to drawStickmanAtlasFrame count
    // in these cells.
    constexpr int kAtlasCellWidth = 192;
    constexpr int kAtlasCellHeight = 128;

    IntPoint moved(IntPoint p, IntPoint by) { return IntPoint { p.x + by.x, p.y + by.y }; }
    PointF toF(IntPoint p) { return PointF { static_cast<double>(p.x), static_cast<double>(p.y) }; }
    RectF circle(PointF centre, double diameter)
    {
        return RectF { centre.x - diameter / 2.0, centre.y - diameter / 2.0, diameter, diameter };
    }

    Pen roundPen(Colour colour, double width) { return makeRoundedPen(Pen::solid(colour, width)); }

    struct Bone {
        IntPoint a;
        IntPoint b;
    };

    // The pose functions leave out the shake, so it is added here to all 13 hero joints;
    // shiftedBoss does the same for the boss's 11.
    HeroPose shiftedHero(const HeaderGame& game, IntPoint shake)
    {
        HeroPose p = heroPose(game);
        for (IntPoint* q : { &p.head, &p.neck, &p.hip, &p.elbowA, &p.handA, &p.elbowB, &p.handB, &p.kneeA, &p.ankleA,
                 &p.toeA, &p.kneeB, &p.ankleB, &p.toeB }) {
            *q = moved(*q, shake);
        }
        return p;
    }

    BossPose shiftedBoss(const HeaderGame& game, IntPoint shake)
    {
        BossPose p = bossPose(game);
        for (IntPoint* q : { &p.head, &p.neck, &p.hip, &p.elbowA, &p.handA, &p.elbowB, &p.handB, &p.kneeA, &p.footA,
                 &p.kneeB, &p.footB }) {
            *q = moved(*q, shake);
        }
        return p;
    }

    // Built from the already shifted joints, so stroking needs no further offset.
    std::array<Bone, 11> heroBones(const HeroPose& p)
    {
        return { { { p.neck, p.hip }, { p.neck, p.elbowA }, { p.elbowA, p.handA }, { p.neck, p.elbowB },
            { p.elbowB, p.handB }, { p.hip, p.kneeA }, { p.kneeA, p.ankleA }, { p.ankleA, p.toeA },
            { p.hip, p.kneeB }, { p.kneeB, p.ankleB }, { p.ankleB, p.toeB } } };
    }

    // The spine is always present, and each limb adds its two bones only while attached, giving 1
    // to 9 bones.
    std::vector<Bone> bossBones(const HeaderGame& game, const BossPose& p)
    {
        std::vector<Bone> bones { { p.neck, p.hip } };
        if (!game.armALost) {
            bones.push_back({ p.neck, p.elbowA });
            bones.push_back({ p.elbowA, p.handA });
        }
        if (!game.armBLost) {
            bones.push_back({ p.neck, p.elbowB });
            bones.push_back({ p.elbowB, p.handB });
        }
        if (!game.legALost) {
            bones.push_back({ p.hip, p.kneeA });
            bones.push_back({ p.kneeA, p.footA });
        }
        if (!game.legBLost) {
            bones.push_back({ p.hip, p.kneeB });
            bones.push_back({ p.kneeB, p.footB });
        }
        return bones;
    }

    // Bones may be the fixed hero array or the boss vector. The style picks floating-point smooth
    // lines or integer lines.
    template <class Bones>
    void strokeBones(Canvas& canvas, const Bones& bones, const Pen& pen, FigureStyle style)
    {
        for (const Bone& bone : bones) {
            if (style == FigureStyle::Smooth) {
                canvas.smoothLine(toF(bone.a), toF(bone.b), pen);
            } else {
                canvas.line(bone.a, bone.b, pen);
            }
        }
    }

    // Speed lines behind a hop.
    void drawSpeedLines(Canvas& canvas, const HeroPose& p, int dodgeDir, FigureStyle style)
    {
        // Four lines are drawn 9 pixels apart, starting 8 above the neck, and shorten from 18 to
        // 12. They start 29 pixels behind the hip, on the side away from the hop, and run back
        // towards it. Example: dodgeDir 1 and hip.x 200 give a first line from 171 to 189.
        // dodgeDir is used in client pixels, not relative to facing.
        const int d = dodgeDir < 0 ? -1 : 1;
        const std::array<std::pair<int, int>, 4> lines { { { p.neck.y - 8, 18 * d }, { p.neck.y + 1, 16 * d },
            { p.neck.y + 10, 14 * d }, { p.neck.y + 19, 12 * d } } };
        const int x0 = p.hip.x - 29 * d;
        for (const auto& [y, length] : lines) {
            if (style == FigureStyle::Smooth) {
                // The smooth lines are translucent; the plain ones are opaque in the same hue.
                canvas.smoothLine(toF({ x0, y }), toF({ x0 + length, y }), roundPen(rgba(0, 93, 98, 185), 2));
            } else {
                canvas.line({ x0, y }, { x0 + length, y }, Pen::solid(rgb(0, 93, 98), 2));
            }
        }
    }

    // The painting order matters. Speed lines go behind everything. The outline pass comes next:
    // head disk, 10-pixel bones and 6-pixel headphones one pixel down-right. The body pass covers
    // it with the head, 6-pixel bones, joint dots, 3-pixel headphones and eyes, leaving a 2-pixel
    // dark rim around each stroke.
    void drawVectorStickman(const FigureContext& context)
    {
        Canvas& canvas = context.canvas;
        const HeaderGame& game = context.game;
        const HeroPose p = shiftedHero(game, context.shake);
        const auto bones = heroBones(p);
        const bool smooth = context.style == FigureStyle::Smooth;
        if (game.actorState == HeaderGame::kDodging) {
            drawSpeedLines(canvas, p, game.dodgeDir, context.style);
        }
        const Pen outline = smooth ? roundPen(kOutlineColour, 10) : Pen::solid(kOutlineColour, 10);
        if (smooth) {
            // A diameter of 30 against the head fill's 24 leaves a 3-pixel dark ring.
            canvas.smoothEllipse(circle(toF(p.head), 30), Pen::none(), Brush::solid(kOutlineColour));
        } else {
            canvas.ellipse({ p.head.x - 13, p.head.y - 13, p.head.x + 16, p.head.y + 16 }, outline,
                Brush::solid(kDarkDetail2));
        }
        strokeBones(canvas, bones, outline, context.style);
        // Hands, ankles and toes get filled dots about the width of the body pen, painted on top
        // of the bones.
        const std::array<IntPoint, 6> dots { p.handA, p.handB, p.ankleA, p.toeA, p.ankleB, p.toeB };
        if (smooth) {
            drawSmoothHeadphones(canvas, toF(moved(p.head, { 1, 1 })), 12, kOutlineColour, 6);
            const PointF head = toF(p.head);
            canvas.smoothEllipse(circle(head, 24), Pen::solid(kDarkDetail, 2),
                Brush::linear({ head.x, head.y - 12 }, kHeadHighlight, { head.x, head.y + 12 }, kBodyColour));
            strokeBones(canvas, bones, roundPen(kBodyColour, 6), context.style);
            for (const IntPoint& dot : dots) {
                canvas.smoothEllipse(circle(toF(dot), 6.4), Pen::none(), Brush::solid(kBodyColour));
            }
            drawSmoothHeadphones(canvas, head, 12, kBodyColour, 3);
            drawSmoothAngryEyes(canvas, head, 12, game.facing());
        } else {
            drawHeadphones(canvas, moved(p.head, { 1, 1 }), 12, kOutlineColour, 6);
            canvas.ellipse({ p.head.x - 12, p.head.y - 12, p.head.x + 13, p.head.y + 13 }, Pen::solid(kDarkDetail, 2),
                Brush::solid(kBodyColour));
            strokeBones(canvas, bones, Pen::solid(kBodyColour, 6), context.style);
            for (const IntPoint& dot : dots) {
                canvas.ellipse({ dot.x - 3, dot.y - 3, dot.x + 4, dot.y + 4 }, Pen::none(), Brush::solid(kBodyColour));
            }
            drawHeadphones(canvas, p.head, 12, kBodyColour, 3);
            drawAngryEyes(canvas, p.head, game.facing());
        }
    }

    // Returns false for states without an atlas row (standing, lying and any other), when the
    // atlas is missing, or when drawImage fails. drawStickman then draws vectors instead.
    bool drawAtlasStickman(const FigureContext& context)
    {
        const HeaderGame& game = context.game;
        const int facing = game.facing();
        switch (game.actorState) {
        case HeaderGame::kWalking:
            // The column uses the same eight-step, three-frame index as the walk phase in
            // heroPose, so the atlas walk and the vector walk stay in step.
            return drawStickmanAtlasFrame(context.canvas, context.atlas, 1, (game.frameCounter / 3) % 8, game.actorX,
                HeaderGame::kFootY, facing, context.shake, 1.0);
        case HeaderGame::kDodging:
            // The dodge row is chosen by direction and drawn unmirrored (facing 1), with the same
            // dodge offset that heroPose adds.
            return drawStickmanAtlasFrame(context.canvas, context.atlas, game.dodgeDir < 0 ? 2 : 3,
                std::clamp(game.stateTicks, 0, 5), game.actorX + game.stickmanDodgeOffset(), HeaderGame::kFootY, 1,
                context.shake, 1.0);
        case HeaderGame::kStaggering:
            // Stagger frames are also drawn unmirrored.
            return drawStickmanAtlasFrame(context.canvas, context.atlas, 5, std::clamp(game.stateTicks, 0, 3),
                game.actorX, HeaderGame::kFootY, 1, context.shake, 1.0);
        case HeaderGame::kFalling:
            // Example: fallTicks 5 gives column 3, a drop of 2 pixels and scale 1.14. From
            // fallTicks 9 the column is 5, and at 10 the drop is 5 pixels and the scale 1.28.
            // Falling frames are mirrored against facing, unlike walking frames.
            return drawStickmanAtlasFrame(context.canvas, context.atlas, game.headHit ? 7 : 6,
                std::min(6 * game.fallTicks / 10, 5), game.actorX,
                HeaderGame::kFootY + std::min(game.fallTicks / 2, 5), -facing, context.shake,
                1.0 + 0.28 * std::clamp(game.fallTicks / 10.0, 0.0, 1.0));
        default:
            return false;
        }
    }

    // A region of the atlas, and whether it is drawn; pieces for lost limbs are skipped.
    struct AtlasPiece {
        RectF source;
        bool attached;
    };

    // Rebuilds the boss from separate atlas pieces so that lost limbs can be left out. The whole
    // set rotates about the base point as the boss falls.
    bool drawAtlasBossPieces(const FigureContext& context)
    {
        const HeaderGame& game = context.game;
        if (context.atlas == nullptr) {
            return false;
        }
        // r goes from 0 to a quarter turn in the facing direction over 10 fall ticks, and stays at
        // a quarter turn while lying.
        const double facing = game.facing();
        double r = 0;
        if (game.actorState == HeaderGame::kFalling) {
            r = facing * (std::numbers::pi / 2.0) * std::clamp(game.fallTicks / 10.0, 0.0, 1.0);
        } else if (game.actorState == HeaderGame::kLying) {
            r = facing * std::numbers::pi / 2.0;
        }
        const PointF base { static_cast<double>(game.actorX + context.shake.x), 116.0 + context.shake.y };
        // Rotates a figure-space offset (p, q) by r about base.
        const auto rotate = [&](double p, double q) {
            return PointF { base.x + p * std::cos(r) - q * std::sin(r), base.y + p * std::sin(r) + q * std::cos(r) };
        };
        // All six source rectangles lie inside the atlas's first cell, spanning x 64 to 128 and y
        // 8 to 128. The head and torso pieces are always drawn.
        const std::array<AtlasPiece, 6> pieces { { { { 64, 8, 64, 50 }, true }, { { 94, 52, 10, 44 }, true },
            { { 68, 52, 26, 46 }, !game.armALost }, { { 104, 52, 24, 46 }, !game.armBLost },
            { { 68, 82, 30, 46 }, !game.legALost }, { { 98, 82, 30, 46 }, !game.legBLost } } };
        bool first = true;
        for (const AtlasPiece& piece : pieces) {
            if (!piece.attached) {
                continue;
            }
            const RectF& s = piece.source;
            // This is the mapping drawStickmanAtlasFrame uses at scale 1.28: 135 / 192 × 1.28 =
            // 0.9, 86.4 = 67.5 × 1.28 and 110.08 = 86 × 1.28. Each piece therefore lands where it
            // sits in a whole frame anchored at actorX and 116. Negative facing mirrors the x
            // offsets.
            const double left = facing * (0.9 * s.x - 86.4);
            const double right = facing * (0.9 * (s.x + s.width) - 86.4);
            const double top = 0.9 * s.y - 110.08;
            const double bottom = top + 0.9 * s.height;
            // The three points receive the source's top-left, top-right and bottom-left corners,
            // so both the rotation and the mirroring come from where those points are placed.
            const bool drawn = context.canvas.drawImage(
                *context.atlas, s, rotate(left, top), rotate(right, top), rotate(left, bottom));
            // Only the first piece's failure aborts. At that point nothing has been drawn yet, so
            // the vector boss does not overlap a partial sprite. Failures of later pieces are
            // ignored.
            if (first && !drawn) {
                return false;
            }
            first = false;
        }
        return true;
    }

    void drawVectorBoss(const FigureContext& context)
    {
        Canvas& canvas = context.canvas;
        const HeaderGame& game = context.game;
        const BossPose p = shiftedBoss(game, context.shake);
        const auto bones = bossBones(game, p);
        // A dead boss that is lying down is painted in greyed colours.
        const bool deadLying = game.bossDead && game.actorState == HeaderGame::kLying;
        // A wound marks the lost limb's own side: limbs A hang behind the body in the walking
        // direction and limbs B in front, so each 8-pixel mark is centred 5 pixels back or forward
        // of its joint and turns with the figure.
        const int f = game.facing();
        const auto woundAt = [f](IntPoint joint, int side, int dy) {
            return IntPoint { joint.x + 5 * side * f - 4, joint.y + dy };
        };
        // Example: facing 1 and neck.x 200 put the arm-A wound at x 191, spanning 191 to 199
        // around 195, and the arm-B wound at x 201, spanning 201 to 209.
        const std::array<std::pair<bool, IntPoint>, 4> wounds { { { game.armALost, woundAt(p.neck, -1, -5) },
            { game.armBLost, woundAt(p.neck, 1, -5) }, { game.legALost, woundAt(p.hip, -1, -2) },
            { game.legBLost, woundAt(p.hip, 1, -2) } } };
        // A 40-pixel outline disk and 13-pixel outline bones lie under a 34-pixel head and 9-pixel
        // bones. The wounds are painted last so they sit on top.
        if (context.style == FigureStyle::Smooth) {
            const Colour body = deadLying ? kDeadBossColour : kBodyColour;
            const PointF head = toF(p.head);
            canvas.smoothEllipse(circle(head, 40), Pen::none(), Brush::solid(kOutlineColour));
            strokeBones(canvas, bones, roundPen(kOutlineColour, 13), context.style);
            drawSmoothHeadphones(canvas, toF(moved(p.head, { 1, 1 })), 17, kOutlineColour, 8);
            canvas.smoothEllipse(circle(head, 34), Pen::solid(kDarkDetail, 2),
                Brush::linear({ head.x, head.y - 17 }, deadLying ? kDeadBossHighlight : kHeadHighlight,
                    { head.x, head.y + 17 }, body));
            strokeBones(canvas, bones, roundPen(body, 9), context.style);
            drawSmoothHeadphones(canvas, head, 17, body, 4.2);
            drawSmoothAngryEyes(canvas, head, 17, game.facing());
            for (const auto& [lost, corner] : wounds) {
                if (lost) {
                    canvas.smoothEllipse(RectF { static_cast<double>(corner.x), static_cast<double>(corner.y), 8, 9 },
                        Pen::none(), Brush::solid(kSmoothWound));
                }
            }
            return;
        }
        // The plain style draws its own brows and mouth as lines instead of calling drawAngryEyes.
        // When the boss is dead and lying, only the bones are greyed; the head ring keeps the body
        // colour.
        const Pen outline = Pen::solid(rgb(4, 7, 9), 13);
        canvas.ellipse({ p.head.x - 19, p.head.y - 19, p.head.x + 22, p.head.y + 22 }, outline, Brush::solid(rgb(4, 7, 9)));
        strokeBones(canvas, bones, outline, context.style);
        canvas.ellipse({ p.head.x - 17, p.head.y - 17, p.head.x + 18, p.head.y + 18 }, Pen::solid(kBodyColour, 5),
            Brush::solid(rgb(3, 8, 10)));
        strokeBones(canvas, bones, Pen::solid(deadLying ? rgb(122, 145, 146) : kBodyColour, 9), context.style);
        drawHeadphones(canvas, p.head, 17, kBodyColour, 4);
        for (const auto& [lost, corner] : wounds) {
            if (lost) {
                canvas.ellipse({ corner.x, corner.y, corner.x + 8, corner.y + 9 }, Pen::none(), Brush::solid(kPlainWound));
            }
        }
        const Pen face = Pen::solid(deadLying ? rgb(42, 42, 40) : rgb(52, 18, 18), 2);
        const IntPoint h = p.head;
        canvas.line({ h.x - 7, h.y - 4 }, { h.x - 2, h.y - 2 }, face);
        canvas.line({ h.x + 2, h.y - 2 }, { h.x + 7, h.y - 4 }, face);
        canvas.line({ h.x - 5, h.y + 6 }, { h.x + 5, h.y + 6 }, face);
    }

    // Draws a fixed lying figure at marker.x, always in the plain style whatever the context asks.
    // m sets which way the head points; it sits 28 pixels from the marker in that direction.
    void drawVectorCorpse(Canvas& canvas, const CorpseMarker& marker, IntPoint shake)
    {
        const int m = marker.dir < 0 ? -1 : 1;
        const int c = marker.x + shake.x;
        // y0 carries only the shake; the figure's heights are absolute client pixels between about
        // 92 and 121.
        const int y0 = shake.y;
        const IntPoint shoulder { c + 18 * m, y0 + 106 };
        const IntPoint hip { c - 10 * m, y0 + 109 };
        const IntPoint kneeA { c - 11 * m, y0 + 106 };
        const IntPoint kneeB { c - 12 * m, y0 + 113 };
        const std::array<Bone, 7> bones { { { shoulder, hip }, { shoulder, { c + 5 * m, y0 + 100 } },
            { shoulder, { c + 4 * m, y0 + 113 } }, { hip, kneeA }, { kneeA, { c - 30 * m, y0 + 104 } }, { hip, kneeB },
            { kneeB, { c - 31 * m, y0 + 114 } } } };
        const int headX = c + 28 * m;
        const Pen outline = Pen::solid(kDarkDetail2, 10);
        canvas.ellipse({ headX - 14, y0 + 92, headX + 15, y0 + 121 }, outline, Brush::solid(kDarkDetail2));
        strokeBones(canvas, bones, outline, FigureStyle::Plain);
        drawHeadphones(canvas, { headX + 1, y0 + 107 }, 12, kOutlineColour, 6);
        canvas.ellipse({ headX - 12, y0 + 94, headX + 13, y0 + 119 }, Pen::solid(kDarkDetail, 2),
            Brush::solid(kCorpseColour));
        strokeBones(canvas, bones, Pen::solid(kCorpseColour, 6), FigureStyle::Plain);
        drawHeadphones(canvas, { headX, y0 + 106 }, 12, kCorpseColour, 3);
        drawAngryEyes(canvas, { headX, y0 + 106 }, m);
    }

} // namespace

Pen makeRoundedPen(Pen pen)
{
    pen.cap = LineCap::Round;
    pen.join = LineJoin::Round;
    return pen;
}

// Returns null when the file cannot be loaded or decodes to an empty image. The draw functions
// treat a null atlas as a reason to draw vectors.
std::unique_ptr<QImage> loadStickmanAtlas(const std::filesystem::path& directory)
{
    auto image = std::make_unique<QImage>();
    const std::filesystem::path file = directory / kStickmanAtlasFile;
    if (!image->load(QString::fromStdString(file.string())) || image->isNull()) {
        return nullptr;
    }
    return image;
}

bool drawStickmanAtlasFrame(Canvas& canvas, const QImage* atlas, int row, int column, double x, double y,
    int facing, IntPoint point, double scale)
{
    if (atlas == nullptr || atlas->isNull()) {
        return false;
    }
    // point is added to the position as an offset; every caller here passes the shake.
    const RectF source { static_cast<double>(kAtlasCellWidth * column), static_cast<double>(kAtlasCellHeight * row),
        static_cast<double>(kAtlasCellWidth), static_cast<double>(kAtlasCellHeight) };
    // At scale 1 the destination is 135 × 90, which keeps the cell's 3:2 shape.
    const double width = 135.0 * scale;
    const double height = 90.0 * scale;
    // x is the horizontal centre, and y sits 86 scaled pixels below the top. Example: x 100, y 116
    // and scale 1.28 give a 172.8 × 115.2 rectangle with its top-left corner at {13.6, 5.92}.
    const double left = x + point.x - 67.5 * scale;
    const double top = y + point.y - 86.0 * scale;
    // Mirroring swaps the left and right destination points rather than flipping the image.
    if (facing < 0) {
        return canvas.drawImage(*atlas, source, { left + width, top }, { left, top }, { left + width, top + height });
    }
    return canvas.drawImage(*atlas, source, { left, top }, { left + width, top }, { left, top + height });
}

void drawStickman(const FigureContext& context)
{
    if (drawAtlasStickman(context)) {
        return;
    }
    drawVectorStickman(context);
}

// With every limb attached, the boss reuses the hero's walking row at scale 1.28, whatever its
// state. With any limb lost, it is assembled from atlas pieces. If the chosen atlas path draws
// nothing, the vector boss is painted.
void drawBossStickman(const FigureContext& context)
{
    const HeaderGame& game = context.game;
    const bool allLimbs = !game.armALost && !game.armBLost && !game.legALost && !game.legBLost;
    if (allLimbs) {
        if (drawStickmanAtlasFrame(context.canvas, context.atlas, 1, (game.frameCounter / 3) % 8, game.actorX, 116,
                game.facing(), context.shake, 1.28)) {
            return;
        }
    } else if (drawAtlasBossPieces(context)) {
        return;
    }
    drawVectorBoss(context);
}

// Each marker is drawn on its own, from the atlas or as a vector corpse.
void drawCorpseMarkers(const FigureContext& context)
{
    for (const CorpseMarker& marker : context.game.corpseMarkers) {
        const int m = marker.dir < 0 ? -1 : 1;
        // Uses row 6, column 5 at scale 1.28, mirrored against m. These are the frame and scale a
        // falling hero without a head hit reaches at fallTicks 10.
        if (drawStickmanAtlasFrame(context.canvas, context.atlas, 6, 5, marker.x, 116, -m, context.shake, 1.28)) {
            continue;
        }
        drawVectorCorpse(context.canvas, marker, context.shake);
    }
}

// k is the band radius, a third larger than size. Example: size 12 gives k 16 and corner 5, with
// the left cup spanning x - 18 to x - 11 and y - 3 to y + 7, and the right cup mirroring it.
void drawHeadphones(Canvas& canvas, IntPoint centre, int size, Colour colour, int penWidth)
{
    const int x = centre.x;
    const int y = centre.y;
    const int n = size;
    const int k = n + n / 3;
    const Pen pen = Pen::solid(colour, penWidth);
    // Only half the ellipse is stroked, forming the band over the head.
    canvas.arc({ x - k, y - k - 1, x + k + 1, y + k }, 0, -180, pen);
    const int corner = n / 3 + 1;
    canvas.roundRect({ x - k - 2, y - n / 4, x - n + 1, y + n / 2 + 1 }, corner, corner, pen, Brush::solid(colour));
    canvas.roundRect({ x + k - n / 3 - 1, y - n / 4, x + k + 2, y + n / 2 + 1 }, corner, corner, pen,
        Brush::solid(colour));
}

// The band radius m is a third larger than size. Each cup is c wide (at least 5) and 0.78 × size
// tall, and it straddles a band end with 60% of its width outside. Example: size 12 gives m 16, c
// 5 and h 9.36, with the left cup spanning x - 19 to x - 14.
void drawSmoothHeadphones(Canvas& canvas, PointF centre, double size, Colour colour, double penWidth)
{
    const double m = size + size / 3.0;
    canvas.smoothArc({ centre.x - m, centre.y - m - 1, 2 * m, 2 * m }, 180, 180, roundPen(colour, penWidth));
    const double c = std::max(size / 2.4, 5.0);
    const double h = 0.78 * size;
    const double top = centre.y - 0.28 * h;
    canvas.smoothEllipse({ centre.x - m - 0.6 * c, top, c, h }, Pen::none(), Brush::solid(colour));
    canvas.smoothEllipse({ centre.x + m - 0.4 * c, top, c, h }, Pen::none(), Brush::solid(colour));
}

// Each eye is a quad whose inner top corner sits 2 pixels lower than the outer one, which slants
// the brow. Positive facing moves each eye's two bottom corners one pixel towards each other, and
// negative facing moves them one pixel apart.
void drawAngryEyes(Canvas& canvas, IntPoint centre, int facing)
{
    const int x = centre.x;
    const int y = centre.y;
    const int f = facing < 0 ? -1 : 1;
    const std::array<IntPoint, 4> left { { { x - 8, y - 4 }, { x - 2, y - 2 }, { x - 2 - f, y + 3 }, { x - 8 + f, y + 2 } } };
    const std::array<IntPoint, 4> right { { { x + 2, y - 2 }, { x + 8, y - 4 }, { x + 8 - f, y + 2 }, { x + 2 + f, y + 3 } } };
    canvas.polygon(left, Pen::none(), Brush::solid(kDarkDetail));
    canvas.polygon(right, Pen::none(), Brush::solid(kDarkDetail));
}

// A scaled form of drawAngryEyes. At size 12, t is 2.4 above the centre, the inner edges are 2 and
// the outer edges 8 pixels from it, and the bottom is 5 below t. That is close to the fixed shape
// of the integer eyes.
void drawSmoothAngryEyes(Canvas& canvas, PointF centre, double size, int facing)
{
    const double x = centre.x;
    const double n = size;
    const double f = facing < 0 ? -1.0 : 1.0;
    const double t = centre.y - n / 5.0;
    const double h = std::max(n / 6.0, 2.0);
    const double l = 2.0 * n / 3.0;
    const double b = t + 5.0 * n / 12.0;
    const std::array<PointF, 4> left { { { x - l, t - 2 }, { x - h, t }, { x - h - f, b }, { x - l + f, b - 1 } } };
    const std::array<PointF, 4> right { { { x + h, t }, { x + l, t - 2 }, { x + l - f, b - 1 }, { x + h + f, b } } };
    canvas.smoothPolygon(left, Pen::none(), Brush::solid(kDarkDetail));
    canvas.smoothPolygon(right, Pen::none(), Brush::solid(kDarkDetail));
}

} // namespace kxo
