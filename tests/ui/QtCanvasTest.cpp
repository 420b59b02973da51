/*
 * Paints onto small ARGB images through a QPainter wrapped in QtCanvas and reads the pixels back.
 * The checks cover rectangle edges, elliptical clips and their save and restore pairs, text and
 * antialiased shapes staying inside their boxes, and image drawing into a parallelogram. Each
 * canvas lives in its own scope, so its painter is finished before pixels are read.
 */
#include "ui/QtCanvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "support/ui/QtTestApp.h"

namespace kxo {
namespace {

    constexpr Colour kBlack = rgb(0, 0, 0);
    constexpr Colour kRed = rgb(200, 20, 30);

    // Opaque black, so any painted colour can be told apart from untouched pixels.
    QImage blankImage(int w, int h)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::black);
        return image;
    }

    // Converts a pixel to Colour including alpha, so comparisons also check opacity.
    Colour pixel(const QImage& image, int x, int y)
    {
        const QRgb p = image.pixel(x, y);
        return rgba(qRed(p), qGreen(p), qBlue(p), qAlpha(p));
    }

    // fillRect takes left, top, right and bottom, with right and bottom exclusive. {2, 3, 6, 8}
    // covers x 2 to 5 and y 3 to 7.
    TEST(QtCanvas, FillRectCoversLeftTopButNotRightBottom)
    {
        QImage image = blankImage(10, 10);
        {
            QPainter painter(&image);
            QtCanvas canvas(painter);
            canvas.fillRect({ 2, 3, 6, 8 }, kRed);
        }
        EXPECT_EQ(pixel(image, 2, 3), kRed);
        EXPECT_EQ(pixel(image, 5, 7), kRed);
        // Column 6 is the exclusive right edge.
        EXPECT_EQ(pixel(image, 6, 7), kBlack);
        EXPECT_EQ(pixel(image, 5, 8), kBlack);
        EXPECT_EQ(pixel(image, 1, 3), kBlack);
    }

    // A clip set after save limits painting until the matching restore, and nothing after that.
    TEST(QtCanvas, EllipseClipLastsUntilRestore)
    {
        QImage image = blankImage(20, 20);
        {
            QPainter painter(&image);
            QtCanvas canvas(painter);
            canvas.save();
            canvas.clipEllipse({ 0, 0, 20, 20 });
            canvas.fillRect({ 0, 0, 20, 20 }, kRed);
            canvas.restore();
            // The top-right pixel lies outside the ellipse, so red never reached it. This fill can
            // only show if the clip is gone.
            canvas.fillRect({ 19, 0, 20, 1 }, rgb(1, 2, 3));
        }
        EXPECT_EQ(pixel(image, 10, 10), kRed);
        EXPECT_EQ(pixel(image, 0, 0), kBlack) << "corner lies outside the ellipse";
        EXPECT_EQ(pixel(image, 19, 0), rgb(1, 2, 3)) << "the clip ended with restore";
    }

    // A restore with no matching save is ignored. When the canvas is destroyed it undoes only the
    // saves it made itself, so the clip set on the painter beforehand survives.
    TEST(QtCanvas, UnmatchedRestoreLeavesThePainterState)
    {
        QImage image = blankImage(4, 4);
        QPainter painter(&image);
        painter.setClipRect(QRect(0, 0, 2, 2));
        {
            QtCanvas canvas(painter);
            // There is no save yet, so this must not pop the painter's own state.
            canvas.restore();
            canvas.save();
            canvas.clipRect({ 0, 0, 1, 1 });
        } // the canvas unwinds its own save
        EXPECT_TRUE(painter.hasClipping());
        EXPECT_EQ(painter.clipBoundingRect().toRect(), QRect(0, 0, 2, 2));
    }

    // Text and the small ellipse must not paint outside their rectangles, and the ellipse's centre
    // must be exactly red. A font needs the application created first.
    TEST(QtCanvas, TextAndSmoothShapesPaintInsideTheirBox)
    {
        test::qtTestApp();
        QImage image = blankImage(120, 40);
        {
            QPainter painter(&image);
            QtCanvas canvas(painter);
            canvas.drawText(u"Player", { 10, 10, 110, 30 }, kTextSingleLine | kTextVCenter | kTextEndEllipsis,
                Font { "Segoe UI", -11, 600 }, rgb(255, 255, 255));
            canvas.smoothEllipse({ 0, 0, 6, 6 }, Pen::none(), Brush::solid(kRed));
        }
        int lit = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const Colour c = pixel(image, x, y);
                // The text is white and the ellipse is red, so bright red and green together pick
                // out text pixels only.
                if (c.r > 100 && c.g > 100) {
                    ++lit;
                    EXPECT_TRUE(x >= 10 && x < 110 && y >= 10 && y < 30) << x << "," << y;
                }
            }
        }
        EXPECT_GT(lit, 0);
        EXPECT_EQ(pixel(image, 3, 3), kRed);
    }

    // The three points are where the source rectangle's top-left, top-right and bottom-left
    // corners land. Giving x 20 for top-left and x 0 for top-right mirrors the image.
    TEST(QtCanvas, ImageIntoMirroredParallelogram)
    {
        QImage source(2, 1, QImage::Format_ARGB32);
        source.setPixel(0, 0, qRgb(255, 0, 0));
        source.setPixel(1, 0, qRgb(0, 0, 255));
        QImage image = blankImage(20, 10);
        {
            QPainter painter(&image);
            QtCanvas canvas(painter);
            // Upper corners swapped: the left source pixel lands on the right.
            EXPECT_TRUE(canvas.drawImage(source, { 0, 0, 2, 1 }, { 20, 0 }, { 0, 0 }, { 20, 10 }));
            // A source rectangle 3 wide on a 2-wide image is rejected.
            EXPECT_FALSE(canvas.drawImage(source, { 0, 0, 3, 1 }, { 0, 0 }, { 1, 0 }, { 0, 1 }));
            // A null image is rejected.
            EXPECT_FALSE(canvas.drawImage(QImage(), { 0, 0, 1, 1 }, { 0, 0 }, { 1, 0 }, { 0, 1 }));
        }
        EXPECT_GT(pixel(image, 17, 5).r, 200);
        EXPECT_GT(pixel(image, 2, 5).b, 200);
    }

} // namespace
} // namespace kxo
