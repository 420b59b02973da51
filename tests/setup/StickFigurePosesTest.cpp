#include <gtest/gtest.h>

#include <array>

#include "setup/StickFigurePoses.h"
#include "support/ManualClock.h"
#include <cmath>

namespace kxo {
namespace {

    std::array<IntPoint, 13> points(const HeroPose& p)
    {
        return { p.head, p.neck, p.hip, p.elbowA, p.handA, p.elbowB, p.handB, p.kneeA, p.ankleA, p.toeA, p.kneeB,
            p.ankleB, p.toeB };
    }

    std::array<IntPoint, 11> points(const BossPose& p)
    {
        return { p.head, p.neck, p.hip, p.elbowA, p.handA, p.elbowB, p.handB, p.kneeA, p.footA, p.kneeB, p.footB };
    }

    class PoseTest : public ::testing::Test {
    protected:
        test::ManualClock clock;
        SilentHeaderGameSounds sounds;
        HeaderGame game { clock, sounds };
    };

    // Worked out by hand from the walk formulas: leg A at phase 0 is planted at x 10, leg B at
    // phase 0.5 planted at 10 - 20 s(0.5 / 0.62) = -8.04; lean -1.29, arm swing 5.56; the knee of
    // leg A from the two-bone rule with hip (0.45, -11) and ankle (10, 0) at (8.56, -8.40).
    TEST_F(PoseTest, WalkingHeroAtFrameZero)
    {
        game.actorX = 338;
        game.frameCounter = 0;
        const HeroPose p = heroPose(game);
        EXPECT_EQ(p.head, (IntPoint { 337, 67 }));
        EXPECT_EQ(p.neck, (IntPoint { 337, 79 }));
        EXPECT_EQ(p.hip, (IntPoint { 338, 100 }));
        EXPECT_EQ(p.elbowA, (IntPoint { 328, 83 }));
        EXPECT_EQ(p.handA, (IntPoint { 319, 88 }));
        EXPECT_EQ(p.elbowB, (IntPoint { 348, 83 }));
        EXPECT_EQ(p.handB, (IntPoint { 357, 88 }));
        EXPECT_EQ(p.ankleA, (IntPoint { 348, 111 }));
        EXPECT_EQ(p.toeA, (IntPoint { 353, 111 }));
        EXPECT_EQ(p.ankleB, (IntPoint { 330, 111 }));
        EXPECT_EQ(p.toeB, (IntPoint { 326, 111 }));
        EXPECT_EQ(p.kneeA, (IntPoint { 347, 103 }));
    }

    // Frame 21: phase 0.875; leg A swings (n = 0.671, s = 0.747: x 4.93, y -6 sin(0.747 pi) =
    // -4.29, lifted, so its knee bends by 0.78 to (10.59, -13.02)), leg B at f 0.375 is planted at
    // 10 - 20 smoothstep(0.605) = -3.10; bob -2 |sin(1.75 pi)| = -1.41.
    TEST_F(PoseTest, WalkingHeroMidSwing)
    {
        game.actorX = 338;
        game.frameCounter = 21;
        const HeroPose p = heroPose(game);
        EXPECT_EQ(p.ankleA, (IntPoint { 343, 107 }));
        EXPECT_EQ(p.ankleB, (IntPoint { 335, 111 }));
        EXPECT_EQ(p.neck.y, 111 + std::lroundf(-1.4142f - 32.0f));
        EXPECT_EQ(p.head.y, 111 + std::lroundf(-1.4142f - 44.0f));
        EXPECT_EQ(p.kneeA, (IntPoint { 349, 98 }));
    }

    TEST_F(PoseTest, DodgeStaggerAndLyingBlend)
    {
        struct Case {
            const char* name;
            int state;
            int stateTicks;
            int fallTicks;
            int dir;
            IntPoint head;
            IntPoint hip;
            IntPoint handB;
        };
        const Case cases[] = {
            // d = sin(0.4 pi) = 0.951: drawn 21 further on, body up 3.8, lean -5.23.
            { "dodge", HeaderGame::kDodging, 2, 0, 1, { 354, 63 }, { 361, 96 }, { 364, 84 } },
            // q = sin(pi / 3) = 0.866: head back 4.33 and up 1.73, hand B out to 19.9 and up 2.6.
            { "stagger", HeaderGame::kStaggering, 1, 0, 1, { 334, 65 }, { 340, 100 }, { 358, 85 } },
            // Halfway between the rest pose and the lying targets; client coordinates round half
            // away from zero, so hand B lands on 346.5 -> 347 facing right and 329.5 -> 330 left.
            { "half fallen", HeaderGame::kFalling, 0, 5, 1, { 352, 84 }, { 333, 102 }, { 347, 98 } },
            { "half fallen left", HeaderGame::kFalling, 0, 5, -1, { 324, 84 }, { 343, 102 }, { 330, 98 } },
            { "fallen", HeaderGame::kFalling, 0, 10, 1, { 366, 101 }, { 328, 104 }, { 342, 108 } },
            { "rest", HeaderGame::kStaggering, 0, 0, 1, { 338, 67 }, { 338, 100 }, { 351, 88 } },
        };
        for (const Case& c : cases) {
            game.actorX = 338;
            game.actorDir = c.dir;
            game.dodgeDir = 1;
            game.actorState = c.state;
            game.stateTicks = c.stateTicks;
            game.fallTicks = c.fallTicks;
            const HeroPose p = heroPose(game);
            EXPECT_EQ(p.head, c.head) << c.name;
            EXPECT_EQ(p.hip, c.hip) << c.name;
            EXPECT_EQ(p.handB, c.handB) << c.name;
        }
    }

