#pragma once

#include "ui/Canvas.h"

class QFont;
class QPainter;

namespace kxo {

// The Qt font the canvas draws `font` with; windows give it to their controls as well.
QFont toQFont(const Font& font);

// Where the ink of one line of `text` falls when drawText lays it out in `rect` by `flags`
// (alignment only), without the clip to `rect`: its glyphs' tight bounds.
RectF singleLineTextInk(std::u16string_view text, const IntRect& rect, TextFlags flags, const Font& font);

// The canvas on a QPainter (a widget being painted, or an image as a back buffer). Integer
// shapes are drawn aliased and smooth ones anti-aliased, whatever hints the painter held.
class QtCanvas final : public Canvas {
public:
    explicit QtCanvas(QPainter& painter);
    ~QtCanvas() override;

    QtCanvas(const QtCanvas&) = delete;
    QtCanvas& operator=(const QtCanvas&) = delete;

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
    void prepare(bool smooth, const Pen& pen, const Brush& brush);

    QPainter& painter;
    int saveDepth = 0;
};

} // namespace kxo
