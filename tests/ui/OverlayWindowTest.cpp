/*
 * Tests the overlay that lists room members: how peer status becomes rows, where the window sits
 * for a row count and screen height, which row changes count as a change, what the recording
 * canvas receives for each row state, and how the window shape is cut from the key colour. Pure
 * static methods (makeOverlayRows, placement, sameRows, paint, shapeOf) are checked without a
 * window. The Qt fixture tests then drive a created window through setRows, show and render. They
 * read back its flags, geometry, paint and shape counters, and its keyed image.
 */
#include "ui/OverlayWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QScreen>

#include <vector>

#include "support/ui/OverlayRows.h"
#include "support/ui/QtTestApp.h"
#include "support/ui/RecordingCanvas.h"
#include "ui/BeamAvatar.h"

namespace kxo {
namespace {

    using test::EllipseCall;
    using test::FillRectCall;
    using test::LineCall;
    using test::RecordingCanvas;
    using test::TextCall;

    using test::overlayRow;

    // Each peer gives one row in the same order, with no filtering. The mic level is clamped into
    // [0, 1], and the spectrum is copied across.
    TEST(OverlayRows, OnePerPeerInOrderWithTheLevelClamped)
    {
        std::vector<PeerStatus> peers(3);
        peers[0].nick = "Ann";
        peers[0].iconIndex = 4;
        // A negative level must come out as 0.
        peers[0].micLevel = -0.5f;
        peers[0].muted = true;
        peers[1].nick = "";
        // A level above 1 must come out as exactly 1.
        peers[1].micLevel = 1.7f;
        peers[1].speaking = true;
        peers[1].spectrum[19] = 0.25f;
        peers[2].nick = "Cy";
        peers[2].micLevel = 0.4f;
        // Offline peers must still get a row.
        peers[2].state = 3; // offline members are listed too

        const std::vector<OverlayRow> rows = makeOverlayRows(peers);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].name, "Ann");
        EXPECT_EQ(rows[0].iconIndex, 4);
        EXPECT_TRUE(rows[0].muted);
        EXPECT_EQ(rows[0].level, 0.0f);
        EXPECT_EQ(rows[1].name, "");
        EXPECT_TRUE(rows[1].speaking);
        EXPECT_EQ(rows[1].level, 1.0f);
        EXPECT_EQ(rows[1].spectrum[19], 0.25f);
        EXPECT_EQ(rows[2].level, 0.4f);
    }

    // One placement expectation: for this many rows on a screen this tall, the window's expected
    // left, top, right and bottom.
    struct PlacementCase {
        std::size_t rows;
        int screenHeight;
        IntRect expected;
    };

    // The expected rectangles show the rule. The window is 158 wide at x 18 and 86 high with no
    // rows. With rows it is 34 + 52 per row + 2 high, so 88 for one row, 140 for two and 556 for
    // ten. It is centred vertically when at least 50 pixels are spare, and otherwise its top is
    // pinned at 24.
    TEST(OverlayWindow, PlacementByRowCountAndScreenHeight)
    {
        // Worked numbers: (600 - 86) / 2 = 257 and (600 - 88) / 2 = 256. For ten rows, 606 - 556 =
        // 50 spare gives top 25, while 605 - 556 = 49 spare keeps top 24. A zero screen height
        // also pins the top at 24.
        const PlacementCase cases[] = {
            { 0, 600, { 18, 257, 176, 343 } },
            { 1, 600, { 18, 256, 176, 344 } },
            { 10, 560, { 18, 24, 176, 580 } }, // 4 pixels to spare: pinned, bottom below the screen
            { 10, 605, { 18, 24, 176, 580 } }, // 49 to spare: still pinned
            { 10, 606, { 18, 25, 176, 581 } }, // 50 to spare: centred
            { 10, 607, { 18, 25, 176, 581 } }, // halves round down
            { 2, 0, { 18, 24, 176, 164 } },
        };
        for (const PlacementCase& c : cases) {
            EXPECT_EQ(OverlayWindow::placement(c.rows, c.screenHeight), c.expected)
                << c.rows << " rows on " << c.screenHeight;
        }
    }

    // sameRows ignores level changes under 0.01 and ignores the spectrum. Any difference in name,
    // icon, speaking or muted counts as a change, as does the row count or the row order.
    TEST(OverlayWindow, RowComparison)
    {
        // The base list. The first row has a level of 0.50, so 0.505 stays equal and 0.52 counts
        // as a change.
        const std::vector<OverlayRow> base { overlayRow("Ann", 1, 0.50f), overlayRow("Bob", 2) };
        struct Case {
            const char* what;
            std::vector<OverlayRow> other;
            bool equal;
        };
        // Differs from base[0] only in one spectrum bin, so the comparison must still report
        // equal.
        OverlayRow withSpectrum = base[0];
        withSpectrum.spectrum[3] = 0.9f;
        const Case cases[] = {
            { "identical", base, true },
            { "level within 0.01", { overlayRow("Ann", 1, 0.505f), overlayRow("Bob", 2) }, true },
            { "level moved by 0.02", { overlayRow("Ann", 1, 0.52f), overlayRow("Bob", 2) }, false },
            { "spectrum ignored", { withSpectrum, overlayRow("Bob", 2) }, true },
            { "name", { overlayRow("Anne", 1, 0.50f), overlayRow("Bob", 2) }, false },
            { "icon", { overlayRow("Ann", 3, 0.50f), overlayRow("Bob", 2) }, false },
            { "speaking", { overlayRow("Ann", 1, 0.50f, true), overlayRow("Bob", 2) }, false },
            { "muted", { overlayRow("Ann", 1, 0.50f, false, true), overlayRow("Bob", 2) }, false },
            { "fewer rows", { overlayRow("Ann", 1, 0.50f) }, false },
            { "order", { overlayRow("Bob", 2), overlayRow("Ann", 1, 0.50f) }, false },
        };
        for (const Case& c : cases) {
            EXPECT_EQ(OverlayWindow::sameRows(base, c.other), c.equal) << c.what;
        }
        // Two empty lists compare equal.
        EXPECT_TRUE(OverlayWindow::sameRows({}, {}));
    }

    // With no rows, the only call is one fill of the whole client area in the key colour. That
    // colour is later cut out of the window shape.
    TEST(OverlayPaint, NoRowsShowsOnlyTheKeyColour)
    {
        RecordingCanvas canvas;
        OverlayWindow::paint(canvas, {}, 158, 86);
        ASSERT_EQ(canvas.calls().size(), 1u);
        const auto fill = canvas.callsOf<FillRectCall>().at(0);
        EXPECT_EQ(fill.rect, (IntRect { 0, 0, 158, 86 }));
        EXPECT_EQ(fill.colour, rgb(8, 10, 12));
    }

    // One painting expectation for the second row: whether the avatar ring is lit, how high the
    // level bar is, and the name's colour.
    struct RowPaintCase {
        const char* what;
        OverlayRow row;
        bool lit;
        int barHeight; // 0: no bar
        Colour text;
    };

    // A row is lit when it is speaking or its level is at least 0.08, and 0.07 is not enough. A
    // lit row at level 0 still shows a bar of 3 pixels, and levels of 1 or more give the full
    // 26-pixel track. Muted overrides everything: there is no bar, the ring is dim, the name uses
    // the muted colour, and one slash line is drawn.
    TEST(OverlayPaint, RowElementsByState)
    {
        const Colour dim = rgb(164, 181, 188);
        const Colour lit = rgb(218, 232, 228);
        const Colour mutedText = rgb(151, 120, 124);
        // Bar heights traced from the cases: level 0.5 gives 14, level 0.08 gives 4, and levels
        // 1.0 and 3.0 both give 26.
        const RowPaintCase cases[] = {
            { "silent", overlayRow("Ann", 0, 0.0f), false, 0, dim },
            { "speaking at level 0", overlayRow("Ann", 0, 0.0f, true), true, 3, lit },
            { "level 0.08 without the mark", overlayRow("Ann", 0, 0.08f), true, 4, lit },
            { "level 0.07 without the mark", overlayRow("Ann", 0, 0.07f), false, 0, dim },
            { "full level", overlayRow("Ann", 0, 1.0f, true), true, 26, lit },
            { "over-full level", overlayRow("Ann", 0, 3.0f), true, 26, lit },
            { "half level", overlayRow("Ann", 0, 0.5f, true), true, 14, lit },
            { "muted while speaking loudly", overlayRow("Ann", 0, 1.0f, true, true), false, 0, mutedText },
        };
        for (const RowPaintCase& c : cases) {
            RecordingCanvas canvas;
            // Row 1 of two, so the row's reference y is 34 + 52 = 86.
            OverlayWindow::paint(canvas, { overlayRow("first"), c.row }, 158, 140);
            // Row 1's reference y, matching the comment above the paint call.
            const int a = 86;
            std::vector<FillRectCall> fills;
            for (const FillRectCall& f : canvas.callsOf<FillRectCall>()) {
                // Keeps only fills in the level column at x 8 that start at or below this row.
                // This leaves out the background fill and the first row's track.
                if (f.rect.left == 8 && f.rect.top >= a) {
                    fills.push_back(f);
                }
            }
            // The first kept fill is the 26-pixel track from a + 3 to a + 29. The bar, when
            // present, grows up from the track's bottom edge.
            ASSERT_EQ(fills.size(), c.barHeight > 0 ? 2u : 1u) << c.what;
            EXPECT_EQ(fills[0].rect, (IntRect { 8, a + 3, 12, a + 29 })) << c.what;
            EXPECT_EQ(fills[0].colour, rgb(37, 48, 54));
            if (c.barHeight > 0) {
                EXPECT_EQ(fills[1].rect, (IntRect { 8, a + 29 - c.barHeight, 12, a + 29 })) << c.what;
            }

            const auto ellipses = canvas.callsOf<EllipseCall>();
            // The ring is the last ellipse drawn, a 36 by 36 square at x 14 to 50.
            const EllipseCall& ring = ellipses.back();
            EXPECT_EQ(ring.rect, (IntRect { 14, a - 1, 50, a + 35 })) << c.what;
            EXPECT_EQ(ring.pen.colour, c.lit ? rgb(236, 247, 244) : rgb(46, 70, 72)) << c.what;

            // Each row draws its name twice. The first copy is near-black and offset by one pixel
            // down and right, as a shadow. So the second row's calls are texts 2 and 3.
            const auto texts = canvas.callsOf<TextCall>();
            ASSERT_EQ(texts.size(), 4u);
            EXPECT_EQ(texts[2].rect, (IntRect { 56, a + 1, 144, a + 17 }));
            EXPECT_EQ(texts[2].colour, rgb(4, 7, 9));
            EXPECT_EQ(texts[3].rect, (IntRect { 55, a, 143, a + 16 }));
            EXPECT_EQ(texts[3].colour, c.text) << c.what;
            EXPECT_EQ(texts[3].flags, kTextSingleLine | kTextVCenter | kTextEndEllipsis);
            EXPECT_EQ(texts[3].font, (Font { "Segoe UI", -11, 600 }));

            const auto lines = canvas.callsOf<LineCall>();
            // The muted mark is one diagonal line, 2 pixels wide, across the avatar.
            if (c.row.muted) {
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0].from, (IntPoint { 23, a + 27 }));
                EXPECT_EQ(lines[0].to, (IntPoint { 41, a + 7 }));
                EXPECT_EQ(lines[0].pen, Pen::solid(rgb(196, 92, 96), 2));
            } else {
                EXPECT_TRUE(lines.empty()) << c.what;
            }
        }
    }

    // The bar colour comes from the row's icon index. Icon 14 gives the same colour as icon 0.
    TEST(OverlayPaint, BarTakesTheAccentTintedTowardsGrey)
    {
        const std::pair<int, Colour> cases[] = {
            { 0, rgb(210, 108, 101) }, { 1, rgb(221, 182, 98) }, { 2, rgb(77, 197, 180) }, { 14, rgb(210, 108, 101) },
        };
        for (const auto& [icon, colour] : cases) {
            RecordingCanvas canvas;
            OverlayWindow::paint(canvas, { overlayRow("Ann", icon, 1.0f, true) }, 158, 88);
            // Fill 0 is the background, fill 1 is the track, and fill 2 is the bar.
            const auto fills = canvas.callsOf<FillRectCall>();
            ASSERT_GE(fills.size(), 3u);
            EXPECT_EQ(fills[2].colour, colour) << icon;
        }
    }

    // An empty nick is drawn as "Player". The UTF-8 nick must arrive as the UTF-16 text listed in
    // expected, and each name appears twice because of the shadow.
    TEST(OverlayPaint, EmptyNickShowsPlayerAndNicksAreConverted)
    {
        RecordingCanvas canvas;
        OverlayWindow::paint(canvas, { overlayRow(""), overlayRow("\xD0\x9C\xD0\xB8\xD1\x80") }, 158, 140);
        const std::vector<std::u16string> expected { u"Player", u"Player", u"Мир", u"Мир" };
        EXPECT_EQ(canvas.texts(), expected);
    }

    // A 4 by 2 image given row by row, and the rectangles that the shape must contain.
    struct ShapeCase {
        const char* what;
        std::vector<QRgb> pixels; // 4 x 2, row by row
        std::vector<QRect> shown;
    };

    // shapeOf keeps every pixel whose RGB differs from the key colour, even by one step. It cuts
    // any pixel that equals the key colour in RGB, whatever its alpha. Pixels are merged into
    // horizontal bands.
    TEST(OverlayShape, CutsAwayExactlyTheKeyColour)
    {
        // Must match the fill colour in the NoRowsShowsOnlyTheKeyColour test.
        const QRgb k = qRgb(8, 10, 12);
        const QRgb bar = qRgb(210, 108, 101);
        const ShapeCase cases[] = {
            { "only the key colour: nothing shows", { k, k, k, k, k, k, k, k }, {} },
            { "a row's pixel shows", { k, bar, k, k, k, k, k, k }, { QRect(1, 0, 1, 1) } },
            { "an edge blended one step off the key colour shows, as the colour key keeps it",
                { k, qRgb(9, 10, 12), k, k, k, k, k, qRgb(8, 10, 13) }, { QRect(1, 0, 1, 1), QRect(3, 1, 1, 1) } },
            { "the key colour at any alpha is cut", { qRgba(8, 10, 12, 0), k, k, k, k, k, k, k }, {} },
            { "neighbours join, equal rows make one band",
                { k, bar, bar, k, k, bar, bar, k }, { QRect(1, 0, 2, 2) } },
            { "a gap splits a row", { bar, k, k, bar, bar, bar, bar, bar },
                { QRect(0, 0, 1, 1), QRect(3, 0, 1, 1), QRect(0, 1, 4, 1) } },
        };
        for (const ShapeCase& c : cases) {
            // Pixel i goes to (i % 4, i / 4), so indices 0 to 3 form the top row.
            QImage image(4, 2, QImage::Format_ARGB32);
            for (int i = 0; i < 8; ++i) {
                image.setPixel(i % 4, i / 4, c.pixels[static_cast<std::size_t>(i)]);
            }
            QRegion expected;
            for (const QRect& r : c.shown) {
                expected += r;
            }
            const QRegion shape = OverlayWindow::shapeOf(image);
            EXPECT_EQ(shape, expected) << c.what;
            // Comparing rectangle counts as well checks the banding. For example, two equal
            // two-pixel rows must merge into a single 2 by 2 rectangle, not two strips.
            EXPECT_EQ(shape.rectCount(), expected.rectCount()) << c.what;
        }
    }

    // For a real window, the shape and the keyed image must agree on every pixel. A pixel is
    // inside the shape exactly when its alpha is non-zero.
    TEST(OverlayShape, AgreesWithTheKeyedImagePixelForPixel)
    {
        test::qtTestApp();
        OverlayWindow overlay;
        ASSERT_TRUE(overlay.create());
        overlay.setRows({ overlayRow("Ann", 0, 1.0f, true), overlayRow("Muted", 4, 0.0f, false, true),
            overlayRow("", 9, 0.3f, true) });
        // renderImage gives the painted frame with the key colour already turned transparent.
        const QImage keyed = overlay.hwnd->renderImage();
        const QRegion shape = overlay.hwnd->shape();
        ASSERT_FALSE(shape.isEmpty());
        int shown = 0;
        for (int y = 0; y < keyed.height(); ++y) {
            for (int x = 0; x < keyed.width(); ++x) {
                // Only fully transparent pixels count as hidden, so alpha 0 is the threshold.
                const bool opaque = qAlpha(keyed.pixel(x, y)) != 0;
                shown += opaque ? 1 : 0;
                ASSERT_EQ(shape.contains(QPoint(x, y)), opaque) << x << "," << y;
            }
        }
        EXPECT_GT(shown, 0);
        // (9, 40) lies in the first row's level column, x 8 to 12 and y 37 to 63.
        EXPECT_TRUE(shape.contains(QPoint(9, 40))) << "the level bar";
        EXPECT_FALSE(shape.contains(QPoint(150, 2))) << "the empty corner";
    }

    // The fixture makes sure a Qt application exists before any widget is built.
    class OverlayWindowQt : public ::testing::Test {
    protected:
        void SetUp() override { test::qtTestApp(); }

        // Runs several event-loop passes so that show and geometry changes posted to the window
        // are delivered before measuring.
        static void settle()
        {
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::processEvents();
            }
        }

        // Uses the primary screen, so the expected placement matches the screen the window is
        // placed on.
        static int screenHeight() { return QGuiApplication::primaryScreen()->geometry().height(); }
    };

    // After create, the overlay window exists but is hidden. It is a frameless tool window on top,
    // it ignores input and focus, and it is translucent.
    TEST_F(OverlayWindowQt, CreatesAClickThroughTopmostToolWindow)
    {
        OverlayWindow overlay;
        ASSERT_TRUE(overlay.create());
        EXPECT_TRUE(overlay.created);
        EXPECT_FALSE(overlay.visible);
        ASSERT_NE(overlay.hwnd, nullptr);
        QWidget& w = *overlay.hwnd;
        const Qt::WindowFlags flags = w.windowFlags();
        for (Qt::WindowType flag : { Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                 Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus }) {
            EXPECT_TRUE(flags.testFlag(flag)) << flag;
        }
        EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
        EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(w.testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(w.focusPolicy(), Qt::NoFocus);
        // An opacity of 176 out of 255, allowing one step of rounding.
        EXPECT_NEAR(w.windowOpacity(), 176.0 / 255.0, 1.0 / 255.0);
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8("МИРВЕЛ"));
        // The geometry after create, before any rows are set: 158 by 86 at (32, 32).
        EXPECT_EQ(w.geometry(), QRect(32, 32, 158, 86));
        EXPECT_FALSE(w.isVisible());
    }

    // setRows moves and resizes the window to placement() for the new row count, even while it is
    // hidden. show makes it visible without making it the active window.
    TEST_F(OverlayWindowQt, ShowPlacesAndRowCountChangesMoveEvenWhileHidden)
    {
        OverlayWindow overlay;
        ASSERT_TRUE(overlay.create());
        const int s = screenHeight();

        overlay.setRows({ overlayRow("Ann"), overlayRow("Bob") });
        // Uses the same screen height as the window, so the expected rectangle is computed exactly
        // as the window computes it.
        const IntRect two = OverlayWindow::placement(2, s);
        EXPECT_EQ(overlay.hwnd->geometry(), QRect(two.left, two.top, two.width(), two.height()));
        EXPECT_FALSE(overlay.hwnd->isVisible());

        overlay.show();
        EXPECT_TRUE(overlay.visible);
        EXPECT_TRUE(overlay.hwnd->isVisible());
        // The show must not take activation from other windows.
        EXPECT_FALSE(QApplication::activeWindow() == overlay.hwnd.get());

        // Going from two rows to one must move the window again to the one-row placement.
        overlay.setRows({ overlayRow("Ann") });
        const IntRect one = OverlayWindow::placement(1, s);
        EXPECT_EQ(overlay.hwnd->geometry(), QRect(one.left, one.top, one.width(), one.height()));
    }

    // render repaints, and recomputes the shape, only when sameRows reports a change. With an
    // unchanged row count the geometry stays the same.
    TEST_F(OverlayWindowQt, RepaintsOnlyChangedRows)
    {
        OverlayWindow overlay;
        ASSERT_TRUE(overlay.create());
        overlay.setRows({ overlayRow("Ann", 1, 0.5f), overlayRow("Bob", 2) });
        overlay.show();
        // Lets the first show and paint finish before the counters are taken as the baseline.
        settle();
        // Forces any pending paint, so each later step compares against a settled count.
        overlay.render();
        const QRect placed = overlay.hwnd->geometry();
        int paints = overlay.hwnd->paintCount();
        int shapes = overlay.hwnd->shapeCount();

        struct Step {
            const char* what;
            std::vector<OverlayRow> rows;
            bool repaint;
        };
        const Step steps[] = {
            { "same rows", { overlayRow("Ann", 1, 0.5f), overlayRow("Bob", 2) }, false },
            { "level change below 0.01", { overlayRow("Ann", 1, 0.505f), overlayRow("Bob", 2) }, false },
            { "level change of 0.02", { overlayRow("Ann", 1, 0.525f), overlayRow("Bob", 2) }, true },
            { "icon change", { overlayRow("Ann", 5, 0.525f), overlayRow("Bob", 2) }, true },
            { "unchanged again", { overlayRow("Ann", 5, 0.525f), overlayRow("Bob", 2) }, false },
        };
        for (const Step& step : steps) {
            overlay.setRows(step.rows);
            overlay.render();
            // Each step is compared against the counts after the previous step, so only that
            // step's change is measured.
            const int now = overlay.hwnd->paintCount();
            EXPECT_EQ(now > paints, step.repaint) << step.what;
            EXPECT_EQ(overlay.hwnd->shapeCount() > shapes, step.repaint) << step.what << ": the shape follows the paint";
            // Every step keeps two rows, so the placement must not change.
            EXPECT_EQ(overlay.hwnd->geometry(), placed) << step.what << ": the same row count never moves it";
            paints = now;
            shapes = overlay.hwnd->shapeCount();
        }
    }

    // The shape is rebuilt when the rows change. It is empty with no rows, covers the first row's
    // track with one row, and grows with the window height when rows are added.
    TEST_F(OverlayWindowQt, ShapeFollowsTheRowsAndTheSize)
    {
        OverlayWindow overlay;
        ASSERT_TRUE(overlay.create());
        overlay.show();
        // With no rows the whole window is the key colour, so the shape is empty.
        EXPECT_TRUE(overlay.hwnd->shape().isEmpty()) << "no rows: nothing shows";

        overlay.setRows({ overlayRow("Ann") });
        const QRegion one = overlay.hwnd->shape();
        EXPECT_TRUE(one.contains(QPoint(9, 40))) << "the level track";
        // With one row, nothing shown may reach the second row's reference y of 34 + 52.
        EXPECT_LT(one.boundingRect().bottom(), 34 + 52);

        overlay.setRows({ overlayRow("Ann"), overlayRow("Bob") });
        // Two rows give 34 + 2 * 52 + 2 = 140.
        EXPECT_EQ(overlay.hwnd->height(), 140);
        EXPECT_TRUE(overlay.hwnd->shape().contains(QPoint(9, 40 + 52))) << "the second row's track";

        overlay.setRows({});
        EXPECT_TRUE(overlay.hwnd->shape().isEmpty());
    }

    // Before create there is no native window. show leaves visible false and render does nothing,
    // but setRows still stores the rows.
    TEST_F(OverlayWindowQt, WithoutAWindowRowsAreKeptAndNothingElseHappens)
    {
        OverlayWindow overlay;
        overlay.show();
        EXPECT_FALSE(overlay.visible);
        overlay.setRows({ overlayRow("Ann") });
        overlay.render();
        EXPECT_EQ(overlay.rows.size(), 1u);
        EXPECT_EQ(overlay.hwnd, nullptr);
    }

    // In the keyed image the key colour has alpha 0 and painted pixels are opaque. The one-row
    // window is 158 by 88.
    TEST_F(OverlayWindowQt, KeyColourBecomesTransparent)
    {
        OverlayWindow overlay;
        ASSERT_TRUE(overlay.create());
        overlay.setRows({ overlayRow("Ann", 0, 1.0f, true) });
        const QImage image = overlay.hwnd->renderImage();
        ASSERT_EQ(image.size(), QSize(158, 88));
        EXPECT_EQ(qAlpha(image.pixel(150, 2)), 0);
        // (4, 50) is left of the level column at x 8, so it shows only the key colour.
        EXPECT_EQ(qAlpha(image.pixel(4, 50)), 0);
        EXPECT_EQ(image.pixel(9, 40), qRgb(210, 108, 101)); // the full level bar
        // (32, 51) lies inside the ring from x 14 to 50 and y 33 to 69.
        EXPECT_EQ(qAlpha(image.pixel(32, 51)), 255); // inside the avatar badge
    }

} // namespace
} // namespace kxo
