/*
 * Implements the Canvas drawing interface on a QPainter, converting its colours, pens, brushes,
 * fonts and text flags into Qt equivalents. Before each shape, prepare() sets antialiasing, pen
 * and brush on the painter and leaves them set; text and image calls wrap their changes in painter
 * save and restore. Integer outlines are shrunk by one pixel to cover the same pixels as their
 * fill. Canvas save and restore are counted so that unmatched restores are ignored and the
 * destructor unwinds outstanding saves, returning the painter to its state at construction.
 */
#include "ui/QtCanvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kxo {

namespace {

    QColor toQColor(Colour c) { return QColor(c.r, c.g, c.b, c.a); }

    Qt::PenCapStyle toQtCap(LineCap cap)
    {
        switch (cap) {
        case LineCap::Flat:
            return Qt::FlatCap;
        case LineCap::Square:
            return Qt::SquareCap;
        case LineCap::Round:
            break;
        }
        // Round, and any value the switch does not list, gives a round cap.
        return Qt::RoundCap;
    }

    Qt::PenJoinStyle toQtJoin(LineJoin join)
    {
        switch (join) {
        case LineJoin::Miter:
            return Qt::MiterJoin;
        case LineJoin::Bevel:
            return Qt::BevelJoin;
        case LineJoin::Round:
            break;
        }
        // Round, and any value the switch does not list, gives a round join.
        return Qt::RoundJoin;
    }

    QPen toQPen(const Pen& pen)
    {
        if (!pen.visible) {
            return QPen(Qt::NoPen);
        }
        QPen qpen(toQColor(pen.colour));
        // A zero or negative width becomes a one-pixel pen.
        qpen.setWidthF(pen.width > 0.0 ? pen.width : 1.0);
        qpen.setCapStyle(toQtCap(pen.cap));
        qpen.setJoinStyle(toQtJoin(pen.join));
        return qpen;
    }

    QBrush toQBrush(const Brush& brush)
    {
        switch (brush.kind) {
        case Brush::Kind::None:
            break;
        case Brush::Kind::Solid:
            return QBrush(toQColor(brush.colour));
        case Brush::Kind::Linear: {
            QLinearGradient gradient(QPointF(brush.from.x, brush.from.y), QPointF(brush.to.x, brush.to.y));
            gradient.setColorAt(0.0, toQColor(brush.colour));
            gradient.setColorAt(1.0, toQColor(brush.colour2));
            return QBrush(gradient);
        }
        case Brush::Kind::Radial: {
            // Centred on `from`, spreading from colour at the centre to colour2 at `radius`.
            QRadialGradient gradient(QPointF(brush.from.x, brush.from.y), brush.radius);
            gradient.setColorAt(0.0, toQColor(brush.colour));
            gradient.setColorAt(1.0, toQColor(brush.colour2));
            return QBrush(gradient);
        }
        }
        // Kind::None, and any kind not handled above, fills nothing.
        return QBrush(Qt::NoBrush);
    }

    QString toQString(std::u16string_view text)
    {
        // Passes the length explicitly, so the view need not end in a NUL.
        return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    }

    template <class Polygon, class Point>
    Polygon toPolygonOf(std::span<const Point> points)
    {
        Polygon polygon;
        polygon.reserve(static_cast<qsizetype>(points.size()));
        for (const Point& p : points) {
            // Builds a QPoint for QPolygon and a QPointF for QPolygonF from each point's x and y.
            polygon << typename Polygon::value_type(p.x, p.y);
        }
        return polygon;
    }

    QPolygon toPolygon(std::span<const IntPoint> points) { return toPolygonOf<QPolygon>(points); }
    QPolygonF toPolygon(std::span<const PointF> points) { return toPolygonOf<QPolygonF>(points); }

    // Outlined shapes cover left..right-1 like the classic calls; Qt's rectangle of the same
    // pixels is one smaller, its outline running along the last covered row and column.
    QRectF outlineRect(const IntRect& r) { return QRectF(r.left, r.top, r.width() - 1, r.height() - 1); }

    int textAlignment(TextFlags flags)
    {
        int alignment = Qt::AlignLeft;
        // Horizontal centring wins over right alignment, and vertical centring wins over bottom
        // alignment; with neither flag set, text sits top-left.
        if (flags & kTextCenter) {
            alignment = Qt::AlignHCenter;
        } else if (flags & kTextRight) {
            alignment = Qt::AlignRight;
        }
        if (flags & kTextVCenter) {
            alignment |= Qt::AlignVCenter;
        } else if (flags & kTextBottom) {
            alignment |= Qt::AlignBottom;
        } else {
            alignment |= Qt::AlignTop;
        }
        // Word wrap applies only to multi-line text; with the single-line flag, the word-break
        // flag is ignored.
        if ((flags & kTextSingleLine) == 0 && (flags & kTextWordBreak)) {
            alignment |= Qt::TextWordWrap;
        }
        return alignment;
    }

} // namespace

