/*
 * Implements the recording canvas. Each drawing call is wrapped in its matching record and handed
 * to add, which stamps it with the current save depth and a flattened copy of every clip on the
 * clip stack. save pushes an empty clip frame and restore pops one, so clips set after a save drop
 * out of later records once it is restored. drawImage is the only call that computes a result: it
 * reports whether the source rectangle fits inside the image.
 */
#include "support/ui/RecordingCanvas.h"

#include <QImage>

namespace kxo::test {

// Drops every record and resets the clip stack to its single bottom frame, so depth returns to
// zero.
void RecordingCanvas::clear()
{
    recorded.clear();
    clipStack.assign(1, {});
}

// Filters the records to TextCall entries only; textOut calls are stored as TextOutCall and do not
// appear here.
std::vector<std::u16string> RecordingCanvas::texts() const
{
    std::vector<std::u16string> out;
    for (const TextCall& t : callsOf<TextCall>()) {
        out.push_back(t.text);
    }
    return out;
}

// Collects clips from the bottom frame up, so a record lists outer clips before inner ones; for
// example clipRect A, save, clipEllipse B, then fillRect gives the fill depth 1 and clips A then
// B.
void RecordingCanvas::add(CanvasCall call)
{
    RecordedCall entry { std::move(call), saveDepth(), {} };
    for (const auto& frame : clipStack) {
        entry.clips.insert(entry.clips.end(), frame.begin(), frame.end());
    }
    recorded.push_back(std::move(entry));
}

void RecordingCanvas::fillRect(const IntRect& rect, Colour colour) { add(FillRectCall { rect, colour }); }

void RecordingCanvas::rectangle(const IntRect& rect, const Pen& pen, const Brush& brush)
{
    add(RectangleCall { rect, pen, brush });
}

void RecordingCanvas::ellipse(const IntRect& rect, const Pen& pen, const Brush& brush)
{
    add(EllipseCall { rect, pen, brush });
}

void RecordingCanvas::roundRect(const IntRect& rect, int cornerWidth, int cornerHeight, const Pen& pen,
    const Brush& brush)
{
    add(RoundRectCall { rect, cornerWidth, cornerHeight, pen, brush });
}

void RecordingCanvas::line(IntPoint from, IntPoint to, const Pen& pen) { add(LineCall { from, to, pen }); }

void RecordingCanvas::polyline(std::span<const IntPoint> points, const Pen& pen)
{
    add(PolylineCall { { points.begin(), points.end() }, pen });
}

void RecordingCanvas::polygon(std::span<const IntPoint> points, const Pen& pen, const Brush& brush)
{
    add(PolygonCall { { points.begin(), points.end() }, pen, brush });
}

void RecordingCanvas::arc(const IntRect& box, double startDegrees, double sweepDegrees, const Pen& pen)
{
    add(ArcCall { box, startDegrees, sweepDegrees, pen });
}

void RecordingCanvas::focusRect(const IntRect& rect) { add(FocusRectCall { rect }); }

void RecordingCanvas::drawText(std::u16string_view text, const IntRect& rect, TextFlags flags, const Font& font,
    Colour colour)
{
    add(TextCall { std::u16string(text), rect, flags, font, colour });
}

void RecordingCanvas::textOut(IntPoint topLeft, std::u16string_view text, const Font& font, Colour colour)
{
    add(TextOutCall { topLeft, std::u16string(text), font, colour });
}

void RecordingCanvas::smoothLine(PointF from, PointF to, const Pen& pen) { add(SmoothLineCall { from, to, pen }); }

void RecordingCanvas::smoothPolyline(std::span<const PointF> points, const Pen& pen)
{
    add(SmoothPolylineCall { { points.begin(), points.end() }, pen });
}

void RecordingCanvas::smoothPolygon(std::span<const PointF> points, const Pen& pen, const Brush& brush)
{
    add(SmoothPolygonCall { { points.begin(), points.end() }, pen, brush });
}

void RecordingCanvas::smoothEllipse(const RectF& rect, const Pen& pen, const Brush& brush)
{
    add(SmoothEllipseCall { rect, pen, brush });
}

void RecordingCanvas::smoothArc(const RectF& box, double startDegrees, double sweepDegrees, const Pen& pen)
{
    add(SmoothArcCall { box, startDegrees, sweepDegrees, pen });
}

bool RecordingCanvas::drawImage(const QImage& image, const RectF& source, PointF upperLeft, PointF upperRight,
    PointF lowerLeft)
{
    // Same acceptance rule as the painter canvas, so fallbacks can be tested here.
    const bool drawn = !image.isNull() && source.width > 0.0 && source.height > 0.0 && source.x >= 0.0
        && source.y >= 0.0 && source.x + source.width <= image.width() && source.y + source.height <= image.height();
    // The record is kept whether or not the image was accepted, and drawn tells which.
    add(ImageCall { image.width(), image.height(), source, upperLeft, upperRight, lowerLeft, drawn });
    return drawn;
}

void RecordingCanvas::save()
{
    // The SaveCall is recorded at the old depth, before the new frame raises it.
    add(SaveCall {});
    clipStack.emplace_back();
}

void RecordingCanvas::restore()
{
    // The bottom frame is never popped, so an unmatched restore leaves depth at zero; the frame
    // goes first, so the RestoreCall is recorded at the depth it returns to.
    if (clipStack.size() > 1) {
        clipStack.pop_back();
    }
    add(RestoreCall {});
}

void RecordingCanvas::clipRect(const IntRect& rect)
{
    // Recorded before it joins the top frame, so the ClipRectCall's own clip list leaves it out
    // while every later record includes it.
    add(ClipRectCall { rect });
    clipStack.back().push_back(ClipRectCall { rect });
}

void RecordingCanvas::clipEllipse(const IntRect& rect)
{
    add(ClipEllipseCall { rect });
    clipStack.back().push_back(ClipEllipseCall { rect });
}

} // namespace kxo::test
