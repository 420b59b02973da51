/*
 * Keeps the lobby's animation timer running only while something moves: the lobby is open, a
 * header or the start button is hovered, or the header game's impact lasts. Every state change
 * ends in sync, which starts or stops the timer to match. Each tick steps the header game, lists
 * the boxes to repaint and counts ticks toward the next room poll.
 */
#include "setup/SetupAnimation.h"

#include <utility>

namespace kxo {
namespace {

// The counter is raised before the comparison, so it passes 5 on the sixth tick: at 42 ms a tick,
// rooms are polled about every 252 ms.
constexpr int kPollAfterTicks = 5; // the rooms are polled on every 6th tick

} // namespace

SetupAnimation::SetupAnimation(SetupTimer& timer, HeaderGame& game, std::function<void()> onTick)
    : timer(timer)
    , game(game)
    , onTick(std::move(onTick))
{
}

SetupAnimation::~SetupAnimation() { close(); }

// Reads impactTicks from the game, so the answer can change after a game step without any call
// here.
bool SetupAnimation::needed() const { return title || logo || start || game.impactTicks > 0 || open; }

void SetupAnimation::sync()
{
    const bool want = needed();
    if (want && !running) {
        timer.start(kSetupTickInterval, onTick);
        running = true;
    } else if (!want && running) {
        timer.stop();
        running = false;
    }
}

void SetupAnimation::close()
{
    open = false;
    if (running) {
        timer.stop();
        running = false;
    }
}

SetupAnimation::Frame SetupAnimation::tick(int clientWidth, std::optional<IntPoint> cursor)
{
    Frame frame;
    if (needed()) {
        // The shake phase cycles through 0..7.
        phase = (phase + 1) % 8;
        const HeaderGameTick step = game.step(clientWidth, cursor);
        frame.repaint.push_back(arenaRepaintBox(clientWidth));
        if (title) {
            frame.repaint.push_back(titleRepaintBox(clientWidth));
        }
        if (logo) {
            frame.repaint.push_back(logoRepaintBox());
        }
        frame.repaintStart = start;
        if (step.impactRunning) {
            frame.repaint.push_back(arenaRepaintBox(clientWidth));
        }
    }
    // Sync runs after the step, so an impact that ended during this tick can stop the timer now.
    sync();
    if (++pollTicks > kPollAfterTicks) {
        pollTicks = 0;
        frame.pollRooms = true;
    }
    return frame;
}

bool SetupAnimation::setStartHover(bool hovered)
{
    if (start == hovered) {
        return false;
    }
    start = hovered;
    // A hover change restarts the shake from its first phase.
    phase = 0;
    sync();
    return true;
}

void SetupAnimation::shotTaken()
{
    phase = 0;
    sync();
}

HeaderHoverChange SetupAnimation::pointerMoved(int clientWidth, int x, int y)
{
    const HeaderHoverChange change = updateHeaderHover(title, logo, phase, clientWidth, x, y);
    if (change.changed) {
        sync();
    }
    return change;
}

HeaderHoverChange SetupAnimation::pointerLeft(int clientWidth)
{
    const HeaderHoverChange change = clearHeaderHover(title, logo, phase, clientWidth);
    if (change.changed) {
        sync();
    }
    return change;
}

} // namespace kxo
