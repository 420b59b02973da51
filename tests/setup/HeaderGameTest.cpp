/*
 * Tests HeaderGame, a small shooting game in the lobby header, driven by a ManualClock and a
 * sounds object that counts calls. The fixture sets the game's public state fields directly
 * (position, state, tick counters, death count, lost limbs) to reach a situation. It then advances
 * one tick at a time with step(kWidth, cursor) and fires through handleHeroImpact. Shots are
 * checked for the marks they leave (holes, title holes, blood), how they hit the walking hero and
 * the boss, and the header shake they start. The tick tests cover staggering, falling, dying,
 * respawning, dodging, walking turns, corpse markers and the flight of severed limbs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "setup/HeaderGame.h"
#include "setup/StickFigurePoses.h"
#include "support/ManualClock.h"

namespace kxo {
namespace {

    constexpr int kWidth = 1044; // the lobby's client width

    // Counts each sound request so tests can check how many shots and boss deaths were announced.
    class CountingSounds final : public HeaderGameSounds {
    public:
        void playShot() override { ++shots; }
        void playBossDeath() override { ++bossDeaths; }
        int shots = 0;
        int bossDeaths = 0;
    };

    class HeaderGameTest : public ::testing::Test {
    protected:
        test::ManualClock clock;
        CountingSounds sounds;
        // clock and sounds are declared before game, so both exist when game is built with
        // references to them.
        HeaderGame game { clock, sounds };

        // A missing cursor counts as the cursor being away, which disarms any aim at the next
        // tick.
        void steps(int n, std::optional<IntPoint> cursor = std::nullopt)
        {
            for (int i = 0; i < n; ++i) {
                game.step(kWidth, cursor);
            }
        }

        // A shot with no header shake in force, so client and game coordinates agree.
        bool shoot(IntPoint p)
        {
            // Clearing impactTicks drops the shake offset, so the click is tested against the
            // unshaken strip.
            game.impactTicks = 0;
            return game.handleHeroImpact(kWidth, p.x, p.y);
        }

        // The hero standing still in its rest pose at x 338 (a stagger that has just begun).
        void restPose()
        {
            game.actorX = 338;
            game.actorState = HeaderGame::kStaggering;
            game.stateTicks = 0;
        }

        // With deaths one below kBossAfterDeaths and fallTicks at 9, one step finishes the fall,
        // so deaths reaches the threshold and the boss appears; for example, 19 becomes 20.
        void makeBoss()
        {
            game.deaths = HeaderGame::kBossAfterDeaths - 1;
            game.actorState = HeaderGame::kFalling;
            game.fallTicks = 9;
            steps(1);
            ASSERT_TRUE(game.bossMode);
        }

        // Integer division truncates, so a midpoint of odd sums lands half a pixel toward zero.
        static IntPoint mid(IntPoint a, IntPoint b) { return { (a.x + b.x) / 2, (a.y + b.y) / 2 }; }
    };

    TEST_F(HeaderGameTest, StartsAsTheLobbyOpens)
    {
        EXPECT_EQ(game.actorX, 338);
        EXPECT_EQ(game.actorDir, 1);
        EXPECT_EQ(game.actorState, HeaderGame::kWalking);
        // Both random states start at fixed values, so every fresh game plays out the same way.
        EXPECT_EQ(game.walkRandom, 0x4d595df4u);
        EXPECT_EQ(game.markRandom, 0x9e3779b9u);
        EXPECT_EQ(game.heroImpactOffset(), (IntPoint { 0, 0 }));
    }

    TEST_F(HeaderGameTest, ClicksOutsideTheStripAreNoShots)
    {
        // Each point lies one pixel past an edge of the clickable strip: left of x 24, at y 112
        // below, at kWidth - 24 on the right, and at y 21 above.
        for (const IntPoint p : { IntPoint { 23, 50 }, IntPoint { 50, 112 }, IntPoint { kWidth - 24, 50 },
                 IntPoint { 50, 21 } }) {
            EXPECT_FALSE(game.handleHeroImpact(kWidth, p.x, p.y)) << p.x << "," << p.y;
        }
        EXPECT_EQ(sounds.shots, 0);
        EXPECT_TRUE(game.shotMarks.empty());
        EXPECT_EQ(game.impactTicks, 0);
    }

    // The hole's seed mixes the click point, the clock's milliseconds and markRandom. The point is
    // hashed by multiplying x and y by two constants and XOR-ing them. Seven xorshift32 steps then
    // give the mark's fields: s[1] is stored as its seed, and the rest take the ranges 5..10,
    // 5..9, 3..6, 3..6, 3..7 and 0..3. markRandom is left at s[7].
    TEST_F(HeaderGameTest, AShotLeavesAHoleSeededByPointAndTickCount)
    {
        const uint32_t markRandom = game.markRandom;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
        ASSERT_TRUE(game.handleHeroImpact(kWidth, 600, 60));
        EXPECT_EQ(sounds.shots, 1);
        // Ten is the shake length checked tick by tick in a later test.
        EXPECT_EQ(game.impactTicks, 10);
        ASSERT_EQ(game.shotMarks.size(), 1u);
        EXPECT_TRUE(game.titleMarks.empty());

        const uint32_t v = (600u * 73856093u) ^ (60u * 19349663u);
        uint32_t s[8];
        s[0] = static_cast<uint32_t>(ms) ^ (markRandom ^ v);
        for (int i = 1; i < 8; ++i) {
            s[i] = xorshift32(s[i - 1]);
        }
        const ShotMark expected { 600, 60, s[1], 5 + static_cast<int>(s[2] % 6), 5 + static_cast<int>(s[3] % 5),
            3 + static_cast<int>(s[4] & 3), 3 + static_cast<int>(s[5] & 3), 3 + static_cast<int>(s[6] % 5),
            static_cast<int>(s[7] & 3) };
        EXPECT_EQ(game.shotMarks[0], expected);
        EXPECT_EQ(game.markRandom, s[7]);
    }

    // A fresh game per case keeps marks from piling up, and moving the hero to x 900 keeps it
    // clear of every test point. Letter boxes are grown by 2 and 3 pixels and the subtitle by 2,
    // while the logo's 2-pixel rim does not count.
    TEST_F(HeaderGameTest, TitleLogoAndSubtitleShotsAlsoMarkTheTitle)
    {
        struct Case {
            IntPoint point;
            std::size_t titleMarks;
        };
        const Case cases[] = {
            { { 160, 50 }, 1 }, // third letter
            { { 106, 31 }, 1 }, // first letter grown by 2 and 3
            { { 105, 50 }, 0 },
            { { 43, 50 }, 0 }, // the logo's 2-pixel rim
            { { 60, 60 }, 1 }, // inside the logo
            { { 300, 80 }, 1 }, // subtitle
            { { kWidth - 47, 97 }, 1 }, // subtitle grown by 2
            { { 600, 100 }, 0 },
        };
        for (const Case& c : cases) {
            // Each fresh game shares the fixture's clock and sounds, which only affects the seeds
            // and counts, not the checked mark totals.
            HeaderGame fresh { clock, sounds };
            fresh.actorX = 900; // out of the way
            ASSERT_TRUE(fresh.handleHeroImpact(kWidth, c.point.x, c.point.y));
            EXPECT_EQ(fresh.shotMarks.size(), 1u);
            EXPECT_EQ(fresh.titleMarks.size(), c.titleMarks) << c.point.x << "," << c.point.y;
        }
    }

    TEST_F(HeaderGameTest, HeaderShakeRunsTenTicksAndClicksAreTestedAgainstTheShakenStrip)
    {
        game.actorX = 900;
        ASSERT_TRUE(game.handleHeroImpact(kWidth, 600, 60));
        // The offsets shrink to zero after seven ticks and stay there for the rest of the ten-tick
        // shake.
        const IntPoint expected[] = { { 4, -2 }, { -3, 2 }, { 2, 1 }, { -2, -1 }, { 1, 1 }, { -1, 0 }, { 1, -1 },
            { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 } };
        EXPECT_EQ(game.heroImpactOffset(), expected[0]);
        // The strip has moved 4 right: x 27 is now outside, 28 inside and stored with the shake removed.
        EXPECT_FALSE(game.handleHeroImpact(kWidth, 27, 60));
        // With the strip shifted by (4, -2), the click (28, 60) is stored at (24, 62), the shaken
        // offset taken back out. This second shot restarts the shake, so expected[0] still holds
        // before the first step.
        EXPECT_TRUE(game.handleHeroImpact(kWidth, 28, 60));
        EXPECT_EQ(game.shotMarks.back().x, 24);
        EXPECT_EQ(game.shotMarks.back().y, 62);
        for (int tick = 0; tick < 10; ++tick) {
            EXPECT_EQ(game.heroImpactOffset(), expected[tick]) << tick;
            const HeaderGameTick result = game.step(kWidth, std::nullopt);
            EXPECT_TRUE(result.impactRunning);
        }
        EXPECT_EQ(game.heroImpactOffset(), (IntPoint { 0, 0 }));
        // The eleventh step reports the shake as over.
        EXPECT_FALSE(game.step(kWidth, std::nullopt).impactRunning);
    }

    // In the rest pose at x 338 the head centre is (338, 49) and its hit radius is 13. Worked
    // point: (347, 58) is 9 and 9 away, 81 + 81 = 162 <= 169, while (348, 57) gives 200 > 169.
    // Every limb is tested at the midpoint of its own segment.
    TEST_F(HeaderGameTest, HeroHitTestAtTheHeadAndAlongEverySegment)
    {
        restPose();
        const HeroPose p = heroPose(game);
        struct Case {
            IntPoint point;
            StickmanHit hit;
        };
        const std::vector<Case> cases = {
            { p.head, StickmanHit::Head },
            { { 347, 58 }, StickmanHit::Head }, // 81 + 81 <= 169
            { { 348, 57 }, StickmanHit::None }, // 100 + 100 > 169, nothing else near
            { mid(p.neck, p.hip), StickmanHit::Body },
            { mid(p.neck, p.elbowA), StickmanHit::Body },
            { mid(p.elbowA, p.handA), StickmanHit::Body },
            { mid(p.neck, p.elbowB), StickmanHit::Body },
            { mid(p.elbowB, p.handB), StickmanHit::Body },
            { mid(p.hip, p.kneeA), StickmanHit::Body },
            { mid(p.kneeA, p.ankleA), StickmanHit::Body },
            { mid(p.ankleA, p.toeA), StickmanHit::Body },
            { mid(p.hip, p.kneeB), StickmanHit::Body },
            { mid(p.kneeB, p.ankleB), StickmanHit::Body },
            { mid(p.ankleB, p.toeB), StickmanHit::Body },
            { { 345, 93 }, StickmanHit::Body }, // 7 from the spine, its tolerance
            { { 346, 93 }, StickmanHit::None }, // 8 from it
            { { 338, 125 }, StickmanHit::None }, // below the bounding box
            { { 300, 100 }, StickmanHit::None }, // left of it
        };
        for (const Case& c : cases) {
            // Points inside the figure's bounding box are tested against the head circle and each
            // segment's distance tolerance; outside the box nothing is hit.
            EXPECT_EQ(game.stickmanHitAt(c.point.x, c.point.y), c.hit) << c.point.x << "," << c.point.y;
        }
        // The ankle-toe segments have the smaller tolerance of 5.
        EXPECT_EQ(game.stickmanHitAt(p.toeB.x + 5, p.toeB.y), StickmanHit::Body);
        // toeB + 5 is within the toe tolerance of 5, toeB + 6 is not.
        EXPECT_EQ(game.stickmanHitAt(p.toeB.x + 6, p.toeB.y), StickmanHit::None);
    }

    TEST_F(HeaderGameTest, BodyHitStaggersFourTicksThenFallsTenAndDies)
    {
        restPose();
        game.actorState = HeaderGame::kWalking;
        // Walking at frame 0 gives the same pose as restPose, so the hip and neck are where the
        // test expects.
        game.frameCounter = 0;
        const HeroPose p = heroPose(game);
        ASSERT_TRUE(shoot(mid(p.neck, p.hip)));
        EXPECT_EQ(game.actorState, HeaderGame::kStaggering);
        EXPECT_FALSE(game.headHit);
        ASSERT_EQ(game.hitMarks.size(), 1u);
        const HitMark& mark = game.hitMarks[0];
        // A body hit's blood mark has a horizontal radius of 8 to 15 and 2 to 5 drips.
        EXPECT_GE(mark.radiusX, 8);
        EXPECT_LE(mark.radiusX, 15);
        EXPECT_GE(mark.dripCount, 2);
        EXPECT_LE(mark.dripCount, 5);
        // The mark lands 8 to 17 pixels behind the figure (it faces right).
        EXPECT_LE(mark.x, p.neck.x - 8);
        EXPECT_GE(mark.x, p.neck.x - 17);

        std::vector<int> states;
        for (int tick = 0; tick < 14; ++tick) {
            game.step(kWidth, std::nullopt);
            states.push_back(game.actorState);
        }
        // Raw state values after each step: three ticks of stagger (3), ten ticks of falling (5),
        // then the respawned walker (0). The single death leaves a corpse marker at x 338.
        const std::vector<int> expected { 3, 3, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0 };
        EXPECT_EQ(states, expected);
        EXPECT_EQ(game.deaths, 1);
        ASSERT_EQ(game.corpseMarkers.size(), 1u);
        EXPECT_EQ(game.corpseMarkers[0], (CorpseMarker { 338, 1 }));
    }

    TEST_F(HeaderGameTest, HeadShotFallsAtOnceAndAFallingHeroCannotBeHit)
    {
        restPose();
        game.actorState = HeaderGame::kWalking;
        const HeroPose p = heroPose(game);
        // A head shot skips the stagger, goes straight to falling and leaves a larger blood mark
        // than a body shot.
        ASSERT_TRUE(shoot(p.head));
        EXPECT_EQ(game.actorState, HeaderGame::kFalling);
        EXPECT_TRUE(game.headHit);
        ASSERT_EQ(game.hitMarks.size(), 1u);
        EXPECT_GE(game.hitMarks[0].radiusX, 15);
        EXPECT_GE(game.hitMarks[0].dripCount, 3);

        steps(3);
        const HeroPose falling = heroPose(game);
        // Shooting a falling hero still leaves a hole and restarts the shake, but adds no blood
        // and leaves fallTicks unchanged.
        EXPECT_TRUE(shoot(falling.head));
        EXPECT_EQ(game.hitMarks.size(), 1u);
        EXPECT_EQ(game.shotMarks.size(), 2u);
        EXPECT_EQ(game.impactTicks, 10);
        EXPECT_EQ(game.fallTicks, 3);

        // 3 + 6 = 9 steps keep it falling; the tenth ends the fall with one death and clears
        // headHit.
        steps(6);
        EXPECT_EQ(game.actorState, HeaderGame::kFalling);
        steps(1);
        EXPECT_EQ(game.actorState, HeaderGame::kWalking);
        EXPECT_EQ(game.deaths, 1);
        EXPECT_FALSE(game.headHit);
    }

    TEST_F(HeaderGameTest, ResolvedAimMakesTheNextShotMissWithASixTickHop)
    {
        game.actorX = 500;
        const HeroPose p = heroPose(game);
        // Holding the cursor on the hero arms the aim and records when it started.
        game.updateStickmanAim(kWidth, p.hip.x, p.hip.y - 5);
        ASSERT_TRUE(game.aimArmed);
        const uint64_t since = game.aimSince;
        clock.advance(std::chrono::milliseconds(300));
        game.updateStickmanAim(kWidth, p.hip.x, p.hip.y - 4);
        // A move of one pixel that stays on the hero keeps the first start time.
        EXPECT_EQ(game.aimSince, since); // the time stays from the first moment
        clock.advance(std::chrono::milliseconds(200));

        // 300 + 200 = 500 ms of held aim makes the shot a dodge: no blood, and the aim is cleared.
        ASSERT_TRUE(shoot({ p.hip.x + 1, p.hip.y - 5 }));
        EXPECT_EQ(game.actorState, HeaderGame::kDodging);
        EXPECT_EQ(game.dodgeDir, -1); // away from a click right of it
        EXPECT_TRUE(game.hitMarks.empty());
        EXPECT_FALSE(game.aimArmed);
        EXPECT_EQ(game.aimSince, 0u);

        std::vector<int> offsets { game.stickmanDodgeOffset() };
        for (int tick = 0; tick < 6; ++tick) {
            game.step(kWidth, std::nullopt);
            offsets.push_back(game.stickmanDodgeOffset());
        }
        // The hop follows dodgeDir -1 for six ticks (0, -13, -21, -21, -13, 0) and leaves actorX
        // where it was.
        EXPECT_EQ(offsets, (std::vector<int> { 0, -13, -21, -21, -13, 0, 0 }));
        EXPECT_EQ(game.actorState, HeaderGame::kWalking);
        EXPECT_EQ(game.actorX, 500);
    }

    TEST_F(HeaderGameTest, AimHeldForLessThanHalfASecondStillHits)
    {
        const HeroPose p = heroPose(game);
        game.updateStickmanAim(kWidth, p.head.x, p.head.y);
        clock.advance(std::chrono::milliseconds(499));
        // At 499 ms the aim has not yet taken effect, so the head shot lands.
        ASSERT_TRUE(shoot(p.head));
        EXPECT_EQ(game.actorState, HeaderGame::kFalling);
    }

    TEST_F(HeaderGameTest, DodgeDirectionNearTheEdges)
    {
        struct Case {
            int actorX;
            int clickDx; // click relative to the hip
            int dodgeDir;
        };
        // A hero within 107 pixels of the left edge always dodges right, and one at kWidth - 107 =
        // 937 or beyond always dodges left; at 936 a click on the left still sends it right as
        // usual.
        const Case cases[] = { { 400, -1, 1 }, { 400, 1, -1 }, { 107, 1, 1 }, { 100, 1, 1 }, { kWidth - 107, -1, -1 },
            { kWidth - 108, -1, 1 } };
        for (const Case& c : cases) {
            HeaderGame fresh { clock, sounds };
            fresh.actorX = c.actorX;
            const HeroPose p = heroPose(fresh);
            fresh.updateStickmanAim(kWidth, p.hip.x, p.hip.y - 5);
            // The shared clock keeps advancing, so each fresh game is aimed for exactly 500 ms
            // from its own start time.
            clock.advance(std::chrono::milliseconds(500));
            ASSERT_TRUE(fresh.handleHeroImpact(kWidth, p.hip.x + c.clickDx, p.hip.y - 5));
            EXPECT_EQ(fresh.actorState, HeaderGame::kDodging) << c.actorX;
            EXPECT_EQ(fresh.dodgeDir, c.dodgeDir) << c.actorX;
        }
    }

    TEST_F(HeaderGameTest, AimDisarmsOffTheHeroOutsideTheClientAndOnLeave)
    {
        const HeroPose p = heroPose(game);
        game.updateStickmanAim(kWidth, p.head.x, p.head.y);
        ASSERT_TRUE(game.aimArmed);
        // Moving 40 pixels right takes the cursor off the hero and disarms the aim.
        game.updateStickmanAim(kWidth, p.head.x + 40, p.head.y);
        EXPECT_FALSE(game.aimArmed);
        EXPECT_EQ(game.aimSince, 0u);

        game.updateStickmanAim(kWidth, p.head.x, p.head.y);
        // A tick without a cursor disarms the aim too.
        steps(1, std::nullopt);
        EXPECT_FALSE(game.aimArmed);

        game.updateStickmanAim(kWidth, p.head.x, p.head.y);
        game.disarmAim();
        EXPECT_FALSE(game.aimArmed);

        // The tick re-arms from the cursor it is given while the cursor rests on the hero.
        const HeroPose next = heroPose(game);
        // The hip lies on the hero, so this tick re-arms the aim from the given cursor.
        game.step(kWidth, next.hip);
        EXPECT_TRUE(game.aimArmed);
    }

    TEST_F(HeaderGameTest, CorpseMarkersKeepTheirSpacingAndStopAtFour)
    {
        struct Case {
            int deathX;
            std::size_t markers;
        };
        // A new death adds a marker only if it is at least 72 pixels from every existing marker:
        // 371 and 229 are 71 from 300 and add nothing, while 372 adds one. Once four markers
        // exist, later deaths add none, which is why the last marker stays at 800.
        const Case cases[] = { { 300, 1 }, { 371, 1 }, { 229, 1 }, { 372, 2 }, { 500, 3 }, { 800, 4 }, { 100, 4 } };
        for (const Case& c : cases) {
            game.actorX = c.deathX;
            game.actorState = HeaderGame::kFalling;
            game.fallTicks = 9;
            steps(1);
            EXPECT_EQ(game.corpseMarkers.size(), c.markers) << c.deathX;
        }
        // deaths counts all seven falls, marker or not.
        EXPECT_EQ(game.deaths, 7);
        EXPECT_EQ(game.corpseMarkers.back().x, 800);
    }

    TEST_F(HeaderGameTest, RespawnsAtTheFarEdge)
    {
        struct Case {
            int deathX;
            int dir;
            int respawnX;
            int respawnDir;
        };
        // The side is chosen by position, not facing: up to x 521 the hero comes back at kWidth -
        // 48 facing left, and from 522 = kWidth / 2 on it comes back at 48 facing right.
        const Case cases[] = { { 521, 1, kWidth - 48, -1 }, { 522, -1, 48, 1 }, { 700, 1, 48, 1 } };
        for (const Case& c : cases) {
            game.actorX = c.deathX;
            game.actorDir = c.dir;
            game.actorState = HeaderGame::kFalling;
            game.fallTicks = 9;
            game.frameCounter = 77;
            steps(1);
            EXPECT_EQ(game.actorX, c.respawnX) << c.deathX;
            EXPECT_EQ(game.actorDir, c.respawnDir) << c.deathX;
            EXPECT_EQ(game.actorState, HeaderGame::kWalking);
            // Respawning resets both frameCounter and fallTicks.
            EXPECT_EQ(game.frameCounter, 0);
            EXPECT_EQ(game.fallTicks, 0);
        }
    }

    TEST_F(HeaderGameTest, WalkTurnsAtTheEdgesAndAtRandom)
    {
        struct Case {
            int x;
            int dir;
            int frameCounter;
            int nextX;
            int nextDir;
        };
        // The walker keeps between 72 and kWidth - 72: reaching a limit turns it there, and a
        // position beyond a limit (40) is pulled back to the limit at once.
        const Case cases[] = {
            { 73, -1, 5, 72, 1 },
            { kWidth - 73, 1, 5, kWidth - 72, -1 },
            { 40, -1, 5, 72, 1 }, // placed out of bounds: turned back at once
            { 300, 1, 5, 301, 1 },
        };
        for (const Case& c : cases) {
            game.actorX = c.x;
            game.actorDir = c.dir;
            game.frameCounter = c.frameCounter;
            steps(1);
            EXPECT_EQ(game.actorX, c.nextX) << c.x;
            EXPECT_EQ(game.actorDir, c.nextDir) << c.x;
        }
        // A random state whose next step has its low 4 bits clear turns the walker at a
        // multiple of 48 ticks inside the zone.
        uint32_t seed = 1;
        // Finds a seed whose next xorshift32 value has its low four bits clear, the one-in-sixteen
        // case that turns the walker.
        while ((xorshift32(seed) & 15u) != 0) {
            ++seed;
        }
        game.walkRandom = seed;
        game.actorX = 300;
        game.actorDir = 1;
        // frameCounter 47 becomes 48 on this step, a multiple of 48, so the random state advances
        // once and the walker turns; x 300 moves one pixel in the new direction to 299.
        game.frameCounter = 47;
        steps(1);
        EXPECT_EQ(game.walkRandom, xorshift32(seed));
        EXPECT_EQ(game.actorDir, -1);
        EXPECT_EQ(game.actorX, 299);
        // Outside the zone the random state does not move.
        game.actorX = 80;
        game.frameCounter = 95;
        const uint32_t before = game.walkRandom;
        steps(1);
        EXPECT_EQ(game.walkRandom, before);
    }

    TEST_F(HeaderGameTest, BossArrivesAtTheTwentiethDeath)
    {
        // 18 becomes 19 after this fall: no boss yet. makeBoss then brings the count to 20.
        game.deaths = 18;
        game.actorState = HeaderGame::kFalling;
        game.fallTicks = 9;
        steps(1);
        EXPECT_FALSE(game.bossMode);
        makeBoss();
        EXPECT_EQ(game.deaths, 20);
        // The boss appears at kWidth - 244 facing left, with every limb attached.
        EXPECT_EQ(game.actorX, kWidth - 244);
        EXPECT_EQ(game.actorDir, -1);
        EXPECT_FALSE(game.bossDead);
        EXPECT_FALSE(game.armALost || game.armBLost || game.legALost || game.legBLost);
        // The boss walks with its own limits.
        steps(1);
        // The boss walks one pixel per tick, like the hero.
        EXPECT_EQ(game.actorX, kWidth - 245);
    }

    TEST_F(HeaderGameTest, BossHitTestFirstMatchWinsAndSkipsLostLimbs)
    {
        makeBoss();
        game.frameCounter = 0; // feet apart, no bob
        const BossPose p = bossPose(game);
        struct Case {
            IntPoint point;
            BossHitPart part;
        };
        // Parts are tried in turn and the first match wins. The boss head has radius 17: an offset
        // of 12 and 12 gives 144 + 144 = 288 <= 289.
        const Case attached[] = {
            { p.head, BossHitPart::Head },
            { { p.head.x + 12, p.head.y + 12 }, BossHitPart::Head }, // 288 <= 289
            { p.handA, BossHitPart::ArmA },
            { p.handB, BossHitPart::ArmB },
            { p.footA, BossHitPart::LegA },
            { p.kneeB, BossHitPart::LegB },
            { mid(p.neck, p.hip), BossHitPart::Torso },
            { { p.head.x + 40, p.head.y }, BossHitPart::None },
        };
        for (const Case& c : attached) {
            EXPECT_EQ(game.bossHitAt(c.point.x, c.point.y), c.part) << c.point.x << "," << c.point.y;
        }
        // A lost limb is no longer there to be hit.
        game.armALost = true;
        game.legALost = true;
        // Lost limbs are skipped, so their old positions no longer hit anything.
        EXPECT_EQ(game.bossHitAt(p.handA.x, p.handA.y), BossHitPart::None);
        EXPECT_EQ(game.bossHitAt(p.footA.x, p.footA.y), BossHitPart::None);
    }

    TEST_F(HeaderGameTest, BossLosesArmsBeforeLegsAndDiesOnlyWithEveryLimbGone)
    {
        makeBoss();
        // Legs and head first: blood only.
        BossPose p = bossPose(game);
        // While the arms remain, leg and head shots only add blood.
        ASSERT_EQ(game.bossHitAt(p.footA.x, p.footA.y), BossHitPart::LegA);
        ASSERT_TRUE(shoot(p.footA));
        ASSERT_TRUE(shoot(p.head));
        EXPECT_EQ(game.hitMarks.size(), 2u);
        EXPECT_TRUE(game.severedLimbs.empty());
        EXPECT_FALSE(game.legALost);

        p = bossPose(game);
        ASSERT_EQ(game.bossHitAt(p.handA.x, p.handA.y), BossHitPart::ArmA);
        // Severing an arm records the limb as the neck, elbow and hand points, launched at 2.2
        // horizontally toward the hand's side of the shoulder and 3.8 upward.
        ASSERT_TRUE(shoot(p.handA));
        EXPECT_TRUE(game.armALost);
        ASSERT_EQ(game.severedLimbs.size(), 1u);
        EXPECT_EQ(game.severedLimbs[0].root, p.neck);
        EXPECT_EQ(game.severedLimbs[0].middle, p.elbowA);
        EXPECT_EQ(game.severedLimbs[0].end, p.handA);
        // Facing left, arm A's hand lies right of the shoulder.
        EXPECT_FLOAT_EQ(game.severedLimbs[0].velocityX, p.handA.x >= p.neck.x ? 2.2f : -2.2f);
        EXPECT_FLOAT_EQ(game.severedLimbs[0].velocityY, -3.8f);

        ASSERT_TRUE(shoot(bossPose(game).handB));
        EXPECT_TRUE(game.armBLost);
        // Without arms, a head shot still does not kill while a leg remains.
        ASSERT_TRUE(shoot(bossPose(game).head));
        EXPECT_FALSE(game.bossDead);

        const int x = game.actorX;
        // Once both arms are gone, leg shots sever; with one leg left the boss stays walking in
        // state but no longer moves.
        ASSERT_TRUE(shoot(bossPose(game).footB));
        EXPECT_TRUE(game.legBLost);
        EXPECT_EQ(game.actorState, HeaderGame::kWalking);
        steps(1);
        EXPECT_EQ(game.actorX, x); // one leg: no more walking

        // Sunk on one leg, its foot lies below the strip: the knee is shot.
        ASSERT_TRUE(shoot(bossPose(game).kneeA));
        EXPECT_TRUE(game.legALost);
        EXPECT_EQ(game.severedLimbs.size(), 4u);
        EXPECT_EQ(game.actorState, HeaderGame::kFalling);
        EXPECT_EQ(game.fallTicks, 0);

        // Falling: no hits at all.
        const std::size_t marks = game.hitMarks.size();
        // Falling takes no hits: a hole is made, but no blood.
        ASSERT_TRUE(shoot(bossPose(game).head));
        EXPECT_EQ(game.hitMarks.size(), marks);
        steps(10);
        // Ten steps end the fall in the lying state with fallTicks kept at 10.
        EXPECT_EQ(game.actorState, HeaderGame::kLying);
        EXPECT_EQ(game.fallTicks, 10);

        p = bossPose(game);
        const IntPoint torso = mid(p.neck, p.hip);
        // Lying, a torso hit adds blood only; only the head kills the boss.
        ASSERT_EQ(game.bossHitAt(torso.x, torso.y), BossHitPart::Torso);
        ASSERT_TRUE(shoot(torso));
        EXPECT_EQ(game.hitMarks.size(), marks + 1);
        EXPECT_FALSE(game.bossDead);

        ASSERT_TRUE(shoot(p.head));
        EXPECT_TRUE(game.bossDead);
        EXPECT_EQ(game.actorState, HeaderGame::kLying);
        EXPECT_EQ(sounds.bossDeaths, 1);
        // Hits on the dead boss still bleed, but the death sound plays only once.
        ASSERT_TRUE(shoot(p.head));
        EXPECT_EQ(sounds.bossDeaths, 1);
        EXPECT_EQ(game.hitMarks.size(), marks + 2);
    }

    TEST_F(HeaderGameTest, SeveredLimbsFlyAndLandUnderGravity)
    {
        makeBoss();
        const BossPose p = bossPose(game);
        ASSERT_TRUE(shoot(p.handA));
        ASSERT_EQ(game.severedLimbs.size(), 1u);
        const float vx = game.severedLimbs[0].velocityX;
        // Each tick adds the velocity to the offset, then multiplies vx by 0.96 and adds 0.86 of
        // gravity to vy. Tick 1: offsetY = -3.8, then vy = -2.94. Tick 2: offsetY = -3.8 - 2.94 =
        // -6.74.
        steps(1);
        SeveredLimb limb = game.severedLimbs[0];
        EXPECT_FLOAT_EQ(limb.offsetX, vx);
        EXPECT_FLOAT_EQ(limb.offsetY, -3.8f);
        EXPECT_FLOAT_EQ(limb.velocityX, vx * 0.96f);
        EXPECT_FLOAT_EQ(limb.velocityY, -3.8f + 0.86f);
        steps(1);
        limb = game.severedLimbs[0];
        EXPECT_FLOAT_EQ(limb.offsetX, vx + vx * 0.96f);
        EXPECT_FLOAT_EQ(limb.offsetY, -3.8f - 2.94f);

        steps(60);
        limb = game.severedLimbs[0];
        const int lowest = std::max({ limb.root.y, limb.middle.y, limb.end.y });
        // A landed limb rests with its lowest point at y 111, its velocity zeroed and offsetX
        // fixed.
        EXPECT_FLOAT_EQ(limb.offsetY, static_cast<float>(111 - lowest));
        EXPECT_EQ(limb.velocityX, 0.0f);
        EXPECT_EQ(limb.velocityY, 0.0f);
        const float restX = limb.offsetX;
        steps(5);
        EXPECT_EQ(game.severedLimbs[0].offsetX, restX);
    }

    TEST_F(HeaderGameTest, HitMarksAgeUpTo180)
    {
        restPose();
        ASSERT_TRUE(shoot(heroPose(game).head));
        steps(1);
        EXPECT_EQ(game.hitMarks[0].age, 1);
        steps(300);
        // Ages stop at 180 however many ticks pass.
        EXPECT_EQ(game.hitMarks[0].age, 180);
    }

    TEST_F(HeaderGameTest, MarksKeepOnlyTheNewestUpToTheLimit)
    {
        // A lying boss without limbs takes torso hits: every shot adds a hole, a title hole
        // (over the subtitle) and a blood mark.
        makeBoss();
        // A lying boss with every limb gone can only be hit on the torso, which makes every shot
        // add one hole, one title hole and one blood mark.
        game.armALost = game.armBLost = game.legALost = game.legBLost = true;
        game.actorState = HeaderGame::kLying;
        game.fallTicks = 10;
        game.actorX = 300;
        const BossPose p = bossPose(game);
        // A quarter of the way from neck to hip falls on the subtitle line (y 68 to 97), so each
        // shot also marks the title.
        const IntPoint torso { p.neck.x + (p.hip.x - p.neck.x) / 4, p.neck.y + (p.hip.y - p.neck.y) / 4 };
        ASSERT_EQ(game.bossHitAt(torso.x, torso.y), BossHitPart::Torso);
        ASSERT_TRUE(torso.y >= 68 && torso.y < 98) << torso.y; // on the subtitle line
        const std::size_t total = HeaderGame::kMaxMarks + 5;
        for (std::size_t i = 0; i < total; ++i) {
            ASSERT_TRUE(shoot(torso));
            // Advancing 7 ms per shot changes the milliseconds mixed into each hole's seed.
            clock.advance(std::chrono::milliseconds(7)); // a new seed every shot
        }
        EXPECT_EQ(game.shotMarks.size(), HeaderGame::kMaxMarks);
        EXPECT_EQ(game.titleMarks.size(), HeaderGame::kMaxMarks);
        EXPECT_EQ(game.hitMarks.size(), HeaderGame::kMaxMarks);

        // The oldest five went: replaying the same shots on a fresh game gives the survivors.
        test::ManualClock replayClock;
        HeaderGame replay { replayClock, sounds };
        replay.bossMode = true;
        replay.armALost = replay.armBLost = replay.legALost = replay.legBLost = true;
        replay.actorState = HeaderGame::kLying;
        replay.fallTicks = 10;
        replay.actorX = 300;
        replay.actorDir = -1;
        std::vector<ShotMark> all;
        for (std::size_t i = 0; i < total; ++i) {
            // The replay clears the shake and the hole list before each shot, so no limit applies,
            // and it advances its own clock by the same 7 ms. This reproduces the seed sequence of
            // all kMaxMarks + 5 holes in order.
            replay.impactTicks = 0;
            replay.shotMarks.clear();
            ASSERT_TRUE(replay.handleHeroImpact(kWidth, torso.x, torso.y));
            all.push_back(replay.shotMarks.back());
            replayClock.advance(std::chrono::milliseconds(7));
        }
        // The five oldest holes were dropped from the front, so the survivors begin with the sixth
        // shot and end with the last.
        EXPECT_EQ(game.shotMarks.front(), all[5]);
        EXPECT_EQ(game.shotMarks.back(), all.back());
    }

} // namespace
} // namespace kxo
