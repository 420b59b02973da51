#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class QImage;

namespace kxo {

// A colour with alpha. The windows are written against 32-bit colour values laid out as
// 0x00BBGGRR (the stored format of the avatar and accent tables); `fromColorRef` and
// `colorRef` convert between the two.
struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

constexpr Colour rgb(int r, int g, int b)
{
    return Colour { static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
        255 };
}

constexpr Colour rgba(int r, int g, int b, int a)
{
    return Colour { static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
        static_cast<std::uint8_t>(a) };
}

// 0x00BBGGRR, as the RGB(r, g, b) macro builds it.
constexpr std::uint32_t colorRef(int r, int g, int b)
{
    return static_cast<std::uint32_t>(r & 0xFF) | (static_cast<std::uint32_t>(g & 0xFF) << 8)
        | (static_cast<std::uint32_t>(b & 0xFF) << 16);
}

constexpr std::uint32_t colorRef(Colour c) { return colorRef(c.r, c.g, c.b); }

constexpr Colour fromColorRef(std::uint32_t ref)
{
    return rgb(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF),
        static_cast<int>((ref >> 16) & 0xFF));
}

struct IntPoint {
    int x = 0;
    int y = 0;

    friend constexpr bool operator==(const IntPoint&, const IntPoint&) = default;
};

// Left and top inclusive, right and bottom exclusive, as window rectangles are.
struct IntRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }

    friend constexpr bool operator==(const IntRect&, const IntRect&) = default;
};

struct PointF {
    double x = 0;
    double y = 0;

    friend constexpr bool operator==(const PointF&, const PointF&) = default;
};

struct RectF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend constexpr bool operator==(const RectF&, const RectF&) = default;
};

enum class LineCap { Flat, Square, Round };
enum class LineJoin { Miter, Bevel, Round };

// A solid pen, or no outline at all. Wide solid pens end and join round by default, as
// geometric pens do on the original drawing layer; smooth strokes that want flat ends say so.
struct Pen {
    Colour colour {};
    double width = 1.0;
    bool visible = true;
    LineCap cap = LineCap::Round;
    LineJoin join = LineJoin::Round;

    static constexpr Pen none() { return Pen { Colour {}, 0.0, false }; }
    static constexpr Pen solid(Colour colour, double width = 1.0) { return Pen { colour, width, true }; }

    friend constexpr bool operator==(const Pen&, const Pen&) = default;
};

// No fill, a solid fill, or a two-colour gradient: linear between two points, or radial
// from a centre colour out to an edge colour at `radius`.
struct Brush {
    enum class Kind { None, Solid, Linear, Radial };

    Kind kind = Kind::None;
    Colour colour {};
    Colour colour2 {};
    PointF from {};
    PointF to {};
    double radius = 0.0;

    static constexpr Brush none() { return Brush {}; }
    static constexpr Brush solid(Colour colour) { return Brush { Kind::Solid, colour }; }
    static constexpr Brush linear(PointF from, Colour fromColour, PointF to, Colour toColour)
    {
        return Brush { Kind::Linear, fromColour, toColour, from, to, 0.0 };
    }
    static constexpr Brush radial(PointF centre, double radius, Colour centreColour, Colour edgeColour)
    {
        return Brush { Kind::Radial, centreColour, edgeColour, centre, centre, radius };
    }

    friend constexpr bool operator==(const Brush&, const Brush&) = default;
};

// A font as the windows describe it: `height` negative means a character height of that many
// pixels (positive means a cell height, treated the same here); weight 100..900 (400 normal,
// 700 bold).
struct Font {
    std::string family = "Segoe UI";
    int height = -12;
    int weight = 400;
    bool italic = false;

    friend bool operator==(const Font&, const Font&) = default;
};

// Text layout flags for `drawText`; the values follow the classic DrawText flags so that the
// windows' tables read the same.
using TextFlags = unsigned;
inline constexpr TextFlags kTextLeft = 0x0;
inline constexpr TextFlags kTextTop = 0x0;
inline constexpr TextFlags kTextCenter = 0x1;
inline constexpr TextFlags kTextRight = 0x2;
inline constexpr TextFlags kTextVCenter = 0x4;
inline constexpr TextFlags kTextBottom = 0x8;
inline constexpr TextFlags kTextWordBreak = 0x10;
inline constexpr TextFlags kTextSingleLine = 0x20;
inline constexpr TextFlags kTextEndEllipsis = 0x8000;

// The drawing surface every paint routine draws on. The first group takes integer pixel
// geometry and draws aliased, like the classic device-context calls; the "smooth" group takes
// real coordinates and draws anti-aliased. Angles are degrees from +x towards +y (clockwise on
// screen). Text is UTF-16.
class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void fillRect(const IntRect& rect, Colour colour) = 0;
    virtual void rectangle(const IntRect& rect, const Pen& pen, const Brush& brush) = 0;
    // The ellipse inscribed in `rect`.
    virtual void ellipse(const IntRect& rect, const Pen& pen, const Brush& brush) = 0;
    // Corners are quarter ellipses of cornerWidth x cornerHeight (the corner diameters).
    virtual void roundRect(const IntRect& rect, int cornerWidth, int cornerHeight, const Pen& pen,
        const Brush& brush)
        = 0;
    virtual void line(IntPoint from, IntPoint to, const Pen& pen) = 0;
    virtual void polyline(std::span<const IntPoint> points, const Pen& pen) = 0;
    // Filled with the alternate (even-odd) rule.
    virtual void polygon(std::span<const IntPoint> points, const Pen& pen, const Brush& brush) = 0;
    // Part of the outline of the ellipse inscribed in `box`.
    virtual void arc(const IntRect& box, double startDegrees, double sweepDegrees, const Pen& pen) = 0;
    // The dotted keyboard-focus frame.
    virtual void focusRect(const IntRect& rect) = 0;

    // Text laid out in `rect` by `flags`, on a transparent background.
    virtual void drawText(std::u16string_view text, const IntRect& rect, TextFlags flags, const Font& font,
        Colour colour)
        = 0;
    // Text whose cell's top-left corner is at `topLeft`, on a transparent background.
    virtual void textOut(IntPoint topLeft, std::u16string_view text, const Font& font, Colour colour) = 0;

    virtual void smoothLine(PointF from, PointF to, const Pen& pen) = 0;
    virtual void smoothPolyline(std::span<const PointF> points, const Pen& pen) = 0;
    virtual void smoothPolygon(std::span<const PointF> points, const Pen& pen, const Brush& brush) = 0;
    virtual void smoothEllipse(const RectF& rect, const Pen& pen, const Brush& brush) = 0;
    virtual void smoothArc(const RectF& box, double startDegrees, double sweepDegrees, const Pen& pen) = 0;

    // Draws `source` (pixels of the image) into the parallelogram given by three of its corners,
    // smoothly interpolated; swapping the upper corners mirrors the image. False when the image
    // is empty or `source` lies outside it; nothing is drawn then.
    virtual bool drawImage(const QImage& image, const RectF& source, PointF upperLeft, PointF upperRight,
        PointF lowerLeft)
        = 0;

    // save/restore bracket the clip; a clip narrows the one in force.
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void clipRect(const IntRect& rect) = 0;
    virtual void clipEllipse(const IntRect& rect) = 0;
};

} // namespace kxo
