#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "setup/HeaderGame.h"
#include "setup/SetupPainter.h"
#include "setup/SetupWindow.h"
#include "ui/Canvas.h"

// The lobby's animation: its 42 ms timer, the hover flags and the shake phase they share, and
// the count of ticks between room polls. The timer runs while the lobby is open (and while a
// hover or a shot's impact lasts) and stops when it closes.
namespace kxo {

inline constexpr std::chrono::milliseconds kSetupTickInterval { 42 };

class SetupAnimation {
public:
    // What one tick asks of the window: the boxes to invalidate without erasing (client
    // coordinates), whether "Старт" repaints, whether the rooms are due for a poll.
    struct Frame {
        std::vector<IntRect> repaint;
        bool repaintStart = false;
        bool pollRooms = false;
    };

    // `onTick` is what the timer runs; the window steps the animation from it.
    SetupAnimation(SetupTimer& timer, HeaderGame& game, std::function<void()> onTick);
    ~SetupAnimation();
    SetupAnimation(const SetupAnimation&) = delete;
    SetupAnimation& operator=(const SetupAnimation&) = delete;

    bool titleHover() const { return title; }
    bool logoHover() const { return logo; }
    bool startHover() const { return start; }
    int shakePhase() const { return phase; }

    // Starts or stops the timer as it is needed now.
    void sync();
    // The lobby closed: the timer goes with it.
    void close();

    // One timer tick; `cursor` is the pointer while it is in the client area.
    Frame tick(int clientWidth, std::optional<IntPoint> cursor);

    // The pointer entered or left "Старт"; false when that changed nothing.
    bool setStartHover(bool hovered);
    // A shot hit: the shake starts over.
    void shotTaken();
    // The header hover tests of a pointer move, and of the pointer leaving the window.
    HeaderHoverChange pointerMoved(int clientWidth, int x, int y);
    HeaderHoverChange pointerLeft(int clientWidth);

private:
    bool needed() const;

    SetupTimer& timer;
    HeaderGame& game;
    std::function<void()> onTick;
    bool open = true;
    bool running = false;
    bool title = false;
    bool logo = false;
    bool start = false;
    int phase = 0;
    int pollTicks = 0;
};

} // namespace kxo
