// Writes PNGs of the lobby's header game when KXO_SCREENSHOT_DIR names a directory; skipped
// otherwise. They are for looking at, not for comparing.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "setup/SetupPainter.h"
#include "setup/StickFigurePoses.h"
#include "support/ManualClock.h"
#include "support/ui/QtTestApp.h"
#include "ui/QtCanvas.h"

namespace kxo {
namespace {

    // Every image is painted at this client-area size; save cuts the header into two halves 522
    // pixels wide.
    constexpr int kWidth = 1044;
    constexpr int kHeight = 661;

    // An unset or empty variable gives an empty string, which the fixture takes as its sign to
    // skip.
    QString screenshotDir()
    {
        const char* dir = std::getenv("KXO_SCREENSHOT_DIR");
        return dir != nullptr && *dir != '\0' ? QString::fromLocal8Bit(dir) : QString();
    }

    // Paints the whole window into a fresh black image, so nothing from an earlier paint shows
    // through.
    QImage paint(const HeaderGame& game, bool titleHover = false, FigureStyle style = FigureStyle::Smooth)
    {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        QtCanvas canvas(painter);
        SetupPaintState state;
        state.width = kWidth;
        state.height = kHeight;
        state.titleHover = titleHover;
        // A fixed shake phase keeps the same game state painting the same picture.
        state.shakePhase = 2;
        state.game = &game;
        state.figureStyle = style;
        paintWindow(canvas, state);
        // Ending the painter before returning finishes all drawing on the image.
        painter.end();
        return image;
    }

    // The whole client area, and the header in two halves four times larger, pixel for pixel,
    // to look at the figures.
    void save(const QImage& image, const QString& name)
    {
        const QDir dir(screenshotDir());
        EXPECT_TRUE(image.save(dir.filePath(name + ".png")));
        // The strip from y 10 to 130 of each 522-wide half is scaled 4 times to 2088 by 480 with
        // nearest-neighbour sampling, so single pixels stay sharp blocks.
        const int half = kWidth / 2;
        for (int part = 0; part < 2; ++part) {
            const QImage header = image.copy(part * half, 10, half, 120);
            EXPECT_TRUE(header.scaled(header.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                            .save(dir.filePath(name + (part == 0 ? "-left-x4.png" : "-right-x4.png"))));
        }
    }

    // Lets the boss walk on until `point` of its pose hits `part`, then shoots there.
    template <class PointOf>
    void shootPart(HeaderGame& game, BossHitPart part, PointOf point)
    {
        // Steps the game at most 48 times, so the loop ends even if the point never lies over the
        // wanted part; the shot then lands wherever the point is.
        for (int i = 0; i < 48 && game.bossHitAt(point(bossPose(game)).x, point(bossPose(game)).y) != part; ++i) {
            game.step(kWidth, std::nullopt);
        }
        // Each shot here starts with impactTicks at zero, so no impact from the shot before is
        // still running when this one is handled.
        game.impactTicks = 0;
        const IntPoint p = point(bossPose(game));
        game.handleHeroImpact(kWidth, p.x, p.y);
    }

    class HeaderScreenshots : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // Skipping here means the Qt application is made only for runs that write images.
            if (screenshotDir().isEmpty()) {
                GTEST_SKIP() << "KXO_SCREENSHOT_DIR not set";
            }
            test::qtTestApp();
        }

        // The manual clock moves only when a test advances it, so repeated runs paint the same
        // frames.
        test::ManualClock clock;
        SilentHeaderGameSounds sounds;
    };

    TEST_F(HeaderScreenshots, HeroWithCorpseAndMarks)
    {
        HeaderGame game { clock, sounds };
        // A hero shot dead on the left, a few holes and blood, the hero walking on.
        game.actorX = 180;
        // The hero is placed at x 180 and shot in the head; 14 steps then let its death play out
        // before the marks are added.
        const HeroPose p = heroPose(game);
        game.handleHeroImpact(kWidth, p.head.x, p.head.y);
        for (int i = 0; i < 14; ++i) {
            game.step(kWidth, std::nullopt);
        }
        // Four shots at fixed points, each with impactTicks cleared and the clock moved on 37 ms,
        // leave holes and blood spread across the header.
        for (const IntPoint shot : { IntPoint { 420, 40 }, IntPoint { 160, 52 }, IntPoint { 640, 96 }, IntPoint { 880, 60 } }) {
            game.impactTicks = 0;
            clock.advance(std::chrono::milliseconds(37));
            game.handleHeroImpact(kWidth, shot.x, shot.y);
        }
        // Position, direction, frame counter and impact are set outright before 30 steps of
        // walking, so the painted pose follows from these values.
        game.actorX = 560;
        game.actorDir = 1;
        game.frameCounter = 9;
        game.impactTicks = 0;
        for (int i = 0; i < 30; ++i) {
            game.step(kWidth, std::nullopt);
        }
        // The first image has the title hovered; the second paints the same state with plain
        // figures.
        save(paint(game, true), "header-hero");
        save(paint(game, false, FigureStyle::Plain), "header-hero-plain");

        // The same hero mid-hop and mid-stagger.
        game.actorState = HeaderGame::kDodging;
        // State and tick count are set directly to catch a single frame of each move without
        // stepping the game into it.
        game.stateTicks = 2;
        game.dodgeDir = -1;
        save(paint(game), "header-hero-dodge");
        game.actorState = HeaderGame::kStaggering;
        game.stateTicks = 1;
        save(paint(game), "header-hero-stagger");
    }

    TEST_F(HeaderScreenshots, BossLosingLimbs)
    {
        HeaderGame game { clock, sounds };
        // Three corpse markers, an x each with -1 or 1, and 20 deaths set up the boss fight
        // without playing through it.
        game.corpseMarkers = { { 150, -1 }, { 330, 1 }, { 620, 1 } };
        game.bossMode = true;
        game.deaths = 20;
        game.actorDir = -1;
        // The boss starts 300 pixels from the right edge, at x 744, facing left.
        game.actorX = kWidth - 300;
        save(paint(game), "header-boss");
        const BossPose p = bossPose(game);
        // The first shot takes hand A directly, and three steps later the lost arm is painted.
        game.handleHeroImpact(kWidth, p.handA.x, p.handA.y);
        for (int i = 0; i < 3; ++i) {
            game.step(kWidth, std::nullopt);
        }
        save(paint(game), "header-boss-arm");
        // Each remaining limb is shot through shootPart, which first waits until the chosen point
        // lies over that part.
        shootPart(game, BossHitPart::ArmB, [](const BossPose& pose) { return pose.handB; });
        shootPart(game, BossHitPart::LegB, [](const BossPose& pose) { return pose.kneeB; });
        shootPart(game, BossHitPart::LegA, [](const BossPose& pose) { return pose.kneeA; });
        // Forty steps pass before the head shot, which must leave the boss dead before the last
        // two images.
        for (int i = 0; i < 40; ++i) {
            game.step(kWidth, std::nullopt);
        }
        shootPart(game, BossHitPart::Head, [](const BossPose& pose) { return pose.head; });
        game.impactTicks = 0;
        EXPECT_TRUE(game.bossDead);
        save(paint(game), "header-boss-dead");
        save(paint(game, false, FigureStyle::Plain), "header-boss-dead-plain");
    }

} // namespace
} // namespace kxo
