/*
 * Declares a Canvas double that records drawing calls instead of painting them. Each Canvas
 * operation has a plain comparable struct holding its arguments, and CanvasCall is the variant of
 * them all; RecordedCall adds the save depth and clips in force. Tests read the sequence through
 * calls, or filter it by type with callsOf and countOf, and compare records with the defaulted
 * operator==. The PrintTo overloads let googletest print geometry and colours when such a
 * comparison fails.
 */
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "ui/Canvas.h"

namespace kxo {

// Readable failure messages for the geometry records.
inline void PrintTo(const IntRect& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline void PrintTo(const IntPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
// The int casts print each channel as a number even if it is stored as a character type.
inline void PrintTo(const Colour& c, std::ostream* os)
{
    *os << "RGBA(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

} // namespace kxo

namespace kxo::test {

// Each record keeps its arguments by value, and its defaulted operator== compares every field, so
// a test can compare a whole expected call.
struct FillRectCall {    IntRect rect;
    Colour colour;
    friend bool operator==(const FillRectCall&, const FillRectCall&) = default;
};
struct RectangleCall {    IntRect rect;
    Pen pen;
    Brush brush;
    friend bool operator==(const RectangleCall&, const RectangleCall&) = default;
};
struct EllipseCall {    IntRect rect;
    Pen pen;
    Brush brush;
    friend bool operator==(const EllipseCall&, const EllipseCall&) = default;
};
struct RoundRectCall {    IntRect rect;
    int cornerWidth = 0;
    int cornerHeight = 0;
    Pen pen;
    Brush brush;
    friend bool operator==(const RoundRectCall&, const RoundRectCall&) = default;
};
struct LineCall {    IntPoint from;
    IntPoint to;
    Pen pen;
    friend bool operator==(const LineCall&, const LineCall&) = default;
};
// Points are copied out of the span, since the caller's array need not outlive the call.
struct PolylineCall {    std::vector<IntPoint> points;
    Pen pen;
    friend bool operator==(const PolylineCall&, const PolylineCall&) = default;
};
struct PolygonCall {    std::vector<IntPoint> points;
    Pen pen;
    Brush brush;
    friend bool operator==(const PolygonCall&, const PolygonCall&) = default;
};
struct ArcCall {    IntRect box;
    double startDegrees = 0;
    double sweepDegrees = 0;
    Pen pen;
    friend bool operator==(const ArcCall&, const ArcCall&) = default;
};
struct FocusRectCall {    IntRect rect;
    friend bool operator==(const FocusRectCall&, const FocusRectCall&) = default;
};
// The string is owned here because drawText receives only a view.
struct TextCall {    std::u16string text;
    IntRect rect;
    TextFlags flags = 0;
    Font font;
    Colour colour;
    friend bool operator==(const TextCall&, const TextCall&) = default;
};
struct TextOutCall {    IntPoint topLeft;
    std::u16string text;
    Font font;
    Colour colour;
    friend bool operator==(const TextOutCall&, const TextOutCall&) = default;
};
struct SmoothLineCall {    PointF from;
    PointF to;
    Pen pen;
    friend bool operator==(const SmoothLineCall&, const SmoothLineCall&) = default;
};
struct SmoothPolylineCall {    std::vector<PointF> points;
    Pen pen;
    friend bool operator==(const SmoothPolylineCall&, const SmoothPolylineCall&) = default;
};
struct SmoothPolygonCall {    std::vector<PointF> points;
    Pen pen;
    Brush brush;
    friend bool operator==(const SmoothPolygonCall&, const SmoothPolygonCall&) = default;
};
struct SmoothEllipseCall {    RectF rect;
    Pen pen;
    Brush brush;
    friend bool operator==(const SmoothEllipseCall&, const SmoothEllipseCall&) = default;
};
struct SmoothArcCall {    RectF box;
    double startDegrees = 0;
    double sweepDegrees = 0;
    Pen pen;
    friend bool operator==(const SmoothArcCall&, const SmoothArcCall&) = default;
};
// Keeps the image's size rather than the image, plus drawn, the result drawImage returned.
struct ImageCall {    int imageWidth = 0;
    int imageHeight = 0;
    RectF source;
    PointF upperLeft;
    PointF upperRight;
    PointF lowerLeft;
    bool drawn = false;
    friend bool operator==(const ImageCall&, const ImageCall&) = default;
};
// Save and restore carry no arguments; they mark where the depth changes in the sequence.
struct SaveCall {
    friend bool operator==(const SaveCall&, const SaveCall&) = default;
};
struct RestoreCall {
    friend bool operator==(const RestoreCall&, const RestoreCall&) = default;
};
// Clip records appear both in the call sequence and inside later records' clip lists.
struct ClipRectCall {    IntRect rect;
    friend bool operator==(const ClipRectCall&, const ClipRectCall&) = default;
};
struct ClipEllipseCall {    IntRect rect;
    friend bool operator==(const ClipEllipseCall&, const ClipEllipseCall&) = default;
};

using CanvasCall = std::variant<FillRectCall, RectangleCall, EllipseCall, RoundRectCall, LineCall, PolylineCall,
    PolygonCall, ArcCall, FocusRectCall, TextCall, TextOutCall, SmoothLineCall, SmoothPolylineCall,
    SmoothPolygonCall, SmoothEllipseCall, SmoothArcCall, ImageCall, SaveCall, RestoreCall, ClipRectCall,
    ClipEllipseCall>;

// One recorded call with the save depth and the clips in force when it was made.
struct RecordedCall {    CanvasCall call;
    // The number of unmatched saves when the call was made.
    int depth = 0;
    // Only ClipRectCall and ClipEllipseCall entries, outermost first.
    std::vector<CanvasCall> clips;
    friend bool operator==(const RecordedCall&, const RecordedCall&) = default;
};

// A canvas that draws nothing and keeps every call with its arguments, so that tests can
// check the geometry, colours, pens and texts of a paint routine.
class RecordingCanvas final : public Canvas {
public:
    // The full sequence in call order; iterators into it go stale on the next recorded call or
    // clear.
    const std::vector<RecordedCall>& calls() const { return recorded; }
    void clear();

    // Save depth now; zero when every save was restored.
    int depth() const { return saveDepth(); }

    // Copies of each record of type T in call order, without their depth or clips; empty when none
    // match.
    template <class T>
    std::vector<T> callsOf() const
    {
        std::vector<T> out;
        for (const RecordedCall& c : recorded) {
            if (const T* t = std::get_if<T>(&c.call)) {
                out.push_back(*t);
            }
        }
        return out;
    }

    // Counts records of type T without copying them.
    template <class T>
    std::size_t countOf() const
    {
        std::size_t n = 0;
        for (const RecordedCall& c : recorded) {
            n += std::holds_alternative<T>(c.call) ? 1 : 0;
        }
        return n;
    }

    // Every text drawn by drawText, in order.
    std::vector<std::u16string> texts() const;

    void fillRect(const IntRect& rect, Colour colour) override;
    void rectangle(const IntRect& rect, const Pen& pen, const Brush& brush) override;
    void ellipse(const IntRect& rect, const Pen& pen, const Brush& brush) override;
    void roundRect(const IntRect& rect, int cornerWidth, int cornerHeight, const Pen& pen,
        const Brush& brush) override;
    void line(IntPoint from, IntPoint to, const Pen& pen) override;
    void polyline(std::span<const IntPoint> points, const Pen& pen) override;
    void polygon(std::span<const IntPoint> points, const Pen& pen, const Brush& brush) override;
    void arc(const IntRect& box, double startDegrees, double sweepDegrees, const Pen& pen) override;
    void focusRect(const IntRect& rect) override;
    void drawText(std::u16string_view text, const IntRect& rect, TextFlags flags, const Font& font,
        Colour colour) override;
    void textOut(IntPoint topLeft, std::u16string_view text, const Font& font, Colour colour) override;
    void smoothLine(PointF from, PointF to, const Pen& pen) override;
    void smoothPolyline(std::span<const PointF> points, const Pen& pen) override;
    void smoothPolygon(std::span<const PointF> points, const Pen& pen, const Brush& brush) override;
    void smoothEllipse(const RectF& rect, const Pen& pen, const Brush& brush) override;
    void smoothArc(const RectF& box, double startDegrees, double sweepDegrees, const Pen& pen) override;
    bool drawImage(const QImage& image, const RectF& source, PointF upperLeft, PointF upperRight,
        PointF lowerLeft) override;
    void save() override;
    void restore() override;
    void clipRect(const IntRect& rect) override;
    void clipEllipse(const IntRect& rect) override;

private:
    // The bottom frame is always present, so the stack size less one is the number of open saves.
    int saveDepth() const { return static_cast<int>(clipStack.size()) - 1; }
    void add(CanvasCall call);

    std::vector<RecordedCall> recorded;
    // One frame per save level, holding the clips set at that level; the bottom frame is
    // the canvas's own state before any save.
    std::vector<std::vector<CanvasCall>> clipStack { {} };
};

} // namespace kxo::test