    TEST_F(PoseTest, RestPoseKneesBendForward)
    {
        game.actorX = 338;
        game.actorState = HeaderGame::kStaggering;
        const HeroPose p = heroPose(game);
        // Hip (0, -11), ankles (-6, 0) and (6, 0): knees at (-7.12, -7.74) and (7.12, -7.74).
        EXPECT_EQ(p.kneeA, (IntPoint { 331, 103 }));
        EXPECT_EQ(p.kneeB, (IntPoint { 345, 103 }));
        EXPECT_EQ(p.toeA, (IntPoint { 328, 111 }));
        EXPECT_EQ(p.toeB, (IntPoint { 349, 111 }));
    }

    TEST_F(PoseTest, FacingLeftMirrorsAroundTheFeet)
    {
        for (const int state : { HeaderGame::kWalking, HeaderGame::kDodging, HeaderGame::kStaggering }) {
            for (const int frame : { 0, 7, 13, 22 }) {
                game.actorX = 400;
                game.actorState = state;
                game.stateTicks = frame % 4;
                game.fallTicks = frame % 10;
                game.frameCounter = frame;
                game.dodgeDir = 1;
                game.actorDir = 1;
                const auto right = points(heroPose(game));
                game.actorDir = -1;
                game.dodgeDir = -1; // the same hop seen from the figure
                const auto left = points(heroPose(game));
                for (std::size_t i = 0; i < right.size(); ++i) {
                    EXPECT_EQ(left[i].x - 400, -(right[i].x - 400)) << state << " " << frame << " point " << i;
                    EXPECT_EQ(left[i].y, right[i].y) << state << " " << frame << " point " << i;
                }
            }
        }
    }

    TEST_F(PoseTest, BossSinksAsItLosesLegs)
    {
        game.bossMode = true;
        game.actorX = 700;
        game.actorDir = -1;
        game.frameCounter = 0;
        struct Case {
            bool legA;
            bool legB;
            int headY;
            int neckY;
            int hipY;
        };
        const Case cases[] = {
            { false, false, 39, 111 - 55, 111 - 23 }, // -49, -38 and -16 scaled by 1.46
            { true, false, 111 - 66, 111 - 50, 111 - 18 }, // sunk by 4
            { true, true, 111 - 51, 111 - 35, 111 - 3 }, // sunk by 14
        };
        for (const Case& c : cases) {
            game.legALost = c.legA;
            game.legBLost = c.legB;
            const BossPose p = bossPose(game);
            EXPECT_EQ(p.head.y, c.headY);
            EXPECT_EQ(p.neck.y, c.neckY);
            EXPECT_EQ(p.hip.y, c.hipY);
        }
    }

    TEST_F(PoseTest, BossStrideAndLyingTargets)
    {
        game.bossMode = true;
        game.actorX = 700;
        game.actorDir = 1;
        // A quarter stride: w = 1, foot A forward 8.5, foot B back and raised by 4.
        game.frameCounter = 12;
        BossPose p = bossPose(game);
        EXPECT_EQ(p.footA, (IntPoint { 705, 111 }));
        EXPECT_EQ(p.footB, (IntPoint { 695, 105 }));
        EXPECT_EQ(p.elbowB, (IntPoint { 719, 64 }));
        game.actorDir = -1;
        const auto left = points(bossPose(game));
        const auto right = points(p);
        for (std::size_t i = 0; i < left.size(); ++i) {
            EXPECT_EQ(left[i].x - 700, -(right[i].x - 700)) << i;
            EXPECT_EQ(left[i].y, right[i].y) << i;
        }
        game.actorDir = 1;

        game.legALost = game.legBLost = true;
        game.armALost = game.armBLost = true;
        game.actorState = HeaderGame::kLying;
        game.fallTicks = 10;
        p = bossPose(game);
        EXPECT_EQ(p.head, (IntPoint { 745, 96 }));
        EXPECT_EQ(p.footB, (IntPoint { 662, 108 }));
        game.actorDir = -1;
        EXPECT_EQ(bossPose(game).head, (IntPoint { 655, 96 }));
    }

} // namespace
} // namespace kxo
