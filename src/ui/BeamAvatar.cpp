/*
 * Draws one of kBeamIconCount avatar badges onto a Canvas, and gives each icon's accent colour.
 * Every shape is built in a 36-unit logical box, and toPixel converts it to pixels against the
 * largest square centred in the target rectangle. drawBeamAvatar clips to that square's circle,
 * then paints the background, body polygon, mouth and two eyes in that order, so later shapes
 * cover earlier ones. It restores the clip before stroking the outer ring. Body points are scaled,
 * rotated and offset; face points are only rotated and offset.
 */
#include "ui/BeamAvatar.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kxo {

namespace {

    constexpr double kBoxUnits = 36.0;
    constexpr double kBoxCentre = 18.0;
    constexpr int kCirclePoints = 32;
    // Seven points at 15-degree steps cover 0 to 90 degrees inclusive, so each corner is a full
    // quarter arc and the four corners give 28 outline points.
    constexpr int kCornerArcPoints = 7;
    constexpr double kCornerArcStepDegrees = 15.0;
    constexpr double kEyeY = 15.0;
    constexpr double kEyeShiftX = 0.75;

    struct LogicalPoint {
        double x;
        double y;
    };

    // The square the badge is drawn in, in pixels.
    struct Square {
        int left;
        int top;
        int side;
        int right() const { return left + side; }
        int bottom() const { return top + side; }
    };

    double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

    // Out-of-range indices fall to the nearest end: -3 gives 0 and 12 gives kBeamIconCount - 1,
    // which is 9.
    int clampIndex(int iconIndex) { return std::clamp(iconIndex, 0, kBeamIconCount - 1); }

    // Scales a box coordinate by side / 36 and rounds: with side 48, x = 18 maps to left + 24 and
    // x = 13 to left + 17 (17.33 rounded).
    IntPoint toPixel(const Square& square, LogicalPoint p)
    {
        return IntPoint { square.left + static_cast<int>(std::lround(square.side * p.x / kBoxUnits)),
            square.top + static_cast<int>(std::lround(square.side * p.y / kBoxUnits)) };
    }

    std::vector<IntPoint> toPixels(const Square& square, const std::vector<LogicalPoint>& points)
    {
        std::vector<IntPoint> pixels;
        pixels.reserve(points.size());
        for (const LogicalPoint& p : points) {
            pixels.push_back(toPixel(square, p));
        }
        return pixels;
    }

    void fillPolygon(Canvas& canvas, const std::vector<LogicalPoint>& points, const Square& square,
        std::uint32_t colour)
    {
        const std::vector<IntPoint> pixels = toPixels(square, points);
        canvas.polygon(pixels, Pen::none(), Brush::solid(fromColorRef(colour)));
    }

    std::vector<LogicalPoint> bodyOutline(const BeamSpec& spec)
    {
        std::vector<LogicalPoint> points;
        // A radius of 18 or more always gives a circle of radius 18 about the box centre, whatever
        // the exact value; a smaller radius gives a rounded square.
        if (spec.cornerRadius >= kBoxCentre) {
            for (int i = 0; i < kCirclePoints; ++i) {
                const double t = i * 2.0 * std::numbers::pi / kCirclePoints;
                points.push_back({ 18.0 + 18.0 * std::cos(t), 18.0 + 18.0 * std::sin(t) });
            }
        } else {
            struct Corner {
                double cx, cy, startDegrees;
            };
            // Arc centres sit 6 units inside each corner, taken top-right, bottom-right,
            // bottom-left, top-left, so the points run clockwise on screen; a radius of 6 reaches
            // the box edges.
            constexpr Corner corners[] = { { 30, 6, -90 }, { 30, 30, 0 }, { 6, 30, 90 }, { 6, 6, 180 } };
            const double r = spec.cornerRadius;
            for (const Corner& c : corners) {
                for (int j = 0; j < kCornerArcPoints; ++j) {
                    const double a = radians(c.startDegrees + kCornerArcStepDegrees * j);
                    points.push_back({ c.cx + r * std::cos(a), c.cy + r * std::sin(a) });
                }
            }
        }

        // The scale works about the box's origin, so a scale above 1 also shifts the shape.
        const double b = radians(spec.bodyAngle);
        for (LogicalPoint& p : points) {
            // With bodyScale 1.2 the centre point (18, 18) becomes u = v = 3.6 rather than 0, so
            // the rotation then swings that offset about the centre as well.
            const double u = p.x * spec.bodyScale - kBoxCentre;
            const double v = p.y * spec.bodyScale - kBoxCentre;
            p = { kBoxCentre + u * std::cos(b) - v * std::sin(b) + spec.bodyOffsetX,
                kBoxCentre + u * std::sin(b) + v * std::cos(b) + spec.bodyOffsetY };
        }
        return points;
    }