RectF singleLineTextInk(std::u16string_view text, const IntRect& rect, TextFlags flags, const Font& font)
{
    const QFontMetricsF metrics(toQFont(font));
    const QString qtext = toQString(text);
    // The single-line flag is forced so the box matches one laid-out line.
    const QRectF line = metrics.boundingRect(QRectF(rect.left, rect.top, rect.width(), rect.height()),
        textAlignment(flags | kTextSingleLine), qtext);
    // Tight bounds are measured from the baseline origin, so they are moved to the line's left and
    // its top plus the ascent.
    const QRectF ink = metrics.tightBoundingRect(qtext).translated(line.left(), line.top() + metrics.ascent());
    return RectF { ink.left(), ink.top(), ink.width(), ink.height() };
}

QFont toQFont(const Font& font)
{
    QFont qfont(QString::fromStdString(font.family));
    // Height 0 falls back to 12 pixels. Either sign uses the magnitude, so -11 and 11 both give 11
    // pixels.
    qfont.setPixelSize(font.height == 0 ? 12 : std::abs(font.height));
    // Weights below 1 become 400, and weights above 1000 are capped at 1000.
    qfont.setWeight(static_cast<QFont::Weight>(font.weight < 1 ? 400 : (font.weight > 1000 ? 1000 : font.weight)));
    qfont.setItalic(font.italic);
    return qfont;
}

QtCanvas::QtCanvas(QPainter& painter)
    : painter(painter)
{
}

QtCanvas::~QtCanvas()
{
    // Unwinds saves the caller left open.
    while (saveDepth > 0) {
        restore();
    }
}

void QtCanvas::prepare(bool smooth, const Pen& pen, const Brush& brush)
{
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.setPen(toQPen(pen));
    painter.setBrush(toQBrush(brush));
}

void QtCanvas::fillRect(const IntRect& rect, Colour colour)
{
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    // Fills ignore pen and brush, so only the antialiasing hint needs setting.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(rect.left, rect.top, rect.width(), rect.height()), toQColor(colour));
}

void QtCanvas::rectangle(const IntRect& rect, const Pen& pen, const Brush& brush)
{
    prepare(false, pen, brush);
    painter.drawRect(outlineRect(rect));
}

void QtCanvas::ellipse(const IntRect& rect, const Pen& pen, const Brush& brush)
{
    prepare(false, pen, brush);
    painter.drawEllipse(outlineRect(rect));
}

void QtCanvas::roundRect(const IntRect& rect, int cornerWidth, int cornerHeight, const Pen& pen,
    const Brush& brush)
{
    prepare(false, pen, brush);
    // The corner sizes are full ellipse widths and heights, halved into radii: 8 and 8 become 4
    // and 4.
    painter.drawRoundedRect(outlineRect(rect), cornerWidth / 2.0, cornerHeight / 2.0, Qt::AbsoluteSize);
}

void QtCanvas::line(IntPoint from, IntPoint to, const Pen& pen)
{
    prepare(false, pen, Brush::none());
    painter.drawLine(QPoint(from.x, from.y), QPoint(to.x, to.y));
}

void QtCanvas::polyline(std::span<const IntPoint> points, const Pen& pen)
{
    // Fewer than two points make no line, so nothing is drawn and the painter is left untouched.
    if (points.size() < 2) {
        return;
    }
    const QPolygon polygon = toPolygon(points);
    prepare(false, pen, Brush::none());
    painter.drawPolyline(polygon);
}

void QtCanvas::polygon(std::span<const IntPoint> points, const Pen& pen, const Brush& brush)
{
    // Fewer than two points make no shape. With two, the even-odd fill covers no area, so only the
    // outline shows.
    if (points.size() < 2) {
        return;
    }
    const QPolygon polygon = toPolygon(points);
    prepare(false, pen, brush);
    painter.drawPolygon(polygon, Qt::OddEvenFill);
}

void QtCanvas::arc(const IntRect& box, double startDegrees, double sweepDegrees, const Pen& pen)
{
    prepare(false, pen, Brush::none());
    // Qt counts angles anticlockwise in sixteenths of a degree.
    painter.drawArc(outlineRect(box), static_cast<int>(std::lround(-startDegrees * 16.0)),
        static_cast<int>(std::lround(-sweepDegrees * 16.0)));
}

void QtCanvas::focusRect(const IntRect& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    // This save and restore stays local and is not counted in saveDepth.
    painter.save();
    QPen pen(Qt::white);
    pen.setWidth(1);
    pen.setStyle(Qt::DotLine);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The focus frame inverts what lies under it so it shows on any background.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawRect(outlineRect(rect));
    painter.restore();
}

