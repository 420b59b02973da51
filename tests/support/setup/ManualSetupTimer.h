#pragma once

#include <chrono>
#include <functional>

#include "setup/SetupWindow.h"

namespace kxo::test {

// The lobby's animation timer, fired by the test one tick at a time.
class ManualSetupTimer final : public SetupTimer {
public:
    void start(std::chrono::milliseconds every, std::function<void()> onTick) override
    {
        interval = every;
        tick = std::move(onTick);
        running = true;
        ++starts;
    }
    void stop() override { running = false; }

    // Fires `count` ticks while the timer runs.
    void fire(int count = 1)
    {
        for (int i = 0; i < count && running; ++i) {
            tick();
        }
    }

    std::chrono::milliseconds interval {};
    bool running = false;
    int starts = 0;

private:
    std::function<void()> tick;
};

} // namespace kxo::test