    LogicalPoint facePoint(const BeamSpec& spec, double x, double y)
    {
        // Face features turn about the box centre by faceAngle and are then moved by the face
        // offset; unlike the body they are never scaled.
        const double f = radians(spec.faceAngle);
        const double dx = x - kBoxCentre;
        const double dy = y - kBoxCentre;
        return { kBoxCentre + dx * std::cos(f) - dy * std::sin(f) + spec.faceOffsetX,
            kBoxCentre + dx * std::sin(f) + dy * std::cos(f) + spec.faceOffsetY };
    }

    void drawMouth(Canvas& canvas, const Square& square, const BeamSpec& spec)
    {
        const double m = spec.mouthY;
        std::vector<LogicalPoint> points;
        if (spec.mouthOpen) {
            // A flat top edge and a half-sine bottom 4 units deep.
            points.push_back(facePoint(spec, 13, m));
            points.push_back(facePoint(spec, 23, m));
            // Walks back from x = 23 to x = 13 along a curve that is deepest, 4 units below the
            // top, at j = 4 (x = 18); its end points coincide with the top edge's, closing the
            // shape.
            for (int j = 8; j >= 0; --j) {
                points.push_back(facePoint(spec, 13 + 10.0 * j / 8, m + 4 * std::sin(std::numbers::pi * j / 8)));
            }
            fillPolygon(canvas, points, square, spec.faceColor);
            return;
        }
        // The closed mouth is an open stroke from x = 15 to x = 21 that sags 1.1 units at its
        // middle.
        for (int j = 0; j <= 8; ++j) {
            points.push_back(facePoint(spec, 15 + 6.0 * j / 8, m + 1.1 * std::sin(std::numbers::pi * j / 8)));
        }
        // Line width grows with the badge: 1 pixel below 48, then side / 24, so 48 gives 2 and 72
        // gives 3.
        const int width = square.side >= 48 ? square.side / 24 : 1;
        canvas.polyline(toPixels(square, points), Pen::solid(fromColorRef(spec.faceColor), width));
    }

    void drawEye(Canvas& canvas, const Square& square, const BeamSpec& spec, double eyeX)
    {
        const IntPoint p = toPixel(square, facePoint(spec, eyeX + kEyeShiftX, kEyeY));
        // Below 54 pixels the eye reaches 1 pixel left and up and 2 right and down of the point;
        // from 54 it scales, e.g. side 72 gives a = 2, b = 4, a 6 x 7 box.
        const int a = square.side < 54 ? 1 : square.side / 36;
        const int b = square.side < 54 ? 2 : square.side / 18;
        // Not centred on the point: the eye reaches further right and down.
        canvas.ellipse({ p.x - a, p.y - a, p.x + b, p.y + b + 1 }, Pen::none(),
            Brush::solid(fromColorRef(spec.faceColor)));
    }

} // namespace

void drawBeamAvatar(Canvas* canvas, IntRect rect, int iconIndex, bool speaking)
{
    if (canvas == nullptr) {
        return;
    }
    const BeamSpec& spec = kBeamSpecs[static_cast<std::size_t>(clampIndex(iconIndex))];

    const int w = rect.width();
    const int h = rect.height();
    // A 100 x 60 rectangle gives side 60 and a left inset of 20; an empty or inverted rectangle is
    // drawn as a 1-pixel square.
    int side = std::min(w, h);
    if (side <= 0) {
        side = 1;
    }
    const Square square { rect.left + (w - side) / 2, rect.top + (h - side) / 2, side };

    // save and restore bracket the elliptical clip, so the caller's clip is unchanged afterwards
    // and the ring below is not clipped to the badge.
    canvas->save();
    canvas->clipEllipse({ square.left, square.top, square.right() + 1, square.bottom() + 1 });
    canvas->fillRect({ square.left, square.top, square.right(), square.bottom() }, fromColorRef(spec.backgroundColor));
    fillPolygon(*canvas, bodyOutline(spec), square, spec.bodyColor);
    drawMouth(*canvas, square, spec);
    drawEye(*canvas, square, spec, spec.leftEyeX);
    drawEye(*canvas, square, spec, spec.rightEyeX);
    canvas->restore();

    // A speaking badge gets a 2-pixel bright ring; otherwise it gets a 1-pixel dim one.
    const Pen ring = speaking ? Pen::solid(kAvatarRingLit, 2) : Pen::solid(kAvatarRingDim, 1);
    canvas->ellipse({ square.left, square.top, square.right(), square.bottom() }, ring, Brush::none());
}

std::uint32_t beamAvatarAccent(int iconIndex)
{
    // One accent per icon, kept separately from kBeamSpecs and looked up with the same clamped
    // index.
    static constexpr std::array<std::uint32_t, kBeamIconCount> accents { colorRef(214, 90, 82),
        colorRef(227, 178, 79), colorRef(56, 196, 176), colorRef(214, 90, 82), colorRef(227, 178, 79),
        colorRef(214, 90, 82), colorRef(227, 178, 79), colorRef(56, 196, 176), colorRef(214, 90, 82),
        colorRef(214, 90, 82) };
    return accents[static_cast<std::size_t>(clampIndex(iconIndex))];
}

} // namespace kxo