void QtCanvas::drawText(std::u16string_view text, const IntRect& rect, TextFlags flags, const Font& font,
    Colour colour)
{
    if (rect.width() <= 0 || rect.height() <= 0 || text.empty()) {
        return;
    }
    const QFont qfont = toQFont(font);
    QString qtext = toQString(text);
    const bool singleLine = (flags & kTextSingleLine) != 0;
    if (singleLine) {
        // Removes each CR and turns each LF into a space, so "a\r\nb" draws as "a b".
        qtext.replace(QLatin1Char('\r'), QString()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }

    const int alignment = textAlignment(flags);
    if (flags & kTextEndEllipsis) {
        // Shortened to the rectangle's width, with an ellipsis at the end, before the clip would
        // cut it mid-glyph.
        qtext = QFontMetrics(qfont).elidedText(qtext, Qt::ElideRight, rect.width());
    }

    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(qfont);
    painter.setPen(toQColor(colour));
    const QRect qrect(rect.left, rect.top, rect.width(), rect.height());
    // Intersected with any clip already set; the restore below removes it again.
    painter.setClipRect(qrect, Qt::IntersectClip);
    painter.drawText(qrect, alignment, qtext);
    painter.restore();
}

void QtCanvas::textOut(IntPoint topLeft, std::u16string_view text, const Font& font, Colour colour)
{
    if (text.empty()) {
        return;
    }
    const QFont qfont = toQFont(font);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(qfont);
    painter.setPen(toQColor(colour));
    // Qt draws text at a point on its baseline, so the ascent is added to turn the given top into
    // that baseline.
    painter.drawText(QPointF(topLeft.x, topLeft.y + QFontMetrics(qfont).ascent()), toQString(text));
    painter.restore();
}

void QtCanvas::smoothLine(PointF from, PointF to, const Pen& pen)
{
    prepare(true, pen, Brush::none());
    painter.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
}

void QtCanvas::smoothPolyline(std::span<const PointF> points, const Pen& pen)
{
    if (points.size() < 2) {
        return;
    }
    const QPolygonF polygon = toPolygon(points);
    prepare(true, pen, Brush::none());
    painter.drawPolyline(polygon);
}

void QtCanvas::smoothPolygon(std::span<const PointF> points, const Pen& pen, const Brush& brush)
{
    if (points.size() < 2) {
        return;
    }
    const QPolygonF polygon = toPolygon(points);
    prepare(true, pen, brush);
    painter.drawPolygon(polygon, Qt::OddEvenFill);
}

void QtCanvas::smoothEllipse(const RectF& rect, const Pen& pen, const Brush& brush)
{
    prepare(true, pen, brush);
    painter.drawEllipse(QRectF(rect.x, rect.y, rect.width, rect.height));
}

void QtCanvas::smoothArc(const RectF& box, double startDegrees, double sweepDegrees, const Pen& pen)
{
    prepare(true, pen, Brush::none());
    painter.drawArc(QRectF(box.x, box.y, box.width, box.height), static_cast<int>(std::lround(-startDegrees * 16.0)),
        static_cast<int>(std::lround(-sweepDegrees * 16.0)));
}

bool QtCanvas::drawImage(const QImage& image, const RectF& source, PointF upperLeft, PointF upperRight,
    PointF lowerLeft)
{
    // Fails without drawing when the image is null, the source is empty, or the source reaches
    // outside the image.
    if (image.isNull() || source.width <= 0.0 || source.height <= 0.0 || source.x < 0.0 || source.y < 0.0
        || source.x + source.width > image.width() || source.y + source.height > image.height()) {
        return false;
    }
    // The affine map taking the source rectangle onto the parallelogram.
    const double m11 = (upperRight.x - upperLeft.x) / source.width;
    const double m12 = (upperRight.y - upperLeft.y) / source.width;
    const double m21 = (lowerLeft.x - upperLeft.x) / source.height;
    const double m22 = (lowerLeft.y - upperLeft.y) / source.height;
    // The offsets make the source corner (x, y) land on upperLeft. Source 0,0,10,10 with upperLeft
    // (5,5), upperRight (25,5) and lowerLeft (5,25) gives a scale of 2 and a shift of (5,5).
    const double dx = upperLeft.x - m11 * source.x - m21 * source.y;
    const double dy = upperLeft.y - m12 * source.x - m22 * source.y;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Combined with the painter's current transform, so any transform the caller set still
    // applies.
    painter.setWorldTransform(QTransform(m11, m12, m21, m22, dx, dy), true);
    const QRectF qsource(source.x, source.y, source.width, source.height);
    // Drawn at the source rectangle's own coordinates, which the transform carries onto the
    // parallelogram.
    painter.drawImage(qsource, image, qsource);
    painter.restore();
    return true;
}

void QtCanvas::save()
{
    painter.save();
    ++saveDepth;
}

void QtCanvas::restore()
{
    // An unmatched restore would pop the state of whoever handed us the painter.
    if (saveDepth == 0) {
        return;
    }
    painter.restore();
    --saveDepth;
}

void QtCanvas::clipRect(const IntRect& rect)
{
    // A negative size becomes an empty clip, which hides everything drawn until restore.
    const QRect qrect(rect.left, rect.top, std::max(0, rect.width()), std::max(0, rect.height()));
    // With a clip already set, the new one intersects it, so nested clips only narrow.
    painter.setClipRect(qrect, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void QtCanvas::clipEllipse(const IntRect& rect)
{
    QPainterPath path;
    path.addEllipse(QRectF(rect.left, rect.top, std::max(0, rect.width()), std::max(0, rect.height())));
    // Works like clipRect, but with an elliptical path that intersects any existing clip.
    painter.setClipPath(path, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

} // namespace kxo
