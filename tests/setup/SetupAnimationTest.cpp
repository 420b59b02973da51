/*
 * Checks SetupAnimation, which runs a timer over a header game and reports, tick by tick, what to
 * repaint and when to poll rooms. The fixture builds the game on a manual clock with silent
 * sounds, then gives the animation a manual timer and a callback that counts ticks; firing the
 * timer runs that callback. Tests use sync and close for the timer's life, tick for frames,
 * pointerMoved, pointerLeft and setStartHover for hover, and shotTaken after a landed shot.
 */
#include <gtest/gtest.h>

#include <vector>

#include "setup/SetupAnimation.h"
#include "support/ManualClock.h"
#include "support/setup/ManualSetupTimer.h"

namespace kxo {
namespace {

    constexpr int kWidth = 1044;

    class SetupAnimationTest : public ::testing::Test {
    protected:
        test::ManualClock clock;
        SilentHeaderGameSounds sounds;
        // Members are built in declaration order, so the clock and sounds exist before the game,
        // and the timer, game and counter before the animation that refers to them.
        HeaderGame game { clock, sounds };
        test::ManualSetupTimer timer;
        int ticks = 0;
        // The callback only counts; a test reads ticks after firing the timer to see how many
        // ticks it ran.
        SetupAnimation animation { timer, game, [this] { ++ticks; } };
    };

    TEST_F(SetupAnimationTest, TheTimerRunsWhileTheLobbyIsOpenAndStopsWithIt)
    {
        EXPECT_FALSE(timer.running) << "nothing starts before the window asks";
        // The first sync starts the timer at 42 ms; a later sync on a running timer must leave the
        // start count at 1.
        animation.sync();
        EXPECT_TRUE(timer.running);
        EXPECT_EQ(timer.interval, std::chrono::milliseconds(42));
        timer.fire(3);
        EXPECT_EQ(ticks, 3);
        animation.sync();
        EXPECT_EQ(timer.starts, 1) << "a running timer is not set again";
        animation.close();
        EXPECT_FALSE(timer.running);
        // After close, a tick with nothing hovered and no impact running must not start the timer
        // again.
        animation.tick(kWidth, std::nullopt);
        EXPECT_FALSE(timer.running) << "a closed lobby without hover or impact needs no timer";
    }

    TEST_F(SetupAnimationTest, RoomsArePolledOnEverySixthTick)
    {
        std::vector<int> polled;
        // Ticks 1 to 18 poll on 6, 12 and 18, so the count of six begins at the first tick, not at
        // zero.
        for (int i = 1; i <= 18; ++i) {
            if (animation.tick(kWidth, std::nullopt).pollRooms) {
                polled.push_back(i);
            }
        }
        EXPECT_EQ(polled, (std::vector<int> { 6, 12, 18 }));
    }

    // Each tick repaints the arena, the hovered title or logo and a hovered "Старт", and moves
    // the shake on; a hover change starts it over.
    TEST_F(SetupAnimationTest, TicksRepaintWhatIsHoveredAndMoveTheShake)
    {
        // A plain tick repaints only the arena box and moves the shake phase from 0 to 1.
        SetupAnimation::Frame frame = animation.tick(kWidth, std::nullopt);
        EXPECT_EQ(frame.repaint, (std::vector<IntRect> { arenaRepaintBox(kWidth) }));
        EXPECT_FALSE(frame.repaintStart);
        EXPECT_EQ(animation.shakePhase(), 1);

        // Moving onto the title reports a change and resets the shake to 0; a one-pixel move
        // within it reports none.
        EXPECT_TRUE(animation.pointerMoved(kWidth, 120, 40).changed);
        EXPECT_TRUE(animation.titleHover());
        EXPECT_EQ(animation.shakePhase(), 0);
        EXPECT_FALSE(animation.pointerMoved(kWidth, 121, 41).changed);
        frame = animation.tick(kWidth, IntPoint { 121, 41 });
        EXPECT_EQ(frame.repaint, (std::vector<IntRect> { arenaRepaintBox(kWidth), titleRepaintBox(kWidth) }));

        EXPECT_TRUE(animation.pointerMoved(kWidth, 60, 60).changed);
        EXPECT_FALSE(animation.titleHover());
        EXPECT_TRUE(animation.logoHover());
        frame = animation.tick(kWidth, IntPoint { 60, 60 });
        EXPECT_EQ(frame.repaint, (std::vector<IntRect> { arenaRepaintBox(kWidth), logoRepaintBox() }));

        // A second pointerLeft reports no change, because nothing is hovered by then.
        EXPECT_TRUE(animation.pointerLeft(kWidth).changed);
        EXPECT_FALSE(animation.logoHover());
        EXPECT_FALSE(animation.pointerLeft(kWidth).changed);

        EXPECT_TRUE(animation.setStartHover(true));
        EXPECT_FALSE(animation.setStartHover(true));
        // With "Старт" hovered, ticks 1 to 9 give phases 1 to 7, then 0, then 1: the phase wraps
        // after 8.
        for (int i = 1; i <= 9; ++i) {
            frame = animation.tick(kWidth, std::nullopt);
            EXPECT_TRUE(frame.repaintStart);
            EXPECT_EQ(animation.shakePhase(), i % 8);
        }
        EXPECT_TRUE(animation.setStartHover(false));
        EXPECT_EQ(animation.shakePhase(), 0);
        EXPECT_FALSE(animation.tick(kWidth, std::nullopt).repaintStart);
    }

    TEST_F(SetupAnimationTest, AShotRepaintsTheArenaOnceMoreWhileItsImpactRuns)
    {
        animation.tick(kWidth, std::nullopt);
        const IntRect arena = HeaderGame::arena(kWidth);
        // The shot lands 40 right and 20 down from the arena's corner; ASSERT stops the test if it
        // misses, since the rest needs a running impact.
        ASSERT_TRUE(game.handleHeroImpact(kWidth, arena.left + 40, arena.top + 20));
        animation.shotTaken();
        EXPECT_EQ(animation.shakePhase(), 0);
        const SetupAnimation::Frame frame = animation.tick(kWidth, std::nullopt);
        // While the impact runs, one frame lists the arena box twice.
        EXPECT_EQ(frame.repaint, (std::vector<IntRect> { arenaRepaintBox(kWidth), arenaRepaintBox(kWidth) }));

        // A closed lobby keeps its timer until the impact has run out.
        animation.close();
        // After close, sync keeps the timer running while impactTicks is above zero; ticking until
        // it reaches zero stops it.
        animation.sync();
        EXPECT_TRUE(timer.running);
        while (game.impactTicks > 0) {
            animation.tick(kWidth, std::nullopt);
        }
        EXPECT_FALSE(timer.running);
    }

} // namespace
} // namespace kxo
