/*
 * Tests the setup window painter by painting into a RecordingCanvas and checking the recorded
 * calls: the gradient rows and header strip, the six title letters and other texts, hover and
 * impact shakes, shot and blood marks, and the order of layers. The fixture builds a HeaderGame
 * from a ManualClock and silent sounds and passes a SetupPaintState that points at it to
 * paintWindow. Tests change the game before painting, and they call canvas.clear() before each
 * repaint so that callsOf sees only the latest frame. One check renders letters through QtCanvas
 * into a QImage to measure their real ink, which needs the Qt application created in SetUp. The
 * last three tests cover free helpers: rounded rectangles, shake tables and header hover
 * detection.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <optional>

#include "setup/SetupPainter.h"
#include "support/ManualClock.h"
#include "support/ui/QtTestApp.h"
#include "support/ui/RecordingCanvas.h"
#include "ui/QtCanvas.h"

namespace kxo {
namespace {

    using test::RecordingCanvas;

    // The window size for every fixture paint. The gradient test expects one fill row per pixel of
    // kHeight, and several expected rects are written relative to kWidth.
    constexpr int kWidth = 1044;
    constexpr int kHeight = 661;

    // The pixels a letter inks when drawn centred in `box` without being cut at it: drawn in the
    // box grown alike on every side, which keeps its centre. Null when nothing is inked.
    std::optional<IntRect> inkOf(std::u16string_view letter, const IntRect& box, const Font& font)
    {
        // The image is sized to hold the moved, grown box. For the box {108, 34, 130, 68} it is
        // 178 by 116, and the text is drawn in {108, 34, 178, 116}. That rect's centre x of 143 is
        // the box's centre 119 plus kMargin.
        constexpr int kMargin = 24;
        QImage image(box.right + 2 * kMargin, box.bottom + 2 * kMargin, QImage::Format_ARGB32);
        // A transparent start means that only pixels with a nonzero alpha count as ink.
        image.fill(Qt::transparent);
        {
            // The inner scope destroys the painter, which ends painting on the image before its
            // pixels are scanned.
            QPainter painter(&image);
            QtCanvas canvas(painter);
            // The grown box, moved by kMargin so that it starts inside the image.
            canvas.drawText(letter, { box.left, box.top, box.right + 2 * kMargin, box.bottom + 2 * kMargin },
                kTextCenter | kTextVCenter | kTextSingleLine, font, rgb(255, 255, 255));
        }
        // This stays empty until the first inked pixel, so a letter that inks nothing returns
        // nullopt.
        std::optional<IntRect> ink;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 0) {
                    continue;
                }
                // Back to the box's coordinates.
                const int bx = x - kMargin;
                const int by = y - kMargin;
                // Each inked pixel is joined as a one-pixel rect, and right and bottom are
                // exclusive, hence the +1.
                ink = ink ? IntRect { std::min(ink->left, bx), std::min(ink->top, by), std::max(ink->right, bx + 1),
                                std::max(ink->bottom, by + 1) }
                          : IntRect { bx, by, bx + 1, by + 1 };
            }
        }
        return ink;
    }

    // Edges may touch: right and bottom are exclusive in both rects, so ink ending at box.right
    // still fits.
    bool inside(const IntRect& ink, const IntRect& box)
    {
        return ink.left >= box.left && ink.top >= box.top && ink.right <= box.right && ink.bottom <= box.bottom;
    }

    class SetupPainterTest : public ::testing::Test {
    protected:
        void SetUp() override { test::qtTestApp(); } // the title is measured with the fonts' metrics

        // The declaration order matters. Members are built in that order, and game takes clock and
        // sounds, so they must come before it.
        test::ManualClock clock;
        SilentHeaderGameSounds sounds;
        HeaderGame game { clock, sounds };
        RecordingCanvas canvas;

        // Builds a full-window paint state with the given hover flags and shake phase, pointing at
        // the fixture's game.
        SetupPaintState state(bool titleHover = false, bool logoHover = false, int shakePhase = 0)
        {
            SetupPaintState s;
            s.width = kWidth;
            s.height = kHeight;
            s.titleHover = titleHover;
            s.logoHover = logoHover;
            s.shakePhase = shakePhase;
            s.game = &game;
            return s;
        }

        // Picks out the title by its one-unit texts, relying on the title being drawn letter by
        // letter. The tests assert that there are six.
        std::vector<test::TextCall> titleLetters() const
        {
            std::vector<test::TextCall> letters;
            for (const auto& t : canvas.callsOf<test::TextCall>()) {
                if (t.text.size() == 1) {
                    letters.push_back(t);
                }
            }
            return letters;
        }

        // The logo ring is the first visible ellipse with a 3-pixel pen. An empty rect comes back
        // when none was drawn, which would fail the comparisons below.
        IntRect logoRing() const
        {
            for (const auto& e : canvas.callsOf<test::EllipseCall>()) {
                if (e.pen.visible && e.pen.width == 3) {
                    return e.rect;
                }
            }
            return {};
        }
    };

    TEST_F(SetupPainterTest, BackgroundGradientRowsThenTheHeaderStrip)
    {
        paintWindow(canvas, state());
        const auto rows = canvas.callsOf<test::FillRectCall>();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kHeight));
        // u is 0 on the first row, so the gradient starts at its base colour.
        EXPECT_EQ(rows[0], (test::FillRectCall { { 0, 0, kWidth, 1 }, rgb(14, 19, 25) }));
        // u = 660 / 661: 14 + 5.99, 19 + 9.98, 25 + 10.98, truncated.
        EXPECT_EQ(rows.back(), (test::FillRectCall { { 0, kHeight - 1, kWidth, kHeight }, rgb(19, 28, 35) }));
        const auto rounds = canvas.callsOf<test::RoundRectCall>();
        // At least the header and the four cards. Other rounded rects may come between them.
        ASSERT_GE(rounds.size(), 5u);
        EXPECT_EQ(rounds[0].rect, (IntRect { 24, 22, kWidth - 24, 112 }));
        EXPECT_EQ(rounds[0].cornerWidth, 18);
        EXPECT_EQ(rounds[0].brush, Brush::solid(rgb(19, 28, 36)));
        EXPECT_EQ(rounds[0].pen, Pen::solid(rgb(43, 148, 137), 1));
        // The four cards, after the header.
        EXPECT_EQ(rounds[rounds.size() - 4].rect, (IntRect { 24, 128, 590, 292 }));
        EXPECT_EQ(rounds[rounds.size() - 2].rect, (IntRect { 610, 128, kWidth - 24, 638 }));
        EXPECT_EQ(rounds.back().brush, Brush::solid(rgb(21, 30, 38)));
        EXPECT_EQ(canvas.depth(), 0);
    }

    TEST_F(SetupPainterTest, TextsInTheirFontsAndColours)
    {
        paintWindow(canvas, state());
        const SetupFonts fonts;
        const auto letters = titleLetters();
        ASSERT_EQ(letters.size(), 6u);
        EXPECT_EQ(letters[0].text, u"М");
        // Each letter box is 22 by 34, and letters step by 22: letter 5 starts at 108 + 5 * 22 =
        // 218.
        EXPECT_EQ(letters[0].rect, (IntRect { 108, 34, 130, 68 }));
        EXPECT_EQ(letters[5].text, u"Л");
        EXPECT_EQ(letters[5].rect, (IntRect { 218, 34, 240, 68 }));
        EXPECT_EQ(letters[2].flags, kTextCenter | kTextVCenter | kTextSingleLine);
        // The letters use the fitted title font rather than the raw one, keeping its family and
        // bold weight.
        EXPECT_EQ(letters[2].font, fittedTitleFont(fonts.titleFont));
        EXPECT_EQ(letters[2].font.family, fonts.titleFont.family);
        EXPECT_EQ(letters[2].font.weight, 700);
        EXPECT_EQ(letters[2].colour, rgb(235, 242, 248));
        const auto texts = canvas.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), std::u16string(kSetupSubtitleText)), texts.end());
        // The about line is the last text painted. Its rect is 374 pixels wide (420 - 46), and the
        // ellipsis flag cuts longer text there.
        const auto about = canvas.callsOf<test::TextCall>().back();
        EXPECT_EQ(about.text.substr(0, 10), u"v0.4.58 | ");
        EXPECT_EQ(about.rect, (IntRect { 46, 618, 420, 635 }));
        EXPECT_TRUE(about.flags & kTextEndEllipsis);
        // Six labels are drawn at points (text-out calls) in the label or small font, unlike the
        // boxed texts above.
        const auto outs = canvas.callsOf<test::TextOutCall>();
        ASSERT_EQ(outs.size(), 6u);
        EXPECT_EQ(outs[0], (test::TextOutCall { { 46, 142 }, u"Профиль", fonts.labelFont, rgb(74, 211, 190) }));
        EXPECT_EQ(outs[3], (test::TextOutCall { { 632, 378 }, u"Участники", fonts.labelFont, rgb(74, 211, 190) }));
        EXPECT_EQ(outs[5], (test::TextOutCall { { 798, 518 }, u"PIN (4)", fonts.smallFont, rgb(153, 170, 181) }));
    }

    TEST_F(SetupPainterTest, EveryTitleLetterKeepsItsInkInsideItsBox)
    {
        // The title's face is rarely installed outside its home system; a wide bold sans then
        // stands in, whose "М" at 30 pixels is wider than its 22-pixel box.
        struct Case {
            const char* name;
            Font font;
            bool tooWideAsGiven;
        };
        // The first case is first checked to really overflow the box as given, otherwise passing
        // it would prove nothing.
        const Case cases[] = {
            { "bold sans named", Font { "DejaVu Sans", -30, 700 }, true },
            { "the title's own face, or what stands in for it", SetupFonts {}.titleFont, false },
        };
        for (const Case& c : cases) {
            if (c.tooWideAsGiven) {
                const std::optional<IntRect> ink = inkOf(u"М", { 108, 34, 130, 68 }, c.font);
                ASSERT_TRUE(ink) << c.name;
                EXPECT_FALSE(inside(*ink, { 108, 34, 130, 68 })) << c.name << ": the case shows nothing";
            }
            canvas.clear();
            // Hovered at phase 2, so the letters are also shifted by titleShakeOffset(2), which is
            // {2, 1} in the table below.
            SetupPaintState s = state(true, false, 2);
            s.fonts.titleFont = c.font;
            paintWindow(canvas, s);
            const auto letters = titleLetters();
            ASSERT_EQ(letters.size(), 6u) << c.name;
            for (const test::TextCall& letter : letters) {
                // Each letter's ink is measured in the rect and font it was actually painted with.
                const std::optional<IntRect> ink = inkOf(letter.text, letter.rect, letter.font);
                ASSERT_TRUE(ink) << c.name;
                EXPECT_TRUE(inside(*ink, letter.rect)) << c.name << " letter " << int(letter.text[0]);
                // One size for the whole word, no smaller than it has to be.
                EXPECT_EQ(letter.font, letters[0].font) << c.name;
                // Font heights are negative pixel sizes here (-30 is 30 pixels), so this requires
                // the fitted face to stay above 20 pixels.
                EXPECT_GT(-letter.font.height, 20) << c.name;
            }
        }
    }

    TEST_F(SetupPainterTest, HoverShakesOnlyItsOwnPart)
    {
        paintWindow(canvas, state());
        const auto restingLetters = titleLetters();
        const IntRect restingRing = logoRing();
        // At rest the ring is 37 by 37 pixels.
        EXPECT_EQ(restingRing, (IntRect { 51, 49, 88, 86 }));
        // Phases 0 to 7 cover one full cycle of the eight-entry shake tables.
        for (int phase = 0; phase < 8; ++phase) {
            canvas.clear();
            paintWindow(canvas, state(true, false, phase));
            const IntPoint d = titleShakeOffset(phase);
            const auto letters = titleLetters();
            EXPECT_EQ(letters[0].rect, (IntRect { 108 + d.x, 34 + d.y, 130 + d.x, 68 + d.y }));
            // A hovered letter changes colour from the resting (235, 242, 248) to the accent teal.
            EXPECT_EQ(letters[0].colour, rgb(74, 211, 190));
            EXPECT_EQ(logoRing(), restingRing);
            EXPECT_LE(std::abs(d.x), 2);

            canvas.clear();
            paintWindow(canvas, state(false, true, phase));
            const IntPoint l = headsetShakeOffset(phase);
            // Hovering the logo moves only the ring, by headsetShakeOffset, while the title stays
            // at rest.
            EXPECT_EQ(logoRing(), (IntRect { 51 + l.x, 49 + l.y, 88 + l.x, 86 + l.y }));
            EXPECT_LE(std::abs(l.x), 1);
            EXPECT_LE(std::abs(l.y), 1);
            EXPECT_EQ(titleLetters()[0].rect, restingLetters[0].rect);
        }
    }

    TEST_F(SetupPainterTest, AfterAShotTheWholeHeaderShakesTenFramesThenRests)
    {
        game.actorX = 900;
        // The impact must be accepted, or the shake checks below would test nothing.
        ASSERT_TRUE(game.handleHeroImpact(kWidth, 600, 60));
        paintWindow(canvas, state());
        // The whole header is offset by (+4, -2): the strip (24 to 28, 22 to 20), the first letter
        // (108 to 112, 34 to 32) and the ring (51 to 55, 49 to 47) all move together.
        EXPECT_EQ(canvas.callsOf<test::RoundRectCall>()[0].rect, (IntRect { 28, 20, kWidth - 20, 110 }));
        EXPECT_EQ(titleLetters()[0].rect, (IntRect { 112, 32, 134, 66 }));
        EXPECT_EQ(logoRing(), (IntRect { 55, 47, 92, 84 }));
        // Ten game steps end the impact shake, and the next paint is back at the resting
        // positions.
        for (int i = 0; i < 10; ++i) {
            game.step(kWidth, std::nullopt);
        }
        canvas.clear();
        paintWindow(canvas, state());
        EXPECT_EQ(canvas.callsOf<test::RoundRectCall>()[0].rect, (IntRect { 24, 22, kWidth - 24, 112 }));
        EXPECT_EQ(titleLetters()[0].rect, (IntRect { 108, 34, 130, 68 }));
        // The cards never shake.
        const auto rounds = canvas.callsOf<test::RoundRectCall>();
        EXPECT_EQ(rounds[rounds.size() - 4].rect, (IntRect { 24, 128, 590, 292 }));
    }

    TEST_F(SetupPainterTest, MarksAreDrawnFromTheirSeedsTheSameEveryFrame)
    {
        game.actorX = 900;
        ASSERT_TRUE(game.handleHeroImpact(kWidth, 600, 60));
        // impactTicks is zeroed after the shot, so the two paints below differ only if the mark's
        // drawing is not reproduced from the game's stored data.
        game.impactTicks = 0;
        paintWindow(canvas, state());
        const auto first = canvas.calls();
        canvas.clear();
        paintWindow(canvas, state());
        EXPECT_EQ(canvas.calls(), first);

        // The hole: rim, hole, cracks and glint, at the mark's radii.
        const ShotMark& m = game.shotMarks[0];
        const auto ellipses = canvas.callsOf<test::EllipseCall>();
        // The ellipses are centred on the hit pixel (600, 60). With an exclusive right and bottom,
        // a radius r gives 2r + 1 pixels across.
        EXPECT_EQ(ellipses[0].rect, (IntRect { 600 - m.outerRadiusX, 60 - m.outerRadiusY, 601 + m.outerRadiusX, 61 + m.outerRadiusY }));
        EXPECT_EQ(ellipses[1].rect, (IntRect { 600 - m.innerRadiusX, 60 - m.innerRadiusY, 601 + m.innerRadiusX, 61 + m.innerRadiusY }));
        EXPECT_EQ(ellipses[1].brush, Brush::solid(rgb(4, 7, 8)));
        // The rim colour is lifted by tone. For example, tone 5 gives k = 0.6 and rgb(79, 105,
        // 101) after truncation.
        const float k = 0.12f * static_cast<float>(m.tone);
        EXPECT_EQ(ellipses[0].brush, Brush::solid(rgb(int(54 + 43 * k), int(68 + 62 * k), int(70 + 52 * k))));
        const auto lines = canvas.callsOf<test::LineCall>();
        // Crack lines are found by their pen colour. Each crack may take one or two segments,
        // hence the bounds of crackCount to 2 * crackCount.
        std::size_t cracks = 0;
        for (const auto& l : lines) {
            cracks += l.pen.colour == rgb(8, 14, 15) ? 1 : 0;
        }
        EXPECT_GE(cracks, static_cast<std::size_t>(m.crackCount));
        EXPECT_LE(cracks, static_cast<std::size_t>(2 * m.crackCount));
    }

    TEST_F(SetupPainterTest, DripsGrowWithAgeAndStopAboveTheStripBottom)
    {
        // A blood mark placed by hand: drip i starts max(1, 3 i) long and grows a pixel every
        // two ticks up to its own limit of 8 to 34.
        game.hitMarks = { HitMark { 300, 94, 12345u, 12, 10, 5, 0 } };
        const auto dripLengths = [&] {
            canvas.clear();
            paintWindow(canvas, state());
            std::vector<int> lengths;
            for (const auto& l : canvas.callsOf<test::LineCall>()) {
                // Drips are identified by their 2-pixel dark red pen. Each drip's length is its
                // vertical extent, and no drip may pass y = 104.
                if (l.pen == Pen::solid(rgb(90, 9, 16), 2)) {
                    lengths.push_back(l.to.y - l.from.y);
                    EXPECT_LE(l.to.y, 104);
                }
            }
            return lengths;
        };
        std::vector<int> fresh = dripLengths();
        ASSERT_EQ(fresh.size(), 5u);
        // y0 = 94 + 10 + (0..4) - 1 already reaches 104 for this mark: every drip is cut to the strip.
        game.hitMarks[0].y = 50;
        fresh = dripLengths();
        // Lengths are max(1, 3 i) for i = 0 to 4, that is 1, 3, 6, 9 and 12, before any growth.
        EXPECT_EQ(fresh, (std::vector<int> { 1, 3, 6, 9, 12 }));
        // At age 20 each drip has grown by at most 10 pixels. It never shrinks and never passes
        // 34.
        game.hitMarks[0].age = 20;
        const std::vector<int> older = dripLengths();
        for (std::size_t i = 0; i < older.size(); ++i) {
            EXPECT_GE(older[i], fresh[i]);
            EXPECT_LE(older[i], 34);
        }
        // At age 180 the growth of 90 pixels has brought every drip to its own limit, between 8
        // and 34.
        game.hitMarks[0].age = 180;
        for (const int length : dripLengths()) {
            EXPECT_GE(length, 8);
            EXPECT_LE(length, 34);
        }
    }

    TEST_F(SetupPainterTest, PaintOrderPutsFiguresOverMarksAndCardsLast)
    {
        game.actorX = 400;
        game.corpseMarkers = { { 200, 1 } };
        game.severedLimbs = { SeveredLimb { { 500, 80 }, { 510, 90 }, { 520, 100 }, 0, 0, 0, 0 } };
        ASSERT_TRUE(game.handleHeroImpact(kWidth, 160, 50)); // title hole too
        game.impactTicks = 0;
        paintWindow(canvas, state());
        const auto& calls = canvas.calls();
        // Gives the index of the first matching call. A missing call yields calls.size(), which
        // places it after everything.
        const auto indexOf = [&](auto pred) {
            return std::find_if(calls.begin(), calls.end(), pred) - calls.begin();
        };
        const auto subtitle = indexOf([](const test::RecordedCall& c) {
            const auto* t = std::get_if<test::TextCall>(&c.call);
            return t && t->text == kSetupSubtitleText;
        });
        const auto corpse = indexOf([](const test::RecordedCall& c) {
            const auto* e = std::get_if<test::EllipseCall>(&c.call);
            return e && e->brush == Brush::solid(rgb(64, 129, 132));
        });
        const auto limb = indexOf([](const test::RecordedCall& c) {
            const auto* p = std::get_if<test::PolylineCall>(&c.call);
            return p && p->pen == Pen::solid(rgb(0, 229, 229), 8);
        });
        // The hero is recognised as the first smooth line drawn.
        const auto hero = indexOf([](const test::RecordedCall& c) { return std::holds_alternative<test::SmoothLineCall>(c.call); });
        const auto cards = indexOf([](const test::RecordedCall& c) {
            const auto* r = std::get_if<test::RoundRectCall>(&c.call);
            return r && r->rect == IntRect { 24, 128, 590, 292 };
        });
        // The title hole is the last rim ellipse before the corpse.
        EXPECT_LT(subtitle, corpse);
        EXPECT_LT(corpse, limb);
        EXPECT_LT(limb, hero);
        EXPECT_LT(hero, cards);
        const auto limbs = canvas.callsOf<test::PolylineCall>();
        // The limb is drawn twice: first a dark 9-wide outline, then the 8-wide coloured stroke
        // found above it.
        ASSERT_EQ(limbs.size(), 2u);
        EXPECT_EQ(limbs[0].pen, Pen::solid(rgb(4, 7, 9), 9));
    }

    TEST(SetupPainterShapes, RoundRectHasBothCornerDiametersAndItsBorder)
    {
        RecordingCanvas canvas;
        // The same diameter of 14 is recorded for both corner directions. The fill becomes the
        // brush, and the border colour and width become the pen.
        drawRoundRect(canvas, { 10, 20, 110, 60 }, 14, rgb(74, 211, 190), rgb(116, 246, 224), 2);
        EXPECT_EQ(canvas.callsOf<test::RoundRectCall>(),
            (std::vector<test::RoundRectCall> { { { 10, 20, 110, 60 }, 14, 14, Pen::solid(rgb(116, 246, 224), 2),
                Brush::solid(rgb(74, 211, 190)) } }));
    }

    TEST(SetupPainterShapes, ShakeTables)
    {
        // Expected offsets for phases 0 to 7. The title and start tables are shared, and the
        // headset table stays within 1 pixel on each axis.
        const IntPoint title[] = { { 0, 0 }, { -2, 0 }, { 2, 1 }, { -1, -1 }, { 1, 0 }, { -1, 1 }, { 2, -1 }, { 0, 0 } };
        const IntPoint headset[] = { { 0, 0 }, { -1, 0 }, { 1, 1 }, { -1, -1 }, { 1, 0 }, { -1, 1 }, { 1, -1 }, { 0, 0 } };
        for (int phase = 0; phase < 16; ++phase) {
            // phase & 7 checks that phases 8 to 15 repeat the first cycle.
            EXPECT_EQ(titleShakeOffset(phase), title[phase & 7]);
            EXPECT_EQ(startShakeOffset(phase), title[phase & 7]);
            EXPECT_EQ(headsetShakeOffset(phase), headset[phase & 7]);
        }
    }

    TEST(SetupPainterShapes, HoverDetectionReportsWhatChangedAndWhereToRepaint)
    {
        struct Case {
            IntPoint point;
            bool title;
            bool logo;
        };
        // Probes on both sides of each hover edge: (249, 71) is in the title area and (250, 50) is
        // out, (95, 93) is on the logo and (96, 60) is off.
        const Case cases[] = { { { 104, 30 }, true, false }, { { 249, 71 }, true, false }, { { 250, 50 }, false, false },
            { { 150, 72 }, false, false }, { { 42, 40 }, false, true }, { { 95, 93 }, false, true }, { { 96, 60 }, false, false } };
        for (const Case& c : cases) {
            bool titleHover = false;
            bool logoHover = false;
            // The phase starts at 5, so a change shows up as a reset to 0 while no change leaves
            // it at 5.
            int shakePhase = 5;
            const HeaderHoverChange change = updateHeaderHover(titleHover, logoHover, shakePhase, kWidth, c.point.x, c.point.y);
            EXPECT_EQ(titleHover, c.title) << c.point.x << "," << c.point.y;
            EXPECT_EQ(logoHover, c.logo) << c.point.x << "," << c.point.y;
            // Both flags start false, so a change means that something became hovered.
            EXPECT_EQ(change.changed, c.title || c.logo);
            EXPECT_EQ(shakePhase, change.changed ? 0 : 5);
            if (c.title) {
                // The title and logo boxes to repaint are fixed rects around each part, not the
                // probed point.
                EXPECT_EQ(change.titleBox, (IntRect { 90, 20, 264, 82 }));
            }
            if (c.logo) {
                EXPECT_EQ(change.logoBox, (IntRect { 30, 30, 108, 104 }));
            }
        }
        // A narrow window cuts the title area at w - 48.
        EXPECT_FALSE(titleAreaContains(280, 232, 50));
        EXPECT_TRUE(titleAreaContains(280, 231, 50));

        // Leaving clears both, with their boxes; a second leave changes nothing.
        bool titleHover = true;
        bool logoHover = true;
        int shakePhase = 3;
        // Clearing with both parts hovered reports both boxes for repaint and resets the phase to
        // 0.
        HeaderHoverChange change = clearHeaderHover(titleHover, logoHover, shakePhase, kWidth);
        EXPECT_TRUE(change.changed);
        EXPECT_TRUE(change.titleBox && change.logoBox);
        EXPECT_FALSE(titleHover || logoHover);
        EXPECT_EQ(shakePhase, 0);
        shakePhase = 4;
        change = clearHeaderHover(titleHover, logoHover, shakePhase, kWidth);
        EXPECT_FALSE(change.changed);
        EXPECT_EQ(shakePhase, 4);
        // The arena repaint box is inset 8 pixels from the window's sides and top and reaches down
        // to y = 126.
        EXPECT_EQ(arenaRepaintBox(kWidth), (IntRect { 8, 8, kWidth - 8, 126 }));
    }

} // namespace
} // namespace kxo
