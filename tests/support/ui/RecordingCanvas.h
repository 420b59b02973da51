#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "ui/Canvas.h"

namespace kxo::test {

struct FillRectCall {
    IntRect rect;
    Colour colour;
};
struct RectangleCall {
    IntRect rect;
    Pen pen;
    Brush brush;
};
struct EllipseCall {
    IntRect rect;
    Pen pen;
    Brush brush;
};
struct RoundRectCall {
    IntRect rect;
    int cornerWidth = 0;
    int cornerHeight = 0;
    Pen pen;
    Brush brush;
};
struct LineCall {
    IntPoint from;
    IntPoint to;
    Pen pen;
};
struct PolylineCall {
    std::vector<IntPoint> points;
    Pen pen;
};
struct PolygonCall {
    std::vector<IntPoint> points;
    Pen pen;
    Brush brush;
};
struct ArcCall {
    IntRect box;
    double startDegrees = 0;
    double sweepDegrees = 0;
    Pen pen;
};
struct FocusRectCall {
    IntRect rect;
};
struct TextCall {
    std::u16string text;
    IntRect rect;
    TextFlags flags = 0;
    Font font;
    Colour colour;
};
struct TextOutCall {
    IntPoint topLeft;
    std::u16string text;
    Font font;
    Colour colour;
};
struct SmoothLineCall {
    PointF from;
    PointF to;
    Pen pen;
};
struct SmoothPolylineCall {
    std::vector<PointF> points;
    Pen pen;
};
struct SmoothPolygonCall {
    std::vector<PointF> points;
    Pen pen;
    Brush brush;
};
struct SmoothEllipseCall {
    RectF rect;
    Pen pen;
    Brush brush;
};
struct SmoothArcCall {
    RectF box;
    double startDegrees = 0;
    double sweepDegrees = 0;
    Pen pen;
};
struct ImageCall {
    int imageWidth = 0;
    int imageHeight = 0;
    RectF source;
    PointF upperLeft;
    PointF upperRight;
    PointF lowerLeft;
    bool drawn = false;
};
struct SaveCall { };
struct RestoreCall { };
struct ClipRectCall {
    IntRect rect;
};
struct ClipEllipseCall {
    IntRect rect;
};

using CanvasCall = std::variant<FillRectCall, RectangleCall, EllipseCall, RoundRectCall, LineCall, PolylineCall,
    PolygonCall, ArcCall, FocusRectCall, TextCall, TextOutCall, SmoothLineCall, SmoothPolylineCall,
    SmoothPolygonCall, SmoothEllipseCall, SmoothArcCall, ImageCall, SaveCall, RestoreCall, ClipRectCall,
    ClipEllipseCall>;

// One recorded call with the save depth and the clips in force when it was made.
struct RecordedCall {
    CanvasCall call;
    int depth = 0;
    std::vector<CanvasCall> clips;
};

// A canvas that draws nothing and keeps every call with its arguments, so that tests can
// check the geometry, colours, pens and texts of a paint routine.
class RecordingCanvas final : public Canvas {
public:
    const std::vector<RecordedCall>& calls() const { return recorded; }
    void clear();

    // Save depth now; zero when every save was restored.
    int depth() const { return saveDepth(); }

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
    int saveDepth() const { return static_cast<int>(clipStack.size()) - 1; }
    void add(CanvasCall call);

    std::vector<RecordedCall> recorded;
    // One frame per save level, holding the clips set at that level; the bottom frame is
    // the canvas's own state before any save.
    std::vector<std::vector<CanvasCall>> clipStack { {} };
};

} // namespace kxo::test
