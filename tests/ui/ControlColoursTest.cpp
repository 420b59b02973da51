/*
 * Checks paintControlOnBrush by rendering real Qt check boxes and radio buttons under the test
 * application and counting pixels close to given colours. One test reads the palette roles for the
 * active and disabled groups and compares enabled and disabled renders. The other compares
 * unchecked, checked and disabled indicators with no label, so every text-coloured pixel belongs
 * to the indicator. Tolerances are per channel, so anti-aliased edges still count.
 */
#include "ui/ControlColours.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QRadioButton>

#include "support/ui/QtTestApp.h"

namespace kxo {
namespace {

// The text and brush colours passed to paintControlOnBrush in both tests.
constexpr Colour kText { 235, 242, 248 };
constexpr Colour kBrush { 18, 25, 32 };

// Pixels of the rendered control within `tolerance` of a colour in every channel.
int pixelsNear(const QImage& image, Colour colour, int tolerance)
{
    // Red, green and blue are each compared separately, and alpha is ignored.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.r) <= tolerance && std::abs(pixel.green() - colour.g) <= tolerance
                && std::abs(pixel.blue() - colour.b) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

QImage rendered(QWidget& control)
{
    // A fixed size keeps the renders of one control comparable across its states.
    control.resize(120, 26);
    // Converting to RGB32 drops alpha, so pixelColor reads the opaque colours compared above.
    return control.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ControlColours, DisabledTextStaysGrey)
{
    test::qtTestApp();
    // A short label gives the enabled render some text pixels to count.
    QCheckBox box(QStringLiteral("вкл"));
    paintControlOnBrush(box, kText, kBrush);
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::ButtonText, QPalette::Text }) {
        EXPECT_EQ(box.palette().color(QPalette::Active, role), QColor(235, 242, 248));
        // The disabled roles hold a fixed grey whatever text colour was passed.
        EXPECT_EQ(box.palette().color(QPalette::Disabled, role), QColor(109, 109, 109));
    }

    const QImage enabled = rendered(box);
    box.setEnabled(false);
    const QImage disabled = rendered(box);
    EXPECT_GT(pixelsNear(enabled, kText, 12), 0);
    // The looser tolerance of 40 makes even faint text-coloured pixels fail the disabled render.
    EXPECT_EQ(pixelsNear(disabled, kText, 40), 0) << "no text in the enabled colour";
    EXPECT_GT(pixelsNear(disabled, kDisabledControlTextColour, 12), 0);
}

TEST(ControlColours, CheckedRadioAndBoxShowAMarkInTheTextColour)
{
    test::qtTestApp();
    // No label: whatever the text colour shows is the indicator.
    QRadioButton radio;
    QCheckBox box;
    // Both controls go through the same checks, and the trace names which one failed.
    for (QAbstractButton* control : std::initializer_list<QAbstractButton*> { &radio, &box }) {
        SCOPED_TRACE(control->metaObject()->className());
        paintControlOnBrush(*control, kText, kBrush);
        control->setChecked(false);
        // A tolerance of 60 lets anti-aliased indicator pixels count as text colour.
        const int ring = pixelsNear(rendered(*control), kText, 60);
        control->setChecked(true);
        const int ringAndMark = pixelsNear(rendered(*control), kText, 60);
        // The unchecked ring shows on the brush; the mark fills a good part of it.
        EXPECT_GT(ring, 8);
        // Checking must add at least 12 text-coloured pixels to the unchecked ring.
        EXPECT_GE(ringAndMark, ring + 12);
        control->setEnabled(false);
        EXPECT_EQ(pixelsNear(rendered(*control), kText, 60), 0) << "a disabled indicator is grey";
        // The control is re-enabled at the end of each pass, leaving it as it was before the
        // checks.
        control->setEnabled(true);
    }
}

} // namespace
} // namespace kxo
